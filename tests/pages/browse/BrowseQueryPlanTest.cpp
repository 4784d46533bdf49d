// On a large generated catalog (the page benchmark's tree and parts, with
// their themes and documents), the statements that the browsing services and
// pages prepare are planned the same whatever planner statistics the catalog
// carries: none, its own, or the small sample's carried over (as on a catalog
// grown from the sample); and none of them reads a whole table: each finds its
// rows through a key or an index.
#include "framework/Data.h"
#include "tests/pages/browse/BrowsePages.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/QueryPlans.h"

namespace {

using xqel::test::BrowsePages;
using xqel::test::KernelProfile;
using xqel::test::ReadFile;
using xqel::test::TStatistics;

class BrowseQueryPlan : public BrowsePages {
 protected:
  void SetUp() override {
    BrowsePages::SetUp();
    sample_ = xqel::test::Analyzed(Catalog());
    // Fewer parts than the benchmark's: the plans depend on the indexes and
    // the statistics, not the count.
    // The browsing additions read the generator's temp tables: its drops come last.
    std::string generator = ReadFile(std::string(XQEL_SOURCE_DIR) + "/bench/pages/large_catalog.sql");
    for (const char* drop : {"DROP TABLE GEN_PARTNOS;", "DROP TABLE GEN_NODES;"})
      generator = JStringReplaceW(generator, drop, "");
    xqel::ExecuteScript(Catalog(), "CREATE TEMP TABLE GEN_PARTS (COUNT_ INTEGER); INSERT INTO GEN_PARTS VALUES (30000);"
                                   "BEGIN;" +
                                       generator +
                                       ReadFile(std::string(XQEL_SOURCE_DIR) + "/tools/browse-catalog/browse_catalog.sql") +
                                       "DROP TABLE GEN_PARTNOS; DROP TABLE GEN_NODES; COMMIT;");
    grown_ = xqel::test::Analyzed(Catalog());
    xqel::test::SetStatistics(Catalog(), std::nullopt);
  }

  // The plan of a statement under each statistics; the document databases
  // are read through the catalog's handle.
  std::vector<std::vector<std::string>> Plans(const std::string& sql) {
    std::vector<std::vector<std::string>> plans;
    for (const std::optional<TStatistics>& statistics : {std::optional<TStatistics>(), std::optional(grown_),
                                                        std::optional(sample_)}) {
      xqel::test::SetStatistics(Catalog(), statistics);
      for (const char* language : {"DE", "ENGB"})
        xqel::AttachReadOnly(Catalog(), std::string("DOC_") + language, xqel::catalog::DocumentDatabaseFile(language));
      plans.push_back(xqel::test::QueryPlan(Catalog(), sql));
    }
    return plans;
  }

  TStatistics sample_, grown_;
};

std::string Lines(const std::vector<std::string>& plan) { return xqel::Join(plan, "\n"); }

TEST_F(BrowseQueryPlan, StatementsOfTheBrowsingServicesKeepTheirPlansWhateverTheStatistics) {
  xqel::test::TStatementLog log(Catalog().DatabaseFile());
  KernelProfile()["shpAllowCadButton"] = "1";
  std::string series = std::to_string(
      xqel::QueryValue(Catalog(), "SELECT MAX(NODEID_) FROM X_TREENODES WHERE TREELEVEL_ = 3").AsInteger());
  std::string group = std::to_string(
      xqel::QueryValue(Catalog(), "SELECT MAX(NODEID_) FROM X_TREENODES WHERE TREELEVEL_ = 2").AsInteger());
  for (const std::string& node : {std::string("0"), std::string("16"), std::string("17"), std::string("18"), series, group}) {
    Page("QEL3WebListViewV1", {{"CurrentNode", node}, {"SortBy", "PartNo"}, {"ViewPart", "2"}});
    Page("QEL3WebListViewV1", {{"CurrentNode", node}});
    Page("QEL3WebMainV1", {{"CurrentNode", node}}, "DE");
  }
  Page("QEL3WebListViewV1", {{"ListViewService", "ShowListOfItems"}, {"ListOfProducts", "1530101;90000003;3710101"}});
  TxQELApplicationConnection a;
  Call("QEL3DBDocV1", Request({{"PartNo", "1530101"}}), a);
  Call("QEL3DBDocV1", Request({{"NodeId", "18"}}), a);
  Call("QEL3DBPartInfoV1", Request({{"PartNoList", "1530101;90000003"}}), a);
  Call("QEL3DatExtId", Request({{"WantedOperation", "e2n"}, {"EXTID", "CYL"}}), a);
  Call("QEL3DatTrlLookupV1", Request({{"TRL", "N_030101;G" + series}}), a);
  Call("QEL3DatTrlLookupV1", Request({{"TRL", "18;" + series}}), a);
  Call("QEL3DatBrancheFilterV1", Request({{"CurrentNode", "16"}, {"NodeListToFilter", "18;" + series}}), a);
  Call("QEL3DatNodeIdTypesV1", Request({{"NodeIdList", group + ";17"}}), a);
  Call("QEL3DBPartNoToNodeV1", Request({{"PartNoList", "1530101;90000003"}}), a);
  Call("QEL3DBGetBannerInfoV1", Request({{"locale", "en_gb"}, {"EXTID", "CYL"}}), a);
  Call("QEL3DBGetRelDatasheetInfoV1", Request({{"PartNo", "1530101"}}, "DE", "OnlineWithoutPortal"), a);
  Call("QEL3DatTopFeaturesV1", Request({{"PartNo", "1530101,90000003"}}), a);
  // The part strings' answers for one part and for lists, and the tree's selections.
  for (const char* theme : {"UnitTxt", "PartNo", "Type;PackingUnit", "PartNoUseSubset", "BNN"}) {
    Call("QEL3DBPartStringsV1", Request({{"PartTheme", theme}, {"PartNo", "3710101"}}), a);
    Call("QEL3DBPartStringsV1", Request({{"PartTheme", theme}, {"PartNo", "3710101;1530101;90000003"}}), a);
  }
  for (const char* subtype : {"OneNode", "OneParent", "AllChilds", "OneNodeAllChilds;Desc", "OneNodeAllChildsOrSiblings",
                              "AllNodesInList;Desc", "AllNodesInList;NoDesc;OrderByParentId"})
    Call("QEL3DBVDMATreeV1", Request({{"SUBTYPE", subtype}, {"ADDITIONALINFO", "17;18;" + series}}), a);

  std::set<std::string> seen = log.Selects();
  ASSERT_GT(seen.size(), 20u);
  for (const std::string& sql : seen) {
    if (sql.find("sqlite_master") != std::string::npos || sql.find("pragma_") != std::string::npos) continue;
    auto plans = Plans(sql);
    EXPECT_EQ(Lines(plans[1]), Lines(plans[0])) << "with the catalog's own statistics, in: " << sql;
    EXPECT_EQ(Lines(plans[2]), Lines(plans[0])) << "with the sample's statistics, in: " << sql;
    for (const auto& scan : xqel::test::TableScans(Catalog(), plans[0])) ADD_FAILURE() << scan << "\n  in: " << sql;
  }
}

}  // namespace
