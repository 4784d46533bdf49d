#include "sizing/engines/SimuSingle.h"

#include <cmath>
#include <numbers>

#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuRun.h"

using DimvaloFunc::AmbientPressure;
using DimvaloFunc::MassFlow;

namespace {
constexpr double kB = DimvaloFunc::CriticalPressureRatio;
constexpr double kFlowDiameter = 0.01;  // the flow speed is taken in a 10 mm line
}  // namespace

TSimuSingle::TSimuSingle() { MethodName = "TSimuSingle"; }

TSimuSingle::TSimuSingle(std::int32_t Capacity) : TSimuMethod(Capacity) { MethodName = "TSimuSingle"; }

TSimuSingle::~TSimuSingle() = default;

std::string TSimuSingle::GetName() const { return MethodName; }

void TSimuSingle::Setup(TSimuParameters& P, const TCylDat& Drive, const TSysParData& SysPar, bool withStop,
                        double StopDistance) {
  SetupLinearStroke(P, Drive, SysPar);
  P.PistonDiameter = Drive.Dz;
  P.RodDiameter = Drive.Ds;
  // The friction of the whole moved mass.
  P.Friction = DimvaloFunc::FrictionForce(P.MovedMass, SysPar.Angle) + SysPar.Friction_In;
  // The chamber is the cylinder's own, whichever way the stroke goes: a
  // pulling cylinder takes its air on the rod side.
  P.RodSideChamber = RodSideChamber(Drive, SysPar);
  P.CushionMode = Drive.CushionKind;
  if (P.CushionMode == 0) {
    P.CushionStart = P.StrokeLength - Drive.CushLen;
  } else if (P.CushionMode == 1) {
    P.CushionStart = P.StrokeLength;
  }
  if (withStop) {
    P.CushionMode = 2;
    P.CushionStart = P.EndPosition - StopDistance;
  }
  if (P.CushionStart < 0) P.CushionStart = 0.5 * P.StrokeLength;
  if (P.CushionStart > P.EndPosition) P.CushionStart = P.EndPosition;
}

void TSimuSingle::SetupParameters(TSimuParameters& P, const TCylDat& Drive, const TSysParData& SysPar) {
  Setup(P, Drive, SysPar, false, 0);
}

void TSimuSingle::SetupParametersWithStop(TSimuParameters& P, const TCylDat& Drive, const TSysParData& SysPar,
                                          double StopDistance) {
  Setup(P, Drive, SysPar, true, StopDistance);
}

void TSimuSingle::SetRunOptions(std::uint8_t Advance, double Reserved, double SpringForce, double SpringRate,
                                double StartTime) {
  advance_ = Advance != 0;
  reserved_ = Reserved;
  springForce_ = SpringForce;
  springRate_ = SpringRate;
  startTime_ = StartTime;
}

double TSimuSingle::Simulate(const TSimuParameters& P, std::uint8_t Advance, double EndTime, double Reserved,
                             double SpringForce, double SpringRate, double StartTime) {
  SetRunOptions(Advance, Reserved, SpringForce, SpringRate, StartTime);
  CopyParameters(P, Params);
  return RunScheme(*this, EndTime, "SimuSingle: ");
}

TConductanceSearch TSimuSingle::FindConductanceForTime(const TCylDat& Drive, const TSysParData& SysPar,
                                                       double C0, double TargetTime, double StartTime,
                                                       std::uint8_t Advance, double StopDistance) {
  SetRunOptions(Advance, 0.01, Drive.SpringFMax, Drive.SpringK, StartTime);
  if (StopDistance == 0) {
    SetupParameters(Params, Drive, SysPar);
  } else {
    SetupParametersWithStop(Params, Drive, SysPar, StopDistance);
  }
  const double endTime = std::max(TargetTime, 0.05);
  return SearchConductance(C0, TargetTime, [&](double c) {
    // One line serves the stroke.
    Params.SupplyC = c;
    Params.ExhaustC = c;
    return RunScheme(*this, endTime, "SimuSingle: ");
  });
}

bool TSimuSingle::RodSideChamber(const TCylDat& Drive, const TSysParData& SysPar) {
  return Drive.ActionKind == 3 || (Drive.ActionKind != 2 && !SysPar.Drueckend);
}

