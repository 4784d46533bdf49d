// The price aggregator offline from the user price table and online from a
// fake business system on 127.0.0.1, and the business-system client's
// answers to dates beyond the limit, failures, time-outs and busy slots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "framework/RuntimeMode.h"
#include "framework/Service.h"
#include "shop/prices/ShopPriceServices.h"
#include "tests/shop/ShopFixture.h"
#include "tests/support/LocalHttpServer.h"

using xqel::test::HttpRequest;
using xqel::test::HttpResponse;
using xqel::test::LocalHttpServer;
using xqel::test::ShopTest;
using xqel::test::Units;
using Json = nlohmann::ordered_json;

namespace {

// One PriceInfo element of an answer, kept as text because the tests compare the formatted wording
// and not numbers.
struct Info {
  std::string partNo, yourPrice, yourPriceFP, currency, complete;
};

// The entries keep the order of the answer's document, so index 0 is the first part asked for. An
// answer without PriceInfo elements gives an empty list, which is why tests check the size before
// they index.
std::vector<Info> Infos(const xqel::test::ShopAnswer& a) {
  std::vector<Info> out;
  for (const auto& n : a.c->XML_Read_ApplicationDOMNodes("PriceInfos/PriceInfo"))
    out.push_back({n.Attr("PartNo"), n.Attr("YourPrice"), n.Attr("YourPriceFP"), n.Attr("Currency"),
                   n.Attr("ConfigurationComplete")});
  return out;
}

// The business system: answers by path from a script, records every request.
class BusinessSystem {
 public:
  // A test sets the script after construction and before its first call. The script and the
  // counters stand before the server, so they exist when its handler can first run and are
  // destroyed after it.
  std::function<HttpResponse(const HttpRequest&)> script;
  std::atomic<int> inFlight{0}, maxInFlight{0};
  // The handler captures this, so the object has to stay where it was built.
  LocalHttpServer server{[this](const HttpRequest& r) {
    int now = ++inFlight;
    // Raises the maximum without a lock. With now at 2 and a maximum of 1, the exchange stores 2.
    // If another thread stored 3 in between, the failed exchange reloads seen with 3 and the loop
    // ends without lowering it.
    for (int seen = maxInFlight; now > seen && !maxInFlight.compare_exchange_weak(seen, now);) {
    }
    // Calling an empty std::function would throw, so a system without a script gives a default
    // response.
    HttpResponse answer = script ? script(r) : HttpResponse{};
    // Counted down after the script has run, so time spent sleeping in a script counts as in
    // flight.
    --inFlight;
    return answer;
  }};
};

// The status stays at the default of HttpResponse. The members of an ordered_json are written in
// the order in which the test lists them.
HttpResponse JsonAnswer(const Json& j) {
  HttpResponse r;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = j.dump();
  return r;
}

// Adds a logged-in user and the settings of the business system to the shop fixture. The price
// cache and the call slots live outside the fixture object, so they are emptied on both sides of a
// test. Otherwise one test's prices or slot count could show up in the next.
class PriceAggregator : public ShopTest {
 protected:
  void SetUp() override {
    // The base fixture comes first: the login below needs its databases, services and dispatcher.
    ShopTest::SetUp();
    RegisterCatalogPageServices();
    xqel::shop::ClearPriceCache();
    xqel::shop::ResetDeliveryDateSlots();
    session = Login("Anna", "anna");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // session.
    ASSERT_FALSE(session.empty());
  }
  void TearDown() override {
    xqel::shop::ClearPriceCache();
    xqel::shop::ResetDeliveryDateSlots();
    ShopTest::TearDown();
  }

