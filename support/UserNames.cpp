#include "support/UserNames.h"

#include "framework/Text.h"
#include "framework/Unicode.h"
#include "support/NumberParsing.h"

namespace xqel {

namespace {

// Blanks (a tab too) cut from both ends.
std::u32string TrimmedChars(std::string_view text) {
  std::u32string chars = Utf8ToChars(text);
  std::size_t first = 0, last = chars.size();
  while (first < last && unicode::IsBlank(chars[first])) ++first;
  while (last > first && unicode::IsBlank(chars[last - 1])) --last;
  return chars.substr(first, last - first);
}

}  // namespace

std::string CleanUserName(std::string_view text) {
  if (!IsValidUtf8(text)) return Trim(text);
  return CharsToUtf8(unicode::Composed(TrimmedChars(text)));
}

std::string UserNameKey(std::string_view text) { return unicode::NameKey(text); }

bool UserNameAccepted(std::string_view name) {
  if (!IsValidUtf8(name)) return false;
  for (char32_t c : Utf8ToChars(name))
    if (unicode::IsInvisible(c) || unicode::IsIgnorable(c) || (unicode::IsBlank(c) && c != U' ') || c == 0xFFFD)
      return false;
  return true;
}

std::string EMailAddressForm(std::string_view text) { return unicode::NameKey(text); }

bool EMailAddressAccepted(std::string_view address) {
  if (!IsValidUtf8(address)) return false;
  for (char32_t c : Utf8ToChars(address)) {
    if (unicode::IsInvisible(c) || unicode::IsIgnorable(c) || unicode::IsBlank(c) || c == 0xFFFD) return false;
    const std::u32string form = unicode::CompatibilityForm(c);
    if (form.size() != 1 || form[0] != c) return false;
  }
  return true;
}

}  // namespace xqel
