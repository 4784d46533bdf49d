// QEL3WebGwtAppV2: the host page of a web-client app: the app to start with
// the user's number, language and unit settings, the shop switches and an
// echo of the request's parameters.
#pragma once

#include <string>

void QEL3WebGwtAppV2_XML_Execute(const std::string& request, std::string& answer);
