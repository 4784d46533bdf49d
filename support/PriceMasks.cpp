/*
 * Lays out amounts and dates by text masks, decides which thousand and decimal marks can be used,
 * and reads or edits the stroke field of part codes divided by dashes. An amount travels as a
 * whole number in the smallest unit of its mask: FormatPriceValue fetches the user's marks through
 * UserNumberMarks and hands them to FormatPriceValueWith, which places the digits. FormatPriceText
 * works on decimal text instead and takes its marks from the mask itself. Marks that would be
 * misread inside a number give way to those of the language. The functions keep no state between
 * calls; several both fill their result parameter and return a copy of it.
 */
#include "support/PriceMasks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Unicode.h"
#include "support/NumberParsing.h"
#include "support/ProfileAccess.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string RemoveBlanks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// Positions (0-based) of every "-" in s.
std::vector<std::size_t> DashPositions(std::string_view s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '-') out.push_back(i);
  return out;
}

// True for an empty text as well, so an empty stroke field counts as numeric.
bool AllDigitsOrSeparators(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return IsDigit(c) || c == '.' || c == ','; });
}

std::string ReplaceDollar(std::string_view s, std::string_view currency) {
  return JStringReplaceW(s, "$", currency);
}

}  // namespace

// Counts the digit places after the last "." or ",": "-.---,--" has 2. FormatPriceValueWith finds
// the cell of the decimal mark with this count.
int PriceFormatDecimals(std::string_view mask) {
  std::size_t last = mask.find_last_of(".,");
  std::string_view tail = last == std::string_view::npos ? mask : mask.substr(last + 1);
  return static_cast<int>(std::count(tail.begin(), tail.end(), '-'));
}

double PriceFormatFactor(std::string_view mask) { return std::pow(10.0, PriceFormatDecimals(mask)); }

// Gives an empty result for text that is not entirely a number and for amounts up to 0.00001,
// negative ones included. Otherwise the mask supplies the marks, the number of decimals and the
// text around the digits.
std::string FormatPriceText(TxQELService*, std::string_view priceText, std::string_view mask, std::string& result) {
  result.clear();
  double value = 0;
  std::string text = xqel::Trim(priceText);
  const char* b = text.c_str();
  // from_chars takes a leading minus but no plus, so the plus is skipped by hand.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, text.c_str() + text.size(), value);
  // The whole text must have been read: "12,5" stops at the comma and gives nothing. The
  // comparison is negated so that a NaN, which from_chars can read, is turned away too.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.c_str() + text.size() || !(value > 0.00001))
    return result;
  // The mask is read by whole characters: a separator may take several bytes.
  const std::u32string m = xqel::Utf8ToChars(xqel::Trim(mask));
  // The first character from the left that is not "-" is the thousand mark; the first from the
  // right that is neither "-" nor that mark is the decimal mark. "-.---,--" gives "." and ",".
  char32_t thousand = 0, decimal = 0;
  for (char32_t c : m)
    if (c != U'-') {
      thousand = c;
      break;
    }
  for (auto it = m.rbegin(); it != m.rend(); ++it)
    if (*it != U'-' && *it != thousand) {
      decimal = *it;
      break;
    }
  // The mask as a number pattern: its integer digits, its decimals, and
  // whether it groups thousands.
  int decimals = 0;
  bool grouping = false, afterDecimal = false;
  std::u32string prefix, suffix;
  bool digitSeen = false;
  for (char32_t c : m) {
    if (c == U'-') {
      digitSeen = true;
      if (afterDecimal) ++decimals;
      // Another digit place shows that the text gathered so far stood inside the number. Only what
      // follows the last "-" remains as the suffix.
      suffix.clear();
    } else if (decimal && c == decimal) {
      afterDecimal = true;
    } else if (thousand && c == thousand) {
      if (!afterDecimal) grouping = true;
    } else if (!digitSeen) {
      prefix += c;
    } else {
      suffix += c;
    }
  }
  std::string fixed = xqel::FixedDecimals(value, decimals);
  const std::string t = xqel::CharsToUtf8(std::u32string(1, thousand)), d = xqel::CharsToUtf8(std::u32string(1, decimal));
  result = xqel::CharsToUtf8(prefix) +
           xqel::GroupDigits(fixed, grouping ? std::string_view(t) : std::string_view(),
                             decimal ? std::string_view(d) : std::string_view(".")) +
           xqel::CharsToUtf8(suffix);
  return result;
}

