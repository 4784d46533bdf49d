#include "sizing/engines/SimuDouble.h"

#include <cmath>
#include <numbers>

#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuRun.h"

using DimvaloFunc::AmbientPressure;
using DimvaloFunc::MassFlow;

namespace {
constexpr double kB = 0.2;  // critical pressure ratio of the engines
}  // namespace

TSimuDouble::TSimuDouble() { MethodName = "TSimuDouble"; }

TSimuDouble::TSimuDouble(std::int32_t Capacity) : TSimuMethod(Capacity) { MethodName = "TSimuDouble"; }

TSimuDouble::~TSimuDouble() = default;

std::string TSimuDouble::GetName() const { return MethodName; }

void TSimuDouble::SetupParameters(TSimuParameters& P, const TCylDat& Drive, const TSysParData& SysPar,
                                  double StopDistance) {
  P.Radius = 1.0;
  P.DirectionSign = SysPar.Direction == 1 ? 1 : -1;
  // Several pistons act like one piston of sqrt(n) times the diameter.
  const double s = std::sqrt(Drive.PistonNum);
  P.PistonDiameter = s * Drive.Dz;
  P.RodDiameter = s * Drive.Ds;
  P.CushionDiameter = s * Drive.CushDia;
  // The rod of a variable-stroke drive moves with it; the caller's record
  // keeps its own moving mass.
  const double movingMass = Drive.MovingMass + (Drive.VariableStroke ? SysPar.Stroke_In * Drive.MassRod : 0.0);
  const double m = SysPar.MassLoad_In + movingMass;
  P.LoadForce = -DimvaloFunc::ForceWithGravity(SysPar.Thrust_In, SysPar.Direction, m, SysPar.Angle);
  P.Friction = DimvaloFunc::FrictionForce(SysPar.MassLoad_In, SysPar.Angle) + SysPar.Friction_In;
  P.MovedMass = m;
  P.Temperature = 20;
  P.SupplyPressure = SysPar.Pressure_In;
  P.StrokeLength = Drive.VariableStroke ? SysPar.Stroke_In : Drive.Stroke;
  P.StartPosition = 0;
  P.EndPosition = std::min(SysPar.Stroke_In, P.StrokeLength);
  P.CushionMode = StopDistance > 0 ? 2 : Drive.CushionKind;
  P.MaxEnPos = Drive.MaxEnPos;
  switch (P.CushionMode) {
    case 0:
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
  if (P.CushionStart < 0) P.CushionStart = 0.5 * P.StrokeLength;
  if (P.CushionStart > P.EndPosition) {
    // The travel ends before the cushioning would begin.
    P.CushionStart = P.EndPosition;
    if (P.CushionMode == 0) SearchQQR = false;
  }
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
  CopyParameters(P, Params);
  return RunScheme(*this, EndTime, "SimuDouble: ");
}

TConductanceSearch TSimuDouble::FindConductanceForTime(const TCylDat& Drive, const TSysParData& SysPar,
                                                       double C0, double SupplyC, double FlowDiameter,
                                                       double StartTime) {
  SetRunOptions(Drive.SClassS2, Drive.CushionKind, FlowDiameter, StartTime);
  SetupParameters(Params, Drive, SysPar, 0);
  const double wanted = SysPar.Time_In;
  const double endTime = std::max(wanted, 0.05);
  return SearchConductance(C0, [&](double c) {
    Params.SupplyC = SupplyC;
    Params.ExhaustC = c;
    Params.CushionC = Drive.CushCValue;
    flowDiameter_ = 0.01;
    return RunScheme(*this, endTime, "SimuDouble: ") - wanted;
  });
}

void TSimuDouble::PrepareRun() {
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
  d1_ = 0.05 * length_;
  d2_ = 0.02 * length_;
  rt_ = 287.0 * (P.Temperature + 273.0);
  fs_ = 0.15 * P.SupplyPressure * a1_ + P.Friction;
  fc_ = 0.05 * P.SupplyPressure * a1_;
  flowArea_ = quarterPi * flowDiameter_ * flowDiameter_;
  load_ = P.LoadForce;
  mass_ = P.MovedMass;
  supplyAbs_ = P.SupplyPressure + AmbientPressure;
  supplyC_ = P.SupplyC;
  exhaustC_ = P.ExhaustC;
  start_ = P.StartPosition;
  cushionStart_ = P.CushionStart;
  end_ = P.EndPosition;
  mode_ = P.CushionMode;
  spigot_ = false;
  cushionC_ = P.CushionC;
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
    const double m23 = MassFlow(p2 + P0, p3 + P0, -cushionC_, kB);
    const double m3 = MassFlow(p3 + P0, P0, -exhaustC_, kB);
    dy[3] = LimitPressureRate(p2, 1.4 * (rt_ * m23 + (p2 + P0) * v * ar_) / ((length_ - x + d2_) * ar_));
    dy[4] = LimitPressureRate(p3, 1.4 * (rt_ * (m3 - m23) + (p3 + P0) * v * ac_) / ((length_ - x + d1_) * ac_));
  } else {
    if (phase_ == 0) {
      const double force = (p1 + P0) * a1_ - (p2 + P0) * a2_ - load_;
      acc = FrictionAcceleration(force, v, fs_, fc_, mass_);
      // The piston does not move backwards at the start.
      if (!moved_) {
        if (acc > 0) {
          moved_ = true;
        } else {
          acc = 0;
        }
      }
      if (x < start_ && acc < 0) {
        acc = 0;
        v = 0;
        y[1] = 0;
        base_[1] = 0;
      }
    } else if (phase_ == 1 && v > 0) {
      acc = -stopDecel_;
    } else {
      // Brings the piston to the end within the step.
      acc = 0;
      v = (end_ - x) / h_;
    }
    const double m2 = MassFlow(p2 + P0, P0, -exhaustC_, kB);
    dy[3] = LimitPressureRate(p2, 1.4 * (rt_ * m2 + (p2 + P0) * v * a2_) / ((length_ - x + d1_) * a2_));
  }
  const double m1 = MassFlow(supplyAbs_, p1 + P0, supplyC_, kB);
  dy[2] = LimitPressureRate(p1, 1.4 * (rt_ * m1 - (p1 + P0) * v * a1_) / ((x + d1_) * a1_));
  dy[0] = v;
  dy[1] = acc;
}

