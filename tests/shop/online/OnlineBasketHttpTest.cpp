// The online basket pages through the real request path: HTTP on 127.0.0.1,
// the ASP front end with its cookies, the sample installation's catalog, and
// the online shop platform as a loopback fake that the settings point at.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <tuple>


#include "catalog/Register.h"
#include "catalog/browse/Register.h"
#include "catalog/features/Register.h"
#include "framework/Data.h"
#include "framework/PageStrip.h"
#include "framework/ProcessFlags.h"
#include "framework/RuntimeMode.h"
#include "framework/Service.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Transformer.h"
#include "framework/Xml.h"
#include "kernel/Register.h"
#include "pages/PageStrip.h"
#include "server/dispatch/Dispatcher.h"
#include "shop/Register.h"
#include "support/OutsideWaits.h"
// The fake platform before the HTTP test client, which has a function named
// like the request type of the fake.
#include "tests/shop/online/FakeShopPlatform.h"

#include "tests/server/HttpTestClient.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {
namespace {

// The portal's user information as the pages read it: user "max" (unless a
// test signs another one on), a shop user.
std::string portalUser = "max";
class FakePortInfo : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    c.XML_Write_ApplicationUnitWStr("PortalUserId", portalUser);
    c.XML_Write_ApplicationTagStart("UserInfo", true);
    c.XML_Write_ApplicationAttribute("CAD_usage", "true");
    c.XML_Write_ApplicationTagStart("Roles");
    c.XML_Write_ApplicationUnitWStr("InterpretationOfRoles", "ShopUser");
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }
};
void FakePortInfoEntry(const std::string& request, std::string& answer) {
  XML_Execute_System<FakePortInfo>("QEL3DatPortInfoV1", request, answer);
}

// A unit of an answer document; "(absent)" when it has none.
std::string Unit(const std::string& answer, const std::string& name) {
  auto doc = xqel::xml::Parse(answer);
  if (!doc) return "(absent)";
  auto n = xqel::xml::SelectNode(doc.get(), "/xQEL:Document/xQEL:ApplicationParameter/" + name);
  return n ? n.Attr("Value") : "(absent)";
}

// The names of the elements of a document in document order, with the text
// of the leaf elements: "Name=text".
void Walk(const xqel::xml::Node& n, std::vector<std::string>& out) {
  auto children = n.Children();
  out.push_back(children.empty() ? n.Name() + "=" + n.Text() : n.Name());
  for (const auto& c : children) Walk(c, out);
}
std::vector<std::string> Shape(const std::string& xml) {
  auto doc = xqel::xml::Parse(xml);
  std::vector<std::string> out;
  if (doc) Walk(xqel::xml::Root(doc.get()), out);
  return out;
}

const char* const kOkAnswer =
    "<VLQ_Service><IDENTIFICATION><SESSIONID>abc</SESSIONID></IDENTIFICATION>"
    "<RETURN><item><TYPE>S</TYPE></item><item><MESSAGE>fine</MESSAGE></item></RETURN>"
    "<COUNT_ITEMS>4</COUNT_ITEMS></VLQ_Service>";

class OnlineBasketHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CopySampleInstallation(inst)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    portalUser = "max";
    WriteServers(fake.Url("/basket"), fake.Url("/price"), 5000);
    AliasClear();
    SettingsCacheClear();
    TemplateCacheClear();
    xQELProcessFlags_Reset();
    xQELSessionSwitches_Reset();
    xQELRuntimeModus_Set(kRuntimeOnlineWithPortal);
    RegisterKernelServices();
    RegisterCatalogServices();
    RegisterCatalogBrowseServices();
    RegisterCatalogFeatureServices();
    RegisterShopServices();
    RegisterServiceEntry("QEL3DatPortInfoV1", &FakePortInfoEntry);
    // Every page's header with the basket's count, and the texts its template
    // names, as the server writes them.
    xQELSetPageStripWriter(&xqel::pages::WritePageStrip);
    xQELSetTemplateTextsWriter(&xqel::pages::WriteTemplateTexts);
    InstallDispatcher();
    listener = std::make_unique<InProcessListener>(std::vector<std::string>{"catalog.shop.example.com", "www.example.com"});
    trace = inst.Path("trace.log");
    TraceSetFile(trace);
  }
  void TearDown() override {
    if (!listener) return;
    TraceSetFile("");
    listener.reset();
    xQELSetPageStripWriter(nullptr);
    xQELSetTemplateTextsWriter(nullptr);
    RemoveDispatcher();
    xQELRuntimeModus_Set(kRuntimeOffline);
    xQELADODisconnectThread();
    AliasClear();
  }

  // The three pages' settings: the platform's addresses for adding, counting
  // and prices, and the read time-out.
  void WriteServers(const std::string& basket, const std::string& price, int readTimeoutMs,
                    const std::string& count = {}) {
    auto servers = [&](const std::string& url) {
      return
        "<PortalSystemType>P1</PortalSystemType><QEL3BasketServerType>Shop</QEL3BasketServerType>"
        "<QEL3BasketServersV2 PortalSystemType=\"P0\"><QEL3BasketServer Name=\"Shop\" ServerURL=\"" +
        fake.Url("/wrong") +
        "\"/></QEL3BasketServersV2>"
        "<QEL3BasketServersV2 PortalSystemType=\"P1\"><QEL3BasketServer Name=\"Shop\" ServerURL=\"" + url +
        "\" Username=\"shopuser\" Password=\"s3cret\"/></QEL3BasketServersV2>"
        "<QEL3PriceServerType>Shop</QEL3PriceServerType><QEL3PriceServers><QEL3PriceServer Name=\"Shop\" "
        "RequestValue=\"XQEL\"/></QEL3PriceServers>"
        "<QEL3Languages><QEL3Language QEL=\"ENGB\" SAP=\"E\"/><QEL3Language QEL=\"DE\"/></QEL3Languages>"
        "<HTTPConnectTimeout>2000</HTTPConnectTimeout><HTTPReadTimeout>" +
        std::to_string(readTimeoutMs) + "</HTTPReadTimeout>";
    };
    inst.WriteFile("settings/QEL3WebAddToBasket.xml",
                   "<xQELSettings><MaxParts>10</MaxParts>" + servers(basket) + "</xQELSettings>");
    inst.WriteFile("settings/QEL3WebGetNrPartsInBasket.xml",
                   "<xQELSettings>" + servers(count.empty() ? basket : count) + "</xQELSettings>");
    inst.WriteFile("settings/QEL3WebGetPrice.xml",
                   "<xQELSettings>" + servers(basket) + "<QEL3BasketServers><QEL3BasketServer Name=\"Shop\" ServerURL=\"" +
                       price + "\"/></QEL3BasketServers><PortalCookieDomain>127.0.0.1</PortalCookieDomain></xQELSettings>");
    SettingsCacheClear();
  }

  HttpReply Get(const std::string& service, const std::string& query, const std::string& cookie = {},
                const std::string& host = "127.0.0.1") {
    // The named host with the listener's port, which the listener takes as its own.
    std::string raw = "GET /xQEL/xQEL.asp?xR=" + service + "&xQEL_NoHTMLTransformation=1" + query +
                      " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(listener->Port()) +
                      "\r\nConnection: close\r\n";
    if (!cookie.empty()) raw += "Cookie: " + cookie + "\r\n";
    HttpClient client(listener->Port());
    HttpReply reply;
    if (client.Send(raw + "\r\n")) client.Read(reply, false, 30000);
    return reply;
  }
  std::vector<struct HttpRequest> Posted(const std::string& path) {
    std::vector<struct HttpRequest> out;
    for (auto& r : fake.Requests())
      if (r.target == path) out.push_back(r);
    return out;
  }
  std::string Trace() {
    TraceFlush();
    return ReadFile(trace);
  }
  static std::string SetCookie(const HttpReply& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
      if (IEquals(n, "Set-Cookie") && v.rfind(name + "=", 0) == 0) return v;
    return {};
  }
  static std::string CookiePair(const HttpReply& r, const std::string& name) {
    const std::string v = SetCookie(r, name);
    return v.substr(0, v.find(';'));
  }
  // The cookies of a browser whose user got a platform context at an add: the
  // session's and the context "abc" the platform assigned.
  // With a session cookie given, in that session.
  std::string OwnContext(const std::string& session = {}) {
    fake.Script("/basket", {FakeShopPlatform::Xml(kOkAnswer)});
    HttpReply r = Get("QEL3WebAddToBasket", "&PartNo=1530101", session);
    EXPECT_EQ(CookiePair(r, "vlqcontextid"), "vlqcontextid=abc") << r.body;
    return (session.empty() ? CookiePair(r, "xQELSessionID") : session) + "; " + CookiePair(r, "vlqcontextid");
  }

  TempInstallation inst;
  FakeShopPlatform fake;
  std::unique_ptr<InProcessListener> listener;
  std::string trace;
};

