/*
 * Answers questions about session handling from process-wide state and keeps per-request data on a
 * server object. A switch read goes through ReadInt, ReadFlag or ReadText, which take the run-time
 * value if there is one and otherwise ask the settings file on each call. The pending statement
 * and the next login's session id are slots that are emptied as they are taken. The cut-off from
 * xQELGetNowInvalidDateTime is meant for xQELIsTimedOut, which compares texts and so depends on
 * the fixed-width formats written here. The request caches hold packed strings in the user cache,
 * and delete actions stay in a list that callers receive as a copy.
 */
#include "framework/Session.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "framework/Clock.h"
#include "framework/ServerObject.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"

namespace {

// Guards the switches, the pending statement, the held session id and the action list;
// g_kernelDesktop is atomic instead. It is not recursive, so code holding it must not call another
// function here that locks it.
std::mutex g_mutex;

// A switch: the value set at run time, else the settings file's, else the default.
template <class T>
struct Switch {
  // Empty means nothing was set at run time, so false, 0 and an empty text remain values that can
  // be set.
  std::optional<T> set;
};

Switch<long long> g_timeout, g_maxLogging;
Switch<bool> g_multiple, g_ignoreInvalid, g_checkAuth, g_debug, g_secureLogin;
Switch<std::string> g_fixedId, g_ignoreUser, g_ignorePassword;

TxQELFile Settings() { return TxQELFile("xQELFramework"); }

long long ReadInt(Switch<long long>& s, std::string_view key, long long def) {
  {
    // The lock ends with this block, so the settings lookup, which has its own mutex and may read
    // the disk, does not hold up other switch users.
    std::lock_guard lock(g_mutex);
    if (s.set) return *s.set;
  }
  return Settings().ReadSimpleInteger(key, def);
}

bool ReadFlag(Switch<bool>& s, std::string_view key, bool def) {
  {
    std::lock_guard lock(g_mutex);
    if (s.set) return *s.set;
  }
  TxQELFile f = Settings();
  // The default counts only when the key is absent. A key that is present is on for the text "1"
  // and off for other text, even when the default is true.
  return f.HasKey(key) ? f.ReadSimpleFlag(key) : def;
}

std::string ReadText(Switch<std::string>& s, std::string_view key, std::string_view def) {
  {
    std::lock_guard lock(g_mutex);
    if (s.set) return *s.set;
  }
  return Settings().ReadSimple(key, def);
}

template <class T, class V>
void Set(Switch<T>& s, V&& v) {
  std::lock_guard lock(g_mutex);
  s.set = std::forward<V>(v);
}

std::string g_pendingSql;
// Stays true after the statement has been taken; only xQELSessionSwitches_Reset turns it back.
bool g_pendingEverSet = false;
// -1 is not yet known, 0 is no desktop database, 1 is a desktop database.
std::atomic<int> g_kernelDesktop{-1};
std::string g_sessionForNextLogin;
std::vector<TxQELSessionVarAction> g_actions;

}  // namespace

