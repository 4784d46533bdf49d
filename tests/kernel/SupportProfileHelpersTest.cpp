// The support library's profile and user helpers and short profile readers,
// called from a service against the real kernel.
#include "framework/ServerObject.h"
#include "framework/Text.h"
#include "framework/Session.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "tests/kernel/KernelFixture.h"

namespace xqel::test {
namespace {

namespace P = QEL3ProfileUtils;

// Exercises the profile and user helpers the way a service calls them: a test gives a caller
// service a session and a profile chain, calls a helper, then checks the returned values and the
// rows left in U_USER and U_PROFILE. The chain passed to SetSession, not the login, decides what
// the caller may do, so 10;1;0 stands for an administrator and 11;0 for an ordinary user. Output
// variables are often preloaded with a marker, which shows whether a helper wrote them or left
// them alone. Expected new ids such as 14 and 15 depend on the ids the sample data already uses.
// KeyGroupTest builds on this fixture with four profiles that compete for one key.
class ProfileHelpersTest : public KernelTest {
 protected:
  // Reads the chain straight from the table, past the helpers and what they remember, so an
  // assertion on it sees what was really stored.
  std::string Chain(const std::string& user) {
    return QueryValue(kernelDb, "SELECT PROFILEIDS_ FROM U_USER WHERE USERNAME_=:p1", {user}).AsString();
  }
  // The profile id comes as text but is bound as a number; a text that is no number turns into
  // -99, an id no row in these tests uses.
  std::string Stored(const std::string& profile, const std::string& key) {
    return QueryValue(kernelDb, "SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=:p1 AND APROFILEKEY_=:p2",
                      {StrToIntDef(profile, -99), key})
        .AsString();
  }
};

TEST_F(ProfileHelpersTest, GetNthProfileID) {
  struct Case {
    const char* list;
    // Positions count from 1: item 2 of "3;5;0" is "5". Position 0 and an empty list give -2,
    // while a position past the end is no error and gives an empty item.
    int n;
    int error;
    const char* item;
  } cases[] = {{"3;5;0", 2, 0, "5"}, {"3;5;0", 1, 0, "3"}, {"", 1, -2, "kept"}, {"3", 0, -2, "kept"}, {"3;5", 3, 0, ""}};
  for (const auto& c : cases) {
    int error = 0;
    // The marker tells two outcomes apart: after -2 the item is still "kept", but position 3 of
    // "3;5" overwrites it with an empty text.
    std::string item = "kept";
    P::GetNthProfileID(error, c.list, c.n, item);
    EXPECT_EQ(error, c.error) << c.list << c.n;
    EXPECT_EQ(item, c.item) << c.list << c.n;
  }
}

// Without a service the first two wrappers clear their output but leave the error as it was, so
// after them the error says nothing about the call. CreateUser does report the missing service,
// with -5.
TEST_F(ProfileHelpersTest, WrappersWithoutServiceCallNothing) {
  int error = 7;
  std::string values = "old", id = "old";
  P::GetProfileValues(nullptr, error, "a", "b", "@;@;", values);
  P::CreateProfileID(nullptr, error, id);
  EXPECT_EQ(values, "");
  EXPECT_EQ(id, "");
  EXPECT_EQ(error, 7);
  P::CreateUser(nullptr, error, "n", "p", "0", id);
  EXPECT_EQ(error, -5);
}

TEST_F(ProfileHelpersTest, SessionUserAndValues) {
  std::string session = Login("Anna", "anna");
  CallerService s;
  s.SetSession(session, "11;0");
  // The 99 is a marker: a 0 afterwards proves that the helper set the error itself.
  int error = 99;
  std::string values, name, password = "x", userId;
  // Keys and defaults are matched by position. The default list splits into two empty texts and
  // "d"; the first two keys have stored values, so just the third falls back to its default.
  P::GetProfileValues(&s, error, "sysPreferredLanguage@;@;usrCountry@;@;usrNone", "@;@;@;@;d", "@;@;", values);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(values, "ENGB@;@;WW@;@;d");
  P::SetProfileValues(&s, error, "usrColour", "green", "@;@;");
  EXPECT_EQ(error, 0);
  // The value lands in profile 11, the first id of the chain 11;0, and not in the shared profile
  // 0.
  EXPECT_EQ(Stored("11", "usrColour"), "green");
  QEL3Utils::GetUsername(&s, error, name);
  EXPECT_EQ(name, "Anna");
  P::GetPassword(&s, error, password);
  // The password is not handed out: the marker "x" is replaced by an empty text.
  EXPECT_EQ(password, "");
  QEL3Utils::GetUserID(&s, error, userId);
  EXPECT_EQ(userId, UserIdOf("Anna"));
  P::SetSessionVarValues(&s, "v1@;@;v2", "a@;@;b", "@;@;");
  // A second login gives the same user a second session with its own variables, which the lookup
  // by user below has to collect as well.
  std::string other = Login("Anna", "anna");
  CallerService s2;
  s2.SetSession(other, "11;0");
  P::SetSessionVarValues(&s2, "v1", "c", "@;@;");
  std::string all;
  P::GetSessionVarValuesOfUser(&s, "v1@;@;v2", "@;@;none", "@;@;", all);
  // Sessions are joined by ";" and the values within a session by the given separator. The second
  // session has no v2, so its default "none" stands there: a and b, then c and none.
  EXPECT_EQ(all, "a@;@;b;c@;@;none");
}

// Values and session variables are answered from memory between writes: every
// way of writing must show at the next read, a rolled-back write never.
TEST_F(ProfileHelpersTest, RepeatedReadsSeeEveryWrite) {
  std::string session = Login("Anna", "anna");
  CallerService s;
  s.SetSession(session, "11;0");
  // The default "none" makes a missing value visible; an empty default could not be told from a
  // stored empty text.
  auto colour = [&] {
    int error = 99;
    std::string values;
    P::GetProfileValues(&s, error, "usrColour", "none", "@;@;", values);
    return values;
  };
  auto sessionVar = [&] {
    std::string values;
    P::GetSessionVarValues(&s, "v1", "none", "@;@;", values);
    return values;
  };
  // These first reads matter: they let the helpers remember that nothing is stored, so the checks
  // that follow also prove that a remembered miss is given up after a write.
  EXPECT_EQ(colour(), "none");
  EXPECT_EQ(sessionVar(), "none");
  int error = 99;
  P::SetProfileValues(&s, error, "usrColour", "green", "@;@;");
  EXPECT_EQ(colour(), "green");
  // Written by plain SQL and not through SetProfileValues, so the remembered value has to give way
  // to changes the helpers did not make themselves.
  Execute(kernelDb, "UPDATE U_PROFILE SET APROFILEVALUE_='blue' WHERE PROFILEID_=11 AND APROFILEKEY_='usrColour'");
  EXPECT_EQ(colour(), "blue");
  {
    // Nothing commits this transaction, so leaving the block undoes the update, and the next read
    // must still give blue.
    TxQELTransaction t(kernelDb);
    Execute(kernelDb, "UPDATE U_PROFILE SET APROFILEVALUE_='red' WHERE PROFILEID_=11 AND APROFILEKEY_='usrColour'");
  }  // rolled back
  EXPECT_EQ(colour(), "blue");
  P::SetSessionVarValues(&s, "v1", "a", "@;@;");
  EXPECT_EQ(sessionVar(), "a");
  Execute(kernelDb, "DELETE FROM S_SESSIONVAR");
  EXPECT_EQ(sessionVar(), "none");
}

TEST_F(ProfileHelpersTest, CreateUserFromTemplate) {
  CallerService s;
  // No session is needed here; the chain 10;1;0 alone carries the administration privilege.
  s.SetSession("", "10;1;0");
  int error = 99;
  std::string newUser;
  P::CreateUserFromTemplate(&s, error, "Neu", "pw", "Template", "-", "Registered user", "Registered", newUser);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(newUser.size(), 33u);
  EXPECT_EQ(Chain("Neu"), "14;9;8;0");  // a private copy of the template's own profile, its others shared
  EXPECT_EQ(Stored("14", "sysProfileComment"), "Registered user");
  // The identification is put together from the last text argument, a bar and the new user's id,
  // so two users made with the same argument still differ.
  EXPECT_EQ(Stored("14", "sysProfileIdentification"), "Registered|" + newUser);
  // The user was created as "Neu" and logs in as "neu": names are compared without regard to case.
  EXPECT_FALSE(Login("neu", "pw").empty());
  // A template whose chain has one id.
  Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='12' WHERE USERNAME_='Template'");
  P::CreateUserFromTemplate(&s, error, "Zwei", "pw", "Template", "-", "c", "p", newUser);
  ASSERT_EQ(error, 0);
  // With a single id in the template's chain there is nothing to share, so the chain is the copy's
  // id, a separator and an empty rest. The copy gets 15 because 14 went to the first user.
  EXPECT_EQ(Chain("Zwei"), "15;");
  // An unknown template makes nothing.
  P::CreateUserFromTemplate(&s, error, "Drei", "pw", "NoTemplate", "-", "c", "p", newUser);
  EXPECT_EQ(error, -5);
  // The variable still held the id of the user made before, so this shows that an unknown template
  // clears it. CreateUserWithProfiles, tested below, leaves its output alone on failure.
  EXPECT_EQ(newUser, "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_='Drei'"), 0);
}

// The name is already taken, so creating the user fails with -3. The profile copied for it has to
// go again, or it would stay behind with no user to hold it.
TEST_F(ProfileHelpersTest, FailedCreateUserRemovesTheCopiedProfile) {
  CallerService s;
  s.SetSession("", "10;1;0");
  int error = 0;
  std::string newUser = "unchanged";
  P::CreateUserWithProfiles(&s, error, "Anna", "anna", "12", "0", "c", "p", newUser);
  EXPECT_EQ(error, -3);
  EXPECT_EQ(newUser, "unchanged");
  // 14 is the id a copy takes first, as CreateUserFromTemplate shows, so a forgotten copy would be
  // found here.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=14"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_='Anna'"), 1);
}

// Ids of the users whose baskets the shop was asked to delete. It is global because a service
// entry is a plain function that cannot carry a test's state, so a test has to clear it before
// use.
std::vector<std::string> g_deleted;
void FakeShop(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  if (c.XML_Read_ApplicationUnitWStr("WantedOperation") == "DeleteShopsFromUser")
    g_deleted.push_back(c.XML_Read_ApplicationUnitWStr("ShopUserID"));
  answer = c.XML_Write_AsWideString();
}

TEST_F(ProfileHelpersTest, DeleteUserDeletesTheUsersBaskets) {
  g_deleted.clear();
  // Registered under the shop's service name, so that the call DeleteUser makes arrives in
  // FakeShop.
  RegisterServiceEntry("QEL3DatShopV1", &FakeShop);
  CallerService s;
  s.SetSession("", "10;1;0");
  int error = 0;
  std::string id, admin;
  P::GetUserID_FromUsernamePassword(&s, error, "Admin", "xqel-admin", admin);
  P::GetUserID_FromUsernamePassword(&s, error, "Anna", "anna", id);
  P::DeleteUser(&s, error, id);
  EXPECT_EQ(error, 0);
  // Comparing the whole list proves that the shop was asked once and for the right user.
  EXPECT_EQ(g_deleted, std::vector<std::string>{id});
  s.SetSession("", "11;0");
  // The chain 11;0 lacks the privilege, so the deletion ends with -1. The list keeps its one
  // entry: the baskets are not touched when the user may not be deleted.
  P::DeleteUser(&s, error, admin);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(g_deleted.size(), 1u);
}

// Sets up four profiles, 20 to 23, with different values for one key, and chains that hold them in
// second place, except 23, which stands behind 22. The caller is the anonymous user with chain 1,
// so no choice of its own affects the order until a test logs someone in.
class KeyGroupTest : public ProfileHelpersTest {
 protected:
  void SetUp() override {
    ProfileHelpersTest::SetUp();
    // Rows the sample brings for this key would appear as further candidates and upset the
    // expected lists.
    Execute(kernelDb, "DELETE FROM U_PROFILE WHERE APROFILEKEY_='txtCountryLang'");  // the sample's own
    Execute(kernelDb,
            "INSERT INTO U_PROFILE VALUES (20, 'txtCountryLang', 'deutschland'), (21, 'txtCountryLang', 'Austria'),"
            " (22, 'txtCountryLang', '[Other]'), (23, 'txtCountryLang', 'Zimbabwe')");
    Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='10;20;1;0' WHERE USERNAME_='Admin'");
    Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='11;21;3;0' WHERE USERNAME_='Anna'");
    Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='12;22;23;0' WHERE USERNAME_='Template'");
    guest = Login("", "");
    service.SetSession(guest, "1");
  }
  std::string guest;
  CallerService service;
};

// Profiles are offered in the order of their values without regard to case, with the bracketed
// value last. Plain byte order would differ: "[" sorts before the small "d" of deutschland.
TEST_F(KeyGroupTest, DisplayOrderOfSelectableProfiles) {
  struct Case {
    // A plain id moves that profile to the front and a negative one to the end: "22;-21" gives 22,
    // then 20, then 21.
    const char* preference;
    bool markSecondary;
    const char* ids;
    const char* values;
  } cases[] = {
      {"", false, "21|20|22", "Austria|deutschland|[Other]"},
      {"22;-21", false, "22|20|21", "[Other]|deutschland|Austria"},
      {"", true, "21|20|22", "Austria|deutschland|[Other]"},  // 23 is held only behind 22
  };
  for (const auto& c : cases) {
    int error = 99;
    std::string ids, values;
    P::GetSelectableProfilesText(&service, error, "txtCountryLang", ids, c.markSecondary, "|", c.preference, values);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ids, c.ids) << c.preference;
    EXPECT_EQ(values, c.values) << c.preference;
  }
  // The session user's current choice comes first.
  std::string anna = Login("Anna", "anna");
  service.SetSession(anna, "1");
  int error = 0;
  std::vector<std::string> values, ids;
  QEL3Utils::GetSelectableProfiles(&service, error, "txtCountryLang", values, ids, false, "22");
  // The user's own 21 comes before the preferred 22, and 20 follows as the rest.
  EXPECT_EQ(ids, (std::vector<std::string>{"21", "22", "20"}));
  EXPECT_EQ(values, (std::vector<std::string>{"Austria", "[Other]", "deutschland"}));
}

