/*
 * Sends administration work to the kernel as named commands and unpacks the answers. A typical
 * operation builds a local TxQELApplicationConnection, sends scalar arguments as named units and
 * string lists through a writer callback, then reads its outputs from that same connection, so the
 * call must come before the reads. Profile and user operations report failure through an error
 * code, while the login, session check and authorisation operations turn it into an exception. The
 * trace functions at the end send no command and only format a line for xQELDS.
 */
#include "framework/AdministrationOps.h"

#include "framework/Document.h"
#include "framework/ServerObject.h"
#include "framework/Session.h"
#include "framework/Text.h"
#include "framework/Trace.h"

namespace {

using Writer = std::function<void(TxQELApplicationConnection&)>;

// Sends the command and answers the kernel's ProfileErrCode.
int Call(const TxQELAdminContext& ctx, std::string_view command, const TxQELNameValues& units,
         TxQELApplicationConnection& a, const Writer& more = nullptr) {
  // Execute has to run first, because ErrCode derives its result from the answer left in a as well
  // as from ok. The caller owns a and reads its output units from it afterwards, which is why it
  // is passed in and not created here. When more is left out it becomes an empty std::function, so
  // a command without lists needs no special case.
  bool ok = xQELAdministration_Execute(ctx, command, units, a, more);
  return xQELAdministration_ErrCode(a, ok);
}

// Builds the callback that writes list arguments into the request. The unit names are moved into
// the closure, but the lists are held as raw pointers, so they must outlive the call that runs the
// writer. The callers here keep to this by creating the writer inside the call expression and
// pointing it at their own reference parameters. Do not store a returned writer beyond that.
Writer Lists(std::vector<std::pair<std::string, const TxQELStrings*>> lists) {
  return [lists = std::move(lists)](TxQELApplicationConnection& c) {
    // Writes the lists in the order the caller gave them and dereferences each pointer unchecked,
    // so an entry must not be null. An empty list is still written under its name.
    for (const auto& [name, list] : lists) c.XML_Write_ApplicationUnitWStrL(name, *list);
  };
}

// Copies the kernel's error to the caller's side connection and raises it.
[[noreturn]] void RaiseKernelError(const TxQELApplicationConnection& a, TxQELApplicationConnection* side) {
  // This reference points into a, so it stays valid only as long as the caller's connection, which
  // lives until the exception leaves the caller.
  const TxQELError& e = a.Get_Err();
  // The copy has to happen before either raise below, since nothing after them runs. A null side
  // means the caller wants the exception only.
  if (side) side->Set_Err(e);
  // Codes 2 to 6 take the no-authorization path: code 4 goes there, while 1 or 7 goes on to the
  // ExQELError below. That last throw is unconditional, so the function never returns to its
  // caller, as [[noreturn]] demands.
  if (e.Code >= 2 && e.Code <= 6) xQELException_NoAuthorization(e.Code, e.Text);
  throw ExQELError(e.Code, e.Text, e.InternalCode);
}

// Shared by the login and the session check, which both call it only after Execute succeeded. A
// database failure is therefore not a failed command: it arrives inside a successful answer as
// DBError. All five outputs are overwritten in either case, so callers must look at dbFailure
// before using the other values.
void ReadSessionAnswer(const TxQELApplicationConnection& a, std::string& profileIds, std::string& language,
                       std::string& country, bool& dbFailure, std::string& failureText) {
  // An answer without this unit counts as no database failure.
  dbFailure = a.XML_Read_ApplicationUnitBoolean("DBError", false);
  failureText = a.XML_Read_ApplicationUnitWStr("DBErrorMessage");
  profileIds = a.XML_Read_ApplicationUnitWStr("ProfileIDs");
  language = a.XML_Read_ApplicationUnitWStr("Language");
  country = a.XML_Read_ApplicationUnitWStr("Country");
}

}  // namespace

// ---- profiles ------------------------------------------------------------------------

