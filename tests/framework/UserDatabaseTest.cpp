// The user's own (writable) databases: one that is no database, whose header
// is damaged, that was cut short or that a statement finds damaged is said in
// words naming it and never written over; a copy that holds nothing of the
// user's own is set aside and copied anew; a folder that cannot be written
// is said naming the folder; the switch to WAL mode that another program's
// reader keeps out is traced with its reason and made at the first write.
// One whose tables the program cannot read or write as they stand is said as
// a damaged one is, and never written, while one it can is served; a row
// refused for its key is told from other refusals.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/DatabaseCheck.h"
#include "framework/Settings.h"
#include "framework/Trace.h"
#include "tests/support/ShutFolder.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using xqel::test::ReadFile;
using xqel::test::ShutFolder;
using xqel::test::SqliteShell;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A user folder beside an installation with one shipped database, the
// connection settings naming the aliases made from it, and the trace.
class UserFolderTest : public ::testing::Test {
 protected:
  void Install(const std::string& shipped, const std::string& sql, const std::string& aliases) {
    fs::create_directories(inst_.Path("user/db"));
    SqliteShell::Once(shipped, sql);
    inst_.WriteFile("settings/xQELDataConnections.xml", "<xQELSettings>" + aliases + "</xQELSettings>");
    xqel::SettingsCacheClear();
    trace_ = inst_.Path("trace.log");
    xqel::TraceSetFile(trace_);
  }
  void TearDown() override {
    xqel::TraceSetFile("");
    xQELADODisconnectThread();
    xqel::DatabasePoolClear();
  }
  std::string Traced() {
    xqel::TraceFlush();
    return ReadFile(trace_);
  }
  // A statement of a page run on the alias's database is refused in words
  // naming the file, never its path, and the run is marked.
  void ExpectRefused(const char* alias, const char* sql, const std::string& file) {
    SCOPED_TRACE(sql);
    const std::string name = fs::path(file).filename().string();
    try {
      xqel::Execute(TxQELDataConnection(alias), sql);
      ADD_FAILURE() << "the database was used";
    } catch (const xqel::DatabaseUnreadableError& e) {
      EXPECT_EQ(e.File(), file);
      EXPECT_EQ(e.Kind(), xqel::TUnreadable::UserDatabase);
      EXPECT_TRUE(Contains(e.what(), "Your database " + name + " in the user folder cannot be read")) << e.what();
      EXPECT_FALSE(Contains(e.what(), inst_.Root())) << e.what();
    }
    EXPECT_EQ(xqel::DatabaseUnreadableInRun().value_or(""), file);
  }
  std::vector<std::string> SetAside(const std::string& name) {
    return xqel::test::SetAsideCopies(inst_.Path("user/db"), name);
  }

  xqel::test::TempInstallation inst_;
  std::string trace_;
};

class UserDatabaseTest : public UserFolderTest {
 protected:
  void SetUp() override {
    // Some hundred pages, so a file cut to half lost pages its header counts.
    Install(shipped_,
            "CREATE TABLE U (NAME_ TEXT); INSERT INTO U SELECT 'u' || hex(randomblob(200)) FROM "
            "(WITH RECURSIVE C(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM C WHERE I < 2000) SELECT I FROM C)",
            "<User File=\"%USERDIR%/db/user.sqlite\" Source=\"data/tables/ado/user.sqlite\"/>"
            "<Prices File=\"%USERDIR%/db/prices.sqlite\" Source=\"data/tables/ado/user.sqlite\" Renewable=\"1\"/>");
  }

  // The user's copy made from the shipped one, in WAL mode as the program
  // keeps it, then closed.
  void MakeCopy(const char* alias) {
    TxQELDataConnection c(alias);
    EXPECT_EQ(xqel::QueryValue(c, "SELECT COUNT(*) FROM U").AsInteger(), 2000);
    xQELADODisconnectThread();
    xqel::DatabasePoolClear();
  }

  void Damage(const std::string& file, const std::string& how) {
    const auto size = fs::file_size(file);
    if (how == "text") {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << "This is a text, not a database.\n";
    } else if (how == "header garbage") {
      std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
      f << std::string(100, 'x');
    } else if (how == "cut short") {
      fs::resize_file(file, size / 2);
    } else if (how == "a damaged page") {
      // The header and the schema stay; the table's pages are garbage.
      std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
      f.seekp(static_cast<std::streamoff>(size / 2));
      f << std::string(16384, '\x5a');
    }
  }

