/*
 * Pins the pneumatic formulas, the number formatting, the input checks and the component records
 * to expected values, partly by writing a formula out beside the call and partly by literals. The
 * physics helpers are called directly with plain numbers, so no engine run is involved. Input
 * checking starts from one valid record, which a table row alters in at most one field before the
 * check gives its verdict. What outlives a test is the process locale, which the formatting test
 * changes and puts back.
 */
#include "sizing/engines/PneumaticPhysics.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <numbers>
#include <string>

#include "sizing/engines/ComponentRecords.h"

using namespace DimvaloFunc;

TEST(PneumaticPhysics, FlowFunctionFloorChokeAndSubsonic) {
  // At a ratio of 0.9995 the ellipse formula would still give about 0.035, so 0.0001 can only come
  // from the floor near equal pressures. At 0.999 the formula applies: (0.999 - 0.2) / (1 - 0.2) =
  // 0.99875, which gives about 0.05.
  EXPECT_DOUBLE_EQ(FlowFunction(0.9995, 0.2), 0.0001);
  EXPECT_NEAR(FlowFunction(0.999, 0.2), std::sqrt(1 - std::pow(0.799 / 0.8, 2)), 1e-12);
  EXPECT_DOUBLE_EQ(FlowFunction(0.1, 0.2), 1.0);
  // At the critical ratio the subsonic formula also gives 1, so the two branches meet without a
  // jump.
  EXPECT_DOUBLE_EQ(FlowFunction(0.2, 0.2), 1.0);
}

TEST(PneumaticPhysics, MassFlowDirectionAndBadPressures) {
  double back = MassFlow(500000, 600000, 1e-8, 0.2);
  EXPECT_LT(back, 0);
  // The higher pressure takes the upstream role and the sign is turned afterwards: the ratio used
  // is 500000 / 600000, about 0.83, never one above 1.
  EXPECT_DOUBLE_EQ(back, -MassFlow(600000, 500000, 1e-8, 0.2));
  // Equal pressures must give an exact 0 although FlowFunction has a floor above 0; otherwise a
  // balanced line would leak.
  EXPECT_DOUBLE_EQ(MassFlow(400000, 400000, 1e-8, 0.2), 0.0);
  // A negative pressure counts as 100 Pa; the choked flow then is ρ·C·P1.
  EXPECT_DOUBLE_EQ(MassFlow(-5, 0, 1e-8, 0.2), MassFlow(100, 0, 1e-8, 0.2));
  EXPECT_DOUBLE_EQ(MassFlow(700000, 101325, 1e-8, 0.2), 1.189 * 1e-8 * 700000);
  // A negative conductance counts the flow the other way.
  EXPECT_DOUBLE_EQ(MassFlow(700000, 101325, -1e-8, 0.2), -1.189 * 1e-8 * 700000);
}

TEST(PneumaticPhysics, SeriesConductances) {
  // A series total cannot exceed one of its elements. Such input gives a very large conductance,
  // practically no restriction, instead of a negative value or NaN.
  EXPECT_DOUBLE_EQ(RemoveSeriesConductance(2e-8, 1e-8), 2e-4);
  // An element ten times as wide leaves the narrow one's value exactly as it is.
  EXPECT_DOUBLE_EQ(AddSeriesConductance(1e-9, 1e-8), 1e-9);
  const std::array<double, 3> closed{3e-8, 0, 5e-8};
  EXPECT_EQ(CombineConductances(closed), 0.0);
  // Two equal elements in series pass less than either.
  const std::array<double, 2> pair{1e-8, 1e-8};
  double both = CombineConductances(pair);
  EXPECT_LT(both, 1e-8);
  EXPECT_GT(both, 0.5e-8);
  // Removing a known element from a total gives back an element that, in
  // series with it, restricts to about the total.
  double x = RemoveSeriesConductance(0.5e-8, 1e-8);
  EXPECT_GT(x, 0.5e-8);
}

