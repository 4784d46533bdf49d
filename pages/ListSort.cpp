#include "pages/ListSort.h"

#include "catalog/QEL3DBPartStringsV1.h"

namespace xqel::pages {

std::string ListSortFields(const std::string& given) {
  return xqel::catalog::IsPartListSort(given) ? given : std::string("Priority;SortType");
}

std::string ListSortWay(const std::string& given) { return given == "down" ? given : std::string("up"); }

}  // namespace xqel::pages
