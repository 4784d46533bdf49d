/*
 * Turns typed text into numbers and value ranges, and numbers back into text, with separators the
 * caller chooses. Typed text is decoded to code points first, so a separator outside ASCII counts
 * as one character. One character parser does the number reading for both the public number
 * functions and the range scanner; the scanner cuts a text into tokens, and a small state machine
 * assembles them into a range with optional units. On the way out, a value is rounded to fixed
 * decimals with a plain point, and only then grouped and given its separators.
 */
#include "support/NumberParsing.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "framework/Text.h"
#include "support/FeatureUnits.h"
#include "support/TextHelpers.h"

namespace xqel {

// Decodes leniently: a byte that cannot start a character, or a sequence that is cut off or
// broken, gives one U+FFFD and the reading resumes at the very next byte. Nothing is dropped
// silently, and a valid character after a broken one is still found.
std::u32string Utf8ToChars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length; 0 marks a stray continuation byte or an
    // impossible lead.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask strips the length bits from the lead byte: for three bytes 0x7F >> 3 is 0x0F, which
    // leaves its four payload bits.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::string CharsToUtf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) AppendUtf8(out, c);
  return out;
}

std::string FirstCharacter(std::string_view text) {
  if (text.empty()) return {};
  // Four bytes are enough for the longest UTF-8 character, so the rest of a long text is not
  // decoded. Bytes of a second character that are cut off here do no harm, because only the first
  // result is kept.
  std::u32string first = Utf8ToChars(text.substr(0, std::min<std::size_t>(text.size(), 4)));
  return CharsToUtf8(std::u32string_view(first).substr(0, 1));
}

// An empty separator gives 0; of a longer one only the first character counts.
char32_t SeparatorCodePoint(std::string_view separator) {
  if (separator.empty()) return 0;
  return Utf8ToChars(separator.substr(0, std::min<std::size_t>(separator.size(), 4)))[0];
}

// Checks the whole text against a strict form before converting it: digits are needed on both
// sides of a point and after an exponent mark, so "1.", ".5", "+5" and "1e" are refused. A number
// too large for a double is refused as well, and value keeps its old content whenever the result
// is false.
bool ReadPointForm(std::string_view t, double& value) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && t[i] == '-') ++i;
  auto digits = [&]() {
    const std::size_t start = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i < n && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  if (i != n) return false;
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + n, v);
  if (r.ec != std::errc() || r.ptr != t.data() + n || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string TypedWithPoint(std::string_view typed, std::string_view mark) {
  std::string t = Trim(typed);
  // A point already in the text is taken as the decimal point, so the mark is then left alone.
  // Otherwise its first occurrence is replaced: "12'5" with the mark "'" becomes "12.5".
  if (mark.empty() || mark == "." || mark == "," || t.find('.') != std::string::npos) return t;
  const auto at = t.find(mark);
  if (at != std::string::npos) t.replace(at, mark.size(), ".");
  return t;
}

// Rounds half up on the shortest decimal digits that identify the double, not on its exact binary
// value. So 1.005 with two decimals has the digits 1005, of which three are kept; the dropped 5
// raises 100 to 101, and the result is "1.01".
std::string FixedDecimals(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value)) return value != value ? "NAN" : value > 0 ? "INF" : "-INF";
  char buf[64];
  // The sign is left out here and put back at the end, once it is known whether anything but zeros
  // remains.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exponent = std::atoi(sci.c_str() + e + 1);
  // value = 0.<digits> * 10^point
  int point = exponent + 1;
  // Small values get their leading zeros written out: 0.00125 has the digits 125 and point -2,
  // which becomes 00125 with point 0.
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  if (static_cast<int>(digits.size()) < point) digits.append(static_cast<std::size_t>(point) - digits.size(), '0');
  // The number of digits that stay, before and after the point together; the digit at this index
  // alone decides the rounding.
  int keep = point + decimals;
  bool roundUp = keep < static_cast<int>(digits.size()) && digits[static_cast<std::size_t>(keep)] >= '5';
  if (static_cast<int>(digits.size()) > keep) digits.resize(static_cast<std::size_t>(keep));
  else digits.append(static_cast<std::size_t>(keep) - digits.size(), '0');
  if (roundUp) {
    // The carry runs left through nines. If it leaves the front, a new leading 1 shifts the point:
    // 9.99 with one decimal goes from 99 to 00, then to 100 with point 2, and gives "10.0".
    int i = keep - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) ++digits[static_cast<std::size_t>(i)];
    else {
      digits.insert(0, 1, '1');
      ++point;
    }
  }
  std::string intPart = point > 0 ? digits.substr(0, static_cast<std::size_t>(point)) : "0";
  std::size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  std::string frac = digits.substr(static_cast<std::size_t>(point));
  std::string out = intPart;
  if (decimals > 0) out += "." + frac;
  // A negative value that rounds to zero loses its sign: -0.004 with two decimals is "0.00", not
  // "-0.00".
  bool zero = out.find_first_not_of("0.") == std::string::npos;
  if (value < 0 && !zero) out.insert(0, 1, '-');
  return out;
}