  std::string shipped_ = inst_.Path("data/tables/ado/user.sqlite");
  std::string user_ = inst_.Path("user/db/user.sqlite");
  std::string prices_ = inst_.Path("user/db/prices.sqlite");
};

// Each damage, read and written: the words name the file, the run is marked,
// and the file keeps every byte.
TEST_F(UserDatabaseTest, ADamagedUserDatabaseIsSaidAndKept) {
  for (const char* how : {"text", "header garbage", "cut short", "a damaged page"}) {
    SCOPED_TRACE(how);
    fs::remove(user_);
    MakeCopy("User");
    fs::remove(user_ + "-wal");
    fs::remove(user_ + "-shm");
    Damage(user_, how);
    const std::string damaged = ReadFile(user_);
    // Both in one page run: the write after the read that found the damage
    // writes nothing either.
    xqel::TxQELLockWaitRun run(std::nullopt);
    for (const char* sql : {"SELECT COUNT(*) FROM U WHERE NAME_ <> ''", "INSERT INTO U VALUES ('new')"})
      ExpectRefused("User", sql, user_);
    xQELADODisconnectThread();
    EXPECT_TRUE(ReadFile(user_) == damaged) << "the damaged file was written";
    EXPECT_TRUE(Contains(Traced(), "The database " + user_ + " cannot be read")) << Traced();
  }
  // A sound copy put back is used again.
  fs::copy_file(shipped_, user_, fs::copy_options::overwrite_existing);
  TxQELDataConnection user("User");
  EXPECT_EQ(xqel::QueryValue(user, "SELECT COUNT(*) FROM U").AsInteger(), 2000);
}

// A checkpoint writes the first page, with the new count of pages, before
// the pages it adds: caught just then, the file is shorter than its header
// says while the log beside it still holds those pages. That is no lost end
// (the verdict would stick to a sound file); the same file without its log is.
TEST(UserDatabaseFaultTest, AFileACheckpointIsWritingIsNotCutShort) {
  xqel::test::TempInstallation inst;
  const std::string file = inst.Path("user.sqlite"), later = inst.Path("later.sqlite");
  auto exec = [](sqlite3* db, const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE U (NAME_ TEXT); "
           "PRAGMA wal_checkpoint(TRUNCATE)");
  exec(db, "INSERT INTO U SELECT hex(randomblob(200)) FROM (WITH RECURSIVE C(I) AS (SELECT 1 UNION ALL SELECT I + 1 "
           "FROM C WHERE I < 2000) SELECT I FROM C)");
  // Closed as a handle of a damaged file is: its log stays beside it.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(db);
  const auto before = fs::file_size(file);
  ASSERT_GT(fs::file_size(file + "-wal"), before);
  // The first page as the checkpoint writes it: from a copy checkpointed whole.
  fs::copy_file(file, later);
  fs::copy_file(file + "-wal", later + "-wal");
  ASSERT_EQ(sqlite3_open(later.c_str(), &db), SQLITE_OK);
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
  ASSERT_GT(fs::file_size(later), before);
  const std::string whole = ReadFile(later);
  const std::size_t pageSize = (static_cast<unsigned char>(whole[16]) << 8) | static_cast<unsigned char>(whole[17]);
  const std::string firstPage = whole.substr(0, pageSize);
  {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.write(firstPage.data(), static_cast<std::streamsize>(firstPage.size()));
  }
  ASSERT_EQ(fs::file_size(file), before);
  EXPECT_EQ(xqel::UserDatabaseFault(file, true), std::nullopt);
  fs::remove(file + "-wal");
  fs::remove(file + "-shm");
  EXPECT_TRUE(Contains(xqel::UserDatabaseFault(file, true).value_or(""), "cut short"));
}

