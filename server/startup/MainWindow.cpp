#include "server/startup/MainWindow.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "framework/Data.h"
#include "framework/DatabaseCheck.h"
#include "framework/Folders.h"
#include "framework/PrintFolder.h"
#include "framework/Process.h"
#include "framework/ServerStop.h"
#include "framework/RuntimeMode.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "platform/Application.h"
#include "platform/Atoms.h"
#include "platform/MessageBox.h"
#include "platform/Programs.h"
#include "platform/Registry.h"
#include "server/dispatch/Dispatcher.h"
#include "server/startup/MessageTable.h"

namespace xqel {

namespace {

constexpr const char* kLineBreak = "\n";

// The text with every byte that is no part of valid UTF-8 replaced by
// U+FFFD; the first character replaced, or a blank when none was.
std::string ValidUtf8(std::string_view s, std::string* firstChanged) {
  static const std::string kReplacement = "\xEF\xBF\xBD";
  std::string out;
  *firstChanged = " ";
  bool changed = false;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 1;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    if (i + len <= s.size() && IsValidUtf8(s.substr(i, len))) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += kReplacement;
      if (!changed) *firstChanged = kReplacement;
      changed = true;
      ++i;
    }
  }
  return out;
}

std::string AbsoluteAgainstProgram(const std::string& path) {
  std::string p = NormalizeSeparators(path);
  if (!p.empty() && p[0] == '/') return p;
  return JoinPath(xQELGetApplicationsBinDir(), p);
}

}  // namespace

TxQELServerMain_Form::TxQELServerMain_Form(std::vector<std::string> args)
    : args_(std::move(args)),
      window_(platform::kServerWindowName, [this](const platform::WindowMessage& m) { return WindowProc(m); }) {}

TxQELServerMain_Form::~TxQELServerMain_Form() {
  if (!closing_) FormClose();
  xQELServerStop_End();
}

// ---- start -----------------------------------------------------------------

void TxQELServerMain_Form::FormCreate() {
  caption_ = "xQELServer running";
  JGlobalDeleteAtom("xQELServerWithTCPIP");
  JGlobalDeleteAtom("xQELDebugInfoWritten");
  version_ = JGetVersion();
  using platform::RegisterWindowMessage;
  messages_.TerminateMessage = RegisterWindowMessage("WM_xQELServerTerminateMessage");
  messages_.GetUsedPort = RegisterWindowMessage("WM_xQELServerGetUsedPort");
  messages_.TCPIPActivated = RegisterWindowMessage("WM_xQELServerTCPIPActivated");
  messages_.TCPIPShowWaitMessage = RegisterWindowMessage("WM_xQELServerTCPIPShowWaitMessage");
  messages_.ApplicationParameterChanged = RegisterWindowMessage("WM_xQELApplicationParameterChanged");
  messages_.ApplicationParameterChangedSomeGlobalSettingsOnly =
      RegisterWindowMessage("WM_xQELApplicationParameterChanged_SomeGlobalSettingsOnly");
  messages_.TCPIPContentGet = RegisterWindowMessage("WM_xQELServerTCPIPContentGet");
  messages_.SendURL = RegisterWindowMessage("WM_xQELServerSendURL");
  messages_.PostURL = RegisterWindowMessage("WM_xQELServerPostURL");
  registered_ = true;
  // A server started again in this process takes requests again.
  xQELServerStop_End();
  starting_ = true;
  struct StartEnded {
    TxQELServerMain_Form& form;
    ~StartEnded() {
      form.starting_ = false;
      // A stop that came during the start runs now, in order.
      if (form.stopDeferred_) form.window_.Post(WM_ServerStopListening);
    }
  } startEnded{*this};
  try {
    if (xQELRuntimeModusIsOffline() && RunStartupLibraries()) {
      startFailed_ = true;
      StopServer();
      return;
    }
    StartServer(true, true);
  } catch (const SilentAbort&) {
    // The step has shown its message and posted the stop.
  } catch (const std::exception& e) {
    xQELDS(std::string("Server start failed: ") + e.what(), 3);
    ShowServerMessage(std::string("xQELServer: ") + e.what());
    startFailed_ = true;
    StopServer();
  }
}

