/*
 * Passes calls about profiles, users and session variables on to the xQELAdministration functions
 * with the service's context, and builds longer operations out of these forwards. Choosing a
 * profile by value runs from GetCandidateProfileIDs, which collects ids, through
 * SwitchToProfileByValue and SwitchProfileID to ReplaceProfileID, which stores the new chain and
 * then updates connection and service. A user's profiles are one text joined by ";", called the
 * chain here; its order matters, since the searches take the first id that fits. Error codes
 * travel in a reference parameter, with 0 as success.
 */
#include "support/ProfileUserHelpers.h"

#include <algorithm>
#include <map>

#include "framework/AdministrationOps.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "support/RequestScope.h"
#include "support/ShopClients.h"

namespace QEL3ProfileUtils {

namespace {

// The service is dereferenced at the call, so a null test has to come before each Ctx(*s).
TxQELAdminContext Ctx(TxQELService& s) { return xQELAdminContextOf(s); }

// Drops empty items, so "12;;7;" gives "12" and "7". GetSelectableProfilesText relies on this when
// it looks at the first character of an item.
Strings Items(const std::string& list) {
  Strings out;
  for (auto& item : xqel::Split(list, ";"))
    if (!item.empty()) out.push_back(item);
  return out;
}

bool Contains(const Strings& list, const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); }

}  // namespace

// ---- profile values -------------------------------------------------------------------

void GetProfileValues(TxQELService* s, int& error, const std::string& names, const std::string& defaults,
                      const std::string& separator, std::string& values) {
  // Without a service the text is cleared but error keeps what the caller put there, so a caller
  // that has to notice this must preset error.
  if (!s) return values.clear();
  xQELAdministration_GetProfileValues(Ctx(*s), s->Get_xQELProfileIDs(), names, values, defaults, separator, error);
}

void GetProfileValuesList(TxQELService* s, int& error, const Strings& names, Strings& values, const Strings& defaults) {
  // Unlike the text form above, this leaves values alone when there is no service, so old entries
  // in the caller's list stay.
  if (!s) return;
  xQELAdministration_GetProfileValuesList(Ctx(*s), s->Get_xQELProfileIDs(), names, values, defaults, error);
}

void GetProfileValuesListEx(TxQELService* s, int& error, const Strings& names, Strings& values, Strings& isTopLevel,
                            const Strings& defaults) {
  if (!s) return;
  xQELAdministration_GetProfileValuesListEx(Ctx(*s), s->Get_xQELProfileIDs(), names, values, isTopLevel, defaults,
                                            error);
}

void SetProfileValues(TxQELService* s, int& error, const std::string& names, const std::string& values,
                      const std::string& separator) {
  if (!s) return;
  xQELAdministration_SetProfileValues(Ctx(*s), s->Get_xQELProfileIDs(), names, values, separator, error);
}

void SetProfileValuesList(TxQELService* s, int& error, const Strings& names, const Strings& values) {
  if (!s) return;
  xQELAdministration_SetProfileValuesList(Ctx(*s), s->Get_xQELProfileIDs(), names, values, error);
}

void GetProfileValues_UserID(TxQELService* s, int& error, const std::string& userId, const std::string& names,
                             const std::string& defaults, const std::string& separator, std::string& values) {
  if (!s) return values.clear();
  xQELAdministration_GetProfileValues_UserID(Ctx(*s), s->Get_xQELProfileIDs(), userId, names, values, defaults,
                                             separator, error);
}

void SetProfileValues_UserID(TxQELService* s, int& error, const std::string& userId, const std::string& names,
                             const std::string& values, const std::string& separator) {
  if (!s) return;
  xQELAdministration_SetProfileValues_UserID(Ctx(*s), s->Get_xQELProfileIDs(), userId, names, values, separator,
                                             error);
}

void SetProfileValuesList_UserID(TxQELService* s, int& error, const std::string& userId, const Strings& names,
                                 const Strings& values) {
  if (!s) return;
  xQELAdministration_SetProfileValuesList_UserID(Ctx(*s), s->Get_xQELProfileIDs(), userId, names, values, error);
}

