// The user's own profile pages: QEL3WebProfileSettingsV1 (country and
// language, separators, units, addresses, customer number) and
// QEL3WebShowProfileTxtV1 (one long text of the profile with its title).
#pragma once

#include <string>

void QEL3WebProfileSettingsV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebShowProfileTxtV1_XML_Execute(const std::string& request, std::string& answer);
