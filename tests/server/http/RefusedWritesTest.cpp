// Writes the real server program refuses. With a user folder that takes no
// more bytes every write a user starts says so on its page, in the user's
// language, keeps nothing half-written and changes nothing; with room again
// the same write goes through. The server process may grow no file (its file size limit is
// lowered to 0 while it runs, the signal of that limit ignored, so a write
// fails as it does on a full disk), and needs no right to mount anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "framework/Text.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

using xqel::test::HttpReply;
using xqel::test::HttpRequest;
namespace fs = std::filesystem;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string Encoded(const Fields& fields) {
  std::string body;
  for (const auto& [n, v] : fields) body += (body.empty() ? "" : "&") + xQELURLEncode(n) + "=" + xQELURLEncode(v);
  return body;
}

class RefusedWritesTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (!xqel::test::CopySampleInstallation(installation_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    port_ = xqel::test::FreePort();
    // An ignored signal stays ignored in the program the child runs: a write
    // past the limit then fails with its error instead of ending the server.
    struct sigaction ignore {}, kept {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &kept);
    server_ = Start({XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port_)}, "server.log");
    ::sigaction(SIGXFSZ, &kept, nullptr);
    for (int i = 0; i < 3000 && !Answers(); ++i) usleep(20000);
    ASSERT_TRUE(Answers()) << server_->Output();
  }
  void TearDown() override {
    if (server_ && server_->Running()) {
      Free();
      HttpRequest(port_, "GET", "/xQEL/?ServerCmd=StopServer");
      WaitServing(*server_);
    }
    ServerFixture::TearDown();
  }
  bool Answers() { return HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status == 200; }
  std::string UserPath(const std::string& relative) const { return installation_.Path("user/" + relative); }

  // From now on the server can make no file larger. The databases stay open
  // in this process: their shared-memory and log files then outlive the
  // server's own connections, as they would on a disk that filled while the
  // server ran, and reading goes on.
  void Fill() {
    for (const auto& entry : fs::directory_iterator(UserPath("db"))) {
      if (entry.path().extension() != ".sqlite") continue;
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
      held_.push_back(db);
    }
    Limit(0);
  }
  void Free() {
    Limit(RLIM_INFINITY);
    for (sqlite3* db : held_) sqlite3_close(db);
    held_.clear();
  }
  void Limit(rlim_t bytes) {
    rlimit limit{};
    ASSERT_EQ(::prlimit(server_->Pid(), RLIMIT_FSIZE, nullptr, &limit), 0);
    limit.rlim_cur = bytes;
    ASSERT_EQ(::prlimit(server_->Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  }

  // A page of this browser (its session cookie goes along); a post's
  // redirect is followed to the page that shows what the post did.
  HttpReply Get(const std::string& query, std::vector<std::string> headers = {}) {
    if (!cookie_.empty()) headers.push_back("Cookie: " + cookie_);
    return HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + query, headers);
  }
  HttpReply Post(const std::string& contentType, const std::string& body) {
    // A large body may take long on a loaded machine.
    HttpReply r = HttpRequest(port_, "POST", "/xQEL/xQEL.asp", {"Cookie: " + cookie_, "Content-Type: " + contentType},
                              body, 60000);
    const std::string to = r.Header("Location");
    if (r.status == 302 && to.rfind("xQEL.asp?", 0) == 0) r = Get(to.substr(9));
    return r;
  }
  HttpReply Form(const Fields& fields) { return Post("application/x-www-form-urlencoded", Encoded(fields)); }
  HttpReply Upload(const Fields& fields, const std::string& fileField, const std::string& file) {
    std::string body;
    for (const auto& [n, v] : fields) body += "--B\r\nContent-Disposition: form-data; name=\"" + n + "\"\r\n\r\n" + v + "\r\n";
    body += "--B\r\nContent-Disposition: form-data; name=\"" + fileField +
            "\"; filename=\"list.csv\"\r\nContent-Type: text/csv\r\n\r\n" + file + "\r\n--B--\r\n";
    return Post("multipart/form-data; boundary=B", body);
  }

  std::string NewSession(const std::string& language) {
    HttpReply r = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=" + language);
    for (const auto& [name, value] : r.headers)
      if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0) return value.substr(0, value.find(';'));
    return {};
  }
  // A basket of this session with one position (3710101, 10 pieces): its id
  // and the position's number.
  std::pair<std::string, std::string> StartBasket() {
    Form({{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1"}, {"DataPartNo_1", "3710101"},
          {"DataQuantity_1", "10"}});
    const std::string page = Get("xR=QEL3WebShopV1").body;
    std::smatch shop, position;
    std::regex_search(page, shop, std::regex("name=\"ShopID\" value=\"([^\"]+)\""));
    std::regex_search(page, position, std::regex("name=\"DataPosition_1\" value=\"([0-9]+)\""));
    return {shop.empty() ? "" : shop[1].str(), position.empty() ? "" : position[1].str()};
  }
  std::string Positions() {
    HttpReply r = Get("xR=QEL3DatShopV1&WantedOperation=ActualShopGetNumberOfPartNos&xQEL_NoHTMLTransformation=1");
    std::smatch m;
    return std::regex_search(r.body, m, std::regex("ActualShopNumberOfPartNos Value=\"([0-9]+)\"")) ? m[1].str() : r.body;
  }
  std::string FirstQuantity() {
    const std::string page = Get("xR=QEL3WebShopV1").body;
    std::smatch m;
    return std::regex_search(page, m, std::regex("name=\"DataQuantity_1\"[^>]*value=\"([0-9]+)\"")) ? m[1].str() : "";
  }
  // The files of the user folder (the trace aside) with their sizes.
  std::map<std::string, std::uintmax_t> UserFiles() const {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& e : fs::recursive_directory_iterator(UserPath("")))
      if (e.is_regular_file() && e.path().parent_path().filename() != "log")
        files[fs::relative(e.path(), UserPath("")).string()] = e.file_size();
    return files;
  }

  int port_ = 0;
  std::string cookie_;
  std::vector<sqlite3*> held_;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

