// The kernel service QEL3KernelV1: sessions and their variables, users with
// groups and rights, profiles with privileges, the call log, captured request
// examples and small utility commands, over the kernel database (xQELKernel)
// and the documentation database (xQELDocAndTest). Services reach it only
// through the administration operations, by the command GlobalServiceRequest.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Session.h"

class TQEL3KernelV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3KernelV1DataModule();

  TxQELDataConnection xQELDataConnection{"xQELKernel"};
  TxQELDataSetDirect DS_U_USER{&xQELDataConnection, "U_USER"};
  TxQELDataSetDirect DS_S_SESSION{&xQELDataConnection, "S_SESSION"};
  TxQELDataSetDirect DS_L_LOGGING{&xQELDataConnection, "L_LOGGING"};
  TxQELDataSetDirect DS_U_PROFILE{&xQELDataConnection, "U_PROFILE"};
  TxQELDataSetDirect DS_U_GROUPS{&xQELDataConnection, "U_GROUPS"};
  TxQELDataSetDirect DS_U_RIGHTS{&xQELDataConnection, "U_RIGHTS"};
  TxQELDataSetDirect DS_S_SESSIONVAR{&xQELDataConnection, "S_SESSIONVAR"};
  TxQELDataConnection xQELDataConnectionDocAndTest{"xQELDocAndTest"};
  TxQELDataSetDirect DS_D_XMLBEHAVIOUR{&xQELDataConnectionDocAndTest, "D_XMLBEHAVIOUR"};
  TxQELDataSetDirect DS_D_TESTS{&xQELDataConnectionDocAndTest, "D_TESTS"};
};

// The session variable holding a profile chain chosen for that session only;
// it stands for the user's stored chain in that session.
inline constexpr const char* kSessionOnlyProfileIDs = "Session_ProfileIDs";

// Session outcome codes of one request.
enum TKernelSessionOutcome : unsigned char {
  soNothing = 0,
  soNewSessionID = 1,
  soUnknownSession = 2,
  soTimedOut = 3,
  soNoSuchUser = 4,
  soUnknownGroup = 5,
  soMissingRight = 6,
};

// ProfileErrCode values.
inline constexpr int kProfileOk = 0;
inline constexpr int kProfilePrivilegeRefused = -1;
inline constexpr int kProfileInputEmpty = -2;
inline constexpr int kProfileCredentialsTaken = -3;
inline constexpr int kProfileNotFound = -5;

