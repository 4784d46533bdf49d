// QEL3WebUserV1: the page of the user and profile administration: a menu of
// four actions and for each a view served by QEL3UserV1. Edits posted from a
// view are applied before the view is read again. Administrators only.
#pragma once

#include <string>
#include <vector>

void QEL3WebUserV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::users {
// The names text of a combined profile: up to four names joined by ", ",
// with "..." when four or more were collected.
std::string CombinedNames(const std::vector<std::string>& names);
}  // namespace xqel::users
