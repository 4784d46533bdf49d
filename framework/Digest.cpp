/*
 * Turns bytes into hexadecimal text, either directly or after hashing them with Nettle, and turns
 * such text back into bytes. The encoders share one loop and differ only in the digit table they
 * pass.
 */
#include "framework/Digest.h"

#include <nettle/md5.h>
#include <nettle/sha2.h>

namespace {
constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // -1 lies outside the digit values 0 to 15, so the decoder can tell a bad character from the
  // digit 0.
  return -1;
}

std::string Hex(const unsigned char* data, std::size_t n, const char* digits) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    // The high half comes first: byte 0xAF gives digits[10] and digits[15], "AF" or "af" by table.
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0F]);
  }
  return out;
}
}  // namespace

std::string xQELMD5Hex(std::string_view bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof digest, digest);
  return Hex(digest, sizeof digest, kLower);
}

std::string xqel::Sha256Hex(std::string_view bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  return Hex(digest, sizeof digest, kLower);
}

std::string xqel::HexLower(std::string_view bytes) {
  return Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kLower);
}

std::string JStrToHexStrPure(std::string_view text) {
  return Hex(reinterpret_cast<const unsigned char*>(text.data()), text.size(), kUpper);
}

std::string JHexStrPureToWStr(std::string_view hex) {
  if (hex.size() % 2 != 0) return {};
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    // One bad digit discards everything decoded so far. As an empty input also gives an empty
    // text, callers can't tell the two apart.
    if (hi < 0 || lo < 0) return {};
    // "4A" gives hi = 4 and lo = 10, so 64 | 10 = 74, the letter J.
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}
