/*
 * Compares a planned favourite with the stored rows and turns the result into a text of codes that
 * can be read back. FavouriteStatusAsks parses through FavouriteStatusCodes, and the comparisons
 * of rows go through Utf8IEquals.
 */
#include "windows/order/FavouriteStatus.h"

#include "framework/Text.h"

namespace xqel::windows {

TFavouriteStatus GetFavouriteStatus(const std::vector<TFavouriteRow>& rows, const std::string& identifier,
                                    const std::string& partNo, const std::string& id1, const std::string& id2) {
  TFavouriteStatus s;
  s.Status = " -1;";
  s.Items.emplace_back();
  for (const auto& r : rows) {
    bool sameId = Utf8IEquals(r.CustNo, identifier);
    bool samePart = Utf8IEquals(r.PartNo, partNo);
    bool sameCodes = Utf8IEquals(r.ID1, id1) && Utf8IEquals(r.ID2, id2);
    const char* item = nullptr;
    // A row with another identifier and the same part but other codes gives no item.
    if (!sameId && samePart && sameCodes)
      item = " 2;";
    else if (sameId && !samePart)
      item = " 1;";
    else if (sameId && samePart && !sameCodes)
      item = " 0;";
    else if (sameId && samePart && sameCodes)
      item = " -2;";
    // The leading blank keeps " 1;" from being found inside " -1;". Skipping repeats here keeps
    // Items in step with the codes, so index k means the same in both.
    if (!item || s.Status.find(item) != std::string::npos) continue;
    s.Status += item;
    s.Items.push_back(r);
  }
  return s;
}

std::vector<int> FavouriteStatusCodes(const std::string& status) {
  std::vector<int> codes;
  for (const auto& item : Split(status, ";")) {
    if (auto v = StrToInt(Trim(item))) codes.push_back(static_cast<int>(*v));
  }
  return codes;
}

bool FavouriteStatusAsks(const std::string& status) {
  for (int c : FavouriteStatusCodes(status))
    if (c >= 0) return true;
  return false;
}

const TFavouriteRow* FindFavourite(const std::vector<TFavouriteRow>& rows, const std::string& identifier) {
  for (const auto& r : rows)
    if (Utf8IEquals(r.CustNo, identifier)) return &r;
  return nullptr;
}

}  // namespace xqel::windows
