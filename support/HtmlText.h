// Character references in texts that go into (or come back from) HTML pages,
// XML attributes and script strings; plain "-" bullet texts as HTML list
// items; and a flat cell list written into an answer document as a table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TxQELApplicationConnection;

// LF, CR, '"', '&', '\'', '<', '>' and '\' as "&#xNN;" references.
std::string HTMLEncodeHex(std::string_view text);

// The character of the body between "&#" and ";" ("65", "x41", "X41"), as
// UTF-8; empty when the body is no number or its value is above FFFFFF.
// Values that are no Unicode character (0, surrogates, above 10FFFF) give
// the replacement character U+FFFD.
std::string DecodeNumericCharRef(std::string_view body);
// True when the reference from "&" at ampPos to ";" at semiPos is short
// enough to decode: "x" and six hex digits, or ten characters otherwise.
bool IsCharRefLengthValid(std::string_view text, std::size_t ampPos, std::size_t semiPos);
// The character for QUOT, APOS or AMP in any case, else empty.
std::string NamedCharRefValue(std::string_view name);
// Numeric references and the three names decoded; the rest kept as text.
void DecodeCharReferences(std::string_view text, std::string& result);
// True when the text holds a decodable numeric reference, "&quot;", "&apos;"
// or "&amp;".
bool HasCharReferences(std::string_view text);
// Decodes "&amp;" "&apos;" "&lt;" "&gt;" "&quot;" and short numeric
// references. With strict, any other "&" raises xqel::EConvertError.
void HTMLDecode(std::string_view text, bool strict, std::string& result);

// A text with "-" bullet lines as HTML list items (lines joined by CR LF).
void TextToHTMLList(std::string_view text, std::string& result);

// The cells as a "table" element below the connection's open tag: an
// optional "colgroup", a "thead" row when header is true, then "tbody" rows
// of columns cells each. Fewer cells than columns write nothing.
void WriteTable(const std::vector<std::string>& widths, const std::vector<std::string>& cells, int columns,
                bool header, bool border, TxQELApplicationConnection& connection, int fontSize);
// A closing line of a print document, such as an order's total: a table of
// one cell of the width and font size given, 10 points below what precedes it.
void WriteClosingLine(TxQELApplicationConnection& connection, const std::string& text, const std::string& width,
                      const std::string& fontSize);
