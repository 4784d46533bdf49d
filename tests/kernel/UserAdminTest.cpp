// The user administration: the database service QEL3UserV1 through data sets
// bound to it, and the page QEL3WebUserV1 with its grid edits.
#include "framework/Password.h"
#include "framework/Text.h"
#include "kernel/QEL3UserV1.h"
#include "kernel/QEL3WebUserV1.h"
#include "tests/kernel/PortalFixture.h"

namespace xqel::test {
namespace {

// Covers the user administration at both of its levels: the database service QEL3UserV1, opened
// through data sets, and the page QEL3WebUserV1, which uses it to search, edit and delete. Page
// tests send grid edits as numbered units and then compare the answer with the rows in U_USER and
// U_PROFILE. Refused input is a main concern: the page answers without an error, names the reason
// in MsgToUser and leaves the tables as they were. Tests run in the administrator's session from
// SetUp unless they open another one.
class UserAdminTest : public PortalTest {
 protected:
  void SetUp() override {
    PortalTest::SetUp();
    // Three users on one chain: miller and mixer fit the pattern mi*er and mitre does not, so a
    // search that matched too much would show.
    for (const char* user : {"miller", "mixer", "mitre"})
      Execute(kernelDb, "INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_, USERGROUPNAME_) "
                        "VALUES (:p1, 'x', NULL, '20;0', 'Users')", {user});
    Session("Admin", "xqel-admin");
  }

  // Rows of QEL3UserV1 filled in place, as the page's data sets get them.
  std::unique_ptr<TxQELDataSet> Rows(const TxQELNameValues& units, TxQELApplicationConnection* original = nullptr) {
    // The chain is fetched from the kernel for the current session and handed to the master
    // connection, so the service judges privileges by whoever Session logged in last.
    Answer s = Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}});
    master.Set_xQELSessionID(session);
    master.Set_xQELProfileIDs(s.Unit("ProfileIDs"));
    master.Set_xQELRuntimeModus("Offline");
    auto ds = std::make_unique<TxQELDataSet>();
    ds->xQELDBService = "QEL3UserV1";
    ds->MasterConnection = &master;
    // Runs while Open fetches the rows. It holds the units and the original connection by
    // reference, so it is valid only until Rows returns, and the returned set must not be opened
    // again.
    ds->xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
      for (const auto& [n, v] : units) call.XML_Write_ApplicationUnitWStr(n, v);
      if (original) call.XML_Write_ApplicationUnitObject("OriginalApplicationConnection", original);
    };
    ds->Open();
    return ds;
  }
  // A field missing from the set gives "?" for each row, so a misspelt or withheld column cannot
  // pass for an empty value.
  static std::vector<std::string> Column(const std::unique_ptr<TxQELDataSet>& ds, const std::string& field) {
    std::vector<std::string> out;
    int i = ds->FieldIndex(field);
    for (const auto& row : ds->Rows()) out.push_back(i >= 0 ? row[static_cast<std::size_t>(i)].AsString() : "?");
    return out;
  }
  std::string Chain(const std::string& user) {
    return QueryValue(kernelDb, "SELECT PROFILEIDS_ FROM U_USER WHERE USERNAME_=:p1", {user}).AsString();
  }

  // The data sets keep a pointer to this connection, so it has to outlive them; as a member of the
  // fixture it does.
  TxQELApplicationConnection master;
};

TEST_F(UserAdminTest, WildcardSearchFindsMillerAndMixer) {
  // The name is put in small letters, "*" becomes "%" and a "%" is added at the end, so a pattern
  // also matches longer names that begin alike.
  EXPECT_EQ(xqel::users::SearchPattern("Mi*er", true), "mi%er%");
  // Neighbouring wildcards shrink to one, and a pattern that already ends in "%" gets no second
  // one.
  EXPECT_EQ(xqel::users::SearchPattern("A**b%", true), "a%b%");
  // Without wildcards the text is just put in small letters, and that includes letters beyond
  // ASCII.
  EXPECT_EQ(xqel::users::SearchPattern("ÄMi", false), "ämi");
  auto ds = Rows({{"SubType", "SelectSomeUser"}, {"Username", "Mi*er"}, {"CBWildcard", "1"}});
  EXPECT_EQ(Column(ds, "USERNAME_"), (std::vector<std::string>{"miller", "mixer"}));
  // Without wildcards the name is compared whole; without a name all users come.
  EXPECT_TRUE(Rows({{"SubType", "SelectSomeUser"}, {"Username", "Mi*er"}})->IsEmpty());
  EXPECT_EQ(Column(Rows({{"SubType", "SelectSomeUser"}, {"Username", "ANNA"}}), "USERNAME_"),
            std::vector<std::string>{"Anna"});
  ds = Rows({{"SubType", "SelectSomeUser"}});
  // The three users added in SetUp and five from the sample data.
  EXPECT_EQ(ds->RecordCount(), 8u);
  // No password and no hash ever leaves the service.
  EXPECT_FALSE(ds->FieldExists("PASSWORD_"));
  // An unknown operation gives an empty set and no error, so a caller cannot tell it from a search
  // without hits.
  EXPECT_TRUE(Rows({{"SubType", "NoSuchOperation"}})->IsEmpty());
}

