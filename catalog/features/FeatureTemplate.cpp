/*
 * Writes numbers by picture templates. FormatByFeatureTemplate rewrites a catalog template into a
 * plain picture and deals with its exponent part; FormatByPicture parses that picture with
 * ReadPicture and lets Digits write the number, or the mantissa when there is an exponent.
 * Separators are passed in by the caller, and a bad picture or a value that is not finite throws
 * std::invalid_argument.
 */
#include "catalog/features/FeatureTemplate.h"

#include <cmath>
#include <stdexcept>

#include "framework/Text.h"
#include "support/NumberParsing.h"

namespace xqel::catalog {

namespace {

struct TPicture {
  int minInt = 0;        // "0" before the point
  int reqDec = 0;        // "0" after the point
  int optDec = 0;        // "#" after the point
  bool grouping = false;
  bool hasExponent = false;
  bool exponentAlwaysSign = false;
  int exponentDigits = 0;
};

// Reads the picture from left to right. An "E" must be followed by a sign and at least one "0" and
// ends the picture. A "#" before the point leaves no trace, since digits there are written as
// needed anyway.
TPicture ReadPicture(std::string_view p) {
  TPicture pic;
  bool afterPoint = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == 'E' || c == 'e') {
      if (i + 1 >= p.size() || (p[i + 1] != '+' && p[i + 1] != '-'))
        throw std::invalid_argument("number template without exponent sign: " + std::string(p));
      pic.hasExponent = true;
      pic.exponentAlwaysSign = p[i + 1] == '+';
      for (std::size_t j = i + 2; j < p.size(); ++j) {
        if (p[j] != '0') throw std::invalid_argument("number template with a bad exponent: " + std::string(p));
        ++pic.exponentDigits;
      }
      if (pic.exponentDigits == 0) throw std::invalid_argument("number template without exponent digits");
      break;
    }
    if (c == '.') {
      if (afterPoint) throw std::invalid_argument("number template with two points: " + std::string(p));
      afterPoint = true;
    } else if (c == ',') {
      if (!afterPoint) pic.grouping = true;
    } else if (c == '0') {
      // For ".0#0" the counts go from one required place, to one required and one optional, to
      // three required.
      if (afterPoint) {
        // A "0" after a "#" is still a required place up to its position.
        pic.reqDec += pic.optDec + 1;
        pic.optDec = 0;
      } else {
        ++pic.minInt;
      }
    } else if (c == '#') {
      if (afterPoint) ++pic.optDec;
    } else {
      throw std::invalid_argument("number template with an unknown character: " + std::string(p));
    }
  }
  return pic;
}

// Rounds to the largest number of decimals allowed, then strips optional zeros: 1234.5 by ",0.0#"
// is fixed as "1234.50", loses the last zero and becomes "1,234.5" with those separators. A zero
// by a picture without any "0" gives an empty text.
std::string Digits(double value, const TPicture& pic, std::string_view ts, std::string_view ds) {
  std::string fixed = xqel::FixedDecimals(value, pic.reqDec + pic.optDec);
  bool negative = !fixed.empty() && fixed[0] == '-';
  if (negative) fixed.erase(0, 1);
  std::string intPart = fixed, decPart;
  if (auto dot = fixed.find('.'); dot != std::string::npos) {
    intPart = fixed.substr(0, dot);
    decPart = fixed.substr(dot + 1);
  }
  while (static_cast<int>(decPart.size()) > pic.reqDec && !decPart.empty() && decPart.back() == '0') decPart.pop_back();
  // Leading zeros only as far as the picture asks for them.
  while (intPart.size() > 1 && intPart[0] == '0') intPart.erase(0, 1);
  // Without a required integer digit the zero is left out, so 0.5 by "#.#" gives a text starting
  // with the decimal separator.
  if (intPart == "0" && pic.minInt == 0) intPart.clear();
  while (static_cast<int>(intPart.size()) < pic.minInt) intPart.insert(0, "0");
  // The sign returns only if a digit other than zero is left, so -0.001 by "0.00" is written as
  // "0.00" and not "-0.00".
  if (negative && (intPart.find_first_not_of('0') != std::string::npos ||
                   decPart.find_first_not_of('0') != std::string::npos))
    intPart.insert(0, "-");
  std::string out;
  if (pic.grouping) {
    std::string digits = intPart;
    std::string sign;
    if (!digits.empty() && digits[0] == '-') {
      sign = "-";
      digits.erase(0, 1);
    }
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      // A separator goes in wherever the number of digits still to come is a multiple of three,
      // but not before the first digit.
      if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ts;
      grouped += digits[i];
    }
    out = sign + grouped;
  } else {
    out = intPart;
  }
  if (!decPart.empty()) {
    out += ds;
    out += decPart;
  }
  return out;
}

}  // namespace

