// QEL3DatEngineeringRqmV2: separator sizing. For the separator types the
// request names by part number it answers one SeperatorRow each, with the
// load factors in percent, stroke, stroke force and cycle time; the types
// that pass come first.
#pragma once

#include <string>

void QEL3DatEngineeringRqmV2_XML_Execute(const std::string& request, std::string& answer);
