// The portal's users through the real request path: HTTP on 127.0.0.1, the
// sample installation signing users on with the loopback fake portal's
// single sign-on, the business system and the platform as loopback fakes.
#include <gtest/gtest.h>

#include <map>

#include "catalog/Register.h"
#include "catalog/browse/Register.h"
#include "catalog/features/Register.h"
#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/PageStrip.h"
#include "framework/ProcessFlags.h"
#include "framework/RuntimeMode.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Transformer.h"
#include "kernel/Register.h"
#include "kernel/portal/UserInfoCache.h"
#include "pages/PageStrip.h"
#include "server/dispatch/Dispatcher.h"
#include "shop/Register.h"
#include "shop/prices/ShopPriceServices.h"
#include "support/OutsideWaits.h"
#include "support/WinHttpRequest.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/FakePortal.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {
namespace {

// What the business system answers by the map user the request names.
const std::map<std::string, std::string> kPrices = {
    {"max.map", "41.20"}, {"maxine.map", "38.70"}, {"anna.map", "12.10"}, {"ANNA.map", "13.30"}};

// The search is case-sensitive and includes both quotes, so "anna.map" and "ANNA.map" get
// different prices. A request with an unknown map user gets 0.00, which equals no price in the
// table and therefore fails the test.
std::string Priced(const HttpRequest& r) {
  for (const auto& [map, price] : kPrices)
    if (r.body.find("\"shop_MAPUSER\":\"" + map + "\"") != std::string::npos) return price;
  return "0.00";
}

// A browser: the session cookie the server set it, and the portal's ticket
// of the person signed on in it.
class Browser {
 public:
  // Sends one request as the holder of the ticket and returns the body. A session cookie in the
  // answer is kept for the next call, so calls on one Browser share a session even when the ticket
  // changes between them.
  std::string Get(int port, const std::string& path, const std::string& ticket) {
    auto xhr = CreateWinHttpXHR();
    // The false makes the call synchronous: send returns only when the answer is there.
    xhr->open("GET", "http://127.0.0.1:" + std::to_string(port) + path, com::OleVariant(false), {}, {});
    std::string cookie = "CPSSESSIONID=" + ticket;
    if (!session_.empty()) cookie += "; " + session_;
    xhr->setRequestHeader("Cookie", cookie);
    EXPECT_EQ(xhr->send(com::OleVariant()), com::S_OK);
    std::string headers, text;
    xhr->getAllResponseHeaders(headers);
    // Header names are compared without regard to case, and cookies other than the session's are
    // passed over.
    for (const std::string& line : Split(headers, "\r\n")) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos || !IEquals(line.substr(0, colon), "Set-Cookie")) continue;
      const std::string value = Trim(line.substr(colon + 1));
      // Only the name and value up to the first semicolon are kept, since attributes such as the
      // path are not sent back. A newer session cookie replaces the older one.
      if (value.rfind("xQELSessionID=", 0) == 0) session_ = value.substr(0, value.find(';'));
    }
    xhr->responseText(text);
    return text;
  }

 private:
  // Empty until the server has set a session; until then only the ticket is sent.
  std::string session_;
};

