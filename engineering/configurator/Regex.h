// Regular expressions (Perl syntax) of the CAD tables and the configurator's
// URL mappings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xqel::engineering {

// True when pattern matches somewhere in subject; groups (when given)
// receive the whole match and each group's text. A pattern that does not
// compile raises std::runtime_error with the engine's message.
bool RegexFind(std::string_view pattern, std::string_view subject, bool caseless = false,
               std::vector<std::string>* groups = nullptr);

// The template with "$0".."$9" (and "${n}") replaced by the groups' texts.
std::string RegexSubstitute(std::string_view templ, const std::vector<std::string>& groups);

}  // namespace xqel::engineering
