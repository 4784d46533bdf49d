/*
 * Checks QEL3DatGwtDataV1, which answers the value named in the Get unit and then repeats the
 * request's units. Get sends a fixed set of units, Units turns the answer into ordered name=value
 * lines, and Echo supplies the tail expected at their end. For prices, FakePrice takes the place
 * of the price service: it answers with g_yourPrice and leaves what it was asked in
 * g_priceRequest. User rights come from the kernel profile, which a test must set before it calls
 * Get.
 */
#include "tests/catalog/periphery/PeripheryCatalog.h"

using xqel::test::PeripheryCatalog;

namespace {

// FakePrice is a free function without access to the fixture, so price and request pass through
// these two. Set the price before the call and read the request after it.
std::string g_yourPrice;
std::string g_priceRequest;

// A price service that answers the price set by the test.
void FakePrice(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  g_priceRequest = c.XML_Read_ApplicationUnitWStr("PartNo") + "|" + c.XML_Read_ApplicationUnitWStr("IDCODE1") + "|" +
                   c.XML_Read_ApplicationUnitWStr("IDCODE2");
  TxQELApplicationConnection out;
  out.XML_Write_ApplicationUnitWStr("YourPrice", g_yourPrice);
  out.XML_Write_ApplicationUnitWStr("Currency", "EUR");
  out.XML_Write_ApplicationUnitWStr("PricePer", "1");
  answer = out.XML_Write_AsWideString();
}

class GwtData : public PeripheryCatalog {
 protected:
  // Takes the fake out of the registry even when a test stops at a failed assertion, so it cannot
  // answer for later tests.
  void TearDown() override {
    xqel::RegisterServiceEntry("QEL3DatGetPriceV2", nullptr);
    PeripheryCatalog::TearDown();
  }
  // The answer's units in order, as "name=value".
  std::vector<std::string> Units(const TxQELApplicationConnection& a) {
    std::vector<std::string> out;
    // These two units carry nested XML, which the tests read as nodes instead.
    for (const auto& [n, v] : a.XML_Read_ApplicationUnits())
      if (n != "XMLString" && n != "xQELDataset") out.push_back(n + "=" + v);
    return out;
  }
  // Get stands last here although it is sent first.
  std::vector<std::string> Echo(const std::string& get) {
    return {"PartNo=1530101", "IDCODE1=I1", "IDCODE2=I2", "IDCODE1List=L1", "IDCODE2List=L2", "Get=" + get};
  }
  std::unique_ptr<TxQELApplicationConnection> Get(const std::string& get,
                                                  std::vector<std::pair<std::string, std::string>> more = {}) {
    std::vector<std::pair<std::string, std::string>> units = {{"Get", get},          {"PartNo", "1530101"},
                                                              {"IDCODE1", "I1"},     {"IDCODE2", "I2"},
                                                              {"IDCODE1List", "L1"}, {"IDCODE2List", "L2"}};
    // Extra units, such as the xml of a translation request, are not part of the echo.
    units.insert(units.end(), more.begin(), more.end());
    return Run("QEL3DatGwtDataV1", units);
  }
  static std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(GwtData, SessionAndUnknownValuesEndWithTheEcho) {
  EXPECT_EQ(Units(*Get("Session")), Plus({"Session=S1"}, Echo("Session")));
  EXPECT_EQ(Units(*Get("Nothing")), Echo("Nothing"));
  // CAD page: the template is named; with no CAD page service here nothing else is answered.
  auto cad = Get("cad");
  EXPECT_EQ(cad->Get_xQELHTMLTransformer(), "QEL3WebCadenasV2/xQEL.sxt");
  EXPECT_EQ(Units(*cad), Echo("cad"));
}

TEST_F(GwtData, PriceOnlyForShopUsers) {
  xqel::RegisterServiceEntry("QEL3DatGetPriceV2", &FakePrice);
  g_yourPrice = "12.50";
  EXPECT_EQ(Units(*Get("Price")), Echo("Price")) << "an anonymous user gets no price";

  xqel::test::KernelProfile()["shpAllowPriceRequest"] = "1";
  xqel::test::KernelProfile()["shpAllowCadButton"] = "1";
  EXPECT_EQ(Units(*Get("Price")),
            Plus({"PriceError=false", "Price= 12.50", "PriceCurrency=EUR", "PricePer=1"}, Echo("Price")));
  // The price service receives L1 and L2 from the list units under the names IDCODE1 and IDCODE2,
  // not the single values I1 and I2.
  EXPECT_EQ(g_priceRequest, "1530101|L1|L2");

  // A tilde as price means there is none: the flag turns true and the price is blank, while
  // currency and unit are still answered. The upper-case PRICE is understood too and echoed as
  // sent.
  g_yourPrice = "~";
  EXPECT_EQ(Units(*Get("PRICE")),
            Plus({"PriceError=true", "Price= ", "PriceCurrency=EUR", "PricePer=1"}, Echo("PRICE")));

  xqel::RegisterServiceEntry("QEL3DatGetPriceV2", nullptr);
  auto units = Units(*Get("Price"));
  EXPECT_EQ(units[0], "PriceError=true");
  EXPECT_EQ(units[1], "Price= ");
}

TEST_F(GwtData, UserRoleAnswersAllowPriceRequestTwice) {
  xqel::test::KernelProfile()["shpAllowPriceRequest"] = "1";
  xqel::test::KernelProfile()["shpAllowDeliveryDateRequest"] = "0";
  auto units = Units(*Get("UserRole"));
  // Guards the fixed positions below and the range that starts at index 8, where the echo begins.
  ASSERT_GE(units.size(), 8u);
  EXPECT_EQ(units[1], "AllowPriceRequest=1");
  EXPECT_EQ(units[4], "Language=EN");
  EXPECT_EQ(units[6], "AllowPriceRequest=1");
  EXPECT_EQ(units[7], "AllowDeliveryDateRequest=0");
  EXPECT_EQ(std::vector<std::string>(units.begin() + 8, units.end()), Echo("UserRole"));
}

TEST_F(GwtData, TranslationsGroupedByThemeTheLastKeysThemeFirst) {
  const std::string xml =
      "<KEYS><key><group>PROGRAM</group><tilde>~Close</tilde></key><key><group>CAD</group><tilde>~B</tilde></key>"
      "<key><group>program</group><tilde>~Ja</tilde></key></KEYS>";
  auto a = Get("Translation", {{"xml", xml}});
  std::vector<std::string> names;
  for (const auto& n : a->XML_Read_ApplicationDOMNodes("XMLString")) names.push_back(n.Attr("Name") + "=" + n.Attr("Value"));
  // The CAD key comes first, then the two program keys in reverse of their request order, as
  // PROGRAM and program count as one theme. A key without a text, like ~B, answers itself.
  EXPECT_EQ(names, (std::vector<std::string>{"~B=~B", "~Ja=Yes", "~Close=Close"}));

  // Unclosed XML gives no translations, but no error answer either, since Run would fail on one.
  a = Get("Translation", {{"xml", "<KEYS><key>"}});
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("XMLString").empty());
  EXPECT_EQ(Units(*a), Echo("Translation"));
}

TEST_F(GwtData, PartStringsAndProductImageWriteGetTwice) {
  auto units = Units(*Get("PartStrings"));
  // Twelve group strings, one Get written by the branch itself, then the six echoed units, the
  // last of which is Get again.
  ASSERT_EQ(units.size(), 12u + 1u + 6u);
  EXPECT_EQ(units[0].substr(0, units[0].find('=')), "GroupNormal");
  EXPECT_EQ(units[11].substr(0, units[11].find('=')), "GroupSpecialBackgroundColorHL");
  EXPECT_EQ(units[12], "Get=PartStrings");

  auto a = Get("ProductImage");
  auto row = a->XML_Read_ApplicationDOMNode("xQELDataset[@Name='PicturesBlob']/DATAPACKET/ROWDATA/ROW");
  ASSERT_TRUE(row);
  EXPECT_EQ(row.Attr("Item"), "1530101");
  // Only the presence of each attribute is checked; its value may be empty.
  for (const char* theme : {"PIC", "SI0", "SI1", "SIG", "SYM", "TRB"}) EXPECT_TRUE(row.HasAttr(theme)) << theme;
  EXPECT_EQ(Units(*a), Plus({"Get=ProductImage"}, Echo("ProductImage")));
}

}  // namespace
