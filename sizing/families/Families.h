// The sizing logic services of single-acting cylinders and rotary drives,
// reached by name through the routing services and the dispatcher.
#pragma once

#include <string>

void DVLSSimulation_XML_Execute(const std::string& request, std::string& answer);
void DVLRSimulation_XML_Execute(const std::string& request, std::string& answer);
void DVLSCValues_XML_Execute(const std::string& request, std::string& answer);
void DVLSCylLimits_XML_Execute(const std::string& request, std::string& answer);
void DVLRCylLimits_XML_Execute(const std::string& request, std::string& answer);
void DVLSSysParameter_XML_Execute(const std::string& request, std::string& answer);
void DVLRSysParameter_XML_Execute(const std::string& request, std::string& answer);
void DVLSCylinder_XML_Execute(const std::string& request, std::string& answer);
void DVLRCylinder_XML_Execute(const std::string& request, std::string& answer);
void DVLSMainControl_XML_Execute(const std::string& request, std::string& answer);
void DVLRMainControl_XML_Execute(const std::string& request, std::string& answer);

// Registers all of them (and nothing else).
void RegisterSizingFamilyServices();