TEST(PneumaticPhysics, SmoothSqrtBranches) {
  EXPECT_FLOAT_EQ(SmoothSqrt(0.2f), static_cast<float>(44.7 * std::sqrt(static_cast<double>(0.2f))));
  // The square root formula would give about 14.1 here, so 10 shows that small arguments take
  // another branch.
  EXPECT_FLOAT_EQ(SmoothSqrt(0.1f), 10.0f);
  // Zero counts as positive and there is no dead band, so the result cannot be used to detect
  // standstill.
  EXPECT_EQ(SignOf(0), 1.0);
  EXPECT_EQ(SignOf(-1e-300), -1.0);
}

TEST(PneumaticPhysics, LoadForces) {
  // At a right angle the whole weight acts along the stroke, 10 · 9.80665 = 98.0665 N. Direction 1
  // subtracts it from the force and direction 0 adds it.
  EXPECT_NEAR(ForceWithGravity(100, 1, 10, std::numbers::pi / 2), 100 - 98.0665, 1e-12);
  EXPECT_NEAR(ForceWithGravity(100, 0, 10, std::numbers::pi / 2), 100 + 98.0665, 1e-12);
  EXPECT_DOUBLE_EQ(FrictionForce(10, 0), 0.02 * 10 * 9.80665);
  // 1 kg over 0.5 m in 1 s from rest: 1 m/s² plus friction, less the load.
  EXPECT_NEAR(NetMovingForce(0.5, 0.5, 1, 1, 2, 0), 0.02 * 9.80665 + 2 + 1 - 0.5, 1e-12);
}

TEST(PneumaticPhysics, ConductancesAndPressures) {
  EXPECT_DOUBLE_EQ(CircleArea(2), std::numbers::pi);
  EXPECT_DOUBLE_EQ(Power(2, 10), std::exp(10 * std::log(2.0)));
  double tube = TubeConductance(0.004, 1.0);
  // For 4 mm and 1 m: 0.004^-1.25 is about 994, plus 510 is 1504, whose root is 38.8; 4.64e-7 /
  // 38.8 gives about 1.2e-8.
  EXPECT_DOUBLE_EQ(tube, 0.029 * 0.004 * 0.004 / std::sqrt(1.0 / std::pow(0.004, 1.25) + 510));
  EXPECT_LT(TubeConductance(0.004, 2.0), tube);  // a longer tube passes less
  EXPECT_DOUBLE_EQ(RequiredConductance(1, 0.2, 100, 200), 1.0);
  // The ratio 1/7 lies below 0.2, so the flow is choked and only the upstream pressure counts. The
  // density factor of MassFlow does not appear here, so the two are not exact inverses.
  EXPECT_DOUBLE_EQ(RequiredConductance(1e-3, 0.2, 700000, 100000), 1e-3 / 700000);
  // Without load and with equal areas and conductances the back pressure lies
  // between ambient and supply.
  double back = SteadyStateBackPressure(600000, 1e-3, 1e-3, 1.0, 0, 0.2);
  EXPECT_GT(back, 0);
  EXPECT_LT(back, 600000);
  EXPECT_GT(MinConductanceFactor(0.5, 0.3, 600000), 0);
}

TEST(PneumaticPhysics, FloatToFixedIsLocaleIndependent) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the string behind the returned pointer, so the name is
  // copied before the locale changes.
  std::string saved = old ? old : "C";
  // A decimal comma locale, where one exists here.
  bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(FloatToFixed(3, 0.5), "0.500");
  // The leading blank belongs to the result: short numbers are padded, here to two characters,
  // while -1234.57 below simply grows wider.
  EXPECT_EQ(FloatToFixed(0, 7), " 7");
  EXPECT_EQ(FloatToFixed(2, -1234.567), "-1234.57");
  // Written out, 1e60 with two decimals needs 64 characters; the text is cut at 50.
  EXPECT_EQ(FloatToFixed(2, 1e60).size(), 50u);
  // The locale belongs to the whole process, so later tests would inherit the comma. The checks
  // above are EXPECT, not ASSERT, so a failed one still gets here.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) GTEST_LOG_(INFO) << "no decimal-comma locale installed; checked in the C locale";
}

