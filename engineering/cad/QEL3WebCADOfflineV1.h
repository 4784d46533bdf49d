// QEL3WebCADOfflineV1: the page used when CAD models come from a CAD part
// library installed on this machine. It turns the part description of the
// CAD page into the request of the library's assistant program, which the
// browser then fetches from this server's CGI runner.
#pragma once

#include <string>

void QEL3WebCADOfflineV1_XML_Execute(const std::string& request, std::string& answer);
