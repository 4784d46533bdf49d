// The drive-selection services, reached by name through the dispatcher.
#pragma once

#include <string>

void DVLDCylLimits_XML_Execute(const std::string& request, std::string& answer);
void DVLDCylinder_XML_Execute(const std::string& request, std::string& answer);
void DVLGCylinder_XML_Execute(const std::string& request, std::string& answer);
void DVLCylConfig_XML_Execute(const std::string& request, std::string& answer);
void DVLDSysparameter_XML_Execute(const std::string& request, std::string& answer);
void DVLGMainControl_XML_Execute(const std::string& request, std::string& answer);
void DVWebSysParameter_XML_Execute(const std::string& request, std::string& answer);

// Registers all of them (and nothing else).
void RegisterSizingSelectionServices();