void xQELAdministration_GetProfileValuesList(const TxQELAdminContext& ctx, const std::string& profileIds,
                                             const TxQELStrings& names, TxQELStrings& values,
                                             const TxQELStrings& defaults, int& errCode) {
  // Keys and defaults travel as two separate lists in one request. values is replaced whatever
  // errCode says, so check errCode before using it; a caller's earlier contents do not survive a
  // failed call.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetProfileValuesList", {{"ProfileIDs", profileIds}}, a,
                 Lists({{"ProfileKeys", &names}, {"ProfileDefaults", &defaults}}));
  values = a.XML_Read_ApplicationUnitWStrL("ProfileValues");
}

void xQELAdministration_GetProfileValuesListEx(const TxQELAdminContext& ctx, const std::string& profileIds,
                                               const TxQELStrings& names, TxQELStrings& values,
                                               TxQELStrings& isTopLevel, const TxQELStrings& defaults, int& errCode) {
  // Differs from GetProfileValuesList in the command name and in a second answer list, isTopLevel,
  // which holds strings and not booleans. Both outputs come from the same answer, so they must be
  // read from the same connection.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetProfileValuesListEx", {{"ProfileIDs", profileIds}}, a,
                 Lists({{"ProfileKeys", &names}, {"ProfileDefaults", &defaults}}));
  values = a.XML_Read_ApplicationUnitWStrL("ProfileValues");
  isTopLevel = a.XML_Read_ApplicationUnitWStrL("ProfileValuesIsToplevel");
}

void xQELAdministration_SetProfileValuesList(const TxQELAdminContext& ctx, const std::string& profileIds,
                                             const TxQELStrings& names, const TxQELStrings& values, int& errCode) {
  // The names and values are passed on as they are: no check here compares their lengths, so the
  // caller has to supply matching lists.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "SetProfileValuesList", {{"ProfileIDs", profileIds}}, a,
                 Lists({{"ProfileKeys", &names}, {"ProfileValues", &values}}));
}

void xQELAdministration_GetProfileValues_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                const std::string& userId, const std::string& names,
                                                std::string& values, const std::string& defaults,
                                                const std::string& separator, int& errCode) {
  // Here keys, defaults and values are single strings, not lists. Nothing is split or joined on
  // this side; the separator is sent along as its own unit, so the caller must build names and
  // defaults with the same separator that it passes.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetProfileValues_UserID",
                 {{"ProfileIDs", profileIds},
                  {"UserID", userId},
                  {"ProfileKeys", names},
                  {"ProfileDefaults", defaults},
                  {"ProfileSeparator", separator}},
                 a);
  values = a.XML_Read_ApplicationUnitWStr("ProfileValues");
}

void xQELAdministration_SetProfileValues_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                const std::string& userId, const std::string& names,
                                                const std::string& values, const std::string& separator,
                                                int& errCode) {
  // The string form of the write: names and values share the one separator, so it must not occur
  // inside an entry.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "SetProfileValues_UserID",
                 {{"ProfileIDs", profileIds},
                  {"UserID", userId},
                  {"ProfileKeys", names},
                  {"ProfileValues", values},
                  {"ProfileSeparator", separator}},
                 a);
}

void xQELAdministration_SetProfileValuesList_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                    const std::string& userId, const TxQELStrings& names,
                                                    const TxQELStrings& values, int& errCode) {
  // Combines both ways of passing arguments: the ids go as scalar units and the lists through the
  // writer, so entries need no separator and may contain characters that the string form would
  // split on.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "SetProfileValuesList_UserID", {{"ProfileIDs", profileIds}, {"UserID", userId}}, a,
                 Lists({{"ProfileKeys", &names}, {"ProfileValues", &values}}));
}

void xQELAdministration_GetProfileValues_ProfileID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                   const std::string& profileId, const std::string& names,
                                                   std::string& values, const std::string& defaults,
                                                   const std::string& separator, int& errCode) {
  // Sends two different profile arguments, profileIds as ProfileIDs and the one addressed profile
  // as ProfileID. Both are plain strings, so the compiler does not notice when a caller swaps
  // them.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetProfileValues_ProfileID",
                 {{"ProfileIDs", profileIds},
                  {"ProfileID", profileId},
                  {"ProfileKeys", names},
                  {"ProfileDefaults", defaults},
                  {"ProfileSeparator", separator}},
                 a);
  values = a.XML_Read_ApplicationUnitWStr("ProfileValues");
}