  // Points the service at a fake system; call it again whenever a new server is started, since the
  // URL differs. The values go into the XML unescaped, so they must not contain markup characters.
  void BusinessSettings(const std::string& url, const std::string& readTimeout = "2000",
                        const std::string& slots = "4") {
    // The server type P selects the second URL; the Q entry leads to a port where the fake system
    // does not listen, so a wrong choice shows up as a failed call. With the fixture's clock at
    // 2026-01-15, the limit of 30 days ends at 2026-02-14. The unit mapping covers both forms: PCE
    // with a text per language and MTR with one plain text.
    inst.WriteFile("settings/QEL3DatDeliveryDateV1.xml",
                   "<xQELSettings><QEL3PortalServerType>P</QEL3PortalServerType>"
                   "<DeliveryUrl PortalSystemType=\"Q\">http://127.0.0.1:1/never</DeliveryUrl>"
                   "<DeliveryUrl PortalSystemType=\"P\">" + url + "</DeliveryUrl>"
                   "<HTTPConnectTimeout>2000</HTTPConnectTimeout><HTTPReadTimeout>" + readTimeout + "</HTTPReadTimeout>"
                   "<SemaphoreTimeout>5000</SemaphoreTimeout><SemaphoreCount>" + slots + "</SemaphoreCount>"
                   "<MaxDeliveryDayLimit>30</MaxDeliveryDayLimit>"
                   "<QuantityUnitMapping><QuantityUnit Name=\"PCE\"><Language Name=\"ENGB\">pcs</Language>"
                   "</QuantityUnit><QuantityUnit Name=\"MTR\">m</QuantityUnit></QuantityUnitMapping></xQELSettings>");
  }

  // The counterpart of Call, which runs in offline mode, for the session from SetUp.
  xqel::test::ShopAnswer Online(const std::string& service, const Units& units) {
    return CallInMode(xqel::kRuntimeOnlineWithPortal, service, session, units);
  }

  std::string session;
};

TEST_F(PriceAggregator, OfflinePricesComeFromTheUserPriceTableAndAreCachedPerUser) {
  // The parts of the list come first and the single PartNo is added last, so 5930201 is the third
  // entry. The doubled and outer semicolons give no empty parts.
  auto a = Call("QEL3DatGetPriceV2", session,
                {{"PartNoList", ";1530101;;3710101;"}, {"PartNo", "5930201"}, {"StrokeList", "10;20"}});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  auto infos = Infos(a);
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].partNo, "1530101");
  // The same price in two forms: YourPrice is for display with a decimal comma, YourPriceFP has a
  // decimal point.
  EXPECT_EQ(infos[0].yourPrice, "268,61");
  EXPECT_EQ(infos[0].yourPriceFP, "268.61");
  EXPECT_EQ(infos[0].currency, "EUR /  pc");  // a quantity of one is left out
  EXPECT_EQ(infos[0].complete, "0");
  EXPECT_EQ(infos[1].yourPrice, "7,06");
  EXPECT_EQ(infos[2].yourPrice, "on request");  // -2 in the price table
  EXPECT_EQ(infos[2].currency, "");
  // The units outside the list belong to the single PartNo, here 5930201, and not to the first
  // part of the list.
  EXPECT_EQ(a.Unit("YourPrice"), "on request");
  // Cached is written when the answer comes from the cache, so its absence shows that the prices
  // were worked out.
  EXPECT_FALSE(a.c->XML_Read_ApplicationUnitExists("Cached"));
  EXPECT_EQ(a.Unit("Session"), "");

  // The same request again is answered from the cache, with the same text.
  auto again = Call("QEL3DatGetPriceV2", session,
                    {{"PartNoList", ";1530101;;3710101;"}, {"PartNo", "5930201"}, {"StrokeList", "10;20"}});
  EXPECT_EQ(again.Unit("Cached"), "X");
  ASSERT_EQ(Infos(again).size(), 3u);
  EXPECT_EQ(Infos(again)[0].yourPrice, "268,61");

  // Another user, another stroke or another price right is priced anew.
  SetAnnaProfile("shpAllowPriceRequest", "0");
  // The request is the same as the cached one, so a cache key without the price right would return
  // 268,61 to a user who may no longer see it.
  auto noRight = Call("QEL3DatGetPriceV2", session,
                      {{"PartNoList", ";1530101;;3710101;"}, {"PartNo", "5930201"}, {"StrokeList", "10;20"}});
  EXPECT_FALSE(noRight.c->XML_Read_ApplicationUnitExists("Cached"));
  EXPECT_EQ(Infos(noRight)[0].yourPrice, "on request");
  // The right is given back first, so that the user is the one thing that differs in the next
  // request.
  SetAnnaProfile("shpAllowPriceRequest", "1");
  std::string admin = Login("Admin", "xqel-admin");
  auto other = Call("QEL3DatGetPriceV2", admin,
                    {{"PartNoList", ";1530101;;3710101;"}, {"PartNo", "5930201"}, {"StrokeList", "10;20"}});
  EXPECT_FALSE(other.c->XML_Read_ApplicationUnitExists("Cached"));
}

