/*
 * Computes the conductances, pressures and forces of a pneumatic drive, formats result figures and
 * checks system parameters against their ranges. CombineConductances folds a chain of parts into
 * one conductance through AddSeriesConductance, and the force routines build on FrictionForce. The
 * functions keep no state between calls. The table kLimits serves both SysParLimits and
 * CheckSysParRanges, so a changed row reaches both.
 */
#include "sizing/engines/PneumaticPhysics.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <numbers>

#include "support/TextHelpers.h"

namespace DimvaloFunc {

double RequiredConductance(double Flow, double B, double P1, double P2) {
  // A back pressure above P1 allows no forward flow, so a fixed 1.0 is answered instead of passing
  // on a ratio above 1.
  if (P2 > P1) return 1.0;
  return Flow / (P1 * FlowFunction(P2 / P1, B));
}

double CircleArea(double Diameter) { return std::numbers::pi * Diameter * Diameter / 4.0; }

// Solves qa·x² + qb·x + qc = 0 for x, the driving chamber's share of the supply pressure, then
// gets the back pressure from the force balance on the piston. With B below 0.5 qc is negative, so
// the plus sign picks the one positive root. For a ConductanceRatio of 0 and B 0.3, x is (0.6 +
// 1.4) / 2 = 1, the full supply pressure. Area2 must not be 0.
double SteadyStateBackPressure(double SupplyPressure, double Area1, double Area2, double ConductanceRatio,
                               double LoadForce, double B) {
  double kA1 = ConductanceRatio * Area1;
  double a2sq = Area2 * Area2;
  double qa = a2sq + kA1 * kA1 * (1.0 - 2.0 * B) + (kA1 * B) * (kA1 * B);
  double qb = -2.0 * B * a2sq;
  double qc = (2.0 * B - 1.0) * a2sq;
  double x = SupplyPressure * (-qb + std::sqrt(qb * qb - 4.0 * qa * qc)) / (2.0 * qa);
  return (x * Area1 - LoadForce) / Area2;
}

// Needs a positive Base: a negative one gives NaN through the logarithm.
double Power(double Base, double Exponent) { return std::exp(Exponent * std::log(Base)); }

// The 510 under the root keeps the result finite for a tube of length 0.
double TubeConductance(double InnerDiameter, double Length) {
  return 0.029 * InnerDiameter * InnerDiameter / std::sqrt(Length / Power(InnerDiameter, 1.25) + 510.0);
}

double AddSeriesConductance(double Total, double Element) {
  // The intermediate values are single precision, as the tables were fitted.
  const float sevenThirds = 2.3333333f;
  float r = static_cast<float>(Total / (0.3 * Element));
  // An element with at least 1/0.3 times the conductance of Total does not lower it. At r = 1 the
  // formula below gives 0.3 * Element, which equals Total, so there is no jump. Two equal
  // conductances of 1 combine to about 0.757.
  if (r <= 1.0f) return Total;
  float s = static_cast<float>(static_cast<double>(r) * r + static_cast<double>(sevenThirds) * sevenThirds);
  float t = static_cast<float>(0.3 * r + 0.7 * std::sqrt(static_cast<double>(s) - 1.0));
  return Element * r * t / s;
}

// Solves 1/Total³ = 1/Known³ + 1/x³ for the unknown part x; Known 1 and Total 0.794 give about 1.
// A Total not below Known has no such solution, so a very large conductance is answered. The law
// differs from AddSeriesConductance, so the two are not exact inverses.
double RemoveSeriesConductance(double Total, double Known) {
  if (Total < Known) {
    return Total * Known / Power(Known * Known * Known - Total * Total * Total, 0.3333333);
  }
  return 10000.0 * Total;
}

// The order of the parts matters, as AddSeriesConductance is not symmetric: 1 then 2 gives about
// 0.965, 2 then 1 about 0.921. A zero blocks the whole chain and must be caught before it becomes
// a divisor; negative entries after the first are skipped.
double CombineConductances(std::span<const double> Conductances) {
  if (Conductances.empty()) return 0;
  double result = Conductances[0];
  for (std::size_t i = 1; i < Conductances.size(); ++i) {
    double c = Conductances[i];
    if (c == 0) return 0;
    if (c > 0) result = AddSeriesConductance(result, c);
  }
  return result;
}

std::string FloatToFixed(int Decimals, double X) {
  std::string text;
  if (std::isnan(X)) {
    text = "NAN";
  } else if (std::isinf(X)) {
    text = X > 0 ? "INF" : "-INF";
  } else {
    // to_chars is locale-independent; beyond 60 digits the text is cut anyway.
    int decimals = std::clamp(Decimals, 0, 60);
    // The largest double has 309 digits before the point, so with sign, point and 60 decimals it
    // still fits.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, X, std::chars_format::fixed, decimals);
    text = ec == std::errc() ? std::string(buf, end) : std::string();
  }
  // Short texts are padded on the left to two characters, so 5 without decimals becomes " 5".
  if (text.size() < 2) text.insert(0, 2 - text.size(), ' ');
  if (text.size() > 50) text.resize(50);
  return text;
}

std::string ResultFigureText(double X) {
  if (X == 0 || !std::isfinite(X) || std::fabs(X) >= 0.001) return FloatToFixed(3, X);
  // Gives small figures two significant digits: 0.000456 has the exponent -4, hence 5 decimals and
  // "0.00046".
  int decimals = 1 - static_cast<int>(std::floor(std::log10(std::fabs(X))));
  // A figure that rounds up to the next power of ten (0.000999) keeps two digits too.
  if (std::nearbyint(std::fabs(X) * std::pow(10.0, decimals)) >= 100) --decimals;
  return FloatToFixed(decimals, X);
}

double FrictionForce(double Mass, double Angle) {
  return LoadFrictionCoefficient * Mass * Gravity * std::cos(Angle);
}

double ForceWithGravity(double Force, double Direction, double Mass, double Angle) {
  if (Direction == 1.0) return Force - Mass * Gravity * std::sin(Angle);
  return Force + Mass * Gravity * std::sin(Angle);
}

// 2 * Stroke / Time² is the constant acceleration that covers Stroke from rest in Time, which must
// not be 0: 0.1 m in 0.5 s needs 0.8 m/s², or 8 N for 10 kg.
double NetMovingForce(double LoadForce, double Stroke, double Time, double Mass, double Friction, double Angle) {
  return FrictionForce(Mass, Angle) + Friction + Mass * 2.0 * Stroke / (Time * Time) - LoadForce;
}

// Pressure is a factor of the flow and a divisor in RequiredConductance, and the ratio is fixed at
// 0.75, so it cancels out: the result depends on Speed and B.
double MinConductanceFactor(double Speed, double B, double Pressure) {
  double t = 1.0001580349711059e-05 * Speed * Pressure * 3.0 / 4.0;
  double k = RequiredConductance(t, B, Pressure, 0.75 * Pressure);
  return 1.73 * k * 1.8 * 1e8;
}

void MakeSysParPositive(std::string_view CallerName, TSysParData& SysPar) {
  std::string prefix = std::string(CallerName) + ": DimvaloFunc: ";
  CheckPositiveValue(prefix + "Stroke_In", SysPar.Stroke_In, 0);
  CheckPositiveValue(prefix + "Friction_In", SysPar.Friction_In, 0);
  CheckPositiveValue(prefix + "MassLoad_In", SysPar.MassLoad_In, 0);
  CheckPositiveValue(prefix + "Pressure_In", SysPar.Pressure_In, 0.1);
  CheckPositiveValue(prefix + "TubeLength1", SysPar.TubeLength1, 0);
  CheckPositiveValue(prefix + "TubeLength2", SysPar.TubeLength2, 0);
  CheckPositiveValue(prefix + "Time_In", SysPar.Time_In, 0);
}

// A guided drive is a linear one as well, so it gets both sets of limits; an unknown text counts
// as linear.
unsigned DriveKindsOf(std::string_view DriveKind) {
  if (DriveKind == "Rotary") return kRotaryDrives;
  if (DriveKind == "Guide") return kLinearDrives | kGuideDrives;
  return kLinearDrives;
}

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The ranges of the pages' fields, one per field: a linear drive's forces
// as its system-parameter page takes them (±86858.8 N), a rotary drive's
// torques as its page does (±434294 N·m). The stroke has no upper bound of
// its own: the chosen drive's data give it.
constexpr TSysParLimit kLimits[] = {
    {"Time_In", &TSysParData::Time_In, kAllDrives, 0.1, 40},
    {"Stroke_In", &TSysParData::Stroke_In, kAllDrives, 0.001, kInf},
    {"Pressure_In", &TSysParData::Pressure_In, kAllDrives, 300000, 1200000},
    {"MassLoad_In", &TSysParData::MassLoad_In, kAllDrives, 0, 20000},
    {"Friction_In", &TSysParData::Friction_In, kLinearDrives, 0, 86858.8},
    {"Friction_In", &TSysParData::Friction_In, kRotaryDrives, 0, 434294},
    {"Thrust_In", &TSysParData::Thrust_In, kLinearDrives, -86858.8, 86858.8},
    {"Thrust_In", &TSysParData::Thrust_In, kRotaryDrives, -434294, 434294},
    {"TubeLength1", &TSysParData::TubeLength1, kAllDrives, 0.1, 20},
    {"TubeLength2", &TSysParData::TubeLength2, kAllDrives, 0.1, 20},
    {"Angle", &TSysParData::Angle, kLinearDrives, -90.001 * kDegree, 90.001 * kDegree, true, true},
    {"Angle", &TSysParData::Angle, kRotaryDrives, 0, 360.001 * kDegree, false, true},
    {"StartAngle", &TSysParData::StartAngle, kRotaryDrives, 0, 6.2832},
    {"EndAngle", &TSysParData::EndAngle, kRotaryDrives, 0, 6.2832},
    {"MassAngle", &TSysParData::MassAngle, kRotaryDrives, 0, 6.2832},
    // The load's radial angle of a guided drive too (its page field reaches a full turn).
    {"RadialAngle", &TSysParData::RadialAngle, kRotaryDrives | kGuideDrives, 0, 6.2832},
    {"JMassLoad_In", &TSysParData::JMassLoad_In, kRotaryDrives, 0, 42},
    {"JMassLoad_Ex", &TSysParData::JMassLoad_Ex, kRotaryDrives, 0, 20},
    {"Distance", &TSysParData::Distance, kRotaryDrives, 0, 10},
    {"Force3_X", &TSysParData::Force3_X, kGuideDrives, -15000, 15000},
    {"Force3_Y", &TSysParData::Force3_Y, kGuideDrives, -15000, 15000},
    {"Force3_Z", &TSysParData::Force3_Z, kGuideDrives, -15000, 15000},
    // The load's lever arms, as the main page's fields take them (±1000 mm).
    {"Mass_LX", &TSysParData::Mass_LX, kGuideDrives, -1, 1},
    {"Mass_LY", &TSysParData::Mass_LY, kGuideDrives, -1, 1},
    {"Mass_LZ", &TSysParData::Mass_LZ, kGuideDrives, -1, 1},
    {"Force3_LX", &TSysParData::Force3_LX, kGuideDrives, -1000, 1000},
    {"Force3_LY", &TSysParData::Force3_LY, kGuideDrives, -1000, 1000},
    {"Force3_LZ", &TSysParData::Force3_LZ, kGuideDrives, -1000, 1000},
};

}  // namespace

std::span<const TSysParLimit> SysParLimits() { return kLimits; }

// A row applies when its kinds overlap those of the drive, so a field may have one range per kind:
// a Friction_In of 100000 fails for a linear drive but passes for a rotary one. The first value
// out of range ends the check.
bool CheckSysParRanges(TSysParData SysPar, std::string_view DriveKind) {
  const unsigned kinds = DriveKindsOf(DriveKind);
  for (const TSysParLimit& l : kLimits)
    if ((l.Kinds & kinds) && !l.Within(SysPar.*l.Field)) return false;
  return true;
}

}  // namespace DimvaloFunc
