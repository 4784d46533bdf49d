// The separator model (TVereinzler): one separator type with its constants,
// and the stroke, stroke force, cycle time and the three load factors it
// computes for an application.
#pragma once

#include <string>
#include <vector>

namespace xqel::engineering {

// The application a separator is sized for (lengths in mm, weight force in
// N, pressure in bar, angle in whole degrees).
struct SeparatorApplication {
  bool Horizontal = true;
  double N = 0;
  double W = 0;
  double L = 0, R = 0;
  double P = 0;
  double V = 1.0, F = 1.0;
  // Whole degrees. Kept in a full integer: a byte would turn 150° into -106°.
  int Alpha = 1;
  double H = 1.0;
};

struct SeparatorConstants {
  const char* Type;
  const char* PartNo;
  double A1, A2, A3, A4, A5, A6, A7;
  short P1, P2;
  double A8, T1, T2, Stroke, ForcePerBar;
};

// The ten separator types, in table order.
const std::vector<SeparatorConstants>& SeparatorTable();

class TVereinzler {
 public:
  explicit TVereinzler(const SeparatorConstants& k) : k_(k) {}
  // ECalcNoResult for a zero divisor, a negative square root or a result
  // that is not finite.
  void Compute(const SeparatorApplication& a);

  const SeparatorConstants& Constants() const { return k_; }
  double StaticLoad = 0, DynamicLoadI = 0, DynamicLoadII = 0;
  double Stroke = 0, StrokeForce = 0, CycleTime = 0;
  bool Pass = false;
  // Where a figure the type is judged by has left its formula's range, the
  // type does not fit whatever its loads say: a pressure that holds nothing
  // back (capacity P1·p² + P2 at or below 0; no static load figure), a pressure
  // at which the cycle time comes to 0 or less, a distance L below A3, where
  // the dynamic loads turn negative.
  bool PressureTooLow = false;
  bool PressureTooHigh = false;
  bool DistanceTooShort = false;
  // The text keys of those reasons, each followed by ";"; empty when none.
  std::string Reasons() const;

 private:
  SeparatorConstants k_;
};

// The degrees of an angle in radians, rounded to a whole number (halves to
// the even neighbour).
int WholeDegrees(double radians);

}  // namespace xqel::engineering