void GetProfileValues_ProfileID(TxQELService* s, int& error, const std::string& profileId, const std::string& names,
                                const std::string& defaults, const std::string& separator, std::string& values) {
  if (!s) return values.clear();
  xQELAdministration_GetProfileValues_ProfileID(Ctx(*s), s->Get_xQELProfileIDs(), profileId, names, values, defaults,
                                                separator, error);
}

void GetProfileAllProfileIDs(TxQELService* s, int& error, const std::string& key, const std::string& value,
                             const std::string& searchForNotExist, const std::string& searchWithLike,
                             const std::string& separator, std::string& profileIds) {
  // Without a service both profileIds and error stay as they were; the callers below test the
  // service before they come here.
  if (!s) return;
  profileIds = xQELAdministration_GetProfileAllProfileIDs(Ctx(*s), s->Get_xQELProfileIDs(), key, value,
                                                          searchForNotExist, searchWithLike, separator, error);
}

void CreateProfileID(TxQELService* s, int& error, std::string& newId) {
  if (!s) return newId.clear();
  newId = xQELAdministration_CreateProfileID(Ctx(*s), s->Get_xQELProfileIDs(), error);
}

void DeleteProfileID(TxQELService* s, int& error, const std::string& profileId) {
  if (!s) return;
  xQELAdministration_DeleteProfileID(Ctx(*s), s->Get_xQELProfileIDs(), profileId, error);
}

void DeleteProfileValuesList_ProfileID(TxQELService* s, int& error, const std::string& profileId,
                                       const Strings& names) {
  if (!s) return;
  xQELAdministration_DeleteProfileValuesList_ProfileID(Ctx(*s), s->Get_xQELProfileIDs(), profileId, names, error);
}

void CopyProfileID(TxQELService* s, int& error, const std::string& sourceId, const std::string& targetId) {
  if (!s) return;
  xQELAdministration_CopyProfileID(Ctx(*s), s->Get_xQELProfileIDs(), sourceId, targetId, error);
}

// ---- users ----------------------------------------------------------------------------

void GetUsername(TxQELService* s, int& error, std::string& username) {
  if (!s) return username.clear();
  xQELAdministration_GetUsername(Ctx(*s), s->Get_xQELProfileIDs(), s->Get_xQELSessionID(), username, error);
}

void GetPassword(TxQELService* s, int& error, std::string& password) {
  if (!s) return password.clear();
  xQELAdministration_GetPassword(Ctx(*s), s->Get_xQELProfileIDs(), s->Get_xQELSessionID(), password, error);
}

void GetUsernamePassword(TxQELService* s, int& error, std::string& username, std::string& password) {
  // Both texts are cleared, so no earlier name or password stays in the caller's strings.
  if (!s) {
    username.clear();
    return password.clear();
  }
  xQELAdministration_GetUsernamePassword(Ctx(*s), s->Get_xQELProfileIDs(), s->Get_xQELSessionID(), username,
                                         password, error);
}

void SetUsername(TxQELService* s, int& error, const std::string& username) {
  if (!s) return;
  xQELAdministration_SetUsername(Ctx(*s), s->Get_xQELProfileIDs(), s->Get_xQELSessionID(), username, error);
}

void SetPassword(TxQELService* s, int& error, const std::string& password) {
  if (!s) return;
  xQELAdministration_SetPassword(Ctx(*s), s->Get_xQELProfileIDs(), s->Get_xQELSessionID(), password, error);
}

void SetUsernamePassword(TxQELService* s, int& error, const std::string& username, const std::string& password) {
  if (!s) return;
  xQELAdministration_SetUsernamePassword(Ctx(*s), s->Get_xQELProfileIDs(), s->Get_xQELSessionID(), username, password,
                                         error);
}

void SetPassword_UserID(TxQELService* s, int& error, const std::string& userId, const std::string& password) {
  if (!s) return;
  xQELAdministration_SetPassword_UserID(Ctx(*s), s->Get_xQELProfileIDs(), userId, password, error);
}

