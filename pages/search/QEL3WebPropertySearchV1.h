// QEL3WebPropertySearchV1: the property search of one catalog tree node. It
// reads the values the user chose or typed (numbers with units, comparisons,
// ranges), converts them into the catalog's units, and answers the features
// still offered with hints, the summary and the count, or the matching parts.
#pragma once

#include <string>
#include <vector>

void QEL3WebPropertySearchV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::pages {

// A ";"-list whose items may be enclosed in double quotes (a doubled quote
// inside stands for one); an empty text has no items.
std::vector<std::string> SplitQuoted(const std::string& text);
// The reverse: items holding ";" or a double quote are quoted.
std::string JoinQuoted(const std::vector<std::string>& items);
// The order of a text feature's values: two numbers ("." thousands, ","
// decimals) by value, otherwise as texts.
bool DisplayTextLess(const std::string& a, const std::string& b);

}  // namespace xqel::pages
