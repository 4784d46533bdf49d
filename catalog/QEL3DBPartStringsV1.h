// QEL3DBPartStringsV1: turns part numbers into what the pages show of them.
// With PartTheme it answers one value or list of values (existence, type,
// packing unit, unit text, button key, a product text); without it, the
// sorted and optionally paged rows of a part list for a list of part numbers
// or for the parts under a tree node, coloured by their group codes.
#pragma once

#include <string>
#include <string_view>

void QEL3DBPartStringsV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::catalog {
// Whether a list's sort ("Priority;SortType", "PartNo": fields joined by ";")
// names only fields a part list is sorted by, letter case aside.
bool IsPartListSort(std::string_view fields);
}  // namespace xqel::catalog
