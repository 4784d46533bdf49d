// Required rights, granted through a group and the rights it inherits.
#include "framework/Session.h"
#include "tests/kernel/KernelFixture.h"

namespace xqel::test {
namespace {

// Grades CheckAuthorisation by its error code against a small graph of groups and rights. SetUp
// stores the graph, puts Anna in the group and logs her in; the tests then change rows, log in
// again where they need a new session, and send a required list through Check. Code 0 means
// granted, 6 a right is missing, 2 the session is unknown, 4 the session's user is gone and 5 the
// user's group is not found.
class RightsTest : public KernelTest {
 protected:
  // A user of the group with the right C, where C grants A and A grants B.
  void SetUp() override {
    KernelTest::SetUp();
    Execute(kernelDb, "INSERT INTO U_GROUPS VALUES ('Testers', 'C')");
    // From C the walk reaches A, B, X and Y, and Y leads back to X, so a walk that forgot the
    // rights it had visited would not end.
    Execute(kernelDb, "INSERT INTO U_RIGHTS VALUES ('C', 'A'), ('A', 'B'), ('X', 'Y'), ('Y', 'X'), ('B', 'X')");
    Execute(kernelDb, "UPDATE U_USER SET USERGROUPNAME_='Testers' WHERE USERNAME_='Anna'");
    session = Login("Anna", "anna");
  }
  int Check(const std::string& session_, const std::string& rights) {
    return Kernel("CheckAuthorisation", {{"SessionID", session_}, {"RequiredRight", rights}}).Error();
  }
  std::string session;
};

TEST_F(RightsTest, RequiredRightsTable) {
  struct Case {
    const char* required;
    int error;
  } cases[] = {
      {"C", 0},      {"A;B", 0}, {"b", 0},  // compared without case
      {"X;Y", 0},                           // a cycle of inherited rights ends
      {"", 0},       {"A;;B;", 0},
      {"D", 6},      {"A;D", 6}, {"Shop", 6},
  };
  // A list passes when all its rights are held: A;D gives 6 although A is granted.
  for (const auto& c : cases) EXPECT_EQ(Check(session, c.required), c.error) << c.required;
}

TEST_F(RightsTest, SampleGroupsGrantThroughInheritedRights) {
  std::string anna = session;
  Execute(kernelDb, "UPDATE U_USER SET USERGROUPNAME_='Users' WHERE USERNAME_='Anna'");
  std::string user = Login("Anna", "anna");
  std::string admin = Login("Admin", "xqel-admin");
  EXPECT_EQ(Check(user, "Catalog"), 0);  // Users: Shop, which grants Catalog
  EXPECT_EQ(Check(user, "Shop"), 0);
  EXPECT_EQ(Check(user, "UserAdministration"), 6);
  EXPECT_EQ(Check(admin, "Catalog;Shop;UserAdministration"), 0);
}

TEST_F(RightsTest, UserWithoutGroupHoldsNoRights) {
  Execute(kernelDb, "UPDATE U_USER SET USERGROUPNAME_='  ' WHERE USERNAME_='Anna'");
  std::string s = Login("Anna", "anna");
  EXPECT_EQ(Check(s, "A"), 6);
  EXPECT_EQ(Check(s, ""), 0);
}

TEST_F(RightsTest, SessionAndUserFailures) {
  EXPECT_EQ(Check("UNKNOWN", "A"), 2);
  Execute(kernelDb, "UPDATE U_USER SET USERGROUPNAME_='Nobody''s' WHERE USERNAME_='Anna'");
  EXPECT_EQ(Check(Login("Anna", "anna"), "A"), 5);
  // This login has to come before the delete, so that a live session points at a missing user.
  std::string s = Login("Anna", "anna");
  Execute(kernelDb, "DELETE FROM U_USER WHERE USERNAME_='Anna'");
  EXPECT_EQ(Check(s, "A"), 4);
  xQELWithCheckAuthorization_Set(false);
  EXPECT_EQ(Check("UNKNOWN", "A"), 0);
}

}  // namespace
}  // namespace xqel::test