TEST_F(PriceAggregator, ListsAreCutAtMaxPartsAndSplitAtBlanks) {
  // Three parts are asked for, A and B in the list and C as PartNo. Since PartNo comes last, a
  // limit of 2 drops C, and with it the units for the single part.
  inst.WriteFile("settings/QEL3DatGetPriceV2.xml", "<xQELSettings><MaxParts>2</MaxParts></xQELSettings>");
  auto a = Call("QEL3DatGetPriceV2", session, {{"PartNoList", ";A;;B;"}, {"PartNo", "C"}});
  auto infos = Infos(a);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].partNo, "A");
  EXPECT_EQ(infos[1].partNo, "B");
  EXPECT_FALSE(a.c->XML_Read_ApplicationUnitExists("Currency"));  // C was cut off
  inst.WriteFile("settings/QEL3DatGetPriceV2.xml", "<xQELSettings><MaxParts>10</MaxParts></xQELSettings>");
  auto blank = Call("QEL3DatGetPriceV2", session, {{"PartNoList", "1530101 3710101"}, {"IDCODE1List", "X"}});
  ASSERT_EQ(Infos(blank).size(), 2u);
  EXPECT_EQ(Infos(blank)[1].partNo, "3710101");
}

// Covers the way there and back: which form of request is sent for one part or several, and how
// the answers are matched to parts and formatted.
TEST_F(PriceAggregator, OnlinePricesComeFromTheBusinessSystemInItemOrder) {
  BusinessSystem erp;
  erp.script = [](const HttpRequest& r) {
    Json req = Json::parse(r.body);
    // The top-level key tells the forms apart: GetDeliveryDate for one part, GetDeliveryDates for
    // a list. contains compares the whole key, so the plural does not match here.
    if (req.contains("GetDeliveryDate")) {
      return JsonAnswer({{"outputparam",
                          {{"deliv_DATE", 0}, {"deliv_DATE_SAP", 20260120}, {"currency", "EUR"},
                           {"net_PRICE", "12.5"}, {"order_QTY", "1"}, {"s_UNIT_ISO", "PCE"}}}});
    }
    // Items answered in reverse order: matched by their numbers.
    return JsonAnswer({{"outputparam",
                        {{"items_EX",
                          {{{"itm_NUMBER", 2}, {"deliv_DATE_SAP", 20260122}, {"currency", "EUR"},
                            {"net_PRICE", "1234.5"}, {"req_QTY", "5"}, {"s_UNIT_ISO", "MTR"}},
                           {{"itm_NUMBER", 1}, {"deliv_DATE_SAP", 20260121}, {"currency", "CHF"},
                            {"net_PRICE", "3"}, {"req_QTY", "1"}, {"s_UNIT_ISO", "PCE"}},
                           {{"itm_NUMBER", 7}, {"net_PRICE", "9"}}}}}}});
  };
  BusinessSettings(erp.server.Url("/dds/[country]"));
  auto list = Online("QEL3DatGetPriceV2", {{"PartNoList", "1530101;3820101"}, {"IDCODE1List", "RZ-8"}});
  ASSERT_FALSE(list.Error()) << list.c->Get_Err().Text;
  auto infos = Infos(list);
  ASSERT_EQ(infos.size(), 2u);
  // The first part takes item 1, although it comes second in the answer: 3 becomes 3,00 and PCE
  // becomes pcs. The second part takes item 2: 1234.5 becomes 1.234,50, and its quantity of 5 is
  // shown before the unit. Item 7 was not asked for and adds no entry.
  EXPECT_EQ(infos[0].yourPrice, "3,00");
  EXPECT_EQ(infos[0].currency, "CHF /  pcs");
  EXPECT_EQ(infos[1].yourPrice, "1.234,50");
  EXPECT_EQ(infos[1].currency, "EUR / 5 m");

  auto requests = erp.server.Requests();
  // Both parts travel in one request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/dds/");  // the request's country, none here
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  Json sent = Json::parse(requests[0].body);
  const Json& param = sent["GetDeliveryDates"]["importparam"];
  // The keys are collected in the order sent, which ordered_json keeps when parsing; the default
  // json type would sort them and hide a changed order.
  std::vector<std::string> keys;
  for (auto& [k, v] : param.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"country", "customer", "shop_MAPUSER", "items"}));
  ASSERT_EQ(param["items"].size(), 2u);
  // Comparing the dumped text also checks order and types: the item number is a string counted
  // from 1, the quantity a number.
  EXPECT_EQ(param["items"][0].dump(),
            R"({"itm_NUMBER":"1","material":"1530101","idcode1":"RZ-8","idcode2":"","req_QTY":1})");

  // One part goes as the single form.
  auto single = Online("QEL3DatGetPriceV2", {{"PartNo", "1530101"}});
  ASSERT_EQ(Infos(single).size(), 1u);
  EXPECT_EQ(single.Unit("YourPrice"), "12,50");
  // The list request is still recorded, so back() picks the newer, single one. Its part fields sit
  // directly in importparam, without items or an item number.
  EXPECT_EQ(Json::parse(erp.server.Requests().back().body)["GetDeliveryDate"]["importparam"].dump(),
            R"({"country":"","customer":"","shop_MAPUSER":"","material":"1530101","idcode1":"","idcode2":"","req_QTY":1})");
}

