// QEL3DatAccessoriesV1: the accessory tree of one part: a group per caption of
// the part's interfaces with the accessories that fit them, and the group of
// recommended accessories (without those the rules leave out for the
// configured product), answered as JSON, flat text or XML.
#pragma once

#include <string>

void QEL3DatAccessoriesV1_XML_Execute(const std::string& request, std::string& answer);
