#include "support/RequestScope.h"

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include "framework/ApplicationConnection.h"
#include "framework/Administration.h"
#include "framework/AdministrationOps.h"
#include "framework/Clock.h"
#include "framework/DatabaseBusy.h"
#include "framework/DiskFull.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/WideText.h"
#include "framework/Xml.h"
#include "support/CadEnvironment.h"
#include "support/ProfileUserHelpers.h"

namespace QEL3Utils {

namespace {

std::mutex g_mutex;
TBrowserNotifications g_browser;

TBrowserNotifications Browser() {
  std::lock_guard lock(g_mutex);
  return g_browser;
}

bool BrowserWindowExists(const TBrowserNotifications& b) { return b.BrowserWindowExists && b.BrowserWindowExists(); }

void CheckKernelCaller(TxQELService* service, const char* routine) {
  if (!service || service->ServiceName() != "QEL3KernelV1")
    throw std::runtime_error(std::string("Do not call '") + routine + "' directly");
}

// A cookie value never carries what could end the header or add attributes.
std::string CookieSafe(const std::string& id) {
  for (unsigned char ch : id)
    if (!(std::isalnum(ch) || ch == '_' || ch == '-' || ch == '.')) return {};
  return id;
}

// A cookie's domain is a host name: the port of "HTTP_HOST" does not belong to it.
std::string HostOnly(const std::string& host) {
  if (!host.empty() && host[0] == '[') return host.substr(0, host.find(']') + 1);
  auto colon = host.find(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

const char* const kNeverMatching = "!#@-#@-|";

// The names of the session variables that hold saved service states.
const std::string kStatePrefix = "ServiceState";

std::string HeaderLine(const char* element, const std::string& value) {
  return std::string("<") + element + " Value=\"" + xqel::HtmlEscape(value) + "\" />\r\n";
}

}  // namespace

void SetBrowserNotifications(TBrowserNotifications notifications) {
  std::lock_guard lock(g_mutex);
  g_browser = std::move(notifications);
}

void CalledOnceWithinARequest1(TxQELService* service, const std::string& sessionId, unsigned char sessionOutcome) {
  CheckKernelCaller(service, "CalledOnceWithinARequest1");
  const bool offline = service->xQELRuntimeModus_Offline();
  if (!JStrToBool(TxQELFile("QEL3Applications").ReadSimple("Disable_xQELSessionID_Cookie"), false)) {
    using namespace std::chrono;
    auto now = xqel::GetClock().Now();
    long long timeout = xQELSessionID_TimedOut_inMSec();
    system_clock::time_point expires;
    if (sessionOutcome >= 2)
      expires = now - hours(24);
    else if (offline || timeout < 0)  // a session that never times out keeps its cookie
      expires = now + hours(24 * 10000);
    else
      expires = now + milliseconds(timeout);
    service->xQELSetCookieField("xQELSessionID=" + CookieSafe(sessionId),
                                HostOnly(service->xQELServerVariable("HTTP_HOST")), "/", false, expires);
  }
  TBrowserNotifications browser = Browser();
  if (offline && BrowserWindowExists(browser)) {
    TxQELFile settings("QEL3WebCADOfflineV1");
    std::string dir, dbPath, assistant;
    QEL3CADUtils::GetCADVariables(settings, nullptr, dir, dbPath, assistant);
    std::string plainDir = dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
    xQELGlobalVariablesServices_Set("CADPathTo", plainDir);
    xQELGlobalVariablesServices_Set("CADPathToEXE", assistant);
    if (browser.PostBrowserCall) browser.PostBrowserCall(3, dir + kNeverMatching + assistant);
  }
}

void CalledOnceWithinARequest2(TxQELService* service, const std::string& pdfFileName) {
  CheckKernelCaller(service, "CalledOnceWithinARequest2");
  TBrowserNotifications browser = Browser();
  if (service->xQELRuntimeModus_Offline() && BrowserWindowExists(browser) && browser.PostSetInfoPDFFileName)
    browser.PostSetInfoPDFFileName(pdfFileName);
}

bool ClearAdditionalSessionInfo(TxQELService* service) {
  if (!service) return false;
  bool had = service->UserCache_Has("AdditionalSessionInfoSet2");
  service->UserCache_Delete("AdditionalSessionInfoSet2");
  return had;
}

void SaveServiceState(TxQELService* service, TxQELApplicationConnection& connection, std::string& stateName) {
  if (!service) return stateName.clear();
  stateName = kStatePrefix + JUniqueString();
  std::string value = HeaderLine("xQELProfileIDs", connection.Get_xQELProfileIDs()) +
                      HeaderLine("xQELLanguage", connection.Get_xQELLanguage()) +
                      HeaderLine("xQELCountry", connection.Get_xQELCountry());
  for (const auto& unit : connection.InputApplicationNode().Children()) value += unit.OuterXml();
  // The list form: a saved request may hold any text, the separator included.
  QEL3ProfileUtils::SetSessionVarValuesList(service, {stateName}, {value});
}

bool RestoreServiceState(TxQELService* service, TxQELApplicationConnection& connection, const std::string& stateName,
                         bool force) {
  if (!service || JIsWhiteW(stateName)) return false;
  // Only a state SaveServiceState made: other session variables may hold text
  // a user typed, which must never choose profiles or a service to run.
  if (stateName.rfind(kStatePrefix, 0) != 0) return false;
  std::vector<std::string> read;
  QEL3ProfileUtils::GetSessionVarValuesList(service, {stateName}, {}, read);
  std::string text = JListItem(read, 0);
  std::string found[3];
  const char* const headers[3] = {"xQELProfileIDs", "xQELLanguage", "xQELCountry"};
  for (int i = 0; i < 3; ++i) {
    if (text.rfind(std::string("<") + headers[i], 0) != 0) continue;
    auto end = text.find("/>");
    if (end == std::string::npos) continue;
    auto doc = xqel::xml::Parse(text.substr(0, end + 2));
    if (!doc || !xqel::xml::Root(doc.get()).HasAttr("Value")) continue;
    found[i] = xqel::xml::Root(doc.get()).Attr("Value");
    auto next = text.find('<', 1);
    if (next != std::string::npos) text = text.substr(next);
  }
  int error = 0;
  QEL3ProfileUtils::SetSessionProfile(&connection, service, error, found[0], found[1], found[2], true);

  auto units = xqel::xml::Parse("<xQELRaw>" + text + "</xQELRaw>");
  xqel::xml::Node callerNode =
      units ? xqel::xml::SelectNode(units.get(), "//ServiceCaller[@Value]") : xqel::xml::Node();
  if (!callerNode) return false;
  std::string caller = callerNode.Attr("Value");
  if (!force && xqel::IEquals(caller, service->ServiceName())) return false;
  // The kernel is reached through the administration operations only.
  if (xqel::IEquals(caller, "QEL3KernelV1")) return false;
  TxQELApplicationConnection call(&service->GetApplicationConnection());
  call.Set_xQELSender(service->ServiceName());
  call.Set_xQELReceiver(caller);
  call.Set_xQELAction(0);
  call.XML_Write_Raw(text);
  call.XML_Execute();
  connection.Set_xQELHTMLTransformer(call.Get_xQELHTMLTransformer());
  connection.MergeUnitsFrom(call);
  return true;
}

std::mutex& SessionValuesLock(TxQELService* service) {
  static std::array<std::mutex, 64> locks;
  return locks[std::hash<std::string>{}(service->Get_xQELSessionID()) % locks.size()];
}

namespace {

// Tokens usable once that the session could not keep (another program held
// the kernel's database, a full disk): issued here, or given back after they
// were spent in the session.
struct TProcessTokens {
  std::mutex mutex;
  std::map<std::string, std::set<int>> tokens;  // session → tokens
};
TProcessTokens& ProcessTokens() {
  static TProcessTokens* tokens = new TProcessTokens;
  return *tokens;
}

void KeepInProcess(const std::string& session, int token) {
  TProcessTokens& g = ProcessTokens();
  std::lock_guard lock(g.mutex);
  // A few hundred sessions of a few hundred forms at most.
  if (g.tokens.size() >= 512 && !g.tokens.count(session)) g.tokens.erase(g.tokens.begin());
  std::set<int>& kept = g.tokens[session];
  if (kept.size() >= 256) kept.erase(kept.begin());
  kept.insert(token);
}

bool TakeKeptInProcess(const std::string& session, int token) {
  TProcessTokens& g = ProcessTokens();
  std::lock_guard lock(g.mutex);
  auto it = g.tokens.find(session);
  if (it == g.tokens.end() || !it->second.erase(token)) return false;
  if (it->second.empty()) g.tokens.erase(it);
  return true;
}

// A write of the session's token list that failed: the page must not go on.
[[noreturn]] void TokenNotKept(int error) {
  if (error == kxQELErrCodeDiskFull) throw xqel::DiskFullError();
  throw xqel::DatabaseBusyError();
}

// The session's list of tokens not yet spent (";" when none; unread when
// the list could not be read or is missing).
std::string UsedTokens(TxQELService* service, const char* unread = ";") {
  std::vector<std::string> values;
  QEL3ProfileUtils::GetSessionVarValuesList(service, {"RepostToken_UsedList"}, {unread}, values);
  std::string used = JListItem(values, 0);
  return used.empty() ? ";" : used;
}

}  // namespace

int NewRepostToken(TxQELService* service) {
  if (!service) return 0;
  std::lock_guard lock(SessionValuesLock(service));
  std::vector<std::string> values;
  QEL3ProfileUtils::GetSessionVarValuesList(service, {"RepostToken", "RepostToken_UsedList"}, {"0", ";"}, values);
  int token = static_cast<int>(xqel::StrToIntDef(JListItem(values, 0), 0)) + 1;
  std::string used = JListItem(values, 1);
  if (used.empty()) used = ";";
  used += std::to_string(token) + ";";
  if (QEL3ProfileUtils::SetSessionVarValuesList(service, {"RepostToken", "RepostToken_UsedList"},
                                                {std::to_string(token), used}))
    return token;
  // A token the session could not keep (a full disk, another program holding
  // the kernel's database) is kept here, numbered below 0 so that it never
  // meets one the session numbers: the form still runs once only.
  static std::atomic<int> processTokens{0};
  const int kept = -(processTokens.fetch_add(1) % 1000000000 + 1);
  KeepInProcess(service->Get_xQELSessionID(), kept);
  return kept;
}

bool ConsumeRepostToken(TxQELService* service, int token) {
  if (token == 0) return true;
  if (!service) return false;
  std::lock_guard lock(SessionValuesLock(service));
  if (TakeKeptInProcess(service->Get_xQELSessionID(), token)) return true;
  if (token < 0) return false;  // kept here only, and spent
  std::string used = UsedTokens(service);
  std::string needle = ";" + std::to_string(token) + ";";
  auto pos = used.find(needle);
  if (pos == std::string::npos) return false;
  used.replace(pos, needle.size(), ";");
  if (used.size() > 500) {
    auto cut = used.find(';', 249);
    used = cut != std::string::npos ? used.substr(cut) : used.substr(249);
  }
  // A token not written as spent would let the same form run again: the
  // form runs only once its token is spent, waiting as for its change.
  int error = 0;
  if (!xQELAdministration_SetSessionVarValuesList(xQELAdminContextOf(*service), service->Get_xQELSessionID(),
                                                  {"RepostToken_UsedList"}, {used}, &error, true))
    TokenNotKept(error);
  return true;
}

void GiveBackRepostToken(TxQELService* service, int token) {
  if (token == 0 || !service) return;
  std::lock_guard lock(SessionValuesLock(service));
  if (token < 0) return KeepInProcess(service->Get_xQELSessionID(), token);
  // A list that could not be read is not written over: the token is kept
  // here instead, and the session's other forms keep theirs.
  const std::string used = UsedTokens(service, "?");
  if (used == "?") return KeepInProcess(service->Get_xQELSessionID(), token);
  const std::string needle = ";" + std::to_string(token) + ";";
  if (used.find(needle) != std::string::npos) return;
  if (QEL3ProfileUtils::SetSessionVarValuesList(service, {"RepostToken_UsedList"}, {used + needle.substr(1)})) return;
  KeepInProcess(service->Get_xQELSessionID(), token);
}

namespace {

// The connection whose answer is written: the output connection when the
// writing is redirected.
TxQELApplicationConnection& Written(TxQELApplicationConnection& c) {
  TxQELApplicationConnection* out = c.Get_xQELOutputApplicationConnection();
  return out ? *out : c;
}

// The answer as streamed so far (from the parameter element's start tag up
// to where the next write goes), in UTF-16 as the answer is kept.
std::u16string StreamedAnswer(TxQELApplicationConnection& c) {
  return xqel::Utf8ToUtf16(c.OutputApplicationNode().OpenXml(c.CurrentOutputNode()));
}

}  // namespace

std::int64_t GetOutputPosition(TxQELApplicationConnection* connection) {
  if (!connection) return 0;
  TxQELApplicationConnection& out = Written(*connection);
  if (out.HasOutput()) return 2 * static_cast<std::int64_t>(StreamedAnswer(out).size());
  // The parameter element starts here, and the line break after its start
  // tag (two bytes) comes before what the caller writes next.
  const auto started = static_cast<std::int64_t>(StreamedAnswer(out).size());
  out.XML_Write_NewLine();
  return 2 * started + 2;
}

void GetOutputTextSince(TxQELApplicationConnection* connection, std::string& text, std::int64_t startPosition) {
  text.clear();
  if (!connection) return;
  const std::int64_t position = GetOutputPosition(connection);
  const std::u16string streamed = StreamedAnswer(Written(*connection));
  if (startPosition < 0 || position <= startPosition) return;
  const auto first = static_cast<std::size_t>(startPosition / 2);
  if (first >= streamed.size()) return;
  text = xqel::Utf16ToUtf8(streamed.substr(first, static_cast<std::size_t>((position - startPosition) / 2)));
}

}  // namespace QEL3Utils