TEST_F(OnlineBasketHttp, AddToBasketPostsTheMessageInItsElementOrder) {
  fake.Script("/basket", {FakeShopPlatform::Xml(kOkAnswer)});
  // Two parts; the first, of a configurable series, with a stroke, a type code and configuration info.
  HttpReply r = Get("QEL3WebAddToBasket",
                    "&PartNoList=1530201;3710101&AmountList=2;&StrokeList=12.5&IDCODE1List=RZL-32-25"
                    "&CADInfoList=%2526amp%253BA%253D1%2526amp%253BB%253D2",
                    {}, "www.example.com");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(Unit(r.body, "Result"), "~ProductWereAddedToTheBasket") << r.body;
  EXPECT_EQ(Unit(r.body, "Items"), "4");
  EXPECT_EQ(Unit(r.body, "UserRole"), "ShopUser");
  auto posted = Posted("/basket");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].Header("Content-Type"), "text/xml");
  EXPECT_EQ(posted[0].Header("Accept"), "text/html, */*");
  // A platform that asks for no credentials gets none.
  EXPECT_FALSE(posted[0].HasHeader("Authorization"));
  EXPECT_EQ(posted[0].body.rfind("<?xml version=\"1.0\"?>", 0), 0u);
  EXPECT_EQ(posted[0].body.find("encoding="), std::string::npos);
  std::vector<std::string> shape = Shape(posted[0].body);
  // Values that come from the catalogue are checked by name only.
  for (auto& s : shape)
    for (const char* fromCatalog : {"SHORT_TEXT=", "MEINH_ISO=", "XQELCAD_DISP=", "XQELDETAIL_DISP=", "CONFIGTYPE="})
      if (s.rfind(fromCatalog, 0) == 0) s = fromCatalog;
  const std::vector<std::string> want = {
      "VLQ_Service", "Request", "IDENTIFICATION", "VLQ_USER=max", "REQ_SYS_ID=XQEL", "LANGUAGE=E", "SESSIONID=",
      "BASKETPOSITION", "item", "ITM_NUMBER=100", "MATNR=000000000001530201", "MENGE_D=2.000", "MEINH_ISO=",
      "PRICE=-1", "CURRENCY_ISO=", "SHORT_TEXT=", "XQELDETAIL_DISP=", "XQELCAD_DISP=", "CONFIGTYPESAP=",
      "CONFIGTYPE=", "ICODE1=RZL-32-25", "item", "ITM_NUMBER=200", "MATNR=000000000003710101", "MENGE_D=1.000",
      "MEINH_ISO=", "PRICE=-1", "CURRENCY_ISO=", "SHORT_TEXT=", "XQELDETAIL_DISP=", "XQELCAD_DISP=",
      "CONFIGTYPESAP=", "CONFIGTYPE=", "BASKET_CFGS", "item", "ITEM_NO=100", "ATNAM=HUB", "ATWRT=12,5", "item",
      "ITEM_NO=100", "ATNAM=A", "ATWRT=1", "item", "ITEM_NO=100", "ATNAM=B", "ATWRT=2", "COUNT_ITEMS=2"};
  EXPECT_EQ(shape, want) << posted[0].body;
  EXPECT_EQ(Unit(r.body, "CurrentNode"), "1530201|2.000|RZL-32-25|!3710101|1.000||!");
  // The platform's new context reaches the browser as a session cookie.
  std::string cookie = SetCookie(r, "vlqcontextid");
  EXPECT_EQ(cookie, "vlqcontextid=abc; path=/; domain=example.com");
}

// The credentials answer the platform's challenge, on the basket server's
// host only: the post goes once without them and once with them; a second
// 401 is the platform's answer and nothing is posted a third time.
TEST_F(OnlineBasketHttp, PostingAuthenticatesWithThePostItself) {
  HttpResponse challenge = FakeShopPlatform::Xml("<denied/>", 401);
  challenge.headers.emplace_back("WWW-Authenticate", "Basic realm=\"shop\"");
  fake.Script("/basket", {challenge, challenge, challenge, FakeShopPlatform::Xml(kOkAnswer)});
  HttpReply denied = Get("QEL3WebAddToBasket", "&PartNoList=1530101", {}, "catalog.shop.example.com");
  EXPECT_EQ(Unit(denied.body, "Result"), "~ErrorBasket") << denied.body;
  auto posted = Posted("/basket");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_FALSE(posted[0].HasHeader("Authorization"));
  EXPECT_EQ(posted[1].Header("Authorization"), "Basic c2hvcHVzZXI6czNjcmV0");
  EXPECT_EQ(posted[1].body, posted[0].body);

  HttpReply r = Get("QEL3WebAddToBasket", "&PartNoList=1530101", {}, "catalog.shop.example.com");
  EXPECT_EQ(Unit(r.body, "Result"), "~ProductWereAddedToTheBasket") << r.body;
  posted = Posted("/basket");
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[3].Header("Authorization"), "Basic c2hvcHVzZXI6czNjcmV0");
  EXPECT_EQ(SetCookie(r, "vlqcontextid"), "vlqcontextid=abc; path=/; domain=shop.example.com");
  // The password is sent, never written down.
  EXPECT_EQ(Trace().find("s3cret"), std::string::npos);
  EXPECT_EQ(r.body.find("s3cret"), std::string::npos);

  // With the browser's context of this user the platform's id is not taken again.
  fake.Script("/basket", {FakeShopPlatform::Xml(JStringReplaceW(kOkAnswer, ">abc<", ">other<"))});
  HttpReply again = Get("QEL3WebAddToBasket", "&PartNoList=1530101",
                        CookiePair(r, "xQELSessionID") + "; " + CookiePair(r, "vlqcontextid"),
                        "catalog.shop.example.com");
  posted = Posted("/basket");
  ASSERT_EQ(posted.size(), 5u);
  EXPECT_NE(posted[4].body.find("<SESSIONID>abc</SESSIONID>"), std::string::npos);
  EXPECT_EQ(SetCookie(again, "vlqcontextid"), "");
}

// An add is posted again only while it surely did not arrive. One that the
// platform may hold (no answer in time, the connection closed after it was
// read) is posted once, and the page says its result is unknown; the wait
// stays within the connect and read time-outs together.
TEST_F(OnlineBasketHttp, AnAddWhoseAnswerWasLostIsNotPostedAgain) {
  std::string settings = ReadFile(inst.Path("settings/QEL3WebAddToBasket.xml"));
  settings = JStringReplaceW(settings, "<HTTPConnectTimeout>2000</HTTPConnectTimeout>",
                             "<HTTPConnectTimeout>1000</HTTPConnectTimeout>");
  inst.WriteFile("settings/QEL3WebAddToBasket.xml",
                 JStringReplaceW(settings, "<HTTPReadTimeout>5000</HTTPReadTimeout>", "<HTTPReadTimeout>1500</HTTPReadTimeout>"));
  SettingsCacheClear();
  HttpResponse silent = FakeShopPlatform::Xml(kOkAnswer), dropped = silent, trickle = silent;
  silent.stallBeforeHeaders = true;
  dropped.dropWithoutAnswer = true;
  trickle.stallAfterHeaders = true;
  trickle.stallAfterBytes = 10;
  const struct {
    const char* name;
    HttpResponse answer;
    const char* result;
  } cases[] = {{"no answer", silent, "~ErrorBasketUnknown"},
               {"closed after reading", dropped, "~ErrorBasketBrokenOff"},
               {"half an answer", trickle, "~ErrorBasketUnknown"}};
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The platform rests after a time-out: each case asks it anew.
    xqel::outside::PeersForget();
    fake.Script("/basket", {c.answer});
    const auto start = std::chrono::steady_clock::now();
    HttpReply r = Get("QEL3WebAddToBasket", "&PartNo=1530101&Amount=3");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Unit(r.body, "Result"), c.result) << r.body;
    EXPECT_LT(waited, std::chrono::milliseconds(2500 + 1500));
    const std::size_t now = Posted("/basket").size();
    EXPECT_EQ(now - before, 1u);
    before = now;
  }
  // A platform that refuses the connection never got the add: it is tried again.
  settings = ReadFile(inst.Path("settings/QEL3WebAddToBasket.xml"));
  inst.WriteFile("settings/QEL3WebAddToBasket.xml",
                 JStringReplaceW(settings, fake.Url("/basket"),
                                 "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/basket"));
  SettingsCacheClear();
  HttpReply refused = Get("QEL3WebAddToBasket", "&PartNo=1530101&Amount=3");
  EXPECT_EQ(Unit(refused.body, "Result"), "~ErrorBasket") << refused.body;
  EXPECT_NE(Trace().find("WebAddToBasket: POST still caused exception after 3 attempts"), std::string::npos);
}

