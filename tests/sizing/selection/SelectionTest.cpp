// The drive selections called by name on the sample's sizing tables: the
// cylinder limits, the double-acting and guided cylinder lists with their
// pages, typed cylinders and filters, the configurable variants and the
// double-acting system parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "framework/Document.h"
#include "tests/sizing/SizingFixture.h"

namespace xqel::test {
namespace {

// The form of the system-parameter page: 10 kg over 200 mm in 1 s at 6 bar.
Units SysParForm(const std::string& node) {
  return {{"DVTreeNodeID", node},
          {"xQELSpinEdit_StrokeValue", "0.2"},   {"xQELSpinEdit_ThrustValue", "0"},
          {"xQELSpinEdit_AngleValue", "0"},      {"xQELSpinEdit_FrictionValue", "0"},
          {"xQELSpinEdit_MassValue", "10"},      {"xQELSpinEdit_PressureValue", "600000"},
          {"xQELSpinEdit_TubeLength1Value", "1"}, {"xQELSpinEdit_TubeLength2Value", "1"},
          {"xQELSpinEdit_TimeValue", "1"},       {"RadioGroupDirection", "1"}};
}

// A request of the selection page itself: the case at the top level, as its form posts it.
Units PageRequest(const std::string& node) {
  return {{"SenderServiceName", "DVWebCylSelection"},
          {"DVTreeNodeID", node},
          {"Stroke_In", "0.2"},
          {"MassLoad_In", "10"},
          {"Time_In", "1"},
          {"Pressure_In", "600000"}};
}

class Selection : public SizingFixture {
 protected:
  void Run(const std::string& service, const Units& units, TxQELApplicationConnection& a) {
    Call(service, Request(units), a);
    ASSERT_FALSE(a.Get_ErrHas()) << service << ": " << a.Get_Err().Text;
  }
  static std::vector<std::string> ListColumn(const TxQELApplicationConnection& a, const char* attr) {
    std::vector<std::string> out;
    for (const auto& row : a.XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ReturnData']/DATAPACKET/ROWDATA/ROW"))
      out.push_back(row.Attr(attr));
    return out;
  }
};

// ---- limits -------------------------------------------------------------

TEST_F(Selection, LimitsOfTheWorkedCase) {
  struct Case {
    Units change;
    const char* dzMin;
  };
  const Units base = {{"Thrust_In", "0"}, {"MassLoad_In", "10"}, {"Angle", "0"},        {"Friction_In", "0"},
                      {"Stroke_In", "0.2"}, {"Time_In", "1"},   {"Pressure_In", "600000"}, {"Direction", "1"}};
  const Case cases[] = {
      {{}, "3.9765"},
      {{{"Stroke_In", "-0.2"}, {"Time_In", "-1"}}, "3.9765"},  // made positive first
      {{{"Direction", "2"}}, "4.3561"},                           // 20 % more area on the return stroke
  };
  for (const auto& c : cases) {
    TxQELApplicationConnection a;
    Run("DVLDCylLimits", With(base, c.change), a);
    auto num = [&](const char* unit) { return std::stod(Value(a, std::string("CylLimit/") + unit)); };
    EXPECT_NEAR(num("DzMin_MM"), std::stod(c.dzMin), 5e-5) << c.dzMin;
    EXPECT_NEAR(num("StrokeMin_MM"), 199.8, 1e-9);
    EXPECT_NEAR(num("P_Max_bar"), 6, 1e-12);
    EXPECT_NEAR(num("C_MinFactor"), 609.90, 5e-3);
    EXPECT_NEAR(num("Force3_X"), 5.96133, 1e-5);
  }
}

TEST_F(Selection, LimitsOfALoadThatHangsOnTheReturnStroke) {
  // 100 kg pulling down at 60 degrees on the return stroke: the holding force
  // decides, not the moving force it is subtracted from.
  TxQELApplicationConnection a;
  Run("DVLDCylLimits",
      {{"MassLoad_In", "100"}, {"Angle", "1.0471975511965976"}, {"Stroke_In", "0.2"}, {"Time_In", "1"},
       {"Pressure_In", "600000"}, {"Direction", "0"}},
      a);
  const double holding = 100 * 9.80665 * std::sin(1.0471975511965976);
  EXPECT_NEAR(std::stod(Value(a, "CylLimit/Force3_X")), holding, 1e-6);
  const double area = 1.2 * holding / (0.8 * 600000);
  EXPECT_NEAR(std::stod(Value(a, "CylLimit/DzMin_MM")), 1000 * std::sqrt(4 * area / M_PI), 1e-9);
}

TEST_F(Selection, LimitsWithoutTimeOrPressureAnswerAnErrorInsteadOfDividing) {
  for (const Units& u : {Units{{"Stroke_In", "0.2"}, {"Pressure_In", "600000"}},
                         Units{{"Stroke_In", "0.2"}, {"Time_In", "1"}}}) {
    TxQELApplicationConnection a;
    Call("DVLDCylLimits", Request(u), a);
    EXPECT_TRUE(a.Get_ErrHas());
    EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("CylLimit"));
  }
}

// ---- double-acting selection --------------------------------------------

TEST_F(Selection, TwentyFiveCylindersMakeThreePagesAndTheLastHoldsRowsTwentyOneToTwentyFive) {
  TxQELApplicationConnection all;
  Run("DVLCylinder", With(SysParForm("N_010100"), {{"MaxView", "25"}}), all);
  // The system-parameter page sends no page size: its lists have 10 rows.
  EXPECT_EQ(all.XML_Read_ApplicationUnitWStr("RecordCount"), "25");
  const auto allParts = ListColumn(all, "PARTNO_");
  ASSERT_EQ(allParts.size(), 10u);

  auto page = [&](const std::string& n, TxQELApplicationConnection& a) {
    Run("DVLCylinder",
        With(PageRequest("N_010100"), {{"ExactStroke", "ON"}, {"MaxView", "25"}, {"ViewPart", n}}), a);
  };
  TxQELApplicationConnection whole;
  page("1", whole);
  const auto wholeParts = ListColumn(whole, "PARTNO_");
  ASSERT_EQ(wholeParts.size(), 25u);
  EXPECT_EQ(std::vector<std::string>(wholeParts.begin(), wholeParts.begin() + 10), allParts);

  struct Case {
    const char* asked;
    const char* shown;
    std::size_t first, count;
  };
  for (const Case& c : {Case{"3", "3", 20, 5}, Case{"2", "2", 10, 10}, Case{"4", "1", 0, 10}, Case{"0", "1", 0, 10}}) {
    TxQELApplicationConnection a;
    Run("DVLCylinder",
        With(PageRequest("N_010100"), {{"ExactStroke", "ON"}, {"MaxView", "10"}, {"ViewPart", c.asked}}), a);
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("RecordCount"), "25");
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ViewParts"), "3");
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ViewPart"), c.shown) << c.asked;
    EXPECT_EQ(ListColumn(a, "PARTNO_"),
              std::vector<std::string>(wholeParts.begin() + c.first, wholeParts.begin() + c.first + c.count))
        << c.asked;
  }
}

TEST_F(Selection, ListRowsCarryTheStrokeSourceAndPictures) {
  TxQELApplicationConnection a;
  Run("DVLCylinder", With(SysParForm("N_010102"), {}), a);
  const auto rows = a.XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ReturnData']/DATAPACKET/ROWDATA/ROW");
  ASSERT_FALSE(rows.empty());
  bool configurable = false;
  for (const auto& r : rows) {
    EXPECT_FALSE(r.HasAttr("QUAROINDEX_"));  // no expert mode
    EXPECT_FALSE(r.HasAttr("FAMILY_"));
    if (r.Attr("SRCTABLE") == "CONFIGCYL") {
      configurable = true;
      EXPECT_EQ(r.Attr("STROKE_"), "0");
    } else {
      EXPECT_EQ(r.Attr("SRCTABLE"), "STDCYL");
      EXPECT_EQ(r.Attr("STROKE_"), "200");
    }
  }
  EXPECT_TRUE(configurable);
  EXPECT_TRUE(a.XML_Read_ApplicationDOMNode("xQELDataset[@Name='CylPicturesBlob']"));
  EXPECT_EQ(Value(a, "PageDisplayControl/ExactStroke"), "ON");
  EXPECT_EQ(Value(a, "PageDisplayControl/ShowQuaroDBID"), "OFF");
  // Piston diameters left: the smallest in metres.
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("AvailDZ/Dz").Attr("Value"), "32");
  EXPECT_EQ(Value(a, "PageDisplayControl/MinimumPiston"), "0.032");
  EXPECT_NE(a.XML_Read_ApplicationDOMNode("PartNo").Attr("Result").find("1570901,"), std::string::npos);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVTranslateStrings").find("~Error60"), std::string::npos);
}

