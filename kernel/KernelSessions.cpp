// Sessions: login, the session check with its time-out, the lookups between
// users and sessions, and the clean-up of expired sessions.
#include <algorithm>
#include <map>

#include "framework/Clock.h"
#include "framework/DatabaseBusy.h"
#include "framework/Password.h"
#include "framework/StringLists.h"
#include "framework/TableCache.h"
#include "framework/Text.h"
#include "framework/Unicode.h"
#include "framework/Trace.h"
#include "kernel/QEL3KernelV1.h"
#include "kernel/portal/PortalUserFields.h"

namespace {

// The rows and the cached sessions keep date and time as separate texts in the forms made by this
// function and the next. The time-out checks compare against the same two forms, so a change of
// format here would also affect every row already stored.
std::string Today() { return xQELDateToStr(xqel::GetClock().Now()); }
std::string NowTime() { return xQELTimeToStr(xqel::GetClock().Now()); }

// Session rows as last read, valid until this process commits S_SESSION again
// (a page's requests between two writes of the last visit read it once).
xqel::TableCache<TxQELActualSession>& SessionRows() {
  // The function-local static makes one cache for the whole process, built at the first call and
  // shared by all service objects.
  static xqel::TableCache<TxQELActualSession> cache(4096);
  return cache;
}

}  // namespace

// The first character of an ID tells whether it was made while sessions do not expire. With a
// negative time-out it is overwritten by the permanent prefix; otherwise it is drawn again from A
// to Z until it differs from that prefix, so an expiring session never looks permanent. No row is
// stored here: CreateSession does that with the ID returned.
std::string TQEL3KernelV1Service::NewSessionID() {
  std::string id = JUniqueString();
  if (xQELSessionID_TimedOut_inMSec() < 0) {
    id[0] = _xQELSessionID_PermanentPrefixW;
  } else {
    while (id[0] == _xQELSessionID_PermanentPrefixW) id[0] = static_cast<char>('A' + xqel::RandomBelow(26));
  }
  SessionOutcome = soNewSessionID;
  return id;
}

// Looks up the owner in the table, past both caches. The memo is overwritten on a miss too, with
// an empty user; LiveSessionOfUser ignores a memo for an empty user, so that entry is never taken
// for an answer.
bool TQEL3KernelV1Service::UserOfSession(const std::string& sessionId, std::string& userId) {
  auto& rows = DM().DS_S_SESSION.Open("SELECT USERID_ FROM S_SESSION WHERE SESSIONID_=:p1", {sessionId});
  bool found = !rows.IsEmpty();
  userId = found ? rows.FieldByName("USERID_").AsString() : std::string();
  MemoUserID = userId;
  MemoSessionID = sessionId;
  return found;
}

// Fills s from the process-wide row cache or, failing that, from the table. It does not check the
// time-out; that is left to CheckSession.
bool TQEL3KernelV1Service::ReadSession(const std::string& sessionId, TxQELActualSession& s) {
  const std::string file = DM().DS_S_SESSION.xQELDataConnection->DatabaseFile();
  // The generation is taken before the query. If S_SESSION is committed between the two, the row
  // is kept under the older generation and is read anew next time, instead of passing as current.
  const std::uint64_t generation = xqel::TableGeneration(file, "S_SESSION");
  // The database file is part of the key, so equal session IDs in two databases do not share an
  // entry.
  if (!SessionRows().Find(file + '\x1f' + sessionId, generation, s)) {
    auto& rows = DM().DS_S_SESSION.Open(
        "SELECT USERID_, STARTDATE_, STARTTIME_, LASTVISITDATE_, LASTVISITTIME_ FROM S_SESSION WHERE SESSIONID_=:p1",
        {sessionId});
    // A missing session leaves s and the memo as they were and is not cached, so a session created
    // a moment later is found.
    if (rows.IsEmpty()) return false;
    s.SessionID = sessionId;
    s.UserID = rows.FieldByName("USERID_").AsString();
    s.StartDate = rows.FieldByName("STARTDATE_").AsString();
    s.StartTime = rows.FieldByName("STARTTIME_").AsString();
    s.LastVisitDate = rows.FieldByName("LASTVISITDATE_").AsString();
    s.LastVisitTime = rows.FieldByName("LASTVISITTIME_").AsString();
    // Inside a transaction the row may hold changes that are not committed and could still be
    // rolled back, so it is used for this call but not kept for others.
    if (!DM().DS_S_SESSION.xQELDataConnection->InTransaction())
      SessionRows().Keep(file + '\x1f' + sessionId, generation, s);
  }
  MemoUserID = s.UserID;
  MemoSessionID = sessionId;
  return true;
}