// A value stored under the key's name with "Keys" appended replaces the search for candidates. Its
// ids come back as written, 7;3;5, without sorting.
TEST_F(KeyGroupTest, ListedCandidatesKeepTheirStoredOrder) {
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (1, 'txtCountryLangKeys', '7;3;5')");
  int error = 99;
  std::vector<std::string> candidates;
  P::GetCandidateProfileIDs(&service, error, "txtCountryLang", "", false, candidates);
  EXPECT_EQ(candidates, (std::vector<std::string>{"7", "3", "5"}));
  EXPECT_EQ(error, 0);
}

// Profiles 9 and 12 both hold the value "de", and the chain names 9. The switch puts 12 in the
// same place, so 11;9;3;0 becomes 11;12;3;0 in the request and in the user's row, and the request
// takes language and country from profile 12.
TEST_F(KeyGroupTest, SwitchesToTheHighestCandidateOfAValue) {
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (11, 'txtCountryLangKeys', '9;12'), (9, 'txtCountryLang', 'de'),"
                    " (12, 'txtCountryLang', 'de'), (12, 'sysPreferredLanguage', 'DEDE'), (12, 'usrCountry', 'DE')");
  Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='11;9;3;0' WHERE USERNAME_='Anna'");
  std::string anna = Login("Anna", "anna");
  CallerService s("QEL3WebProfileSettingsV1");
  s.SetSession(anna, "11;9;3;0");
  auto& c = s.GetApplicationConnection();
  int error = 99;
  QEL3Utils::SwitchToProfileByValue(&s, &c, error, "txtCountryLang", "de", false, true, true);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(c.Get_xQELProfileIDs(), "11;12;3;0");  // 12 above 9: numbers, not texts
  EXPECT_EQ(c.Get_xQELLanguage(), "DEDE");
  EXPECT_EQ(c.Get_xQELCountry(), "DE");
  EXPECT_EQ(Chain("Anna"), "11;12;3;0");
  // A key that no profile of the chain holds changes nothing.
  P::SwitchProfileID(&s, &c, error, "txtNothing", "4", false, true);
  EXPECT_EQ(Chain("Anna"), "11;12;3;0");
}