std::string xQELAdministration_GetProfileAllProfileIDs(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                       const std::string& keys, const std::string& values,
                                                       const std::string& searchForNotExist,
                                                       const std::string& searchWithLike,
                                                       const std::string& separator, int& errCode) {
  // The unit name ProfileIDs serves in both directions: in the request it carries the caller's
  // profileIds, in the answer it holds the profiles found. The two search switches are strings
  // passed on unconverted, so the caller must already use the form the kernel expects.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetProfileAllProfileIDs",
                 {{"ProfileIDs", profileIds},
                  {"ProfileKeys", keys},
                  {"ProfileValues", values},
                  {"ProfileSearchForNotExist", searchForNotExist},
                  {"ProfileSearchWithLike", searchWithLike},
                  {"ProfileSeparator", separator}},
                 a);
  return a.XML_Read_ApplicationUnitWStr("ProfileIDs");
}

std::string xQELAdministration_CreateProfileID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                               int& errCode) {
  // The new id exists only in the answer, so test errCode before storing the returned string.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "CreateProfileID", {{"ProfileIDs", profileIds}}, a);
  return a.XML_Read_ApplicationUnitWStr("ProfileID");
}

void xQELAdministration_DeleteProfileID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                        const std::string& profileId, int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "DeleteProfileID", {{"ProfileIDs", profileIds}, {"ProfileID", profileId}}, a);
}

void xQELAdministration_DeleteProfileValuesList_ProfileID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                          const std::string& profileId, const TxQELStrings& names,
                                                          int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "DeleteProfileValuesList_ProfileID", {{"ProfileIDs", profileIds}, {"ProfileID", profileId}}, a,
                 Lists({{"ProfileKeys", &names}}));
}

void xQELAdministration_CopyProfileID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                      const std::string& sourceId, const std::string& destinationId, int& errCode) {
  // Source and destination have their own unit names beside ProfileIDs. They are neighbouring
  // strings in the parameter list, and swapping them would reverse the direction of the copy
  // without a compile error.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "CopyProfileID",
                 {{"ProfileIDs", profileIds}, {"ProfileIDSource", sourceId}, {"ProfileIDDestination", destinationId}},
                 a);
}

// ---- users ----------------------------------------------------------------------------

void xQELAdministration_GetUsername(const TxQELAdminContext& ctx, const std::string& profileIds,
                                    const std::string& sessionId, std::string& username, int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetUsername", {{"ProfileIDs", profileIds}, {"SessionID", sessionId}}, a);
  username = a.XML_Read_ApplicationUnitWStr("Username");
}

void xQELAdministration_GetPassword(const TxQELAdminContext& ctx, const std::string& profileIds,
                                    const std::string& sessionId, std::string& password, int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetPassword", {{"ProfileIDs", profileIds}, {"SessionID", sessionId}}, a);
  password = a.XML_Read_ApplicationUnitWStr("Password");
}

void xQELAdministration_GetUsernamePassword(const TxQELAdminContext& ctx, const std::string& profileIds,
                                            const std::string& sessionId, std::string& username,
                                            std::string& password, int& errCode) {
  // Fetches both values with one command, so they come from a single answer and not from two
  // requests between which the session could change.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetUsernamePassword", {{"ProfileIDs", profileIds}, {"SessionID", sessionId}}, a);
  username = a.XML_Read_ApplicationUnitWStr("Username");
  password = a.XML_Read_ApplicationUnitWStr("Password");
}

void xQELAdministration_SetUsername(const TxQELAdminContext& ctx, const std::string& profileIds,
                                    const std::string& sessionId, const std::string& username, int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "SetUsername", {{"ProfileIDs", profileIds}, {"SessionID", sessionId}, {"Username", username}},
                 a);
}

