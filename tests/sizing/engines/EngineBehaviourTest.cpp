// Convergence and physical sanity of the three engines over the fixture
// drives without cushioning.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/sizing/engines/Fixtures.h"

using namespace sizing_test;

namespace {

struct Outcome {
  double time = 0;
  std::vector<TSimuSample> samples;
};

// One motion of a fixture drive at a supply pressure with a supply-line
// conductance (the single-acting return stroke: its one line), the step
// caps tightened by a factor.
struct Motion {
  const char* name;
  bool forward;  // positions grow
  Outcome (*run)(double pressure, double supplyC, double tighten);
};

template <class Engine>
Outcome Collect(Engine& e, double time) {
  return {time, std::vector<TSimuSample>(e.Samples.begin(), e.Samples.begin() + e.SampleCount)};
}

// The sizing situation: the exhaust throttled for a wanted time. A 200 mm
// stroke moving 5 kg.
Outcome DoubleMotion(int direction, double pressure, double supplyC, double tighten) {
  Probe<TSimuDouble> e;
  e.TightenSteps(tighten);
  TSysParData task = DoubleTask();
  task.Direction = direction;
  task.Pressure_In = pressure;
  task.Stroke_In = 0.2;
  task.MassLoad_In = 5;
  TCylDat drive = DoubleDrive(1);
  drive.Stroke = 0.2;
  TSimuParameters p;
  e.SetupParameters(p, drive, task, 0);
  p.SupplyC = supplyC;
  p.ExhaustC = 0.3e-8;
  return Collect(e, e.Simulate(p, 0, 0.5, 0.004, 0.01, 1));
}

Outcome SingleMotion(bool advance, double pressure, double supplyC, double tighten) {
  Probe<TSimuSingle> e;
  e.TightenSteps(tighten);
  TSysParData task = SingleTask();
  task.Pressure_In = pressure;
  TCylDat drive = SingleDrive();
  TSimuParameters p;
  e.SetupParameters(p, drive, task);
  p.SupplyC = p.ExhaustC = supplyC;
  return Collect(e, e.Simulate(p, advance ? 1 : 0, 0.5, 0.01, drive.SpringFMax, drive.SpringK, 0));
}

// A 0.01 kg·m² load swivelled with a throttled exhaust.
Outcome RotaryMotion(int direction, double pressure, double supplyC, double tighten) {
  Probe<TSimuRotary> e;
  e.TightenSteps(tighten);
  TSysParData task = RotaryTask(direction);
  task.Pressure_In = pressure;
  task.JMassLoad_In = 0.01;
  TCylDat drive = RotaryDrive(1);
  TSimuParameters p;
  e.SetupParameters(p, drive, task, 0);
  p.SupplyC = supplyC;
  p.ExhaustC = 0.1e-8;
  return Collect(e, e.Simulate(p, 0, 0.5, 0.004, 0, 1, drive.AreaEff, direction));
}

struct MotionCase {
  Motion motion;
  double supplyC;
  bool fasterWithPressure;
};

// The single-acting return stroke is driven by its spring: a higher supply
// pressure only leaves more air to exhaust, and it is slower.
const MotionCase kMotions[] = {
    {{"double extending", true, [](double p, double c, double f) { return DoubleMotion(1, p, c, f); }}, 1e-8, true},
    {{"double retracting", true, [](double p, double c, double f) { return DoubleMotion(0, p, c, f); }}, 1e-8, true},
    {{"single advance", true, [](double p, double c, double f) { return SingleMotion(true, p, c, f); }}, 0.8e-8, true},
    {{"single return", true, [](double p, double c, double f) { return SingleMotion(false, p, c, f); }}, 0.8e-8, false},
    {{"rotary forward", true, [](double p, double c, double f) { return RotaryMotion(1, p, c, f); }}, 0.5e-8, true},
    {{"rotary backward", false, [](double p, double c, double f) { return RotaryMotion(0, p, c, f); }}, 0.5e-8, true},
};

}  // namespace

TEST(EngineBehaviour, ConvergesAgainstTenTimesTighterSteps) {
  for (const MotionCase& c : kMotions) {
    Outcome normal = c.motion.run(600000, c.supplyC, 1);
    Outcome tight = c.motion.run(600000, c.supplyC, 10);
    EXPECT_NEAR(normal.time, tight.time, 0.01 * tight.time) << c.motion.name;
  }
}

TEST(EngineBehaviour, HigherPressureOrWiderSupplyIsFaster) {
  for (const MotionCase& c : kMotions) {
    const Motion& m = c.motion;
    double base = m.run(600000, c.supplyC, 1).time;
    double higher = m.run(800000, c.supplyC, 1).time;
    if (c.fasterWithPressure) {
      EXPECT_LT(higher, base) << m.name << ": pressure";
    } else {
      EXPECT_GT(higher, base) << m.name << ": pressure";
    }
    EXPECT_LT(m.run(600000, 2 * c.supplyC, 1).time, base) << m.name << ": conductance";
  }
}

TEST(EngineBehaviour, PositionsMoveOneWayAndSupplyBoundsThePressure) {
  for (const MotionCase& c : kMotions) {
    const Motion& m = c.motion;
    for (double pressure : {400000.0, 600000.0, 1000000.0}) {
      Outcome o = m.run(pressure, c.supplyC, 1);
      ASSERT_GT(o.samples.size(), 2u) << m.name;
      for (std::size_t i = 1; i < o.samples.size(); ++i) {
        const float step = o.samples[i].Position - o.samples[i - 1].Position;
        ASSERT_TRUE(m.forward ? step >= 0 : step <= 0) << m.name << " at sample " << i;
      }
      for (std::size_t i = 0; i < o.samples.size(); ++i) {
        ASSERT_LE(o.samples[i].PressureIn, static_cast<float>(pressure)) << m.name << " at sample " << i;
        ASSERT_GE(o.samples[i].PressureIn, 0.0f) << m.name << " at sample " << i;
      }
    }
  }
}
