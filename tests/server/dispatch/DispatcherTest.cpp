/*
 * Tests how a service name leads to its registered entry function and how request and answer
 * documents travel through it. SetUp installs the dispatcher and puts probes and small services
 * under real names; RunServiceByName then takes a request in and gives an answer out as text. The
 * longest path starts in ListService, which gets rows from NodeDBService through a bound data set
 * and has UpperService convert their names, reaching both by name. The probes instead leave their
 * number in g_lastEntry.
 */
#include <gtest/gtest.h>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/support/TestSupport.h"

namespace {

std::string g_lastEntry;

// Entries that only record which one was reached.
template <int N>
void Probe(const std::string&, std::string& answer) {
  g_lastEntry = std::to_string(N);
  answer = _XMLSIMPLE(g_lastEntry);
}

// A database service: fills the caller's data set in place, or writes rows.
class NodeDBService : public TxQELService {
 public:
  struct Request {
    std::string node;
  };
  // conn has to be declared before direct, which is given its address: members are built in order
  // of declaration and destroyed in reverse, so the connection outlives the data set using it.
  class DM : public TxQELCustomDataModule {
   public:
    DM() : TxQELCustomDataModule("TestNodes") {}
    TxQELDataConnection conn{"Catalog"};
    TxQELDataSetDirect direct{&conn};
  };
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override { return std::make_unique<DM>(); }
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<DM>();
    Request req{c.XML_Read_ApplicationUnitWStr("ADDITIONALINFO")};
    // Answers type 2 with 0 after opening the query; any other type gets 1 and no query. Both
    // casts are unchecked: for type 2 ds must be a TxQELADODataSet, and r must be the Request
    // passed along with this callback.
    auto fill = [&dm](int type, TxQELCustomDataSet* ds, void* r, bool& flag) {
      flag = true;
      if (type != 2) return 1;
      auto* ado = static_cast<TxQELADODataSet*>(ds);
      ado->SetMyConnectionString(dm.conn.GetxQELConnectionString());
      ado->SetCommandText("SELECT NODEID_ AS NODEID, NAME_ AS NAME FROM X_TREENODES WHERE PARENTID_ = :p1 ORDER BY NODEID_");
      // The node is bound to :p1 and not joined into the statement, so "1 OR 1=1" is compared as
      // one value.
      ado->Parameters = {static_cast<Request*>(r)->node};
      ado->Open();
      return 0;
    };
    std::string ref = c.XML_Read_ApplicationUnitWStr("DBServiceRequest");
    // Two ways to deliver rows. Without a reference, or with the _GetDataAsXML marker, they are
    // written into the answer document. Otherwise the text stands for the address of the caller's
    // data set, which is filled directly; that can work only while both sides share one process.
    if (ref.empty() || ref == _GetDataAsXML) {
      dm.direct.SaveToXML(c, {{"NODEID", "NodeId"}}, fill, &req, "", 0);
    } else if (TxQELDataSet* target = JStrToPointer(ref)) {
      target->CalledByDBService(c, &dm.conn, dm.conn.GetDataSetType(), fill, &req);
    }
  }
};

class UpperService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::string t = c.XML_Read_ApplicationUnitWStr("Text");
    // toupper is undefined for negative values, which bytes above 127 become where char is signed;
    // hence the cast to unsigned char.
    for (auto& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    c.XML_Write_ApplicationUnitWStr("Result", t);
  }
};

// Reads its parameter, reads rows through a bound data set, asks a second
// service by name and writes its answer.
class ListService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::string parent = c.XML_Read_ApplicationUnitWStr("Parent");
    TxQELDataSet nodes;
    nodes.xQELDBService = "QEL3DBVDMATreeV1";
    nodes.MasterConnection = &c;
    // Adds the parent to the call that the data set makes, and NodeDBService reads it there as its
    // node. Parent "1" thus selects nodes 2 and 3, and the loop below joins them to
    // "valves;cylinders;".
    nodes.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("ADDITIONALINFO", parent);
    };
    nodes.Open();
    std::string names;
    for (nodes.First(); !nodes.Eof(); nodes.Next()) names += nodes.FieldByName("NAME").AsString() + ";";
    std::string upper;
    // The name is in lower case although the entry was registered as QEL3TranslatorV1, so calls
    // between services also depend on the lookup ignoring case. A failed call throws, so the list
    // cannot answer with empty names as if all had gone well.
    if (!SendXMLTo_Result("qel3translatorv1", nullptr, "Result", upper, {{"Text", names}}))
      throw std::runtime_error("translator failed");
    c.XML_Write_ApplicationUnitInt("Count", static_cast<long long>(nodes.RecordCount()));
    c.XML_Write_ApplicationUnitWStr("Names", upper);
    c.Set_xQELHTMLTransformer("List/list.xsl");
  }
};

