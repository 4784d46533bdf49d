// Number reading, rounding and number texts of the engineering calculators.
// Nothing here depends on the process locale: numbers are read with "." as
// decimal point and written in the general decimal form with ".".
#pragma once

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

// Reads a decimal number with "." as decimal point (blanks around it
// allowed); false for anything else, infinities and NaN included.
bool ParseDecimal(std::string_view text, double& value);
// The largest amount a calculator takes in any unit: far beyond every real
// case, and small enough that no formula's product overflows.
inline constexpr double kLargestInput = 1e9;

// What a number unit of a calculator may hold besides being a number of at
// most kLargestInput.
enum class TInputRange { Any, NotNegative, Positive };

// Reads the number units of one calculator request and notes every unit that
// is no number, too large or out of its range, instead of failing: the
// request then answers which units they were. Empty (or blank) is 0.
class TCalcInputs {
 public:
  explicit TCalcInputs(const TxQELApplicationConnection& c) : c_(c) {}
  // The unit's value (def when it is absent); 0 for a refused value.
  double Number(std::string_view name, TInputRange range = TInputRange::Any, std::string_view def = "0");
  // A whole number (a decimal number is refused); def when absent or blank.
  long long Whole(std::string_view name, long long def = 0);
  // Notes a unit whose value a later rule refuses (a range of its own).
  void Refuse(std::string_view name);
  bool Refused() const { return !refused_.empty(); }
  // The unit "Message" "~InvalidValueFor" and one unit "InvalidInput" per
  // refused unit (its name), in reading order.
  void WriteRefusal(TxQELApplicationConnection& c) const;

 private:
  const TxQELApplicationConnection& c_;
  std::vector<std::string> refused_;
};

// The answer of inputs without a finite result.
void WriteNoResult(TxQELApplicationConnection& c);

// a / b; ECalcNoResult when b is 0 (a division the calculators' formulas
// never guard) or the result is not finite.
double Divide(double a, double b);
// Square root; ECalcNoResult for a negative argument.
double CheckedSqrt(double x);

}  // namespace xqel::engineering