// A price of 0 that the business system answers is no price: it reads "on
// request" as the local rule reads a stored 0, in the reader's language, never
// 0,00 and never as a price that could not be asked.
TEST_F(PriceAggregator, APriceOfZeroReadsOnRequest) {
  BusinessSystem erp;
  erp.script = [](const HttpRequest&) {
    return JsonAnswer({{"outputparam",
                        {{"deliv_DATE_SAP", 20260120}, {"currency", "EUR"}, {"net_PRICE", "0.00"},
                         {"order_QTY", "1"}, {"s_UNIT_ISO", "PCE"}}}});
  };
  BusinessSettings(erp.server.Url("/dds"));
  for (const auto& [language, says] :
       {std::pair<const char*, const char*>{"ENGB", "on request"}, {"DE", "auf Anfrage"}}) {
    SCOPED_TRACE(language);
    // The fixture's CallInMode sends this language with the following calls.
    language_ = language;
    // Both rounds ask for the same part, so without this the English text of the first round could
    // answer the German one.
    xqel::shop::ClearPriceCache();
    auto single = Online("QEL3DatGetPriceV2", {{"PartNo", "1530101"}});
    ASSERT_FALSE(single.Error()) << single.c->Get_Err().Text;
    EXPECT_EQ(single.Unit("YourPrice"), says);
    // The currency is left empty too, since there is no amount it could belong to.
    EXPECT_EQ(single.Unit("Currency"), "");
  }
}

