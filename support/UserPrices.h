// The price columns VK_ and XVK_ of the user price table U_PROPR: numbers, or
// (when the reading service's setting WithEncryptedPrice is "TRUE", any case)
// values enciphered with the framework's value cipher under the key
// EncryptedPriceKey of the settings "QEL3DatShopPricingV1".
#pragma once

#include <optional>
#include <string>

#include "framework/Data.h"
#include "framework/ValueCipher.h"

namespace xqel {

class TUserPriceColumns {
 public:
  // settingsName: the settings of the reading service, which say whether the
  // columns are enciphered. Throws ExQELError when they are and no key is set.
  explicit TUserPriceColumns(const std::string& settingsName);
  bool Encrypted() const { return cipher_.has_value(); }
  // The column's number (0 for an empty one). An enciphered value that is no
  // enciphered number throws ExQELError rather than pass as a price.
  double Value(const Variant& stored) const;

 private:
  std::optional<TxQELValueCipher> cipher_;
};

}  // namespace xqel
