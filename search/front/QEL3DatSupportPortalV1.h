// QEL3DatSupportPortalV1: searches the maker's support portal for documents
// about a part or a node through the portal's SOAP search service and
// answers them grouped, as XML or as JSON for browser script.
#pragma once

#include <string>
#include <vector>

void QEL3DatSupportPortalV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::search {

// The preferred order of a group's document types: pass k = n-1 .. 1 swaps
// neighbours i, i+1 (i < k) whenever the type at i is not preferred.
void OrderDocTypes(std::vector<std::string>& typeIds, const std::vector<std::string>& preferred);

}  // namespace xqel::search
