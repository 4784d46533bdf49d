// The pre-selector's database service over the sample catalog.
#include "catalog/features/QEL3DBPreSelV1.h"
#include "catalog/features/Register.h"
#include <set>

#include "framework/Globals.h"
#include "tests/catalog/SampleCatalog.h"

using xqel::test::SampleCatalog;

namespace {

// Op calls the service directly and reads the rows from the answer, while Fill goes through a
// bound data set and gives back the error value. Tests that expect a failure use Fill, or SplitOp
// further down, because Op alone drops the reason.
class PreSelData : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterCatalogFeatureServices();
  }
  // Rows in the answer for an operation and its units.
  std::vector<std::map<std::string, std::string>> Op(const std::string& op,
                                                     std::vector<std::pair<std::string, std::string>> units = {},
                                                     const std::string& mode = "Offline") {
    // The units are a copy, so adding the two control units leaves the caller's list alone. They
    // go behind the caller's own units.
    units.push_back({"WantedOperation", op});
    units.push_back({"DBServiceRequest", _GetDataAsXML});
    TxQELApplicationConnection a;
    Call("QEL3DBPreSelV1", Request(units, "ENGB", mode), a);
    // An operation that fails inside the service still passes this check: the answer is empty but
    // carries no error. The reason is then found only under PreSelErrorName, which is why SplitOp
    // reads it separately.
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    return Rows(a);
  }
  // The same through a data set bound to the service, as the page calls it.
  std::string Fill(const std::string& op, std::vector<std::pair<std::string, std::string>> units,
                   TxQELDataSet& ds) {
    TxQELApplicationConnection master;
    master.Set_xQELLanguage("ENGB");
    master.Set_xQELRuntimeModus("Offline");
    ds.xQELDBService = "QEL3DBPreSelV1";
    ds.MasterConnection = &master;
    units.push_back({"WantedOperation", op});
    // The units are captured by value, after WantedOperation was added. A unit added below this
    // point would not reach the service.
    ds.xQELAdditionalXMLOnGetData = [units](TxQELApplicationConnection& c) {
      for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
    };
    // The request is sent here, so the service name, the connection and the callback must all be
    // set before.
    ds.Open();
    // An empty result means success. The value has to be read before the next service call, which
    // sets it anew.
    return xQELGlobalVariablesServices_Get(xqel::catalog::PreSelErrorName());
  }
};

}  // namespace

// Node 3 has no rows of its own here: its pre-selectors are answered with NodeId 1, the ancestor
// they hang on. Of the three, 1 and 101 come in both modes, 103 only offline and 102 only online.
TEST_F(PreSelData, PreSelectorsHangOnTheLevelTwoAncestorAndFollowTheRuntimeMode) {
  auto offline = Op("GetAvailablePreSelectorsForNode", {{"NodeId", "3"}});
  EXPECT_EQ(xqel::Join(Column(offline, "PSID"), ","), "1,101,103");
  EXPECT_EQ(offline[0]["Txt"], "Cylinder pre-selector");
  EXPECT_EQ(offline[0]["NODE_TXT"], "Cylinders");
  EXPECT_EQ(offline[0]["NodeId"], "1");
  auto online = Op("GetAvailablePreSelectorsForNode", {{"NodeId", "3"}}, "OnlineWithoutPortal");
  EXPECT_EQ(xqel::Join(Column(online, "PSID"), ","), "1,101,102");
  // With no NodeId the node filter falls away, but the mode filter stays: 102 is still missing,
  // and 2, which belongs to the valves asked for below, joins the list.
  auto all = Op("GetAvailablePreSelectorsForNode");
  EXPECT_EQ(xqel::Join(Column(all, "PSID"), ","), "1,101,103,2");
  auto valves = Op("GetAvailablePreSelectorsForNode", {{"NodeId", "12"}});
  EXPECT_EQ(xqel::Join(Column(valves, "PSID"), ","), "2");
}

// With GenerateAllJS the text column holds a theme and a key joined by a tilde, between the
// markers |X# and |Y#. For the feature BORE, whose texts have the theme TDM, that gives
// |X#TDM~BORE|Y#.
TEST_F(PreSelData, GenerateAllJSDeliversTextKeysBetweenMarkers) {
  EXPECT_EQ(Op("GetPSID_Text", {{"PreSelPSID", "1"}})[0]["Txt"], "Cylinder pre-selector");
  EXPECT_EQ(Op("GetPSID_Text", {{"PreSelPSID", "1"}, {"GenerateAllJS", "1"}})[0]["Txt"], "|X#VAZ~PS1|Y#");
  auto texts = Op("GetFeatureTextForPreSelID", {{"PreSelPSID", "1"}, {"PreSelSubsetID", "0"}, {"GenerateAllJS", "1"}});
  EXPECT_EQ(xqel::Join(Column(texts, "FEATURETEXT"), ","), "|X#TDM~BORE|Y#,|X#TDM~CUSHION|Y#,|X#TDM~STROKE|Y#");
}

