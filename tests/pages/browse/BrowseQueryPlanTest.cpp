// On a large generated catalog (the page benchmark's tree and parts, with
// their themes and documents), no statement that the browsing services and
// pages prepare reads a whole table: each finds its rows through a key or an
// index.
#include <mutex>
#include <set>

#include "framework/Data.h"
#include "tests/pages/browse/BrowsePages.h"
#include "tests/support/BuildPaths.h"

namespace {

using xqel::test::BrowsePages;
using xqel::test::KernelProfile;
using xqel::test::ReadFile;

class BrowseQueryPlan : public BrowsePages {
 protected:
  void SetUp() override {
    BrowsePages::SetUp();
    // Fewer parts than the benchmark's: the plans depend on the indexes, not the count.
    // The browsing additions read the generator's temp tables: its drops come last.
    std::string generator = ReadFile(std::string(XQEL_SOURCE_DIR) + "/bench/pages/large_catalog.sql");
    for (const char* drop : {"DROP TABLE GEN_PARTNOS;", "DROP TABLE GEN_NODES;"})
      generator = JStringReplaceW(generator, drop, "");
    xqel::ExecuteScript(Catalog(), "CREATE TEMP TABLE GEN_PARTS (COUNT_ INTEGER); INSERT INTO GEN_PARTS VALUES (30000);"
                                   "BEGIN;" +
                                       generator +
                                       ReadFile(std::string(XQEL_SOURCE_DIR) + "/tools/browse-catalog/browse_catalog.sql") +
                                       "DROP TABLE GEN_PARTNOS; DROP TABLE GEN_NODES; COMMIT; ANALYZE;");
    xQELADODisconnectThread();
    xqel::SetStatementObserver([this](const std::string&, const std::string& sql) {
      std::lock_guard lock(mutex_);
      statements_.insert(sql);
    });
  }
  void TearDown() override {
    xqel::SetStatementObserver(nullptr);
    BrowsePages::TearDown();
  }
  std::mutex mutex_;
  std::set<std::string> statements_;
};

TEST_F(BrowseQueryPlan, NoStatementOfTheBrowsingServicesScansATable) {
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

  std::set<std::string> seen;
  {
    std::lock_guard lock(mutex_);
    seen = statements_;
  }
  ASSERT_GT(seen.size(), 10u);
  // The document databases are read through the catalog's handle.
  for (const char* language : {"DE", "ENGB"})
    if (xqel::QueryValue(Catalog(), "SELECT 1 FROM pragma_database_list WHERE name = ?", {std::string("DOC_") + language})
            .IsNull())
      xqel::Execute(Catalog(), std::string("ATTACH DATABASE ? AS DOC_") + language,
                    {xqel::catalog::DocumentDatabaseFile(language)});
  for (const std::string& sql : seen) {
    if (sql.rfind("EXPLAIN", 0) == 0 || sql.rfind("ATTACH", 0) == 0 || sql.find("sqlite_master") != std::string::npos ||
        sql.find("pragma_") != std::string::npos)
      continue;
    TxQELCustomDataSet plan;
    try {
      xqel::Query(Catalog(), "EXPLAIN QUERY PLAN " + sql, {}, plan);
    } catch (const std::exception&) {
      continue;  // a statement of another database (the kernel's)
    }
    for (plan.First(); !plan.Eof(); plan.Next()) {
      const std::string detail = plan.FieldByName("detail").AsString();
      if (detail.rfind("SCAN ", 0) != 0) continue;
      // Subqueries, views and the rows of a constant list are no tables.
      if (detail.find("USING") != std::string::npos || detail.find("(subquery") != std::string::npos ||
          detail.find("CONSTANT ROW") != std::string::npos || detail.rfind("SCAN W", 0) == 0)
        continue;
      ADD_FAILURE() << detail << "\n  in: " << sql;
    }
  }
}

}  // namespace
