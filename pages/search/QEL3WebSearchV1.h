// QEL3WebSearchV1: the page behind the catalogue's search box. It decides
// what the typed text is (a part number, an order id, an order code, words,
// a customer part number), tries these in a fixed order until one gives
// hits, keeps the result page's state in the session and writes the result
// page with the user's last searches.
#pragma once

#include <string>
#include <vector>

void QEL3WebSearchV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::pages {

// "hx$" (any case) followed by hexadecimal UTF-8 bytes: the decoded text;
// any other text, or one with a pair that is not hexadecimal, unchanged.
std::string DecodeHexSearchText(const std::string& text);

// The business system's order ids: ten digits.
bool OrderIdSyntax(const std::string& text);

// The list of last searches after a search for text: the text first (when
// it found something), no entry twice ignoring case, at most length entries.
std::vector<std::string> UpdateLastSearches(std::vector<std::string> list, const std::string& text, bool found,
                                            std::size_t length);

}  // namespace xqel::pages