// Gives one session of the user, the memo first. A memo with an empty session ID does not count as
// an answer, so a user who had no session is looked up again. The memo path does not check the
// time-out.
bool TQEL3KernelV1Service::LiveSessionOfUser(const std::string& userId, std::string& sessionId) {
  if (!userId.empty() && MemoUserID == userId && !MemoSessionID.empty()) {
    sessionId = MemoSessionID;
    return true;
  }
  sessionId.clear();
  if (!userId.empty()) {
    std::string live = LiveSessionsOfUser(userId);
    // The list is in rowid order, so the first entry is the live session with the lowest rowid:
    // "A;B" gives "A". Without a semicolon, find returns npos and substr takes the whole text,
    // which also covers the empty list.
    sessionId = live.substr(0, live.find(';'));
  }
  MemoUserID = userId;
  MemoSessionID = sessionId;
  return !sessionId.empty();
}

// Returns the user's unexpired session IDs joined by semicolons, or an empty text. Expired rows
// are only skipped here; CmdKernelCleanupThreadStart deletes them.
std::string TQEL3KernelV1Service::LiveSessionsOfUser(const std::string& userId) {
  if (userId.empty()) return {};
  long long timeout = xQELSessionID_TimedOut_inMSec();
  std::string cutDate, cutTime;
  xQELGetNowInvalidDateTime(timeout, cutDate, cutTime);
  auto& rows = DM().DS_S_SESSION.Open(
      "SELECT SESSIONID_, LASTVISITDATE_, LASTVISITTIME_ FROM S_SESSION WHERE USERID_=:p1 ORDER BY rowid", {userId});
  std::vector<std::string> live;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    // A negative time-out means sessions do not expire, so the last visit is then not looked at
    // and each row counts as live.
    if (timeout >= 0 && xQELIsTimedOut(rows.FieldByName("LASTVISITDATE_").AsString(),
                                       rows.FieldByName("LASTVISITTIME_").AsString(), cutDate, cutTime))
      continue;
    live.push_back(rows.FieldByName("SESSIONID_").AsString());
  }
  return JStringListToStr(live, ";");
}

void TQEL3KernelV1Service::TouchSession(const std::string& sessionId) {
  std::string date = Today(), time = NowTime();
  // The visit time only keeps the session alive: a request that reads must
  // not fail because it cannot be written (a full disk), and a write of the
  // request fails on its own with its message.
  // Nor may it wait for another program that holds the kernel database (a
  // maker's update): the visit is left out then, the next page writes it.
  try {
    // The short wait has to be in force before the transaction begins, and it ends with the try
    // block, so later statements of the request wait as usual again.
    xqel::TxQELShortLockWait briefly(xqel::kBookkeepingLockWaitMs);
    TxQELTransaction t(DM().xQELDataConnection);
    xQELExecuteSQL(DM().DS_S_SESSION,
                   "UPDATE S_SESSION SET LASTVISITDATE_=:p1, LASTVISITTIME_=:p2 WHERE SESSIONID_=:p3",
                   {date, time, sessionId});
    t.Commit();
  } catch (const xqel::SqlError& e) {
    xQELDS(std::string("QEL3KernelV1: a session visit was not stored: ") + e.what(), 3);
    // Returning here leaves the cached last visit at its old value. The next CheckSession then
    // still sees an old visit and tries the write again.
    return;
  }
  TxQELActualSession s;
  // The cached copy follows only after the commit, and only if there is one; without this,
  // CheckSession would go on measuring the time-out from the former visit.
  if (xQELServerCache_GetActualSessionID(ServerObject(), sessionId, s)) {
    s.LastVisitDate = date;
    s.LastVisitTime = time;
    xQELServerCache_SetActualSessionID(ServerObject(), s);
  }
}

