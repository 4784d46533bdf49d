/*
 * Checks how a wanted favourite is compared with the stored rows, giving a string of codes and a
 * list of items in the same order.
 */
#include "windows/order/FavouriteStatus.h"

#include <gtest/gtest.h>

using namespace xqel::windows;

TEST(FavouriteStatus, CodesInRowOrderEachOnce) {
  std::vector<TFavouriteRow> rows = {
      {"1530102", "MY-ID", "", "", "other part under my identifier"},
      {"1530101", "OLD-ID", "RZ", "", "my part under another identifier"},
      {"1530103", "my-id", "", "", "a second row of code 1"},
  };
  // Row one shares the identifier (1), row two the part (2); row three would repeat 1, so it adds
  // neither code nor item.
  auto s = GetFavouriteStatus(rows, "my-id", "1530101", "rz", "");
  EXPECT_EQ(s.Status, " -1; 1; 2;");
  ASSERT_EQ(s.Items.size(), 3u);
  EXPECT_EQ(s.Items[1].PartNo, "1530102");
  EXPECT_EQ(s.Items[2].CustNo, "OLD-ID");
  EXPECT_TRUE(FavouriteStatusAsks(s.Status));
  EXPECT_EQ(FavouriteStatusCodes(s.Status), (std::vector<int>{-1, 1, 2}));
  // New identifier for a part not stored: no question.
  EXPECT_EQ(GetFavouriteStatus(rows, "NEW", "9999999", "", "").Status, " -1;");
  // The favourite exists exactly: -2, no question; other codes: 0.
  auto exact = GetFavouriteStatus(rows, "OLD-ID", "1530101", "RZ", "");
  EXPECT_EQ(exact.Status, " -1; -2;");
  EXPECT_FALSE(FavouriteStatusAsks(exact.Status));
  // Only the last argument differs from the exact match: "X" against a stored empty text turns -2
  // into 0.
  EXPECT_EQ(GetFavouriteStatus(rows, "OLD-ID", "1530101", "RZ", "X").Status, " -1; 0;");
  EXPECT_EQ(FindFavourite(rows, "old-id")->Remark, "my part under another identifier");
}
