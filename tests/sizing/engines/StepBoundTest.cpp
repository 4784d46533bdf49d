// The engines' bound on their work, set from the case: a run may take the
// steps of a stroke's motion and of every second of it, four times its end
// time; a search the same for every trial it makes, up to the wanted time,
// and at most TrialLimit trials. Past it the engine raises ESimuStepLimit (a
// kind of time-out), long before the wall-clock limit.
#include <gtest/gtest.h>

#include <string>

#include "tests/sizing/engines/Fixtures.h"

using namespace sizing_test;

namespace {

// A load far above the driving force.
TSysParData Stuck(TSysParData task) {
  task.Thrust_In = -5000;
  return task;
}

// The steps an engine took on a run that must stop at the bound.
template <class Engine, class Run>
std::int64_t StepsUntilTheBound(std::int64_t perRun, double perSecond, Run run) {
  Engine e;
  e.StepsPerRun = perRun;
  e.StepsPerSecond = perSecond;
  try {
    run(e);
    ADD_FAILURE() << "the run ended";
  } catch (const ESimuStepLimit& error) {
    EXPECT_STREQ(error.what(), "Simulation step limit");
  }
  return e.StepCount();
}

TEST(StepBound, ARunThatCannotEndStopsAtItsBound) {
  // A line that lets no air through: the piston waits for ever. Stopped by
  // the step that went past the bound, not by the clock.
  EXPECT_EQ(StepsUntilTheBound<TSimuDouble>(20000, 0, [](auto& e) { RunDouble(e, DoubleTask(), 0); }),
            20001);
  EXPECT_EQ(StepsUntilTheBound<TSimuSingle>(20000, 0, [](auto& e) { RunSingle(e, SingleTask(), 0); }),
            20001);
  EXPECT_EQ(StepsUntilTheBound<TSimuRotary>(20000, 0, [](auto& e) { RunRotary(e, RotaryTask(), 0); }),
            20001);
  // The run's share of its end time (0.5 s in the fixtures), four times over.
  EXPECT_EQ(StepsUntilTheBound<TSimuDouble>(20000, 1000, [](auto& e) { RunDouble(e, DoubleTask(), 0); }),
            20000 + 4 * 500 + 1);
  // Callers that stop at the engine's time-out stop here alike.
  EXPECT_THROW(
      {
        TSimuDouble e;
        e.StepsPerRun = 1000;
        e.StepsPerSecond = 0;
        RunDouble(e, DoubleTask(), 0);
      },
      ESimuTimeout);
}

TEST(StepBound, APistonThatNotEvenTheFullSupplyMovesEndsAtOnce) {
  // The run and the trials of a search end at the first step, instead of
  // waiting for the bound: the run by name, the search as too slow.
  TSimuDouble d;
  EXPECT_THROW(RunDouble(d, Stuck(DoubleTask()), 1e-8), ESimuNoMotion);
  EXPECT_LT(d.StepCount(), 10);
  TSimuSingle s;
  EXPECT_THROW(RunSingle(s, Stuck(SingleTask()), 1e-8), ESimuNoMotion);
  TSimuRotary r;
  EXPECT_THROW(RunRotary(r, Stuck(RotaryTask()), 1e-8), ESimuNoMotion);
  EXPECT_LT(s.StepCount() + r.StepCount(), 20);
  TSimuDouble search;
  EXPECT_EQ(search.FindConductanceForTime(DoubleDrive(1), Stuck(DoubleTask()), 1e-8, 1e-8, 0.004, 0).Outcome,
            TConductanceOutcome::TimeTooShort);
  EXPECT_LT(search.StepCount(), 100);
  // A spring stronger than the air: the pressurised stroke never starts.
  TSysParData weak = SingleTask();
  weak.Pressure_In = 0.1 * weak.Pressure_In;
  TSimuSingle spring;
  EXPECT_THROW(RunSingle(spring, weak, 1e-8), ESimuNoMotion);
}

TEST(StepBound, TheBoundOfARunGrowsWithItsTime) {
  TSimuDouble e;
  EXPECT_EQ(e.StepAllowance(0), e.StepsPerRun);
  EXPECT_EQ(e.StepAllowance(40) - e.StepAllowance(0), static_cast<std::int64_t>(40 * e.StepsPerSecond));
  // An end time beyond any run still makes a bound.
  EXPECT_GT(e.StepAllowance(1e308), e.StepAllowance(1e6));
}

TEST(StepBound, EveryRunOutsideASearchHasTheWholeBound) {
  TSimuDouble probe;
  RunDouble(probe, DoubleTask(), 1e-8);
  const std::int64_t oneRun = probe.StepCount();
  ASSERT_GT(oneRun, 100);
  TSimuDouble e;
  e.StepsPerRun = oneRun + 10;
  e.StepsPerSecond = 0;
  const double first = RunDouble(e, DoubleTask(), 1e-8);
  // Twice the steps of the bound in all, but each run within it.
  EXPECT_DOUBLE_EQ(RunDouble(e, DoubleTask(), 1e-8), first);
  EXPECT_EQ(e.StepCount(), 2 * oneRun);
}

TEST(StepBound, TheRunsOfASearchShareABoundThatGrowsWithItsTrials) {
  const TCylDat drive = DoubleDrive(1);
  TSysParData task = DoubleTask();
  task.Time_In = 0.3;
  TSimuDouble free;
  ASSERT_TRUE(free.FindConductanceForTime(drive, task, 1e-8, 1e-8, 0.004, 0.01).Found());
  const std::int64_t searchSteps = free.StepCount();
  // Within the bound of its trials, whatever share each took.
  EXPECT_LT(searchSteps, 10 * free.StepAllowance(task.Time_In));

  // Room for a few of its runs, not for all of them.
  TSimuDouble bounded;
  bounded.StepsPerRun = searchSteps / 20;
  bounded.StepsPerSecond = 0;
  EXPECT_THROW(bounded.FindConductanceForTime(drive, task, 1e-8, 1e-8, 0.004, 0.01), ESimuStepLimit);
  // After the search a run has its own bound again, not what the search left.
  TSimuDouble probe;
  RunDouble(probe, DoubleTask(), 1e-8);
  bounded.StepsPerRun = probe.StepCount();
  RunDouble(bounded, DoubleTask(), 1e-8);

  // Fewer runs allowed than the search needs.
  TSimuDouble few;
  few.TrialLimit = 2;
  EXPECT_THROW(few.FindConductanceForTime(drive, task, 1e-8, 1e-8, 0.004, 0.01), ESimuStepLimit);
  // A start so small that climbing to the bracket would take hundreds of runs.
  TSimuSingle tiny;
  EXPECT_THROW(tiny.FindConductanceForTime(SingleDrive(), SingleTask(), 1e-300, 0.3, 0, 0, 0), ESimuStepLimit);
}

TEST(StepBound, TheShareOfItsBoundAFinishedRunTookIsKept) {
  TSimuMethod::ResetPeakBoundShare();
  EXPECT_EQ(TSimuMethod::PeakBoundShare(), 0);
  TSimuDouble e;
  RunDouble(e, DoubleTask(), 1e-8);
  const double share = static_cast<double>(e.StepCount()) / static_cast<double>(e.StepAllowance(4 * 0.5));
  EXPECT_DOUBLE_EQ(TSimuMethod::PeakBoundShare(), share);
  // A run cut at its bound leaves the figure of the finished ones.
  TSimuDouble cut;
  cut.StepsPerRun = 100;
  cut.StepsPerSecond = 0;
  EXPECT_THROW(RunDouble(cut, DoubleTask(), 0), ESimuStepLimit);
  EXPECT_DOUBLE_EQ(TSimuMethod::PeakBoundShare(), share);
}

}  // namespace