TEST(PneumaticPhysics, MakeSysParPositiveTurnsSignsOnly) {
  TSysParData s;
  s.Stroke_In = -0.1;
  s.Friction_In = -3;
  s.MassLoad_In = 2;
  s.Pressure_In = 0;
  s.TubeLength1 = -1;
  s.Time_In = -0.5;
  s.Thrust_In = -50;  // only read
  MakeSysParPositive("Test", s);
  EXPECT_EQ(s.Stroke_In, 0.1);
  EXPECT_EQ(s.Friction_In, 3);
  EXPECT_EQ(s.MassLoad_In, 2);
  EXPECT_EQ(s.Pressure_In, 0);  // a zero stays zero
  EXPECT_EQ(s.TubeLength1, 1);
  EXPECT_EQ(s.Time_In, 0.5);
  EXPECT_EQ(s.Thrust_In, -50);
}

namespace {
// Passes the range check as it stands, also for the other kinds, so a rejected row can be blamed
// on the one field it changed.
TSysParData ValidLinear() {
  TSysParData s;
  s.Time_In = 1;
  s.Stroke_In = 0.1;
  s.Pressure_In = 600000;
  s.TubeLength1 = s.TubeLength2 = 1;
  return s;
}
double Rad(double degrees) { return degrees * std::numbers::pi / 180; }
}  // namespace

// A result figure keeps three decimals where they reach its first
// significant digit, else takes two significant digits: nothing that is not
// 0 reads "0.000".
TEST(PneumaticPhysics, ResultFiguresKeepTheirDigits) {
  // 0.000999 shows the switch: three decimals would round it to 0.001, but its first significant
  // digit is the fourth decimal, so two significant digits are kept and it rounds to 0.0010.
  const std::pair<double, const char*> cases[] = {
      {0, "0.000"},          {2.5, "2.500"},          {0.0456, "0.046"},        {0.001, "0.001"},
      {0.000999, "0.0010"},  {1.2e-4, "0.00012"},     {-1.2e-4, "-0.00012"},   {9.87654e-8, "0.000000099"},
      {1234.5678, "1234.568"}};
  for (const auto& [x, text] : cases) EXPECT_EQ(ResultFigureText(x), text) << x;
}

