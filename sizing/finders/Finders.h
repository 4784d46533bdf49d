// The sizing finders and lookups, reached by name through the dispatcher.
#pragma once

#include <string>

void DVDatCylPartInfo_XML_Execute(const std::string& request, std::string& answer);
void DVFindValve_XML_Execute(const std::string& request, std::string& answer);
void DVFindSilencer_XML_Execute(const std::string& request, std::string& answer);
void DVFindTubefittings_XML_Execute(const std::string& request, std::string& answer);
void DVIDToSQL_XML_Execute(const std::string& request, std::string& answer);
void DVLGetTurns_XML_Execute(const std::string& request, std::string& answer);

// Registers all of them (and nothing else).
void RegisterSizingFinderServices();
