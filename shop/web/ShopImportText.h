// The text of a basket import (its bytes read by xqel::DecodeTextBytes): the
// separator and quote character the text uses, and the fields of a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xqel::shop {

// The text without leading and trailing blanks, tabs and line breaks.
std::string TrimImportText(std::string_view s);
// The quote character a (trimmed) text begins with, 0 when none.
char ImportQuote(std::string_view text);
// The first separator character of the text outside quotes and blanks; 0 when
// the text has none.
char ImportSeparator(std::string_view text, char quote);
// Fields of one line at the separator; the quote character encloses a field
// that may hold the separator, and a doubled quote stands for one.
std::vector<std::string> SplitImportFields(const std::string& line, char sep, char quote);

}  // namespace xqel::shop
