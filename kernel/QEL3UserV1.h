// QEL3UserV1: the database service of the user administration. It lists
// users by name or by a profile value, lists profiles and the profile chains
// in use, applies grid edits to users and profile values and replaces a
// profile value wherever it occurs. Only an administrator may use it.
#pragma once

#include <string>

void QEL3UserV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::users {
// The search pattern of a user or value search: lower-cased (A to Z only);
// with wildcards "*" becomes "%", a "%" is appended and "%%" collapses.
std::string SearchPattern(const std::string& text, bool wildcard, bool lower = true);
}  // namespace xqel::users
