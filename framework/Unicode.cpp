/*
 * Sorts code points by ICU's general category and brings text into a composed or comparable form.
 * The yes-or-no tests look up a category and compare it with a fixed set; NameKey uses two of them
 * to blank or drop characters, then composes, folds case and composes again. Plain ASCII skips ICU
 * in NameKey and Composed. Where ICU supplies no normalizer or fails to normalize, Composed and
 * CompatibilityForm hand back their input, so the caller gets a usable text rather than an error.
 */
#include "framework/Unicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "framework/Text.h"

namespace xqel::unicode {

namespace {

// A value beyond U+10FFFF counts as unassigned, so IsInvisible is true for it and the letter,
// number and mark tests are false.
int Category(char32_t c) { return c > 0x10FFFF ? static_cast<int>(U_UNASSIGNED) : static_cast<int>(u_charType(static_cast<UChar32>(c))); }

// The instance belongs to ICU and must not be deleted. Null means that it could not be loaded;
// both callers then keep the text as it is.
const icu::Normalizer2* Nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  return U_SUCCESS(status) ? nfc : nullptr;
}

bool PlainAscii(std::string_view text) {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

}  // namespace

bool IsCombiningMark(char32_t c) {
  const auto t = Category(c);
  return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK;
}

// The ASCII hyphen is dash punctuation in Unicode, so it gives false here although U+2212 gives
// true.
bool IsSignOrCurrency(char32_t c) {
  const auto t = Category(c);
  return t == U_MATH_SYMBOL || t == U_CURRENCY_SYMBOL;
}

bool IsDecimalDigit(char32_t c) { return Category(c) == U_DECIMAL_DIGIT_NUMBER; }

bool IsBlank(char32_t c) {
  const auto t = Category(c);
  // Tab and line feed have the control category, so only the white-space property finds them.
  return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR ||
         (c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c)));
}

bool IsInvisible(char32_t c) {
  const auto t = Category(c);
  return t == U_CONTROL_CHAR || t == U_FORMAT_CHAR || t == U_SURROGATE || t == U_PRIVATE_USE_CHAR ||
         t == U_UNASSIGNED;
}

bool IsIgnorable(char32_t c) {
  if (c > 0x10FFFF) return false;
  // U+2800 has a symbol category and is not default-ignorable, so the property test alone would
  // miss it.
  return c == 0x2800 || c == 0x3164 || c == 0xFFA0 || c == 0x115F || c == 0x1160 ||
         u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool IsLetter(char32_t c) {
  const auto t = Category(c);
  return t == U_UPPERCASE_LETTER || t == U_LOWERCASE_LETTER || t == U_TITLECASE_LETTER || t == U_MODIFIER_LETTER ||
         t == U_OTHER_LETTER;
}

bool IsNumber(char32_t c) {
  const auto t = Category(c);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// The result can be longer than the input: U+FB01 gives the two letters "fi".
std::u32string CompatibilityForm(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || !nfkc || c > 0x10FFFF) return std::u32string(1, c);
  const icu::UnicodeString in(static_cast<UChar32>(c));
  status = U_ZERO_ERROR;
  const icu::UnicodeString out = nfkc->normalize(in, status);
  if (U_FAILURE(status)) return std::u32string(1, c);
  std::u32string result;
  // moveIndex32 steps over both halves of a surrogate pair, so a character above U+FFFF is read
  // once.
  for (int32_t i = 0; i < out.length(); i = out.moveIndex32(i, 1)) result.push_back(static_cast<char32_t>(out.char32At(i)));
  return result;
}

std::string NameKey(std::string_view text) {
  if (PlainAscii(text)) {
    // The same rules without the library: the kernel compares every stored
    // name this way at each log-in.
    std::string kept;
    kept.reserve(text.size());
    for (char ch : text) {
      if (ch == ' ' || (ch >= '\t' && ch <= '\r')) kept.push_back(' ');
      else if (ch >= 0x20 && ch != 0x7F) kept.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
    }
    // " Anna" with a tab behind it is now " anna ": first is 1, the last non-blank is 4, and
    // substr(1, 4) gives "anna". Blanks alone give an empty key.
    const std::size_t first = kept.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : kept.substr(first, kept.find_last_not_of(' ') - first + 1);
  }
  // ICU would turn each malformed part into U+FFFD, and different broken names could then compare
  // equal; such text keeps its own bytes instead.
  if (!IsValidUtf8(text)) return AsciiLower(Trim(text));
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::u32string kept;
  kept.reserve(static_cast<std::size_t>(in.length()));
  for (int32_t i = 0; i < in.length(); i = in.moveIndex32(i, 1)) {
    const auto c = static_cast<char32_t>(in.char32At(i));
    // The blank test must come first: a tab also satisfies IsInvisible and would otherwise be
    // dropped, joining the words on its two sides.
    if (IsBlank(c)) kept.push_back(U' ');
    else if (!IsInvisible(c)) kept.push_back(c);
  }
  const std::size_t first = kept.find_first_not_of(U' ');
  if (first == std::u32string::npos) return {};
  // Composed returns a new string, so kept can be assigned from a view of itself.
  kept = Composed(std::u32string_view(kept).substr(first, kept.find_last_not_of(U' ') - first + 1));
  // Simple folding maps one character to one, so the loop can work in place; "ß" stays "ß" and
  // does not become "ss".
  for (char32_t& c : kept) c = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
  // Folding single characters can leave a sequence that is not composed, and equal names must end
  // in equal bytes.
  kept = Composed(kept);
  std::string result;
  icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(kept.data()), static_cast<int32_t>(kept.size()))
      .toUTF8String(result);
  return result;
}

std::string Composed(std::string_view text) {
  if (PlainAscii(text) || !IsValidUtf8(text)) return std::string(text);
  const icu::Normalizer2* nfc = Nfc();
  if (!nfc) return std::string(text);
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  if (nfc->isNormalized(in, status) && U_SUCCESS(status)) return std::string(text);
  status = U_ZERO_ERROR;
  const icu::UnicodeString out = nfc->normalize(in, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string result;
  out.toUTF8String(result);
  return result;
}

std::u32string Composed(std::u32string_view text) {
  bool plain = true;
  // NFC changes nothing below U+0300, where the combining marks begin, so such text needs no ICU
  // call.
  for (char32_t c : text) plain = plain && c < 0x300;
  const icu::Normalizer2* nfc = plain ? nullptr : Nfc();
  if (!nfc) return std::u32string(text);
  const icu::UnicodeString in =
      icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  if (nfc->isNormalized(in, status) && U_SUCCESS(status)) return std::u32string(text);
  status = U_ZERO_ERROR;
  const icu::UnicodeString out = nfc->normalize(in, status);
  if (U_FAILURE(status)) return std::u32string(text);
  // The buffer has exactly one place per code point and none for a terminator; ICU reports that as
  // a warning, which U_FAILURE does not count.
  std::u32string result(static_cast<std::size_t>(out.countChar32()), U'\0');
  status = U_ZERO_ERROR;
  const int32_t n = out.toUTF32(reinterpret_cast<UChar32*>(result.data()), static_cast<int32_t>(result.size()), status);
  if (U_FAILURE(status)) return std::u32string(text);
  result.resize(static_cast<std::size_t>(n));
  return result;
}

}  // namespace xqel::unicode
