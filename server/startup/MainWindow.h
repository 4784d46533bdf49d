// The server's hidden main window: it keeps the settings and the lists the
// request path shares, starts the server when it is created (settings and
// command line, message texts, environment checks, dispatcher, registry
// values, mode decision) and stops it in order. Other parts of the server
// join its start and stop through Hooks; request threads may call
// MessageText, Trace, IsLoggedDocument, the list operations, GetUserAgent,
// Settings, UsedPort and StopServer at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Settings.h"
#include "platform/Window.h"
#include "server/startup/ServerSettings.h"

namespace xqel {

class TxQELMessageTable;

// What the main window keeps for the request path and frees itself: the reply
// writers of the message path and the COM-less adapter objects.
class TxQELServerListObject {
 public:
  virtual ~TxQELServerListObject() = default;
};

// Where the other parts of the server join the main window. Every member
// may stay empty; the comment says what an empty one means.
struct TxQELServerHooks {
  // Per-start objects of other parts (helper thread, Java helper): made at
  // every start, freed at every reset and at the close.
  std::function<void()> CreateStartObjects;
  std::function<void()> FreeStartObjects;
  // Unloads one library of the ISAPI list when the lists are freed.
  std::function<void(const std::string& library)> UnloadISAPILibrary;
  // Reads the virtual directories (with ResolveLocalPath) at every start.
  std::function<void()> ReadVirtualDirectories;
  // Opens (true) or closes the request path; empty: nothing to open, true.
  std::function<bool(bool active)> Activate;
  // Whether an IIS web site serves the catalogue (port 80); empty: none.
  std::function<bool(bool doInstall)> SetupIISVirtualDirs;
  // Starts the browser at the end of a start with browser.
  std::function<void()> StartBrowser;
  // Hides the splash screen before a message is shown.
  std::function<void()> HideSplashScreen;
  // Makes sure nothing can hang the stop (called first by StopServer).
  std::function<void()> ArmCrashGuard;
  // First step of an orderly stop: no new request is taken and none starts a
  // page; pages already running go on.
  std::function<void()> BeginStop;
  // Whether the stop still waits for running pages (false once they have
  // answered or their time is over); empty: none to wait for.
  std::function<bool()> PagesRunning;
  // Steps of the close before and after the lists are freed.
  std::function<void()> BeforeClose;
  std::function<void()> AfterClose;
  // Every window message that the main window does not handle itself.
  std::function<std::optional<std::int64_t>(const platform::WindowMessage&)> HandleMessage;
};

// Ids of the registered messages of the main window.
struct TxQELServerMessages {
  platform::MessageId TerminateMessage = 0;
  platform::MessageId GetUsedPort = 0;
  platform::MessageId TCPIPActivated = 0;
  platform::MessageId TCPIPShowWaitMessage = 0;
  platform::MessageId ApplicationParameterChanged = 0;
  platform::MessageId ApplicationParameterChangedSomeGlobalSettingsOnly = 0;
  platform::MessageId TCPIPContentGet = 0;
  platform::MessageId SendURL = 0;
  platform::MessageId PostURL = 0;
};

class TxQELServerMain_Form {
 public:
  // Private messages of the window.
  static constexpr platform::MessageId WM_ServerActivateTCPIP = 1025;
  static constexpr platform::MessageId WM_ServerStopListening = 1026;
  static constexpr platform::MessageId WM_ServerClose = 1027;
  // The oldest SQLite the data access runs on.
  static constexpr int kMinimumSqliteVersion = 3031000;

  // args: the command line without the program name. Makes the window; the
  // server starts with FormCreate.
  explicit TxQELServerMain_Form(std::vector<std::string> args);
  ~TxQELServerMain_Form();
  TxQELServerMain_Form(const TxQELServerMain_Form&) = delete;
  TxQELServerMain_Form& operator=(const TxQELServerMain_Form&) = delete;

  // ---- start ---------------------------------------------------------------
  // Registers the messages, runs the start-up libraries and starts the
  // server with browser and checks. A failed start has posted the stop.
  void FormCreate();
  // One start; a fatal step shows its message, stops the server and ends the
  // start with SilentAbort.
  void StartServer(bool startBrowser, bool doChecks);
  // Frees the per-start objects of the last start and makes fresh ones.
  void ResetServerObjects();

