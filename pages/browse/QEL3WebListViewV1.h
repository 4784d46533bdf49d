// QEL3WebListViewV1: the right-hand part of the catalogue screen. For a node
// with children it shows the child groups as tiles; for a leaf node and for
// lists of parts a sorted page of product rows with their themes, pictures,
// customer numbers and prices. Standalone or embedded in the main frame.
#pragma once

#include <string>

void QEL3WebListViewV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::pages {

// Paging of the product rows: the page size from MaxView (0 or no number
// gives 20) capped by MaxParts (a cap of 0 or less is none), so that a page
// never has zero rows.
long long ListPageSize(const std::string& maxView, long long maxParts);
// The page asked for by ViewPart (1 when it is no number), at most the last
// page whose first row (page - 1) * pageSize a number can hold, so that a
// huge page shows the last page rather than one wrapped round to the start.
long long ListPage(const std::string& viewPart, long long pageSize);
// PartStringSortDirection: ";ASC" for the default sort, else "ASC" for "up"
// and "DESC" for anything else.
std::string ListSortDirection(const std::string& sortBy, const std::string& sortDirection);

}  // namespace xqel::pages