// Expects the form that FixedDecimals writes: an optional "-", digits and a plain point. The
// separators are texts of any length, and an empty one joins the digits directly.
std::string GroupDigits(std::string_view fixed, std::string_view thousandSeparator,
                        std::string_view decimalSeparator) {
  std::string_view sign, intPart = fixed, frac;
  if (!intPart.empty() && intPart[0] == '-') {
    sign = intPart.substr(0, 1);
    intPart.remove_prefix(1);
  }
  if (std::size_t dot = intPart.find('.'); dot != std::string_view::npos) {
    frac = intPart.substr(dot + 1);
    intPart = intPart.substr(0, dot);
  }
  std::string out(sign);
  for (std::size_t i = 0; i < intPart.size(); ++i) {
    // Counts from the right: in "1234567" six digits remain at index 1 and three at index 4, so
    // the separators go there. The sign was split off before, so it cannot count as a digit.
    if (i > 0 && (intPart.size() - i) % 3 == 0) out += thousandSeparator;
    out += intPart[i];
  }
  if (!frac.empty()) {
    out += decimalSeparator;
    out += frac;
  }
  return out;
}

}  // namespace xqel

namespace {

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// The parser over characters; text is the characters to read.
int ParseChars(std::u32string_view text, char32_t thousand, char32_t decimal, bool trailingZerosUncounted,
               int maxDecimals, int& endPos, double& value) {
  // The flags record what has been read so far. Blanks before the first of them are skipped, while
  // a blank after it ends the number unless it groups digits.
  bool digitSeen = false, signSeen = false, decimalSeen = false, groupingSeen = false;
  int decimals = 0, pendingZeros = 0;
  // The number in the form from_chars reads: the decimal separator as a point, the thousands
  // separators left out.
  std::string kept;
  std::size_t keptDigits = 0;  // digits kept before the first thousands separator
  bool firstIsDigit = false;
  char firstDigit = 0;
  std::size_t i = 0;
  auto anyFlag = [&] { return digitSeen || signSeen || decimalSeen || groupingSeen; };
  // Exactly three digits follow position i.
  auto groupFollows = [&](std::size_t at) {
    // The fourth character must not be a digit, so "1.2345" is no grouping when "." is the
    // thousands separator.
    for (std::size_t k = 1; k <= 3; ++k)
      if (at + k >= text.size() || !IsDigit(text[at + k])) return false;
    return at + 4 >= text.size() || !IsDigit(text[at + 4]);
  };
  for (; i < text.size(); ++i) {
    char32_t c = text[i];
    // A blank that is the thousands mark groups digits where a group can
    // stand; anywhere else it ends the number, as every blank does.
    const bool blankGroups = c == ' ' && thousand == U' ' && digitSeen && !decimalSeen &&
                             (groupingSeen || (keptDigits <= 3 && !(firstIsDigit && firstDigit == '0'))) &&
                             groupFollows(i);
    if (c == ' ' && !blankGroups) {
      if (anyFlag()) break;
      continue;
    }
    if (IsDigit(c)) {
      if (!digitSeen && kept.empty()) {
        firstIsDigit = true;
        firstDigit = static_cast<char>(c);
      }
      digitSeen = true;
      if (decimalSeen) {
        // Zeros after the decimal separator wait until another digit follows. "1.500" counts one
        // decimal, but in "1.5003" the 3 brings the two waiting zeros with it and makes four.
        if (trailingZerosUncounted && c == '0') {
          ++pendingZeros;
        } else {
          decimals += pendingZeros + 1;
          pendingZeros = 0;
        }
        // A negative maxDecimals means no limit.
        if (maxDecimals >= 0 && decimals > maxDecimals) return kNumberTooManyDecimals;
      } else if (!groupingSeen) {
        ++keptDigits;
      }
      kept += static_cast<char>(c);
      continue;
    }
    if (c == '+' || c == '-') {
      // A sign inside a number ends it instead of failing, so "5-7" reads as 5 and leaves "-7" to
      // the caller.
      if (anyFlag()) break;
      signSeen = true;
      kept += static_cast<char>(c);
      continue;
    }
    // The decimal separator is tested before the thousands separator, so it wins when both are the
    // same character.
    if (c == decimal) {
      if (decimalSeen) return kNumberInvalid;
      decimalSeen = true;
      kept += '.';
      continue;
    }
    if (c == thousand) {
      if (!digitSeen || decimalSeen) return kNumberMisplacedSeparator;
      // Only the first separator needs this check on the leading group, which must have one to
      // three digits and no leading zero: "1234.567" and "0.123" are refused when "." groups.
      // Later groups are covered by the check that follows.
      if (!groupingSeen) {
        if (keptDigits < 1 || keptDigits > 3) return kNumberMisplacedSeparator;
        if (firstIsDigit && firstDigit == '0') return kNumberMisplacedSeparator;
      }
      if (!groupFollows(i)) return kNumberMisplacedSeparator;
      groupingSeen = true;
      continue;  // separators are not kept
    }
    // A foreign character after a digit ends the number, as in "12mm"; before the first digit it
    // makes the text invalid.
    if (digitSeen) break;
    return kNumberInvalid;
  }
  if (!digitSeen) return kNumberInvalid;
  const char* begin = kept.c_str();
  // from_chars accepts a leading minus but not a plus.
  if (*begin == '+') ++begin;
  double v = 0;
  auto r = std::from_chars(begin, kept.c_str() + kept.size(), v);
  if (r.ec == std::errc::result_out_of_range) return kNumberInvalid;
  if (r.ec != std::errc() || r.ptr != kept.c_str() + kept.size()) return kNumberInvalid;
  value = v;
  // The one-based position of the first character not read: "12 mm" gives 3. Like value, it is set
  // only on success.
  endPos = static_cast<int>(i) + 1;
  return kNumberOk;
}

}  // namespace