// The order dialog's form sent to the platform, for each shape of its answer:
// a form whose add the platform surely did not get (no connection) or plainly
// refused (items of TYPE E or A alone, a SOAP fault alone, with status 200 or
// 500) gets its token back and adds once when sent again; one whose add the
// platform may hold (no answer in time, a reset in the middle of the answer,
// an error status with a body, a page that is not the platform's, a document
// without RETURN, a warning alone, a refusal beside an item it took) is not
// sent again, and its page says that the result is unknown, in the platform's
// words where it gave any.
TEST_F(OnlineBasketHttp, TheSameFormAddsOnceUnlessThePlatformSurelyDidNotGetIt) {
  const std::string settings = ReadFile(inst.Path("settings/QEL3WebAddToBasket.xml"));
  const std::string closed = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/basket";
  HttpResponse silent = FakeShopPlatform::Xml(kOkAnswer);
  silent.stallBeforeHeaders = true;
  HttpResponse reset = FakeShopPlatform::Xml(kOkAnswer);
  reset.resetAfterBytes = true;
  reset.stallAfterBytes = 20;
  const std::string fault =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client</faultcode>"
      "<faultstring>Material blocked</faultstring></s:Fault></s:Body></s:Envelope>";
  const char* const warning = "Added; delivery takes 6 weeks";
  // The platform took the part and refused its accessory; a fault whose detail names an item it took.
  const std::string partly =
      "<A><RETURN><item><TYPE>S</TYPE><MESSAGE>Added</MESSAGE></item><item><TYPE>E</TYPE><MESSAGE>Accessory 1530201 "
      "not available</MESSAGE></item></RETURN><COUNT_ITEMS>5</COUNT_ITEMS></A>";
  const std::string faultBesideSuccess = JStringReplaceW(
      fault, "</s:Fault>", "<detail><VLQ_Service><RETURN><item><TYPE>S</TYPE></item></RETURN></VLQ_Service></detail></s:Fault>");
  const struct {
    const char* name;
    std::string url;
    std::vector<HttpResponse> first;
    const char* result;  // the first post's result
    const char* words;   // the platform's words on the page, "" for none
    bool again;          // the same form adds when sent again
    bool uncertain = false;  // the page says that the basket may hold part of it
  } cases[] = {
      {"no connection", closed, {}, "~ErrorBasket", "", true},
      {"refused", fake.Url("/basket"),
       {FakeShopPlatform::Xml("<A><RETURN><item><TYPE>E</TYPE><MESSAGE>Material blocked</MESSAGE></item></RETURN></A>")},
       "~ErrorBasket", "Material blocked", true},
      {"refused as cancelled", fake.Url("/basket"),
       {FakeShopPlatform::Xml("<A><RETURN><item><TYPE>A</TYPE><MESSAGE>Cancelled</MESSAGE></item></RETURN></A>")},
       "~ErrorBasket", "Cancelled", true},
      {"taken and refused", fake.Url("/basket"), {FakeShopPlatform::Xml(partly)}, "~ErrorBasket",
       "Accessory 1530201 not available", false, true},
      {"a SOAP fault beside an item taken", fake.Url("/basket"), {FakeShopPlatform::Xml(faultBesideSuccess)},
       "~ErrorBasket", "Material blocked", false, true},
      {"a SOAP fault", fake.Url("/basket"), {FakeShopPlatform::Xml(fault)}, "~ErrorBasket", "Material blocked", true},
      {"a SOAP fault with status 500", fake.Url("/basket"), {FakeShopPlatform::Xml(fault, 500)}, "~ErrorBasket",
       "Material blocked", true},
      {"no answer in time", fake.Url("/basket"), {silent}, "~ErrorBasketUnknown", "", false},
      {"a reset in the middle of the answer", fake.Url("/basket"), {reset}, "~ErrorBasketBrokenOff", "", false},
      {"an error status with a body", fake.Url("/basket"), {FakeShopPlatform::Xml("<e>busy</e>", 500)},
       "~ErrorBasketStatus", "", false},
      {"a client error", fake.Url("/basket"), {FakeShopPlatform::Xml("<e>bad request</e>", 400)}, "~ErrorBasket", "",
       true},
      {"a web server's page", fake.Url("/basket"),
       {FakeShopPlatform::Xml("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Maintenance</p></body></html>")},
       "~ErrorBasketUnreadable", "", false},
      {"no RETURN", fake.Url("/basket"), {FakeShopPlatform::Xml("<VLQ_Service><COUNT_ITEMS>3</COUNT_ITEMS></VLQ_Service>")},
       "~ErrorBasketUndecided", "", false},
      {"a warning alone", fake.Url("/basket"),
       {FakeShopPlatform::Xml(std::string("<VLQ_Service><RETURN><item><TYPE>W</TYPE><MESSAGE>") + warning +
                              "</MESSAGE></item></RETURN></VLQ_Service>")},
       "~ErrorBasketUndecided", warning, false},
  };
  const std::string dialog = "&PartNo=1530101&showAddToBasketDialog=true&forceNoRecommendedAcc=X";
  const HttpReply first = Get("QEL3WebAddToBasket", dialog);
  const std::string session = CookiePair(first, "xQELSessionID");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xqel::outside::PeersForget();
    const std::string token = Unit(Get("QEL3WebAddToBasket", dialog, session).body, "RepostToken");
    ASSERT_NE(xqel::StrToIntDef(token, 0), 0) << token;
    inst.WriteFile("settings/QEL3WebAddToBasket.xml", JStringReplaceW(settings, fake.Url("/basket"), c.url));
    SettingsCacheClear();
    fake.Script("/basket", c.first);
    const std::size_t posted = Posted("/basket").size();
    const std::string form = "&PartNo=1530101&Amount=2&forceNoRecommendedAcc=X&RepostToken=" + token;
    const HttpReply sent = Get("QEL3WebAddToBasket", form, session);
    EXPECT_EQ(Unit(sent.body, "Result"), c.result) << sent.body;
    EXPECT_EQ(Unit(sent.body, "MsgToUser[@Value]"), *c.words ? c.words : "(absent)") << sent.body;
    EXPECT_EQ(Unit(sent.body, "MsgToUser[@Name='~ErrorBasketPartly']") != "(absent)", c.uncertain) << sent.body;
    if (c.uncertain) {
      EXPECT_EQ(Unit(sent.body, "XMLString[@Name='~ErrorBasketPartly']"),
                "The basket refused part of the add but may have taken the rest: what it holds now is not certain. "
                "Please look at the basket before adding again.");
    }
    EXPECT_EQ(Posted("/basket").size() - posted, c.url == closed ? 0u : 1u);
    inst.WriteFile("settings/QEL3WebAddToBasket.xml", settings);
    SettingsCacheClear();
    xqel::outside::PeersForget();
    fake.Script("/basket", {FakeShopPlatform::Xml(kOkAnswer), FakeShopPlatform::Xml(kOkAnswer)});
    const std::size_t before = Posted("/basket").size();
    const HttpReply again = Get("QEL3WebAddToBasket", form, session);
    EXPECT_EQ(Unit(again.body, "Result"), c.again ? "~ProductWereAddedToTheBasket" : "(absent)") << again.body;
    Get("QEL3WebAddToBasket", form, session);
    EXPECT_EQ(Posted("/basket").size(), before + (c.again ? 1 : 0));
  }
}