TEST_F(PreSelData, FeatureValuesComeInEditorOrderWithOrWithoutTexts) {
  auto rows = Op("GetFeatureNameValuesForPreSelID", {{"PreSelPSID", "1"}, {"PreSelSubsetID", "1"}});
  ASSERT_FALSE(rows.empty());
  // The "top" feature first; a value without its own text shows the value.
  EXPECT_EQ(rows.front()["FeatureName"], "BORE");
  EXPECT_EQ(rows.front()["Txt"], rows.front()["FeatureValue"]);
  // The set removes repeats and sorts, so this check does not depend on how many rows a value has
  // or where they stand. The texts contain commas, hence the bar as separator.
  std::set<std::string> cushions;
  for (auto& r : rows)
    if (r["FeatureName"] == "CUSHION") cushions.insert(r["Txt"]);
  EXPECT_EQ(xqel::Join(std::vector<std::string>(cushions.begin(), cushions.end()), "|"),
            "elastic, both ends|pneumatic, adjustable");
}

TEST_F(PreSelData, NodeListsAndTracePartsAreAnswered) {
  // The ids are asked for as 9,3 and come back as 3,9: the answer does not follow the order of the
  // list. Index 1 below is therefore node 9.
  auto nodes = Op("GetNodeInfo", {{"NodeIdList", "9,3"}});
  EXPECT_EQ(xqel::Join(Column(nodes, "NodeId"), ","), "3,9");
  EXPECT_NE(nodes[1]["BXH"].find("NZT_KB"), std::string::npos);
  auto trace = Op("GetPartNoTreeNodeTrace", {{"PreSelPSID", "2"}, {"PreSelSubsetID", "0"}});
  // The count is asserted, not just expected, because the next lines index into the rows. The
  // first of the eleven is a placeholder with a dash as type and text.
  ASSERT_EQ(trace.size(), 11u);
  EXPECT_EQ(trace[0]["Type"], "-");
  EXPECT_EQ(trace[0]["Txt"], "-");
  // A list is bound item by item: what is not a node id matches nothing.
  auto hostile = Op("GetNodeInfo", {{"NodeIdList", "3) OR (1=1"}});
  EXPECT_TRUE(hostile.empty());
  EXPECT_EQ(Op("GenerateAllJS_AllLanguages").size(), 2u);
  // Only 1 and 2 are listed, although the node query also knows 101, 102 and 103.
  EXPECT_EQ(xqel::Join(Column(Op("GenerateAllJS_AllPSIDs"), "ID_"), ","), "1,2");
}

// The first three calls fail, each in its own data set, and Open still returns normally. The last
// one succeeds and expects an empty error value, so an earlier failure must not linger.
TEST_F(PreSelData, FailuresAreLeftInTheThreadsErrorValue) {
  TxQELDataSet unknown;
  EXPECT_NE(Fill("NoSuchOperation", {}, unknown), "");
  EXPECT_EQ(unknown.RecordCount(), 0u);

  TxQELDataSet elsewhere;
  // The folder exists on a usual Unix system; the path is refused because it is not configured,
  // before any rows are read.
  std::string error = Fill("GetKnowledge1", {{"PreSelPSID", "1"}, {"PathToQEL3RUN_2K_PS", "/tmp"}}, elsewhere);
  EXPECT_NE(error.find("not configured"), std::string::npos) << error;
  EXPECT_EQ(elsewhere.RecordCount(), 0u);

  TxQELDataSet table;
  // A table name cannot be bound as a parameter in SQL and has to stand in the statement itself,
  // so it is checked against what is allowed.
  error = Fill("GetFeatureNameValuesForPreSelID", {{"NameOfX_FEATUREVALUES", "X_PARTS; DROP TABLE X_PARTS"}}, table);
  EXPECT_NE(error.find("not allowed"), std::string::npos) << error;

  TxQELDataSet own;
  // Both paths name the catalog's own file. It is accepted although this test writes no list of
  // permitted databases.
  EXPECT_EQ(Fill("GetKnowledge1", {{"PreSelPSID", "1"}, {"PathToQEL3RUN_2K_PS", Catalog().DatabaseFile()},
                                  {"PathToQEL3RUN_2K_Normal", Catalog().DatabaseFile()}},
                 own),
            "");
  EXPECT_EQ(own.RecordCount(), 2u);
}

