// The single-acting and rotary sizing services on the sample's sizing tables:
// limits, simulations, C values, system parameters, selections and the main
// controls, called by name as the routers and pages call them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "framework/Document.h"
#include "framework/Settings.h"
#include "sizing/engines/SimuSingle.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "tests/sizing/SizingFixture.h"

namespace xqel::test {
namespace {

double Number(const TxQELApplicationConnection& a, const std::string& path) {
  return xQELStrToExtendedS(Value(a, path), std::nan(""));
}

// A request with the case in its elements, as the pages send it.
std::string PageRequest(const Units& top, const Units& sysPar, const Units& selected = {}) {
  TxQELApplicationConnection c;
  c.Set_xQELSessionID("S1");
  c.Set_xQELLanguage("DE");
  c.Set_xQELRuntimeModus("Offline");
  for (const auto& [n, v] : top) c.XML_Write_ApplicationUnitWStr(n, v);
  c.XML_Write_ApplicationTagStart("SysPar", true);
  for (const auto& [n, v] : sysPar) c.XML_Write_ApplicationUnitWStr(n, v);
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStart("SelectedComponents", true);
  for (const auto& [n, v] : selected) c.XML_Write_ApplicationUnitWStr(n, v);
  c.XML_Write_ApplicationTagStop();
  return c.XML_Write_AsWideString();
}

// KZ-16 pushing 0.5 kg over its 10 mm with a 3/2 valve and 4 mm tubes.
Units SingleCase() {
  return {{"CylPartNo", "1540101"},   {"ValvePartNo", "2610201"},   {"SilencerPartNo", "2640101"},
          {"Tube1PartNo", "3820102"}, {"Tube1FittingL", "3710110"}, {"Tube1FittingR", "3710110"},
          {"Tube2PartNo", "3820102"}, {"Tube2FittingL", "3710110"}, {"Tube2FittingR", "3710110"},
          {"Pressure_In", "600000"},  {"MassLoad_In", "0.5"},       {"Stroke_In", "0.01"},
          {"Time_In", "0.2"},         {"TubeLength1", "1"},         {"TubeLength2", "1"},
          {"Direction", "1"},         {"Drueckend", "True"}};
}

// The swivel drive DRV-16 turning 0.01 kg*m^2 through pi in 1 s.
Units RotaryCase() {
  return {{"CylPartNo", "1560102"},   {"ValvePartNo", "2610101"},   {"SilencerPartNo", "2640101"},
          {"Tube1PartNo", "3820102"}, {"Tube1FittingL", "3710110"}, {"Tube1FittingR", "3710110"},
          {"Tube2PartNo", "3820102"}, {"Tube2FittingL", "3710110"}, {"Tube2FittingR", "3710110"},
          {"Pressure_In", "600000"},  {"MassLoad_In", "0"},         {"JMassLoad_In", "0.001"},
          {"StartAngle", "0"},        {"EndAngle", "3.14159265358979"}, {"Time_In", "1"},
          {"TubeLength1", "1"},       {"TubeLength2", "1"}};
}

// The components a main control chose, as the page sends them back.
Units ChosenParts(const TxQELApplicationConnection& a) {
  Units parts;
  for (const char* n : {"CylPartNo", "ValvePartNo", "FlowValvePartNo", "SilencerPartNo", "Tube1PartNo",
                        "Tube1FittingL", "Tube1FittingR", "Tube2PartNo", "Tube2FittingL", "Tube2FittingR"})
    parts.emplace_back(n, Value(a, std::string("SelectedComponents/") + n));
  return parts;
}

class Families : public SizingFixture {
 protected:
  void SetUp() override {
    SizingFixture::SetUp();
    for (const char* s : {"DVLSMainControl", "DVLRMainControl"})
      inst_.WriteFile(std::string("settings/") + s + ".xml",
                      "<xQELSettings><xDimvaloEngine>xDimvalo</xDimvaloEngine></xQELSettings>");
    SettingsCacheClear();
  }
  void Run(const std::string& service, const Units& units, TxQELApplicationConnection& a) {
    Call(service, Request(units), a);
  }
};

// ---- limits ------------------------------------------------------------------

TEST_F(Families, SingleActingLimitsOfTheExampleCase) {
  TxQELApplicationConnection a;
  Run("DVLSCylLimits",
      {{"Thrust_In", "0"}, {"MassLoad_In", "10"}, {"Angle", "0"}, {"Friction_In", "0"}, {"Stroke_In", "0.2"},
       {"Time_In", "1"}, {"Pressure_In", "600000"}, {"Direction", "1"}},
      a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_NEAR(Number(a, "SCylLimit/dStrokeMin_MM"), 199.8, 1e-9);
  EXPECT_NEAR(Number(a, "SCylLimit/dP_Max_bar"), 6, 1e-9);
  EXPECT_NEAR(Number(a, "SCylLimit/dC_MinFactor"), 609.90, 0.005);
  EXPECT_EQ(Number(a, "SCylLimit/dForce4Holding"), 0);
  EXPECT_NEAR(Number(a, "SCylLimit/dForce4Moving"), 5.96133, 1e-5);
  // The five units in their order.
  auto units = a.XML_Read_ApplicationDOMNodes("SCylLimit/*");
  ASSERT_EQ(units.size(), 5u);
  EXPECT_EQ(units[0].Name(), "dStrokeMin_MM");
  EXPECT_EQ(units[4].Name(), "dForce4Moving");
}

TEST_F(Families, SingleActingLimitsClampAPullingLoadAndRefuseAZeroTime) {
  // A load hanging on a vertical drive pulls in the moving direction.
  TxQELApplicationConnection a;
  Run("DVLSCylLimits",
      {{"MassLoad_In", "10"}, {"Angle", std::to_string(std::numbers::pi / 2)}, {"Stroke_In", "0.2"},
       {"Time_In", "1"}, {"Pressure_In", "600000"}, {"Direction", "1"}},
      a);
  EXPECT_EQ(Number(a, "SCylLimit/dForce4Holding"), 0);
  // 0.02 m g cos(90°) ~ 0 + 4 N of acceleration + the full 98.07 N of the weight.
  EXPECT_NEAR(Number(a, "SCylLimit/dForce4Moving"), 4 + 98.0665, 1e-3);

  TxQELApplicationConnection zero;
  Run("DVLSCylLimits", {{"Stroke_In", "0.2"}, {"Pressure_In", "600000"}}, zero);
  EXPECT_TRUE(zero.Get_ErrHas());
  EXPECT_FALSE(zero.XML_Read_ApplicationDOMNode("SCylLimit"));
}

Units RotaryLimitCase() {
  return {{"Thrust_In", "0"}, {"Pressure_In", "600000"}, {"MassLoad_In", "1"}, {"Friction_In", "0"},
          {"Time_In", "1"},   {"Angle", "0"},            {"JMassLoad_In", "0.01"}, {"Distance", "0.1"},
          {"StartAngle", "0"}, {"EndAngle", std::to_string(std::numbers::pi)}, {"MassAngle", "0"}};
}

TEST_F(Families, RotaryLimitsOfTheExampleCase) {
  TxQELApplicationConnection a;
  Run("DVLRCylLimits", RotaryLimitCase(), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_NEAR(Number(a, "RCylLimit/dDzMin_MM"), 1.47568, 5e-6);
  EXPECT_NEAR(Number(a, "RCylLimit/dStrokeMin_MM"), 179.82, 1e-4);
  EXPECT_NEAR(Number(a, "RCylLimit/dP_Max_bar"), 6, 1e-9);
  EXPECT_NEAR(Number(a, "RCylLimit/dC_MinFactor"), 9580.26, 0.01);
}

TEST_F(Families, RotaryLimitsOnTheAxisAndWithoutTime) {
  // On the axis the weight does not count: max(|-T - e J|, |T|) + 0.1.
  TxQELApplicationConnection a;
  Run("DVLRCylLimits", With(RotaryLimitCase(), {{"Distance", "0"}, {"Thrust_In", "0.5"}}), a);
  const double e = 2 * std::numbers::pi;
  EXPECT_NEAR(Number(a, "RCylLimit/dDzMin_MM"), 600000 * (0.5 + e * 0.01 + 0.1) / (0.8 * 600000), 1e-5);
  // Swapped angles: the same swivel angle.
  TxQELApplicationConnection back;
  Run("DVLRCylLimits", With(RotaryLimitCase(), {{"StartAngle", std::to_string(std::numbers::pi)}, {"EndAngle", "0"}}),
      back);
  EXPECT_NEAR(Number(back, "RCylLimit/dStrokeMin_MM"), 179.82, 1e-4);
  TxQELApplicationConnection zero;
  Run("DVLRCylLimits", With(RotaryLimitCase(), {{"Time_In", "0"}}), zero);
  EXPECT_TRUE(zero.Get_ErrHas());
}

// ---- simulations -------------------------------------------------------------

TEST_F(Families, PushingFlagFollowsDirectionAndAction) {
  // Direction 1 with a pushing cylinder and direction 0 with a pulling one
  // both run the pressurised stroke (the chamber fills from ambient); the
  // other two the spring's stroke (the chamber exhausts from supply).
  struct TCase {
    const char* direction;
    const char* push;
    bool pressurised;
  };
  const TCase cases[] = {{"1", "True", true}, {"0", "False", true}, {"1", "False", false}, {"0", "True", false}};
  for (const TCase& k : cases) {
    TxQELApplicationConnection a;
    Run("DVLSSimulation", With(SingleCase(), {{"Direction", k.direction}, {"Drueckend", k.push}}), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    auto rows = a.XML_Read_ApplicationDOMNodes("SimulationResult/Dynamic");
    ASSERT_GT(rows.size(), 2u);
    const double first = std::stod(rows[1].Attr("PressureIn"));
    const double last = std::stod(rows.back().Attr("PressureIn"));
    EXPECT_EQ(first < last, k.pressurised) << k.direction << " " << k.push << ": " << first << " -> " << last;
    EXPECT_GT(Number(a, "SimulationResult/TotalPosTime"), 0);
  }
}

TEST_F(Families, SingleActingSimulationDocument) {
  TxQELApplicationConnection a;
  Run("DVLSimulation", With(SingleCase(), {{"WebCylinderType", "Single"}}), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylinderType"), "Single");
  const long count = std::lround(Number(a, "SimulationResult/DynamicCount"));
  auto rows = a.XML_Read_ApplicationDOMNodes("SimulationResult/Dynamic");
  ASSERT_GT(count, 1);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
  for (const char* attr : {"Position", "Speed", "Acc", "PressureIn", "PressureOut"}) EXPECT_EQ(rows[0].Attr(attr), "0");
  // 16 mm piston over 10 mm and 1 m of 4 mm tube at 6 bar gauge: 0.0223 l.
  const double v = (std::numbers::pi / 4 * 0.016 * 0.016 * 0.01 + std::numbers::pi / 4 * 0.004 * 0.004) * 1000 *
                   701325 / 101325;
  EXPECT_NEAR(Number(a, "SimulationResult/AirConsumption"), v, 0.001);

  // A case out of range answers only the parameter error.
  TxQELApplicationConnection bad;
  Run("DVLSSimulation", With(SingleCase(), {{"Time_In", "0.05"}}), bad);
  EXPECT_EQ(Value(bad, "SysPar/ParameterError/Message"), "!!!!!!!!Values of System Parameter out of Range!");
  EXPECT_FALSE(bad.XML_Read_ApplicationDOMNode("SimulationResult"));
}

// A single-acting cylinder fills the chamber it has, whichever of its two
// strokes is sized: a pushing one (-D) its full bore, also when its class
// begins with "S2" (which only the double-acting engine reads); a pulling one
// (-Z) the ring beside its rod. One stroke at 4 bar with 1 m of 4 mm tube.
TEST_F(Families, SingleActingAirIsItsOwnChamberOnEitherStroke) {
  // EZ-20-10-D given a class of a rod through both ends.
  Execute(Catalog(), "UPDATE DV_DRIVES SET SCLASSCYL_ = 'S2B' WHERE PARTNO_ = '1580114'", {});
  struct TCase {
    const char* partNo;
    const char* type;
    double stroke, bore, rod;  // m, mm, mm
    bool pushes, ring;
  };
  const TCase cases[] = {{"1580113", "EZ-16-50-D", 0.05, 16, 6, true, false},
                         {"1580128", "EZ-50-100-D", 0.1, 50, 20, true, false},
                         {"1580210", "EZ-20-10-Z", 0.01, 20, 8, false, true},
                         {"1580114", "EZ-20-10-D of class S2B", 0.01, 20, 8, true, false}};
  for (const TCase& k : cases) {
    const double bore = k.bore / 1000, rod = k.ring ? k.rod / 1000 : 0;
    const double litres = (std::numbers::pi / 4 * (bore * bore - rod * rod) * k.stroke +
                           std::numbers::pi / 4 * 0.004 * 0.004) * 1000 * 501325 / 101325;
    for (const char* direction : {"1", "0"}) {
      SCOPED_TRACE(std::string(k.type) + " direction " + direction);
      TxQELApplicationConnection a;
      Run("DVLSSimulation",
          With(SingleCase(), {{"CylPartNo", k.partNo}, {"Stroke_In", std::to_string(k.stroke)},
                              {"Pressure_In", "400000"}, {"Time_In", "1"}, {"Direction", direction},
                              {"Drueckend", k.pushes ? "True" : "False"}}),
          a);
      ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
      EXPECT_NEAR(Number(a, "SimulationResult/AirConsumption"), litres, 0.0006);
    }
  }
}

TEST_F(Families, RotarySimulationRowsDirectionAndRange) {
  TxQELApplicationConnection a;
  Run("DVLRSimulation", RotaryCase(), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  const double forward = Number(a, "SimulationResult/TotalPosTime");
  EXPECT_GT(forward, 0);
  EXPECT_GE(a.XML_Read_ApplicationDOMNodes("SimulationResult/Dynamic").size(), 1u);

  // Without rows: the same results, DynamicCount, no Dynamic element.
  TxQELApplicationConnection scalar;
  Run("DVLRSimulation", With(RotaryCase(), {{"NeedDynaResult", "FALSE"}}), scalar);
  EXPECT_EQ(Number(scalar, "SimulationResult/TotalPosTime"), forward);
  EXPECT_TRUE(scalar.XML_Read_ApplicationDOMNodes("SimulationResult/Dynamic").empty());
  EXPECT_EQ(Value(scalar, "SimulationResult/DynamicCount"), Value(a, "SimulationResult/DynamicCount"));

  // The swivel back runs too; equal angles are no swivel and out of range.
  TxQELApplicationConnection back;
  Run("DVLRSimulation", With(RotaryCase(), {{"StartAngle", "3.14159265358979"}, {"EndAngle", "0"}}), back);
  EXPECT_TRUE(back.XML_Read_ApplicationDOMNode("SimulationResult")) << back.Get_Err().Text;
  TxQELApplicationConnection none;
  Run("DVLRSimulation", With(RotaryCase(), {{"EndAngle", "0"}}), none);
  EXPECT_EQ(Value(none, "SysPar/ParameterError/Message"), "!!!!!!!!Values of System Parameter out of Range!");
}

TEST_F(Families, RotaryAirConsumptionIsTheSweptVolumeOfItsVanes) {
  // Effective area (mm²) along the arc of the lever radius over the swivel
  // angle, and 1 m of the 4 mm working tube, filled at 6 bar.
  struct Case {
    const char* drive;
    double area, radius, angle;
  };
  const Case cases[] = {
      {"1560102", 200e-6, 0.010, std::numbers::pi},            // DRV-16-180-P, 180°
      {"1560102", 200e-6, 0.010, 2 * std::numbers::pi / 3},    // DRV-16-180-P, 120°
      {"1560202", 420e-6, 0.016, std::numbers::pi},            // SWM-25-180-AY, 180°
  };
  const double tube = std::numbers::pi / 4 * 0.004 * 0.004;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.drive) + " " + std::to_string(k.angle));
    TxQELApplicationConnection a;
    Run("DVLRSimulation", With(RotaryCase(), {{"CylPartNo", k.drive}, {"EndAngle", std::to_string(k.angle)}}), a);
    ASSERT_TRUE(a.XML_Read_ApplicationDOMNode("SimulationResult")) << a.Get_Err().Text;
    const double litres = (k.area * k.radius * k.angle + tube) * 1000 * 701325 / 101325;
    EXPECT_NEAR(Number(a, "SimulationResult/AirConsumption"), litres, 0.001);
  }
  // SWM-25 over 180°: 0.146 l of the vanes and 0.087 l of the tube.
  TxQELApplicationConnection swm;
  Run("DVLRSimulation", With(RotaryCase(), {{"CylPartNo", "1560202"}}), swm);
  EXPECT_EQ(Value(swm, "SimulationResult/AirConsumption"), "0.233");
}

// One stroke of a single-acting cylinder by a plain fixed-step model of its
// own: one chamber (the full bore of a pushing cylinder, the rod side of a
// pulling one) filled from the supply or emptied to the air through the
// line conductance c; the spring, fully compressed (fMax, N) at the end of
// the pressurised stroke, loses k N per mm back. Friction as the engines
// take it: static 15 %, sliding 5 % of the driving force, and a part that
// grows with the speed (100 N per m/s, from 0.2 m/s on 44.7 N times the
// root of the speed).
struct PlainStroke {
  double time = 0, endSpeed = 0;
};

PlainStroke PlainSingleStroke(double bore, double rod, bool pulling, double stroke, double fMax, double kNmm,
                              double mass, double supply, double c, bool pressurised) {
  constexpr double P0 = 101325, RT = 287.0 * 293.0, b = 0.2;
  auto flow = [&](double p1, double p2) {  // kg/s from p1 to p2, absolute
    const double r = p2 / p1;
    if (r > 0.999) return 0.0;
    const double q = r <= b ? 0 : (r - b) / (1 - b);
    return 1.189 * c * p1 * std::sqrt(1 - q * q);
  };
  const double area = std::numbers::pi / 4 * (bore * bore - (pulling ? rod * rod : 0));
  const double dead = 0.1 * stroke;
  const double drive = pressurised ? supply * area : fMax;
  const double stick = 0.15 * drive + 0.02 * mass * 9.80665, slide = 0.05 * drive;
  auto spring = [&](double travelByAir) { return std::max(0.0, fMax - kNmm * 1000 * (stroke - travelByAir)); };
  // y: travel, speed, chamber pressure (gauge).
  auto rates = [&](const std::array<double, 3>& y) {
    const double x = y[0], v = y[1], p = y[2];
    const double force = pressurised ? area * p - spring(x) : spring(stroke - x) - area * p;
    double acc = 0;
    if (v > 0.001) acc = (force - (v < 0.2 ? 100 * v : 44.7 * std::sqrt(v)) - slide) / mass;
    else if (force > stick) acc = (force - stick) / mass;
    const double dp = pressurised
                          ? 1.4 * (RT * flow(supply + P0, p + P0) - (p + P0) * v * area) / ((x + dead) * area)
                          : 1.4 * (-RT * flow(p + P0, P0) + (p + P0) * v * area) / ((stroke - x + dead) * area);
    return std::array<double, 3>{v, acc, dp};
  };
  std::array<double, 3> y{0, 0, pressurised ? 0.0 : supply};
  const double h = 2e-6;
  double t = 0;
  while (stroke - y[0] >= 0.001 && t < 5) {
    auto at = [&](const std::array<double, 3>& k, double f) {
      return std::array<double, 3>{y[0] + f * k[0], y[1] + f * k[1], y[2] + f * k[2]};
    };
    const auto k1 = rates(y), k2 = rates(at(k1, h / 2)), k3 = rates(at(k2, h / 2)), k4 = rates(at(k3, h));
    for (int i = 0; i < 3; ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    y[1] = std::max(0.0, y[1]);
    t += h;
  }
  return {t, y[1]};
}

TEST_F(Families, SingleActingStrokesAgreeWithAPlainModelOfChamberAndSpring) {
  // EZ-25-50-D pushes and EZ-25-50-Z pulls 3 kg at 7 bar, each stroke by
  // air and by spring, through an open line and through a throttled one.
  struct Case {
    const char* partNo;
    bool pulling, pressurised;
    double c;
  };
  const Case cases[] = {
      {"1580119", false, true, 1e-8}, {"1580119", false, false, 1e-8}, {"1580119", false, true, 0.2e-8},
      {"1580119", false, false, 0.2e-8}, {"1580206", true, true, 1e-8}, {"1580206", true, false, 1e-8},
      {"1580206", true, true, 0.2e-8}, {"1580206", true, false, 0.2e-8},
  };
  TxDimvaloCompDat loader(Connection());
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.partNo) + (k.pressurised ? " by air" : " by spring") + " C " + std::to_string(k.c));
    // The catalogue's own figures: bore and rod in mm, the spring in N and N/mm.
    TxQELCustomDataSet row;
    xqel::Query(Catalog(), "SELECT DZ_, DS_, SPRINGFMAX_, SPRINGK_ FROM DV_DRIVES WHERE PARTNO_ = ?", {k.partNo}, row);
    ASSERT_FALSE(row.IsEmpty());
    TCylDat cyl;
    ASSERT_TRUE(loader.LoadCylinder(k.partNo, cyl, 0.05));
    TSysParData s;
    s.Stroke_In = 0.05;
    s.Pressure_In = 700000;
    s.MassLoad_In = 3;
    s.Time_In = 0.5;
    s.Drueckend = !k.pulling;
    // The air pushes a pushing cylinder out and pulls a pulling one in.
    s.Direction = k.pressurised != k.pulling ? 1 : 0;
    TSimuSingle e;
    TSimuParameters p;
    e.SetupParameters(p, cyl, s);
    p.SupplyC = p.ExhaustC = k.c;
    const double time = e.Simulate(p, k.pressurised ? 1 : 0, s.Time_In, 0.01, cyl.SpringFMax, cyl.SpringK, 0);

    const PlainStroke plain =
        PlainSingleStroke(row.FieldByName("DZ_").AsFloat() / 1000, row.FieldByName("DS_").AsFloat() / 1000,
                          k.pulling, 0.05, row.FieldByName("SPRINGFMAX_").AsFloat(),
                          row.FieldByName("SPRINGK_").AsFloat(), p.MovedMass, 700000, k.c, k.pressurised);
    EXPECT_NEAR(time / plain.time, 1, 0.06) << time << " s against " << plain.time << " s";
    EXPECT_NEAR(e.EmpactSpeed / plain.endSpeed, 1, 0.1) << e.EmpactSpeed << " m/s against " << plain.endSpeed;
  }
}

// ---- C values ------------------------------------------------------------------

TEST_F(Families, CValueSearchFindsTheConductanceForTheWantedTime) {
  const Units units = {{"Stroke_In", "0.01"}, {"MassLoad_In", "0.5"}, {"Pressure_In", "600000"},
                       {"Time_In", "0.2"},    {"Direction", "1"},     {"CylPartNo", "1540101"},
                       {"ActionPush", "True"}};
  TxQELApplicationConnection a;
  Run("DVLSCValues", units, a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  const double c = Number(a, "TheoryValues/CValues");
  ASSERT_GT(c, 0);
  // The stroke on a line of that conductance takes the wanted time.
  TxDimvaloCompDat loader(Connection());
  TCylDat cyl;
  ASSERT_TRUE(loader.LoadCylinder("1540101", cyl, 0.01));
  TSysParData s;
  s.Stroke_In = 0.01;
  s.MassLoad_In = 0.5;
  s.Pressure_In = 600000;
  s.Time_In = 0.2;
  s.Direction = 1;
  TSimuSingle engine;
  TSimuParameters p;
  engine.SetupParameters(p, cyl, s);
  p.SupplyC = c;
  p.ExhaustC = c;
  engine.Simulate(p, 1, 0.2, 0.01, cyl.SpringFMax, cyl.SpringK, 0.006);
  EXPECT_NEAR(engine.TotalPosTime, 0.2, 0.2 * 0.05);

  // A slower wanted time needs a smaller conductance.
  TxQELApplicationConnection slow;
  Run("DVLSCValues", With(units, {{"Time_In", "0.5"}}), slow);
  EXPECT_LT(Number(slow, "TheoryValues/CValues"), c);
}

TEST_F(Families, CValuesOfAnUnknownCylinderAnswerTheMassError) {
  TxQELApplicationConnection a;
  Run("DVLSCValues", {{"Stroke_In", "0.01"}, {"Time_In", "0.2"}, {"Pressure_In", "600000"}, {"CylPartNo", "999"}}, a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_Text("Message"), "!!!!!MassError, Floating point division by zero!");
  EXPECT_EQ(Value(a, "TheoryValues/CValues"), "");
}

// ---- system parameters -----------------------------------------------------------

TEST_F(Families, SingleActingDirectionsOfANode) {
  auto ask = [&](const std::string& node, const std::string& push) {
    TxQELApplicationConnection a;
    Call("DVLSysparameter",
         PageRequest({{"WebCylinderType", "Single"}, {"DVTreeNodeID", node}},
                     {{"Stroke_In", "0.01"}, {"Drueckend", push}}),
         a);
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    return std::pair{a.XML_Read_ApplicationUnitWStr("WSPushPull"), Value(a, "SysPar/Drueckend")};
  };
  // The root: both, no data access; the compact node has a pushing and a pulling one.
  EXPECT_EQ(ask("N_010000", "True").first, "E");
  auto both = ask("N_010201", "False");
  EXPECT_EQ(both.first, "E");
  EXPECT_EQ(both.second, JBoolToString(false));
  // Once the pushing one has moved to a node of double-acting drives, the
  // node's drives all pull and that node's single-acting one pushes.
  xqel::Execute(Catalog(), "UPDATE DV_DRIVES SET TREENODE_ = 'N_010301;' WHERE PARTNO_ = '1540101'", {});
  auto pulling = ask("N_010201", "True");
  EXPECT_EQ(pulling.first, "DOFF");
  EXPECT_EQ(pulling.second, JBoolToString(false));
  auto pushing = ask("N_010301", "False");
  EXPECT_EQ(pushing.first, "DON");
  EXPECT_EQ(pushing.second, JBoolToString(true));
}

TEST_F(Families, SingleActingStrokeProposal) {
  // No stroke: half the longest single-acting stroke of the node (20 mm), at most 10 mm.
  TxQELApplicationConnection a;
  Call("DVLSSysParameter", PageRequest({{"DVTreeNodeID", "N_010201"}}, {{"Time_In", "1"}}), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_NEAR(Number(a, "SysPar/Stroke_In"), 0.01, 1e-12);
  EXPECT_NEAR(Number(a, "SysPar/Time_In"), 0.2, 1e-12);
  EXPECT_NEAR(Number(a, "SysPar/Stroke_Max"), 0.02, 1e-12);
  // Without SysPar the stroke defaults to 10 mm: no proposal.
  TxQELApplicationConnection plain;
  Run("DVLSSysParameter", {{"DVTreeNodeID", "N_010201"}, {"Time_In", "0.7"}}, plain);
  EXPECT_NEAR(Number(plain, "SysPar/Time_In"), 0.7, 1e-12);
  EXPECT_EQ(Number(plain, "SysPar/Stroke_Max"), 0);
}

TEST_F(Families, RotarySystemParametersAnswerTheirDefaults) {
  TxQELApplicationConnection a;
  Call("DVLSysparameter", PageRequest({{"WebCylinderType", "Rotary"}}, {{"MassLoad_In", "-2"}}), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_NEAR(Number(a, "SysPar/EndAngle"), std::numbers::pi, 1e-12);
  EXPECT_EQ(Number(a, "SysPar/MassLoad_In"), -2);  // as it came
  EXPECT_EQ(Value(a, "SysPar/Direction"), "1");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVTreeNodeID"), "N_010500");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SXTSystemParameter"), "DVWebSysParameter\\xQELRotary.sxt");
}

// ---- selections --------------------------------------------------------------------

std::vector<std::string> ListedParts(const TxQELApplicationConnection& a) {
  std::vector<std::string> out;
  for (const auto& row : a.XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ReturnData']/DATAPACKET/ROWDATA/ROW"))
    out.push_back(row.Attr("PARTNO_"));
  return out;
}

Units SingleSelection(const std::string& push, const std::string& direction = "1") {
  return {{"Stroke_In", "0.01"}, {"MassLoad_In", "0.5"}, {"Pressure_In", "600000"}, {"Time_In", "0.2"},
          {"Direction", direction}, {"Drueckend", push}};
}

TEST_F(Families, SingleActingSelectionListsByAction) {
  for (const auto& [push, expected] : {std::pair{"True", "1540101"}, std::pair{"False", "1540102"}}) {
    TxQELApplicationConnection a;
    Call("DVLCylinder",
         PageRequest({{"WebCylinderType", "Single"}, {"SenderServiceName", "DVWebCylSelection"},
                      {"DVTreeNodeID", "N_010201"}},
                     SingleSelection(push)),
         a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(ListedParts(a), std::vector<std::string>{expected}) << push;
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("RecordCount"), "1");
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SXTCylinder"), "DVWebCylSelection\\xQELSingle.sxt");
    EXPECT_EQ(Value(a, "SysPar/Drueckend"), JBoolToString(std::string(push) == "True"));
  }
}

TEST_F(Families, SingleActingSelectionNamesTheLimitThatLeavesNoCylinder) {
  struct Case {
    const char* what;
    Units sysPar, page;
    const char* node;
    const char* reason;  // empty: cylinders are listed
    const char* wanted;
    const char* limit;
  };
  auto job = [](const char* stroke, const char* mass, const char* push, Units more = {}) {
    Units u = {{"Stroke_In", stroke}, {"MassLoad_In", mass}, {"Pressure_In", "600000"}, {"Time_In", "0.2"},
               {"Direction", "1"},    {"Drueckend", push}};
    for (const auto& [n, v] : more)
      for (auto& unit : u)
        if (unit.first == n) unit.second = v;
    return u;
  };
  const Case cases[] = {
      {"fits", job("0.025", "1", "True"), {}, "N_010000", "", "", ""},
      {"stroke above the longest pushing one", job("0.2", "20", "True"), {}, "N_010000", "~NoFitStroke", "200", "100"},
      {"stroke above the longest pulling one", job("0.2", "20", "False"), {}, "N_010000", "~NoFitStroke", "200", "50"},
      {"pressure above the cylinders'", job("0.025", "1", "True", {{"Pressure_In", "1100000"}}), {}, "N_010000",
       "~NoFitPressure", "11", "10"},
      // 100 mm in 0.1 s needs a flow factor of 3049.49; the fastest 100 mm cylinder has 1800.
      {"time too short", job("0.1", "1", "True", {{"Time_In", "0.1"}}), {}, "N_010000", "~NoFitTime", "0.1", "0.17"},
      // 0.02 x 2000 x g + 2000 x 2 x 0.025 / 0.2^2 = 2892.27 N against 0.4712 x 50^2 - 75 N.
      {"air force of the largest bore", job("0.025", "2000", "True"), {}, "N_010000", "~NoFitForce", "2892.3",
       "1103"},
      // Pulling, the spring moves the load: 144.61 N against the strongest pulling spring.
      {"spring too weak", job("0.025", "100", "False"), {}, "N_010000", "~NoFitSpring", "144.7", "50"},
      {"no single-acting cylinder in the node", job("0.025", "1", "True"), {}, "N_010302", "~NoFitAction", "", ""},
      {"no cylinder of exactly the stroke", job("0.03", "1", "True"), {{"ExactStroke", "ON"}}, "N_010000",
       "~NoFitExactStroke", "30", "100"},
      {"a filter", job("0.025", "1", "True"), {{"NonRotate", "ON"}}, "N_010000", "~NoFitFilter", "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TxQELApplicationConnection c;
    c.Set_xQELSessionID("S1");
    c.Set_xQELLanguage("ENGB");
    c.XML_Write_ApplicationUnitWStr("SenderServiceName", "DVWebCylSelection");
    c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", k.node);
    c.XML_Write_ApplicationTagStart("SysPar", true);
    for (const auto& [n, v] : k.sysPar) c.XML_Write_ApplicationUnitWStr(n, v);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("PageDisplayControl", true);
    for (const auto& [n, v] : k.page) c.XML_Write_ApplicationUnitWStr(n, v);
    c.XML_Write_ApplicationTagStop();
    TxQELApplicationConnection a;
    Call("DVLSCylinder", c.XML_Write_AsWideString(), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    if (std::string(k.reason).empty()) {
      EXPECT_FALSE(ListedParts(a).empty());
      EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("NoFit"));
      continue;
    }
    EXPECT_TRUE(ListedParts(a).empty());
    EXPECT_EQ(Value(a, "NoFit/Reason"), k.reason);
    EXPECT_EQ(Value(a, "NoFit/Wanted"), k.wanted);
    EXPECT_EQ(Value(a, "NoFit/Limit"), k.limit);
    // The page gets the reason's text with the others.
    EXPECT_NE(a.XML_Read_ApplicationUnitWStr("DVTranslateStrings").find(std::string("DIMVALO;") + k.reason + ";"),
              std::string::npos);
  }
}

TEST_F(Families, SingleActingSelectionBindsWhatThePageTyped) {
  // A search text with a quote is a value, not part of the statement.
  TxQELApplicationConnection a;
  TxQELApplicationConnection r;
  Call("DVLSCylinder",
       PageRequest({{"SenderServiceName", "DVWebCylSelection"}, {"DVTreeNodeID", "N_010201"}},
                   SingleSelection("True")),
       a);
  ASSERT_EQ(ListedParts(a).size(), 1u);
  {
    TxQELApplicationConnection c;
    c.Set_xQELSessionID("S1");
    c.XML_Write_ApplicationUnitWStr("SenderServiceName", "DVWebCylSelection");
    c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", "N_010201");
    c.XML_Write_ApplicationTagStart("SysPar", true);
    for (const auto& [n, v] : SingleSelection("True")) c.XML_Write_ApplicationUnitWStr(n, v);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("PageDisplayControl", true);
    c.XML_Write_ApplicationUnitWStr("SearchTypeCode", "KZ' OR '1'='1");
    c.XML_Write_ApplicationUnitWStr("DoubleEP", "ON");
    c.XML_Write_ApplicationTagStop();
    Call("DVLSCylinder", c.XML_Write_AsWideString(), r);
  }
  ASSERT_FALSE(r.Get_ErrHas()) << r.Get_Err().Text;
  EXPECT_TRUE(ListedParts(r).empty());
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStr("RecordCount"), "0");
  EXPECT_EQ(Value(r, "PageDisplayControl/DoubleEP"), "ON");
  EXPECT_EQ(Value(r, "PageDisplayControl/SearchTypeCode"), "KZ' OR '1'='1");  // shown as it was searched

  // A typed part number that reaches the limits is accepted by itself.
  TxQELApplicationConnection typed;
  Call("DVLSCylinder",
       PageRequest({{"SenderServiceName", "DVWebCylSelection"}, {"DVCylPartNo", "1540101;X;10"}},
                   SingleSelection("True")),
       typed);
  EXPECT_EQ(typed.XML_Read_ApplicationUnitWStr("SXTJumpAway"), "Yes");
  EXPECT_EQ(typed.XML_Read_ApplicationUnitWStr("DVCylPartNo"), "1540101");
  EXPECT_FALSE(typed.XML_Read_ApplicationDOMNode("xQELDataset[@Name='ReturnData']"));
}

// The parts list's way back to the cylinders posts the case as plain units at
// the top: a pulling case stays pulling.
TEST_F(Families, SingleActingSelectionReadsThePushOrPullOfAPagesForm) {
  for (const auto& [push, wanted] : std::vector<std::pair<const char*, std::vector<std::string>>>{
           {"0", {"1580209", "1580210", "1580211"}}, {"1", {"1540101", "1580102", "1580106", "1580109", "1580111",
                                                            "1580114", "1580117"}}}) {
    TxQELApplicationConnection c;
    c.Set_xQELSessionID("S1");
    c.Set_xQELLanguage("ENGB");
    for (const auto& [n, v] : Units{{"SenderServiceName", "DVWebPartsList"}, {"Stroke_In", "0.01"},
                                    {"MassLoad_In", "1"}, {"Pressure_In", "600000"}, {"Time_In", "0.2"},
                                    {"Direction", "1"}, {"Drueckend", push}})
      c.XML_Write_ApplicationUnitWStr(n, v);
    TxQELApplicationConnection a;
    Call("DVLSCylinder", c.XML_Write_AsWideString(), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    auto listed = ListedParts(a);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, wanted) << "Drueckend " << push;
  }
}

TEST_F(Families, RotarySelectionListsTheDrivesThatReachTheLimits) {
  TxQELApplicationConnection a;
  Call("DVLCylinder",
       PageRequest({{"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebCylSelection"}},
                   {{"MassLoad_In", "0"}, {"JMassLoad_In", "0.01"}, {"Time_In", "1"}}),
       a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  // pi in 1 s needs a flow factor of 9580; 0.01 kg*m^2 leaves out DRV-12 (40) and
  // the 270° drive has room; all turn at least 179.82°.
  const auto listed = ListedParts(a);
  EXPECT_EQ(listed, (std::vector<std::string>{"1560102", "1560103", "1560201", "1560202"}));
  EXPECT_NEAR(Number(a, "SysPar/Stroke_In"), std::numbers::pi, 1e-9);
  EXPECT_GT(Number(a, "PageDisplayControl/MassAt6Bar"), 0);
  EXPECT_EQ(a.XML_Read_ApplicationDOMNodes("AvailWelleType/WelleType").size(), 2u);
  // "ELA" and "QQR"; no "None" row in the sample.
  EXPECT_EQ(a.XML_Read_ApplicationDOMNodes("AvailEndQQR/EndQQR").size(), 2u);

  // A repeat accuracy keeps the drives at most that coarse.
  TxQELApplicationConnection c;
  c.Set_xQELSessionID("S1");
  c.XML_Write_ApplicationUnitWStr("SenderServiceName", "DVWebCylSelection");
  c.XML_Write_ApplicationTagStart("SysPar", true);
  c.XML_Write_ApplicationUnitWStr("JMassLoad_In", "0.01");
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStart("PageDisplayControl", true);
  c.XML_Write_ApplicationUnitWStr("SelectedRepeatTime", "0.05");
  c.XML_Write_ApplicationUnitWStr("SearchPartNo", "15602");
  c.XML_Write_ApplicationTagStop();
  TxQELApplicationConnection fine;
  Call("DVLRCylinder", c.XML_Write_AsWideString(), fine);
  EXPECT_EQ(ListedParts(fine), (std::vector<std::string>{"1560201", "1560202"}));
  EXPECT_EQ(Value(fine, "PageDisplayControl/SearchPartNo"), "15602");
}

// ---- main controls ---------------------------------------------------------------

TEST_F(Families, SingleActingMainControlChoosesAndSimulates) {
  // The cylinder page: default components for KZ-16.
  TxQELApplicationConnection a;
  Call("DVLMainControl",
       PageRequest({{"WebCylinderType", "Single"}, {"SenderServiceName", "DVWebCylSelection"}},
                   {{"Stroke_In", "0.01"}, {"MassLoad_In", "0.5"}, {"Time_In", "0.2"}, {"Drueckend", "True"}},
                   {{"CylPartNo", "1540101"}}),
       a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylinderType"), "Single");
  const std::string valve = Value(a, "SelectedComponents/ValvePartNo");
  EXPECT_EQ(valve.substr(0, 5), "26102") << valve;  // a 3/2 valve
  EXPECT_EQ(Value(a, "SelectedComponents/CylType"), "KZ-16-10-A");
  EXPECT_NE(a.XML_Read_ApplicationUnitWStr("ErrorMessage").find("~P4Err5;"), std::string::npos);
  EXPECT_EQ(Value(a, "SysPar/Drueckend"), JBoolToString(true));

  // The main page simulates on the kept components.
  const Units kept = ChosenParts(a);
  TxQELApplicationConnection sim;
  Call("DVLMainControl",
       PageRequest({{"WebCylinderType", "Single"}, {"SenderServiceName", "DVWebMainControl"},
                    {"Reselection", "TRUE"}, {"NeedSimulation", "TRUE"},
                    {"FCValveSetting", a.XML_Read_ApplicationUnitWStr("FCValveSetting")}},
                   {{"Stroke_In", "0.01"}, {"MassLoad_In", "0.5"}, {"Time_In", "0.2"}, {"Drueckend", "True"}}, kept),
       sim);
  ASSERT_FALSE(sim.XML_Read_ApplicationDOMNode("SimuException")) << sim.XML_Write_AsWideString();
  const double t = Number(sim, "SimulationResult/TotalPosTime");
  EXPECT_GT(t, 0);
  EXPECT_LT(t, 2);
  EXPECT_FALSE(sim.XML_Read_ApplicationDOMNode("SimulationResult/Dynamic"));
  EXPECT_EQ(sim.XML_Read_ApplicationUnitWStr("SimuEngine"), "");  // the local path names no engine
}

TEST_F(Families, RotaryMainControlChoosesSimulatesAndAnswersTheGeometry) {
  const Units sysPar = {{"MassLoad_In", "0"}, {"JMassLoad_In", "0.001"}, {"Time_In", "1"}};
  TxQELApplicationConnection a;
  Call("DVLMainControl",
       PageRequest({{"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebCylSelection"}}, sysPar,
                   {{"CylPartNo", "1560201"}}),
       a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  ASSERT_FALSE(a.XML_Read_ApplicationDOMNode("ParameterError")) << a.XML_Write_AsWideString();
  EXPECT_NE(Value(a, "SelectedComponents/ValvePartNo"), "");
  // The swivel module with its built-in absorber: adjustable cushioning at 100 %.
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("RotaryType"), "Swivel");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("AbsorbIntern"), "TRUE");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("QQRSetting"), "100");
  // Impact radius half the stop radius; the absorber's 40 mm rod on it.
  EXPECT_NEAR(xQELStrToExtendedS(a.XML_Read_ApplicationUnitWStr("ImpactRadius"), 0), 0.08, 1e-12);
  EXPECT_NEAR(xQELStrToExtendedS(a.XML_Read_ApplicationUnitWStr("DampingAngle"), 0), 0.5, 1e-12);
  EXPECT_NEAR(xQELStrToExtendedS(a.XML_Read_ApplicationUnitWStr("TheEndAngle"), 0), std::numbers::pi / 2, 1e-9);
  EXPECT_NEAR(Number(a, "SysPar/Stroke_In"), std::numbers::pi, 1e-9);

  const Units kept = ChosenParts(a);
  TxQELApplicationConnection sim;
  Call("DVLMainControl",
       PageRequest({{"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebMainControl"},
                    {"Reselection", "TRUE"}, {"NeedSimulation", "TRUE"},
                    {"FCValveSetting", a.XML_Read_ApplicationUnitWStr("FCValveSetting")}},
                   sysPar, kept),
       sim);
  ASSERT_FALSE(sim.XML_Read_ApplicationDOMNode("SimuException")) << sim.XML_Write_AsWideString();
  EXPECT_EQ(sim.XML_Read_ApplicationUnitWStr("SimuEngine"), "xDimvalo");
  EXPECT_GT(Number(sim, "SimulationResult/TotalPosTime"), 0);
}

class TNoValveFinder : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection&) override {}
};
void NoValveFinder(const std::string& request, std::string& answer) {
  XML_Execute_System<TNoValveFinder>("DVFindValve", request, answer);
}

// DRV-16 swivelling 25°: SD-M8's 8 mm take 28.6° at its 16 mm stop radius,
// more than the whole swivel. The main control refuses the run with the
// reason, naming the absorber, instead of a result with a negative speed;
// a wider swivel runs.
TEST_F(Families, RotaryRunWhoseAbsorberTakesTheSwivelIsRefused) {
  for (const double degrees : {25.0, 60.0}) {
    SCOPED_TRACE(degrees);
    const Units sysPar = {{"MassLoad_In", "0"}, {"JMassLoad_In", "0.01"}, {"Time_In", "0.5"},
                          {"Pressure_In", "800000"}, {"StartAngle", "0"},
                          {"EndAngle", std::to_string(degrees * std::numbers::pi / 180)}};
    TxQELApplicationConnection chosen;
    Call("DVLMainControl",
         PageRequest({{"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebCylSelection"}}, sysPar,
                     {{"CylPartNo", "1560102"}}),
         chosen);
    TxQELApplicationConnection a;
    Call("DVLMainControl",
         PageRequest({{"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebMainControl"},
                      {"NeedSimulation", "TRUE"}, {"AbsorberCount", "1"},
                      {"FCValveSetting", chosen.XML_Read_ApplicationUnitWStr("FCValveSetting")}},
                     sysPar, With(ChosenParts(chosen), {{"AbsorberPartNo", "5930101"}})),
         a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    if (degrees < 28.6) {
      EXPECT_EQ(a.XML_Read_Text("InputError/Message/@Value"), "~InputErrAbsorberSwivel") << a.XML_Write_AsWideString();
      EXPECT_EQ(a.XML_Read_Text("InputError/Message/@PartNo"), "5930101");
      EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SimulationResult"));
      EXPECT_NE(a.XML_Read_ApplicationUnitWStr("DVTranslateStrings").find("~InputErrAbsorberSwivel;"),
                std::string::npos);
    } else {
      ASSERT_TRUE(a.XML_Read_ApplicationDOMNode("SimulationResult")) << a.XML_Write_AsWideString();
      EXPECT_GT(Number(a, "SimulationResult/AverageSpeed"), 0);
    }
  }
}

TEST_F(Families, RotaryEndEnergyIsJudgedAgainstTheDrivesOwnAndAnAbsorberTakesIt) {
  // A swivel of 120° at 6 bar: fast, its end energy is above what the drive
  // takes (DRV-16: 0.01 J) and the page says so, unless an absorber takes it;
  // the absorber's stroke stops the run before the end and lowers the
  // energy met. Slow, it is below and nothing is said.
  struct Case {
    const char* drive;
    const char* time;
    const char* absorber;
    bool tooHigh;
  };
  const Case cases[] = {
      {"1560102", "0.1", "", true},
      {"1560102", "0.1", "5930103", false},
      {"1560202", "30", "", false},
  };
  double withoutAbsorber = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.drive) + " in " + k.time + " s, absorber " + k.absorber);
    const Units sysPar = {{"MassLoad_In", "0"},  {"JMassLoad_In", "0.001"}, {"Time_In", k.time},
                          {"StartAngle", "0"}, {"EndAngle", std::to_string(2 * std::numbers::pi / 3)}};
    TxQELApplicationConnection chosen;
    Call("DVLMainControl",
         PageRequest({{"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebCylSelection"}}, sysPar,
                     {{"CylPartNo", k.drive}}),
         chosen);
    const Units parts = With(ChosenParts(chosen), {{"AbsorberPartNo", k.absorber}});
    TxQELApplicationConnection a;
    Call("DVLMainControl",
         PageRequest({{"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebMainControl"},
                      {"NeedSimulation", "TRUE"}, {"AbsorberCount", "1"},
                      {"FCValveSetting", chosen.XML_Read_ApplicationUnitWStr("FCValveSetting")}},
                     sysPar, parts),
         a);
    ASSERT_TRUE(a.XML_Read_ApplicationDOMNode("SimulationResult")) << a.XML_Write_AsWideString();
    const std::string keys = a.XML_Read_ApplicationUnitWStr("DVTranslateStrings");
    const double energy = Number(a, "SimulationResult/EmpactEnergy");
    EXPECT_EQ(energy > (std::string(k.drive) == "1560102" ? 0.01 : 0.04), k.tooHigh || *k.absorber);
    EXPECT_EQ(keys.find("~P4Mess2;") != std::string::npos, k.tooHigh);
    EXPECT_EQ(keys.find("~P4MessForschung;"), std::string::npos);
    if (!*k.absorber && k.tooHigh) withoutAbsorber = energy;
    if (*k.absorber) {
      EXPECT_LT(energy, 0.5 * withoutAbsorber);
    }
  }
}