// Fills the mask with the digits from right to left, then appends the mask's suffix and after it
// its prefix, with "$" replaced by the currency. With the marks "." and ",", 123456 in "-.---,--
// $" becomes "1.234,56 EUR" for the currency EUR.
std::string FormatPriceValueWith(std::string_view mask, std::string_view currency, std::int64_t value,
                                 std::string_view replacement, std::string_view thousandSeparator,
                                 std::string_view decimalSeparator) {
  // These two values are codes, not amounts, and must be caught before any digits are laid out.
  if (value == kReplacedPrice) return std::string(replacement);
  if (value == kNoPrice) return {};
  std::size_t first = mask.find('-'), last = mask.rfind('-');
  // A mask without a digit place shows its own text only; the amount does not appear.
  if (first == std::string_view::npos) return ReplaceDollar(mask, currency);
  std::string prefix(mask.substr(0, first));
  std::string suffix(mask.substr(last + 1));
  // The mask between its first and last digit place, one cell per character:
  // "-" or the separator that stands there, which may take several bytes.
  const std::u32string chars = xqel::Utf8ToChars(mask.substr(first, last - first + 1));
  // Counted on the cut-out part, so that a "." in the suffix, as in "-.---,-- Fr.", is not taken
  // for the last mark.
  const int n = PriceFormatDecimals(mask.substr(first, last - first + 1));
  const int length = static_cast<int>(chars.size());
  std::vector<std::string> m(chars.size());
  for (int pos = length; pos >= 1; --pos) {
    const auto i = static_cast<std::size_t>(pos - 1);
    // The decimal mark is the cell with exactly n cells to its right. In "-.---,--", n is 2 and
    // the length 8, so position 6 gets the decimal mark and position 2 the thousand mark.
    if (chars[i] == U'-') m[i] = "-";
    else m[i] = std::string(n == length - pos ? decimalSeparator : thousandSeparator);
  }
  // Negative amounts (credits) are laid out as their absolute value with a sign.
  bool negative = value < 0;
  // Adding 1 before negating keeps the lowest 64-bit value from overflowing; the 1 is added back
  // in unsigned arithmetic.
  std::string digits = std::to_string(negative ? -(value + 1) + 1ULL : static_cast<unsigned long long>(value));
  // The mask's own decimals: the user's marks may be neither "." nor ",".
  std::size_t minDigits = static_cast<std::size_t>(n) + 1;
  // Leading zeros guarantee one digit before the decimal mark: with two decimals, 5 becomes "005"
  // and is shown as "0,05".
  if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
  // Built from the right, one cell at a time, and joined the right way round.
  std::vector<std::string> built;
  std::size_t remaining = digits.size();
  int start = length - 1;
  bool repeating = false;
  // Ends because the cells start at the mask's first "-": every pass reaches cell 0 and uses up at
  // least one digit there.
  while (remaining > 0) {
    for (int i = start; i >= 0 && remaining > 0; --i) {
      const std::string& c = m[static_cast<std::size_t>(i)];
      if (c == "-") built.emplace_back(1, digits[--remaining]);
      // The leading group repeats for long numbers, always as a thousands
      // group (even where the mask's fourth character is its decimal mark).
      else built.push_back(repeating ? std::string(thousandSeparator) : c);
    }
    // Cells 3 to 0 are used again for digits beyond the mask. In "-.---,--" the first pass ends
    // after one digit of the leading group; cells 3 and 2 complete that group and cell 1 separates
    // the next, so 123456789 gives "1.234.567,89".
    start = std::min(3, length - 1);
    repeating = true;
  }
  std::string joined;
  for (auto it = built.rbegin(); it != built.rend(); ++it) joined += *it;
  std::string out = xqel::TrimLeft(joined);
  if (negative) out.insert(0, 1, '-');
  out += ReplaceDollar(suffix, currency);
  out += ReplaceDollar(prefix, currency);
  return xqel::TrimRight(out);
}