void xQELAdministration_SetPassword(const TxQELAdminContext& ctx, const std::string& profileIds,
                                    const std::string& sessionId, const std::string& password, int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "SetPassword", {{"ProfileIDs", profileIds}, {"SessionID", sessionId}, {"Password", password}},
                 a);
}

void xQELAdministration_SetUsernamePassword(const TxQELAdminContext& ctx, const std::string& profileIds,
                                            const std::string& sessionId, const std::string& username,
                                            const std::string& password, int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "SetUsernamePassword",
                 {{"ProfileIDs", profileIds}, {"SessionID", sessionId}, {"Username", username}, {"Password", password}},
                 a);
}

void xQELAdministration_SetPassword_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                           const std::string& userId, const std::string& password, int& errCode) {
  // Addresses the user by UserID where SetPassword uses SessionID. The two ids are both strings
  // and not interchangeable, because each command reads its own unit name.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "SetPassword_UserID", {{"ProfileIDs", profileIds}, {"UserID", userId}, {"Password", password}},
                 a);
}

std::string xQELAdministration_GetUserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                         const std::string& sessionId, int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetUserID", {{"ProfileIDs", profileIds}, {"SessionID", sessionId}}, a);
  return a.XML_Read_ApplicationUnitWStr("UserID");
}

std::string xQELAdministration_GetUserID_FromUsernamePassword(const TxQELAdminContext& ctx,
                                                              const std::string& profileIds,
                                                              const std::string& username,
                                                              const std::string& password, int& errCode) {
  // Needs no session: the user is looked up by the credentials alone. The result means something
  // only when errCode reports success.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetUserID_FromUsernamePassword",
                 {{"ProfileIDs", profileIds}, {"Username", username}, {"Password", password}}, a);
  return a.XML_Read_ApplicationUnitWStr("UserID");
}

void xQELAdministration_GetUserIDs(const TxQELAdminContext& ctx, const std::string& profileIds, TxQELStrings& userIds,
                                   int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetUserIDs", {{"ProfileIDs", profileIds}}, a);
  userIds = a.XML_Read_ApplicationUnitWStrL("UserIDs");
}

std::string xQELAdministration_CreateUser(const TxQELAdminContext& ctx, const std::string& profileIds,
                                          const std::string& username, const std::string& password,
                                          const std::string& newUserProfileIds, int& errCode) {
  // The units of the new account end in NewUser to keep them apart from the caller's own data.
  // ProfileIDs is the caller's chain and ProfileIDsNewUser the one given to the new account;
  // mixing them up would create the user with the wrong chain.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "CreateUser",
                 {{"ProfileIDs", profileIds},
                  {"UsernameNewUser", username},
                  {"PasswordNewUser", password},
                  {"ProfileIDsNewUser", newUserProfileIds}},
                 a);
  return a.XML_Read_ApplicationUnitWStr("UserID");
}

void xQELAdministration_DeleteUser(const TxQELAdminContext& ctx, const std::string& profileIds,
                                   const std::string& userId, int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "DeleteUser", {{"ProfileIDs", profileIds}, {"UserID", userId}}, a);
}

void xQELAdministration_UserProfile_LockTables(const TxQELAdminContext& ctx, const std::string& profileIds,
                                               bool lock) {
  // The code from Call is dropped because this signature has no errCode, so a caller cannot tell
  // from here whether the lock or unlock took effect. The same command does both, depending on the
  // LockTables unit.
  TxQELApplicationConnection a;
  Call(ctx, "UserProfileLockTables", {{"ProfileIDs", profileIds}, {"LockTables", JBoolToString(lock)}}, a);
}

std::string xQELAdministration_GetUserProfileIDs(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                 const std::string& sessionId, int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetUserProfileIDs", {{"ProfileIDs", profileIds}, {"SessionID", sessionId}}, a);
  return a.XML_Read_ApplicationUnitWStr("ProfileIDs");
}