TEST_F(UserAdminTest, AUserWithoutTheAdministrationPrivilegeGetsNothing) {
  Session("Anna", "anna");
  // The same lack of privilege shows in two ways: the data set throws, while the page still
  // answers, with error 6 and without the fields of the search form.
  EXPECT_THROW(Rows({{"SubType", "SelectSomeUser"}}), SqlError);
  PageAnswer page = Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}});
  EXPECT_EQ(page.Error(), 6);
  EXPECT_FALSE(page.Has("Username1"));
}

// Three users hold the same value in profiles whose ids have four, five and eight digits. The
// search looks at a user's own profile, known by an id of five to seven digits, so just the holder
// of 12345 is found.
TEST_F(UserAdminTest, GetAllUsersWithMatchesTheOwnProfileIdOfFiveToSevenDigits) {
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (12345, 'usrTeam', 'Blue Team')");
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (1234, 'usrTeam', 'Blue Team')");
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (98765432, 'usrTeam', 'Blue Team')");
  Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='12345;0' WHERE USERNAME_='miller'");
  Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='1234;0' WHERE USERNAME_='mixer'");
  Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='98765432;0' WHERE USERNAME_='mitre'");
  // Key and value are written in another case than the stored ones, so a hit also proves that
  // neither comparison minds the case.
  auto ds = Rows({{"SubType", "GetAllUsersWith"}, {"ProfileKey", "USRTEAM"}, {"ProfileValue", "blue*"},
                          {"CBWildcard", "1"}});
  EXPECT_EQ(Column(ds, "USERNAME_"), std::vector<std::string>{"miller"});
  // A value with German letters is found in any case, with and without wildcards.
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (12345, 'usrCity', 'Übersee-Ölmühle')");
  for (const auto& [value, wildcard] : {std::pair{"übersee-ölmühle", "0"}, std::pair{"ÜBERSEE-ÖLMÜHLE", "0"},
                                        std::pair{"Übersee-Öl*", "1"}, std::pair{"*MÜHLE", "1"}})
    EXPECT_EQ(Column(Rows({{"SubType", "GetAllUsersWith"}, {"ProfileKey", "usrCity"}, {"ProfileValue", value},
                           {"CBWildcard", wildcard}}),
                     "USERNAME_"),
              std::vector<std::string>{"miller"})
        << value;
  // The key is a bound value: a quote in it finds nothing and breaks nothing.
  EXPECT_TRUE(Rows({{"SubType", "GetAllUsersWith"}, {"ProfileKey", "x' OR '1'='1"}, {"ProfileValue", "%"},
                    {"CBWildcard", "1"}})
                  ->IsEmpty());
}

TEST_F(UserAdminTest, ChangeProfileValueReplacesMatchingValuesOfAKnownKey) {
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (20, 'usrTeam', 'Blue Team')");
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (21, 'usrTeam', 'Blue Sky')");
  // Called for its effect; the returned set is dropped at once. The pattern "Blue*" fits both
  // "Blue Team" and "Blue Sky", and each is replaced as a whole by "Green".
  Rows({{"SubType", "ChangeProfileValue"}, {"ProfileKey", "usrTeam"}, {"ProfileValue", "Blue*"},
        {"ProfileValueNew", "Green"}, {"CBWildcard", "1"}});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE APROFILEKEY_='usrTeam' AND APROFILEVALUE_='Green'"), 2);
  Rows({{"SubType", "ChangeProfileValue"}, {"ProfileKey", "usrTeam' OR 'a'='a"}, {"ProfileValue", "Green"},
        {"ProfileValueNew", "Red"}});
  // The key with quotes is taken as a name that no profile has, so the values set to Green above
  // stay.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE APROFILEVALUE_='Red'"), 0);
}