TEST_F(Selection, ATypedCylinderThatFitsJumpsAway) {
  struct Case {
    const char* typed;
    const char* answered;  // DVCylPartNo; empty: the list is shown
  };
  const Case cases[] = {
      {"1570104", "1570104"},          // a standard drive with one row
      {"1570901", "1570901"},          // configurable, no stroke: its postfix rows all have stroke 0
      {"1570901;P;200", "1570901;P"},  // with its postfix: that one row
      {"1570901;200", ""},             // several postfix rows, none of stroke 200: listed, found
  };
  for (const auto& c : cases) {
    TxQELApplicationConnection a;
    Run("DVLCylinder", With(SysParForm("N_010100"), {{"DVCylPartNo", c.typed}}), a);
    if (*c.answered) {
      EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SXTJumpAway"), "Yes") << c.typed;
      EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVCylPartNo"), c.answered);
      EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("xQELDataset")) << c.typed;
      EXPECT_EQ(Value(a, "PageDisplayControl/MinimumPiston"), "0");
    } else {
      EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("SXTJumpAway")) << c.typed;
      EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVCylPartNo"), c.typed);
      EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("RecordCount"), "25");
      EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVTranslateStrings").find("~Error60"), std::string::npos);
    }
    EXPECT_EQ(Value(a, "SysPar/Stroke_In"), "0.2");
  }
}

