// The real server program on a throw-away installation, asked by fake
// browser programs over the message path and, for comparison, over HTTP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "framework/ContentGetter.h"
#include "framework/Text.h"
#include "platform/Programs.h"
#include "platform/Window.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/MessagePathFixture.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {
namespace {

class MessagePathProgramTest : public ServerFixture {
 protected:
  void StartServer(const std::string& tcpip) {
    port_ = FreePort();
    // The fake browsers come from the test: the server starts none, so no
    // watchdog waits for one.
    WriteInstallation("<TCPIP>" + tcpip + "</TCPIP><StartBrowser>-1</StartBrowser><Port>" + std::to_string(port_) +
                      "</Port><VirtualDir1><Application>xQEL</Application><NoTransformxQELName>1</NoTransformxQELName>"
                      "<LocalPath>www</LocalPath><DefaultDoc>index.htm</DefaultDoc></VirtualDir1>" +
                      TablesSetting());
    installation_.WriteFile("data/tables/xQELUrlRewriteRules.xml", "<xQELUrlRewrite/>");
    installation_.WriteFile("www/index.htm", "<html><body>start</body></html>");
    server_ = Start({XQEL_SERVER_PROGRAM}, "server.log");
    for (int i = 0; i < 500 && !platform::WindowExists(platform::kServerWindowName); ++i) usleep(20000);
    ASSERT_TRUE(platform::WindowExists(platform::kServerWindowName)) << server_->Output();
    // The window exists before the start-up has read the listener's settings;
    // the main loop answers a message only once the start-up is done.
    platform::SendMessageTimeout(platform::kServerWindowName,
                                 platform::RegisterWindowMessage("WM_xQELServerTCPIPActivated"), 0, 0, {}, 10000);
  }
  void TearDown() override {
    if (server_ && server_->Running())
      platform::SendMessageTimeout(platform::kServerWindowName,
                                   platform::RegisterWindowMessage("WM_xQELServerTerminateMessage"), 0, 0, {}, 10000);
    if (server_) {
      EXPECT_EQ(WaitServing(*server_), 0) << server_->Output();
    }
    ServerFixture::TearDown();
  }

  // A fake browser run to its end: its exit code and output.
  std::pair<int, std::string> Browser(std::vector<std::string> args, const std::string& log = "browser.log") {
    args.insert(args.begin(), {XQEL_FAKE_BROWSER, "--no-window", "--wait-server", "10000"});
    auto child = Start(args, log);
    int code = WaitServing(*child, 120000).value_or(-1);
    return {code, child->Output()};
  }
  std::string Url(const std::string& page) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/xqel/" + page;
  }

  int port_ = 0;
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(MessagePathProgramTest, PagesAnswerWithTheBytesOfHttp) {
  StartServer("1");
  const std::string cookie = "Cookie: xQELSessionID=abc; other=1";
  auto [code, out] = Browser({"--quiet", "--save", installation_.Path("reply."), "--get", Url("missing.htm"),
                              "--header", cookie, "--header", "X-Extra: 1", "--get", Url("missing.asp?xR=QEL3WebStartPageV1"),
                              "--header", "Content-Type: application/x-www-form-urlencoded", "--post",
                              Url("missing.asp?q=1"), "a=1&b=%20x", "--get", Url("index.htm")});
  ASSERT_EQ(code, 0) << out;
  const std::pair<std::string, std::vector<std::string>> http[] = {
      {"/xqel/missing.htm", {}},
      {"/xqel/missing.asp?xR=QEL3WebStartPageV1", {cookie, "X-Extra: 1"}},
      {"/xqel/missing.asp?q=1", {"Content-Type: application/x-www-form-urlencoded"}}};
  for (std::size_t i = 0; i < 3; ++i) {
    auto reply = http[i].first.find("?q=") != std::string::npos
                     ? HttpRequest(port_, "POST", http[i].first, http[i].second, "a=1&b=%20x")
                     : HttpRequest(port_, "GET", http[i].first, http[i].second);
    std::string headers, body;
    SplitReply(ReadFile(installation_.Path("reply." + std::to_string(i + 1))), headers, body);
    EXPECT_EQ(body, reply.body) << http[i].first;
    // An error page carries no header line but the policy every answer has.
    EXPECT_EQ(headers, "Referrer-Policy: same-origin\r\n") << http[i].first;
    EXPECT_EQ(reply.Header("Referrer-Policy"), "same-origin") << http[i].first;
    EXPECT_EQ(reply.Header("Set-Cookie"), "") << http[i].first;
    EXPECT_NE(body.find("xQELServer: " + Table("EN", "MSG_ERRORPAGE_404")), std::string::npos) << body;
  }
  // A plain file goes out only over HTTP; the message path answers the error page.
  EXPECT_EQ(HttpRequest(port_, "GET", "/xqel/index.htm").body, "<html><body>start</body></html>");
  EXPECT_NE(ReadFile(installation_.Path("reply.4")).find("xQELServer: " + Table("EN", "MSG_ERRORPAGE_500")), std::string::npos);
}

TEST_F(MessagePathProgramTest, ReleaseOfAnUnknownBlockStillSetsTheEvent) {
  StartServer("-1");
  auto [code, out] = Browser({"--release", "never-made"});
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("RELEASE never-made event=1"), std::string::npos) << out;
}

