/*
 * Runs the rotary engine, which treats a swivel as linear motion of an equivalent mass at a
 * radius. Setup turns drive and task into parameters with angles in radians; the conductances are
 * filled in next, and the simulation then reports positions in thousandths of a degree and speeds
 * in degrees per second. Energies remain in joules, so comparing them with speeds needs a
 * conversion.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "tests/sizing/engines/Fixtures.h"

using namespace sizing_test;

TEST(SimuRotary, EquivalentMassAtTheRadius) {
  TCylDat drive = RotaryDrive();
  TSysParData task = RotaryTask();
  task.JMassLoad_In = 0.001;
  task.MassLoad_In = 0.5;
  TSimuRotary e;
  TSimuParameters p;
  e.SetupParameters(p, drive, task, 0);
  // The inertia is divided by the squared radius and the mass added: 0.001 / 0.01² + 0.5 = 10.5.
  EXPECT_DOUBLE_EQ(p.MovedMass, 10.5);
  EXPECT_DOUBLE_EQ(p.Friction, 0.1);
  EXPECT_EQ(p.Radius, 0.01);
}

TEST(SimuRotary, NinetyDegreeSwivelEndsAtPointZeroNine) {
  TSimuRotary e;
  double t = RunRotary(e, RotaryTask(1), 0.5e-8);
  EXPECT_GT(t, 0);
  EXPECT_FLOAT_EQ(e.Samples[e.SampleCount - 1].Position, 0.09f);
  EXPECT_GT(e.MaxSpeed, 100);  // degrees per second
  EXPECT_GT(e.AverageSpeed, 0);
}

TEST(SimuRotary, BackwardSwivelEndsFromAbove) {
  TSysParData task = RotaryTask(0);
  task.StartAngle = std::numbers::pi;
  TSimuRotary e;
  TSimuParameters p;
  TCylDat drive = RotaryDrive(1, std::numbers::pi);
  e.SetupParameters(p, drive, task, 0);
  EXPECT_DOUBLE_EQ(p.EndPosition, std::numbers::pi / 2);
  EXPECT_EQ(p.DirectionSign, -1);
  p.SupplyC = p.ExhaustC = 0.5e-8;
  e.Simulate(p, 0, 0.5, 0.004, 0, drive.CushionKind, drive.AreaEff, 0);
  EXPECT_FLOAT_EQ(e.Samples[0].Position, 0.18f);
  EXPECT_FLOAT_EQ(e.Samples[e.SampleCount - 1].Position, 0.09f);
  EXPECT_LT(e.MinSpeed, -100);
  // Speeds are signed, so a backward swivel shows its peak in MinSpeed and MaxSpeed stays at the 0
  // of the start.
  EXPECT_EQ(e.MaxSpeed, 0);
}

TEST(SimuRotary, NegativeStartAngle) {
  TSysParData task = RotaryTask(1);
  task.StartAngle = -0.1;
  TSimuRotary e;
  TSimuParameters p;
  e.SetupParameters(p, RotaryDrive(), task, 0);
  EXPECT_EQ(p.StartPosition, 0);
  // Only the start is raised to 0. The end is still counted from -0.1, so the swivel shrinks to
  // about 1.47 rad.
  EXPECT_DOUBLE_EQ(p.EndPosition, std::numbers::pi / 2 - 0.1);
}

TEST(SimuRotary, SymmetricDirections) {
  // Equal areas and no load: both directions take the same time.
  TSimuRotary forward, backward;
  double a = RunRotary(forward, RotaryTask(1), 0.5e-8);
  double b = RunRotary(backward, RotaryTask(0), 0.5e-8);
  // Relative tolerance, because the two directions add up different positions and round
  // differently.
  EXPECT_NEAR(a, b, 1e-5 * a);
  EXPECT_NEAR(forward.MaxSpeed, -backward.MinSpeed, 1e-5 * forward.MaxSpeed);
}

TEST(SimuRotary, CushionedSwivelSearchesItsThrottle) {
  TSimuRotary open, cushioned;
  RunRotary(open, RotaryTask(1), 0.5e-8, 1);
  RunRotary(cushioned, RotaryTask(1), 0.5e-8, 0);
  EXPECT_LT(cushioned.EmpactSpeed, open.EmpactSpeed);
  EXPECT_GT(cushioned.QQRSetting, 0);
  EXPECT_LE(cushioned.QQRSetting, 100);
  // Energies stay in joules of the equivalent mass.
  const double arcSpeed = open.EmpactSpeed / (57.29577951308232 / 0.01);
  // Dividing by 57.3 / 0.01 turns degrees per second into metres per second at the radius: 573
  // becomes 0.1, which with the 50 kg of equivalent mass is 0.25 J.
  EXPECT_NEAR(open.EmpactEnergy, 0.5 * 50 * arcSpeed * arcSpeed, 1e-9);
}

TEST(SimuRotary, StopAngle) {
  TCylDat drive = RotaryDrive(0);
  TSimuRotary e;
  TSimuParameters p;
  e.SetupParameters(p, drive, RotaryTask(1), 0.1);
  EXPECT_EQ(p.CushionMode, 2);
  EXPECT_DOUBLE_EQ(p.CushionStart, std::numbers::pi / 2 - 0.1);
  p.SupplyC = p.ExhaustC = 0.5e-8;
  e.Simulate(p, 0, 0.5, 0.004, 0, drive.CushionKind, drive.AreaEff, 1);
  // With a stop angle, the adjustable cushioning of kind 0 reports fully open instead of a
  // searched setting.
  EXPECT_EQ(e.QQRSetting, 100);
  EXPECT_EQ(e.EnergyToAbsorb, e.WorkAfterStop);
  EXPECT_EQ(e.EmpactSpeed, e.CushionStartSpeed);
}
