// QEL3DBPartInfoV1: which themes a list of parts and a list of tree nodes
// carry (CAD model, keyed themes, data sheet, variable stroke, accessories,
// documents), as rows PartNo, NodeId, Theme, XyNo.
#pragma once

#include <string>
#include <vector>

#include "catalog/DBService.h"

void QEL3DBPartInfoV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::catalog {

struct TPartInfoQuery {
  std::vector<std::string> partNos;  // already cleaned and cut
  std::vector<std::string> nodeIds;
  std::string themes;                // upper case; "ALL" after the CADENAS mark
  bool cadenasMark = false;
  bool cadForbidden = false;
  std::vector<std::string> partsWithDocs;
};

// The union of one select per requested theme, every value bound.
TStatement BuildPartInfoStatement(const TPartInfoQuery& query);

}  // namespace xqel::catalog
