// On the large generated catalog (the page benchmark's: 300,000 parts under
// 6,000 more series), no statement the tree page and the catalog services
// issue reads a whole table: each one finds its rows through a key or index.
#include <gtest/gtest.h>

#include "framework/Data.h"
#include "framework/Settings.h"
#include "pages/Register.h"
#include "tests/catalog/SampleCatalog.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/QueryPlans.h"

namespace {

using xqel::test::SampleCatalog;

class QueryPlan : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterPagesServices();
    // Uses the sample's own settings, so the tree page takes the same branches, and issues the
    // same statements, as in the sample.
    inst_.WriteFile("settings/QEL3WebTreeV1.xml",
                    xqel::test::ReadFile(std::string(XQEL_SOURCE_DIR) + "/sample/install/settings/QEL3WebTreeV1.xml"));
    // The temporary table hands the number of parts to the generator script. It exists only on the
    // connection that created it, so both must run on the same one. Within BEGIN and COMMIT the
    // inserts form one transaction, where SQLite would otherwise commit each statement by itself.
    xqel::ExecuteScript(Catalog(), "CREATE TEMP TABLE GEN_PARTS (COUNT_ INTEGER); INSERT INTO GEN_PARTS VALUES (300000);"
                                   "BEGIN;" +
                                       xqel::test::ReadFile(std::string(XQEL_SOURCE_DIR) +
                                                            "/bench/pages/large_catalog.sql") +
                                       "COMMIT;");
    xQELADODisconnectThread();
  }
};

TEST_F(QueryPlan, NoStatementOfTheBuiltServicesScansATable) {
  // Must exist before the first request, or that request's statements would be missing from the
  // check.
  xqel::test::TStatementLog log(Catalog().DatabaseFile());
  // The highest node id on level 3 stands for the generated series, beside the fixed nodes of the
  // small sample.
  const std::string generatedSeries = std::to_string(
      xqel::QueryValue(Catalog(), "SELECT MAX(NODEID_) FROM X_TREENODES WHERE TREELEVEL_ = 3").AsInteger());
  TxQELApplicationConnection answer;
  for (const std::string& node : std::vector<std::string>{"0", "2", "9", "17", "18", "30", generatedSeries}) {
    for (const char* language : {"ENGB", "DE"}) {
      Call("QEL3WebTreeV1", Request({{"CurrentNode", node}}, language), answer);
      EXPECT_FALSE(answer.Get_ErrHas()) << node << ": " << answer.Get_Err().Text;
    }
  }
  Call("QEL3TranslatorV1", Request({{"TranslateTheme", "GetInstalledLanguages"}}), answer);
  EXPECT_EQ(answer.XML_Read_ApplicationUnitWStr("TranslateResponse"), "DE;ENGB");

  const std::set<std::string> seen = log.Selects();
  // With an empty log the loop below would pass without having checked anything.
  ASSERT_GT(seen.size(), 5u);
  for (const std::string& sql : seen) {
    // Queries of SQLite's own schema table are left out, as it has no index to search by.
    if (sql.find("sqlite_master") != std::string::npos) continue;
    for (const auto& scan : xqel::test::TableScans(Catalog(), xqel::test::QueryPlan(Catalog(), sql)))
      ADD_FAILURE() << scan << "\n  in: " << sql;
  }
}

}  // namespace
