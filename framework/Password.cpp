#include "framework/Password.h"

#include <nettle/pbkdf2.h>
#include <nettle/sha2.h>

#include <vector>

#include "framework/Clock.h"
#include "framework/Text.h"

namespace {

constexpr unsigned kIterations = 120000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::string_view kPrefix = "pbkdf2-sha256$";

std::string Derive(std::string_view plain, std::string_view salt, unsigned iterations) {
  std::string out(kHashBytes, '\0');
  pbkdf2_hmac_sha256(plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), iterations, salt.size(),
                     reinterpret_cast<const uint8_t*>(salt.data()), out.size(), reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

namespace xqel {

std::string HexEncode(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

std::string HexDecode(std::string_view hex) {
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2) return {};
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int h = val(hex[i]), l = val(hex[i + 1]);
    if (h < 0 || l < 0) return {};
    out.push_back(static_cast<char>(h * 16 + l));
  }
  return out;
}

std::string Sha256Hex(std::string_view data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace xqel

std::string xQELPassword_Crypt(std::string_view text, bool encrypt, bool) {
  if (!encrypt) return {};
  std::string salt(kSaltBytes, '\0');
  xqel::GetRandom().Fill(salt.data(), salt.size());
  return std::string(kPrefix) + std::to_string(kIterations) + "$" + xqel::HexEncode(salt) + "$" +
         xqel::HexEncode(Derive(text, salt, kIterations));
}

bool xQELPassword_IsStoredForm(std::string_view text) {
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  auto parts = xqel::Split(text.substr(kPrefix.size()), "$");
  return parts.size() == 3 && xqel::StrToInt(parts[0]).has_value() && !xqel::HexDecode(parts[1]).empty() &&
         xqel::HexDecode(parts[2]).size() == kHashBytes;
}

bool xQELPassword_Verify(std::string_view plain, std::string_view stored) {
  if (!xQELPassword_IsStoredForm(stored)) return false;
  auto parts = xqel::Split(stored.substr(kPrefix.size()), "$");
  long long iterations = xqel::StrToIntDef(parts[0], 0);
  if (iterations < 1 || iterations > 10000000) return false;
  std::string salt = xqel::HexDecode(parts[1]);
  std::string expected = xqel::HexDecode(parts[2]);
  return ConstantTimeEquals(Derive(plain, salt, static_cast<unsigned>(iterations)), expected);
}
