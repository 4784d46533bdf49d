// QEL3DBStringAnchorV1: finds the technical terms of the keyword table in a
// text (longest match over whole words) and replaces each by its display
// template filled with the term and its explanation; one text or a list.
#pragma once

#include <string>
#include <vector>

void QEL3DBStringAnchorV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::catalog {

struct TAnchorKeyword {
  std::string Keyword, Explanation, Use;
};

// The keywords in the order the table gives them, with a sorted index for
// the partial-key locate.
class TAnchorKeywords {
 public:
  explicit TAnchorKeywords(std::vector<TAnchorKeyword> rows);
  // The first row, in table order, whose keyword starts with prefix
  // (case-sensitive); -1 when none.
  int LocatePartial(const std::string& prefix) const;
  const TAnchorKeyword& Row(int i) const { return rows_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<TAnchorKeyword> rows_;
  std::vector<std::pair<std::string, int>> sorted_;
};

// The anchored form of one text.
std::string AnchorText(const TAnchorKeywords& keywords, const std::string& text);
// The anchored form of a list: at most maxStrings + 1 distinct non-empty
// entries are anchored, an empty entry becomes " ".
std::vector<std::string> AnchorList(const TAnchorKeywords& keywords, const std::vector<std::string>& list,
                                    long long maxStrings);

}  // namespace xqel::catalog
