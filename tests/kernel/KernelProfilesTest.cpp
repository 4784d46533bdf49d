// Profile values along a chain, writing with privileges, searching, creating,
// copying and deleting profiles, and the default profiles.
#include "framework/ServerObject.h"
#include "framework/Session.h"
#include "tests/kernel/KernelFixture.h"

namespace xqel::test {
namespace {

// Sends profile commands through the kernel but looks at U_PROFILE directly, so a test can tell
// what was stored from what was answered.
class ProfilesTest : public KernelTest {
 protected:
  // A chain separates its ids with ";", while keys and defaults are separated by "@;@;" and belong
  // together by position.
  Answer Get(const std::string& chain, const std::string& keys, const std::string& defaults = "",
             const std::string& command = "GetProfileValuesEx") {
    return Kernel(command, {{"ProfileIDs", chain}, {"ProfileKeys", keys}, {"ProfileDefaults", defaults}});
  }
  // The caller's chain decides whether the write is allowed; the profile is the one written to.
  // The tests expect 0 for a write that was done and -1 for one that was refused.
  int SetByProfile(const std::string& caller, const std::string& profile, const std::string& keys,
                   const std::string& values) {
    return Kernel("SetProfileValues_ProfileID",
                  {{"ProfileIDs", caller}, {"ProfileID", profile}, {"ProfileKeys", keys}, {"ProfileValues", values}})
        .Code();
  }
  // A missing row reads as "", which the tests use to show that nothing was written.
  std::string Stored(int profile, const std::string& key) {
    return QueryValue(kernelDb, "SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=:p1 AND APROFILEKEY_=:p2",
                      {profile, key})
        .AsString();
  }
};

TEST_F(ProfilesTest, ValueComesFromTheFirstProfileOfTheChainThatHasTheKey) {
  Execute(kernelDb,
          "INSERT INTO U_PROFILE VALUES (3, 'usrBoth', 'three'), (0, 'usrBoth', 'zero'), (0, 'usrOnlyZero', 'z'),"
          " (3, 'usrCase', 'stored')");
  struct Case {
    const char* key;
    const char* value;
    // "1" only when the value came from the first profile of the chain. A value from a later
    // profile and a default both give "0".
    const char* topLevel;
  } cases[] = {
      {"usrBoth", "three", "1"},     {"usrOnlyZero", "z", "0"}, {"usrNowhere", "dflt", "0"},
      {"usrcase", "dflt", "0"},  // keys compare with case
      {"USRBOTH", "dflt", "0"},
  };
  for (const auto& c : cases) {
    Answer a = Get("3;0", c.key, "dflt");
    EXPECT_EQ(a.Code(), 0) << c.key;
    EXPECT_EQ(a.Unit("ProfileValues"), c.value) << c.key;
    EXPECT_EQ(a.Unit("ProfileValuesIsToplevel"), c.topLevel) << c.key;
  }
  // Keys are resolved one by one: usrBoth is found in 3, usrOnlyZero only in 0, and usrNowhere
  // falls back to the third default, "c".
  Answer many = Get("3;0", "usrBoth@;@;usrOnlyZero@;@;usrNowhere", "a@;@;b@;@;c");
  EXPECT_EQ(many.Unit("ProfileValues"), "three@;@;z@;@;c");
  EXPECT_EQ(many.Unit("ProfileValuesIsToplevel"), "1@;@;0@;@;0");
  // The list form takes and answers string lists instead of joined text, and accepts an empty list
  // of defaults for two keys.
  Answer list = Kernel("GetProfileValuesListEx", {{"ProfileIDs", "3;0"}},
                       Lists({{"ProfileKeys", {"usrBoth", "usrOnlyZero"}}, {"ProfileDefaults", {}}}));
  EXPECT_EQ(list.List("ProfileValues"), (std::vector<std::string>{"three", "z"}));
  EXPECT_EQ(list.List("ProfileValuesIsToplevel"), (std::vector<std::string>{"1", "0"}));
}

TEST_F(ProfilesTest, EmptyChainAnswersMinusTwoAndNoDefaults) {
  Answer a = Get("", "usrCountry", "WW", "GetProfileValues");
  EXPECT_EQ(a.Code(), -2);
  EXPECT_EQ(a.Unit("ProfileValues"), "");
  // A valid chain without keys gives the same code as a missing chain.
  EXPECT_EQ(Get("0", "", "").Code(), -2);
}

TEST_F(ProfilesTest, WritingKeepsTheStoredSpellingOfAKey) {
  ASSERT_EQ(SetByProfile("1", "11", "usrColour", "red"), 0);
  ASSERT_EQ(SetByProfile("1", "11", "USRCOLOUR", "blue"), 0);  // taken as present: an update
  // COLLATE BINARY forces a comparison with case, so the row must still carry the spelling of the
  // first write. Writing ignores case in keys, whereas reading along a chain does not.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=11 AND APROFILEKEY_='usrColour' COLLATE BINARY"), 1);
  EXPECT_EQ(Stored(11, "usrColour"), "blue");
}

TEST_F(ProfilesTest, SetProfileValuesWritesTheCallersFirstProfile) {
  // The chain names 11 and 0, and both keys land in 11, its first profile.
  Answer a = Kernel("SetProfileValues",
                    {{"ProfileIDs", "11;0"}, {"ProfileKeys", "usrA@;@;usrB"}, {"ProfileValues", "1@;@;2"}});
  EXPECT_EQ(a.Code(), 0);
  EXPECT_EQ(Stored(11, "usrA"), "1");
  EXPECT_EQ(Stored(11, "usrB"), "2");
  EXPECT_EQ(Get("11;0", "usrA@;@;usrB").Unit("ProfileValues"), "1@;@;2");
}

// A request is written as a whole or not at all: usrOld already exists, yet it keeps its value
// because usrNew in the same request is refused.
TEST_F(ProfilesTest, NewKeyWithoutCreatePrivilegeWritesNothing) {
  // Profile 0 ends the caller's chain, so a privilege stored there would count for this request
  // too.
  Execute(kernelDb, "DELETE FROM U_PROFILE WHERE PROFILEID_=0 AND APROFILEKEY_='sysPrivilege_CreateProfileValue'");
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (11, 'usrOld', 'old')");
  Answer a = Kernel("SetProfileValues",
                    {{"ProfileIDs", "11;0"}, {"ProfileKeys", "usrOld@;@;usrNew"}, {"ProfileValues", "changed@;@;new"}});
  EXPECT_EQ(a.Code(), -1);
  EXPECT_EQ(Stored(11, "usrOld"), "old");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE APROFILEKEY_='usrNew'"), 0);
}

TEST_F(ProfilesTest, AdminPrivilegeGrantsEveryPrivilege) {
  struct Case {
    const char* command;
    TxQELNameValues units;
  } cases[] = {
      {"SetProfileValues_ProfileID", {{"ProfileID", "5"}, {"ProfileKeys", "usrX"}, {"ProfileValues", "1"}}},
      {"GetProfileValues_ProfileID", {{"ProfileID", "5"}, {"ProfileKeys", "usrX"}}},
      {"GetProfileAllKeyValuePairs_ProfileID", {{"ProfileID", "5"}}},
      {"GetProfileAllProfileIDs", {{"ProfileKeys", "usrX"}}},
      {"CopyProfileID", {{"ProfileIDSource", "5"}, {"ProfileIDDestination", "6"}}},
      {"DeleteProfileValues_ProfileID", {{"ProfileID", "6"}, {"ProfileKeys", "usrX"}}},
      {"CreateProfileID", {}},
      {"DeleteProfileID", {{"ProfileID", "4"}}},
      {"GetUserIDs", {}},
      {"SetProfileValues_ProfileID", {{"ProfileID", "5"}, {"ProfileKeys", "sysPrivilege_DeleteUser"}, {"ProfileValues", "1"}}},
  };
  for (const auto& c : cases) {
    TxQELNameValues refused = c.units, granted = c.units;
    // The refused call comes first, while the row's change has not yet been made by the granted
    // one. The granted chain differs by having 10 and 1 ahead of 0.
    refused.emplace_back("ProfileIDs", "11;0");
    granted.emplace_back("ProfileIDs", "10;1;0");
    EXPECT_EQ(Kernel(c.command, refused).Code(), -1) << c.command;
    EXPECT_EQ(Kernel(c.command, granted).Code(), 0) << c.command;
  }
}

TEST_F(ProfilesTest, ProtectedKeysNeedTheChangePrivilege) {
  // The demo profile holds every "Ex" privilege but not the change privilege.
  EXPECT_EQ(SetByProfile("3;0", "11", "usrPlain", "1"), 0);
  EXPECT_EQ(SetByProfile("3;0", "11", "sysPrivilege_AdminPrivilege", "1"), -1);
  // The other spelling is refused as well, because writing takes keys without regard to case and
  // this would otherwise be a way to the same row.
  EXPECT_EQ(SetByProfile("3;0", "11", "SYSPRIVILEGE_ADMINPRIVILEGE", "1"), -1);
  EXPECT_EQ(Stored(11, "sysPrivilege_AdminPrivilege"), "");
  // This row is the only change before the refused request is repeated, so it alone accounts for
  // the 0 that follows.
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (3, 'sysPrivilege_ChangePrivilege', '1')");
  EXPECT_EQ(SetByProfile("3;0", "11", "sysPrivilege_AdminPrivilege", "1"), 0);
  EXPECT_EQ(SetByProfile("1", "11", "sysPrivilege_ChangePrivilege", "1"), 0);
}

TEST_F(ProfilesTest, HostileKeysAndValuesAreStoredAndFoundExactly) {
  // Quotes, LIKE wildcards, SQL fragments and single characters of the "@;@;" separator. None
  // holds the whole separator, which would split the key in two.
  const std::vector<std::string> texts = {"O'Brien",  "100%",      "a_b",         "x; DROP TABLE U_PROFILE; --",
                                          "' OR '1'='1", "\"quoted\"", "Grüße", "a@b"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string key = "usr" + texts[i];
    ASSERT_EQ(SetByProfile("1", "20", key, texts[i]), 0) << texts[i];
  }
  // Reading starts only after all the texts are stored, so a key that matched more than its own
  // row would have others to hit.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string key = "usr" + texts[i];
    Answer a = Kernel("GetProfileValues_ProfileID", {{"ProfileIDs", "1"}, {"ProfileID", "20"}, {"ProfileKeys", key}});
    EXPECT_EQ(a.Unit("ProfileValues"), texts[i]) << key;
    Answer found = Kernel("GetProfileAllProfileIDs", {{"ProfileIDs", "1"}, {"ProfileKeys", key}, {"ProfileValues", texts[i]}});
    EXPECT_EQ(found.Unit("ProfileIDs"), "20") << key;
  }
  // One row for each text: no two keys were merged, and the table is still there.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=20"), static_cast<long long>(texts.size()));
  // "%" is a plain character unless a like search is asked for.
  EXPECT_EQ(Kernel("GetProfileAllProfileIDs", {{"ProfileIDs", "1"}, {"ProfileKeys", "usr%"}}).Unit("ProfileIDs"), "");
  // With the like search on, the "%" is a wildcard, and it also matches the "%" that ends the
  // stored key.
  EXPECT_EQ(Kernel("GetProfileAllProfileIDs",
                   {{"ProfileIDs", "1"}, {"ProfileKeys", "usr100%"}, {"ProfileSearchWithLike", "-1"}})
                .Unit("ProfileIDs"),
            "20");
  // A chain or profile id that is no number names no profile and runs nothing.
  EXPECT_EQ(Get("0 OR 1=1;0", "usrCountry").Unit("ProfileValues"), "WW");
}

TEST_F(ProfilesTest, FindProfilesAnswersIdsWithSeparatorsWhenSeveral) {
  Execute(kernelDb, "INSERT INTO U_PROFILE VALUES (5, 'txtOnlyFive', 'v'), (3, 'txtBoth', 'v'), (5, 'txtBoth', 'w')");
  auto find = [&](TxQELNameValues units) {
    units.emplace_back("ProfileIDs", "1");
    return Kernel("GetProfileAllProfileIDs", units).Unit("ProfileIDs");
  };
  // A single id is answered bare, several each with a ";" behind them, as in "3;5;".
  EXPECT_EQ(find({{"ProfileKeys", "txtOnlyFive"}}), "5");
  EXPECT_EQ(find({{"ProfileKeys", "txtBoth"}}), "3;5;");
  EXPECT_EQ(find({{"ProfileKeys", "txtBoth"}, {"ProfileValues", "w"}}), "5");
  // Several keys must all be present: txtBoth is in 3 and 5, txtOnlyFive only in 5, which leaves
  // 5.
  EXPECT_EQ(find({{"ProfileKeys", "txtBoth@;@;txtOnlyFive"}}), "5");
  // The flags go with the keys by position, and "-1" asks for profiles without the key. Lacking
  // txtOnlyFive rules out 5, so of 3 and 5 only 3 is left.
  EXPECT_EQ(find({{"ProfileKeys", "txtOnlyFive@;@;txtBoth"}, {"ProfileSearchForNotExist", "-1@;@;0"}}), "3");
  Answer list = Kernel("GetProfileAllProfileIDsList", {{"ProfileIDs", "1"}},
                       Lists({{"ProfileKeys", {"txtBoth"}}, {"ProfileValues", {"v"}}}));
  EXPECT_EQ(list.Unit("ProfileIDs"), "3");
}

TEST_F(ProfilesTest, CreateCopyAndDeleteProfiles) {
  Answer created = Kernel("CreateProfileID", {{"ProfileIDs", "1"}});
  EXPECT_EQ(created.Unit("ProfileID"), "14");
  // A new profile gets a comment row at once; without a row in U_PROFILE it would not exist there.
  EXPECT_EQ(Stored(14, "sysProfileComment"), "-");
  ASSERT_EQ(Kernel("CopyProfileID", {{"ProfileIDs", "1"}, {"ProfileIDSource", "4"}, {"ProfileIDDestination", "14"}})
                .Code(),
            0);
  EXPECT_EQ(Stored(14, "sysPreferredLanguage"), "DE");
  // The copy replaces the "-" the profile was created with.
  EXPECT_EQ(Stored(14, "sysProfileComment"), "Demo German Profile");
  Answer pairs = Kernel("GetProfileAllKeyValuePairs_ProfileID", {{"ProfileIDs", "1"}, {"ProfileID", "14"}});
  // The joined keys end with a separator, unlike ProfileValues, which has separators only between
  // its entries.
  EXPECT_EQ(pairs.Unit("ProfileKeys"),
            "sysProfileComment@;@;sysProfileIdentification@;@;sysPreferredLanguage@;@;usrCountry@;@;cmsLocale@;@;");
  ASSERT_EQ(Kernel("DeleteProfileID", {{"ProfileIDs", "1"}, {"ProfileID", "14"}}).Code(), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=14"), 0);
}

TEST_F(ProfilesTest, InitializeWritesTheDefaultProfiles) {
  Execute(kernelDb, "DELETE FROM U_PROFILE");
  EXPECT_EQ(Kernel("UserProfileIsInitialized", {{"ProfileIDs", "0"}}).Code(), -5);
  // Without the caller's chain nothing is written (and nothing answered).
  Answer none = Kernel("UserProfileInitialize", {});
  // The units are counted because Code would merely show its own default, 99, for an empty answer.
  EXPECT_EQ(none.UnitCount(), 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE"), 0);
  Kernel("UserProfileInitialize", {{"ProfileIDs", "0"}});
  EXPECT_EQ(Kernel("UserProfileIsInitialized", {{"ProfileIDs", "0"}}).Code(), 0);
  EXPECT_EQ(Stored(1, "sysPrivilege_AdminPrivilege"), "1");
  EXPECT_EQ(Stored(0, "sysProfileComment"), "Basic Common Profile");
  EXPECT_EQ(Stored(3, "sysPrivilege_SetProfileValue"), "1");
  EXPECT_EQ(Stored(3, "sysPrivilege_DeleteUser"), "1");
  // The demo profile gets many privileges but not this one, which the test of protected keys
  // relies on.
  EXPECT_EQ(Stored(3, "sysPrivilege_ChangePrivilege"), "");
  EXPECT_EQ(Stored(5, "sysProfileIdentification"), "DemoChinese");
  // The total catches rows that the single checks miss, and has to change together with the
  // default profiles.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_PROFILE"), 32);
}

TEST_F(ProfilesTest, CreateProfileIDOnAnEmptyTableAnswersZero) {
  Execute(kernelDb, "DELETE FROM U_PROFILE");
  // The privilege comes from the request's cache, as no profile holds it.
  TxQELServerObject so;
  // The cached privilege is filed under the server object and the chain "1", so the request below
  // has to use the same two to find it.
  xQELServerCache_SetPrivilege(&so, "1", "sysPrivilege_AdminPrivilege", "1");
  Answer a = Kernel("CreateProfileID", {{"ProfileIDs", "1"}}, {}, &so);
  EXPECT_EQ(a.Code(), 0);
  // With no profile in the table, numbering starts at 0.
  EXPECT_EQ(a.Unit("ProfileID"), "0");
  EXPECT_EQ(Stored(0, "sysProfileComment"), "-");
}

}  // namespace
}  // namespace xqel::test