TEST_F(OnlineBasketHttp, AnswersThatAreNoSuccessGiveTheErrorResult) {
  struct Case {
    std::vector<HttpResponse> answers;
    const char* result;
    const char* items;
    std::size_t posts;
  };
  const Case cases[] = {
      // The platform answered: it may have the add, which is not posted again.
      {{FakeShopPlatform::Xml("<e/>", 500)}, "~ErrorBasketStatus", "", 1},
      {{FakeShopPlatform::Xml("<A><RETURN><item><TYPE>S</TYPE></item><item><TYPE>E</TYPE></item></RETURN>"
                              "<COUNT_ITEMS>5</COUNT_ITEMS></A>")},
       "~ErrorBasket", "5", 1},
      {{FakeShopPlatform::Xml("<A><COUNT_ITEMS>6</COUNT_ITEMS></A>")}, "~ErrorBasketUndecided", "6", 1},
      // A count below 0, or no whole number, is no count.
      {{FakeShopPlatform::Xml("<A><COUNT_ITEMS>-4</COUNT_ITEMS></A>")}, "~ErrorBasketUndecided", "", 1},
      {{FakeShopPlatform::Xml("<A><COUNT_ITEMS>4x</COUNT_ITEMS></A>")}, "~ErrorBasketUndecided", "", 1},
  };
  std::size_t before = 0;
  for (const auto& c : cases) {
    fake.Script("/basket", c.answers);
    HttpReply r = Get("QEL3WebAddToBasket", "&PartNo=1530101&Amount=3");
    EXPECT_EQ(Unit(r.body, "Result"), c.result) << r.body;
    EXPECT_EQ(Unit(r.body, "Items"), c.items);
    EXPECT_EQ(Unit(r.body, "CurrentNode"), "1530101|3.000||!");
    std::size_t now = Posted("/basket").size();
    EXPECT_EQ(now - before, c.posts);
    before = now;
  }
  EXPECT_NE(Trace().find("HTTP response code 500"), std::string::npos);
  // A 200 whose body is no document may have added or not: the result is
  // unknown, and said to be so because the answer could not be read.
  fake.Script("/basket", {FakeShopPlatform::Xml("this is not XML")});
  HttpReply r = Get("QEL3WebAddToBasket", "&PartNo=1530101");
  EXPECT_EQ(Unit(r.body, "Result"), "~ErrorBasketUnreadable") << r.body;
  EXPECT_EQ(Unit(r.body, "Items"), "");
  // A platform that redirects the add too often (a chain of 11, a 307 back to
  // the add) is said to have done so, not to have been late; the add may be
  // there, so it is not posted again.
  auto moved = [](const std::string& to) {
    HttpResponse a = FakeShopPlatform::Xml("<moved/>", 307);
    a.reason = "Temporary Redirect";
    a.headers.emplace_back("Location", to);
    return a;
  };
  for (int hop = 0; hop < 11; ++hop) fake.Script("/chain" + std::to_string(hop), {moved("/chain" + std::to_string(hop + 1))});
  fake.Script("/chain11", {FakeShopPlatform::Xml(kOkAnswer)});
  const struct {
    const char* what;
    std::vector<HttpResponse> answers;
    const char* lastAsked;
  } redirects[] = {{"a chain of 11", {moved("/chain0")}, "/chain9"}, {"a 307 back to the add", {moved("/basket")}, "/basket"}};
  for (const auto& c : redirects) {
    SCOPED_TRACE(c.what);
    fake.Script("/basket", c.answers);
    const std::size_t asked = fake.Requests().size();
    HttpReply answer = Get("QEL3WebAddToBasket", "&PartNo=1530101");
    EXPECT_EQ(Unit(answer.body, "Result"), "~ErrorBasketRedirects") << answer.body;
    const auto requests = fake.Requests();
    ASSERT_GT(requests.size(), asked);
    EXPECT_EQ(requests.back().target, c.lastAsked);
    EXPECT_EQ(std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(asked), requests.end(),
                            [](const struct HttpRequest& q) { return q.target == "/basket"; }),
              1);
  }
}

TEST_F(OnlineBasketHttp, NoLanguageEntryEndsThePostingWithoutResult) {
  inst.WriteFile("settings/QEL3WebAddToBasket.xml",
                 "<xQELSettings><QEL3Languages><QEL3Language QEL=\"DE\" SAP=\"D\"/></QEL3Languages></xQELSettings>");
  SettingsCacheClear();
  HttpReply r = Get("QEL3WebAddToBasket", "&PartNo=1530101");
  EXPECT_EQ(Unit(r.body, "Result"), "(absent)") << r.body;
  EXPECT_EQ(Unit(r.body, "rmq"), "false");
  EXPECT_NE(Trace().find("No language attributes found for language\"ENGB\""), std::string::npos);
  EXPECT_TRUE(Posted("/basket").empty());
}

TEST_F(OnlineBasketHttp, CountComesFromThePlatformOnlyWithAContext) {
  HttpReply none = Get("QEL3WebGetNrPartsInBasket", "");
  EXPECT_EQ(Unit(none.body, "Number"), "0") << none.body;
  EXPECT_TRUE(fake.Requests().empty());
  const std::string cookies = OwnContext();
  const std::size_t added = Posted("/basket").size();

  struct Case {
    HttpResponse answer;
    const char* number;
  };
  const Case cases[] = {
      {FakeShopPlatform::Xml("<A><COUNT_ITEMS>007</COUNT_ITEMS></A>"), "7"},
      {FakeShopPlatform::Xml("<A><COUNT_ITEMS>abc</COUNT_ITEMS></A>"), "?"},
      {FakeShopPlatform::Xml("<A><COUNT_ITEMS>-4</COUNT_ITEMS></A>"), "?"},
      {FakeShopPlatform::Xml("<A><RETURN/></A>"), "?"},
      {FakeShopPlatform::Xml("<e/>", 500), "?"},
  };
  for (const auto& c : cases) {
    fake.Script("/basket", {c.answer});
    HttpReply r = Get("QEL3WebGetNrPartsInBasket", "", cookies);
    EXPECT_EQ(Unit(r.body, "Number"), c.number) << c.answer.body;
  }
  auto posted = Posted("/basket");
  ASSERT_EQ(posted.size(), added + 5u);
  EXPECT_EQ(Shape(posted[added].body),
            (std::vector<std::string>{"VLQ_Service", "Request", "IDENTIFICATION", "SESSIONID=abc", "VLQ_USER=max",
                                      "LANGUAGE=E"}));
  EXPECT_NE(posted[added].body.find("Function=\"CountVlqBasket\""), std::string::npos);
  EXPECT_NE(Trace().find("QEL3WebGetNrPartsInBasket: WebSvc [CountVlqBasket] ERR"), std::string::npos);
}

TEST_F(OnlineBasketHttp, PriceAnswersListAndOwnPriceAndKeepsTheTicket) {
  fake.Script("/price",
              {FakeShopPlatform::Xml("<A><BASKETPOSITION><item><LIST_PRICE_DISP>1</LIST_PRICE_DISP>"
                                     "<LIST_PRICE_PU>12.50</LIST_PRICE_PU><YOUR_PRICE_DISP>1</YOUR_PRICE_DISP>"
                                     "<YOUR_PRICE_PU>9.90</YOUR_PRICE_PU><CURRENCY>EUR</CURRENCY>"
                                     "<SALES_UNIT>1 ST</SALES_UNIT></item></BASKETPOSITION></A>"),
               FakeShopPlatform::Xml("<A><BASKETPOSITION><item><LIST_PRICE_DISP>0</LIST_PRICE_DISP>"
                                     "<YOUR_PRICE_DISP>0</YOUR_PRICE_DISP></item></BASKETPOSITION>"
                                     "<RETURN><item><MESSAGE>Material does not exist</MESSAGE></item></RETURN></A>")});
  const std::string cookies = OwnContext();
  HttpReply r = Get("QEL3WebGetPrice", "&PartNo=1530101", "MYSAPSSO2=t+k/n=; " + cookies);
  EXPECT_EQ(Unit(r.body, "ListPrice"), "12.50") << r.body << Trace();
  EXPECT_EQ(Unit(r.body, "YourPrice"), "9.90");
  EXPECT_EQ(Unit(r.body, "Currency"), "EUR");
  EXPECT_EQ(Unit(r.body, "PricePer"), "1 ST");
  // The ticket goes to the platform in its cookie, and never into the answer.
  EXPECT_EQ(Unit(r.body, "Session"), "");
  EXPECT_EQ(r.body.find("t%2Bk"), std::string::npos);
  auto posted = Posted("/price");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].Header("Cookie"), "MYSAPSSO2=t%2Bk%2Fn%3D");
  EXPECT_EQ(Shape(posted[0].body),
            (std::vector<std::string>{"VLQ_Service", "Request", "IDENTIFICATION", "SESSIONID=abc", "VLQ_USER=max",
                                      "REQ_SYS_ID=XQEL", "LANGUAGE=E", "BASKETPOSITION", "item", "MATERIAL=1530101"}));

  // Without a ticket no context goes out and BASKETPOSITION comes first; a
  // material the platform lacks has no price.
  HttpReply missing = Get("QEL3WebGetPrice", "&PartNo=3710101");
  EXPECT_EQ(Unit(missing.body, "ListPrice"), "~PriceNotExist") << missing.body;
  EXPECT_EQ(Unit(missing.body, "YourPrice"), "~PriceNotExist");
  posted = Posted("/price");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_FALSE(posted[1].HasHeader("Cookie"));
  EXPECT_EQ(Shape(posted[1].body),
            (std::vector<std::string>{"VLQ_Service", "Request", "BASKETPOSITION", "item", "MATERIAL=3710101",
                                      "IDENTIFICATION", "VLQ_USER=max", "REQ_SYS_ID=XQEL", "LANGUAGE=E"}));

  // A part the catalogue does not hold is not asked for: the page says so.
  HttpReply removed = Get("QEL3WebGetPrice", "&PartNo=99");
  EXPECT_EQ(Unit(removed.body, "PartNotInCatalogue"), "The part number 99 is not in the catalogue.") << removed.body;
  EXPECT_EQ(Unit(removed.body, "YourPrice"), "(absent)");
  EXPECT_EQ(Posted("/price").size(), 2u);

  // A failed call answers no price at all.
  fake.Script("/price", {FakeShopPlatform::Xml("<e/>", 503)});
  HttpReply failed = Get("QEL3WebGetPrice", "&PartNo=1530101");
  EXPECT_EQ(Unit(failed.body, "YourPrice"), "(absent)") << failed.body;
  EXPECT_NE(Trace().find("Get price excepted! Portal server not ready? (" + fake.Url("/price") + ")"),
            std::string::npos);
}

