// The sizing case documents, the routing by drive kind and the double-acting
// simulation, called by name on the sample's sizing tables.
#include <gtest/gtest.h>

#include <numbers>

#include "framework/Document.h"
#include "sizing/services/SizingCase.h"
#include "tests/sizing/SizingFixture.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

// A 20 mm cylinder with its 1/8 valve, silencer, 6 mm tubes and fittings.
Units DriveCase() {
  return {{"CylPartNo", "1530105"},       {"ValvePartNo", "2610102"},   {"SilencerPartNo", "2640102"},
          {"Tube1PartNo", "3820102"},     {"Tube1FittingL", "3710111"}, {"Tube1FittingR", "3710111"},
          {"Tube2PartNo", "3820102"},     {"Tube2FittingL", "3710111"}, {"Tube2FittingR", "3710111"},
          {"Pressure_In", "600000"},      {"MassLoad_In", "2"},         {"Stroke_In", "0.1"},
          {"Time_In", "1"},               {"TubeLength1", "1"},         {"TubeLength2", "1"},
          {"Direction", "1"}};
}

class SizingServices : public SizingFixture {
 protected:
  void Run(const std::string& service, const Units& units, TxQELApplicationConnection& answer) {
    Call(service, Request(units), answer);
  }
  double PosTime(const Units& units) {
    TxQELApplicationConnection a;
    Run("DVLDSimulation", With(units, {{"NeedDynaResult", "FALSE"}}), a);
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    return std::stod(Value(a, "SimulationResult/TotalPosTime"));
  }
};

