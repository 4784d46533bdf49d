// The further administration operations: profiles by user and profile id,
// users and credentials, profile id chains, session variables as lists, the
// session work of the request front ends, and the kernel's trace relay. Each
// sends one kernel command (see Administration.h); errCode receives the
// kernel's ProfileErrCode, -5 when the call failed.
#pragma once

#include <string>
#include <vector>

#include "framework/Administration.h"

using TxQELStrings = std::vector<std::string>;

// ---- profiles ------------------------------------------------------------------
void xQELAdministration_GetProfileValuesList(const TxQELAdminContext& ctx, const std::string& profileIds,
                                             const TxQELStrings& names, TxQELStrings& values,
                                             const TxQELStrings& defaults, int& errCode);
void xQELAdministration_GetProfileValuesListEx(const TxQELAdminContext& ctx, const std::string& profileIds,
                                               const TxQELStrings& names, TxQELStrings& values,
                                               TxQELStrings& isTopLevel, const TxQELStrings& defaults, int& errCode);
void xQELAdministration_SetProfileValuesList(const TxQELAdminContext& ctx, const std::string& profileIds,
                                             const TxQELStrings& names, const TxQELStrings& values, int& errCode);
void xQELAdministration_GetProfileValues_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                const std::string& userId, const std::string& names,
                                                std::string& values, const std::string& defaults,
                                                const std::string& separator, int& errCode);
void xQELAdministration_SetProfileValues_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                const std::string& userId, const std::string& names,
                                                const std::string& values, const std::string& separator,
                                                int& errCode);
void xQELAdministration_SetProfileValuesList_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                    const std::string& userId, const TxQELStrings& names,
                                                    const TxQELStrings& values, int& errCode);
void xQELAdministration_GetProfileValues_ProfileID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                   const std::string& profileId, const std::string& names,
                                                   std::string& values, const std::string& defaults,
                                                   const std::string& separator, int& errCode);
std::string xQELAdministration_GetProfileAllProfileIDs(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                       const std::string& keys, const std::string& values,
                                                       const std::string& searchForNotExist,
                                                       const std::string& searchWithLike,
                                                       const std::string& separator, int& errCode);
std::string xQELAdministration_CreateProfileID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                               int& errCode);
void xQELAdministration_DeleteProfileID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                        const std::string& profileId, int& errCode);
void xQELAdministration_CopyProfileID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                      const std::string& sourceId, const std::string& destinationId, int& errCode);
// Removes the keys from one profile, so the chain's next profile gives them.
void xQELAdministration_DeleteProfileValuesList_ProfileID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                          const std::string& profileId, const TxQELStrings& names,
                                                          int& errCode);

// ---- users ------------------------------------------------------------------------
// A stored password never comes back: the password outputs stay empty.
void xQELAdministration_GetUsername(const TxQELAdminContext& ctx, const std::string& profileIds,
                                    const std::string& sessionId, std::string& username, int& errCode);
void xQELAdministration_GetPassword(const TxQELAdminContext& ctx, const std::string& profileIds,
                                    const std::string& sessionId, std::string& password, int& errCode);
void xQELAdministration_GetUsernamePassword(const TxQELAdminContext& ctx, const std::string& profileIds,
                                            const std::string& sessionId, std::string& username,
                                            std::string& password, int& errCode);
void xQELAdministration_SetUsername(const TxQELAdminContext& ctx, const std::string& profileIds,
                                    const std::string& sessionId, const std::string& username, int& errCode);
void xQELAdministration_SetPassword(const TxQELAdminContext& ctx, const std::string& profileIds,
                                    const std::string& sessionId, const std::string& password, int& errCode);
void xQELAdministration_SetUsernamePassword(const TxQELAdminContext& ctx, const std::string& profileIds,
                                            const std::string& sessionId, const std::string& username,
                                            const std::string& password, int& errCode);
void xQELAdministration_SetPassword_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                           const std::string& userId, const std::string& password, int& errCode);
std::string xQELAdministration_GetUserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                         const std::string& sessionId, int& errCode);
std::string xQELAdministration_GetUserID_FromUsernamePassword(const TxQELAdminContext& ctx,
                                                              const std::string& profileIds,
                                                              const std::string& username,
                                                              const std::string& password, int& errCode);
void xQELAdministration_GetUserIDs(const TxQELAdminContext& ctx, const std::string& profileIds, TxQELStrings& userIds,
                                   int& errCode);
std::string xQELAdministration_CreateUser(const TxQELAdminContext& ctx, const std::string& profileIds,
                                          const std::string& username, const std::string& password,
                                          const std::string& newUserProfileIds, int& errCode);
void xQELAdministration_DeleteUser(const TxQELAdminContext& ctx, const std::string& profileIds,
                                   const std::string& userId, int& errCode);
