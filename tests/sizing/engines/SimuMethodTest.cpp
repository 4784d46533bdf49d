// The run scheme shared by the engines, seen through the double-acting one:
// sampling grid, rest samples, the wall-clock guard, invalid end times and
// the throttle conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "sizing/engines/PneumaticPhysics.h"
#include "tests/sizing/engines/Fixtures.h"

using namespace sizing_test;

namespace {

// Setup has to run on the engine that will simulate, because it also sets the engine's SearchQQR
// and not just the returned parameters. The two line conductances are assigned after it.
TSimuParameters DoubleParams(TSimuDouble& e, double c = 1e-8) {
  TSimuParameters p;
  TCylDat drive = DoubleDrive();
  e.SetupParameters(p, drive, DoubleTask(), 0);
  p.SupplyC = p.ExhaustC = c;
  return p;
}

}  // namespace

TEST(SimuMethod, NamesAndCapacity) {
  TSimuMethod plain;
  EXPECT_EQ(plain.GetName(), "TRK_Method");
  EXPECT_EQ(plain.MaxSamples, 2000);
  EXPECT_TRUE(plain.SearchQQR);
  EXPECT_EQ(plain.SampleInterval, 0.005);
  // The capacity has a lower bound: 500 is raised to 2000, while 5000 is kept.
  TSimuMethod sized(500);
  EXPECT_EQ(sized.GetName(), "TSimuMethod");
  EXPECT_EQ(sized.MaxSamples, 2000);
  EXPECT_EQ(TSimuMethod(5000).MaxSamples, 5000);
  EXPECT_EQ(TSimuDouble().GetName(), "TSimuDouble");
  EXPECT_EQ(TSimuSingle(3000).GetName(), "TSimuSingle");
  EXPECT_EQ(TSimuSingle(3000).MaxSamples, 3000);
  // The name must be the derived one even through a base pointer. Deleting through that pointer
  // also requires a virtual destructor in TSimuMethod.
  std::unique_ptr<TSimuMethod> rotary = std::make_unique<TSimuRotary>();
  EXPECT_EQ(rotary->GetName(), "TSimuRotary");
}

TEST(SimuMethod, SamplingGridFollowsEndTime) {
  struct Case {
    double endTime;
    double interval;
    double maxStep;
  };
  // Short runs get 200 intervals: 0.5 / 200 = 0.0025 and 1.0 / 200 = 0.005. At 30 s the 2000
  // samples of the capacity set the grid, 30 / 2000 = 0.015, but the integration step stays at
  // 0.005 so that a coarse grid does not cost accuracy.
  const Case cases[] = {{0.5, 0.0025, 0.0025}, {1.0, 0.005, 0.005}, {30, 0.015, 0.005}};
  for (const Case& c : cases) {
    Probe<TSimuDouble> e;
    TSimuParameters p = DoubleParams(e);
    e.Simulate(p, 0, c.endTime, 0.004, 0, 1);
    EXPECT_DOUBLE_EQ(e.SampleInterval, c.interval) << c.endTime;
    EXPECT_DOUBLE_EQ(e.MaxStep(), c.maxStep) << c.endTime;
    // The store holds one entry more than MaxSamples, while SampleCount stays within MaxSamples.
    EXPECT_EQ(e.Samples.size(), 2001u);
    EXPECT_EQ(e.EndTimeUsed, c.endTime);
    EXPECT_LE(e.SampleCount, e.MaxSamples);
  }
}

TEST(SimuMethod, RestSamplesUntilTheValveSwitches) {
  TSimuDouble e;
  TSimuParameters p = DoubleParams(e);
  e.Simulate(p, 0, 1.0, 0.004, 0.02, 1);
  // Times 0, 0.005, ..., 0.02 at rest, then the motion.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(e.Samples[i].Position, 0.0f) << i;
    EXPECT_EQ(e.Samples[i].Speed, 0.0f) << i;
    EXPECT_EQ(e.Samples[i].Acc, 0.0f) << i;
    EXPECT_EQ(e.Samples[i].PressureOut, 600000.0f) << i;
  }
  // Sample 5 is at 0.025 s, the first one after the valve delay of 0.02 s: 0.02 / 0.005 = 4
  // intervals, hence five samples at rest.
  EXPECT_GT(e.Samples[5].PressureIn, 0.0f);
  // One sample per interval over the whole run.
  EXPECT_EQ(e.SampleCount, 201);
}

TEST(SimuMethod, EndTimeGrowsWhenTheEndComesLater) {
  TSimuDouble e;
  TSimuParameters p = DoubleParams(e);
  double t = e.Simulate(p, 0, 0.01, 0.004, 0, 1);
  EXPECT_GT(t, 0.01);
  // The end time passed in is an estimate, not a limit. A late arrival replaces it by 1.2 times
  // the arrival time, so arriving at 0.3 s would give 0.36.
  EXPECT_DOUBLE_EQ(e.EndTimeUsed, 1.2 * e.TotalPosTime);
  EXPECT_EQ(e.PositioningTime, e.TotalPosTime);
  // Sample writes stop at the capacity; the run itself goes on.
  EXPECT_EQ(e.SampleCount, e.MaxSamples);
}

