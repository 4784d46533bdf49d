/*
 * Keeps run-time switches, read from the settings on first use and then held in memory, beside
 * small process-wide stores such as start parameters and click times. Accessors take the one
 * mutex, and those that need a switch go through Current, which loads the whole set at once if
 * none is held. Setters change only the copy in memory, so dropping that copy brings the settings'
 * values back. The click and clean-up checks also record the time of the call, so asking changes
 * their state.
 */
#include "framework/ProcessFlags.h"

#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "framework/Clock.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"

namespace {

// The initial values double as fallbacks where Current passes the member itself as the default, as
// for BusyHtml; other defaults are repeated in the read call and must be kept equal.
struct Flags {
  bool XMLNoExecute = false;
  bool SessionNoExecute = false;
  int TraceRequests = 0;
  std::string PingUser;
  int PingUserStatus = 200;
  std::string TerminateReceiver = "xQELSingleUserTerminate";
  std::string BusyHtml = "<html><head><title>xQELServer</title></head><body><h3>xQELServer: busy</h3></body></html>";
  bool ErrCodeAsStatus = false;
  int BusyInfo = 0;
  int ClickMax = 0;
  std::int64_t ClickIntervalMs = 60000;
  std::string ClickRedirect;
  std::vector<std::string> Sessionless;
  std::int64_t CleanupIntervalMs = 600000;
  bool TimeTrace = false;
  bool MaxTrace = false;
  bool MultipartFilename = false;
};

// Not recursive: code that holds it must use Current directly, since Get and Set would lock it
// again.
std::mutex g_mutex;
// Empty until the first read and again after a reset; that is what makes Current load the
// settings.
std::optional<Flags> g_flags;
std::int64_t g_busyLast = 0;
// Empty means no clean-up has been granted yet, so the first request for one passes whatever the
// tick count is.
std::optional<std::int64_t> g_cleanupLast;
std::map<std::string, std::deque<std::int64_t>> g_clicks;
std::vector<std::pair<std::string, std::string>> g_startParameters;
std::string g_serverSoftware;
// Empty means not set, which differs from a list that was set and has no entries.
std::optional<std::vector<std::string>> g_programParameters;
std::string g_browserLanguage;

// Callers hold g_mutex.
Flags& Current() {
  if (!g_flags) {
    TxQELFile f("xQELFramework");
    // Filled aside and moved in at the end, so an exception while reading leaves g_flags empty and
    // the next call loads again.
    Flags x;
    x.XMLNoExecute = f.ReadSimpleFlag("XMLNoExecute");
    x.SessionNoExecute = f.ReadSimpleFlag("SessionNoExecute");
    x.TraceRequests = static_cast<int>(f.ReadSimpleInteger("TraceRequests", 0));
    x.PingUser = f.ReadSimple("PingUser");
    x.PingUserStatus = static_cast<int>(f.ReadSimpleInteger("PingUserStatus", 200));
    x.TerminateReceiver = f.ReadSimple("SingleUserTerminateReceiver", x.TerminateReceiver);
    x.BusyHtml = f.ReadSimple("ServerBusyHtml", x.BusyHtml);
    x.ErrCodeAsStatus = f.ReadSimpleFlag("ServerReturnsErrCodeAsStatus");
    x.BusyInfo = static_cast<int>(f.ReadSimpleInteger("TraceAdditionalInfoIfServerIsBusy", 0));
    x.ClickMax = static_cast<int>(f.ReadSimpleInteger("ClickFrequencyMax", 0));
    x.ClickIntervalMs = f.ReadSimpleInteger("ClickFrequencyIntervalMSec", x.ClickIntervalMs);
    x.ClickRedirect = f.ReadSimple("ClickFrequencyRedirectURL");
    x.Sessionless = f.ReadIn("SessionlessReceivers/Receiver");
    x.CleanupIntervalMs = f.ReadSimpleInteger("CleanupThreadIntervalMSec", x.CleanupIntervalMs);
    x.TimeTrace = f.ReadSimpleFlag("XMLDocumentsTimeTrace");
    x.MaxTrace = f.ReadSimpleFlag("XMLDocumentsMaxTrace");
    x.MultipartFilename = f.ReadSimpleFlag("MultipartFilenameInFirstLine");
    g_flags = std::move(x);
  }
  return *g_flags;
}

// Returns a copy made under the lock, so the caller's value stays valid when another thread
// changes or resets the flags.
template <class T>
T Get(T Flags::*member) {
  std::lock_guard lock(g_mutex);
  return Current().*member;
}

template <class T>
void Set(T Flags::*member, T value) {
  std::lock_guard lock(g_mutex);
  Current().*member = std::move(value);
}

}  // namespace