// Stores a session under an ID the caller has chosen. A duplicate ID leaves as an exception like
// any other failure, and CmdSetSessionID relies on that to detect a login running at the same
// time.
void TQEL3KernelV1Service::CreateSession(const std::string& sessionId, const std::string& userId) {
  std::string date = Today(), time = NowTime();
  try {
    TxQELTransaction t(DM().xQELDataConnection);
    xQELExecuteSQL(DM().DS_S_SESSION,
                   "INSERT INTO S_SESSION (SESSIONID_, USERID_, STARTDATE_, STARTTIME_, LASTVISITDATE_, "
                   "LASTVISITTIME_) VALUES (:p1,:p2,:p3,:p4,:p5,:p6)",
                   {sessionId, userId, date, time, date, time});
    t.Commit();
  } catch (...) {
    // A session that could not be stored (a full disk, another program's
    // lock) is none: the browser keeps no cookie for it, and its next page
    // makes a session anew.
    SessionOutcome = soUnknownSession;
    throw;
  }
  // Cached only after the commit, so a session that failed to be stored is never found in the
  // cache. CheckSession reads this entry back right after creating a session.
  xQELServerCache_SetActualSessionID(ServerObject(), {sessionId, userId, date, time, date, time});
}

void TQEL3KernelV1Service::RebindSession(const std::string& sessionId, const std::string& userId,
                                         const std::string& username) {
  std::string date = Today(), time = NowTime();
  TxQELTransaction t(DM().xQELDataConnection);
  xQELExecuteSQL(DM().DS_S_SESSION,
                 "UPDATE S_SESSION SET USERID_=:p1, LASTVISITDATE_=:p4, LASTVISITTIME_=:p5 WHERE SESSIONID_=:p6",
                 {userId, date, time, sessionId});
  t.Commit();
  TxQELActualSession s{sessionId, userId, date, time, date, time};
  TxQELActualSession old;
  // The UPDATE leaves the start columns alone, so the start is carried over from the former entry;
  // only the user and the last visit change.
  if (xQELServerCache_GetActualSessionID(ServerObject(), sessionId, old)) {
    s.StartDate = old.StartDate;
    s.StartTime = old.StartTime;
  }
  xQELServerCache_SetActualSessionID(ServerObject(), s);
  // The request's credentials cache learns the user name, never a password.
  xQELServerCache_SetUsernamePassword(ServerObject(), sessionId, true, ciUsername, username, {});
}

// Asks the server cache first, then the table. A session found in the table is put in the cache,
// so that a TouchSession that follows has an entry to update.
bool TQEL3KernelV1Service::SessionExists(const std::string& sessionId) {
  TxQELActualSession s;
  if (xQELServerCache_GetActualSessionID(ServerObject(), sessionId, s)) return true;
  std::string userId;
  if (!UserOfSession(sessionId, userId)) return false;
  if (ReadSession(sessionId, s)) xQELServerCache_SetActualSessionID(ServerObject(), s);
  return true;
}

