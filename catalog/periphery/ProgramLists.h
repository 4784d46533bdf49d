// Database services that read whole lists of the catalog database:
// QEL3DBProgStringsV1 (program texts of one group, or all of them),
// QEL3DBProfileSettingsV1 (the installed languages with their names) and
// QEL3DBTrlList (tree nodes that carry a TRL key, with title and hint).
#pragma once

#include <string>

void QEL3DBProgStringsV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBProfileSettingsV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBTrlList_XML_Execute(const std::string& request, std::string& answer);