bool xQELXML_No_Execute() { return Get(&Flags::XMLNoExecute); }
bool xQELXMLDocuments_xQELTimeTrace() { return Get(&Flags::TimeTrace); }
void xQELXMLDocuments_xQELTimeTrace_Set(bool on) { Set(&Flags::TimeTrace, on); }
bool xQELXMLDocuments_xQELMaxTrace() { return Get(&Flags::MaxTrace); }
void xQELXMLDocuments_xQELMaxTrace_Set(bool on) { Set(&Flags::MaxTrace, on); }
void xQELXML_No_Execute_Set(bool on) { Set(&Flags::XMLNoExecute, on); }
bool xQELSession_No_Execute() { return Get(&Flags::SessionNoExecute); }
void xQELSession_No_Execute_Set(bool on) { Set(&Flags::SessionNoExecute, on); }
int xQELTraceRequests() { return Get(&Flags::TraceRequests); }
void xQELTraceRequests_Set(int level) { Set(&Flags::TraceRequests, level); }
std::string xQELPingUser() { return Get(&Flags::PingUser); }
int xQELPingUserStatus() { return Get(&Flags::PingUserStatus); }

void xQELPingUser_Set(const std::string& user, int status) {
  // One lock spans both fields, so two concurrent setters cannot leave the user of one with the
  // status of the other.
  std::lock_guard lock(g_mutex);
  Current().PingUser = user;
  Current().PingUserStatus = status;
}

bool xQELSingleUserTerminateString(const std::string& receiver, bool singleUser) {
  // An empty receiver is refused before the comparison, so it does not match even when the
  // configured name is empty.
  if (!singleUser || receiver.empty()) return false;
  return receiver == Get(&Flags::TerminateReceiver);
}

std::string xQELServerBusyHtml() { return Get(&Flags::BusyHtml); }
bool xQELHTTP_ServerReturnsErrCodeAsStatus() { return Get(&Flags::ErrCodeAsStatus); }
void xQELHTTP_ServerReturnsErrCodeAsStatus_Set(bool on) { Set(&Flags::ErrCodeAsStatus, on); }
bool xQELMultipartFilenameInFirstLine() { return Get(&Flags::MultipartFilename); }
void xQELMultipartFilenameInFirstLine_Set(bool on) { Set(&Flags::MultipartFilename, on); }
int xQELTraceAdditionalInfoIfServerIsBusy() { return Get(&Flags::BusyInfo); }

std::int64_t xQELTraceAdditionalInfoIfServerIsBusy_LastTime() {
  std::lock_guard lock(g_mutex);
  return g_busyLast;
}

void xQELTraceAdditionalInfoIfServerIsBusy_LastTime_Set(std::int64_t tickMs) {
  std::lock_guard lock(g_mutex);
  g_busyLast = tickMs;
}

void xQELServices_TraceAdditionalInfo(const std::string& prefix, const std::vector<std::string>& lines) {
  // A line that already carries the prefix is traced as it is, so the prefix does not appear
  // twice.
  for (const auto& l : lines) xQELDS(xqel::IStartsWith(l, prefix) ? l : prefix + l);
}

// Counts a session's clicks in a sliding window and answers true when this one exceeds the
// maximum. With a maximum of 3 and 60000 ms, clicks at 0, 10000 and 20000 pass and one at 30000 is
// the fourth, so true. At 60000 the click at 0 drops out, but four remain, so true again: refused
// clicks count as well.
bool xQELClickFrequencyChecker_Add(const std::string& sessionId) {
  std::lock_guard lock(g_mutex);
  const Flags& f = Current();
  if (f.ClickMax <= 0 || sessionId.empty()) return false;
  std::int64_t now = xqel::GetClock().TickMs();
  auto& clicks = g_clicks[sessionId];
  while (!clicks.empty() && now - clicks.front() >= f.ClickIntervalMs) clicks.pop_front();
  clicks.push_back(now);
  // Forget sessions that went quiet, so the table does not grow for ever.
  if (g_clicks.size() > 10000) {
    std::erase_if(g_clicks, [&](const auto& e) { return e.second.empty() || now - e.second.back() >= f.ClickIntervalMs; });
  }
  return static_cast<int>(clicks.size()) > f.ClickMax;
}

std::string xQELClickFrequencyCheck_RedirectURL() { return Get(&Flags::ClickRedirect); }

