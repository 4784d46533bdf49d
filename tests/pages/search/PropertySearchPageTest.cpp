#include <gtest/gtest.h>

#include "catalog/features/Register.h"
#include "pages/search/QEL3WebPropertySearchV1.h"
#include "pages/search/Register.h"
#include "support/FeatureUnits.h"
#include "tests/search/front/SearchFrontFixture.h"

namespace xqel::test {
namespace {

class PropertySearchPage : public SearchFront {
 protected:
  void SetUp() override {
    SearchFront::SetUp();
    RegisterSearchPagesServices();
    // The sample's own units table (X_FEATUREUNITS), as its features name them.
    RegisterCatalogFeatureServices();
    xqel::ObjectsFree(kFeatureUnitsObjectName);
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
  // A first call, then the same node with one typed value of a feature.
  std::unique_ptr<TxQELApplicationConnection> Typed(const std::string& feature, const std::string& typed,
                                                    const std::string& subType = "GetProps") {
    auto first = Page({{"PropertySearchNodeId", "2"}});
    return Page({{"PropertySearchNodeId", "2"},
                 {"SubType", subType},
                 {"FeatureNameList", feature},
                 {"FeaturePropertiesList", Unit(*first, "FeaturePropertiesList")},
                 {"FeatureValueList", typed}});
  }
  std::unique_ptr<TxQELApplicationConnection> Bore(const std::string& typed) { return Typed("PS_BORE", typed); }
  // The sample profile's marks and no replaced units.
  static void UseSampleSeparators() {
    KernelProfile()["sysDecimalSeparator"] = ",";
    KernelProfile()["sysThousandSeparator"] = ".";
    KernelProfile()["sysUnitsReplaced"] = "";
  }
};

TEST_F(PropertySearchPage, FirstCallListsTheFeaturesAndBuildsTheProperties) {
  auto a = Page({{"PropertySearchNodeId", "2"}});
  EXPECT_EQ(RowKinds(*a), (std::vector<std::string>{"E:PS_BORE", "E:PS_STROKE", "C:PS_THREAD", "CV:G1/4",
                                                     "CV:G1/8", "CV:M5", "CE:"}));
  EXPECT_EQ(Unit(*a, "FeaturePropertiesList"), "PS_BORE=0=1=MM=MM=8=8;PS_STROKE=0=1=MM=MM=25=25;");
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
      {"<= 0,5 in", "<= 0,5 in", "3", false},    // 12.7 mm, at the bore's whole millimetres 13
      {"16,5", "16,5", "8", true},               // the bore takes no decimals in millimetres
      {"16,0 mm", "16,0 mm", "8", true},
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

// Typed values on the sample's round cylinders, with the parts each finds.
// The features keep whole millimetres (unit MM of the units table); a value in
// another unit is taken at that precision, a unitless bound of a range takes
// the other bound's unit, and a user who replaced millimetres by inches types
// inches where no unit is given.
TEST_F(PropertySearchPage, TypedValuesFindTheirParts) {
  struct Case {
    const char* feature;
    const char* typed;
    std::vector<std::string> parts;
    const char* decimal = ",";     // the profile's separators: "," with ".", or "." with ","
    const char* replaced = "";     // sysUnitsReplaced
  };
  const std::vector<std::string> upTo20 = {"1530101", "1530102", "1530103", "1530104", "1530105"};
  const std::vector<std::string> from10To20 = {"1530102", "1530103", "1530104", "1530105"};
  const std::vector<std::string> stroke100 = {"1530105", "1530201"};
  const Case cases[] = {
      {"PS_BORE", "8", {"1530101"}},
      {"PS_BORE", "16", {"1530104"}},
      {"PS_BORE", "16 mm", {"1530104"}},
      {"PS_BORE", "16 MM", {"1530104"}},  // the unit's text in any case
      {"PS_BORE", "<= 25", upTo20},
      {"PS_BORE", "<= 1 in", upTo20},
      {"PS_BORE", "10 - 20 mm", from10To20},
      {"PS_BORE", "20 - 10 mm", from10To20},
      {"PS_BORE", "10 mm - 20", from10To20},
      {"PS_BORE", ">= 32", {"1530201", "1530202", "1530203"}},
      {"PS_BORE", "> 1,25 in", {"1530201", "1530202", "1530203"}},  // 31,75 mm: bore 32 is greater
      {"PS_BORE", "0,05 m", {"1530203"}},
      {"PS_BORE", "15", {}},
      {"PS_STROKE", "100", stroke100},
      {"PS_STROKE", "0,1 m", stroke100},
      {"PS_STROKE", "3,937 in", stroke100},  // 99.9998 mm
      {"PS_STROKE", "2,5 - 4 in", {"1530104", "1530105", "1530201"}},
      {"PS_STROKE", "<= 1 in", {"1530101"}},
      {"PS_STROKE", "0.1 m", stroke100, "."},
      {"PS_STROKE", "3.937 in", stroke100, "."},
      {"PS_STROKE", "1,000 m", {}, "."},  // a thousand metres
      {"PS_STROKE", "1", {"1530101"}, ",", "MM->IN"},
      {"PS_BORE", "20 - 10 mm", from10To20, ",", "MM->IN"},
      {"PS_BORE", "<= 1", upTo20, ",", "MM->IN"},
      {"PS_BORE", "16 mm", {"1530104"}, ",", "MM->IN"},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.feature) + " " + c.typed + " (" + c.decimal + ", " + c.replaced + ")";
    KernelProfile()["sysDecimalSeparator"] = c.decimal;
    KernelProfile()["sysThousandSeparator"] = std::string(c.decimal) == "," ? "." : ",";
    KernelProfile()["sysUnitsReplaced"] = c.replaced;
    auto a = Typed(c.feature, c.typed, "GetPartNos");
    ASSERT_FALSE(a->Get_ErrHas()) << label << ": " << a->Get_Err().Text;
    std::string listed = a->XML_Read_ApplicationDOMNode("ListOfProducts").Attr("Value");
    ASSERT_TRUE(listed.empty() || listed.back() == ';') << label << ": " << listed;
    std::vector<std::string> found = listed.empty() ? std::vector<std::string>()
                                                    : Split(listed.substr(0, listed.size() - 1), ";");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.parts) << label;
    // The form counts the same parts.
    auto form = Typed(c.feature, c.typed);
    EXPECT_EQ(Unit(*form, "NumOfPartNos"), std::to_string(c.parts.size())) << label;
    EXPECT_FALSE(form->XML_Read_ApplicationDOMNode("PSGetProps/_Row[@Error]")) << label << ": "
                                                                              << Unit(*form, "AdditionalTxt");
  }
}

// Every kind of typed entry, on the sample's features and on a maker's
// catalogue whose property tables name their units in lower case ("mm",
// "bar") or by an id the units table does not hold: the parts found, or the
// message of the refusal with the typed value kept in the field.
TEST_F(PropertySearchPage, TypedEntriesInAnyMakersUnits) {
  enum Catalogue { Sample, LowerCase, UnknownUnit };
  // Lower case: the bore in "mm", the stroke's values read as pressures in
  // "bar" with one decimal; unknown: the bore in a unit the table lacks.
  const char* const setUp[] = {
      "UPDATE P_PROPERTYSEARCH2 SET UNITID_ = 'MM', UNITIDSHOW_ = 'MM', DECIMALPLACES_ = 0 WHERE ISCHARACTER_ = ' '",
      "UPDATE P_PROPERTYSEARCH2 SET UNITID_ = CASE FEATURENAME_ WHEN 'PS_STROKE' THEN 'bar' ELSE 'mm' END, "
      "UNITIDSHOW_ = CASE FEATURENAME_ WHEN 'PS_STROKE' THEN 'bar' ELSE 'mm' END, "
      "DECIMALPLACES_ = CASE FEATURENAME_ WHEN 'PS_STROKE' THEN 1 ELSE 0 END WHERE ISCHARACTER_ = ' '",
      "UPDATE P_PROPERTYSEARCH2 SET UNITID_ = 'XU', UNITIDSHOW_ = 'XU' WHERE FEATURENAME_ = 'PS_BORE'"};
  struct Case {
    Catalogue catalogue;
    const char* feature;
    const char* typed;
    std::vector<std::string> parts;  // when message is empty
    const char* message = "";
  };
  const std::vector<std::string> all = {"1530101", "1530102", "1530103", "1530104",
                                        "1530105", "1530201", "1530202", "1530203"};
  const std::vector<std::string> upTo20 = {"1530101", "1530102", "1530103", "1530104", "1530105"};
  const std::vector<std::string> from32 = {"1530201", "1530202", "1530203"};
  const std::vector<std::string> stroke100 = {"1530105", "1530201"};
  const std::vector<std::string> beyond25 = {"1530102", "1530103", "1530104", "1530105",
                                             "1530201", "1530202", "1530203"};
  const Case cases[] = {
      {Sample, "PS_BORE", "16", {"1530104"}},
      // Comparisons and ranges take the bound converted exactly.
      {Sample, "PS_STROKE", "< 1 in", {"1530101"}},  // 25 mm < 25,4 mm
      {Sample, "PS_STROKE", ">= 1 in", beyond25},
      {Sample, "PS_BORE", "< 0,8 in", upTo20},  // 20 mm < 20,32 mm
      {Sample, "PS_BORE", ">= 0,79 in", from32},  // 20,066 mm
      {Sample, "PS_BORE", "20 mm - 1 in", {"1530105"}},  // bounds in two units, ordered once converted
      {Sample, "PS_BORE", "1 in - 20 mm", {"1530105"}},
      {Sample, "PS_BORE", "16 mm - 0,5 in", {"1530104"}},
      {Sample, "PS_BORE", "10 bar", {}, "The unit \"bar\" does not fit this feature."},
      {Sample, "PS_BORE", "16 furlongs", {}, "The unit \"furlongs\" does not fit this feature."},
      {Sample, "PS_BORE", "1,2 cm", {}, "The unit \"cm\" does not fit this feature."},
      {Sample, "PS_BORE", "16,0", {}, "The number \"16,0\" has too many decimals."},
      {Sample, "PS_BORE", "8;16", {}, "The entry \"8;16\" is not a valid value."},
      {Sample, "PS_BORE", "8 mm;16 mm", {}, "The entry \"8 mm;16 mm\" is not a valid value."},
      {Sample, "PS_BORE", "8 - 10;12", {}, "The entry \"8 - 10;12\" is not a valid value."},
      {Sample, "PS_BORE", "abc", {}, "The entry \"abc\" is not a valid value."},
      {Sample, "PS_BORE", ">= 32 x", {}, "The unit \"x\" does not fit this feature."},
      {LowerCase, "PS_BORE", "16 mm", {"1530104"}},
      {LowerCase, "PS_BORE", "16", {"1530104"}},
      {LowerCase, "PS_BORE", "< 0,8 in", upTo20},
      {LowerCase, "PS_BORE", "20 mm - 1 in", {"1530105"}},
      {LowerCase, "PS_STROKE", "25 bar", {"1530101"}},
      {LowerCase, "PS_STROKE", "<= 2500000 Pa", {"1530101"}},
      {LowerCase, "PS_STROKE", "1450 psi", stroke100},  // 99,97 bar, a single value at one decimal
      {LowerCase, "PS_STROKE", "12 mm", {}, "The unit \"mm\" does not fit this feature."},
      {LowerCase, "PS_STROKE", "abc", {}, "The entry \"abc\" is not a valid value."},
      {UnknownUnit, "PS_BORE", "16", {"1530104"}},
      {UnknownUnit, "PS_BORE", "16 mm", {}, "The unit \"mm\" does not fit this feature."},
      {UnknownUnit, "PS_BORE", "<= 1 in", {}, "The unit \"in\" does not fit this feature."},
  };
  int current = -1;
  for (const auto& c : cases) {
    if (c.catalogue != current) {
      xqel::Execute(Catalog(), setUp[c.catalogue]);
      current = c.catalogue;
    }
    const std::string label = std::to_string(c.catalogue) + " " + c.feature + " [" + c.typed + "]";
    auto form = Typed(c.feature, c.typed);
    ASSERT_FALSE(form->Get_ErrHas()) << label << ": " << form->Get_Err().Text;
    auto error = form->XML_Read_ApplicationDOMNode("PSGetProps/_Row[@Error]");
    if (*c.message) {
      EXPECT_EQ(Unit(*form, "AdditionalTxt"), c.message) << label;
      ASSERT_TRUE(error) << label;
      // The field keeps what was typed, for correction.
      EXPECT_EQ(error.Attr("Value"), c.typed) << label;
      continue;
    }
    EXPECT_FALSE(error) << label << ": " << Unit(*form, "AdditionalTxt");
    EXPECT_EQ(Unit(*form, "NumOfPartNos"), std::to_string(c.parts.size())) << label;
    auto parts = Typed(c.feature, c.typed, "GetPartNos");
    ASSERT_FALSE(parts->Get_ErrHas()) << label << ": " << parts->Get_Err().Text;
    std::string listed = parts->XML_Read_ApplicationDOMNode("ListOfProducts").Attr("Value");
    std::vector<std::string> found = listed.empty() ? std::vector<std::string>()
                                                    : Split(listed.substr(0, listed.size() - 1), ";");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.parts) << label;
  }
  xqel::Execute(Catalog(), setUp[Sample]);
}

// A field left empty is refused like any entry that is no value: its feature
// stays among the choices with the message, and the search goes on without it.
TEST_F(PropertySearchPage, EmptyFieldIsRefusedAndTheSearchGoesOnWithoutIt) {
  struct Case {
    const char* features;
    const char* typed;
    const char* refused;             // the feature whose row carries the error
    std::vector<std::string> parts;  // found without it
  };
  const std::vector<std::string> all = {"1530101", "1530102", "1530103", "1530104",
                                        "1530105", "1530201", "1530202", "1530203"};
  const Case cases[] = {
      {"PS_BORE", "", "PS_BORE", all},
      {"PS_BORE", "   ", "PS_BORE", all},
      {"PS_BORE;PS_STROKE", "16;", "PS_STROKE", {"1530104"}},
      {"PS_BORE;PS_STROKE", ";100", "PS_BORE", {"1530105", "1530201"}},
      {"PS_THREAD;PS_BORE", "TDW20;", "PS_BORE", {"1530101", "1530102"}},  // M5
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.features) + " [" + c.typed + "]";
    auto form = Typed(c.features, c.typed);
    ASSERT_FALSE(form->Get_ErrHas()) << label << ": " << form->Get_Err().Text;
    EXPECT_EQ(Unit(*form, "AdditionalTxt"), "The entry \"\" is not a valid value.") << label;
    EXPECT_EQ(Unit(*form, "FeatureNameList"), c.features) << label;
    auto errors = form->XML_Read_ApplicationDOMNodes("PSGetProps/_Row[@Error]");
    ASSERT_EQ(errors.size(), 1u) << label;
    EXPECT_EQ(errors[0].Attr("FN"), c.refused) << label;
    EXPECT_EQ(Unit(*form, "NumOfPartNos"), std::to_string(c.parts.size())) << label;
    auto parts = Typed(c.features, c.typed, "GetPartNos");
    std::string listed = parts->XML_Read_ApplicationDOMNode("ListOfProducts").Attr("Value");
    std::vector<std::string> found = listed.empty() ? std::vector<std::string>()
                                                    : Split(listed.substr(0, listed.size() - 1), ";");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.parts) << label;
  }
}

