// QEL3DBVDMATreeV1: the database service of the catalog tree. SUBTYPE names
// the selection (one node, its parent, children, siblings, a node list),
// the description mode and the order; ADDITIONALINFO the node or node list.
#pragma once

#include <cstddef>
#include <string>

#include "catalog/DBService.h"

void QEL3DBVDMATreeV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::catalog {

struct TTreeQuery {
  std::string subtype;         // "selection;description mode;order"
  std::string additionalInfo;  // node id, or ";"-joined node ids
  std::string language;
  std::string locale;          // empty offline
  std::string subsetId;
  int dialect = kDialectDesktop;
};

// The statement of a tree query with every request value bound.
TStatement BuildTreeStatement(const TTreeQuery& query);

// The rows the service keeps between requests, per statement and values: at
// most kTreeKeptBytes in all (keys, rows and their bookkeeping counted), a
// statement's at most kTreeKeptEntryBytes; larger ones are read each time.
inline constexpr std::size_t kTreeKeptBytes = 4u << 20;
inline constexpr std::size_t kTreeKeptEntryBytes = 64u << 10;
struct TTreeKeptSize {
  std::size_t entries = 0;
  std::size_t bytes = 0;
};
TTreeKeptSize TreeKeptSize();

}  // namespace xqel::catalog
