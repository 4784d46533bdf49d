// The portal user information through the real request path: HTTP on
// 127.0.0.1, the ASP front end and its cookie bridge, the sample
// installation's settings pointed at the loopback fake portal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "catalog/Register.h"
#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/ProcessFlags.h"
#include "framework/RuntimeMode.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/Transformer.h"
#include "kernel/Register.h"
#include "kernel/portal/UserInfoCache.h"
#include "pages/PageStrip.h"
#include "framework/PageStrip.h"
#include "server/dispatch/Dispatcher.h"
#include "server/frontends/ASPRunner.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HTTPServer.h"
#include "server/http/UrlRewrite.h"
#include "support/WinHttpRequest.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/FakePortal.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {
namespace {

namespace fs = std::filesystem;

std::string Get(int port, const std::string& path, const std::string& cookie) {
  auto xhr = CreateWinHttpXHR();
  xhr->open("GET", "http://127.0.0.1:" + std::to_string(port) + path, xqel::com::OleVariant(false), {}, {});
  if (!cookie.empty()) xhr->setRequestHeader("Cookie", cookie);
  EXPECT_EQ(xhr->send(xqel::com::OleVariant()), xqel::com::S_OK);
  std::string text;
  xhr->responseText(text);
  return text;
}

// The sample installation with single sign-on against the fake portal, served
// by the listener in this process with the page strip and the templates' texts
// as the program writes them.
class PortalHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* sample = std::getenv("XQEL_SAMPLE_DIR");
    if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    for (const char* part : {"settings", "sxt", "www", "data"})
      fs::copy(fs::path(sample) / part, fs::path(inst.Root()) / part,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    AddSampleUsers(fake);
    std::string settings = ReadFile(inst.Path("settings/QEL3DatPortInfoV1.xml"));
    auto replace = [&](const std::string& from, const std::string& to) {
      auto at = settings.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      settings.replace(at, from.size(), to);
    };
    replace("<PortalSystemType></PortalSystemType>", "<PortalSystemType>SAML2</PortalSystemType>");
    replace("ServerURLFast=\"\" ServerURLDetailed=\"\"",
            "ServerURLFast=\"" + fake.Url("/sso/fast") + "\" ServerURLDetailed=\"" + fake.Url("/sso/detailed") + "\"");
    inst.WriteFile("settings/QEL3DatPortInfoV1.xml", settings);
    AliasClear();
    SettingsCacheClear();
    TemplateCacheClear();
    xQELProcessFlags_Reset();
    xQELSessionSwitches_Reset();
    portal::UserInfoCache().Reset();
    portal::UserInfoErrorCounter().Reset();
    xQELRuntimeModus_Set(kRuntimeOnlineWithPortal);
    RegisterKernelServices();
    RegisterCatalogServices();
    xQELSetPageStripWriter(&xqel::pages::WritePageStrip);
    xQELSetTemplateTextsWriter(&xqel::pages::WriteTemplateTexts);
    InstallDispatcher();
    listener = std::make_unique<InProcessListener>();
  }
  void TearDown() override {
    if (!listener) return;
    listener.reset();
    xQELSetPageStripWriter(nullptr);
    xQELSetTemplateTextsWriter(nullptr);
    RemoveDispatcher();
    xQELRuntimeModus_Set(kRuntimeOffline);
    portal::UserInfoCache().Reset();
    portal::UserInfoErrorCounter().Reset();
    xQELADODisconnectThread();
    AliasClear();
  }
  std::string Get(const std::string& path, const std::string& cookie) {
    return xqel::test::Get(listener->Port(), path, cookie);
  }

  TempInstallation inst;
  FakePortal fake;
  std::unique_ptr<InProcessListener> listener;
};

TEST_F(PortalHttp, SingleSignOnThroughTheRequestPath) {
  const std::string path = "/xQEL/xQEL.asp?xR=QEL3DatPortInfoV1&xQEL_NoHTMLTransformation=1";
  std::string answer = Get(path, "CPSSESSIONID=T-max");
  EXPECT_NE(answer.find("<PortalUserId Value=\"max\"/>"), std::string::npos) << answer;
  EXPECT_NE(answer.find("FirstName=\"Max\""), std::string::npos) << answer;
  EXPECT_NE(answer.find("<InterpretationOfRoles Value=\"ShopUser\"/>"), std::string::npos) << answer;
  EXPECT_NE(answer.find("<Locale Value=\"de_DE\"/>"), std::string::npos) << answer;
  ASSERT_GE(fake.Requests().size(), 1u);
  EXPECT_EQ(fake.Requests().front().Header("Cookie"), "CPSSESSIONID=T-max");
  // A request unit does not name the user; without a ticket there is none.
  answer = Get(path + "&PortalUserId=eve&UserID=eve", "");
  EXPECT_EQ(answer.find("PortalUserId"), std::string::npos) << answer;
}

// A user whose detailed answer cannot be read is back from the portal's
// log-in: the page says in words that the portal could not be reached, and
// never looks signed on. Another user signing on meanwhile is signed on.
TEST_F(PortalHttp, AUserThePortalCannotBeReadForIsToldSoAndOthersSignOn) {
  FakePortalUser bad;
  bad.fields = {{"LASTNAME", "Bad"}};
  fake.AddUser("bad", bad);
  fake.AddTicket("T-bad", "bad");
  fake.SetTwist("/sso/detailed", [](const HttpRequest& r, HttpResponse a) {
    if (r.Header("Cookie") == "CPSSESSIONID=T-bad") a.body = "<UserInfo><userid>bad";
    return a;
  });
  const std::string back = "/xQEL/xQEL.asp?xR=QEL3WebPortLoginV1&ReturningFromLogin=X";
  const std::string words = "The portal cannot be reached just now, so you are not signed on";
  std::string page = Get(back, "CPSSESSIONID=T-bad");
  EXPECT_NE(page.find(words), std::string::npos) << page;
  EXPECT_EQ(page.find("form-message success"), std::string::npos) << page;
  EXPECT_EQ(portal::UserInfoErrorCounter().ErrorCount(), 1u);

  page = Get(back, "CPSSESSIONID=T-max");
  EXPECT_EQ(page.find(words), std::string::npos) << page;
  EXPECT_NE(page.find("form-message success"), std::string::npos) << page;
  const std::string answer = Get("/xQEL/xQEL.asp?xR=QEL3DatPortInfoV1&xQEL_NoHTMLTransformation=1", "CPSSESSIONID=T-max");
  EXPECT_NE(answer.find("<PortalUserId Value=\"max\"/>"), std::string::npos) << answer;
}

}  // namespace
}  // namespace xqel::test
