// A price a maker writes into the user's price copy, as docs/maker.md tells,
// while the server runs: the list, the part page and the data sheet show it on
// the next request, in this session and in a new one.
#include <gtest/gtest.h>

#include <string>

#include "tests/server/http/MakerCatalogue.h"
#include "tests/support/SqliteShell.h"

using xqel::test::HttpReply;

namespace {

class UserPriceCopyTest : public xqel::test::MakerCatalogue {
 protected:
  // A session of Anna, who may see prices.
  void AnnasSession() {
    NewSession();
    const HttpReply r = Get("xR=QEL3WebMainV1&xU=Anna&xP=anna&xL=ENGB");
    ASSERT_EQ(r.status, 200);
    for (const auto& [name, value] : r.headers)
      if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0)
        cookie_ = value.substr(0, value.find(';'));
  }
};

TEST_F(UserPriceCopyTest, APriceWrittenByAnotherProgramIsShownOnEveryPageAtOnce) {
  StartServer();
  AnnasSession();
  const char* pages[] = {"xR=QEL3WebDetailViewV1&PartNo=1530101&xL=ENGB",
                         "xR=QEL3WebDataSheetV1&PartNo=1530101&xL=ENGB",
                         "xR=QEL3WebListViewV1&CurrentNode=3&xL=ENGB"};
  // Each page twice, so the second is answered from what the server keeps.
  for (int round = 0; round < 2; ++round)
    for (const char* page : pages) {
      const HttpReply r = Get(page);
      ASSERT_EQ(r.status, 200) << page;
      EXPECT_TRUE(Contains(r.body, "268,61")) << page;
    }
  const std::string prices = installation_.Path("user/db/QEL3UserPrices.sqlite");
  ASSERT_TRUE(std::filesystem::exists(prices)) << "the price copy is made by the first price page";
  EXPECT_EQ(xqel::test::SqliteShell::Once(prices, "UPDATE U_PROPR SET VK_=205.55 WHERE PARTNO_='1530101';"), "");
  for (int session = 0; session < 2; ++session) {
    if (session == 1) AnnasSession();
    for (const char* page : pages) {
      const HttpReply r = Get(page);
      ASSERT_EQ(r.status, 200) << page;
      EXPECT_TRUE(Contains(r.body, "205,55")) << page << " in session " << session;
      EXPECT_FALSE(Contains(r.body, "268,61")) << page << " in session " << session;
    }
  }
}

}  // namespace
