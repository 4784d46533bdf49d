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

}  // namespace xqel
