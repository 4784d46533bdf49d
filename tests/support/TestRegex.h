// std::regex for the tests behind a plain interface: its header costs GCC
// seconds of compile time in every unit that includes it, so only
// TestRegex.cpp does. Patterns are ECMAScript, std::regex's default, and the
// functions behave as their std:: namesakes.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace xqel::test {

// A compiled pattern: a test that matches it often keeps it (static const).
class Regex {
 public:
  enum Flags { kDefault = 0, kIgnoreCase = 1 };

  explicit Regex(const std::string& pattern, Flags flags = kDefault);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // Known to TestRegex.cpp alone.
  struct Compiled;
  const Compiled& Get() const { return *compiled_; }

 private:
  std::unique_ptr<Compiled> compiled_;
};

// The groups of one match: [0] the whole match, [n] group n ("" for a group
// that took no part). Unlike std::smatch, an index past the pattern's groups
// is out of range.
using RegexGroups = std::vector<std::string>;

// std::regex_search: whether re occurs in text; groups gets the first
// match's groups, or none when there is no match.
bool RegexSearch(const std::string& text, const Regex& re);
bool RegexSearch(const std::string& text, RegexGroups& groups, const Regex& re);
// std::regex_match: whether re matches the whole text, groups likewise.
bool RegexMatch(const std::string& text, const Regex& re);
bool RegexMatch(const std::string& text, RegexGroups& groups, const Regex& re);
// Every match in text in order, as std::sregex_iterator walks them.
std::vector<RegexGroups> RegexSearchAll(const std::string& text, const Regex& re);
// std::regex_replace: every match replaced by format ("$1" and the like).
std::string RegexReplace(const std::string& text, const Regex& re, const std::string& format);

}  // namespace xqel::test