int ParseFormattedNumber(std::string_view text, char thousandSeparator, char decimalSeparator,
                         bool trailingZerosUncounted, int maxDecimals, int& endPos, double& value) {
  std::u32string chars;
  chars.reserve(text.size());
  // Each byte becomes one character, so endPos counts bytes here. The cast keeps bytes above 0x7F
  // from turning negative; the separators are cast alike, so they still compare equal.
  for (char c : text) chars.push_back(static_cast<unsigned char>(c));
  return ParseChars(chars, static_cast<unsigned char>(thousandSeparator), static_cast<unsigned char>(decimalSeparator),
                    trailingZerosUncounted, maxDecimals, endPos, value);
}

// The text is UTF-8, but endPos counts characters, not bytes.
int ParseFormattedNumberW(std::string_view text, char32_t thousandSeparator, char32_t decimalSeparator,
                          bool trailingZerosUncounted, int maxDecimals, int& endPos, double& value) {
  return ParseChars(xqel::Utf8ToChars(text), thousandSeparator, decimalSeparator, trailingZerosUncounted,
                    maxDecimals, endPos, value);
}

int ParseFormattedNumberW(std::string_view text, std::string_view thousandSeparator,
                          std::string_view decimalSeparator, bool trailingZerosUncounted, int maxDecimals,
                          int& endPos, double& value) {
  return ParseFormattedNumberW(text, xqel::SeparatorCodePoint(thousandSeparator),
                               xqel::SeparatorCodePoint(decimalSeparator), trailingZerosUncounted, maxDecimals, endPos,
                               value);
}

