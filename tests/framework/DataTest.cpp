#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/GlobalEvents.h"
#include "framework/RequestScope.h"
#include "framework/Service.h"
#include "framework/WholeFile.h"
#include "framework/Xml.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestSupport.h"

namespace {

class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xqel::AliasSet("TestDB", inst.Path("data/tables/ado/test.sqlite"));
    xqel::ExecuteScript(conn, "CREATE TABLE T (ID_ INTEGER PRIMARY KEY, NAME_ TEXT, VAL_ REAL);");
  }
  void TearDown() override {
    xQELADODisconnectThread();
    xqel::AliasClear();
  }
  xqel::test::TempInstallation inst;
  TxQELDataConnection conn{"TestDB"};
};

}  // namespace

TEST_F(DataTest, HostileValuesAreStoredAndFoundExactly) {
  const char* values[] = {"O'Brien", "100%", "a_b", "x; DROP TABLE T; --", "' OR '1'='1", "\"quoted\"", "Grüße"};
  TxQELDataSetDirect ds(&conn, "T");
  for (const char* v : values) ds.ExecSQL("INSERT INTO T (NAME_) VALUES (:p1)", {v});
  for (const char* v : values) {
    auto& rows = ds.Open("SELECT NAME_ FROM T WHERE NAME_ = :p1", {v});
    ASSERT_EQ(rows.RecordCount(), 1u) << v;
    EXPECT_EQ(rows.FieldByName("name_").AsString(), v);
  }
  EXPECT_EQ(xqel::QueryValue(conn, "SELECT COUNT(*) FROM T").AsInteger(), 7);
}

TEST_F(DataTest, ParametersBindInOrderOfAppearance) {
  xqel::Execute(conn, "INSERT INTO T (ID_, NAME_, VAL_) VALUES (:p1, :p2, :p3)", {5, "five", 5.5});
  auto v = xqel::QueryValue(conn, "SELECT NAME_ || '/' || CAST(VAL_ AS TEXT) FROM T WHERE ID_ = :p1 AND :p2 = 1", {5, 1});
  EXPECT_EQ(v.AsString(), "five/5.5");
}

TEST_F(DataTest, DesktopFunctions) {
  struct Case {
    const char* expr;
    const char* want;
  } cases[] = {{"UCASE('Müller')", "MÜLLER"}, {"LCASE('ANNA')", "anna"},    {"IIF(1=1,'y','n')", "y"},
               {"IIF(1=2,'y','n')", "n"},     {"NZ(NULL,'d')", "d"},        {"NZ('v','d')", "v"},
               {"LEN('äbc')", "3"},           {"MID('abcdef',2,3)", "bcd"}, {"INSTR('abcabc','CA')", "3"},
               {"CLNG('2.6')", "3"},          {"CSTR(1.5)", "1.5"}};
  for (const auto& c : cases)
    EXPECT_EQ(xqel::QueryValue(conn, std::string("SELECT ") + c.expr).AsString(), c.want) << c.expr;
}

TEST_F(DataTest, TransactionsRollBackUnlessCommitted) {
  {
    TxQELTransaction t(conn);
    xqel::Execute(conn, "INSERT INTO T (NAME_) VALUES ('lost')");
  }
  {
    TxQELTransaction t(conn);
    xqel::Execute(conn, "INSERT INTO T (NAME_) VALUES ('kept')");
    t.Commit();
  }
  EXPECT_EQ(xqel::QueryValue(conn, "SELECT GROUP_CONCAT(NAME_) FROM T").AsString(), "kept");
}

// Caches of rows compare this number: it moves with every committed change of
// the table (a DELETE without WHERE too), never with a rolled-back one or a
// change of another table, and when another file is put at the database's place.
TEST_F(DataTest, TableGenerationMovesWithCommittedChangesAndAReplacedFile) {
  xqel::ExecuteScript(conn, "CREATE TABLE U (ID_ INTEGER PRIMARY KEY);");
  const std::string file = conn.DatabaseFile();
  auto generation = [&] { return xqel::TableGeneration(file, "t"); };
  std::uint64_t g = generation();
  EXPECT_EQ(generation(), g);
  xqel::Execute(conn, "INSERT INTO T (NAME_) VALUES ('a')");
  EXPECT_NE(generation(), g);
  g = generation();
  xqel::Execute(conn, "INSERT INTO U (ID_) VALUES (1)");
  EXPECT_EQ(generation(), g);
  {
    TxQELTransaction t(conn);
    xqel::Execute(conn, "UPDATE T SET NAME_='b'");
  }
  EXPECT_EQ(xqel::QueryValue(conn, "SELECT NAME_ FROM T").AsString(), "a");
  g = generation();
  xqel::Execute(conn, "DELETE FROM T");
  EXPECT_NE(generation(), g);
  g = generation();
  xQELADODisconnectThread();
  std::filesystem::copy_file(file, file + ".new");
  std::filesystem::rename(file + ".new", file);
  EXPECT_NE(generation(), g);
}