class TQEL3KernelV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override;
  void Execute(TxQELApplicationConnection& connection) override;

  // Request state.
  bool AdditionalInfo1Present = false;
  bool AdditionalInfo2Present = false;
  std::string InfoPDFFileName;
  bool ReadingInfoPDFFileName = false;
  unsigned char SessionOutcome = soNothing;
  std::string MemoUserID, MemoSessionID;

  // One value read along a chain, and whether it came from its first profile.
  struct TProfileValue {
    std::string Value;
    bool TopLevel = false;
  };

 private:
  using Command = void (TQEL3KernelV1Service::*)(TxQELApplicationConnection&);
  static const std::vector<std::pair<std::string_view, Command>>& Commands();
  TQEL3KernelV1DataModule& DM() { return DataModuleAs<TQEL3KernelV1DataModule>(); }
  TxQELServerObject* ServerObject() { return Get_xQELServerObject(); }
  [[noreturn]] void Refuse(TKernelSessionOutcome outcome, const std::string& text);
  // A user name column in the form names are compared in
  // (xqel::unicode::NameKey): trimmed, composed and case-folded.
  std::string NameKeyOf(const std::string& column);

  // The session id this request worked on (for the once-per-request step).
  std::string requestSessionId_;
  // Requests to send for the variables of sessions the clean-up deletes.
  struct TPendingAction {
    std::string application, arguments, value;
  };
  std::vector<TPendingAction> pendingActions_;
  // Whether this request already looked for the information PDF's name.
  bool infoPdfLookedUp_ = false;

  // ---- sessions -------------------------------------------------------------
  std::string NewSessionID();
  bool UserOfSession(const std::string& sessionId, std::string& userId);
  bool ReadSession(const std::string& sessionId, TxQELActualSession& s);
  bool LiveSessionOfUser(const std::string& userId, std::string& sessionId);
  std::string LiveSessionsOfUser(const std::string& userId);
  void TouchSession(const std::string& sessionId);
  void CreateSession(const std::string& sessionId, const std::string& userId);
  void RebindSession(const std::string& sessionId, const std::string& userId, const std::string& username);
  bool SessionExists(const std::string& sessionId);
  void LookUpUser(const std::string& username, const std::string& password, std::string& userId,
                  std::string& profileIds, std::string& groupName, bool& individual);
  void CheckSession(std::string& username, std::string& password, std::string& userId, std::string& sessionId);
  void ReadLanguageAndCountry(const std::string& profileIds, std::string& language, std::string& country);
  void RunActionsOnDelete(const std::string& condition, const xqel::Params& params);

  struct TSessionAnswer {
    std::string SessionID, ProfileIDs, Language, Country;
  };
  // Writes the session units of what work answers.
  void AnswerSession(TxQELApplicationConnection& c, const std::function<TSessionAnswer()>& work);
  void CmdSetSessionID(TxQELApplicationConnection& c);
  void CmdGetSessionID(TxQELApplicationConnection& c);
  void CmdGetProfileIDsAndLanguage(TxQELApplicationConnection& c);
  void CmdKernelCleanupThreadStart(TxQELApplicationConnection& c);

  // ---- users, groups and rights -------------------------------------------
  // password is the plain text, or the stored form when crypted.
  bool FindUserByCredentials(const std::string& username, const std::string& password, bool crypted,
                             std::string& userId);
  std::string AssignUserIdToRow(long long rowid);
  int ReadCredentials(const std::string& key, bool fromSession, TxQELCredentialItem item, std::string& username,
                      std::string& password);
  // Who holds a name and password already: another user, only the user
  // userId, or nobody.
  enum class THolder { None, Own, Other };
  THolder CredentialsHolder(const std::string& userId, const std::string& username, const std::string& password,
                            bool crypted);
  int ChangeCredentials(const std::string& key, bool fromSession, TxQELCredentialItem item,
                        const std::string& newUsername, const std::string& newPassword, bool crypted);
  int UserProfileIDs(const std::string& sessionId, const std::string& userId, std::string& profileIds);
  void StoreUserProfileIDs(const std::string& newProfileIds, bool forUser, const std::string& sessionId,
                           const std::string& userId);
  void LockTables();

  // The checks that open every user command: the caller's chain, the key
  // (session id or user id) and the privilege. False when code was written.
  bool UserCommandChecks(TxQELApplicationConnection& c, bool byUserId, const char* privilegeBySession,
                         const char* privilegeByUserId, int& code);

  void CmdCheckAuthorisation(TxQELApplicationConnection& c);
  void GetCredentialsCommand(TxQELApplicationConnection& c, bool byUserId, TxQELCredentialItem item);
  void SetCredentialsCommand(TxQELApplicationConnection& c, bool byUserId, TxQELCredentialItem item);
  void CmdGetUsername(TxQELApplicationConnection& c) { GetCredentialsCommand(c, false, ciUsername); }
  void CmdGetUsername_UserID(TxQELApplicationConnection& c) { GetCredentialsCommand(c, true, ciUsername); }
  void CmdGetPassword(TxQELApplicationConnection& c) { GetCredentialsCommand(c, false, ciPassword); }
  void CmdGetPassword_UserID(TxQELApplicationConnection& c) { GetCredentialsCommand(c, true, ciPassword); }
  void CmdGetUsernamePassword(TxQELApplicationConnection& c) { GetCredentialsCommand(c, false, ciBoth); }
  void CmdGetUsernamePassword_UserID(TxQELApplicationConnection& c) { GetCredentialsCommand(c, true, ciBoth); }
  void CmdSetUsername(TxQELApplicationConnection& c) { SetCredentialsCommand(c, false, ciUsername); }
  void CmdSetUsername_UserID(TxQELApplicationConnection& c) { SetCredentialsCommand(c, true, ciUsername); }
  void CmdSetPassword(TxQELApplicationConnection& c) { SetCredentialsCommand(c, false, ciPassword); }
  void CmdSetPassword_UserID(TxQELApplicationConnection& c) { SetCredentialsCommand(c, true, ciPassword); }
  void CmdSetUsernamePassword(TxQELApplicationConnection& c) { SetCredentialsCommand(c, false, ciBoth); }
  void CmdSetUsernamePassword_UserID(TxQELApplicationConnection& c) { SetCredentialsCommand(c, true, ciBoth); }
  void CmdGetUserID(TxQELApplicationConnection& c);
  void CmdGetUserID_FromUsernamePassword(TxQELApplicationConnection& c);
  void CmdGetUserIDs(TxQELApplicationConnection& c);
  void CmdCreateUser(TxQELApplicationConnection& c);
  void CmdDeleteUser(TxQELApplicationConnection& c);
  void CmdGetUserProfileIDs(TxQELApplicationConnection& c);
  void CmdGetUserProfileIDs_UserID(TxQELApplicationConnection& c);
  void SetUserProfileIDsCommand(TxQELApplicationConnection& c, bool byUserId, bool forUser);
  void CmdSetUserProfileIDs(TxQELApplicationConnection& c) { SetUserProfileIDsCommand(c, false, true); }
  void CmdSetUserProfileIDs_SessionOnly(TxQELApplicationConnection& c) { SetUserProfileIDsCommand(c, false, false); }
  void CmdSetUserProfileIDs_UserID(TxQELApplicationConnection& c) { SetUserProfileIDsCommand(c, true, true); }
  void CmdSetUserProfileIDs_UserID_SessionOnly(TxQELApplicationConnection& c) {
    SetUserProfileIDsCommand(c, true, false);
  }
  void CmdUserProfileLockTables(TxQELApplicationConnection& c);

  // ---- profiles ----------------------------------------------------------------
 public:
  int HasPrivilege(const std::string& privilege, const std::string& profileIds);
  std::vector<TProfileValue> ReadValues(const std::string& privilege, const std::string& profileIds,
                                        const std::vector<std::string>& ids, const std::vector<std::string>& keys,
                                        const std::vector<std::string>& defaults, int& code);
  int WriteValues(bool skipPrivileges, bool lock, const std::string& createPrivilege,
                  const std::string& setPrivilege, const std::vector<std::string>& values,
                  const std::vector<std::string>& keys, const std::string& targetId, const std::string& profileIds);

 private:
  int ProtectedKeysCheck(const std::vector<std::string>& keys, const std::string& profileIds);
  int DeleteValues(const std::string& privilege, const std::vector<std::string>& values,
                   const std::vector<std::string>& keys, const std::string& targetId, const std::string& profileIds);
  int ReadAllPairs(const std::string& privilege, const std::string& targetId, const std::string& profileIds,
                   std::vector<std::string>& keys, std::vector<std::string>& values);
  int FindProfiles(const std::string& profileIds, const std::vector<std::string>& keys,
                   const std::vector<std::string>& values, const std::vector<std::string>& notExist,
                   const std::vector<std::string>& withLike, std::vector<std::string>& ids);
  int UserProfileIsInitialized(const std::string& profileIds);
  // Reads text or list units of a profile read command by its form.
  enum class Form { Text, List };
  enum class Target { Caller, User, Profile };
  void GetProfileValuesCommand(TxQELApplicationConnection& c, Form form, Target target, bool ex);
  void SetProfileValuesCommand(TxQELApplicationConnection& c, Form form, Target target);
  void DeleteProfileValuesCommand(TxQELApplicationConnection& c, Form form);
  void GetProfileAllKeyValuePairsCommand(TxQELApplicationConnection& c, Form form);
  void GetProfileAllProfileIDsCommand(TxQELApplicationConnection& c, Form form);

  void CmdGetProfileValues(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::Text, Target::Caller, false); }
  void CmdGetProfileValuesEx(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::Text, Target::Caller, true); }
  void CmdGetProfileValuesList(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::List, Target::Caller, false); }
  void CmdGetProfileValuesListEx(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::List, Target::Caller, true); }
  void CmdGetProfileValues_UserID(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::Text, Target::User, false); }
  void CmdGetProfileValues_UserIDEx(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::Text, Target::User, true); }
  void CmdGetProfileValuesList_UserID(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::List, Target::User, false); }
  void CmdGetProfileValuesList_UserIDEx(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::List, Target::User, true); }
  void CmdGetProfileValues_ProfileID(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::Text, Target::Profile, false); }
  void CmdGetProfileValues_ProfileIDEx(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::Text, Target::Profile, true); }
  void CmdGetProfileValuesList_ProfileID(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::List, Target::Profile, false); }
  void CmdGetProfileValuesList_ProfileIDEx(TxQELApplicationConnection& c) { GetProfileValuesCommand(c, Form::List, Target::Profile, true); }
  void CmdSetProfileValues(TxQELApplicationConnection& c) { SetProfileValuesCommand(c, Form::Text, Target::Caller); }
  void CmdSetProfileValuesList(TxQELApplicationConnection& c) { SetProfileValuesCommand(c, Form::List, Target::Caller); }
  void CmdSetProfileValues_UserID(TxQELApplicationConnection& c) { SetProfileValuesCommand(c, Form::Text, Target::User); }
  void CmdSetProfileValuesList_UserID(TxQELApplicationConnection& c) { SetProfileValuesCommand(c, Form::List, Target::User); }
  void CmdSetProfileValues_ProfileID(TxQELApplicationConnection& c) { SetProfileValuesCommand(c, Form::Text, Target::Profile); }
  void CmdSetProfileValuesList_ProfileID(TxQELApplicationConnection& c) { SetProfileValuesCommand(c, Form::List, Target::Profile); }
  void CmdDeleteProfileValues_ProfileID(TxQELApplicationConnection& c) { DeleteProfileValuesCommand(c, Form::Text); }
  void CmdDeleteProfileValuesList_ProfileID(TxQELApplicationConnection& c) { DeleteProfileValuesCommand(c, Form::List); }
  void CmdGetProfileAllKeyValuePairs_ProfileID(TxQELApplicationConnection& c) { GetProfileAllKeyValuePairsCommand(c, Form::Text); }
  void CmdGetProfileAllKeyValuePairsList_ProfileID(TxQELApplicationConnection& c) { GetProfileAllKeyValuePairsCommand(c, Form::List); }
  void CmdGetProfileAllProfileIDs(TxQELApplicationConnection& c) { GetProfileAllProfileIDsCommand(c, Form::Text); }
  void CmdGetProfileAllProfileIDsList(TxQELApplicationConnection& c) { GetProfileAllProfileIDsCommand(c, Form::List); }
  void CmdCreateProfileID(TxQELApplicationConnection& c);
  void CmdDeleteProfileID(TxQELApplicationConnection& c);
  void CmdCopyProfileID(TxQELApplicationConnection& c);
  void CmdUserProfileIsInitialized(TxQELApplicationConnection& c);
  void CmdUserProfileInitialize(TxQELApplicationConnection& c);

  // ---- session variables ------------------------------------------------------
 public:
  std::vector<std::string> ReadSessionVars(const std::string& sessionId, const std::vector<std::string>& keys,
                                           const std::vector<std::string>& defaults);
  // asPageWrite: waits for another program's lock as the page's own writes
  // do (a form's repost token), instead of briefly as the page's books.
  void WriteSessionVars(const std::string& sessionId, const std::vector<std::string>& keys,
                        const std::vector<std::string>& values, bool asPageWrite = false);

 private:
  void CmdGetSessionVarValues(TxQELApplicationConnection& c);
  void CmdGetSessionVarValuesList(TxQELApplicationConnection& c);
  void CmdSetSessionVarValues(TxQELApplicationConnection& c);
  void CmdSetSessionVarValuesList(TxQELApplicationConnection& c);
  void CmdRegister_SessionVar_ActionOnDelete(TxQELApplicationConnection& c);

  // ---- logging, examples, utilities ------------------------------------------
  void CmdLogging(TxQELApplicationConnection& c);
  void CmdKernelTrace(TxQELApplicationConnection& c);
  void CmdKernelExamplegeneration(TxQELApplicationConnection& c);
  void CmdKernelReadSettings(TxQELApplicationConnection& c);
  void CmdKernelExecutePingSQL(TxQELApplicationConnection& c);
  void CmdKernelTerminateDBSession(TxQELApplicationConnection& c);
  void CmdKernelMakePhysicalFile(TxQELApplicationConnection& c);
  void CmdKernelGetCDSData(TxQELApplicationConnection& c);
};

void QEL3KernelV1_XML_Execute(const std::string& input, std::string& output);

// Database copy event handler: puts a writable, freshly dated copy of source
// at target unless target is already there; true when target is in place.
bool CopyDatabaseFile(const std::string& source, const std::string& target);

namespace xqel::kernel {
// Makes a file of the web folder physically present and answers the name to
// use. Without a hook, a file found only in a packed archive is copied out
// below the user folder.
using MakePhysicalHook = std::function<std::string(const std::string& fileName)>;
void SetMakePhysicalHook(MakePhysicalHook hook);
// Drops the loaded lookup table (tests load another one).
void ResetLookupTable();
}  // namespace xqel::kernel
