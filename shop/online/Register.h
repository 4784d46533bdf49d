// Registers the services of the online shop platform with the dispatcher's
// entry table: the add-to-basket page, the basket count, the online price
// and the basket builder.
#pragma once

void RegisterShopOnlineServices();
