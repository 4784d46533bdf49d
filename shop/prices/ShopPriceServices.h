// The price and delivery services: prices of basket positions in minor units
// from the user price table and the wished delivery date by a fixed rule on
// the framework's clock; the price aggregator every page asks; delivery dates
// and prices from the maker's business system.
#pragma once

#include <string>

void QEL3DatShopPricingV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatShopDeliveryV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatGetPriceV2_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatDeliveryDateV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::shop {
// Drops the offline price answers kept by the price aggregator.
void ClearPriceCache();
// Drops the call slots to the business system, so that the next call makes
// them anew with the SemaphoreCount of that moment.
void ResetDeliveryDateSlots();
}  // namespace xqel::shop