// Within one request the file is looked at once; the next request sees a file
// put in its place, and so do calls outside any request.
TEST_F(DataTest, AReplacedFileIsSeenByTheNextRequest) {
  const std::string file = conn.DatabaseFile();
  auto generation = [&] { return xqel::TableGeneration(file, "t"); };
  auto replace = [&] {
    xQELADODisconnectThread();
    std::filesystem::copy_file(file, file + ".new");
    std::filesystem::rename(file + ".new", file);
  };
  auto noDeadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  std::uint64_t g = 0;
  {
    xqel::TxQELRequestScope request(noDeadline, nullptr);
    g = generation();
    replace();
    EXPECT_EQ(generation(), g);
    EXPECT_EQ(xqel::QueryValue(conn, "SELECT COUNT(*) FROM T").AsInteger(), 0);
  }
  {
    xqel::TxQELRequestScope request(noDeadline, nullptr);
    EXPECT_NE(generation(), g);
    g = generation();
  }
  replace();
  EXPECT_NE(generation(), g);
}

namespace {

// Puts a file's time of change back when it goes, so that only the file's
// content tells of a write (two commits within one tick of the kernel's clock).
class KeepTime {
 public:
  explicit KeepTime(std::string path) : path_(std::move(path)) { kept_ = ::stat(path_.c_str(), &st_) == 0; }
  ~KeepTime() {
    if (!kept_) return;
    const struct timespec times[2] = {{0, UTIME_OMIT}, st_.st_mtim};
    ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
  }

 private:
  std::string path_;
  struct stat st_ {};
  bool kept_ = false;
};

std::uintmax_t FileSize(const std::string& path) {
  std::error_code ec;
  return std::filesystem::file_size(path, ec);
}

}  // namespace