std::string FormatPriceValue(TxQELService* service, std::string_view mask, std::string_view currency,
                             std::int64_t value, std::string_view replacement, std::string& result) {
  // Settled before UserNumberMarks, so that the codes cost no profile read.
  if (value == kReplacedPrice || value == kNoPrice) {
    result = value == kReplacedPrice ? std::string(replacement) : std::string();
    return result;
  }
  const TNumberMarks marks = UserNumberMarks(service);
  result = FormatPriceValueWith(mask, currency, value, replacement, marks.Thousand, marks.Decimal);
  return result;
}

// Drops marks, blanks and currency, so "1.234,56" gives 123456. The decimals are not scaled: "12"
// gives 12, whatever the mask. A "-" is kept wherever it stands, and one that is not in front
// makes the result 0.
std::int64_t PriceTextToInt64(std::string_view text) {
  std::string kept;
  for (char c : text)
    if (c == '-' || IsDigit(c)) kept += c;
  return StrToInt64OrZero(kept);
}

std::int64_t RoundFieldValue(const xqel::Variant* field) {
  if (!field) return 0;
  double v = field->AsFloat(0);
  // The limit lies just below the 64-bit maximum of about 9.22e18, so llround cannot overflow. NaN
  // and infinity become 0 as well.
  if (!std::isfinite(v) || std::fabs(v) > 9.2e18) return 0;
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  return std::llround(v);
}

// Strict: the whole text must be a number. Blanks, a leading "+", trailing characters and values
// beyond 64 bits all give 0, which callers cannot tell from a real 0.
std::int64_t StrToInt64OrZero(std::string_view text) {
  std::int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return 0;
  return v;
}

// The defaults for an empty mark, here and in DecimalSeparatorChar, must match those in
// NumberMarksAccepted, which checks the pair before these values are used.
std::string ThousandSeparatorChar(std::string_view text) { return text.empty() ? "." : xqel::FirstCharacter(text); }
std::string DecimalSeparatorChar(std::string_view text) { return text.empty() ? "," : xqel::FirstCharacter(text); }

namespace {

// Percent and per-mille signs of every script: a number followed by one
// reads as a share ("7%06").
bool IsPercentSign(char32_t ch) {
  static constexpr char32_t kSigns[] = {U'%', 0x2030, 0x2031, 0x066A, 0x0609, 0x060A, 0xFE6A, 0xFF05};
  return std::find(std::begin(kSigns), std::end(kSigns), ch) != std::end(kSigns);
}

// A character whose compatibility form is another visible character (a
// digit, a sign, a letter or another mark: U+FE50, the small comma, is a
// comma there); one whose form is a blank (the no-break space) is a blank.
bool ReadsAsAnotherCharacter(char32_t ch) {
  const std::u32string form = xqel::unicode::CompatibilityForm(ch);
  if (form.size() == 1 && form[0] == ch) return false;
  return std::any_of(form.begin(), form.end(), [](char32_t f) { return !xqel::unicode::IsBlank(f); });
}

// Commas that are commas turned about, with no compatibility form to say so
// (U+2E41, the reversed comma; the turned, raised and medieval commas): in a
// number they read as the comma they copy.
bool IsCommaLookAlike(char32_t ch) {
  static constexpr char32_t kCommas[] = {0x2E32, 0x2E34, 0x2E41, 0x2E4C};
  return std::find(std::begin(kCommas), std::end(kCommas), ch) != std::end(kCommas);
}

}  // namespace

// Accepts exactly one character that cannot be taken for part of the number or for a different
// mark. A blank may pass here, since it can separate thousands; DecimalMarkReadable excludes it.
bool NumberMarkReadable(std::string_view mark) {
  const std::u32string c = xqel::Utf8ToChars(mark);
  if (c.size() != 1) return false;
  const char32_t ch = c[0];
  namespace u = xqel::unicode;
  // A letter may read as part of a number ("1e590" as an exponent).
  return !(ch >= U'0' && ch <= U'9') && ch != U'+' && ch != U'-' && !u::IsNumber(ch) && !u::IsSignOrCurrency(ch) &&
         !u::IsCombiningMark(ch) && !u::IsInvisible(ch) && ch != 0xFFFD && !u::IsLetter(ch) && !IsPercentSign(ch) &&
         !ReadsAsAnotherCharacter(ch) && !IsCommaLookAlike(ch);
}

