// The shock-absorber calculator's core: the six load cases that turn the
// description of a motion into impact velocity, effective mass, kinetic
// energy and drive force; the candidate with its energy figures and eight
// limit checks; and the rating that orders the suitable candidates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engineering/calculators/CalcNumbers.h"

namespace xqel::engineering {

// The load case code (0-2 linear, 3-5 rotary).
using ShockLoadCase = std::uint8_t;

// 0 linear, else rotary; the variant read for the configuration.
ShockLoadCase LoadCaseOf(long long configuration, long long linearCase, long long rotaryCase);

struct ShockRequest {
  double Mass = 0, Count = 1, StrokesPerSecond = 0, ImpactVelocity = 0, Angle = 0;
  double AngularVelocity = 0, MomentOfInertia = 0, RadiusToShockAbsorber = 0;
  double AdditionalForce = 0, Torque = 0, RadiusToDrive = 0;
};

// The load figures of one absorber.
struct ShockLoad {
  double V = 0, Me = 0, W1 = 0, F = 0;
};

// The text key of the last input the case lacks; empty when none lacks.
std::string MissingShockInput(ShockLoadCase loadCase, const ShockRequest& q);
// The request unit of such a key ("~ImpactVelocity": "ImpactVelocity") and
// the range the case takes it in: above 0, the impact velocity up to 3 m/s.
struct ShockRequiredInput {
  const char* Unit = "";
  TInputRange Range;
};
ShockRequiredInput RequiredShockInput(std::string_view key);
// ECalcNoResult for a zero absorber count (and a zero radius in case 5).
ShockLoad ComputeLoadCase(ShockLoadCase loadCase, const ShockRequest& q);

// Limit message keys by check number: the eight limits of an absorber, then
// a drive force share below 0, which no absorber takes.
extern const char* const kShockLimitKeys[9];

class TShockAbsorberObject {
 public:
  std::string PartNo, OrderCode, Group, Cushioning, Thread, Medium;
  int Diameter = 0, Stroke = 0;
  double Wmax = 0, Whmax = 0, Vmin = 0, Vmax = 0, Mmax = 0, Fmax = 0, AngleDeg = 0;
  bool Elastomer = false;
  double W2 = 0, W3 = 0, Wh = 0, ImpactAngle = 0;
  bool Suitable = true, Proposed = false;
  double Rating = 0;

  // Computes the figures and runs the checks; the key of every failed check
  // joins messages unless it is there already.
  void Evaluate(const ShockLoad& load, ShockLoadCase loadCase, const ShockRequest& q,
                std::vector<std::string>& messages);
};

using ShockCandidates = std::vector<std::unique_ptr<TShockAbsorberObject>>;

// Rates the suitable candidates and marks the best one as proposed.
void RateCandidates(ShockCandidates& candidates);
// Positive ratings first, best first (ties in query order), then the rest in
// query order.
void SortByRating(ShockCandidates& candidates);

// Round(x·10)/10 in the general decimal form; a figure below 0.1 keeps two
// significant digits.
std::string FormatOneDecimal(double x);
// "" for a zero limit, "0 %" for a zero value, "> 1000 %" far above the
// limit, else the whole percentage (two significant digits below 1) and " %".
std::string PercentOfLimit(double value, double limit);

}  // namespace xqel::engineering
