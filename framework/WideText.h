// Wide (UTF-16) text at the borders where the other program expects it: the
// silent browser call exchanges its texts as UTF-16 little-endian characters.
#pragma once

#include <string>
#include <string_view>

namespace xqel {

// UTF-8 to UTF-16; a byte that is no part of valid UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// The characters as little-endian byte pairs, and back (an odd last byte is
// dropped).
std::string Utf16ToLEBytes(std::u16string_view text);
std::u16string LEBytesToUtf16(std::string_view bytes);

// A text file or pasted text read as this program's own files are written
// (the basket and favourites exports): a byte-order mark says the encoding
// (UTF-8, UTF-16 little- or big-endian); without one (and after a UTF-8 mark)
// each well-formed UTF-8 sequence is read as UTF-8 and each other byte as
// Windows-1252 ("ANSI"), so a text of both keeps every UTF-8 character and an
// ANSI file reads as ANSI. The result is valid UTF-8 without the mark; a zero
// byte stays (the caller says what it makes of it). Every import reads its
// text through here (framework/Text.cpp).
std::string DecodeTextBytes(std::string_view bytes);

}  // namespace xqel
