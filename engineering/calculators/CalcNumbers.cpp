/*
 * Reads, checks, rounds and prints the numbers of the calculators. A request's units pass through
 * TCalcInputs, which collects refusals instead of stopping at the first one, so the caller has to
 * ask Refused before it computes with the values returned. Results without a finite value leave
 * the formulas as ECalcNoResult, for which WriteNoResult writes the message. Number texts are
 * built from std::to_chars digits and so use a point in any locale.
 */
#include "engineering/calculators/CalcNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "framework/ApplicationConnection.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/NumberParsing.h"

namespace xqel::engineering {


// Relies on the default floating-point rounding mode, in which nearbyint takes 2.5 to 2 and 3.5 to
// 4.
double RoundEven(double x) { return std::nearbyint(x); }

double RoundTo(double x, int decimals) {
  double f = std::pow(10.0, decimals);
  return RoundEven(x * f) / f;
}

std::string GeneralNumberText(double x) {
  if (!std::isfinite(x)) throw ECalcNoResult("The result is not a finite number");
  if (x == 0) return "0";
  // 15 significant digits: one before the point and 14 after, then the exponent.
  char buf[64];
  // For 1234.5 this gives 1.23450000000000e+03, from which the digits 12345 and the exponent 3 are
  // taken.
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  std::size_t e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  // Skips the point at index 1; the sign had to go first for that index to hold.
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (std::fabs(x) < 0.00001 || exponent >= 15) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    // An exponent of -2 with the digit 5 gives one zero after the point, so 0.05.
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    // Exponent 3 means four integer digits: 12345 becomes 1234.5, while 12 is filled up to 1200.
    std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out = digits + std::string(intDigits - digits.size(), '0');
    } else {
      out = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return negative ? "-" + out : out;
}

double ShownFigure(double x, int decimals) {
  if (x == 0 || !std::isfinite(x)) return x;
  // The decimals keep the figures whose first digit they reach.
  if (std::fabs(x) >= std::pow(10.0, -decimals)) return RoundTo(x, decimals);
  // The decimal place of the second significant digit: for 0.00416 the logarithm's floor is -3, so
  // 4 decimals are kept and 0.0042 results.
  const int digits = 1 - static_cast<int>(std::floor(std::log10(std::fabs(x))));
  // Far below any figure the formulas give, where 10^digits would overflow.
  return digits > 300 ? x : RoundTo(x, digits);
}

bool ParseDecimal(std::string_view text, double& value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  std::string_view s = t;
  // std::from_chars takes no leading plus sign, so it is removed here.
  if (s.front() == '+') s.remove_prefix(1);
  // Only digits, one point, a sign and an exponent: no "inf", "nan" or hex.
  for (char ch : s)
    if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E')) return false;
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text has to be consumed, so 1.5e is refused; value stays untouched on failure.
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ReadSentNumber(std::string_view text, double& value) { return ReadPointForm(Trim(text), value); }

double TCalcInputs::Number(std::string_view name, const TInputRange& range, std::string_view def) {
  std::string text = c_.XML_Read_ApplicationUnitWStr(name, def);
  // A blank text becomes 0 before the range check, so a range that leaves out 0 still refuses it.
  if (Trim(text).empty()) text = "0";
  double v = 0;
  if (ReadSentNumber(text, v) && range.Holds(v)) return v;
  Refuse(name, &range);
  return 0;
}

long long TCalcInputs::Whole(std::string_view name, long long def) {
  const std::string text = Trim(c_.XML_Read_ApplicationUnitWStr(name));
  if (text.empty()) return def;
  if (auto v = StrToInt(text)) return *v;
  Refuse(name);
  return def;
}

void TCalcInputs::Refuse(std::string_view name, const TInputRange* range) {
  // One entry per name keeps the order of first refusal, and a later call without a range leaves a
  // known range in place.
  for (auto& r : refused_)
    if (r.name == name) {
      // A later rule of the same unit names the range that unit takes.
      if (range) {
        r.hasRange = true;
        r.range = *range;
      }
      return;
    }
  refused_.push_back({std::string(name), range != nullptr, range ? *range : TInputRange{}});
}

bool TCalcInputs::Refused(std::string_view name) const {
  for (const auto& r : refused_)
    if (r.name == name) return true;
  return false;
}

void WriteInvalidInput(TxQELApplicationConnection& c, std::string_view name, const TInputRange* range) {
  c.XML_Write_ApplicationTagStart("InvalidInput", true);
  c.XML_Write_ApplicationAttribute("Value", name);
  if (range) {
    c.XML_Write_ApplicationAttribute("Min", GeneralNumberText(range->Min));
    c.XML_Write_ApplicationAttribute("Max", GeneralNumberText(range->Max));
    if (range->MinOpen) c.XML_Write_ApplicationAttribute("MinOpen", "1");
    if (range->MaxOpen) c.XML_Write_ApplicationAttribute("MaxOpen", "1");
    if (range->Whole) c.XML_Write_ApplicationAttribute("Whole", "1");
  }
  c.XML_Write_ApplicationTagStop();
}

void TCalcInputs::WriteRefusal(TxQELApplicationConnection& c) const {
  c.XML_Write_ApplicationUnitWStr("Message", "~InvalidValueFor");
  for (const auto& r : refused_) WriteInvalidInput(c, r.name, r.hasRange ? &r.range : nullptr);
}

void WriteNoResult(TxQELApplicationConnection& c) { c.XML_Write_ApplicationUnitWStr("Message", kNoResultMessage); }

double Divide(double a, double b) {
  if (b == 0) throw ECalcNoResult("Division by zero");
  double r = a / b;
  if (!std::isfinite(r)) throw ECalcNoResult("The result is not a finite number");
  return r;
}

double CheckedSqrt(double x) {
  // NaN needs its own test because it compares false with 0.
  if (x < 0 || std::isnan(x)) throw ECalcNoResult("Square root of a negative number");
  return std::sqrt(x);
}

}  // namespace xqel::engineering
