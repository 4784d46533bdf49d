// Registers the basket print with the dispatcher's entry table.
#pragma once

void RegisterShopPrintServices();
