// The real server program on a copy of the sample installation, stopped and
// held up as a user and a maker meet it: a stop while pages run and wait, a
// stop with a grid window open, and another program holding the write lock
// of the user's kernel database. More of other programs' locks in
// AnotherProgramsLockTest.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framework/Text.h"
#include "platform/Programs.h"
#include "platform/Window.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/LocalSmtpServer.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TestSupport.h"

using xqel::test::HttpReply;
using xqel::test::HttpRequest;
namespace fs = std::filesystem;

namespace {

// A display of its own for the test (Xvfb), on a number no other display uses.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& log) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
    int number = 500 + ::getpid() % 400;
    while (::access(Socket(number).c_str(), F_OK) == 0) ++number;
    x_ = std::make_unique<xqel::test::ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", ":" + std::to_string(number), "-nolisten", "tcp", "-screen", "0",
                                 "1280x1024x24"},
        std::map<std::string, std::string>{}, log);
    for (int i = 0; i < 500 && ::access(Socket(number).c_str(), F_OK) != 0; ++i) usleep(20000);
    if (::access(Socket(number).c_str(), F_OK) == 0) name_ = ":" + std::to_string(number);
  }
  ~VirtualDisplay() {
    if (x_ && x_->Running()) {
      x_->Signal(SIGTERM);
      x_->Wait(10000);
    }
  }
  const std::string& Name() const { return name_; }

 private:
  static std::string Socket(int n) { return "/tmp/.X11-unix/X" + std::to_string(n); }
  std::unique_ptr<xqel::test::ChildProcess> x_;
  std::string name_;
};

// Another program's write transaction on a database, held until released.
class HeldLock {
 public:
  explicit HeldLock(const std::string& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
    sqlite3_busy_timeout(db_, 10000);
    held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~HeldLock() { Release(); }
  bool Held() const { return held_; }
  void Release() {
    if (held_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    held_ = false;
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

class StopAndLockTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (!xqel::test::CopySampleInstallation(installation_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    UseMailServer(smtp_.Port());
    port_ = xqel::test::FreePort();
  }
  void TearDown() override {
    if (server_ && server_->Running()) {
      server_->Signal(SIGTERM);
      WaitServing(*server_);
    }
    ServerFixture::TearDown();
  }

  void StartServer(const std::string& log, const std::string& display = {}) {
    auto env = ChildEnvironment();
    if (!display.empty()) {
      env["DISPLAY"] = display;
      env["QT_QPA_PLATFORM"] = "";
    }
    server_ = std::make_unique<xqel::test::ChildProcess>(
        std::vector<std::string>{XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port_)}, env, installation_.Path(log));
    for (int i = 0; i < 3000 && !Answers() && server_->Running(); ++i) usleep(20000);
  }
  bool Answers() { return HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status == 200; }
  std::string UserPath(const std::string& relative) const { return installation_.Path("user/" + relative); }

  HttpReply Get(const std::string& query, std::vector<std::string> headers = {}, int timeoutMs = 60000) {
    if (!cookie_.empty()) headers.push_back("Cookie: " + cookie_);
    return HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + query, headers, {}, timeoutMs);
  }
  // A post as the page's form sends it; its answer as it comes (no redirect followed).
  HttpReply Post(const std::vector<std::pair<std::string, std::string>>& fields, int timeoutMs = 60000) {
    std::string body;
    for (const auto& [n, v] : fields) body += (body.empty() ? "" : "&") + xQELURLEncode(n) + "=" + xQELURLEncode(v);
    return HttpRequest(port_, "POST", "/xQEL/xQEL.asp",
                       {"Cookie: " + cookie_, "Content-Type: application/x-www-form-urlencoded"}, body, timeoutMs);
  }
  std::string NewSession(const std::string& language) {
    HttpReply r = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=" + language, {}, {}, 60000);
    for (const auto& [name, value] : r.headers)
      if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0) return value.substr(0, value.find(';'));
    return {};
  }
  std::vector<std::pair<std::string, std::string>> AddPart(const std::string& partNo) const {
    return {{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1"},
            {"DataPartNo_1", partNo}, {"DataQuantity_1", "3"}};
  }
  std::string BasketPage() { return Get("xR=QEL3WebShopV1&xL=ENGB").body; }
  // A registration without a password: the new user's password is mailed.
  std::vector<std::pair<std::string, std::string>> Registration(const std::string& name) const {
    return {{"xR", "QEL3DatLoginV1"},        {"PageType", "Register"},
            {"PageTypeOriginal", "Register"}, {"loginusername", name},
            {"loginemail", name + "@example.com"}, {"loginfirstname", "Bert"},
            {"loginlastname", "Brandt"}};
  }
  bool UserStored(const std::string& name) const {
    return xqel::test::SqliteShell::Once(UserPath("db/xQELKernel.sqlite"),
                                         "SELECT COUNT(*) FROM U_USER WHERE USERNAME_='" + name + "'") == "1\n";
  }
  std::vector<std::string> RuntimeLeftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(runtime_)) names.push_back(e.path().filename().string());
    return names;
  }
  static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // The message of a database held by another program, naming the file.
  static std::string Busy(const std::string& lang, const std::string& file) {
    return xqel::test::RegexReplace(Table(lang, "MSG_DATABASEBUSY"), xqel::test::Regex("%s"), file);
  }