// A failing business system is not an error of the service: the call succeeds and the date fields
// carry a text for the reader.
TEST_F(PriceAggregator, BusinessSystemFailuresGiveNoDate) {
  struct Case {
    const char* name;
    std::function<HttpResponse(const HttpRequest&)> script;
  } cases[] = {
      {"date beyond the limit",
       [](const HttpRequest&) {
         // 2026-03-01 lies 15 days behind the limit of 2026-02-14. The answer is otherwise
         // complete, so the date alone is the reason for the refusal.
         return JsonAnswer({{"outputparam",
                             {{"deliv_DATE_SAP", 20260301}, {"net_PRICE", "5"}, {"currency", "EUR"},
                              {"order_QTY", "1"}, {"s_UNIT_ISO", "PCE"}}}});
       }},
      {"status 500",
       [](const HttpRequest&) {
         // The body holds a date within the limit, which shows that the status decides and the
         // body is not used.
         HttpResponse r;
         r.status = 500;
         r.reason = "Internal Server Error";
         r.body = R"({"outputparam":{"deliv_DATE_SAP":20260120}})";
         return r;
       }},
      {"no JSON",
       [](const HttpRequest&) {
         HttpResponse r;
         r.body = "<html>maintenance</html>";
         return r;
       }},
      {"too slow",
       [](const HttpRequest&) {
         HttpResponse r;
         // The headers are held back, so the client has to give up by its read timeout.
         r.stallBeforeHeaders = true;
         return r;
       }},
  };
  for (const auto& c : cases) {
    // A server of its own for each case, so a stalled connection cannot disturb the next one; the
    // settings are written again for its URL.
    BusinessSystem erp;
    erp.script = c.script;
    // The short read timeout lets the stalled case end soon.
    BusinessSettings(erp.server.Url("/dds"), "300");
    auto a = Online("QEL3DatDeliveryDateV1", {{"PartNoList", "1530101"}, {"XMLOnly", "true"}});
    ASSERT_FALSE(a.Error()) << c.name;
    auto item = a.c->XML_Read_ApplicationDOMNode("items/item");
    ASSERT_TRUE(item) << c.name;
    for (const char* field : {"jsdate", "jsdateSAP", "date", "xqeldate"})
      EXPECT_EQ(a.c->XML_Read_Text(std::string("items/item/") + field), "Please contact us.") << c.name << field;
    auto price = Online("QEL3DatGetPriceV2", {{"PartNo", "1530101"}});
    ASSERT_FALSE(price.Error()) << c.name;
    // A failed call gives the price -1, which is distinct from the text for a price on request. In
    // the excluded case the system did answer with a price and only the date was refused.
    if (std::string(c.name) != "date beyond the limit") {
      EXPECT_EQ(Infos(price)[0].yourPrice, "-1") << c.name;
    }
    erp.server.Stop();
  }

  // A date within the limit: plain and by the user's mask.
  BusinessSystem erp;
  // 2026-01-31 is 16 days after the fixture's date and so within the limit. The answer has no
  // currency and no unit, and the date is still given.
  erp.script = [](const HttpRequest&) {
    return JsonAnswer({{"outputparam", {{"deliv_DATE_SAP", 20260131}, {"net_PRICE", "5"}, {"order_QTY", "1"}}}});
  };
  BusinessSettings(erp.server.Url("/dds"));
  SetAnnaProfile("shpDateFormat", "dd.mm.yyyy");
  auto ok = Online("QEL3DatDeliveryDateV1", {{"PartNoList", "1530101"}, {"XMLOnly", "true"}});
  // date keeps its fixed form whatever the profile says; the user's mask applies to xqeldate.
  EXPECT_EQ(ok.c->XML_Read_Text("items/item/date"), "2026-01-31");
  EXPECT_EQ(ok.c->XML_Read_Text("items/item/xqeldate"), "31.01.2026");
}

