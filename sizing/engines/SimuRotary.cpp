/*
 * Simulates one swivel by treating it as straight-line motion along an arc, so angles, inertia and
 * torques are turned into lengths, masses and forces before the run and speeds and accelerations
 * back into degrees after it. Options and Params must be in place first, because RunScheme calls
 * PrepareRun at the start of every run, then integrates Derivs until the end position is passed.
 * The state y_ holds arc position, speed, driving pressure and exhaust pressure, joined by a
 * cushion pressure once the spigot closes.
 */
#include "sizing/engines/SimuRotary.h"

#include <cmath>
#include <numbers>

#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuRun.h"

using DimvaloFunc::AmbientPressure;
using DimvaloFunc::MassFlow;

namespace {
constexpr double kB = DimvaloFunc::CriticalPressureRatio;
constexpr double kDegreesPerRadian = 57.29577951308232;
}  // namespace

TSimuRotary::TSimuRotary() { MethodName = "TSimuRotary"; }

TSimuRotary::TSimuRotary(std::int32_t Capacity) : TSimuMethod(Capacity) { MethodName = "TSimuRotary"; }

TSimuRotary::~TSimuRotary() = default;

std::string TSimuRotary::GetName() const { return MethodName; }

void TSimuRotary::SetupParameters(TSimuParameters& P, const TCylDat& Drive, const TSysParData& SysPar,
                                  double StopAngle) {
  P.Radius = Drive.Radius;
  P.DirectionSign = SysPar.Direction == 1 ? 1 : -1;
  P.PistonDiameter = Drive.Dz;
  P.RodDiameter = Drive.Ds;
  P.CushionDiameter = Drive.CushDia;
  // Inertia acts at the lever radius as J / R²: 0.01 at a radius of 0.05 counts as 4 kg. Radius
  // must not be zero.
  P.MovedMass = SysPar.JMassLoad_In / (Drive.Radius * Drive.Radius) + SysPar.MassLoad_In;
  // Derivs subtracts the load in fixed coordinates, so this choice of sign makes a positive thrust
  // help the swivel in both directions.
  P.LoadForce = SysPar.Direction == 1 ? -SysPar.Thrust_In : SysPar.Thrust_In;
  P.Friction = 0.1 + SysPar.Friction_In;
  P.Temperature = 20;
  P.SupplyPressure = SysPar.Pressure_In;
  P.StrokeLength = Drive.Stroke;
  P.StartPosition = std::max(SysPar.StartAngle, 0.0);
  P.EndPosition = std::min(P.DirectionSign * SysPar.Stroke_In + SysPar.StartAngle, P.StrokeLength);
  P.CushionMode = StopAngle > 0 ? 2 : Drive.CushionKind;
  P.MaxEnPos = Drive.MaxEnPos;
  switch (P.CushionMode) {
    case 0:
      P.CushionStart = std::min(P.StrokeLength - Drive.CushLen, P.EndPosition);
      break;
    case 1:
      P.CushionStart = P.EndPosition;
      break;
    case 2:
      // Measured back against the travel: a backward swivel ending at 1.0 with a StopAngle of 0.1
      // starts braking at 1.1.
      P.CushionStart = P.EndPosition - P.DirectionSign * StopAngle;
      break;
    default:
      break;
  }
  // Set on this object, not in P, so a later Simulate searches for the throttle instead of using
  // P.CushionC.
  SearchQQR = true;
}

void TSimuRotary::SetRunOptions(std::int32_t SClassS2, std::uint8_t CushionKind, double FlowDiameter,
                                double StartTime, double EffectiveArea) {
  sClassS2_ = SClassS2;
  cushionKind_ = CushionKind;
  flowDiameter_ = FlowDiameter;
  startTime_ = StartTime;
  effectiveArea_ = EffectiveArea;
}

