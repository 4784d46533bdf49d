// Number reading, rounding and number texts of the engineering calculators.
// Nothing here depends on the process locale: numbers are read with "." as
// decimal point and written in the general decimal form with ".".
#pragma once

#include <string>
#include <string_view>

class TxQELApplicationConnection;

namespace xqel::engineering {

// Round to the nearest whole number, halves to the even neighbour.
double RoundEven(double x);
// RoundEven(x * 10^decimals) / 10^decimals.
double RoundTo(double x, int decimals);

// The general decimal form: fixed-point with up to 15 significant digits and
// no trailing zeros; scientific ("1.5E-6") only below 0.00001 (0 excepted) or
// with more than 15 integer digits.
std::string GeneralNumberText(double x);

// Reads a decimal number with "." as decimal point (blanks around it
// allowed); false for anything else, infinities and NaN included.
bool ParseDecimal(std::string_view text, double& value);
// Reads a number text of a request: empty (or blank) is 0; anything that is
// not a decimal number ends the request with an error naming the unit.
double ReadNumberUnit(const TxQELApplicationConnection& c, std::string_view name, std::string_view def = "0");
// Reads an integer unit the same way (a decimal number is refused).
long long ReadIntegerUnit(const TxQELApplicationConnection& c, std::string_view name, long long def = 0);

// a / b, failing the request when b is 0 (a division the calculators'
// formulas never guard) or the result is not finite.
double Divide(double a, double b);
// Square root that fails the request for a negative argument.
double CheckedSqrt(double x);

}  // namespace xqel::engineering
