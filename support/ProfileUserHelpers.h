// Profile and user helpers: wrappers around the administration operations
// that add the calling service's identity (its name, server object, profile
// chain and session) and one error convention, and the routines built on
// them: switching the session's profiles, creating users from a template,
// choosing a profile of a key group.
//
// Error codes are the kernel's ProfileErrCode (0 done, -1 privilege refused,
// -2 input missing, -3 taken, -5 not found or failed). Without a service
// nothing is called: getters clear their output, the rest do nothing.
#pragma once

#include <string>
#include <vector>

class TxQELService;
class TxQELApplicationConnection;

namespace QEL3ProfileUtils {

using Strings = std::vector<std::string>;

// The separator that no single value contains.
inline constexpr const char* kValueSeparator = "a##msdh7q2!\"\"";

// ---- profile values ---------------------------------------------------------
void GetProfileValues(TxQELService* service, int& error, const std::string& names, const std::string& defaults,
                      const std::string& separator, std::string& values);
void GetProfileValuesList(TxQELService* service, int& error, const Strings& names, Strings& values,
                          const Strings& defaults);
void GetProfileValuesListEx(TxQELService* service, int& error, const Strings& names, Strings& values,
                            Strings& isTopLevel, const Strings& defaults);
void SetProfileValues(TxQELService* service, int& error, const std::string& names, const std::string& values,
                      const std::string& separator);
void SetProfileValuesList(TxQELService* service, int& error, const Strings& names, const Strings& values);
void GetProfileValues_UserID(TxQELService* service, int& error, const std::string& userId, const std::string& names,
                             const std::string& defaults, const std::string& separator, std::string& values);
void SetProfileValues_UserID(TxQELService* service, int& error, const std::string& userId, const std::string& names,
                             const std::string& values, const std::string& separator);
void SetProfileValuesList_UserID(TxQELService* service, int& error, const std::string& userId, const Strings& names,
                                 const Strings& values);
void GetProfileValues_ProfileID(TxQELService* service, int& error, const std::string& profileId,
                                const std::string& names, const std::string& defaults, const std::string& separator,
                                std::string& values);
void GetProfileAllProfileIDs(TxQELService* service, int& error, const std::string& key, const std::string& value,
                             const std::string& searchForNotExist, const std::string& searchWithLike,
                             const std::string& separator, std::string& profileIds);
void CreateProfileID(TxQELService* service, int& error, std::string& newId);
void DeleteProfileID(TxQELService* service, int& error, const std::string& profileId);
void CopyProfileID(TxQELService* service, int& error, const std::string& sourceId, const std::string& targetId);
void DeleteProfileValuesList_ProfileID(TxQELService* service, int& error, const std::string& profileId,
                                       const Strings& names);

// ---- users ------------------------------------------------------------------------
void GetUsername(TxQELService* service, int& error, std::string& username);
// A stored password is never answered: password stays empty.
void GetPassword(TxQELService* service, int& error, std::string& password);
void GetUsernamePassword(TxQELService* service, int& error, std::string& username, std::string& password);
void SetUsername(TxQELService* service, int& error, const std::string& username);
void SetPassword(TxQELService* service, int& error, const std::string& password);
void SetUsernamePassword(TxQELService* service, int& error, const std::string& username, const std::string& password);
void SetPassword_UserID(TxQELService* service, int& error, const std::string& userId, const std::string& password);
void GetUserID(TxQELService* service, int& error, std::string& userId);
void GetUserID_SessionID(TxQELService* service, int& error, const std::string& sessionId, std::string& userId);
// With the password "-" the user is found by name alone.
void GetUserID_FromUsernamePassword(TxQELService* service, int& error, const std::string& username,
                                    const std::string& password, std::string& userId);
void GetUserIDs(TxQELService* service, int& error, Strings& userIds);
void CreateUser(TxQELService* service, int& error, const std::string& username, const std::string& password,
                const std::string& profileIds, std::string& newUserId);
// On success the user's baskets are deleted too.
void DeleteUser(TxQELService* service, int& error, const std::string& userId);
void UserProfile_LockTables(TxQELService* service, bool lock);
void GetUserProfileIDs(TxQELService* service, int& error, std::string& profileIds);
void GetUserProfileIDs_UserID(TxQELService* service, int& error, const std::string& userId, std::string& profileIds);
void SetUserProfileIDs(TxQELService* service, int& error, const std::string& profileIds);
void SetUserProfileIDs_SessionOnly(TxQELService* service, int& error, const std::string& profileIds);

// ---- session variables ------------------------------------------------------------
void GetSessionVarValues(TxQELService* service, const std::string& names, const std::string& defaults,
                         const std::string& separator, std::string& values);
// The writes answer whether the values were stored (false: a failed write,
// such as a full disk, or no service).
bool SetSessionVarValues(TxQELService* service, const std::string& names, const std::string& values,
                         const std::string& separator);
void GetSessionVarValuesList(TxQELService* service, const Strings& names, const Strings& defaults, Strings& values);
bool SetSessionVarValuesList(TxQELService* service, const Strings& names, const Strings& values,
                             int* errorCode = nullptr);
void GetSessionIDsOfUser(TxQELService* service, const std::string& userId, std::string& sessionIds);
void Register_SessionVar_ActionOnDelete(const std::string& key, const std::string& application,
                                        const std::string& arguments);
// The values of names in every session of the current user, joined by ";".
void GetSessionVarValuesOfUser(TxQELService* service, const std::string& names, const std::string& defaults,
                               const std::string& separator, std::string& result);

// ---- routines with logic ------------------------------------------------------------
// Switches the request and the session to a chain, language and country.
void SetSessionProfile(TxQELApplicationConnection* connection, TxQELService* service, int& error,
                       const std::string& profileIds, const std::string& language, const std::string& country,
                       bool storeForUser);
// The n-th (from 1) item of a ";"-separated list; -2 for an empty list or n < 1.
void GetNthProfileID(int& error, const std::string& list, int n, std::string& item);
// A new user whose own profile is a copy of the template profiles, the user
// tables locked throughout; what was made is removed again when a step fails.
void CreateUserWithProfiles(TxQELService* service, int& error, const std::string& username,
                            const std::string& password, const std::string& templateProfileIds,
                            const std::string& furtherProfileIds, const std::string& comment,
                            const std::string& identificationPrefix, std::string& newUserId);
void CreateUserFromTemplate(TxQELService* service, int& error, const std::string& username,
                            const std::string& password, const std::string& templateUsername,
                            const std::string& templatePassword, const std::string& comment,
                            const std::string& identificationPrefix, std::string& newUserId);
// The profiles that may be offered for a key group.
void GetCandidateProfileIDs(TxQELService* service, int& error, const std::string& key, const std::string& value,
                            bool markSecondary, Strings& candidates);
void GetSelectableProfilesText(TxQELService* service, int& error, const std::string& key, std::string& profileIdsText,
                               bool markSecondary, const std::string& separator, const std::string& preference,
                               std::string& valuesText);
void GetSelectableProfiles(TxQELService* service, int& error, const std::string& key, Strings& values,
                           Strings& profileIds, bool markSecondary, const std::string& preference);
void SwitchToProfileByValue(TxQELService* service, TxQELApplicationConnection* connection, int& error,
                            const std::string& key, const std::string& value, bool markSecondary, bool resetLanguage,
                            bool storeForUser);
void SwitchProfileID(TxQELService* service, TxQELApplicationConnection* connection, int& error, const std::string& key,
                     const std::string& newProfileId, bool resetLanguage, bool storeForUser);
void ReplaceProfileID(TxQELService* service, TxQELApplicationConnection* connection, int& error,
                      const std::string& oldProfileId, const std::string& newProfileId, bool resetLanguage,
                      bool storeForUser);

}  // namespace QEL3ProfileUtils
