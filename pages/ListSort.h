// A part list's sort as the list pages read, keep and link it, whoever gave
// it (a request, a link of another site, a session that kept it).
#pragma once

#include <string>

namespace xqel::pages {

// Fields a part list sorts by ("PartNo", "Priority;SortType"), letter case
// aside; anything else gives the default "Priority;SortType".
std::string ListSortFields(const std::string& given);
// "up" or "down": "up" ascends, anything else given descends ("down").
std::string ListSortWay(const std::string& given);

}  // namespace xqel::pages
