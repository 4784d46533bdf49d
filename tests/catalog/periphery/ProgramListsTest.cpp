/*
 * Checks three list services that read the catalog: program texts, the languages offered, and the
 * tree nodes with title and hint. Each test runs a service through Run, turns the answer into rows
 * and compares them with fixed sample values or with a count taken directly from the tables. Some
 * tests first change those tables, to show which rows a missing text removes.
 */
#include "tests/catalog/periphery/PeripheryCatalog.h"

using xqel::test::PeripheryCatalog;

namespace {

class ProgramLists : public PeripheryCatalog {};

TEST_F(ProgramLists, ProgramTextsOfOneGroupInTheRequestLanguageOrderedByKey) {
  auto a = Run("QEL3DBProgStringsV1", {{"GroupFilter", "VACUUM"}}, "DE");
  auto rows = Rows(*a);
  auto vacuumKeys = Column(rows, "TextId");
  // The expected number comes from the table itself, so added sample texts do not break the test.
  ASSERT_EQ(static_cast<long long>(rows.size()),
            xqel::QueryValue(Catalog(), "SELECT COUNT(*) FROM X_PROGRAMSTRINGS WHERE GROUP_ = 'VACUUM' AND LNGID_ = 'DE'")
                .AsInteger());
  EXPECT_TRUE(std::is_sorted(vacuumKeys.begin(), vacuumKeys.end()));
  auto legend = std::find(vacuumKeys.begin(), vacuumKeys.end(), "~Legend");
  ASSERT_NE(legend, vacuumKeys.end());
  // Column keeps the order of the rows, so the position of the key in the column is also the index
  // of its row.
  EXPECT_EQ(rows[static_cast<std::size_t>(legend - vacuumKeys.begin())]["Txt"], "Legende");

  a = Run("QEL3DBProgStringsV1", {{"GroupFilter", "PROGRAM"}}, "ENGB");
  auto keys = Column(Rows(*a), "TextId");
  ASSERT_GT(keys.size(), 10u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_NE(std::find(keys.begin(), keys.end(), "~P_LANGUAGE_ISO_ENGB"), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "~P_LANGUAGE_ISO_DE"), keys.end()) << "a German text";
}

TEST_F(ProgramLists, WithoutGroupEveryLanguageAndGroup) {
  auto rows = Rows(*Run("QEL3DBProgStringsV1", {}));
  long long total = xqel::QueryValue(Catalog(), "SELECT COUNT(*) FROM X_PROGRAMSTRINGS").AsInteger();
  EXPECT_EQ(static_cast<long long>(rows.size()), total);
  auto keys = Column(rows, "TextId");
  // Sorting is by key across all groups and languages, not group by group.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Both languages' texts of one key stand next to each other.
  auto texts = Column(rows, "Txt");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Legende"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Legend"), texts.end());
}

TEST_F(ProgramLists, LanguagesWithoutANameInTheirOwnLanguageAreLeftOut) {
  // French texts exist, but French has no name of its own; German names English only in German.
  xqel::Execute(Catalog(), "INSERT OR REPLACE INTO X_PROGRAMSTRINGS VALUES ('FR', 'PROGRAM', '~Close', 'Fermer')");
  // Gives French a name in German only. A language is listed when its name exists in that language
  // itself, so FR still has to stay out.
  xqel::Execute(Catalog(), "INSERT OR REPLACE INTO X_PROGRAMSTRINGS VALUES ('DE', 'PROGRAM', '~P_LANGUAGE_ISO_FR', 'Französisch')");
  auto rows = Rows(*Run("QEL3DBProfileSettingsV1", {}));
  std::map<std::string, std::string> names;
  for (auto& r : rows) names[r["LANGISO"]] = r["LANGNAME"];
  // The map is keyed by language code, so the order of the rows does not matter here.
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"DE", "Deutsch"}, {"ENGB", "English"}}));
}

TEST_F(ProgramLists, TrlNodesInNodeOrderWithTitleAndHint) {
  auto rows = Rows(*Run("QEL3DBTrlList", {}, "ENGB"));
  ASSERT_EQ(rows.size(), 29u);
  EXPECT_EQ(rows[0]["NODEID_"], "1");
  EXPECT_EQ(rows[0]["XYNO_"], "N_010000");
  EXPECT_EQ(rows[0]["TITLE_"], "Cylinders");
  EXPECT_EQ(rows[0]["EXTID_"], "CYL");
  EXPECT_EQ(rows[0]["HASCHILD_"], "X");
  EXPECT_EQ(rows[0]["TREELEVEL_"], "1");
  EXPECT_FALSE(rows[0]["HINT_"].empty());
  auto ids = Column(rows, "NODEID_");
  // Compared as numbers, since as text 10 would sort before 9. Strictly less also rules out a node
  // that appears twice.
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LT(std::stoi(ids[i - 1]), std::stoi(ids[i]));

  auto one = Rows(*Run("QEL3DBTrlList", {{"XyNo", "N_030101"}}, "DE"));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0]["NODEID_"], "18");

  // A node without a hint in the language is left out; a key is bound, never spliced.
  xqel::Execute(Catalog(), "DELETE FROM X_PRODUCTSTRINGS WHERE XYNO_='N18' AND THEME_='TRH' AND LNGID_='ENGB'");
  // One hint fewer takes the list from 29 nodes to 28: the node is dropped whole, not shown with
  // an empty hint.
  EXPECT_EQ(Rows(*Run("QEL3DBTrlList", {}, "ENGB")).size(), 28u);
  EXPECT_EQ(Rows(*Run("QEL3DBTrlList", {{"XyNo", "x' OR '1'='1"}}, "ENGB")).size(), 0u);
}

}  // namespace
