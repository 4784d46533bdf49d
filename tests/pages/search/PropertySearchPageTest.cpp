#include <gtest/gtest.h>

#include "pages/search/QEL3WebPropertySearchV1.h"
#include "pages/search/Register.h"
#include "support/FeatureUnits.h"
#include "tests/search/front/SearchFrontFixture.h"
#include "tests/support/FakeServices.h"

namespace xqel::test {
namespace {

class PropertySearchPage : public SearchFront {
 protected:
  void SetUp() override {
    SearchFront::SetUp();
    RegisterSearchPagesServices();
    xqel::RegisterServiceEntry("QEL3DBFeatureUnitsV1", &FakeFeatureUnitsEntry);
    xqel::ObjectsFree(kFeatureUnitsObjectName);
    FeatureUnitRows() = {{"m", "LENGTH", "m", "m", 1, 1, 0, 0},
                         {"mm", "LENGTH", "mm", "m", 1, 1, -3, 0},
                         {"in", "LENGTH", "in", "m", 254, 1, -4, 0},
                         {"bar", "PRESSURE", "bar", "Pa", 1, 1, 5, 0},
                         {"Pa", "PRESSURE", "Pa", "Pa", 1, 1, 0, 0}};
  }
  void TearDown() override {
    xqel::ObjectsFree(kFeatureUnitsObjectName);
    SearchFront::TearDown();
  }
  using Units = std::vector<std::pair<std::string, std::string>>;
  std::unique_ptr<TxQELApplicationConnection> Page(Units units) {
    return Ask("QEL3WebPropertySearchV1", units, "ENGB");
  }
  static std::string Unit(const TxQELApplicationConnection& a, const char* name) {
    return a.XML_Read_ApplicationUnitWStr(name, "none");
  }
  // The feature rows as "Type:FN" (or "CV:FV").
  static std::vector<std::string> RowKinds(const TxQELApplicationConnection& a) {
    std::vector<std::string> out;
    for (const auto& r : a.XML_Read_ApplicationDOMNodes("PSGetProps/_Row"))
      out.push_back(r.Attr("Type") + ":" + (r.Attr("Type") == "CV" ? r.Attr("FVT") : r.Attr("FN")));
    return out;
  }
  // A first call, then the same node with one typed bore value.
  std::unique_ptr<TxQELApplicationConnection> Bore(const std::string& typed) {
    auto first = Page({{"PropertySearchNodeId", "2"}});
    return Page({{"PropertySearchNodeId", "2"},
                 {"FeatureNameList", "PS_BORE"},
                 {"FeaturePropertiesList", Unit(*first, "FeaturePropertiesList")},
                 {"FeatureValueList", typed}});
  }
};

TEST_F(PropertySearchPage, FirstCallListsTheFeaturesAndBuildsTheProperties) {
  auto a = Page({{"PropertySearchNodeId", "2"}});
  EXPECT_EQ(RowKinds(*a), (std::vector<std::string>{"E:PS_BORE", "E:PS_STROKE", "C:PS_THREAD", "CV:G1/4",
                                                     "CV:G1/8", "CV:M5", "CE:"}));
  EXPECT_EQ(Unit(*a, "FeaturePropertiesList"), "PS_BORE=0=1=mm=mm=8=8;PS_STROKE=0=1=mm=mm=25=25;");
  EXPECT_EQ(Unit(*a, "NumOfPartNos"), "8");
  auto bore = a->XML_Read_ApplicationDOMNode("PSGetProps/_Row");
  EXPECT_EQ(bore.Attr("FNT"), "Piston diameter");
  EXPECT_NE(bore.Attr("Hint").find("[mm]"), std::string::npos) << bore.Attr("Hint");
  EXPECT_NE(bore.Attr("Hint").find("Examples:"), std::string::npos);
  auto fittings = Page({{"PropertySearchNodeId", "17"}});
  EXPECT_EQ(Unit(*fittings, "NumOfPartNos"), "50");
}

TEST_F(PropertySearchPage, TypedRangesUnitsAndErrors) {
  struct Case {
    const char* typed;
    const char* shown;  // FeatureValueList of the answer
    const char* count;
    bool error;
  };
  const Case cases[] = {
      {"20 - 10 mm", "10 - 20 mm", "4", false},  // bores 10, 12, 16, 20
      {"<= 1 in", "<= 1 in", "5", false},        // 25.4 mm: bores 8 to 20
      {"<= 0,5 in", "<= 0,5 in", "8", true},     // the bore takes no decimals
      {">= 32", ">= 32 mm", "3", false},
      {"abc", "abc", "8", true},
      {"10 bar", "10 bar", "8", true},  // a unit of another kind
  };
  for (const auto& c : cases) {
    auto a = Bore(c.typed);
    ASSERT_FALSE(a->Get_ErrHas()) << c.typed << ": " << a->Get_Err().Text;
    EXPECT_EQ(Unit(*a, "FeatureValueList"), c.shown) << c.typed;
    EXPECT_EQ(Unit(*a, "NumOfPartNos"), c.count) << c.typed;
    auto row = a->XML_Read_ApplicationDOMNode("PSGetProps/_Row");
    EXPECT_EQ(row.Attr("Error") == "true", c.error) << c.typed;
    if (c.error) {
      EXPECT_NE(Unit(*a, "AdditionalTxt").find("\""), std::string::npos) << Unit(*a, "AdditionalTxt");
      EXPECT_NE(row.Attr("Hint").find("Examples:"), std::string::npos);  // the hint, not an empty list
      EXPECT_FALSE(a->XML_Read_ApplicationDOMNodes("PSGetProps/_Row").empty());
    } else {
      EXPECT_EQ(Unit(*a, "AdditionalTxt"), std::string("Piston diameter: ") + c.shown) << c.typed;
    }
  }
  auto unitError = Bore("10 bar");
  EXPECT_EQ(Unit(*unitError, "AdditionalTxt"), "The unit \"bar\" does not fit this feature.");
}

TEST_F(PropertySearchPage, TextValuesNarrowTheOtherFeatures) {
  auto a = Page({{"PropertySearchNodeId", "2"},
                 {"FeatureNameList", "PS_THREAD"},
                 {"FeatureValueList", "TDW20"}});  // M5
  EXPECT_EQ(Unit(*a, "NumOfPartNos"), "2");
  EXPECT_EQ(Unit(*a, "AdditionalTxt"), "Connection thread: M5");
  auto kinds = RowKinds(*a);
  EXPECT_EQ(kinds, (std::vector<std::string>{"E:PS_BORE", "E:PS_STROKE", "C:PS_THREAD", "CV:M5", "CE:"}));
}

TEST_F(PropertySearchPage, PartNumbersNegativeNodeAndModeSwitch) {
  auto parts = Page({{"PropertySearchNodeId", "2"},
                     {"SubType", "GetPartNos"},
                     {"FeatureNameList", "PS_BORE"},
                     {"FeaturePropertiesList", "PS_BORE=0=1=mm=mm=8=8"},
                     {"FeatureValueList", ">= 32"}});
  EXPECT_EQ(Unit(*parts, "NumOfPartNos"), "3");
  EXPECT_EQ(parts->XML_Read_ApplicationDOMNode("ListOfProducts").Attr("Value"), "1530201;1530202;1530203;");
  EXPECT_EQ(Unit(*parts, "FeatureValueList"), ">= 32");

  auto none = Page({{"PropertySearchNodeId", "-1"}, {"SubSubType", ""}});
  EXPECT_EQ(Unit(*none, "SubSubType"), "Restricted");
  EXPECT_EQ(Unit(*none, "RestrictedChangerVisible"), "0");
  EXPECT_EQ(Unit(*none, "PropertySearchNodeId"), "none");
  EXPECT_FALSE(none->XML_Read_ApplicationDOMNode("PSGetProps"));

  auto reset = Page({{"PropertySearchNodeId", "2"},
                     {"RestrictedChanged", "1"},
                     {"SubSubType", "Unrestricted"},
                     {"FeatureNameList", "PS_THREAD"},
                     {"FeatureValueList", "TDW20"}});
  EXPECT_EQ(Unit(*reset, "NumOfPartNos"), "8");
  EXPECT_EQ(Unit(*reset, "FeatureNameList"), "");

  auto tooMany = Page({{"PropertySearchNodeId", "2"}, {"FeatureNameList", "PS_THREAD"}, {"FeatureValueList", "a;b"}});
  EXPECT_TRUE(tooMany->Get_ErrHas());
  // Echoed selections keep only digits and ";".
  auto echo = Page({{"PropertySearchNodeId", "2"}, {"SelectedPartNo", "1530101;<script>"}});
  EXPECT_EQ(echo->XML_Read_ApplicationDOMNode("SelectedPartNo").Attr("Value"), "");
}

TEST(PropertySearchLists, QuotedItems) {
  EXPECT_EQ(pages::SplitQuoted("\"a;b\";c;\"say \"\"hi\"\"\""),
            (std::vector<std::string>{"a;b", "c", "say \"hi\""}));
  EXPECT_TRUE(pages::SplitQuoted("").empty());
  EXPECT_EQ(pages::JoinQuoted({"10 - 20 mm", "a;b", "x\"y"}), "10 - 20 mm;\"a;b\";\"x\"\"y\"");
  EXPECT_TRUE(pages::DisplayTextLess("4 mm", "10 mm") == false);  // not whole numbers: compared as texts
  EXPECT_TRUE(pages::DisplayTextLess("4", "10"));
  EXPECT_TRUE(pages::DisplayTextLess("999", "1.000"));  // "." groups thousands
}

}  // namespace
}  // namespace xqel::test
