// QEL3WebCadenasV2: the CAD download page of one part. It gathers the part's
// catalog data and the CAD data of QEL3DatCADV2, builds the query string of
// the CAD part library and writes the page model; in the XML-only mode it
// answers the CAD export its parameters. QEL3WebCadenasV1 serves the same
// page under its older name.
#pragma once

#include <string>

void QEL3WebCadenasV2_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebCadenasV1_XML_Execute(const std::string& request, std::string& answer);
