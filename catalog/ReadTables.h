// Declares the catalogue tables and columns the catalogue's pages read, so
// that the start's check of each catalogue database finds them.
#pragma once

void RegisterCatalogueReadTables();