std::string xQELAdministration_GetUserProfileIDs_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                        const std::string& userId, int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "GetUserProfileIDs_UserID", {{"ProfileIDs", profileIds}, {"UserID", userId}}, a);
  return a.XML_Read_ApplicationUnitWStr("ProfileIDs");
}

void xQELAdministration_SetUserProfileIDs(const TxQELAdminContext& ctx, const std::string& profileIds,
                                          const std::string& sessionId, const std::string& newProfileIds,
                                          int& errCode) {
  // ProfileIDsNew holds the chain to set, while ProfileIDs stays the caller's own. The SessionOnly
  // variant sends the very same units, so the command name alone decides between the two effects.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "SetUserProfileIDs",
                 {{"ProfileIDs", profileIds}, {"SessionID", sessionId}, {"ProfileIDsNew", newProfileIds}}, a);
}

void xQELAdministration_SetUserProfileIDs_SessionOnly(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                      const std::string& sessionId, const std::string& newProfileIds,
                                                      int& errCode) {
  TxQELApplicationConnection a;
  errCode = Call(ctx, "SetUserProfileIDs_SessionOnly",
                 {{"ProfileIDs", profileIds}, {"SessionID", sessionId}, {"ProfileIDsNew", newProfileIds}}, a);
}

void xQELAdministration_SetUserProfileIDs_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                 const std::string& userId, const std::string& newProfileIds,
                                                 int& errCode) {
  // Takes the same new chain as the session variants but sends UserID in place of SessionID.
  TxQELApplicationConnection a;
  errCode = Call(ctx, "SetUserProfileIDs_UserID",
                 {{"ProfileIDs", profileIds}, {"UserID", userId}, {"ProfileIDsNew", newProfileIds}}, a);
}

// ---- sessions ---------------------------------------------------------------------------

void xQELAdministration_GetSessionVarValuesList(const TxQELAdminContext& ctx, const std::string& sessionId,
                                                const TxQELStrings& names, TxQELStrings& values,
                                                const TxQELStrings& defaults) {
  TxQELApplicationConnection a;
  // Uses Execute directly because the plain success flag is what decides here; there is no errCode
  // to fill.
  bool ok = xQELAdministration_Execute(ctx, "GetSessionVarValuesList", {{"SessionID", sessionId}}, a,
                                       Lists({{"SessionVarKeys", &names}, {"SessionVarDefaults", &defaults}}));
  // On failure the caller gets its own defaults back: names {"x","y"} with defaults {"1","2"} give
  // values {"1","2"} when the command fails. Callers thus need no error handling, but they also
  // cannot tell a default from a stored value.
  values = ok ? a.XML_Read_ApplicationUnitWStrL("SessionVarValues") : defaults;
}

bool xQELAdministration_SetSessionVarValuesList(const TxQELAdminContext& ctx, const std::string& sessionId,
                                                const TxQELStrings& names, const TxQELStrings& values, int* errCode,
                                                bool asPageWrite) {
  TxQELApplicationConnection a;
  TxQELNameValues units = {{"SessionID", sessionId}};
  // The unit is added only when wanted and is otherwise absent, not sent as "0". This is why the
  // units are collected in a variable first.
  if (asPageWrite) units.push_back({"SessionVarsAsPageWrite", "1"});
  const bool ok = xQELAdministration_Execute(ctx, "SetSessionVarValuesList", units, a,
                                             Lists({{"SessionVarKeys", &names}, {"SessionVarValues", &values}}));
  // Success gives 0 without consulting ErrCode; only a failure asks it for the reason. The null
  // test matters because errCode defaults to nullptr in the declaration.
  if (errCode) *errCode = ok ? 0 : xQELAdministration_ErrCode(a, ok);
  return ok;
}

std::string xQELAdministration_GetSessionID(const TxQELAdminContext& ctx, const std::string& userId, int& errCode) {
  TxQELApplicationConnection a;
  bool ok = xQELAdministration_Execute(ctx, "GetSessionID", {{"UserID", userId}}, a);
  // Only two outcomes are told apart here, 0 and -5. Unlike the operations that go through Call,
  // this one does not ask ErrCode, so a more specific kernel code is not passed on.
  errCode = ok ? 0 : -5;
  return a.XML_Read_ApplicationUnitWStr("SessionID");
}