// A chain the kernel refused to keep (here: a caller without the privilege)
// switches neither the request nor its language.
TEST_F(KeyGroupTest, AChainTheKernelDidNotKeepSwitchesNothing) {
  // Profile 20 gets a language and country of its own, so a switch that went through by mistake
  // would show in the request as DEDE and DE.
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (20, 'sysPreferredLanguage', 'DEDE'), (20, 'usrCountry', 'DE')");
  std::string anna = Login("Anna", "anna");
  CallerService s;
  s.SetSession(anna, "11;0");
  auto& c = s.GetApplicationConnection();
  c.Set_xQELLanguage("ENGB");
  c.Set_xQELCountry("GB");
  // Both ways of keeping a chain are tried, for the user and for the session alone; a refusal must
  // look the same in either.
  for (bool storeForUser : {true, false}) {
    int error = 99;
    P::ReplaceProfileID(&s, &c, error, "21", "20", true, storeForUser);
    EXPECT_EQ(error, -1) << storeForUser;
    EXPECT_EQ(c.Get_xQELProfileIDs(), "11;0") << storeForUser;
    EXPECT_EQ(c.Get_xQELLanguage(), "ENGB") << storeForUser;
    EXPECT_EQ(c.Get_xQELCountry(), "GB") << storeForUser;
  }
  EXPECT_EQ(Chain("Anna"), "11;21;3;0");
  // The session variable would hold the chain kept for the session; its absence shows that the
  // second turn stored nothing either.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSIONVAR WHERE ASESSIONVARKEY_='Session_ProfileIDs'"), 0);
}

