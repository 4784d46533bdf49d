#include <gtest/gtest.h>

#include "sizing/engines/PneumaticPhysics.h"
#include "tests/sizing/engines/Fixtures.h"

using namespace sizing_test;

TEST(SimuSingle, SetupUsesTheWholeMovedMassForFriction) {
  TSimuSingle e;
  TSimuParameters p;
  TCylDat drive = SingleDrive();
  e.SetupParameters(p, drive, SingleTask());
  EXPECT_DOUBLE_EQ(p.MovedMass, 1.1);
  EXPECT_DOUBLE_EQ(p.Friction, DimvaloFunc::FrictionForce(1.1, 0));
  EXPECT_EQ(p.PistonDiameter, drive.Dz);
  EXPECT_EQ(p.CushionMode, 1);
  EXPECT_EQ(p.CushionStart, 0.05);
}

TEST(SimuSingle, ReturnStrokeStartsPressurisedWithTheFullSpring) {
  TSimuSingle e;
  RunSingle(e, SingleTask(), 0.5e-8, false);
  EXPECT_EQ(e.Samples[0].PressureIn, 600000.0f);
  EXPECT_GT(e.Samples[e.SampleCount - 1].Position, 0.049f);
  EXPECT_GT(e.FlowSpeed, 0);
  // The advance stroke exhausts nothing through the line.
  TSimuSingle advance;
  RunSingle(advance, SingleTask(), 0.5e-8, true);
  EXPECT_EQ(advance.Samples[0].PressureIn, 0.0f);
  EXPECT_EQ(advance.FlowSpeed, 0);
}

TEST(SimuSingle, OutputPressureAndThrottleSettingStayZero) {
  for (bool advance : {true, false}) {
    TSimuSingle e;
    RunSingle(e, SingleTask(), 0.5e-8, advance);
    for (int i = 0; i < e.SampleCount; ++i) ASSERT_EQ(e.Samples[i].PressureOut, 0.0f) << i;
    EXPECT_EQ(e.QQRSetting, 0);
    EXPECT_EQ(e.EnergyToAbsorb, e.EmpactEnergy);
    EXPECT_EQ(e.EmpactSpeed, e.EmpactSpeed);
  }
}

TEST(SimuSingle, SpringStrongerThanThePressureNeverArrives) {
  auto clock = std::make_shared<RunningClock>(1000);
  ClockScope scope(clock);
  TCylDat drive = SingleDrive();
  TSimuSingle e;
  TSimuParameters p;
  e.SetupParameters(p, drive, SingleTask());
  p.SupplyC = p.ExhaustC = 0.5e-8;
  // A × supply pressure is about 295 N; the spring rises 20000 N/m to 1000 N
  // at the end of the stroke.
  EXPECT_THROW(e.Simulate(p, 1, 0.5, 0.01, 1000, 20000, 0), ESimuTimeout);
}

TEST(SimuSingle, StopBeforeTheEnd) {
  TCylDat drive = SingleDrive();
  TSimuSingle e;
  TSimuParameters p;
  e.SetupParametersWithStop(p, drive, SingleTask(), 0.005);
  EXPECT_EQ(p.CushionMode, 2);
  EXPECT_DOUBLE_EQ(p.CushionStart, 0.045);
  p.SupplyC = p.ExhaustC = 0.5e-8;
  e.Simulate(p, 1, 0.5, 0.01, drive.SpringFMax, drive.SpringK, 0);
  // No work term: the energy to absorb is the energy at the stop point.
  EXPECT_EQ(e.WorkAfterStop, e.EnergyBeforeQQR);
  EXPECT_EQ(e.EnergyToAbsorb, e.WorkAfterStop);
  EXPECT_LT(e.EmpactSpeed, e.CushionStartSpeed);
}

TEST(SimuSingle, CushioningStartForceOfTheAdvanceStrokeLeavesTheSpringOut) {
  // The absorber takes the air's push against the load: 1.2 (A p - load).
  // A strong spring (100 N at the end) shows whether it was taken off.
  TCylDat drive = SingleDrive();
  TSimuSingle e;
  TSimuParameters p;
  e.SetupParameters(p, drive, SingleTask());
  p.SupplyC = p.ExhaustC = 0.5e-8;
  const double springRate = 2000, springForce = 100;
  e.Simulate(p, 1, 0.5, 0.01, springForce, springRate, 0);
  ASSERT_GT(e.ForceAbsorberT0, 0);
  // The pressure when the cushioning began lies between the samples around it.
  int at = 0;
  while (at < e.SampleCount && e.Samples[at].Position < p.CushionStart - 1e-5) ++at;
  ASSERT_GT(at, 0);
  ASSERT_LT(at, e.SampleCount);
  const double area = std::numbers::pi / 4 * drive.Dz * drive.Dz;
  const double low = std::min(e.Samples[at - 1].PressureIn, e.Samples[at].PressureIn);
  const double high = std::max(e.Samples[at - 1].PressureIn, e.Samples[at].PressureIn);
  const double push = e.ForceAbsorberT0 / 1.2 + p.LoadForce;
  EXPECT_GT(push, area * low - 10);
  EXPECT_LT(push, area * high + 10);
  EXPECT_GT(springForce - springRate * (p.StrokeLength - p.CushionStart), 50) << "the spring term this test tells apart";
}
