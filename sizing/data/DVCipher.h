// The stored form of the enciphered numeric columns of the sizing tables: the
// framework's value cipher (framework/ValueCipher.h) under the setting
// xDimvaloCryptKey of DVCryptDBV1.
#pragma once

#include <string>
#include <string_view>

#include "framework/ValueCipher.h"

namespace xqel::sizing {

class TDVCipher : public TxQELValueCipher {
 public:
  // Throws ExQELError for an empty key.
  explicit TDVCipher(std::string_view key)
      : TxQELValueCipher(key, "the enciphered sizing columns (xDimvaloCryptKey)") {}
};

// The key of the enciphered columns from the settings of DVCryptDBV1 (empty
// when none is set).
std::string CryptKeySetting();

}  // namespace xqel::sizing