TEST(PneumaticPhysics, CheckSysParRangesTable) {
  struct Case {
    const char* what;
    const char* kind;
    // A plain function pointer is enough because the lambdas in the table capture nothing; one
    // with a capture would not compile here.
    void (*change)(TSysParData&);
    bool valid;
  };
  // Limits are inclusive: 40 passes and 40.0001 fails. The same figure can pass for one kind and
  // fail for another, as -434294 does for Rotary and Linear. NaN needs its own row because it
  // compares false with everything, so a test for "below or above the limits" would let it
  // through.
  const Case cases[] = {
      {"valid", "Linear", [](TSysParData&) {}, true},
      {"time 40", "Linear", [](TSysParData& s) { s.Time_In = 40; }, true},
      {"time 40.0001", "Linear", [](TSysParData& s) { s.Time_In = 40.0001; }, false},
      {"time 0.1", "Linear", [](TSysParData& s) { s.Time_In = 0.1; }, true},
      {"stroke 0.0009", "Linear", [](TSysParData& s) { s.Stroke_In = 0.0009; }, false},
      {"stroke 100", "Linear", [](TSysParData& s) { s.Stroke_In = 100; }, true},
      {"pressure 2.9 bar", "Linear", [](TSysParData& s) { s.Pressure_In = 290000; }, false},
      {"pressure 12 bar", "Linear", [](TSysParData& s) { s.Pressure_In = 1200000; }, true},
      {"mass negative", "Linear", [](TSysParData& s) { s.MassLoad_In = -1; }, false},
      // A linear drive's forces as its page takes them, a rotary drive's torques as its page does.
      {"thrust -86858.8", "Linear", [](TSysParData& s) { s.Thrust_In = -86858.8; }, true},
      {"thrust beyond", "Linear", [](TSysParData& s) { s.Thrust_In = 86858.9; }, false},
      {"thrust -434294", "Linear", [](TSysParData& s) { s.Thrust_In = -434294; }, false},
      {"friction beyond", "Guide", [](TSysParData& s) { s.Friction_In = 86858.9; }, false},
      {"rotary torque -434294", "Rotary", [](TSysParData& s) { s.Thrust_In = -434294; }, true},
      {"rotary torque beyond", "Rotary", [](TSysParData& s) { s.Thrust_In = 434295; }, false},
      {"rotary friction 434294", "Rotary", [](TSysParData& s) { s.Friction_In = 434294; }, true},
      {"tube 2 short", "Linear", [](TSysParData& s) { s.TubeLength2 = 0.05; }, false},
      {"angle 90", "Linear", [](TSysParData& s) { s.Angle = Rad(90); }, true},
      {"angle 91", "Linear", [](TSysParData& s) { s.Angle = Rad(91); }, false},
      {"angle -90", "Guide", [](TSysParData& s) { s.Angle = Rad(-90); }, true},
      {"not a number", "Linear", [](TSysParData& s) { s.Pressure_In = std::nan(""); }, false},
      {"rotary 360 degrees", "Rotary", [](TSysParData& s) { s.Angle = Rad(360); }, true},
      {"rotary negative angle", "Rotary", [](TSysParData& s) { s.Angle = Rad(-1); }, false},
      {"rotary start angle 7 rad", "Rotary", [](TSysParData& s) { s.StartAngle = 7; }, false},
      {"rotary inertia 42", "Rotary", [](TSysParData& s) { s.JMassLoad_In = 42; }, true},
      {"rotary inertia 43", "Rotary", [](TSysParData& s) { s.JMassLoad_In = 43; }, false},
      {"rotary distance 11", "Rotary", [](TSysParData& s) { s.Distance = 11; }, false},
      {"linear ignores rotary fields", "Linear", [](TSysParData& s) { s.Distance = 11; }, true},
      {"kind is case-sensitive", "rotary", [](TSysParData& s) { s.Angle = Rad(180); }, false},
      {"guide force", "Guide", [](TSysParData& s) { s.Force3_Y = -15001; }, false},
      {"guide load", "Guide", [](TSysParData& s) { s.Mass_LZ = 1; }, true},
      {"guide load beyond", "Guide", [](TSysParData& s) { s.Mass_LZ = -1.001; }, false},
      {"guide fields ignored elsewhere", "Linear", [](TSysParData& s) { s.Force3_LX = 5000; }, true},
  };
  for (const Case& c : cases) {
    // A fresh record for each row keeps one row's change from reaching the next.
    TSysParData s = ValidLinear();
    c.change(s);
    EXPECT_EQ(CheckSysParRanges(s, c.kind), c.valid) << c.what;
  }
}

TEST(ComponentRecords, ShortTextsCutOnAssignment) {
  TTube tube;
  tube.TypeName = std::string(35, 'T');
  EXPECT_EQ(tube.TypeName.str(), std::string(30, 'T'));
  tube.PartNo = "1234567890";
  EXPECT_EQ(tube.PartNo.str(), "12345678");
  // Characters, not bytes: a cut never splits a UTF-8 sequence.
  tube.Color = "ääääääääääää";
  EXPECT_EQ(tube.Color.str(), "ääääääääää");
  // Declared without an initialiser, so these values must come from the record type itself; index
  // 10 is the last curve point.
  TCylDat fresh;
  EXPECT_EQ(fresh.Koef2DY[10], 0.0);
  EXPECT_FALSE(fresh.VariableStroke);
}