TEST_F(Selection, ATypedCylinderOutsideTheLimitsNarrowsTheListAndSaysSo) {
  // 1530105 has a fixed stroke of 100 mm: it cannot travel 200 mm. From the
  // system-parameter page the list holds what contains the typed number.
  TxQELApplicationConnection a;
  Run("DVLCylinder", With(SysParForm("N_010100"), {{"DVCylPartNo", "15701"}}), a);
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("SXTJumpAway"));
  const auto parts = ListColumn(a, "PARTNO_");
  EXPECT_EQ(parts, (std::vector<std::string>{"1570101", "1570102", "1570103", "1570104", "1570105"}));
  const std::string texts = a.XML_Read_ApplicationUnitWStr("DVTranslateStrings");
  EXPECT_EQ(texts.substr(texts.size() - 17), "DIMVALO;~Error60;");
  // The page shows what the list was searched for.
  EXPECT_EQ(Value(a, "PageDisplayControl/SearchPartNo"), "15701");
  // From the list page itself the list stays whole.
  TxQELApplicationConnection b;
  Run("DVLCylinder", With(PageRequest("N_010100"), {{"DVCylPartNo", "1530105"}, {"ExactStroke", "ON"}}), b);
  EXPECT_EQ(b.XML_Read_ApplicationUnitWStr("RecordCount"), "25");
}

TEST_F(Selection, TheSelectedCylinderIsEchoedOnlyWhileItStillFits) {
  struct Case {
    const char* entry;
    const char* stroke;
    bool echoed;
  };
  const Case cases[] = {
      {"1570104", "0.2", true},          // no stroke in the entry: checked
      {"1570901;P;100", "0.2", false},   // 100 mm asked earlier, 200 mm now: not checked
      {"1570901;P;200", "0.2", true},    // the same stroke: checked and fits
      {"1530105", "0.2", false},         // checked, cannot travel 200 mm
  };
  for (const auto& c : cases) {
    TxQELApplicationConnection a;
    Run("DVLCylinder",
        With(PageRequest("N_010100"), {{"CylPartNo", c.entry}, {"ValvePartNo", "2610102"}, {"Stroke_In", c.stroke}}),
        a);
    EXPECT_EQ(static_cast<bool>(a.XML_Read_ApplicationDOMNode("SelectedComponents")), c.echoed) << c.entry;
    if (c.echoed) {
      EXPECT_EQ(Value(a, "SelectedComponents/CylPartNo"), c.entry);
      EXPECT_EQ(Value(a, "SelectedComponents/ValvePartNo"), "2610102");
      EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SelectedComponents/Tube2FittingR"));
    }
  }
}

