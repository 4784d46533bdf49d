// The order id resolver against a loopback SOAP peer: the id answered, its
// letter case, the content XML, faults, broken answers and time-outs.
#include <gtest/gtest.h>

#include <mutex>

#include "framework/Settings.h"
#include "tests/shop/OrderFixture.h"
#include "tests/support/LocalHttpServer.h"

namespace xqel::test {
namespace {

// Escapes only what would start markup inside element text, so "<a>&" becomes "&lt;a>&amp;"; a
// lone ">" may stand as it is in XML. Not enough for attribute values, since quotes pass through
// unchanged.
std::string Escape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '<') out += "&lt;";
    else if (ch == '&') out += "&amp;";
    else out += ch;
  }
  return out;
}

// Builds the peer's success answer. The content travels as escaped text inside EV_CONTENTXML, so
// even broken content or a document type leaves the envelope itself well-formed. The order id goes
// in unescaped and must therefore hold no markup.
std::string SoapAnswer(const std::string& orderId, const std::string& contentXml) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap-env:Envelope "
         "xmlns:soap-env=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap-env:Body>"
         "<n0:ZOrderIdLoadResponse xmlns:n0=\"urn:sap-com:document:sap:rfc:functions\"><ET_MESSAGES/>"
         "<EV_CONTENTXML>" + Escape(contentXml) + "</EV_CONTENTXML><EV_ORDERID>" + orderId +
         "</EV_ORDERID><EV_RETURNCODE>0</EV_RETURNCODE></n0:ZOrderIdLoadResponse></soap-env:Body></soap-env:Envelope>";
}

// Without withCode the SAP_Configuration element is left out altogether and orderCode is ignored,
// which differs from sending an empty order code.
std::string Item(const std::string& matNo, const std::string& orderCode = "", bool withCode = false) {
  std::string xml = "<Items><Item_Orvex><MatNo>" + matNo + "</MatNo>";
  if (withCode) xml += "<SAP_Configuration><OrderCode_01>" + orderCode + "</OrderCode_01></SAP_Configuration>";
  return xml + "</Item_Orvex></Items>";
}

// The test thread sets response and the server's handler hands it out, both under mutex. A case
// first prepares the answer or the settings, then calls Resolve.
class OrderId : public OrderTest {
 protected:
  void SetUp() override {
    OrderTest::SetUp();
    // The handler looks at response on each request, so one server serves all cases of a test. The
    // copy it returns is made while the lock is still held.
    server = std::make_unique<LocalHttpServer>([this](const HttpRequest&) {
      std::lock_guard lock(mutex);
      return response;
    });
    Configure(server->Url("/soap/orderid"), 2000);
  }
  // Both arguments go into the settings file as plain text, so a URL with "&" in it would break
  // the XML. readMs is the read time-out in milliseconds; the connect time-out stays at 2000.
  void Configure(const std::string& url, int readMs) {
    inst.WriteFile("settings/QEL3DatOrderId.xml", "<xQELSettings><OrderIdServiceEndPoint>" + url +
                                                      "</OrderIdServiceEndPoint><HTTPConnectTimeout>2000"
                                                      "</HTTPConnectTimeout><HTTPReadTimeout>" +
                                                      std::to_string(readMs) + "</HTTPReadTimeout></xQELSettings>");
    // Needed after each rewrite of the file, as settings read earlier may still be cached and the
    // next call would use the former endpoint or time-out.
    SettingsCacheClear();
  }
  void Answer(int status, const std::string& body) {
    std::lock_guard lock(mutex);
    // Starting from a fresh response drops what an earlier case left behind, such as its headers
    // or stallBeforeHeaders.
    response = HttpResponse{};
    response.status = status;
    response.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    response.body = body;
  }
  ShopAnswer Resolve(const std::string& orderId) { return Call("QEL3DatOrderId", session, {{"orderId", orderId}}); }

  // Members are destroyed in reverse order, so server goes first, while the mutex and response its
  // handler uses still exist. Keep server declared after them.
  std::mutex mutex;
  HttpResponse response;
  std::unique_ptr<LocalHttpServer> server;
};

// answeredId is what the peer sends back; the request asks for OID-1 in each case. The members
// from valid on are the expected units.
struct ResolveCase {
  const char* name;
  std::string answeredId, content;
  bool valid;
  std::string partNo;
  bool inCatalogue, internal;
};