  xqel::test::LocalSmtpServer smtp_;
  int port_ = 0;
  std::string cookie_;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

// A stop while a page runs (here held up by a mail server that takes the
// message and never confirms it) and others wait for it: the running page
// ends and answers, and what it stored stays; the waiting ones are told in
// words that they were not run, in the page's language; none gets an empty
// "200 OK". A signal and another program's terminate message stop alike.
TEST_F(StopAndLockTest, PagesRunningAtAStopAnswerAndWaitingOnesAreToldInWords) {
  const std::string stopping = Table("EN", "MSG_ERRORPAGE_SERVERSTOPPING");
  smtp_.SetStall(xqel::test::LocalSmtpServer::Stall::Confirmation);
  for (const bool bySignal : {true, false}) {
    SCOPED_TRACE(bySignal ? "SIGTERM" : "WM_xQELServerTerminateMessage");
    const std::string user = bySignal ? "bert-signal" : "bert-message";
    if (!server_ || !server_->Running()) StartServer("run.log");
    ASSERT_TRUE(Answers()) << server_->Output();
    if (cookie_.empty()) {
      cookie_ = NewSession("ENGB");
      ASSERT_FALSE(cookie_.empty());
      Post(AddPart("3710101"));
      ASSERT_TRUE(Contains(BasketPage(), "3710101"));
    }

    auto running = std::async(std::launch::async, [&] { return Post(Registration(user)); });
    // The post may reach the front end after a page sent later: only once a
    // page stays unanswered is the post known to hold it. That page waits too.
    bool held = false;
    for (int i = 0; i < 50 && !held; ++i) held = Get("xR=QEL3WebStartPageV1&xL=ENGB", {}, 3000).status == 0;
    ASSERT_TRUE(held);
    // The running page holds its front end; these wait for it.
    std::vector<std::future<HttpReply>> waiting;
    for (const std::string page : {"xR=QEL3WebSearchV1&QueryString=KZ&xL=ENGB", "xR=QEL3WebShopV1&xL=ENGB",
                                   "xR=QEL3WebListViewV1&CurrentNode=3&xL=ENGB", "xR=QEL3WebTreeV1&xL=ENGB"})
      waiting.push_back(std::async(std::launch::async, [this, page] { return Get(page); }));
    // Time for every request to come in (the running page waits up to 10 s
    // for the mail's confirmation, far longer than this).
    usleep(2500000);
    if (bySignal)
      server_->Signal(SIGTERM);
    else
      ASSERT_TRUE(xqel::platform::PostMessage(xqel::platform::kServerWindowName,
                                              xqel::platform::RegisterWindowMessage("WM_xQELServerTerminateMessage")));
    const HttpReply ran = running.get();
    EXPECT_TRUE(ran.status == 200 || ran.status == 302) << ran.status << ran.body.substr(0, 2000);
    EXPECT_FALSE(ran.status == 200 && ran.body.empty());
    for (auto& w : waiting) {
      const HttpReply r = w.get();
      EXPECT_EQ(r.status, 503) << r.body.substr(0, 2000);
      EXPECT_TRUE(Contains(r.body, stopping)) << r.body.substr(0, 2000);
      EXPECT_FALSE(Contains(r.body, Table("DE", "MSG_ERRORPAGE_SERVERSTOPPING")));
    }
    EXPECT_EQ(WaitServing(*server_), 0) << server_->Output();

    // What the answered page stored is there at the next start, and so is
    // what was stored before.
    EXPECT_TRUE(UserStored(user));
    StartServer(bySignal ? "again.log" : "last.log");
    ASSERT_TRUE(Answers()) << server_->Output();
    const std::string basket = BasketPage();
    EXPECT_TRUE(Contains(basket, "3710101")) << basket.substr(0, 3000);
  }
}

// A stop while the pre-selector generation runs with its progress window
// (under a display), a moment into its run (the sample's run is short): its
// page is answered (done or cancelled) and the server ends with 0.
TEST_F(StopAndLockTest, AStopDuringTheGenerationAnswersItsPage) {
  VirtualDisplay display(installation_.Path("x.log"));
  if (display.Name().empty()) GTEST_SKIP() << "no Xvfb";
  const std::string catalogue = xQELURLEncode(installation_.Path("data/tables/ado/QEL3Run.sqlite"));
  for (const int afterMs : {0, 2, 5, 10, 20, 50}) {
    SCOPED_TRACE(afterMs);
    StartServer("generation" + std::to_string(afterMs) + ".log", display.Name());
    ASSERT_TRUE(Answers()) << server_->Output();
    for (int i = 0; i < 1000 && !Contains(server_->Output(), "Server is started."); ++i) usleep(10000);
    cookie_ = NewSession("ENGB");
    auto generation = std::async(std::launch::async, [&] {
      return Get("xR=QEL3WebPreSelV1&WantedOperation=GenerateAllJS&ShowProgress=1&PathToQEL3RUN_2K_PS=" + catalogue +
                 "&PathToQEL3RUN_2K_Normal=" + catalogue + "&xQEL_NoHTMLTransformation=1");
    });
    for (int i = 0; i < 5000 && !Contains(server_->Output(), "GenerateAllJS started."); ++i) usleep(1000);
    usleep(static_cast<useconds_t>(afterMs) * 1000);
    server_->Signal(SIGTERM);
    const HttpReply r = generation.get();
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 2000);
    EXPECT_TRUE(Contains(r.body, "<GenerateFlag Value=")) << r.body.substr(0, 2000);
    EXPECT_EQ(WaitServing(*server_), 0) << server_->Output();
  }
}

