// The base of the time-step simulation engines of pneumatic drives: the
// parameter record of a run, the sample layout, the result fields the sizing
// services read after a run, the wall-clock guard and the shared run scheme
// (adaptive fourth-order Runge-Kutta with phase changes and sampling).
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "sizing/engines/ComponentRecords.h"
#include "sizing/engines/SystemParameters.h"

// The parameters of one run. Linear drives: lengths in m; rotary drives keep
// angles in rad in the length fields.
struct TSimuParameters {
  double Radius = 1.0;
  double PistonDiameter = 0;
  double RodDiameter = 0;
  double CushionDiameter = 0;
  double LoadForce = 0;  // N against the motion (rotary: N·m)
  double Friction = 0;   // N (rotary: N·m)
  double MovedMass = 0;  // kg (rotary: equivalent mass at the radius)
  double Temperature = 20;
  double SupplyPressure = 0;  // Pa above ambient
  double StrokeLength = 0;
  double StartPosition = 0;
  double CushionStart = 0;
  double EndPosition = 0;
  double SupplyC = 0;  // m³/(s·Pa)
  double ExhaustC = 0;
  double CushionC = 0;
  double MaxEnPos = 0;
  // 0 adjustable cushioning, 1 no cushioning model, 2 stop before the end,
  // 3 self-adjusting cushioning; rotary drives may carry their other codes.
  std::uint8_t CushionMode = 0;
  std::int32_t DirectionSign = 1;
  // Single-acting drives: air drives the piston from its rod side (a pulling
  // cylinder) rather than from the full bore.
  bool RodSideChamber = false;
  std::array<double, 11> CurveX{};
  std::array<double, 11> CurveY{};
};

// One sample of a run; pressures above ambient.
struct TSimuSample {
  float Position = 0;
  float Speed = 0;
  float Acc = 0;
  float PressureIn = 0;
  float PressureOut = 0;
};

class ESimuTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A search or run that needs more steps than the engine's bound allows: it
// gives up long before the wall-clock limit. A kind of time-out, so that
// every caller that stops at the time-out stops here too.
class ESimuStepLimit : public ESimuTimeout {
 public:
  static constexpr const char* Text = "Simulation step limit";
  ESimuStepLimit() : ESimuTimeout(Text) {}
};

// A run whose piston stands where even the supply's full pressure (the
// other chamber at ambient) does not overcome the load and the static
// friction: it never reaches its end. A kind of time-out, so that every
// caller that stops at the time-out stops here too.
class ESimuNoMotion : public ESimuTimeout {
 public:
  static constexpr const char* Text = "Simulation: the drive does not move";
  ESimuNoMotion() : ESimuTimeout(Text) {}
};

// The wall-clock guard of a run on the injectable clock; it reads the clock
// only on every 100th check.
class TSimuTimeout {
 public:
  TSimuTimeout();
  void Start();
  // Raises ESimuTimeout ("Simulation timeout") once Limit ms have passed.
  void Check();

  std::int64_t StartTick = 0;
  std::int32_t Limit = 30000;
  std::int32_t Countdown = 100;
};

void CopyParameters(const TSimuParameters& Source, TSimuParameters& Target);

// How a conductance search ended. Outside the bracket the conductance is the
// last bracket value, which does not give the wanted time.
enum class TConductanceOutcome {
  Found,
  TimeTooShort,  // slower than wanted even with the most open line tried
  TimeTooLong,   // faster than wanted even with the most throttled line tried
};

struct TConductanceSearch {
  double Conductance = 0;
  TConductanceOutcome Outcome = TConductanceOutcome::Found;
  bool Found() const { return Outcome == TConductanceOutcome::Found; }
};

class TSimuMethod {
 public:
  TSimuMethod();
  explicit TSimuMethod(std::int32_t Capacity);
  TSimuMethod(const TSimuMethod&) = delete;
  TSimuMethod& operator=(const TSimuMethod&) = delete;
  virtual ~TSimuMethod();
  virtual std::string GetName() const;

