// QEL3DatShopV1: the basket store. The only writer of baskets (headers in
// U_WEBSHOP_PROPERTIES, positions in U_WEBSHOP) and of the customer part
// numbers in U_PROKT; one command per request, named by WantedOperation.
// Also the small helpers the other shop services share.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "support/ShopClients.h"

void QEL3DatShopV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::shop {

// Stored Booleans: "X" for true, an empty text for false; reading also takes
// the service Boolean texts ("-1", "1", "true").
inline std::string BoolToDBBool(bool b) { return b ? "X" : ""; }
bool DBBoolToBool(std::string_view text);

// A temporary basket's id begins with "T" (an empty id counts as temporary).
bool IsTemporaryShopID(std::string_view id);
// A new 33-character basket id; a stored basket's never begins with "T".
std::string NewShopID(bool temporary);

// The largest quantity of a position: the price and delivery services count
// quantities in 32 bits, so a larger one would be priced as another number.
inline constexpr long long kMaxQuantity = kMaxBasketQuantity;
// A whole number above kMaxQuantity, also one too long for 64 bits.
bool QuantityTooLarge(std::string_view text);

// The bounds a basket keeps unless its settings say otherwise: positions per
// basket and lines of one pasted or imported list.
inline constexpr long long kDefaultMaxPositions = 1000;
inline constexpr long long kDefaultMaxLines = 1000;
// The text keys of the store's refusals (answer unit "Refused").
inline constexpr const char* kRefusedTooManyPositions = "~Shop_ErrorTooManyPositions";
inline constexpr const char* kRefusedTooManyLines = "~Shop_ErrorTooManyLines";
inline constexpr const char* kRefusedQuantityTooLarge = "~Shop_ErrorQuantityTooLarge";

// The local date and time of the framework's clock: YYYYMMDD and HHMMSS.
std::string TodayText(int addDays = 0);
std::string NowTimeText();

// The browser program's notices after basket changes: whether it runs, and
// the post of a message with its text. Without a sink no notice is sent.
struct TBasketNoticeSink {
  std::function<bool()> BrowserIsRunning;
  std::function<void(const std::string& message, const std::string& text)> Post;
};
void SetBasketNoticeSink(TBasketNoticeSink sink);

// A database alias chosen by a profile value: used only when it is one of the
// installation's configured aliases (xQELDataConnections), so that a profile
// can never make the server open a file of its choosing. The modifier
// "old-->new" may switch to the configured alias whose file name is new.
// Answers the alias to use (fallback when the choice is not configured).
std::string ConfiguredPriceAlias(const std::string& alias, const std::string& modifier, const std::string& fallback);

}  // namespace xqel::shop
