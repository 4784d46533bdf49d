/*
 * Wraps PCRE2 for searching and fills templates with what was found. RegexFind numbers its groups
 * from 0, the whole match, and RegexSubstitute reads the list with the same numbering.
 */
#include "engineering/configurator/Regex.h"

// Must stand before the include: pcre2.h maps its generic names to the 8-bit functions by this
// value.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <memory>
#include <stdexcept>

namespace xqel::engineering {

bool RegexFind(std::string_view pattern, std::string_view subject, bool caseless, std::vector<std::string>* groups) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // PCRE2_MATCH_INVALID_UTF lets a subject with broken UTF-8 be searched instead of ending in an
  // error.
  std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (caseless ? PCRE2_CASELESS : 0);
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, nullptr),
      &pcre2_code_free);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::runtime_error("regular expression at " + std::to_string(offset) + ": " +
                             reinterpret_cast<const char*>(message));
  }
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
  int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, match.get(),
                       nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  // Failures such as an exceeded match limit are raised, so they are not mistaken for "no match".
  if (rc < 0) throw std::runtime_error("regular expression match failed (" + std::to_string(rc) + ")");
  if (groups) {
    groups->clear();
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    std::uint32_t count = pcre2_get_ovector_count(match.get());
    for (std::uint32_t i = 0; i < count; ++i) {
      PCRE2_SIZE start = ovector[2 * i], end = ovector[2 * i + 1];
      // A group that took no part still gets an empty entry, which keeps the numbering: "(a)|(b)"
      // on "b" gives "b", "", "b".
      groups->push_back(start == PCRE2_UNSET ? std::string() : std::string(subject.substr(start, end - start)));
    }
  }
  return true;
}

std::string RegexSubstitute(std::string_view templ, const std::vector<std::string>& groups) {
  std::string out;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] == '$' && i + 1 < templ.size()) {
      std::size_t n = 0, end = i + 1;
      bool braced = templ[end] == '{';
      if (braced) ++end;
      std::size_t digits = end;
      while (end < templ.size() && std::isdigit(static_cast<unsigned char>(templ[end]))) n = n * 10 + (templ[end++] - '0');
      // A dollar sign without a number, or with an unclosed brace, is copied literally. All digits
      // in a row count, so "$12" means group 12 and "${1}2" means group 1 followed by a 2.
      if (end > digits && (!braced || (end < templ.size() && templ[end] == '}'))) {
        if (n < groups.size()) out += groups[n];
        // Stops on the last character consumed, because the loop steps on by one.
        i = braced ? end : end - 1;
        continue;
      }
    }
    out += templ[i];
  }
  return out;
}

}  // namespace xqel::engineering
