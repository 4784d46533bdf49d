// QEL3WebDirectSearchV1: the page that shows the product grid window for the
// request's units. The window opens as a window of its own beside the
// browser (the browser's page cannot host a window of this process).
#pragma once

#include <string>

void QEL3WebDirectSearchV1_XML_Execute(const std::string& request, std::string& answer);
