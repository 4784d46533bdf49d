// The check of a catalogue database: the tables and columns its readers
// declared, its pages (quick_check) and whether each index holds its table's
// rows (integrity_check, which the quick one leaves out). Run beside the
// pages, its verdict makes every use of the file as it stands say that it
// cannot be read, and a sound file put in its place is used again.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/DatabaseCheck.h"
#include "framework/Settings.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using xqel::test::SqliteShell;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DatabaseCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xqel::RequireTables("CheckedCatalogue", {{"PARTS", {"PARTNO_", "PACKINGUNIT_"}}, {"NODES", {"NODEID_"}}});
    Make(sound_, "");
  }
  void TearDown() override {
    xQELADODisconnectThread();
    xqel::DatabasePoolClear();
  }

  // A catalogue of a few thousand parts, changed by the statements given.
  void Make(const std::string& file, const std::string& change) {
    fs::remove(file);
    SqliteShell::Once(file,
                      "CREATE TABLE PARTS (PARTNO_ TEXT PRIMARY KEY, NODEID_ INTEGER, PACKINGUNIT_ INTEGER); "
                      "CREATE INDEX PARTS_NODE ON PARTS (NODEID_); CREATE TABLE NODES (NODEID_ INTEGER); "
                      "INSERT INTO NODES VALUES (18); INSERT INTO PARTS SELECT 1000000 + I, 18, 1 FROM "
                      "(WITH RECURSIVE C(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM C WHERE I < 3000) SELECT I FROM C)" +
                          change);
  }

  std::optional<std::string> Check(const std::string& file) {
    return xqel::CheckCatalogueFile(file, {"CheckedCatalogue"});
  }

  xqel::test::TempInstallation inst_;
  std::string sound_ = inst_.Path("sound.sqlite");
  std::string catalogue_ = inst_.Path("data/tables/ado/catalogue.sqlite");
};

