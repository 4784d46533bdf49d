// The start of the program that shows the catalog: which program (the
// sibling browser, a web browser, the user's choice or none), the start
// document with the start query and the browser flags, and the process the
// server keeps an eye on. The sibling browser's program file is the setting
// `BrowserProgram` (relative paths below the installation; empty: the file
// "xQELBrowser" beside the server).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/lifecycle/BrowserChoice.h"

namespace xqel {

namespace platform {
class Process;
}

class TxQELServerMain_Form;
struct TxQELServerSettings;

// The framework's name of the flags parameter ("x" goes before it).
inline constexpr const char* kXMLNamexQELServerBrowserCommunication = "ServerBrowserCommunication";
// The sibling browser as the start and the choice dialog name it.
inline constexpr const char* kSiblingBrowserName = "xQELBrowser.exe";
// The setting that names the sibling browser's program file.
inline constexpr const char* kBrowserProgramSetting = "BrowserProgram";

// The browser flags of the start query as one number.
int BrowserFlags(const TxQELServerSettings& s);
// The start query handed to the sibling browser: the flags parameter, the
// configured start query and the port mapping of custom variable 1.
std::string SiblingBrowserStartQuery(const TxQELServerSettings& s);
// The arguments after the program: blank, then document and query quoted.
std::string BrowserArguments(const std::string& startDoc, const std::string& startQuery);
// The same as the program receives them: document and query as one
// argument, whatever characters they hold.
std::vector<std::string> BrowserArgumentList(const std::string& startDoc, const std::string& startQuery);

class TxQELBrowserStart {
 public:
  explicit TxQELBrowserStart(TxQELServerMain_Form& form);
  ~TxQELBrowserStart();
  TxQELBrowserStart(const TxQELBrowserStart&) = delete;
  TxQELBrowserStart& operator=(const TxQELBrowserStart&) = delete;

  // The port rewriting of the start document (the listener's ReplacePorts).
  std::function<std::string(const std::string&)> ReplacePorts;
  // Installs the readiness handler (sibling browser only).
  std::function<void()> InstallReadyHook;
  // The COM classes of the browser's manifest (IIS set-up); empty: nothing.
  std::function<void()> RegisterBrowserManifestClasses;
  // The choice dialog; empty: the program's own.
  TxQELChoosePresenter ChoosePresenter;

  // Once per start with browser. A blank choice stops the server and ends
  // the start with SilentAbort.
  void StartBrowser();
  // A port in use: ends the browser the server keeps and forgets it.
  void EndBrowserProcess();
  // At the close: lets go of the kept browser (it goes on running).
  void CloseBrowserHandle();

  // The last command line (program as chosen, then the arguments), and the
  // kept browser's process id (0 when none is kept).
  std::string CommandLine() const;
  int BrowserProcessId() const;

 private:
  std::string Program(const TxQELServerSettings& s);
  void Manifest() const;

  TxQELServerMain_Form& form_;
  mutable std::mutex mutex_;
  std::unique_ptr<platform::Process> browser_;
  std::string commandLine_;
};

}  // namespace xqel

// The full path of an installed program by its Windows file name
// ("FIREFOX.EXE" is looked for as "firefox" in PATH); empty when not found.
std::string JGetApplicationPath(std::string_view programFile, bool mustExist);
