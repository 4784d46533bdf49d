// QEL3DBCadenasV1: the database service of CAD availability. For one part or
// a list of parts it answers their variable-stroke data (X_STROKE) or the
// parameters under which the CAD part library publishes them (FTPURL).
#pragma once

#include <string>
#include <vector>

void QEL3DBCadenasV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::cad {
// A comma-separated list in which blanks separate too, except inside double
// quotes (a doubled quote inside stands for one).
std::vector<std::string> SplitCommaText(const std::string& text);
}  // namespace xqel::cad
