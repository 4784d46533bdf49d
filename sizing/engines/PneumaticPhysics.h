// Plain functions of pneumatic drive sizing: flows through resistances,
// conductances of tubes and of elements in series, forces on a moved load,
// and the checks of the system parameters. No state; SI units throughout,
// flow functions on absolute pressures (gauge + 101325 Pa).
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "sizing/engines/SystemParameters.h"

namespace DimvaloFunc {

inline constexpr double AmbientPressure = 101325.0;   // Pa, added to gauge values
inline constexpr double AirDensity = 1.189;           // kg/m³ at reference conditions
inline constexpr double Gravity = 9.80665;            // m/s²
inline constexpr double LoadFrictionCoefficient = 0.02;
// Critical pressure ratio of the valves and tubes the engines model.
inline constexpr double CriticalPressureRatio = 0.2;

// Normalised flow factor of a resistance at pressure ratio R (downstream /
// upstream) and critical ratio B; a small floor of 0.0001 near R = 1.
inline double FlowFunction(double PressureRatio, double B) {
  if (PressureRatio > 0.999) return 0.0001;
  if (PressureRatio <= B) return 1.0;
  double q = (PressureRatio - B) / (1.0 - B);
  return std::sqrt(1.0 - q * q);
}

// Mass flow in kg/s from P1 to P2 (absolute Pa) through conductance C;
// negative when the flow runs from P2 to P1, or when C is negative.
inline double MassFlow(double P1, double P2, double C, double B) {
  double sign = 1.0;
  if (P1 < 0) P1 = 100.0;
  if (P2 < 0) P2 = 100.0;
  if (P2 > P1) {
    double t = P1;
    P1 = P2;
    P2 = t;
    sign = -1.0;
  }
  double r = P2 / P1;
  if (r < B) return AirDensity * C * P1 * sign;
  double q = (r - B) / (1.0 - B);
  return AirDensity * C * P1 * sign * std::sqrt(1.0 - q * q);
}

// Speed-dependent part of the piston friction; single precision on purpose.
inline float SmoothSqrt(float X) {
  if (X < 0.2f) return static_cast<float>(100.0 * X);
  return static_cast<float>(44.7 * std::sqrt(static_cast<double>(X)));
}

inline double SignOf(double X) { return X >= 0 ? 1.0 : -1.0; }

// Conductance that passes the volume flow Flow (at reference density) from
// P1 to P2; 1.0 when P2 is above P1.
double RequiredConductance(double Flow, double B, double P1, double P2);
double CircleArea(double Diameter);
// Exhaust-side pressure of a piston moving steadily against LoadForce.
double SteadyStateBackPressure(double SupplyPressure, double Area1, double Area2, double ConductanceRatio,
                               double LoadForce, double B);
double TubeConductance(double InnerDiameter, double Length);
// exp(Exponent × ln(Base)); Base must be positive.
double Power(double Base, double Exponent);
double AddSeriesConductance(double Total, double Element);
// The conductance X that in series with Known gives Total.
double RemoveSeriesConductance(double Total, double Known);
// All entries in series; an entry of 0 closes the line.
double CombineConductances(std::span<const double> Conductances);
// Fixed-point text with Decimals digits, at least 2 and at most 50
// characters, "." as separator whatever the locale.
std::string FloatToFixed(int Decimals, double X);
// A result figure for the pages: FloatToFixed with three decimals where they
// reach the figure's first significant digit, else with the decimals of two
// significant digits, so that no figure that is not 0 reads 0 (1.2e-4 J is
// "0.00012", 0.0456 stays "0.046").
std::string ResultFigureText(double X);
double FrictionForce(double Mass, double Angle);
double ForceWithGravity(double Force, double Direction, double Mass, double Angle);
double NetMovingForce(double LoadForce, double Stroke, double Time, double Mass, double Friction, double Angle);
double MinConductanceFactor(double Speed, double B, double Pressure);
// Stroke, friction, mass, pressure, tube lengths and time made non-negative.
void MakeSysParPositive(std::string_view CallerName, TSysParData& SysPar);
// The drive kinds a range applies to.
enum TDriveKinds : unsigned {
  kLinearDrives = 1,  // every kind but "Rotary"
  kGuideDrives = 2,   // "Guide" only
  kRotaryDrives = 4,  // "Rotary" only
  kAllDrives = kLinearDrives | kRotaryDrives,
};
// The kinds a drive kind text stands for: "Rotary", "Guide" (a linear drive
// with its guide loads) or any other text (a linear drive); case-sensitive.
unsigned DriveKindsOf(std::string_view DriveKind);

// One number of the system parameters and the range it must lie in; an open
// end excludes its bound. Every range check of a case reads this table.
struct TSysParLimit {
  const char* Name;  // the unit of the case
  double TSysParData::*Field;
  unsigned Kinds;
  double Low, High;
  bool LowOpen = false, HighOpen = false;
  bool Within(double Value) const {
    // Written so that a NaN is outside.
    return (LowOpen ? Value > Low : Value >= Low) && (HighOpen ? Value < High : Value <= High);
  }
};
std::span<const TSysParLimit> SysParLimits();

// False when any field lies outside its range for the drive kind ("Rotary",
// "Guide" or any other text).
bool CheckSysParRanges(TSysParData SysPar, std::string_view DriveKind);

}  // namespace DimvaloFunc
