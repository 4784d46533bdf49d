// QEL3DatGroupCodesV1: the normal and special group codes of parts and the
// display texts and colours of the codes; offline from the user's group-code
// database, online from the catalog for the user's group id. In-process
// callers pass string lists by handle and get them filled in place.
#pragma once

#include <string>

void QEL3DatGroupCodesV1_XML_Execute(const std::string& request, std::string& answer);