void GetUserID(TxQELService* s, int& error, std::string& userId) {
  if (!s) return userId.clear();
  userId = xQELAdministration_GetUserID(Ctx(*s), s->Get_xQELProfileIDs(), s->Get_xQELSessionID(), error);
}

void GetUserID_SessionID(TxQELService* s, int& error, const std::string& sessionId, std::string& userId) {
  if (!s) return userId.clear();
  // The same call as in GetUserID, with the session id given by the caller instead of taken from
  // the service.
  userId = xQELAdministration_GetUserID(Ctx(*s), s->Get_xQELProfileIDs(), sessionId, error);
}

void GetUserID_FromUsernamePassword(TxQELService* s, int& error, const std::string& username,
                                    const std::string& password, std::string& userId) {
  if (!s) return userId.clear();
  userId = xQELAdministration_GetUserID_FromUsernamePassword(Ctx(*s), s->Get_xQELProfileIDs(), username, password,
                                                             error);
}

void GetUserIDs(TxQELService* s, int& error, Strings& userIds) {
  // Set before the null test, so a missing service ends as error -5 here, where the forwards above
  // leave error as it was.
  error = -5;
  if (!s) return;
  xQELAdministration_GetUserIDs(Ctx(*s), s->Get_xQELProfileIDs(), userIds, error);
}

void CreateUser(TxQELService* s, int& error, const std::string& username, const std::string& password,
                const std::string& profileIds, std::string& newUserId) {
  error = -5;
  if (!s) return newUserId.clear();
  newUserId = xQELAdministration_CreateUser(Ctx(*s), s->Get_xQELProfileIDs(), username, password, profileIds, error);
}

void DeleteUser(TxQELService* s, int& error, const std::string& userId) {
  error = -5;
  if (!s) return;
  xQELAdministration_DeleteUser(Ctx(*s), s->Get_xQELProfileIDs(), userId, error);
  // The shops go after the user, and only when that delete succeeded: a user who could not be
  // deleted keeps them. error speaks for the user alone, as the shop call does not write to it.
  if (error == 0) QEL3DatShopV1_DeleteShopsFromUser(s, userId);
}

// Whoever locks must unlock on every way out, exceptions included; CreateUserWithProfiles shows
// the pattern.
void UserProfile_LockTables(TxQELService* s, bool lock) {
  if (!s) return;
  xQELAdministration_UserProfile_LockTables(Ctx(*s), s->Get_xQELProfileIDs(), lock);
}

void GetUserProfileIDs(TxQELService* s, int& error, std::string& profileIds) {
  // Without a service profileIds keeps its old text and error its old code. The callers below have
  // tested the service and pass an empty string.
  if (!s) return;
  profileIds = xQELAdministration_GetUserProfileIDs(Ctx(*s), s->Get_xQELProfileIDs(), s->Get_xQELSessionID(), error);
}

void GetUserProfileIDs_UserID(TxQELService* s, int& error, const std::string& userId, std::string& profileIds) {
  if (!s) return;
  profileIds = xQELAdministration_GetUserProfileIDs_UserID(Ctx(*s), s->Get_xQELProfileIDs(), userId, error);
}

void SetUserProfileIDs(TxQELService* s, int& error, const std::string& profileIds) {
  if (!s) return;
  xQELAdministration_SetUserProfileIDs(Ctx(*s), s->Get_xQELProfileIDs(), s->Get_xQELSessionID(), profileIds, error);
}

// The counterpart of SetUserProfileIDs; ReplaceProfileID picks between the two by its storeForUser
// flag.
void SetUserProfileIDs_SessionOnly(TxQELService* s, int& error, const std::string& profileIds) {
  if (!s) return;
  xQELAdministration_SetUserProfileIDs_SessionOnly(Ctx(*s), s->Get_xQELProfileIDs(), s->Get_xQELSessionID(),
                                                   profileIds, error);
}

// ---- session variables ------------------------------------------------------------------

void GetSessionVarValues(TxQELService* s, const std::string& names, const std::string& defaults,
                         const std::string& separator, std::string& values) {
  if (!s) return values.clear();
  xQELAdministration_GetSessionVarValues(Ctx(*s), s->Get_xQELSessionID(), names, values, defaults, separator);
}

