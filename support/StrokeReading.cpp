/*
 * Reads stroke texts, judges the numbers against the limits of a part and writes numbers back as
 * text. ReadStroke chains the steps: ReadStrokeNumber gives the value, JudgeStroke compares it
 * with the limits StrokeLimitsOf took from the part. Reading tries the user's marks before the
 * point form, so the same text can mean different numbers for different users. PointStrokeTextFor
 * and NumberInUserMarks therefore test their text by reading it again. Nothing is kept between
 * calls; the marks are passed in each time.
 */
#include "support/StrokeReading.h"

#include <cmath>
#include <cstdlib>

#include "framework/Text.h"
#include "support/CatalogClients.h"
#include "support/NumberParsing.h"
#include "support/PriceMasks.h"

namespace xqel {

namespace {

double PointNumber(const std::string& text, double fallback) {
  double v = 0;
  return ReadPointForm(Trim(text), v) ? v : fallback;
}

// How near a typed stroke must be to a value of the part to be that value
// (a figure of another program, "50.0000009"), in the part's unit.
constexpr double kNear = 1e-6;
bool Near(double a, double b) { return std::fabs(a - b) <= kNear; }

}  // namespace

TStrokeLimits StrokeLimitsOf(const TXItemInfo& info) {
  TStrokeLimits l;
  // An unreadable limit counts as 0. If neither limit can be read, 0 > 0 fails and the part has no
  // range; a Step of 0 turns the step test off.
  l.Min = PointNumber(info.MinValue, 0);
  l.Max = PointNumber(info.MaxValue, 0);
  l.Step = PointNumber(info.StepValue, 0);
  l.Ranged = l.Max > l.Min;
  l.Unit = info.Unit;
  for (const auto& item : Split(info.ValidStrokes, ";")) {
    double v = 0;
    // Unreadable entries are dropped. If none is left, JudgeStroke goes by the range.
    if (ReadPointForm(Trim(item), v)) l.Valid.push_back(v);
  }
  return l;
}

bool ReadStrokeNumber(std::string_view text, std::string_view thousandSeparator, std::string_view decimalSeparator,
                      double& value) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  // The user's marks first: a German "12,5" is twelve and a half, an English
  // one no number (a group of one digit).
  int end = 0;
  double v = 0;
  // The position in end is one past the last character read, so "12,5" with its 4 characters must
  // give 5; less means that something was left over. Characters are counted, not bytes, because a
  // mark such as a no-break space takes several bytes in UTF-8.
  if (ParseFormattedNumberW(t, thousandSeparator, decimalSeparator, false, -1, end, v) == kNumberOk &&
      static_cast<std::size_t>(end) == Utf8ToChars(t).size() + 1 && std::isfinite(v)) {
    value = v;
    return true;
  }
  return ReadPointForm(t, value);
}

std::string ShortestStrokeText(double value) {
  std::string s = FixedDecimals(value, 6);
  // Zeros are cut only behind a point: "12.500000" becomes "12.5", but a plain "100" must not
  // shrink to "1".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative such as -0.0000001 rounds to "-0.000000" and would be left as "-0".
  if (s == "-0") s = "0";
  return s;
}

TStrokeReading ReadStroke(std::string_view text, const TStrokeLimits& limits, std::string_view thousandSeparator,
                          std::string_view decimalSeparator) {
  TStrokeReading r;
  // Blank input is not Unreadable; it returns the reading in its initial state.
  if (Trim(text).empty()) return r;
  double value = 0;
  if (!ReadStrokeNumber(text, thousandSeparator, decimalSeparator, value)) {
    r.Fit = TStrokeFit::Unreadable;
    return r;
  }
  return JudgeStroke(value, limits);
}