TEST_F(Selection, FilterStatesFollowTheListedCylinders) {
  struct Case {
    const char* node;
    Units states;
    const char* qqr;
    const char* rodless;
    const char* doubleEP;
    const char* nonRotate;
  };
  const Case cases[] = {
      // Round RZ: adjustable cushioning and a non-rotating rod among them; no
      // rodless and no S2 class.
      {"N_010101", {}, "EOFF", "DOFF", "DOFF", "EOFF"},
      // DOFF comes back as soon as one listed cylinder has the property; the
      // round RZL cylinders have no rod through both ends (no S2 class).
      {"N_010102",
       {{"AdjustQQR", "DOFF"}, {"RodlessLDU", "doff"}, {"DoubleEP", "DOFF"}, {"NonRotate", "DOFF"}},
       "EOFF", "doff", "DOFF", "DOFF"},
      // ON is never changed, even when nothing has the property; the others
      // are judged on the (now empty) list.
      {"N_010101", {{"RodlessLDU", "ON"}}, "DOFF", "ON", "DOFF", "DOFF"},
  };
  for (const auto& c : cases) {
    TxQELApplicationConnection a;
    Run("DVLCylinder", With(With(PageRequest(c.node), {{"ExactStroke", "ON"}}), c.states), a);
    EXPECT_EQ(Value(a, "PageDisplayControl/AdjustQQR"), c.qqr) << c.node;
    EXPECT_EQ(Value(a, "PageDisplayControl/RodlessLDU"), c.rodless) << c.node;
    EXPECT_EQ(Value(a, "PageDisplayControl/DoubleEP"), c.doubleEP) << c.node;
    EXPECT_EQ(Value(a, "PageDisplayControl/NonRotate"), c.nonRotate) << c.node;
  }
  // The compact cylinders list KZ-50, whose rod runs through both ends: the
  // filter for a rod through both ends can be switched on.
  TxQELApplicationConnection compact;
  Run("DVLCylinder", With(PageRequest("N_010201"), {{"Stroke_In", "0.04"}, {"DoubleEP", "DOFF"}}), compact);
  EXPECT_EQ(Value(compact, "PageDisplayControl/DoubleEP"), "EOFF") << compact.InputText();
  // Rodless ON with no rodless cylinder: an empty list of no pages.
  TxQELApplicationConnection a;
  Run("DVLCylinder", With(PageRequest("N_010101"), {{"RodlessLDU", "ON"}}), a);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("RecordCount"), "0");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ViewParts"), "0");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ViewPart"), "1");
  EXPECT_TRUE(a.XML_Read_ApplicationDOMNode("xQELDataset[@Name='ReturnData']/DATAPACKET/ROWDATA"));
}

TEST_F(Selection, ExactAndVariableStroke) {
  auto count = [&](const Units& more) {
    TxQELApplicationConnection a;
    Run("DVLCylinder", With(PageRequest("N_010101"), more), a);
    return a.XML_Read_ApplicationUnitWStr("RecordCount");
  };
  EXPECT_EQ(count({{"ExactStroke", "ON"}}), "14");      // 13 of 200 mm and one configurable
  EXPECT_EQ(count({}), "15");                           // and the one of 300 mm
  EXPECT_EQ(count({{"VariableStroke", "ON"}}), "1");    // only the configurable one
  EXPECT_EQ(count({{"SelectedPiston", "25"}}), "3");   // RZ, RZP, RZK of 25 mm
  EXPECT_EQ(count({{"SearchTypeCode", "RZK"}}), "4");
}

