// QEL3WebDataSheetV1: a part's data sheet: designation, type, long texts and
// its features with their values (the offline price as the first row), as a
// page or, with writePDF, as a PDF drawn by the PDF printing service.
#pragma once

#include <string>
#include <vector>

void QEL3WebDataSheetV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::parts {

// The borders of one feature row of the printed sheet: a feature with
// several values shows its name once and is framed as one block.
struct TFeatureRowBorders {
  bool name = false;  // the name cell shows the name
  bool border = false, left = false, right = false, top = false, bottom = false;
};
std::vector<TFeatureRowBorders> FeatureRowBorders(const std::vector<std::string>& names);
}  // namespace xqel::parts
