// QEL3DatPartInfoV1: answers a query document that lists part numbers (or
// asks for all parts) with the facts wanted per part (CAD, configurator,
// documents, accessories, data sheet, pictures, texts, type), as a response
// document of its own with one part element per part.
#pragma once

#include <string>

void QEL3DatPartInfoV1_XML_Execute(const std::string& request, std::string& answer);