// Another program writes a read-only database while the server runs: every way
// of writing shows at the next request, in the rows the database answers and in
// the number the caches of its rows compare, also when the write leaves the
// file's size and time of change as they were.
TEST_F(DataTest, AnotherProgramsWritesToAReadOnlyDatabaseShowAtTheNextRequest) {
  using xqel::test::SqliteShell;
  const std::string file = inst.Path("data/tables/ado/catalogue.sqlite");
  const std::string copy = file + ".new";
  SqliteShell::Once(file, "CREATE TABLE T (ID_ INTEGER PRIMARY KEY, NAME_ TEXT); INSERT INTO T VALUES (1, 'name-00')");
  xqel::AliasSet("Catalogue", file, true);
  TxQELDataConnection catalogue("Catalogue");
  const auto noDeadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  // One request as the server runs it: the number first, then the rows.
  auto request = [&] {
    std::pair<std::uint64_t, std::string> seen;
    {
      xqel::TxQELRequestScope scope(noDeadline, nullptr);
      seen.first = xqel::TableGeneration(file, "T");
      seen.second = xqel::QueryValue(catalogue, "SELECT NAME_ FROM T WHERE ID_=1").AsString();
      xQELADODisconnectThread();
    }
    return seen;
  };
  int writes = 0;
  // Every write names the row anew, as long a name as before.
  auto next = [&] {
    ++writes;
    return "name-" + std::string(1, static_cast<char>('0' + writes / 10)) + static_cast<char>('0' + writes % 10);
  };
  auto rename = [](const std::string& name) { return "UPDATE T SET NAME_='" + name + "' WHERE ID_=1"; };
  auto changedCopy = [&](const std::string& name) {
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    SqliteShell::Once(copy, rename(name));
  };
  std::optional<SqliteShell> open;
  struct Way {
    const char* what;
    std::function<void(const std::string& name)> write;
  } ways[] = {
      {"sqlite3, rollback journal, size and time as before",
       [&](const std::string& name) {
         KeepTime time(file);
         SqliteShell::Once(file, rename(name));
       }},
      {"a changed copy written over the file",
       [&](const std::string& name) {
         changedCopy(name);
         std::ofstream(file, std::ios::binary | std::ios::trunc) << std::ifstream(copy, std::ios::binary).rdbuf();
       }},
      {"a changed copy renamed over the file",
       [&](const std::string& name) {
         changedCopy(name);
         std::filesystem::rename(copy, file);
       }},
      {"sqlite3 in WAL mode, time as before",
       [&](const std::string& name) {
         SqliteShell::Once(file, "PRAGMA journal_mode=WAL");
         KeepTime time(file);
         SqliteShell::Once(file, rename(name));
       }},
      {"a program in WAL mode that keeps its connection (no checkpoint)",
       [&](const std::string& name) {
         open.emplace(file);
         open->Run(rename(name) + "; INSERT INTO T (NAME_) WITH RECURSIVE C(I) AS (SELECT 1 UNION ALL "
                                  "SELECT I + 1 FROM C WHERE I < 200) SELECT HEX(RANDOMBLOB(300)) FROM C");
       }},
      {"the same after its WAL restarted, the WAL's size and time as before",
       [&](const std::string& name) {
         const auto size = FileSize(file + "-wal");
         open->Run("PRAGMA wal_checkpoint");
         KeepTime time(file), walTime(file + "-wal");
         open->Run(rename(name));
         EXPECT_EQ(FileSize(file + "-wal"), size);
       }},
      {"the same once more within the restarted WAL",
       [&](const std::string& name) {
         const auto size = FileSize(file + "-wal");
         KeepTime time(file), walTime(file + "-wal");
         open->Run(rename(name));
         EXPECT_EQ(FileSize(file + "-wal"), size);
       }},
  };
  auto [generation, name] = request();
  ASSERT_EQ(name, "name-00");
  for (const auto& way : ways) {
    const std::string written = next();
    way.write(written);
    auto [now, seen] = request();
    EXPECT_EQ(seen, written) << way.what;
    EXPECT_NE(now, generation) << way.what;
    generation = now;
    // Nothing written: the number stays.
    EXPECT_EQ(request().first, generation) << way.what;
  }
  // Within one request the file is looked at once.
  {
    xqel::TxQELRequestScope scope(noDeadline, nullptr);
    const std::uint64_t before = xqel::TableGeneration(file, "T");
    open->Run(rename(next()));
    EXPECT_EQ(xqel::TableGeneration(file, "T"), before);
    xQELADODisconnectThread();
  }
  EXPECT_NE(request().first, generation);
}

// Within a request a read-only database is read in one read transaction: the
// request sees one state of the file, a rollback-mode writer cannot commit
// meanwhile (without a busy time-out it is refused), and the request's end
// gives the lock back also where the thread keeps its handles. Transactions
// and attached databases work within it as outside.
TEST_F(DataTest, ARequestReadsAReadOnlyDatabaseInOneTransaction) {
  using xqel::test::SqliteShell;
  const std::string file = inst.Path("data/tables/ado/catalogue.sqlite");
  const std::string other = inst.Path("data/tables/ado/other.sqlite");
  SqliteShell::Once(file, "CREATE TABLE T (ID_ INTEGER PRIMARY KEY, NAME_ TEXT); INSERT INTO T VALUES (1, 'a')");
  SqliteShell::Once(other, "CREATE TABLE O (NAME_ TEXT); INSERT INTO O VALUES ('o')");
  xqel::AliasSet("Catalogue", file, true);
  TxQELDataConnection catalogue("Catalogue");
  auto name = [&] { return xqel::QueryValue(catalogue, "SELECT NAME_ FROM T WHERE ID_=1").AsString(); };
  auto write = [&](const char* value) {
    SqliteShell::Once(file, std::string("PRAGMA busy_timeout=0; UPDATE T SET NAME_='") + value + "' WHERE ID_=1");
  };
  {
    xqel::TxQELRequestScope scope(std::chrono::steady_clock::now() + std::chrono::hours(1), nullptr);
    EXPECT_EQ(name(), "a");
    EXPECT_THROW(write("b"), std::runtime_error);
    EXPECT_EQ(name(), "a");
    TxQELTransaction transaction(catalogue);
    EXPECT_EQ(name(), "a");
    transaction.Commit();
    xqel::AttachReadOnly(catalogue, "OTHER", other);
    EXPECT_EQ(xqel::QueryValue(catalogue, "SELECT NAME_ FROM OTHER.O").AsString(), "o");
    EXPECT_EQ(name(), "a");
  }
  EXPECT_NO_THROW(write("c"));
  EXPECT_EQ(name(), "c");
}

