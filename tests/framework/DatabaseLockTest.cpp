// Another program (the sqlite3 program) holds a database's lock while pages
// run: a page run waits for such locks two seconds in all, names the
// database it could not have, and a database found held is not waited for
// again until it has rested.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestSupport.h"

namespace {

using xqel::test::SqliteShell;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class DatabaseLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<xqel::ManualClock>();
    xqel::SetClock(clock_);
    xqel::LockWaitsForget();
    for (const auto& f : {user_, catalogue_}) std::filesystem::create_directories(std::filesystem::path(f).parent_path());
    SqliteShell::Once(user_, "PRAGMA journal_mode=WAL; CREATE TABLE U (NAME_ TEXT); INSERT INTO U VALUES ('u')");
    SqliteShell::Once(catalogue_, "CREATE TABLE C (NAME_ TEXT); INSERT INTO C VALUES ('c')");
    SqliteShell::Once(documents_, "CREATE TABLE D (NAME_ TEXT); INSERT INTO D VALUES ('d')");
    xqel::AliasSet("User", user_);
    xqel::AliasSet("Catalogue", catalogue_, true);
  }
  void TearDown() override {
    xQELADODisconnectThread();
    xqel::AliasClear();
    xqel::LockWaitsForget();
    xqel::SetClock(nullptr);
  }

  // A write of the user database, a read of the catalogue, a read of the
  // database attached to the catalogue's handle.
  void Write() { xqel::Execute(user, "UPDATE U SET NAME_='w'"); }
  void Read() { xqel::QueryValue(catalogue, "SELECT NAME_ FROM C"); }
  void ReadAttached() {
    xqel::AttachReadOnly(catalogue, "DOCS", documents_);
    xqel::QueryValue(catalogue, "SELECT NAME_ FROM DOCS.D");
  }

  // How long the statement took, and the file it named when it was refused.
  struct Outcome {
    double seconds = 0;
    std::string refused;
  };
  Outcome Time(const std::function<void()>& statement) {
    Outcome o;
    const auto start = Clock::now();
    try {
      statement();
    } catch (const xqel::DatabaseBusyError& e) {
      o.refused = e.what();
    }
    o.seconds = SecondsSince(start);
    return o;
  }

  xqel::test::TempInstallation inst_;
  std::string user_ = inst_.Path("user/db/user.sqlite");
  std::string catalogue_ = inst_.Path("data/tables/ado/catalogue.sqlite");
  std::string documents_ = inst_.Path("data/tables/ado/DOC_ENGB_2K.sqlite");
  std::shared_ptr<xqel::ManualClock> clock_;
  TxQELDataConnection user{"User"};
  TxQELDataConnection catalogue{"Catalogue"};
};

