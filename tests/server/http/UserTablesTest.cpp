// The real server program on a copy of the sample installation: a user
// database whose table is missing, has a column renamed or one column more
// that an insert cannot fill (another program's change while the server
// runs, an older file put in place) is said on every road that needs it as a
// damaged one is: 503 naming the file, nothing written into it, the price
// copy set aside and made anew, the roads that do not need it served, and
// everything back without a restart once the file is sound again. What the
// program can read and write as it stands is served. A write the database refuses is
// never said as done, as a wrong password or as nothing to say.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/server/http/MakerCatalogue.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestRegex.h"

using xqel::test::HttpReply;
using xqel::test::HttpRequest;
using xqel::test::ReadFile;
using xqel::test::Regex;
using xqel::test::RegexReplace;

namespace {

namespace fs = std::filesystem;

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kKernel = "xQELKernel.sqlite";
constexpr const char* kBaskets = "QEL3UserBaskets.sqlite";
constexpr const char* kParts = "QEL3UserParts.sqlite";
constexpr const char* kPrices = "QEL3UserPrices.sqlite";

// What a page may never say of a database it could not use.
constexpr const char* kFalseWords[] = {"SQL error",
                                       "no such",
                                       "has no column",
                                       "values were supplied",
                                       "The user name or the password is wrong",
                                       "could not be saved",
                                       "could not be carried out",
                                       "were added to the basket",
                                       "The basket is empty",
                                       "You have no favourites"};

class UserTablesTest : public xqel::test::MakerCatalogue {
 protected:
  std::string UserDb(const std::string& name) const { return installation_.Path("user/db/" + name); }
  static std::string Encoded(const Fields& fields) {
    std::string body;
    for (const auto& [n, v] : fields) body += (body.empty() ? "" : "&") + xQELURLEncode(n) + "=" + xQELURLEncode(v);
    return body;
  }
  // A form of this browser; its redirect is followed to the page it names.
  HttpReply Form(Fields fields) {
    fields.emplace_back("xL", "ENGB");
    HttpReply r = HttpRequest(port_, "POST", "/xQEL/xQEL.asp",
                              {"Cookie: " + cookie_, "Content-Type: application/x-www-form-urlencoded"},
                              Encoded(fields), 60000);
    const std::string to = r.Header("Location");
    if (r.status == 302 && to.rfind("xQEL.asp?", 0) == 0) r = Get(to.substr(9));
    return r;
  }
  HttpReply LogIn() {
    return Form(
        {{"xR", "QEL3DatLoginV1"}, {"PageType", "Login"}, {"loginusername", "Anna"}, {"loginpassword", "anna"}});
  }
  // Runs statements as another program on a user database (a connection of
  // this process: the server's handles keep its log from being emptied).
  static void Change(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string said = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << said;
  }
  // The statements that give a table one column more that an insert naming
  // its columns cannot fill (NOT NULL without a default: ALTER TABLE adds none),
  // its rows kept.
  static std::string UnfillableColumn(const std::string& file, const std::string& table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid",
                       -1, &st, nullptr);
    sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::string columns;
    std::map<int, std::string> keys;  // by their place in the key
    while (sqlite3_step(st) == SQLITE_ROW) {
      auto text = [st](int i) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return std::string(t ? t : "");
      };
      columns += text(0) + " " + text(1) + (sqlite3_column_int(st, 2) ? " NOT NULL" : "") +
                 (text(3).empty() ? "" : " DEFAULT " + text(3)) + ", ";
      if (sqlite3_column_int(st, 4) > 0) keys[sqlite3_column_int(st, 4)] = text(0);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::string key;
    for (const auto& [place, name] : keys) key += (key.empty() ? "" : ", ") + name;
    return "CREATE TABLE X_NEW (" + columns + "EXTRA_ TEXT NOT NULL" + (key.empty() ? "" : ", PRIMARY KEY (" + key + ")") +
           "); INSERT INTO X_NEW SELECT *, 'x' FROM " + table + "; DROP TABLE " + table + "; ALTER TABLE X_NEW RENAME TO " +
           table;
  }
  // A database and its log as they stand.
  static std::pair<std::string, std::string> Bytes(const std::string& file) {
    return {ReadFile(file), ReadFile(file + "-wal")};
  }
  std::vector<std::string> SetAside(const std::string& name) const {
    return xqel::test::SetAsideCopies(installation_.Path("user/db"), name);
  }
  std::string Words(const std::string& lang, const std::string& file) {
    return RegexReplace(Table(lang, "MSG_USERDATABASEUNREADABLE"), Regex("%s"), file);
  }
  void ExpectNoFalseWords(const HttpReply& r, const std::string& label) {
    EXPECT_NE(r.status, 500) << label << r.body.substr(0, 1500);
    for (const char* claim : kFalseWords) EXPECT_FALSE(Contains(r.body, claim)) << label << claim;
    EXPECT_FALSE(Contains(r.body, installation_.Root())) << label;
  }
  void ExpectUnreadable(const HttpReply& r, const std::string& lang, const std::string& file,
                        const std::string& label) {
    EXPECT_EQ(r.status, 503) << label << r.body.substr(0, 1500);
    EXPECT_TRUE(Contains(r.body, Words(lang, file))) << label << r.body.substr(0, 1500);
    ExpectNoFalseWords(r, label);
  }
};