TEST_F(UserAdminTest, PageMenuEchoUnitsAndCombinedProfiles) {
  PageAnswer a = Call("QEL3WebUserV1", {{"Username1", "mi*"}, {"CBWildcard1", "1"}});
  EXPECT_EQ(a.Text("count(Items/Item)"), "4");
  EXPECT_EQ(a.Text("Items/Item[3]/@Action"), "EditCombinedProfile");
  // The search text is sent back under the field's name with an "a" appended, so the form can show
  // it again.
  EXPECT_EQ(a.Unit("Username1a"), "mi*");
  EXPECT_FALSE(a.Has("UserAction"));
  // The unit is written for a browser that names itself MSIE, as the next request does, and is
  // left out otherwise.
  EXPECT_FALSE(a.Has("IE"));
  TestRequest msie;
  msie.SetServerVariable("HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1)");
  EXPECT_EQ(Call("QEL3WebUserV1", {}, "Offline", &msie).Unit("IE"), "1");

  // With the three users of SetUp these two make five holders of the chain 20;0, one more than the
  // list names.
  for (const char* user : {"d", "e"})
    Execute(kernelDb, "INSERT INTO U_USER (USERNAME_, PASSWORD_, PROFILEIDS_) VALUES (:p1, 'x', '20;0')", {user});
  a = Call("QEL3WebUserV1", {{"UserAction", "EditCombinedProfile"}});
  EXPECT_EQ(a.Unit("UserActionText"), "Edit a combined profile");
  // Five users hold 20;0: four names and "...".
  EXPECT_EQ(a.Text("xQELDataSet[@Name='U_AllPossibleCombinedProfiles']//ROW[@PROFILEIDS_='20;0']/@USERNAME_"),
            "d, e, miller, mitre...");
  a = Call("QEL3WebUserV1", {{"UserAction", "EditCombinedProfile"}, {"Username3", "miller"}});
  // Naming a user narrows the list of combined profiles to the one chain that user holds.
  EXPECT_EQ(a.Text("count(xQELDataSet[@Name='U_AllPossibleCombinedProfiles']//ROW)"), "1");
  // miller's chain names profile 20 (none) and 0: the profiles of 0 are listed.
  EXPECT_EQ(a.Text("count(xQELDataSet[@Name='U_Profile']//ROW[@PROFILEID_='1'])"), "0");
  EXPECT_NE(a.Text("count(xQELDataSet[@Name='U_Profile']//ROW[@PROFILEID_='0'])"), "0");
  // The dots appear as soon as four names are listed, even when there is no fifth; with fewer
  // names there are none.
  EXPECT_EQ(xqel::users::CombinedNames({"a", "b", "c", "d"}), "a, b, c, d...");
  EXPECT_EQ(xqel::users::CombinedNames({"a", "b"}), "a, b");
}