bool TxQELServerMain_Form::RunStartupLibraries() {
  const std::string folder = xQELGetApplicationsBinDir();
  std::vector<std::string> libraries;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 10 && IEquals(n.substr(n.size() - 10), "Startup.so") && e->d_type != DT_DIR)
        libraries.push_back(JoinPath(folder, n));
    }
    ::closedir(d);
  }
  for (const auto& path : libraries) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      xQELDS("Start-up library " + path + " not loaded: " + ::dlerror(), 3);
      continue;
    }
    int result = 0;
    if (auto proc = reinterpret_cast<xQELStartupProcType>(::dlsym(handle, "xQELStartupProc"))) result = proc();
    ::dlclose(handle);
    if (result != 0) {
      xQELDS("Start-up library " + path + " aborted the start");
      return true;
    }
  }
  return false;
}

void TxQELServerMain_Form::ResetServerObjects() {
  FreeServerObjects();
  if (Hooks.CreateStartObjects) Hooks.CreateStartObjects();
}

void TxQELServerMain_Form::FreeServerObjects() {
  if (Hooks.FreeStartObjects) Hooks.FreeStartObjects();
  // Each list is emptied under its own lock and freed outside it, so no two
  // list locks are ever held at once.
  std::set<std::string> libraries;
  {
    std::lock_guard lock(isapiMutex_);
    libraries.swap(isapiLibraries_);
  }
  if (Hooks.UnloadISAPILibrary)
    for (const auto& l : libraries) Hooks.UnloadISAPILibrary(l);
  std::map<std::string, std::shared_ptr<TxQELServerListObject>> adapters;
  {
    std::lock_guard lock(adapterMutex_);
    adapters.swap(adapterObjects_);
  }
  adapters.clear();
  std::map<std::string, std::unique_ptr<TxQELServerListObject>> writers;
  {
    std::lock_guard lock(replyMutex_);
    writers.swap(replyWriters_);
  }
  writers.clear();
  std::unique_lock lock(settingsMutex_);
  messageTable_.reset();
  languageTables_.clear();
  languageFiles_.clear();
}