// The search texts come back with the list they narrowed, for the page's fields.
TEST_F(Selection, TheSearchTextsComeBackWithTheList) {
  TxQELApplicationConnection a;
  Run("DVLCylinder", With(PageRequest("N_010101"), {{"SearchPartNo", "1570"}, {"SearchTypeCode", "RZK"}}), a);
  EXPECT_EQ(Value(a, "PageDisplayControl/SearchPartNo"), "1570");
  EXPECT_EQ(Value(a, "PageDisplayControl/SearchTypeCode"), "RZK");
  const auto types = ListColumn(a, "TYPE_");
  EXPECT_FALSE(types.empty());
  for (const auto& type : types) EXPECT_EQ(type.rfind("RZK", 0), 0u) << type;
  TxQELApplicationConnection none;
  Run("DVLCylinder", PageRequest("N_010101"), none);
  EXPECT_EQ(Value(none, "PageDisplayControl/SearchPartNo"), "");
  EXPECT_EQ(Value(none, "PageDisplayControl/SearchTypeCode"), "");
}

TEST_F(Selection, PageSizeZeroDoesNotDivide) {
  TxQELApplicationConnection a;
  Run("DVLCylinder", With(PageRequest("N_010100"), {{"MaxView", "0"}}), a);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ViewParts"), "3");
  EXPECT_EQ(ListColumn(a, "PARTNO_").size(), 10u);
}

TEST_F(Selection, OutOfRangeCaseAnswersTheParameterErrorAndTheEcho) {
  TxQELApplicationConnection a;
  Run("DVLCylinder", With(PageRequest("N_010100"), {{"Time_In", "0.05"}, {"DVCylPartNo", "1570104"}}), a);
  EXPECT_EQ(Value(a, "SysPar/ParameterError/Message"), "!!!!!!!!Values of System Parameter out of Range!");
  EXPECT_EQ(Value(a, "SysPar/Time_In"), "0.05");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVCylPartNo"), "1570104");
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("RecordCount"));
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("SXTJumpAway"));
}

// ---- guided selection ---------------------------------------------------

