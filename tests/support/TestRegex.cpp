/*
 * Compiles a pattern once in Regex's constructor and runs the std:: algorithms on it, each
 * function reaching the expression through Get(). Groups are copied from the match into strings,
 * so a result outlives the searched text.
 */
#include "tests/support/TestRegex.h"

#include <regex>

namespace xqel::test {

struct Regex::Compiled {
  std::regex re;
};

// icase names no grammar, and std::regex then takes ECMAScript, so both flags read the same
// syntax. A malformed pattern throws std::regex_error here.
Regex::Regex(const std::string& pattern, Flags flags)
    : compiled_(std::make_unique<Compiled>(
          Compiled{std::regex(pattern, flags == kIgnoreCase ? std::regex::icase : std::regex::ECMAScript)})) {}
// Defined where Compiled is complete, as unique_ptr must delete it. A moved-from Regex holds null,
// so Get() must not be called on it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

namespace {

RegexGroups Groups(const std::smatch& m) {
  RegexGroups out;
  out.reserve(m.size());
  for (const auto& group : m) out.push_back(group.str());
  return out;
}

}  // namespace

bool RegexSearch(const std::string& text, const Regex& re) { return std::regex_search(text, re.Get().re); }

bool RegexSearch(const std::string& text, RegexGroups& groups, const Regex& re) {
  std::smatch m;
  const bool found = std::regex_search(text, m, re.Get().re);
  groups = found ? Groups(m) : RegexGroups();
  return found;
}

bool RegexMatch(const std::string& text, const Regex& re) { return std::regex_match(text, re.Get().re); }

bool RegexMatch(const std::string& text, RegexGroups& groups, const Regex& re) {
  std::smatch m;
  const bool matched = std::regex_match(text, m, re.Get().re);
  groups = matched ? Groups(m) : RegexGroups();
  return matched;
}

std::vector<RegexGroups> RegexSearchAll(const std::string& text, const Regex& re) {
  std::vector<RegexGroups> out;
  // Empty matches count too: "a*" in "b" gives two.
  for (std::sregex_iterator it(text.begin(), text.end(), re.Get().re), end; it != end; ++it) out.push_back(Groups(*it));
  return out;
}

std::string RegexReplace(const std::string& text, const Regex& re, const std::string& format) {
  return std::regex_replace(text, re.Get().re, format);
}

}  // namespace xqel::test