// Choices that leave no part leave no feature to offer: no rows, a count of 0,
// and the entries back as they were typed.
TEST_F(PropertySearchPage, ChoicesThatLeaveNoPartComeBackAsTyped) {
  struct Case {
    const char* features;
    const char* typed;
  };
  UseSampleSeparators();
  const Case cases[] = {
      {"PS_BORE", "15"},
      {"PS_BORE", "15 mm"},
      {"PS_BORE;PS_STROKE", "16;100"},
      {"PS_THREAD;PS_BORE", "TDW20;>= 0,5 in"},
  };
  for (const auto& c : cases) {
    auto form = Typed(c.features, c.typed);
    ASSERT_FALSE(form->Get_ErrHas()) << c.typed << ": " << form->Get_Err().Text;
    EXPECT_EQ(Unit(*form, "NumOfPartNos"), "0") << c.typed;
    EXPECT_TRUE(form->XML_Read_ApplicationDOMNodes("PSGetProps/_Row").empty()) << c.typed;
    EXPECT_EQ(Unit(*form, "FeatureNameList"), c.features) << c.typed;
    EXPECT_EQ(Unit(*form, "FeatureValueList"), c.typed) << c.typed;
  }
}

// A unit a maker adds, with its SI unit written in another case than the units
// table's own ("m" beside "M"), converts like the table's: 1,6 cm is the bore
// of 16 mm.
TEST_F(PropertySearchPage, AMakersUnitWithItsSIUnitInAnyCase) {
  const char* const rows[] = {
      "INSERT INTO X_FEATUREUNITS VALUES ('CM', 'LENGTH', 'cm', 'm', 1, 1, -2, 0)",
      "INSERT INTO X_FEATUREUNITS VALUES ('cm', 'LENGTH', 'cm', 'm', 1, 1, -2, 0)",
      "INSERT INTO X_FEATUREUNITS VALUES ('cm', 'LENGTH', 'cm', 'M', 1, 1, -2, 0)",
  };
  UseSampleSeparators();
  for (const char* row : rows) {
    xqel::Execute(Catalog(), "DELETE FROM X_FEATUREUNITS WHERE UNITID_ = 'CM'");
    xqel::Execute(Catalog(), row);
    for (const char* typed : {"1,6 cm", "16 mm", "16", "1,6 CM", ">= 3,2 cm"}) {
      const std::string label = std::string(row) + ": " + typed;
      auto parts = Typed("PS_BORE", typed, "GetPartNos");
      ASSERT_FALSE(parts->Get_ErrHas()) << label << ": " << parts->Get_Err().Text;
      std::string listed = parts->XML_Read_ApplicationDOMNode("ListOfProducts").Attr("Value");
      EXPECT_EQ(listed, std::string(typed).find('>') == 0 ? "1530201;1530202;1530203;" : "1530104;") << label;
      auto form = Typed("PS_BORE", typed);
      EXPECT_FALSE(form->XML_Read_ApplicationDOMNode("PSGetProps/_Row[@Error]")) << label << ": "
                                                                                << Unit(*form, "AdditionalTxt");
    }
  }
  xqel::Execute(Catalog(), "DELETE FROM X_FEATUREUNITS WHERE UNITID_ = 'CM'");
}