// The price copy holds nothing of the user's own: set aside byte for byte
// under a name of its own and copied anew, with a trace line.
TEST_F(UserDatabaseTest, ARenewableCopyIsSetAsideAndMadeAnew) {
  MakeCopy("Prices");
  fs::remove(prices_ + "-wal");
  fs::remove(prices_ + "-shm");
  Damage(prices_, "header garbage");
  const std::string damaged = ReadFile(prices_);
  {
    xqel::TxQELLockWaitRun run(std::nullopt);
    TxQELDataConnection prices("Prices");
    EXPECT_EQ(xqel::QueryValue(prices, "SELECT COUNT(*) FROM U").AsInteger(), 2000);
    EXPECT_FALSE(xqel::DatabaseRefusedInRun());
  }
  ASSERT_EQ(SetAside("prices.sqlite").size(), 1u);
  const std::string aside = SetAside("prices.sqlite")[0];
  EXPECT_TRUE(ReadFile(aside) == damaged);
  EXPECT_TRUE(Contains(Traced(), "is set aside as " + aside + " and copied anew from " + shipped_)) << Traced();
  EXPECT_FALSE(Contains(Traced(), "went missing")) << Traced();
}

// Another program reads the database in rollback mode: the switch to WAL
// mode waits briefly, is refused and traced with the reason, the database is
// read all the same, and the first write once the reader is gone switches it.
TEST_F(UserDatabaseTest, TheWalSwitchAReaderKeepsOutIsTracedAndMadeAtTheFirstWrite) {
  fs::copy_file(shipped_, user_);
  SqliteShell reader(user_);
  reader.Run("BEGIN; SELECT COUNT(*) FROM U");
  TxQELDataConnection user("User");
  {
    xqel::TxQELShortLockWait briefly(50);
    EXPECT_EQ(xqel::QueryValue(user, "SELECT COUNT(*) FROM U").AsInteger(), 2000);
    EXPECT_EQ(xqel::QueryValue(user, "PRAGMA journal_mode").AsString(), "delete");
  }
  EXPECT_TRUE(Contains(Traced(), "The database " + user_ + " is not in WAL mode (database is locked): it is switched "
                                 "at its first write"))
      << Traced();
  xQELADODisconnectThread();
  reader.Run("COMMIT");
  reader.Close();
  xqel::Execute(user, "INSERT INTO U VALUES ('new')");
  EXPECT_EQ(xqel::QueryValue(user, "PRAGMA journal_mode").AsString(), "wal");
  EXPECT_TRUE(Contains(Traced(), "The database " + user_ + " is in WAL mode now")) << Traced();
}

// The user's databases in a folder that cannot be written (their logs cannot
// be made beside them): said naming the folder, never the path; nothing is
// written; once the folder may be written again, the database is used.
TEST_F(UserDatabaseTest, AFolderThatCannotBeWrittenIsSaidNamingIt) {
  MakeCopy("User");
  fs::remove(user_ + "-wal");
  fs::remove(user_ + "-shm");
  const std::string before = ReadFile(user_);
  ShutFolder shut(inst_.Path("user/db"));
  if (!shut.Shut()) GTEST_SKIP() << "this file system keeps no folder shut";
  TxQELDataConnection user("User");
  {
    xqel::TxQELLockWaitRun run(std::nullopt);
    try {
      xqel::QueryValue(user, "SELECT COUNT(*) FROM U");
      ADD_FAILURE() << "read without its log";
    } catch (const xqel::DatabaseUnreadableError& e) {
      EXPECT_EQ(e.Kind(), xqel::TUnreadable::UserFolder);
      EXPECT_EQ(e.File(), inst_.Path("user/db"));
      EXPECT_TRUE(Contains(e.what(), "The folder db of the user folder")) << e.what();
      EXPECT_FALSE(Contains(e.what(), inst_.Root())) << e.what();
    }
    EXPECT_TRUE(xqel::DatabaseUnreadableInRun());
  }
  xQELADODisconnectThread();
  xqel::DatabasePoolClear();
  shut.Open();
  EXPECT_TRUE(ReadFile(user_) == before);
  EXPECT_EQ(xqel::QueryValue(user, "SELECT COUNT(*) FROM U").AsInteger(), 2000);
}

