// Users, groups and rights: credentials, user ids, profile id chains of users
// and the check of required rights. Stored passwords are salted hashes; a
// password never leaves the kernel.
#include <set>

#include "framework/Password.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Unicode.h"
#include "kernel/QEL3KernelV1.h"

namespace {

// The plain password with which the login service looks a user up by name alone.
constexpr const char* kByNameAlone = "-";

// A plain password is hashed with a salt, so two calls for one password give different strings. A
// caller that needs the same stored form twice must keep the result, as ChangeCredentials does for
// the row and the cache. With crypted set, the text is taken over unchanged.
std::string StoredForm(const std::string& password, bool crypted) {
  return crypted ? password : xQELPassword_Crypt(password, true, false);
}

}  // namespace

std::string TQEL3KernelV1Service::AssignUserIdToRow(long long rowid) {
  // Only a row still without id gets one, so two first lookups agree on it.
  TxQELTransaction t(DM().xQELDataConnection);
  xQELExecuteSQL(DM().DS_U_USER,
                 "UPDATE U_USER SET USERID_=:p1 WHERE rowid=:p2 AND (USERID_ IS NULL OR USERID_='')",
                 {JUniqueString(), rowid});
  // The id is read back instead of returning the one just generated: when the row already had an
  // id, the UPDATE changed nothing and the generated one is dropped.
  std::string id = xqel::QueryValue(DM().xQELDataConnection, "SELECT USERID_ FROM U_USER WHERE rowid=:p1", {rowid})
                       .AsString();
  t.Commit();
  return id;
}

// Salted hashes cannot be compared in SQL, so the query narrows by name key only and each row's
// password is tested here. Several rows may share a name; the first match in rowid order wins.
// When nothing matches, userId is left as the caller passed it.
bool TQEL3KernelV1Service::FindUserByCredentials(const std::string& username, const std::string& password,
                                                 bool crypted, std::string& userId) {
  bool byNameAlone = !crypted && password == kByNameAlone;
  auto& rows = DM().DS_U_USER.Open("SELECT rowid AS ROWID_, USERID_, PASSWORD_ FROM U_USER WHERE " +
                                       NameKeyOf("USERNAME_") + "=:p1 ORDER BY rowid",
                                   {xqel::unicode::NameKey(username)});
  for (rows.First(); !rows.Eof(); rows.Next()) {
    std::string stored = rows.FieldByName("PASSWORD_").AsString();
    // A crypted password is compared as text with the stored form, without any hashing. The
    // by-name shortcut applies to plain input only, so a crypted "-" is compared like any other
    // stored text.
    bool match = byNameAlone || (crypted ? stored == password : xQELPassword_Verify(password, stored));
    if (!match) continue;
    userId = rows.FieldByName("USERID_").AsString();
    // A user row may exist without an id and gets one at its first successful lookup, so this
    // method can write. AssignUserIdToRow works through the same DS_U_USER that rows refers to,
    // which is why nothing is read from rows after this call.
    if (userId.empty()) userId = AssignUserIdToRow(rows.FieldByName("ROWID_").AsInteger());
    return true;
  }
  return false;
}

// Asks the server cache first and the table second. key is a session id when fromSession is set
// and a user id otherwise. The table path fills only the parts asked for by item, so a caller may
// pass a dummy string for the other part. The password comes back in its stored form, never as
// plain text.
int TQEL3KernelV1Service::ReadCredentials(const std::string& key, bool fromSession, TxQELCredentialItem item,
                                          std::string& username, std::string& password) {
  if (xQELServerCache_GetUsernamePassword(ServerObject(), key, fromSession, item, username, password))
    return kProfileOk;
  std::string id = key;
  if (fromSession && !UserOfSession(key, id)) return kProfileNotFound;
  // An empty id would match every row made without one.
  if (id.empty()) return kProfileNotFound;
  auto& rows = DM().DS_U_USER.Open("SELECT USERNAME_, PASSWORD_ FROM U_USER WHERE USERID_=:p1", {id});
  // A user id without a row, such as that of a deleted user, ends here with both output strings
  // untouched by the table path.
  if (rows.IsEmpty()) return kProfileNotFound;
  if (item & ciUsername) username = rows.FieldByName("USERNAME_").AsString();
  if (item & ciPassword) password = rows.FieldByName("PASSWORD_").AsString();
  return kProfileOk;
}