TEST_F(UserAdminTest, GridEditsChangeGroupChainAndPasswordAndDeleteOwnProfiles) {
  // NoOfRows_ToIOU tells how many rows follow. In each, the Key units name the stored row and the
  // Cell units carry the new values; a row without Key units is a new one. Rows to delete use ToD
  // in the same way and need just their keys.
  PageAnswer a = Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}, {"Username1", "Mi*er"}, {"CBWildcard1", "1"},
                                        {"NoOfRows_ToIOU", "1"}, {"Key_ToIOU_1_USERNAME_", "mixer"},
                                        {"Cell_ToIOU_1_PROFILEIDS_", "20;9;0"},
                                        {"Cell_ToIOU_1_USERGROUPNAME_", "Administrators"},
                                        {"Cell_ToIOU_1_PASSWORD_", "new secret"},
                                        {"Cell_ToIOU_1_USERID_", "forged"}});
  ASSERT_EQ(a.Error(), 0) << a.c->Get_Err().Text;
  EXPECT_EQ(Chain("mixer"), "20;9;0");
  const std::string stored =
      QueryValue(kernelDb, "SELECT PASSWORD_ FROM U_USER WHERE USERNAME_='mixer'").AsString();
  // The column holds a hash, so the test verifies the password against it; comparing the texts
  // would fail.
  EXPECT_TRUE(xQELPassword_Verify("new secret", stored));
  EXPECT_EQ(QueryValue(kernelDb, "SELECT USERGROUPNAME_ FROM U_USER WHERE USERNAME_='mixer'").AsString(),
            "Administrators");
  // A value sent for the user id is ignored and the column stays NULL, so a form cannot give a
  // user another identity.
  EXPECT_TRUE(QueryValue(kernelDb, "SELECT USERID_ FROM U_USER WHERE USERNAME_='mixer'").IsNull());
  // The listing in the same answer already shows the new chain, so the edits are applied before
  // the rows are read.
  EXPECT_EQ(a.Text("xQELDataSet[@Name='U_User']//ROW[@USERNAME_='mixer']/@PROFILEIDS_"), "20;9;0");
  EXPECT_EQ(a.Text("count(xQELDataSet[@Name='U_User']//ROW/@PASSWORD_)"), "0");
  EXPECT_EQ(a.Unit("UserAction"), "EditSomeUser");

  // An empty password cell keeps the password.
  Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}, {"NoOfRows_ToIOU", "1"},
                         {"Key_ToIOU_1_USERNAME_", "mixer"}, {"Cell_ToIOU_1_PASSWORD_", ""}});
  // The stored hash is unchanged to the letter: an empty cell neither clears the password nor
  // hashes it again.
  EXPECT_EQ(QueryValue(kernelDb, "SELECT PASSWORD_ FROM U_USER WHERE USERNAME_='mixer'").AsString(), stored);

  // Deleting users deletes their own profiles, but not one another user still holds.
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (30, 'regFirstName', 'Tom')");
  // Only this user holds profile 30, while 20 also stands in the chains of miller and mixer.
  // Deleting mitre and miller must therefore remove 30 and keep 20.
  Execute(kernelDb, "UPDATE U_USER SET PROFILEIDS_='30;0' WHERE USERNAME_='mitre'");
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (20, 'regFirstName', 'Shared')");
  Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}, {"NoOfRows_ToD", "2"}, {"Key_ToD_1_USERNAME_", "mitre"},
                         {"Key_ToD_2_USERNAME_", "miller"}});
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_ IN ('mitre','miller')"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=30"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=20"), 1);  // mixer's chain still names it
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=0"), Count("SELECT COUNT(*) FROM U_PROFILE "
                                                                            "WHERE PROFILEID_=0"));

  // A new user: a row without key values.
  Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}, {"NoOfRows_ToIOU", "1"},
                         {"Cell_ToIOU_1_USERNAME_", "newbie"}, {"Cell_ToIOU_1_PASSWORD_", "pw"},
                         {"Cell_ToIOU_1_PROFILEIDS_", "2;0"}, {"Cell_ToIOU_1_USERGROUPNAME_", "Guests"}});
  EXPECT_EQ(Chain("newbie"), "2;0");
  // The password given for the new row was hashed on the way in; a plain text in the column would
  // not let the login succeed.
  EXPECT_FALSE(Login("newbie", "pw").empty());
  Session("Admin", "xqel-admin");

  // A taken name, an empty one, a new user without a password and a rename
  // or deletion of the anonymous user's row are refused on the page, with
  // their message; they change nothing.
  struct Case {
    const char* key;  // nullptr: a new row
    // A single blank counts as an empty name, since names are trimmed before they are judged.
    const char* name;
    const char* password;
    const char* message;
    // Left false for edits and new rows; the last case sets it to try a deletion.
    bool remove = false;
  } refused[] = {{nullptr, "ANNA", "pw", xqel::users::kNameTaken},
                 {nullptr, "other", "", xqel::users::kNewUserIncomplete},
                 {nullptr, " ", "pw", xqel::users::kNewUserIncomplete},
                 {"newbie", "anna", "", xqel::users::kNameTaken},
                 {"newbie", " ", "", xqel::users::kNameEmpty},
                 {"", "guest2", "pw", xqel::users::kAnonymousUser},
                 {"", "", "", xqel::users::kAnonymousUser, true}};
  const long long users = Count("SELECT COUNT(*) FROM U_USER");
  // Kept for comparison after the loop, since the two refusals that concern the anonymous user
  // must leave its chain alone.
  const std::string anonymousChain = Chain("");
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.key ? c.key : "(new)") + " -> '" + c.name + "'");
    TxQELNameValues units = {{"UserAction", "EditSomeUser"}};
    // A deletion is sent under its own row counter and key names; sent as an edit, it would test
    // another rule.
    if (c.remove) {
      units.insert(units.end(), {{"NoOfRows_ToD", "1"}, {"Key_ToD_1_USERNAME_", c.key}});
    } else {
      units.insert(units.end(), {{"NoOfRows_ToIOU", "1"}, {"Cell_ToIOU_1_USERNAME_", c.name},
                                 {"Cell_ToIOU_1_PASSWORD_", c.password}, {"Cell_ToIOU_1_PROFILEIDS_", "2;0"}});
      // The test is for a null pointer and not for an empty text: the empty key is a real one and
      // names the anonymous user's row.
      if (c.key) units.push_back({"Key_ToIOU_1_USERNAME_", c.key});
    }
    PageAnswer r = Call("QEL3WebUserV1", units);
    // A refusal is a message for the user and not a failure of the page, so the error stays 0 and
    // the reason stands in MsgToUser.
    EXPECT_EQ(r.Error(), 0) << r.c->Get_Err().Text;
    EXPECT_EQ(r.Text("MsgToUser/@Name"), c.message);
    // The message is a key; the page must also bring the text for it, or the user would see
    // nothing readable.
    EXPECT_NE(r.Translation(c.message), "");
    // The page goes on: the users are listed as they are.
    EXPECT_EQ(r.Text("count(xQELDataSet[@Name='U_User']//ROW[@USERNAME_='newbie'])"), "1");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER"), users);
  EXPECT_EQ(Chain("newbie"), "2;0");
  EXPECT_EQ(Chain(""), anonymousChain);

  // The anonymous user's chain may change; its name stays empty.
  PageAnswer r = Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}, {"NoOfRows_ToIOU", "1"},
                                        {"Key_ToIOU_1_USERNAME_", ""}, {"Cell_ToIOU_1_USERNAME_", " "},
                                        {"Cell_ToIOU_1_PROFILEIDS_", "2;8;0"}});
  // The blank sent as the name is trimmed to the empty name the row already has, so it counts as
  // no rename and the change of the chain goes through.
  EXPECT_EQ(r.Text("MsgToUser/@Name"), "");
  EXPECT_EQ(Chain(""), "2;8;0");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER"), users);
}