// Prepared statements stay with their handle, but not one with a long text (a
// list of thousands of values takes megabytes prepared): it is prepared anew
// for each use and dropped after it. Their texts are bounded per handle too.
TEST_F(DataTest, ALongStatementIsNotKeptPrepared) {
  std::vector<std::string> prepared;
  xqel::SetStatementObserver([&](const std::string&, const std::string& sql) { prepared.push_back(sql); });
  struct Restore {
    ~Restore() { xqel::SetStatementObserver({}); }
  } restore;
  const std::string shortList = "SELECT COUNT(*) FROM T WHERE ID_ IN (?, ?)";
  std::string longList = "SELECT COUNT(*) FROM T WHERE ID_ IN (?";
  xqel::Params values{1};
  for (int i = 2; i <= 8000; ++i) {
    longList += ", ?";
    values.emplace_back(i);
  }
  longList += ")";
  xqel::Execute(conn, "INSERT INTO T (ID_) VALUES (1), (2), (4999)");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(xqel::QueryValue(conn, shortList, {1, 2}).AsInteger(), 2);
    EXPECT_EQ(xqel::QueryValue(conn, longList, values).AsInteger(), 3);
  }
  EXPECT_EQ(std::count(prepared.begin(), prepared.end(), shortList), 1);
  EXPECT_EQ(std::count(prepared.begin(), prepared.end(), longList), 2);
  // Nor do many shorter ones pile up: a handle keeps 128 KiB of their texts,
  // then starts again.
  for (int n = 0; n < 20; ++n) {
    std::string list = "SELECT COUNT(*) FROM T WHERE ID_ IN (?";
    for (int i = 0; i < 3000 + n; ++i) list += ", ?";
    xqel::QueryValue(conn, list + ")", values);
  }
  EXPECT_EQ(xqel::QueryValue(conn, shortList, {1, 2}).AsInteger(), 2);
  EXPECT_EQ(std::count(prepared.begin(), prepared.end(), shortList), 2);
}

TEST_F(DataTest, SqlErrorsThrow) {
  EXPECT_THROW(xqel::Execute(conn, "SELEC nonsense"), xqel::SqlError);
  EXPECT_THROW(xqel::Execute(conn, "SELECT * FROM Missing"), xqel::SqlError);
}

TEST_F(DataTest, ThreadsUseTheirOwnHandlesAndLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      TxQELDataConnection c("TestDB");
      for (int i = 0; i < 50; ++i) {
        TxQELTransaction tr(c);
        xqel::Execute(c, "INSERT INTO T (NAME_) VALUES (:p1)", {std::to_string(t) + "-" + std::to_string(i)});
        tr.Commit();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(xqel::QueryValue(conn, "SELECT COUNT(DISTINCT NAME_) FROM T").AsInteger(), 200);
}

TEST_F(DataTest, SaveToXmlWritesMappedRows) {
  xqel::Execute(conn, "INSERT INTO T (ID_, NAME_) VALUES (1, 'a'), (2, NULL)");
  TxQELDataSetDirect direct(&conn);
  TxQELApplicationConnection answer;
  int code = direct.SaveToXML(
      answer, {{"NODEID", "NodeId"}},
      [](int type, TxQELCustomDataSet* ds, void*, bool& flag) {
        flag = true;
        if (type != 2) return 1;
        auto* ado = static_cast<TxQELADODataSet*>(ds);
        ado->SetCommandText("SELECT ID_ AS NODEID, NAME_ AS BANNER FROM T ORDER BY ID_");
        ado->Open();
        return 0;
      },
      nullptr, "", 0);
  EXPECT_EQ(code, 0);
  TxQELApplicationConnection r;
  ASSERT_TRUE(r.LoadRequest(answer.XML_Write_AsWideString()));
  EXPECT_EQ(r.XML_Read_Text("/xQEL:Document/xQEL:ApplicationParameter/xQELDocument/xQELDataset/root/dataroot/aDataSet/NodeId"), "1");
  auto rows = r.XML_Read_ApplicationDOMNodes("//aDataSet");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].Child("BANNER").Text(), "");
}

