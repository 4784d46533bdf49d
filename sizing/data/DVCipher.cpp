/*
 * Supplies the cipher key text, asking the settings at each call.
 */
#include "sizing/data/DVCipher.h"

#include "framework/Settings.h"

namespace xqel::sizing {

std::string CryptKeySetting() { return TxQELFile("DVCryptDBV1").ReadSimple("xDimvaloCryptKey"); }

}  // namespace xqel::sizing
