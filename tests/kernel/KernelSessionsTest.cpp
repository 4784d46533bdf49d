// Login, session check with time-out, re-binding, clean-up, and the session
// outcomes that reach the request as the no-authorisation error.
#include "framework/Password.h"
#include "framework/ServerObject.h"
#include "framework/Session.h"
#include "kernel/QEL3KernelV1.h"
#include "tests/kernel/KernelFixture.h"

using namespace std::chrono_literals;

namespace xqel::test {
namespace {

// Drives the life of a session through kernel commands: a login creates or reuses a row in
// S_SESSION, a check accepts it and moves its last visit, and a time-out or the clean-up ends it.
// Time moves by Advance, so the limits are tested without waiting. The tests compare the answer's
// error code and units with the rows left in the database, and the last ones follow the outcome
// into the cookie of a server object.
class SessionsTest : public KernelTest {};

TEST_F(SessionsTest, LoginTable) {
  struct Case {
    const char* user;
    const char* password;
    int error;  // 0: logged in
    const char* profileIds;
    const char* language;
  } cases[] = {
      {"ANNA", "anna", 0, "11;8;0", "ENGB"},  // stored as "Anna"
      {"anna", "anna", 0, "11;8;0", "ENGB"},
      {"Admin", "xqel-admin", 0, "10;1;8;0", "ENGB"},
      {"", "", 0, "13;2;8;0", "ENGB"},  // the anonymous user
      {"Anna", "ANNA", 4, "", ""},    // passwords keep their case
      {"Anna", "wrong", 4, "", ""},
      {"Nobody", "anna", 4, "", ""},
      {"Anna", "", 4, "", ""},
      {"Template", "", 4, "", ""},  // has no password at all
      {"Template", "!", 4, "", ""},
      {"' OR '1'='1", "' OR '1'='1", 4, "", ""},
  };
  for (const auto& c : cases) {
    // Counted before the call, so that an accepted login can be shown to add exactly one row and a
    // refused one none.
    long long before = Count("SELECT COUNT(*) FROM S_SESSION");
    Answer a = Kernel("SetSessionID", {{"Username", c.user}, {"Password", c.password}});
    EXPECT_EQ(a.Error(), c.error) << c.user;
    if (c.error == 0) {
      EXPECT_EQ(a.Unit("SessionID").size(), 33u) << c.user;
      EXPECT_EQ(a.Unit("ProfileIDs"), c.profileIds) << c.user;
      EXPECT_EQ(a.Unit("Language"), c.language) << c.user;
      EXPECT_EQ(a.Unit("Country"), "GB") << c.user;
      EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSION"), before + 1) << c.user;
    } else {
      EXPECT_FALSE(a.Has("SessionID")) << c.user;
      EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSION"), before) << "nothing written for " << c.user;
    }
  }
  // The stored name keeps its case; the row got its id at the first lookup.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_='Anna'"), 1);
  EXPECT_EQ(UserIdOf("Anna").size(), 33u);
}

TEST_F(SessionsTest, AnAnonymousUserStoredWithAHashLearnsItHasNoPassword) {
  // Kernel databases from before keep the anonymous user's empty password as a hash.
  const std::string hashOfEmpty =
      std::string("pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
                  "e12d6ee2a7f80bc47b634673234fab4f640358f056f5bf8d0e89a405c1afff86");
  // Guards the test's own data: if the text did not verify against this hash, the first login
  // below would fail for the wrong reason.
  ASSERT_TRUE(xQELPassword_Verify("", hashOfEmpty));
  Execute(kernelDb, "UPDATE U_USER SET PASSWORD_=:p1 WHERE USERNAME_=''", {hashOfEmpty});
  EXPECT_EQ(Kernel("SetSessionID", {{"Username", ""}, {"Password", ""}}).Error(), 0);
  // The first login passed by the hash and cleared it; the login after this one must pass with the
  // cleared column.
  EXPECT_EQ(QueryValue(kernelDb, "SELECT PASSWORD_ FROM U_USER WHERE USERNAME_=''").AsString(), "");
  EXPECT_EQ(Kernel("SetSessionID", {{"Username", ""}, {"Password", ""}}).Error(), 0);
}

TEST_F(SessionsTest, LanguageAndCountryComeFromTheChain) {
  // Anna's usual chain 11;8;0 answers ENGB and GB, so putting 4 in place of 8 shows that both
  // values follow the chain. The count of 1 makes sure the row was really changed.
  ASSERT_EQ(Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='11;4;0' WHERE USERNAME_='Anna'"), 1);
  Answer a = Kernel("SetSessionID", {{"Username", "Anna"}, {"Password", "anna"}});
  EXPECT_EQ(a.Unit("Language"), "DE");
  EXPECT_EQ(a.Unit("Country"), "DE");
}

TEST_F(SessionsTest, SessionTimesOutAfterItsTimeOut) {
  std::string sid = Login("Anna", "anna");
  ASSERT_FALSE(sid.empty());
  // Not a pure read: an accepted check can move the session's last visit, so the number and timing
  // of these calls matter.
  auto check = [&] { return Kernel("GetProfileIDsAndLanguage", {{"SessionID", sid}}); };
  Advance(29min);
  Answer a = check();
  EXPECT_EQ(a.Error(), 0);
  EXPECT_EQ(a.Unit("ProfileIDs"), "11;8;0");
  EXPECT_EQ(a.Unit("SessionID"), sid);
  // 58 minutes after the login, past the 30 minute limit, yet accepted because the limit counts
  // from the last visit and not from the login.
  Advance(29min);  // the check above touched the session
  EXPECT_EQ(check().Error(), 0);
  // One millisecond past the limit, counted from the check just before.
  Advance(30min + 1ms);
  EXPECT_EQ(check().Error(), 3);
  // A timed-out session is not touched again by the refused check.
  EXPECT_EQ(check().Error(), 3);
}

// A burst of checks writes the last visit once: a check within a second of the
// stored visit leaves it, a later one moves it.
TEST_F(SessionsTest, ChecksWithinASecondWriteTheLastVisitOnce) {
  std::string sid = Login("Anna", "anna");
  ASSERT_FALSE(sid.empty());
  auto check = [&] { return Kernel("GetProfileIDsAndLanguage", {{"SessionID", sid}}).Error(); };
  auto lastVisit = [&] {
    return QueryValue(kernelDb, "SELECT LASTVISITTIME_ FROM S_SESSION WHERE SESSIONID_=:p1", {sid}).AsString();
  };
  const std::string first = lastVisit();
  // The checks fall 400, 900 and 1100 ms after the stored visit. The first two leave it alone, and
  // the third is more than a second later and moves it. The gaps between the checks are all
  // shorter than a second, so the distance must be measured from the stored visit and not from the
  // previous check.
  Advance(400ms);
  EXPECT_EQ(check(), 0);
  Advance(500ms);
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(lastVisit(), first);
  Advance(200ms);
  EXPECT_EQ(check(), 0);
  EXPECT_NE(lastVisit(), first);
  // The time-out counts from the written visit: 30 minutes after it, refused.
  Advance(30min + 1ms);
  EXPECT_EQ(check(), 3);
}

TEST_F(SessionsTest, UnknownSessionIsRefused) {
  EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", "NOSUCHSESSION"}}).Error(), 2);
  // The quotes are part of the id: pasted into the statement they would match stored sessions, but
  // as a plain value they match none.
  EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", "x' OR '1'='1"}}).Error(), 2);
}

TEST_F(SessionsTest, UnknownSessionMakesANewOneWhenInvalidIdsAreIgnored) {
  // Gives the user and password with which the replacement session is opened.
  xQELSessionID_IgnoreInvalid_Set(true, "Anna", "anna");
  Answer a = Kernel("GetProfileIDsAndLanguage", {{"SessionID", "NOSUCHSESSION"}});
  ASSERT_EQ(a.Error(), 0);
  // The caller must go on with the id from the answer, since the one it sent still names no
  // session.
  std::string sid = a.Unit("SessionID");
  EXPECT_NE(sid, "NOSUCHSESSION");
  EXPECT_EQ(a.Unit("ProfileIDs"), "11;8;0");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSION WHERE SESSIONID_=:p1 AND USERID_=:p2", {sid, UserIdOf("Anna")}), 1);
}

// A chain chosen for the session only is the chain of the session's pages,
// its language the kernel's; it stays with the user who chose it.
TEST_F(SessionsTest, TheSessionsOwnChainHoldsUntilAnotherUserTakesTheSession) {
  std::string sid = Login("Anna", "anna");
  // Of the two chains sent, ProfileIDsNew is the one that takes effect. It is held in the session
  // variable Session_ProfileIDs, and Anna's own chain 11;8;0 stays as it was.
  Answer set = Kernel("SetUserProfileIDs_SessionOnly",
                      {{"ProfileIDs", "10;1;0"}, {"SessionID", sid}, {"ProfileIDsNew", "11;7;0"}});
  ASSERT_EQ(set.Code(), 0);
  Answer a = Kernel("GetProfileIDsAndLanguage", {{"SessionID", sid}});
  EXPECT_EQ(a.Unit("ProfileIDs"), "11;7;0");
  EXPECT_EQ(a.Unit("Language"), "DE");
  EXPECT_EQ(a.Unit("Country"), "DE");
  // The same user's credentials keep it; another user's drop it.
  EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", sid}, {"Username", "Anna"}, {"Password", "anna"}})
                .Unit("ProfileIDs"),
            "11;8;0");
  // The call with credentials answered Anna's own chain 11;8;0, but it did not remove the
  // session's choice, which a check without credentials still finds.
  EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", sid}}).Unit("ProfileIDs"), "11;7;0");
  a = Kernel("GetProfileIDsAndLanguage", {{"SessionID", sid}, {"Username", "Admin"}, {"Password", "xqel-admin"}});
  EXPECT_EQ(a.Unit("ProfileIDs"), "10;1;8;0");
  EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", sid}}).Unit("ProfileIDs"), "10;1;8;0");
  // The variable must be deleted when the user changes, not just passed over, or Anna's choice
  // would stay behind in Admin's session.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSIONVAR WHERE ASESSIONVARKEY_='Session_ProfileIDs'"), 0);
}

TEST_F(SessionsTest, CredentialsInTheCheckRebindTheSession) {
  std::string sid = Login("", "");
  Advance(2h);  // credentials skip the time-out
  Answer a = Kernel("GetProfileIDsAndLanguage", {{"SessionID", sid}, {"Username", "admin"}, {"Password", "xqel-admin"}});
  ASSERT_EQ(a.Error(), 0);
  EXPECT_EQ(a.Unit("ProfileIDs"), "10;1;8;0");
  // The same session id now belongs to Admin; the row was changed in place and no new session was
  // handed out.
  EXPECT_EQ(QueryValue(kernelDb, "SELECT USERID_ FROM S_SESSION WHERE SESSIONID_=:p1", {sid}).AsString(),
            UserIdOf("Admin"));
  // A wrong password is refused although the session itself is live, so failed credentials do not
  // fall back to the user already bound.
  EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", sid}, {"Username", "admin"}, {"Password", "no"}}).Error(),
            4);
}

TEST_F(SessionsTest, DesktopDatabaseSharesTheFixedSession) {
  xQELMultipleSessionsWithDesktopDB_Set(false);
  std::string first = Login("Anna", "anna");
  std::string second = Login("Admin", "xqel-admin");
  EXPECT_EQ(first, "HZ519274K380461MM203857RQ44DTWFNA");
  EXPECT_EQ(second, first);
  // The second login gets the shared id but does not take over the row, which stays with Anna, the
  // first to log in.
  EXPECT_EQ(QueryValue(kernelDb, "SELECT USERID_ FROM S_SESSION WHERE SESSIONID_=:p1", {first}).AsString(),
            UserIdOf("Anna"));
  // The shared id is a setting.
  xQELFixedDesktopSessionID_Set("SHAREDSESSION");
  EXPECT_EQ(Login("Anna", "anna"), "SHAREDSESSION");
}

TEST_F(SessionsTest, IndividualUserGetsItsLiveSessionBack) {
  // Profile 11 is in Anna's chain 11;8;0 but not in Admin's 10;1;8;0, so the setting makes Anna
  // reuse her session while Admin still gets a new one at each login.
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (11, 'sysUserIsIndividual', '1')");
  std::string first = Login("Anna", "anna");
  std::string second = Login("Anna", "anna");
  EXPECT_EQ(second, first);
  EXPECT_NE(Login("Admin", "xqel-admin"), Login("Admin", "xqel-admin"));
}

TEST_F(SessionsTest, GetSessionIDAnswersTheLiveSessionsOfAUser) {
  // A session of another user exists from the start, so an answer that ignored the user id would
  // not be blank below.
  Login("", "");
  std::string userId = UserIdOf("Anna");
  EXPECT_EQ(Kernel("GetSessionID", {{"UserID", userId}}).Unit("SessionID"), "");
  std::string a = Login("Anna", "anna");
  Advance(20min);
  std::string b = Login("Anna", "anna");
  // At 20 minutes both sessions are live and are answered oldest first, joined by a semicolon. 15
  // minutes later a is 35 minutes old and drops out, while b is 15 minutes old and stays.
  EXPECT_EQ(Kernel("GetSessionID", {{"UserID", UserIdOf("Anna")}}).Unit("SessionID"), a + ";" + b);
  Advance(15min);  // a has timed out, b has not
  EXPECT_EQ(Kernel("GetSessionID", {{"UserID", UserIdOf("Anna")}}).Unit("SessionID"), b);
}

TEST_F(SessionsTest, GeneratedIdsAreRandomAndPermanentOnesCarryThePrefix) {
  std::string a = Login("Anna", "anna"), b = Login("Anna", "anna");
  EXPECT_NE(a, b);
  EXPECT_NE(a[0], _xQELSessionID_PermanentPrefixW);
  // A negative time-out makes the sessions created from here on permanent, which their first
  // character shows.
  xQELSessionID_TimedOut_inMSec_Set(-1);
  std::string permanent = Login("Anna", "anna");
  EXPECT_EQ(permanent[0], _xQELSessionID_PermanentPrefixW);
  Advance(24h * 400);
  Kernel("KernelCleanupThreadStart");
  // The clean-up runs 400 days later and removes nothing: the two sessions opened before the
  // switch are kept as well while the time-out is negative.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSION"), 3);
  EXPECT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", permanent}}).Error(), 0);
}

// Global because FakeShop is registered as a plain function and can capture nothing. The test that
// uses it clears it first, so calls of an earlier run are not counted.
std::vector<std::vector<std::pair<std::string, std::string>>> g_shopCalls;
// Stands in for the shop service: it records the units it parsed from the request and sends the
// same units back as its answer.
void FakeShop(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  g_shopCalls.push_back(c.XML_Read_ApplicationUnits());
  answer = c.XML_Write_AsWideString();
}

TEST_F(SessionsTest, CleanupRemovesExpiredSessionsAndRunsTheirActions) {
  g_shopCalls.clear();
  RegisterServiceEntry("QEL3DatShopV1", &FakeShop);
  // Ties the variable's name to a request for the named service; when the clean-up deletes such a
  // variable, its value goes in place of %s.
  xQELS_SESSION_S_SESSIONVAR_RegisterActionOnDelete("shpActualShopID", "QEL3DatShopV1",
                                                    "WantedOperation=DeleteShopIDIfTemp&ShopID=%s");
  std::string old = Login("Anna", "anna");
  // The value holds an ampersand and a second WantedOperation. Put into the text before the text
  // is split into units, it would add a unit; it has to arrive whole as ShopID.
  Kernel("SetSessionVarValues", {{"SessionID", old}, {"SessionVarKeys", "shpActualShopID"},
                                 {"SessionVarValues", "42&WantedOperation=DropAll"}});
  Advance(25min);
  std::string live = Login("Admin", "xqel-admin");
  Kernel("SetSessionVarValues", {{"SessionID", live}, {"SessionVarKeys", "shpActualShopID"}, {"SessionVarValues", "7"}});
  // At the clean-up old is 35 minutes past its last visit and live is 10, so with a limit of 30
  // just the first one expires.
  Advance(10min);
  Kernel("KernelCleanupThreadStart");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSION WHERE SESSIONID_=:p1", {old}), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSIONVAR WHERE SESSIONID_=:p1", {old}), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSION WHERE SESSIONID_=:p1", {live}), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSIONVAR WHERE SESSIONID_=:p1", {live}), 1);
  // One call means that the live session's variable, with the value 7, started no action. The
  // assertion also protects the index below.
  ASSERT_EQ(g_shopCalls.size(), 1u);
  // The value fills its place; it can add no unit of its own.
  std::vector<std::pair<std::string, std::string>> want = {{"WantedOperation", "DeleteShopIDIfTemp"},
                                                           {"ShopID", "42&WantedOperation=DropAll"}};
  EXPECT_EQ(g_shopCalls[0], want);
}

