// The favourites check of the order dialog: how an identifier, part number
// and codes meet the favourites the user already has.
#pragma once

#include <string>
#include <vector>

namespace xqel::windows {

struct TFavouriteRow {
  std::string PartNo, CustNo, ID1, ID2, Remark;
};

// The status text (" -1;" then each code found once, in row order: " 2;"
// same part under another identifier, " 1;" identifier used for another
// part, " 0;" same identifier and part with other codes, " -2;" the
// favourite exists exactly) and, per status item, the row that first gave it
// (the first item, -1, has an empty row).
struct TFavouriteStatus {
  std::string Status;
  std::vector<TFavouriteRow> Items;
};
TFavouriteStatus GetFavouriteStatus(const std::vector<TFavouriteRow>& rows, const std::string& identifier,
                                    const std::string& partNo, const std::string& id1, const std::string& id2);
// The codes of a status text in order.
std::vector<int> FavouriteStatusCodes(const std::string& status);
// True when a code asks the user before overwriting (0, 1 or 2).
bool FavouriteStatusAsks(const std::string& status);
// The first favourite with this identifier (case-insensitive).
const TFavouriteRow* FindFavourite(const std::vector<TFavouriteRow>& rows, const std::string& identifier);

}  // namespace xqel::windows
