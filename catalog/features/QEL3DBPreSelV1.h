// QEL3DBPreSelV1: the pre-selector's database service. WantedOperation picks
// one of its statements (the pre-selectors under a node, features and values,
// units, part nodes, node texts, knowledge rules, the lists that drive the
// generation of every script). A failed statement is not raised: its message
// is left in the process-wide value "QEL3DBPreSelV1-Error" + thread id, which
// the calling page reads after each fill.
#pragma once

#include <string>
#include <string_view>

#include "catalog/DBService.h"

void QEL3DBPreSelV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::catalog {

struct TPreSelQuery {
  std::string operation;
  std::string nodeId;        // already resolved to its level-2 ancestor
  std::string language;      // never empty (the request's language by default)
  std::string subset;        // never empty (the profile's subset by default)
  std::string psid;
  std::string nodeIdList;    // comma-separated node ids
  std::string featureValueTable = "X_FEATUREVALUES";
  bool generateAllJS = false;
  bool online = false;       // online with or without portal; else offline
  bool hasPSParts = false;   // the normal database holds X_PSPARTS
  // Schemas of the attached pre-selector and normal databases; empty: the
  // service's own database.
  std::string psSchema, normalSchema;
  int dialect = kDialectDesktop;
};

// Whether a table lies in the pre-selector database: the "X_PS" tables but
// X_PSPARTNOTREENODE and X_PSPARTS, in any case.
bool IsPreSelectorTable(std::string_view table);

// The statement of an operation with every request value bound, each table
// in the schema of its database; throws for an unknown operation.
TStatement BuildPreSelStatement(const TPreSelQuery& query);

// The name of the error value of the calling thread.
std::string PreSelErrorName();

}  // namespace xqel::catalog
