// The sizing logic services, reached by name through the dispatcher.
#pragma once

#include <string>

void DVLCylinder_XML_Execute(const std::string& request, std::string& answer);
void DVLMainControl_XML_Execute(const std::string& request, std::string& answer);
void DVLSimulation_XML_Execute(const std::string& request, std::string& answer);
void DVLSysparameter_XML_Execute(const std::string& request, std::string& answer);
void DVLDSimulation_XML_Execute(const std::string& request, std::string& answer);
void DVTheoryValues_XML_Execute(const std::string& request, std::string& answer);
void DVLDMainControl_XML_Execute(const std::string& request, std::string& answer);

// Registers all of them (and nothing else).
void RegisterSizingLogicServices();