  // ---- services of the window ---------------------------------------------
  // The message table's text of key; the key when there is no table or text.
  std::string MessageText(std::string_view key) const;
  // The same in a request's language (its table, else that of its first two
  // letters, else English); an empty language is the window's.
  std::string MessageText(std::string_view key, const std::string& language) const;
  // Whether the message tables have a file of a language (letters only, as
  // "EN" or "DEDE"), so texts asked for in it are in it.
  bool HasMessageLanguage(const std::string& language) const;
  void ShowServerMessage(const std::string& text);
  // Trace lines, written only when the trace level is above 0.
  void Trace(std::string_view text) const;
  void TraceIndented(std::string_view text, int flag) const;
  // The URL contains (case ignored) one of the logged documents.
  bool IsLoggedDocument(std::string_view url) const;
  // An orderly stop: posts stop-listening, then close; the message loop ends.
  void StopServer();
  void AddLoadedISAPILibrary(const std::string& name);
  std::vector<std::string> LoadedISAPILibraries() const;
  // False (and the writer freed) when the name is in the list already.
  bool AddReplyWriter(const std::string& name, std::unique_ptr<TxQELServerListObject> writer);
  // Frees and drops the writer; a name not in the list is ignored.
  void RemoveReplyWriter(const std::string& name);
  bool HasReplyWriter(const std::string& name) const;
  // The one adapter object of a ProgID, made by make on first use.
  std::shared_ptr<TxQELServerListObject> AdapterObject(
      const std::string& progId, const std::function<std::unique_ptr<TxQELServerListObject>()>& make);
  std::string GetUserAgent();
  [[noreturn]] static void ReraiseHandled(std::exception_ptr e, bool& flag);

  // ---- state ---------------------------------------------------------------
  TxQELServerSettings Settings() const;
  std::string UsedPort() const;
  void SetUsedPort(std::string port);
  int TraceLevel() const { return traceLevel_; }
  bool Closing() const { return closing_; }
  // A stop was asked for (it may still wait for the start to end).
  bool StopRequested() const { return stopRequested_; }
  // A stop was asked for, or a stop signal came that the window has not
  // taken yet (the start looks at no messages).
  bool StopAsked() const;
  bool IISMode() const { return iisMode_; }
  bool IISInstalled() const { return iisInstalled_; }
  // A start that failed (and stopped the server).
  bool StartFailed() const { return startFailed_; }
  const std::string& Caption() const { return caption_; }
  const std::string& VersionText() const { return version_; }
  std::string ServerSoftware() const { return "xQELServer/" + version_; }
  const std::vector<std::string>& CommandLine() const { return args_; }
  const TxQELServerMessages& Messages() const { return messages_; }
  const std::string& WindowName() const { return window_.Name(); }
  TxQELFile& SettingsFile() { return settingsFile_; }

  // A virtual directory's local folder: empty gives the program folder; else
  // the path below the program folder when that exists; else the path as it
  // stands when that exists; else empty.
  static std::string ResolveLocalPath(const std::string& path);

  // Files an offline installation needs, relative to the program folder.
  std::vector<std::string> RequiredFiles{"settings/xQELServer.xml"};
  TxQELServerHooks Hooks;
  // Parts of the server joined through Hooks; they live as long as the window.
  std::vector<std::shared_ptr<void>> OwnedParts;

 private:
  std::optional<std::int64_t> WindowProc(const platform::WindowMessage& m);
  [[noreturn]] void Fatal(const std::string& text);
  void RunChecks(const TxQELServerSettings& s);
  void DecideMode(const TxQELServerSettings& s, bool startBrowser);
  // True when a start-up library aborted the start.
  bool RunStartupLibraries();
  void FreeServerObjects();
  void FormClose();
  void BeginStop();

  std::vector<std::string> args_;
  std::string caption_;
  std::string version_;
  TxQELFile settingsFile_{kServerSettingsName};
  TxQELServerMessages messages_;
  std::atomic<bool> registered_{false};

  mutable std::shared_mutex settingsMutex_;
  TxQELServerSettings settings_;
  std::shared_ptr<const TxQELMessageTable> messageTable_;
  // Tables of request languages, loaded on first use for the current start.
  mutable std::map<std::string, std::shared_ptr<const TxQELMessageTable>> languageTables_;
  mutable std::map<std::string, bool> languageFiles_;
  std::string usedPort_;
  std::atomic<int> traceLevel_{0};

  mutable std::mutex isapiMutex_;
  std::set<std::string> isapiLibraries_;
  mutable std::mutex adapterMutex_;
  std::map<std::string, std::shared_ptr<TxQELServerListObject>> adapterObjects_;
  mutable std::mutex replyMutex_;
  std::map<std::string, std::unique_ptr<TxQELServerListObject>> replyWriters_;

  std::once_flag userAgentOnce_;
  std::string userAgent_;

  std::atomic<bool> closing_{false};
  std::atomic<bool> startFailed_{false};
  // A stop asked for (from any thread); while FormCreate runs its start, the
  // stop's messages wait until the start has ended, so the stop never tears
  // down what a nested wait of the start (the splash) is still building.
  std::atomic<bool> stopRequested_{false};
  bool starting_ = false;
  bool stopDeferred_ = false;
  bool stopBegun_ = false;
  std::atomic<bool> iisMode_{false};
  std::atomic<bool> iisInstalled_{false};

  platform::Window window_;
};

}  // namespace xqel

// The entry a start-up library ("*Startup.so" in the program folder) may
// export; a result other than 0 aborts the server's start.
extern "C" {
using xQELStartupProcType = int (*)();
}
