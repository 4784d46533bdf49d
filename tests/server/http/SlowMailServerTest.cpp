// A mail server that holds its client up (never greets, answers each line
// late, takes the message and never confirms it) holds the real server
// program's other sessions no longer than the mail's whole wait: the asking
// page says the mail failed and the password nobody was told stays unstored,
// or, for a message taken but not confirmed in time, that the result is
// unknown, and the mailed password is the one that works.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "framework/Text.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/LocalSmtpServer.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TestSupport.h"

using xqel::test::HttpReply;
using xqel::test::HttpRequest;
using xqel::test::LocalSmtpServer;
using xqel::test::Regex;
using xqel::test::RegexGroups;
using xqel::test::RegexReplace;
using xqel::test::RegexSearch;

namespace {

using Clock = std::chrono::steady_clock;

class SlowMailServerTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (!xqel::test::CopySampleInstallation(installation_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    std::string mail = xqel::test::ReadFile(installation_.Path("settings/QEL3DatLoginV1.xml"));
    mail = RegexReplace(mail, Regex("<SMTP_Host>[^<]*</SMTP_Host>"), "<SMTP_Host>127.0.0.1</SMTP_Host>");
    mail = RegexReplace(mail, Regex("<SMTP_Port>[^<]*</SMTP_Port>"),
                        "<SMTP_Port>" + std::to_string(smtp_.Port()) + "</SMTP_Port>");
    mail = RegexReplace(mail, Regex("<SMTP_Security>[^<]*</SMTP_Security>"), "<SMTP_Security>None</SMTP_Security>");
    installation_.WriteFile("settings/QEL3DatLoginV1.xml", mail);
    port_ = xqel::test::FreePort();
    server_ = Start({XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port_)}, "server.log");
    for (int i = 0; i < 3000 && !Answers(); ++i) usleep(20000);
    ASSERT_TRUE(Answers()) << server_->Output();
  }
  void TearDown() override {
    smtp_.Stop();
    if (server_ && server_->Running()) {
      HttpRequest(port_, "GET", "/xQEL/?ServerCmd=StopServer");
      WaitServing(*server_);
    }
    ServerFixture::TearDown();
  }
  bool Answers() { return HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status == 200; }

  std::string NewSession() {
    HttpReply r = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=ENGB", {}, {}, 60000);
    for (const auto& [name, value] : r.headers)
      if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0)
        return value.substr(0, value.find(';'));
    return {};
  }
  HttpReply Login(const std::string& cookie, const std::string& fields) {
    return HttpRequest(port_, "POST", "/xQEL/xQEL.asp",
                       {"Cookie: " + cookie, "Content-Type: application/x-www-form-urlencoded"},
                       "xR=QEL3DatLoginV1&xQEL_NoHTMLTransformation=1&" + fields, 60000);
  }

  LocalSmtpServer smtp_;
  int port_ = 0;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

// The one-time password a recorded mail carries ("Your one-time password is: x").
std::string MailedPassword(const xqel::test::SmtpMessage& m) {
  RegexGroups found;
  const std::string body = m.Body();
  return RegexSearch(body, found, Regex("one-time password is: (\\S+)")) ? found[1] : std::string();
}

TEST_F(SlowMailServerTest, HoldsOtherSessionsNoLongerThanTheMailsBound) {
  enum Outcome { Failed, Unknown, Sent };
  const struct {
    const char* name;
    LocalSmtpServer::Stall stall;
    int delayMs;
    Outcome outcome;
  } cases[] = {
      {"never greets", LocalSmtpServer::Stall::Greeting, 0, Failed},
      // The message's DATA is answered after 12.5 s: it was never handed over.
      {"answers each line after 2.5 s", LocalSmtpServer::Stall::EveryAnswer, 2500, Failed},
      {"takes the message and never confirms it", LocalSmtpServer::Stall::Confirmation, 0, Unknown},
      // Within the documented 10 s: sent, whatever becomes of the closing QUIT.
      {"confirms after 8.5 s and never answers QUIT", LocalSmtpServer::Stall::LateConfirmation, 8500, Sent},
  };
  // The mail's whole wait, and room for a loaded machine.
  const auto bound = std::chrono::seconds(10) + std::chrono::seconds(2);
  std::string password = "anna";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    smtp_.SetStall(c.stall, c.delayMs);
    const std::size_t mailsBefore = smtp_.Messages().size();
    const std::string asking = NewSession(), other = NewSession();
    ASSERT_FALSE(asking.empty());
    ASSERT_FALSE(other.empty());
    const auto start = Clock::now();
    auto asked = std::async(std::launch::async, [&] {
      return Login(asking,
                   "PageType=UsernamePasswordForgotten&PageTypeOriginal=UsernamePasswordForgotten"
                   "&loginusername=Anna&loginemail=anna%40example.com");
    });
    usleep(500000);
    const auto otherStart = Clock::now();
    HttpReply page = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=18",
                                 {"Cookie: " + other}, {}, 60000);
    EXPECT_EQ(page.status, 200);
    EXPECT_LT(Clock::now() - otherStart, bound) << "another session's page waited";

    HttpReply answer = asked.get();
    EXPECT_LT(Clock::now() - start, bound) << "the asking page waited";
    const bool failed = answer.body.find("RegisterFailed Value=\"-1\"") != std::string::npos;
    const bool unknown = answer.body.find("~Login_MailResultUnknown") != std::string::npos;
    EXPECT_EQ(failed, c.outcome == Failed) << answer.body;
    EXPECT_EQ(unknown, c.outcome == Unknown) << answer.body;
    smtp_.SetStall(LocalSmtpServer::Stall::None);
    // A mail that may arrive carries the password that works; one that was
    // never handed over leaves the old one.
    if (c.outcome != Failed) {
      const auto mails = smtp_.Messages();
      ASSERT_EQ(mails.size(), mailsBefore + 1);
      const std::string mailed = MailedPassword(mails.back());
      ASSERT_FALSE(mailed.empty()) << mails.back().Body();
      HttpReply old = Login(NewSession(), "PageType=Login&loginusername=Anna&loginpassword=" + password);
      EXPECT_NE(old.body.find("loginfailed"), std::string::npos) << "the old password still works";
      password = mailed;
    }
    HttpReply login = Login(NewSession(), "PageType=Login&loginusername=Anna&loginpassword=" + password);
    EXPECT_EQ(login.body.find("loginfailed"), std::string::npos) << login.body;
  }
}

}  // namespace
