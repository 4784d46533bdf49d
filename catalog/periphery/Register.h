// Registers the catalog periphery's services with the dispatcher's entry table.
#pragma once

void RegisterCatalogPeripheryServices();