// The business system's answer with one byte that is no UTF-8 (a cut
// sequence, a Latin-1 letter), labelled UTF-8, unlabelled or with a charset
// no converter knows: every other character as sent, the currency "€" too.
TEST_F(PriceAggregator, AnAnswerWithOneStrayByteKeepsItsOtherCharacters) {
  // The literals are split before the letter e because it is a hex digit and would otherwise be
  // read as part of the escape \x9F. A lone \xC3 lacks its second byte, \xB5 cannot begin a UTF-8
  // character, and \xE2\x82 lacks the last of three bytes.
  const struct {
    const char* what;
    const char* contentType;
    const char* stray;
  } cases[] = {
      {"one cut sequence", "application/json; charset=utf-8", "Gr\xC3\xB6\xC3\x9F" "e \xC3"},
      {"one Latin-1 byte", "application/json; charset=UTF-8", "5 \xB5m, Gr\xC3\xB6\xC3\x9F" "e"},
      {"unlabelled", "application/json", "\xE2\x82"},
      {"charset=None", "application/json; charset=None", "Gr\xC3\xB6\xC3\x9F" "e \xC3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BusinessSystem erp;
    erp.script = [&c](const HttpRequest&) {
      HttpResponse r;
      r.headers = {{"Content-Type", c.contentType}};
      // The body is put together as text because the JSON library's dump throws on invalid UTF-8.
      r.body = std::string(R"({"outputparam":{"deliv_DATE_SAP":20260120,"net_PRICE":"44.80","currency":"€",)") +
               R"("order_QTY":"1","s_UNIT_ISO":"PCE","message":")" + c.stray + R"("}})";
      return r;
    };
    BusinessSettings(erp.server.Url("/dds"));
    auto a = Online("QEL3DatDeliveryDateV1", {{"PartNoList", "1530101"}, {"XMLOnly", "true"}});
    ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
    // A fallback that read the whole body as Latin-1 would turn the three bytes of this sign into
    // three characters.
    EXPECT_EQ(a.c->XML_Read_Text("items/item/currency"), "€");
    // This service passes the price on as sent, with a decimal point; the price service would
    // format it.
    EXPECT_EQ(a.c->XML_Read_Text("items/item/price"), "44.80");
    EXPECT_EQ(a.c->XML_Read_Text("items/item/date"), "2026-01-20");
    erp.server.Stop();
  }
}

TEST_F(PriceAggregator, OneCallSlotMakesParallelCallsWaitTheirTurn) {
  BusinessSystem erp;
  erp.script = [](const HttpRequest&) {
    // The answer takes long enough for a second call to overlap with it if the slot did not hold
    // that call back.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return JsonAnswer({{"outputparam", {{"deliv_DATE_SAP", 20260120}, {"net_PRICE", "5"}, {"order_QTY", "1"}}}});
  };
  // With one slot the second call waits about 300 ms, well below the semaphore timeout of 5000.
  BusinessSettings(erp.server.Url("/dds"), "2000", "1");
  auto call = [this] {
    return Online("QEL3DatDeliveryDateV1", {{"PartNoList", "1530101"}, {"XMLOnly", "true"}})
        .c->XML_Read_Text("items/item/date");
  };
  // launch::async forces a thread for the call. The default policy may defer it until get(), and
  // then the calls would run one after the other even without slots.
  auto first = std::async(std::launch::async, call);
  auto second = std::async(std::launch::async, call);
  EXPECT_EQ(first.get(), "2026-01-20");
  EXPECT_EQ(second.get(), "2026-01-20");
  // Two requests show that the second call did reach the system, so the maximum of 1 below comes
  // from waiting and not from a call that was left out.
  EXPECT_EQ(erp.server.RequestCount(), 2u);
  EXPECT_EQ(erp.maxInFlight.load(), 1);
}

TEST_F(PriceAggregator, ClientJsonIsRewrittenAndAnsweredWithoutOpenOrigin) {
  BusinessSystem erp;
  erp.script = [](const HttpRequest&) {
    return JsonAnswer({{"outputparam",
                        {{"deliv_DATE", 1768867200000LL}, {"deliv_DATE_SAP", 20260120}, {"net_PRICE", "5"},
                         {"currency", "EUR"}, {"order_QTY", "2"}, {"s_UNIT_ISO", "PCE"}}}});
  };
  BusinessSettings(erp.server.Url("/dds"));
  // Once decoded, the quantity is the text 2","x":"1. Pasted into a request without escaping, it
  // would close the string and add a member x.
  auto a = Online("QEL3DatDeliveryDateV1",
                  {{"req", R"({"GetDeliveryDate":{"importparam":{"customer":"4711","country":"XX",)"
                           R"("material":"1530101","req_QTY":"2\",\"x\":\"1"}}})"}});
  ASSERT_FALSE(a.Error());
  Json sent = Json::parse(erp.server.Requests().at(0).body);
  // The client's 4711 and XX do not reach the business system; both fields go out empty here.
  EXPECT_EQ(sent["GetDeliveryDate"]["importparam"]["customer"], "");
  EXPECT_EQ(sent["GetDeliveryDate"]["importparam"]["country"], "");
  // The quantity arrives as one string with its quotes, so it was escaped again when the request
  // was written.
  EXPECT_EQ(sent["GetDeliveryDate"]["importparam"]["req_QTY"], "2\",\"x\":\"1");
  Json answer = Json::parse(a.c->XML_Read_Text("JSON"));
  // The answer is rewritten for the client too: 20260120 becomes a date with hyphens, and
  // order_QTY is given as quantity.
  EXPECT_EQ(answer["outputparam"]["date"], "2026-01-20");
  EXPECT_EQ(answer["outputparam"]["quantity"], "2");

  // A quantity that is no number goes as a string; the document keeps its members.
  Online("QEL3DatDeliveryDateV1", {{"PartNoList", "1530101"}, {"QuantityList", R"(1,"x":2)"}, {"XMLOnly", "1"}});
  Json quantity = Json::parse(erp.server.Requests().back().body)["GetDeliveryDate"]["importparam"];
  // Written as a bare number, this text would have ended the quantity at 1 and added a member x
  // with the value 2.
  EXPECT_EQ(quantity["req_QTY"], R"(1,"x":2)");
  EXPECT_FALSE(quantity.contains("x"));
  // a is still the answer to the client's JSON request, not to the list request in between.
  EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3DatDeliveryDateV1\\JSON.sxt");
}

}  // namespace