// This needs no catalog, since only the statement is built and nothing is run. The parameters must
// follow the question marks from left to right: language, parent node, subset, pre-selector, here
// DE, 1, 0 and 5.
TEST(PreSelStatements, JoinsAreGroupedAndValuesBound) {
  xqel::catalog::TPreSelQuery q;
  q.operation = "GetFeatureTextForPreSelID";
  q.language = "DE";
  q.subset = "0";
  q.psid = "5";
  q.nodeId = "1";
  auto st = xqel::catalog::BuildPreSelStatement(q);
  EXPECT_EQ(st.sql,
            "SELECT PSUF.FEATURENAME_ AS FEATURENAME, PT.TXT_ AS FEATURETEXT FROM (X_PSSUBSETFEATURENAME PSUF INNER JOIN "
            "X_PRODUCTSTRINGS PT ON ((PT.LNGID_ = ?) AND (PT.THEME_ = 'TDM') AND (PT.XYNO_ = PSUF.FEATURENAME_))) INNER "
            "JOIN X_PSNAMES PN ON ((PN.ID_ = PSUF.PSID_) AND (PN.PARENT_ = ?)) WHERE (PSUF.SUBSETID_ = ?) AND "
            "(PSUF.PSID_ = ?) ORDER BY PSUF.FEATURENAME_");
  ASSERT_EQ(st.params.size(), 4u);
  EXPECT_EQ(st.params[0].AsString(), "DE");
  EXPECT_EQ(st.params[1].AsInteger(), 1);
  q.operation = "Nothing";
  // The builder throws for an unknown operation, whereas the service call in the test above turns
  // the same mistake into an error text.
  EXPECT_THROW(xqel::catalog::BuildPreSelStatement(q), xqel::SqlError);
}

namespace {

// The catalog split in two files, as an installation may ship it: the
// pre-selector tables in one, everything else (with the part-node table and
// the parts table) in the other. Each copy marks a text so a row tells which
// file it came from.
class PreSelSplitData : public PreSelData {
 protected:
  // The order matters: both copies are taken from the unmarked catalog, and only then is the
  // catalog itself marked. Marked earlier, the copies would carry the own prefix as well, and a
  // rule would read ps:own:3; instead of ps:3;.
  void SetUp() override {
    PreSelData::SetUp();
    ps_ = inst_.Path("data/presel/QEL3RUN_PS.sqlite");
    normal_ = inst_.Path("data/presel/normal/QEL3RUN_2K.MDB");
    // VACUUM INTO creates a file but not its folder. Making the normal folder also makes
    // data/presel, where the other copy goes.
    std::filesystem::create_directories(std::filesystem::path(normal_).parent_path());
    Split(ps_, true);
    Split(normal_, false);
    Mark(ps_, "UPDATE X_PSRULE1 SET THENCLAUSE_ = 'ps:' || THENCLAUSE_");
    Mark(normal_, "UPDATE X_PRODUCTSTRINGS SET TXT_ = TXT_ || ' (normal)' WHERE THEME_ = 'TRZ'");
    // The service's own copy says so, should a table be read from it.
    xqel::Execute(Catalog(), "UPDATE X_PSRULE1 SET THENCLAUSE_ = 'own:' || THENCLAUSE_");
    xqel::Execute(Catalog(), "UPDATE X_PRODUCTSTRINGS SET TXT_ = TXT_ || ' (own)' WHERE THEME_ = 'TRZ'");
  }
  // Each call writes the whole settings file, so the new list replaces the former one. The entries
  // are relative to the installation, the same strings that SetUp passes to Path.
  void Allow(const std::vector<std::string>& files) {
    std::string xml = "<xQELSettings><PreSelDatabases>";
    for (const auto& f : files) xml += "<File>" + f + "</File>";
    inst_.WriteFile("settings/QEL3DBPreSelV1.xml", xml + "</PreSelDatabases></xQELSettings>");
  }
  std::vector<std::map<std::string, std::string>> SplitOp(const std::string& op,
                                                          std::vector<std::pair<std::string, std::string>> units,
                                                          std::string& error) {
    units.push_back({"PathToQEL3RUN_2K_PS", ps_});
    // A folder names its QEL3RUN_2K.MDB.
    units.push_back({"PathToQEL3RUN_2K_Normal", std::filesystem::path(normal_).parent_path().string()});
    // The error value is fetched straight after the call, before another request can change it.
    auto rows = Op(op, units);
    error = xQELGlobalVariablesServices_Get(xqel::catalog::PreSelErrorName());
    return rows;
  }
  // Paths of the two copies. Despite its MDB ending the second is a SQLite file too, written by
  // VACUUM INTO.
  std::string ps_, normal_;

