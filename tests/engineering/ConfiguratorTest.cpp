/*
 * Runs the configurator services against a local HTTP server that plays the configurator engine. A
 * test sets the reply, status or stall, runs a service by name and reads the units of its answer;
 * where the outgoing side matters it also looks at what the server received. The data service
 * posts a parameter document and reads the engine's result, while the page service also takes such
 * a result back as a request value. Settings, the user profile and the memory of peers that timed
 * out outlive a single request, so tests set or clear them before the run that depends on them.
 */
#include <tuple>

#include "tests/engineering/EngineeringFixture.h"
#include "shop/Register.h"
#include "support/OutsideWaits.h"
#include "tests/support/LocalHttpServer.h"

#include <atomic>
#include <chrono>

using xqel::test::Decoded;
using xqel::test::EngineeringServices;
using xqel::test::HttpRequest;
using xqel::test::HttpResponse;
using xqel::test::LocalHttpServer;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

// What the configurator engine answers for a configured round cylinder.
const char* const kFaceResult =
    "<Face><Parameters><Overview><b>Cushioning: pneumatic</b></Overview></Parameters>"
    "<Product><Property Name=\"PRODUCTID\" Value=\"000000000001530201\"/><IDCODE1>RZL-32-160-P</IDCODE1>"
    "<IDCODE2>C1</IDCODE2></Product>"
    "<Config><Property Name=\"CONFIGURED\" Value=\"1\"/><Property Name=\"STATE\" Value=\"1\"/></Config>"
    "<Price><Property Name=\"PRICE\" Value=\"123.45 EUR\"/></Price>"
    "<Return><Property Name=\"RECALLER_ID\" Value=\"R7\"/><Property Name=\"CALLER_ID\" Value=\"KAT\"/></Return>"
    "<Cstic Name=\"STROKE\"><Value>160</Value></Cstic><Cstic Name=\"CUSHIONING\"><Value>P</Value></Cstic></Face>";

// The handler looks at the members on each request, so a test can change the engine's behaviour
// between two runs without starting a new server.
class Configurator : public EngineeringServices {
 protected:
  void SetUp() override {
    EngineeringServices::SetUp();
    engine_ = std::make_unique<LocalHttpServer>([this](const HttpRequest&) {
      HttpResponse r;
      r.status = status_;
      r.body = reply_;
      r.stallBeforeHeaders = stall_;
      return r;
    });
    // The settings need the address of the running server, so this comes after its start. A test
    // that calls Settings again has to repeat the address, as the later ones here do.
    Settings("QEL3DatFaceV1", "<FaceURL>" + engine_->Url("/bxh/data") + "</FaceURL><BxhGetDetails>1</BxhGetDetails>");
  }
  void TearDown() override {
    // The handler reads reply_, status_ and stall_, which are declared after the server and so are
    // destroyed before it. Stopping the server here keeps a late request from reading them when
    // they are gone.
    engine_.reset();
    EngineeringServices::TearDown();
  }
  std::unique_ptr<LocalHttpServer> engine_;
  std::string reply_ = kFaceResult;
  int status_ = 200;
  // Atomic because the handler reads it outside the test's own thread.
  std::atomic<bool> stall_{false};
};

