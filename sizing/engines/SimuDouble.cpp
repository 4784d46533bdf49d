/*
 * Simulates one stroke of a double-acting cylinder by integrating position, speed and the chamber
 * gauge pressures over time. The parameter record is filled first, by the caller before Simulate
 * or inside FindConductanceForTime, and the base class's run scheme then works through the private
 * hooks. PrepareRun turns Params into areas, friction forces and a starting state, and Derivs
 * supplies the rates from them. StartCushioning switches Derivs to a divided exhaust chamber or to
 * a braked stop, so the slots of y_ must mean the same in these hooks.
 */
#include "sizing/engines/SimuDouble.h"

#include <cmath>
#include <numbers>

#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuRun.h"

using DimvaloFunc::AmbientPressure;
using DimvaloFunc::MassFlow;

namespace {
constexpr double kB = DimvaloFunc::CriticalPressureRatio;
}  // namespace

TSimuDouble::TSimuDouble() { MethodName = "TSimuDouble"; }

TSimuDouble::TSimuDouble(std::int32_t Capacity) : TSimuMethod(Capacity) { MethodName = "TSimuDouble"; }

TSimuDouble::~TSimuDouble() = default;

std::string TSimuDouble::GetName() const { return MethodName; }

void TSimuDouble::SetupParameters(TSimuParameters& P, const TCylDat& Drive, const TSysParData& SysPar,
                                  double StopDistance) {
  SetupLinearStroke(P, Drive, SysPar);
  // Several pistons act like one piston of sqrt(n) times the diameter.
  const double s = std::sqrt(Drive.PistonNum);
  // For example, 4 pistons of 0.02 m give s = 2 and one piston of 0.04 m with the same total area.
  // Rod and cushion take the same factor so that the differences of areas stay right too.
  P.PistonDiameter = s * Drive.Dz;
  P.RodDiameter = s * Drive.Ds;
  P.CushionDiameter = s * Drive.CushDia;
  // The guide friction of the load alone.
  P.Friction = DimvaloFunc::FrictionForce(SysPar.MassLoad_In, SysPar.Angle) + SysPar.Friction_In;
  P.CushionMode = StopDistance > 0 ? 2 : Drive.CushionKind;
  switch (P.CushionMode) {
    case 0:
      // The cushion length counts back from the end of the stroke, not from the end position. With
      // a 0.1 m stroke and a 0.02 m cushion, a travel to 0.09 starts cushioning at 0.08, and a
      // travel to 0.05 has the start held at 0.05.
      P.CushionStart = std::min(P.StrokeLength - Drive.CushLen, P.EndPosition);
      break;
    case 1:
      P.CushionStart = P.EndPosition;
      break;
    case 2:
      P.CushionStart = P.EndPosition - StopDistance;
      break;
    case 3:
      P.CushionStart = std::min(P.StrokeLength - Drive.CushLen, P.EndPosition);
      P.CurveX = Drive.Koef2DX;
      P.CurveY = Drive.Koef2DY;
      break;
    default:
      break;
  }
  SearchQQR = true;
  // A stop distance longer than the travel makes the start negative. With stroke 0.1, end 0.02 and
  // stop distance 0.03 it is -0.01, becomes 0.05 here and is then cut to 0.02 below.
  if (P.CushionStart < 0) P.CushionStart = 0.5 * P.StrokeLength;
  if (P.CushionStart > P.EndPosition) {
    // The travel ends before the cushioning would begin.
    P.CushionStart = P.EndPosition;
    if (P.CushionMode == 0) SearchQQR = false;
  }
}

double TSimuDouble::CurveConductance(const std::array<double, 11>& Y, double Position, double StrokeLength) {
  const double r = 10.0 * Position / StrokeLength;
  // Nearest index, halves to even.
  double i = std::floor(r);
  const double fraction = r - i;
  // 2.5 stays at 2, while 3.5 and 3.7 go to 4.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(i, 2.0) != 0)) i += 1;
  if (i < 0) i = 0;
  // At the full stroke r is 10; index 9 keeps Y[k + 1] within the 11 entries.
  if (i + 1 > 10) i = 9;
  const auto k = static_cast<std::size_t>(i);
  return Y[k] + 10.0 * (r - i) * (Y[k + 1] - Y[k]) - 8.0;
}

