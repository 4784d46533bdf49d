#include "pages/ListSort.h"

#include "catalog/QEL3DBPartStringsV1.h"

namespace xqel::pages {

std::string ListSortFields(const std::string& given) {
  return xqel::catalog::IsPartListSort(given) ? given : std::string("Priority;SortType");
}

// Only "up" ascends; any other way given descends, and is kept as "down" so
// the links the list writes carry one of the two.
std::string ListSortWay(const std::string& given) { return given == "up" ? given : std::string("down"); }

}  // namespace xqel::pages