bool DecimalMarkReadable(std::string_view mark) {
  // The order matters: the first test ensures that there is exactly one character to look at.
  return NumberMarkReadable(mark) && !xqel::unicode::IsBlank(xqel::Utf8ToChars(mark)[0]);
}

// Compares the marks after filling in the defaults, so a "," for thousands with an empty decimal
// mark is rejected: both would be ",".
bool NumberMarksAccepted(std::string_view thousand, std::string_view decimal) {
  const std::string t = thousand.empty() ? std::string(".") : std::string(thousand);
  const std::string d = decimal.empty() ? std::string(",") : std::string(decimal);
  return NumberMarkReadable(t) && DecimalMarkReadable(d) && t != d;
}

namespace {

// Ignores case but matches the whole code: "ptbr" gets the comma, while "pt", like an unknown or
// empty code, gets the point.
std::string LanguageDecimalMark(std::string_view language) {
  static constexpr std::string_view kCommaLanguages[] = {"BG", "CS", "DE", "ES",   "FR", "HR", "HU", "IT", "LT",
                                                         "LV", "NLBE", "PL", "PTBR", "RO", "RU", "SK", "SL", "TR"};
  const std::string code = xqel::AsciiUpper(language);
  return std::find(std::begin(kCommaLanguages), std::end(kCommaLanguages), code) != std::end(kCommaLanguages) ? ","
                                                                                                             : ".";
}

}  // namespace

TNumberMarks LanguageNumberMarks(std::string_view language) {
  const std::string decimal = LanguageDecimalMark(language);
  return {decimal == "," ? "." : ",", decimal};
}

// Replaces the pair as a whole, so a usable mark is never combined with a language mark that might
// equal it. Two empty marks are accepted and give "." and ",", whatever the language.
TNumberMarks ReadableNumberMarks(std::string_view thousand, std::string_view decimal, std::string_view language) {
  if (!NumberMarksAccepted(thousand, decimal)) return LanguageNumberMarks(language);
  return {ThousandSeparatorChar(thousand), DecimalSeparatorChar(decimal)};
}

TNumberMarks UserNumberMarks(TxQELService* service) {
  int error = 0;
  std::string values;
  // Both marks come from one call, joined by a separator of several characters, so that a mark of
  // "," or ";" does not split the list.
  QEL3Utils::GetProfileValues(service, error, "sysThousandSeparator@;@;sysDecimalSeparator", "", "@;@;", values);
  return ReadableNumberMarks(JGetNthItemW(values, 1, "@;@;"), JGetNthItemW(values, 2, "@;@;"),
                             service->Get_xQELLanguage());
}

// Judges the decimal mark on its own, by its first character, without regard to the thousand mark.
std::string ShownDecimalMark(std::string_view chosen, std::string_view language) {
  const std::string mark = xqel::FirstCharacter(chosen);
  if (DecimalMarkReadable(mark)) return mark;
  return LanguageDecimalMark(language);
}

TNumberMarks ShownNumberMarks(std::string_view thousand, std::string_view decimal, std::string_view language) {
  const std::string shown = ShownDecimalMark(decimal, language);
  // An empty decimal mark means the language's pair here, whereas ReadableNumberMarks would take
  // it as ",".
  const TNumberMarks marks = decimal.empty() ? LanguageNumberMarks(language)
                                             : ReadableNumberMarks(thousand, decimal, language);
  // Keeps the two marks different. With "," chosen for both and the language "EN", the shown
  // decimal mark is ","; the pair falls back to "," and ".", whose thousand mark clashes, so its
  // "." separates the thousands.
  return {marks.Thousand != shown ? marks.Thousand : marks.Decimal, shown};
}

