// The check of a catalogue database: the tables and columns its readers
// declared, its pages (quick_check) and whether each index holds its table's
// rows (integrity_check, which the quick one leaves out). Run beside the
// pages, its verdict makes every use of the file as it stands say that it
// cannot be read, and a sound file put in its place is used again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
