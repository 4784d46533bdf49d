// QEL3WebOnlineGateV1: the gate from the catalog's pages to the maker's
// online tools: the address of an application from the settings and the
// user's locale, and offline the texts of the notice that it needs the
// internet.
#pragma once

#include <string>
#include <vector>

void QEL3WebOnlineGateV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::pages {

// Whether a link address taken from a request may be answered: an http or
// https address that begins with one of the allowed addresses (each ending
// at a "/", or the whole address).
bool IsAllowedGateLink(const std::string& url, const std::vector<std::string>& allowed);

}  // namespace xqel::pages