void xQELAdministration_Register_SessionVar_ActionOnDelete(const std::string& key, const std::string& application,
                                                           const std::string& arguments) {
  // The caller supplies no context, so a default one is used. The local registration below runs
  // whenever Execute returns false, for whatever reason, and is skipped when the kernel took the
  // command, so one call registers through one of the two ways.
  TxQELAdminContext ctx;
  TxQELApplicationConnection a;
  if (!xQELAdministration_Execute(ctx, "Register_SessionVar_ActionOnDelete",
                                  {{"Register_SessionVar_Key", key},
                                   {"Register_SessionVar_Application", application},
                                   {"Register_SessionVar_Arguments", arguments}},
                                  a)) {
    // Without a running kernel the registration still must not be lost.
    xQELS_SESSION_S_SESSIONVAR_RegisterActionOnDelete(key, application, arguments);
  }
}

std::string xQELAdministration_GenerateAndSetSessionIDProfileIDsAndLanguage_Ex3(
    const TxQELAdminContext& ctx, int applicationType, const std::string& username, const std::string& password,
    std::string& profileIds, std::string& language, std::string& country, bool& dbFailure, std::string& failureText,
    TxQELApplicationConnection* side) {
  TxQELApplicationConnection a;
  // Must be set before Execute, which is handed this connection for the request.
  a.Set_xQELApplicationType(applicationType);
  // No SessionID unit is sent, since the session is what this command creates. RaiseKernelError
  // does not return, so on a refusal the output parameters keep their old contents. A database
  // failure does not raise: it comes back through dbFailure and failureText, which the caller must
  // check before using the returned id.
  if (!xQELAdministration_Execute(ctx, "SetSessionID", {{"Username", username}, {"Password", password}}, a))
    RaiseKernelError(a, side);
  ReadSessionAnswer(a, profileIds, language, country, dbFailure, failureText);
  return a.XML_Read_ApplicationUnitWStr("SessionID");
}

void xQELAdministration_SetProfileIDsAndLanguage_Ex4(const TxQELAdminContext& ctx, std::string& sessionId,
                                                     const std::string& username, const std::string& password,
                                                     std::string& profileIds, std::string& language,
                                                     std::string& country, bool& dbFailure, std::string& failureText,
                                                     TxQELApplicationConnection* side) {
  TxQELApplicationConnection a;
  // sessionId goes both ways: the current id is sent here and may be replaced from the answer
  // below. When the command is refused, the raise leaves it and the other outputs unchanged.
  if (!xQELAdministration_Execute(ctx, "GetProfileIDsAndLanguage",
                                  {{"SessionID", sessionId}, {"Username", username}, {"Password", password}}, a))
    RaiseKernelError(a, side);
  ReadSessionAnswer(a, profileIds, language, country, dbFailure, failureText);
  // After a database failure the caller keeps the id it came with. Otherwise the answer's id is
  // taken, with the current one as fallback, so an answer that names no session does not wipe it.
  if (!dbFailure) sessionId = a.XML_Read_ApplicationUnitWStr("SessionID", sessionId);
}

void xQELAdministration_SetProfileIDsAndLanguage_ExEx(const TxQELAdminContext& ctx, const std::string& sessionId,
                                                      const std::string& username, const std::string& password,
                                                      std::string& profileIds, std::string& language,
                                                      std::string& country, TxQELApplicationConnection* extra) {
  // Ex4 may replace the id it is given, so it works on a copy. A replacement is discarded with
  // this local, and a caller that needs to learn the new id has to use Ex4 itself.
  std::string session = sessionId;
  bool dbFailure = false;
  std::string failureText;
  xQELAdministration_SetProfileIDsAndLanguage_Ex4(ctx, session, username, password, profileIds, language, country,
                                                  dbFailure, failureText, extra);
  // Kernel refusals have already left Ex4 as exceptions, with the error copied into extra. This
  // branch covers the remaining case, a database failure reported in a successful answer, and
  // turns it into an exception too. By then profileIds, language and country have been
  // overwritten, so a caller that catches the error must not use them.
  if (dbFailure) {
    // Set before the throw so that extra and the exception carry the same code and text.
    if (extra) extra->Set_Err(xqel::kErrInternal, failureText);
    throw ExQELError(xqel::kErrInternal, failureText);
  }
}