// Each way the platform can answer, through the pages as the browser gets
// them: what the add page and the price page say, what the add page's header
// counts, and how many posts the platform got.
TEST_F(OnlineBasketHttp, EveryPlatformAnswerEndsInAPageThatSaysSo) {
  enum Kind { Ok, Error, NotXml, Dtd, Refused, Slow, Never };
  struct Case {
    Kind kind;
    const char* name;
    const char* addSays;  // a text of the rendered add page
    std::size_t addPosts;
    const char* header;                 // the header's count, "" for none
    const char* priceSays;
  };
  const char* const kAdded = "The products were added to the basket.";
  const char* const kNotAdded = "The product could not be added to the basket.";
  const char* const kNoPrice = "The price cannot be asked just now.";
  const char* const kUnknown = "whether the product was added is unknown";
  // An answer, a failed one included, or a wait that ran out means the post
  // may have reached the platform: it goes out once. Only a refused
  // connection is tried again.
  const Case cases[] = {
      {Ok, "ok", kAdded, 1, "7", "12.50 EUR / 1 ST"},
      {Error, "error", kUnknown, 1, "", kNoPrice},
      {NotXml, "not XML", kUnknown, 1, "", kNoPrice},
      {Dtd, "DTD", kUnknown, 1, "", kNoPrice},
      {Refused, "refused", kNotAdded, 0, "", kNoPrice},
      {Slow, "slow", kUnknown, 1, "", kNoPrice},
      {Never, "never", kUnknown, 1, "", kNoPrice},
  };
  const std::string okAdd = kOkAnswer;
  const std::string okCount = "<A><COUNT_ITEMS>7</COUNT_ITEMS></A>";
  const std::string okPrice =
      "<A><BASKETPOSITION><item><LIST_PRICE_DISP>0</LIST_PRICE_DISP><YOUR_PRICE_DISP>1</YOUR_PRICE_DISP>"
      "<YOUR_PRICE_PU>12.50</YOUR_PRICE_PU><CURRENCY>EUR</CURRENCY><SALES_UNIT>1 ST</SALES_UNIT></item>"
      "</BASKETPOSITION></A>";
  auto answer = [](Kind kind, const std::string& ok) {
    HttpResponse r = FakeShopPlatform::Xml(ok);
    if (kind == Error) r = FakeShopPlatform::Xml("<e/>", 500);
    if (kind == NotXml) r.body = "this is not XML";
    if (kind == Dtd) r.body = "<!DOCTYPE A [<!ENTITY n \"7\">]>" + ok;
    r.stallAfterHeaders = kind == Slow;
    r.stallBeforeHeaders = kind == Never;
    return r;
  };
  const std::string refused = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
  const std::vector<std::string> cookie = {"Cookie: " + OwnContext()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xqel::outside::PeersForget();
    if (c.kind == Refused)
      WriteServers(refused + "/add", refused + "/price", 300, refused + "/count");
    else
      WriteServers(fake.Url("/add"), fake.Url("/price"), 300, fake.Url("/count"));
    fake.Script("/add", {answer(c.kind, okAdd)});
    fake.Script("/count", {answer(c.kind, okCount)});
    fake.Script("/price", {answer(c.kind, okPrice)});
    const std::size_t before = Posted("/add").size();

    HttpReply add = HttpRequest(listener->Port(), "GET", "/xQEL/xQEL.asp?xR=QEL3WebAddToBasket&PartNo=1530101",
                                cookie, {}, 15000);
    EXPECT_NE(add.body.find(c.addSays), std::string::npos) << add.body;
    if (c.kind != Ok) {
      EXPECT_EQ(add.body.find(kAdded), std::string::npos);
    }
    // Nothing of the platform's answer is taken as a price or count of 0.
    EXPECT_EQ(add.body.find("0,00"), std::string::npos);
    const std::string badge = "<span class=\"basket-count-badge\">";
    const auto at = add.body.find(badge);
    if (*c.header) {
      EXPECT_EQ(at == std::string::npos ? "" : add.body.substr(at + badge.size(), 1), c.header) << add.body;
    } else {
      EXPECT_EQ(at, std::string::npos);
    }
    EXPECT_EQ(Posted("/add").size() - before, c.addPosts);

    HttpReply price =
        HttpRequest(listener->Port(), "GET", "/xQEL/xQEL.asp?xR=QEL3WebGetPrice&PartNo=1530101", cookie, {}, 15000);
    EXPECT_EQ(price.status, 200);
    EXPECT_NE(price.body.find(c.priceSays), std::string::npos) << price.body;
    EXPECT_EQ(price.body.find("~"), std::string::npos) << "a text key instead of its text";
  }
}

// Pages that wait on a platform that does not answer, answers a byte at a
// time, never takes the connection, or sends the post on to another host,
// asked by several sessions at once: every page ends within the page run's
// budget for outside waits (10 s) plus its own run, also the page of another
// session that waited for the front end meanwhile; each says in words what
// became of it, and no add is posted twice.
TEST_F(OnlineBasketHttp, PagesWaitOnThePlatformTenSecondsInAllForEverySession) {
  using Clock = std::chrono::steady_clock;
  enum Kind { Hang, Drip, HungConnect, Redirect };
  const struct {
    Kind kind;
    const char* name;
  } peers[] = {{Hang, "no answer"}, {Drip, "a byte at a time"}, {HungConnect, "connect never taken"},
               {Redirect, "redirect to another host"}};
  const char* const kAdded = "The products were added to the basket.";
  const char* const kNotAdded = "The product could not be added to the basket.";
  const char* const kUnknown = "whether the product was added is unknown";
  const char* const kNoPrice = "The price cannot be asked just now.";
  LocalHttpServer elsewhere([](const struct HttpRequest&) { return FakeShopPlatform::Xml(kOkAnswer); });
  xqel::test::HungConnectPort hung;
  // The budget, and room for each page's own run on a loaded machine.
  const auto bound = std::chrono::seconds(10) + std::chrono::seconds(4);
  const std::string holderCookie = "Cookie: " + OwnContext();
  for (const auto& peer : peers) {
    SCOPED_TRACE(peer.name);
    xqel::outside::PeersForget();
    const std::string base = peer.kind == HungConnect ? hung.Url("") : fake.Url("");
    // The sample's time-outs: 3 s to connect, 7 s to answer.
    WriteServers(base + "/add", base + "/price", 7000, base + "/count");
    for (const char* name : {"QEL3WebAddToBasket", "QEL3WebGetNrPartsInBasket", "QEL3WebGetPrice"}) {
      const std::string file = "settings/" + std::string(name) + ".xml";
      inst.WriteFile(file, JStringReplaceW(ReadFile(inst.Path(file)), "<HTTPConnectTimeout>2000</HTTPConnectTimeout>",
                                           "<HTTPConnectTimeout>3000</HTTPConnectTimeout>"));
    }
    SettingsCacheClear();
    HttpResponse answer = FakeShopPlatform::Xml(kOkAnswer);
    if (peer.kind == Hang) answer.stallBeforeHeaders = true;
    if (peer.kind == Drip) {
      answer.body += std::string(400, ' ');
      answer.trickleMs = 300;
    }
    if (peer.kind == Redirect) {
      answer = FakeShopPlatform::Xml("", 307);
      answer.headers.emplace_back("Location", elsewhere.Url("/taken"));
    }
    for (const char* path : {"/add", "/count", "/price"}) fake.Script(path, {answer});
    const std::size_t before = Posted("/add").size();

    // Three users at once: a basket holder adds (the header counts the
    // platform's basket), a guest adds, a third asks a price; a fourth
    // session's page asks no outside server.
    const auto start = Clock::now();
    auto ask = [&](const std::string& target, const std::vector<std::string>& headers) {
      return std::async(std::launch::async, [&, target, headers] {
        HttpReply r = HttpRequest(listener->Port(), "GET", target, headers, {}, 60000);
        return std::make_pair(r, Clock::now() - start);
      });
    };
    auto holder = ask("/xQEL/xQEL.asp?xR=QEL3WebAddToBasket&PartNo=1530101", {holderCookie});
    auto guest = ask("/xQEL/xQEL.asp?xR=QEL3WebAddToBasket&PartNo=1530101", {});
    auto price = ask("/xQEL/xQEL.asp?xR=QEL3WebGetPrice&PartNo=1530101", {holderCookie});
    auto other = ask("/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=18", {});
    for (auto* page : {&holder, &guest}) {
      auto [r, took] = page->get();
      EXPECT_LT(took, bound) << r.body;
      EXPECT_EQ(r.body.find(kAdded), std::string::npos) << r.body;
      const bool said = r.body.find(kNotAdded) != std::string::npos || r.body.find(kUnknown) != std::string::npos;
      EXPECT_TRUE(said) << r.body;
      if (peer.kind == HungConnect || peer.kind == Redirect) {
        EXPECT_NE(r.body.find(kNotAdded), std::string::npos);
      }
    }
    {
      auto [r, took] = price.get();
      EXPECT_LT(took, bound);
      EXPECT_NE(r.body.find(kNoPrice), std::string::npos) << r.body;
    }
    {
      auto [r, took] = other.get();
      EXPECT_EQ(r.status, 200);
      EXPECT_LT(took, bound);
    }
    // An add that may have reached the platform is never posted again; the
    // next session's add tries the resting platform once, briefly.
    const std::size_t posts = Posted("/add").size() - before;
    EXPECT_LE(posts, peer.kind == HungConnect ? 0u : 2u);
    EXPECT_EQ(elsewhere.RequestCount(), 0u) << "a post went to another host";
  }
  xqel::outside::PeersForget();
}