// Tells who holds this name and password: another user, the user itself or nobody. Other outranks
// Own: the loop returns at once on a foreign match but goes on after an own one, because a later
// row may still belong to someone else.
TQEL3KernelV1Service::THolder TQEL3KernelV1Service::CredentialsHolder(const std::string& userId,
                                                                      const std::string& username,
                                                                      const std::string& password, bool crypted) {
  // Stored passwords are salted, so two stored forms of one password never
  // compare equal: a password known only in its stored form (a rename keeps
  // the current one) may be another user's, and any other user of that name
  // then counts as holding the credentials.
  const bool byNameAlone = !crypted && password == kByNameAlone;
  auto& rows = DM().DS_U_USER.Open("SELECT USERID_, PASSWORD_ FROM U_USER WHERE " + NameKeyOf("USERNAME_") +
                                       "=:p1 ORDER BY rowid",
                                   {xqel::unicode::NameKey(username)});
  THolder holder = THolder::None;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const bool own = rows.FieldByName("USERID_").AsString() == userId;
    const std::string stored = rows.FieldByName("PASSWORD_").AsString();
    // Example for a rename: user 1 wants the name "bob" and brings its own stored hash. If user 2
    // is called "bob", the hashes differ but !own is true, so the row counts as a match and the
    // answer is Other. With a plain password, a foreign row matches only if the password verifies
    // against it.
    bool match = byNameAlone || (crypted ? (stored == password || !own) : xQELPassword_Verify(password, stored));
    if (!match) continue;
    if (!own) return THolder::Other;
    holder = THolder::Own;
  }
  return holder;
}

// Resolves the user, completes the name and password pair, tests it against the other users,
// writes the changed columns, commits and then updates the cache. Every return before the UPDATE
// leaves the table unchanged. Taken credentials answer kProfileCredentialsTaken; a pair the user
// already holds answers kProfileOk without a write.
int TQEL3KernelV1Service::ChangeCredentials(const std::string& key, bool fromSession, TxQELCredentialItem item,
                                            const std::string& newUsername, const std::string& newPassword,
                                            bool crypted) {
  std::string id = key;
  if (fromSession && !UserOfSession(key, id)) return kProfileNotFound;
  if (id.empty()) return kProfileNotFound;
  std::string testName = newUsername, testPassword = newPassword;
  bool testCrypted = crypted;
  // Hashed before the transaction starts, so the write lock is not held during the hashing. A
  // change of the name alone writes no password and leaves this empty.
  std::string stored = item == ciUsername ? std::string() : StoredForm(newPassword, crypted);
  // The test whether another user holds the credentials and the change are
  // one transaction (its write lock taken at the start), so two changes to
  // the same free name cannot both pass the test.
  TxQELTransaction t(DM().xQELDataConnection);
  // CredentialsHolder needs both parts, but a change of one item brings only one. The missing part
  // is read from the user's current credentials, by id and inside the transaction, so the test
  // sees the pair as it would stand after the change.
  if (item == ciUsername) {
    std::string ignored;
    int code = ReadCredentials(id, false, ciPassword, ignored, testPassword);
    if (code != kProfileOk) return code;
    // The password just read is the stored form, whatever the caller said about its own input.
    // Without this the hash would be verified as if it were a plain password and would not match.
    testCrypted = true;
  } else if (item == ciPassword) {
    std::string ignored;
    int code = ReadCredentials(id, false, ciUsername, testName, ignored);
    if (code != kProfileOk) return code;
  }
  switch (CredentialsHolder(id, testName, testPassword, testCrypted)) {
    case THolder::Other:
      return kProfileCredentialsTaken;
    case THolder::Own:
      return kProfileOk;
    case THolder::None:
      break;
  }
  switch (item) {
    case ciUsername:
      xQELExecuteSQL(DM().DS_U_USER, "UPDATE U_USER SET USERNAME_=:p1 WHERE USERID_=:p2", {newUsername, id});
      break;
    case ciPassword:
      xQELExecuteSQL(DM().DS_U_USER, "UPDATE U_USER SET PASSWORD_=:p1 WHERE USERID_=:p2", {stored, id});
      break;
    case ciBoth:
      xQELExecuteSQL(DM().DS_U_USER, "UPDATE U_USER SET USERNAME_=:p1, PASSWORD_=:p2 WHERE USERID_=:p3",
                     {newUsername, stored, id});
      break;
  }
  t.Commit();
  // Runs after the commit, so the cache does not take credentials that a failed commit would undo.
  // It gets the caller's original key together with fromSession, the same pair by which
  // ReadCredentials asks it, and not the resolved id.
  xQELServerCache_SetUsernamePassword(ServerObject(), key, fromSession, item, newUsername, stored);
  return kProfileOk;
}