 private:
  void Split(const std::string& file, bool preSelectorTables) {
    xqel::Execute(Catalog(), "VACUUM INTO ?", {file});
    xqel::AliasSet("SplitCopy", file);
    TxQELDataConnection copy("SplitCopy");
    TxQELCustomDataSet tables;
    xqel::Query(copy, "SELECT name FROM sqlite_master WHERE type = 'table'", {}, tables);
    for (tables.First(); !tables.Eof(); tables.Next()) {
      std::string name = tables.Field(0).AsString();
      // Drops what belongs in the other file. With the flag true, X_PSRULE1 is kept (true against
      // true) and X_TREENODES is dropped (false against true); with the flag false it is the other
      // way round.
      if (xqel::catalog::IsPreSelectorTable(name) != preSelectorTables)
        xqel::Execute(copy, "DROP TABLE \"" + name + "\"");
    }
  }
  void Mark(const std::string& file, const std::string& sql) {
    // Split last pointed the alias at the normal file. Without setting it again, the mark for the
    // pre-selector file would be written to the wrong copy.
    xqel::AliasSet("SplitCopy", file);
    TxQELDataConnection copy("SplitCopy");
    xqel::Execute(copy, sql);
    // Shipped files carry no write-ahead log.
    xqel::Execute(copy, "PRAGMA journal_mode=DELETE");
    xQELADODisconnectThread();
  }
};

}  // namespace

// The test ignores case and goes by the X_PS prefix, with X_PSPARTNOTREENODE and X_PSPARTS as the
// exceptions. X_P is shorter than the prefix and must not match.
TEST(PreSelTables, ThePreSelectorDatabaseHoldsTheXPSTablesButTwo) {
  for (const char* t : {"X_PSNAMES", "x_pssubset", "X_PSSUBSETFEATURENAME", "X_PSSUBSETPARTNOVAL", "X_PSRULE1",
                        "X_PSRULE2"})
    EXPECT_TRUE(xqel::catalog::IsPreSelectorTable(t)) << t;
  for (const char* t : {"X_PSPARTNOTREENODE", "x_psparts", "X_TREENODES", "X_PRODUCTSTRINGS", "X_FEATUREVALUES", "X_P"})
    EXPECT_FALSE(xqel::catalog::IsPreSelectorTable(t)) << t;
}

TEST_F(PreSelSplitData, EachTableIsReadFromItsOwnFile) {
  Allow({"data/presel/QEL3RUN_PS.sqlite", "data/presel/normal/QEL3RUN_2K.MDB"});
  std::string error;
  auto rules = SplitOp("GetKnowledge1", {{"PreSelPSID", "1"}}, error);
  EXPECT_EQ(error, "");
  // The ps prefix proves the source: the catalog's own copy of the rules would answer own:3;6;
  // instead.
  EXPECT_EQ(xqel::Join(Column(rules, "THENCLAUSE"), ","), "ps:3;6;,ps:3;");

  // Pre-selector names from the one file, node texts from the other.
  auto offline = SplitOp("GetAvailablePreSelectorsForNode", {{"NodeId", "3"}}, error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(xqel::Join(Column(offline, "PSID"), ","), "1,101,103");
  ASSERT_FALSE(offline.empty());
  EXPECT_EQ(offline[0]["NODE_TXT"], "Cylinders (normal)");

  // The part-node table stays with the normal database; so does the search
  // for the parts table.
  auto trace = SplitOp("GetPartNoTreeNodeTrace", {{"PreSelPSID", "2"}, {"PreSelSubsetID", "0"}}, error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(trace.size(), 11u);

  // The node filter of the feature values joins the pre-selector names too.
  auto values =
      SplitOp("GetFeatureNameValuesForPreSelID", {{"PreSelPSID", "1"}, {"PreSelSubsetID", "1"}, {"NodeId", "3"}}, error);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(values.empty());

  // The own database again when the request names no file.
  auto own = Op("GetKnowledge1", {{"PreSelPSID", "1"}});
  EXPECT_EQ(xqel::Join(Column(own, "THENCLAUSE"), ","), "own:3;6;,own:3;");
}

TEST_F(PreSelSplitData, OnlyFilesTheSettingsListAreOpened) {
  // Only the normal database is listed, so the request is refused because of its other path, and
  // the message names the unit that carried it.
  Allow({"data/presel/normal/QEL3RUN_2K.MDB"});
  std::string error;
  auto rows = SplitOp("GetKnowledge1", {{"PreSelPSID", "1"}}, error);
  EXPECT_TRUE(rows.empty());
  EXPECT_NE(error.find("PathToQEL3RUN_2K_PS names a database that is not configured"), std::string::npos) << error;

  // A listed file that is missing is an error, never an empty new database.
  Allow({"data/presel/QEL3RUN_PS.sqlite", "data/presel/normal/QEL3RUN_2K.MDB"});
  std::filesystem::remove(ps_);
  rows = SplitOp("GetKnowledge1", {{"PreSelPSID", "1"}}, error);
  EXPECT_TRUE(rows.empty());
  EXPECT_NE(error, "");
  // SQLite by default creates a missing file when it is opened, so an empty result alone would not
  // show that the service left the path untouched.
  EXPECT_FALSE(std::filesystem::exists(ps_));
}
