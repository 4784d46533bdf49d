// Users: credentials stored as salted hashes, user ids, user profile chains.
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "framework/Password.h"
#include "tests/kernel/KernelFixture.h"

namespace xqel::test {
namespace {

// Checks how the kernel's user commands store, find, change and delete users, comparing answer
// codes and units with the rows of U_USER and S_SESSION. A request names its caller by a profile
// chain in ProfileIDs; the create and find helpers send the administrator's chain, so refusals for
// lack of rights are tested by direct Kernel calls with another chain. The same codes recur: 0 for
// success, -1 for a chain without the right, -2 for missing input, -3 for a name or credentials
// already taken, -5 for nobody found. Users such as Anna and Guest exist before a test starts.
class UsersTest : public KernelTest {
 protected:
  // The caller's chain, not the tested user's: GetUserProfileIDs_UserID answers under it but
  // returns -1 under "11;0".
  const std::string admin = "10;1;0";
  // Returns the whole answer, so that a test can check the code as well as read the new UserID.
  // The chain argument is what the new user gets; the caller stays the administrator. An empty
  // chain is answered with -2.
  Answer Create(const std::string& name, const std::string& password, const std::string& chain = "11;0") {
    return Kernel("CreateUser", {{"ProfileIDs", admin},
                                 {"UsernameNewUser", name},
                                 {"PasswordNewUser", password},
                                 {"ProfileIDsNewUser", chain}});
  }
  // Turns any non-zero code into "-5", so that result says the lookup failed but not with which
  // code.
  std::string FindId(const std::string& name, const std::string& password) {
    Answer a = Kernel("GetUserID_FromUsernamePassword",
                      {{"ProfileIDs", admin}, {"Username", name}, {"Password", password}});
    return a.Code() == 0 ? a.Unit("UserID") : "-5";
  }
};

TEST_F(UsersTest, HostileUserNamesAreStoredAndFoundExactly) {
  // The names carry quotes, SQL text and the LIKE wildcards. Read as a pattern, "a%" would match
  // "ab" too, so both are stored and "a%" is later tried with the password of "ab".
  const std::vector<std::string> names = {"O'Brien", "100%", "a_b", "x; DROP TABLE U_USER; --", "' OR '1'='1",
                                          "\"q\"",   "ab",   "a%"};
  std::map<std::string, std::string> ids;
  // All users exist before the first lookup, so a search that matched too widely would have wrong
  // rows to hit. Each password is built from its name, for example "pw-ab", and so differs from
  // user to user.
  for (const auto& n : names) {
    Answer a = Create(n, "pw-" + n);
    ASSERT_EQ(a.Code(), 0) << n;
    ids[n] = a.Unit("UserID");
    EXPECT_EQ(ids[n].size(), 33u);
  }
  for (const auto& n : names) {
    EXPECT_EQ(FindId(n, "pw-" + n), ids[n]) << n;
    EXPECT_FALSE(Login(n, "pw-" + n).empty()) << n;
    // The name is bound as a parameter, so its quotes reach the database as data and the count
    // shows that it was stored unaltered.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_=:p1", {n}), 1) << n;
  }
  // "a%" and "a_b" are names, not patterns.
  EXPECT_EQ(FindId("a%", "pw-ab"), "-5");
  EXPECT_EQ(FindId("a_b", "pw-ab"), "-5");
}

TEST_F(UsersTest, PasswordsAreSaltedHashesAndNeverAnswered) {
  ASSERT_EQ(Create("Bert", "secret").Code(), 0);
  std::string stored = QueryValue(kernelDb, "SELECT PASSWORD_ FROM U_USER WHERE USERNAME_='Bert'").AsString();
  EXPECT_TRUE(xQELPassword_IsStoredForm(stored));
  EXPECT_EQ(stored.find("secret"), std::string::npos);
  std::string session = Login("Bert", "secret");
  // Both commands succeed with code 0 and leave the password empty instead of failing, even for
  // the administrator's chain.
  for (const char* command : {"GetPassword", "GetUsernamePassword"}) {
    Answer a = Kernel(command, {{"ProfileIDs", admin}, {"SessionID", session}, {"PasswordCrypted", "-1"}});
    EXPECT_EQ(a.Code(), 0) << command;
    EXPECT_EQ(a.Unit("Password"), "") << command;
  }
  Answer both = Kernel("GetUsernamePassword_UserID", {{"ProfileIDs", admin}, {"UserID", UserIdOf("Bert")}});
  EXPECT_EQ(both.Unit("Username"), "Bert");
  EXPECT_EQ(both.Unit("Password"), "");
}

TEST_F(UsersTest, RowWithoutIdGetsOneAtTheFirstLookupAndKeepsIt) {
  // Has to come before any FindId: Guest's row starts without an id, and the lookup itself assigns
  // one.
  EXPECT_EQ(UserIdOf("Guest"), "");
  std::string first = FindId("guest", "guest");
  EXPECT_EQ(first.size(), 33u);
  // Another letter case finds the same row and returns the id given before, not a new one.
  EXPECT_EQ(FindId("GUEST", "guest"), first);
  Login("Guest", "guest");
  EXPECT_EQ(UserIdOf("Guest"), first);
}

TEST_F(UsersTest, DashFindsAUserByNameAloneButLogsNobodyIn) {
  std::string found = FindId("Template", "-");
  EXPECT_EQ(found, UserIdOf("Template"));
  EXPECT_EQ(found.size(), 33u);
  EXPECT_EQ(Login("Template", "-"), "");
  // A wrong password other than "-" is still refused, so it is the dash and not this user that
  // skips the check.
  EXPECT_EQ(FindId("Template", "wrong"), "-5");
}

TEST_F(UsersTest, CredentialChangesAnswerTheirCodes) {
  ASSERT_EQ(Create("Anna", "other").Code(), 0);  // a second Anna with another password
  // Name and password count together: the second Anna was accepted with another password, while
  // the same pair again is refused.
  ASSERT_EQ(Create("Anna", "other").Code(), -3);
  std::string session = Login("Anna", "anna");
  // The units are a copy, so each call adds the administrator's chain and the session to its own
  // list. The session stays with the same user through the renames below.
  auto set = [&](const char* command, TxQELNameValues units) {
    units.emplace_back("ProfileIDs", admin);
    units.emplace_back("SessionID", session);
    return Kernel(command, units).Code();
  };
  // Hashing the same password again would give another string because of the salt, so an unchanged
  // value shows that nothing was written.
  std::string before = QueryValue(kernelDb, "SELECT PASSWORD_ FROM U_USER WHERE USERID_=:p1", {UserIdOf("Anna")})
                           .AsString();
  EXPECT_EQ(set("SetPassword", {{"Password", "other"}}), -3);  // the other Anna's password
  EXPECT_EQ(set("SetPassword", {{"Password", "anna"}}), 0);    // the own credentials: nothing written
  EXPECT_EQ(QueryValue(kernelDb, "SELECT PASSWORD_ FROM U_USER WHERE USERID_=:p1", {UserIdOf("Anna")}).AsString(),
            before);
  EXPECT_EQ(set("SetPassword", {{"Password", "n3w'pw"}}), 0);
  EXPECT_FALSE(Login("Anna", "n3w'pw").empty());
  EXPECT_EQ(set("SetUsername", {{"Username", "Annabel"}}), 0);
  // The rename kept the password, and the lower-case spelling logs in because letter case does not
  // matter in names.
  EXPECT_FALSE(Login("annabel", "n3w'pw").empty());
  // This pair belongs to the second Anna created at the start.
  EXPECT_EQ(set("SetUsernamePassword", {{"Username", "Anna"}, {"Password", "other"}}), -3);
  // The guest's chain lacks the privilege to change credentials.
  EXPECT_EQ(Kernel("SetPassword", {{"ProfileIDs", "13;2;0"}, {"SessionID", session}, {"Password", "x"}}).Code(), -1);
}

TEST_F(UsersTest, ARenameNeverGivesTwoUsersTheSameCredentials) {
  // Bob has Anna's password; Carl has another one.
  ASSERT_EQ(Create("Bob", "anna").Code(), 0);
  ASSERT_EQ(Create("Carl", "carl").Code(), 0);
  std::string session = Login("Anna", "anna");
  // Fetched now because the last case renames Anna to Carl, after which her old name no longer
  // leads to her.
  const std::string anna = UserIdOf("Anna");
  struct Case {
    const char* command;
    TxQELNameValues units;
    int code;
  };
  // The refused renames come first and the successful one last, since each case starts from the
  // state the one before it left.
  const std::vector<Case> cases = {
      // Anna's password is known only as a salted hash, so a name held by
      // anybody else is refused.
      {"SetUsername", {{"Username", "bob"}}, -3},
      {"SetUsername", {{"Username", "Carl"}}, -3},
      {"SetUsernamePassword", {{"Username", "BOB"}, {"Password", "anna"}}, -3},
      {"SetUsername_UserID", {{"Username", "Bob"}, {"UserID", anna}}, -3},
      {"SetUsernamePassword", {{"Username", "Carl"}, {"Password", "anna"}}, 0},
  };
  // The units are copied before the caller's are added, and Username has to stay first in each
  // list because the failure message prints units[0].
  for (const Case& c : cases) {
    TxQELNameValues units = c.units;
    units.emplace_back("ProfileIDs", admin);
    units.emplace_back("SessionID", session);
    EXPECT_EQ(Kernel(c.command, units).Code(), c.code) << c.command << " " << c.units[0].second;
  }
  // The one row is Bob himself, so no refused rename was written in any spelling.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE lower(USERNAME_)='bob'"), 1);
  EXPECT_EQ(FindId("Bob", "anna"), UserIdOf("Bob"));
  // Name and password given in plain text can be told apart from Carl's.
  EXPECT_EQ(FindId("Carl", "anna"), anna);
  std::string carl = FindId("Carl", "carl");
  EXPECT_NE(carl, anna);
  // Without this check a failed lookup would pass the comparison before it, because "-5" differs
  // from Anna's id as well.
  EXPECT_NE(carl, "-5");
}

TEST_F(UsersTest, ConcurrentRenamesToOneFreeNameLetOnlyOneThrough) {
  // Each round two users take the same free name and password at once.
  for (int round = 0; round < 4; ++round) {
    // The round number makes the names new each time, Bob0 and Neu0, then Bob1 and Neu1, so users
    // left by one round do not decide the next.
    const std::string r = std::to_string(round);
    ASSERT_EQ(Create("Bob" + r, "bob").Code(), 0);
    ASSERT_EQ(Create("Carl" + r, "carl").Code(), 0);
    const std::string sessions[2] = {Login("Bob" + r, "bob"), Login("Carl" + r, "carl")};
    // A start gate: each thread counts itself in and yields until both have, so that the two
    // renames overlap as far as possible.
    std::atomic<int> ready{0};
    // The start value 1 is neither expected code, so a slot left unfilled would make the maximum 1
    // and fail.
    int codes[2] = {1, 1};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      // The index is copied because the loop changes it while the threads run. The rest is taken
      // by reference, which holds because both threads are joined within the round.
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        codes[t] = Kernel("SetUsernamePassword", {{"ProfileIDs", admin},
                                                   {"SessionID", sessions[t]},
                                                   {"Username", "Neu" + r},
                                                   {"Password", "same"}})
                       .Code();
        xQELADODisconnectThread();
      });
    }
    for (auto& th : threads) th.join();
    // One goes through (0), the other finds the name taken (-3).
    EXPECT_EQ(std::max(codes[0], codes[1]), 0) << "round " << r;
    // Together with the maximum this allows one 0 and one -3 in either order: 0 and 0 fail here,
    // -3 and -3 fail in the check before.
    EXPECT_EQ(std::min(codes[0], codes[1]), -3) << "round " << r;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE lower(USERNAME_)=:p1", {"neu" + r}), 1) << "round " << r;
  }
}

