// QEL3DatFaceV1: the bridge to the maker's configurator server. It sends the
// parameter document of a part (or a knowledge base and start class) and
// answers the configured product's codes, state, price, the CAD library's
// override parameters and the overview; it also answers the sales
// organisation of the offline price database.
#pragma once

#include <string>

void QEL3DatFaceV1_XML_Execute(const std::string& request, std::string& answer);
