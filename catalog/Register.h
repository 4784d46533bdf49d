// Registers the catalog data services with the dispatcher's entry table.
#pragma once

void RegisterCatalogServices();
