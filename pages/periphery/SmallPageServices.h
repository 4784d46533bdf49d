// Small page services the browser calls by URL: the group hint box
// (QEL3WebGroupHintV1), the translator page for the browser's scripts
// (QEL3WebTranslatorV1) and the browser form host (QEL3WebBrowserFormV1).
#pragma once

#include <string>

void QEL3WebGroupHintV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebTranslatorV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebBrowserFormV1_XML_Execute(const std::string& request, std::string& answer);