// Finds a user in one of three ways: by name and password if either is given, else from the cached
// user data, else by the userId passed in. userId is therefore both input and output, and is
// cleared before a search by credentials so that a failed one leaves no earlier user in it.
void TQEL3KernelV1Service::LookUpUser(const std::string& username, const std::string& password, std::string& userId,
                                      std::string& profileIds, std::string& groupName, bool& individual) {
  profileIds.clear();
  groupName.clear();
  individual = false;
  bool found = false;
  bool fromCache = false;
  auto searchByCredentials = [&] {
    // Users are found by name; the password is verified against the salted hash.
    auto& rows = DM().DS_U_USER.Open("SELECT rowid AS ROWID_, USERID_, PROFILEIDS_, USERGROUPNAME_, PASSWORD_ "
                                     "FROM U_USER WHERE " +
                                         NameKeyOf("USERNAME_") + "=:p1 ORDER BY rowid",
                                     {xqel::unicode::NameKey(username)});
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const std::string stored = rows.FieldByName("PASSWORD_").AsString();
      // Several rows may share a name. The first one in rowid order whose password verifies wins:
      // if rows 3 and 8 match the name and only row 8 verifies, row 8 is the user.
      if (!xQELPassword_Verify(password, stored)) continue;
      userId = rows.FieldByName("USERID_").AsString();
      profileIds = rows.FieldByName("PROFILEIDS_").AsString();
      groupName = rows.FieldByName("USERGROUPNAME_").AsString();
      long long rowid = rows.FieldByName("ROWID_").AsInteger();
      // A database from before the empty password was stored as none learns it
      // at the first match, so later checks of this user derive no key.
      if (password.empty() && !stored.empty())
        xQELExecuteSQL(DM().DS_U_USER, "UPDATE U_USER SET PASSWORD_='' WHERE rowid=:p1", {rowid});
      // A matching row without a user ID is given one now, because sessions refer to users by that
      // ID.
      if (userId.empty()) userId = AssignUserIdToRow(rowid);
      return true;
    }
    return false;
  };
  if (!JIsWhiteW(username) || !JIsWhiteW(password)) {
    userId.clear();
    found = searchByCredentials();
  } else {
    TxQELActualUserData cached;
    // A cached answer skips the profile reading below, so individual stays false in that case.
    if (xQELServerCache_GetActualUserData(ServerObject(), cached)) {
      userId = cached.UserID;
      profileIds = cached.ProfileIDs;
      groupName = cached.GroupName;
      found = fromCache = true;
    } else if (!userId.empty()) {
      auto& rows =
          DM().DS_U_USER.Open("SELECT PROFILEIDS_, USERGROUPNAME_ FROM U_USER WHERE USERID_=:p1", {userId});
      found = !rows.IsEmpty();
      if (found) {
        profileIds = rows.FieldByName("PROFILEIDS_").AsString();
        groupName = rows.FieldByName("USERGROUPNAME_").AsString();
      }
    } else {
      // With no credentials, no cached data and no userId, the search runs with the blank name and
      // password, and can only match a row stored that way.
      found = searchByCredentials();
    }
  }
  if (!fromCache) {
    // The lines below need a user, so Refuse must not return. CheckSession counts on the same.
    if (!found) Refuse(soNoSuchUser, "No user matches the credentials");
    int code = 0;
    // The default "0" makes a profile chain without this value not individual, and a non-zero code
    // has the same effect.
    auto v = ReadValues("sysPrivilege_GetProfileValue", profileIds, JStrToStringList(profileIds, ";"),
                        {"sysUserIsIndividual"}, {"0"}, code);
    individual = code == 0 && !v.empty() && v[0].Value == "1";
    if (individual) {
      std::string session;
      if (LiveSessionOfUser(userId, session)) {
        auto chain = ReadSessionVars(session, {kSessionOnlyProfileIDs}, {});
        // ReadSessionVars returns no entries for a blank session ID and otherwise one per key,
        // empty if nothing is stored. Both cases have to leave the user's own chain in place.
        if (!chain.empty() && !chain[0].empty()) profileIds = chain[0];
      }
    }
    // Stored after the session's chain has been applied, so a later lookup from the cache gets the
    // chain in effect, not the one in the user's row.
    xQELServerCache_SetActualUserData(ServerObject(), {userId, profileIds, groupName});
  }
  if (JIsWhiteW(groupName)) groupName.clear();
}