  // The flow-control valve conductance that makes the exhaust line (drive,
  // tube, valve and the throttle in series) pass WantedC; at most CMax.
  double RequiredThrottleConductance(const TValve& Valve, const TCylDat& Drive, const TDrossel& Throttle,
                                     double TubeC, double WantedC) const;

  // Integration steps taken since the engine was made, trials included.
  std::int64_t StepCount() const { return steps_; }

  // The bound on the work of a run outside a search and of a search, set
  // from the case: the adaptive step keeps a run's steps proportional to its
  // motion, which is the stroke's (StepsPerRun, enough for its start,
  // cushioning and the chatter of a piston held by friction) and that of
  // every second it simulates (StepsPerSecond; the single-acting engine's
  // step of 10 µs takes 100000). A trial of a search simulates up to the
  // wanted time, and every trial the search makes adds its share to the
  // bound of the search, whose runs share it; a run outside a search goes on
  // until the drive arrives, and has the share of kRunTimeFactor times its
  // end time. Past the bound, or past TrialLimit runs of a search, the
  // engine raises ESimuStepLimit. No case of the sample's drives within
  // their ranges uses half of it (bench/sizing/bound.sh).
  std::int64_t StepsPerRun = 600000;
  double StepsPerSecond = 125000;
  std::int32_t TrialLimit = 128;
  static constexpr double kRunTimeFactor = 4;
  // The steps a run or trial that simulates that many seconds may take.
  std::int64_t StepAllowance(double seconds) const;
  // The largest share of its bound that a finished search or run of any
  // engine in this process has taken since the last reset (a figure of the
  // benchmark; 1 or more means a case was cut).
  static double PeakBoundShare();
  static void ResetPeakBoundShare();

  double EmpactSpeed = 0;
  double EmpactEnergy = 0;
  double CushionStartSpeed = 0;
  double EnergyBeforeQQR = 0;
  double AverageSpeed = 0;
  double TotalPosTime = 0;
  double CushionTime = 0;
  double MinAcc = 50000;
  double MaxAcc = -50000;
  double MaxSpeed = 0;
  double MinSpeed = 10000;
  double MaxPressure = 0;
  double FlowSpeed = 0;
  double QQRSetting = 0;
  double ForceAbsorberT0 = 0;
  double WorkAfterStop = 0;
  bool SearchQQR = true;
  bool QQRFullyOpen = false;
  double EnergyToAbsorb = 0;
  std::int32_t SampleCount = 0;
  std::vector<TSimuSample> Samples;
  double PositioningTime = 0;
  double SampleInterval = 0.005;
  TSimuParameters Params;
  std::string MethodName;
  std::int32_t MaxSamples = 2000;
  double EndTimeUsed = 0;

 protected:
  // The largest change one step may make; a test tightens them to check
  // convergence.
  struct TStepCaps {
    double Move = 0.002;          // m
    double SpeedChange = 0.3;     // m/s
    double PressureChange = 1000; // Pa
    double MaxStepScale = 1.0;    // applied to the sample interval
  };

  static constexpr int kMaxState = 5;  // x, v, p1, p2, p3

  // The run scheme, shared by the engines (SimuRun.h). Engine supplies the
  // model: working values, derivatives, phase changes and samples.
  template <class Engine>
  double RunScheme(Engine& e, double endTime, const char* unitPrefix);
  // One Runge-Kutta step of the current state with the adaptive step size;
  // returns the acceleration of the last derivative evaluation.
  template <class Engine>
  double Step(Engine& e);
  // The cushioning-throttle search at the cushioning start (mode 0).
  template <class Engine>
  void SearchCushionThrottle(Engine& e);
  // The exhaust conductance search by repeated runs; runTime(C) is the time
  // of a run with C, infinite for one cut off past the wanted time (a trial
  // ends where its time is known, so long wanted times stay in the bounds).
  template <class RunFn>
  TConductanceSearch SearchConductance(double C0, double wanted, RunFn runTime);

