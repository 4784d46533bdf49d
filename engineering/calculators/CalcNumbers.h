// Number reading, rounding and number texts of the engineering calculators.
// Nothing here depends on the process locale: numbers are read with "." as
// decimal point and written in the general decimal form with ".".
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TxQELApplicationConnection;

namespace xqel::engineering {

// Inputs whose figures have no finite result (a zero divisor, an overflow, a
// negative square root). The calculators answer it with the message
// "~NoResultForTheseInputs" instead of failing the request.
class ECalcNoResult : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
inline constexpr char kNoResultMessage[] = "~NoResultForTheseInputs";

// Round to the nearest whole number, halves to the even neighbour.
double RoundEven(double x);
// RoundEven(x * 10^decimals) / 10^decimals.
double RoundTo(double x, int decimals);

// The general decimal form: fixed-point with up to 15 significant digits and
// no trailing zeros; scientific ("1.5E-6") only below 0.00001 (0 excepted) or
// with more than 15 integer digits. A value that is not finite throws
// ECalcNoResult: no answer shows an infinity.
std::string GeneralNumberText(double x);

// A figure for the answer: rounded to the given decimals where they reach its
// first significant digit, else to two significant digits, so that no figure
// that is not 0 reads as 0 (with 2 decimals 0.0041 stays 0.0041, 0.042
// becomes 0.04 and 12.345 12.35).
double ShownFigure(double x, int decimals);

// Reads a decimal number with "." as decimal point (blanks around it
// allowed); false for anything else, infinities and NaN included.
bool ParseDecimal(std::string_view text, double& value);
// Reads a number a page sends: the point form (xqel::ReadPointForm), blanks
// around it allowed. The pages read what is typed with the user's marks and
// send the number read so; a text they cannot read goes as typed, and the
// point form alone refuses it as the pages' reading does ("1,500", ".5").
bool ReadSentNumber(std::string_view text, double& value);
// The largest amount a calculator takes in any unit: far beyond every real
// case, and small enough that no formula's product overflows.
inline constexpr double kLargestInput = 1e9;

// The values a number unit of a calculator takes: a number from Min to Max,
// each bound taken or left out, and a whole one where it counts pieces. Every
// range lies within the largest amount.
struct TInputRange {
  double Min = -kLargestInput, Max = kLargestInput;
  bool MinOpen = false, MaxOpen = false;
  bool Whole = false;
  bool Holds(double v) const {
    // Written so that a NaN is outside.
    return (MinOpen ? v > Min : v >= Min) && (MaxOpen ? v < Max : v <= Max) && (!Whole || v == std::trunc(v));
  }
};
// Any amount of either sign (coordinates, an acceleration).
inline constexpr TInputRange kAnyAmount{};
inline constexpr TInputRange kNotNegative{0, kLargestInput};
// Above 0: what the formulas divide by, or what a task of nothing would be.
inline constexpr TInputRange kPositive{0, kLargestInput, true};
// A count of pieces: a whole number, at least one.
inline constexpr TInputRange kCount{1, kLargestInput, false, false, true};

// Reads the number units of one calculator request and notes every unit that
// is no number or out of its range, instead of failing: the request then
// answers which units they were and the range each takes. Empty (or blank) is 0.
class TCalcInputs {
 public:
  explicit TCalcInputs(const TxQELApplicationConnection& c) : c_(c) {}
  // The unit's value (def when it is absent); 0 for a refused value.
  double Number(std::string_view name, const TInputRange& range = kAnyAmount, std::string_view def = "0");
  // A whole number (a decimal number is refused); def when absent or blank.
  long long Whole(std::string_view name, long long def = 0);
  // Notes a unit whose value a later rule refuses, with the range it takes
  // (which replaces the range a unit refused before was read with).
  void Refuse(std::string_view name, const TInputRange* range = nullptr);
  bool Refused() const { return !refused_.empty(); }
  bool Refused(std::string_view name) const;
  // The unit "Message" "~InvalidValueFor" and one "InvalidInput" per refused
  // unit, in reading order: Value its name; where it has a range, Min and Max
  // in the unit the service reads, MinOpen and MaxOpen ("1") for a bound it
  // leaves out, Whole ("1") for a count.
  void WriteRefusal(TxQELApplicationConnection& c) const;

 private:
  struct TRefused {
    std::string name;
    bool hasRange = false;
    TInputRange range;
  };
  const TxQELApplicationConnection& c_;
  std::vector<TRefused> refused_;
};

// One "InvalidInput" element: the unit's name and, where given, its range
// (as WriteRefusal writes each refused unit).
void WriteInvalidInput(TxQELApplicationConnection& c, std::string_view name, const TInputRange* range);

// The answer of inputs without a finite result.
void WriteNoResult(TxQELApplicationConnection& c);

// a / b; ECalcNoResult when b is 0 (a division the calculators' formulas
// never guard) or the result is not finite.
double Divide(double a, double b);
// Square root; ECalcNoResult for a negative argument.
double CheckedSqrt(double x);

}  // namespace xqel::engineering
