// Prices shown through the user's price mask ("---.---,--": every "-" a
// digit, the other characters separators), dates through a date mask, and
// the stroke field of part type codes (the field between the second and the
// third "-"; "--" while it is open).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class TxQELService;
namespace xqel {
class Variant;
}

// Prices that stand for no price and for a price shown by a replacement text.
inline constexpr std::int64_t kNoPrice = -1;
inline constexpr std::int64_t kReplacedPrice = -2;

int PriceFormatDecimals(std::string_view mask);
double PriceFormatFactor(std::string_view mask);
// A price given as a decimal text ("." as decimal point); empty when it is no
// number or not above zero.
std::string FormatPriceText(TxQELService* service, std::string_view priceText, std::string_view mask,
                            std::string& result);
// A price in minor units with the separators of the user's profile. -2 gives
// the replacement, -1 an empty text. Characters before the first and after
// the last digit place stand behind the number, "$" in them replaced by the
// currency text.
std::string FormatPriceValue(TxQELService* service, std::string_view mask, std::string_view currency,
                             std::int64_t value, std::string_view replacement, std::string& result);
// The same with the separators given (what FormatPriceValue does once it has
// read them); each is one whole character, whatever its length in bytes.
std::string FormatPriceValueWith(std::string_view mask, std::string_view currency, std::int64_t value,
                                 std::string_view replacement, std::string_view thousandSeparator,
                                 std::string_view decimalSeparator);
std::int64_t PriceTextToInt64(std::string_view text);
std::int64_t RoundFieldValue(const xqel::Variant* field);
std::int64_t StrToInt64OrZero(std::string_view text);
// The first whole character of a separator profile value (all its UTF-8
// bytes); "." and "," for an empty one.
std::string ThousandSeparatorChar(std::string_view text);
std::string DecimalSeparatorChar(std::string_view text);
// Whether a separator a user gives keeps numbers readable where they are
// written and read back: one character that reads as no number and no sign:
// no digit or other number (of any script), "+" or "-", no mathematical or
// currency sign (U+2212, "$", "€"), no letter ("e" reads as an exponent), no
// percent or per-mille sign, no combining mark, nothing invisible (control
// and format characters), and nothing whose compatibility form is another
// visible character (U+FE50, the small comma, reads as a comma), nor a comma
// turned about (U+2E41, the reversed comma). A decimal
// mark is no blank either; a thousands mark may be one (the no-break space
// the settings page offers).
bool NumberMarkReadable(std::string_view mark);
bool DecimalMarkReadable(std::string_view mark);
// The pair a reader uses: the thousands and the decimal mark, each one whole
// character.
struct TNumberMarks {
  std::string Thousand, Decimal;
};
// Whether a pair of separator profile values is one every door stores: each
// readable, and different (an empty value stands for "." and "," as its
// readers take it).
bool NumberMarksAccepted(std::string_view thousand, std::string_view decimal);
// The language's pair: "." and "," for the languages of continental Europe,
// "," and "." for the others.
TNumberMarks LanguageNumberMarks(std::string_view language);
// The pair stored (empty values read as "." and ","), or, when the rule above
// refuses it, the language's pair: a refused pair is never shown as it is.
TNumberMarks ReadableNumberMarks(std::string_view thousand, std::string_view decimal, std::string_view language);
// The same from the user's profile (sysThousandSeparator,
// sysDecimalSeparator) and the service's language.
TNumberMarks UserNumberMarks(TxQELService* service);
// The decimal mark a page shows and reads numbers with: the first whole
// character of the user's choice when it is readable, else the language's
// (a comma for the languages of continental Europe, a point for English,
// the East Asian languages and any other).
std::string ShownDecimalMark(std::string_view chosen, std::string_view language);
// The pair such a page reads a typed number with: that decimal mark, and the
// user's thousands mark beside it (the language's where the user has chosen
// no decimal mark or a pair no door stores; never the decimal mark itself).
TNumberMarks ShownNumberMarks(std::string_view thousand, std::string_view decimal, std::string_view language);

// d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy, "/" (the date separator: the
// mask's first character that is punctuation or a digit) and quoted text;
// "$" stands for nothing, everything else is copied; the result is trimmed.
// An empty mask gives kDefaultDateMask.
inline constexpr std::string_view kDefaultDateMask = "yyyy-mm-dd";
std::string FormatDateByMask(std::string_view mask, std::string& result, std::chrono::year_month_day date);
// Today's local date on the framework's clock.
std::chrono::year_month_day LocalToday();
// The date as YYYYMMDD; empty when that is no valid date.
std::string FormatDateStringByMask(std::string_view text, std::string_view mask, std::string& result);

// 1-based position of the last occurrence of part in text; 0 when absent.
int LastPos(std::string_view part, std::string_view text);
void RemoveTrailingDash(std::string& code);
std::string InsertStrokeIntoPartType(std::string_view code, std::string_view stroke, std::string& result);
std::string GetStrokeFromPartType(std::string_view code, std::string& stroke);
std::string FillPartTypeStroke(std::string_view code, std::string_view other, std::string& result);
bool HasInchSizeInPartType(std::string_view code);