void TSimuSingle::PrepareRun() {
  PrepareCommon();
  const TSimuParameters& P = Params;
  const double quarterPi = std::numbers::pi / 4;
  const double D2 = P.PistonDiameter * P.PistonDiameter;
  area_ = P.RodSideChamber ? quarterPi * (D2 - P.RodDiameter * P.RodDiameter) : quarterPi * D2;
  length_ = P.StrokeLength;
  dead_ = 0.1 * length_;
  if (advance_) {
    fs_ = 0.15 * P.SupplyPressure * area_ + P.Friction;
    fc_ = 0.05 * P.SupplyPressure * area_;
  } else {
    fs_ = 0.15 * springForce_ + P.Friction;
    fc_ = 0.05 * springForce_;
  }
  flowArea_ = quarterPi * kFlowDiameter * kFlowDiameter;
  load_ = P.LoadForce;
  start_ = P.StartPosition;
  cushionStart_ = P.CushionStart;
  end_ = P.EndPosition;
  stateCount_ = 3;
  y_[0] = P.StartPosition;
  y_[1] = 0;
  y_[2] = advance_ ? 0.0 : P.SupplyPressure;
}

double TSimuSingle::SpringForce(double pressurisedTravel) const {
  // Fully compressed at the end of the stroke, it relaxes with every metre
  // back; a spring off its seat pushes no more.
  return std::max(0.0, springForce_ - springRate_ * (length_ - pressurisedTravel));
}

double TSimuSingle::NetForce(double x, double p) const {
  // The spring stroke starts where the pressurised one ended.
  if (advance_) return area_ * p - load_ - SpringForce(x);
  return SpringForce(end_ - x) - area_ * p - load_;
}

void TSimuSingle::Derivs(double* y, double* dy) {
  constexpr double P0 = AmbientPressure;
  const double x = y[0];
  double v = y[1];
  const double p = y[2];
  double acc;
  if (phase_ == 0) {
    acc = ApplyStartRules(FrictionAcceleration(NetForce(x, p), v, fs_, fc_, mass_), 1.0, x, start_, y, v);
  } else {
    acc = StopPhaseAcceleration(1.0, x, end_, v);
  }
  double dp;
  if (advance_) {
    const double m = MassFlow(supplyAbs_, p + P0, supplyC_, kB);
    dp = 1.4 * (rt_ * m - (p + P0) * v * area_) / ((x + dead_) * area_);
  } else {
    const double m = MassFlow(p + P0, P0, -exhaustC_, kB);
    dp = 1.4 * (rt_ * m + (p + P0) * v * area_) / ((length_ - x + dead_) * area_);
  }
  dy[0] = v;
  dy[1] = acc;
  dy[2] = LimitPressureRate(p, dp);
}

double TSimuSingle::StepBound(const double* y, const double* dy, double hPrevious) const {
  // A piston behind its start or a step already very small stays at 10 µs.
  double bound = (y[0] < 0 || hPrevious < 0.0001) ? 100000.0 : 0.8 / hPrevious;
  bound = std::max(bound, std::fabs(dy[0]) / stepCaps_.Move);
  bound = std::max(bound, std::fabs(dy[1]) / stepCaps_.SpeedChange);
  return std::max(bound, std::fabs(dy[2]) / stepCaps_.PressureChange);
}

bool TSimuSingle::CannotStart(const double* y) const {
  // The force where the piston stands with the chamber filled to the supply
  // on the pressurised stroke, emptied on the spring's.
  return NetForce(y[0], advance_ ? Params.SupplyPressure : 0.0) <= fs_;
}

void TSimuSingle::StartCushioning() {
  // The absorber takes the air's push against the load; on the advance
  // stroke the spring is not counted against it.
  const double force = advance_ ? area_ * y_[2] - load_ : NetForce(y_[0], y_[2]);
  BeginCushioning(force, Params.CushionStart, Params.StartPosition);
  if (mode_ == 2) BeginStop(end_, 1.0);
}

void TSimuSingle::TrackRun(const double* y) { MaxPressure = std::max(MaxPressure, y[2]); }

void TSimuSingle::FillSample(TSimuSample& sample, double acc) const { WriteSample(sample, acc, 1, 1, 0); }

double TSimuSingle::FlowSpeedNow() const {
  if (advance_) return 0;
  const double m = MassFlow(y_[2] + AmbientPressure, AmbientPressure, -exhaustC_, kB);
  return -m * AmbientPressure / (AmbientPressure * DimvaloFunc::AirDensity * flowArea_);
}

void TSimuSingle::FinishRun() {
  ReportEnergyToAbsorb(mode_, false);
  QQRSetting = 0;
}
