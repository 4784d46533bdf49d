#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sizing/engines/SimuRun.h"
#include "tests/sizing/engines/Fixtures.h"

using namespace sizing_test;

namespace {

// The search against a model time k / C, recording the trials.
class ModelSearch : public TSimuMethod {
 public:
  TConductanceSearch Search(double C0, double wanted, double k) {
    return SearchConductance(C0, wanted, [&](double c) {
      trials.push_back(c);
      return k / c;
    });
  }
  std::vector<double> trials;
};

}  // namespace

TEST(ConductanceSearch, BracketsThenBisectsToTheTolerance) {
  ModelSearch s;
  // Time 0.5 s at 1e-8: the wanted 0.4 s lies between C0/4 and 4 C0.
  TConductanceSearch r = s.Search(1e-8, 0.4, 0.5e-8);
  ASSERT_GE(s.trials.size(), 3u);
  EXPECT_DOUBLE_EQ(s.trials[0], 4e-8);
  EXPECT_DOUBLE_EQ(s.trials[1], 2.5e-9);
  EXPECT_TRUE(r.Found());
  EXPECT_NEAR(r.Conductance, 1.25e-8, 0.02e-8);
}

TEST(ConductanceSearch, TargetsOutsideTheBracketAreReported) {
  ModelSearch fast;
  // Faster than the most open line can go: the last upward value, 4^k C0.
  TConductanceSearch r = fast.Search(1e-8, 1e-6, 0.5e-8);
  EXPECT_EQ(r.Outcome, TConductanceOutcome::TimeTooShort);
  EXPECT_FALSE(r.Found());
  EXPECT_DOUBLE_EQ(r.Conductance, 1.6e-7);
  EXPECT_EQ(fast.trials.size(), 3u);  // 4e-8, 1.6e-7, then one downward
  ModelSearch slow;
  TConductanceSearch r2 = slow.Search(1e-8, 1e60, 0.5e-8);
  EXPECT_EQ(r2.Outcome, TConductanceOutcome::TimeTooLong);
}

TEST(ConductanceSearch, RefusesANonPositiveStart) {
  ModelSearch s;
  EXPECT_THROW(s.Search(0, 0.4, 0.5e-8), std::runtime_error);
  EXPECT_TRUE(s.trials.empty());
}

TEST(ConductanceSearch, DoubleActingDriveMeetsTheWantedTime) {
  TCylDat drive = DoubleDrive(1);
  TSysParData task = DoubleTask();
  task.Time_In = 0.3;
  const TCylDat before = drive;
  TSimuDouble e;
  const double c0 = 1e-8, supply = 1e-8;
  TConductanceSearch r = e.FindConductanceForTime(drive, task, c0, supply, 0.004, 0.01);
  ASSERT_TRUE(r.Found());
  EXPECT_EQ(drive.MovingMass, before.MovingMass);
  // The wanted time lies between the runs at the ends of the tolerance.
  auto timeAt = [&](double c) {
    TSimuDouble run;
    TSimuParameters p;
    run.SetupParameters(p, drive, task, 0);
    p.SupplyC = supply;
    p.ExhaustC = c;
    return run.Simulate(p, 0, std::max(task.Time_In, 0.05), 0.01, 0.01, drive.CushionKind);
  };
  EXPECT_GE(timeAt(r.Conductance - 0.02 * c0), task.Time_In);
  EXPECT_LE(timeAt(r.Conductance + 0.02 * c0), task.Time_In);

  task.Time_In = 0.001;
  TConductanceSearch tooShort = e.FindConductanceForTime(drive, task, c0, supply, 0.004, 0.01);
  EXPECT_EQ(tooShort.Outcome, TConductanceOutcome::TimeTooShort);
  EXPECT_DOUBLE_EQ(tooShort.Conductance, 1.6e-7);
}