namespace {

// Writes into the read-only alias of the fixture, as a service would.
class WritingService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection&) override {
    xqel::Execute(TxQELDataConnection("TestDBReadOnly"), "INSERT INTO T (NAME_) VALUES ('x')");
  }
};

std::string ErrorText(const std::string& answer) {
  auto doc = xqel::xml::Parse(answer);
  return xqel::xml::SelectText(doc.get(), "string(/xQEL:Document/xQEL:ErrInfo/@Text)");
}

}  // namespace

TEST_F(DataTest, AReadOnlyDatabaseIsNamedInTheRequestsLanguage) {
  xqel::Execute(conn, "INSERT INTO T (NAME_) VALUES ('a')");
  xQELADODisconnectThread();
  xqel::AliasSet("TestDBReadOnly", inst.Path("data/tables/ado/test.sqlite"), true);
  std::vector<std::string> asked;
  xQELGlobalEvents_Set_OnMessageText([&](const std::string& key, const std::string& language) {
    asked.push_back(language);
    return key == "MSG_DATABASEREADONLY" ? "[" + language + "] %s" : key;
  });
  struct Restore {
    ~Restore() { xQELGlobalEvents_Set_OnMessageText({}); }
  } restore;
  const std::string file = inst.Path("data/tables/ado/test.sqlite");
  for (const char* language : {"ENGB", "DE"}) {
    std::string answer;
    XML_Execute_System<WritingService>("TestWriter", xqel::test::RequestDocument({}, "", language), answer);
    EXPECT_EQ(ErrorText(answer), "[" + std::string(language) + "] " + file) << answer;
  }
  // Outside any request the server's own language is asked for.
  EXPECT_THROW(
      {
        try {
          xqel::Execute(TxQELDataConnection("TestDBReadOnly"), "INSERT INTO T (NAME_) VALUES ('x')");
        } catch (const xqel::SqlError& e) {
          EXPECT_EQ(std::string(e.what()), "[] " + file);
          throw;
        }
      },
      xqel::SqlError);
  EXPECT_EQ(asked, (std::vector<std::string>{"ENGB", "DE", ""}));
}

namespace {

// Whether this process still has a file open that is no longer at its path.
bool WritesIntoADeletedFile(const std::string& path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code readEc;
    const std::string target = std::filesystem::read_symlink(entry.path(), readEc).string();
    if (!readEc && target.rfind(path, 0) == 0 && target.find("(deleted)") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// The server writes a database through one handle while it closes another
// handle of it and reads the file whole (a comparison, a copy): another
// program that opens and closes the database meanwhile must neither take the
// WAL away nor miss a commit, and the server's next commits reach it at once.
TEST_F(DataTest, AWriteStaysInTheLogWhileTheServerClosesAndReadsItsFiles) {
  using xqel::test::SqliteShell;
  const std::string file = conn.DatabaseFile();
  xqel::Execute(conn, "INSERT INTO T (ID_, NAME_) VALUES (1, 'first')");
  std::thread([] {
    TxQELDataConnection sibling("TestDB");
    EXPECT_EQ(xqel::QueryValue(sibling, "SELECT COUNT(*) FROM T").AsInteger(), 1);
    xQELADODisconnectThread();
  }).join();
  xqel::DatabasePoolClear();
  // Each reading of the whole file, as the grid's cache check and a copy read it.
  const std::string copy = inst.Path("copy.sqlite");
  EXPECT_EQ(xqel::CopyFileWhole(file, copy), 0);
  EXPECT_TRUE(xqel::FileBytesEqual(file, copy));
  std::string read;
  EXPECT_TRUE(xqel::ReadFileKeepingLocks(file, [&read](std::string_view piece) {
    read.append(piece);
    return true;
  }));
  EXPECT_EQ(read.size(), FileSize(file));
  // Another program opens the database, reads the first commit and closes.
  EXPECT_EQ(SqliteShell::Once(file, "SELECT NAME_ FROM T WHERE ID_=1"), "first\n");
  ASSERT_TRUE(std::filesystem::exists(file + "-wal"));
  xqel::Execute(conn, "INSERT INTO T (ID_, NAME_) VALUES (2, 'second')");
  EXPECT_FALSE(WritesIntoADeletedFile(file)) << "the WAL was removed under a live handle";
  EXPECT_EQ(SqliteShell::Once(file, "SELECT NAME_ FROM T ORDER BY ID_"), "first\nsecond\n");
}