// Settings, caches, runtime mode and registered writers belong to the process, not to the fixture,
// so SetUp brings them to a known state and TearDown puts them back for the tests that follow.
class PortalUsersHttp : public ::testing::Test {
 protected:
  // The order matters: the settings files are edited first, then the caches are emptied so that no
  // older copy is used, then services, writers and dispatcher are installed. The listener starts
  // last, when a request can be served.
  void SetUp() override {
    // The skip leaves SetUp at once, with listener still null.
    if (!CopySampleInstallation(inst)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    AddSampleUsers(portal);
    AddCaseTwinUsers(portal);
    Edit("QEL3DatPortInfoV1", "<PortalSystemType></PortalSystemType>", "<PortalSystemType>SAML2</PortalSystemType>");
    Edit("QEL3DatPortInfoV1", "ServerURLFast=\"\" ServerURLDetailed=\"\"",
         "ServerURLFast=\"" + portal.Url("/sso/fast") + "\" ServerURLDetailed=\"" + portal.Url("/sso/detailed") + "\"");
    // Time enough for a busy machine: a late answer would sign nobody on.
    Edit("QEL3DatPortInfoV1", "<SAML2ReadTimeoutFast>1000<", "<SAML2ReadTimeoutFast>15000<");
    Edit("QEL3DatPortInfoV1", "<SAML2ReadTimeoutDetailed>2000<", "<SAML2ReadTimeoutDetailed>15000<");
    Edit("QEL3DatPortInfoV1", "<SAML2ConnectTimeout>2000<", "<SAML2ConnectTimeout>15000<");
    // The [country] placeholder stays in the address; the fake answers the same way whatever the
    // path is.
    Edit("QEL3DatDeliveryDateV1", "https://business-system.invalid/delivery/[country]", erp.Url("/delivery/[country]"));
    Edit("QEL3WebAddToBasket", "<QEL3BasketServer Name=\"Shop\" ServerURL=\"\"",
         "<QEL3BasketServer Name=\"Shop\" ServerURL=\"" + platform.Url("/add") + "\"");
    AliasClear();
    SettingsCacheClear();
    TemplateCacheClear();
    xQELProcessFlags_Reset();
    xQELSessionSwitches_Reset();
    portal::UserInfoCache().Reset();
    portal::UserInfoErrorCounter().Reset();
    shop::ClearPriceCache();
    xQELRuntimeModus_Set(kRuntimeOnlineWithPortal);
    RegisterKernelServices();
    RegisterCatalogServices();
    RegisterCatalogBrowseServices();
    RegisterCatalogFeatureServices();
    RegisterShopServices();
    xQELSetPageStripWriter(&xqel::pages::WritePageStrip);
    xQELSetTemplateTextsWriter(&xqel::pages::WriteTemplateTexts);
    InstallDispatcher();
    listener = std::make_unique<InProcessListener>();
  }
  // Runs after a skipped SetUp too; a null listener then means that nothing was installed and
  // nothing has to be undone.
  void TearDown() override {
    if (!listener) return;
    // Goes first, so that no request arrives while the writers and the dispatcher are being
    // removed.
    listener.reset();
    xQELSetPageStripWriter(nullptr);
    xQELSetTemplateTextsWriter(nullptr);
    RemoveDispatcher();
    xQELRuntimeModus_Set(kRuntimeOffline);
    portal::UserInfoCache().Reset();
    portal::UserInfoErrorCounter().Reset();
    shop::ClearPriceCache();
    outside::PeersForget();
    xQELADODisconnectThread();
    AliasClear();
  }
  // Replaces the first occurrence only. If the text is not found, the assertion leaves just this
  // function: the file stays as it was, the test is marked as failed, and SetUp carries on.
  void Edit(const std::string& name, const std::string& from, const std::string& to) {
    const std::string file = "settings/" + name + ".xml";
    std::string text = ReadFile(inst.Path(file));
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << name << ": " << from;
    text.replace(at, from.size(), to);
    inst.WriteFile(file, text);
  }

  TempInstallation inst;
  FakePortal portal;
  // Only the price depends on the request, so a wrong price in a page points to a wrong map user
  // in the call.
  LocalHttpServer erp{[](const HttpRequest& r) {
    HttpResponse a;
    a.headers = {{"Content-Type", "application/json"}};
    a.body = R"({"outputparam":{"deliv_DATE_SAP":20260120,"net_PRICE":")" + Priced(r) +
             R"(","currency":"EUR","order_QTY":"1","s_UNIT_ISO":"PCE"}})";
    return a;
  }};
  // Gives every caller the same success, so the test has to read the user from the request the
  // platform received, not from the answer.
  LocalHttpServer platform{[](const HttpRequest&) {
    HttpResponse a;
    a.headers = {{"Content-Type", "text/xml"}};
    a.body = "<VLQ_Service><IDENTIFICATION><SESSIONID>ctx</SESSIONID></IDENTIFICATION>"
             "<RETURN><item><TYPE>S</TYPE></item></RETURN><COUNT_ITEMS>1</COUNT_ITEMS></VLQ_Service>";
    return a;
  }};
  // Declared last and so destroyed first, before the fakes its requests call.
  std::unique_ptr<InProcessListener> listener;
};

