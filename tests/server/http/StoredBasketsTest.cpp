// Stored baskets through the real server program: a basket name with German
// letters is one name, and a server that ends while a command switches the
// session's basket comes back with the session on a basket that stands.
// The kernel keeps the session's current basket in its own database; the
// server is made to end between the point where a command decides the
// session's new basket and the commit of the baskets (the store ends the
// process there while the file XQEL_TEST_END_BEFORE_BASKETS_COMMIT names
// exists), then started again on the same user folder.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "framework/Text.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TestSupport.h"

using xqel::test::HttpReply;
using xqel::test::HttpRequest;
using xqel::test::Regex;
using xqel::test::RegexGroups;
using xqel::test::RegexSearch;
namespace fs = std::filesystem;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kWerkstatt = "A00000000000000000000000WERKSTATT";
constexpr const char* kEndFile = "end-before-baskets-commit";
// The exit code of the store's end on a test's request.
constexpr int kEndedByTheTest = 86;

class StoredBasketsTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (!xqel::test::CopySampleInstallation(installation_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    endFile_ = installation_.Path(kEndFile);
    StartServer();
  }
  void TearDown() override {
    ::unlink(endFile_.c_str());
    if (server_ && server_->Running()) {
      HttpRequest(port_, "GET", "/xQEL/?ServerCmd=StopServer");
      WaitServing(*server_);
    }
    ServerFixture::TearDown();
  }

  void StartServer() {
    port_ = xqel::test::FreePort();
    auto env = ChildEnvironment();
    env["XQEL_TEST_END_BEFORE_BASKETS_COMMIT"] = endFile_;
    server_ = std::make_unique<xqel::test::ChildProcess>(
        std::vector<std::string>{XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port_)}, env,
        installation_.Path("server.log"));
    for (int i = 0; i < 3000 && !Answers(); ++i) usleep(20000);
    ASSERT_TRUE(Answers()) << server_->Output();
  }
  bool Answers() { return HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status == 200; }

  // A page or a large body may take long on a loaded machine.
  static constexpr int kAnswerWaitMs = 60000;
  HttpReply Get(const std::string& query) {
    return HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + query, {"Cookie: " + cookie_}, {}, kAnswerWaitMs);
  }
  // A form's post; its redirect is followed to the page that shows what it did.
  HttpReply Form(const Fields& fields) {
    std::string body;
    for (const auto& [n, v] : fields) body += (body.empty() ? "" : "&") + xQELURLEncode(n) + "=" + xQELURLEncode(v);
    HttpReply r = HttpRequest(port_, "POST", "/xQEL/xQEL.asp",
                              {"Cookie: " + cookie_, "Content-Type: application/x-www-form-urlencoded"}, body,
                              kAnswerWaitMs);
    const std::string to = r.Header("Location");
    if (r.status == 302 && to.rfind("xQEL.asp?", 0) == 0) r = Get(to.substr(9));
    return r;
  }

  // Anna in a session of her own, her current basket holding 3710101 and 1530101.
  void AnnaWithABasket() {
    HttpReply start = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=ENGB", {}, {}, kAnswerWaitMs);
    for (const auto& [name, value] : start.headers)
      if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0)
        cookie_ = value.substr(0, value.find(';'));
    ASSERT_FALSE(cookie_.empty());
    session_ = cookie_.substr(cookie_.find('=') + 1);
    Form({{"xR", "QEL3DatLoginV1"}, {"PageType", "Login"}, {"loginusername", "Anna"}, {"loginpassword", "anna"},
          {"xQEL_NoHTMLTransformation", "1"}});
    Add({"3710101", "1530101"});
    ASSERT_EQ(Positions(), "2");
  }
  void Add(const std::vector<std::string>& parts) {
    Fields add = {{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}};
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string n = std::to_string(i + 1);
      list += (list.empty() ? "" : ";") + n;
      add.push_back({"DataPartNo_" + n, parts[i]});
      add.push_back({"DataQuantity_" + n, "1"});
    }
    add.push_back({"NewParts", list});
    Form(add);
  }
  // The number of positions of the session's current basket, as the store counts them.
  std::string Positions() {
    HttpReply r = Get("xR=QEL3DatShopV1&WantedOperation=ActualShopGetNumberOfPartNos&xQEL_NoHTMLTransformation=1");
    RegexGroups m;
    return RegexSearch(r.body, m, Regex("ActualShopNumberOfPartNos Value=\"([0-9]+)\"")) ? m[1] : r.body;
  }
  std::string CurrentBasket() {
    RegexGroups m;
    const std::string answer =
        Get("xR=QEL3DatShopV1&WantedOperation=ActualShopGetShopID&xQEL_NoHTMLTransformation=1").body;
    return RegexSearch(answer, m, Regex("ActualShopID Value=\"([^\"]*)\"")) ? m[1] : answer;
  }

  // The first column of the first row of a query on a database of the user folder.
  std::string Query(const std::string& file, const std::string& sql, const std::string& parameter = {}) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(installation_.Path("user/db/" + file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_busy_timeout(db, 20000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        if (!parameter.empty()) sqlite3_bind_text(st, 1, parameter.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
          value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      } else {
        ADD_FAILURE() << sqlite3_errmsg(db);
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
  }
  // The session's current basket as the kernel keeps it, read without the
  // server (which would make a new basket for one that is not there).
  std::string KeptPointer() {
    return Query("xQELKernel.sqlite",
                 "SELECT ASESSIONVARVALUE_ FROM S_SESSIONVAR WHERE ASESSIONVARKEY_='shpActualShopID' AND SESSIONID_=?",
                 session_);
  }
  bool BasketStands(const std::string& id) {
    return !id.empty() && Query("QEL3UserBaskets.sqlite", "SELECT SHOPID_ FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_=?",
                                id) == id;
  }
  std::string PositionsOf(const std::string& id) {
    return Query("QEL3UserBaskets.sqlite", "SELECT COUNT(*) FROM U_WEBSHOP WHERE SHOPID_=?", id);
  }

  std::string endFile_;
  int port_ = 0;
  std::string cookie_, session_;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

// Anna stores her basket as "Müller15", adds a part and stores it as
// "Müller15" again: one basket of that name, holding the second store's
// positions, and the saved baskets list it once.
TEST_F(StoredBasketsTest, AGermanBasketNameStoredTwiceIsOneBasket) {
  AnnaWithABasket();
  if (HasFatalFailure()) return;
  auto store = [&] {
    return Form({{"xR", "QEL3WebShopV1"}, {"ShopID", CurrentBasket()}, {"WantedOperation", "StoreShopID"},
                 {"ShopName", "Müller15"}});
  };
  EXPECT_NE(store().body.find("Müller15"), std::string::npos);
  Add({"1530102"});
  const std::string second = store().body;
  EXPECT_NE(second.find("Basket saved:"), std::string::npos) << second.substr(0, 3000);
  auto named = [&] {
    return Query("QEL3UserBaskets.sqlite", "SELECT COUNT(*) FROM U_WEBSHOP_PROPERTIES WHERE NAME_=?", "Müller15");
  };
  EXPECT_EQ(named(), "1");
  const std::string id =
      Query("QEL3UserBaskets.sqlite", "SELECT SHOPID_ FROM U_WEBSHOP_PROPERTIES WHERE NAME_=?", "Müller15");
  EXPECT_EQ(PositionsOf(id), "3");
  EXPECT_EQ(CurrentBasket(), id);
  // The list filtered by the name in other letters finds it.
  const std::string list = Get("xR=QEL3WebShopListV1&QueryStringBasketName=M%C3%9CLLER").body;
  EXPECT_NE(list.find(id), std::string::npos) << list.substr(0, 3000);
}

// (storing under a name, copying a stored basket from the list, a new basket,
// opening a basket by a new name, deleting the current basket from the list)
// x the server ending after the command chose the session's new basket and
// before the baskets' commit: after the start the kernel names a basket that
// stands (or the one the user deleted, which the next read forgets), and the
// basket page shows the positions it showed before.
TEST_F(StoredBasketsTest, AServerEndedBeforeTheBasketsCommitLeavesTheSessionOnABasketThatStands) {
  AnnaWithABasket();
  if (HasFatalFailure()) return;
  std::string current;  // the session's basket before a road
  struct Road {
    const char* what;
    std::function<HttpReply()> go;
    bool deletesTheCurrentBasket = false;
  };
  const Road roads[] = {
      {"storing under a name",
       [&] {
         return Form({{"xR", "QEL3WebShopV1"}, {"ShopID", current}, {"WantedOperation", "StoreShopID"},
                      {"ShopName", "Lager"}});
       }},
      {"copying a stored basket",
       [&] {
         return Form({{"xR", "QEL3WebShopListV1"}, {"ShopID", kWerkstatt}, {"ShopName", "Werkstatt"},
                      {"WantedOperation", "CopyShop"}});
       }},
      {"a new basket", [&] { return Form({{"xR", "QEL3WebShopV1"}, {"ShopID", current}, {"WantedOperation", "ShopNew"}}); }},
      {"opening a basket by a new name",
       [&] {
         return Get("xR=QEL3DatShopV1&WantedOperation=AddPartNosSimple&ShopNew=1&ShopName=K%C3%BChler&PartNo=3710101"
                    "&Quantity=1&AddWithPriceDeliveryInfo=1&xQEL_NoHTMLTransformation=1");
       }},
      {"deleting the current basket",
       [&] {
         return Form({{"xR", "QEL3WebShopListV1"}, {"ShopID", current}, {"WantedOperation", "DeleteShop"}});
       },
       true},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    const std::string before = Positions(), pointer = KeptPointer();
    ASSERT_TRUE(BasketStands(pointer));
    current = pointer;
    installation_.WriteFile(kEndFile, "");
    road.go();
    const std::optional<int> ended = server_->Wait(60000);
    ::unlink(endFile_.c_str());
    ASSERT_EQ(ended, std::optional<int>(kEndedByTheTest)) << "the road did not reach the baskets' commit";
    StartServer();
    if (HasFatalFailure()) return;

    const std::string kept = KeptPointer();
    if (road.deletesTheCurrentBasket) {
      EXPECT_TRUE(kept == pointer || BasketStands(kept)) << kept;
    } else {
      EXPECT_TRUE(BasketStands(kept)) << kept << " names no basket";
    }
    const std::string expected = road.deletesTheCurrentBasket ? "0" : before;
    // The session's basket shows its positions, on the page as in the store.
    const std::string page = Get("xR=QEL3WebShopV1").body;
    EXPECT_EQ(std::to_string(xqel::test::RegexSearchAll(page, Regex("name=\"DataPosition_[0-9]+\"")).size()), expected);
    EXPECT_EQ(page.find("This basket is not yours."), std::string::npos);
    EXPECT_EQ(Positions(), expected);
    if (!road.deletesTheCurrentBasket) {
      EXPECT_EQ(CurrentBasket(), kept);
    }
  }
}

}  // namespace