// Each database held by another program: the first statement that needs it
// waits the page's two seconds and is refused, naming that database (also an
// attached one); a later one of the same run is refused at once; the run
// knows what it could not have. The catalogue's writer in rollback mode
// keeps readers out; the user database's (WAL) keeps writers out only.
TEST_F(DatabaseLockTest, APageRunWaitsTwoSecondsInAllAndNamesTheDatabase) {
  struct Case {
    const char* what;
    std::string file, hold;
    std::function<void()> statement;
    std::string name;
  } cases[] = {
      {"a write of a user database", user_, "BEGIN IMMEDIATE", [this] { Write(); }, "user.sqlite"},
      {"a read of the catalogue", catalogue_, "BEGIN EXCLUSIVE", [this] { Read(); }, "catalogue.sqlite"},
      {"a read of an attached database", documents_, "BEGIN EXCLUSIVE", [this] { ReadAttached(); },
       "DOC_ENGB_2K.sqlite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xqel::LockWaitsForget();
    SqliteShell other(c.file);
    other.Run(c.hold);
    {
      xqel::TxQELLockWaitRun run(std::nullopt);
      // Reads of the user database go on under its writer.
      EXPECT_FALSE(xqel::QueryValue(user, "SELECT NAME_ FROM U").AsString().empty());
      EXPECT_FALSE(xqel::DatabaseRefusedInRun());
      const Outcome first = Time(c.statement);
      EXPECT_GE(first.seconds, 1.9);
      EXPECT_LT(first.seconds, 10);
      EXPECT_NE(first.refused.find("The database " + c.name + " is in use by another program"), std::string::npos)
          << first.refused;
      EXPECT_EQ(xqel::DatabaseRefusedInRun(), c.file);
      const Outcome again = Time(c.statement);
      EXPECT_FALSE(again.refused.empty());
      EXPECT_LT(again.seconds, 1);
    }
    xQELADODisconnectThread();
    EXPECT_FALSE(xqel::DatabaseRefusedInRun());
    other.Run("ROLLBACK");
    xqel::TxQELLockWaitRun run(std::nullopt);
    EXPECT_TRUE(Time(c.statement).refused.empty());
    xQELADODisconnectThread();
  }
}

// Pages in a row: once a database was found held, the next runs wait for it
// only briefly (a write) or not at all (books kept on the side), until it has
// rested; others' databases are waited for as before. A lock given free
// during a wait lets the statement go on.
TEST_F(DatabaseLockTest, AHeldDatabaseRestsAndIsWaitedForBrieflyMeanwhile) {
  SqliteShell other(user_);
  other.Run("BEGIN IMMEDIATE");
  {
    xqel::TxQELLockWaitRun run(std::nullopt);
    EXPECT_GE(Time([this] { Write(); }).seconds, 1.9);
  }
  for (int page = 0; page < 5; ++page) {
    xqel::TxQELLockWaitRun run(std::nullopt);
    const Outcome o = Time([this] { Write(); });
    EXPECT_FALSE(o.refused.empty());
    EXPECT_LT(o.seconds, 0.5);
    xqel::TxQELShortLockWait books(xqel::kBookkeepingLockWaitMs);
    EXPECT_LT(Time([this] { Write(); }).seconds, 0.1);
  }
  {
    // The catalogue is no held database: its lock is waited for.
    SqliteShell writer(catalogue_);
    writer.Run("BEGIN EXCLUSIVE");
    xqel::TxQELLockWaitRun run(std::nullopt);
    std::thread release([&writer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      writer.Run("ROLLBACK");
    });
    const Outcome o = Time([this] { Read(); });
    release.join();
    EXPECT_TRUE(o.refused.empty());
    EXPECT_GE(o.seconds, 0.3);
    EXPECT_FALSE(xqel::DatabaseRefusedInRun());
    xQELADODisconnectThread();
  }
  // Rested: the whole wait again.
  clock_->Advance(std::chrono::milliseconds(xqel::kHeldRestMs));
  xqel::TxQELLockWaitRun run(std::nullopt);
  EXPECT_GE(Time([this] { Write(); }).seconds, 1.9);
}

// A tool that holds a database long, then writes for a moment every few
// seconds: waits cut short by the rest do not move it, and once the tool lets
// go a brief hold is waited for as one outside a rest (150 ms holds 4 and 8 s
// after the long one ended, the rest of the long hold not over by the clock).
TEST_F(DatabaseLockTest, ARestEndsWhenTheOtherProgramLetsGo) {
  SqliteShell other(user_);
  other.Run("BEGIN IMMEDIATE");
  {
    xqel::TxQELLockWaitRun run(std::nullopt);
    EXPECT_GE(Time([this] { Write(); }).seconds, 1.9);
  }
  for (int second = 1; second <= 4; ++second) {
    clock_->Advance(std::chrono::seconds(1));
    xqel::TxQELLockWaitRun run(std::nullopt);
    const Outcome o = Time([this] { Write(); });
    EXPECT_FALSE(o.refused.empty());
    EXPECT_LT(o.seconds, 0.5);
  }
  // Held still as the rest ends by the clock: the whole wait, a new rest.
  clock_->Advance(std::chrono::seconds(1));
  {
    xqel::TxQELLockWaitRun run(std::nullopt);
    EXPECT_GE(Time([this] { Write(); }).seconds, 1.9);
  }
  other.Run("ROLLBACK");
  for (int after : {4, 4}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock_->Advance(std::chrono::seconds(after));
    EXPECT_FALSE(xqel::DatabaseResting(user_));
    other.Run("BEGIN IMMEDIATE");
    std::thread release([&other] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      other.Run("ROLLBACK");
    });
    xqel::TxQELLockWaitRun run(std::nullopt);
    const Outcome o = Time([this] { Write(); });
    release.join();
    EXPECT_TRUE(o.refused.empty()) << o.refused;
    EXPECT_GE(o.seconds, 0.1);
    EXPECT_FALSE(xqel::DatabaseRefusedInRun());
  }
}

// The books a page keeps on the side wait briefly and leave the run as it
// was; the page's deadline cuts a wait short; a wait that found this
// process's own write transaction lets the database not rest.
TEST_F(DatabaseLockTest, BooksDeadlinesAndOwnWrites) {
  {
    SqliteShell other(user_);
    other.Run("BEGIN IMMEDIATE");
    xqel::TxQELLockWaitRun run(std::nullopt);
    {
      xqel::TxQELShortLockWait books(xqel::kBookkeepingLockWaitMs);
      const Outcome o = Time([this] { Write(); });
      EXPECT_FALSE(o.refused.empty());
      EXPECT_GE(o.seconds, 0.15);
      EXPECT_LT(o.seconds, 1.5);
    }
    EXPECT_FALSE(xqel::DatabaseRefusedInRun());
  }
  xqel::LockWaitsForget();
  {
    SqliteShell other(catalogue_);
    other.Run("BEGIN EXCLUSIVE");
    xqel::TxQELLockWaitRun run(Clock::now() + std::chrono::milliseconds(500));
    const Outcome o = Time([this] { Read(); });
    EXPECT_FALSE(o.refused.empty());
    EXPECT_LT(o.seconds, 1.5);
    xQELADODisconnectThread();
  }
  xqel::LockWaitsForget();
  {
    // A write transaction of this process, on another thread.
    std::promise<void> begun, done;
    std::thread writer([&] {
      TxQELTransaction t(user);
      Write();
      begun.set_value();
      done.get_future().wait();
      t.Commit();
      xQELADODisconnectThread();
    });
    begun.get_future().wait();
    {
      xqel::TxQELLockWaitRun run(std::nullopt);
      EXPECT_GE(Time([this] { Write(); }).seconds, 1.9);
    }
    EXPECT_FALSE(xqel::DatabaseResting(user_));
    done.set_value();
    writer.join();
    xqel::TxQELLockWaitRun run(std::nullopt);
    EXPECT_TRUE(Time([this] { Write(); }).refused.empty());
  }
}

}  // namespace
