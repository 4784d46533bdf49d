// Five small catalog lookups: the parts of the user's subset
// (QEL3DatCatalogV1), the node of an external id (QEL3DatExtId), the nodes of
// a list inside a branch (QEL3DatBrancheFilterV1), TRL codes and their nodes
// (QEL3DatTrlLookupV1) and the preferred features of parts
// (QEL3DatTopFeaturesV1).
#pragma once

#include <string>

void QEL3DatCatalogV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatExtId_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatBrancheFilterV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatTrlLookupV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatTopFeaturesV1_XML_Execute(const std::string& request, std::string& answer);
