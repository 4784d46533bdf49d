// xQELLIBUIOrderDialogV1: confirms one part before it goes into a basket, a
// CAD export or the favourites. Without ShowDialog it builds its values and
// answers as if OK had been pressed.
#pragma once

#include <string>

void xQELLIBUIOrderDialogV1_XML_Execute(const std::string& request, std::string& answer);