// A chain kept in the session takes precedence over the one stored with the user. For example,
// with "A;B" in the session and "C" in U_USER the answer is "A;B"; with an empty session value it
// is "C". An empty sessionId skips the session altogether.
int TQEL3KernelV1Service::UserProfileIDs(const std::string& sessionId, const std::string& userId,
                                         std::string& profileIds) {
  if (!sessionId.empty()) {
    auto v = ReadSessionVars(sessionId, {kSessionOnlyProfileIDs}, {});
    if (!v.empty() && !v[0].empty()) {
      profileIds = v[0];
      return kProfileOk;
    }
  }
  if (userId.empty()) return kProfileNotFound;
  auto& rows = DM().DS_U_USER.Open("SELECT PROFILEIDS_ FROM U_USER WHERE USERID_=:p1", {userId});
  // A missing row is an error, but a row with an empty PROFILEIDS_ is not: it answers kProfileOk
  // with an empty chain.
  if (rows.IsEmpty()) return kProfileNotFound;
  profileIds = rows.FieldByName("PROFILEIDS_").AsString();
  return kProfileOk;
}

// With forUser false the new chain lives in the session only and the user's row stays as it is.
// With forUser true it goes into the row, and into the session too if that has a chain of its own.
void TQEL3KernelV1Service::StoreUserProfileIDs(const std::string& newProfileIds, bool forUser,
                                               const std::string& sessionId, const std::string& userId) {
  if (!forUser) {
    // UserProfileIDs reads an empty session value as no chain at all, so storing an empty chain
    // here makes the session follow the stored one again.
    WriteSessionVars(sessionId, {kSessionOnlyProfileIDs}, {newProfileIds});
    return;
  }
  if (!sessionId.empty()) {
    auto v = ReadSessionVars(sessionId, {kSessionOnlyProfileIDs}, {});
    // A session chain left at its old value would hide the new stored one from UserProfileIDs. A
    // session without a chain is not given one, so it keeps following the user's row.
    if (!v.empty() && !v[0].empty()) WriteSessionVars(sessionId, {kSessionOnlyProfileIDs}, {newProfileIds});
  }
  if (userId.empty()) return;
  TxQELTransaction t(DM().xQELDataConnection);
  xQELExecuteSQL(DM().DS_U_USER, "UPDATE U_USER SET PROFILEIDS_=:p1 WHERE USERID_=:p2", {newProfileIds, userId});
  t.Commit();
}

// Does nothing on most database kinds and throws on subtype 3. Commands call it after their
// privilege check and before their first write, so the exception leaves nothing half done.
void TQEL3KernelV1Service::LockTables() {
  // Table locks exist on Oracle only; the desktop database serialises its
  // writers itself.
  if (DM().DS_U_PROFILE.xQELDataConnection->GetDataSetSubType() == 3)
    throw ExQELError(501, "not supported");
}

// Shared gate of the credential commands. It sets code on every path and returns true only for
// kProfileOk, so a caller can go straight on or answer code as it stands. Empty input is reported
// before any privilege is looked up.
bool TQEL3KernelV1Service::UserCommandChecks(TxQELApplicationConnection& c, bool byUserId,
                                             const char* privilegeBySession, const char* privilegeByUserId,
                                             int& code) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  if (profileIds.empty()) {
    code = kProfileInputEmpty;
    return false;
  }
  // One of the two ids is enough to pass. Whether it is the one the command works with shows only
  // later, when the command reads its key.
  if (c.XML_Read_ApplicationUnitWStr("SessionID").empty() && c.XML_Read_ApplicationUnitWStr("UserID").empty()) {
    code = kProfileInputEmpty;
    return false;
  }
  // Naming a user by id reaches beyond the caller's own session, so that form asks for a separate
  // privilege.
  code = HasPrivilege(byUserId ? privilegeByUserId : privilegeBySession, profileIds);
  return code == kProfileOk;
}

