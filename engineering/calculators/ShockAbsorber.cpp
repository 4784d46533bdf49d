/*
 * Sizes shock absorbers: it reduces a request to the load on one absorber, tests a catalogue entry
 * against its limits, and rates and orders the entries that pass. LoadCaseOf picks the case number
 * that the input check, ComputeLoadCase and Evaluate all branch on. Evaluate has to run before
 * RateCandidates, which reads its W3 and Suitable, and SortByRating needs the ratings in turn.
 */
#include "engineering/calculators/ShockAbsorber.h"

#include <algorithm>
#include <cmath>

#include "engineering/calculators/CalcNumbers.h"
#include "support/PhysicalConst.h"
#include "support/PhysicalUnits.h"

namespace xqel::engineering {

namespace {
constexpr double kShockGravity = 9.80655;
}

// The order is that of the passes array in Evaluate, which picks a key by the index of the failed
// test; change both together.
const char* const kShockLimitKeys[9] = {"~Limit_Wmax...",  "~Limit_Wmin...",  "~Limit_Whmax...",
                                        "~Limit_vmin...",  "~Limit_vmax...",  "~Limit_Mass...",
                                        "~Limit_Force...", "~Limit_Angle...", "~Limit_ForceBelowZero..."};

// The page's choice is not the case number: linear choices 2 and 1 become cases 1 and 2, rotary
// choices 2 and 1 become 3 and 4, and other values fall to 0 or 5.
ShockLoadCase LoadCaseOf(long long configuration, long long linearCase, long long rotaryCase) {
  if (configuration == 0) return linearCase == 2 ? 1 : linearCase == 1 ? 2 : 0;
  return rotaryCase == 2 ? 3 : rotaryCase == 1 ? 4 : 5;
}

// Reports a single key, and a later test overwrites an earlier one: a linear load with neither
// mass nor velocity answers "~ImpactVelocity".
std::string MissingShockInput(ShockLoadCase c, const ShockRequest& q) {
  std::string key;
  if (q.Mass == 0 && c <= 2) key = "~MovingMass";
  if (q.AngularVelocity == 0 && (c == 3 || c == 4)) key = "~AngularVelocity";
  if (q.MomentOfInertia == 0 && c >= 3 && c <= 5) key = "~MassMomentOfInertia";
  if (q.Torque == 0 && (c == 3 || c == 4)) key = "~Torque";
  if (q.RadiusToShockAbsorber == 0 && (c == 3 || c == 4)) key = "~RadiusToShockAbsorber";
  // Written as a negated comparison so that a NaN is caught too; a velocity of exactly 3 is
  // accepted.
  if ((!(q.ImpactVelocity > 0) || q.ImpactVelocity > 3) && (c <= 2 || c == 5)) key = "~ImpactVelocity";
  return key;
}

// Translates a key from MissingShockInput into the request field to point at and the range it must
// lie in; the velocity range has to agree with the test there.
ShockRequiredInput RequiredShockInput(std::string_view key) {
  static constexpr TInputRange kImpactVelocity{0, 3, true};
  static constexpr std::pair<const char*, const char*> kUnits[] = {
      {"~MovingMass", "Mass"},       {"~AngularVelocity", "AngularVelocity"},
      {"~MassMomentOfInertia", "MomentOfInertia"}, {"~Torque", "Torque"},
      {"~RadiusToShockAbsorber", "RadiusToShockAbsorber"}, {"~ImpactVelocity", "ImpactVelocity"}};
  for (const auto& [k, unit] : kUnits)
    if (key == k) return {unit, key == "~ImpactVelocity" ? kImpactVelocity : kPositive};
  return {};
}

// The load is shared among Count absorbers. Rotary cases are converted to an equivalent linear
// load at radius r: with one absorber, inertia 1, r 0.5, angular velocity 2 and torque 10, V is 1,
// Me 4, F 20 and W1 2.
ShockLoad ComputeLoadCase(ShockLoadCase c, const ShockRequest& q) {
  ShockLoad l;
  const double n = q.Count, r = q.RadiusToShockAbsorber;
  switch (c) {
    case 0:
    case 1:
    case 2:
      l.V = q.ImpactVelocity;
      l.Me = Divide(q.Mass, n);
      if (c == 0) l.F = Divide(q.AdditionalForce, n);
      // The drive force is the downhill share of the weight plus the additional force, which may
      // be negative; Evaluate rejects a total below 0.
      if (c == 1) l.F = Divide(std::sin(q.Angle) * q.Mass * kShockGravity + q.AdditionalForce, n);
      if (c == 2) l.F = l.Me * kShockGravity;
      break;
    case 3:
    case 4:
      l.V = q.AngularVelocity * r;
      l.Me = Divide(q.MomentOfInertia, r * r * n);
      l.F = Divide(q.Torque, r * n);
      break;
    case 5:
      l.V = q.ImpactVelocity;
      l.Me = Divide(q.MomentOfInertia, r * r * n);
      l.F = Divide(q.AdditionalForce * q.RadiusToDrive, r * n);
      break;
    default:
      return l;
  }
  l.W1 = l.V * l.V * l.Me / 2;
  return l;
}

// Call it once per object: Suitable is cleared here but never set again, and a second run would
// empty the Cushioning text the first one translated.
void TShockAbsorberObject::Evaluate(const ShockLoad& load, ShockLoadCase loadCase, const ShockRequest& q,
                                    std::vector<std::string>& messages) {
  // Stroke is in mm, hence the 1000: 20 mm against 50 N adds 1 J.
  W2 = Elastomer ? 0 : Stroke * load.F / 1000;
  W3 = load.W1 + W2;
  Wh = W3 * q.StrokesPerSecond * 3600;
  ImpactAngle = 0;
  // The angle is taken at half the stroke: 20 mm at a radius of 0.5 m gives atan(0.01 / 0.5),
  // about 1.15°. A radius of 0 would divide by zero, so the angle stays 0.
  if (loadCase >= 3 && loadCase <= 5 && q.RadiusToShockAbsorber > 0)
    ImpactAngle = std::atan((Stroke / 1000.0 * 0.5) / q.RadiusToShockAbsorber);
  const double angleLimit = xPhysicsNarrow::ConvertToSI(cUM_deg, AngleDeg);
  // A drive force share below 0 (a load drawn back up its incline) makes the
  // working energy negative too: the energy figures leave their formula and
  // no absorber fits, whatever its limits.
  const bool passes[9] = {W3 <= Wmax,     W3 >= 0.25 * Wmax, Wh <= Whmax,   load.V >= Vmin,
                          load.V <= Vmax, load.Me <= Mmax,   load.F <= Fmax, ImpactAngle <= angleLimit,
                          load.F >= 0};
  // The list is shared by the caller's absorbers, so a limit that several of them miss is named
  // once.
  for (int i = 0; i < 9; ++i) {
    if (passes[i]) continue;
    Suitable = false;
    if (std::find(messages.begin(), messages.end(), kShockLimitKeys[i]) == messages.end())
      messages.push_back(kShockLimitKeys[i]);
  }
  if (Cushioning == "Adjustable")
    Cushioning = "~Adjustable";
  else if (Cushioning == "SelfAdjusting")
    Cushioning = "~SelfAdjusting";
  else if (Cushioning == "Progressive")
    Cushioning = "~Progressive";
  else
    Cushioning.clear();
}

void RateCandidates(ShockCandidates& candidates) {
  struct Segment {
    double lo, hi, base, slope;
  };
  // The score climbs from 0.1 at a quarter of Wmax to 0.9 at 80 %, then drops to 0 at full use.
  // Neighbouring segments agree where they meet, so it doesn't matter that both match there.
  static const Segment segments[] = {{0.25, 0.5, 0.1, 0.5}, {0.5, 0.8, 0.6, 0.3}, {0.8, 1.0, 0.9, -0.9}};
  TShockAbsorberObject* best = nullptr;
  for (auto& c : candidates) {
    if (!c->Suitable) continue;
    // A row without an energy limit cannot be rated; it stays at 0.
    if (c->Wmax == 0) continue;
    const double x = c->W3 / c->Wmax;
    double score = 0;
    for (const auto& s : segments)
      if (s.lo <= x && x <= s.hi) score = s.base + s.slope * (x - s.lo) / (s.hi - s.lo);
    const double bonus = c->Group == "KZT" ? 0.1 : c->Group == "KZT-C" ? 0.6 : c->Group == "KZTW" ? 0.3 : 0;
    // Utilisation dominates: a KZT-C at 80 % rates 0.8·0.9 + 0.1·0.6 = 0.78, and the group adds at
    // most 0.06.
    c->Rating = 0.8 * score + 0.1 * bonus;
    // The strict comparison leaves a tie with the earlier candidate.
    if (c->Rating > 0 && (!best || c->Rating > best->Rating)) best = c.get();
  }
  if (best) best->Proposed = true;
}

// Unrated candidates go to the end in their incoming order. Both steps are stable, so among equal
// ratings the earlier stays ahead and the proposed absorber lands first.
void SortByRating(ShockCandidates& candidates) {
  std::stable_partition(candidates.begin(), candidates.end(), [](const auto& c) { return c->Rating > 0; });
  auto positive = std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return !(c->Rating > 0); });
  std::stable_sort(candidates.begin(), positive, [](const auto& a, const auto& b) { return a->Rating > b->Rating; });
}

std::string FormatOneDecimal(double x) { return GeneralNumberText(ShownFigure(x, 1)); }

std::string PercentOfLimit(double value, double limit) {
  // Without a limit there is no percentage, and the division below would fail; 45 of 60 reads "75
  // %".
  if (limit == 0) return "";
  if (value == 0) return "0 %";
  const double p = ShownFigure(value / limit * 100, 0);
  if (value > limit && p > 1000) return "> 1000 %";
  return GeneralNumberText(p) + " %";
}

}  // namespace xqel::engineering
