// The framework's session switches, date and time texts of the session table,
// the request caches on the server object and the registry of actions run
// when a session is deleted. The switches start from the settings file
// "xQELFramework" (keys below) and can be set at run time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

class TxQELServerObject;

// ---- switches ----------------------------------------------------------------
// Session time-out in milliseconds (key "SessionTimeOut", default 1800000);
// negative: sessions never time out.
long long xQELSessionID_TimedOut_inMSec();
void xQELSessionID_TimedOut_inMSec_Set(long long ms);
// Several sessions on a desktop kernel database ("MultipleSessionsWithDesktopDB",
// default off: every login shares the fixed session id).
bool xQELMultipleSessionsWithDesktopDB();
void xQELMultipleSessionsWithDesktopDB_Set(bool on);
// The shared session id of a desktop kernel database ("FixedSessionID").
std::string xQELFixedDesktopSessionID();
void xQELFixedDesktopSessionID_Set(std::string id);
// An unknown session id makes a new session with the default credentials
// ("SessionIDIgnoreInvalid", "SessionIDIgnoreInvalidUsername", "...Password").
bool xQELSessionID_IgnoreInvalid();
std::string xQELSessionID_IgnoreInvalid_Username();
std::string xQELSessionID_IgnoreInvalid_Password();
void xQELSessionID_IgnoreInvalid_Set(bool on, std::string username = {}, std::string password = {});
// The kernel checks required rights ("WithCheckAuthorization", default on).
bool xQELWithCheckAuthorization();
void xQELWithCheckAuthorization_Set(bool on);
// Row limit of the logging table ("MaxNumberOfRecordsInLoggingTable",
// default 10000); negative: no limit.
long long xQELMaxNumberOfRecordsInLoggingTable();
void xQELMaxNumberOfRecordsInLoggingTable_Set(long long n);
// Console lines of the logging command ("PermanentDebugOutput", default off).
bool xQELDebugString_PermanentEnabled();
void xQELDebugString_PermanentEnabled_Set(bool on);
void xQELDebugString_Permanent(std::string_view line, int flag = 0);
// Logins go over a secure form ("SecureLogin", default off).
bool xQELSecureLogin();
void xQELSecureLogin_Set(bool on);
// Drops the values set at run time; the next read takes the settings file again.
void xQELSessionSwitches_Reset();

// Error texts whose log rows would only repeat a broken log (the database
// behind the log failing); such a message silences its request's log.
const std::vector<std::string>& _Logging_UnlogableSignature();

// The mark on a request's server object that the kernel's once-per-request
// step (the session cookie, the browser's notices) has run for it.
inline constexpr const char* kxQELOncePerRequestStepDone = "AdditionalSessionInfoSet1";

// The first character of a session id that never times out.
inline constexpr char _xQELSessionID_PermanentPrefixW = '0';

// A statement for the session-variable table that the kernel runs once before
// its next command (set by the request front end).
std::string xQELExecuteSpecial_SessionVar_SQL();
void xQELExecuteSpecial_SessionVar_SQL_Set(std::string sql);
bool xQELExecuteSpecial_SessionVar_SQL_NeverSet();
// Takes the statement and clears it at once, so only one request runs it.
std::string xQELExecuteSpecial_SessionVar_SQL_Take();

// Whether the kernel database is a desktop database, set once per process by
// the first kernel request.
bool xQELKernelDBIsDesktopIsSet();
void xQELKernelDBIsDesktop_Set(bool desktop);
bool xQELKernelDBIsDesktop();

// A session id held ready for the next login; handed over once.
void xQELSessionID_For_atWindows_Set(std::string id);
std::string xQELSessionID_For_atWindows_GetAndClear();

// ---- date and time texts of the session table ---------------------------------
// UTC texts that sort in time order: "YYYY-MM-DD" and "HH:MM:SS.mmm".
std::string xQELDateToStr(std::chrono::system_clock::time_point t);
std::string xQELTimeToStr(std::chrono::system_clock::time_point t);
// The cut-off for the time-out: now minus timeoutMs.
void xQELGetNowInvalidDateTime(long long timeoutMs, std::string& cutDate, std::string& cutTime);
// Does the moment lie before the cut-off?
bool xQELIsTimedOut(const std::string& date, const std::string& time, const std::string& cutDate,
                    const std::string& cutTime);
// Does the second moment lie at most timeoutMs after the first? valid is false
// when a text is no date or time.
bool xQELDatesTimesWithin(const std::string& date1, const std::string& time1, const std::string& date2,
                          const std::string& time2, long long timeoutMs, bool& valid);

// ---- request caches on the server object --------------------------------------
struct TxQELActualSession {
  std::string SessionID, UserID, StartDate, StartTime, LastVisitDate, LastVisitTime;
};
struct TxQELActualUserData {
  std::string UserID, ProfileIDs, GroupName;
};
enum TxQELCredentialItem { ciUsername = 1, ciPassword = 2, ciBoth = 3 };

bool xQELServerCache_GetActualSessionID(TxQELServerObject* so, const std::string& sessionId, TxQELActualSession& out);
void xQELServerCache_SetActualSessionID(TxQELServerObject* so, const TxQELActualSession& s);
bool xQELServerCache_GetActualUserData(TxQELServerObject* so, TxQELActualUserData& out);
void xQELServerCache_SetActualUserData(TxQELServerObject* so, const TxQELActualUserData& d);
// User name and stored password by session id (fromSession) or by user id.
bool xQELServerCache_GetUsernamePassword(TxQELServerObject* so, const std::string& key, bool fromSession,
                                         TxQELCredentialItem item, std::string& username, std::string& password);
void xQELServerCache_SetUsernamePassword(TxQELServerObject* so, const std::string& key, bool fromSession,
                                         TxQELCredentialItem item, const std::string& username,
                                         const std::string& password);
// Privilege values read during the request, by profile chain and privilege.
bool xQELServerCache_GetPrivilege(TxQELServerObject* so, const std::string& chain, const std::string& privilege,
                                  std::string& value);
void xQELServerCache_SetPrivilege(TxQELServerObject* so, const std::string& chain, const std::string& privilege,
                                  const std::string& value);
// Forgets what the request read of its session, user, credentials and
// privileges: a change of them that was undone left them out of date.
void xQELServerCache_Forget(TxQELServerObject* so);
// The mark that silences the request's further log rows.
bool xQELServerObject_Unlogable(TxQELServerObject* so);
void xQELServerObject_SetUnlogable(TxQELServerObject* so);

// ---- actions when a session is deleted -------------------------------------------
// When a session that holds the variable key is deleted, the request text
// ("Name=Value&...", "%s" standing for the variable's value) is sent to the
// service application.
struct TxQELSessionVarAction {
  std::string Key, Application, Arguments;
};
void xQELS_SESSION_S_SESSIONVAR_RegisterActionOnDelete(const std::string& key, const std::string& application,
                                                       const std::string& arguments);
std::vector<TxQELSessionVarAction> xQELS_SESSION_S_SESSIONVAR_ActionsOnDelete();
void xQELS_SESSION_S_SESSIONVAR_ActionsOnDelete_Clear();
// The units of an action's request for one value: the text is split at "&"
// and "=" first, so a value can never add units of its own.
std::vector<std::pair<std::string, std::string>> xQELSessionVarActionUnits(const std::string& arguments,
                                                                          const std::string& value);