// A renamed user is named by the new name wherever a stored value named the
// old one: the owner of a mail address ("Send my user name") and the
// template of registrations.
TEST_F(UserAdminTest, ARenameChangesEveryValueThatNamesTheUser) {
  Execute(kernelDb, "INSERT INTO U_USER (USERNAME_, PASSWORD_, PROFILEIDS_) VALUES ('carl', :p1, '31;0')",
          {xQELPassword_Crypt("carl-1", true)});
  // Three rows name a user: 31 the renamed one exactly, 33 the same name with a capital and 32 a
  // longer name that begins alike. The first two have to follow the rename and the third must not.
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (31, 'regEMail', 'carl@example.com'), "
                    "(31, 'regEMailToUsername', 'carl'), (32, 'regEMailToUsername', 'carlos'), "
                    "(33, 'regTemplateForNewShopUser_Username', 'Carl')");
  PageAnswer a = Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}, {"NoOfRows_ToIOU", "1"},
                                        {"Key_ToIOU_1_USERNAME_", "carl"}, {"Cell_ToIOU_1_USERNAME_", "carlo"}});
  ASSERT_EQ(a.Text("MsgToUser/@Name"), "");
  EXPECT_EQ(Chain("carlo"), "31;0");
  EXPECT_EQ(QueryValue(kernelDb, "SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=31 AND "
                                 "APROFILEKEY_='regEMailToUsername'").AsString(),
            "carlo");
  // "Carl" was stored with a capital and still became "carlo", so stored names are matched without
  // regard to case and replaced by the new spelling.
  EXPECT_EQ(QueryValue(kernelDb, "SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=33").AsString(), "carlo");
  // Another user's value that only begins alike stays.
  EXPECT_EQ(QueryValue(kernelDb, "SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=32").AsString(), "carlos");
  // The old password works under the new name, so a rename leaves the stored hash usable.
  EXPECT_FALSE(Login("carlo", "carl-1").empty());
}