TEST(ConductanceSearch, SingleActingAndRotaryDrives) {
  TSimuSingle single;
  TCylDat sd = SingleDrive();
  // The return stroke: the spring alone cannot make it faster than about 0.2 s.
  TConductanceSearch s = single.FindConductanceForTime(sd, SingleTask(), 1e-8, 0.3, 0, 0, 0);
  ASSERT_TRUE(s.Found());
  TSimuSingle check;
  EXPECT_NEAR(RunSingle(check, SingleTask(), s.Conductance, false), 0.3, 0.01);
  EXPECT_EQ(single.FindConductanceForTime(sd, SingleTask(), 1e-8, 0.15, 0, 0, 0).Outcome,
            TConductanceOutcome::TimeTooShort);

  TSimuSingle stopped;
  stopped.FindConductanceForTime(sd, SingleTask(), 1e-8, 0.15, 0, 0, 0.005);
  EXPECT_EQ(stopped.Params.CushionMode, 2);
  EXPECT_DOUBLE_EQ(stopped.Params.CushionStart, 0.045);

  TSimuRotary rotary;
  TSysParData task = RotaryTask(1);
  task.Time_In = 0.2;
  const TCylDat drive = RotaryDrive(1);
  TConductanceSearch r = rotary.FindConductanceForTime(drive, task, 1e-8, 1e-8, 0.004, 0);
  ASSERT_TRUE(r.Found());
  // The tolerance is 0.02 × C0 around the found conductance.
  auto timeAt = [&](double c) {
    TSimuRotary run;
    TSimuParameters p;
    run.SetupParameters(p, drive, task, 0);
    p.SupplyC = 1e-8;
    p.ExhaustC = c;
    return run.Simulate(p, 0, task.Time_In, 0.01, 0, drive.CushionKind, drive.AreaEff, task.Direction);
  };
  EXPECT_GE(timeAt(r.Conductance - 0.02e-8), 0.2);
  EXPECT_LE(timeAt(r.Conductance + 0.02e-8), 0.2);
}

TEST(ConductanceSearch, TimeoutOfATrialLeavesTheSearch) {
  auto clock = std::make_shared<RunningClock>(1000);
  ClockScope scope(clock);
  TSysParData task = DoubleTask();
  // A wanted time so long that the clock runs out before the trial passes it.
  task.Time_In = 40;
  TSimuDouble e;
  EXPECT_THROW(e.FindConductanceForTime(DoubleDrive(), task, 1e-8, 1e-8, 0.004, 0), ESimuTimeout);
}

TEST(ConductanceSearch, ATrialStillMovingPastTheWantedTimeEndsThereAsTooSlow) {
  // A load just below what the full supply moves: the piston creeps, no
  // trial reaches the end in the wanted time, and each stops once it passes
  // the wanted time instead of running into the engine's bounds.
  TSysParData task = DoubleTask();
  task.Thrust_In = -400;
  task.Time_In = 0.15;
  TSimuDouble e;
  const TConductanceSearch r = e.FindConductanceForTime(DoubleDrive(), task, 1e-8, 1e-8, 0.004, 0);
  EXPECT_EQ(r.Outcome, TConductanceOutcome::TimeTooShort);
  EXPECT_LT(e.StepCount(), e.StepAllowance(task.Time_In));
}

TEST(ConductanceSearch, LongWantedTimesAreFoundWithinTheBounds) {
  // A small swivel drive throttled to tens of seconds: the trials near the
  // wanted time integrate that long, a search starting far below the answer
  // needs many of them.
  const TCylDat drive = RotaryDrive(1, std::numbers::pi);
  TSysParData task = RotaryTask();
  task.Stroke_In = std::numbers::pi;
  task.EndAngle = std::numbers::pi;
  for (const double wanted : {1.0, 10.0, 25.0, 40.0}) {
    SCOPED_TRACE(wanted);
    task.Time_In = wanted;
    TSimuRotary e;
    const TConductanceSearch r = e.FindConductanceForTime(drive, task, 1e-12, 0.5e-8, 0.004, 0.02);
    EXPECT_TRUE(r.Found());
    EXPECT_GT(r.Conductance, 0);
  }
}