double TSimuDouble::SelfAdjustingConductance(const TCylDat& Drive, const TSysParData& SysPar) {
  if (Drive.CushionKind != 3) return std::nan("");
  // A local record leaves Params as it was, but SetupParameters still sets the member SearchQQR. A
  // stop distance of 0 keeps mode 3, the only one that copies the curve.
  TSimuParameters p;
  SetupParameters(p, Drive, SysPar, 0);
  return CurveConductance(p.CurveY, p.CushionStart, p.StrokeLength);
}

void TSimuDouble::SetRunOptions(std::int32_t SClassS2, std::uint8_t CushionKind, double FlowDiameter,
                                double StartTime) {
  sClassS2_ = SClassS2;
  cushionKind_ = CushionKind;
  flowDiameter_ = FlowDiameter;
  startTime_ = StartTime;
}

double TSimuDouble::Simulate(const TSimuParameters& P, std::int32_t SClassS2, double EndTime,
                             double FlowDiameter, double StartTime, std::uint8_t CushionKind) {
  SetRunOptions(SClassS2, CushionKind, FlowDiameter, StartTime);
  // The copy does not touch SearchQQR, which keeps its value from the last SetupParameters call.
  CopyParameters(P, Params);
  return RunScheme(*this, EndTime, "SimuDouble: ");
}

TConductanceSearch TSimuDouble::FindConductanceForTime(const TCylDat& Drive, const TSysParData& SysPar,
                                                       double C0, double SupplyC, double FlowDiameter,
                                                       double StartTime) {
  SetRunOptions(Drive.SClassS2, Drive.CushionKind, FlowDiameter, StartTime);
  SetupParameters(Params, Drive, SysPar, 0);
  return SearchExhaustConductance(*this, C0, SupplyC, Drive.CushCValue, SysPar.Time_In, "SimuDouble: ");
}

void TSimuDouble::PrepareRun() {
  PrepareCommon();
  const TSimuParameters& P = Params;
  const double quarterPi = std::numbers::pi / 4;
  const double D2 = P.PistonDiameter * P.PistonDiameter;
  const double annulus = quarterPi * (D2 - P.RodDiameter * P.RodDiameter);
  const double full = sClassS2_ != 0 ? annulus : quarterPi * D2;
  a1_ = P.DirectionSign == 1 ? full : annulus;
  a2_ = P.DirectionSign == 1 ? annulus : full;
  ac_ = quarterPi * P.CushionDiameter * P.CushionDiameter;
  ar_ = full - ac_;
  length_ = P.StrokeLength;
  // Dead lengths that stand for the volume left at the stroke ends. Without them the divisors in
  // Derivs would be zero at x = 0 and at x = length_.
  d1_ = 0.05 * length_;
  d2_ = 0.02 * length_;
  // Static friction grows with the supply. At 600000 Pa on 0.002 m² the piston force is 1200 N, so
  // fs_ is 180 N plus the load's friction and fc_ is 60 N.
  fs_ = 0.15 * P.SupplyPressure * a1_ + P.Friction;
  fc_ = 0.05 * P.SupplyPressure * a1_;
  flowArea_ = quarterPi * flowDiameter_ * flowDiameter_;
  load_ = P.LoadForce;
  start_ = P.StartPosition;
  cushionStart_ = P.CushionStart;
  end_ = P.EndPosition;
  // An earlier run on this engine may have ended with the divided chamber and five states, so both
  // are reset here.
  spigot_ = false;
  stateCount_ = 4;
  y_[0] = P.StartPosition;
  y_[1] = 0;
  y_[2] = 0;
  y_[3] = P.SupplyPressure;
  y_[4] = 0;
}

