/*
 * Turns a plain password into a salted PBKDF2 text and checks a candidate against such a text.
 * Checking derives the hash again with the salt and iteration count read out of the stored text,
 * then compares the two results.
 */
#include "framework/Password.h"

#include <nettle/pbkdf2.h>

#include <vector>

#include "framework/Clock.h"
#include "framework/Digest.h"
#include "framework/Text.h"

namespace {

// Written into each new stored text. Verifying uses the count found there, so changing this keeps
// older texts usable.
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

// Gathers differences over the whole length instead of stopping at the first, so the time taken
// does not tell where the texts part.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace


std::string xQELPassword_Crypt(std::string_view text, bool encrypt, bool) {
  if (!encrypt) return {};
  // The empty password is stored as none: checking it needs no derivation.
  if (text.empty()) return {};
  std::string salt(kSaltBytes, '\0');
  xqel::GetRandom().Fill(salt.data(), salt.size());
  // Four parts set apart by "$": the scheme, the count, 32 hex digits of salt and 64 of hash.
  return std::string(kPrefix) + std::to_string(kIterations) + "$" + xqel::HexLower(salt) + "$" +
         xqel::HexLower(Derive(text, salt, kIterations));
}

bool xQELPassword_IsStoredForm(std::string_view text) {
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  auto parts = xqel::Split(text.substr(kPrefix.size()), "$");
  return parts.size() == 3 && xqel::StrToInt(parts[0]).has_value() && !JHexStrPureToWStr(parts[1]).empty() &&
         JHexStrPureToWStr(parts[2]).size() == kHashBytes;
}

bool xQELPassword_Verify(std::string_view plain, std::string_view stored) {
  if (stored.empty()) return plain.empty();
  if (stored == xQELPassword_NoLogin) return false;
  if (!xQELPassword_IsStoredForm(stored)) return false;
  auto parts = xqel::Split(stored.substr(kPrefix.size()), "$");
  long long iterations = xqel::StrToIntDef(parts[0], 0);
  // Bounds the work a stored text can demand and keeps the cast to unsigned in range.
  if (iterations < 1 || iterations > 10000000) return false;
  std::string salt = JHexStrPureToWStr(parts[1]);
  std::string expected = JHexStrPureToWStr(parts[2]);
  return ConstantTimeEquals(Derive(plain, salt, static_cast<unsigned>(iterations)), expected);
}