// Every user table, each changed three ways by another program while the
// server runs, on every road: where the program cannot read or write it as it
// stands, the roads that need its database say so in words naming it and
// write nothing into it; the others are served; the price copy is set aside
// and made anew, and its prices are shown. A table only read is served with
// a column more that no insert fills. Once the file is sound again each road
// is served without a restart.
TEST_F(UserTablesTest, AUserTableOfAnotherShapeIsSaidOnEveryRoadThatNeedsIt) {
  StartServer();
  NewSession();
  ASSERT_EQ(LogIn().status, 200);
  struct Road {
    const char* name;
    std::set<std::string> needs;  // the user databases without which it cannot be served
    std::function<HttpReply()> run;
  };
  int registered = 0;
  const Road roads[] = {
      {"a new guest's first page", {kKernel},
       [&] { return HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=ENGB", {}, {}, 60000); }},
      {"log-in", {kKernel}, [&] { return LogIn(); }},
      {"add", {kKernel, kBaskets, kParts},
       [&] {
         return Form({{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1"},
                      {"DataPartNo_1", "3710101"}, {"DataQuantity_1", "10"}});
       }},
      {"basket", {kKernel, kBaskets}, [&] { return Get("xR=QEL3WebShopV1&xL=ENGB"); }},
      {"settings save", {kKernel},
       [&] {
         return Form({{"xR", "QEL3WebProfileSettingsV1"}, {"Stored", "true"}, {"shpBillingCustomerNo", "K-4711"}});
       }},
      {"favourites", {kKernel, kParts}, [&] { return Get("xR=QEL3WebFavoritesV1&Compute=true&xL=ENGB"); }},
      {"compare", {kKernel}, [&] { return Get("xR=QEL3WebProdCompareV1&PartNoList=1530101;1530102&xL=ENGB"); }},
      {"order page", {kKernel, kBaskets}, [&] { return Get("xR=QEL3WebShopOrderV1&xL=ENGB"); }},
      {"registration", {kKernel},
       [&] {
         const std::string name = "Bert" + std::to_string(++registered);
         NewSession();
         HttpReply r = Form({{"xR", "QEL3DatLoginV1"}, {"PageType", "Register"}, {"PageTypeOriginal", "Register"},
                             {"loginusername", name}, {"loginemail", name + "@example.com"},
                             {"loginpassword", "bert-1234"}, {"loginfirstname", "Bert"}, {"loginlastname", "Brandt"}});
         // The next roads are Anna's again.
         NewSession();
         LogIn();
         return r;
       }},
  };
  const struct {
    const char* table;
    const char* file;
    const char* column;  // a column the program reads
    bool written;        // the program inserts its rows
  } tables[] = {{"S_SESSIONVAR", kKernel, "ASESSIONVARVALUE_", true},
                {"S_SESSION", kKernel, "USERID_", true},
                {"U_USER", kKernel, "PASSWORD_", true},
                {"U_PROFILE", kKernel, "APROFILEVALUE_", true},
                {"U_WEBSHOP", kBaskets, "QUANTITY_", true},
                {"U_WEBSHOP_PROPERTIES", kBaskets, "NAME_", true},
                {"U_PROKT", kParts, "CUSTNO_", true},
                {"U_PROPR", kPrices, "VK_", false},
                {"U_PRICEPROPERTIES", kPrices, "VALUE_", false}};
  for (const auto& t : tables) {
    const std::string file = UserDb(t.file), table = t.table, column = t.column;
    const struct {
      const char* how;
      std::string change, undo;  // undo empty: a sound copy is put in its place
      bool refused;              // else served: the program reads and writes it as it stands
    } shapes[] = {
        {"dropped", "DROP TABLE " + table, "", true},
        {"a read column renamed", "ALTER TABLE " + table + " RENAME COLUMN " + column + " TO " + column + "X",
         "ALTER TABLE " + table + " RENAME COLUMN " + column + "X TO " + column, true},
        {"a column more that an insert cannot fill", UnfillableColumn(file, table), "", t.written},
    };
    for (const auto& shape : shapes) {
      const std::string what = table + " " + shape.how;
      SCOPED_TRACE(what);
      const std::string sound = installation_.Path("sound.sqlite");
      fs::remove(sound);
      Change(file, "VACUUM INTO '" + sound + "'");
      Change(file, shape.change);
      const auto changed = Bytes(file);
      const bool prices = std::string(t.file) == kPrices;
      for (const Road& road : roads) {
        const std::string label = what + ", " + road.name + ": ";
        const HttpReply r = road.run();
        if (shape.refused && road.needs.count(t.file)) {
          ExpectUnreadable(r, "EN", t.file, label);
        } else {
          EXPECT_EQ(r.status, 200) << label << r.body.substr(0, 1500);
          ExpectNoFalseWords(r, label);
          if (prices && std::string(road.name) == "compare") {
            EXPECT_TRUE(Contains(r.body, "268,61")) << label;
          }
        }
      }
      if (prices && shape.refused) {
        // Set aside as it stood, and made anew from the installation's.
        const auto aside = SetAside(t.file);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(ReadFile(aside[0]) == changed.first) << "not set aside as it was";
        for (const char* part : {"", "-wal", "-shm"}) fs::remove(aside[0] + part);
        continue;
      }
      if (shape.refused) {
        EXPECT_TRUE(Bytes(file) == changed) << "the file or its log was written";
      }
      EXPECT_TRUE(SetAside(t.file).empty());
      if (shape.undo.empty()) {
        for (const char* part : {"-wal", "-shm"}) fs::remove(file + part);
        fs::rename(sound, file);
      } else {
        Change(file, shape.undo);
      }
      NewSession();
      for (const Road& road : roads) {
        if (!road.needs.count(t.file)) continue;
        const HttpReply r = road.run();
        EXPECT_EQ(r.status, 200) << what << " undone, " << road.name << ": " << r.body.substr(0, 1500);
        ExpectNoFalseWords(r, what + " undone, " + road.name + ": ");
      }
    }
  }
}

// The user's databases as a later release of the program, a maker's tool or
// the offline program leave them, each file changed while the server runs:
// what the program can read and write as it stands is served (with prices,
// the user's part numbers and the sales organisation where the price file
// holds one); a column more that an insert naming its columns cannot fill is
// refused on every road that needs the file, in the request's language
// (without a session: the browser's), naming the file. Each file is put back
// sound after its case.
TEST_F(UserTablesTest, AUserDatabaseIsServedWhereverTheProgramCanReadAndWriteItAsItStands) {
  StartServer();
  NewSession();
  ASSERT_EQ(LogIn().status, 200);
  const std::string kernel = UserDb(kKernel), baskets = UserDb(kBaskets), parts = UserDb(kParts),
                    prices = UserDb(kPrices), shippedPrices = installation_.Path("data/tables/ado/") + kPrices;
  std::string vkorg;  // the sales organisation the price file holds
  struct Road {
    const char* name;
    std::set<std::string> needs;
    const char* lang;  // of its refusal
    std::function<HttpReply()> run;
    std::function<void(const HttpReply&, const std::string&)> served;  // what it shows when served
  };
  auto browser = [this](const char* acceptLanguage) {
    return HttpRequest(port_, "GET", "/xQEL/", {std::string("Accept-Language: ") + acceptLanguage}, {}, 60000);
  };
  auto shows = [](const char* text) {
    return [text](const HttpReply& r, const std::string& label) {
      const std::size_t main = r.body.find("<main");
      EXPECT_TRUE(Contains(r.body, text)) << label << text << r.body.substr(main == std::string::npos ? 0 : main, 3000);
    };
  };
  const Road roads[] = {
      {"an English browser's first page", {kKernel}, "EN", [&] { return browser("en-GB,en;q=0.8"); }, nullptr},
      {"a German browser's first page", {kKernel}, "DE", [&] { return browser("de-DE,de;q=0.9"); }, nullptr},
      {"log-in", {kKernel}, "EN", [&] { return LogIn(); }, shows(">Anna<")},
      {"list", {kKernel, kParts}, "EN", [&] { return Get("xR=QEL3WebListViewV1&CurrentNode=3&xL=ENGB"); },
       shows("268,61")},
      {"part page", {kKernel, kParts}, "EN", [&] { return Get("xR=QEL3WebDetailViewV1&PartNo=1530101&xL=ENGB"); },
       [](const HttpReply& r, const std::string& label) {
         for (const char* text : {"ANNA-ZYL-8", "268,61"}) EXPECT_TRUE(Contains(r.body, text)) << label << text;
       }},
      {"compare", {kKernel}, "EN",
       [&] { return Get("xR=QEL3WebProdCompareV1&PartNoList=1530101;1530102&xL=ENGB"); }, shows("268,61")},
      {"favourites", {kKernel, kParts}, "EN", [&] { return Get("xR=QEL3WebFavoritesV1&Compute=true&xL=ENGB"); },
       shows("Straight male connectors</a> <span class=\"count\">(1)</span>")},
      {"add", {kKernel, kBaskets, kParts}, "EN",
       [&] {
         return Form({{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1"},
                      {"DataPartNo_1", "3710101"}, {"DataQuantity_1", "10"}});
       },
       shows("3710101")},
      {"basket in German", {kKernel, kBaskets}, "DE", [&] { return Get("xR=QEL3WebShopV1&xL=DE"); }, nullptr},
      {"the sales organisation", {kKernel}, "EN",
       [&] { return Get("xR=QEL3DatFaceV1&VIM=GetVKOrg&xQEL_NoHTMLTransformation=1&xL=ENGB"); },
       [&](const HttpReply& r, const std::string& label) {
         EXPECT_TRUE(Contains(r.body, "<VKORG Value=\"" + vkorg + "\"/>")) << label << r.body;
         EXPECT_TRUE(Contains(r.body, std::string("<WithoutPrices Value=\"") + (vkorg.empty() ? "T" : "F") + "\"/>"))
             << label << r.body;
       }},
  };
  auto sql = [](const std::string& file, const std::string& statements) {
    return [file, statements] { Change(file, statements); };
  };
  const struct {
    const char* what;
    const char* file;
    std::function<void()> change;
    bool refused;
    const char* vkorg;
  } cases[] = {
      {"U_USER with a nullable column more", kKernel, sql(kernel, "ALTER TABLE U_USER ADD COLUMN EXTRA_ TEXT"), false,
       ""},
      {"U_GROUPS, L_LOGGING and S_SESSION with a column more with a default", kKernel,
       sql(kernel,
           "ALTER TABLE U_GROUPS ADD COLUMN EXTRA_ TEXT DEFAULT 'x'; ALTER TABLE L_LOGGING ADD COLUMN EXTRA_ INTEGER "
           "NOT NULL DEFAULT 0; ALTER TABLE S_SESSION ADD COLUMN EXTRA_ TEXT NOT NULL DEFAULT ''"),
       false, ""},
      {"U_USER with a column more NOT NULL without a default", kKernel, sql(kernel, UnfillableColumn(kernel, "U_USER")),
       true, ""},
      {"U_WEBSHOP and U_WEBSHOP_PROPERTIES with columns more, a default and nullable", kBaskets,
       sql(baskets, "ALTER TABLE U_WEBSHOP ADD COLUMN EXTRA_ TEXT NOT NULL DEFAULT 'x'; ALTER TABLE "
                    "U_WEBSHOP_PROPERTIES ADD COLUMN EXTRA_ TEXT"),
       false, ""},
      {"U_WEBSHOP with a column more NOT NULL without a default", kBaskets,
       sql(baskets, UnfillableColumn(baskets, "U_WEBSHOP")), true, ""},
      {"U_PROKT with a nullable column more", kParts, sql(parts, "ALTER TABLE U_PROKT ADD COLUMN EXTRA_ TEXT"), false,
       ""},
      // The favourites file of the offline program, as this program's own
      // earlier sample files were.
      {"U_PROKT alone", kParts, sql(parts, "DROP TABLE UT_G_UserFavorites"), false, ""},
      {"U_PROKT with a column more NOT NULL without a default", kParts, sql(parts, UnfillableColumn(parts, "U_PROKT")),
       true, ""},
      {"U_PROPR, only read, with a column more NOT NULL without a default", kPrices,
       sql(prices, UnfillableColumn(prices, "U_PROPR")), false, ""},
      {"the user's price copy with a sales organisation", kPrices,
       sql(prices, "ALTER TABLE UT_SAP_PRC_MASTER ADD COLUMN VKORG TEXT; UPDATE UT_SAP_PRC_MASTER SET VKORG = '1000'"),
       false, "1000"},
      // An update of the installation's prices, the user's copy removed: the
      // next price page copies the new one. Last: the installation keeps it.
      {"the shipped price file with a sales organisation", kPrices,
       [&] {
         Change(shippedPrices,
                "ALTER TABLE UT_SAP_PRC_MASTER ADD COLUMN VKORG TEXT NOT NULL DEFAULT ''; UPDATE UT_SAP_PRC_MASTER SET "
                "VKORG = '2000'");
         for (const char* part : {"", "-wal", "-shm"}) fs::remove(prices + part);
       },
       false, "2000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = UserDb(c.file), sound = installation_.Path("sound.sqlite");
    fs::remove(sound);
    Change(file, "VACUUM INTO '" + sound + "'");
    c.change();
    vkorg = c.vkorg;
    const auto changed = Bytes(file);
    for (const Road& road : roads) {
      const std::string label = std::string(c.what) + ", " + road.name + ": ";
      const HttpReply r = road.run();
      if (c.refused && road.needs.count(c.file)) {
        ExpectUnreadable(r, road.lang, c.file, label);
      } else {
        EXPECT_EQ(r.status, 200) << label << r.body.substr(0, 1500);
        ExpectNoFalseWords(r, label);
        if (road.served) road.served(r, label);
      }
    }
    EXPECT_TRUE(SetAside(c.file).empty());
    if (c.refused) {
      EXPECT_TRUE(Bytes(file) == changed) << "the file or its log was written";
    }
    for (const char* part : {"-wal", "-shm"}) fs::remove(file + part);
    fs::rename(sound, file);
    NewSession();
    ASSERT_EQ(LogIn().status, 200);
  }
}

// The baskets of an older file without their positions' table, put in place
// while the server was stopped: the start says so in its trace, the basket
// pages answer in words naming the file in each language, the catalogue and
// the favourites are served, and the sound file renamed into place is used
// without a restart.
TEST_F(UserTablesTest, ABasketFileWithoutItsPositionsIsSaidFromTheStart) {
  StartServer();
  NewSession();
  ASSERT_EQ(Get("xR=QEL3WebShopV1&xL=ENGB").status, 200);
  server_->Signal(SIGTERM);
  WaitServing(*server_);
  const std::string file = UserDb(kBaskets), sound = installation_.Path("sound.sqlite");
  fs::copy_file(file, sound);
  Change(file, "DROP TABLE U_WEBSHOP");
  const std::string changed = ReadFile(file);
  StartServer();
  EXPECT_TRUE(Contains(server_->Output(), "The database " + file +
                                              " does not hold its tables as this program reads and writes them "
                                              "(no such table: U_WEBSHOP)"))
      << server_->Output();
  NewSession();
  for (const std::string lang : {"ENGB", "DE"})
    for (const char* page : {"xR=QEL3WebShopV1", "xR=QEL3WebShopListV1", "xR=QEL3WebShopOrderV1"})
      ExpectUnreadable(Get(std::string(page) + "&xL=" + lang), lang == "DE" ? "DE" : "EN", kBaskets,
                       std::string(page) + " " + lang + ": ");
  for (const char* page : {"xR=QEL3WebListViewV1&CurrentNode=18", "xR=QEL3WebDetailViewV1&PartNo=1530101",
                           "xR=QEL3WebFavoritesV1&Compute=true"})
    EXPECT_EQ(Get(std::string(page) + "&xL=ENGB").status, 200) << page;
  EXPECT_TRUE(ReadFile(file) == changed) << "the file was written";
  for (const char* part : {"-wal", "-shm"}) fs::remove(file + part);
  fs::rename(sound, file);
  EXPECT_EQ(Get("xR=QEL3WebShopV1&xL=ENGB").status, 200);
  // Anna's stored basket is listed again.
  const HttpReply r = Get("xR=QEL3WebShopListV1&xL=ENGB&xU=Anna&xP=anna");
  EXPECT_EQ(r.status, 200) << r.body.substr(0, 1500);
  EXPECT_TRUE(Contains(r.body, "Werkstatt")) << r.body.substr(0, 1500);
}

// Another program's trigger refuses the kernel's writes: the settings page,
// the registration and the log-in say that nothing was stored, never "Saved",
// "Done." or that the password is wrong; the value is not there.
TEST_F(UserTablesTest, AWriteTheDatabaseRefusesIsNeverSaidAsDone) {
  StartServer();
  NewSession();
  const std::string kernel = UserDb(kKernel);
  const std::string notSaved = "This change could not be saved";
  const struct {
    const char* what;
    const char* trigger;
    std::function<HttpReply()> road;
    const char* falseWords;
    const char* trueWords;
  } cases[] = {
      {"the settings", "BEFORE INSERT ON U_PROFILE",
       [&] {
         LogIn();
         return Form({{"xR", "QEL3WebProfileSettingsV1"}, {"Stored", "true"}, {"shpBillingCustomerNo", "K-4711"}});
       },
       "Saved", notSaved.c_str()},
      {"a registration", "BEFORE INSERT ON U_PROFILE",
       [&] {
         NewSession();
         return Form({{"xR", "QEL3DatLoginV1"}, {"PageType", "Register"}, {"PageTypeOriginal", "Register"},
                      {"loginusername", "Bert"}, {"loginemail", "bert@example.com"}, {"loginpassword", "bert-1234"},
                      {"loginfirstname", "Bert"}, {"loginlastname", "Brandt"}});
       },
       "Done.", "could not be carried out"},
      {"a log-in", "BEFORE UPDATE OF USERID_ ON S_SESSION",
       [&] {
         NewSession();
         return LogIn();
       },
       "The user name or the password is wrong", notSaved.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Change(kernel, std::string("CREATE TRIGGER REFUSING ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const HttpReply r = c.road();
    Change(kernel, "DROP TRIGGER REFUSING");
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 1500);
    EXPECT_FALSE(Contains(r.body, c.falseWords)) << r.body.substr(0, 1500);
    EXPECT_TRUE(Contains(r.body, c.trueWords)) << r.body.substr(0, 1500);
  }
  EXPECT_EQ(xqel::test::SqliteShell::Once(kernel, "SELECT COUNT(*) FROM U_PROFILE WHERE APROFILEVALUE_ IN ('K-4711', "
                                                  "'Brandt'); SELECT COUNT(*) FROM U_USER WHERE USERNAME_ = 'Bert'"),
            "0\n0\n");
}

}  // namespace