// An id counts as valid when the answered id matches apart from letter case and the content is not
// empty. Unreadable content alone does not make it invalid: it only leaves the part number empty.
TEST_F(OrderId, ResolvesAgainstTheBusinessSystem) {
  const ResolveCase cases[] = {
      {"same id, no order code", "OID-1", Item("1530101"), true, "1530101", true, false},
      {"other letter case", "oid-1", Item("1530101"), true, "1530101", true, false},
      {"another id", "OID-2", Item("1530101"), false, "", false, false},
      {"empty content", "OID-1", "", false, "", false, false},
      {"order code equal to the id", "OID-1", Item("1530101", "OID-1", true), true, "1530101", true, false},
      {"another order code", "OID-1", Item("1530101", "ZX-99", true), true, "1530101", true, true},
      {"part not in the catalogue", "OID-1", Item("9999999"), true, "9999999", false, false},
      {"broken content", "OID-1", "<Items><Item_Orvex><MatNo>1530101</Items>", true, "", false, false},
      {"content with a document type", "OID-1",
       "<!DOCTYPE Items [<!ENTITY x \"1530101\">]><Items><Item_Orvex><MatNo>&x;</MatNo></Item_Orvex></Items>", true, "",
       false, false},
  };
  for (const auto& t : cases) {
    Answer(200, SoapAnswer(t.answeredId, t.content));
    auto a = Resolve("OID-1");
    ASSERT_FALSE(a.Error()) << t.name << ": " << a.c->Get_Err().Text;
    EXPECT_EQ(a.Bool("OrderIdValid"), t.valid) << t.name;
    EXPECT_TRUE(a.c->XML_Read_ApplicationUnitExists("OrderIdValid")) << t.name;
    // PartNo is present exactly when the id is valid, even if its value is empty, so broken
    // content and another id can be told apart by the unit's presence.
    EXPECT_EQ(a.c->XML_Read_ApplicationUnitExists("PartNo"), t.valid) << t.name;
    EXPECT_EQ(a.Unit("PartNo"), t.partNo) << t.name;
    EXPECT_EQ(a.Bool("PartInCatalogue"), t.inCatalogue) << t.name;
    // Internal means the content carries an order code that differs from the id: "ZX-99" against
    // "OID-1" sets it, while "OID-1" or no code does not.
    EXPECT_EQ(a.Bool("OrderIdInternal"), t.internal) << t.name;
  }
  auto requests = server->Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "POST");
  EXPECT_EQ(requests.back().target, "/soap/orderid");
  EXPECT_EQ(requests.back().Header("SOAPAction"),
            "\"urn:sap-com:document:sap:rfc:functions:ZOrderIdLoad:ZOrderIdLoadRequest\"");
  EXPECT_NE(requests.back().body.find("<IV_ORDERID>OID-1</IV_ORDERID>"), std::string::npos) << requests.back().body;
  EXPECT_EQ(requests.back().body.find("IV_KUNNR"), std::string::npos) << "only the order id is sent";
}

// The order of the cases matters. The first four use the endpoint from SetUp; from the time-out
// on, each case changes the settings and nothing restores them, so a case added at the end must
// call Configure itself to reach the server again.
TEST_F(OrderId, FailedCallsAnswerNothing) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"SOAP fault",
       [&] {
         Answer(500, "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
                     "<faultcode>soap:Server</faultcode><faultstring>no such id</faultstring></soap:Fault>"
                     "</soap:Body></soap:Envelope>");
       }},
      {"server error without a fault", [&] { Answer(503, "busy"); }},
      {"no XML", [&] { Answer(200, "<html>oops"); }},
      {"another answer element", [&] { Answer(200, "<a/>"); }},
      {"time-out",
       [&] {
         // A read time-out of 300 ms against a peer that holds back its headers keeps the wait
         // short; with the 2000 ms of SetUp the case would take far longer.
         Configure(server->Url("/soap/orderid"), 300);
         std::lock_guard lock(mutex);
         response = HttpResponse{};
         response.stallBeforeHeaders = true;
       }},
      {"nothing listening", [&] { Configure("http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/", 2000); }},
      {"no endpoint set", [&] { Configure("", 2000); }},
  };
  // A valid "<IV_ORDERID>" with markup in it goes out escaped.
  for (const auto& [name, prepare] : cases) {
    prepare();
    auto a = Resolve("OID-<1>&");
    ASSERT_FALSE(a.Error()) << name << ": " << a.c->Get_Err().Text;
    // No unit at all is expected, not even OrderIdValid. That separates a failed call from an
    // answered "not valid", which does carry the unit.
    EXPECT_TRUE(a.c->XML_Read_ApplicationUnits().empty()) << name;
  }
  for (const auto& r : server->Requests())
    EXPECT_NE(r.body.find("<IV_ORDERID>OID-&lt;1&gt;&amp;</IV_ORDERID>"), std::string::npos) << r.body;
  server->Stop();
}

}  // namespace
}  // namespace xqel::test
