// QEL3WebCMSV1: the menus of the content-management system for the catalogue
// frame (top, left, bottom, quick search, shop), made from the user's menu
// file with the server's style sheet, and the marketing scripts; fetched from
// the content-management server and kept in the caches, or, with the server
// type "Static", made from files of the installation.
#pragma once

#include <string>

void QEL3WebCMSV1_XML_Execute(const std::string& request, std::string& answer);