bool SetSessionVarValues(TxQELService* s, const std::string& names, const std::string& values,
                         const std::string& separator) {
  if (!s) return false;
  return xQELAdministration_SetSessionVarValues(Ctx(*s), s->Get_xQELSessionID(), names, values, separator, false);
}

void GetSessionVarValuesList(TxQELService* s, const Strings& names, const Strings& defaults, Strings& values) {
  if (!s) return values.clear();
  xQELAdministration_GetSessionVarValuesList(Ctx(*s), s->Get_xQELSessionID(), names, values, defaults);
}

bool SetSessionVarValuesList(TxQELService* s, const Strings& names, const Strings& values, int* errorCode) {
  // errorCode may be null, so it is preset only when given. The -5 then stands for a missing
  // service, as in GetUserIDs.
  if (errorCode) *errorCode = -5;
  if (!s) return false;
  return xQELAdministration_SetSessionVarValuesList(Ctx(*s), s->Get_xQELSessionID(), names, values, errorCode);
}

void GetSessionIDsOfUser(TxQELService* s, const std::string& userId, std::string& sessionIds) {
  if (!s) return sessionIds.clear();
  int dropped = 0;
  sessionIds = xQELAdministration_GetSessionID(Ctx(*s), userId, dropped);
}

void Register_SessionVar_ActionOnDelete(const std::string& key, const std::string& application,
                                        const std::string& arguments) {
  xQELAdministration_Register_SessionVar_ActionOnDelete(key, application, arguments);
}

// Goes from the service's session to its user, from the user to the ids of that user's sessions,
// and reads the same names in each of them. separator divides the values of one session, ";"
// divides the sessions: with separator "|" two sessions give "a|b;c|d". A separator other than ";"
// keeps the two levels apart.
void GetSessionVarValuesOfUser(TxQELService* s, const std::string& names, const std::string& defaults,
                               const std::string& separator, std::string& result) {
  result.clear();
  if (!s) return;
  int error = 0;
  std::string userId, sessions;
  GetUserID(s, error, userId);
  GetSessionIDsOfUser(s, userId, sessions);
  Strings parts;
  for (const auto& session : Items(sessions)) {
    std::string values;
    xQELAdministration_GetSessionVarValues(Ctx(*s), session, names, values, defaults, separator);
    // A session with an empty text still adds its item, so the nth item belongs to the nth session
    // in the list.
    parts.push_back(values);
  }
  result = JStringListToStr(parts, ";");
}

// ---- routines with logic -------------------------------------------------------------------

void SetSessionProfile(TxQELApplicationConnection* connection, TxQELService* s, int& error,
                       const std::string& profileIds, const std::string& language, const std::string& country,
                       bool storeForUser) {
  // A missing connection, a missing service or an empty profile list ends the call with nothing
  // changed, error included.
  if (!connection || !s || profileIds.empty()) return;
  connection->Set_xQELProfileIDs(profileIds);
  connection->Set_xQELLanguage(language);
  connection->Set_xQELCountry(country);
  if (storeForUser) SetUserProfileIDs(s, error, profileIds);
  // This call takes the whole set of request values, so session id, runtime modus and date are
  // read from the service and handed back, while profile ids, language and country are the new
  // ones.
  s->Set_SessionID_ProfileIDs_Language_EtcEx(s->Get_xQELSessionID(), profileIds, language, country,
                                             s->Get_xQELRuntimeModus(), s->Get_xQELDateTime());
}

// Positions count from 1; an n below 1 or an empty list gives -2 and leaves item alone. error is
// not written otherwise, so the caller must come in with 0 to read it as success, as
// CreateUserFromTemplate does.
void GetNthProfileID(int& error, const std::string& list, int n, std::string& item) {
  if (list.empty() || n < 1) {
    error = -2;
    return;
  }
  item = JGetNthItemW(list, n, ";");
}