TEST_F(ProfileHelpersTest, SetSessionProfile) {
  std::string session = Login("Anna", "anna");
  CallerService s;
  s.SetSession(session, "11;3;0");
  auto& c = s.GetApplicationConnection();
  int error = 0;
  P::SetSessionProfile(&c, &s, error, "", "FRFR", "FR", true);
  // An empty chain makes the call do nothing at all: even the language passed along is not taken.
  EXPECT_EQ(c.Get_xQELLanguage(), "");
  // Stored for the user with the privileges of the new chain.
  P::SetSessionProfile(&c, &s, error, "11;4;0", "DEDE", "DE", true);
  EXPECT_EQ(c.Get_xQELProfileIDs(), "11;4;0");
  EXPECT_EQ(c.Get_xQELLanguage(), "DEDE");
  // The request is switched although the chain could not be stored for the user, unlike
  // ReplaceProfileID, which then leaves the request alone. 11;4;0 is refused and 11;3;4;0
  // accepted, so the privilege comes with profile 3.
  EXPECT_EQ(error, -1);
  EXPECT_EQ(Chain("Anna"), "11;8;0");
  P::SetSessionProfile(&c, &s, error, "11;3;4;0", "DEDE", "DE", true);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Chain("Anna"), "11;3;4;0");
}