namespace {

enum TTokenKind { tkEnd, tkOperator, tkRangeDash, tkNumber, tkUnit, tkError };

// One piece of a typed range. start and end are one-based and inclusive, so in "5 xx" the second
// token runs from 3 to 4.
struct TToken {
  TTokenKind kind = tkError;
  int code = 0;  // error tokens: 2, 3, 4 or none
  int start = 0, end = 0;
  std::u32string op;
  double number = 0;
  int decimals = 0;  // number tokens: digits typed after the decimal separator
  std::string unitText, unitId;
};

bool IsBreak(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Cuts the text into tokens on demand. What a character means depends on the token before it, so
// the tokens must be fetched in order by one caller.
class TRangeScanner {
 public:
  TRangeScanner(TxQELService* service, std::u32string text, char32_t thousand, char32_t decimal, int maxDecimals,
                std::string_view siFilter, bool caseInsensitive)
      : service_(service), text_(std::move(text)), thousand_(thousand), decimal_(decimal), maxDecimals_(maxDecimals),
        siFilter_(siFilter), caseInsensitive_(caseInsensitive) {
    // The end mark: the scanner stops at the first "#", so one typed by the user also ends the
    // text.
    text_ += U'#';
  }

  TToken Next() {
    TToken t;
    while (pos_ < text_.size() && IsBreak(text_[pos_])) ++pos_;
    t.start = static_cast<int>(pos_) + 1;
    // A unit is looked for only directly after a number; the flag is cleared at once so that it
    // lasts for a single token.
    bool afterNumber = lastWasNumber_;
    lastWasNumber_ = false;
    char32_t c = pos_ < text_.size() ? text_[pos_] : U'#';
    if (c == U'#') {
      t.kind = tkEnd;
      ++pos_;
    } else if (c == U'<' || c == U'>') {
      t.kind = tkOperator;
      t.op = c;
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] == U'=') {
        t.op += U'=';
        ++pos_;
      }
    } else if (c == U'-' && pos_ + 1 < text_.size() && IsBreak(text_[pos_ + 1])) {
      t.kind = tkRangeDash;
      ++pos_;
    } else if ((c == U'-' || IsDigit(c)) && ReadNumber(t)) {
      if (t.kind == tkNumber) lastWasNumber_ = true;
    } else if (afterNumber) {
      ReadUnit(t);
    } else {
      t.kind = tkError;
      ++pos_;
    }
    t.end = static_cast<int>(pos_);
    return t;
  }

 private:
  // True when the number parser decided (a number or its error); false lets
  // the character be read as a unit word or an error.
  bool ReadNumber(TToken& t) {
    std::u32string_view window(text_);
    window = window.substr(pos_, 40);
    int endPos = 0;
    double v = 0;
    int r = ParseChars(window, thousand_, decimal_, false, maxDecimals_, endPos, v);
    if (r == kNumberOk) {
      t.kind = tkNumber;
      t.number = v;
      // endPos is one past the last character read and counts from one, so one less is the length
      // of the number.
      std::u32string_view read = window.substr(0, static_cast<std::size_t>(endPos - 1));
      // Counts the decimals as typed, trailing zeros included: "2,50" has two, which the double
      // 2.5 no longer shows.
      if (std::size_t point = read.find(decimal_); point != std::u32string_view::npos)
        t.decimals = static_cast<int>(std::count_if(read.begin() + static_cast<std::ptrdiff_t>(point) + 1, read.end(),
                                                    [](char32_t ch) { return ch >= U'0' && ch <= U'9'; }));
      pos_ += static_cast<std::size_t>(endPos - 1);
      return true;
    }
    if (r == kNumberTooManyDecimals || r == kNumberMisplacedSeparator) {
      t.kind = tkError;
      t.code = r;
      // The token is the whole number as typed (16,0), not its first character.
      ++pos_;
      while (pos_ < text_.size() && (IsDigit(text_[pos_]) || text_[pos_] == thousand_ || text_[pos_] == decimal_))
        ++pos_;
      return true;
    }
    return false;
  }

