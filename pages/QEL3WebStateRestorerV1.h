// QEL3WebStateRestorerV1: brings a page back from a state saved in the
// session (the request of the page that sent the user elsewhere), or calls a
// default page when there is none.
#pragma once

#include <string>

void QEL3WebStateRestorerV1_XML_Execute(const std::string& request, std::string& answer);
