// The run scheme of the simulation engines, included by the engines' own
// sources only. The engine type supplies its model through these members:
//   PrepareRun()                 working values and initial state
//   Derivs(y, dy)                derivatives at y (dy[1] the acceleration)
//   StepBound(y, dy, hPrevious)  1 / the largest step the rates allow
//   CushionReached(x), EndReached(x), TrialEnded(x), EndCoordinate()
//   StartCushioning()            after the step that reached the start
//   AfterStep()                  per step of the cushioning or stop phase
//   KeepsStopSpeed()             the impact speed was taken at the stop point
//   CannotStart(y)               the piston, at rest in phase 0, stays so for good
//   TrackRun(y), FillSample(sample, acc), FlowSpeedNow(), FinishRun()
//   Travel(value)                a speed or acceleration in the travel direction
// Nothing in the loop allocates.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuMethod.h"

namespace simu_detail {

inline std::string TimeText(double t) {
  if (std::isnan(t)) return "NAN";
  if (std::isinf(t)) return t > 0 ? "INF" : "-INF";
  return xQELExtendedToStrS(t);
}

}  // namespace simu_detail

template <class Engine>
double TSimuMethod::Step(Engine& e) {
  const int n = stateCount_;
  double k1[kMaxState], k2[kMaxState], k3[kMaxState], k4[kMaxState], s[kMaxState];
  for (int i = 0; i < n; ++i) base_[i] = y_[i];
  e.Derivs(y_, k1);
  h_ = std::min(hMax_, 1.0 / e.StepBound(y_, k1, h_));
  const double half = 0.5 * h_;
  for (int i = 0; i < n; ++i) s[i] = base_[i] + half * k1[i];
  e.Derivs(s, k2);
  for (int i = 0; i < n; ++i) s[i] = base_[i] + half * k2[i];
  e.Derivs(s, k3);
  for (int i = 0; i < n; ++i) s[i] = base_[i] + h_ * k3[i];
  e.Derivs(s, k4);
  const double sixth = h_ / 6.0;
  for (int i = 0; i < n; ++i) y_[i] = base_[i] + sixth * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
  time_ += h_;
  if (++steps_ > stepEnd_) throw ESimuStepLimit();
  return k4[1];
}