void TSimuDouble::Derivs(double* y, double* dy) {
  constexpr double P0 = AmbientPressure;
  const double x = y[0];
  double v = y[1];
  const double p1 = y[2], p2 = y[3];
  double acc;
  if (spigot_) {
    // Cushioning model: the spigot has entered; the air outside it vents only
    // through the cushioning throttle into the spigot chamber.
    const double p3 = y[4];
    const double force = (p1 + P0) * a1_ - (p3 + P0) * ac_ - (p2 + P0) * ar_ - load_;
    acc = phase_ == 1 ? FrictionAcceleration(force, v, fs_, fc_, mass_) : 0.0;
    // The negative conductance turns the sign round, so a flow out of the first chamber counts as
    // negative. With p2 above p3, m23 lowers p2 and, subtracted in the rate of p3, raises p3 by
    // the same mass.
    const double m23 = MassFlow(p2 + P0, p3 + P0, -cushionC_, kB);
    const double m3 = MassFlow(p3 + P0, P0, -exhaustC_, kB);
    dy[3] = LimitPressureRate(p2, 1.4 * (rt_ * m23 + (p2 + P0) * v * ar_) / ((length_ - x + d2_) * ar_));
    dy[4] = LimitPressureRate(p3, 1.4 * (rt_ * (m3 - m23) + (p3 + P0) * v * ac_) / ((length_ - x + d1_) * ac_));
  } else {
    if (phase_ == 0) {
      const double force = (p1 + P0) * a1_ - (p2 + P0) * a2_ - load_;
      acc = ApplyStartRules(FrictionAcceleration(force, v, fs_, fc_, mass_), 1.0, x, start_, y, v);
    } else {
      acc = StopPhaseAcceleration(1.0, x, end_, v);
    }
    const double m2 = MassFlow(p2 + P0, P0, -exhaustC_, kB);
    dy[3] = LimitPressureRate(p2, 1.4 * (rt_ * m2 + (p2 + P0) * v * a2_) / ((length_ - x + d1_) * a2_));
  }
  const double m1 = MassFlow(supplyAbs_, p1 + P0, supplyC_, kB);
  dy[2] = LimitPressureRate(p1, 1.4 * (rt_ * m1 - (p1 + P0) * v * a1_) / ((x + d1_) * a1_));
  // Written last because the start rules and the stop phase receive v by reference and may change
  // it; position and pressures then follow the same speed.
  dy[0] = v;
  dy[1] = acc;
}

// Equality counts as standing still. With 600000 Pa supply, both areas 0.002 m², fs_ 180 N and a
// load of 1030 N, only 170 N remain and the drive cannot start.
bool TSimuDouble::CannotStart(const double*) const {
  // The force with the driving chamber at the supply and the other at ambient.
  return supplyAbs_ * a1_ - AmbientPressure * a2_ - load_ <= fs_;
}

void TSimuDouble::StartCushioning() {
  BeginCushioning(y_[2] * a1_ - y_[3] * a2_ - load_, Params.CushionStart, Params.StartPosition);
  switch (mode_) {
    case 0:
      // Both parts of the exhaust chamber start at the pressure they had as one. The fifth state
      // and spigot_ must be set before the throttle search, because its trials depend on the
      // divided model in Derivs.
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
      // Must follow BeginCushioning, which clears the deceleration that BeginStop sets.
      BeginStop(end_, 1.0);
      EmpactSpeed = y_[1];
      break;
    case 3: {
      y_[4] = y_[3];
      stateCount_ = 5;
      spigot_ = true;
      // Reads the curve at the position actually reached, which may lie slightly off the planned
      // start that SelfAdjustingConductance uses.
      cushionC_ = CurveConductance(Params.CurveY, y_[0], length_);
      break;
    }
    default:
      break;
  }
}

void TSimuDouble::AfterStep() { AddWorkAfterStop(y_[2] * a1_ - y_[3] * a2_ - load_); }

void TSimuDouble::TrackRun(const double* y) {
  MaxPressure = std::max({MaxPressure, y[2], y[3]});
}

void TSimuDouble::FillSample(TSimuSample& sample, double acc) const { WriteSample(sample, acc, 1, 1, y_[3]); }

double TSimuDouble::FlowSpeedNow() const { return ExhaustFlowSpeed(y_[3], flowArea_); }

void TSimuDouble::FinishRun() {
  ReportEnergyToAbsorb(mode_, true);
  ReportThrottleSetting(cushionKind_, mode_);
}