double TSimuRotary::Simulate(const TSimuParameters& P, std::int32_t SClassS2, double EndTime,
                             double FlowDiameter, double StartTime, std::uint8_t CushionKind, double EffectiveArea,
                             std::int32_t Direction) {
  SetRunOptions(SClassS2, CushionKind, FlowDiameter, StartTime, EffectiveArea);
  // Must agree with P.DirectionSign: forward_ governs the cushion and end tests, while sign_
  // governs chambers and forces.
  forward_ = Direction == 1;
  CopyParameters(P, Params);
  return RunScheme(*this, EndTime, "SimuRotary: ");
}

TConductanceSearch TSimuRotary::FindConductanceForTime(const TCylDat& Drive, const TSysParData& SysPar,
                                                       double C0, double SupplyC, double FlowDiameter,
                                                       double StartTime) {
  SetRunOptions(Drive.SClassS2, Drive.CushionKind, FlowDiameter, StartTime, Drive.AreaEff);
  SetupParameters(Params, Drive, SysPar, 0);
  forward_ = SysPar.Direction == 1;
  return SearchExhaustConductance(*this, C0, SupplyC, Drive.CushCValue, SysPar.Time_In, "SimuRotary: ");
}

void TSimuRotary::PrepareRun() {
  PrepareCommon();
  const TSimuParameters& P = Params;
  const double quarterPi = std::numbers::pi / 4;
  const double R = P.Radius;
  sign_ = P.DirectionSign == 1 ? 1.0 : -1.0;
  travel_ = forward_ ? 1.0 : -1.0;
  // Assumes positions in radians: at R = 0.05 an arc of 0.05 gives 57.3 degrees.
  k_ = kDegreesPerRadian / R;
  length_ = P.StrokeLength * R;
  start_ = P.StartPosition * R;
  cushionStart_ = P.CushionStart * R;
  end_ = P.EndPosition * R;
  a1_ = 0.000001 * effectiveArea_;
  a2_ = a1_;
  ac_ = quarterPi * P.CushionDiameter * P.CushionDiameter;
  // Has to stay above zero, since Derivs divides by it while the spigot is closed.
  ar_ = a1_ - ac_;
  // Dead lengths keep the pressure equations from dividing by zero when a chamber has no length
  // left.
  d1_ = 0.1 * length_;
  d2_ = 0.04 * length_;
  load_ = P.LoadForce / R;
  // Breakaway takes 15 % of the supply force and sliding 5 %: at 600000 and 0.0005 m² that is 45
  // against 15.
  fs_ = P.Friction / R + 0.15 * P.SupplyPressure * a1_;
  fc_ = 0.05 * P.SupplyPressure * a1_;
  flowArea_ = quarterPi * flowDiameter_ * flowDiameter_;
  spigot_ = false;
  MinSpeed = 10000;
  stateCount_ = 4;
  y_[0] = start_;
  y_[1] = 0;
  y_[2] = 0;
  // The exhaust side starts full and the driving side empty, both relative to ambient.
  y_[3] = P.SupplyPressure;
  y_[4] = 0;
}