// The request asks for stroke 100 and type A, the engine answers 160 and P. Values read as 160 or
// P therefore come from the reply and are not an echo of the request. With no id code given, the
// part type is sent as the first one.
TEST_F(Configurator, BridgePostsTheParameterDocumentAndReadsTheResult) {
  // The country is not part of the request; it reaches the posted document from the user profile.
  xqel::test::KernelProfile()["sysCountry"] = "DE";
  auto a = Run("QEL3DatFaceV1", {{"PartNo", "1530201"}, {"PartType", "RZL-32-100-A"}, {"KNB", "ignored"}},
               "OnlineWithoutPortal");
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  ASSERT_EQ(engine_->RequestCount(), 1u);
  HttpRequest posted = engine_->Requests()[0];
  EXPECT_EQ(posted.method, "POST");
  EXPECT_EQ(posted.target, "/bxh/data");
  EXPECT_EQ(posted.Header("Content-type"), "application/x-www-form-urlencoded");
  ASSERT_EQ(posted.body.rfind("xmlParam=", 0), 0u);
  // The name xmlParam and its equals sign are the nine characters skipped before decoding.
  EXPECT_EQ(xQELURLDecode(posted.body.substr(9)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Parameters><Product><Property Name=\"PRODUCTID\" "
            "Value=\"000000000001530201\" /><IDCODE1>RZL-32-100-A</IDCODE1><IDCODE2></IDCODE2></Product>"
            "<UserInterface><Property Name=\"LANGUAGE\" Value=\"EN\" /><Property Name=\"QEL_SESSION_ID\" "
            "Value=\"S1\"/></UserInterface><Modi><Property Name=\"VISIBLE\" Value=\"F\" /><Property "
            "Name=\"GET_DETAILS\" Value=\"1\" /></Modi><Price><Property Name=\"HIDEPRICES\" Value=\"F\" />"
            "<Property Name=\"COUNTRY\" Value=\"DE\" /></Price></Parameters>");
  // The configured product comes back through the configurator helpers.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceConfigPartNo"), "1530201");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("IDCODE1"), "RZL-32-160-P");
  // The engine sends price and currency in one value, "123.45 EUR", which is split at the blank.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FacePrice"), "123.45");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceCurrency"), "EUR");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceConfigured"), "1");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceConfiguredState"), "1");
  // The characteristics become pairs in the order of the document, each with a leading ampersand,
  // the form in which the CAD query text takes its configuration pairs.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceCadenasOverride"), "&STROKE=160&CUSHIONING=P");
  // The overview is handed on in a unit of its own and taken out of the document that travels
  // further.
  EXPECT_EQ(Decoded(*a, "xmlParamOverview"), "<b>Cushioning: pneumatic</b>");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("xmlParam").find("Overview"), std::string::npos);
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("KNB"), "") << "knowledge base only without a part number";
}

// The reply names no product, so the id code comes from the request, encoded for an address. With
// no part number, 18 zeros are sent and the knowledge base and start class go along.
TEST_F(Configurator, UnconfiguredResultRepeatsTheRequest) {
  reply_ = "<Face><Config><Property Name=\"STATE\" Value=\"0\"/></Config></Face>";
  auto a = Run("QEL3DatFaceV1", {{"KNB", "NZT_KB"}, {"SC", "NZT"}, {"IDCODE1", "a b"}}, "OnlineWithoutPortal");
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  std::string body = xQELURLDecode(engine_->Requests()[0].body.substr(9));
  EXPECT_NE(body.find("Value=\"000000000000000000\" /><KNOWLEDGEBASE Value=\"NZT_KB\"/><STARTCLASS Value=\"NZT\"/>"),
            std::string::npos)
      << body;
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("IDCODE1"), "a%20b");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("KNB"), "NZT_KB");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceConfiguredState"), "0");
  // The unit is missing altogether, not empty, so a reader can tell that no part was configured.
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("FaceConfigPartNo"));
}

// A failed bridge ends the request with an error in words: one that did not
// answer in time, one that answered otherwise than with its document.
TEST_F(Configurator, BridgeFailuresEndTheRequest) {
  // The reply is still a good document here: the status alone makes the request fail.
  status_ = 500;
  auto a = Run("QEL3DatFaceV1", {{"PartNo", "1530201"}}, "OnlineWithoutPortal");
  EXPECT_TRUE(a->Get_ErrHas());
  EXPECT_EQ(a->Get_Err().Text, "The configurator cannot be reached just now. Please try again later.");
  {
    stall_ = true;
    // Short limits keep the test quick. The address is given again with them.
    Settings("QEL3DatFaceV1", "<FaceURL>" + engine_->Url("/bxh/data") +
                                  "</FaceURL><HTTPConnectTimeout>500</HTTPConnectTimeout><HTTPReadTimeout>500</HTTPReadTimeout>");
    a = Run("QEL3DatFaceV1", {{"PartNo", "1530201"}}, "OnlineWithoutPortal");
    EXPECT_TRUE(a->Get_ErrHas());
    EXPECT_EQ(a->Get_Err().Text, "The configurator did not answer in time. Please try again later.");
    EXPECT_EQ(a->Get_Err().Text.find("12002"), std::string::npos);
    stall_ = false;
    // The time-out is remembered for this peer. Without forgetting it, the next request could fail
    // on that memory and never reach the broken document below.
    xqel::outside::PeersForget();
  }
  status_ = 200;
  // Status 200 is not enough: a body that is no well-formed document fails the request as well.
  reply_ = "<Face><unclosed>";
  a = Run("QEL3DatFaceV1", {{"PartNo", "1530201"}}, "OnlineWithoutPortal");
  EXPECT_TRUE(a->Get_ErrHas());
}

