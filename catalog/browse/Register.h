#pragma once

// Puts the browsing data services into the dispatcher's table.
void RegisterCatalogBrowseServices();
