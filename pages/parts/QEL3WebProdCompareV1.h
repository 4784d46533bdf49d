// QEL3WebProdCompareV1: compares parts feature by feature: one row per
// feature, one column per part, rows whose values differ marked, the offline
// price on top; a single part is answered by its data sheet.
#pragma once

#include <string>

void QEL3WebProdCompareV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::parts {
// The part-number list with single separators: no leading or trailing one;
// "-1;" for no part.
std::string NormalisedPartNoList(std::string text);
}  // namespace xqel::parts