// A feature whose unit the units table lacks: the hint names the unit by its
// id, and its examples carry no unit word, so that each reads as it stands.
TEST_F(PropertySearchPage, TheHintOfAUnitTheTableLacksReadsAsItsExamples) {
  UseSampleSeparators();
  xqel::Execute(Catalog(), "UPDATE P_PROPERTYSEARCH2 SET UNITID_ = 'n', UNITIDSHOW_ = 'n' WHERE FEATURENAME_ = 'PS_BORE'");
  auto first = Page({{"PropertySearchNodeId", "2"}});
  std::string hint = first->XML_Read_ApplicationDOMNode("PSGetProps/_Row[@FN='PS_BORE']").Attr("Hint");
  auto lines = Split(hint, "\r\n");
  ASSERT_EQ(lines.size(), 5u) << hint;
  EXPECT_EQ(lines[0], "[n]");
  EXPECT_EQ(lines[1], "Examples:");
  for (std::size_t i = 2; i < lines.size(); ++i) {
    auto form = Bore(lines[i]);
    ASSERT_FALSE(form->Get_ErrHas()) << lines[i];
    EXPECT_FALSE(form->XML_Read_ApplicationDOMNode("PSGetProps/_Row[@Error]")) << lines[i] << ": "
                                                                              << Unit(*form, "AdditionalTxt");
    EXPECT_NE(Unit(*form, "NumOfPartNos"), "0") << lines[i];
  }
  // The unit's id typed as a word is still no unit of the table.
  EXPECT_EQ(Unit(*Bore("30 n"), "AdditionalTxt"), "The unit \"n\" does not fit this feature.");
  xqel::Execute(Catalog(), "UPDATE P_PROPERTYSEARCH2 SET UNITID_ = 'MM', UNITIDSHOW_ = 'MM' WHERE ISCHARACTER_ = ' '");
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
                     {"FeaturePropertiesList", "PS_BORE=0=1=MM=MM=8=8"},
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
