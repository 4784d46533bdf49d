// What the browsing data services share: a fill callback that runs one
// prepared statement on the handed statement data set, and list splitting.
#pragma once

#include <string>
#include <vector>

#include "catalog/DBService.h"

namespace xqel::catalog {

// The fill callback of a service with one statement: handles the statement
// data set types (2 and 3) only.
TxQELFillCallback StatementCallback(const TxQELDataConnection& connection, const TxQELApplicationConnection& request,
                                    TStatement statement);

// The items of a ";"-separated text that read as whole integers, in order.
std::vector<long long> IntegerItems(const std::string& list);

}  // namespace xqel::catalog
