// QEL3WebMainV1: the frame of the catalogue's main screen: the tree, the list
// view and the favourites rendered into one answer, with the strip around
// them (role, basket link, content-management menus, switches, page texts).
#pragma once

#include <string>

void QEL3WebMainV1_XML_Execute(const std::string& request, std::string& answer);