// Today in the local time zone of the process, taken from the framework's clock.
std::chrono::year_month_day LocalToday() {
  std::time_t t = std::chrono::system_clock::to_time_t(xqel::GetClock().Now());
  std::tm local{};
  ::localtime_r(&t, &local);
  // tm counts years from 1900 and months from 0.
  return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

// Replaces runs of d, m and y in either case; names are English. The date must be valid, since its
// month and weekday index the tables. The mask must not point into result, which is cleared before
// the mask is read.
std::string FormatDateByMask(std::string_view mask, std::string& result, std::chrono::year_month_day date) {
  // The masks share "$" with the price masks, where it marks the currency; a
  // date has none, so it stands for nothing here. No mask at all gives the
  // platform's default form, the ISO date the framework writes elsewhere.
  if (xqel::Trim(mask).empty()) mask = kDefaultDateMask;
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                          "Saturday"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
  // A "/" in the mask stands for the date separator, which is the first visible character that is
  // not a letter: "dd.mm/yyyy" writes 5 March 2024 as "05.03.2024". In "dd/mm/yyyy" it is the "/"
  // itself.
  char separator = '/';
  for (char c : mask) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (static_cast<unsigned char>(c) >= '!' && !letter) {
      separator = c;
      break;
    }
  }
  const int y = static_cast<int>(date.year());
  const unsigned mo = static_cast<unsigned>(date.month()), d = static_cast<unsigned>(date.day());
  // c_encoding counts from Sunday as 0, which is why the day tables start with Sunday.
  const unsigned wd = std::chrono::weekday(std::chrono::sys_days(date)).c_encoding();
  auto two = [](unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  result.clear();
  for (std::size_t i = 0; i < mask.size();) {
    char c = mask[i];
    std::size_t run = 1;
    while (i + run < mask.size() && (mask[i + run] | 0x20) == (c | 0x20)) ++run;
    char lc = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      std::size_t end = mask.find(c, i + 1);
      // A quote that is not closed runs to the end of the mask; the index then passes the end and
      // the loop stops.
      if (end == std::string_view::npos) end = mask.size();
      result += mask.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (lc == 'd') {
      result += run == 1 ? std::to_string(d) : run == 2 ? two(d) : run == 3 ? kDays[wd] : kLongDays[wd];
    } else if (lc == 'm') {
      result += run == 1 ? std::to_string(mo) : run == 2 ? two(mo) : run == 3 ? kMonths[mo - 1] : kLongMonths[mo - 1];
    } else if (lc == 'y') {
      // Padded to four digits first, so that taking the last two also works for small years: year
      // 5 gives "0005" and "05".
      std::string year = std::to_string(y);
      while (year.size() < 4) year.insert(0, 1, '0');
      result += run <= 2 ? year.substr(year.size() - 2) : year;
    } else if (c == '/') {
      result.append(run, separator);
    } else if (c == '$') {
    } else {
      result.append(mask.substr(i, run));
    }
    i += run;
  }
  result = xqel::Trim(result);
  return result;
}

// Reads the text as yyyymmdd: "20240305" is 5 March 2024. Missing or unreadable parts count as 0
// and, like impossible dates such as "20230229", give an empty result.
std::string FormatDateStringByMask(std::string_view text, std::string_view mask, std::string& result) {
  auto part = [&](std::size_t from, std::size_t len) {
    return static_cast<int>(from < text.size() ? xqel::StrToIntDef(text.substr(from, len), 0) : 0);
  };
  std::chrono::year_month_day date{std::chrono::year(part(0, 4)), std::chrono::month(static_cast<unsigned>(part(4, 2))),
                                   std::chrono::day(static_cast<unsigned>(part(6, 2)))};
  if (part(0, 4) < 1 || !date.ok()) {
    result.clear();
    return result;
  }
  return FormatDateByMask(mask, result, date);
}

// Positions count from 1, and 0 means not found. An empty part is handled first because rfind
// would report it at the end of the text.
int LastPos(std::string_view part, std::string_view text) {
  if (part.empty()) return 0;
  std::size_t p = text.rfind(part);
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

void RemoveTrailingDash(std::string& code) {
  code = xqel::Trim(code);
  if (code.empty() || code.back() != '-') return;
  std::size_t i = code.size() - 1;
  while (i > 0 && code[i - 1] == ' ') --i;
  // A second dash before the last one, even across blanks, marks an open field and stays: "AB-12-"
  // becomes "AB-12", but "AB--" is kept. A lone "-" is kept as well.
  if (i > 0 && code[i - 1] != '-') {
    code.pop_back();
    code = xqel::Trim(code);
  }
}

// Puts the stroke into the first open field, else behind a trailing dash, else over a numeric
// third field. With "100", "AB-32--X", "AB-32-" and "AB-32-50-X" become "AB-32-100-X", "AB-32-100"
// and "AB-32-100-X". Other codes lose only their blanks and a single trailing dash.
std::string InsertStrokeIntoPartType(std::string_view code, std::string_view stroke, std::string& result) {
  // A blank between a whole number and a fraction ("1 1/4") belongs to the field.
  static const std::string kMarker = "\xEF\xBF\xBF";  // U+FFFF
  std::string protectedCode;
  for (std::size_t i = 0; i < code.size();) {
    if (i + 3 < code.size() && IsDigit(code[i]) && code[i + 1] == ' ' && IsDigit(code[i + 2]) && code[i + 3] == '/') {
      protectedCode += code[i];
      protectedCode += kMarker;
      protectedCode += code.substr(i + 2, 2);
      i += 4;
    } else {
      protectedCode += code[i++];
    }
  }
  // The marker carries the blank of a fraction through RemoveBlanks and is then turned back into a
  // blank.
  result = JStringReplaceW(RemoveBlanks(protectedCode), kMarker, " ");
  const std::string s(stroke);
  if (std::size_t open = result.find("--"); open != std::string::npos) {
    result.replace(open, 2, "-" + s + "-");
  } else if (!xqel::Trim(code).empty() && !result.empty() && result.back() == '-') {
    result += s;
  } else {
    auto dashes = DashPositions(result);
    if (dashes.size() >= 3) {
      std::size_t from = dashes[1] + 1, to = dashes[2];
      if (AllDigitsOrSeparators(std::string_view(result).substr(from, to - from))) result.replace(from, to - from, s);
    }
  }
  // Needed when the stroke is empty or the filled field was the last: "AB-32--" with "100" first
  // gives "AB-32-100-".
  RemoveTrailingDash(result);
  return result;
}

// Reads the field between the second and third dash, the one InsertStrokeIntoPartType overwrites.
// The stroke stays empty when there are fewer than three dashes or the field holds anything but
// digits, "." and ",".
std::string GetStrokeFromPartType(std::string_view code, std::string& stroke) {
  stroke.clear();
  std::string s = RemoveBlanks(code);
  auto dashes = DashPositions(s);
  if (dashes.size() >= 3) {
    std::string_view field = std::string_view(s).substr(dashes[1] + 1, dashes[2] - dashes[1] - 1);
    if (AllDigitsOrSeparators(field)) stroke = std::string(field);
  }
  return stroke;
}

// Takes the value for the first open field of code from other, if both start alike up to that
// field: "AB-32--X" and "AB-32-100-Y" give "AB-32-100-X". Without a match, code is returned
// unchanged, blanks included; a filled code has none.
std::string FillPartTypeStroke(std::string_view code, std::string_view other, std::string& result) {
  std::string s = RemoveBlanks(code);
  std::size_t open = s.find("--");
  result = std::string(code);
  if (open == std::string::npos) return result;
  std::size_t a = open + 1;  // up to and including the open field's first "-"
  if (other.substr(0, std::min(a, other.size())) != std::string_view(s).substr(0, a) || other.size() < a)
    return result;
  // Without a further dash, the field runs to the end of other.
  std::size_t end = other.find('-', a);
  std::string field(other.substr(a, end == std::string_view::npos ? std::string_view::npos : end - a));
  result = s;
  result.replace(open, 2, "-" + field + "-");
  return result;
}

// Looks for the inch sign directly before the second dash, as in AB-1"-X. A code with fewer than
// two dashes must start with the sign instead.
bool HasInchSizeInPartType(std::string_view code) {
  auto dashes = DashPositions(code);
  if (dashes.size() < 2) return !code.empty() && code[0] == '"';
  return dashes[1] > 0 && code[dashes[1] - 1] == '"';
}