// Settles which session and user a request runs under. All four parameters may change: an unknown
// session can be replaced by a new one, and the credentials by the configured ones. Without
// credentials the time-out is checked and the visit noted; with them the user is looked up and the
// session bound to that user, without a time-out check.
void TQEL3KernelV1Service::CheckSession(std::string& username, std::string& password, std::string& userId,
                                        std::string& sessionId) {
  userId.clear();
  TxQELActualSession s;
  bool known = xQELServerCache_GetActualSessionID(ServerObject(), sessionId, s);
  if (!known && ReadSession(sessionId, s)) {
    known = true;
    xQELServerCache_SetActualSessionID(ServerObject(), s);
  }
  if (!known) {
    if (!xQELSessionID_IgnoreInvalid()) Refuse(soUnknownSession, "Unknown session");
    sessionId = NewSessionID();
    // Name and password are replaced as a pair, even if only one is empty, so a given name is
    // never combined with the configured password. As both are references, the caller's later
    // LookUpUser uses the replacements too.
    if (username.empty() || password.empty()) {
      username = xQELSessionID_IgnoreInvalid_Username();
      password = xQELSessionID_IgnoreInvalid_Password();
    }
    std::string newUser, profileIds, groupName;
    bool individual = false;
    LookUpUser(username, password, newUser, profileIds, groupName, individual);
    CreateSession(sessionId, newUser);
    // Loads s from the entry CreateSession has just cached; the lines below read the user and last
    // visit from it.
    xQELServerCache_GetActualSessionID(ServerObject(), sessionId, s);
  }
  userId = s.UserID;
  if (JIsWhiteW(username) && JIsWhiteW(password)) {
    long long timeout = xQELSessionID_TimedOut_inMSec();
    const std::string today = Today(), now = NowTime();
    if (timeout >= 0) {
      bool valid = false;
      bool within = xQELDatesTimesWithin(s.LastVisitDate, s.LastVisitTime, today, now, timeout, valid);
      // Stored texts that do not form a valid date and time count as timed out, not as a fresh
      // visit.
      if (!within || !valid) Refuse(soTimedOut, "Session timed out");
    }
    // A visit is written at most once per second (or per hundredth of a short
    // time-out): a page's burst of requests then writes once, and the time-out
    // still counts from within that much of the last visit.
    const long long skipMs = timeout >= 0 ? std::min<long long>(1000, timeout / 100) : 1000;
    bool valid = false;
    // For a time-out of 30000 ms skipMs is min(1000, 300) = 300; for 1200000 ms it is min(1000,
    // 12000) = 1000. Under 100 ms the division gives 0, and without a time-out 1000 applies.
    bool recent = xQELDatesTimesWithin(s.LastVisitDate, s.LastVisitTime, today, now, skipMs, valid);
    // An unreadable last visit also leads to a write, which replaces it with a readable one. That
    // can occur only without a time-out, since the check above refuses it otherwise.
    if (!recent || !valid) TouchSession(sessionId);
    return;
  }
  std::string profileIds, groupName;
  bool individual = false;
  std::string found;
  LookUpUser(username, password, found, profileIds, groupName, individual);
  // A chain chosen for the session only, and the user information kept for
  // the session, belonged to the user it had: another user must not take
  // them over.
  if (found != s.UserID) {
    std::vector<std::string> keys{kSessionOnlyProfileIDs};
    keys.insert(keys.end(), xqel::portal::kKeptUserInfoVars.begin(), xqel::portal::kKeptUserInfoVars.end());
    // The values are all empty texts, which WriteSessionVars takes as deletions. This comes before
    // RebindSession: if it throws, the session still belongs to its former user and the new one
    // has not inherited anything.
    WriteSessionVars(sessionId, keys, std::vector<std::string>(keys.size()));
  }
  // This also writes the last visit, so no TouchSession is needed on this path.
  RebindSession(sessionId, found, username);
  userId = found;
}

// A profile chain without these values gives "ENGB" and "WW". If the read itself reports a
// non-zero code, both results are empty instead of the defaults.
void TQEL3KernelV1Service::ReadLanguageAndCountry(const std::string& profileIds, std::string& language,
                                                  std::string& country) {
  int code = 0;
  auto v = ReadValues("sysPrivilege_GetProfileValue", profileIds, JStrToStringList(profileIds, ";"),
                      {"sysPreferredLanguage", "usrCountry"}, {"ENGB", "WW"}, code);
  language = code == 0 && v.size() > 0 ? v[0].Value : std::string();
  country = code == 0 && v.size() > 1 ? v[1].Value : std::string();
}

// Runs the work to its end before writing the first unit, so a failure never leaves a half-filled
// answer.
void TQEL3KernelV1Service::AnswerSession(TxQELApplicationConnection& c, const std::function<TSessionAnswer()>& work) {
  try {
    TSessionAnswer a = work();
    c.XML_Write_ApplicationUnitWStr("SessionID", a.SessionID);
    c.XML_Write_ApplicationUnitWStr("ProfileIDs", a.ProfileIDs);
    c.XML_Write_ApplicationUnitWStr("Language", a.Language);
    c.XML_Write_ApplicationUnitWStr("Country", a.Country);
  } catch (const ExQELError&) {
    throw;
  } catch (const std::exception& e) {
    // Only the database errors of Oracle become answers; the rest leave the command.
    if (std::string_view(e.what()).substr(0, 4) != "ORA-") throw;
    c.XML_Write_ApplicationUnitBoolean("DBError", true);
    c.XML_Write_ApplicationUnitWStr("DBErrorMessage", e.what());
  }
}

