// QEL3DatNodeIdTypesV1: the part types stored per tree node and subset, with
// the names of their target nodes, as XML elements and as one JSON text
// (the quick links of the list view).
#pragma once

#include <string>

void QEL3DatNodeIdTypesV1_XML_Execute(const std::string& request, std::string& answer);
