/*
 * Reads stored user prices as numbers; the constructor decides once, by making a cipher or not,
 * which way Value reads them.
 */
#include "support/UserPrices.h"

#include "framework/Settings.h"
#include "framework/Text.h"

namespace xqel {

TUserPriceColumns::TUserPriceColumns(const std::string& settingsName) {
  if (!IEquals(Trim(TxQELFile(settingsName).ReadSimple("WithEncryptedPrice", "FALSE")), "TRUE")) return;
  cipher_.emplace(TxQELFile("QEL3DatShopPricingV1").ReadSimple("EncryptedPriceKey"),
                  "the enciphered user prices (EncryptedPriceKey of QEL3DatShopPricingV1)");
}

double TUserPriceColumns::Value(const Variant& stored) const {
  if (!cipher_) return stored.IsText() ? xQELStrToExtendedS(stored.AsString(), 0) : stored.AsFloat(0);
  std::string text = Trim(stored.AsString());
  // An empty column counts as 0 and must not reach the cipher, which expects an enciphered number.
  return text.empty() ? 0 : cipher_->DecodeDouble(text);
}

}  // namespace xqel