void TxQELServerMain_Form::StartServer(bool startBrowser, bool doChecks) {
  ResetServerObjects();
  settingsFile_.Active = true;
  struct Deactivate {
    TxQELFile& file;
    ~Deactivate() { file.Active = false; }
  } deactivate{settingsFile_};

  TxQELServerSettings s = ReadServerSettings(settingsFile_, args_);
  ApplySettingsToFramework(s);
  // Print files and saved answers of earlier runs that are past their time.
  try {
    xQELUserFiles_RemoveOld();
  } catch (const std::exception& e) {
    Trace(std::string("Old print files not removed: ") + e.what());
  }
  for (auto& dir : s.TablesDirectories) dir = AbsoluteAgainstProgram(dir);
  std::shared_ptr<const TxQELMessageTable> table;
  // Without a folder from the settings (the file missing, empty or broken),
  // or with one that holds no message table, the installation's own tables
  // still say in words what went wrong.
  if (!s.TablesDirectories.empty()) table = TxQELMessageTable::Load(s.TablesDirectories.front(), s.Language);
  if (!table) {
    const std::string own = AbsoluteAgainstProgram("data/tables");
    if (!s.TablesDirectories.empty()) {
      xQELDS("No message table in \"" + s.TablesDirectories.front() + "\": the installation's are used.", 3);
      s.TablesDirectories.front() = own;
    }
    table = TxQELMessageTable::Load(own, s.Language);
  }
  {
    std::unique_lock lock(settingsMutex_);
    settings_ = s;
    messageTable_ = table;
    languageTables_.clear();
    languageFiles_.clear();
  }
  traceLevel_ = s.TraceLevel;
  if (Hooks.ReadVirtualDirectories) Hooks.ReadVirtualDirectories();

  // A stop asked for so far (a signal noted while the start ran without
  // looking at messages): nothing is opened, the stop follows the start.
  if (StopAsked()) {
    Trace("+++++ Server start ended by a stop.");
    return;
  }
  if (!doChecks || s.InstallDisabled) {
    if (UsedPort().empty())
      SetUsedPort(xQELInterCommunicateWith_xQELServerS("WM_xQELServerGetUsedPort", 0, false, 0, {}, 10000));
  } else {
    RunChecks(s);
    if (!xQELRunStandAlone_ProcedureWrapper.load()) InstallDispatcher();
    if (sqlite3_libversion_number() < kMinimumSqliteVersion) Fatal(MessageText("MSG_JET40NOTINSTALLED"));
    if (sqlite3_threadsafe() == 0) Fatal(MessageText("MSG_ADONOTINSTALLED25"));
    // The trace folder; a failure is only traced.
    try {
      std::string dir = xQELGetTraceDir();
      if (!JDirectoryExists(dir)) Trace("Cannot create trace- and state-directory \"" + dir + "\"");
    } catch (...) {
    }
    platform::Registry().WriteString(kApplicationsRegistryKey, "BinDirectory", xQELGetApplicationsBinDir());
    // The user's databases in WAL mode before the first page, also one no
    // page has opened yet: another program's writer then keeps no reader out.
    xqel::UserDatabasesToWal();
    DecideMode(s, startBrowser);
  }
  // A stop asked for during the start (a signal handled in the splash's wait):
  // the start goes no further and the stop follows.
  if (StopAsked()) {
    Trace("+++++ Server start ended by a stop.");
    return;
  }
  // A catalogue that cannot be read lets the server start (its pages say
  // so); the trace names each such database and why.
  for (const auto& [file, reason] : xqel::UnreadableCatalogueDatabases())
    Trace("The catalogue database " + file + " cannot be read: " + reason);
  // The deeper check of each (its tables and columns, its pages and indexes)
  // runs beside the first pages, and again for each file put in its place.
  xqel::CheckCatalogueDatabases();
  // Only now is the request path open: a start that failed says nothing of a start.
  Trace("+++++ Server is started.");
  if (startBrowser && Hooks.StartBrowser) Hooks.StartBrowser();
}