// Serves six variants: by session or by user id, each for the name, the password or both. The
// result code is written in every case, also when the checks fail and nothing was read.
void TQEL3KernelV1Service::GetCredentialsCommand(TxQELApplicationConnection& c, bool byUserId,
                                                 TxQELCredentialItem item) {
  std::string key = c.XML_Read_ApplicationUnitWStr(byUserId ? "UserID" : "SessionID");
  if (!byUserId) requestSessionId_ = key;
  std::string username, password;
  int code = 0;
  if (UserCommandChecks(c, byUserId, "sysPrivilege_GetUsernamePassword", "sysPrivilege_GetUsernamePasswordEx",
                        code))
    code = ReadCredentials(key, !byUserId, item, username, password);
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
  // The stored password is a one-way hash: it is never answered.
  if (item == ciUsername) c.XML_Write_ApplicationUnitWStr("Username", username);
  if (item == ciPassword) c.XML_Write_ApplicationUnitWStr("Password", "");
  // The reply differs by variant: a command for one item always writes its field, empty after a
  // refusal, while the command for both writes its fields only on success.
  if (item == ciBoth && code == kProfileOk) {
    c.XML_Write_ApplicationUnitWStr("Username", username);
    c.XML_Write_ApplicationUnitWStr("Password", "");
  }
}

