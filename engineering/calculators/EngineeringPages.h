// The engineering tools' page services: the friction table
// (QEL3WebEngineeringFriction), the mass calculator
// (QEL3WebEngineeringMas) and the overview of the tools
// (QEL3WebEngineeringOverviewV1).
#pragma once

#include <string>

void QEL3WebEngineeringFriction_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebEngineeringMas_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebEngineeringOverviewV1_XML_Execute(const std::string& request, std::string& answer);
