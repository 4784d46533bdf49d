/*
 * Brings typed names and addresses into one form, decides which may be stored and whether two
 * names count as one. A name passes the plain character tests first, then ICU's spoof checker,
 * held by one shared object that also makes the skeletons names are compared by. Addresses never
 * reach that checker. The acceptance tests judge the text as given, so it has to be cleaned before
 * them.
 */
#include "support/UserNames.h"

#include <unicode/uset.h>
#include <unicode/uspoof.h>

#include <array>
#include <memory>
#include <stdexcept>

#include "framework/Text.h"
#include "framework/Unicode.h"
#include "support/NumberParsing.h"

namespace xqel {

namespace {

// ICU's spoof checker as names are judged: made once, only read afterwards
// (its checks and skeletons may then run on any thread).
class TNameSpoofChecker {
 public:
  TNameSpoofChecker() {
    UErrorCode status = U_ZERO_ERROR;
    checker_.reset(uspoof_open(&status));
    if (U_FAILURE(status)) throw std::runtime_error(std::string("no spoof checker: ") + u_errorName(status));
    uspoof_setChecks(checker_.get(),
                     USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS | USPOOF_CHAR_LIMIT, &status);
    uspoof_setRestrictionLevel(checker_.get(), USPOOF_HIGHLY_RESTRICTIVE);
    // The characters recommended for identifiers, and printable ASCII: a
    // name may hold blanks, "@", "." and the like as before.
    std::unique_ptr<USet, decltype(&uset_close)> allowed(uset_openEmpty(), uset_close);
    // Both sets belong to ICU and are only copied from, so neither is closed here.
    uset_addAll(allowed.get(), uspoof_getRecommendedSet(&status));
    uset_addAll(allowed.get(), uspoof_getInclusionSet(&status));
    uset_addRange(allowed.get(), 0x20, 0x7E);
    uset_freeze(allowed.get());
    uspoof_setAllowedChars(checker_.get(), allowed.get(), &status);
    // ICU calls do nothing once the status holds a failure, so this one test covers the calls
    // above that take it.
    if (U_FAILURE(status)) throw std::runtime_error(std::string("no spoof checker: ") + u_errorName(status));
    allowed_ = std::move(allowed);
  }

  bool Passes(std::string_view name) const {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t result =
        uspoof_checkUTF8(checker_.get(), name.data(), static_cast<int32_t>(name.size()), nullptr, &status);
    return U_SUCCESS(status) && result == 0;
  }

  // The confusable skeleton; empty when ICU cannot make one.
  std::string Skeleton(std::string_view name) const {
    // A first guess: a name of 5 bytes gets 36. If the skeleton is longer, ICU reports the length
    // it needs and the second round has room for it.
    std::string out(name.size() * 4 + 16, '\0');
    for (int round = 0; round < 2; ++round) {
      UErrorCode status = U_ZERO_ERROR;
      const int32_t n = uspoof_getSkeletonUTF8(checker_.get(), 0, name.data(), static_cast<int32_t>(name.size()),
                                               out.data(), static_cast<int32_t>(out.size()), &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(n) + 1, '\0');
        continue;
      }
      if (U_FAILURE(status)) return {};
      out.resize(static_cast<std::size_t>(n));
      return out;
    }
    return {};
  }

 private:
  std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> checker_{nullptr, uspoof_close};
  std::unique_ptr<USet, decltype(&uset_close)> allowed_{nullptr, uset_close};
};

const TNameSpoofChecker& SpoofChecker() {
  // Made on the first call, by one thread while others wait; if the constructor throws, the next
  // call tries again.
  static const TNameSpoofChecker checker;
  return checker;
}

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
  // Malformed text is only trimmed, not decoded and composed, which leaves it to UserNameAccepted
  // to refuse.
  if (!IsValidUtf8(text)) return Trim(text);
  return CharsToUtf8(unicode::Composed(TrimmedChars(text)));
}

std::string UserNameKey(std::string_view text) { return unicode::NameKey(text); }

bool UserNameAccepted(std::string_view name) {
  if (!IsValidUtf8(name)) return false;
  for (char32_t c : Utf8ToChars(name))
    if (unicode::IsInvisible(c) || unicode::IsIgnorable(c) || (unicode::IsBlank(c) && c != U' ') || c == 0xFFFD)
      return false;
  return SpoofChecker().Passes(name);
}

bool UserNamesCollide(std::string_view a, std::string_view b) {
  const std::string keyA = UserNameKey(a), keyB = UserNameKey(b);
  // Comes before the comparison, because two empty keys would be equal.
  if (keyA.empty() || keyB.empty()) return false;
  if (keyA == keyB) return true;
  if (!IsValidUtf8(a) || !IsValidUtf8(b)) return false;
  // The name as drawn (an "I" beside an "l") and its case-folded form (a
  // Cyrillic capital beside a Latin small letter).
  const TNameSpoofChecker& checker = SpoofChecker();
  // The skeleton of "m" is "rn", so "mary" and "rnary" both give "rnary" and meet here although
  // their keys differ.
  const std::array<std::string, 2> formsA = {checker.Skeleton(CleanUserName(a)), checker.Skeleton(keyA)};
  const std::array<std::string, 2> formsB = {checker.Skeleton(CleanUserName(b)), checker.Skeleton(keyB)};
  // All four pairs are tried, so one name as drawn can match the other's folded form. An empty
  // skeleton means ICU failed, and two failures must not count as a match.
  for (const auto& x : formsA)
    for (const auto& y : formsB)
      if (!x.empty() && x == y) return true;
  return false;
}

std::string EMailAddressForm(std::string_view text) { return unicode::NameKey(text); }

bool EMailAddressAccepted(std::string_view address) {
  if (!IsValidUtf8(address)) return false;
  for (char32_t c : Utf8ToChars(address)) {
    if (unicode::IsInvisible(c) || unicode::IsIgnorable(c) || unicode::IsBlank(c) || c == 0xFFFD) return false;
    const std::u32string form = unicode::CompatibilityForm(c);
    // A full-width "@" becomes one different character, a ligature such as "fi" becomes two;
    // either refuses the address.
    if (form.size() != 1 || form[0] != c) return false;
  }
  return true;
}

}  // namespace xqel
