// The number of parts the product lists show below each tree node: the
// parts of the node and of every node under it that a list shows (the
// node statement's joins: the user's subset, a row in the priority list, a
// designation in the language), each part once. The tree and the child-group
// tiles say these numbers, so a count is always the count of its list, where
// the catalogue's stored counts may count parts no list shows.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

class TxQELDataConnection;

namespace xqel::catalog {

using TListedPartCounts = std::unordered_map<long long, long long>;  // node id -> parts

// Read in one pass over the catalogue and kept per catalogue file, language,
// subset and priority list until a table it reads changes; a node without
// listed parts has no entry.
std::shared_ptr<const TListedPartCounts> ListedPartCounts(const TxQELDataConnection& catalogue,
                                                          const std::string& language, const std::string& subsetId,
                                                          const std::string& priorityId);

}  // namespace xqel::catalog