// Portal users whose ids differ in letter case only ("max" and "Max",
// "anna" and "ANNA") sign on in turn in one browser, and each in a browser
// of their own: each is shown their own name and e-mail address, the
// business system prices each by their own map user, and each add goes to
// the platform as its own user.
TEST_F(PortalUsersHttp, PortalIdsThatDifferInLetterCaseOnlyAreTwoUsers) {
  // Each map user here needs an entry in kPrices, because the test looks the price up with at(),
  // which throws for a missing key.
  const struct {
    const char* id;
    const char* lastName;
    const char* email;
    const char* map;
  } users[] = {{"max", "Miller", "max@example.com", "max.map"},
               {"Max", "Moor", "maxine@example.com", "maxine.map"},
               {"anna", "Lind", "anna.lind@example.com", "anna.map"},
               {"ANNA", "Nash", "annabel@example.com", "ANNA.map"}};
  const std::string info = "/xQEL/xQEL.asp?xR=QEL3DatPortInfoV1&xQEL_NoHTMLTransformation=1";
  const std::string price =
      "/xQEL/xQEL.asp?xR=QEL3DatDeliveryDateV1&PartNoList=1530101&XMLOnly=true&xQEL_NoHTMLTransformation=1";
  const std::string add = "/xQEL/xQEL.asp?xR=QEL3WebAddToBasket&PartNo=1530101&xQEL_NoHTMLTransformation=1";
  // In the shared browser the session outlives the change of user, so data left in it would show
  // up under the next one. With separate browsers only caches common to all sessions could mix the
  // users up.
  for (bool oneBrowser : {true, false}) {
    SCOPED_TRACE(oneBrowser ? "one browser in turn" : "a browser each");
    // Makes the first round of the second arrangement sign the users on anew instead of finding
    // them from the first.
    portal::UserInfoCache().Reset();
    Browser shared;
    for (int round = 0; round < 2; ++round) {  // the second from the caches
      for (const auto& u : users) {
        SCOPED_TRACE(std::string(u.id) + " in round " + std::to_string(round));
        Browser own;
        // own is new for each user and round and so has no session yet; shared keeps its session
        // through all eight turns.
        Browser& b = oneBrowser ? shared : own;
        const std::string ticket = std::string("T-") + u.id;
        const std::string answer = b.Get(listener->Port(), info, ticket);
        // The quotes and the case-sensitive search make this exact: Value="max" is not found in a
        // page for Max.
        EXPECT_NE(answer.find("<PortalUserId Value=\"" + std::string(u.id) + "\"/>"), std::string::npos) << answer;
        EXPECT_NE(answer.find("LastName=\"" + std::string(u.lastName) + "\""), std::string::npos) << answer;
        EXPECT_NE(answer.find("Email=\"" + std::string(u.email) + "\""), std::string::npos) << answer;

        const std::size_t asked = erp.RequestCount();
        const std::string priced = b.Get(listener->Port(), price, ticket);
        // Exactly one more request, in the second round as well: the price must be asked for anew
        // for each user. It is an ASSERT because back() below needs a request to exist.
        ASSERT_EQ(erp.RequestCount(), asked + 1) << priced;
        EXPECT_NE(erp.Requests().back().body.find("\"shop_MAPUSER\":\"" + std::string(u.map) + "\""),
                  std::string::npos)
            << erp.Requests().back().body;
        // If the two ids were taken for one user, Max would be shown 41.20, the price of max,
        // instead of 38.70.
        EXPECT_NE(priced.find("<price>" + kPrices.at(u.map) + "</price>"), std::string::npos) << priced;

        const std::size_t added = platform.RequestCount();
        const std::string result = b.Get(listener->Port(), add, ticket);
        ASSERT_EQ(platform.RequestCount(), added + 1) << result;
        // The platform gets the portal id itself, in its own letter case, whereas the business
        // system gets the map user.
        EXPECT_NE(platform.Requests().back().body.find("<VLQ_USER>" + std::string(u.id) + "</VLQ_USER>"),
                  std::string::npos)
            << platform.Requests().back().body;
      }
    }
  }
  // Covers both arrangements, 16 turns in all, since the counter is reset only in SetUp: a sign-on
  // error counted in any turn shows here.
  EXPECT_EQ(portal::UserInfoErrorCounter().ErrorCount(), 0u);
}

}  // namespace
}  // namespace xqel::test