TEST_F(Selection, GuidedListHoldsOnlyGuidedCylindersAndCarriesTheLoads) {
  TxQELApplicationConnection a;
  Call("DVLCylinder",
       [] {
         TxQELApplicationConnection r;
         r.Set_xQELSessionID("S1");
         for (const auto& [n, v] : SysParForm("N_010000")) r.XML_Write_ApplicationUnitWStr(n, v);
         r.XML_Write_ApplicationUnitWStr("WebCylinderType", "Guide");
         r.XML_Write_ApplicationUnitWStr("xQELSpinEdit_RadialAngleValue", "0.5");
         r.XML_Write_ApplicationTagStart("SysPar", true);
         r.XML_Write_ApplicationUnitWStr("Mass_LX", "0.1");
         r.XML_Write_ApplicationUnitWStr("Force3_LZ", "0.3");
         r.XML_Write_ApplicationTagStop();
         return r.XML_Write_AsWideString();
       }(),
       a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SXTCylinder"), "DVWebCylSelection\\xQELGuided.sxt");
  const auto parts = ListColumn(a, "PARTNO_");
  EXPECT_EQ(std::set<std::string>(parts.begin(), parts.end()),
            (std::set<std::string>{"1570801", "1570802", "1570901", "1570902"}));
  EXPECT_EQ(ListColumn(a, "FAMILY_").size(), 4u);
  EXPECT_EQ(Value(a, "SysPar/RadialAngle"), "0.5");
  EXPECT_EQ(Value(a, "SysPar/Mass_LX"), "0.1");
  EXPECT_EQ(Value(a, "SysPar/Force3_LZ"), "0.3");
  EXPECT_EQ(Value(a, "SysPar/Force3_X"), "0");
}

TEST_F(Selection, GuidedTypedCylinderMustHaveAGuide) {
  for (const auto& [typed, jumps] : {std::pair{"1570801", true}, std::pair{"1570104", false}}) {
    TxQELApplicationConnection a;
    Run("DVLGCylinder", With(SysParForm("N_010000"), {{"DVCylPartNo", typed}}), a);
    EXPECT_EQ(a.XML_Read_ApplicationUnitExists("SXTJumpAway"), jumps) << typed;
  }
}

// ---- configurable variants ---------------------------------------------

TEST_F(Selection, VariantsOfAConfigurableCylinder) {
  struct Case {
    Units request;
    std::vector<std::string> types;
    bool relaxed;
  };
  const Case cases[] = {
      {{{"iCylPartNo", "1570901"}, {"Stroke_In", "0.2"}}, {"RZLV-32-200-A", "RZLV-32-200-P", "RZLV-32-200-P-G"}, false},
      {{{"iCylPartNo", "1570901"}, {"Stroke_In", "0.2"}, {"CylinderType", "Guide"}}, {"RZLV-32-200-P-G"}, false},
      // Another case of the kind restricts nothing.
      {{{"iCylPartNo", "1570901"}, {"Stroke_In", "0.2"}, {"CylinderType", "guide"}},
       {"RZLV-32-200-A", "RZLV-32-200-P", "RZLV-32-200-P-G"}, false},
      {{{"iCylPartNo", "1570901"}, {"Stroke_In", "0.2"}, {"AdjustQQR", "on"}}, {"RZLV-32-200-P", "RZLV-32-200-P-G"},
       false},
      {{{"iCylPartNo", "1570901"}, {"Stroke_In", "0.0625"}}, {"RZLV-32-62-A", "RZLV-32-62-P", "RZLV-32-62-P-G"}, false},
      // No guided variant: the relaxed search lists what reaches the stroke.
      {{{"iCylPartNo", "1571001"}, {"Stroke_In", "0.1"}, {"CylinderType", "Guide"}, {"Stroke_Exact", "ON"}},
       {"RZT-20-100-A", "RZT-20-100-P"}, true},
      // A variant is offered only within its own limits (P-G reaches 400 mm).
      {{{"iCylPartNo", "1570901"}, {"Stroke_In", "0.4"}}, {"RZLV-32-400-A", "RZLV-32-400-P", "RZLV-32-400-P-G"}, false},
      {{{"iCylPartNo", "1570901"}, {"Stroke_In", "0.42"}}, {"RZLV-32-420-A", "RZLV-32-420-P"}, false},
      {{{"iCylPartNo", "1570901"}, {"Stroke_In", "0.42"}, {"CylinderType", "Guide"}},
       {"RZLV-32-420-A", "RZLV-32-420-P"}, true},
  };
  for (const auto& c : cases) {
    TxQELApplicationConnection a;
    Run("DVLCylConfig", c.request, a);
    EXPECT_EQ(ListColumn(a, "TYPE_"), c.types) << c.request[0].second << " " << c.request[1].second;
    EXPECT_EQ(a.XML_Read_ApplicationUnitExists("RelaxedSearch"), c.relaxed);
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ShowQuaroDBID"), "OFF");
    EXPECT_TRUE(a.XML_Read_ApplicationDOMNode("xQELDataset[@Name='CylPicturesBlob']"));
  }
  TxQELApplicationConnection a;
  Run("DVLCylConfig", {{"iCylPartNo", "1570901"}, {"Stroke_In", "0.0625"}}, a);
  EXPECT_EQ(ListColumn(a, "STROKE_"), (std::vector<std::string>{"62", "62", "62"}));  // a half to the even one
  EXPECT_EQ(ListColumn(a, "POSTFIX_"), (std::vector<std::string>{"A", "P", "P-G"}));
}

TEST_F(Selection, NoVariantsAnswerNothing) {
  for (const Units& u : {Units{{"Stroke_In", "0.2"}}, Units{{"iCylPartNo", "1570901"}},
                         Units{{"iCylPartNo", "1570104"}, {"Stroke_In", "0.2"}},  // not configurable
                         // Beyond every variant's limits, or below them.
                         Units{{"iCylPartNo", "1570901"}, {"Stroke_In", "0.6"}},
                         Units{{"iCylPartNo", "1570901"}, {"Stroke_In", "0.005"}}}) {
    TxQELApplicationConnection a;
    Run("DVLCylConfig", u, a);
    EXPECT_TRUE(a.XML_Read_ApplicationUnits().empty());
    EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("xQELDataset"));
  }
}

