// QEL3DatCAMOSV1: whether and how a catalog tree node or a part can be
// configured: knowledge base, start class, configurator type, interface style
// and presets, read from the node's configurator description.
#pragma once

#include <string>

void QEL3DatCAMOSV1_XML_Execute(const std::string& request, std::string& answer);