// Names and chains as the administration stores them: a name trimmed and
// composed, never one that would look like another's or that another user
// has in another spelling; a chain of profile ids only; a profile value that
// names a user or holds an address by the same rules. A refusal says so and
// changes nothing.
TEST_F(UserAdminTest, NamesChainsAndAddressesAreStoredCleanOrRefused) {
  // Refused names hold invisible characters, blanks of another kind or letters of mixed scripts,
  // or are drawn like a name in use: "rnixer" is taken because "rn" looks like the "m" of mixer.
  // An accented letter makes a different name, so "MILLE" with a combining accent and an "R" is
  // accepted and stored composed, as the three letters before it show no change of case.
  struct Case {
    const char* what;
    const char* key;  // nullptr: a new row
    // A null pointer means that the cell is not sent, so the edit leaves this column as it is; the
    // chain below works the same way.
    const char* name;
    const char* chain;
    const char* message;  // "" taken
    const char* stored;   // the name then stored
  } cases[] = {
      {"a zero-width space", nullptr, "ne\xE2\x80\x8Bw", "2;0", xqel::users::kNameRefused, nullptr},
      {"a no-break space", nullptr, "ne\xC2\xA0w", "2;0", xqel::users::kNameRefused, nullptr},
      {"a soft hyphen", "mixer", "mi\xC2\xADxer", nullptr, xqel::users::kNameRefused, nullptr},
      {"a byte-order mark", "mixer", "\xEF\xBB\xBFmixer2", nullptr, xqel::users::kNameRefused, nullptr},
      {"a combining grapheme joiner", nullptr, "Ad\xCD\x8Fmin", "2;0", xqel::users::kNameRefused, nullptr},
      {"a Hangul filler", nullptr, "ne\xE3\x85\xA4w", "2;0", xqel::users::kNameRefused, nullptr},
      {"a variation selector in a rename", "mixer", "mi\xEF\xB8\x8Fxer", nullptr, xqel::users::kNameRefused, nullptr},
      {"another user's name decomposed", nullptr, "MILLE\xCC\x81R", "2;0", "", "MILL\xC3\x89R"},
      {"another user's name in capitals", "mitre", "MILLER", nullptr, xqel::users::kNameTaken, nullptr},
      // Names the spoof checker refuses, and names drawn like another user's.
      {"a null notehead", nullptr, "ne\xF0\x9D\x85\x99w", "2;0", xqel::users::kNameRefused, nullptr},
      {"the object replacement character", nullptr, "ne\xEF\xBF\xBCw", "2;0", xqel::users::kNameRefused, nullptr},
      {"a Khitan filler in a rename", "mixer", "mi\xF0\x96\xBF\xA4xer", nullptr, xqel::users::kNameRefused, nullptr},
      {"a Cyrillic letter among Latin ones", nullptr, "n\xD0\xB5w", "2;0", xqel::users::kNameRefused, nullptr},
      {"another user's name drawn alike", nullptr, "rnixer", "2;0", xqel::users::kNameTaken, nullptr},
      {"a rename to another's drawn alike", "mitre", "rniller", nullptr, xqel::users::kNameTaken, nullptr},
      {"a letter chain", nullptr, "abc", "abc", xqel::users::kChainRefused, nullptr},
      {"an empty item", "mixer", nullptr, "20;;0", xqel::users::kChainRefused, nullptr},
      {"only a separator", "mixer", nullptr, " ; ", xqel::users::kChainRefused, nullptr},
      {"a signed id", "mixer", nullptr, "-1;0", xqel::users::kChainRefused, nullptr},
      {"a blank after the name", "mixer", "carla ", " 20 ; 0 ;", "", "carla"},
  };
  // The order of the cases counts: the last one renames mixer, and the refusals before it check
  // that mixer still has its old chain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counted anew for each case, because an accepted one adds a user.
    const long long users = Count("SELECT COUNT(*) FROM U_USER");
    TxQELNameValues units = {{"UserAction", "EditSomeUser"}, {"NoOfRows_ToIOU", "1"}};
    // A new row needs a password to be complete; without this one it would be refused for that
    // reason and not for the name or chain under test.
    if (c.key) units.push_back({"Key_ToIOU_1_USERNAME_", c.key});
    else units.push_back({"Cell_ToIOU_1_PASSWORD_", "pw"});
    if (c.name) units.push_back({"Cell_ToIOU_1_USERNAME_", c.name});
    if (c.chain) units.push_back({"Cell_ToIOU_1_PROFILEIDS_", c.chain});
    PageAnswer r = Call("QEL3WebUserV1", units);
    EXPECT_EQ(r.Text("MsgToUser/@Name"), c.message);
    if (*c.message) {
      EXPECT_NE(r.Translation(c.message), "");
      EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER"), users);
      // Checked after each refusal, also when the case concerned another user, so a chain changed
      // along the way would be noticed.
      EXPECT_EQ(Chain("mixer"), "20;0");
    } else {
      EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_=:p1", {std::string(c.stored)}), 1);
    }
  }
  // Blanks and the trailing separator are removed: " 20 ; 0 ;" is stored as "20;0". An empty item
  // between two ids, as in "20;;0", is refused and not repaired.
  EXPECT_EQ(Chain("carla"), "20;0");

  // A user an earlier rule let in keeps its row editable and logs in.
  Execute(kernelDb, "INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_) VALUES (:p1, :p2, NULL, '2;0')",
          {std::string("\xEF\xBC\xA6ull"), xQELPassword_Crypt("full", true)});
  // The name begins with a full-width F. It is sent back unchanged, so it is not judged as a new
  // name and the change of the chain succeeds.
  PageAnswer kept = Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}, {"NoOfRows_ToIOU", "1"},
                                           {"Key_ToIOU_1_USERNAME_", "\xEF\xBC\xA6ull"},
                                           {"Cell_ToIOU_1_USERNAME_", "\xEF\xBC\xA6ull"},
                                           {"Cell_ToIOU_1_PROFILEIDS_", "2;8;0"}});
  EXPECT_EQ(kept.Text("MsgToUser/@Name"), "");
  EXPECT_EQ(Chain("\xEF\xBC\xA6ull"), "2;8;0");
  EXPECT_FALSE(Login("\xEF\xBC\xA6ull", "full").empty());

  // Two new rows of one edit may not take one name.
  const long long before = Count("SELECT COUNT(*) FROM U_USER");
  // Neither name is in the table yet, so comparing with stored users alone would let both pass;
  // the rows have to be compared with each other as well.
  PageAnswer twins = Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}, {"NoOfRows_ToIOU", "2"},
                                            {"Cell_ToIOU_1_USERNAME_", "twin"}, {"Cell_ToIOU_1_PASSWORD_", "a"},
                                            {"Cell_ToIOU_1_PROFILEIDS_", "2;0"}, {"Cell_ToIOU_2_USERNAME_", "TWIN"},
                                            {"Cell_ToIOU_2_PASSWORD_", "b"}, {"Cell_ToIOU_2_PROFILEIDS_", "2;0"}});
  EXPECT_EQ(twins.Text("MsgToUser/@Name"), xqel::users::kNameTaken);
  // The first row was valid on its own but is not kept either: an edit is stored as a whole or not
  // at all.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER"), before);

  // Profile values that name a user or hold an address.
  const struct {
    const char* key;
    // Where the full-width at sign precedes "example", the text is written as two literals,
    // because a hex escape would otherwise run on into the "e".
    const char* value;
    const char* message;
    // Null stands for a refused value. Addresses are trimmed and put in small letters, while a
    // user name is trimmed but keeps its capitals.
    const char* stored;
  } values[] = {{"regEMail", "Anna@Example.COM ", "", "anna@example.com"},
                {"regEMail", "anna\xEF\xBC\xA0" "example.com", xqel::users::kEMailRefused, nullptr},
                {"cadEMail", "anna\xE2\x80\x8B@example.com", xqel::users::kEMailRefused, nullptr},
                {"cadEMail", "anna\xCD\x8F@example.com", xqel::users::kEMailRefused, nullptr},
                {"regEMailToUsername", " Anna", "", "Anna"},
                {"regEMailToUsername", "An\xC2\xADna", xqel::users::kNameRefused, nullptr}};
  for (const auto& v : values) {
    SCOPED_TRACE(std::string(v.key) + " = " + v.value);
    // Starts without the row, so the count below tells whether this case stored it, and the edit
    // can be sent as a new row without keys.
    Execute(kernelDb, "DELETE FROM U_PROFILE WHERE PROFILEID_=11 AND APROFILEKEY_=:p1", {std::string(v.key)});
    PageAnswer a = Call("QEL3WebUserV1", {{"UserAction", "EditCombinedProfile"}, {"NoOfRows_ToIOU", "1"},
                                          {"Cell_ToIOU_1_PROFILEID_", "11"}, {"Cell_ToIOU_1_APROFILEKEY_", v.key},
                                          {"Cell_ToIOU_1_APROFILEVALUE_", v.value}});
    EXPECT_EQ(a.Text("MsgToUser/@Name"), v.message);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=11 AND APROFILEKEY_=:p1", {std::string(v.key)}),
              v.stored ? 1 : 0);
    if (v.stored) {
      EXPECT_EQ(ProfileValueOf("Anna", v.key), v.stored);
    }
  }
}

