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
#include <set>
#include <tuple>

#include "framework/Text.h"
#include "nlohmann/json.hpp"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/LocalSmtpServer.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TestSupport.h"

using xqel::test::HttpReply;
using xqel::test::HttpRequest;
using xqel::test::Regex;
using xqel::test::RegexGroups;
using xqel::test::RegexReplace;
using xqel::test::RegexSearch;
namespace fs = std::filesystem;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string Encoded(const Fields& fields) {
  std::string body;
  for (const auto& [n, v] : fields) body += (body.empty() ? "" : "&") + xQELURLEncode(n) + "=" + xQELURLEncode(v);
  return body;
}

// The first text key a page shows in its text (scripts, styles and tags left
// out), or none: the sample's catalogue lacks the program's own texts, which
// the translator holds itself.
std::string ShownKey(const std::string& html) {
  static const Regex hidden(R"(<script[\s\S]*?</script>|<style[\s\S]*?</style>|<[^>]*>)", Regex::kIgnoreCase);
  static const Regex key("~[A-Za-z][A-Za-z0-9_]*");
  const std::string text = RegexReplace(html, hidden, " ");
  RegexGroups m;
  return RegexSearch(text, m, key) ? m[0] : std::string();
}

class RefusedWritesTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (!xqel::test::CopySampleInstallation(installation_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    // A mail server that takes the mail: a new password is stored once its
    // mail went out, and that store meets the full disk.
    UseMailServer(smtp_.Port());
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
    Hold();
    Limit(0);
  }
  void Hold() {
    if (!held_.empty()) return;
    for (const auto& entry : fs::directory_iterator(UserPath("db"))) {
      if (entry.path().extension() != ".sqlite") continue;
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
      sqlite3_busy_timeout(db, 10000);
      ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
      held_.push_back(db);
    }
  }
  // A database of the user folder by its file name, through the connections Hold keeps.
  sqlite3* Held(const std::string& file) {
    for (sqlite3* db : held_)
      if (fs::path(sqlite3_db_filename(db, "main")).filename() == file) return db;
    ADD_FAILURE() << file << " is not held";
    return nullptr;
  }
  // The first column of the first row of a query on a held database.
  std::string Query(const std::string& file, const std::string& sql) {
    std::string value;
    sqlite3_exec(
        Held(file), sql.c_str(),
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) = values[0] ? values[0] : "";
          return 1;
        },
        &value, nullptr);
    return value;
  }
  void Execute(const std::string& file, const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(Held(file), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
  }
  // The databases' logs written back and emptied: the server's next writes
  // start them again from their first byte.
  void Checkpoint() {
    for (sqlite3* db : held_)
      EXPECT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db);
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
  // A page or a large body may take long on a loaded machine.
  static constexpr int kAnswerWaitMs = 60000;
  HttpReply Get(const std::string& query, std::vector<std::string> headers = {}) {
    if (!cookie_.empty()) headers.push_back("Cookie: " + cookie_);
    return HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + query, headers, {}, kAnswerWaitMs);
  }
  HttpReply Post(const std::string& contentType, const std::string& body) {
    HttpReply r = HttpRequest(port_, "POST", "/xQEL/xQEL.asp", {"Cookie: " + cookie_, "Content-Type: " + contentType},
                              body, kAnswerWaitMs);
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
    HttpReply r =
        HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=" + language, {}, {}, kAnswerWaitMs);
    for (const auto& [name, value] : r.headers)
      if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0) return value.substr(0, value.find(';'));
    return {};
  }
  // A basket of this session with one position (3710101, 10 pc): its id
  // and the position's number.
  std::pair<std::string, std::string> StartBasket() {
    Form({{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1"}, {"DataPartNo_1", "3710101"},
          {"DataQuantity_1", "10"}});
    const std::string page = Get("xR=QEL3WebShopV1").body;
    RegexGroups shop, position;
    RegexSearch(page, shop, Regex("name=\"ShopID\" value=\"([^\"]+)\""));
    RegexSearch(page, position, Regex("name=\"DataPosition_1\" value=\"([0-9]+)\""));
    return {shop.empty() ? "" : shop[1], position.empty() ? "" : position[1]};
  }
  std::string Positions() {
    HttpReply r = Get("xR=QEL3DatShopV1&WantedOperation=ActualShopGetNumberOfPartNos&xQEL_NoHTMLTransformation=1");
    RegexGroups m;
    return RegexSearch(r.body, m, Regex("ActualShopNumberOfPartNos Value=\"([0-9]+)\"")) ? m[1] : r.body;
  }
  std::string FirstQuantity() {
    const std::string page = Get("xR=QEL3WebShopV1").body;
    RegexGroups m;
    return RegexSearch(page, m, Regex("name=\"DataQuantity_1\"[^>]*value=\"([0-9]+)\"")) ? m[1] : "";
  }
  // The number of positions of a basket, as the store counts them.
  std::string BasketPositions(const std::string& shopId) {
    HttpReply r =
        Get("xR=QEL3DatShopV1&WantedOperation=ShopGetNumberOfPartNos&xQEL_NoHTMLTransformation=1&ShopID=" + shopId);
    RegexGroups m;
    return RegexSearch(r.body, m, Regex("ShopNumberOfPartNos Value=\"([0-9]+)\"")) ? m[1] : r.body;
  }
  // Anna, logged in a session of her own, with eight positions whose remarks
  // are long, so that a copy of them writes much more than the kernel does.
  void AnnasBigBasket() {
    cookie_ = NewSession("ENGB");
    ASSERT_FALSE(cookie_.empty());
    Form({{"xR", "QEL3DatLoginV1"}, {"PageType", "Login"}, {"loginusername", "Anna"}, {"loginpassword", "anna"},
          {"xQEL_NoHTMLTransformation", "1"}});
    Fields add = {{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1;2;3;4;5;6;7;8"}};
    const char* parts[] = {"3710101", "3710102", "1530101", "1530102", "1530103", "1530104", "1530105", "1530201"};
    for (int i = 0; i < 8; ++i) {
      add.push_back({"DataPartNo_" + std::to_string(i + 1), parts[i]});
      add.push_back({"DataQuantity_" + std::to_string(i + 1), "10"});
    }
    Form(add);
    ASSERT_EQ(Positions(), "8");
    Hold();
    Execute("QEL3UserBaskets.sqlite", "UPDATE U_WEBSHOP SET REMARK_ = printf('%.*c', 49152, 'x')");
  }
  // The session's current basket, as the store keeps it.
  std::string CurrentBasket() {
    RegexGroups m;
    const std::string answer =
        Get("xR=QEL3DatShopV1&WantedOperation=ActualShopGetShopID&xQEL_NoHTMLTransformation=1").body;
    return RegexSearch(answer, m, Regex("ActualShopID Value=\"([^\"]*)\"")) ? m[1] : answer;
  }
  // The rows the basket page shows.
  std::size_t BasketPageRows() {
    static const Regex row("name=\"DataPosition_[0-9]+\"");
    return xqel::test::RegexSearchAll(Get("xR=QEL3WebShopV1").body, row).size();
  }
  // The baskets and positions of the basket file.
  std::string Baskets() {
    return Query("QEL3UserBaskets.sqlite",
                 "SELECT (SELECT group_concat(SHOPID_ || '/' || NAME_, ' ') FROM (SELECT * FROM U_WEBSHOP_PROPERTIES "
                 "ORDER BY SHOPID_)) || ' | ' || (SELECT group_concat(SHOPID_ || '/' || INTERNALPOS_ || '/' || "
                 "PRICE_PERUNIT_USER_, ' ') FROM (SELECT * FROM U_WEBSHOP ORDER BY INTERNALPOS_))");
  }

  // Every row of every table of the user databases (read through the
  // connections Fill holds), to tell that a refused write changed none.
  std::string Stored() const {
    std::string rows;
    auto add = [](void* out, int n, char** values, char**) {
      for (int i = 0; i < n; ++i) *static_cast<std::string*>(out) += std::string(values[i] ? values[i] : "NULL") + "|";
      *static_cast<std::string*>(out) += "\n";
      return 0;
    };
    for (sqlite3* db : held_) {
      std::vector<std::string> tables;
      sqlite3_exec(
          db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
          [](void* out, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
            return 0;
          },
          &tables, nullptr);
      for (const auto& table : tables) {
        rows += table + ":\n";
        EXPECT_EQ(sqlite3_exec(db, ("SELECT * FROM \"" + table + "\"").c_str(), add, &rows, nullptr), SQLITE_OK);
      }
    }
    return rows;
  }
  // Sets a profile value in the user folder's kernel database, as an
  // administrator would.
  bool SetProfileValue(int profile, const std::string& key, const std::string& value) {
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open_v2(UserPath("db/xQELKernel.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO U_PROFILE VALUES (?, ?, ?)", -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
      sqlite3_bind_int(st, 1, profile);
      sqlite3_bind_text(st, 2, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, value.c_str(), -1, SQLITE_TRANSIENT);
      ok = sqlite3_step(st) == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
  }
  // The files of the user folder (the trace aside) with their sizes.
  std::map<std::string, std::uintmax_t> UserFiles() const {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& e : fs::recursive_directory_iterator(UserPath("")))
      if (e.is_regular_file() && e.path().parent_path().filename() != "log")
        files[fs::relative(e.path(), UserPath("")).string()] = e.file_size();
    return files;
  }

  xqel::test::LocalSmtpServer smtp_;
  int port_ = 0;
  std::string cookie_;
  std::vector<sqlite3*> held_;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

TEST_F(RefusedWritesTest, EveryWriteSaysSoInTheSessionsLanguageAndKeepsNothingHalfWritten) {
  const std::string werkstatt = "A00000000000000000000000WERKSTATT";
  auto basket = [this] { return Positions() == "1" && FirstQuantity() == "10"; };
  auto saved = [this] { return Get("xR=QEL3WebShopListV1").body; };
  auto werkstattKept = [&] {
    return saved().find(werkstatt) != std::string::npos && BasketPositions(werkstatt) == "2";
  };
  std::string shopId, position;
  const Fields add = {{"xR", "QEL3WebShopV1"},
                      {"WantedOperation", "Actualize"},
                      {"NewParts", "1"},
                      {"DataPartNo_1", "3710102"},
                      {"DataQuantity_1", "1"}};
  // A command of the basket page on the session's basket and its position.
  auto command = [&](const std::string& op, Fields more = {}) {
    Fields f = {{"xR", "QEL3WebShopV1"}, {"ShopID", shopId}, {"WantedOperation", op}};
    f.insert(f.end(), more.begin(), more.end());
    return Form(f);
  };
  auto listAction = [&](const std::string& op) {
    return Form(
        {{"xR", "QEL3WebShopListV1"}, {"ShopID", werkstatt}, {"ShopName", "Werkstatt"}, {"WantedOperation", op}});
  };
  // A switch to Germany (German), for good or for the session only.
  auto countrySwitch = [&](const char* permanent) {
    return [&, permanent] {
      return Form({{"xR", "QEL3DatLoginV1"},
                   {"PageType", "ChangeCountryLang"},
                   {"PageTypeOriginal", "ChangeSettings"},
                   {"logincountrylang", "7"},
                   {"Permanent", permanent}});
    };
  };
  struct Case {
    const char* what;
    std::function<HttpReply()> write;
    std::function<bool()> unchanged;  // besides every database and file of the user folder
    // What the page says instead of the full disk's message alone (English, German).
    std::pair<const char*, const char*> said = {nullptr, nullptr};
  };
  std::size_t mailsBefore = 0;
  const std::pair<const char*, const char*> mailedPasswordNotStored = {
      "A mail with a new password was sent, but the disk of the user folder is full and the password could not be "
      "saved, so it does not work. Your previous password still applies; please free some space and ask for a new "
      "one.",
      "Eine E-Mail mit einem neuen Passwort wurde gesendet, der Datenträger des Benutzerordners ist aber voll und das "
      "Passwort konnte nicht gespeichert werden; es gilt daher nicht. Ihr bisheriges Passwort gilt weiter; bitte "
      "schaffen Sie etwas Platz und fordern Sie dann ein neues an."};
  const Case cases[] = {
      {"a basket add", [&] { return Form(add); }, basket},
      {"a basket update",
       [&] {
         return command("Actualize", {{"ChangedParts", "1;"},
                                      {"DataPosition_1", position},
                                      {"DataPartNo_1", "3710101"},
                                      {"DataQuantity_1", "30"}});
       },
       basket},
      {"pasted rows",
       [&] {
         return command("Actualize", {{"PastedParts", "1"}, {"PastedParts_1_0", "3710102"}, {"PastedParts_1_1", "2"}});
       },
       basket},
      {"deleting marked rows",
       [&] {
         return command("Actualize", {{"PartsToDelete", "1"}, {"DataPosition_1", position}});
       },
       basket},
      {"deleting a position",
       [&] {
         return command("DeletePosition", {{"InternalPosition", position}});
       },
       basket},
      {"copying a position",
       [&] {
         return command("ShopCopyPosition", {{"InternalPosition", position}});
       },
       basket},
      {"a remark",
       [&] {
         return command("ActualizeRemark", {{"InternalPosition", position}, {"Remark", "Gate 7"}});
       },
       [&] { return basket() && Get("xR=QEL3WebShopV1").body.find("Gate 7") == std::string::npos; }},
      {"emptying the basket", [&] { return command("DeleteAllPositions"); }, basket},
      {"a new basket", [&] { return command("ShopNew"); }, basket},
      {"a part number added",
       [&] {
         return command("AddPartNo", {{"PartNo", "3710102"}});
       },
       basket},
      {"new prices", [&] { return command("ActualizePrices"); }, basket},
      {"a configured position",
       [&] {
         return command("ActualizeAfterConfigure", {{"InternalPosition", position}, {"ActualizeType", "D"}});
       },
       basket},
      {"the export settings",
       [&] {
         return command("ExportSettings_Store", {{"Exp_Item1", "7"}});
       },
       nullptr},
      {"storing the basket under a name",
       [&] {
         return command("StoreShopID", {{"ShopName", "Lager"}});
       },
       [&] { return basket() && saved().find("Lager") == std::string::npos; }},
      {"adding from a part's page",
       [&] {
         return Form({{"xR", "QEL3WebAddToBasket"}, {"PartNo", "3710101"}, {"Amount", "10"}});
       },
       basket},
      {"opening a saved basket", [&] { return listAction("ActualShopSetShopID"); }, basket},
      {"copying a saved basket", [&] { return listAction("CopyShop"); },
       [&] { return werkstattKept() && saved().find("Werkstatt (1)") == std::string::npos; }},
      {"deleting a saved basket", [&] { return listAction("DeleteShop"); }, werkstattKept},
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
       [&] {
         return Upload({{"xR", "QEL3WebFavImportV1"}}, "FavCSVFile", "MY-FIT;3710102;;;\r\n");
       },
       [&] { return Get("xR=QEL3WebFavoritesV1&Compute=true").body.find("MY-FIT") == std::string::npos; }},
      {"a favourite renamed",
       [&] {
         // Its answer is JSON for a script: the message is read from there.
         HttpReply r = Form({{"xR", "QEL3WebUpdateFavV1"},
                             {"wantedOperation", "Update"},
                             {"keyToFindName", "ANNA-FIT-4"},
                             {"newFavName", "MY-FIT"},
                             {"xQEL_NoHTMLTransformation", "1"}});
         const std::size_t open = r.body.find('{'), close = r.body.rfind('}');
         if (open != std::string::npos && close != std::string::npos)
           r.body = nlohmann::json::parse(r.body.substr(open, close - open + 1), nullptr, false).value("ErrorText", "");
         return r;
       },
       nullptr},
      {"the settings",
       [&] {
         return Form({{"xR", "QEL3WebProfileSettingsV1"}, {"Stored", "true"}, {"shpBillingCustomerNo", "K-4711"}});
       },
       [&] { return Get("xR=QEL3WebProfileSettingsV1").body.find("K-4711") == std::string::npos; }},
      {"the registration data changed",
       [&] {
         return Form({{"xR", "QEL3DatLoginV1"},
                      {"PageType", "Register"},
                      {"PageTypeOriginal", "ChangeSettings"},
                      {"loginusername", "Anna"},
                      {"loginemail", "anna@example.com"},
                      {"loginfirstname", "Anna"},
                      {"loginlastname", "Berg"},
                      {"logincity", "Kassel"}});
       },
       [&] { return Get("xR=QEL3WebLoginV1&PageType=ChangeSettings").body.find("Kassel") == std::string::npos; }},
      {"the password changed",
       [&] {
         return Form({{"xR", "QEL3DatLoginV1"},
                      {"PageType", "ChangePassword"},
                      {"loginpasswordold", "anna"},
                      {"loginpassword", "anna-2"}});
       },
       nullptr},
      {"a country and language switch for good", countrySwitch("1"), nullptr},
      {"a country and language switch for the session", countrySwitch("0"), nullptr},
      {"a registration",
       [&] {
         return Form({{"xR", "QEL3DatLoginV1"},
                      {"PageType", "Register"},
                      {"PageTypeOriginal", "Register"},
                      {"loginusername", "Bert"},
                      {"loginemail", "bert@example.com"},
                      {"loginpassword", "bert-1234"},
                      {"loginfirstname", "Bert"},
                      {"loginlastname", "Brandt"}});
       },
       nullptr},
      {"a new password asked for",
       [&] {
         mailsBefore = smtp_.Messages().size();
         return Form({{"xR", "QEL3DatLoginV1"},
                      {"PageType", "UsernamePasswordForgotten"},
                      {"PageTypeOriginal", "UsernamePasswordForgotten"},
                      {"loginusername", "Anna"},
                      {"loginemail", "anna@example.com"}});
       },
       // The mail went out (the password store found no room, so the old one still works).
       [&] { return smtp_.Messages().size() == mailsBefore + 1; }, mailedPasswordNotStored},
      {"the CAD settings saved",
       [&] { return Get("xR=QEL3DatCADV2&PartNo=1530101&SaveValues=1&PreferredFormatId=2&PreferredGroup=1"); },
       nullptr},
      {"logging in again",
       [&] {
         return Form(
             {{"xR", "QEL3DatLoginV1"}, {"PageType", "Login"}, {"loginusername", "Anna"}, {"loginpassword", "anna"}});
       },
       nullptr},
      {"the country of a first start",
       [&] {
         return Form(
             {{"xR", "QEL3WebStartPageV1"}, {"CountrySelection", "United Kingdom (English)"}, {"EulaAccepted", "on"}});
       },
       nullptr},
      {"an answer saved as a file", [&] { return Get("xR=QEL3WebTreeV1&xQEL_ResponseAsFile=answer.htm"); },
       [&] { return !fs::exists(UserPath("answer.htm")); }},
      {"a printed basket", [&] { return Get("xR=QEL3WebShopPrintV1&ShopID=" + shopId); }, nullptr},
      {"the order as PDF", [&] { return Get("xR=QEL3WebShopOrderV1&writePDF=true&originator=Anna&ShopID=" + shopId); },
       nullptr},
      {"the order report", [&] { return Get("xR=QEL3WebShopOrderReportV1&originator=Anna&ShopID=" + shopId); },
       nullptr},
      {"the fax form",
       [&] { return Get("xR=QEL3WebShopOrderSendV1&option=fax&writePDF=true&originator=Anna&ShopID=" + shopId); },
       nullptr},
      {"a printed data sheet", [&] { return Get("xR=QEL3WebDataSheetV1&PartNo=3710101&writePDF=true"); }, nullptr},
      {"logging out",
       [&] {
         return Form({{"xR", "QEL3WebLoginV1"}, {"PageType", "Logout"}});
       },
       [&] { return Get("xR=QEL3WebShopV1").body.find(">Anna<") != std::string::npos; }},
  };

  // Anna in a session of each language; her answers in the other one never show.
  for (const std::string language : {"ENGB", "DE"}) {
    SCOPED_TRACE(language);
    cookie_ = NewSession(language);
    ASSERT_FALSE(cookie_.empty());
    Form({{"xR", "QEL3DatLoginV1"},
          {"PageType", "Login"},
          {"loginusername", "Anna"},
          {"loginpassword", "anna"},
          {"xQEL_NoHTMLTransformation", "1"}});
    Get("xR=QEL3WebShopV1&xL=" + language);
    std::tie(shopId, position) = StartBasket();
    ASSERT_FALSE(shopId.empty());
    ASSERT_FALSE(position.empty());
    ASSERT_EQ(Positions(), "1");
    ASSERT_TRUE(werkstattKept());
    // Her start page asks for her country (the answer of the first start).
    ASSERT_TRUE(SetProfileValue(11, "usrFirstStart", "1"));

    const std::string own = Table(language == "DE" ? "DE" : "EN", "MSG_DISKFULL");
    const std::string other = Table(language == "DE" ? "EN" : "DE", "MSG_DISKFULL");
    ASSERT_NE(own, other);
    Fill();
    ASSERT_NE(Stored().find(werkstatt), std::string::npos);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const auto files = UserFiles();
      const std::string stored = Stored();
      const HttpReply r = c.write();
      const std::string said = c.said.first ? (language == "DE" ? c.said.second : c.said.first) : own;
      EXPECT_NE(r.body.find(said), std::string::npos) << r.status << "\n" << r.body.substr(0, 3000);
      EXPECT_EQ(r.body.find(other), std::string::npos);
      EXPECT_EQ(ShownKey(r.body), "");
      EXPECT_EQ(UserFiles(), files) << "a file was left behind";
      EXPECT_EQ(Stored(), stored) << "a database changed";
      if (c.unchanged) {
        EXPECT_TRUE(c.unchanged());
      }
    }
    // A switch of language that cannot be kept is told in the language asked for.
    const std::string otherLanguage = language == "DE" ? "ENGB" : "DE";
    EXPECT_NE(Get("xR=QEL3WebShopV1&xL=" + otherLanguage).body.find(other), std::string::npos);
    EXPECT_NE(Get("xR=QEL3WebShopV1").body.find("lang=\"" + std::string(language == "DE" ? "de" : "en") + "\""),
              std::string::npos);
    Free();
    ASSERT_TRUE(SetProfileValue(11, "usrFirstStart", "0"));
  }

  // The order's fields stay on the page that says they could not be kept.
  const std::string german = Table("DE", "MSG_DISKFULL");
  Fill();
  const HttpReply order =
      Form({{"xR", "QEL3WebShopOrderV1"}, {"ShopID", shopId}, {"remarks", "Gate 9"}, {"originator", "Anna"}});
  EXPECT_NE(order.body.find(german), std::string::npos) << order.body.substr(0, 3000);
  EXPECT_NE(order.body.find("Gate 9"), std::string::npos);

  // An answer file asked for through XML-HTTP: its caller is told, no file is left.
  const HttpReply xml = HttpRequest(port_, "POST", "/xQEL/xQELXMLHTTP.asp", {"Cookie: " + cookie_},
                                    xqel::test::RequestDocument({{"ResponseAsFile", "answer.xml"}}));
  EXPECT_NE(xml.body.find(german), std::string::npos) << xml.body;
  EXPECT_FALSE(fs::exists(UserPath("answer.xml")));

  // With room again the writes go through, nothing stored before is lost.
  Free();
  EXPECT_EQ(Form(add).status, 200);
  EXPECT_EQ(Positions(), "2");
  EXPECT_EQ(FirstQuantity(), "10");
  EXPECT_EQ(Get("xR=QEL3WebTreeV1&xQEL_ResponseAsFile=answer.htm").status, 200);
  EXPECT_TRUE(fs::exists(UserPath("answer.htm")));
  const std::string deleted = listAction("DeleteShop").body;
  EXPECT_NE(deleted.find("Werkstatt wurde gelöscht."), std::string::npos) << deleted.substr(0, 3000);
  EXPECT_EQ(saved().find(werkstatt), std::string::npos);
}

// The user administration on a full disk: every save answers the users page
// with the message in the page's language, and changes nothing.
TEST_F(RefusedWritesTest, TheUserAdministrationSaysSoOnItsPage) {
  for (const std::string language : {"ENGB", "DE"}) {
    SCOPED_TRACE(language);
    cookie_ = NewSession(language);
    ASSERT_FALSE(cookie_.empty());
    Form({{"xR", "QEL3DatLoginV1"},
          {"PageType", "Login"},
          {"loginusername", "Admin"},
          {"loginpassword", "xqel-admin"},
          {"xQEL_NoHTMLTransformation", "1"}});
    ASSERT_EQ(Get("xR=QEL3WebUserV1&xL=" + language).status, 200);
    const std::string own = Table(language == "DE" ? "DE" : "EN", "MSG_DISKFULL");
    const Fields saves[] = {
        {{"xR", "QEL3WebUserV1"}, {"UserAction", "EditSomeUser"}, {"NoOfRows_ToIOU", "1"},
         {"Key_ToIOU_1_USERNAME_", "Anna"}, {"Cell_ToIOU_1_USERNAME_", "Annabelle"}},
        {{"xR", "QEL3WebUserV1"}, {"UserAction", "EditSomeUser"}, {"NoOfRows_ToD", "1"}, {"Key_ToD_1_USERNAME_", "Guest"}},
        {{"xR", "QEL3WebUserV1"}, {"UserAction", "EditCombinedProfile"}, {"Username3", "Anna"}, {"NoOfRows_ToIOU", "1"},
         {"Key_ToIOU_1_PROFILEID_", "11"}, {"Key_ToIOU_1_APROFILEKEY_", "regLastName"},
         {"Cell_ToIOU_1_APROFILEVALUE_", "Lund"}},
        {{"xR", "QEL3WebUserV1"}, {"UserAction", "ChangeProfileValue"}, {"ProfileKey4", "regLastName"},
         {"ProfileValue4", "Berg"}, {"ProfileValueNew4", "Lund"}},
    };
    Fill();
    for (const Fields& save : saves) {
      SCOPED_TRACE(save[1].second);
      const std::string stored = Stored();
      const HttpReply r = Form(save);
      EXPECT_EQ(r.status, 200);
      EXPECT_NE(r.body.find(own), std::string::npos) << r.body.substr(0, 3000);
      EXPECT_NE(r.body.find("id=\"user-administration\""), std::string::npos) << r.body.substr(0, 3000);
      EXPECT_EQ(ShownKey(r.body), "");
      EXPECT_EQ(Stored(), stored) << "a database changed";
    }
    Free();
  }
}

// A visitor whose session cannot be made reads so in the language asked for,
// else in the browser's, else in the installation's default language.
TEST_F(RefusedWritesTest, ANewVisitorIsToldInTheLanguageItAskedFor) {
  ASSERT_FALSE(NewSession("DE").empty());  // the databases exist
  Fill();
  const struct {
    const char* what;
    std::string target;
    std::vector<std::string> headers;
    const char* language;
    const char* html;  // the page's start: its language, when it names one
  } cases[] = {
      {"an English browser", "/xQEL/", {"Accept-Language: en-GB,en;q=0.9"}, "EN", "<html lang=\"en\">"},
      {"a German browser", "/xQEL/", {"Accept-Language: de-DE,de"}, "DE", "<html lang=\"de\">"},
      {"English asked for by a German browser",
       "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=ENGB",
       {"Accept-Language: de"},
       "EN",
       "<html lang=\"en\">"},
      // Neither a session nor a language of ours: the installation's own
      // (the sample names none: English), not the server window's German.
      {"a browser of languages without texts", "/xQEL/", {"Accept-Language: fr"}, "EN", "<html lang=\"en\">"},
      {"a browser that names no language", "/xQEL/", {}, "EN", "<html lang=\"en\">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpReply r = HttpRequest(port_, "GET", c.target, c.headers);
    // The error page answers its error's status.
    EXPECT_EQ(r.status, 507);
    EXPECT_NE(r.body.find(Table(c.language, "MSG_DISKFULL")), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("disk I/O error"), std::string::npos);
    // The code under the message is in the same language as the message.
    EXPECT_NE(r.body.find(">" + Table(c.language, "MSG_ERRORPAGE_TITLE") + " 507<"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(c.html), std::string::npos);
  }
  EXPECT_NE(Table("DE", "MSG_ERRORPAGE_TITLE"), Table("EN", "MSG_ERRORPAGE_TITLE"));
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


// Storing a basket under a name, copying a stored one and a new basket, with
// the disk full when the basket's rows are written (the kernel, which keeps
// the session's current basket, still has room): the page says that nothing
// was saved, no basket is made, and the session stays on the basket that
// stands, whose positions its page shows. With room the same roads go
// through and the session moves to the basket made.
TEST_F(RefusedWritesTest, AStoreOnAFullDiskLeavesTheSessionOnTheBasketThatStands) {
  AnnasBigBasket();
  if (HasFatalFailure()) return;
  const std::string werkstatt = "A00000000000000000000000WERKSTATT";
  const std::string own = Table("EN", "MSG_DISKFULL");
  struct Road {
    const char* what;
    std::function<HttpReply()> go;
    const char* saidDone;         // the page's words when it went through
    std::function<std::string()> positionsAfter;  // of the session's basket when it went through
  };
  std::string before;  // positions of the session's basket before a road
  const Road roads[] = {
      {"storing under a name",
       [&] {
         return Form({{"xR", "QEL3WebShopV1"}, {"ShopID", CurrentBasket()}, {"WantedOperation", "StoreShopID"},
                      {"ShopName", "Lager"}});
       },
       "Basket saved:", [&] { return before; }},
      {"copying a stored basket",
       [&] {
         return Form({{"xR", "QEL3WebShopListV1"}, {"ShopID", werkstatt}, {"ShopName", "Werkstatt"},
                      {"WantedOperation", "CopyShop"}});
       },
       "has been saved as a copy.", [&] { return BasketPositions(werkstatt); }},
      {"a new basket", [&] { return Form({{"xR", "QEL3WebShopV1"}, {"ShopID", CurrentBasket()}, {"WantedOperation", "ShopNew"}}); },
       nullptr, [] { return std::string("0"); }},
  };
  for (const Road& road : roads) {
    // Room for the kernel's few pages, not for the copy of the basket's rows; then room enough.
    for (const rlim_t room : {rlim_t{48 * 1024}, rlim_t{96 * 1024}, RLIM_INFINITY}) {
      SCOPED_TRACE(std::string(road.what) + (room == RLIM_INFINITY ? ", with room" : ", the disk full"));
      const std::string current = CurrentBasket(), baskets = Baskets();
      before = Positions();
      ASSERT_NE(before, "0");
      Checkpoint();
      Limit(room);
      const HttpReply r = road.go();
      Limit(RLIM_INFINITY);
      EXPECT_EQ(r.body.find("This basket is not yours."), std::string::npos);
      if (room != RLIM_INFINITY) {
        EXPECT_NE(r.body.find(own), std::string::npos) << r.body.substr(0, 3000);
        if (road.saidDone) {
          EXPECT_EQ(r.body.find(road.saidDone), std::string::npos);
        }
        EXPECT_EQ(Baskets(), baskets) << "a basket was made or changed";
        EXPECT_EQ(CurrentBasket(), current);
        EXPECT_EQ(Positions(), before);
        EXPECT_EQ(std::to_string(BasketPageRows()), before);
      } else {
        EXPECT_EQ(r.body.find(own), std::string::npos) << r.body.substr(0, 3000);
        if (road.saidDone) {
          EXPECT_NE(r.body.find(road.saidDone), std::string::npos);
        }
        EXPECT_NE(CurrentBasket(), current);
        EXPECT_EQ(Positions(), road.positionsAfter());
        EXPECT_EQ(std::to_string(BasketPageRows()), Positions());
      }
    }
  }
  Free();
}

// "Update prices" on a full disk: every position of the basket gets its new
// price or none does, and the page says which, however little room the disk
// has left (from none for the kernel to enough for all).
TEST_F(RefusedWritesTest, UpdatePricesOnAFullDiskRepricesEveryPositionOrNone) {
  AnnasBigBasket();
  if (HasFatalFailure()) return;
  const std::string shopId = CurrentBasket(), own = Table("EN", "MSG_DISKFULL");
  auto repriced = [&] {
    return Query("QEL3UserBaskets.sqlite",
                 "SELECT COUNT(*) FROM U_WEBSHOP w WHERE w.SHOPID_ = '" + shopId +
                     "' AND w.PRICE_PERUNIT_USER_ = (SELECT ROUND(p.VK_ * 100) FROM prices.U_PROPR p WHERE "
                     "p.PARTNO_ = w.PARTNO_)");
  };
  Execute("QEL3UserBaskets.sqlite", "ATTACH '" + UserPath("db/QEL3UserPrices.sqlite") + "' AS prices");
  ASSERT_EQ(repriced(), "8");
  std::set<std::string> seen;
  for (rlim_t room = 8 * 1024; room <= 40 * 1024; room += 2 * 1024) {
    SCOPED_TRACE(std::to_string(room) + " bytes");
    // The maker's new prices: every position's is out of date.
    Execute("QEL3UserBaskets.sqlite", "UPDATE prices.U_PROPR SET VK_ = VK_ + 1");
    ASSERT_EQ(repriced(), "0");
    Checkpoint();
    Limit(room);
    const HttpReply r =
        Form({{"xR", "QEL3WebShopV1"}, {"ShopID", shopId}, {"WantedOperation", "ActualizePriceAndCustPartNos"}});
    Limit(RLIM_INFINITY);
    const std::string n = repriced();
    seen.insert(n);
    EXPECT_TRUE(n == "0" || n == "8") << n << " of 8 positions repriced";
    EXPECT_EQ(r.body.find(own) != std::string::npos, n == "0") << r.body.substr(0, 3000);
  }
  // Both outcomes were met: too little room for the basket's write, and enough.
  EXPECT_EQ(seen, (std::set<std::string>{"0", "8"}));
  Free();
}