TEST_F(MessagePathProgramTest, AThousandRoundTripsLeaveNothingBehind) {
  StartServer("-1");
  ASSERT_EQ(Browser({"--get", Url("missing.htm")}).first, 0);
  ObjectCount before = CountObjects();
  auto [code, out] = Browser({"--quiet", "--repeat", "1000", "--get", Url("missing-%n.htm"), "--post",
                              Url("missing.asp"), "n=%n"});
  ASSERT_EQ(code, 0) << out.substr(0, 2000);
  EXPECT_NE(out.find("REPLY 2000 answered=1 event=1 block=1"), std::string::npos);
  EXPECT_EQ(CountObjects(), before);
}

TEST_F(MessagePathProgramTest, TwoBrowsersAtOnceGetTheirOwnReplies) {
  StartServer("-1");
  auto a = Start({XQEL_FAKE_BROWSER, "--no-window", "--quiet", "--repeat", "100", "--save", installation_.Path("a."),
                  "--get", Url("a-%n.htm")},
                 "a.log");
  auto b = Start({XQEL_FAKE_BROWSER, "--no-window", "--quiet", "--repeat", "100", "--save", installation_.Path("b."),
                  "--get", Url("b-%n.htm")},
                 "b.log");
  ASSERT_EQ(WaitServing(*a, 120000), 0) << a->Output();
  ASSERT_EQ(WaitServing(*b, 120000), 0) << b->Output();
  for (int i = 1; i <= 100; ++i)
    for (const char* who : {"a", "b"})
      EXPECT_NE(ReadFile(installation_.Path(std::string(who) + "." + std::to_string(i)))
                    .find(Table("EN", "MSG_ERRORPAGE_FILE") + " /xqel/" + std::string(who) + "-" + std::to_string(i) + ".htm<"),
                std::string::npos)
          << who << i;
}