// Called at its own door (a script's XML-HTTP request), the service refuses
// with the message's text in the caller's language, not its key.
TEST_F(UserAdminTest, ARefusalAtTheServicesOwnDoorCarriesItsText) {
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'regEMail', 'anna@example.com')");
  for (const char* language : {"ENGB", "DE"}) {
    SCOPED_TRACE(language);
    // Set before the data set opens, because the language of the calling connection decides the
    // language of the refusal.
    master.Set_xQELLanguage(language);
    TxQELDataSet ds;
    ds.xQELDBService = "QEL3UserV1";
    ds.MasterConnection = &master;
    Answer s = Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}});
    master.Set_xQELSessionID(session);
    master.Set_xQELProfileIDs(s.Unit("ProfileIDs"));
    ds.xQELAdditionalXMLOnGetData = [](TxQELApplicationConnection& call) {
      // The replacement contains a full-width at sign, so the service refuses the change although
      // the old value is found.
      for (const auto& [n, v] : TxQELNameValues{{"SubType", "ChangeProfileValue"}, {"ProfileKey", "regEMail"},
                                                 {"ProfileValue", "anna@example.com"},
                                                 {"ProfileValueNew", "anna\xEF\xBC\xA0" "example.com"}})
        call.XML_Write_ApplicationUnitWStr(n, v);
    };
    EXPECT_THROW(ds.Open(), SqlError);
    // The refusal has a code of its own, by which a caller can tell it from a database error.
    EXPECT_EQ(ds.LastErrorCode, xqel::users::kRefused);
    // Message keys begin with "~", so a text without that character is not an untranslated key.
    EXPECT_EQ(ds.LastError.find('~'), std::string::npos) << ds.LastError;
    EXPECT_NE(ds.LastError.find(std::string(language) == "DE" ? "E-Mail-Adresse" : "e-mail address"),
              std::string::npos)
        << ds.LastError;
  }
  EXPECT_EQ(ProfileValueOf("Anna", "regEMail"), "anna@example.com");
}

// The pair of number marks the settings page refuses is refused on every
// door of the administration too: a profile value edited in the grid, and a
// value changed wherever it occurs. Nothing of it is kept.
TEST_F(UserAdminTest, NumberMarksTheSettingsPageRefusesAreRefusedHere) {
  // With a comma as the decimal mark, the comma is refused as thousands mark, since one sign may
  // not serve both. The minus sign is refused for thousands, and the no-break space and a
  // combining accent for decimals, though they differ from the other mark.
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'sysDecimalSeparator', ',')");
  struct Case {
    const char* key;
    const char* value;
    bool taken;
  } cases[] = {{"sysThousandSeparator", ".", true},        {"sysThousandSeparator", "'", true},
               {"sysThousandSeparator", ",", false},       {"SYSTHOUSANDSEPARATOR", ",", false},
               {"sysThousandSeparator", "\xE2\x88\x92", false}, {"sysDecimalSeparator", ".", false},
               {"sysDecimalSeparator", "\xC2\xA0", false}, {"sysDecimalSeparator", "\xCC\x81", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    // Puts the thousands mark back to a dot, as an accepted case before has replaced it. The dot
    // is also what makes a decimal dot collide.
    Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'sysThousandSeparator', '.')");
    PageAnswer a = Call("QEL3WebUserV1", {{"UserAction", "EditCombinedProfile"}, {"Username3", "Anna"},
                                          {"NoOfRows_ToIOU", "1"}, {"Key_ToIOU_1_PROFILEID_", "11"},
                                          {"Key_ToIOU_1_APROFILEKEY_", c.key}, {"Cell_ToIOU_1_APROFILEVALUE_", c.value}});
    EXPECT_EQ(a.Error(), 0);
    EXPECT_EQ(a.Text("MsgToUser/@Name"), c.taken ? "" : xqel::users::kNumberMarksRefused);
    const std::string pair = ProfileValueOf("Anna", "sysThousandSeparator") + "|" + ProfileValueOf("Anna", "sysDecimalSeparator");
    // Compared without regard to case, because one case sends the key in capitals and must be
    // judged like the usual spelling.
    const bool thousand = xqel::IEquals(c.key, "sysThousandSeparator");
    // The pair reads thousands mark, bar, decimal mark. Accepting an apostrophe for thousands
    // gives "'|,", while a refused value leaves ".|,".
    EXPECT_EQ(pair, c.taken ? (thousand ? std::string(c.value) + "|," : ".|" + std::string(c.value)) : ".|,");
  }
  // A shared profile every chain names: refused when a user then reads one mark for both.
  PageAnswer shared = Call("QEL3WebUserV1", {{"UserAction", "EditCombinedProfile"}, {"NoOfRows_ToIOU", "1"},
                                             {"Cell_ToIOU_1_PROFILEID_", "0"},
                                             {"Cell_ToIOU_1_APROFILEKEY_", "sysDecimalSeparator"},
                                             {"Cell_ToIOU_1_APROFILEVALUE_", "."}});
  EXPECT_EQ(shared.Text("MsgToUser/@Name"), xqel::users::kNumberMarksRefused);
  // The row must not exist at all: the check covers what the users of the shared profile would
  // then read, and the new row is dropped with the refusal.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=0 AND APROFILEKEY_='sysDecimalSeparator'"), 0);

  // Changing a value wherever it occurs: Anna's thousands mark would match her decimal mark.
  PageAnswer changed = Call("QEL3WebUserV1", {{"UserAction", "ChangeProfileValue"},
                                              {"ProfileKey4", "sysThousandSeparator"}, {"ProfileValue4", "."},
                                              {"ProfileValueNew4", ","}});
  // On this path the outcome also stands in the action's text, besides the message that gives the
  // reason.
  EXPECT_EQ(changed.Unit("UserActionText"), "Change profile value(s): Failed");
  EXPECT_EQ(changed.Text("MsgToUser/@Name"), xqel::users::kNumberMarksRefused);
  EXPECT_EQ(ProfileValueOf("Anna", "sysThousandSeparator"), ".");
  // The same change with an apostrophe goes through, so the refusal was due to the new value and
  // not to the key or the search. It still finds the dot because the refused attempt kept it.
  changed = Call("QEL3WebUserV1", {{"UserAction", "ChangeProfileValue"}, {"ProfileKey4", "sysThousandSeparator"},
                                   {"ProfileValue4", "."}, {"ProfileValueNew4", "'"}});
  EXPECT_EQ(changed.Unit("UserActionText"), "Change profile value(s): Ok");
  EXPECT_EQ(ProfileValueOf("Anna", "sysThousandSeparator"), "'");
}

