/*
 * Checks the Face helpers in three groups: reading values from a document, turning its
 * characteristics into config text and name-value pairs, and editing raw text without parsing. The
 * document tests build their input with Face() and pass the raw pointer on, so the owning DocPtr
 * has to stay in scope. The FaceCalls tests run with a fake kernel service behind the dispatcher
 * and with profile values emptied before each test.
 */
#include "support/FaceHelpers.h"

#include <gtest/gtest.h>

#include "framework/ApplicationConnection.h"
#include "framework/Service.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/support/FakeServices.h"

namespace {

using namespace xqel::test;

// The single <Face> root lets a test list several sibling elements and still have well-formed XML.
xqel::xml::DocPtr Face(const std::string& body) {
  xqel::xml::DocPtr doc;
  ReadFaceXML("<Face>" + body + "</Face>", doc);
  return doc;
}

TEST(FaceHelpers, Readers) {
  // The values carry what the readers have to remove: leading zeros, a tab, line ends, and a line
  // break in the middle of a number.
  auto doc = Face(
      "<Parameters><Overview><b>Cyl\tinder</b>\r\n<i>x</i></Overview></Parameters>"
      "<Product><P Name=\"PRODUCTID\" Value=\"000123\"/><TYPE>AB-32\r\n</TYPE></Product>"
      "<Config><C Name=\"CONFIGURED\" Value=\"X\"/><C Name=\"STATE\" Value=\"OK\"/></Config>"
      "<Price><P Name=\"PRICE\" Value=\"12.50 EUR\"/></Price>"
      "<Return><R Name=\"RECALLER_ID\" Value=\"r1\"/><R Name=\"CALLER_ID\" Value=\"c1\"/></Return>"
      "<Cstic Name=\"DIAM\"><Value>32</Value></Cstic><Other/><Cstic Name=\"HUB\"><Value>10\n0</Value></Cstic>");
  EXPECT_EQ(GetFaceProductID(doc.get()), "123");
  EXPECT_EQ(GetFaceProductValue("TYPE", doc.get()), "AB-32");
  EXPECT_EQ(GetFaceProductValue("NONE", doc.get()), "");
  // The stroke comes from the Cstic named HUB, past DIAM and the unrelated <Other/>. Its "10\n0"
  // loses the line break and gives "100".
  EXPECT_EQ(GetFaceStrokeValue(doc.get()), "100");
  EXPECT_EQ(GetFaceXMLOverview(doc.get()), "<b>Cylinder</b><i>x</i>");
  std::string configured, state = "keep";
  GetFaceConfigurationState(doc.get(), configured, state);
  EXPECT_EQ(configured, "X");
  EXPECT_EQ(state, "OK");
  std::string price, currency;
  // The value is split at the blank: "12.50 EUR" gives the price and the currency.
  GetFacePrice(doc.get(), price, currency);
  EXPECT_EQ(price, "12.50");
  EXPECT_EQ(currency, "EUR");
  EXPECT_EQ(GetFaceRecallerID(doc.get()), "r1");
  EXPECT_EQ(GetFaceCallerID(doc.get()), "c1");
  std::string rest = GetFaceXMLWithoutOverview(doc.get());
  EXPECT_EQ(rest.find("Overview"), std::string::npos);
  // Only the overview goes; its emptied parent stays in the text.
  EXPECT_NE(rest.find("<Parameters/>"), std::string::npos) << rest;

  auto plain = Face("<Price><P Name=\"PRICE\" Value=\"100\"/></Price>");
  // Emptied so that "EUR" from the call above cannot be what the next checks see.
  price.clear();
  currency.clear();
  GetFacePrice(plain.get(), price, currency);
  EXPECT_EQ(price, "100");
  EXPECT_EQ(currency, "");
  auto noBlank = Face("<Price><P Name=\"PRICE\" Value=\"12.50\"/></Price>");
  GetFacePrice(noBlank.get(), price, currency);
  EXPECT_EQ(price, "12.50");
  // A document without an overview gives an error text as its result and does not throw; a null
  // document gives an empty one.
  EXPECT_EQ(GetFaceXMLOverview(plain.get()),
            "FaceHelperRoutines: GetFaceXMLOverview: Error_writing_Face_config Could not find any child nodes");
  EXPECT_EQ(GetFaceXMLOverview(nullptr), "");

  xqel::xml::DocPtr untouched;
  // Empty text leaves the pointer as it was, here null, while broken XML throws.
  ReadFaceXML("", untouched);
  EXPECT_FALSE(untouched);
  EXPECT_THROW(ReadFaceXMLV2("<broken", untouched), std::runtime_error);
  ReadFaceXML("<a x=\\\"1\\\"/>", untouched);  // backslash-quotes become quotes
  ASSERT_TRUE(untouched);
  EXPECT_EQ(xqel::xml::Root(untouched.get()).Attr("x"), "1");
}

TEST(FaceHelpers, FaceConfigTextAndPairs) {
  auto doc = Face("<Product><P Name=\"PRODUCTID\" Value=\"P\"/></Product><Cstic Name=\"HUB\"><Value>100</Value></Cstic>");
  std::string text;
  BuildFaceConfig(doc.get(), "P", text);
  // The characteristics are numbered in the element name, starting at 0. The two blanks before
  // Value belong to the compared text.
  EXPECT_EQ(text, "<FaceConfig PartNo=\"P\"><Cstic0 Name=\"HUB\"  Value=\"100\"/></FaceConfig>");
  std::string pairs;
  // An entry becomes "&" + name + "=" + value. The part number has to match the text's PartNo, so
  // "Q" finds nothing below.
  EXPECT_EQ(GetFaceConfig(nullptr, "P", text, pairs, nullptr), "&HUB=100");
  pairs.clear();
  EXPECT_EQ(GetFaceConfig(nullptr, "Q", text, pairs, nullptr), "");
  // Made from the document when no text is given.
  EXPECT_EQ(GetFaceConfigV2(nullptr, "P", "", pairs, doc.get()), "&HUB=100");

  // Parsing turns the value into a"b<, characters that cannot stand bare in the config text's
  // quoted attribute. They must survive that text and come back unescaped in the pairs.
  auto quoted = Face("<Cstic Name=\"TXT\"><Value>a&quot;b&lt;</Value></Cstic>");
  BuildFaceConfig(quoted.get(), "P", text);
  EXPECT_EQ(GetFaceConfigV2(nullptr, "P", text, pairs, nullptr), "&TXT=a\"b<");

  TxQELApplicationConnection out;
  out.XML_Write_DocumentStart();
  // The config goes into a document already started above. This form has one blank before Value,
  // where BuildFaceConfig's text has two.
  WriteFaceConfig(doc.get(), &out, "P", true, text);
  std::string answer = out.XML_Write_AsWideString();
  EXPECT_NE(answer.find("<Cstic0 Name=\"HUB\" Value=\"100\"/>"), std::string::npos) << answer;
  EXPECT_NE(answer.find("FaceResult"), std::string::npos) << answer;
}

TEST(FaceHelpers, RawTextEdits) {
  // The whole element goes, whether it closes itself or has an end tag as in the next line. A
  // property that breaks off before its end leaves the text unchanged.
  EXPECT_EQ(RemoveHookURLProperty("<A/><Property Name=\"HOOKURL\" Value=\"x\"/><B/>"), "<A/><B/>");
  EXPECT_EQ(RemoveRecallerIDProperty("<A/><Property Name=\"RECALLER_ID\">r</Property><B/>"), "<A/><B/>");
  EXPECT_EQ(RemoveHookURLProperty("<A/><Property Name=\"HOOKURL\""), "<A/><Property Name=\"HOOKURL\"");
  EXPECT_EQ(RemoveHookURLProperty(""), "");
  EXPECT_EQ(PadWithZeros("12", 5), "00012");
  // Zeros alone leave an empty text, not "0".
  EXPECT_EQ(RemoveLeadingZeros("000"), "");
  EXPECT_EQ(RemoveChar('-', "a-b-c"), "abc");
}

class FaceCalls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xqel::RegisterServiceEntry("QEL3KernelV1", &FakeKernelEntry);
    xqel::InstallDispatcher();
  }
  static void TearDownTestSuite() { xqel::RemoveDispatcher(); }
  void SetUp() override { ProfileValues().clear(); }
};

TEST_F(FaceCalls, CADInfoWithoutIdCodeCallsNothing) {
  TxQELApplicationConnection c;
  std::string first = "f", second = "s", over = "o";
  EXPECT_FALSE(GetCADInfoFromFace(c, "P", " ", "", nullptr, first, second, over));
  // One comparison covers the three outputs: each must still hold its starting letter.
  EXPECT_EQ(first + second + over, "fso");
}

TEST_F(FaceCalls, PriceObjectWritesItsAttributes) {
  // Set before the price object is built, because FaceWithoutPrices is already checked right after
  // its constructor.
  ProfileValues()["shpAllowPriceRequest"] = "1";
  Caller caller("QEL3WebFaceV1", xqel::kRuntimeOnlineWithPortal);
  TxQELApplicationConnection& c = caller.GetApplicationConnection();
  TPriceObject price(c, &caller, &caller.GetSettingsFile());
  EXPECT_EQ(price.FaceWithoutPrices, "F");
  c.XML_Write_DocumentStart();
  price.WritePrice();
  std::string answer = c.XML_Write_AsWideString();
  EXPECT_NE(answer.find("<Price FaceWithoutPrices=\"F\" FacePriceProcedure=\"\""), std::string::npos) << answer;
}

}  // namespace