// The default of 1800000 ms is 30 minutes.
long long xQELSessionID_TimedOut_inMSec() { return ReadInt(g_timeout, "SessionTimeOut", 1800000); }
void xQELSessionID_TimedOut_inMSec_Set(long long ms) { Set(g_timeout, ms); }
bool xQELMultipleSessionsWithDesktopDB() { return ReadFlag(g_multiple, "MultipleSessionsWithDesktopDB", false); }
void xQELMultipleSessionsWithDesktopDB_Set(bool on) { Set(g_multiple, on); }
std::string xQELFixedDesktopSessionID() {
  std::string id = ReadText(g_fixedId, "FixedSessionID", "HZ519274K380461MM203857RQ44DTWFNA");
  // ReadText gives its default only for a missing key, so a value that is present but empty is
  // caught here; the shared session id is thus never empty.
  return id.empty() ? std::string("HZ519274K380461MM203857RQ44DTWFNA") : id;
}
void xQELFixedDesktopSessionID_Set(std::string id) { Set(g_fixedId, std::move(id)); }
bool xQELSessionID_IgnoreInvalid() { return ReadFlag(g_ignoreInvalid, "SessionIDIgnoreInvalid", false); }
std::string xQELSessionID_IgnoreInvalid_Username() {
  return ReadText(g_ignoreUser, "SessionIDIgnoreInvalidUsername", "");
}
std::string xQELSessionID_IgnoreInvalid_Password() {
  return ReadText(g_ignorePassword, "SessionIDIgnoreInvalidPassword", "");
}
void xQELSessionID_IgnoreInvalid_Set(bool on, std::string username, std::string password) {
  Set(g_ignoreInvalid, on);
  Set(g_ignoreUser, std::move(username));
  Set(g_ignorePassword, std::move(password));
}
bool xQELWithCheckAuthorization() { return ReadFlag(g_checkAuth, "WithCheckAuthorization", true); }
void xQELWithCheckAuthorization_Set(bool on) { Set(g_checkAuth, on); }
long long xQELMaxNumberOfRecordsInLoggingTable() {
  return ReadInt(g_maxLogging, "MaxNumberOfRecordsInLoggingTable", 10000);
}
void xQELMaxNumberOfRecordsInLoggingTable_Set(long long n) { Set(g_maxLogging, n); }
bool xQELDebugString_PermanentEnabled() { return ReadFlag(g_debug, "PermanentDebugOutput", false); }
void xQELDebugString_PermanentEnabled_Set(bool on) { Set(g_debug, on); }
void xQELDebugString_Permanent(std::string_view line, int flag) { xQELDS(line, flag); }
bool xQELSecureLogin() { return ReadFlag(g_secureLogin, "SecureLogin", false); }
void xQELSecureLogin_Set(bool on) { Set(g_secureLogin, on); }

void xQELSessionSwitches_Reset() {
  // Besides the switches this clears the pending statement, the desktop state and the held session
  // id. The registered delete actions stay; they have their own clear function.
  std::lock_guard lock(g_mutex);
  g_timeout.set.reset();
  g_maxLogging.set.reset();
  g_multiple.set.reset();
  g_ignoreInvalid.set.reset();
  g_checkAuth.set.reset();
  g_debug.set.reset();
  g_secureLogin.set.reset();
  g_fixedId.set.reset();
  g_ignoreUser.set.reset();
  g_ignorePassword.set.reset();
  g_pendingSql.clear();
  g_pendingEverSet = false;
  g_kernelDesktop = -1;
  g_sessionForNextLogin.clear();
}

const std::vector<std::string>& _Logging_UnlogableSignature() {
  static const std::vector<std::string> texts = {
      "database is locked",         "database table is locked",      "disk I/O error",
      "database or disk is full",   "unable to open database file",  "attempt to write a readonly database",
      "database disk image is malformed", "no such table: L_LOGGING",
  };
  return texts;
}

std::string xQELExecuteSpecial_SessionVar_SQL() {
  std::lock_guard lock(g_mutex);
  return g_pendingSql;
}

void xQELExecuteSpecial_SessionVar_SQL_Set(std::string sql) {
  std::lock_guard lock(g_mutex);
  // Setting an empty text clears the statement without counting as having set one.
  if (!sql.empty()) g_pendingEverSet = true;
  g_pendingSql = std::move(sql);
}

bool xQELExecuteSpecial_SessionVar_SQL_NeverSet() {
  std::lock_guard lock(g_mutex);
  return !g_pendingEverSet;
}

std::string xQELExecuteSpecial_SessionVar_SQL_Take() {
  std::lock_guard lock(g_mutex);
  std::string sql;
  // Reading and clearing happen under one lock. If two requests arrive together, the first gets
  // the statement and the second an empty text.
  sql.swap(g_pendingSql);
  return sql;
}

