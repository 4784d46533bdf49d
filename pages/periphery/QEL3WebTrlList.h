// QEL3WebTrlList: the tree nodes that carry a TRL key with their key,
// external id, title, hint, title path, child flag and level, as XML for its
// page template or as the tab-separated download "TreeNodeList.csv".
#pragma once

#include <string>
#include <vector>

void QEL3WebTrlList_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::pages {

struct TTrlRow {
  std::string XyNo, ExtId, Title, Hint, Path;
  bool HasChild = false;
  std::string TreeLevel;
};

// The text file: a header line and one line per row, tab-separated fields
// in double quotes, CR LF after every line, UTF-8 with its byte-order mark.
std::string TrlListText(const std::vector<TTrlRow>& rows);

}  // namespace xqel::pages
