// Small text and value helpers shared by services of every subsystem: the
// replace-all wrapper, character filters, line helpers, %NAME% expansion,
// environment access, numeric input checks and the order-code check.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xqel {

// The standard conversion error: a text that is not the number or Boolean
// that was asked for.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text to Boolean: a number (non-zero is true) or the words true and false in
// any case; anything else raises EConvertError.
bool StrToBoolStrict(std::string_view text);
// Text to integer; anything but an integer raises EConvertError.
long long StrToIntStrict(std::string_view text);

// Appends the character as UTF-8; a surrogate or a value above 10FFFF, which
// UTF-8 cannot carry, becomes U+FFFD.
void AppendUtf8(std::string& out, std::uint32_t codePoint);
// The bytes as UTF-8 text: well-formed sequences kept, every other byte U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

}  // namespace xqel

// Every occurrence of oldPattern in s replaced by newPattern. The patterns
// come first, as at the call sites.
std::string StringReplaceW(std::string_view oldPattern, std::string_view newPattern, std::string_view s,
                           bool ignoreCase);

// Keeps only "," "0"-"9" ";" "A"-"Z" "_" "a"-"z" "~", in order. Theme and key
// lists taken from requests pass through it.
std::string KeepNameChars(std::string_view s);
void KeepNameCharsInList(std::vector<std::string>& list);

// A short text that a peer sends (a currency, a price, a price unit): its
// first maxChars characters, and "…" after them when it was longer, so that
// no page that shows it runs out of its bounds.
std::string ShortPeerText(std::string_view text, std::size_t maxChars = 16);

// Every LF becomes one blank and every CR is dropped: CR LF gives one blank.
std::string LineBreaksToBlanks(std::string_view s);

// The first line that is not white space once the character c is trimmed
// from both ends, else def.
std::string FirstNonBlankLine(std::string_view text, std::string_view def, char c);

// The part of s before the first delimiter; s keeps what follows it. Without
// a delimiter the whole s is the result and s becomes empty.
std::string SplitFirstToken(std::string& s, std::string_view delimiter);

// True unless a and b are equal when the case of a to z is ignored.
bool TextDiffers(std::string_view a, std::string_view b);

// The process environment's value of name; empty when it is not set.
std::string GetEnvVarW(std::string_view name);

// Replaces %NAME% by the value of NAME (upper case) in vars ("Name=Value"
// lines), else in the environment. "%%" gives "%"; an unknown variable stays
// as written; an unclosed one is kept; a lone "%" at the end is dropped.
std::string ExpandVariables(std::string_view text, const std::vector<std::string>* vars = nullptr);

// s when every character is a digit or c (KeepIfDigits: a digit), else "".
std::string KeepIfDigitsOrChar(std::string_view s, char c);
std::string KeepIfDigits(std::string_view s);
// At most 20 characters, all digits; the empty text counts.
bool IsShortDigitString(std::string_view s);

// A negative value becomes its absolute value; zero becomes def when def is
// below zero. name is not used (kept for the callers' record).
void CheckPositiveValue(std::string_view name, double& value, double def);
// A value above maximum becomes maximum.
void CheckMaximumValue(std::string_view name, double& value, double maximum);

// The order-code check, also for the two halves of "code|code".
bool CheckOrderCodes(std::string_view text);