bool xQELKernelDBIsDesktopIsSet() { return g_kernelDesktop.load() >= 0; }
void xQELKernelDBIsDesktop_Set(bool desktop) { g_kernelDesktop = desktop ? 1 : 0; }
// An unknown state also gives false, so a caller that must tell it from "no desktop" asks
// xQELKernelDBIsDesktopIsSet first.
bool xQELKernelDBIsDesktop() { return g_kernelDesktop.load() == 1; }

void xQELSessionID_For_atWindows_Set(std::string id) {
  std::lock_guard lock(g_mutex);
  g_sessionForNextLogin = std::move(id);
}

std::string xQELSessionID_For_atWindows_GetAndClear() {
  std::lock_guard lock(g_mutex);
  std::string id;
  id.swap(g_sessionForNextLogin);
  return id;
}

// ---- dates and times ------------------------------------------------------------

namespace {

using Ms = std::chrono::milliseconds;

std::tm UtcParts(std::chrono::system_clock::time_point t, int& millis) {
  auto ms = std::chrono::duration_cast<Ms>(t.time_since_epoch()).count();
  long long secs = ms / 1000;
  millis = static_cast<int>(ms % 1000);
  // Division truncates toward zero, so moments before 1970 need a borrow. For -1 ms, secs is 0 and
  // millis -1, which become -1 and 999: 1969-12-31 23:59:59.999.
  if (millis < 0) {
    millis += 1000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  // gmtime_r fills the caller's own struct, where gmtime would share one buffer between threads.
  gmtime_r(&tt, &tm);
  return tm;
}

// Milliseconds since the epoch of a date and time text; false when unreadable.
bool ParseMoment(const std::string& date, const std::string& time, long long& ms) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, milli = 0;
  char tail = 0;
  // The trailing %c matches only if text follows the day, so a count of exactly 3 rejects
  // "2024-05-01x", which gives 4.
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3) return false;
  int n = std::sscanf(time.c_str(), "%2d:%2d:%2d.%3d%c", &h, &mi, &s, &milli, &tail);
  // The milliseconds are optional: "12:30:05" converts 3 fields and "12:30:05.250" converts 4. A
  // further character after them makes 5 and is refused.
  if (n != 3 && n != 4) return false;
  // Second 60 is let through for a leap second. The day is checked only against 31, so 2023-02-30
  // passes and timegm carries it over to 2 March.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC, the counterpart of gmtime_r in UtcParts; mktime would shift
  // the result by the local time zone.
  ms = static_cast<long long>(timegm(&tm)) * 1000 + milli;
  return true;
}

}  // namespace

std::string xQELDateToStr(std::chrono::system_clock::time_point t) {
  int ms = 0;
  std::tm tm = UtcParts(t, ms);
  char buf[48];
  // The zero padding is what lets xQELIsTimedOut compare these texts as strings; without it
  // "2024-9-30" would sort after "2024-10-01".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::string xQELTimeToStr(std::chrono::system_clock::time_point t) {
  int ms = 0;
  std::tm tm = UtcParts(t, ms);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}

void xQELGetNowInvalidDateTime(long long timeoutMs, std::string& cutDate, std::string& cutTime) {
  // With 1800000 at 00:10:00.000 on 2 May the cut-off is 1 May, 23:40:00.000. A negative time-out
  // puts it in the future, so callers must deal with sessions that never time out before they get
  // here.
  auto cut = xqel::GetClock().Now() - Ms(timeoutMs);
  cutDate = xQELDateToStr(cut);
  cutTime = xQELTimeToStr(cut);
}

bool xQELIsTimedOut(const std::string& date, const std::string& time, const std::string& cutDate,
                    const std::string& cutTime) {
  // The time matters only on the cut-off's own date. A moment equal to the cut-off has not timed
  // out, while an empty date sorts before a real one and has.
  return date < cutDate || (date == cutDate && time < cutTime);
}