// Creates one new profile, copies the templates into it, creates the user with that profile in
// front of the further ones, then writes comment and identification. With template "12", further
// ids "7;3" and a new profile 40, the user's chain is "40;7;3". newUserId is written only after
// the last step has succeeded, so on failure it keeps the caller's text.
void CreateUserWithProfiles(TxQELService* s, int& error, const std::string& username, const std::string& password,
                            const std::string& templateProfileIds, const std::string& furtherProfileIds,
                            const std::string& comment, const std::string& identificationPrefix,
                            std::string& newUserId) {
  if (!s) return;
  std::string newProfileId, newUser;
  // The lock is released after the try block and in its handler. Code inside must therefore leave
  // by a flag or by nesting, as it does with stopped; a plain return there would keep the tables
  // locked.
  UserProfile_LockTables(s, true);
  try {
    // Called after each step: on an error it deletes the profile and the user made so far and
    // returns true. It captures by reference, so it sees the ids as they are at the call, and an
    // id still empty means that there is nothing to delete. The deletions report into ignored, so
    // the caller gets the code of the step that failed.
    auto failed = [&] {
      if (error == 0) return false;
      int code = error, ignored = 0;
      if (!newProfileId.empty()) DeleteProfileID(s, ignored, newProfileId);
      if (!newUser.empty()) DeleteUser(s, ignored, newUser);
      error = code;
      return true;
    };
    bool stopped = false;
    for (const std::string& item : xqel::Split(templateProfileIds, ";")) {
      // The first empty item ends the copying: "12;;7" copies 12 alone, and an empty text creates
      // no profile at all.
      if (item.empty()) break;
      // Only the first template creates the profile; later ones are copied into the same one, in
      // list order.
      if (newProfileId.empty()) {
        CreateProfileID(s, error, newProfileId);
        if ((stopped = failed())) break;
      }
      CopyProfileID(s, error, item, newProfileId);
      if ((stopped = failed())) break;
    }
    if (!stopped) {
      // The user's own profile goes to the front, where a search along the chain meets it first.
      // Without a template the chain is just the further ids.
      std::string chain = newProfileId.empty() ? furtherProfileIds : newProfileId + ";" + furtherProfileIds;
      CreateUser(s, error, username, password, chain, newUser);
      if (!failed()) {
        SetProfileValues_UserID(s, error, newUser, "sysProfileComment", comment, "@;@;");
        if (!failed()) {
          // The identification holds the new user's id, so it cannot be written before CreateUser
          // has returned one: prefix "shop" and user 57 give "shop|57".
          SetProfileValues_UserID(s, error, newUser, "sysProfileIdentification",
                                  identificationPrefix + "|" + newUser, "@;@;");
          if (!failed()) newUserId = newUser;
        }
      }
    }
  } catch (...) {
    UserProfile_LockTables(s, false);
    throw;
  }
  UserProfile_LockTables(s, false);
}

// Finds the template user by name and password and splits that user's chain: the first profile is
// copied for the new user, the others are shared. With the chain "12;7;3" own is "12" and further
// is "7;3", so the new user has a copy of 12 and the same 7 and 3.
void CreateUserFromTemplate(TxQELService* s, int& error, const std::string& username, const std::string& password,
                            const std::string& templateUsername, const std::string& templatePassword,
                            const std::string& comment, const std::string& identificationPrefix,
                            std::string& newUserId) {
  newUserId.clear();
  if (!s) return;
  std::string templateId, chain, own;
  GetUserID_FromUsernamePassword(s, error, templateUsername, templatePassword, templateId);
  if (error != 0) return;
  GetUserProfileIDs_UserID(s, error, templateId, chain);
  if (error != 0) return;
  // error is 0 at this point, so a nonzero code after the call means an empty chain: a template
  // user without profiles stops the creation with -2.
  GetNthProfileID(error, chain, 1, own);
  if (error != 0) return;
  // No ";" means a single profile and nothing to share; the + 1 skips the ";" itself.
  auto semicolon = chain.find(';');
  std::string further = semicolon == std::string::npos ? std::string() : chain.substr(semicolon + 1);
  CreateUserWithProfiles(s, error, username, password, own, further, comment, identificationPrefix, newUserId);
}

