// Digests and the hexadecimal text forms the services use for keys built
// from texts (for example the MD5 of a node name that pages cache by).
#pragma once

#include <string>
#include <string_view>

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
std::string xQELMD5Hex(std::string_view bytes);
// The UTF-8 bytes of a text as upper-case hexadecimal digits, two per byte.
std::string JStrToHexStrPure(std::string_view text);
// The inverse; an odd length or a non-hexadecimal digit gives an empty text.
std::string JHexStrPureToWStr(std::string_view hex);

namespace xqel {
// The bytes as lower-case hexadecimal digits, two per byte.
std::string HexLower(std::string_view bytes);
// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
}  // namespace xqel