// A browser's add and the page its redirect leads to (the add's result with
// the header's count of the platform's basket) wait on the platform one
// page's budget (10 s) in all: with a platform that answers every call in
// 6 s, within its own 3 + 7 s, the count gets what the add left and the page
// does not wait for it; the platform does not rest for that.
TEST_F(OnlineBasketHttp, AnAddAndThePageItLeadsToWaitOneBudgetInAll) {
  using Clock = std::chrono::steady_clock;
  xqel::outside::PeersForget();
  WriteServers(fake.Url("/add"), fake.Url("/price"), 7000, fake.Url("/count"));
  // Each answer trickles over 6 s, never idle long enough for a time-out of its own.
  HttpResponse added = FakeShopPlatform::Xml(kOkAnswer);
  added.trickleMs = static_cast<int>(6000 / added.body.size());
  HttpResponse counted = FakeShopPlatform::Xml("<A><COUNT_ITEMS>4</COUNT_ITEMS></A>" + std::string(100, ' '));
  counted.trickleMs = static_cast<int>(6000 / counted.body.size());
  fake.Script("/add", {added});
  fake.Script("/count", {counted});

  const auto start = Clock::now();
  HttpReply post = HttpRequest(listener->Port(), "POST", "/xQEL/xQEL.asp",
                               {"Content-Type: application/x-www-form-urlencoded", "Cookie: vlqcontextid=ctx"},
                               "xR=QEL3WebAddToBasket&PartNoList=1530101&AmountList=2", 60000);
  const auto posted = Clock::now();
  ASSERT_EQ(post.status, 302) << post.body.substr(0, 2000);
  std::string session = SetCookie(post, "xQELSessionID");
  session = session.substr(0, session.find(';'));
  ASSERT_FALSE(session.empty());
  // The platform's context for this session, as the add's answer set it.
  const std::string context = CookiePair(post, "vlqcontextid");
  ASSERT_EQ(context, "vlqcontextid=abc");
  const std::string location = post.Header("Location");
  ASSERT_NE(location.find("PostResult="), std::string::npos) << location;
  HttpReply page = HttpRequest(listener->Port(), "GET", "/xQEL/" + location.substr(location.rfind('/') + 1),
                               {"Cookie: " + context + "; " + session}, {}, 60000);
  const auto shown = Clock::now();
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("The products were added to the basket."), std::string::npos) << page.body;
  EXPECT_EQ(Posted("/add").size(), 1u);
  EXPECT_EQ(Posted("/count").size(), 1u);
  // The add took its trickle (6 s, less what the division rounded off); the
  // page waited no more than the 4 s left.
  EXPECT_GE(posted - start, std::chrono::milliseconds(added.trickleMs * static_cast<int>(added.body.size())));
  EXPECT_LT(shown - posted, std::chrono::milliseconds(5500));
  EXPECT_LT(shown - start, std::chrono::milliseconds(11500));
  EXPECT_FALSE(xqel::outside::PeerResting(xqel::outside::PeerKey("http", "127.0.0.1", fake.Port())));
}

// Quantities the local basket would take as 1 or refuse are taken so before
// anything is posted; a part sold by length keeps its fraction.
TEST_F(OnlineBasketHttp, QuantitiesKeepTheBasketsRuleBeforeThePost) {
  struct Case {
    const char* partNo;
    const char* amount;
    const char* sent;  // MENGE_D posted; "" when nothing is posted
    bool told;         // the page names the quantity taken as 1
  };
  const Case cases[] = {
      {"1530101", "3", "3.000", false},
      {"1530101", "-5", "1.000", true},
      {"1530101", "0", "1.000", true},
      {"1530101", "abc", "1.000", true},
      {"1530101", "2.5", "1.000", true},
      {"1530101", "99999999999", "", false},
      {"1530101", "2147483648", "", false},
      {"3820101", "2.5", "2.500", false},
      {"3820101", "-2.5", "1.000", true},
      // Judged as posted, with three decimals: 0.0004 m is no length.
      {"3820101", "0.0004", "1.000", true},
      {"3820101", "0.0005", "0.001", false},
      // A comma is no decimal mark of this user's: 1,5 is no number.
      {"3820101", "1,5", "1.000", true},
  };
  auto run = [&](const Case& c) {
    SCOPED_TRACE(std::string(c.partNo) + " " + c.amount);
    fake.Script("/basket", {FakeShopPlatform::Xml(kOkAnswer)});
    const std::size_t before = Posted("/basket").size();
    HttpReply r = Get("QEL3WebAddToBasket", std::string("&PartNo=") + c.partNo + "&Amount=" + c.amount);
    auto posted = Posted("/basket");
    if (*c.sent) {
      ASSERT_EQ(posted.size(), before + 1) << r.body;
      EXPECT_NE(posted.back().body.find(std::string("<MENGE_D>") + c.sent + "</MENGE_D>"), std::string::npos)
          << posted.back().body;
      EXPECT_EQ(Unit(r.body, "Result"), "~ProductWereAddedToTheBasket");
    } else {
      EXPECT_EQ(posted.size(), before);
      EXPECT_EQ(Unit(r.body, "Result"), "~ErrorBasket") << r.body;
      EXPECT_NE(r.body.find("~Shop_ErrorQuantityTooLarge"), std::string::npos) << r.body;
    }
    EXPECT_EQ(r.body.find("The quantity 1 was taken") != std::string::npos, c.told) << r.body;
  };
  // The user's own marks: English ones first, then German ones, with which
  // 1,5 m are one and a half metres.
  TxQELDataConnection kernel("xQELKernel");
  auto marks = [&kernel](const char* thousand, const char* decimal) {
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"sysThousandSeparator", thousand},
                                     {"sysDecimalSeparator", decimal}})
      Execute(kernel,
              "INSERT OR REPLACE INTO U_PROFILE (PROFILEID_, APROFILEKEY_, APROFILEVALUE_) VALUES (13, :p1, :p2)",
              {std::string(key), std::string(value)});
  };
  marks(",", ".");
  for (const auto& c : cases) run(c);
  marks(".", ",");
  const Case german[] = {
      {"3820101", "1,5", "1.500", false},
      {"3820101", "1.500", "1500.000", false},
      {"1530101", "1,5", "1.000", true},
      {"1530101", "2", "2.000", false},
  };
  for (const auto& c : german) run(c);
}

