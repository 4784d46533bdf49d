/*
 * Checks the property search first as SQL text with bound values, without a database, and then as
 * a service on the sample catalogue. The filter clause pairs the lists of feature names and values
 * by position and turns them into conditions; the statement builder adds them to the select for
 * the requested mode. With five filters it runs the sub-selects through a callback and puts the
 * intersected part numbers into the statement instead. The service tests send the same lists as
 * request units and compare the rows.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "search/front/QEL3DBPropertySearchV1.h"
#include "tests/search/front/SearchFrontFixture.h"

namespace xqel::test {
namespace {

using search::TPropertySearchRequest;

// Stands in where the filters should stay inside the statement: a call marks the test as failed
// but lets it run on.
std::vector<std::string> NoRun(const catalog::TStatement&) {
  ADD_FAILURE() << "no sub-select should run alone";
  return {};
}

// Joins the bound values in order, so a test also notices two values bound to each other's
// placeholders.
std::string Values(const catalog::TStatement& s) {
  std::string out;
  for (const auto& v : s.params) out += v.AsString() + "|";
  return out;
}

TEST(PropertySearchStatements, NumericRangeBecomesBoundGroupConditions) {
  TPropertySearchRequest r;
  r.NodeId = "2";
  r.FeatureNameList = "BORE";
  // After the feature name come groups of six fields, the second being the numeric code and the
  // third the unit.
  r.FeaturePropertiesList = "BORE=0=3=MM=MM=8=50";
  r.FeatureValueList = "3#10#20#";
  auto f = search::PropertyFilterClause(r, NoRun);
  EXPECT_NE(f.sql.find("NUMCODE_ = ? AND UNITID_ = ? AND VALNUMMIN_ <= ? AND VALNUMMAX_ >= ?"), std::string::npos)
      << f.sql;
  // Code 3 tests for overlap, so the upper end 20 is bound first, against VALNUMMIN_, and the
  // lower end 10 against VALNUMMAX_. A stored range of 15 to 25 matches, as 15 <= 20 and 25 >= 10.
  // Code 1, used next, compares VALNUMMIN_ with both ends.
  EXPECT_EQ(Values(f), "2|BORE|3|MM|20|10|");
  // Two groups: each in parentheses, joined by OR.
  r.FeaturePropertiesList = "BORE=0=1=MM=MM=8=8=0=3=IN=IN=1=2";
  f = search::PropertyFilterClause(r, NoRun);
  EXPECT_NE(f.sql.find("(NUMCODE_ = ? AND UNITID_ = ? AND VALNUMMIN_ <= ? AND VALNUMMIN_ >= ?) OR\n("),
            std::string::npos)
      << f.sql;
  // Text values: keys of value texts against XYNO_, raw values against FEATUREVALUE_.
  r.FeatureNameList = "THREAD;KIND";
  // The request is reused, so the numeric groups have to go before THREAD and KIND are compared as
  // texts.
  r.FeaturePropertiesList.clear();
  r.FeatureValueList = "TDW17;G1/8";
  f = search::PropertyFilterClause(r, NoRun);
  EXPECT_NE(f.sql.find("XYNO_ = ?"), std::string::npos);
  EXPECT_NE(f.sql.find("FEATUREVALUE_ = ?"), std::string::npos);
  EXPECT_EQ(f.sql.find("G1/8"), std::string::npos);  // values are bound, never in the text
  // An entry the page failed to read adds nothing.
  r.FeatureValueList = "!!Error!!###;G1/8";
  // Only the first entry led to an XYNO_ condition before, so its absence shows that the entry was
  // skipped.
  f = search::PropertyFilterClause(r, NoRun);
  EXPECT_EQ(f.sql.find("XYNO_"), std::string::npos);
}

TEST(PropertySearchStatements, ModesLimitsAndTheInMemoryIntersection) {
  TPropertySearchRequest r;
  r.NodeId = "2";
  r.SubType = "GetProps";
  r.SubSubType = "Other";
  auto s = search::PropertySearchStatement(r, 1, NoRun);
  EXPECT_NE(s.sql.find("P_PROPERTYSEARCH4H"), std::string::npos);
  EXPECT_EQ(s.sql.find("POSITION"), std::string::npos);
  EXPECT_NE(s.sql.find("ORDER BY FEATURENAME_"), std::string::npos);
  r.SubSubType = "Restricted";
  r.SubType = "GetPartNos";
  r.MaxPartNos = 500;
  s = search::PropertySearchStatement(r, 1, NoRun);
  EXPECT_NE(s.sql.find("LIMIT ?"), std::string::npos);
  // The limit is bound after all other values, in line with its place at the end of the statement.
  EXPECT_EQ(s.params.back().AsInteger(), 500);
  r.MaxPartNos = -1;
  // A limit of -1 means no LIMIT clause at all.
  EXPECT_EQ(search::PropertySearchStatement(r, 2, NoRun).sql.find("LIMIT"), std::string::npos);
  r.SubType = "Nothing";
  // An unknown SubType gives an empty statement.
  EXPECT_TRUE(search::PropertySearchStatement(r, 1, NoRun).sql.empty());

  // Five filters: each sub-select alone, the part numbers intersected here.
  r.SubType = "GetPartNos";
  r.FeatureNameList = "A;B;C;D;E";
  r.FeatureValueList = "a;b;c;d;e";
  int runs = 0;
  auto run = [&](const catalog::TStatement&) {
    ++runs;
    // The third filter yields 2, 3, 3 and the others 1, 2, 3. Common to all are 2 and 3, and the
    // repeated 3 counts once, hence two placeholders.
    return runs == 3 ? std::vector<std::string>{"2", "3", "3"} : std::vector<std::string>{"1", "2", "3"};
  };
  s = search::PropertySearchStatement(r, 1, run);
  EXPECT_EQ(runs, 5);
  EXPECT_NE(s.sql.find("AND PARTNO_ IN (?, ?)"), std::string::npos) << s.sql;
  runs = 0;
  // One empty sub-select empties the intersection. The statement must then match nothing; leaving
  // the condition out would return parts the filters exclude.
  auto none = [&](const catalog::TStatement&) {
    return ++runs == 4 ? std::vector<std::string>{} : std::vector<std::string>{"1"};
  };
  s = search::PropertySearchStatement(r, 1, none);
  EXPECT_NE(s.sql.find("AND PARTNO_ = '-1'"), std::string::npos) << s.sql;
}

class PropertySearchData : public SearchFront {
 protected:
  // Sorted, so that the comparisons do not depend on the row order of the answer.
  std::vector<std::string> PartNos(const std::vector<std::pair<std::string, std::string>>& units) {
    auto a = Ask("QEL3DBPropertySearchV1", units);
    std::vector<std::string> out;
    for (const auto& row : Rows(*a)) out.push_back(row.at("PartNo"));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PropertySearchData, SampleCylindersByBoreRangeAndThread) {
  std::vector<std::pair<std::string, std::string>> bore = {{"NodeId", "2"},
                                                           {"SubType", "GetPartNos"},
                                                           {"FeatureNameList", "PS_BORE"},
                                                           {"FeaturePropertiesList", "PS_BORE=0=1=MM=MM=8=8"},
                                                           {"FeatureValueList", "3#10#20#"}};
  EXPECT_EQ(PartNos(bore), (std::vector<std::string>{"1530102", "1530103", "1530104", "1530105"}));
  // With the thread G1/8 as well (its value key).
  auto both = bore;
  // Index 2 is FeatureNameList and index 4 FeatureValueList, so the order of the units in bore
  // matters. The properties still describe PS_BORE alone.
  both[2].second = "PS_BORE;PS_THREAD";
  both[4].second = "3#10#20#;TDW18";
  EXPECT_EQ(PartNos(both), (std::vector<std::string>{"1530103", "1530104", "1530105"}));
  // Without filter: the factored tables, and the count table.
  EXPECT_EQ(PartNos({{"NodeId", "2"}, {"SubType", "GetPartNos"}}).size(), 8u);
  auto count = Ask("QEL3DBPropertySearchV1", {{"NodeId", "17"}, {"SubType", "GetPartNosCount"}});
  ASSERT_EQ(Rows(*count).size(), 1u);
  // The row's first column is read without naming it; the size check above keeps the index valid.
  EXPECT_EQ(Rows(*count)[0].begin()->second, "50");
  // A node id that is no number matches nothing and cannot change the statement.
  EXPECT_TRUE(PartNos({{"NodeId", "2 OR 1=1"}, {"SubType", "GetPartNos"}}).empty());
}

TEST_F(PropertySearchData, PropertiesInPositionOrderWithTexts) {
  auto a = Ask("QEL3DBPropertySearchV1", {{"NodeId", "2"}}, "ENGB");
  auto rows = Rows(*a);
  // An ASSERT, because front and back below need at least one row.
  ASSERT_EQ(rows.size(), 8u + 7u + 3u);  // bores, strokes, threads M5 G1/8 G1/4
  EXPECT_EQ(rows.front().at("FeatureName"), "PS_BORE");
  EXPECT_EQ(rows.front().at("FeatureNameTxt"), "Piston diameter");
  EXPECT_EQ(rows.back().at("FeatureName"), "PS_THREAD");
}

TEST_F(PropertySearchData, DataAvailability) {
  auto a = Ask("QEL3DBPropertySearchV1", {{"DBServiceRequest", "_IsDataAvailable"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PropertySearchDataAvailable"), "-1");
  // With the alias on a file that does not exist, the offline answer changes from -1, available,
  // to 0.
  xqel::AliasSet("QEL3Run", inst_.Path("data/tables/ado/missing.sqlite"));
  a = Ask("QEL3DBPropertySearchV1", {{"DBServiceRequest", "_IsDataAvailable"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PropertySearchDataAvailable"), "0");
  // The alias still points at the missing file, so the online answer does not depend on the local
  // catalogue.
  a = Ask("QEL3DBPropertySearchV1", {{"DBServiceRequest", "_IsDataAvailable"}}, "DE", "OnlineWithPortal");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PropertySearchDataAvailable"), "-1");
}

}  // namespace
}  // namespace xqel::test
