/*
 * Works out which program shows the catalog, builds the address it opens and starts it as a
 * process. StartBrowser drives the work: Program turns the settings into a name, a path, "NONE" or
 * nothing, the query and argument helpers build what follows it, and platform::Process runs the
 * result. The sibling browser started outside TCP/IP mode stays in browser_, where
 * EndBrowserProcess can end it and CloseBrowserHandle can let go of it. The methods that touch
 * browser_ or commandLine_ take mutex_ first.
 */
#include "server/lifecycle/BrowserStart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "framework/Folders.h"
#include "framework/Process.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "platform/Process.h"
#include "platform/Runtime.h"
#include "server/startup/MainWindow.h"
#include "server/startup/ServerSettings.h"

namespace xqel {

namespace {

// The order is fixed: Program maps the StartBrowser values "1" to "5" to index 0 to 4.
const TxQELBrowserNames& BrowserNames() {
  static const TxQELBrowserNames names{kSiblingBrowserName, "IEXPLORE.EXE", "FIREFOX.EXE", "NETSCAPE.EXE",
                                       "NETSCP6.EXE"};
  return names;
}

// Directories usually carry the execute bit too, hence the test for a regular file. stat follows
// symbolic links, so a link to a program counts.
bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// A text setting sets its bit when it is exactly "1"; another value leaves it clear.
// ShowLoginButton and TCPIP both "1", with the rest off, give 0x1 + 0x8 = 9.
int BrowserFlags(const TxQELServerSettings& s) {
  int flags = 0;
  if (s.ShowLoginButton == "1") flags |= 0x1;
  if (s.ShowNewWindowButton == "1") flags |= 0x2;
  if (s.TabbedBrowsing == "1") flags |= 0x4;
  if (s.TCPIP == "1") flags |= 0x8;
  if (s.TerminateServerWhenClosingBrowser == "1") flags |= 0x10;
  if (s.QD) flags |= 0x20;
  if (s.QS) flags |= 0x40;
  if (s.QDS) flags |= 0x80;
  if (s.QSD) flags |= 0x100;
  if (s.QP) flags |= 0x200;
  if (s.UserWaitForBrowser == "1") flags |= 0x400;
  if (s.ShowPrintButton == "1") flags |= 0x800;
  if (s.ShowCloseButtonDirect == "1") flags |= 0x1000;
  return flags;
}

std::string SiblingBrowserStartQuery(const TxQELServerSettings& s) {
  const std::string parameter =
      "x" + std::string(kXMLNamexQELServerBrowserCommunication) + "=" + std::to_string(BrowserFlags(s));
  std::string query = s.StartQueryString.empty() ? parameter : parameter + "&" + s.StartQueryString;
  const std::string& port = s.CustomVariable(1);
  // The mapping goes in front of the other parameters. With port "27021", flags 9 and no
  // configured query the result is "x1=:27020/X:27021/X&xServerBrowserCommunication=9".
  if (port != "27020") query = "x1=:27020/X:" + port + "/X" + "&" + query;
  return query;
}

std::string BrowserArguments(const std::string& startDoc, const std::string& startQuery) {
  if (!startDoc.empty() && !startQuery.empty()) return " \"" + startDoc + "?" + startQuery + "\"";
  if (!startDoc.empty()) return " \"" + startDoc + "\"";
  if (!startQuery.empty()) return " \"?" + startQuery + "\"";
  return {};
}

std::vector<std::string> BrowserArgumentList(const std::string& startDoc, const std::string& startQuery) {
  if (startDoc.empty() && startQuery.empty()) return {};
  // Without a document the query still gets its "?", through the empty startDoc. There are no
  // quotes here, because the list goes to the process without being split again.
  return {startQuery.empty() ? startDoc : startDoc + "?" + startQuery};
}

TxQELBrowserStart::TxQELBrowserStart(TxQELServerMain_Form& form) : form_(form) {}

TxQELBrowserStart::~TxQELBrowserStart() = default;

void TxQELBrowserStart::Manifest() const {
  if (RegisterBrowserManifestClasses) RegisterBrowserManifestClasses();
}

std::string TxQELBrowserStart::Program(const TxQELServerSettings& s) {
  if (s.TCPIP != "1") return s.StartBrowser == "-1" ? "NONE" : kSiblingBrowserName;
  // Returning before the blank check below matters: an unset StartBrowser starts no browser but
  // lets the server run on.
  if (s.StartBrowser.empty()) return {};
  const auto& names = BrowserNames();
  std::string program;
  if (s.StartBrowser == "1") program = names[0];
  else if (s.StartBrowser == "2") program = JGetApplicationPath(names[1], true);
  else if (s.StartBrowser == "3") program = JGetApplicationPath(names[2], true);
  else if (s.StartBrowser == "4") program = JGetApplicationPath(names[3], true);
  else if (s.StartBrowser == "5") program = JGetApplicationPath(names[4], true);
  else if (s.StartBrowser == "-1") program = "NONE";
  else if (s.StartBrowser == "0")
    program = ChooseBrowserProgram(
        ServerRegistryKey(), names, [this](const std::string& key) { return form_.MessageText(key); },
        ChoosePresenter);
  // A cancelled dialog, a web browser that was not found and an unknown value such as "6" all
  // arrive here blank. The server is told to stop before the exception leaves the start.
  if (Trim(program).empty()) {
    form_.StopServer();
    throw SilentAbort();
  }
  return program;
}

void TxQELBrowserStart::StartBrowser() {
  const TxQELServerSettings s = form_.Settings();
  const std::string program = Program(s);
  if (program == "NONE") {
    Manifest();
    return;
  }
  // The test is for a part of the text, so a chosen path that contains the name also gets the
  // sibling's query with the flags.
  const bool sibling = IContains(program, "xQELBrowser");
  if (program.empty() || !sibling) Manifest();
  if (program.empty()) return;

  const std::string query = sibling ? SiblingBrowserStartQuery(s) : s.StartQueryString;
  const std::string doc = ReplacePorts ? ReplacePorts(s.StartDoc) : s.StartDoc;
  const std::string args = BrowserArguments(doc, query);
  std::string file = program;
  if (IEquals(program, kSiblingBrowserName)) {
    // The sibling browser's program file is a setting here.
    std::string configured = NormalizeSeparators(form_.SettingsFile().ReadSimple(kBrowserProgramSetting, ""));
    // Only the plain sibling name is resolved here; a chosen path is started as it stands. A
    // setting "bin/viewer" is taken below the installation even if it is missing there, while
    // "viewer" is taken from there only if the file exists.
    if (configured.empty()) file = JoinPath(xQELGetApplicationsBinDir(), "xQELBrowser");
    else if (configured.front() == '/') file = configured;
    else if (std::string below = JoinPath(xQELGetApplicationsBinDir(), configured);
             configured.find('/') != std::string::npos || JFileExists(below))
      file = below;
    else file = configured;  // a program name looked for in PATH
  }
  {
    std::lock_guard lock(mutex_);
    commandLine_ = program + args;
  }
  form_.Trace("Starting the browser: " + file + args);
  platform::ProcessOptions options;
  // The browser finds the server's windows, atoms, events and blocks
  // through the same installation and runtime folder.
  options.Environment = {{"XQEL_INSTALLATION", xQELGetApplicationsBinDir()},
                         {"XQEL_RUNTIME_DIR", platform::RuntimeDir()}};
  std::unique_ptr<platform::Process> process;
  try {
    // A failed start is logged and leaves process null, so the server's own start goes on without
    // a browser.
    process = platform::Process::Start(file, BrowserArgumentList(doc, query), options);
  } catch (const std::exception& e) {
    xQELDS(std::string("The browser could not be started: ") + e.what(), 3);
  }
  if (process && !s.TCPIPOn() && sibling) {
    std::lock_guard lock(mutex_);
    // A browser that is already kept is not replaced by a later one.
    if (!browser_) browser_ = std::move(process);
  }
  process.reset();  // not kept: it runs on by itself
  if (sibling && InstallReadyHook) InstallReadyHook();
}

void TxQELBrowserStart::EndBrowserProcess() {
  std::unique_ptr<platform::Process> browser;
  {
    std::lock_guard lock(mutex_);
    // Moved out under the lock and ended after it, so callers of CommandLine or BrowserProcessId
    // do not wait for Terminate.
    browser = std::move(browser_);
  }
  if (browser) browser->Terminate();
}

void TxQELBrowserStart::CloseBrowserHandle() {
  std::lock_guard lock(mutex_);
  browser_.reset();
}

std::string TxQELBrowserStart::CommandLine() const {
  std::lock_guard lock(mutex_);
  return commandLine_;
}

int TxQELBrowserStart::BrowserProcessId() const {
  std::lock_guard lock(mutex_);
  return browser_ ? browser_->Pid() : 0;
}

}  // namespace xqel

std::string JGetApplicationPath(std::string_view programFile, bool) {
  const std::string original(programFile);
  if (original.find('/') != std::string::npos) return xqel::IsExecutableFile(original) ? original : std::string();
  std::string name = xqel::AsciiLower(original);
  // The length test keeps a bare ".exe" from shrinking to an empty name.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
  if (name.empty()) return {};
  const char* path = std::getenv("PATH");
  for (const std::string& dir : xqel::Split(path ? path : "", ":")) {
    // By convention an empty PATH entry means the current directory; it is passed over here.
    if (dir.empty()) continue;
    std::string candidate = xqel::JoinPath(dir, name);
    if (xqel::IsExecutableFile(candidate)) return candidate;
  }
  return {};
}
