// The order-code syntax check: does a text look like an order code (a type
// code such as "DSBC-32-100-PPVA-N3") rather than a part number or free text?
#pragma once

#include <string_view>

// True when the text is at most 100 characters of ASCII letters, digits and
// the separators "-" "." "/" "+" "_" ",", begins with a letter, and holds at
// least two "-"-separated fields, none of them empty.
bool xQELCheckOrderCodeSyntax(std::string_view text);
