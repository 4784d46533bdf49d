// QEL3DatAccRecV1 and QEL3DatAccPreSetV1: the accessory rules of a product
// for its configuration. The first answers the accessory part numbers that the
// holding rules name (left out for the configured product), the second the
// name/value presets per accessory of a list.
#pragma once

#include <string>

void QEL3DatAccRecV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatAccPreSetV1_XML_Execute(const std::string& request, std::string& answer);
