// The real server program on a copy of the sample installation while another
// program (the sqlite3 program) holds a database's lock: no page is held
// longer than about two seconds by it, pages that do not need the database
// are not held at all, and a page that could not read or write it answers
// 423 in its own language, naming the database, having changed nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framework/RequestWrapper.h"
#include "framework/Text.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TestSupport.h"

using xqel::test::HttpReply;
using xqel::test::HttpRequest;
using xqel::test::Regex;
using xqel::test::RegexGroups;
using xqel::test::RegexReplace;
using xqel::test::RegexSearch;
using xqel::test::SqliteShell;
using Clock = std::chrono::steady_clock;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Another program's write transaction on a database, from the first statement
// on until released.
class Holder {
 public:
  Holder(const std::string& file, const std::string& begin) : shell_(file) { shell_.Run(begin); }
  void Release() {
    if (!released_) shell_.Run("ROLLBACK");
    released_ = true;
  }

 private:
  SqliteShell shell_;
  bool released_ = false;
};

class AnotherProgramsLockTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (!xqel::test::CopySampleInstallation(installation_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    port_ = xqel::test::FreePort();
    server_ = Start({XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port_)}, "server.log");
    for (int i = 0; i < 3000 && !Answers() && server_->Running(); ++i) usleep(20000);
    ASSERT_TRUE(Answers()) << server_->Output();
  }
  void TearDown() override {
    if (server_ && server_->Running()) {
      server_->Signal(SIGTERM);
      WaitServing(*server_);
    }
    ServerFixture::TearDown();
  }
  bool Answers() { return HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status == 200; }
  std::string UserPath(const std::string& relative) const { return installation_.Path("user/" + relative); }

  HttpReply Get(const std::string& cookie, const std::string& query) {
    return HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + query, {"Cookie: " + cookie}, {}, 60000);
  }
  HttpReply Form(const std::string& cookie, const Fields& fields) {
    std::string body;
    for (const auto& [n, v] : fields) body += (body.empty() ? "" : "&") + xQELURLEncode(n) + "=" + xQELURLEncode(v);
    return HttpRequest(port_, "POST", "/xQEL/xQEL.asp",
                       {"Cookie: " + cookie, "Content-Type: application/x-www-form-urlencoded"}, body, 60000);
  }
  HttpReply Upload(const std::string& cookie, const Fields& fields, const std::string& fileField,
                   const std::string& file) {
    std::string body;
    for (const auto& [n, v] : fields) body += "--B\r\nContent-Disposition: form-data; name=\"" + n + "\"\r\n\r\n" + v + "\r\n";
    body += "--B\r\nContent-Disposition: form-data; name=\"" + fileField +
            "\"; filename=\"list.csv\"\r\nContent-Type: text/csv\r\n\r\n" + file + "\r\n--B--\r\n";
    return HttpRequest(port_, "POST", "/xQEL/xQEL.asp",
                       {"Cookie: " + cookie, "Content-Type: multipart/form-data; boundary=B"}, body, 60000);
  }
  // A first page without a cookie, in a language.
  HttpReply NewVisitor(const std::string& language) {
    return HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=" + language, {}, {}, 60000);
  }
  static std::string SessionCookie(const HttpReply& r) {
    for (const auto& [name, value] : r.headers)
      if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0) return value;
    return {};
  }
  std::string NewSession(const std::string& language) {
    const std::string cookie = SessionCookie(NewVisitor(language));
    return cookie.substr(0, cookie.find(';'));
  }
  HttpReply AddPart(const std::string& cookie, const std::string& partNo) {
    return Form(cookie, {{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1"},
                         {"DataPartNo_1", partNo}, {"DataQuantity_1", "1"}});
  }
  std::string Positions(const std::string& cookie) {
    HttpReply r = Get(cookie, "xR=QEL3DatShopV1&WantedOperation=ActualShopGetNumberOfPartNos&xQEL_NoHTMLTransformation=1");
    RegexGroups m;
    return RegexSearch(r.body, m, Regex("ActualShopNumberOfPartNos Value=\"([0-9]+)\"")) ? m[1] : r.body;
  }

  // The message of a database held by another program, naming the file.
  static std::string Busy(const std::string& lang, const std::string& file) {
    return RegexReplace(Table(lang, "MSG_DATABASEBUSY"), Regex("%s"), file);
  }
  // A page refused for the held database: 423, told in the page's language
  // (not in the other), in no database's words.
  static void ExpectRefused(const HttpReply& r, const std::string& lang, const std::string& file) {
    EXPECT_EQ(r.status, 423) << r.body.substr(0, 2000);
    EXPECT_TRUE(Contains(r.body, Busy(lang, file))) << r.body.substr(0, 2000);
    EXPECT_FALSE(Contains(r.body, Busy(lang == "DE" ? "EN" : "DE", file)));
    EXPECT_FALSE(Contains(r.body, "locked")) << r.body.substr(0, 2000);
  }
  // A refused first page leaves the browser no cookie of a session that is none.
  static void ExpectNoLastingCookie(const HttpReply& r) {
    const std::string cookie = SessionCookie(r);
    if (cookie.empty()) return;
    RegexGroups m;
    ASSERT_TRUE(RegexSearch(cookie, m, Regex("expires=([^;]+)"))) << cookie;
    const auto expires = xQELParseHTTPDate(m[1]);
    ASSERT_TRUE(expires);
    EXPECT_LT(*expires, std::chrono::system_clock::now()) << cookie;
  }

  int port_ = 0;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

// Each database held 5 seconds by another program, asked for by a reader of
// one session, a new visitor and a write of another session. The lock
// outlasts a page's wait, so a page that needed the database is refused and
// one that was served did not need it. Once the lock is free the write goes
// through; the refused one had changed nothing.
TEST_F(AnotherProgramsLockTest, EachDatabaseHeldFiveSeconds) {
  const std::string reader = NewSession("ENGB"), writer = NewSession("DE");
  ASSERT_FALSE(reader.empty());
  ASSERT_FALSE(writer.empty());
  ASSERT_EQ(AddPart(reader, "3710101").status, 302);
  ASSERT_EQ(AddPart(writer, "3710101").status, 302);
  // The reader's basket was priced for a guest: its next view prices it for
  // Anna, a write that no view waits for.
  Form(reader, {{"xR", "QEL3DatLoginV1"}, {"PageType", "Login"}, {"loginusername", "Anna"}, {"loginpassword", "anna"},
                {"xQEL_NoHTMLTransformation", "1"}});
  int round = 0;
  const auto addPart = [&] { return AddPart(writer, "3710102"); };
  const auto positions = [&] { return Positions(writer); };
  struct Row {
    const char* what;
    std::string file, begin;
    std::string readQuery;
    bool readRefused;
    std::string readShows;
    std::function<HttpReply()> write;
    bool writeRefused;
    std::function<std::string()> state;  // what the write changes
  };
  const Row rows[] = {
      {"kernel", UserPath("db/xQELKernel.sqlite"), "BEGIN IMMEDIATE", "xR=QEL3WebListViewV1&CurrentNode=18", false,
       "3710101",
       [&] {
         return Form(writer, {{"xR", "QEL3WebProfileSettingsV1"},
                              {"Stored", "true"},
                              {"shpBillingCustomerNo", "K-" + std::to_string(round)}});
       },
       true, [&] { return std::to_string(Contains(Get(writer, "xR=QEL3WebProfileSettingsV1").body, "K-" + std::to_string(round))); }},
      {"baskets", UserPath("db/QEL3UserBaskets.sqlite"), "BEGIN IMMEDIATE", "xR=QEL3WebShopV1", false, "3710101",
       addPart, true, positions},
      {"user parts", UserPath("db/QEL3UserParts.sqlite"), "BEGIN IMMEDIATE", "xR=QEL3WebFavoritesV1&Compute=true",
       false, "Round cylinders",
       [&] {
         return Upload(writer, {{"xR", "QEL3WebFavImportV1"}}, "FavCSVFile",
                       "MY-FIT-" + std::to_string(round) + ";3710102;;;\r\n");
       },
       true,
       [&] {
         return SqliteShell::Once(UserPath("db/QEL3UserParts.sqlite"),
                                  "SELECT COUNT(*) FROM U_PROKT WHERE CUSTNO_='MY-FIT-" + std::to_string(round) + "'");
       }},
      {"catalogue", installation_.Path("data/tables/ado/QEL3Run.sqlite"), "BEGIN EXCLUSIVE",
       "xR=QEL3WebListViewV1&CurrentNode=18", true, "", addPart, true, positions},
      {"documents", installation_.Path("data/tables/ado/DOC_ENGB_2K.sqlite"), "BEGIN EXCLUSIVE",
       "xR=QEL3WebDocV1&PartNo=1530101", true, "", addPart, false, positions},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ++round;
    const std::string file = row.file.substr(row.file.rfind('/') + 1);
    const std::string visitorLanguage = round % 2 ? "DE" : "ENGB";
    const std::string before = row.state();
    Holder other(row.file, row.begin);
    const auto held = Clock::now();

    auto start = Clock::now();
    const HttpReply read = Get(reader, row.readQuery);
    EXPECT_LT(SecondsSince(start), 5);
    if (row.readRefused) {
      ExpectRefused(read, "EN", file);
    } else {
      EXPECT_EQ(read.status, 200) << read.body.substr(0, 2000);
      EXPECT_TRUE(Contains(read.body, row.readShows)) << read.body.substr(0, 2000);
      EXPECT_FALSE(Contains(read.body, Busy("EN", file)));
    }

    start = Clock::now();
    const HttpReply visitor = NewVisitor(visitorLanguage);
    EXPECT_LT(SecondsSince(start), 5);
    // Its page, or the reason in words: the start page's texts may be kept.
    if (visitor.status == 200) {
      EXPECT_TRUE(Contains(visitor.body, "<html lang=\"" + xqel::AsciiLower(visitorLanguage.substr(0, 2)) + "\""));
      EXPECT_FALSE(SessionCookie(visitor).empty());
    } else {
      ExpectRefused(visitor, visitorLanguage == "DE" ? "DE" : "EN", file);
      ExpectNoLastingCookie(visitor);
    }

    start = Clock::now();
    const HttpReply write = row.write();
    EXPECT_LT(SecondsSince(start), 5);
    if (row.writeRefused)
      ExpectRefused(write, "DE", file);
    else
      EXPECT_TRUE(write.status == 200 || write.status == 302) << write.status << write.body.substr(0, 2000);

    while (SecondsSince(held) < 5) usleep(50000);
    other.Release();
    EXPECT_EQ(Get(reader, row.readQuery).status, 200);
    if (row.writeRefused) {
      EXPECT_EQ(row.state(), before) << "the refused write changed something";
      const HttpReply again = row.write();
      EXPECT_TRUE(again.status == 200 || again.status == 302) << again.status << again.body.substr(0, 2000);
    }
    EXPECT_NE(row.state(), before) << "the write did not go through";
  }
  // The XML-HTTP door answers the same in its document.
  Holder other(UserPath("db/QEL3UserBaskets.sqlite"), "BEGIN IMMEDIATE");
  const HttpReply xml = HttpRequest(
      port_, "POST", "/xQEL/xQELXMLHTTP.asp", {"Cookie: " + writer},
      "<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><xQEL:Header Receiver=\"QEL3DatShopV1\"/>"
      "<xQEL:ApplicationParameter><WantedOperation Value=\"ActualShopAddPartNos\"/><PartNos Value=\"3710101\"/>"
      "<Quantities Value=\"2\"/></xQEL:ApplicationParameter></xQEL:Document>",
      60000);
  EXPECT_EQ(xml.status, 423);
  EXPECT_TRUE(Contains(xml.body, "Code=\"423\"")) << xml.body;
  EXPECT_TRUE(Contains(xml.body, Busy("DE", "QEL3UserBaskets.sqlite"))) << xml.body;
}

// Every user database is in WAL mode from the start, also one no page has
// opened yet (the user's prices): another program's writer keeps no reader
// of it waiting.
TEST_F(AnotherProgramsLockTest, EveryUserDatabaseIsInWalModeFromTheStart) {
  for (const char* name : {"xQELKernel", "QEL3UserBaskets", "QEL3UserParts", "QEL3UserPrices", "xQELDocAndTest"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SqliteShell::Once(UserPath(std::string("db/") + name + ".sqlite"), "PRAGMA journal_mode"), "wal\n");
  }
}

// A tool that held the kernel database a while and then writes for a moment
// now and then: once it let go, its 150 ms holds 4 and 8 s later (the first
// within what was the rest of the long hold) make a new visitor's first page
// wait, not refused.
TEST_F(AnotherProgramsLockTest, AToolsBriefWritesAfterALongHoldKeepNoVisitorOut) {
  const std::string kernel = UserPath("db/xQELKernel.sqlite");
  {
    Holder other(kernel, "BEGIN IMMEDIATE");
    const auto held = Clock::now();
    ExpectRefused(NewVisitor("ENGB"), "EN", "xQELKernel.sqlite");
    while (SecondsSince(held) < 2.6) usleep(20000);
  }
  const auto released = Clock::now();
  for (const double at : {4.0, 8.0}) {
    SCOPED_TRACE(at);
    while (SecondsSince(released) < at) usleep(20000);
    Holder brief(kernel, "BEGIN IMMEDIATE");
    std::thread letGo([&brief] {
      usleep(150000);
      brief.Release();
    });
    const auto start = Clock::now();
    const HttpReply first = NewVisitor("ENGB");
    const double seconds = SecondsSince(start);
    letGo.join();
    EXPECT_EQ(first.status, 200) << first.body.substr(0, 2000);
    EXPECT_FALSE(SessionCookie(first).empty());
    EXPECT_LT(seconds, 2);
  }
}

// The kernel database held 30 seconds: a returning visitor's part page and a
// new visitor's first page asked together each end within three seconds; a
// language switch is refused in words; pages of several sessions asked
// together, again later in the lock, do not add their waits up. Once the lock
// is free the visitor gets a session and the switch is kept.
TEST_F(AnotherProgramsLockTest, TheKernelHeldThirtySeconds) {
  std::vector<std::string> sessions;
  for (const char* language : {"ENGB", "ENGB", "DE"}) sessions.push_back(NewSession(language));
  for (const auto& s : sessions) ASSERT_FALSE(s.empty());
  const std::string returning = sessions[0];
  ASSERT_EQ(Get(returning, "xR=QEL3WebDetailViewV1&PartNo=1530104").status, 200);

  Holder other(UserPath("db/xQELKernel.sqlite"), "BEGIN IMMEDIATE");
  const auto held = Clock::now();
  auto timed = [](std::function<HttpReply()> ask) {
    return std::async(std::launch::async, [ask] {
      const auto start = Clock::now();
      HttpReply r = ask();
      return std::make_pair(r, SecondsSince(start));
    });
  };
  {
    auto part = timed([&] { return Get(returning, "xR=QEL3WebDetailViewV1&PartNo=1530104"); });
    auto first = timed([&] { return NewVisitor("DE"); });
    const auto [partPage, partSeconds] = part.get();
    const auto [firstPage, firstSeconds] = first.get();
    EXPECT_LT(partSeconds, 3);
    EXPECT_LT(firstSeconds, 3);
    EXPECT_EQ(partPage.status, 200) << partPage.body.substr(0, 2000);
    EXPECT_TRUE(Contains(partPage.body, "1530104"));
    ExpectRefused(firstPage, "DE", "xQELKernel.sqlite");
    ExpectNoLastingCookie(firstPage);
  }
  const HttpReply switched = Get(returning, "xR=QEL3WebTreeV1&xL=DE");
  ExpectRefused(switched, "DE", "xQELKernel.sqlite");

  for (const int at : {8, 20}) {
    SCOPED_TRACE(at);
    // The database has rested meanwhile: the first page to meet it waits again.
    while (SecondsSince(held) < at) usleep(100000);
    const auto start = Clock::now();
    std::vector<std::future<std::pair<HttpReply, double>>> pages;
    for (const auto& s : sessions) pages.push_back(timed([&, s] { return Get(s, "xR=QEL3WebListViewV1&CurrentNode=18"); }));
    for (const char* language : {"ENGB", "DE"}) pages.push_back(timed([&, language] { return NewVisitor(language); }));
    pages.push_back(timed([&] { return Get(sessions[1], "xR=QEL3WebTreeV1&xL=DE"); }));
    std::vector<int> statuses;
    for (auto& p : pages) statuses.push_back(p.get().first.status);
    // Six pages, each of which would wait two seconds on its own.
    EXPECT_LT(SecondsSince(start), 5);
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 423, 423, 423}));
  }

  while (SecondsSince(held) < 30) usleep(100000);
  other.Release();
  const HttpReply visitor = NewVisitor("ENGB");
  EXPECT_EQ(visitor.status, 200);
  EXPECT_FALSE(SessionCookie(visitor).empty());
  EXPECT_TRUE(Contains(Get(returning, "xR=QEL3WebTreeV1").body, "<html lang=\"en\""));
  EXPECT_TRUE(Contains(Get(returning, "xR=QEL3WebTreeV1&xL=DE").body, "<html lang=\"de\""));
  EXPECT_TRUE(Contains(Get(returning, "xR=QEL3WebTreeV1").body, "<html lang=\"de\""));
}

}  // namespace