void TSimuRotary::Derivs(double* y, double* dy) {
  constexpr double P0 = AmbientPressure;
  const double x = y[0];
  // Not const, because the start rules and the stop phase overwrite it and dy[0] must report the
  // corrected speed.
  double v = y[1];
  const double p1 = y[2], p2 = y[3];
  // Chamber lengths mirror for the backward swivel; u is the rate at which
  // the driving chamber grows.
  const double nearLength = (sign_ > 0 ? x : length_ - x);
  const double farLength = (sign_ > 0 ? length_ - x : x);
  double acc;
  if (spigot_) {
    const double p3 = y[4];
    const double force = ((p1 + P0) * a1_ - (p3 + P0) * ac_ - (p2 + P0) * ar_) * sign_ - load_;
    // After the end is reached RunScheme has zeroed the speed, so zero acceleration holds the
    // piston while the pressures keep evolving.
    acc = phase_ == 1 ? FrictionAcceleration(force, v, fs_, fc_, mass_) : 0.0;
    const double u = sign_ * v;
    // Outflow is negative, so m23 drains the ring chamber and, subtracted below, fills the cushion
    // chamber.
    const double m23 = MassFlow(p2 + P0, p3 + P0, -cushionC_, kB);
    const double m3 = MassFlow(p3 + P0, P0, -exhaustC_, kB);
    dy[3] = LimitPressureRate(p2, 1.4 * (rt_ * m23 + (p2 + P0) * u * ar_) / ((farLength + d2_) * ar_));
    dy[4] = LimitPressureRate(p3, 1.4 * (rt_ * (m3 - m23) + (p3 + P0) * u * ac_) / ((farLength + d1_) * ac_));
  } else {
    if (phase_ == 0) {
      const double force = ((p1 + P0) * a1_ - (p2 + P0) * a2_) * sign_ - load_;
      acc = ApplyStartRules(FrictionAcceleration(force, v, fs_, fc_, mass_), sign_, x, start_, y, v);
    } else {
      // Direction-aware, so that a backward swivel brakes too.
      acc = StopPhaseAcceleration(travel_, x, end_, v);
    }
    const double m2 = MassFlow(p2 + P0, P0, -exhaustC_, kB);
    dy[3] = LimitPressureRate(p2, 1.4 * (rt_ * m2 + (p2 + P0) * sign_ * v * a2_) / ((farLength + d1_) * a2_));
  }
  const double m1 = MassFlow(supplyAbs_, p1 + P0, supplyC_, kB);
  dy[2] = LimitPressureRate(p1, 1.4 * (rt_ * m1 - (p1 + P0) * sign_ * v * a1_) / ((nearLength + d1_) * a1_));
  dy[0] = v;
  dy[1] = acc;
}

bool TSimuRotary::CannotStart(const double*) const {
  // The force in the sense of the swivel with the driving chamber at the
  // supply and the other at ambient.
  return sign_ * ((supplyAbs_ * a1_ - AmbientPressure * a2_) * sign_ - load_) <= fs_;
}

void TSimuRotary::StartCushioning() {
  BeginCushioning(y_[2] * a1_ - y_[3] * a2_ - load_, cushionStart_, start_);
  switch (mode_) {
    case 0:
      // Equal pressures on both parts of the split area keep the force from jumping. This, the
      // fifth state and spigot_ must precede the search, whose trial steps already integrate the
      // cushion chamber.
      y_[4] = y_[3];
      stateCount_ = 5;
      spigot_ = true;
      if (SearchQQR) {
        SearchCushionThrottle(*this);
      } else {
        cushionC_ = Params.CushionC;
      }
      break;
    case 2:
      BeginStop(end_, travel_);
      // Taken before braking; KeepsStopSpeed then prevents RunScheme from replacing it with the
      // speed left at the end.
      EmpactSpeed = y_[1];
      break;
    default:
      break;
  }
}

// Runs only in phase 1, so the step that reaches the cushion start is not counted here.
void TSimuRotary::AfterStep() { AddWorkAfterStop(y_[2] * a1_ - y_[3] * a2_ - load_); }

void TSimuRotary::TrackRun(const double* y) {
  MaxPressure = std::max({MaxPressure, y[2], y[3]});
  MinSpeed = std::min(MinSpeed, y[1]);
}

void TSimuRotary::FillSample(TSimuSample& sample, double acc) const {
  WriteSample(sample, acc, 0.001 * k_, k_, y_[3]);  // position in degrees / 1000
}

double TSimuRotary::FlowSpeedNow() const { return ExhaustFlowSpeed(y_[3], flowArea_); }

// RunScheme has already computed EmpactEnergy from the arc speed, so scaling in place leaves it
// intact. A search trial that gives up with infinity never gets here and keeps arc units.
void TSimuRotary::FinishRun() {
  ReportEnergyToAbsorb(mode_, false);
  ReportThrottleSetting(cushionKind_, mode_);
  // Arc units to degrees; the energies stay in joules.
  MaxAcc *= k_;
  MinAcc *= k_;
  MaxSpeed *= k_;
  MinSpeed *= k_;
  EmpactSpeed *= k_;
  CushionStartSpeed *= k_;
  AverageSpeed *= k_;
}
