// The catalog's search engines: which indexes, data sources, groups, filters
// and sort columns an engine built from the catalog database holds, and the
// configuration file that weighs them.
#pragma once

#include <string>
#include <vector>

namespace xqel::ftibuild {

struct TCatalogEngineOptions {
  std::string database;  // the catalog database (SQLite)
  std::string language;  // LNGID_ of the texts to index ("DE", "ENGB")
  std::string stemmer;   // stemming language ("german"); empty: none
  std::string key;       // engine key, the request language it serves
  std::string ftiRoot;   // the folder that receives config/ and data/
};

struct TCatalogEngineStats {
  std::size_t documents = 0;
  std::size_t parts = 0;
  std::size_t nodes = 0;
  // Part numbers the engine refused: not a whole number of one to eight
  // digits without a leading zero (docs/maker.md). No page could show them.
  std::vector<std::string> refusedPartNos;
};

// Reads the catalog and writes the engine's files and config/config.xml.
// Raises on a database or file error.
TCatalogEngineStats BuildCatalogEngine(const TCatalogEngineOptions& options);

// The config.xml every catalog engine shares.
std::string CatalogConfigXml();

}  // namespace xqel::ftibuild
