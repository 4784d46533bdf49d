// Strict reading of numbers typed with the user's own separators, the value
// expressions of the property search ("12 mm", "10 - 20 bar", "<= 5"), and
// the number formatter that shows values with a unit. Nothing here depends on
// the process locale.
#pragma once

#include <string>
#include <string_view>

class TxQELService;

// Results of the number parser.
inline constexpr int kNumberOk = 0;
inline constexpr int kNumberInvalid = 1;
inline constexpr int kNumberTooManyDecimals = 2;
inline constexpr int kNumberMisplacedSeparator = 3;

// Reads an optional sign, digits grouped by the thousands separator in threes
// and at most one decimal separator; leading blanks are skipped, the number
// ends at a blank or any other character after it. endPos (1-based) is where
// the scan stopped, length + 1 at the end of the text. maxDecimals < 0 means
// no limit; with trailingZerosUncounted, zeros at the end of the decimals do
// not count against it. The 8-bit form counts bytes, the wide form (UTF-8
// text) counts characters.
int ParseFormattedNumber(std::string_view text, char thousandSeparator, char decimalSeparator,
                         bool trailingZerosUncounted, int maxDecimals, int& endPos, double& value);
int ParseFormattedNumberW(std::string_view text, char32_t thousandSeparator, char32_t decimalSeparator,
                          bool trailingZerosUncounted, int maxDecimals, int& endPos, double& value);
// The same with separators as the profile holds them (their first whole
// characters; an empty one matches nothing).
int ParseFormattedNumberW(std::string_view text, std::string_view thousandSeparator,
                          std::string_view decimalSeparator, bool trailingZerosUncounted, int maxDecimals,
                          int& endPos, double& value);

// Kinds of a value expression.
inline constexpr int kRangeSingle = 1;
inline constexpr int kRangeBetween = 3;
inline constexpr int kRangeLess = 6;
inline constexpr int kRangeLessEqual = 7;
inline constexpr int kRangeGreater = 8;
inline constexpr int kRangeGreaterEqual = 9;

struct TValueRange {
  double Lower = 0, Upper = 0;
  std::string LowerUnitText, LowerUnitId;
  std::string UpperUnitText, UpperUnitId;
  int LowerDecimals = 0, UpperDecimals = 0;  // digits typed after the decimal separator
  int Kind = 0;
  int ErrorStart = 0, ErrorEnd = 0;  // 1-based characters of the offending token
};

// 0 success; 1 syntax error; 2 too many decimals; 3 misplaced separator;
// 4 unknown unit. Unit words are looked up among the feature units whose SI
// unit is siUnitFilter (any when empty), by case first and then, when
// allowed, without.
int ParseValueRange(TxQELService* service, std::string_view text, char32_t thousandSeparator,
                    char32_t decimalSeparator, int maxDecimals, std::string_view siUnitFilter,
                    bool caseInsensitiveUnits, TValueRange& range);

// "#,##0" with the decimals (or, automatically, as many as the value needs up
// to decimals), the given separators, and " " + unitText when it is not empty.
void FormatNumberWithUnit(std::string_view thousandSeparator, std::string_view decimalSeparator,
                          std::string_view unitText, std::string& result, bool automaticDecimals, int decimals,
                          double value);

namespace xqel {
// value with exactly decimals digits after the point ("." and no grouping),
// rounded half away from zero on the decimal digits of the shortest text that
// reads back to value.
std::string FixedDecimals(double value, int decimals);
// Groups the digits before the point in threes with thousandSeparator and
// puts decimalSeparator in place of the point.
std::string GroupDigits(std::string_view fixed, std::string_view thousandSeparator,
                        std::string_view decimalSeparator);
// UTF-8 text to characters and back.
std::u32string Utf8ToChars(std::string_view s);
std::string CharsToUtf8(std::u32string_view s);
// The first character of a text, whole: every UTF-8 byte of it (a no-break
// space takes two), so a separator taken from a profile value is never cut
// inside a character; a broken byte sequence gives U+FFFD. Empty for an
// empty text.
std::string FirstCharacter(std::string_view text);
// A separator as the number readers compare it: its first character, 0
// (which matches nothing) when it is empty.
char32_t SeparatorCodePoint(std::string_view separator);
// The point form of a number, as number fields post it, pages send what
// they read and files of other programs hold it: "-"? digits ("." digits)?
// (("e"|"E") ("+"|"-")? digits)?, the whole text, nothing around it; a comma
// is no mark here. False for anything else and for a value that is no
// finite number.
bool ReadPointForm(std::string_view text, double& value);
// A number the user typed with the decimal mark the page showed (any
// single character), trimmed, with a point in place of that mark so that
// the readers of "." (and "," in a text without a point) take it; a text
// that already holds a point, and the marks "." and ",", are left as typed.
std::string TypedWithPoint(std::string_view typed, std::string_view mark);
}  // namespace xqel