  void ReadUnit(TToken& t) {
    std::size_t begin = pos_;
    auto stopAt = [&](std::size_t from) {
      while (from < text_.size() && !IsBreak(text_[from]) && text_[from] != U'#') ++from;
      return from;
    };
    std::size_t stop = stopAt(pos_);
    // A unit may have two words: a single blank followed by a letter joins the next word, as in "5
    // sq mm". In "5 mm - 7" a dash follows the blank, so the unit ends at "mm".
    if (stop + 1 < text_.size() && text_[stop] == U' ' && IsLetter(text_[stop + 1])) stop = stopAt(stop + 1);
    pos_ = stop;
    std::string word = xqel::CharsToUtf8(std::u32string_view(text_).substr(begin, stop - begin));
    std::string id;
    if (FindFeatureUnitID(service_, word, siFilter_, caseInsensitive_, id)) {
      t.kind = tkUnit;
      t.unitText = word;
      t.unitId = id;
    } else {
      t.kind = tkError;
      t.code = 4;
    }
  }

  TxQELService* service_;
  std::u32string text_;
  char32_t thousand_, decimal_;
  int maxDecimals_;
  std::string siFilter_;
  bool caseInsensitive_;
  std::size_t pos_ = 0;
  bool lastWasNumber_ = false;
};

}  // namespace

// Returns 0 with the range filled, or an error code with only the error position set. The states
// are: 1 the start; 2 and 3 after a first number and its unit; 5, 6 and 7 after an operator, its
// number and its unit; 9, 10 and 11 after the dash, the second number and its unit. A token with
// no place in the current state ends the loop as an error.
int ParseValueRange(TxQELService* service, std::string_view text, char32_t thousandSeparator,
                    char32_t decimalSeparator, int maxDecimals, std::string_view siUnitFilter,
                    bool caseInsensitiveUnits, TValueRange& range) {
  range = TValueRange();
  std::u32string chars = xqel::Utf8ToChars(text);
  // Taken before the scanner adds its end mark, so that error positions can be held within the
  // typed text.
  const int length = static_cast<int>(chars.size());
  TRangeScanner scanner(service, chars, thousandSeparator, decimalSeparator, maxDecimals, siUnitFilter,
                        caseInsensitiveUnits);
  int state = 1;
  std::u32string op;
  double first = 0, second = 0;
  int firstDecimals = 0, secondDecimals = 0;
  std::string firstText, firstId, secondText, secondId;
  TToken t;
  for (;;) {
    t = scanner.Next();
    int next = 0;  // 0: error
    switch (state) {
      case 1:
        if (t.kind == tkOperator) {
          op = t.op;
          next = 5;
        } else if (t.kind == tkNumber) {
          first = t.number;
          firstDecimals = t.decimals;
          next = 2;
        }
        break;
      case 2:
      case 3:
        // The unit moves on to state 3, where a second unit is no longer accepted; the other two
        // pairs of states work the same way.
        if (state == 2 && t.kind == tkUnit) {
          firstText = t.unitText;
          firstId = t.unitId;
          next = 3;
        } else if (t.kind == tkRangeDash) {
          next = 9;
        } else if (t.kind == tkEnd) {
          range.Lower = first;
          range.LowerUnitText = firstText;
          range.LowerUnitId = firstId;
          range.LowerDecimals = firstDecimals;
          range.Kind = kRangeSingle;
          return 0;
        }
        break;
      case 5:
        if (t.kind == tkNumber) {
          first = t.number;
          firstDecimals = t.decimals;
          next = 6;
        }
        break;
      case 6:
      case 7:
        if (state == 6 && t.kind == tkUnit) {
          firstText = t.unitText;
          firstId = t.unitId;
          next = 7;
        } else if (t.kind == tkEnd) {
          // An upper limit fills only the Upper fields and a lower limit only the Lower ones; the
          // other side keeps its defaults, so Kind must be read first.
          bool less = op[0] == U'<';
          bool orEqual = op.size() > 1;
          if (less) {
            range.Upper = first;
            range.UpperUnitText = firstText;
            range.UpperUnitId = firstId;
            range.UpperDecimals = firstDecimals;
            range.Kind = orEqual ? kRangeLessEqual : kRangeLess;
          } else {
            range.Lower = first;
            range.LowerUnitText = firstText;
            range.LowerUnitId = firstId;
            range.LowerDecimals = firstDecimals;
            range.Kind = orEqual ? kRangeGreaterEqual : kRangeGreater;
          }
          return 0;
        }
        break;
      case 9:
        if (t.kind == tkNumber) {
          second = t.number;
          secondDecimals = t.decimals;
          next = 10;
        }
        break;
      case 10:
      case 11:
        if (state == 10 && t.kind == tkUnit) {
          secondText = t.unitText;
          secondId = t.unitId;
          next = 11;
        } else if (t.kind == tkEnd) {
          // Bounds typed in falling order are exchanged together with their units and decimals:
          // "10 - 5" gives Lower 5 and Upper 10.
          if (second >= first) {
            range.Lower = first;
            range.LowerUnitText = firstText;
            range.LowerUnitId = firstId;
            range.LowerDecimals = firstDecimals;
            range.Upper = second;
            range.UpperUnitText = secondText;
            range.UpperUnitId = secondId;
            range.UpperDecimals = secondDecimals;
          } else {
            range.Lower = second;
            range.LowerUnitText = secondText;
            range.LowerUnitId = secondId;
            range.LowerDecimals = secondDecimals;
            range.Upper = first;
            range.UpperUnitText = firstText;
            range.UpperUnitId = firstId;
            range.UpperDecimals = firstDecimals;
          }
          range.Kind = kRangeBetween;
          return 0;
        }
        break;
    }
    if (next == 0) break;
    state = next;
  }
  range = TValueRange();
  // The end token lies one past the text, so it is drawn back: "5 - " fails at position 5 and
  // reports 4. For an empty text both positions are 0.
  range.ErrorStart = std::min(t.start, length);
  range.ErrorEnd = std::min(t.end, length);
  // A token that is valid in itself but stands in the wrong place carries no code and is reported
  // as 1.
  return t.code != 0 ? t.code : 1;
}

