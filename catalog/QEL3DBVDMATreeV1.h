// QEL3DBVDMATreeV1: the database service of the catalog tree. SUBTYPE names
// the selection (one node, its parent, children, siblings, a node list),
// the description mode and the order; ADDITIONALINFO the node or node list.
#pragma once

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

}  // namespace xqel::catalog
