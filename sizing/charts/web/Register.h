// The diagram page and the parts list page, by name.
#pragma once

#include <string>

void DVWebDiagram_XML_Execute(const std::string& request, std::string& answer);
void DVWebPartsList_XML_Execute(const std::string& request, std::string& answer);

void RegisterSizingChartServices();
