// The read side of the shop: the basket database service QEL3DBShopV1
// (basket lists and positions, formatted for the pages), the configuration
// services, the lookup database services of price classes, order addresses
// and price-database facts, and the favourites database service.
#pragma once

#include <string>
#include <string_view>

void QEL3DBShopV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatShopConfigurationV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBShopConfiguration_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBShopGetLPKV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBShopOrderAddressV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBGetCustInfoFromPriceDB_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBFavoritesV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::shop {
// An identity code is complete when, blanks removed, it has no open field "--".
bool IdentityCodeComplete(std::string_view code);
// ID1 not empty and complete, ID2 empty or complete.
bool ConfigurationIsComplete(std::string_view id1, std::string_view id2);
}  // namespace xqel::shop