void xQELAdministration_UserProfile_LockTables(const TxQELAdminContext& ctx, const std::string& profileIds,
                                               bool lock);
std::string xQELAdministration_GetUserProfileIDs(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                 const std::string& sessionId, int& errCode);
std::string xQELAdministration_GetUserProfileIDs_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                        const std::string& userId, int& errCode);
void xQELAdministration_SetUserProfileIDs(const TxQELAdminContext& ctx, const std::string& profileIds,
                                          const std::string& sessionId, const std::string& newProfileIds,
                                          int& errCode);
void xQELAdministration_SetUserProfileIDs_SessionOnly(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                      const std::string& sessionId, const std::string& newProfileIds,
                                                      int& errCode);
// The stored chain of a user given by id (its live session's too).
void xQELAdministration_SetUserProfileIDs_UserID(const TxQELAdminContext& ctx, const std::string& profileIds,
                                                 const std::string& userId, const std::string& newProfileIds,
                                                 int& errCode);

// ---- sessions and session variables ------------------------------------------------
void xQELAdministration_GetSessionVarValuesList(const TxQELAdminContext& ctx, const std::string& sessionId,
                                                const TxQELStrings& names, TxQELStrings& values,
                                                const TxQELStrings& defaults);
// True when the kernel stored the values; errCode (when given) := 0, else
// kxQELErrCodeDiskFull for a full disk or -5. The kernel's write waits for
// another program's lock briefly and is left out when it cannot have it,
// unless asPageWrite: then it waits as the page's own writes do, and one it
// cannot have marks the page run refused.
bool xQELAdministration_SetSessionVarValuesList(const TxQELAdminContext& ctx, const std::string& sessionId,
                                                const TxQELStrings& names, const TxQELStrings& values,
                                                int* errCode = nullptr, bool asPageWrite = false);
// The live sessions of a user, joined by ";".
std::string xQELAdministration_GetSessionID(const TxQELAdminContext& ctx, const std::string& userId, int& errCode);
void xQELAdministration_Register_SessionVar_ActionOnDelete(const std::string& key, const std::string& application,
                                                           const std::string& arguments);

// The login of a request without session id (kernel command SetSessionID):
// answers the new session id. A refused login raises the no-authorization
// error with its code after copying the error into side (when given).
std::string xQELAdministration_GenerateAndSetSessionIDProfileIDsAndLanguage_Ex3(
    const TxQELAdminContext& ctx, int applicationType, const std::string& username, const std::string& password,
    std::string& profileIds, std::string& language, std::string& country, bool& dbFailure, std::string& failureText,
    TxQELApplicationConnection* side);
// The session check of a request with a session id (GetProfileIDsAndLanguage);
// sessionId may be replaced. Raises as above.
void xQELAdministration_SetProfileIDsAndLanguage_Ex4(const TxQELAdminContext& ctx, std::string& sessionId,
                                                     const std::string& username, const std::string& password,
                                                     std::string& profileIds, std::string& language,
                                                     std::string& country, bool& dbFailure, std::string& failureText,
                                                     TxQELApplicationConnection* side);
// Binds an existing session to other credentials (the session check with
// credentials) and answers that user's chain, language and country. Blank
// credentials only check the session. Credentials that match no user raise
// the no-authorization error (code 4), a database failure raises too; the
// error is copied into extra when given.
void xQELAdministration_SetProfileIDsAndLanguage_ExEx(const TxQELAdminContext& ctx, const std::string& sessionId,
                                                      const std::string& username, const std::string& password,
                                                      std::string& profileIds, std::string& language,
                                                      std::string& country, TxQELApplicationConnection* extra);
// Raises the no-authorization error (2, 3, 5, 6) when the session's user lacks a right.
void xQELAdministration_CheckAuthorisation(const TxQELAdminContext& ctx, const std::string& sessionId,
                                           const std::string& requiredRight);
// The language a session's pages speak (its variable "Session_Language"),
// asked outside any page run (for a page the server writes itself): no
// session is made or touched and no cookie set. Empty for an unknown session
// or without a kernel.
std::string xQELAdministration_SessionLanguage(const std::string& sessionId);
void xQELAdministration_ExecutePingSQL(const TxQELAdminContext& ctx);
void xQELAdministration_CleanupThreadStart(const TxQELAdminContext& ctx);

// ---- trace relay ------------------------------------------------------------------
void xQELAdministration_Trace(const std::string& text, const std::string& serviceName, const std::string& filter,
                              int indentFlag, long long callTraceLevel);
void xQELAdministration_TracexQELCalls_Start(const std::string& text, const std::string& serviceName,
                                             const std::string& filter, long long callTraceLevel);
void xQELAdministration_TracexQELCalls_End(const std::string& text, const std::string& serviceName,
                                           const std::string& filter, long long callTraceLevel, int indent);