// The prices of several configured parts ask the bridge once per part: a
// bridge that does not answer is waited for once, the later parts go
// without a price at once.
TEST_F(Configurator, PricesOfConfiguredPartsStopAtTheBridgesFirstTimeOut) {
  // The price service is run here, so the shop's services have to be registered before it.
  RegisterShopServices();
  stall_ = true;
  Settings("QEL3DatFaceV1", "<FaceURL>" + engine_->Url("/bxh/data") +
                                "</FaceURL><HTTPConnectTimeout>1000</HTTPConnectTimeout><HTTPReadTimeout>1000</HTTPReadTimeout>");
  // A time-out left over from an earlier test would keep even the first part from asking, and the
  // count below would be 0 instead of 1.
  xqel::outside::PeersForget();
  const auto start = std::chrono::steady_clock::now();
  auto a = Run("QEL3DatGetPriceV2", {{"PartNoList", "3710103;3710103;3710103"}, {"IDCODE1List", "A-1;A-2;A-3"}},
               "OnlineWithoutPortal");
  const auto waited = std::chrono::steady_clock::now() - start;
  // Three configured parts, one request: the time-out of the first keeps the other two from being
  // sent.
  EXPECT_EQ(engine_->RequestCount(), 1u);
  // One wait of the bridge (1 s idle after the post), not three.
  EXPECT_LT(waited, std::chrono::milliseconds(1000 * 2 + 1500));
  const auto infos = a->XML_Read_ApplicationDOMNodes("PriceInfos/PriceInfo");
  // The time-out does not fail the whole answer: each part keeps its entry and shows -1 as its
  // price.
  ASSERT_EQ(infos.size(), 3u);
  for (const auto& n : infos) EXPECT_EQ(n.Attr("YourPrice"), "-1") << "a configured part without its price";
  stall_ = false;
  // Leaves no remembered time-out behind for the tests that run after this one.
  xqel::outside::PeersForget();
}

TEST_F(Configurator, SecureAddressIsNeverDowngraded) {
  std::string url = engine_->Url("/bxh/data");
  // Dropping the seven characters of the plain scheme keeps host, port and path, so the secure
  // address leads to the same server.
  Settings("QEL3DatFaceV1", "<FaceURL>https://" + url.substr(7) +
                                "</FaceURL><HTTPConnectTimeout>1000</HTTPConnectTimeout><HTTPReadTimeout>1000</HTTPReadTimeout>");
  auto a = Run("QEL3DatFaceV1", {{"PartNo", "1530201"}}, "OnlineWithoutPortal");
  EXPECT_TRUE(a->Get_ErrHas()) << "a plain server cannot answer a TLS handshake";
  // The server may record something of the failed handshake, so the check looks for a POST and
  // does not expect an empty list.
  for (const auto& r : engine_->Requests()) EXPECT_NE(r.method, "POST") << "nothing was posted in the clear";
}

