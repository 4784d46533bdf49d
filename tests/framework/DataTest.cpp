#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/GlobalEvents.h"
#include "framework/RequestScope.h"
#include "framework/Service.h"
#include "framework/Xml.h"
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
