// Session variables, and many sessions at once on several threads.
#include <atomic>
#include <thread>

#include "framework/Session.h"
#include "tests/kernel/KernelFixture.h"

namespace xqel::test {
namespace {

// Stores and reads variables through kernel commands, then counts rows in S_SESSIONVAR to see what
// was really kept. Set and Get send keys, values and defaults as texts joined by @;@; and matched
// by position, so the lists of one call must follow the same order. The threaded tests run kernel
// commands at the same time against one database and check the totals after the threads have
// joined.
class SessionVarsTest : public KernelTest {
 protected:
  void Set(const std::string& session, const std::string& keys, const std::string& values) {
    Kernel("SetSessionVarValues", {{"SessionID", session}, {"SessionVarKeys", keys}, {"SessionVarValues", values}});
  }
  std::string Get(const std::string& session, const std::string& keys, const std::string& defaults = "") {
    return Kernel("GetSessionVarValues",
                  {{"SessionID", session}, {"SessionVarKeys", keys}, {"SessionVarDefaults", defaults}})
        .Unit("SessionVarValues");
  }
};

TEST_F(SessionVarsTest, ValuesRoundTrip) {
  std::string s = Login("Anna", "anna");
  Set(s, "a@;@;b@;@;c", "1@;@;two@;@;3");
  EXPECT_EQ(Get(s, "a@;@;b@;@;c"), "1@;@;two@;@;3");
  EXPECT_EQ(Get(s, "B"), "two");  // names compare without case
  // c holds 3, so its default x is ignored; missing has no row and takes dflt from the same
  // position.
  EXPECT_EQ(Get(s, "c@;@;missing", "x@;@;dflt"), "3@;@;dflt");
  Set(s, "b", "");  // an empty value deletes
  EXPECT_EQ(Get(s, "b", "gone"), "gone");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSIONVAR WHERE SESSIONID_=:p1", {s}), 2);
  // A finds the row stored as a and overwrites it, so the count stays at 2 instead of growing to
  // 3.
  Set(s, "A", "changed");
  EXPECT_EQ(Get(s, "a"), "changed");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSIONVAR WHERE SESSIONID_=:p1", {s}), 2);
  // A blank session id answers no values at all, not the defaults.
  Answer blank = Kernel("GetSessionVarValues", {{"SessionID", "  "}, {"SessionVarKeys", "a"}, {"SessionVarDefaults", "d"}});
  EXPECT_EQ(blank.Unit("SessionVarValues"), "");
  // The list forms, with texts that hold the separator.
  Kernel("SetSessionVarValuesList", {{"SessionID", s}},
         Lists({{"SessionVarKeys", {"list1", "list2"}}, {"SessionVarValues", {"x@;@;y", "' OR 1=1; --"}}}));
  // Values come back in the order asked for, not the order stored, and x@;@;y stays one value
  // because list items are not split.
  Answer list = Kernel("GetSessionVarValuesList", {{"SessionID", s}},
                       Lists({{"SessionVarKeys", {"list2", "list1", "none"}}, {"SessionVarDefaults", {"", "", "d"}}}));
  EXPECT_EQ(list.List("SessionVarValues"), (std::vector<std::string>{"' OR 1=1; --", "x@;@;y", "d"}));
  // Values of other sessions are not seen.
  EXPECT_EQ(Get(Login("Anna", "anna"), "a", "none"), "none");
}

TEST_F(SessionVarsTest, PendingStatementRunsOnceBeforeAnyCommand) {
  std::string s = Login("Anna", "anna");
  Set(s, "ServiceStateA@;@;keep", "1@;@;2");
  xQELExecuteSpecial_SessionVar_SQL_Set("DELETE FROM S_SESSIONVAR WHERE ASESSIONVARKEY_ LIKE 'ServiceState%'");
  // The waiting statement runs at this call even though the command is unknown, and removes
  // ServiceStateA but not keep.
  Kernel("noSuchCommand");
  EXPECT_EQ(Get(s, "ServiceStateA@;@;keep"), "@;@;2");
  // Set after the statement has run: if it ran again at a later call, this variable would be gone
  // too.
  Set(s, "ServiceStateB", "3");
  Kernel("noSuchCommand");
  EXPECT_EQ(Get(s, "ServiceStateB"), "3");
}

TEST_F(SessionVarsTest, CommandNamesCompareExactly) {
  Answer a = Kernel("getsessionid", {{"UserID", "x"}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.UnitCount(), 0u);
  EXPECT_EQ(Kernel("", {}).UnitCount(), 0u);
}

// Requests of several sessions on several threads: each thread keeps its own
// variables and shares a session with another thread.
TEST_F(SessionVarsTest, ConcurrentSessionsLoseNoVariable) {
  constexpr int kThreads = 8, kVars = 15;
  std::vector<std::string> sessions;
  for (int i = 0; i < kThreads / 2; ++i) sessions.push_back(Login("Anna", "anna"));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Integer division pairs the threads: 0 and 1 use session 0, 6 and 7 use session 3. t is
      // captured by value because the loop changes it while threads run.
      const std::string& s = sessions[static_cast<std::size_t>(t / 2)];
      for (int v = 0; v < kVars; ++v) {
        std::string key = "t" + std::to_string(t) + "v" + std::to_string(v);
        // Both threads of a pair keep rewriting shared, so their writes meet on one row, while key
        // belongs to this thread alone.
        Set(s, key + "@;@;shared", "value-" + key + "@;@;" + key);
        if (Get(s, key) != "value-" + key) ++failures;
      }
      xQELADODisconnectThread();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    const std::string& s = sessions[static_cast<std::size_t>(t / 2)];
    for (int v = 0; v < kVars; ++v) {
      std::string key = "t" + std::to_string(t) + "v" + std::to_string(v);
      EXPECT_EQ(Get(s, key), "value-" + key);
    }
  }
  // 8 * 15 = 120 own variables plus one shared row for each of the 4 sessions gives 124; a
  // duplicate insert or a lost row would change the total.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSIONVAR"), kThreads * kVars + kThreads / 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM S_SESSIONVAR WHERE ASESSIONVARKEY_='shared'"), kThreads / 2);
  EXPECT_EQ(QueryValue(kernelDb, "PRAGMA integrity_check").AsString(), "ok");
}

TEST_F(SessionVarsTest, ConcurrentLoginsProfilesAndLogRowsStayWhole) {
  xQELMaxNumberOfRecordsInLoggingTable_Set(25);
  constexpr int kThreads = 6;
  std::vector<std::string> created(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (Login("", "").empty()) ++failures;
      Answer a = Kernel("CreateProfileID", {{"ProfileIDs", "1"}});
      created[static_cast<std::size_t>(t)] = a.Unit("ProfileID");
      for (int i = 0; i < 10; ++i) Kernel("Logging", {{"Text", "row"}, {"SessionID", "s"}});
      xQELADODisconnectThread();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // unique compares neighbours, so equal ids must be sorted together first.
  std::sort(created.begin(), created.end());
  EXPECT_EQ(std::unique(created.begin(), created.end()), created.end()) << "profile ids made twice";
  // 6 threads write 10 rows each, 60 in all, and the limit leaves 25.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM L_LOGGING"), 25);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM U_USER WHERE USERNAME_='' AND USERID_<>''"), 1);
  // The concurrent logins must agree on one id for the user; a second id would split the sessions
  // between two users.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT USERID_) FROM S_SESSION"), 1);
}

}  // namespace
}  // namespace xqel::test