// Each kind of fault is found and named; a sound file passes.
TEST_F(DatabaseCheckTest, EachFaultIsFoundAndNamed) {
  EXPECT_EQ(Check(sound_), std::nullopt);
  const struct {
    const char* what;
    std::string change;
    const char* reason;
  } cases[] = {
      {"a table dropped", "; DROP TABLE NODES", "no such table: NODES"},
      {"a column renamed", "; ALTER TABLE PARTS RENAME COLUMN PACKINGUNIT_ TO PACKINGUNIT",
       "no such column: PARTS.PACKINGUNIT_"},
      // The index names another column: its entries no longer match the rows.
      {"an index without its rows",
       "; PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX PARTS_NODE ON PARTS (PACKINGUNIT_)' "
       "WHERE name='PARTS_NODE'",
       "missing from index PARTS_NODE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = inst_.Path("faulty.sqlite");
    Make(file, c.change);
    const auto reason = Check(file);
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(Contains(*reason, c.reason)) << *reason;
  }
  // Garbage over pages of the table: the quick check finds it.
  const std::string file = inst_.Path("garbage.sqlite");
  fs::copy_file(sound_, file);
  {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
    f << std::string(8192, '\x5a');
  }
  const auto reason = Check(file);
  ASSERT_TRUE(reason.has_value());
  EXPECT_TRUE(Contains(*reason, "quick_check")) << *reason;
}

// The checks of the catalogue databases the settings name run beside the
// reads: a file found faulty answers that it cannot be read, although the
// statement itself would run (a list quietly empty); a sound file renamed
// into its place is read at once and checked meanwhile.
TEST_F(DatabaseCheckTest, AFaultyCatalogueIsNotReadUntilASoundOneStandsInItsPlace) {
  inst_.WriteFile("settings/xQELDataConnections.xml",
                  "<xQELSettings><CheckedCatalogue File=\"data/tables/ado/catalogue.sqlite\" ReadOnly=\"1\"/>"
                  "</xQELSettings>");
  xqel::SettingsCacheClear();
  Make(catalogue_,
       "; PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX PARTS_NODE ON PARTS (PACKINGUNIT_)' "
       "WHERE name='PARTS_NODE'");
  TxQELDataConnection catalogue("CheckedCatalogue");
  xqel::CheckCatalogueDatabases();
  ASSERT_TRUE(xqel::CatalogueChecksDone(20000));
  {
    xqel::TxQELLockWaitRun run(std::nullopt);
    EXPECT_THROW(xqel::QueryValue(catalogue, "SELECT COUNT(*) FROM PARTS WHERE NODEID_ = 18"),
                 xqel::DatabaseUnreadableError);
    EXPECT_TRUE(xqel::DatabaseUnreadableInRun());
  }
  xQELADODisconnectThread();
  const std::string next = inst_.Path("data/tables/ado/catalogue.next");
  fs::copy_file(sound_, next);
  fs::rename(next, catalogue_);
  {
    xqel::TxQELLockWaitRun run(std::nullopt);
    EXPECT_EQ(xqel::QueryValue(catalogue, "SELECT COUNT(*) FROM PARTS WHERE NODEID_ = 18").AsInteger(), 3000);
    EXPECT_FALSE(xqel::DatabaseRefusedInRun());
  }
  xQELADODisconnectThread();
  ASSERT_TRUE(xqel::CatalogueChecksDone(20000));
  const xqel::TCheckCost cost = xqel::CatalogueCheckCost(catalogue_);
  EXPECT_GE(cost.quickMs, 0);
  EXPECT_GE(cost.integrityMs, 0);
  xqel::TxQELLockWaitRun run(std::nullopt);
  EXPECT_EQ(xqel::QueryValue(catalogue, "SELECT COUNT(*) FROM PARTS WHERE NODEID_ = 18").AsInteger(), 3000);
}

// Another program commits to a catalogue in rollback mode while it is checked:
// the check keeps no lock the commit needs (a writer without a busy time-out
// commits every time), and a file written meanwhile gets no verdict.
TEST_F(DatabaseCheckTest, AWriterCommitsWhileTheCatalogueIsChecked) {
  const std::string file = inst_.Path("written.sqlite");
  Make(file, "; INSERT INTO PARTS SELECT 2000000 + I, 18, 1 FROM (WITH RECURSIVE C(I) AS (SELECT 1 UNION ALL "
             "SELECT I + 1 FROM C WHERE I < 300000) SELECT I FROM C)");
  // Rested, as the checks beside the pages take it.
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(5));
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "SELECT COUNT(*) FROM NODES", nullptr, nullptr, nullptr), SQLITE_OK);
  auto descriptorsOfFile = [&file] {
    int n = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(fd.path(), ec) == fs::path(file)) ++n;
    }
    return n;
  };
  const int before = descriptorsOfFile();
  std::atomic<bool> done{false};
  std::optional<std::string> verdict;
  std::thread check([&] {
    verdict = Check(file);
    done = true;
  });
  // The check has the file open (its stamp taken): commit until it ends.
  while (!done && descriptorsOfFile() == before) std::this_thread::yield();
  int commits = 0;
  std::vector<std::string> refused;
  while (!done) {
    const std::string sql = "UPDATE NODES SET NODEID_ = " + std::to_string(18 + commits % 2);
    if (sqlite3_exec(writer, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
      ++commits;
    else
      refused.push_back(sqlite3_errmsg(writer));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  check.join();
  sqlite3_close(writer);
  EXPECT_TRUE(refused.empty()) << refused.size() << " refused, first: " << refused.front();
  if (commits > 0) {
    ASSERT_TRUE(verdict.has_value());
    EXPECT_TRUE(Contains(*verdict, "written during the check")) << *verdict;
  }
  // At rest, the same file is sound.
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(5));
  EXPECT_EQ(Check(file), std::nullopt);
}

// A program's stop ends the checks, a check waiting for its file to rest
// included, and nothing is checked until the checks are started again (the
// next start of the server in the same program).
TEST_F(DatabaseCheckTest, AStopEndsTheChecksUntilTheyAreStartedAgain) {
  inst_.WriteFile("settings/xQELDataConnections.xml",
                  "<xQELSettings><CheckedCatalogue File=\"data/tables/ado/catalogue.sqlite\" ReadOnly=\"1\"/>"
                  "</xQELSettings>");
  xqel::SettingsCacheClear();
  // Written a moment ago: its check first waits for it to rest.
  Make(catalogue_, "; DROP TABLE NODES");
  xqel::CheckCatalogueDatabases();
  xqel::StopCatalogueChecks();
  EXPECT_TRUE(xqel::CatalogueChecksDone(0));
  TxQELDataConnection catalogue("CheckedCatalogue");
  {
    // Not checked: the statement itself says what it meets.
    xqel::TxQELLockWaitRun run(std::nullopt);
    EXPECT_EQ(xqel::QueryValue(catalogue, "SELECT COUNT(*) FROM PARTS").AsInteger(), 3000);
  }
  xQELADODisconnectThread();
  EXPECT_TRUE(xqel::CatalogueChecksDone(0));
  xqel::CheckCatalogueDatabases();
  ASSERT_TRUE(xqel::CatalogueChecksDone(20000));
  xqel::TxQELLockWaitRun run(std::nullopt);
  EXPECT_THROW(xqel::QueryValue(catalogue, "SELECT COUNT(*) FROM PARTS"), xqel::DatabaseUnreadableError);
}

}  // namespace