// Two ways lead to the candidates. If the profile value "txtCountryLangKeys" lists ids, these are
// taken, filtered by value unless value is empty. Otherwise the profiles are searched for key and
// value, and the hits are sifted by where they stand in the users' chains. markSecondary has an
// effect on the second way only.
void GetCandidateProfileIDs(TxQELService* s, int& error, const std::string& key, const std::string& value,
                            bool markSecondary, Strings& candidates) {
  error = -5;
  if (!s) return;
  std::string listed;
  GetProfileValues(s, error, "txtCountryLangKeys", "", "@;@;", listed);
  if (!listed.empty()) {
    candidates = Items(listed);
    if (value.empty()) return;
    Strings kept;
    bool allRead = true;
    for (const auto& id : candidates) {
      std::string v;
      GetProfileValues_ProfileID(s, error, id, key, "", "@;@;", v);
      if (error != 0) {
        // One profile that cannot be read gives up the whole list instead of shortening it; the
        // search below then decides.
        allRead = false;
        break;
      }
      // An exact comparison, so upper and lower case differ.
      if (v == value) kept.push_back(id);
    }
    if (allRead) {
      // kept may be empty, and that is still a success with error 0; callers have to test the list
      // as well as the code.
      candidates = kept;
      error = 0;
      return;
    }
  }
  std::string ids;
  GetProfileAllProfileIDs(s, error, key, value, "", "", "@;@;", ids);
  if (error != 0 || ids.empty()) return;
  candidates = Items(ids);
  // Text order, so "10" stands before "9". SwitchToProfileByValue compares the ids as numbers
  // itself.
  std::sort(candidates.begin(), candidates.end());
  Strings users;
  GetUserIDs(s, error, users);
  // 1 marks an id that is the first candidate in some user's chain, 2 one found only behind
  // another candidate. Take candidates 3, 5 and 8 and the chains "5;3" and "5". With markSecondary
  // 5 gets 1, 3 gets 2 and 8 no mark, so 3 is dropped and 5 and 8 stay. Without it just 5 is
  // marked, and it alone stays.
  std::map<std::string, int> marks;
  for (const auto& user : users) {
    std::string chain;
    GetUserProfileIDs_UserID(s, error, user, chain);
    if (error != 0) return;
    bool first = true;
    for (const auto& id : Items(chain)) {
      // Ids that are no candidates are passed over and do not use up the first place.
      if (!Contains(candidates, id)) continue;
      if (!markSecondary) {
        marks[id] = 1;
        break;
      }
      if (first) {
        marks[id] = 1;
        first = false;
      } else if (!marks.count(id)) {
        // Only an unmarked id gets 2, while a first place above turns a 2 into 1. The marks
        // therefore do not depend on the order of the users.
        marks[id] = 2;
      }
    }
  }
  std::erase_if(candidates, [&](const std::string& id) {
    auto it = marks.find(id);
    // The modes treat unmarked ids in opposite ways: with markSecondary a profile found in no
    // chain stays, without it such a profile goes.
    return markSecondary ? (it != marks.end() && it->second == 2) : it == marks.end();
  });
  error = 0;
}