// Goes through three states of one table in turn: no column for the sales organisation, a filled
// column, and the column without rows. The order matters, as each step changes what the one before
// left.
TEST_F(Configurator, SalesOrganisation) {
  // The alias must be set before the connection is opened by that name; the services then find the
  // same database under it.
  xqel::AliasSet("QEL3UserPrices", inst_.Path("data/tables/ado/QEL3UserPrices.sqlite"));
  TxQELDataConnection prices("QEL3UserPrices");
  xqel::ExecuteScript(prices, xqel::test::SampleSql("QEL3UserPrices"));
  // A price database without a sales organisation answers like an empty one.
  auto a = Run("QEL3DatFaceV1", {{"VIM", "GetVKOrg"}});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("WithoutPrices"), "T");
  xqel::Execute(prices, "ALTER TABLE UT_SAP_PRC_MASTER ADD COLUMN VKORG TEXT");
  xqel::Execute(prices, "UPDATE UT_SAP_PRC_MASTER SET VKORG = '1000'");
  a = Run("QEL3DatFaceV1", {{"VIM", "GetVKOrg"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("VKORG"), "1000");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("WithoutPrices"), "F");
  // The column stays and only the rows go, so this reaches the empty case by another way than the
  // missing column above.
  xqel::Execute(prices, "DELETE FROM UT_SAP_PRC_MASTER");
  a = Run("QEL3DatFaceV1", {{"VIM", "GetVKOrg"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("VKORG"), "");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("WithoutPrices"), "T");
  // This question is answered from the price database alone; the engine is not asked.
  EXPECT_EQ(engine_->RequestCount(), 0u);
}

// The first run prepares the page that leads to the configurator, the later ones read what it
// sends back. The FaceHook value goes out encoded, so that its ampersand does not split the
// address it is put into.
TEST_F(Configurator, PageGoingOutAndComingBack) {
  auto a = Run("QEL3WebFaceV1", {{"PartNo", "1530201"},
                                 {"PartType", "RZL-32-100-A"},
                                 {"QELURL", "http://127.0.0.1:27019/xqel.asp"},
                                 {"BxhPN", "stroke;cushioning"},
                                 {"BxhPV", "160"},
                                 {"FaceHook", "a&b"}},
               "OnlineWithoutPortal");
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FacePartNo"), "000000000001530201");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceURL"), "https://configurator.example.com/bxh/start");
  // The page's own name is cut off, leaving the folder to which the return address can be added.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceQELBaseURL"), "http://127.0.0.1:27019/");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceCallerID"), "KAT");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceHookEncoded"), "a%26b");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("NodeId"), "4") << "the part's tree node";
  // Names and values are two lists matched by position. The second name has no value in the list
  // and keeps an empty one instead of being dropped.
  EXPECT_EQ(a->XML_Read_Text("BxhPN/p[2]/n"), "cushioning");
  EXPECT_EQ(a->XML_Read_Text("BxhPN/p[2]/v"), "");
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNode("Price"));

  a = Run("QEL3WebFaceV1", {{"ComingFromFace", "1"}, {"xmlParam", kFaceResult}, {"FaceHook", "h"}},
          "OnlineWithoutPortal");
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceConfigPartNo"), "1530201");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("IDCODE1"), "RZL-32-160-P");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FacePrice"), "123.45");
  // The return values are read into units first and are then gone from the document handed on, as
  // the check of xmlParam below shows.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceRecallerID"), "R7");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceCadenasOverride"), "&STROKE=160&CUSHIONING=P");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("xmlParam").find("RECALLER_ID"), std::string::npos);
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNode("FaceConfig"));
  // The document says configured, the request says 0, and the request wins.
  a = Run("QEL3WebFaceV1", {{"ComingFromFace", "1"}, {"xmlParam", kFaceResult}, {"CONFIGURED", "0"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FaceConfigured"), "0");

  // A result whose declaration names an encoding, with a byte-order mark, is
  // read as the characters the page was handed: its codes keep their dash.
  const std::string declared = JStringReplaceW(
      std::string("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + kFaceResult, "RZL-32-160-P",
      "RZL-32\xE2\x80\x93" "160-P");
  a = Run("QEL3WebFaceV1", {{"ComingFromFace", "1"}, {"xmlParam", declared}, {"FaceHook", "h"}},
          "OnlineWithoutPortal");
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("IDCODE1"), "RZL-32\xE2\x80\x93" "160-P");
}

// The configured product's price reads as the user's prices do (mask and
// marks), and the page that hands it on to the basket has its labels and a
// repost token for its form.
TEST_F(Configurator, TheResultPageShowsThePriceInTheUsersFormatWithItsTexts) {
  // The same price is read with both sets of marks. FacePrice keeps the point for further use, and
  // only FacePriceText follows the user. The amount is below a thousand, so just the decimal mark
  // shows.
  for (const auto& [thousand, decimal, shown] :
       {std::tuple<const char*, const char*, const char*>{".", ",", "123,45"}, {",", ".", "123.45"}}) {
    xqel::test::KernelProfile()["sysThousandSeparator"] = thousand;
    xqel::test::KernelProfile()["sysDecimalSeparator"] = decimal;
    auto a = Run("QEL3WebFaceV1", {{"ComingFromFace", "1"}, {"xmlParam", kFaceResult}, {"FaceHook", "h"}},
                 "OnlineWithoutPortal");
    ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FacePrice"), "123.45");
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("FacePriceText"), shown);
    // The token's value is not fixed, so only its presence is checked.
    EXPECT_NE(a->XML_Read_ApplicationUnitWStr("RepostToken"), "");
    for (const char* key : {"~YourProductIsTransferredToTheBasket", "~GridTeileNr", "~Identcode1", "~Identcode2",
                            "~Preis", "~Shop_Quantitiy"})
      EXPECT_TRUE(a->XML_Read_ApplicationDOMNode(std::string("XMLString[@Name='") + key + "']")) << key;
  }
}

// The name in the configurator type picks the page, whatever its case, and a base part number
// given there replaces the requested one. An empty type leads to the same page and keeps the part.
TEST_F(Configurator, StartChoosesThePage) {
  struct Case {
    std::string type;
    const char* partNo;
  } cases[] = {
      {"", "1530201"},
      {"<configurator><name>FACE</name><basePartNo>1530200</basePartNo></configurator>", "1530200"},
      {"<configurator><name>face</name></configurator>", "1530201"},
      // No XML: the catalog's entry says FACE, so the page starts without a part.
      {"plain text", ""},
  };
  for (const auto& c : cases) {
    auto a = Run("QEL3DatConfiguratorV1", {{"PartNo", "1530201"}, {"ConfiguratorType", c.type}}, "OnlineWithoutPortal");
    ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
    // The template's name is looked up in the raw answer text.
    EXPECT_NE(lastText_.find("QEL3WebFaceV1/xQEL.sxt"), std::string::npos) << c.type;
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PartNo"), c.partNo) << c.type;
  }
  // The page is chosen before its service runs, so the answer names the template even though it
  // carries an error.
  auto a = Run("QEL3DatConfiguratorV1",
               {{"PartNo", "1530201"}, {"ConfiguratorType", "<configurator><name>gwtapp</name></configurator>"}});
  EXPECT_NE(lastText_.find("QEL3WebGwtAppV1/xQEL.sxt"), std::string::npos);
  EXPECT_TRUE(a->Get_ErrHas()) << "the web client application is no service here";
}

// One service answers for a tree node or for a part, and the part leads to its node: 1550202
// belongs to node 9, so both ways give the same knowledge base.
TEST_F(Configurator, InformationOfNodesAndParts) {
  auto a = Run("QEL3DatCAMOSV1", {});
  EXPECT_EQ(a->XML_Read_ApplicationDOMNodes("Usage/p").size(), 4u);
  // A dash is taken as a node without an entry: the answer repeats it with empty fields instead of
  // explaining the usage.
  a = Run("QEL3DatCAMOSV1", {{"NodeId", "-"}});
  EXPECT_EQ(a->XML_Read_Text("p/NodeId"), "-");
  EXPECT_EQ(a->XML_Read_Text("p/KNB"), "");
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNode("XMLString"));
  a = Run("QEL3DatCAMOSV1", {{"NodeId", "9"}});
  EXPECT_EQ(a->XML_Read_Text("p/KNB"), "NZT_KB");
  EXPECT_EQ(a->XML_Read_Text("p/SC"), "NZT");
  EXPECT_EQ(a->XML_Read_Text("p/configuratorType"), "bxh");
  EXPECT_EQ(a->XML_Read_Text("p/HasBxh"), "X");
  // The node's parameters keep their order, each with its value and type under its own number, so
  // the positions in these paths matter.
  EXPECT_EQ(a->XML_Read_Text("p/BxhPN/p[1]/v"), "160");
  EXPECT_EQ(a->XML_Read_Text("p/BxhPN/p[2]/t"), "text");
  a = Run("QEL3DatCAMOSV1", {{"PartNo", "1550202"}});
  EXPECT_EQ(a->XML_Read_Text("p/NodeId"), "9");
  EXPECT_EQ(a->XML_Read_Text("p/KNB"), "NZT_KB");
  // The quote has to stay inside the compared value. Read as part of the condition, the text would
  // match other rows and give a node.
  a = Run("QEL3DatCAMOSV1", {{"PartNo", "1550202' OR '1'='1"}});
  EXPECT_EQ(a->XML_Read_Text("p/NodeId"), "");
  // A node that is neither a number nor the dash is answered like a request without input, with
  // the usage.
  a = Run("QEL3DatCAMOSV1", {{"NodeId", "abc"}});
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNode("Usage"));
}

}  // namespace
