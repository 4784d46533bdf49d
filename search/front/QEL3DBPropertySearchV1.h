// QEL3DBPropertySearchV1: the database service of the property search. It
// turns a node, chosen feature values and a mode into statements over the
// property-search tables and answers the features still offered, the
// matching part numbers or their count, and whether the tables are there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "catalog/DBService.h"

void QEL3DBPropertySearchV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::search {

struct TPropertySearchRequest {
  std::string NodeId = "0";
  std::string FeatureNameList, FeaturePropertiesList, FeatureValueList;
  std::string SubType = "GetProps";
  std::string SubSubType = "Restricted";
  long long MaxPartNos = -1;
  std::string Language;
  bool Restricted() const;
};

// Runs one sub-select and answers the first column of its rows as text (the
// in-memory intersection of five or more filters).
using TSubSelectRunner = std::function<std::vector<std::string>(const xqel::catalog::TStatement&)>;

// The filter clause F: empty without an active filter. Every name, value,
// unit, bound and the node are bound parameters.
xqel::catalog::TStatement PropertyFilterClause(const TPropertySearchRequest& r, const TSubSelectRunner& run);

// The statement of the request's SubType for the attempt (1 or 2); an empty
// text for an unknown SubType.
xqel::catalog::TStatement PropertySearchStatement(const TPropertySearchRequest& r, int attempt,
                                                  const TSubSelectRunner& run);

// The feature's entry of a properties list ("name=d=c=u=s=lo=hi..."): the text
// after "name=" up to the next ";"; empty when there is none.
std::string FeatureEntry(const std::string& propertiesList, const std::string& name);

}  // namespace xqel::search