TEST_F(Selection, ExpertModeShowsTheCalculationIndexes) {
  inst_.WriteFile("settings/DVLCylConfig.xml",
                  "<xQELSettings><xDimvaloEngine>LocalQuaro</xDimvaloEngine><KvorMode>Expert</KvorMode></xQELSettings>");
  inst_.WriteFile("settings/DVLDCylinder.xml",
                  "<xQELSettings><xDimvaloEngine>RemoteQuaro</xDimvaloEngine><KvorMode>Expert</KvorMode></xQELSettings>");
  xqel::SettingsCacheClear();
  TxQELApplicationConnection a, b;
  Run("DVLCylConfig", {{"iCylPartNo", "1570901"}, {"Stroke_In", "0.2"}}, a);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ShowQuaroDBID"), "ON");
  EXPECT_EQ(ListColumn(a, "QUAROINDEX_").front(), "227");
  Run("DVLCylinder", SysParForm("N_010101"), b);
  EXPECT_EQ(Value(b, "PageDisplayControl/ShowQuaroDBID"), "ON");
  EXPECT_FALSE(ListColumn(b, "QUAROINDEX_").front().empty());
}

// ---- system parameters --------------------------------------------------

TEST_F(Selection, SystemParametersProposeHalfTheLongestStroke) {
  struct Case {
    Units request;
    const char* stroke;
    const char* strokeMax;
  };
  const Case cases[] = {
      {{{"DVTreeNodeID", "N_010101"}}, "0.15", "0.3"},            // longest 300 mm
      {{{"DVTreeNodeID", "N_010100"}}, "0.2", "0.5"},             // 250 mm is capped
      {{{"DVTreeNodeID", "N_010101"}, {"Stroke_In", "0.5"}}, "0.5", "0"},  // given: no look-up
      {{{"DVTreeNodeID", ""}}, "0", "0"},                          // no node, no proposal
  };
  for (const auto& c : cases) {
    TxQELApplicationConnection a;
    Run("DVLSysparameter", With({{"WebCylinderType", "Double"}}, c.request), a);
    EXPECT_EQ(Value(a, "SysPar/Stroke_In"), c.stroke) << c.request[0].second;
    EXPECT_EQ(Value(a, "SysPar/Stroke_Max"), c.strokeMax) << c.request[0].second;
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SXTSystemParameter"), "DVWebSysParameter\\xQEL.sxt");
  }
}

TEST_F(Selection, SystemParametersWithTheirDefaults) {
  TxQELApplicationConnection a;
  Run("DVLDSysparameter",
      {{"Stroke_In", "-0.3"}, {"Direction", "2"}, {"Bidirectional", "1"}, {"DVCylPartNo", "1570104"}}, a);
  // A stroke below its range is refused as given, not made positive.
  EXPECT_EQ(Value(a, "SysPar/Stroke_In"), "-0.3");
  EXPECT_EQ(a.XML_Read_Text("InputError/Message/@Field"), "Stroke_In");
  EXPECT_EQ(a.XML_Read_Text("InputError/Message/@Value"), "~InputErrAtLeast");
  EXPECT_EQ(Value(a, "SysPar/MassLoad_In"), "10");
  EXPECT_EQ(std::stod(Value(a, "SysPar/Pressure_In")), 600000);
  EXPECT_EQ(Value(a, "SysPar/RadialAngle"), "0");
  EXPECT_EQ(Value(a, "SysPar/Direction"), "0");
  EXPECT_EQ(Value(a, "SysPar/Bidirectional"), "1");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("WithFCValve"), "1");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVTreeNodeID"), "N_010000");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVCylPartNo"), "1570104");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVTranslateStrings").rfind("DIMVALO;~P3_Title;", 0), 0u);
}

}  // namespace
}  // namespace xqel::test

// ---- guided main control --------------------------------------------------