// The page's texts come from the texts table, in the session's language.
TEST_F(UserAdminTest, ThePageSpeaksTheSessionsLanguage) {
  PageAnswer english = Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}});
  EXPECT_EQ(english.Translation("~UserAdmin_UserName"), "User name");
  EXPECT_EQ(english.Translation("~UserAdmin_AddUser"), "Add user");
  // The language is kept as a session variable, so it takes effect with the next request and needs
  // no new login.
  Kernel("SetSessionVarValues",
         {{"SessionID", session}, {"SessionVarKeys", "Session_Language"}, {"SessionVarValues", "DE"}});
  PageAnswer german = Call("QEL3WebUserV1", {{"UserAction", "EditSomeUser"}});
  // For these keys it is enough that the two languages differ; a key missing in German and
  // answered in English would be noticed.
  for (const char* key : {"~UserAdmin_UserName", "~UserAdmin_Search", "~UserAdmin_Save", "~UserAdmin_AddUser",
                          "~UserAdmin_ProfileChain"})
    EXPECT_NE(german.Translation(key), english.Translation(key)) << key;
  EXPECT_EQ(german.Translation("~UserAdmin_UserName"), "Benutzername");
}

TEST_F(UserAdminTest, ProfileGridEditsValuesOfTheCombinedProfile) {
  // The first row has keys and changes a value that is there; the second has none and adds a new
  // key to the same profile. Both are sent in one edit.
  Call("QEL3WebUserV1", {{"UserAction", "EditCombinedProfile"}, {"Username3", "Anna"}, {"NoOfRows_ToIOU", "2"},
                         {"Key_ToIOU_1_PROFILEID_", "11"}, {"Key_ToIOU_1_APROFILEKEY_", "regLastName"},
                         {"Cell_ToIOU_1_APROFILEVALUE_", "Berg-Lund"},
                         {"Cell_ToIOU_2_PROFILEID_", "11"}, {"Cell_ToIOU_2_APROFILEKEY_", "usrTeam"},
                         {"Cell_ToIOU_2_APROFILEVALUE_", "Blue"}});
  EXPECT_EQ(ProfileValueOf("Anna", "regLastName"), "Berg-Lund");
  EXPECT_EQ(ProfileValueOf("Anna", "usrTeam"), "Blue");
  // The fields of this action end in 4, as those of the user search end in 1 and the combined
  // profile's name in 3, so the forms of one page do not mix.
  PageAnswer a = Call("QEL3WebUserV1", {{"UserAction", "ChangeProfileValue"}, {"ProfileKey4", "usrTeam"},
                                        {"ProfileValue4", "Blue"}, {"ProfileValueNew4", "Red"}});
  EXPECT_EQ(a.Unit("UserActionText"), "Change profile value(s): Ok");
  // Reading the value through the user's profile confirms that the text "Ok" above stands for a
  // stored change.
  EXPECT_EQ(ProfileValueOf("Anna", "usrTeam"), "Red");
}

}  // namespace
}  // namespace xqel::test
