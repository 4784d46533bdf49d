// xQELLIBUIShopV1: the basket window. The user picks one of the stored
// baskets and sees its positions; OK hands the positions back.
#pragma once

#include <string>

void xQELLIBUIShopV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::windows {
// The registry key of the basket window's form (panel height, grid layouts).
std::string BasketWindowRegistryKey();
}  // namespace xqel::windows