TEST_F(RefusedWritesTest, EveryWriteSaysSoInTheSessionsLanguageAndKeepsNothingHalfWritten) {
  cookie_ = NewSession("ENGB");
  ASSERT_FALSE(cookie_.empty());
  const auto [shopId, position] = StartBasket();
  ASSERT_FALSE(shopId.empty());
  ASSERT_FALSE(position.empty());
  ASSERT_EQ(Positions(), "1");

  const std::string english = Table("EN", "MSG_DISKFULL"), german = Table("DE", "MSG_DISKFULL");
  ASSERT_NE(english, german);
  Fill();
  struct Case {
    const char* what;
    std::function<HttpReply()> write;
    std::function<bool()> unchanged;
  };
  auto basket = [this] { return Positions() == "1" && FirstQuantity() == "10"; };
  const Fields add = {{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1"},
                     {"DataPartNo_1", "3710102"}, {"DataQuantity_1", "1"}};
  const Case cases[] = {
      {"a basket add", [&] { return Form(add); }, basket},
      {"a basket update",
       [&] {
         return Form({{"xR", "QEL3WebShopV1"}, {"ShopID", shopId}, {"WantedOperation", "Actualize"},
                      {"ChangedParts", "1;"}, {"DataPosition_1", position}, {"DataPartNo_1", "3710101"},
                      {"DataQuantity_1", "30"}});
       },
       basket},
      {"a pasted import",
       [&] {
         return Form({{"xR", "QEL3WebShopImportV1"}, {"ShopID", shopId}, {"ImpOpt_Type", "2"},
                      {"ImpOpt2_Source", "3710102;5\r\n1530101;2"}});
       },
       basket},
      {"an imported file",
       [&] {
         return Upload({{"xR", "QEL3WebShopImportV1"}, {"ShopID", shopId}, {"ImpOpt_Type", "1"}, {"ImpOpt1", "ImpOpt1A"}},
                       "ImpOpt1_Source", "3710102;5;\r\n");
       },
       basket},
      {"a favourites import",
       [&] { return Upload({{"xR", "QEL3WebFavImportV1"}}, "FavCSVFile", "MY-FIT;3710102;;;\r\n"); },
       [&] { return Get("xR=QEL3WebFavoritesV1&Compute=true").body.find("MY-FIT") == std::string::npos; }},
      {"the settings",
       [&] {
         return Form({{"xR", "QEL3WebProfileSettingsV1"}, {"Stored", "true"}, {"shpBillingCustomerNo", "K-4711"}});
       },
       [&] { return Get("xR=QEL3WebProfileSettingsV1").body.find("K-4711") == std::string::npos; }},
      {"an answer saved as a file",
       [&] { return Get("xR=QEL3WebTreeV1&xQEL_ResponseAsFile=answer.htm"); },
       [&] { return !fs::exists(UserPath("answer.htm")); }},
      {"a printed basket",
       [&] { return Get("xR=QEL3WebShopPrintV1&ShopID=" + shopId); },
       [&] { return !fs::exists(UserPath("print")) || fs::is_empty(UserPath("print")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = UserFiles();
    const HttpReply r = c.write();
    EXPECT_NE(r.body.find(english), std::string::npos) << r.status << "\n" << r.body.substr(0, 3000);
    EXPECT_EQ(r.body.find(german), std::string::npos);
    EXPECT_EQ(UserFiles(), before) << "a file was left behind";
    EXPECT_TRUE(c.unchanged());
  }

  // The order's fields stay on the page that says they could not be kept.
  const HttpReply order =
      Form({{"xR", "QEL3WebShopOrderV1"}, {"ShopID", shopId}, {"remarks", "Gate 9"}, {"originator", "Anna"}});
  EXPECT_NE(order.body.find(english), std::string::npos) << order.body.substr(0, 3000);
  EXPECT_NE(order.body.find("Gate 9"), std::string::npos);

  // An answer file asked for through XML-HTTP: its caller is told, no file is left.
  const HttpReply xml = HttpRequest(port_, "POST", "/xQEL/xQELXMLHTTP.asp", {"Cookie: " + cookie_},
                                    xqel::test::RequestDocument({{"ResponseAsFile", "answer.xml"}}));
  EXPECT_NE(xml.body.find(english), std::string::npos) << xml.body;
  EXPECT_FALSE(fs::exists(UserPath("answer.xml")));

  // With room again the writes go through, nothing stored before is lost.
  Free();
  EXPECT_EQ(Form(add).status, 200);
  EXPECT_EQ(Positions(), "2");
  EXPECT_EQ(FirstQuantity(), "10");
  EXPECT_EQ(Get("xR=QEL3WebTreeV1&xQEL_ResponseAsFile=answer.htm").status, 200);
  EXPECT_TRUE(fs::exists(UserPath("answer.htm")));
}

// A visitor whose session cannot be made reads so in the language asked for,
// else in the browser's, else in the server's own.
TEST_F(RefusedWritesTest, ANewVisitorIsToldInTheLanguageItAskedFor) {
  ASSERT_FALSE(NewSession("DE").empty());  // the databases exist
  Fill();
  const struct {
    const char* what;
    std::string target;
    std::vector<std::string> headers;
    const char* language;
  } cases[] = {
      {"an English browser", "/xQEL/", {"Accept-Language: en-GB,en;q=0.9"}, "EN"},
      {"a German browser", "/xQEL/", {"Accept-Language: de-DE,de"}, "DE"},
      {"English asked for by a German browser", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=ENGB",
       {"Accept-Language: de"}, "EN"},
      {"a browser of languages without texts", "/xQEL/", {"Accept-Language: fr"}, "DE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpReply r = HttpRequest(port_, "GET", c.target, c.headers);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find(Table(c.language, "MSG_DISKFULL")), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("disk I/O error"), std::string::npos);
  }
}

// A refused line is shown by its start only: a huge line costs no huge page.
TEST_F(RefusedWritesTest, ARefusedImportLineIsEchoedByItsStart) {
  cookie_ = NewSession("ENGB");
  const std::string shopId = StartBasket().first;
  const std::string line = "37101;" + std::string(5 * 1024 * 1024, '7');
  const HttpReply r = Form(
      {{"xR", "QEL3WebShopImportV1"}, {"ShopID", shopId}, {"ImpOpt_Type", "2"}, {"ImpOpt2_Source", "3710102;1\r\n" + line}});
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(r.body.size(), 64u * 1024);
  EXPECT_NE(r.body.find(line.substr(0, 80) + "\u2026"), std::string::npos) << r.body.substr(0, 3000);
  EXPECT_EQ(r.body.find(line.substr(0, 81)), std::string::npos);
  EXPECT_NE(r.body.find("3710102;1"), std::string::npos);
  EXPECT_EQ(Positions(), "1");
}

}  // namespace