TEST_F(Families, RotaryMainControlWithoutAValveAnswersTheValveError) {
  // A valve finder that finds no valve for the drive.
  RegisterServiceEntry("DVFindValve", &NoValveFinder);
  TxQELApplicationConnection a;
  Call("DVLRMainControl",
       PageRequest({{"SenderServiceName", "DVWebCylSelection"}}, {{"JMassLoad_In", "0.001"}},
                   {{"CylPartNo", "1560102"}}),
       a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(Value(a, "ParameterError/ValveError/Message"), "Can not find the default Valve!");
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SysPar"));
}

TEST_F(Families, MainControlsRefuseUnusableCasesBeforeAnyRun) {
  struct Case {
    const char* service;
    Units sysPar, selected;
    const char* key;
  };
  const Case cases[] = {
      {"DVLRMainControl", {{"JMassLoad_In", "0.001"}}, {{"CylPartNo", "1569999"}}, "~InputErrPart"},
      {"DVLRMainControl", {{"JMassLoad_In", "abc"}}, {{"CylPartNo", "1560102"}}, "~InputErrNumber"},
      {"DVLSMainControl", {{"Pressure_In", "NaN"}}, {{"CylPartNo", "1540101"}}, "~InputErrNumber"},
      {"DVLSMainControl", {{"Pressure_In", "-1"}}, {{"CylPartNo", "1540101"}}, "~InputErrRange"},
      {"DVLSMainControl", {}, {{"CylPartNo", "999"}}, "~InputErrPart"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.service) + " " + k.key);
    TxQELApplicationConnection a;
    Call(k.service, PageRequest({{"SenderServiceName", "DVWebCylSelection"}}, k.sysPar, k.selected), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(Value(a, "InputError/Message"), k.key);
    EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SimulationResult"));
    EXPECT_NE(a.XML_Read_ApplicationUnitWStr("DVTranslateStrings").find(std::string(k.key) + ";"), std::string::npos);
  }
}

// No simulation service sizes a drive past its own stored pressure: at it a
// result, just past it the refusal of the pressure with the drive's range.
TEST_F(Families, NoSimulationPastTheDrivesOwnPressure) {
  const Units doubleCase = With(SingleCase(), {{"CylPartNo", "1530105"}, {"Stroke_In", "0.1"}, {"Time_In", "1"},
                                               {"Drueckend", ""}});
  const struct Kind {
    const char* service;
    Units units;
    const char* pMax;
    const char* past;
    const char* max;  // bar
  } kinds[] = {
      {"DVLDSimulation", doubleCase, "1000000", "1000001", "10"},  // RZ-20-100-A
      {"DVLSSimulation", SingleCase(), "1000000", "1000001", "10"},  // KZ-16-10-A
      {"DVLRSimulation", RotaryCase(), "800000", "800001", "8"},  // DRV-16-180-P
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.service);
    TxQELApplicationConnection at;
    Run(k.service, With(k.units, {{"Pressure_In", k.pMax}, {"NeedDynaResult", "FALSE"}}), at);
    ASSERT_FALSE(at.Get_ErrHas()) << at.Get_Err().Text;
    EXPECT_GT(Number(at, "SimulationResult/TotalPosTime"), 0) << at.XML_Write_AsWideString();
    TxQELApplicationConnection past;
    Run(k.service, With(k.units, {{"Pressure_In", k.past}, {"NeedDynaResult", "FALSE"}}), past);
    EXPECT_FALSE(past.XML_Read_ApplicationDOMNode("SimulationResult"));
    EXPECT_EQ(past.XML_Read_Text("InputError/Message/@Field"), "Pressure_In") << past.XML_Write_AsWideString();
    EXPECT_EQ(past.XML_Read_Text("InputError/Message/@Min"), "3");
    EXPECT_EQ(past.XML_Read_Text("InputError/Message/@Max"), k.max);
    EXPECT_EQ(past.XML_Read_Text("InputError/Message/@Unit"), "bar");
  }
}

}  // namespace
}  // namespace xqel::test