// The grid window the user left open goes with the stop: its socket and
// lock file are not left in the runtime folder.
TEST_F(StopAndLockTest, AStopWithTheGridWindowOpenLeavesNothingBehind) {
  VirtualDisplay display(installation_.Path("x.log"));
  if (display.Name().empty()) GTEST_SKIP() << "no Xvfb";
  StartServer("grid.log", display.Name());
  ASSERT_TRUE(Answers()) << server_->Output();
  cookie_ = NewSession("ENGB");
  const HttpReply page = Get("xR=QEL3WebDirectSearchV1&Prices=1&UserMode=0&xL=ENGB");
  ASSERT_EQ(page.status, 200) << page.body.substr(0, 2000);
  auto gridFiles = [&] {
    std::vector<std::string> grid;
    for (const auto& name : RuntimeLeftovers())
      if (name.rfind("w-xqellibuigridv1", 0) == 0) grid.push_back(name);
    return grid;
  };
  for (int i = 0; i < 500 && gridFiles().size() < 2; ++i) usleep(20000);
  ASSERT_EQ(gridFiles().size(), 2u) << server_->Output();
  server_->Signal(SIGTERM);
  EXPECT_EQ(WaitServing(*server_), 0) << server_->Output();
  EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{});
}

// A native window open for a page at a stop (the grid window, the order
// dialog, the basket window): the stop closes it as its Cancel would, the page
// that opened it answers its Cancel answer, and the program ends with 0 within
// the stop's bound, leaving nothing in the runtime folder.
TEST_F(StopAndLockTest, AWindowOpenForAPageAtAStopClosesAsCancelAndThePageAnswers) {
  VirtualDisplay display(installation_.Path("x.log"));
  if (display.Name().empty()) GTEST_SKIP() << "no Xvfb";
  const struct {
    const char* name;
    const char* query;
    const char* cancelled;  // the ErrCode of a Cancel
  } windows[] = {
      {"grid window", "xR=xQELLIBUIGridV1&UserMode=0&ShowDialog=-1&WithOrderDialog=1", "1"},
      {"order dialog", "xR=xQELLIBUIOrderDialogV1&ShowDialog=-1&PartNo=1530101&WithQuantity=-1&Quantity=1", "0"},
      {"basket window", "xR=xQELLIBUIShopV1", "1"},
  };
  auto gridOpen = [&] {
    for (const auto& name : RuntimeLeftovers())
      if (name.rfind("w-xqellibuigridv1", 0) == 0) return true;
    return false;
  };
  for (const auto& w : windows) {
    SCOPED_TRACE(w.name);
    StartServer(std::string(w.name) + ".log", display.Name());
    ASSERT_TRUE(Answers()) << server_->Output();
    auto page = std::async(std::launch::async, [&] {
      return HttpRequest(port_, "GET", std::string("/xQEL/xQEL.asp?xL=ENGB&xQEL_NoHTMLTransformation=1&") + w.query, {},
                         {}, 60000);
    });
    // The grid window is seen by its files in the runtime folder; the others
    // are given the time to open (one that has not yet is not opened at all).
    if (std::string(w.name) == "grid window") {
      for (int i = 0; i < 1500 && !gridOpen(); ++i) usleep(20000);
      ASSERT_TRUE(gridOpen()) << server_->Output();
    } else {
      ASSERT_EQ(page.wait_for(std::chrono::seconds(3)), std::future_status::timeout) << page.get().body;
    }
    const auto stopped = std::chrono::steady_clock::now();
    server_->Signal(SIGTERM);
    ASSERT_EQ(page.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const HttpReply r = page.get();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10)) << "the page waited for its window";
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 2000);
    EXPECT_NE(r.body.find(std::string("<ErrCode Value=\"") + w.cancelled + "\"/>"), std::string::npos)
        << r.body.substr(0, 2000);
    EXPECT_EQ(WaitServing(*server_), 0) << server_->Output();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(11)) << "the stop outlasted its bound";
    EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{});
  }
}