bool xQELDatesTimesWithin(const std::string& date1, const std::string& time1, const std::string& date2,
                          const std::string& time2, long long timeoutMs, bool& valid) {
  long long a = 0, b = 0;
  valid = ParseMoment(date1, time1, a) && ParseMoment(date2, time2, b);
  if (!valid) return false;
  // The limit itself is included: 10:00:00.000 to 10:30:00.000 is 1800000 ms and lies within a
  // time-out of 1800000, one millisecond more does not. The difference is signed, so a second
  // moment before the first is within any time-out that is not negative.
  return b - a <= timeoutMs;
}

// ---- request caches -------------------------------------------------------------
// Kept in the server object's user cache under names no service uses.

namespace {

// Joins the fields of one cache entry. A field that contained this character would change the
// field count, and the readers treat a wrong count as a miss.
constexpr char kSep = '\x1f';
const std::string kPrefix = "\x01xQELCache:";

std::vector<std::string> Fields(const std::string& packed) { return xqel::Split(packed, std::string(1, kSep)); }

std::string Pack(const std::vector<std::string>& fields) { return xqel::Join(fields, std::string(1, kSep)); }

}  // namespace

bool xQELServerCache_GetActualSessionID(TxQELServerObject* so, const std::string& sessionId, TxQELActualSession& out) {
  if (!so || sessionId.empty()) return false;
  std::string key = kPrefix + "Session";
  if (!so->UserCache_Has(key)) return false;
  auto f = Fields(so->UserCache_Get(key));
  // There is one session slot per server object, so an entry for another session id is a miss and
  // is replaced by the next xQELServerCache_SetActualSessionID.
  if (f.size() != 6 || f[0] != sessionId) return false;
  out = TxQELActualSession{f[0], f[1], f[2], f[3], f[4], f[5]};
  return true;
}

void xQELServerCache_SetActualSessionID(TxQELServerObject* so, const TxQELActualSession& s) {
  if (!so) return;
  so->UserCache_InsertOrUpdate(kPrefix + "Session", Pack({s.SessionID, s.UserID, s.StartDate, s.StartTime,
                                                          s.LastVisitDate, s.LastVisitTime}));
}

bool xQELServerCache_GetActualUserData(TxQELServerObject* so, TxQELActualUserData& out) {
  if (!so) return false;
  std::string key = kPrefix + "User";
  if (!so->UserCache_Has(key)) return false;
  auto f = Fields(so->UserCache_Get(key));
  if (f.size() != 3) return false;
  out = TxQELActualUserData{f[0], f[1], f[2]};
  return true;
}

void xQELServerCache_SetActualUserData(TxQELServerObject* so, const TxQELActualUserData& d) {
  if (!so) return;
  so->UserCache_InsertOrUpdate(kPrefix + "User", Pack({d.UserID, d.ProfileIDs, d.GroupName}));
}

bool xQELServerCache_GetUsernamePassword(TxQELServerObject* so, const std::string& key, bool fromSession,
                                         TxQELCredentialItem item, std::string& username, std::string& password) {
  if (!so || key.empty()) return false;
  // Separate prefixes keep a session id and a user id of the same text apart.
  std::string base = kPrefix + (fromSession ? "CredS:" : "CredU:") + key;
  bool wantName = item & ciUsername, wantPassword = item & ciPassword;
  // Name and password have entries of their own, because either may be stored alone. Both are
  // checked before an output is written, so a miss leaves the caller's strings unchanged.
  if (wantName && !so->UserCache_Has(base + ":N")) return false;
  if (wantPassword && !so->UserCache_Has(base + ":P")) return false;
  if (wantName) username = so->UserCache_Get(base + ":N");
  if (wantPassword) password = so->UserCache_Get(base + ":P");
  return true;
}