TEST_F(UsersTest, MissingInputAndUnknownSessionCodes) {
  EXPECT_EQ(Create("New", "pw", "").Code(), -2);
  EXPECT_EQ(Create("", "pw").Code(), -2);
  EXPECT_EQ(Kernel("CreateUser", {{"UsernameNewUser", "x"}, {"PasswordNewUser", "y"}, {"ProfileIDsNewUser", "0"}}).Code(),
            -2);
  Answer both = Kernel("GetUsernamePassword", {{"ProfileIDs", admin}, {"SessionID", "UNKNOWN"}});
  EXPECT_EQ(both.Code(), -5);
  // Here the units are left out altogether, while GetUsername answers an empty Username for the
  // same unknown session; Has tells the two apart.
  EXPECT_FALSE(both.Has("Username"));
  EXPECT_FALSE(both.Has("Password"));
  Answer name = Kernel("GetUsername", {{"ProfileIDs", admin}, {"SessionID", "UNKNOWN"}});
  EXPECT_EQ(name.Code(), -5);
  EXPECT_TRUE(name.Has("Username"));
  EXPECT_EQ(name.Unit("Username"), "");
  // A request without a session unit is missing input, unlike the unknown session above.
  EXPECT_EQ(Kernel("GetUsername", {{"ProfileIDs", admin}}).Code(), -2);
  // An empty user id never matches the rows that have none yet.
  EXPECT_EQ(Kernel("GetUsername_UserID", {{"ProfileIDs", admin}, {"SessionID", "x"}, {"UserID", ""}}).Code(), -5);
}

