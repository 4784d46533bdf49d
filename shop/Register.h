// Registers the basket store, its database services and the price and
// delivery services with the dispatcher's entry table.
#pragma once

void RegisterShopServices();