// Another program holds the write lock of the user's kernel database (a
// maker's update): pages that only read are served at once; a write that
// cannot get the lock in time says so in the page's language, in no
// database's words; once the lock is free the same write goes through.
TEST_F(StopAndLockTest, AnotherProgramsLockOnTheKernelDatabase) {
  StartServer("lock.log");
  ASSERT_TRUE(Answers()) << server_->Output();
  cookie_ = NewSession("ENGB");
  ASSERT_FALSE(cookie_.empty());
  const std::string englishCookie = cookie_;
  cookie_ = NewSession("DE");
  const std::string germanCookie = cookie_;

  HeldLock kernel(UserPath("db/xQELKernel.sqlite"));
  ASSERT_TRUE(kernel.Held());
  const std::vector<std::string> reads = {"xR=QEL3WebStartPageV1", "xR=QEL3WebListViewV1&CurrentNode=3",
                                          "xR=QEL3WebTreeV1", "xR=QEL3WebDocV1&PartNo=1530101"};
  for (const auto& [cookie, language] : {std::pair{englishCookie, "ENGB"}, std::pair{germanCookie, "DE"}}) {
    cookie_ = cookie;
    for (const auto& page : reads) {
      for (const bool named : {false, true}) {
        SCOPED_TRACE(page + (named ? "&xL=" + std::string(language) : std::string()));
        const auto began = std::chrono::steady_clock::now();
        const HttpReply r = Get(page + (named ? "&xL=" + std::string(language) : std::string()));
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(r.status, 200) << r.body.substr(0, 2000);
        EXPECT_FALSE(Contains(r.body, "locked")) << r.body.substr(0, 2000);
        EXPECT_FALSE(Contains(r.body, Busy("EN", "xQELKernel.sqlite")));
        // Well under the wait of a write for the lock.
        EXPECT_LT(took, std::chrono::seconds(10));
      }
    }
  }
  // A new visitor needs a session written: told in its language.
  for (const std::string language : {"ENGB", "DE"}) {
    SCOPED_TRACE(language);
    const std::string own = Busy(language == "DE" ? "DE" : "EN", "xQELKernel.sqlite");
    const std::string other = Busy(language == "DE" ? "EN" : "DE", "xQELKernel.sqlite");
    const HttpReply r = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=" + language,
                                    {"Accept-Language: " + std::string(language == "DE" ? "de" : "en")}, {}, 60000);
    EXPECT_TRUE(Contains(r.body, own)) << r.status << r.body.substr(0, 3000);
    EXPECT_EQ(r.status, 423);
    EXPECT_FALSE(Contains(r.body, other));
    EXPECT_FALSE(Contains(r.body, "locked")) << r.body.substr(0, 3000);
    EXPECT_FALSE(Contains(r.body, "cannot begin")) << r.body.substr(0, 3000);
    EXPECT_FALSE(Contains(r.body, language == "DE" ? ">Error " : ">Fehler ")) << r.body.substr(0, 3000);
  }
  // A switch of language the kernel cannot keep is told in the language
  // asked for; the next page is not switched behind the user's back.
  cookie_ = englishCookie;
  const HttpReply switched = Get("xR=QEL3WebTreeV1&xL=DE");
  EXPECT_TRUE(Contains(switched.body, Busy("DE", "xQELKernel.sqlite"))) << switched.status << switched.body.substr(0, 3000);
  EXPECT_EQ(switched.status, 423);
  EXPECT_FALSE(Contains(switched.body, "locked")) << switched.body.substr(0, 3000);
  EXPECT_TRUE(Contains(Get("xR=QEL3WebTreeV1").body, "<html lang=\"en\""));
  kernel.Release();
  const HttpReply after = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=ENGB");
  EXPECT_EQ(after.status, 200);
  EXPECT_TRUE(Contains(after.Header("Set-Cookie"), "xQELSessionID=")) << after.body.substr(0, 2000);
  // Once the lock is free the same switch is kept.
  EXPECT_TRUE(Contains(Get("xR=QEL3WebTreeV1&xL=DE").body, "<html lang=\"de\""));
  EXPECT_TRUE(Contains(Get("xR=QEL3WebTreeV1").body, "<html lang=\"de\""));
}

}  // namespace
