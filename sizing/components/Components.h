// The component selection services, reached by name through the dispatcher.
#pragma once

#include <string>

void DVLValve_XML_Execute(const std::string& request, std::string& answer);
void DVLTube_XML_Execute(const std::string& request, std::string& answer);
void DVLFitting_XML_Execute(const std::string& request, std::string& answer);
void DVLFCValve_XML_Execute(const std::string& request, std::string& answer);
void DVLAbsorber_XML_Execute(const std::string& request, std::string& answer);

// Registers all of them (and nothing else).
void RegisterSizingComponentServices();