std::string FormatByPicture(double value, std::string_view picture, std::string_view ts, std::string_view ds) {
  TPicture pic = ReadPicture(picture);
  if (!std::isfinite(value)) throw std::invalid_argument("number is not finite");
  if (!pic.hasExponent) return Digits(value, pic, ts, ds);
  // The required integer digits fix how many digits the mantissa has before the point, at least
  // one: 12345 by "00.0E+00" gives "12.3E+03".
  int intDigits = pic.minInt > 0 ? pic.minInt : 1;
  int exponent = 0;
  double mantissa = value;
  // Zero has no logarithm, so it keeps mantissa 0 and exponent 0.
  if (value != 0) {
    exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)))) - (intDigits - 1);
    mantissa = value / std::pow(10.0, exponent);
    // Rounding may carry the mantissa over to the next power of ten.
    std::string probe = xqel::FixedDecimals(std::fabs(mantissa), pic.reqDec + pic.optDec);
    // 9.996 by "0.00E+00" would round to "10.00", one digit too many; the exponent goes up by one
    // and the result is "1.00E+01".
    if (probe.substr(0, probe.find('.')).size() > static_cast<std::size_t>(intDigits)) {
      ++exponent;
      mantissa = value / std::pow(10.0, exponent);
    }
  }
  std::string out = Digits(mantissa, pic, ts, ds) + "E";
  if (exponent < 0)
    out += "-";
  else if (pic.exponentAlwaysSign)
    out += "+";
  std::string e = std::to_string(std::abs(exponent));
  while (static_cast<int>(e.size()) < pic.exponentDigits) e.insert(0, "0");
  return out + e;
}

// The order of the rewriting steps matters: grouping is read from "_" before these become "#", and
// the integer place before the point is made required only after that. So "#_###.##" becomes
// ",####0.##" and 1234567.5 is written with two thousand separators and one decimal.
std::string FormatByFeatureTemplate(double value, std::string_view templ, std::string_view unitText,
                                    std::string_view ts, std::string_view ds) {
  std::string t(templ), x;
  bool hasX = false;
  if (auto e = t.find('E'); e != std::string::npos) {
    x = t.substr(e + 1);
    t = t.substr(0, e);
    hasX = true;
  }
  // "_" marks digit places of a grouped number.
  bool grouped = t.find('_') != std::string::npos && t.find('_') < t.find('.');
  t = JStringReplaceW(t, "_", "#");
  if (auto p = t.find("#."); p != std::string::npos) t.replace(p, 2, "0.");
  // Without a point, the last "#" becomes "0" so that zero still shows a digit.
  if (t.find('.') == std::string::npos && !t.empty() && t.back() == '#') t.back() = '0';
  // A leading minus is no picture character and would make ReadPicture throw; the sign comes from
  // the value.
  if (!t.empty() && t[0] == '-') t.erase(0, 1);
  if (grouped && t.find(',') == std::string::npos) t.insert(0, ",");

  std::string out;
  if (!hasX) {
    out = FormatByPicture(value, t, ts, ds);
  } else if (!x.empty() && (x[0] == '+' || x[0] == '-')) {
    std::string rest = x.substr(1);
    bool digits = !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos;
    bool blanks = !rest.empty() && rest.find_first_not_of('_') == std::string::npos;
    // Digits after the sign fix the exponent and the value is scaled to it: 12000 by "#.#E+3"
    // gives "12E+3".
    if (digits) {
      long long n = StrToIntDef(rest, 0);
      for (long long i = 0; i < n; ++i) value = x[0] == '+' ? value / 10 : value * 10;
      out = FormatByPicture(value, t, ts, ds) + "E" + x;
    } else if (blanks) {
      // One "0" per underscore: 12000 by "#.#E+__" uses the picture "0.#E+00" and gives "1.2E+04"
      // with a point as decimal separator.
      out = FormatByPicture(value, t + "E" + x[0] + std::string(rest.size(), '0'), ts, ds);
    } else {
      // A sign followed by nothing, or by a mix of characters, is ignored and the number is
      // written without an exponent.
      out = FormatByPicture(value, t, ts, ds);
    }
  } else {
    out = FormatByPicture(value, t + "E+00", ts, ds);
  }
  if (!unitText.empty()) out += " " + std::string(unitText);
  return out;
}

}  // namespace xqel::catalog