TEST_F(ProfileHelpersTest, ShortProfileReaders) {
  std::string session = Login("Anna", "anna");
  CallerService s;
  s.SetSession(session, "11;0");
  auto& c = s.GetApplicationConnection();
  // Replaces an existing value, so one key can be set several times within the test. It writes to
  // profile 11, which leads the caller's chain.
  auto set = [&](const std::string& key, const std::string& value) {
    Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, :p1, :p2)", {key, value});
  };
  std::string priority = "x", subset = "x", pdf;
  QEL3Utils::GetPartNoPriorityAndSubsetID(&s, priority, subset);
  EXPECT_EQ(priority, "0");
  EXPECT_EQ(subset, "0");
  set("sysUserIsIndividual", "0");
  set("sysWithLogin", "1");
  c.XML_Write_DocumentStart();
  QEL3Utils::WriteLoginFlags(&s, c);
  auto units = c.OutputApplicationNode().Children();
  // One unit for two settings: the flag stored as "0" is left out of the answer and not written as
  // false.
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].Name(), "WithLogin");
  EXPECT_FALSE(QEL3Utils::ShowLPKEnabled(&s, true));
  set("shpShowLPK", "true");
  EXPECT_TRUE(QEL3Utils::ShowLPKEnabled(&s, true));
  // The profile value and the argument must both say yes; a value that is not a recognised yes,
  // such as "maybe" below, counts as no.
  EXPECT_FALSE(QEL3Utils::ShowLPKEnabled(&s, false));
  set("shpShowLPK", "maybe");
  EXPECT_FALSE(QEL3Utils::ShowLPKEnabled(&s, true));
  QEL3Utils::GetTechInfoPdf(&s, pdf);
  EXPECT_EQ(pdf, "");
  set("docTechInfoPdf", "a.pdf");
  QEL3Utils::GetTechInfoPdf(&s, pdf);
  // The folder is put in front of a stored file name; with no name stored the result stays empty
  // and is not a bare folder.
  EXPECT_EQ(pdf, "techinfo/a.pdf");
  EXPECT_FALSE(QEL3Utils::HasAdminPrivilege(&s));
  s.SetSession(session, "10;1;0");
  // The session still belongs to the ordinary user; changing the chain was enough to gain the
  // privilege.
  EXPECT_TRUE(QEL3Utils::HasAdminPrivilege(&s));
}

}  // namespace
}  // namespace xqel::test
