/*
 * Supplies the constants of the separator types and turns one type plus one application into its
 * figures and a verdict. A caller picks entries from the table, builds a TVereinzler on each and
 * calls Compute, which fills the figures, then the three range flags, then Pass. Reasons reads
 * those flags, so it says nothing useful before Compute has run. Loads are kept as fractions, with
 * 1 as the full permissible load.
 */
#include "engineering/calculators/Separator.h"

#include <cmath>
#include <numbers>

#include "engineering/calculators/CalcNumbers.h"

namespace xqel::engineering {

const std::vector<SeparatorConstants>& SeparatorTable() {
  // The values are matched to the members of SeparatorConstants by position, so a member added or
  // moved there shifts every number here.
  static const SeparatorConstants k10{"RQM-10-10", "716245", 7.9, 2.76, 10.6, 200, 116500000, 23.7, 5940,
                                      42, -125, 1.0, -0.006, 0.095, 10, 10.0};
  static const SeparatorConstants k1420{"RQM-14-20", "738461", 10.0, 2.17, 20.6, 356, 154000000, 23.7, 7800,
                                        75, -300, 0.05, -0.013, 0.155, 20, 15.4};
  static const SeparatorConstants k1440{"RQM-14-40", "738462", 10.0, 2.17, 20.6, 356, 154000000, 23.7, 7800,
                                        75, -300, 0.09, -0.032, 0.4, 40, 15.4};
  static const SeparatorConstants k2230{"RQM-22-30", "738463", 12.9, 2.1, 28.8, 908, 591000000, 23.7, 30000,
                                        230, -650, 0.18, -0.013, 0.425, 30, 38.02};
  static const SeparatorConstants k2260{"RQM-22-60", "738464", 12.9, 2.1, 28.8, 908, 591000000, 23.7, 30000,
                                        230, -650, 0.36, -0.05, 1.04, 60, 38.02};
  // Takes its entry by value, so the RQM original keeps its name while the RQMS twin inherits all
  // its figures.
  auto renamed = [](SeparatorConstants k, const char* type, const char* partNo) {
    k.Type = type;
    k.PartNo = partNo;
    return k;
  };
  static const std::vector<SeparatorConstants> table = {
      k10,
      k1420,
      k1440,
      k2230,
      k2260,
      renamed(k10, "RQMS-10-10-A", "4162730"),
      renamed(k1420, "RQMS-14-20-A", "4162731"),
      renamed(k1440, "RQMS-14-40-A", "4162732"),
      renamed(k2230, "RQMS-22-30-A", "4162733"),
      renamed(k2260, "RQMS-22-60-A", "4162734"),
  };
  return table;
}

int WholeDegrees(double radians) {
  double deg = RoundEven(radians * 180 / std::numbers::pi);
  // Casting a value outside the int range is undefined, so such input becomes 0, which the
  // separator service refuses as below 1°.
  if (!std::isfinite(deg) || std::fabs(deg) > 2147483647.0) return 0;
  return static_cast<int>(deg);
}

void TVereinzler::Compute(const SeparatorApplication& a) {
  const double p = a.P, n = a.N, w = a.W, l = a.L;
  Stroke = k_.Stroke;
  StrokeForce = k_.ForcePerBar * p;
  // Rounded to hundredths before it is judged: RQM-10-10 at 6 bar gives 0.095 - 0.036 = 0.059, so
  // 0.06, while at 16 bar it comes to 0 and sets PressureTooHigh.
  CycleTime = RoundEven((k_.T1 * p + k_.T2) * 100) / 100;
  const double capacity = k_.P1 * p * p + k_.P2;
  // For RQM-10-10, 3 bar gives 42·9 - 125 = 253, but 1.5 bar gives -30.5 and no static load is
  // calculated.
  PressureTooLow = !(capacity > 0);
  const double l3 = l * l * l;
  if (a.Horizontal) {
    // sin 90° = 1
    StaticLoad = PressureTooLow ? 0 : Divide(a.F * 1 * n * w * (l + k_.A1 + k_.A2 * a.R), capacity);
    DynamicLoadI = CheckedSqrt(Divide(a.V * a.V * k_.A7, l3 * n * w)) * n * w * (l - k_.A3) / k_.A4 / k_.A6;
    DynamicLoadII = (CheckedSqrt(Divide(a.V * a.V * k_.A7, l3 * w)) + n * a.F) * (l - k_.A3) * w / k_.A4 / k_.A6;
  } else {
    const double s = std::sin(a.Alpha * std::numbers::pi / 180);
    StaticLoad = PressureTooLow ? 0 : s * Divide(n * w * (l + k_.A1 + k_.A2 * a.R), capacity);
    // On an incline A5·H replaces V²·A7 under the root, and the sine scales all three loads: 30°
    // halves them against 90°.
    DynamicLoadI = s * CheckedSqrt(Divide(k_.A5 * a.H, l3 * n * w)) * n * w * (l - k_.A3) / k_.A4 / k_.A6;
    DynamicLoadII = s * (CheckedSqrt(Divide(k_.A5 * a.H, l3 * w)) + n) * (l - k_.A3) * w / k_.A4 / k_.A6;
  }
  // The loads are answered in percent.
  for (double v : {StaticLoad * 100, DynamicLoadI * 100, DynamicLoadII * 100, StrokeForce, CycleTime})
    if (!std::isfinite(v)) throw ECalcNoResult("The result is not a finite number");
  PressureTooHigh = !(CycleTime > 0);
  DistanceTooShort = DynamicLoadI < 0 || DynamicLoadII < 0;
  // Must come last, because Reasons reads the flags set just above; a load of exactly 1 still
  // passes.
  Pass = Reasons().empty() && !(StaticLoad > 1) && !(DynamicLoadI > 1) && !(DynamicLoadII > 1);
}

std::string TVereinzler::Reasons() const {
  std::string keys;
  if (PressureTooLow) keys += "~CalcSeparatorPressureTooLow;";
  if (PressureTooHigh) keys += "~CalcSeparatorPressureTooHigh;";
  if (DistanceTooShort) keys += "~CalcSeparatorDistanceTooShort;";
  return keys;
}

}  // namespace xqel::engineering
