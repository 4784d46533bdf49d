// QEL3WebFavoritesV1: the favourites area of the catalogue pages: the tree
// nodes that hold the user's favourites with their part counts, grouped under
// the deepest shared ancestor down to the second tree level; as XML for the
// composite pages or as JSON with the parts of every node.
#pragma once

#include <string>
#include <utility>
#include <vector>

void QEL3WebFavoritesV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::favourites {

struct TFavPart {
  std::string PartNo, CustPartNo, IdCode1, IdCode2;
};
// One favourite node.
struct TFavEntry {
  std::string NodeId, NodeName, Count, PathText;
  // The node's own path (id, name); elements that name its group are cleared.
  std::vector<std::pair<std::string, std::string>> Path;
  std::vector<TFavPart> Parts;
  // Set by the grouping.
  long long GroupId = 0;
  std::vector<std::string> Common;           // ids of the group's common path
  std::vector<std::string> GroupPathNames;  // names of the common path's elements
  std::string Headline;
};
struct TFavGroup {
  long long GroupId = 0;
  std::string Headline;
  std::vector<std::string> PathIds, PathNames;
  std::vector<const TFavEntry*> Entries;
};
// Groups the entries (their Path already holds ids and names).
std::vector<TFavGroup> GroupFavourites(std::vector<TFavEntry>& entries);

}  // namespace xqel::favourites