template <class Engine>
double TSimuMethod::RunScheme(Engine& e, double endTime, const char* unitPrefix) {
  runGuard_.Start();
  e.PrepareRun();
  SampleCount = 0;
  MaxSpeed = 0;
  MaxPressure = 0;
  MinAcc = 50000;
  MaxAcc = -50000;
  FlowSpeed = 0;
  SampleInterval = 0.005;
  // Besides a NaN, an end time that is not a positive finite number would
  // step backwards or never end.
  if (!(std::isfinite(endTime) && endTime > 0)) {
    throw std::runtime_error(std::string(unitPrefix) + "Invalid simulation time: " +
                             simu_detail::TimeText(endTime));
  }
  endTime_ = endTime;
  if (!searching_) {
    stepStart_ = steps_;
    stepEnd_ = steps_ + StepAllowance(kRunTimeFactor * endTime);
  }
  if (endTime / 0.005 < 200) SampleInterval = endTime / 200;
  hMax_ = SampleInterval * stepCaps_.MaxStepScale;
  if (endTime / SampleInterval > MaxSamples) SampleInterval = endTime / MaxSamples;
  Samples.assign(static_cast<std::size_t>(MaxSamples) + 1, TSimuSample{});

  // Rest samples until the valve has switched; sample times are counted, not
  // summed, so they do not drift.
  std::int64_t slot = 0;
  while (static_cast<double>(slot) * SampleInterval <= startTime_ && SampleCount < MaxSamples) {
    e.FillSample(Samples[static_cast<std::size_t>(SampleCount++)], 0.0);
    ++slot;
  }
  double nextSample = static_cast<double>(slot) * SampleInterval;
  time_ = startTime_;
  h_ = 0.001;
  phase_ = 0;
  moved_ = false;
  stopDecel_ = 0;
  flowSpeedSum_ = 0;
  flowSpeedCount_ = 0;

  for (;;) {
    const double acc = Step(e);
    const double v = y_[1];
    // A piston at rest that not even the full supply moves never arrives:
    // its pressures only tend towards those of that force.
    if (phase_ == 0 && std::fabs(v) <= 0.001 && e.CannotStart(y_)) {
      if (searching_) return std::numeric_limits<double>::infinity();
      throw ESimuNoMotion();
    }
    if (v > MaxSpeed) MaxSpeed = v;
    if (acc < MinAcc) MinAcc = acc;
    if (acc > MaxAcc) MaxAcc = acc;
    e.TrackRun(y_);
    if (phase_ == 1) e.AfterStep();

    if (phase_ == 0 && e.CushionReached(y_[0])) {
      phase_ = 1;
      cushionStartTime_ = time_;
      e.StartCushioning();
    }
    if (phase_ == 1 && e.EndReached(y_[0])) {
      if (time_ > endTime_) endTime_ = 1.2 * time_;
      TotalPosTime = time_;
      if (!e.KeepsStopSpeed()) EmpactSpeed = y_[1];
      EmpactEnergy = 0.5 * Params.MovedMass * EmpactSpeed * EmpactSpeed;
      WorkAfterStop += EnergyBeforeQQR;
      y_[1] = 0;
      y_[0] = e.EndCoordinate();
      phase_ = 2;
      CushionTime = time_ - cushionStartTime_;
      FlowSpeed = flowSpeedSum_ / (flowSpeedCount_ + 1);
    }

    if (time_ >= nextSample) {
      if (SampleCount < MaxSamples) {
        e.FillSample(Samples[static_cast<std::size_t>(SampleCount++)], acc);
        if (phase_ == 0) {
          flowSpeedSum_ += e.FlowSpeedNow();
          ++flowSpeedCount_;
        }
      }
      ++slot;
      nextSample = static_cast<double>(slot) * SampleInterval;
    }
    runGuard_.Check();
    if (phase_ == 2 && time_ > endTime_) break;
    if (searching_) {
      // A trial of a search only answers its time: the end gives it, and a
      // run still moving past the wanted time is slower than wanted.
      if (phase_ == 2) break;
      if (time_ > wantedTime_) return std::numeric_limits<double>::infinity();
    }
  }

  EndTimeUsed = endTime_;
  if (!searching_) NoteBoundShare();
  e.FinishRun();
  PositioningTime = TotalPosTime;
  return TotalPosTime;
}

template <class Engine>
void TSimuMethod::SearchCushionThrottle(Engine& e) {
  double kept[kMaxState];
  const int n = stateCount_;
  for (int i = 0; i < n; ++i) kept[i] = y_[i];
  const double keptH = h_, keptTime = time_;

  double bestSpeed = std::numeric_limits<double>::infinity();
  double bestC = Params.CushionC;
  for (int i = 0; i <= 16; ++i) {
    cushionC_ = (1.0 - i / 20.0) * Params.CushionC;
    for (int j = 0; j < n; ++j) y_[j] = kept[j];
    h_ = keptH;
    time_ = keptTime;
    double speed = 0;
    double accelerating = 0;  // time the piston has been speeding up in the cushion
    for (;;) {
      if (e.TrialEnded(y_[0])) {
        speed = e.Travel(y_[1]);
        break;
      }
      const double acc = e.Travel(Step(e));
      if (acc > 1.0) {
        accelerating += h_;
        // The cushion does not brake: the outcome is settled.
        if (accelerating > 0.01) {
          speed = 10.0;
          break;
        }
      } else {
        accelerating = 0;
      }
      runGuard_.Check();
    }
    if (speed < bestSpeed) {
      bestSpeed = speed;
      bestC = cushionC_;
    }
  }

  for (int j = 0; j < n; ++j) y_[j] = kept[j];
  h_ = keptH;
  time_ = keptTime;
  cushionC_ = bestC;
  QQRFullyOpen = std::fabs(bestC - Params.CushionC) < 1e-11;
}

