// The body of an outside server's answer as characters. A body says its
// encoding by a byte-order mark, by the charset of its Content-Type or, for an
// XML document, by its declaration. A body labelled UTF-8 or not labelled at
// all that is not valid UTF-8 throughout is read as the imports are
// (DecodeTextBytes): each valid sequence as UTF-8, each stray byte as
// Windows-1252, as the servers of this trade write a byte that is no UTF-8,
// so one cut sequence costs that one character. No byte is ever turned into
// U+FFFD: every answer reads as some text that can be shown and compared.
#pragma once

#include <string>
#include <string_view>

#include "framework/Xml.h"

namespace xqel {

// The charset parameter of a Content-Type value ("text/xml; charset=ISO-8859-1"
// gives "ISO-8859-1"); empty when there is none.
std::string ContentTypeCharset(std::string_view contentType);

// The encoding the XML declaration at the start of the bytes names, when the
// declaration can be read as ASCII; empty when there is none.
std::string DeclaredXmlEncoding(std::string_view bytes);

// The body as UTF-8: a byte-order mark (UTF-8, UTF-16 little- or big-endian)
// says the encoding; else a UTF-16 charset; else bytes that are valid UTF-8
// stand as they are; else the charset named (ISO-8859-1 and US-ASCII read as
// Windows-1252, as browsers read them); else (UTF-8 named, none, or one that
// does not read) each valid UTF-8 sequence as it is and each other byte as
// Windows-1252.
std::string AnswerText(std::string_view body, std::string_view charset);

// An XML answer's body as UTF-8: as AnswerText with the charset of the
// Content-Type; without one, or with one no converter knows ("None"), the
// UTF-16 of a document that begins "<?" in it, else the encoding its
// declaration names. Parse the result with xml::ParseDecoded, which sets the
// declaration's encoding aside.
std::string AnswerXmlText(std::string_view body, std::string_view contentType);

namespace xml {
// The document of an XML answer: its body read by AnswerXmlText, then parsed.
DocPtr ParseAnswer(std::string_view body, std::string_view contentType, std::string* error = nullptr);
}  // namespace xml

}  // namespace xqel