// Fills two parallel texts: item n of the ids belongs to item n of the values. The order is built
// in steps, each overriding the one before: by value, preferred ids to the front, ids with "-" to
// the back, the user's current profile first. With value order 4, 7, 9, 2, preference "9;-4;2" and
// current 7, the ids go to 9, 2, 4, 7, then 9, 2, 7, 4, and end as 7, 9, 2, 4. On failure
// valuesText is empty and profileIdsText unchanged.
void GetSelectableProfilesText(TxQELService* s, int& error, const std::string& key, std::string& profileIdsText,
                               bool markSecondary, const std::string& separator, const std::string& preference,
                               std::string& valuesText) {
  error = -5;
  valuesText.clear();
  if (!s) return;
  Strings candidates;
  GetCandidateProfileIDs(s, error, key, "", markSecondary, candidates);
  if (error != 0) return;
  std::string chain;
  GetUserProfileIDs(s, error, chain);
  if (error != 0) return;
  // The first id of the user's chain that is also a candidate. It stays empty when there is none,
  // and then no entry is lifted at the end.
  std::string current;
  for (const auto& id : Items(chain)) {
    if (Contains(candidates, id)) {
      current = id;
      break;
    }
  }
  struct Entry {
    std::string value, id;
  };
  std::vector<Entry> entries;
  for (const auto& id : candidates) {
    std::string v;
    GetProfileValues_ProfileID(s, error, id, key, "", separator, v);
    // One failed read ends the call, so a shortened list is never passed off as the full one.
    if (error != 0) return;
    entries.push_back({v, id});
  }
  // Values that begin with "[" come after the others; else case-insensitive text order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    bool ab = !a.value.empty() && a.value[0] == '[', bb = !b.value.empty() && b.value[0] == '[';
    // In plain text order "[" comes before the lower-cased letters, so these values need a rule of
    // their own to stand behind them. Empty values skip the rule and come first by the text
    // comparison. Equal values keep the order of the candidates, as the sort is stable.
    if (!a.value.empty() && !b.value.empty() && ab != bb) return bb;
    return xqel::Utf8Lower(a.value) < xqel::Utf8Lower(b.value);
  });
  // The callers start at 1, because entry 0 is already in front. An id that is not found changes
  // nothing.
  auto moveToFront = [&](const std::string& id, std::size_t from) {
    for (std::size_t i = from; i < entries.size(); ++i) {
      if (entries[i].id == id) {
        // Copied before the erase, which shifts the later entries and would leave a reference
        // pointing at the wrong one.
        Entry e = entries[i];
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        entries.insert(entries.begin(), e);
        return;
      }
    }
  };
  Strings prefs = Items(preference);
  // Each hit goes to the very front, so walking backwards keeps the written order: for "9;2" first
  // 2 is moved, then 9 before it. Items with "-" wait for the next loop.
  for (auto it = prefs.rbegin(); it != prefs.rend(); ++it)
    if ((*it)[0] != '-') moveToFront(*it, 1);
  for (const auto& p : prefs) {
    if (p[0] != '-') continue;
    std::string id = p.substr(1);
    // The last entry is left out because it is already at the end. The bound is written as i + 1
    // because size() - 1 would wrap round to a huge number on an empty list.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
      if (entries[i].id == id) {
        Entry e = entries[i];
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        entries.push_back(e);
        break;
      }
    }
  }
  // Comes last so that the current profile wins over the preference, even over a "-" before its
  // own id.
  if (!current.empty()) moveToFront(current, 1);
  Strings values, ids;
  for (const auto& e : entries) {
    values.push_back(e.value);
    ids.push_back(e.id);
  }
  valuesText = JStringListToStr(values, separator);
  profileIdsText = JStringListToStr(ids, separator);
  error = 0;
}

void GetSelectableProfiles(TxQELService* s, int& error, const std::string& key, Strings& values, Strings& profileIds,
                           bool markSecondary, const std::string& preference) {
  std::string idsText, valuesText;
  GetSelectableProfilesText(s, error, key, idsText, markSecondary, kValueSeparator, preference, valuesText);
  if (error != 0) return;
  // No id is empty, so an empty ids text means that there are no entries. The values text cannot
  // tell this, since a single entry may have an empty value; both lists therefore go by the ids.
  // On an error neither list is touched.
  profileIds = idsText.empty() ? Strings() : xqel::Split(idsText, kValueSeparator);
  values = profileIds.empty() ? Strings() : xqel::Split(valuesText, kValueSeparator);
}

void SwitchToProfileByValue(TxQELService* s, TxQELApplicationConnection* connection, int& error,
                            const std::string& key, const std::string& value, bool markSecondary, bool resetLanguage,
                            bool storeForUser) {
  error = -5;
  if (!s) return;
  Strings candidates;
  GetCandidateProfileIDs(s, error, key, value, markSecondary, candidates);
  // Finding no candidate ends the call with error 0 and no switch.
  if (error != 0 || candidates.empty()) return;
  std::string chosen = candidates.front();
  // Of several candidates the one with the highest number wins: of "10" and "9" it is 10. An id
  // that is no number counts as 0, and the >= below lets the later of two equal ones win.
  long long best = xqel::StrToIntDef(chosen, 0);
  for (const auto& id : candidates) {
    long long n = xqel::StrToIntDef(id, 0);
    if (n >= best) {
      best = n;
      chosen = id;
    }
  }
  SwitchProfileID(s, connection, error, key, chosen, resetLanguage, storeForUser);
}

