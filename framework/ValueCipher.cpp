/*
 * Turns a double into one Blowfish block written as hex, and back. The constructor reduces a key
 * of whatever length to its 20-byte SHA-1 digest, and each call builds a fresh cipher context from
 * that digest, so the const methods share no changing state. Every failure is raised as
 * ExQELError.
 */
#include "framework/ValueCipher.h"

#include <nettle/blowfish.h>
#include <nettle/sha1.h>

#include <cstdint>
#include <cstring>

#include "framework/Service.h"

namespace xqel {

namespace {

blowfish_ctx MakeContext(const unsigned char* key, const std::string& keyName) {
  blowfish_ctx ctx{};
  // Nettle returns 0 for a weak key.
  if (!blowfish_set_key(&ctx, SHA1_DIGEST_SIZE, key))
    throw ExQELError(500, "The key of " + keyName + " is a weak Blowfish key");
  return ctx;
}

}  // namespace

TxQELValueCipher::TxQELValueCipher(std::string_view key, std::string_view keyName) : keyName_(keyName) {
  if (key.empty()) throw ExQELError(500, "No key is set for " + keyName_);
  sha1_ctx sha;
  sha1_init(&sha);
  sha1_update(&sha, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
  sha1_digest(&sha, sizeof key_, key_);
}

std::string TxQELValueCipher::EncodeDouble(double value) const {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  std::uint8_t block[8];
  // Shifting fixes the byte order whatever the machine's: 1.0 has the bits 3FF0000000000000 and
  // gives 00 00 00 00 00 00 F0 3F.
  for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  blowfish_ctx ctx = MakeContext(key_, keyName_);
  blowfish_encrypt(&ctx, 8, block, block);
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (auto b : block) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

double TxQELValueCipher::DecodeDouble(std::string_view text) const {
  auto nibble = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw ExQELError(500, "Not an enciphered number: " + std::string(text));
  };
  // The length is tested first because the loop below reads text[0] to text[15] unchecked.
  if (text.size() != 16) throw ExQELError(500, "Not an enciphered number: " + std::string(text));
  std::uint8_t block[8];
  // The high digit comes first, as EncodeDouble writes it: "3F" gives 3 * 16 + 15 = 63.
  for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(nibble(text[2 * i]) * 16 + nibble(text[2 * i + 1]));
  blowfish_ctx ctx = MakeContext(key_, keyName_);
  blowfish_decrypt(&ctx, 8, block, block);
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(block[i]) << (8 * i);
  double value = 0;
  std::memcpy(&value, &bits, 8);
  return value;
}

}  // namespace xqel