template <class RunFn>
TConductanceSearch TSimuMethod::SearchConductance(double C0, double wanted, RunFn runTime) {
  if (!(std::isfinite(C0) && C0 > 0)) throw std::runtime_error("Invalid start conductance");
  wantedTime_ = wanted;
  TSimuTimeout guard;
  // The bounds hold for the search as a whole: its runs share one step budget.
  struct Searching {
    bool& flag;
    ~Searching() { flag = false; }
  } searching{searching_};
  searching_ = true;
  // The bound grows with the trials made: each may simulate up to the wanted
  // time, and what one leaves is there for the next.
  stepStart_ = steps_;
  stepEnd_ = steps_;
  std::int32_t trials = 0;
  auto error = [&](double c) {
    if (++trials > TrialLimit) throw ESimuStepLimit();
    stepEnd_ += StepAllowance(wanted);
    return runTime(c) - wanted;
  };
  double up = C0, errorUp = 0;
  do {
    up *= 4;
    errorUp = error(up);
    guard.Check();
  } while (errorUp >= 0 && up <= 1.5973446820172076e-07);
  double down = C0, errorDown = 0;
  do {
    down /= 4;
    errorDown = error(down);
    guard.Check();
  } while (errorDown <= 0 && down >= 1e-40);
  if (errorUp > errorDown) {
    std::swap(up, down);
    std::swap(errorUp, errorDown);
  }
  if (errorUp * errorDown > 0) {
    NoteBoundShare();
    return {up, errorUp > 0 ? TConductanceOutcome::TimeTooShort : TConductanceOutcome::TimeTooLong};
  }
  double middle = up;
  do {
    middle = (up + down) / 2;
    if (error(middle) > 0) {
      down = middle;
    } else {
      up = middle;
    }
    guard.Check();
  } while (std::fabs(up - down) >= 0.02 * C0);
  NoteBoundShare();
  return {middle, TConductanceOutcome::Found};
}

inline double TSimuMethod::StandardStepBound(const double* dy, int count, double hPrevious) const {
  double bound = 0.8 / hPrevious;
  bound = std::max(bound, std::fabs(dy[0]) / stepCaps_.Move);
  bound = std::max(bound, std::fabs(dy[1]) / stepCaps_.SpeedChange);
  for (int i = 2; i < count; ++i) bound = std::max(bound, std::fabs(dy[i]) / stepCaps_.PressureChange);
  return bound;
}

inline double TSimuMethod::FrictionAcceleration(double force, double v, double staticFriction,
                                                double slidingFriction, double mass) const {
  if (std::fabs(v) > 0.001) {
    const double speedPart = DimvaloFunc::SmoothSqrt(static_cast<float>(std::fabs(v)));
    return (force - DimvaloFunc::SignOf(v) * (speedPart + slidingFriction)) / mass;
  }
  // The piston sticks: its speed goes to 0 within the step.
  if (std::fabs(force) < staticFriction) return -v / h_;
  return force > 0 ? (force - staticFriction) / mass : (force + staticFriction) / mass;
}

template <class Engine>
TConductanceSearch TSimuMethod::SearchExhaustConductance(Engine& e, double C0, double supplyC, double cushionC,
                                                         double wanted, const char* unitPrefix) {
  const double endTime = std::max(wanted, 0.05);
  return SearchConductance(C0, wanted, [&](double c) {
    Params.SupplyC = supplyC;
    Params.ExhaustC = c;
    Params.CushionC = cushionC;
    flowDiameter_ = 0.01;
    return RunScheme(e, endTime, unitPrefix);
  });
}

inline double TSimuMethod::ApplyStartRules(double acc, double sign, double x, double start, double* y, double& v) {
  if (!moved_) {
    if (sign * acc > 0) {
      moved_ = true;
    } else {
      acc = 0;
    }
  }
  if ((start - x) * sign > 0 && sign * acc < 0) {
    acc = 0;
    v = 0;
    y[1] = 0;
    base_[1] = 0;
  }
  return acc;
}

inline double TSimuMethod::StopPhaseAcceleration(double travel, double x, double end, double& v) const {
  if (phase_ == 1 && travel * v > 0) return -travel * stopDecel_;
  v = (end - x) / h_;
  return 0;
}
