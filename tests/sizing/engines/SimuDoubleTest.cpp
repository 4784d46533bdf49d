#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "sizing/engines/PneumaticPhysics.h"
#include "tests/sizing/engines/Fixtures.h"

using namespace sizing_test;

TEST(SimuDouble, SetupFromDriveAndTask) {
  TSimuDouble e;
  TSimuParameters p;
  TCylDat drive = DoubleDrive(0);
  TSysParData task = DoubleTask();
  task.Thrust_In = 50;
  task.Angle = std::numbers::pi / 6;
  e.SetupParameters(p, drive, task, 0);
  const double m = 2 + 0.2;
  EXPECT_EQ(p.DirectionSign, 1);
  EXPECT_DOUBLE_EQ(p.MovedMass, m);
  EXPECT_DOUBLE_EQ(p.LoadForce, -(50 - m * 9.80665 * std::sin(task.Angle)));
  // The guide friction of the load alone.
  EXPECT_DOUBLE_EQ(p.Friction, DimvaloFunc::FrictionForce(2, task.Angle));
  EXPECT_EQ(p.SupplyPressure, 600000);
  EXPECT_EQ(p.Temperature, 20);
  EXPECT_EQ(p.CushionMode, 0);
  EXPECT_DOUBLE_EQ(p.CushionStart, 0.1 - 0.017);
  EXPECT_TRUE(e.SearchQQR);
}

TEST(SimuDouble, FourPistonsActLikeOneOfTwiceTheDiameter) {
  TCylDat four = DoubleDrive();
  four.PistonNum = 4;
  four.Dz = 0.02;
  four.Ds = 0.006;
  TCylDat one = DoubleDrive();
  one.Dz = 0.04;
  one.Ds = 0.012;
  TSimuDouble a, b;
  TSimuParameters pa, pb;
  a.SetupParameters(pa, four, DoubleTask(), 0);
  b.SetupParameters(pb, one, DoubleTask(), 0);
  EXPECT_DOUBLE_EQ(pa.PistonDiameter, 0.04);
  EXPECT_DOUBLE_EQ(pa.RodDiameter, 0.012);
  pa.SupplyC = pa.ExhaustC = pb.SupplyC = pb.ExhaustC = 1e-8;
  EXPECT_DOUBLE_EQ(a.Simulate(pa, 0, 0.5, 0.004, 0, 1), b.Simulate(pb, 0, 0.5, 0.004, 0, 1));
}

TEST(SimuDouble, DirectionAndS2ChooseThePistonAreas) {
  // The retracting stroke drives on the annulus, so the same drive is slower
  // and its force smaller; an S2 drive has the annulus on both sides.
  TSysParData out = DoubleTask();
  TSysParData in = DoubleTask();
  in.Direction = 0;
  TSimuDouble e;
  double extend = RunDouble(e, out, 1e-8);
  double extendAcc = e.MaxAcc;
  double retract = RunDouble(e, in, 1e-8);
  EXPECT_EQ(e.Params.DirectionSign, -1);
  EXPECT_NE(extend, retract);
  EXPECT_LT(e.MaxAcc, extendAcc);
  TCylDat drive = DoubleDrive();
  TSimuParameters p;
  e.SetupParameters(p, drive, in, 0);
  p.SupplyC = p.ExhaustC = 1e-8;
  double s2Retract = e.Simulate(p, 1, 0.5, 0.004, 0.01, 1);
  e.SetupParameters(p, drive, out, 0);
  p.SupplyC = p.ExhaustC = 1e-8;
  double s2Extend = e.Simulate(p, 1, 0.5, 0.004, 0.01, 1);
  EXPECT_DOUBLE_EQ(s2Extend, s2Retract);
}

TEST(SimuDouble, CushionStartCorrections) {
  struct Case {
    double stroke;       // drive stroke and wanted travel
    double travel;
    double cushionStart;
    bool search;
  };
  // Cushioning length 0.017 m.
  const Case cases[] = {
      {0.1, 0.1, 0.083, true},
      {0.01, 0.01, 0.005, true},     // shorter than the cushioning: half the stroke
      {0.01, 0.004, 0.004, false},   // and the travel ends before that
      {0.1, 0.05, 0.05, true},       // capped at the end position, search stays on
  };
  for (const Case& c : cases) {
    TCylDat drive = DoubleDrive(0);
    drive.Stroke = c.stroke;
    TSysParData task = DoubleTask();
    task.Stroke_In = c.travel;
    TSimuDouble e;
    TSimuParameters p;
    e.SetupParameters(p, drive, task, 0);
    EXPECT_DOUBLE_EQ(p.CushionStart, c.cushionStart) << c.stroke << " " << c.travel;
    EXPECT_EQ(e.SearchQQR, c.search) << c.stroke << " " << c.travel;
  }
}

