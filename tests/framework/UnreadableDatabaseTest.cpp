// A read-only (catalogue) database that cannot be read raises
// DatabaseUnreadableError naming its file and marks the page run, whatever
// the damage, also a table or column it lacks; a reader with a fallback of
// its own leaves the run unmarked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using xqel::test::SqliteShell;

class UnreadableDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(fs::path(catalogue_).parent_path());
    fs::create_directories(fs::path(user_).parent_path());
    SqliteShell::Once(sound_, "CREATE TABLE C (NAME_ TEXT); INSERT INTO C VALUES ('c')");
    SqliteShell::Once(user_, "CREATE TABLE U (NAME_ TEXT); INSERT INTO U VALUES ('u')");
    xqel::AliasSet("Catalogue", catalogue_, true);
    xqel::AliasSet("User", user_);
  }
  void TearDown() override {
    xQELADODisconnectThread();
    xqel::AliasClear();
  }
  // The catalogue as the damage leaves it; a new handle reads it.
  void Damage(const std::string& how) {
    xQELADODisconnectThread();
    xqel::DatabasePoolClear();
    fs::remove_all(catalogue_);
    if (how == "folder") fs::create_directories(catalogue_);
    else if (how == "text") inst_.WriteFile("data/tables/ado/catalogue.sqlite", "no database at all\n");
    else if (how == "zeros") inst_.WriteFile("data/tables/ado/catalogue.sqlite", std::string(8192, '\0'));
    else if (how == "empty") inst_.WriteFile("data/tables/ado/catalogue.sqlite", "");
    else fs::copy_file(sound_, catalogue_);
  }

  xqel::test::TempInstallation inst_;
  std::string sound_ = inst_.Path("sound.sqlite");
  std::string catalogue_ = inst_.Path("data/tables/ado/catalogue.sqlite");
  std::string user_ = inst_.Path("user/db/user.sqlite");
  TxQELDataConnection catalogue{"Catalogue"};
};

TEST_F(UnreadableDatabaseTest, EveryDamageNamesTheFileAndMarksTheRun) {
  for (const char* how : {"text", "zeros", "empty", "folder"}) {
    SCOPED_TRACE(how);
    Damage(how);
    {
      xqel::TxQELLockWaitRun run(std::nullopt);
      try {
        xqel::QueryValue(catalogue, "SELECT NAME_ FROM C");
        ADD_FAILURE() << "read a damaged catalogue";
      } catch (const xqel::DatabaseUnreadableError& e) {
        EXPECT_EQ(e.File(), catalogue_);
        EXPECT_NE(std::string(e.what()).find("catalogue.sqlite"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find(inst_.Root()), std::string::npos) << e.what();
      }
      ASSERT_TRUE(xqel::DatabaseUnreadableInRun());
      EXPECT_EQ(*xqel::DatabaseUnreadableInRun(), catalogue_);
    }
    // With a fallback of its own, the reader's failure is its own.
    {
      xqel::TxQELLockWaitRun run(std::nullopt);
      {
        xqel::TxQELReadFallback fallback;
        EXPECT_THROW(xqel::QueryValue(catalogue, "SELECT NAME_ FROM C"), xqel::DatabaseUnreadableError);
      }
      EXPECT_FALSE(xqel::DatabaseUnreadableInRun());
      EXPECT_FALSE(xqel::DatabaseRefusedInRun());
    }
  }
  // Mended: read again, the run stays unmarked.
  Damage("sound");
  xqel::TxQELLockWaitRun run(std::nullopt);
  EXPECT_EQ(xqel::QueryValue(catalogue, "SELECT NAME_ FROM C").AsString(), "c");
  EXPECT_FALSE(xqel::DatabaseUnreadableInRun());
}

// A window reads outside any page run: a watch notes the damaged catalogue
// as a run would (not behind a fallback), and a watch inside another hands
// what it saw on to the outer one.
TEST_F(UnreadableDatabaseTest, AWatchNotesTheDamagedCatalogueOutsideAnyRun) {
  Damage("text");
  {
    xqel::TxQELUnreadableWatch outer;
    {
      xqel::TxQELUnreadableWatch fallbackOnly;
      xqel::TxQELReadFallback fallback;
      EXPECT_THROW(xqel::QueryValue(catalogue, "SELECT NAME_ FROM C"), xqel::DatabaseUnreadableError);
      EXPECT_FALSE(fallbackOnly.File());
    }
    EXPECT_FALSE(outer.File());
    {
      xqel::TxQELUnreadableWatch inner;
      EXPECT_THROW(xqel::QueryValue(catalogue, "SELECT NAME_ FROM C"), xqel::DatabaseUnreadableError);
      EXPECT_EQ(inner.File(), catalogue_);
    }
    EXPECT_EQ(outer.File(), catalogue_);
    EXPECT_FALSE(xqel::DatabaseUnreadableInRun());
  }
  // A new watch begins with nothing seen.
  Damage("sound");
  xqel::TxQELUnreadableWatch again;
  EXPECT_EQ(xqel::QueryValue(catalogue, "SELECT NAME_ FROM C").AsString(), "c");
  EXPECT_FALSE(again.File());
}

// A catalogue without a table or a column a statement reads cannot be read
// as the program reads it: the same error, naming the file (the attached
// one when the table names its schema), and the run is marked. A statement
// of wrong words is no fault of the file and stays a plain error.
TEST_F(UnreadableDatabaseTest, ATableOrColumnTheCatalogueLacksMakesItUnreadable) {
  Damage("sound");
  const std::string docs = inst_.Path("data/tables/ado/docs.sqlite");
  fs::copy_file(sound_, docs);
  const struct {
    const char* sql;
    std::string file;
  } cases[] = {{"SELECT NAME_ FROM NO_SUCH_TABLE", catalogue_},
               {"SELECT NO_SUCH_COLUMN_ FROM C", catalogue_},
               {"SELECT NAME_ FROM DOCS.NO_SUCH_TABLE", docs}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    xqel::TxQELLockWaitRun run(std::nullopt);
    xqel::AttachReadOnly(catalogue, "DOCS", docs);
    try {
      xqel::QueryValue(catalogue, c.sql);
      ADD_FAILURE() << "no error";
    } catch (const xqel::DatabaseUnreadableError& e) {
      EXPECT_EQ(e.File(), c.file);
    }
    ASSERT_TRUE(xqel::DatabaseUnreadableInRun());
    EXPECT_EQ(*xqel::DatabaseUnreadableInRun(), c.file);
    xQELADODisconnectThread();
  }
  xqel::TxQELLockWaitRun run(std::nullopt);
  try {
    xqel::QueryValue(catalogue, "SELEKT NAME_ FROM C");
    ADD_FAILURE() << "no error";
  } catch (const xqel::DatabaseUnreadableError&) {
    ADD_FAILURE() << "wrong words taken for a fault of the file";
  } catch (const xqel::SqlError&) {
  }
  EXPECT_FALSE(xqel::DatabaseUnreadableInRun());
  EXPECT_EQ(xqel::QueryValue(catalogue, "SELECT NAME_ FROM C").AsString(), "c");
}

}  // namespace