class ThrowingService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection&) override { throw std::runtime_error("boom"); }
};

class NoAuthService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection&) override { xQELException_NoAuthorization(3, "timed out"); }
};

void NodeEntry(const std::string& in, std::string& out) { XML_Execute_System<NodeDBService>("QEL3DBVDMATreeV1", in, out); }
void UpperEntry(const std::string& in, std::string& out) { XML_Execute_System<UpperService>("QEL3TranslatorV1", in, out); }
void ListEntry(const std::string& in, std::string& out) { XML_Execute_System<ListService>("QEL3DatCatalogV1", in, out); }
void ThrowEntry(const std::string& in, std::string& out) { XML_Execute_System<ThrowingService>("QEL3DatMISV1", in, out); }
void NoAuthEntry(const std::string& in, std::string& out) { XML_Execute_System<NoAuthService>("QEL3DatExtId", in, out); }

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xqel::InstallDispatcher();
    // Each probe has its own number, which the name test expects back. DVLSysparameter and
    // DVLDSysparameter differ by a single letter, and the numbers 3 and 4 show that they are not
    // mixed up.
    xqel::RegisterServiceEntry("QEL3KernelV1", &Probe<1>);
    xqel::RegisterServiceEntry("QEL3DatEngineeringWvlV2", &Probe<2>);
    xqel::RegisterServiceEntry("DVLSysparameter", &Probe<3>);
    xqel::RegisterServiceEntry("DVLDSysparameter", &Probe<4>);
    xqel::RegisterServiceEntry("QEL3DBVDMATreeV1", &NodeEntry);
    xqel::RegisterServiceEntry("QEL3TranslatorV1", &UpperEntry);
    xqel::RegisterServiceEntry("QEL3DatCatalogV1", &ListEntry);
    xqel::RegisterServiceEntry("QEL3DatMISV1", &ThrowEntry);
    xqel::RegisterServiceEntry("QEL3DatExtId", &NoAuthEntry);
    // Registered but not in the dispatcher's table: never reachable.
    for (const char* name : {"NotInTheTable", "DVGifMaker", "QEL3WebEngineeringCalcV1"})
      xqel::RegisterServiceEntry(name, &Probe<9>);
  }
  void TearDown() override {
    xqel::RemoveDispatcher();
    xQELADODisconnectThread();
    xqel::AliasClear();
  }

  // Picks code and text out of the answer's ErrInfo element. atoi makes 0 of text without a
  // leading number, so a Code of 0 means that no error code was found.
  static TxQELError ErrorOf(const std::string& answer) {
    TxQELApplicationConnection c;
    c.LoadRequest(answer);
    auto doc = xqel::xml::Parse(answer);
    TxQELError e;
    e.Code = std::atoi(xqel::xml::SelectText(doc.get(), "/xQEL:Document/xQEL:ErrInfo/@Code").c_str());
    e.Text = xqel::xml::SelectText(doc.get(), "/xQEL:Document/xQEL:ErrInfo/@Text");
    return e;
  }
};

}  // namespace

TEST_F(DispatcherTest, TableHoldsAll186DistinctNames) {
  const auto& names = xqel::ServiceNameTable();
  ASSERT_EQ(names.size(), 186u);
  // Compares every pair once, 186 * 185 / 2 = 17205 in all. Case is ignored here because the
  // lookup ignores it too: two names differing only in case would compete for the same call.
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j) EXPECT_FALSE(xqel::IEquals(names[i], names[j])) << names[i];
}

