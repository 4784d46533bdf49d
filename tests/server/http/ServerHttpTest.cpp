// The real server program on a throw-away installation, reached over HTTP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"

using xqel::test::HttpRequest;

namespace {

// Runs the real server as a child process and checks it from outside, through HTTP replies,
// signals, its exit code and its output. SetUp writes the settings and web files first, starts the
// server on them, then polls the heartbeat until it answers, so a test body begins with a serving
// program. All requests go to port_, the same number that the settings name. TearDown asks a
// server that still runs to stop over HTTP and waits for it before the base fixture cleans up.
class ServerHttpTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    port_ = xqel::test::FreePort();
    // No browser program here: the server starts none, so no watchdog waits for one.
    WriteInstallation("<TCPIP>1</TCPIP><StartBrowser>-1</StartBrowser><Port>" + std::to_string(port_) +
                      "</Port><EnableLogging>1</EnableLogging>"
                      "<LoggingDocuments><LoggingDocument>.htm</LoggingDocument></LoggingDocuments>"
                      "<VirtualDir1><Application>xQEL</Application><NoTransformxQELName>1</NoTransformxQELName>"
                      "<LocalPath>www</LocalPath><DefaultDoc>index.htm</DefaultDoc></VirtualDir1>" +
                      TablesSetting());
    // The DefaultDoc of the virtual directory, so a request for the bare folder must return this
    // text.
    installation_.WriteFile("www/index.htm", "<html><body>start</body></html>");
    installation_.WriteFile("www/css/site.css", "body{}");
    // Lies beside www, not under it, and so outside the LocalPath that is served.
    installation_.WriteFile("secret.txt", "not for the web");
    // The pattern demands a question mark, yet the test asks for old.htm without a query: the rule
    // has to see "old.htm?", which leaves $1 empty and gives "index.htm?".
    installation_.WriteFile("data/tables/xQELUrlRewriteRules.xml",
                            "<xQELUrlRewrite><RewriteRuleSet PathEquals=\"old.htm\">"
                            "<RewriteRule Pattern=\"^old\\.htm\\?(.*)$\" Template=\"index.htm?$1\" Last=\"1\"/>"
                            "</RewriteRuleSet></xQELUrlRewrite>");
    server_ = Start({XQEL_SERVER_PROGRAM}, "server.log");
    // At most 3000 pauses of 20 ms, so about 60 s plus the time of the requests themselves.
    for (int i = 0; i < 3000 && !Answers(); ++i) usleep(20000);
    ASSERT_TRUE(Answers()) << server_->Output();
  }
  void TearDown() override {
    // server_ is null when SetUp failed before the start or when a test has reset it.
    if (server_ && server_->Running()) HttpRequest(port_, "GET", "/xQEL/?ServerCmd=StopServer");
    if (server_) WaitServing(*server_);
    ServerFixture::TearDown();
  }
  bool Answers() { return HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status == 200; }

  int port_ = 0;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

}  // namespace

TEST_F(ServerHttpTest, ServesFilesPagesAndErrorsOverHttp) {
  auto css = HttpRequest(port_, "GET", "/xQEL/css/site.css");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.Header("Content-Type"), "text/css");
  EXPECT_EQ(css.body, "body{}");
  EXPECT_EQ(css.Header("Server"), "xQELServer/1.0.0.0");

  auto head = HttpRequest(port_, "HEAD", "/xQEL/css/site.css");
  EXPECT_EQ(head.status, 200);
  // "body{}" is 6 bytes: HEAD announces the length that GET would send, but carries no body.
  EXPECT_EQ(head.Header("Content-Length"), "6");
  EXPECT_EQ(head.body, "");

  auto folder = HttpRequest(port_, "GET", "/xQEL/");
  EXPECT_EQ(folder.body, "<html><body>start</body></html>");

  auto rewritten = HttpRequest(port_, "GET", "/xQEL/old.htm");
  EXPECT_EQ(rewritten.body, "<html><body>start</body></html>");

  // No anything.htm exists, so the parameter alone must bring the 200, ahead of any file lookup.
  auto beat = HttpRequest(port_, "GET", "/xQEL/anything.htm?xQELHeartBeat=1");
  EXPECT_EQ(beat.status, 200);
  EXPECT_EQ(beat.body, "");

  auto missing = HttpRequest(port_, "GET", "/xQEL/missing.htm");
  EXPECT_EQ(missing.status, 404);
  // In the installation's default language (it names none: English).
  EXPECT_NE(missing.body.find("<h3>xQELServer: " + Table("EN", "MSG_ERRORPAGE_404") + "</h3>"), std::string::npos) << missing.body;

  // %2f is an encoded slash, making the path ../secret.txt once decoded. Only the body is checked,
  // so the status may be anything.
  auto outside = HttpRequest(port_, "GET", "/xQEL/..%2fsecret.txt");
  EXPECT_EQ(outside.body.find("not for the web"), std::string::npos);
}

// A browser that drops a connection while a file is still being sent makes
// the next write raise SIGPIPE; that must cost the connection, not the server.
TEST_F(ServerHttpTest, ABrokenPipeEndsNoMoreThanItsConnection) {
  // The default action of SIGPIPE ends a process, so sending it directly needs no timed
  // disconnect.
  server_->Signal(SIGPIPE);
  // Gives the signal time to take effect before Running is asked.
  usleep(100000);
  EXPECT_TRUE(server_->Running());
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/css/site.css").body, "body{}");
}

TEST_F(ServerHttpTest, StopCommandStopsTheServerInOrder) {
  auto r = HttpRequest(port_, "GET", "/xQEL/index.htm?a=1&ServerCmd=StopServer");
  EXPECT_EQ(r.status, 200);
  // Waiting for the exit first means the closing log line has been written when Output is
  // searched.
  EXPECT_EQ(WaitServing(*server_), 0);
  EXPECT_NE(server_->Output().find("----- Server is stopped."), std::string::npos) << server_->Output();
  EXPECT_TRUE(xqel::test::PortRefuses(port_));
  // Leaves TearDown nothing to stop or wait for a second time.
  server_.reset();
}
