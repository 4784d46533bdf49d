#include "engineering/calculators/CalcNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "framework/ApplicationConnection.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace xqel::engineering {

namespace {

// The error of a request whose number cannot be computed (code 500 as any
// failure of a service).
[[noreturn]] void Fail(const std::string& text) { throw ExQELError(500, text); }

}  // namespace

double RoundEven(double x) { return std::nearbyint(x); }

double RoundTo(double x, int decimals) {
  double f = std::pow(10.0, decimals);
  return RoundEven(x * f) / f;
}

std::string GeneralNumberText(double x) {
  if (x == 0 || !std::isfinite(x)) return x == 0 ? "0" : (std::isnan(x) ? "NAN" : (x > 0 ? "INF" : "-INF"));
  // 15 significant digits: one before the point and 14 after, then the exponent.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  std::size_t e = s.find('e');
  int exponent = std::atoi(s.c_str() + e + 1);
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (std::fabs(x) < 0.00001 || exponent >= 15) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out = digits + std::string(intDigits - digits.size(), '0');
    } else {
      out = digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  }
  return negative ? "-" + out : out;
}

bool ParseDecimal(std::string_view text, double& value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  std::string_view s = t;
  if (s.front() == '+') s.remove_prefix(1);
  // Only digits, one point, a sign and an exponent: no "inf", "nan" or hex.
  for (char ch : s)
    if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == 'e' || ch == 'E')) return false;
  double v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

double ReadNumberUnit(const TxQELApplicationConnection& c, std::string_view name, std::string_view def) {
  std::string text = c.XML_Read_ApplicationUnitWStr(name, def);
  if (Trim(text).empty()) return 0;
  double v = 0;
  if (!ParseDecimal(text, v)) Fail("The value of " + std::string(name) + " is not a number: " + text);
  return v;
}

long long ReadIntegerUnit(const TxQELApplicationConnection& c, std::string_view name, long long def) {
  std::string text = Trim(c.XML_Read_ApplicationUnitWStr(name));
  if (text.empty()) return def;
  auto v = StrToInt(text);
  if (!v) Fail("The value of " + std::string(name) + " is not a whole number: " + text);
  return *v;
}

double Divide(double a, double b) {
  if (b == 0) Fail("Division by zero");
  double r = a / b;
  if (!std::isfinite(r)) Fail("The result is not a finite number");
  return r;
}

double CheckedSqrt(double x) {
  if (x < 0 || std::isnan(x)) Fail("Square root of a negative number");
  return std::sqrt(x);
}

}  // namespace xqel::engineering
