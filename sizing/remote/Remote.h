// The remote calculation services, reached by name through the dispatcher.
#pragma once

#include <string>

void DVLRWQuaro_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatQuaroQueryProxy_XML_Execute(const std::string& request, std::string& answer);
void DVWebCategory_XML_Execute(const std::string& request, std::string& answer);

// Registers all of them (and nothing else).
void RegisterSizingRemoteServices();