TEST(SimuDouble, SetupLeavesTheDriveRecordAlone) {
  TCylDat drive = DoubleDrive();
  drive.VariableStroke = true;
  drive.Stroke = 0;
  const TCylDat before = drive;
  TSysParData task = DoubleTask();
  TSimuDouble e;
  TSimuParameters first, second;
  e.SetupParameters(first, drive, task, 0);
  e.SetupParameters(second, drive, task, 0);
  EXPECT_EQ(drive.MovingMass, before.MovingMass);
  EXPECT_DOUBLE_EQ(first.MovedMass, 2 + 0.2 + 0.1 * 0.9);
  EXPECT_EQ(second.MovedMass, first.MovedMass);
  EXPECT_EQ(first.StrokeLength, 0.1);
}

TEST(SimuDouble, StopBeforeTheEnd) {
  TCylDat drive = DoubleDrive(0);
  TSimuDouble e;
  TSimuParameters p;
  e.SetupParameters(p, drive, DoubleTask(), 0.01);
  EXPECT_EQ(p.CushionMode, 2);
  EXPECT_DOUBLE_EQ(p.CushionStart, 0.09);
  p.SupplyC = p.ExhaustC = 1e-8;
  p.CushionC = drive.CushCValue;
  e.Simulate(p, 0, 0.5, 0.004, 0, drive.CushionKind);
  EXPECT_EQ(e.QQRSetting, 100);
  EXPECT_EQ(e.EnergyToAbsorb, e.WorkAfterStop);
  // The impact speed is the speed at the stop point.
  EXPECT_EQ(e.EmpactSpeed, e.CushionStartSpeed);
  EXPECT_GT(e.WorkAfterStop, e.EnergyBeforeQQR);
}

TEST(SimuDouble, AdjustableCushioningBrakesThePiston) {
  TSimuDouble open, cushioned;
  RunDouble(open, DoubleTask(), 1e-8, 1);
  RunDouble(cushioned, DoubleTask(), 1e-8, 0);
  EXPECT_LT(cushioned.EmpactSpeed, 0.5 * open.EmpactSpeed);
  EXPECT_GT(cushioned.TotalPosTime, open.TotalPosTime);
  EXPECT_GT(cushioned.QQRSetting, 0);
  EXPECT_LE(cushioned.QQRSetting, 100);
  EXPECT_EQ(cushioned.QQRFullyOpen, cushioned.QQRSetting == 100);
  EXPECT_EQ(cushioned.EnergyToAbsorb, cushioned.EmpactEnergy);
  EXPECT_DOUBLE_EQ(cushioned.EmpactEnergy, 0.5 * 2.2 * cushioned.EmpactSpeed * cushioned.EmpactSpeed);
  EXPECT_GT(cushioned.CushionTime, 0);
  EXPECT_NEAR(cushioned.AverageSpeed * (cushioned.TotalPosTime - cushioned.CushionTime), 0.083, 1e-9);
  EXPECT_GT(cushioned.ForceAbsorberT0, 0);
  EXPECT_GT(open.FlowSpeed, 0);
}

TEST(SimuDouble, SelfAdjustingCushioningTakesItsConductanceFromTheCurve) {
  TCylDat drive = DoubleDrive(3);
  for (int i = 0; i <= 10; ++i) {
    drive.Koef2DX[i] = i;
    drive.Koef2DY[i] = 8 + 0.05e-8 * (i + 1);  // 8 above the conductance
  }
  TSimuDouble e;
  TSimuParameters p;
  e.SetupParameters(p, drive, DoubleTask(), 0);
  EXPECT_EQ(p.CurveY, drive.Koef2DY);
  p.SupplyC = p.ExhaustC = 1e-8;
  p.CushionC = drive.CushCValue;
  e.Simulate(p, 0, 0.5, 0.004, 0, drive.CushionKind);
  EXPECT_EQ(e.QQRSetting, 0);  // only kind 0 reports a setting
  EXPECT_EQ(e.EnergyToAbsorb, e.EmpactEnergy);
  TSimuDouble open;
  RunDouble(open, DoubleTask(), 1e-8, 1);
  EXPECT_LT(e.EmpactSpeed, open.EmpactSpeed);
}

// The self-adjusting cushioning's conductance where the cushioning starts:
// the curve's value at the nearest point (halves to the even one) plus ten
// times the step to the next point per tenth of the stroke past it, less 8;
// past 9.5 tenths it is read from point 9. A curve falling by 1e-9 a point
// from 8 + 1e-7.
TEST(SimuDouble, TheCurveConductanceFollowsItsReadingRule) {
  std::array<double, 11> y{};
  for (std::size_t i = 0; i <= 10; ++i) y[i] = 8 + 1e-9 * (100 - static_cast<double>(i));
  const struct {
    double position;  // of a stroke of 1
    double conductance;
  } cases[] = {
      {0.0, 100e-9}, {0.64, 90e-9},  // point 6, four tenths on: 94 - 4
      {0.65, 89e-9},                 // 6.5 rounds to the even 6: 94 - 5
      {0.75, 97e-9},                 // 7.5 rounds to 8: 92 + 5
      {0.97, 84e-9},                 // from point 9: 91 - 7
      {1.0, 81e-9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_NEAR(TSimuDouble::CurveConductance(y, c.position, 1.0), c.conductance, 1e-13);
  }
  // A drive of another cushioning kind has no such conductance.
  TSimuDouble e;
  EXPECT_TRUE(std::isnan(e.SelfAdjustingConductance(DoubleDrive(0), DoubleTask())));
}