// A list of valid strokes decides alone, and the range is then not looked at. A refused stroke
// keeps the number as given in Value and Text.
TStrokeReading JudgeStroke(double value, const TStrokeLimits& limits) {
  TStrokeReading r;
  r.Value = value;
  r.Text = ShortestStrokeText(value);
  // A stroke that fits is the value it fits: "50.0000009" is 50.
  auto fits = [&r](double v) {
    r.Fit = TStrokeFit::Fits;
    r.Value = v;
    r.Text = ShortestStrokeText(v);
  };
  if (!limits.Valid.empty()) {
    r.Fit = TStrokeFit::NotListed;
    for (double v : limits.Valid)
      if (Near(value, v)) {
        fits(v);
        break;
      }
    return r;
  }
  if (!limits.Ranged) {
    r.Fit = value >= 0 ? TStrokeFit::Fits : TStrokeFit::Outside;
    return r;
  }
  // Near a step value counts as that value; then the limits, then the step.
  double v = value;
  bool onStep = true;
  if (limits.Step > 0) {
    // With Min 10 and Step 5, 22 lies 2.4 steps up, so the nearest value is 20 and 22 is off step.
    // 25.0000009 is near 25 and goes on as 25, so it still passes a Max of 25.
    const double nearest = limits.Min + std::round((value - limits.Min) / limits.Step) * limits.Step;
    onStep = Near(value, nearest);
    if (onStep) v = nearest;
  } else {
    if (Near(v, limits.Min)) v = limits.Min;
    if (Near(v, limits.Max)) v = limits.Max;
  }
  // Both limits belong to the range. Outside is decided before OffStep, so 55 with Max 50 and Step
  // 10 is Outside.
  if (v < limits.Min || v > limits.Max) {
    r.Fit = TStrokeFit::Outside;
    return r;
  }
  if (!onStep) {
    r.Fit = TStrokeFit::OffStep;
    return r;
  }
  fits(v);
  return r;
}

std::string StrokeNamedBy(const std::string& code, const std::string& type) {
  if (Trim(code).empty() || Trim(type).empty()) return {};
  std::string stroke, own, given = JStringReplaceW(code, " ", "");
  if (GetStrokeFromPartType(code, stroke).empty()) return {};
  // The stroke found in the code counts only if putting it into the type gives the code again,
  // apart from blanks and a trailing dash in the code.
  InsertStrokeIntoPartType(type, stroke, own);
  RemoveTrailingDash(given);
  return IEquals(own, given) ? stroke : std::string();
}

std::string PointStrokeTextFor(double value, std::string_view thousandSeparator,
                               std::string_view decimalSeparator) {
  // With "." as thousand mark, "1.234" would be read as 1234. The added zero makes it "1.2340",
  // which is no valid group and so falls through to the point form.
  std::string text = ShortestStrokeText(value);
  int end = 0;
  double read = 0;
  if (text.find('.') != std::string::npos &&
      ParseFormattedNumberW(text, thousandSeparator, decimalSeparator, false, -1, end, read) == kNumberOk &&
      static_cast<std::size_t>(end) == text.size() + 1 && read != value)
    text += '0';  // a group of four digits is none
  return text;
}

std::string NumberInUserMarks(double value, std::string_view thousandSeparator, std::string_view decimalSeparator) {
  if (!std::isfinite(value)) return {};
  std::string text = ShortestStrokeText(value);
  if (!decimalSeparator.empty()) text = JStringReplaceW(text, ".", decimalSeparator);
  double back = 0;
  // The text must read back as exactly the same number. 0.1234567 is rounded to 0.123457, fails
  // this test and gives an empty text.
  if (!ReadStrokeNumber(text, thousandSeparator, decimalSeparator, back) || back != value) return {};
  return text;
}

// With German marks "12.5" comes back as "12,5". What cannot be read, or not be written without
// loss, comes back as typed, only trimmed.
std::string TypedNumberEcho(std::string_view typed, std::string_view thousandSeparator,
                            std::string_view decimalSeparator) {
  double value = 0;
  if (ReadStrokeNumber(typed, thousandSeparator, decimalSeparator, value)) {
    std::string text = NumberInUserMarks(value, thousandSeparator, decimalSeparator);
    if (!text.empty()) return text;
  }
  return Trim(typed);
}

void UserNumberMarks(TxQELService& service, std::string& thousandSeparator, std::string& decimalSeparator) {
  // The leading :: names the global function, not this one of the same name.
  const TNumberMarks marks = ::UserNumberMarks(&service);
  thousandSeparator = marks.Thousand;
  decimalSeparator = marks.Decimal;
}

}  // namespace xqel