TEST_F(OnlineBasketHttp, PagesAreRenderedWithTheirTemplates) {
  HttpReply dialog = HttpRequest(listener->Port(), "GET",
                                 "/xQEL/xQEL.asp?xR=QEL3WebAddToBasket&PartNo=3710101&showAddToBasketDialog=true"
                                 "&forceNoRecommendedAcc=X&MsgBoxId=%3Cb%3E");
  ASSERT_EQ(dialog.status, 200);
  EXPECT_NE(dialog.body.find("<form class=\"order-dialog\""), std::string::npos) << dialog.body;
  EXPECT_NE(dialog.body.find("name=\"Amount\" type=\"number\""), std::string::npos);
  EXPECT_NE(dialog.body.find("value=\"3710101\""), std::string::npos);
  EXPECT_EQ(dialog.body.find("<b>"), std::string::npos);
  EXPECT_TRUE(fake.Requests().empty());

  fake.Script("/basket", {FakeShopPlatform::Xml(kOkAnswer)});
  HttpReply result = HttpRequest(listener->Port(), "GET", "/xQEL/xQEL.asp?xR=QEL3WebAddToBasket&PartNo=1530101");
  EXPECT_NE(result.body.find("class=\"basket-result\""), std::string::npos) << result.body;
  EXPECT_NE(result.body.find("4</p>"), std::string::npos);

  fake.Script("/price", {FakeShopPlatform::Xml("<A><BASKETPOSITION><item><LIST_PRICE_DISP>1</LIST_PRICE_DISP>"
                                               "<LIST_PRICE_PU>12.50</LIST_PRICE_PU>"
                                               "<YOUR_PRICE_DISP>0</YOUR_PRICE_DISP><CURRENCY>EUR</CURRENCY>"
                                               "</item></BASKETPOSITION></A>")});
  HttpReply price = HttpRequest(listener->Port(), "GET", "/xQEL/xQEL.asp?xR=QEL3WebGetPrice&PartNo=1530101");
  EXPECT_NE(price.body.find("12.50 EUR"), std::string::npos) << price.body;
}

