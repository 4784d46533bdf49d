// The blob server: part photos, symbols, sketches and documents by group,
// key and theme, as file paths below the web data folder or copied into a
// caller's stream (from single files or packed blob files).
#pragma once

#include <string>

void QEL3BlobServerV1_XML_Execute(const std::string& request, std::string& answer);
