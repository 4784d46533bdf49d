/*
 * Reads the stored users and compares their names in code, because UserNamesCollide and not plain
 * SQL equality decides when two names are one.
 */
#include "kernel/UserNameTaken.h"

#include "framework/Data.h"
#include "support/UserNames.h"

namespace xqel::users {

bool UserNameTaken(const TxQELDataConnection& kernel, const std::string& name, const std::string& exceptUserId,
                   const std::string* exceptStoredName) {
  TxQELCustomDataSet users;
  xqel::Query(kernel, "SELECT USERID_, USERNAME_ FROM U_USER", {}, users);
  for (const auto& row : users.Rows()) {
    const std::string id = row[0].AsString(), stored = row[1].AsString();
    if (!exceptUserId.empty() && id == exceptUserId) continue;
    // A pointer, so that an empty stored name can be excepted as well.
    if (exceptStoredName && stored == *exceptStoredName) continue;
    if (xqel::UserNamesCollide(name, stored)) return true;
  }
  return false;
}

}  // namespace xqel::users
