// QEL3WebDetailViewV1: the detail page of one catalog part: designation and
// type, group colours, texts, pictures, price where it may be shown, the
// customer part number, whether documents exist, and the switches of the
// page's buttons. Standalone or embedded in the catalogue frame.
#pragma once

#include <string>

void QEL3WebDetailViewV1_XML_Execute(const std::string& request, std::string& answer);

// The page's fixed text keys (theme PROGRAM).
extern const char* const kDetailViewTextKeys;