// Every refused session step reaches the caller as the no-authorisation error
// with its code, and deletes the session cookie.
TEST_F(SessionsTest, OutcomesTwoToSixAreNoAuthorisationErrorsThatDeleteTheCookie) {
  // Ghost gets a copy of Anna's stored password, so the login with her password succeeds. The
  // group Ghosts is not created here, so the failure shows up later, when a right is checked.
  Execute(kernelDb, "INSERT INTO U_USER VALUES ('Ghost', :p1, 'GHOSTID', '11;0', 'Ghosts')",
          {QueryValue(kernelDb, "SELECT PASSWORD_ FROM U_USER WHERE USERNAME_='Anna'").AsString()});
  std::string anna = Login("Anna", "anna");
  std::string ghost = Login("Ghost", "anna");
  std::string stale = Login("Anna", "anna");
  Advance(31min);
  // After 31 minutes the first sessions have all expired. anna and ghost are replaced by new ones,
  // and stale keeps its old id to give outcome 3.
  anna = Login("Anna", "anna");
  ghost = Login("Ghost", "anna");
  struct Case {
    int outcome;
    std::string command;
    TxQELNameValues units;
  } cases[] = {
      {2, "GetProfileIDsAndLanguage", {{"SessionID", "UNKNOWN"}}},
      {3, "GetProfileIDsAndLanguage", {{"SessionID", stale}}},
      {4, "SetSessionID", {{"Username", "Anna"}, {"Password", "bad"}}},
      {5, "CheckAuthorisation", {{"SessionID", ghost}, {"RequiredRight", "Catalog"}}},
      {6, "CheckAuthorisation", {{"SessionID", anna}, {"RequiredRight", "Admin"}}},
  };
  for (const auto& c : cases) {
    // A new object for each case, because a request sets its cookie once and would keep the first
    // case's.
    TxQELServerObject so;
    // The host carries a port, which must not appear in the cookie's domain.
    so.SetServerVariable("HTTP_HOST", "127.0.0.1:27019");
    Answer a = Kernel(c.command, c.units, {}, &so);
    EXPECT_FALSE(a.ok) << c.outcome;
    EXPECT_EQ(a.Error(), c.outcome);
    auto cookies = so.CookieFields();
    ASSERT_EQ(cookies.size(), 1u) << c.outcome;
    EXPECT_EQ(cookies[0].rfind("xQELSessionID=", 0), 0u) << cookies[0];
    // Expired a day ago: Wed, 14 Jan 2026 10:31:00 GMT.
    EXPECT_NE(cookies[0].find("expires=Wed, 14 Jan 2026 10:31:00 GMT"), std::string::npos) << cookies[0];
    EXPECT_NE(cookies[0].find("domain=127.0.0.1;"), std::string::npos) << cookies[0];
    EXPECT_NE(cookies[0].find("path=/"), std::string::npos) << cookies[0];
  }
  // An accepted check sets the cookie for the session's time-out.
  TxQELServerObject so;
  ASSERT_EQ(Kernel("GetProfileIDsAndLanguage", {{"SessionID", anna}}, {}, &so).Error(), 0);
  ASSERT_EQ(so.CookieFields().size(), 1u);
  // The clock stands at 10:31, so the 30 minute time-out gives 11:01. This object was given no
  // host, and the field has no domain part.
  EXPECT_EQ(so.CookieFields()[0], "xQELSessionID=" + anna + "; expires=Thu, 15 Jan 2026 11:01:00 GMT; path=/");
  // Once per request: a second kernel call of the request sets no cookie again.
  Kernel("GetProfileIDsAndLanguage", {{"SessionID", "UNKNOWN"}}, {}, &so);
  // The refused call would otherwise have replaced the cookie with an expired one, so the first
  // outcome of a request decides.
  EXPECT_EQ(so.CookieFields()[0], "xQELSessionID=" + anna + "; expires=Thu, 15 Jan 2026 11:01:00 GMT; path=/");
}

TEST_F(SessionsTest, RefusedIdThatCouldBreakTheHeaderLeavesTheCookieEmpty) {
  TxQELServerObject so;
  // A line break inside the id would start a header of its own, so the value is left out, but the
  // cookie is still sent with its expiry.
  Kernel("GetProfileIDsAndLanguage", {{"SessionID", "abc\r\nSet-Cookie: x=1"}}, {}, &so);
  ASSERT_EQ(so.CookieFields().size(), 1u);
  EXPECT_EQ(so.CookieFields()[0].rfind("xQELSessionID=; expires=", 0), 0u) << so.CookieFields()[0];
}

}  // namespace
}  // namespace xqel::test