namespace xqel::test {
namespace {

std::string GuidedRequest(const std::string& cylinder, const std::string& absorber, const std::string& direction) {
  TxQELApplicationConnection c;
  c.Set_xQELLanguage("DE");
  c.Set_xQELRuntimeModus("Offline");
  c.Set_xQELSessionID("S1");
  c.XML_Write_ApplicationUnitWStr("WebCylinderType", "Guide");
  c.XML_Write_ApplicationTagStart("SysPar", true);
  for (const auto& [n, v] : Units{{"Stroke_In", "0.2"}, {"MassLoad_In", "2"}, {"Pressure_In", "600000"},
                                  {"Time_In", "1"}, {"TubeLength1", "1"}, {"TubeLength2", "1"},
                                  {"Direction", direction}, {"RadialAngle", "0.3"}, {"Mass_LX", "0.05"},
                                  {"Force3_Z", "12"}})
    c.XML_Write_ApplicationUnitWStr(n, v);
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStart("SelectedComponents", true);
  c.XML_Write_ApplicationUnitWStr("CylPartNo", cylinder);
  c.XML_Write_ApplicationUnitWStr("AbsorberPartNo", absorber);
  c.XML_Write_ApplicationTagStop();
  return c.XML_Write_AsWideString();
}

TEST_F(Selection, GuidedMainControlGivesTheImpactPositionOfItsAbsorber) {
  struct Case {
    const char* cylinder;
    const char* absorber;
    const char* direction;
    const char* position;  // nullptr: no impact position
    const char* minimum;
    const char* maximum;
    const char* picture;
  };
  const Case cases[] = {
      // Built-in absorber (rod 60 mm): fixed at S - R, or R on the return stroke.
      {"1570801", "", "1", "0.14", "0.14", "0.14", "rgf_25"},
      {"1570801", "", "0", "0.06", "0.06", "0.06", "rgf_25"},
      // A separate absorber of the calculation database can sit anywhere up to R.
      {"1570802", "5930102", "0", "0.06", "0", "0.06", "noPicture"},
      {"1570802", "5930102", "1", "0.14", "0.14", "0.2", "noPicture"},
      // No absorber: no impact position.
      {"1570802", "", "1", nullptr, nullptr, nullptr, "noPicture"},
  };
  for (const auto& c : cases) {
    TxQELApplicationConnection a;
    Call("DVLMainControl", GuidedRequest(c.cylinder, c.absorber, c.direction), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    SCOPED_TRACE(std::string(c.cylinder) + " direction " + c.direction);
    if (c.position) {
      EXPECT_NEAR(std::stod(a.XML_Read_ApplicationUnitWStr("ImpactPosition")), std::stod(c.position), 1e-12);
      EXPECT_NEAR(std::stod(a.XML_Read_ApplicationUnitWStr("ImpactPositionMin")), std::stod(c.minimum), 1e-12);
      EXPECT_NEAR(std::stod(a.XML_Read_ApplicationUnitWStr("ImpactPositionMax")), std::stod(c.maximum), 1e-12);
    } else {
      EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("ImpactPosition"));
    }
    EXPECT_EQ(a.XML_Read_ApplicationDOMNode("ImgSrcRef").Attr("Value"), c.picture);
    // The case carries the guide: the radial angle right after the angle, the loads after Bidirectional.
    std::vector<std::string> names;
    for (const auto& n : a.XML_Read_ApplicationDOMNode("SysPar").Children()) names.push_back(n.Name());
    auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_EQ(at("RadialAngle"), at("Angle") + 1);
    EXPECT_EQ(at("Mass_LX"), at("Bidirectional") + 1);
    EXPECT_EQ(Value(a, "SysPar/RadialAngle"), "0.3");
    EXPECT_EQ(Value(a, "SysPar/Force3_Z"), "12");
    const std::string texts = a.XML_Read_ApplicationUnitWStr("DVTranslateStrings");
    EXPECT_EQ(texts.rfind("VACUUM;~TotalVolume;AIRCONSUMPTION;", 0), 0u);
    EXPECT_NE(texts.find("~GuideatSide;"), std::string::npos);
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylinderType"), "Guide");
  }
}

TEST_F(Selection, GuidedMainControlWithTheLocalEngineHasNoFreeImpactPosition) {
  inst_.WriteFile("settings/xDimvalo.xml",
                  "<xQELSettings><xDimvaloCrypt>0</xDimvaloCrypt><xDimvaloEngine>xDimvalo</xDimvaloEngine></xQELSettings>");
  xqel::SettingsCacheClear();
  TxQELApplicationConnection a;
  Call("DVLMainControl", GuidedRequest("1570802", "5930102", "1"), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("ImpactPosition"));
  // A built-in absorber is found by its index whatever the engine.
  TxQELApplicationConnection b;
  Call("DVLMainControl", GuidedRequest("1570801", "", "1"), b);
  EXPECT_NEAR(std::stod(b.XML_Read_ApplicationUnitWStr("ImpactPosition")), 0.14, 1e-12);
}

}  // namespace
}  // namespace xqel::test
