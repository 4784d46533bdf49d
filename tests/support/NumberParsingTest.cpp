/*
 * Checks in tables of cases how typed numbers and value ranges are read and how numbers are
 * written back. The parsers return 0 for success, 1 for malformed text, 2 for too many decimals, 3
 * for wrong grouping and, for ranges, 4 for an unknown unit. Positions count from 1. The plain and
 * the wide number parser get the same cases and must agree; the range tests take their units from
 * the rows the ValueRanges fixture puts in place.
 */
#include "support/NumberParsing.h"

#include <gtest/gtest.h>


#include "framework/Globals.h"
#include "server/dispatch/Dispatcher.h"
#include "support/FeatureUnits.h"
#include "tests/support/FakeServices.h"
#include "tests/support/FeatureUnitsFixture.h"

namespace {

using namespace xqel::test;

// maxDecimals -1 sets no limit, and zerosUncounted leaves trailing zeros out of the count. end is
// the position just after the number: 8 for the seven characters of "1.234,5". For a result other
// than 0, value and end are not compared.
struct NumberCase {
  const char* text;
  char thousand, decimal;
  bool zerosUncounted;
  int maxDecimals;
  int result;
  double value;
  int end;
};

TEST(NumberParsing, StrictNumbersWithBothSeparatorConventions) {
  // With at most two decimals "1,2300" passes when zeros are uncounted, and end 7 shows that the
  // zeros are still consumed; counted, it has four decimals and gives 2. Text behind a number is
  // no error: "12abc" is 12 with end 3.
  const NumberCase cases[] = {
      {"1.234,5", '.', ',', false, -1, 0, 1234.5, 8},
      {"1,234.5", ',', '.', false, -1, 0, 1234.5, 8},
      {"1.234.567,25", '.', ',', false, -1, 0, 1234567.25, 13},
      {"  -12,5 mm", '.', ',', false, -1, 0, -12.5, 8},
      {"+7", '.', ',', false, -1, 0, 7, 3},
      {"0,5", '.', ',', false, -1, 0, 0.5, 4},
      {"12abc", '.', ',', false, -1, 0, 12, 3},
      {"5-3", '.', ',', false, -1, 0, 5, 2},
      {"1.23,5", '.', ',', false, -1, 3, 0, 0},  // a group of two digits
      {"0.123", '.', ',', false, -1, 3, 0, 0},   // a leading zero group
      {"1234.567", '.', ',', false, -1, 3, 0, 0},
      {"1.2345", '.', ',', false, -1, 3, 0, 0},
      {".123", '.', ',', false, -1, 3, 0, 0},
      {"1,2.345", '.', ',', false, -1, 3, 0, 0},  // grouping after the decimals
      {"1,2,3", '.', ',', false, -1, 1, 0, 0},    // a second decimal separator
      {"abc", '.', ',', false, -1, 1, 0, 0},
      {"", '.', ',', false, -1, 1, 0, 0},
      {"-", '.', ',', false, -1, 1, 0, 0},
      {"1,234", '.', ',', false, 2, 2, 0, 0},
      {"1,2300", '.', ',', true, 2, 0, 1.23, 7},
      {"1,2300", '.', ',', false, 2, 2, 0, 0},
      {"1,23", '.', ',', false, 2, 0, 1.23, 5},
      {"0,1", '.', ',', false, -1, 0, 0.1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int end = 0;
    double value = 0;
    int r = ParseFormattedNumber(c.text, c.thousand, c.decimal, c.zerosUncounted, c.maxDecimals, end, value);
    EXPECT_EQ(r, c.result);
    if (r == 0) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(end, c.end);
    }
    int endW = 0;
    double valueW = 0;
    EXPECT_EQ(ParseFormattedNumberW(c.text, c.thousand, c.decimal, c.zerosUncounted, c.maxDecimals, endW, valueW), r);
    if (r == 0) {
      EXPECT_EQ(valueW, c.value);
    }
  }
  // The wide form counts characters, not bytes.
  int end = 0;
  double value = 0;
  // The number has seven characters, so end is 8; counted in UTF-8 bytes it would be 10, as the
  // thousands mark takes three.
  EXPECT_EQ(ParseFormattedNumberW("1’234,5µ", U'’', U',', false, -1, end, value), 0);
  EXPECT_EQ(value, 1234.5);
  EXPECT_EQ(end, 8);
}

// Separators as the profile holds them: the first character whole, however
// many bytes it takes; its first byte alone would match nothing typed.
TEST(NumberParsing, SeparatorsOfSeveralBytesAreWholeCharacters) {
  const struct {
    const char* value;
    const char* first;
    char32_t codePoint;
  } separators[] = {
      {"\xC2\xA0", "\xC2\xA0", U'\u00A0'}, {"\xE2\x80\x99x", "\xE2\x80\x99", U'\u2019'}, {".,", ".", U'.'},
      {"'", "'", U'\''}, {"", "", 0}, {"\xC2", "\xEF\xBF\xBD", 0xFFFD},
  };
  for (const auto& s : separators) {
    SCOPED_TRACE(s.value);
    EXPECT_EQ(xqel::FirstCharacter(s.value), s.first);
    EXPECT_EQ(xqel::SeparatorCodePoint(s.value), s.codePoint);
  }
  // Result 0 can also mean that the number ended early: "1 23" with a blank as mark gives 1 and
  // leaves the rest, while a group of two behind a no-break space as mark is error 3.
  const struct {
    const char *text, *thousand, *decimal;
    int result;
    double value;
  } cases[] = {
      {"1\xC2\xA0" "234,5", "\xC2\xA0", ",", 0, 1234.5},
      {"12\xC2\xA0" "345\xC2\xA0" "678.25", "\xC2\xA0", ".", 0, 12345678.25},
      {"1\xC2\xA0" "23,5", "\xC2\xA0", ",", 3, 0},   // a group of two digits
      {"1 234,5", "\xC2\xA0", ",", 0, 1},               // a blank ends the number
      {"1'234.5", "'", ".", 0, 1234.5},
      {"1.234,5", "", ",", 0, 1},                         // no thousands mark: the point ends it
      // A blank as the thousands mark groups where a group can stand; elsewhere it ends the number.
      {"1 234,5", " ", ",", 0, 1234.5},
      {"12 345 678\xC2\xB7" "25", " ", "\xC2\xB7", 0, 12345678.25},
      {"1 23", " ", ",", 0, 1},
      {"1234 567", " ", ",", 0, 1234},
      {"1,5 000", " ", ",", 0, 1.5},
      {"0 123", " ", ",", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int end = 0;
    double value = 0;
    EXPECT_EQ(ParseFormattedNumberW(c.text, std::string_view(c.thousand), std::string_view(c.decimal), false, -1,
                                    end, value),
              c.result);
    if (c.result == 0) {
      EXPECT_EQ(value, c.value);
    }
  }
  std::string shown;
  // 1234567.25 is exact in binary and so a true tie; the expected ,3 demands rounding away from
  // zero, where rounding to even would give ,2.
  FormatNumberWithUnit("\xC2\xA0", ",", "mm", shown, false, 1, 1234567.25);
  EXPECT_EQ(shown, "1\xC2\xA0" "234\xC2\xA0" "567,3 mm");
}

class ValueRanges : public FeatureUnitsFixture {
 protected:
  void SetUp() override {
    // A row holds id, dimension, typed text, SI unit, then the factor as numerator, denominator
    // and power of ten, and an offset: inch is 254 / 10000 = 0.0254 m, bar is 1 * 10^5 Pa, and
    // degC adds 273.15.
    UseRows({
        {"mm", "LENGTH", "mm", "m", 1, 1, -3, 0},
        {"m", "LENGTH", "m", "m", 1, 1, 0, 0},
        {"inch", "LENGTH", "inch", "m", 254, 10000, 0, 0},
        {"bar", "PRESSURE", "bar", "Pa", 1, 1, 5, 0},
        {"Pa", "PRESSURE", "Pa", "Pa", 1, 1, 0, 0},
        {"psi", "PRESSURE", "psi", "Pa", 6894757, 1000, 0, 0},
        {"degC", "TEMP", "°C", "K", 1, 1, 0, 273.15},
        {"K", "TEMP", "K", "K", 1, 1, 0, 0},
        {"Nl/min", "FLOW", "Nl/min", "m3s", 1, 60, -3, 0},
        {"kgm", "IMPULSE", "kg m/s", "kgm", 1, 1, 0, 0},
    });
  }
  // Point for thousands, comma for decimals, at most two decimals. An empty si sets no limit on
  // the SI unit; ci ignores case in unit texts.
  int Parse(const char* text, TValueRange& r, const char* si = "", bool ci = true) {
    return ParseValueRange(&caller_, text, U'.', U',', 2, si, ci, r);
  }
};

TEST_F(ValueRanges, AcceptedExpressions) {
  TValueRange r;
  EXPECT_EQ(Parse("12 mm", r), 0);
  EXPECT_EQ(r.Kind, kRangeSingle);
  EXPECT_EQ(r.Lower, 12);
  EXPECT_EQ(r.LowerUnitText, "mm");
  EXPECT_EQ(r.LowerUnitId, "mm");

  EXPECT_EQ(Parse("10 - 20 mm", r), 0);
  EXPECT_EQ(r.Kind, kRangeBetween);
  EXPECT_EQ(r.Lower, 10);
  EXPECT_EQ(r.Upper, 20);
  EXPECT_EQ(r.UpperUnitId, "mm");
  // r still held "mm" from the call before, so this shows that the call resets the result; a unit
  // typed once belongs to the upper bound and is not copied to the lower.
  EXPECT_EQ(r.LowerUnitId, "");

  EXPECT_EQ(Parse("20 - 10", r), 0);  // the bounds change places
  EXPECT_EQ(r.Lower, 10);
  EXPECT_EQ(r.Upper, 20);

  EXPECT_EQ(Parse("20 bar - 1.500,5 psi", r), 0);
  EXPECT_EQ(r.Lower, 20);
  EXPECT_EQ(r.LowerUnitId, "bar");
  EXPECT_EQ(r.Upper, 1500.5);
  EXPECT_EQ(r.UpperUnitId, "psi");

  EXPECT_EQ(Parse("-5 - -3", r), 0);
  EXPECT_EQ(r.Lower, -5);
  EXPECT_EQ(r.Upper, -3);

  // The "less" forms put their number in Upper, the "greater" forms in Lower.
  EXPECT_EQ(Parse("<= 5", r), 0);
  EXPECT_EQ(r.Kind, kRangeLessEqual);
  EXPECT_EQ(r.Upper, 5);
  EXPECT_EQ(Parse("<5", r), 0);
  EXPECT_EQ(r.Kind, kRangeLess);
  EXPECT_EQ(Parse(">= 2,5 BAR", r), 0);  // the unit found without regard to case
  EXPECT_EQ(r.Kind, kRangeGreaterEqual);
  EXPECT_EQ(r.Lower, 2.5);
  EXPECT_EQ(r.LowerUnitText, "BAR");
  EXPECT_EQ(r.LowerUnitId, "bar");
  EXPECT_EQ(Parse("> 7", r), 0);
  EXPECT_EQ(r.Kind, kRangeGreater);
  EXPECT_EQ(Parse("\t3\r\n", r), 0);
  EXPECT_EQ(Parse("5 kg m/s", r), 0);  // one blank inside a unit word
  EXPECT_EQ(r.LowerUnitId, "kgm");
  EXPECT_EQ(Parse("12mm", r), 0);
  EXPECT_EQ(r.LowerUnitId, "mm");
  // Separators as the profile holds them, of two bytes.
  EXPECT_EQ(ParseValueRange(&caller_, "1\xC2\xA0" "500.5 - 2\xC2\xA0" "000 psi", xqel::SeparatorCodePoint("\xC2\xA0"),
                            xqel::SeparatorCodePoint("."), 2, "", true, r),
            0);
  EXPECT_EQ(r.Lower, 1500.5);
  EXPECT_EQ(r.Upper, 2000);
  EXPECT_EQ(r.UpperUnitId, "psi");
  // Only one load of the table for all of them.
  EXPECT_EQ(FeatureUnitLoads(), 1);
}

// The decimals typed for each bound, trailing zeros counted, follow their
// bound when a range's bounds change places.
TEST_F(ValueRanges, DecimalsTypedPerBound) {
  // "1,25 - 0,5 m" becomes 0.5 to 1.25, so lower is 1 and upper 2. In "1.500,5 - 2.000" the points
  // only group, hence 1 and 0.
  struct Case {
    const char* text;
    int lower, upper;
  } cases[] = {
      {"12", 0, 0},         {"1,50 mm", 2, 0},       {"<= 0,5 inch", 0, 1},
      {">= 2,25", 2, 0},    {"1,25 - 0,5 m", 1, 2},  {"1.500,5 - 2.000", 1, 0},
      {"-0,75 - 3", 2, 0},
  };
  for (const auto& c : cases) {
    TValueRange r;
    ASSERT_EQ(Parse(c.text, r), 0) << c.text;
    EXPECT_EQ(r.LowerDecimals, c.lower) << c.text;
    EXPECT_EQ(r.UpperDecimals, c.upper) << c.text;
  }
}

TEST_F(ValueRanges, RefusedExpressions) {
  // start and end mark the offending text, both inclusive: "furlongs" in "5 furlongs" runs from 3
  // to 10. Empty text has no position and gives 0, 0. "5-3", written without blanks, is refused
  // from the dash on, while "20 - 10" in the test above is a range.
  struct Case {
    const char* text;
    int result, start, end;
  } cases[] = {
      {"5-3", 1, 2, 3},
      {"5 furlongs", 4, 3, 10},
      {"1,234", 2, 1, 5},  // the whole number, not its first digit
      {"1.23", 3, 1, 4},
      {"", 1, 0, 0},
      {"mm", 1, 1, 1},
      {"5 mm 7", 1, 6, 6},
      {"5 mm mm", 4, 3, 7},  // a blank before a letter continues the word
      {"< 5 - 7", 1, 5, 5},
      {"10 -", 4, 4, 4},  // a dash at the end is read as a unit word
      {"<", 1, 1, 1},
      {"5 5", 1, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TValueRange r;
    // A value set beforehand, so that the 0 below shows that a refused text resets the result too.
    r.Lower = 99;
    EXPECT_EQ(Parse(c.text, r), c.result);
    EXPECT_EQ(r.ErrorStart, c.start);
    EXPECT_EQ(r.ErrorEnd, c.end);
    EXPECT_EQ(r.Lower, 0);
    EXPECT_EQ(r.LowerUnitId, "");
  }
  TValueRange r;
  // Case-sensitive only, or units of another SI unit: unknown.
  EXPECT_EQ(Parse("5 BAR", r, "", false), 4);
  EXPECT_EQ(Parse("5 bar", r, "m"), 4);
  EXPECT_EQ(Parse("5 bar", r, "Pa"), 0);
}

TEST(NumberFormat, FormatNumberWithUnit) {
  // automatic treats decimals as an upper limit and drops trailing zeros: 2.9999 to three places
  // is 3,000 and shows as "3". With 0 it allows ten places, as 1/3 shows. Without automatic the
  // places are fixed, and 0.125 to two is a true tie, rounded away from zero to 0,13.
  struct Case {
    double value;
    bool automatic;
    int decimals;
    const char* unit;
    const char* expected;
  } cases[] = {
      {2.5, true, 3, "", "2,5"},
      {70000, true, 3, "", "70.000"},
      {70000.25, true, 3, "mm", "70.000,25 mm"},
      {1234567.891, false, 2, "bar", "1.234.567,89 bar"},
      {0, true, 3, "", "0"},
      {0.125, false, 2, "", "0,13"},
      {-1234.5, false, 1, "", "-1.234,5"},
      {12, false, 0, "Stk", "12 Stk"},
      {1.0 / 3, true, 0, "", "0,3333333333"},
      {2.9999, true, 3, "", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string out;
    FormatNumberWithUnit(".", ",", c.unit, out, c.automatic, c.decimals, c.value);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