// Login. The session ID comes from the first source that has one: a live session of an individual
// user, the ID handed over through xQELSessionID_For_atWindows_GetAndClear, then a new or the
// fixed desktop ID. An ID that already has a session is touched; otherwise a session is created.
void TQEL3KernelV1Service::CmdSetSessionID(TxQELApplicationConnection& c) {
  std::string username = c.XML_Read_ApplicationUnitWStr("Username");
  std::string password = c.XML_Read_ApplicationUnitWStr("Password");
  AnswerSession(c, [&] {
    TSessionAnswer a;
    std::string userId, groupName;
    bool individual = false;
    LookUpUser(username, password, userId, a.ProfileIDs, groupName, individual);
    ReadLanguageAndCountry(a.ProfileIDs, a.Language, a.Country);
    std::string& sessionId = a.SessionID;
    if (individual) LiveSessionOfUser(userId, sessionId);
    if (sessionId.empty()) sessionId = xQELSessionID_For_atWindows_GetAndClear();
    // The fixed ID is used only if the kernel database is a desktop one and multiple sessions are
    // switched off. All logins then share one session, which is why the ID may already exist
    // below.
    if (sessionId.empty()) {
      sessionId = (xQELMultipleSessionsWithDesktopDB() || !xQELKernelDBIsDesktop()) ? NewSessionID()
                                                                                     : xQELFixedDesktopSessionID();
    }
    requestSessionId_ = sessionId;
    if (SessionExists(sessionId)) {
      TouchSession(sessionId);
    } else {
      try {
        CreateSession(sessionId, userId);
      } catch (const xqel::DuplicateKeyError&) {
        // Another login made the shared session meanwhile: use it.
        std::string owner;
        // If there is no row for the ID after all, the duplicate key had another cause, and the
        // bare throw passes the original error on.
        if (!UserOfSession(sessionId, owner)) throw;
        TouchSession(sessionId);
      }
    }
    return a;
  });
}

// Answers with all live sessions of the user joined by semicolons, not just one, and with an empty
// text if there are none.
void TQEL3KernelV1Service::CmdGetSessionID(TxQELApplicationConnection& c) {
  std::string sessions = LiveSessionsOfUser(c.XML_Read_ApplicationUnitWStr("UserID"));
  requestSessionId_ = sessions;
  c.XML_Write_ApplicationUnitWStr("SessionID", sessions);
}

void TQEL3KernelV1Service::CmdGetProfileIDsAndLanguage(TxQELApplicationConnection& c) {
  std::string sessionId = c.XML_Read_ApplicationUnitWStr("SessionID");
  std::string username = c.XML_Read_ApplicationUnitWStr("Username");
  std::string password = c.XML_Read_ApplicationUnitWStr("Password");
  requestSessionId_ = sessionId;
  AnswerSession(c, [&] {
    TSessionAnswer a;
    std::string userId, groupName;
    bool individual = false;
    // This must come before LookUpUser, which without credentials needs the userId found here. It
    // may also replace the session ID, so the next line records the ID again.
    CheckSession(username, password, userId, sessionId);
    requestSessionId_ = a.SessionID = sessionId;
    LookUpUser(username, password, userId, a.ProfileIDs, groupName, individual);
    // A chain the session chose for itself only (a user whose choices are not
    // stored) is the chain of its requests until the next login.
    if (JIsWhiteW(username) && JIsWhiteW(password)) {
      auto chain = ReadSessionVars(sessionId, {kSessionOnlyProfileIDs}, {});
      if (!chain.empty() && !chain[0].empty()) a.ProfileIDs = chain[0];
    }
    ReadLanguageAndCountry(a.ProfileIDs, a.Language, a.Country);
    return a;
  });
}

