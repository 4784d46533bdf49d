// The stored form of the enciphered numeric columns of the sizing tables: the
// number as an IEEE-754 double (8 bytes, little-endian) enciphered as one
// Blowfish block under the SHA-1 digest of the key, written as 16 upper-case
// hex digits. The key is the setting xDimvaloCryptKey of DVCryptDBV1.
#pragma once

#include <string>
#include <string_view>

namespace xqel::sizing {

class TDVCipher {
 public:
  // Throws ExQELError for an empty key.
  explicit TDVCipher(std::string_view key);
  std::string EncodeDouble(double value) const;
  // Throws ExQELError for a text that is not 16 hex digits.
  double DecodeDouble(std::string_view text) const;

 private:
  unsigned char key_[20]{};
};

// The key of the enciphered columns from the settings of DVCryptDBV1 (empty
// when none is set).
std::string CryptKeySetting();

}  // namespace xqel::sizing