void xQELAdministration_CheckAuthorisation(const TxQELAdminContext& ctx, const std::string& sessionId,
                                           const std::string& requiredRight) {
  TxQELApplicationConnection a;
  // A normal return means that Execute reported success; every failure raises, including one with
  // a code outside 2 to 6, which arrives as ExQELError. No side connection is given, so the error
  // travels in the exception alone.
  if (!xQELAdministration_Execute(ctx, "CheckAuthorisation",
                                  {{"SessionID", sessionId}, {"RequiredRight", requiredRight}}, a))
    RaiseKernelError(a, nullptr);
}

std::string xQELAdministration_SessionLanguage(const std::string& sessionId) {
  // An id that is empty after trimming ends here without a request to the kernel.
  if (xqel::Trim(sessionId).empty()) return {};
  // A look-up, no request of its own: the kernel's once-per-request step
  // counts as done.
  TxQELServerObject so;
  // The mark has to be in the cache before the context is used below. ctx holds only a pointer to
  // so, so the object must stay alive until the look-up has finished.
  so.UserCache_InsertOrUpdate(kxQELOncePerRequestStepDone, "1");
  TxQELAdminContext ctx;
  ctx.ServerObject = &so;
  std::string language;
  xQELAdministration_GetSessionVarValues(ctx, sessionId, "Session_Language", language, "", "@;@;");
  return language;
}

void xQELAdministration_ExecutePingSQL(const TxQELAdminContext& ctx) {
  // The result is ignored on purpose of the signature: the function returns nothing, so a failed
  // ping is not reported to the caller.
  TxQELApplicationConnection a;
  xQELAdministration_Execute(ctx, "KernelExecutePingSQL", {}, a);
}

void xQELAdministration_CleanupThreadStart(const TxQELAdminContext& ctx) {
  // Sends the start command and returns; as with the ping, the outcome is not reported.
  TxQELApplicationConnection a;
  xQELAdministration_Execute(ctx, "KernelCleanupThreadStart", {}, a);
}

// ---- trace relay -------------------------------------------------------------------

namespace {
// Puts the service name in front and the filter behind, each only when it is not empty: text
// "open" with service "Kernel" and filter "sql" gives "Kernel: open [sql]", and with both empty
// just "open".
std::string TraceLine(const std::string& text, const std::string& serviceName, const std::string& filter) {
  std::string line = serviceName.empty() ? text : serviceName + ": " + text;
  if (!filter.empty()) line += " [" + filter + "]";
  return line;
}
}  // namespace

void xQELAdministration_Trace(const std::string& text, const std::string& serviceName, const std::string& filter,
                              int indentFlag, long long) {
  // Only flags 0 to 3 are passed on and anything else becomes 0: 3 stays 3, while 4 and -1 both
  // give 0. The unnamed last parameter is not used, so the trace level does not suppress a line
  // here.
  xQELDS(TraceLine(text, serviceName, filter), indentFlag >= 0 && indentFlag <= 3 ? indentFlag : 0);
}

void xQELAdministration_TracexQELCalls_Start(const std::string& text, const std::string& serviceName,
                                             const std::string& filter, long long) {
  // The flag is fixed at 1, so the line comes out as Trace would give it with indentFlag 1.
  xQELDS(TraceLine(text, serviceName, filter), 1);
}

void xQELAdministration_TracexQELCalls_End(const std::string& text, const std::string& serviceName,
                                           const std::string& filter, long long, int) {
  // The counterpart of the start line, with the flag fixed at 2. Neither the level nor the indent
  // argument affects the output.
  xQELDS(TraceLine(text, serviceName, filter), 2);
}