void TSimuDouble::StartCushioning() {
  const double v = y_[1];
  ForceAbsorberT0 = 1.2 * (y_[2] * a1_ - y_[3] * a2_ - load_);
  CushionStartSpeed = v;
  EnergyBeforeQQR = 0.5 * mass_ * v * v;
  AverageSpeed = (Params.CushionStart - Params.StartPosition) / time_;
  QQRFullyOpen = false;
  switch (mode_) {
    case 0:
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
      // Position and speed at the beginning of the step that passed the stop.
      stopDecel_ = 0.5 * base_[1] * base_[1] / (end_ - base_[0]);
      WorkAfterStop = 0;
      EmpactSpeed = v;
      break;
    case 3: {
      y_[4] = y_[3];
      stateCount_ = 5;
      spigot_ = true;
      const double r = 10.0 * y_[0] / length_;
      // Nearest index, halves to even.
      double i = std::floor(r);
      const double fraction = r - i;
      if (fraction > 0.5 || (fraction == 0.5 && std::fmod(i, 2.0) != 0)) i += 1;
      if (i < 0) i = 0;
      if (i + 1 > 10) i = 9;
      const auto k = static_cast<std::size_t>(i);
      const auto& Y = Params.CurveY;
      cushionC_ = Y[k] + 10.0 * (r - i) * (Y[k + 1] - Y[k]) - 8.0;
      break;
    }
    default:
      stopDecel_ = 0;
      break;
  }
}

void TSimuDouble::AfterStep() {
  if (mode_ == 2) WorkAfterStop += y_[1] * h_ * (y_[2] * a1_ - y_[3] * a2_ - load_);
}

void TSimuDouble::TrackRun(const double* y) {
  MaxPressure = std::max({MaxPressure, y[2], y[3]});
}

void TSimuDouble::FillSample(TSimuSample& sample, double acc) const {
  sample.Position = static_cast<float>(y_[0]);
  sample.Speed = static_cast<float>(y_[1]);
  sample.Acc = static_cast<float>(acc);
  sample.PressureIn = static_cast<float>(y_[2]);
  sample.PressureOut = static_cast<float>(y_[3]);
}

double TSimuDouble::FlowSpeedNow() const {
  const double p2 = y_[3];
  const double exhaust = -MassFlow(p2 + AmbientPressure, AmbientPressure, -exhaustC_, kB);
  return exhaust * AmbientPressure / ((p2 + AmbientPressure) * DimvaloFunc::AirDensity * flowArea_);
}

void TSimuDouble::FinishRun() {
  if (mode_ == 2) {
    EnergyToAbsorb = WorkAfterStop;
  } else if (mode_ == 0 || mode_ == 1 || mode_ == 3) {
    EnergyToAbsorb = EmpactEnergy;
  }
  if (cushionKind_ == 0) {
    QQRSetting = mode_ == 2 ? 100.0 : cushionC_ / Params.CushionC * 100.0;
  } else {
    QQRSetting = 0;
  }
}