TEST_F(UsersTest, UserIdsAndDeletion) {
  Answer ids = Kernel("GetUserIDs", {{"ProfileIDs", admin}});
  EXPECT_EQ(ids.Code(), 0);
  EXPECT_EQ(ids.List("UserIDs").size(), 5u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERID_ = ''"), 0);
  std::string session = Login("Anna", "anna");
  EXPECT_EQ(Kernel("GetUserID", {{"ProfileIDs", "11;0"}, {"SessionID", session}}).Unit("UserID"), UserIdOf("Anna"));
  EXPECT_EQ(Kernel("DeleteUser", {{"ProfileIDs", admin}, {"UserID", UserIdOf("Anna")}}).Code(), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_='Anna'"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSION WHERE SESSIONID_=:p1", {session}), 1);  // sessions stay
  // An empty id counts as missing input here, though GetUsername_UserID answers it with -5.
  EXPECT_EQ(Kernel("DeleteUser", {{"ProfileIDs", admin}, {"UserID", ""}}).Code(), -2);
}

TEST_F(UsersTest, ProfileIdChainsForUserAndSession) {
  std::string session = Login("Anna", "anna");
  std::string anna = UserIdOf("Anna");
  auto chainOfSession = [&] {
    return Kernel("GetUserProfileIDs", {{"ProfileIDs", "11;0"}, {"SessionID", session}}).Unit("ProfileIDs");
  };
  EXPECT_EQ(chainOfSession(), "11;8;0");
  EXPECT_EQ(Kernel("SetUserProfileIDs_SessionOnly", {{"ProfileIDs", admin}, {"SessionID", session}, {"ProfileIDsNew", "11;4;0"}})
                .Code(),
            0);
  EXPECT_EQ(chainOfSession(), "11;4;0");
  // The user's row still holds the chain from before; only the session's view has changed.
  EXPECT_EQ(QueryValue(kernelDb, "SELECT PROFILEIDS_ FROM U_USER WHERE USERID_=:p1", {anna}).AsString(), "11;8;0");
  // Stored for the user: the session-only chain follows.
  EXPECT_EQ(Kernel("SetUserProfileIDs", {{"ProfileIDs", admin}, {"SessionID", session}, {"ProfileIDsNew", "11;5;0"}})
                .Code(),
            0);
  EXPECT_EQ(chainOfSession(), "11;5;0");
  EXPECT_EQ(QueryValue(kernelDb, "SELECT PROFILEIDS_ FROM U_USER WHERE USERID_=:p1", {anna}).AsString(), "11;5;0");
  // A user without a live session has no session-only chain to change.
  FindId("Admin", "xqel-admin");
  // Read after the lookup, which gives a row without an id its id. This is a user id, while the
  // member admin is the caller's chain.
  std::string admin_id = UserIdOf("Admin");
  EXPECT_EQ(Kernel("SetUserProfileIDs_UserID_SessionOnly",
                   {{"ProfileIDs", admin}, {"UserID", admin_id}, {"ProfileIDsNew", "2;0"}})
                .Code(),
            0);
  // Code 0 does not mean that something was written: a row added for Admin would raise this count
  // to 2.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSIONVAR"), 1);
  EXPECT_EQ(Kernel("GetUserProfileIDs_UserID", {{"ProfileIDs", admin}, {"UserID", admin_id}}).Unit("ProfileIDs"),
            "10;1;8;0");
  EXPECT_EQ(Kernel("GetUserProfileIDs_UserID", {{"ProfileIDs", "11;0"}, {"UserID", admin_id}}).Code(), -1);
}

}  // namespace
}  // namespace xqel::test
