/*
 * Tests how PostToMIS sends a form in both runtime modes, and the default of GetHTTPProtocol.
 * Online the request goes to a LocalHttpServer whose port Settings writes into a temporary
 * installation; offline it goes to a browser channel made of lambdas. SetUp and TearDown switch
 * trace file, runtime mode and channel, which are set through free functions and would otherwise
 * carry over to the next test.
 */
#include "support/MISPost.h"

#include <gtest/gtest.h>

#include "framework/RuntimeMode.h"
#include "framework/Settings.h"
#include "framework/Trace.h"
#include "support/BrowserCall.h"
#include "tests/support/FakeServices.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace xqel::test;

class MISPost : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_ = install_.Path("trace.log");
    xqel::TraceSetFile(trace_);
    xQELRuntimeModus_Set(xqel::kRuntimeOnlineWithPortal);
  }
  void TearDown() override {
    xqel::TraceSetFile("");
    xQELRuntimeModus_Set(xqel::kRuntimeOffline);
    QEL3Camos::SetBrowserChannel({});
  }
  void Settings(int port) {
    // The entry that QEL3MISURLsType does not name stands first and points elsewhere, so simply
    // taking the first address would fail the tests.
    install_.WriteFile("settings/QEL3Applications.xml",
                       "<xQELSettings><HTTPConnectTimeout>2000</HTTPConnectTimeout><HTTPReadTimeout>2000</HTTPReadTimeout>"
                       "<QEL3MISURLsType>test</QEL3MISURLsType><QEL3MISURLs>"
                       "<QEL3MISURL Name=\"other\">http://127.0.0.1:1/nowhere</QEL3MISURL>"
                       "<QEL3MISURL Name=\"test\">http://127.0.0.1:" +
                           std::to_string(port) + "/mis/post</QEL3MISURL></QEL3MISURLs></xQELSettings>");
    // Needed because one test calls this twice with different ports; cached settings would still
    // lead to the first.
    xqel::SettingsCacheClear();
  }
  std::string Trace() {
    // Lines still buffered would be missing from the file.
    xqel::TraceFlush();
    return ReadFile(trace_);
  }
  TempInstallation install_;
  std::string trace_;
};

TEST_F(MISPost, OnlinePostsTheFormToTheConfiguredAddress) {
  LocalHttpServer server([](const HttpRequest& req) {
    HttpResponse r;
    // Echoing method, target, type and body lets one comparison check the whole request, and that
    // %C3%98 is not encoded a second time.
    r.body = "got " + req.method + " " + req.target + " " + req.Header("Content-type") + " " + req.body;
    return r;
  });
  Settings(server.Port());
  Caller caller("QEL3DatTestV1", xqel::kRuntimeOnlineWithPortal);
  std::string answer;
  PostToMIS(&caller, "a=1&b=%C3%98", answer);
  EXPECT_EQ(answer, "got POST /mis/post application/x-www-form-urlencoded a=1&b=%C3%98");
  EXPECT_NE(Trace().find("QEL3Utils: WebSvc [MIS] OK "), std::string::npos) << Trace();
}

TEST_F(MISPost, OnlineFailureIsLoggedAndAnswersTheServersText) {
  LocalHttpServer server([](const HttpRequest&) {
    HttpResponse r;
    r.status = 500;
    r.reason = "Internal Server Error";
    r.body = "MIS is down";
    return r;
  });
  Settings(server.Port());
  Caller caller("QEL3DatTestV1", xqel::kRuntimeOnlineWithPortal);
  std::string answer = "old";
  PostToMIS(&caller, "a=1", answer);
  EXPECT_EQ(answer, "MIS is down");
  std::string trace = Trace();
  EXPECT_NE(trace.find("QEL3Utils: WebSvc [MIS] ERR["), std::string::npos) << trace;
  EXPECT_NE(trace.find("HTTP response code 500]"), std::string::npos) << trace;

  // Nobody listening: logged, empty answer, no exception.
  Settings(UnusedLoopbackPort());
  // answer still holds "MIS is down" here, so the empty result shows that a failed call clears it.
  PostToMIS(&caller, "a=1", answer);
  EXPECT_EQ(answer, "");
}

TEST_F(MISPost, OfflineGoesThroughTheBrowser) {
  std::string sent;
  int kind = 0;
  QEL3Camos::TBrowserChannel channel;
  channel.BrowserWindowExists = [] { return true; };
  channel.Send = [&](int k, const std::string& text) -> std::optional<std::string> {
    kind = k;
    sent = text;
    return "browser answer";
  };
  QEL3Camos::SetBrowserChannel(channel);
  Caller caller("QEL3DatTestV1", xqel::kRuntimeOffline);
  std::string answer;
  PostToMIS(&caller, "x=1", answer);
  EXPECT_EQ(answer, "browser answer");
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(sent, "x=1");

  channel.BrowserWindowExists = [] { return false; };
  QEL3Camos::SetBrowserChannel(channel);
  // Emptied so that the last check shows Send was not called without a browser window.
  sent.clear();
  PostToMIS(&caller, "x=2", answer);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(sent, "");
}

TEST(HTTPProtocol, DefaultsToHttps) {
  TempInstallation install;
  install.WriteFile("settings/QEL3DatOneV1.xml", "<xQELSettings><xQELHTTPProtocol>http</xQELHTTPProtocol></xQELSettings>");
  xqel::SettingsCacheClear();
  std::string text;
  // No settings file was written for QEL3DatNoneV1, so this shows the default.
  GetHTTPProtocol(TxQELFile("QEL3DatNoneV1"), text);
  EXPECT_EQ(text, "https://");
  GetHTTPProtocol(TxQELFile("QEL3DatOneV1"), text);
  EXPECT_EQ(text, "http://");
}

}  // namespace
