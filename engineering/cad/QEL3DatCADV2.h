// QEL3DatCADV2: the data service behind every CAD download. For one part
// (and the ID codes of its variant) it answers the CAD formats, groups,
// servers, precalculated files and preview of the user's CAD group, the CAD
// options of the part and the user's data; it also stores the preferred
// format and group, checks configured properties against those the CAD
// models do not support, writes the CAD order log line and prepares the
// offline CAD export.
#pragma once

#include <string>

void QEL3DatCADV2_XML_Execute(const std::string& request, std::string& answer);
