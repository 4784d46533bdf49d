// Whether a name may be stored for a user: the doors that store a user's
// name (the registration, the settings change, the user administration's
// add and rename) ask it in the write transaction that stores the name, so
// two programs on one user folder storing one name at once find it free once.
#pragma once

#include <string>

class TxQELDataConnection;

namespace xqel::users {

// Whether a user other than the one being stored holds a name that is one
// with name as the doors judge names (support/UserNames.h,
// UserNamesCollide): the user exceptUserId and every row whose stored name is
// exactly exceptStoredName are the one being stored. Read on the kernel's
// database connection, which the caller's transaction holds.
bool UserNameTaken(const TxQELDataConnection& kernel, const std::string& name, const std::string& exceptUserId = {},
                   const std::string* exceptStoredName = nullptr);

}  // namespace xqel::users