TEST(SimuMethod, InvalidEndTimesAreRefused) {
  const double bad[] = {std::nan(""), 0.0, -1.0, std::numeric_limits<double>::infinity()};
  for (double endTime : bad) {
    TSimuDouble e;
    TSimuParameters p = DoubleParams(e);
    try {
      e.Simulate(p, 0, endTime, 0.004, 0, 1);
      ADD_FAILURE() << "accepted end time " << endTime;
    } catch (const ESimuTimeout&) {
      ADD_FAILURE() << "timeout instead of a refusal";
    } catch (const std::runtime_error& error) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test;
      // the text after it depends on the value.
      EXPECT_EQ(std::string(error.what()).rfind("SimuDouble: Invalid simulation time: ", 0), 0u) << error.what();
    }
  }
  TSimuSingle single;
  TSimuParameters p;
  single.SetupParameters(p, SingleDrive(), SingleTask());
  try {
    single.Simulate(p, 1, std::nan(""), 0.01, 30, 200, 0);
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "SimuSingle: Invalid simulation time: NAN");
  }
}

TEST(SimuMethod, TimeoutReadsTheClockOnEveryHundredthCheck) {
  // Each read moves this clock on by 40 s, so the second read is already past the 30 s limit. The
  // clock has to be in place before the guard is built, since the guard's constructor takes the
  // start time.
  auto clock = std::make_shared<RunningClock>(40000);
  ClockScope scope(clock);
  TSimuTimeout guard;
  EXPECT_EQ(guard.Limit, 30000);
  EXPECT_EQ(clock->reads.load(), 1);  // the start
  for (int i = 0; i < 99; ++i) guard.Check();
  EXPECT_EQ(clock->reads.load(), 1);
  try {
    guard.Check();
    ADD_FAILURE() << "no timeout";
  } catch (const ESimuTimeout& timeout) {
    EXPECT_STREQ(timeout.what(), "Simulation timeout");
  }
  EXPECT_EQ(clock->reads.load(), 2);
}

TEST(SimuMethod, TimeoutWithinTheLimitStartsAnotherCountdown) {
  auto clock = std::make_shared<RunningClock>(1000);
  ClockScope scope(clock);
  TSimuTimeout guard;
  for (int i = 0; i < 2900; ++i) guard.Check();  // 29 reads, 29 s
  // Back at its full value after the 29th read: a check within the limit reloads the countdown.
  EXPECT_EQ(guard.Countdown, 100);
  // Two hundred more checks bring reads 30 and 31. The latter is at 31 s, past the limit whether
  // or not exactly 30 s already counts as a timeout.
  EXPECT_THROW(
      {
        for (int i = 0; i < 200; ++i) guard.Check();
      },
      ESimuTimeout);
}

TEST(SimuMethod, WallClockGuardStopsARunThatOverruns) {
  // A line that lets no air through: the piston never moves and the run
  // would go on for ever; every clock read is a second later.
  auto clock = std::make_shared<RunningClock>(1000);
  ClockScope scope(clock);
  TSimuDouble e;
  TSysParData task = DoubleTask();
  TSimuParameters p;
  e.SetupParameters(p, DoubleDrive(), task, 0);
  p.SupplyC = p.ExhaustC = 0;
  EXPECT_THROW(e.Simulate(p, 0, 0.5, 0.004, 0, 1), ESimuTimeout);
  // One read for the start plus at least 30 more, since each adds a second and the limit is 30 s.
  EXPECT_GE(clock->reads.load(), 31);
  // The samples written before the exception stay readable in the engine.
  EXPECT_EQ(e.Samples[e.SampleCount - 1].Position, 0.0f);
}

TEST(SimuMethod, RunsAreDeterministic) {
  TSimuDouble a, b;
  TSimuParameters p = DoubleParams(a);
  a.Simulate(p, 0, 0.5, 0.004, 0.01, 1);
  // This engine never went through setup; it must get the same result from the parameters alone.
  b.Simulate(p, 0, 0.5, 0.004, 0.01, 1);
  a.Simulate(p, 0, 0.5, 0.004, 0.01, 1);  // a second run of the same object
  ASSERT_EQ(a.SampleCount, b.SampleCount);
  // Compares the whole store, including entries past SampleCount, so a repeated run must not leave
  // anything behind that a first run would not.
  EXPECT_EQ(std::memcmp(a.Samples.data(), b.Samples.data(), a.Samples.size() * sizeof(TSimuSample)), 0);
  EXPECT_EQ(a.TotalPosTime, b.TotalPosTime);
  EXPECT_EQ(a.MaxAcc, b.MaxAcc);
}

TEST(SimuMethod, RequiredThrottleConductance) {
  TSimuDouble e;
  TValve valve;
  valve.CValue = 3e-8;
  TCylDat drive = DoubleDrive();
  TDrossel throttle;
  throttle.CMax = 5e-8;
  const double tube = 4e-8;
  const std::array<double, 3> line{drive.CValue, tube, valve.CValue};
  const double total = DimvaloFunc::CombineConductances(line);
  // The line alone is already too slow: the throttle is fully open.
  EXPECT_EQ(e.RequiredThrottleConductance(valve, drive, throttle, tube, total * 1.01), throttle.CMax);
  EXPECT_EQ(e.RequiredThrottleConductance(valve, drive, throttle, tube, total), throttle.CMax);
  // A millionth below what the line itself passes still yields CMax: the throttle's range caps the
  // answer just before the line becomes the limit.
  EXPECT_EQ(e.RequiredThrottleConductance(valve, drive, throttle, tube, total * 0.999999), throttle.CMax);
  double wanted = total * 0.5;
  double x = e.RequiredThrottleConductance(valve, drive, throttle, tube, wanted);
  // The wanted total goes first and the known line second; swapping them would ask for a total
  // wider than its own element.
  EXPECT_DOUBLE_EQ(x, DimvaloFunc::RemoveSeriesConductance(wanted, total));
  EXPECT_LT(x, throttle.CMax);
}