namespace {

// The number of decimals a value needs, at most maximum (10 when maximum is 0
// or below).
int DecimalsNeeded(double x, int maximum) {
  // One digit finer than the decimals allowed: a maximum of 3 gives 0.0001, and a smaller fraction
  // counts as none.
  double precision = maximum > 0 ? std::pow(10.0, -(maximum + 1)) : 0.00001;
  double fraction = std::fabs(x) - std::floor(std::fabs(x));
  if (x >= 0 && x <= 65535 && (std::fabs(x) < precision || fraction < precision)) return 0;
  int n = maximum > 0 ? maximum : 10;
  std::string text = xqel::FixedDecimals(fraction, n);
  // Each trailing zero saves one decimal: 2.5 with a maximum of 3 gives "0.500" and so 1. A
  // fraction of 0.9999 rounds to "1.000" and needs none; the loop stops at the point.
  for (auto it = text.rbegin(); it != text.rend() && *it == '0' && n > 0; ++it) --n;
  return n;
}

}  // namespace

// With automaticDecimals, decimals is an upper limit; otherwise it is the exact number, and a
// negative one counts as 0. For example 1234.5 with at most two decimals, "." and "," as
// separators and the unit "mm" gives "1.234,5 mm". unitText must not point into result, which is
// overwritten before the unit is added.
void FormatNumberWithUnit(std::string_view thousandSeparator, std::string_view decimalSeparator,
                          std::string_view unitText, std::string& result, bool automaticDecimals, int decimals,
                          double value) {
  int n = automaticDecimals ? DecimalsNeeded(value, decimals) : std::max(decimals, 0);
  result = xqel::GroupDigits(xqel::FixedDecimals(value, n), thousandSeparator, decimalSeparator);
  if (!unitText.empty()) {
    result += ' ';
    result += unitText;
  }
}