TEST_F(SizingServices, RoutedDoubleSimulationAnswersTheResultDocument) {
  TxQELApplicationConnection a;
  Run("DVLSimulation", With(DriveCase(), {{"WebCylinderType", "Double"}}), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylinderType"), "Double");
  const Regex threeDecimals(R"(-?\d+\.\d{3})");
  for (const char* unit : {"EmpactSpeed", "EmpactEnergy", "AverageSpeed", "TotalPosTime", "MaxSpeed", "FlowSpeed",
                           "AirConsumption", "QQRSetting"}) {
    std::string v = Value(a, std::string("SimulationResult/") + unit);
    EXPECT_TRUE(RegexMatch(v, threeDecimals)) << unit << " = " << v;
  }
  const double t = std::stod(Value(a, "SimulationResult/TotalPosTime"));
  EXPECT_GT(t, 0.01);
  EXPECT_LT(t, 2.0);
  EXPECT_GT(std::stod(Value(a, "SimulationResult/MaxSpeed")), 0);
  // 20 mm piston over 100 mm and 1 m of 4 mm tube, filled at 6 bar gauge.
  EXPECT_NEAR(std::stod(Value(a, "SimulationResult/AirConsumption")), 0.3044, 0.002);

  const long count = std::stol(Value(a, "SimulationResult/DynamicCount"));
  auto rows = a.XML_Read_ApplicationDOMNodes("SimulationResult/Dynamic");
  ASSERT_GT(count, 1);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
  for (const char* attr : {"Position", "Speed", "Acc", "PressureIn", "PressureOut"})
    EXPECT_EQ(rows[0].Attr(attr), "0") << attr;
  EXPECT_GT(std::stod(rows.back().Attr("Position")), 0.05);
  EXPECT_GT(std::stod(Value(a, "SimulationResult/TimeIntvSimuShow")), 0);
}

TEST_F(SizingServices, SimulationReadsTheCaseInsideItsElementsAsAtTheTop) {
  // The page form: SysPar and SelectedComponents elements.
  TxQELApplicationConnection r;
  r.Set_xQELSessionID("S1");
  r.XML_Write_ApplicationTagStart("SysPar", true);
  for (const auto& [n, v] : DriveCase())
    if (n.find("PartNo") == std::string::npos && n.find("Fitting") == std::string::npos)
      r.XML_Write_ApplicationUnitWStr(n, v);
  r.XML_Write_ApplicationTagStop();
  r.XML_Write_ApplicationTagStart("SelectedComponents", true);
  for (const auto& [n, v] : DriveCase())
    if (n.find("PartNo") != std::string::npos || n.find("Fitting") != std::string::npos)
      r.XML_Write_ApplicationUnitWStr(n, v);
  r.XML_Write_ApplicationTagStop();
  r.XML_Write_ApplicationUnitWStr("NeedDynaResult", "FALSE");
  TxQELApplicationConnection a;
  Call("DVLDSimulation", r.XML_Write_AsWideString(), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_DOUBLE_EQ(std::stod(Value(a, "SimulationResult/TotalPosTime")), PosTime(DriveCase()));
}

TEST_F(SizingServices, OutOfRangeCaseAnswersOnlyTheParameterError) {
  for (const Units& bad : {With(DriveCase(), {{"Time_In", "0.05"}}), Units{{"CylPartNo", "1530105"}}}) {
    TxQELApplicationConnection a;
    Run("DVLSimulation", bad, a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(Value(a, "SysPar/ParameterError/Message"), "!!!!!!!!Values of System Parameter out of Range!");
    EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SimulationResult"));
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylinderType"), "Double");
  }
  // A negative wanted time is refused as given, not sized as its amount.
  TxQELApplicationConnection negative;
  Run("DVLDSimulation", With(DriveCase(), {{"Time_In", "-1"}, {"NeedDynaResult", "FALSE"}}), negative);
  EXPECT_FALSE(negative.XML_Read_ApplicationDOMNode("SimulationResult"));
  EXPECT_EQ(Value(negative, "SysPar/ParameterError/Message"), "!!!!!!!!Values of System Parameter out of Range!");
}

// The air of one stroke is the chamber the supply fills: on the advance
// stroke the full bore, on the return the ring beside the rod; a cylinder of
// an "S2" class has its rod through both ends, so the ring on either stroke,
// as the engine moves it. RZL-32 (class S1) and KZ-50 (S2B) at 6 bar with
// 1 m of the 4 mm working tube.
TEST_F(SizingServices, TheAirOfAStrokeIsTheChamberTheSupplyFills) {
  struct Case {
    const char* partNo;
    double stroke, bore, rod;  // m, mm, mm
    const char* direction;
    bool ring;
  } cases[] = {
      {"1530201", 0.1, 32, 12, "1", false}, {"1530201", 0.1, 32, 12, "0", true},
      {"1540104", 0.04, 50, 16, "1", true}, {"1540104", 0.04, 50, 16, "0", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.partNo) + " direction " + k.direction);
    const double bore = k.bore / 1000, rod = k.ring ? k.rod / 1000 : 0;
    const double litres = (std::numbers::pi / 4 * (bore * bore - rod * rod) * k.stroke +
                           std::numbers::pi / 4 * 0.004 * 0.004) * 1000 * 701325 / 101325;
    TxQELApplicationConnection a;
    Run("DVLDSimulation",
        With(DriveCase(), {{"CylPartNo", k.partNo}, {"Stroke_In", std::to_string(k.stroke)},
                           {"Direction", k.direction}, {"Time_In", "2"}, {"NeedDynaResult", "FALSE"}}),
        a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_NEAR(std::stod(Value(a, "SimulationResult/AirConsumption")), litres, 0.0006);
  }
}

TEST_F(SizingServices, NoRowsWithoutDynamicResultAndTheSameValues) {
  TxQELApplicationConnection with, without;
  Run("DVLDSimulation", DriveCase(), with);
  Run("DVLDSimulation", With(DriveCase(), {{"NeedDynaResult", "false"}}), without);
  EXPECT_FALSE(with.XML_Read_ApplicationDOMNodes("SimulationResult/Dynamic").empty());
  EXPECT_TRUE(without.XML_Read_ApplicationDOMNodes("SimulationResult/Dynamic").empty());
  for (const char* unit : {"TotalPosTime", "MaxSpeed", "AirConsumption", "DynamicCount", "TimeIntvSimuShow"})
    EXPECT_EQ(Value(with, std::string("SimulationResult/") + unit),
              Value(without, std::string("SimulationResult/") + unit))
        << unit;
}

TEST_F(SizingServices, ThrottleSettingSlowsTheStroke) {
  // 2630104 is set in turns of its characteristic, 8 turns fully open.
  const double open = PosTime(DriveCase());
  const double wide = PosTime(With(DriveCase(), {{"FlowValvePartNo", "2630104"}, {"FCValveSetting", "8"}}));
  const double narrow = PosTime(With(DriveCase(), {{"FlowValvePartNo", "2630104"}, {"FCValveSetting", "1"}}));
  EXPECT_LE(open, wide);
  EXPECT_LT(wide, narrow);
  // 2630102 converts its turns through its characteristic.
  const double turns = PosTime(With(DriveCase(), {{"FlowValvePartNo", "2630102"}, {"FCValveSetting", "1"}}));
  EXPECT_LT(open, turns);
}

TEST_F(SizingServices, RoutingFindsTheKindIgnoringCaseAndEchoesItAsSent) {
  struct Case {
    Units kind;
    const char* echoed;
  };
  const Case cases[] = {
      {{{"WebCylinderType", "double"}}, "double"},
      {{}, "Double"},                                           // no kind at all
      {{{"CylinderType", ""}}, "Double"},                       // blank kind
      {{{"WebCylinderType", "  "}, {"CylinderType", "DOUBLE"}}, "DOUBLE"},
  };
  for (const auto& c : cases) {
    TxQELApplicationConnection a;
    Run("DVLSimulation", With(With(DriveCase(), {{"NeedDynaResult", "FALSE"}}), c.kind), a);
    EXPECT_FALSE(a.Get_ErrHas()) << c.echoed << ": " << a.Get_Err().Text;
    EXPECT_TRUE(a.XML_Read_ApplicationDOMNode("SimulationResult")) << c.echoed;
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylinderType"), c.echoed);
  }
}

TEST_F(SizingServices, RoutingToAMissingServiceIsAnErrorWithTheKindAdded) {
  // A kind the logic file does not know, and DVLCylinder with a present but
  // empty CylinderType: both forward to an empty service name.
  for (const auto& [service, units] :
       {std::pair{std::string("DVLSimulation"), Units{{"WebCylinderType", "Hover"}}},
        std::pair{std::string("DVLCylinder"), Units{{"CylinderType", ""}}}}) {
    TxQELApplicationConnection a;
    Run(service, units, a);
    EXPECT_TRUE(a.Get_ErrHas()) << service;
  }
}

TEST_F(SizingServices, SysparameterRouteAddsPageAndKind) {
  // DVLDSysParameter is not built here: the page name and the kind are
  // still added to the (failed) answer.
  std::string text;
  RunServiceByName("DVLSysparameter", Request({{"WebCylinderType", "Double"}}), text);
  TxQELApplicationConnection a;
  a.TakeAnswer(text);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SXTSystemParameter"), "DVWebSysParameter\\xQEL.sxt");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("WebCylinderType"), "Double");
}

TEST_F(SizingServices, TheoryValuesFollowTheWantedSpeedUpToTheDriveCap) {
  auto sums = [&](const std::string& time) {
    TxQELApplicationConnection a;
    Run("DVTheoryValues",
        {{"CylPartNo", "1530105"}, {"Stroke_In", "0.1"}, {"Time_In", time}, {"Pressure_In", "600000"},
         {"MassLoad_In", "2"}, {"Direction", "1"}},
        a);
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    return std::pair{std::stod(Value(a, "TheoryValues/C_SUM_IN")), std::stod(Value(a, "TheoryValues/C_SUM_OUT"))};
  };
  // Exhaust: flow factor x mean speed x ring area of the 20/8 mm drive.
  auto [in1, out1] = sums("1");
  EXPECT_NEAR(out1, 1.0001580349711059e-5 * 0.1 * 2.6389378290154264e-4, 1e-15);
  EXPECT_GT(in1, 0);
  // Ten milliseconds would need more than the drive's own conductance / 1.8.
  auto [in2, out2] = sums("0.01");
  EXPECT_NEAR(out2, 1.1e-8 / 1.8, 1e-15);
  EXPECT_GT(in2, in1);

  // No wanted time: no estimate, an error instead of infinite sums.
  TxQELApplicationConnection a;
  Run("DVTheoryValues", {{"CylPartNo", "1530105"}, {"Stroke_In", "0.1"}}, a);
  EXPECT_TRUE(a.Get_ErrHas());
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("TheoryValues"));
}

// ---- the case documents ---------------------------------------------------

TxQELApplicationConnection& Load(TxQELApplicationConnection& c, const std::string& text) {
  EXPECT_TRUE(c.LoadRequest(text));
  return c;
}

TEST(SizingCase, MissingSysParGivesDefaultsAndCleaningMakesValuesPositive) {
  TxQELApplicationConnection empty, c;
  empty.XML_Write_ApplicationUnitWStr("WebCylinderType", "Double");
  Load(c, empty.XML_Write_AsWideString());
  TSysParData s = sizing::ReadSysPar(c, "Double");
  EXPECT_DOUBLE_EQ(s.Stroke_In, 0.2);
  EXPECT_DOUBLE_EQ(s.MassLoad_In, 10);
  EXPECT_DOUBLE_EQ(s.Pressure_In, 600000);
  EXPECT_DOUBLE_EQ(s.TubeLength1, 1);
  EXPECT_DOUBLE_EQ(s.TubeLength2, 1);
  EXPECT_DOUBLE_EQ(s.Time_In, 1);
  EXPECT_EQ(s.Direction, 1);
  EXPECT_TRUE(sizing::CleanAndCheck("Test", s, "Double"));

  TxQELApplicationConnection w;
  w.XML_Write_ApplicationTagStart("SysPar", true);
  w.XML_Write_ApplicationUnitWStr("Stroke_In", "-0.3");
  w.XML_Write_ApplicationUnitWStr("Time_In", "0.05");
  w.XML_Write_ApplicationTagStop();
  TxQELApplicationConnection r;
  Load(r, w.XML_Write_AsWideString());
  s = sizing::ReadSysPar(r, "Double");
  EXPECT_FALSE(sizing::CleanAndCheck("Test", s, "Double"));
  EXPECT_DOUBLE_EQ(s.Stroke_In, 0.3);
}

TEST(SizingCase, EchoKeepsTheOrderAndTheGuidedFields) {
  TxQELApplicationConnection w;
  w.XML_Write_ApplicationTagStart("SysPar", true);
  w.XML_Write_ApplicationUnitWStr("RadialAngle", "0.5");
  w.XML_Write_ApplicationUnitWStr("Mass_LX", "0.25");
  w.XML_Write_ApplicationTagStop();
  TxQELApplicationConnection r;
  Load(r, w.XML_Write_AsWideString());
  for (const char* kind : {"Guide", "Double"}) {
    TxQELApplicationConnection out;
    sizing::WriteSysPar(out, sizing::ReadSysPar(r, kind), kind);
    std::vector<std::string> names;
    for (const auto& n : out.OutputApplicationNode().Child("SysPar").Children()) names.push_back(n.Name());
    std::vector<std::string> want = {"Pressure_In", "MassLoad_In", "Friction_In", "Thrust_In", "Angle"};
    if (std::string(kind) == "Guide") want.push_back("RadialAngle");
    for (const char* n : {"Time_In", "Stroke_In", "TubeLength1", "TubeLength2", "Direction", "Bidirectional"})
      want.push_back(n);
    if (std::string(kind) == "Guide")
      for (const char* n : {"Mass_LX", "Mass_LY", "Mass_LZ", "Force3_X", "Force3_Y", "Force3_Z", "Force3_LX",
                            "Force3_LY", "Force3_LZ"})
        want.push_back(n);
    EXPECT_EQ(names, want) << kind;
    if (std::string(kind) == "Guide") {
      EXPECT_EQ(out.OutputApplicationNode().Child("SysPar").Child("Mass_LX").Attr(kUnitValue), "0.25");
    }
  }
}

}  // namespace
}  // namespace xqel::test