TEST_F(MessagePathProgramTest, HelperThreadOpensTheListenerAndServesRequests) {
  StartServer("-1");
  EXPECT_TRUE(PortRefuses(port_));
  auto [code, out] = Browser({"--helper-call", "WM_xQELServerReplacePort", "http://127.0.0.1:27019/xQEL/x.asp",
                              "--helper-call", "WM_xQELServerTCPIPActivate", "", "--send-url", Url("sent.htm"),
                              "--helper", "--get", Url("via-helper.htm")});
  ASSERT_EQ(code, 0) << out;
  // The port setting counts as the used port until the listener is opened.
  EXPECT_NE(out.find("HELPER WM_xQELServerReplacePort http://127.0.0.1:" + std::to_string(port_) + "/xQEL/x.asp"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("HELPER WM_xQELServerTCPIPActivate 0"), std::string::npos) << out;
  EXPECT_NE(out.find("SENDURL"), std::string::npos) << out;
  EXPECT_NE(out.find(Table("EN", "MSG_ERRORPAGE_FILE") + " /xqel/via-helper.htm"), std::string::npos) << out;
  EXPECT_EQ(HttpRequest(port_, "GET", "/xqel/index.htm").body, "<html><body>start</body></html>");
}

// The sample installation's server, whose .asp pages run through the ASP
// emulation, the front end and the kernel.
class SampleMessagePathTest : public PlatformSandbox {
 protected:
  void SetUp() override {
    const char* sample = std::getenv("XQEL_SAMPLE_DIR");
    if (!sample || !*sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    PlatformSandbox::SetUp();
    root_ = installation_.Path("sample");
    std::filesystem::copy(sample, root_, std::filesystem::copy_options::recursive);
    // Both paths must meet the one shared session that the requests' cookie names.
    std::ofstream(root_ + "/settings/xQELFramework.xml")
        << "<xQELSettings><MultipleSessionsWithDesktopDB>0</MultipleSessionsWithDesktopDB></xQELSettings>";
    port_ = FreePort();
    server_ = StartIn({root_ + "/xQELServer", "/P:" + std::to_string(port_)}, "server.log");
    for (int i = 0; i < 500 && HttpRequest(port_, "GET", "/xqel/?xQELHeartBeat=1").status != 200; ++i) usleep(20000);
    ASSERT_EQ(HttpRequest(port_, "GET", "/xqel/?xQELHeartBeat=1").status, 200) << server_->Output();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    if (server_ && server_->Running()) HttpRequest(port_, "GET", "/xqel/?ServerCmd=StopServer");
    if (server_) {
      EXPECT_EQ(WaitServing(*server_), 0) << server_->Output();
    }
    PlatformSandbox::TearDown();
  }
  // A child of the copied installation.
  std::unique_ptr<ChildProcess> StartIn(const std::vector<std::string>& args, const std::string& log) {
    auto env = ChildEnvironment();
    env["XQEL_INSTALLATION"] = root_;
    return std::make_unique<ChildProcess>(args, env, installation_.Path(log));
  }
  // Header lines as "name: value" with a cookie's expiry left out (it is
  // the time of the request to the second).
  static std::vector<std::string> Comparable(std::vector<std::string> lines) {
    for (auto& l : lines)
      if (auto at = l.find("; expires="); at != std::string::npos) l = l.substr(0, at);
    return lines;
  }

  std::string root_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(SampleMessagePathTest, AspPagesWithCookiesHeadersAndBodiesAnswerAsOverHttp) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/xqel/xQEL.asp";
  const std::vector<std::string> get = {"Cookie: xQELSessionID=HZ519274K380461MM203857RQ44DTWFNA; other=1",
                                        "X-Extra: 1"};
  const std::vector<std::string> post = {"Content-Type: application/x-www-form-urlencoded"};
  auto browser = StartIn({XQEL_FAKE_BROWSER, "--no-window", "--quiet", "--save", installation_.Path("reply."),
                          "--header", get[0], "--header", get[1], "--get", url + "?xL=EN", "--header", post[0],
                          "--post", url, "xL=EN&xR=QEL3WebStartPageV1"},
                         "browser.log");
  ASSERT_EQ(WaitServing(*browser), 0) << browser->Output();
  const HttpReply http[] = {HttpRequest(port_, "GET", "/xqel/xQEL.asp?xL=EN", get),
                            HttpRequest(port_, "POST", "/xqel/xQEL.asp", post, "xL=EN&xR=QEL3WebStartPageV1")};
  for (int i = 0; i < 2; ++i) {
    std::string headerText, body;
    SplitReply(ReadFile(installation_.Path("reply." + std::to_string(i + 1))), headerText, body);
    // Each page made for the session hands out a repost token of its own.
    const auto tokenless = [](std::string page) {
      static const std::regex token(R"(name="RepostToken" value="[^"]*")");
      return std::regex_replace(page, token, R"(name="RepostToken" value="")");
    };
    EXPECT_EQ(tokenless(body), tokenless(http[i].body)) << i;
    EXPECT_NE(body.find("<html"), std::string::npos) << body;
    // The reply carries the page's own header lines and cookies, not the
    // status, the content type or what the connection adds (its framing and
    // the policies every answer of the listener carries).
    std::vector<std::string> fromHttp;
    for (const auto& [name, value] : http[i].headers)
      if (!IEquals(name, "Server") && !IEquals(name, "Date") && !IEquals(name, "Content-Type") &&
          !IEquals(name, "Content-Length") && !IEquals(name, "Connection") &&
          !IEquals(name, "X-Content-Type-Options") && !IEquals(name, "X-Frame-Options") &&
          !IEquals(name, "Content-Security-Policy"))
        fromHttp.push_back(name + ": " + value);
    std::vector<std::string> lines = Split(headerText, "\r\n");
    lines.pop_back();  // after the last line's end
    EXPECT_EQ(Comparable(lines), Comparable(fromHttp)) << headerText;
    EXPECT_NE(headerText.find("Set-Cookie: xQELSessionID="), std::string::npos) << headerText;
    EXPECT_NE(headerText.find("X-UA-Compatible: IE=edge\r\n"), std::string::npos) << headerText;
  }
}

}  // namespace
}  // namespace xqel::test