void xQELServerCache_SetUsernamePassword(TxQELServerObject* so, const std::string& key, bool fromSession,
                                         TxQELCredentialItem item, const std::string& username,
                                         const std::string& password) {
  if (!so || key.empty()) return;
  std::string base = kPrefix + (fromSession ? "CredS:" : "CredU:") + key;
  if (item & ciUsername) so->UserCache_InsertOrUpdate(base + ":N", username);
  if (item & ciPassword) so->UserCache_InsertOrUpdate(base + ":P", password);
}

bool xQELServerCache_GetPrivilege(TxQELServerObject* so, const std::string& chain, const std::string& privilege,
                                  std::string& value) {
  if (!so) return false;
  // Lower case makes the privilege name match in any ASCII spelling, and the separator keeps chain
  // "ab" with "c" apart from "a" with "bc". xQELServerCache_SetPrivilege must build the same key.
  std::string key = kPrefix + "Priv:" + chain + kSep + xqel::AsciiLower(privilege);
  if (!so->UserCache_Has(key)) return false;
  // An empty value that was stored is still a hit, so the return value, not the text, tells
  // whether it is known.
  value = so->UserCache_Get(key);
  return true;
}

void xQELServerCache_SetPrivilege(TxQELServerObject* so, const std::string& chain, const std::string& privilege,
                                  const std::string& value) {
  if (!so) return;
  so->UserCache_InsertOrUpdate(kPrefix + "Priv:" + chain + kSep + xqel::AsciiLower(privilege), value);
}

void xQELServerCache_Forget(TxQELServerObject* so) {
  if (!so) return;
  // The "Unlogable" mark is left out on purpose of this list's scope: a silenced request stays
  // silenced. A new kind of cached entry has to be added here to be forgotten.
  for (const char* kind : {"Session", "User", "CredS:", "CredU:", "Priv:"}) so->UserCache_DeleteWithPrefix(kPrefix + kind);
}

bool xQELServerObject_Unlogable(TxQELServerObject* so) { return so && so->UserCache_Has(kPrefix + "Unlogable"); }

void xQELServerObject_SetUnlogable(TxQELServerObject* so) {
  if (so) so->UserCache_InsertOrUpdate(kPrefix + "Unlogable", "1");
}

// ---- actions on delete ----------------------------------------------------------

void xQELS_SESSION_S_SESSIONVAR_RegisterActionOnDelete(const std::string& key, const std::string& application,
                                                       const std::string& arguments) {
  std::lock_guard lock(g_mutex);
  for (auto& a : g_actions) {
    // Key and application together identify an action, ignoring case. Registering the pair again
    // replaces its arguments in place, so the action is not run twice.
    if (xqel::IEquals(a.Key, key) && xqel::IEquals(a.Application, application)) {
      a.Arguments = arguments;
      return;
    }
  }
  g_actions.push_back({key, application, arguments});
}

std::vector<TxQELSessionVarAction> xQELS_SESSION_S_SESSIONVAR_ActionsOnDelete() {
  std::lock_guard lock(g_mutex);
  // The copy lets the caller work through the actions without holding the lock.
  return g_actions;
}

void xQELS_SESSION_S_SESSIONVAR_ActionsOnDelete_Clear() {
  std::lock_guard lock(g_mutex);
  g_actions.clear();
}

std::vector<std::pair<std::string, std::string>> xQELSessionVarActionUnits(const std::string& arguments,
                                                                          const std::string& value) {
  std::vector<std::pair<std::string, std::string>> units;
  for (const std::string& item : xqel::Split(arguments, "&")) {
    // Only the first "=" divides name and value. "Cmd=Del&Id=%s&Flag" with the value "a&b=c" gives
    // Cmd with "Del", Id with "a&b=c" and Flag with an empty text.
    auto eq = item.find('=');
    // Empty items, as from "a=1&&b=2", and items without a name, such as "=x", give no unit.
    if (item.empty() || eq == 0) continue;
    std::string name = eq == std::string::npos ? item : item.substr(0, eq);
    std::string v = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    units.emplace_back(name, JStringReplaceW(v, "%s", value));
  }
  return units;
}
