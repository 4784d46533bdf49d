// The offline price and delivery services of basket positions: prices in
// minor units from the user price table, and the wished delivery date by
// a fixed rule on the framework's clock.
#pragma once

#include <string>

void QEL3DatShopPricingV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatShopDeliveryV1_XML_Execute(const std::string& request, std::string& answer);
