// QEL3DatPortInfoV1: who the current user is in the maker's portal; offline
// from the user's profile. QEL3DatProfilInfoV1: profile and settings values
// in one answer.
#pragma once

#include <string>

void QEL3DatPortInfoV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatProfilInfoV1_XML_Execute(const std::string& request, std::string& answer);