// Finds the profile that has to make room: the first one in the user's chain that the search for
// key also returns. If the chain is "12;7;3" and the search returns 7 and 3, then 7 is replaced
// while 12 and 3 stay. If the chain has no such profile, nothing changes and error is 0.
void SwitchProfileID(TxQELService* s, TxQELApplicationConnection* connection, int& error, const std::string& key,
                     const std::string& newProfileId, bool resetLanguage, bool storeForUser) {
  if (!s) return;
  std::string all;
  GetProfileAllProfileIDs(s, error, key, "", "", "", "@;@;", all);
  if (error != 0 || all.empty()) return;
  Strings holders = Items(all);
  std::string chain;
  GetUserProfileIDs(s, error, chain);
  if (error != 0) return;
  for (const auto& id : Items(chain)) {
    if (Contains(holders, id)) {
      ReplaceProfileID(s, connection, error, id, newProfileId, resetLanguage, storeForUser);
      return;
    }
  }
}

// Exchanges one id in the chain and keeps its place: "12;7;3" with 7 replaced by 20 becomes
// "12;20;3". The new chain is stored first, for the user or for the session alone, and only then
// do the connection and the service take it over.
void ReplaceProfileID(TxQELService* s, TxQELApplicationConnection* connection, int& error,
                      const std::string& oldProfileId, const std::string& newProfileId, bool resetLanguage,
                      bool storeForUser) {
  if (!s) return;
  std::string chain;
  GetUserProfileIDs(s, error, chain);
  if (error != 0) return;
  // Split is used here, not Items, since the list is joined again and the chain should not lose
  // empty items on the way.
  Strings items = xqel::Split(chain, ";");
  auto it = std::find(items.begin(), items.end(), oldProfileId);
  // Only the first occurrence is exchanged. An old id that is not in the chain leaves it as it
  // was, and the unchanged chain is still stored.
  if (it != items.end()) *it = newProfileId;
  std::string newChain = JStringListToStr(items, ";");
  if (storeForUser)
    SetUserProfileIDs(s, error, newChain);
  else
    SetUserProfileIDs_SessionOnly(s, error, newChain);
  // A chain the kernel did not keep (a full disk) would hold for this request
  // only: the request and the session stay as they were.
  if (error != 0) return;
  if (connection) connection->Set_xQELProfileIDs(newChain);
  // Has to come before the language is read: GetProfileValues looks the values up with the
  // service's profile ids, which must be the new chain by then. Language and country are still the
  // old ones here.
  s->Set_SessionID_ProfileIDs_Language_EtcEx(s->Get_xQELSessionID(), newChain, s->Get_xQELLanguage(),
                                             s->Get_xQELCountry(), s->Get_xQELRuntimeModus(), s->Get_xQELDateTime());
  if (resetLanguage) {
    std::string values;
    GetProfileValues(s, error, "sysPreferredLanguage@;@;usrCountry", "ENGB@;@;WW", "@;@;", values);
    Strings parts = xqel::Split(values, "@;@;");
    // JListItem counts from 0, unlike the positions in GetNthProfileID. The items follow the order
    // of the names: language, then country.
    std::string language = JListItem(parts, 0), country = JListItem(parts, 1);
    if (connection) {
      connection->Set_xQELLanguage(language);
      connection->Set_xQELCountry(country);
    }
    // A second call is needed because the first one carried the old language and country.
    s->Set_SessionID_ProfileIDs_Language_EtcEx(s->Get_xQELSessionID(), s->Get_xQELProfileIDs(), language, country,
                                               s->Get_xQELRuntimeModus(), s->Get_xQELDateTime());
  }
  // Runs with or without resetLanguage, but only once the new chain has been stored; after a
  // failed store the session keeps its additional information.
  QEL3Utils::ClearAdditionalSessionInfo(s);
}

}  // namespace QEL3ProfileUtils
