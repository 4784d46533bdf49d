// The framework's cipher of single stored values (enciphered table columns):
// the number as an IEEE-754 double (8 bytes, little-endian) enciphered as one
// Blowfish block under the SHA-1 digest of the key, written as 16 upper-case
// hex digits. The key comes from the settings of the service that reads.
#pragma once

#include <string>
#include <string_view>

namespace xqel {

class TxQELValueCipher {
 public:
  // keyName names the key in messages ("the enciphered sizing columns
  // (xDimvaloCryptKey)"). Throws ExQELError for an empty key.
  TxQELValueCipher(std::string_view key, std::string_view keyName);
  std::string EncodeDouble(double value) const;
  // Throws ExQELError for a text that is not 16 hex digits.
  double DecodeDouble(std::string_view text) const;

 private:
  unsigned char key_[20]{};
  std::string keyName_;
};

}  // namespace xqel