// The user's databases as the program declares their tables: a copy it may
// not lose ("Kept"), a renewable one ("Renewed"), both of the shipped file,
// and one the program makes itself ("Made").
class UserTablesTest : public UserFolderTest {
 protected:
  void SetUp() override {
    Install(shipped_,
            "CREATE TABLE U (NAME_ TEXT PRIMARY KEY, NOTE_ TEXT NOT NULL); "
            "INSERT INTO U VALUES ('a', 'x'), ('b', 'y'), ('c', 'z')",
            "<Kept File=\"%USERDIR%/db/kept.sqlite\" Source=\"data/tables/ado/shaped.sqlite\"/>"
            "<Renewed File=\"%USERDIR%/db/renewed.sqlite\" Source=\"data/tables/ado/shaped.sqlite\" "
            "Renewable=\"1\"/>"
            "<Made File=\"%USERDIR%/db/made.sqlite\"/>");
    xqel::RequireUserTables("Kept", {{.table = "U", .columns = {"NAME_", "NOTE_"}},
                                     {.table = "M", .columns = {"ID_"}, .madeWhenMissing = true},
                                     {.table = "R", .columns = {"KEY_"}, .written = false, .madeWhenMissing = true}});
    xqel::RequireUserTables("Renewed", {{.table = "U", .columns = {"NAME_", "NOTE_"}}});
    xqel::RequireUserTables("Made", {{.table = "C", .columns = {"KEY_"}}});
  }
  // The user's copy made and read once: its handle waits in the pool.
  void MakeCopy(const char* alias) {
    TxQELDataConnection c(alias);
    EXPECT_EQ(xqel::QueryValue(c, "SELECT COUNT(*) FROM U").AsInteger(), 3);
    xQELADODisconnectThread();
  }
  // A sound copy put back while nothing holds the file.
  void PutBack(const std::string& file) {
    xqel::DatabasePoolClear();
    for (const char* part : {"-wal", "-shm"}) fs::remove(file + part);
    fs::copy_file(shipped_, file, fs::copy_options::overwrite_existing);
  }
  // A database and its log as they stand.
  static std::pair<std::string, std::string> Bytes(const std::string& file) {
    return {ReadFile(file), ReadFile(file + "-wal")};
  }

  std::string shipped_ = inst_.Path("data/tables/ado/shaped.sqlite");
  std::string kept_ = inst_.Path("user/db/kept.sqlite");
  std::string renewed_ = inst_.Path("user/db/renewed.sqlite");
};

