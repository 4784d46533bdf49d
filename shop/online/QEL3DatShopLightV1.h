// QEL3DatShopLightV1 turns part numbers and quantities into the catalogue
// facts that a position of the online shop platform's basket needs: short
// text, quantity with three decimals, unit, CAD and detail display flags,
// configuration kind and, for parts with a variable stroke, the stroke
// limits. It answers them in the platform's vocabulary as application units.
#pragma once

#include <string>

void QEL3DatShopLightV1_XML_Execute(const std::string& request, std::string& answer);