// Only collects the actions; CmdKernelCleanupThreadStart sends them after its commit. The
// condition's placeholders must start at :p2, because :p1 is the action's key.
void TQEL3KernelV1Service::RunActionsOnDelete(const std::string& condition, const xqel::Params& params) {
  // Read what the registered actions need before the rows go.
  std::vector<TPendingAction> pending;
  for (const auto& action : xQELS_SESSION_S_SESSIONVAR_ActionsOnDelete()) {
    xqel::Params p = params;
    // The key goes in front of the caller's values: {cutDate, cutTime} becomes {key, cutDate,
    // cutTime}, matching :p1 to :p3.
    p.insert(p.begin(), action.Key);
    auto& rows = DM().DS_S_SESSIONVAR.Open(
        "SELECT ASESSIONVARVALUE_ FROM S_SESSIONVAR WHERE ASESSIONVARKEY_=:p1 AND SESSIONID_ IN "
        "(SELECT SESSIONID_ FROM S_SESSION WHERE " + condition + ")",
        p);
    for (rows.First(); !rows.Eof(); rows.Next())
      pending.push_back({action.Application, action.Arguments, rows.FieldByName("ASESSIONVARVALUE_").AsString()});
  }
  // Appended only once all reads have succeeded, so a failing read adds nothing from this call.
  pendingActions_.insert(pendingActions_.end(), pending.begin(), pending.end());
}

void TQEL3KernelV1Service::CmdKernelCleanupThreadStart(TxQELApplicationConnection&) {
  // A negative time-out means no session expires, so there is nothing to clean up.
  if (xQELSessionID_TimedOut_inMSec() < 0) return;
  std::string cutDate, cutTime;
  xQELGetNowInvalidDateTime(xQELSessionID_TimedOut_inMSec(), cutDate, cutTime);
  // Together the two conditions mean "last visit before the cut", and no row meets both, so no
  // action is queued twice. With the cut at noon on day 10, a visit on day 9 at 23:00 meets the
  // first, one on day 10 at 11:00 the second, and one at noon exactly stays.
  const std::string before = "LASTVISITDATE_ < :p2";
  const std::string sameDayBefore = "LASTVISITDATE_ = :p2 AND LASTVISITTIME_ < :p3";
  // Drops what an earlier run may have left behind if it ended with an exception.
  pendingActions_.clear();
  {
    // Collecting and deleting share one transaction, so a failure in any statement leaves sessions
    // and variables together.
    TxQELTransaction t(DM().xQELDataConnection);
    RunActionsOnDelete(before, {cutDate});
    RunActionsOnDelete(sameDayBefore, {cutDate, cutTime});
    // Variables go before sessions: the subselect finds them through the S_SESSION rows, and once
    // those were deleted the variables would stay behind without an owner.
    xQELExecuteSQL(DM().DS_S_SESSIONVAR,
                   "DELETE FROM S_SESSIONVAR WHERE SESSIONID_ IN (SELECT SESSIONID_ FROM S_SESSION WHERE "
                   "LASTVISITDATE_ < :p1)",
                   {cutDate});
    xQELExecuteSQL(DM().DS_S_SESSIONVAR,
                   "DELETE FROM S_SESSIONVAR WHERE SESSIONID_ IN (SELECT SESSIONID_ FROM S_SESSION WHERE "
                   "LASTVISITDATE_ = :p1 AND LASTVISITTIME_ < :p2)",
                   {cutDate, cutTime});
    xQELExecuteSQL(DM().DS_S_SESSION, "DELETE FROM S_SESSION WHERE LASTVISITDATE_ < :p1", {cutDate});
    xQELExecuteSQL(DM().DS_S_SESSION, "DELETE FROM S_SESSION WHERE LASTVISITDATE_ = :p1 AND LASTVISITTIME_ < :p2",
                   {cutDate, cutTime});
    t.Commit();
  }
  // The memo may name a session just deleted, and LiveSessionOfUser would return it without asking
  // the table.
  MemoUserID.clear();
  MemoSessionID.clear();
  // Sent only after the commit, so no lock is held while other applications answer, and no action
  // runs for a deletion that was rolled back.
  for (const auto& a : pendingActions_) {
    TxQELError err;
    // A failed send is logged and the loop goes on with the next action. It is not tried again,
    // because the variable it came from is already deleted.
    if (!SendXMLTo(a.application, &err, xQELSessionVarActionUnits(a.arguments, a.value)))
      xQELDS("QEL3KernelV1: action on a deleted session failed at " + a.application + ": " + err.Text, 3);
  }
  pendingActions_.clear();
}
