/*
 * Holds the parts of a simulation run that do not depend on the drive's geometry. PrepareCommon
 * loads working values from Params, BeginCushioning and BeginStop record the state where braking
 * begins, and the report methods turn the finished run into result fields. These steps share y_,
 * base_ and the mode, so their order within a run matters. The clock guard and the step allowance
 * limit how long a run may take.
 */
#include "sizing/engines/SimuMethod.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "framework/Clock.h"
#include "sizing/engines/PneumaticPhysics.h"

TSimuTimeout::TSimuTimeout() { Start(); }

void TSimuTimeout::Start() {
  StartTick = xqel::GetClock().TickMs();
  Countdown = 100;
}

void TSimuTimeout::Check() {
  if (--Countdown > 0) return;
  // The throw leaves Countdown at 0, so each later check reads the clock again until Start is
  // called.
  if (xqel::GetClock().TickMs() - StartTick > Limit) throw ESimuTimeout("Simulation timeout");
  Countdown = 100;
}

namespace {
std::atomic<double> peakBoundShare{0};
}  // namespace

std::int64_t TSimuMethod::StepAllowance(double seconds) const {
  // A run of 2 s gets 600000 + 125000 × 2 = 850000 steps with the default settings; negative times
  // count as 0.
  const double steps = static_cast<double>(StepsPerRun) + StepsPerSecond * std::max(seconds, 0.0);
  // An end time beyond any run (1e308 s) allows what no run reaches.
  constexpr double most = 4e18;
  // The comparison comes before the cast because converting a double too large for the integer
  // type is undefined. A NaN fails it and also gets the cap.
  return steps < most ? static_cast<std::int64_t>(steps) : static_cast<std::int64_t>(most);
}

double TSimuMethod::PeakBoundShare() { return peakBoundShare.load(); }

void TSimuMethod::ResetPeakBoundShare() { peakBoundShare.store(0); }

void TSimuMethod::NoteBoundShare() const {
  const double allowed = static_cast<double>(stepEnd_ - stepStart_);
  if (!(allowed > 0)) return;
  const double share = static_cast<double>(steps_ - stepStart_) / allowed;
  double peak = peakBoundShare.load();
  // A failed exchange reloads peak, so the loop ends as soon as another thread has stored a share
  // at least as large.
  while (share > peak && !peakBoundShare.compare_exchange_weak(peak, share)) {
  }
}

void CopyParameters(const TSimuParameters& Source, TSimuParameters& Target) { Target = Source; }

TSimuMethod::TSimuMethod() : MethodName("TRK_Method") {}

TSimuMethod::TSimuMethod(std::int32_t Capacity)
    : MethodName("TSimuMethod"), MaxSamples(std::max<std::int32_t>(2000, Capacity)) {}

TSimuMethod::~TSimuMethod() = default;

std::string TSimuMethod::GetName() const { return MethodName; }

double TSimuMethod::RequiredThrottleConductance(const TValve& Valve, const TCylDat& Drive,
                                                const TDrossel& Throttle, double TubeC, double WantedC) const {
  const std::array<double, 3> line{Drive.CValue, TubeC, Valve.CValue};
  const double total = DimvaloFunc::CombineConductances(line);
  // A line already slower than wanted needs the throttle fully open.
  double x = total >= WantedC ? DimvaloFunc::RemoveSeriesConductance(WantedC, total) : Throttle.CMax;
  // As WantedC comes close to total, the throttle needed grows without limit, so the result is
  // held to what it can open.
  return std::min(x, Throttle.CMax);
}

void TSimuMethod::BeginCushioning(double netForce, double cushionStart, double start) {
  const double v = y_[1];
  // The absorber force takes 20 % on top of the net force, so 500 N becomes 600 N.
  ForceAbsorberT0 = 1.2 * netForce;
  CushionStartSpeed = v;
  EnergyBeforeQQR = 0.5 * Params.MovedMass * v * v;
  AverageSpeed = (cushionStart - start) / time_;
  QQRFullyOpen = false;
  stopDecel_ = 0;
}

