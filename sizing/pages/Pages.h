// The sizing page services of the page frame, reached by name through the
// dispatcher.
#pragma once

#include <string>

void DVWebAbsorber_XML_Execute(const std::string& request, std::string& answer);
void DVWebCylConfig_XML_Execute(const std::string& request, std::string& answer);
void DVWebCylSelection_XML_Execute(const std::string& request, std::string& answer);
void DVWebFCValve_XML_Execute(const std::string& request, std::string& answer);
void DVWebFitting_XML_Execute(const std::string& request, std::string& answer);
void DVWebMainControl_XML_Execute(const std::string& request, std::string& answer);
void DVWebSimulation_XML_Execute(const std::string& request, std::string& answer);
void DVWebTube_XML_Execute(const std::string& request, std::string& answer);
void DVWebValveSelection_XML_Execute(const std::string& request, std::string& answer);

// Registers all of them (and nothing else).
void RegisterSizingPageServices();