void xQELClickFrequencyChecker_Set(int maxClicks, std::int64_t intervalMs, const std::string& redirectUrl) {
  std::lock_guard lock(g_mutex);
  Current().ClickMax = maxClicks;
  Current().ClickIntervalMs = intervalMs;
  Current().ClickRedirect = redirectUrl;
  // Old clicks are dropped so that counting starts afresh under the new limits.
  g_clicks.clear();
}

void xQELSetStartParameter(const std::vector<std::string>& names, const std::vector<std::string>& values) {
  std::lock_guard lock(g_mutex);
  g_startParameters.clear();
  // Names lead: a name without a value gets an empty one, and surplus values are ignored. Names a,
  // b with the single value 1 keep a=1 and b empty.
  for (std::size_t i = 0; i < names.size(); ++i)
    g_startParameters.emplace_back(names[i], i < values.size() ? values[i] : std::string());
}

bool xQELGetStartParameter(const std::string& name, std::string& value) {
  std::lock_guard lock(g_mutex);
  // The first entry wins when a name was kept twice; value stays untouched when nothing is found.
  for (const auto& [n, v] : g_startParameters) {
    if (n == name) {
      value = v;
      return true;
    }
  }
  return false;
}

void xQELStartParameters_Clear() {
  std::lock_guard lock(g_mutex);
  g_startParameters.clear();
}

std::vector<std::string> xQELProgramParameters() {
  {
    std::lock_guard lock(g_mutex);
    // A list that was set is used even when it is empty; the kernel's arguments count only while
    // none was set.
    if (g_programParameters) return *g_programParameters;
  }
  // The arguments the kernel keeps for the process, NUL-separated.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> all;
  // Empty arguments are kept as items, and the closing NUL adds none: "prog", NUL, "-a", NUL gives
  // two items.
  for (std::string item; std::getline(in, item, '\0');) all.push_back(item);
  // The first item is the program's name. An unreadable file gives an empty list, on which begin()
  // must not be erased.
  if (!all.empty()) all.erase(all.begin());
  return all;
}

void xQELProgramParameters_Set(std::vector<std::string> parameters) {
  std::lock_guard lock(g_mutex);
  g_programParameters = std::move(parameters);
}

std::string xQELServerSoftware() {
  std::lock_guard lock(g_mutex);
  return g_serverSoftware;
}

void xQELServerSoftware_Set(const std::string& text) {
  std::lock_guard lock(g_mutex);
  g_serverSoftware = text;
}

std::string xQELBrowserLanguage() {
  std::lock_guard lock(g_mutex);
  return g_browserLanguage;
}

void xQELBrowserLanguage_Set(const std::string& language) {
  std::lock_guard lock(g_mutex);
  g_browserLanguage = language;
}

std::vector<std::string> _xQELIsSessionlessReceiver() {
  std::lock_guard lock(g_mutex);
  return Current().Sessionless;
}

bool xQELIsSessionlessCall(const std::string& receiver) {
  std::lock_guard lock(g_mutex);
  for (const auto& r : Current().Sessionless)
    if (xqel::IEquals(r, receiver)) return true;
  return false;
}

// A true answer also claims the turn: the time is noted under the same lock, so of two threads
// asking together only one is let through. With 600000 ms, a turn granted at tick 1000 blocks
// others until 601000.
bool xQELCleanupThreadShouldRun() {
  std::lock_guard lock(g_mutex);
  std::int64_t interval = Current().CleanupIntervalMs;
  if (interval <= 0) return false;
  std::int64_t now = xqel::GetClock().TickMs();
  if (g_cleanupLast && now - *g_cleanupLast < interval) return false;
  g_cleanupLast = now;
  return true;
}

void xQELServices_ApplicationParameterChanged_Check() {}

// Drops the switches, including those set at run time, but keeps clicks, start parameters and the
// other stores.
void xQELServices_ApplicationParameterChanged_SomeGlobalSettingsOnly() {
  // Must come before the reset; otherwise another thread could refill g_flags from the old cache
  // in between.
  xqel::SettingsCacheClear();
  std::lock_guard lock(g_mutex);
  g_flags.reset();
}

void xQELProcessFlags_Reset() {
  std::lock_guard lock(g_mutex);
  g_flags.reset();
  g_busyLast = 0;
  g_cleanupLast.reset();
  g_clicks.clear();
  g_startParameters.clear();
  g_serverSoftware.clear();
  g_browserLanguage.clear();
  g_programParameters.reset();
}
