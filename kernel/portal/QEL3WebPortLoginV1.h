// QEL3WebPortLoginV1: the page of the login through the maker's portal. It
// answers what the page needs to send the user to the portal's login form
// and to take the portal's return: the login address, the form parameters
// with their placeholders resolved, the return and error addresses, the
// portal's register and forgotten-password addresses and the login step.
#pragma once

#include <string>

void QEL3WebPortLoginV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::portal {
// A name or value holding "~*~" and later "~#~" is replaced as a whole by the
// value of the placeholder between them (empty for an unknown name).
std::string ResolvePlaceholder(const std::string& text, const std::string& redirectURL, const std::string& userName,
                               const std::string& passWord, const std::string& errorURL);
// The language in the portal's notation: lower case, "-" after the second
// character when longer than two.
std::string RmqPortalLanguage(const std::string& language);
}  // namespace xqel::portal
