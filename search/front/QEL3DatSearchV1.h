// QEL3DatSearchV1: the full-text search with short parameter names and a
// flat answer; every hit carries its title, summary and catalogue link.
#pragma once

#include <string>

void QEL3DatSearchV1_XML_Execute(const std::string& request, std::string& answer);
