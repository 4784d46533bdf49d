// The engines' bound on their work: a run, or all runs of a conductance
// search together, stop after StepLimit integration steps, and a search
// after TrialLimit runs, with ESimuStepLimit (a kind of time-out), long
// before the wall-clock limit.
#include <gtest/gtest.h>

#include <string>

#include "tests/sizing/engines/Fixtures.h"

using namespace sizing_test;

namespace {

// A load far above the driving force: the piston never reaches its end.
TSysParData Stuck(TSysParData task) {
  task.Thrust_In = -5000;
  return task;
}

// The steps an engine took on a run that must stop at the bound.
template <class Engine, class Run>
std::int64_t StepsUntilTheBound(std::int64_t limit, Run run) {
  Engine e;
  e.StepLimit = limit;
  try {
    run(e);
    ADD_FAILURE() << "the run ended";
  } catch (const ESimuStepLimit& error) {
    EXPECT_STREQ(error.what(), "Simulation step limit");
  }
  return e.StepCount();
}

TEST(StepBound, ARunThatCannotEndStopsAtItsBound) {
  // Stopped by the step that went past the bound, not by the clock.
  EXPECT_EQ(StepsUntilTheBound<TSimuDouble>(20000, [](auto& e) { RunDouble(e, Stuck(DoubleTask()), 1e-8); }), 20001);
  EXPECT_EQ(StepsUntilTheBound<TSimuSingle>(20000, [](auto& e) { RunSingle(e, Stuck(SingleTask()), 1e-8); }), 20001);
  EXPECT_EQ(StepsUntilTheBound<TSimuRotary>(20000, [](auto& e) { RunRotary(e, Stuck(RotaryTask()), 1e-8); }), 20001);
  // Callers that stop at the engine's time-out stop here alike.
  EXPECT_THROW(
      {
        TSimuDouble e;
        e.StepLimit = 1000;
        RunDouble(e, Stuck(DoubleTask()), 1e-8);
      },
      ESimuTimeout);
}

TEST(StepBound, EveryRunOutsideASearchHasTheWholeBound) {
  TSimuDouble probe;
  RunDouble(probe, DoubleTask(), 1e-8);
  const std::int64_t oneRun = probe.StepCount();
  ASSERT_GT(oneRun, 100);
  TSimuDouble e;
  e.StepLimit = oneRun + 10;
  const double first = RunDouble(e, DoubleTask(), 1e-8);
  // Twice the steps of the bound in all, but each run within it.
  EXPECT_DOUBLE_EQ(RunDouble(e, DoubleTask(), 1e-8), first);
  EXPECT_EQ(e.StepCount(), 2 * oneRun);
}

TEST(StepBound, TheRunsOfASearchShareOneBound) {
  const TCylDat drive = DoubleDrive(1);
  TSysParData task = DoubleTask();
  task.Time_In = 0.3;
  TSimuDouble free;
  ASSERT_TRUE(free.FindConductanceForTime(drive, task, 1e-8, 1e-8, 0.004, 0.01).Found());
  const std::int64_t searchSteps = free.StepCount();

  // Room for a few of its runs, not for all of them.
  TSimuDouble bounded;
  bounded.StepLimit = searchSteps / 2;
  EXPECT_THROW(bounded.FindConductanceForTime(drive, task, 1e-8, 1e-8, 0.004, 0.01), ESimuStepLimit);
  // After the search each run has the whole bound again.
  RunDouble(bounded, DoubleTask(), 1e-8);

  // Fewer runs allowed than the search needs.
  TSimuDouble few;
  few.TrialLimit = 2;
  EXPECT_THROW(few.FindConductanceForTime(drive, task, 1e-8, 1e-8, 0.004, 0.01), ESimuStepLimit);
  // A start so small that climbing to the bracket would take hundreds of runs.
  TSimuSingle tiny;
  EXPECT_THROW(tiny.FindConductanceForTime(SingleDrive(), SingleTask(), 1e-300, 0.3, 0, 0, 0), ESimuStepLimit);
}

}  // namespace