TEST_F(DispatcherTest, NamesMatchIgnoringCaseOnly) {
  struct Case {
    const char* name;
    const char* reached;  // empty: not available
  } cases[] = {
      {"qel3kernelv1", "1"},
      {"QEL3KernelV1", "1"},
      {"QEL3DatEngineeringWvlV2", "2"},
      {"QEL3DatEngineeringWVLV2", "2"},
      {"DVLSysparameter", "3"},
      {"DVLDSysParameter", "4"},
      {"", ""},
      {"QEL3KernelV1 ", ""},
      {" QEL3KernelV1", ""},
      {"NotInTheTable", ""},
      {"DVGifMaker", ""},  // the sizing's chart maker is a class, not a service
      {"QEL3WebEngineeringCalcV1", ""},
      {"QEL3WebShopV1", ""},  // in the table, but its folder registered no entry yet
  };
  for (const auto& c : cases) {
    // A lookup that fails does not touch g_lastEntry, so the number from the case before would
    // remain and look like a hit.
    g_lastEntry.clear();
    std::string answer;
    RunServiceByName(c.name, xqel::test::RequestDocument({}), answer);
    if (*c.reached) {
      EXPECT_EQ(g_lastEntry, c.reached) << c.name;
    } else {
      EXPECT_EQ(g_lastEntry, "") << c.name;
      // A name the dispatcher cannot serve still gets an answer, an error document with code 14.
      // That holds for unknown names, for names with a blank before or after, which are not
      // trimmed, and for a table name without an entry.
      EXPECT_EQ(ErrorOf(answer).Code, 14) << c.name;
    }
  }
}

TEST_F(DispatcherTest, RequestRunsThroughServicesAndARealDatabase) {
  xqel::test::TempInstallation inst;
  // The alias ties the name Catalog to this temporary file. The connection below and the one in
  // NodeDBService's data module both open by that name, so the service sees the rows the script
  // inserts.
  xqel::AliasSet("Catalog", inst.Path("data/tables/ado/catalog.sqlite"));
  TxQELDataConnection conn("Catalog");
  xqel::ExecuteScript(conn,
                      "CREATE TABLE X_TREENODES (NODEID_ INTEGER, PARENTID_ INTEGER, NAME_ TEXT);"
                      "INSERT INTO X_TREENODES VALUES (1, 0, 'root'), (2, 1, 'valves'), (3, 1, 'cylinders'),"
                      " (4, 2, 'other');");
  std::string answer;
  RunServiceByName("QEL3DatCatalogV1", xqel::test::RequestDocument({{"Parent", "1"}}, "S9", "ENGB"), answer);
  TxQELApplicationConnection r;
  ASSERT_TRUE(r.LoadRequest(answer)) << answer;
  ASSERT_FALSE(r.Get_ErrHas()) << r.Get_Err().Text;
  EXPECT_EQ(r.XML_Read_ApplicationUnitInt("Count"), 2);
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStr("Names"), "VALVES;CYLINDERS;");
  EXPECT_EQ(r.Get_xQELSessionID(), "S9");
  EXPECT_EQ(r.Get_xQELHTMLTransformer(), "List/list.xsl");

  // The same database service answers rows in the document when asked so.
  RunServiceByName("QEL3DBVDMATreeV1", xqel::test::RequestDocument({{"ADDITIONALINFO", "2"}}), answer);
  ASSERT_TRUE(r.LoadRequest(answer));
  // Node 4 is the one row whose parent is 2. Its column arrives as NodeId because the service
  // passes SaveToXML a mapping from NODEID to that name.
  EXPECT_EQ(r.XML_Read_Text("xQELDocument/xQELDataset/root/dataroot/aDataSet/NodeId"), "4");

  // A quoted value changes no statement: it selects nothing.
  RunServiceByName("QEL3DBVDMATreeV1", xqel::test::RequestDocument({{"ADDITIONALINFO", "1 OR 1=1"}}), answer);
  ASSERT_TRUE(r.LoadRequest(answer));
  EXPECT_EQ(r.XML_Read_ApplicationDOMNodes("//aDataSet").size(), 0u);
}

TEST_F(DispatcherTest, ExceptionsBecomeErrorDocuments) {
  std::string answer;
  RunServiceByName("QEL3DatMISV1", xqel::test::RequestDocument({}), answer);
  EXPECT_EQ(ErrorOf(answer).Code, 500);
  EXPECT_EQ(ErrorOf(answer).Text, "boom");
  RunServiceByName("QEL3DatExtId", xqel::test::RequestDocument({}), answer);
  EXPECT_EQ(ErrorOf(answer).Code, 3);
  RunServiceByName("QEL3DatMISV1", "<not a document", answer);
  // The service named here would have failed with 500 and "boom" had it run, so code 400 shows
  // that the unreadable request was turned down before Execute.
  EXPECT_EQ(ErrorOf(answer).Code, 400);
}
