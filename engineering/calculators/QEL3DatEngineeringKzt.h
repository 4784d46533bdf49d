// QEL3DatEngineeringKzt: the shock-absorber calculator. It reads the load
// (linear or rotary, three variants each), checks the inputs the variant
// needs, evaluates every shock absorber of the user's catalogue subset and
// answers the suitable ones, best first, or why none fits.
#pragma once

#include <string>

void QEL3DatEngineeringKzt_XML_Execute(const std::string& request, std::string& answer);