void TxQELServerMain_Form::RunChecks(const TxQELServerSettings&) {
  const std::string program = JGetApplicationPath();
  if (program.find(';') != std::string::npos)
    Fatal(MessageText("MSG_SPECIALCHARERR1") + " " + ";" + kLineBreak + MessageText("MSG_TERMINATE"));
  const std::pair<const char*, std::string> paths[] = {{"The installation path ", xQELGetApplicationsBinDir()},
                                                       {"The user path ", xQELGetUserDir(false)}};
  for (const auto& [label, path] : paths) {
    std::string changed;
    std::string shown = ValidUtf8(path, &changed);
    if (shown != path)
      Fatal(std::string(label) + "\"" + shown + "\" contains unsupported characters: " + changed);
  }
  // The user folder holds the user's databases: a start without it could
  // serve no page, so it says why and ends.
  {
    const std::string user = xQELGetUserDir(false);
    std::error_code ec;
    std::filesystem::create_directories(user, ec);
    std::string reason;
    struct stat st {};
    if (::stat(user.c_str(), &st) != 0) reason = ec ? ec.message() : std::strerror(errno);
    else if (!S_ISDIR(st.st_mode)) reason = MessageText("MSG_USERDIRNOTFOLDER");
    else if (::access(user.c_str(), R_OK | W_OK | X_OK) != 0) reason = std::strerror(errno);
    if (!reason.empty())
      Fatal(MessageText("MSG_USERDIRERR") + " \"" + user + "\": " + reason + kLineBreak + MessageText("MSG_TERMINATE"));
  }
  if (std::string broken = settingsFile_.UnreadableFile(); !broken.empty()) {
    struct stat st {};
    const bool folder = ::stat(broken.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    Fatal(MessageText(folder ? "MSG_SETTINGSISFOLDER" : "MSG_SETTINGSREADERR") + " " + broken + kLineBreak +
          MessageText("MSG_TERMINATE"));
  }
  if (xQELRuntimeModusIsOffline()) {
    std::vector<std::string> missing;
    for (const auto& f : RequiredFiles)
      if (!JFileExists(ResolveCaseInsensitive(JoinPath(xQELGetApplicationsBinDir(), f)))) missing.push_back(f);
    if (!missing.empty())
      Fatal(MessageText(missing.size() == 1 ? "MSG_MISSINGFILES1" : "MSG_MISSINGFILES2") + " " +
            Join(missing, kLineBreak) + kLineBreak + kLineBreak + MessageText("MSG_TERMINATE"));
  }
}

void TxQELServerMain_Form::DecideMode(const TxQELServerSettings& s, bool startBrowser) {
  bool iis = s.TCPIPOn() && s.Port == "80" && Hooks.SetupIISVirtualDirs && Hooks.SetupIISVirtualDirs(s.IISDoInstall);
  if (!iis) {
    if (!s.TCPIPOn()) {
      // The URL patterns for which the browser asks for TCP/IP on demand.
      std::string browser = JStringReplaceW(xQELGetVeryPureExeFileName(), "xQELServer", "xQELBrowser", false, true);
      if (!IContains(browser, "xQELBrowser")) browser = "xQELBrowser";
      std::vector<std::string> patterns;
      for (const auto& row : TxQELFile(browser).ReadInAttributes("URLSpecialPattern/Item", {"Value", "Action"}))
        if (IContains(row[1], "StartTCPIP")) patterns.push_back(row[0]);
      xQELTCPIP_SpecialURLPattern_Set(patterns);
    }
    if (Hooks.Activate && !Hooks.Activate(true)) {
      startFailed_ = true;
      StopServer();
      throw SilentAbort();
    }
    return;
  }
  iisMode_ = true;
  if (s.IISDoInstall) iisInstalled_ = true;
  if (s.TCPIP == "1") {
    Trace("IIS is running. We are not needed.");
    if (startBrowser && Hooks.StartBrowser) Hooks.StartBrowser();
    StopServer();
    throw SilentAbort();
  }
}

void TxQELServerMain_Form::Fatal(const std::string& text) {
  startFailed_ = true;
  ShowServerMessage(text);
  StopServer();
  throw SilentAbort();
}

std::string TxQELServerMain_Form::ResolveLocalPath(const std::string& path) {
  const std::string bin = xQELGetApplicationsBinDir();
  if (path.empty()) return bin;
  std::string below = JoinPath(bin, path);
  if (JDirectoryExists(below)) return below;
  std::string asIs = NormalizeSeparators(path);
  if (JDirectoryExists(asIs)) return asIs;
  return {};
}

// ---- services ------------------------------------------------------------------

std::string TxQELServerMain_Form::MessageText(std::string_view key) const {
  std::shared_ptr<const TxQELMessageTable> table;
  {
    std::shared_lock lock(settingsMutex_);
    table = messageTable_;
  }
  return table ? table->Text(key) : std::string(key);
}

std::string TxQELServerMain_Form::MessageText(std::string_view key, const std::string& language) const {
  std::string folder;
  bool windows = false;
  {
    std::shared_lock lock(settingsMutex_);
    windows = language.empty() || xqel::IEquals(language, settings_.Language) || settings_.TablesDirectories.empty();
    if (!windows) folder = settings_.TablesDirectories.front();
  }
  if (windows) return MessageText(key);
  const std::string name = xqel::AsciiUpper(language);
  std::unique_lock lock(settingsMutex_);
  auto it = languageTables_.find(name);
  if (it == languageTables_.end()) {
    // A language of the request is no file name of our choosing: only its
    // letters name a table.
    bool letters =
        name.size() <= 8 && std::all_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    std::shared_ptr<const TxQELMessageTable> table;
    if (letters) table = TxQELMessageTable::Load(folder, name);
    // Requests may name any language: the cache stays small.
    if (languageTables_.size() >= 32) languageTables_.clear();
    it = languageTables_.emplace(name, table ? table : messageTable_).first;
  }
  return it->second ? it->second->Text(key) : std::string(key);
}

bool TxQELServerMain_Form::HasMessageLanguage(const std::string& language) const {
  const std::string name = xqel::AsciiUpper(language);
  if (name.empty() || name.size() > 8 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return false;
  std::unique_lock lock(settingsMutex_);
  if (auto it = languageFiles_.find(name); it != languageFiles_.end()) return it->second;
  if (settings_.TablesDirectories.empty()) return false;
  const bool exists = TxQELMessageTable::Exists(settings_.TablesDirectories.front(), name);
  // Browsers may name any language: the cache stays small.
  if (languageFiles_.size() >= 32) languageFiles_.clear();
  languageFiles_.emplace(name, exists);
  return exists;
}

void TxQELServerMain_Form::ShowServerMessage(const std::string& text) {
  if (Hooks.HideSplashScreen) Hooks.HideSplashScreen();
  JUserExtMessage(text, " ");
}

void TxQELServerMain_Form::Trace(std::string_view text) const {
  if (traceLevel_ > 0) xQELDS(text, 0);
}

void TxQELServerMain_Form::TraceIndented(std::string_view text, int flag) const {
  if (traceLevel_ > 0) xQELDS(text, flag);
}

bool TxQELServerMain_Form::IsLoggedDocument(std::string_view url) const {
  if (traceLevel_ <= 0) return false;
  std::shared_lock lock(settingsMutex_);
  return std::any_of(settings_.LoggingDocuments.begin(), settings_.LoggingDocuments.end(),
                     [&](const std::string& d) { return !d.empty() && IContains(url, d); });
}

bool TxQELServerMain_Form::StopAsked() const { return stopRequested_ || platform::StopSignalled(); }

void TxQELServerMain_Form::StopServer() {
  stopRequested_ = true;
  if (Hooks.ArmCrashGuard) Hooks.ArmCrashGuard();
  window_.Post(WM_ServerStopListening);
}

void TxQELServerMain_Form::AddLoadedISAPILibrary(const std::string& name) {
  std::lock_guard lock(isapiMutex_);
  isapiLibraries_.insert(name);
}

std::vector<std::string> TxQELServerMain_Form::LoadedISAPILibraries() const {
  std::lock_guard lock(isapiMutex_);
  return {isapiLibraries_.begin(), isapiLibraries_.end()};
}

bool TxQELServerMain_Form::AddReplyWriter(const std::string& name, std::unique_ptr<TxQELServerListObject> writer) {
  std::unique_ptr<TxQELServerListObject> refused;
  {
    std::lock_guard lock(replyMutex_);
    auto [it, added] = replyWriters_.try_emplace(name, nullptr);
    if (added) {
      it->second = std::move(writer);
      return true;
    }
    refused = std::move(writer);
  }
  return false;
}

void TxQELServerMain_Form::RemoveReplyWriter(const std::string& name) {
  std::unique_ptr<TxQELServerListObject> writer;
  {
    std::lock_guard lock(replyMutex_);
    auto it = replyWriters_.find(name);
    if (it == replyWriters_.end()) return;
    writer = std::move(it->second);
    replyWriters_.erase(it);
  }
}

bool TxQELServerMain_Form::HasReplyWriter(const std::string& name) const {
  std::lock_guard lock(replyMutex_);
  return replyWriters_.count(name) > 0;
}

std::shared_ptr<TxQELServerListObject> TxQELServerMain_Form::AdapterObject(
    const std::string& progId, const std::function<std::unique_ptr<TxQELServerListObject>()>& make) {
  std::lock_guard lock(adapterMutex_);
  auto& slot = adapterObjects_[progId];
  if (!slot && make) slot = make();
  return slot;
}

std::string TxQELServerMain_Form::GetUserAgent() {
  std::call_once(userAgentOnce_, [this] {
    utsname u{};
    std::string machine = ::uname(&u) == 0 ? u.machine : "unknown";
    userAgent_ = "Mozilla/5.0 (X11; Linux " + machine + ") xQELServer/" + JGetVersion();
  });
  return userAgent_;
}

void TxQELServerMain_Form::ReraiseHandled(std::exception_ptr e, bool& flag) {
  flag = true;
  std::rethrow_exception(e);
}

TxQELServerSettings TxQELServerMain_Form::Settings() const {
  std::shared_lock lock(settingsMutex_);
  return settings_;
}

std::string TxQELServerMain_Form::UsedPort() const {
  std::shared_lock lock(settingsMutex_);
  return usedPort_;
}

void TxQELServerMain_Form::SetUsedPort(std::string port) {
  std::unique_lock lock(settingsMutex_);
  usedPort_ = std::move(port);
}

// ---- messages and the close --------------------------------------------------------

std::optional<std::int64_t> TxQELServerMain_Form::WindowProc(const platform::WindowMessage& m) {
  if (m.Id == WM_ServerStopListening) {
    if (starting_) {
      stopDeferred_ = true;
      return 0;
    }
    BeginStop();
    // Running pages answer before the listener closes; the main loop stays
    // free meanwhile (a page may need it, for a window or a message).
    if (Hooks.PagesRunning && Hooks.PagesRunning()) {
      const std::string name = window_.Name();
      std::thread([name] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::PostMessage(name, WM_ServerStopListening);
      }).detach();
      return 0;
    }
    try {
      if (Hooks.Activate) Hooks.Activate(false);
    } catch (const std::exception& e) {
      xQELDS(std::string("Stop listening failed: ") + e.what(), 3);
    }
    window_.Post(WM_ServerClose);
    return 0;
  }
  if (m.Id == WM_ServerClose) {
    FormClose();
    return 0;
  }
  if (!registered_) return std::nullopt;
  if (m.Id == messages_.TerminateMessage) {
    // Another program's stop is an orderly one: running pages answer and
    // waiting ones are told before the window closes, as for a signal.
    StopServer();
    return 0;
  }
  if (Hooks.HandleMessage) return Hooks.HandleMessage(m);
  return std::nullopt;
}

void TxQELServerMain_Form::BeginStop() {
  if (stopBegun_) return;
  stopBegun_ = true;
  if (Hooks.BeginStop) Hooks.BeginStop();
}

void TxQELServerMain_Form::FormClose() {
  if (closing_.exchange(true)) return;
  BeginStop();
  if (Hooks.BeforeClose) Hooks.BeforeClose();
  try {
    if (Hooks.Activate) Hooks.Activate(false);
  } catch (...) {
    // A failing close of the request path does not keep the server alive.
  }
  FreeServerObjects();
  RemoveDispatcher();
  if (Hooks.AfterClose) Hooks.AfterClose();
  Trace("----- Server is stopped.");
  JGlobalDeleteAtom("xQELDebugInfoWritten");
  JGlobalDeleteAtom("xQELServerWithTCPIP");
  TraceFlush();
  platform::QuitMessageLoop(startFailed_ ? 1 : 0);
}

}  // namespace xqel