  // The search of the double-acting and rotary engines: trials vary the
  // exhaust conductance between the given supply and cushioning ones.
  template <class Engine>
  TConductanceSearch SearchExhaustConductance(Engine& e, double C0, double supplyC, double cushionC,
                                              double wanted, const char* unitPrefix);

  // Phase-0 rules on the acceleration: none until the first one in the
  // direction of travel (sign), none backwards behind the start position.
  double ApplyStartRules(double acc, double sign, double x, double start, double* y, double& v);
  // Stop-phase mechanics: braking at the stop deceleration while moving
  // towards the end (travel is +1 or -1), else reaching the end within the
  // step (v becomes the speed that does it).
  double StopPhaseAcceleration(double travel, double x, double end, double& v) const;
  // The common results of the cushioning start.
  void BeginCushioning(double netForce, double cushionStart, double start);
  // Mode 2: brake over the rest of the way from the state at the beginning
  // of the step that passed the stop point.
  void BeginStop(double end, double travel);
  // What SetupParameters of the linear engines share: the moved
  // mass (a variable-stroke drive's rod counted without changing the
  // caller's record), load, pressure and the positions of the stroke.
  static void SetupLinearStroke(TSimuParameters& P, const TCylDat& Drive, const TSysParData& SysPar);
  // Mode 2: the work of the net force after the stop point, per step.
  void AddWorkAfterStop(double netForce) {
    if (mode_ == 2) WorkAfterStop += y_[1] * h_ * netForce;
  }
  // Working values every engine derives the same way from Params.
  void PrepareCommon();
  // Mean speed in a line of the flow area of the air that leaves a chamber
  // at gauge pressure p through the exhaust.
  double ExhaustFlowSpeed(double p, double flowArea) const;
  // A sample of the current state; positions and speeds scaled (rotary:
  // arc to degrees).
  void WriteSample(TSimuSample& sample, double acc, double positionScale, double scale, double pressureOut) const;
  // EnergyToAbsorb for the modes an engine reports it in, and QQRSetting of
  // the double-acting and rotary engines.
  void ReportEnergyToAbsorb(int mode, bool withSelfAdjusting);
  void ReportThrottleSetting(std::uint8_t cushionKind, int mode);

  // Step size bound of the double-acting and rotary engines.
  double StandardStepBound(const double* dy, int count, double hPrevious) const;
  // Acceleration by the piston friction rule.
  double FrictionAcceleration(double force, double v, double staticFriction, double slidingFriction,
                              double mass) const;
  // A pressure may not fall below ambient within the step.
  double LimitPressureRate(double p, double dp) const { return p + h_ * dp < 0 ? -p / h_ : dp; }
  TStepCaps stepCaps_;
  TSimuTimeout runGuard_;
  double y_[kMaxState] = {};     // the state
  double base_[kMaxState] = {};  // the kept copy at the beginning of the step
  int stateCount_ = 4;
  double h_ = 0.001;
  double hMax_ = 0.005;
  double time_ = 0;
  double endTime_ = 0;
  int phase_ = 0;  // 0 motion, 1 cushioning or stop phase, 2 at the end
  bool moved_ = false;
  double stopDecel_ = 0;
  double cushionStartTime_ = 0;
  double cushionC_ = 0;  // cushioning conductance in use
  double flowSpeedSum_ = 0;
  int flowSpeedCount_ = 0;
  int mode_ = 0;          // Params.CushionMode
  double rt_ = 0;         // R·T of the air
  double mass_ = 0;
  double supplyAbs_ = 0;  // absolute supply pressure
  double supplyC_ = 0;
  double exhaustC_ = 0;
  double startTime_ = 0;  // run option: the valve's switching time
  double flowDiameter_ = 0.01;
  std::int64_t steps_ = 0;
  std::int64_t stepStart_ = 0;  // steps_ when this search or run began
  std::int64_t stepEnd_ = 0;    // steps_ may not pass it in this search or run
  // The share of its bound this search or run took, for PeakBoundShare.
  void NoteBoundShare() const;
  bool searching_ = false;
  double wantedTime_ = 0;  // of the search running
};