void TSimuMethod::BeginStop(double end, double travel) {
  // Even braking by v²/(2s): 1 m/s with 0.02 m left gives 25 m/s². With travel -1 the distance is
  // negative as well, so the result stays positive.
  stopDecel_ = 0.5 * base_[1] * base_[1] / (travel * (end - base_[0]));
  WorkAfterStop = 0;
}

void TSimuMethod::ReportEnergyToAbsorb(int mode, bool withSelfAdjusting) {
  if (mode == 2) {
    EnergyToAbsorb = WorkAfterStop;
  } else if (mode == 0 || mode == 1 || (withSelfAdjusting && mode == 3)) {
    // In other modes EnergyToAbsorb keeps its earlier value.
    EnergyToAbsorb = EmpactEnergy;
  }
}

void TSimuMethod::ReportThrottleSetting(std::uint8_t cushionKind, int mode) {
  if (cushionKind == 0) {
    // The setting is the share of the fully open conductance in percent, so Params.CushionC must
    // not be 0 here. Under an external stop it is reported as fully open.
    QQRSetting = mode == 2 ? 100.0 : cushionC_ / Params.CushionC * 100.0;
  } else {
    QQRSetting = 0;
  }
}

void TSimuMethod::PrepareCommon() {
  mode_ = Params.CushionMode;
  // Celsius to kelvin: 20 °C gives 287 × 293 = 84091 J/kg.
  rt_ = 287.0 * (Params.Temperature + 273.0);
  mass_ = Params.MovedMass;
  supplyAbs_ = Params.SupplyPressure + DimvaloFunc::AmbientPressure;
  supplyC_ = Params.SupplyC;
  exhaustC_ = Params.ExhaustC;
  cushionC_ = Params.CushionC;
}

double TSimuMethod::ExhaustFlowSpeed(double p, double flowArea) const {
  constexpr double P0 = DimvaloFunc::AmbientPressure;
  const double leaving = -DimvaloFunc::MassFlow(p + P0, P0, -exhaustC_, 0.2);
  // Divides the mass flow by the density at chamber pressure, which is the reference density times
  // (p + P0) / P0. At 101325 Pa gauge the air is twice as dense and the same mass flow moves half
  // as fast.
  return leaving * P0 / ((p + P0) * DimvaloFunc::AirDensity * flowArea);
}

void TSimuMethod::WriteSample(TSimuSample& sample, double acc, double positionScale, double scale,
                              double pressureOut) const {
  sample.Position = static_cast<float>(y_[0] * positionScale);
  sample.Speed = static_cast<float>(y_[1] * scale);
  sample.Acc = static_cast<float>(acc * scale);
  sample.PressureIn = static_cast<float>(y_[2]);
  sample.PressureOut = static_cast<float>(pressureOut);
}

void TSimuMethod::SetupLinearStroke(TSimuParameters& P, const TCylDat& Drive, const TSysParData& SysPar) {
  P.Radius = 1.0;
  P.DirectionSign = SysPar.Direction == 1 ? 1 : -1;
  const double movingMass = Drive.MovingMass + (Drive.VariableStroke ? SysPar.Stroke_In * Drive.MassRod : 0.0);
  P.MovedMass = SysPar.MassLoad_In + movingMass;
  // Needs MovedMass from the line before, so that the weight of the drive's own moving parts
  // counts too. The minus sign makes the force positive against the motion.
  P.LoadForce = -DimvaloFunc::ForceWithGravity(SysPar.Thrust_In, SysPar.Direction, P.MovedMass, SysPar.Angle);
  P.Temperature = 20;
  P.SupplyPressure = SysPar.Pressure_In;
  P.StrokeLength = Drive.VariableStroke ? SysPar.Stroke_In : Drive.Stroke;
  P.StartPosition = 0;
  // A fixed stroke of 0.1 m ends at 0.08 when 0.08 is asked for, and at 0.1 when 0.15 is.
  P.EndPosition = std::min(SysPar.Stroke_In, P.StrokeLength);
  P.MaxEnPos = Drive.MaxEnPos;
}
