#include "catalog/ListedPartCounts.h"

#include <unordered_set>
#include <vector>

#include "catalog/DBService.h"
#include "framework/Data.h"
#include "framework/TableCache.h"
#include "framework/Text.h"

namespace xqel::catalog {

namespace {

using TKept = std::shared_ptr<const TListedPartCounts>;

TableCache<TKept>& Kept() {
  // A few languages times subsets times priority lists.
  static TableCache<TKept> cache(16);
  return cache;
}

std::uint64_t Generation(const std::string& file) {
  return TableGeneration(file, {"X_TREENODES", "X_PARTNOTREENODE", "X_PARTS", "X_PARTNOXYNO", "X_PARTNOSUBSET",
                               "X_PARTNOPRIORITY", "X_PRODUCTSTRINGS"});
}

TKept Count(const TxQELDataConnection& catalogue, const std::string& language, const std::string& subsetId,
            const std::string& priorityId) {
  std::unordered_map<long long, long long> parentOf;
  TxQELCustomDataSet tree;
  Query(catalogue, "SELECT NODEID_, PARENTID_ FROM X_TREENODES", {}, tree);
  for (tree.First(); !tree.Eof(); tree.Next())
    if (!tree.Field(1).IsNull()) parentOf[tree.Field(0).AsInteger()] = tree.Field(1).AsInteger();

  // The (part, node) pairs of the lists, a part's pairs one after another.
  // The parts come first and every table is read by their keys (CROSS JOIN
  // keeps the written order), whatever statistics the catalogue carries.
  TxQELCustomDataSet pairs;
  Query(catalogue,
        "SELECT P2T.PARTNO_, P2T.NODEID_ FROM X_PARTNOTREENODE P2T "
        "CROSS JOIN X_PARTS P ON (P2T.PARTNO_=P.PARTNO_) "
        "CROSS JOIN X_PARTNOXYNO P2X ON (P2T.PARTNO_=P2X.PARTNO_ AND P2X.THEME_='BNN') "
        "CROSS JOIN X_PARTNOSUBSET PSS ON (P2T.PARTNO_=PSS.PARTNO_ AND PSS.SUBSETID_=?) "
        "CROSS JOIN X_PARTNOPRIORITY P2P ON (P2T.PARTNO_=P2P.PARTNO_ AND P2P.PRIORITYID_=?) "
        "CROSS JOIN X_PRODUCTSTRINGS PS ON (P2X.XYNO_=PS.XYNO_ AND PS.THEME_='BNN' AND PS.LNGID_=?) "
        "ORDER BY P2T.PARTNO_",
        {NodeIdValue(subsetId), NodeIdValue(priorityId), Variant(language)}, pairs);

  auto counts = std::make_shared<TListedPartCounts>();
  std::unordered_set<long long> counted;  // the nodes the current part counts in
  std::string part;
  for (pairs.First(); !pairs.Eof(); pairs.Next()) {
    const std::string& no = pairs.Field(0).AsString();
    if (!IEquals(no, part)) {
      part = no;
      counted.clear();
    }
    // The node and every node above it, each once for the part; a loop in
    // the tree ends where it comes round.
    for (long long node = pairs.Field(1).AsInteger(); counted.insert(node).second;) {
      ++(*counts)[node];
      auto up = parentOf.find(node);
      if (up == parentOf.end()) break;
      node = up->second;
    }
  }
  return counts;
}

}  // namespace

std::shared_ptr<const TListedPartCounts> ListedPartCounts(const TxQELDataConnection& catalogue,
                                                          const std::string& language, const std::string& subsetId,
                                                          const std::string& priorityId) {
  const std::string file = catalogue.DatabaseFile();
  const std::uint64_t generation = Generation(file);
  const std::string key = file + '\x1f' + AsciiUpper(language) + '\x1f' + subsetId + '\x1f' + priorityId;
  TKept counts;
  if (Kept().Find(key, generation, counts)) return counts;
  counts = Count(catalogue, language, subsetId, priorityId);
  Kept().Keep(key, generation, counts);
  return counts;
}

}  // namespace xqel::catalog