// Username and Password are both read from the request whatever item says; ChangeCredentials
// ignores the one that item does not cover. Without PasswordCrypted the password counts as plain
// and is hashed before it is stored.
void TQEL3KernelV1Service::SetCredentialsCommand(TxQELApplicationConnection& c, bool byUserId,
                                                 TxQELCredentialItem item) {
  std::string key = c.XML_Read_ApplicationUnitWStr(byUserId ? "UserID" : "SessionID");
  if (!byUserId) requestSessionId_ = key;
  int code = 0;
  if (UserCommandChecks(c, byUserId, "sysPrivilege_SetUsernamePassword", "sysPrivilege_SetUsernamePasswordEx",
                        code)) {
    LockTables();
    code = ChangeCredentials(key, !byUserId, item, c.XML_Read_ApplicationUnitWStr("Username"),
                             c.XML_Read_ApplicationUnitWStr("Password"),
                             c.XML_Read_ApplicationUnitBoolean("PasswordCrypted", false));
  }
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

void TQEL3KernelV1Service::CmdGetUserID(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::string sessionId = c.XML_Read_ApplicationUnitWStr("SessionID");
  requestSessionId_ = sessionId;
  std::string userId;
  int code = profileIds.empty() ? kProfileInputEmpty : HasPrivilege("sysPrivilege_GetUserID", profileIds);
  // The session is resolved only once the privilege is granted, so a refused caller cannot learn
  // from the code whether the session exists.
  if (code == kProfileOk && !UserOfSession(sessionId, userId)) code = kProfileNotFound;
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
  c.XML_Write_ApplicationUnitWStr("UserID", userId);
}

void TQEL3KernelV1Service::CmdGetUserID_FromUsernamePassword(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::string userId;
  int code = profileIds.empty() ? kProfileInputEmpty : HasPrivilege("sysPrivilege_GetUserIDEx", profileIds);
  // The order of the && matters: the lookup may write a new id into the row it finds, so it must
  // not run for a caller without the privilege.
  if (code == kProfileOk &&
      !FindUserByCredentials(c.XML_Read_ApplicationUnitWStr("Username"), c.XML_Read_ApplicationUnitWStr("Password"),
                             c.XML_Read_ApplicationUnitBoolean("PasswordCrypted", false), userId))
    code = kProfileNotFound;
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
  c.XML_Write_ApplicationUnitWStr("UserID", userId);
}

// Resolves each user through FindUserByCredentials instead of selecting USERID_, so rows still
// without an id receive one on the way. The first row that cannot be resolved ends the list.
void TQEL3KernelV1Service::CmdGetUserIDs(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::vector<std::string> ids;
  int code = profileIds.empty() ? kProfileInputEmpty : HasPrivilege("sysPrivilege_GetUserIDEx", profileIds);
  if (code == kProfileOk) {
    try {
      // The outer loop needs a data set of its own: FindUserByCredentials reopens the shared
      // DS_U_USER for each user and would otherwise replace the rows being walked.
      TxQELCustomDataSet users;
      xqel::Query(DM().xQELDataConnection, "SELECT USERNAME_, PASSWORD_ FROM U_USER ORDER BY rowid", {}, users);
      for (users.First(); !users.Eof(); users.Next()) {
        std::string id;
        if (!FindUserByCredentials(users.FieldByName("USERNAME_").AsString(),
                                   users.FieldByName("PASSWORD_").AsString(), true, id)) {
          code = kProfileNotFound;
          break;
        }
        ids.push_back(id);
      }
    } catch (const xqel::SqlError&) {
      code = kProfileNotFound;
    }
  }
  // Ids gathered before a failure are still sent along with the error code, so the list is
  // complete only when the code is kProfileOk.
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
  c.XML_Write_ApplicationUnitWStrL("UserIDs", ids);
}

// All four values of the request are required. The id of the new user is answered only after an
// insert; when the credentials are taken, UserID stays empty and the holder's id is not disclosed.
void TQEL3KernelV1Service::CmdCreateUser(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::string username = c.XML_Read_ApplicationUnitWStr("UsernameNewUser");
  std::string password = c.XML_Read_ApplicationUnitWStr("PasswordNewUser");
  std::string newChain = c.XML_Read_ApplicationUnitWStr("ProfileIDsNewUser");
  bool crypted = c.XML_Read_ApplicationUnitBoolean("PasswordCrypted", false);
  std::string userId;
  int code = kProfileOk;
  if (profileIds.empty() || username.empty() || password.empty() || newChain.empty())
    code = kProfileInputEmpty;
  else
    code = HasPrivilege("sysPrivilege_CreateUser", profileIds);
  if (code == kProfileOk) {
    LockTables();
    TxQELTransaction t(DM().xQELDataConnection);
    std::string existing;
    // Test and insert share one transaction, so they are judged and stored as one step. What is
    // tested is the pair, not the name: with "anna" and password "x" present, "anna" with "y" is
    // still inserted. A caller that wants unique names must check that itself, as the registration
    // does.
    if (FindUserByCredentials(username, password, crypted, existing)) {
      code = kProfileCredentialsTaken;
    } else {
      userId = JUniqueString();
      xQELExecuteSQL(DM().DS_U_USER,
                     "INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_) VALUES (:p1, :p2, :p3 , :p4 )",
                     {username, StoredForm(password, crypted), userId, newChain});
    }
    // Reached in both cases: even when nothing was inserted, the lookup may have given the row it
    // found an id.
    t.Commit();
  }
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
  c.XML_Write_ApplicationUnitWStr("UserID", userId);
}

// Removes the user's row only; a profile belonging to the user has to be deleted separately. The
// number of deleted rows is not looked at, so an unknown id also answers kProfileOk.
void TQEL3KernelV1Service::CmdDeleteUser(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::string userId = c.XML_Read_ApplicationUnitWStr("UserID");
  int code = profileIds.empty() || userId.empty() ? kProfileInputEmpty
                                                  : HasPrivilege("sysPrivilege_DeleteUser", profileIds);
  if (code == kProfileOk) {
    LockTables();
    TxQELTransaction t(DM().xQELDataConnection);
    xQELExecuteSQL(DM().DS_U_USER, "DELETE FROM U_USER WHERE USERID_=:p1", {userId});
    t.Commit();
  }
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

// Each step runs only while the code is still kProfileOk, so the first failure is the one
// answered. The second privilege is needed because the session is turned into a user id on the
// way.
void TQEL3KernelV1Service::CmdGetUserProfileIDs(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::string sessionId = c.XML_Read_ApplicationUnitWStr("SessionID");
  requestSessionId_ = sessionId;
  std::string chain, userId;
  int code = profileIds.empty() ? kProfileInputEmpty : HasPrivilege("sysPrivilege_GetUserProfileIDs", profileIds);
  if (code == kProfileOk) code = HasPrivilege("sysPrivilege_GetUserID", profileIds);
  if (code == kProfileOk) code = UserOfSession(sessionId, userId) ? kProfileOk : kProfileNotFound;
  if (code == kProfileOk) code = UserProfileIDs(sessionId, userId, chain);
  // The reply uses the same field name as the request's chain of the caller, so the input must
  // have been read before this write.
  c.XML_Write_ApplicationUnitWStr("ProfileIDs", chain);
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

void TQEL3KernelV1Service::CmdGetUserProfileIDs_UserID(TxQELApplicationConnection& c) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::string userId = c.XML_Read_ApplicationUnitWStr("UserID");
  std::string chain, session;
  int code = profileIds.empty() ? kProfileInputEmpty : HasPrivilege("sysPrivilege_GetUserProfileIDsEx", profileIds);
  if (code == kProfileOk) {
    // The result is not checked because having no live session is normal: session then stays empty
    // and UserProfileIDs reads the stored chain.
    LiveSessionOfUser(userId, session);
    code = UserProfileIDs(session, userId, chain);
  }
  c.XML_Write_ApplicationUnitWStr("ProfileIDs", chain);
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

// Both ways of naming the user end with a session id and a user id, which StoreUserProfileIDs
// needs together. By user id the live session is looked up; by session the user is, and that takes
// the GetUserID privilege as well. Only the caller's chain is checked for being empty, not the new
// one.
void TQEL3KernelV1Service::SetUserProfileIDsCommand(TxQELApplicationConnection& c, bool byUserId, bool forUser) {
  std::string profileIds = c.XML_Read_ApplicationUnitWStr("ProfileIDs");
  std::string newChain = c.XML_Read_ApplicationUnitWStr("ProfileIDsNew");
  std::string sessionId, userId;
  int code = profileIds.empty() ? kProfileInputEmpty : kProfileOk;
  if (byUserId) {
    userId = c.XML_Read_ApplicationUnitWStr("UserID");
    if (code == kProfileOk) code = HasPrivilege("sysPrivilege_SetUserProfileIDsEx", profileIds);
    if (code == kProfileOk) LiveSessionOfUser(userId, sessionId);
  } else {
    sessionId = c.XML_Read_ApplicationUnitWStr("SessionID");
    requestSessionId_ = sessionId;
    if (code == kProfileOk) code = HasPrivilege("sysPrivilege_SetUserProfileIDs", profileIds);
    if (code == kProfileOk) code = HasPrivilege("sysPrivilege_GetUserID", profileIds);
    if (code == kProfileOk && !UserOfSession(sessionId, userId)) code = kProfileNotFound;
  }
  if (code == kProfileOk) StoreUserProfileIDs(newChain, forUser, sessionId, userId);
  c.XML_Write_ApplicationUnitInt("ProfileErrCode", code);
}

void TQEL3KernelV1Service::CmdUserProfileLockTables(TxQELApplicationConnection&) {
  // Locking and unlocking both act on Oracle only.
  LockTables();
}

// Goes from the session to its user, from there to the user's group, and collects the group's
// rights with all they inherit. The required rights are then looked up in that set. Success writes
// nothing to the reply.
void TQEL3KernelV1Service::CmdCheckAuthorisation(TxQELApplicationConnection& c) {
  std::string sessionId = c.XML_Read_ApplicationUnitWStr("SessionID");
  std::string required = c.XML_Read_ApplicationUnitWStr("RequiredRight");
  requestSessionId_ = sessionId;
  if (!xQELWithCheckAuthorization()) return;
  std::string username, password, userId;
  CheckSession(username, password, userId, sessionId);
  std::string profileIds, groupName;
  bool individual = false;
  LookUpUser({}, {}, userId, profileIds, groupName, individual);

  std::set<std::string> granted;  // lower case
  // A user without a group is not refused here but keeps an empty set, so the check passes only if
  // no right is required.
  if (!groupName.empty()) {
    auto& groups = DM().DS_U_GROUPS.Open("SELECT RIGHTS_ FROM U_GROUPS WHERE GROUPNAME_=:p1", {groupName});
    if (groups.IsEmpty()) Refuse(soUnknownGroup, "Unknown group");
    std::vector<std::string> work = xqel::Split(groups.FieldByName("RIGHTS_").AsString(), ";");
    // Each right is expanded once, so cycles of inherited rights end.
    while (!work.empty()) {
      // Copied before the erase, which would leave a reference to the front element dangling.
      std::string right = work.front();
      work.erase(work.begin());
      // Example: the group has "Edit", Edit inherits View and View inherits Edit. Edit and View
      // are added in turn; the second Edit is already in the set, so it is skipped and the list
      // runs empty.
      if (JIsWhiteW(right) || !granted.insert(xqel::AsciiLower(right)).second) continue;
      auto& inherited =
          DM().DS_U_RIGHTS.Open("SELECT INHERITEDFROM_ FROM U_RIGHTS WHERE RIGHT_=:p1 ORDER BY rowid", {right});
      for (inherited.First(); !inherited.Eof(); inherited.Next())
        work.push_back(inherited.FieldByName("INHERITEDFROM_").AsString());
    }
  }
  // Every listed right must be granted, regardless of case; the first missing one is named as the
  // request spelled it. Blank parts are skipped, so "A;;B;" asks for A and B only.
  for (const std::string& right : xqel::Split(required, ";")) {
    if (JIsWhiteW(right)) continue;
    if (!granted.count(xqel::AsciiLower(right))) Refuse(soMissingRight, "Missing right: " + right);
  }
}