// The platform's context belongs to the portal user (and the catalogue user)
// who got it: after a local log-out, or with another portal user signed on,
// the browser's context is not sent, the header counts no basket of it, and
// the cookie is dropped; the next add takes the context the platform gives.
TEST_F(OnlineBasketHttp, AContextIsSentOnlyForTheUserWhoGotIt) {
  const std::string cookies = OwnContext();
  auto count = [&](const std::string& cookie) {
    const std::size_t before = Posted("/basket").size();
    fake.Script("/basket", {FakeShopPlatform::Xml("<A><COUNT_ITEMS>1</COUNT_ITEMS></A>")});
    HttpReply r = Get("QEL3WebGetNrPartsInBasket", "", cookie);
    return std::make_tuple(Unit(r.body, "Number"), Posted("/basket").size() - before, SetCookie(r, "vlqcontextid"));
  };
  auto [number, asked, dropped] = count(cookies);
  EXPECT_EQ(number, "1");
  EXPECT_EQ(asked, 1u);
  EXPECT_EQ(dropped, "");

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // Anna logged in at the catalogue, her session's cookie.
  const HttpReply login = Get("QEL3WebMainV1", "&xU=Anna&xP=anna");
  const std::string anna = CookiePair(login, "xQELSessionID");
  ASSERT_FALSE(anna.empty());
  const Case changes[] = {
      {"another portal user", [&] { portalUser = "eve"; }},
      {"a local log-out", [&] { EXPECT_EQ(Get("QEL3WebLoginV1", "&PageType=Logout", anna).status, 200); }},
  };
  for (const Case& c : changes) {
    SCOPED_TRACE(c.name);
    const std::string mine = OwnContext(anna);
    c.change();
    auto [n, posts, cookie] = count(mine);
    EXPECT_EQ(n, "0");
    EXPECT_EQ(posts, 0u) << "the platform was asked for another user's basket";
    EXPECT_NE(cookie.find("expires=Thu, 01 Jan 1970"), std::string::npos) << cookie;
    // Her add goes without his context, and keeps the one the platform gives her.
    fake.Script("/basket", {FakeShopPlatform::Xml(JStringReplaceW(kOkAnswer, ">abc<", ">hers<"))});
    HttpReply add = Get("QEL3WebAddToBasket", "&PartNo=1530101", mine);
    EXPECT_EQ(Unit(add.body, "Result"), "~ProductWereAddedToTheBasket") << add.body;
    const std::string sent = Posted("/basket").back().body;
    EXPECT_NE(sent.find("<SESSIONID/>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("<VLQ_USER>" + portalUser + "</VLQ_USER>"), std::string::npos) << sent;
    EXPECT_EQ(CookiePair(add, "vlqcontextid"), "vlqcontextid=hers");
    portalUser = "max";
  }
}

// Online the stroke keeps the local basket's rule: read with the user's marks,
// within the part's limits and on its step, posted as the value it fits with
// the catalogue's code; any other is refused in the local roads' words and
// nothing is posted. KZ-32 (1540103): 5 to 100 mm in steps of 1.
TEST_F(OnlineBasketHttp, OnlyAStrokeThatFitsThePartIsPosted) {
  struct Case {
    const char* stroke;
    const char* code;    // IDCODE1 brought along
    const char* posted;  // the stroke posted ("" when nothing is posted)
    const char* icode;   // ICODE1 posted
  };
  const Case cases[] = {
      {"50", "", "50", "KZ-32-50-A"},          {"50.0000009", "", "50", "KZ-32-50-A"},
      {"50", "FOO-1-50-B", "50", "KZ-32-50-A"}, {"", "KZ-32-60-A", "60", "KZ-32-60-A"},
      {"150", "", "", ""},                      {"4", "", "", ""},
      {"12.5", "", "", ""},                     {"12,5", "", "", ""},
      {"", "KZ-32-150-A", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stroke) + " " + c.code);
    fake.Script("/basket", {FakeShopPlatform::Xml(kOkAnswer)});
    const std::size_t before = Posted("/basket").size();
    HttpReply r = Get("QEL3WebAddToBasket",
                      std::string("&PartNo=1540103&Stroke=") + xQELURLEncode(c.stroke) + "&IDCODE1=" + c.code);
    auto posted = Posted("/basket");
    if (*c.posted) {
      ASSERT_EQ(posted.size(), before + 1) << r.body;
      EXPECT_EQ(Unit(r.body, "Result"), "~ProductWereAddedToTheBasket");
      const std::string& sent = posted.back().body;
      EXPECT_NE(sent.find(std::string("<ICODE1>") + c.icode + "</ICODE1>"), std::string::npos) << sent;
      // (The stroke's characteristic is named by the part's stroke unit where the catalogue gives one.)
      const auto cfgs = sent.find("<BASKET_CFGS><item><ITEM_NO>100</ITEM_NO><ATNAM>");
      ASSERT_NE(cfgs, std::string::npos) << sent;
      EXPECT_EQ(sent.substr(sent.find("<ATWRT>", cfgs)).rfind(std::string("<ATWRT>") + c.posted + "</ATWRT>", 0), 0u)
          << sent;
    } else {
      EXPECT_EQ(posted.size(), before) << "a stroke the part has not was posted";
      EXPECT_EQ(Unit(r.body, "Result"), "~ErrorBasket") << r.body;
      EXPECT_NE(r.body.find("The stroke is not valid for this part. (1540103: "), std::string::npos) << r.body;
    }
  }
}

// A price answer that says it failed (status 200, an error item) tells that
// there is no price, in the page's language.
TEST_F(OnlineBasketHttp, APriceAnswerWithAnErrorSaysThereIsNoPrice) {
  for (const auto& [language, says] : {std::pair<const char*, const char*>{"ENGB", "No price available"},
                                       {"DE", "Kein Preis vorhanden"}}) {
    SCOPED_TRACE(language);
    fake.Script("/price", {FakeShopPlatform::Xml("<A><RETURN><item><TYPE>E</TYPE><MESSAGE>System failure</MESSAGE>"
                                                 "</item></RETURN></A>")});
    HttpReply price = HttpRequest(listener->Port(), "GET",
                                  std::string("/xQEL/xQEL.asp?xR=QEL3WebGetPrice&PartNo=1530101&xL=") + language);
    EXPECT_EQ(price.status, 200);
    EXPECT_NE(price.body.find(says), std::string::npos) << price.body;
  }
}

// Each shape of a price answer, as the page shows it: a price above 0 as it
// stands; 0 or below "on request"; a text that is no number "No price
// available"; a page that is not the platform's document, or an error status,
// "The price cannot be asked just now." Never the text given, never a key.
TEST_F(OnlineBasketHttp, EveryPriceAnswerShapeSaysWhatThePriceIs) {
  auto priced = [](const std::string& own) {
    return FakeShopPlatform::Xml(
        "<VLQ_Service><BASKETPOSITION><item><LIST_PRICE_DISP>0</LIST_PRICE_DISP><YOUR_PRICE_DISP>1</YOUR_PRICE_DISP>"
        "<YOUR_PRICE_PU>" + own + "</YOUR_PRICE_PU><CURRENCY>EUR</CURRENCY></item></BASKETPOSITION></VLQ_Service>");
  };
  const struct {
    const char* name;
    HttpResponse answer;
    const char* says;
    const char* never;
  } cases[] = {
      {"a price", priced("12.50"), "12.50 EUR", "on request"},
      {"0", priced("0.00"), "on request", "0.00"},
      {"negative", priced("-5.00"), "on request", "-5"},
      {"no number", priced("n/a"), "No price available", "n/a"},
      {"a web server's page",
       FakeShopPlatform::Xml("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Maintenance</p></body></html>"),
       "The price cannot be asked just now.", "Maintenance"},
      {"an error status", FakeShopPlatform::Xml("<e/>", 500), "The price cannot be asked just now.", "EUR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    xqel::outside::PeersForget();
    fake.Script("/price", {c.answer});
    HttpReply price = HttpRequest(listener->Port(), "GET", "/xQEL/xQEL.asp?xR=QEL3WebGetPrice&PartNo=1530101&xL=ENGB");
    EXPECT_EQ(price.status, 200);
    EXPECT_NE(price.body.find(c.says), std::string::npos) << price.body;
    EXPECT_EQ(price.body.find(c.never), std::string::npos) << price.body;
    EXPECT_EQ(price.body.find("~"), std::string::npos) << "a text key instead of its text";
  }
}

// The platform's answer to an add in each encoding it may send: read as
// it was written, its words as it wrote them, never "could not be read". A
// UTF-8 answer with one stray byte (a cut sequence, a Latin-1 letter) keeps
// its other characters; a charset no converter knows leaves the encoding to
// the declaration.
TEST_F(OnlineBasketHttp, AddAnswersAreReadInTheEncodingTheyDeclare) {
  const struct {
    const char* what;
    const char* iconvName;  // the bytes' encoding
    const char* mark;       // a byte-order mark before them
    const char* contentType;
    const char* declared;   // the declaration's encoding, none when empty
    const char* words;
    const char* stray = "";  // bytes sent as they are after the words
    const char* strayShown = "";
  } cases[] = {
      {"UTF-8 with one cut sequence", "UTF-8", "", "text/xml; charset=utf-8", "UTF-8", "Größe nicht lieferbar – Š",
       "\xC3", "Ã"},
      {"UTF-8 with one Latin-1 byte", "UTF-8", "", "text/xml; charset=utf-8", "UTF-8", "Größe nicht lieferbar – Š",
       ", 5 \xB5m", ", 5 µm"},
      {"unlabelled UTF-8 with a cut sequence", "UTF-8", "", "text/xml", "", "Größe nicht lieferbar – Š", "\xE2\x82",
       "â‚"},
      {"charset=None, windows-1250 declared", "WINDOWS-1250", "", "text/xml; charset=None", "windows-1250",
       "Łódź: Größe nicht lieferbar – Š"},
      {"UTF-8", "UTF-8", "", "text/xml; charset=utf-8", "UTF-8", "Nur 3 Stück – Größe Š"},
      {"UTF-8 with mark", "UTF-8", "\xEF\xBB\xBF", "text/xml", "UTF-8", "Nur 3 Stück – Größe Š"},
      {"UTF-16 LE with mark", "UTF-16LE", "\xFF\xFE", "text/xml", "UTF-16", "Nur 3 Stück – Größe Š"},
      {"UTF-16 BE with mark", "UTF-16BE", "\xFE\xFF", "text/xml", "UTF-16", "Nur 3 Stück – Größe Š"},
      {"UTF-16 LE named in the header", "UTF-16LE", "", "text/xml; charset=utf-16le", "", "Nur 3 Stück – Größe Š"},
      {"ISO-8859-1 in the header", "ISO-8859-1", "", "text/xml; charset=ISO-8859-1", "", "Nur 3 Stück, Größe"},
      {"ISO-8859-1 in both", "ISO-8859-1", "", "text/xml; charset=ISO-8859-1", "ISO-8859-1", "Nur 3 Stück, Größe"},
      {"cp1252 in the header", "WINDOWS-1252", "", "text/xml; charset=windows-1252", "", "Nur 3 Stück – Größe Š"},
      {"cp1252 in both", "WINDOWS-1252", "", "text/xml; charset=windows-1252", "windows-1252", "Nur 3 Stück – Größe Š"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string declaration =
        std::string("<?xml version=\"1.0\"") + (*c.declared ? std::string(" encoding=\"") + c.declared + "\"" : "") + "?>";
    HttpResponse answer = FakeShopPlatform::Xml("");
    answer.headers = {{"Content-Type", c.contentType}};
    answer.body = c.mark +
                  Encoded(declaration + "<VLQ_Service><RETURN><item><TYPE>S</TYPE></item><item><TYPE>W</TYPE><MESSAGE>" +
                              c.words,
                          c.iconvName) +
                  c.stray +
                  Encoded("</MESSAGE></item></RETURN><COUNT_ITEMS>2</COUNT_ITEMS></VLQ_Service>", c.iconvName);
    fake.Script("/basket", {answer});
    HttpReply r = Get("QEL3WebAddToBasket", "&PartNo=1530101");
    EXPECT_EQ(Unit(r.body, "Result"), "~ErrorBasketUndecided") << r.body;
    EXPECT_EQ(Unit(r.body, "MsgToUser[@Value]"), c.words + std::string(c.strayShown)) << r.body;
  }
}

// The platform's answers read as they were, in English and German: an add
// answered at once with a plain-text error (status 200) has an unknown
// result whose words say the answer could not be read; a warning (a RETURN
// item of TYPE W) is shown, and the count of an add not taken is not; a price
// of 0 reads "on request", as a stored 0 and the business system's 0 read.
TEST_F(OnlineBasketHttp, PlatformAnswersAreReadAsTheyWere) {
  struct Language {
    const char* id;
    const char* unreadable;
    const char* onRequest;
    const char* positions;
  } const languages[] = {
      {"ENGB", "The answer of the basket could not be read", "on request", "Positions in the basket:"},
      {"DE", "Die Antwort des Warenkorbs konnte nicht gelesen werden", "auf Anfrage", "Positionen im Warenkorb:"},
  };
  HttpResponse plain;
  plain.headers = {{"Content-Type", "text/plain"}};
  plain.body = "ERROR: basket locked by another session";
  const std::string warned =
      "<VLQ_Service><RETURN><item><TYPE>W</TYPE><MESSAGE>Only 3 pieces in stock</MESSAGE></item></RETURN>"
      "<COUNT_ITEMS>0</COUNT_ITEMS></VLQ_Service>";
  const std::string zero =
      "<A><BASKETPOSITION><item><LIST_PRICE_DISP>1</LIST_PRICE_DISP><LIST_PRICE_PU>0.00</LIST_PRICE_PU>"
      "<YOUR_PRICE_DISP>1</YOUR_PRICE_DISP><YOUR_PRICE_PU>0.00</YOUR_PRICE_PU><CURRENCY>EUR</CURRENCY>"
      "<SALES_UNIT>1 ST</SALES_UNIT></item></BASKETPOSITION></A>";
  const std::vector<std::string> cookie = {"Cookie: " + OwnContext()};
  WriteServers(fake.Url("/add"), fake.Url("/price"), 2000, fake.Url("/count"));
  fake.Script("/count", {FakeShopPlatform::Xml("<A><COUNT_ITEMS>1</COUNT_ITEMS></A>")});
  for (const auto& l : languages) {
    SCOPED_TRACE(l.id);
    const std::string add = std::string("/xQEL/xQEL.asp?xR=QEL3WebAddToBasket&PartNo=1530101&xL=") + l.id;

    xqel::outside::PeersForget();
    fake.Script("/add", {plain});
    const std::size_t before = Posted("/add").size();
    HttpReply unread = HttpRequest(listener->Port(), "GET", add, cookie, {}, 15000);
    EXPECT_NE(unread.body.find(l.unreadable), std::string::npos) << unread.body;
    EXPECT_EQ(unread.body.find("in time"), std::string::npos) << unread.body;
    EXPECT_EQ(unread.body.find("rechtzeitig"), std::string::npos) << unread.body;
    EXPECT_EQ(Posted("/add").size() - before, 1u) << "an answer that came is never posted again";

    fake.Script("/add", {FakeShopPlatform::Xml(warned)});
    HttpReply warning = HttpRequest(listener->Port(), "GET", add, cookie, {}, 15000);
    EXPECT_NE(warning.body.find("Only 3 pieces in stock"), std::string::npos) << warning.body;
    EXPECT_EQ(warning.body.find(l.positions), std::string::npos) << warning.body;

    fake.Script("/price", {FakeShopPlatform::Xml(zero)});
    HttpReply price = HttpRequest(listener->Port(), "GET",
                                  std::string("/xQEL/xQEL.asp?xR=QEL3WebGetPrice&PartNo=1530101&xL=") + l.id, cookie,
                                  {}, 15000);
    EXPECT_EQ(price.status, 200);
    EXPECT_NE(price.body.find(l.onRequest), std::string::npos) << price.body;
    EXPECT_EQ(price.body.find("0.00"), std::string::npos) << price.body;
    EXPECT_EQ(price.body.find("~"), std::string::npos) << "a text key instead of its text";
  }
}

}  // namespace
}  // namespace xqel::test