// Each shape another program left (changed while the handle waited in the
// pool): a read and a write say so naming the file, the run is marked, the
// file and its log keep every byte; a sound copy put back is read again.
TEST_F(UserTablesTest, AUserDatabaseOfAnotherShapeIsSaidAndKept) {
  const struct {
    const char* what;
    const char* sql;
    const char* reason;
  } shapes[] = {
      {"a table dropped", "DROP TABLE U", "no such table: U"},
      {"a column renamed", "ALTER TABLE U RENAME COLUMN NOTE_ TO NOTE", "no such column: U.NOTE_"},
      {"a column more that an insert cannot fill",
       "CREATE TABLE U2 (NAME_ TEXT PRIMARY KEY, NOTE_ TEXT NOT NULL, EXTRA_ TEXT NOT NULL); "
       "INSERT INTO U2 SELECT NAME_, NOTE_, 'e' FROM U; DROP TABLE U; ALTER TABLE U2 RENAME TO U",
       "a column this program cannot fill: U.EXTRA_ (NOT NULL without a default)"},
      {"a view in its place", "ALTER TABLE U RENAME TO U0; CREATE VIEW U AS SELECT * FROM U0", "U is a view"},
      {"a table the program makes, of another shape", "CREATE TABLE M (OTHER_ TEXT)", "no such column: M.ID_"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    PutBack(kept_);
    MakeCopy("Kept");
    SqliteShell::Once(kept_, shape.sql);
    const auto changed = Bytes(kept_);
    {
      xqel::TxQELLockWaitRun run(std::nullopt);
      for (const char* sql : {"SELECT COUNT(*) FROM U", "INSERT INTO U (NAME_, NOTE_) VALUES ('d', 'w')"})
        ExpectRefused("Kept", sql, kept_);
    }
    xQELADODisconnectThread();
    xqel::DatabasePoolClear();
    EXPECT_TRUE(Bytes(kept_) == changed) << "the file or its log was written";
    EXPECT_TRUE(Contains(Traced(), "The database " + kept_ + " does not hold its tables as this program reads and "
                                   "writes them (" + shape.reason))
        << Traced();
  }
  PutBack(kept_);
  TxQELDataConnection kept("Kept");
  EXPECT_EQ(xqel::QueryValue(kept, "SELECT COUNT(*) FROM U").AsInteger(), 3);
  xqel::Execute(kept, "INSERT INTO U (NAME_, NOTE_) VALUES ('d', 'w')");
}

// What the program can read and write as it stands is served: a column more
// that fills itself (nullable, a default, the table's row number), a view in
// place of a table only read, a table the program makes where it writes it
// missing, indexes, triggers and tables more. Reads and inserts by column
// name run, and the file is never refused.
TEST_F(UserTablesTest, AUserDatabaseThatCanBeReadAndWrittenAsItStandsIsServed) {
  const struct {
    const char* what;
    const char* sql;
  } shapes[] = {
      {"a nullable column more", "ALTER TABLE U ADD COLUMN EXTRA_ TEXT"},
      {"a column more with a default", "ALTER TABLE U ADD COLUMN EXTRA_ INTEGER NOT NULL DEFAULT 7"},
      {"a column more that is the row number",
       "CREATE TABLE U2 (ROW_ INTEGER PRIMARY KEY NOT NULL, NAME_ TEXT UNIQUE, NOTE_ TEXT NOT NULL); "
       "INSERT INTO U2 (NAME_, NOTE_) SELECT NAME_, NOTE_ FROM U; DROP TABLE U; ALTER TABLE U2 RENAME TO U"},
      {"a table only read as a view with a column more", "CREATE TABLE R0 (KEY_ TEXT, MORE_ TEXT NOT NULL); "
                                                          "CREATE VIEW R AS SELECT * FROM R0"},
      {"a made table with a nullable column more", "CREATE TABLE M (ID_ TEXT, MORE_ TEXT)"},
      {"an index, a trigger and a table more",
       "CREATE INDEX U_NOTE ON U (NOTE_); CREATE TABLE OTHER (X NOT NULL); "
       "CREATE TRIGGER U_SEEN AFTER INSERT ON U BEGIN INSERT INTO OTHER VALUES (NEW.NAME_); END"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    PutBack(kept_);
    MakeCopy("Kept");
    SqliteShell::Once(kept_, shape.sql);
    TxQELDataConnection kept("Kept");
    {
      xqel::TxQELLockWaitRun run(std::nullopt);
      EXPECT_EQ(xqel::QueryValue(kept, "SELECT NOTE_ FROM U WHERE NAME_ = 'b'").AsString(), "y");
      xqel::Execute(kept, "INSERT INTO U (NAME_, NOTE_) VALUES ('d', 'w')");
      EXPECT_EQ(xqel::QueryValue(kept, "SELECT COUNT(*) FROM U").AsInteger(), 4);
      EXPECT_FALSE(xqel::DatabaseRefusedInRun());
    }
    xQELADODisconnectThread();
  }
  EXPECT_FALSE(Contains(Traced(), "does not hold its tables")) << Traced();
}

// Another program drops the table while a page run holds the handle: the
// next statement's "no such table" is the file's, said as above. A statement
// that names a table the file never had, on a sound file, is the statement's
// fault: an error of its own, and the file is read on.
TEST_F(UserTablesTest, ATableGoneDuringARunIsTheFilesAWrongStatementIsNot) {
  MakeCopy("Kept");
  TxQELDataConnection kept("Kept");
  xqel::TxQELLockWaitRun run(std::nullopt);
  try {
    xqel::QueryValue(kept, "SELECT COUNT(*) FROM NOT_A_TABLE");
    ADD_FAILURE() << "a statement naming no table ran";
  } catch (const xqel::DatabaseUnreadableError&) {
    ADD_FAILURE() << "a wrong statement was taken for a file of another shape";
  } catch (const xqel::SqlError& e) {
    EXPECT_TRUE(Contains(e.what(), "no such table: NOT_A_TABLE")) << e.what();
  }
  EXPECT_EQ(xqel::QueryValue(kept, "SELECT NOTE_ FROM U WHERE NAME_ = 'a'").AsString(), "x");
  EXPECT_FALSE(xqel::DatabaseUnreadableInRun());
  SqliteShell::Once(kept_, "DROP TABLE U");
  EXPECT_THROW(xqel::QueryValue(kept, "SELECT NOTE_ FROM U WHERE NAME_ = 'a'"), xqel::DatabaseUnreadableError);
  EXPECT_EQ(xqel::DatabaseUnreadableInRun().value_or(""), kept_);
}

// The renewable copy of another shape is set aside as it was and made anew;
// one whose shipped file is of another shape too is refused and set aside
// once, not at every use.
TEST_F(UserTablesTest, ARenewableCopyOfAnotherShapeIsMadeAnewFromASoundShippedFile) {
  MakeCopy("Renewed");
  SqliteShell::Once(renewed_, "ALTER TABLE U RENAME COLUMN NOTE_ TO NOTE");
  xqel::DatabasePoolClear();
  const std::string changed = ReadFile(renewed_);
  TxQELDataConnection renewed("Renewed");
  EXPECT_EQ(xqel::QueryValue(renewed, "SELECT NOTE_ FROM U WHERE NAME_ = 'b'").AsString(), "y");
  xQELADODisconnectThread();
  ASSERT_EQ(SetAside("renewed.sqlite").size(), 1u);
  EXPECT_TRUE(ReadFile(SetAside("renewed.sqlite")[0]) == changed) << "not set aside as it was";
  EXPECT_TRUE(Contains(Traced(), "is set aside as " + SetAside("renewed.sqlite")[0])) << Traced();
  // The shipped file of another shape: each use refuses the copy, and none
  // is set aside again.
  SqliteShell::Once(shipped_, "ALTER TABLE U RENAME COLUMN NOTE_ TO NOTE");
  SqliteShell::Once(renewed_, "ALTER TABLE U RENAME COLUMN NOTE_ TO NOTE");
  xqel::DatabasePoolClear();
  for (int use = 0; use < 2; ++use) {
    xqel::TxQELLockWaitRun run(std::nullopt);
    EXPECT_THROW(xqel::QueryValue(renewed, "SELECT COUNT(*) FROM U"), xqel::DatabaseUnreadableError);
    xQELADODisconnectThread();
  }
  EXPECT_EQ(SetAside("renewed.sqlite").size(), 1u);
}

// A database the program makes itself holds no table at first: its tables
// are made by its first statements, and then looked at as declared.
TEST_F(UserTablesTest, ANewDatabaseGetsItsTablesAndIsThenLookedAt) {
  TxQELDataConnection made("Made");
  xqel::Execute(made, "CREATE TABLE C (KEY_ TEXT)");
  xqel::Execute(made, "INSERT INTO C (KEY_) VALUES ('k')");
  xQELADODisconnectThread();
  EXPECT_EQ(xqel::QueryValue(made, "SELECT KEY_ FROM C").AsString(), "k");
  xQELADODisconnectThread();
  SqliteShell::Once(inst_.Path("user/db/made.sqlite"), "ALTER TABLE C RENAME COLUMN KEY_ TO KEY");
  EXPECT_THROW(xqel::QueryValue(made, "SELECT KEY_ FROM C"), xqel::DatabaseUnreadableError);
}

// Only a row whose key another row holds is told as such; any other refusal
// (a value missing, another program's trigger) is a plain error.
TEST_F(UserTablesTest, ARowRefusedForItsKeyIsToldFromOtherRefusals) {
  MakeCopy("Kept");
  TxQELDataConnection kept("Kept");
  EXPECT_THROW(xqel::Execute(kept, "INSERT INTO U (NAME_, NOTE_) VALUES ('a', 'again')"), xqel::DuplicateKeyError);
  xqel::Execute(kept, "CREATE TEMP TRIGGER REFUSING BEFORE INSERT ON U WHEN NEW.NAME_ = 'f' BEGIN SELECT RAISE(ABORT, "
                      "'refused'); END");
  for (const char* sql : {"INSERT INTO U (NAME_) VALUES ('e')", "INSERT INTO U (NAME_, NOTE_) VALUES ('f', 'v')"}) {
    SCOPED_TRACE(sql);
    try {
      xqel::Execute(kept, sql);
      ADD_FAILURE() << "not refused";
    } catch (const xqel::DuplicateKeyError&) {
      ADD_FAILURE() << "taken for a row that is there";
    } catch (const xqel::SqlError&) {
    }
  }
}

}  // namespace
