// The part pages through request documents on the sample catalog: the detail
// view's answer, the data sheet with its PDF (read back with pdftotext), the
// comparison, the documents, the popups and the price list. The price
// aggregator and the basket store are loopback stand-ins that the tests set.
#include <filesystem>
#include <map>

#include "catalog/features/Register.h"
#include "framework/Folders.h"
#include "framework/Settings.h"
#include "nlohmann/json.hpp"
#include "pages/parts/QEL3WebDataSheetV1.h"
#include "pages/parts/QEL3WebDocV1.h"
#include "pages/parts/QEL3WebProdCompareV1.h"
#include "pages/parts/Register.h"
#include "pages/print/Register.h"
#include "framework/PrintFolder.h"
#include "tests/catalog/browse/BrowseCatalog.h"
#include "tests/print/PdfTools.h"
#include "tests/support/BuildPaths.h"

namespace fs = std::filesystem;

namespace {

struct TPrice {
  std::string yourPrice, currency, pricePer;
};
// Keyed by part number. It outlives a single test, so SetUp puts back two known prices, and a test
// that needs others assigns them before it asks for the page.
std::map<std::string, TPrice> g_prices;
// Counts requests, not parts: one PartNoList with four numbers adds one. Zero after a page run
// proves that the page did not ask for a price.
int g_priceCalls = 0;
std::string g_priceRequest;  // the last request's units, "Name=Value;"

// The price aggregator: one price per part, as units for a single PartNo and
// as PriceInfos for a PartNoList.
void PriceStandIn(const std::string& request, std::string& answer) {
  TxQELApplicationConnection in, out;
  in.LoadRequest(request);
  ++g_priceCalls;
  // Emptied on each call, so the text describes the latest request and not a chain of them. SetUp
  // does not reset it, so read it only after a page has asked for prices.
  g_priceRequest.clear();
  for (const auto& [n, v] : in.XML_Read_ApplicationUnits()) g_priceRequest += n + "=" + v + ";";
  std::vector<std::string> parts;
  // Empty pieces are dropped, so a list that ends in ";" does not yield a PriceInfo without a part
  // number.
  if (in.XML_Read_ApplicationUnitExists("PartNoList"))
    for (const auto& p : xqel::Split(in.XML_Read_ApplicationUnitWStr("PartNoList"), ";"))
      if (!p.empty()) parts.push_back(p);
  const std::string single = in.XML_Read_ApplicationUnitWStr("PartNo");
  // The count comes before the index because operator[] on a map would insert an empty price for
  // an unknown part. An unknown single part gets neither YourPrice nor Currency.
  if (!single.empty() && g_prices.count(single)) {
    out.XML_Write_ApplicationUnitWStr("YourPrice", g_prices[single].yourPrice);
    out.XML_Write_ApplicationUnitWStr("Currency", g_prices[single].currency);
  }
  // Written for single requests too, where it stays without children.
  out.XML_Write_ApplicationTagStart("PriceInfos");
  for (const auto& p : parts) {
    // A listed part without a price still gets its PriceInfo, with empty price attributes, so the
    // answer has one element for each number asked, in the order asked.
    auto it = g_prices.find(p);
    out.XML_Write_ApplicationTagStart("PriceInfo", true);
    out.XML_Write_ApplicationAttribute("PartNo", p);
    out.XML_Write_ApplicationAttribute("IDCODE1", "");
    out.XML_Write_ApplicationAttribute("YourPrice", it == g_prices.end() ? "" : it->second.yourPrice);
    out.XML_Write_ApplicationAttribute("Currency", it == g_prices.end() ? "" : it->second.currency);
    out.XML_Write_ApplicationAttribute("PricePer", it == g_prices.end() ? "" : it->second.pricePer);
    out.XML_Write_ApplicationTagStop();
  }
  out.XML_Write_ApplicationTagStop();
  answer = out.XML_Write_AsWideString();
}

// The basket store's customer-number lookup.
std::string g_custNoAsked;
void ShopStandIn(const std::string& request, std::string& answer) {
  TxQELApplicationConnection in, out;
  in.LoadRequest(request);
  // Records what was asked as "PartNo|ID1|ID2". Without identity codes the record is "1530101||",
  // which differs from the empty string that means the lookup did not run.
  g_custNoAsked = in.XML_Read_ApplicationUnitWStr("PartNo") + "|" + in.XML_Read_ApplicationUnitWStr("ID1") + "|" +
                  in.XML_Read_ApplicationUnitWStr("ID2");
  // One part has a customer number. For other parts the unit is left out of the answer altogether.
  if (in.XML_Read_ApplicationUnitWStr("PartNo") == "1530101") out.XML_Write_ApplicationUnitWStr("CustNo", "ANNA-ZYL-8");
  answer = out.XML_Write_AsWideString();
}

// The price database's facts: a customer number, so that offline prices show.
void PriceFactsStandIn(const std::string&, std::string& answer) {
  TxQELApplicationConnection out;
  out.XML_Write_Raw(
      "<xQELDocument><xQELDataset><root><dataroot><aDataSet><KEY_>XML_Account</KEY_><VALUE_>4711</VALUE_></aDataSet>"
      "</dataroot></root></xQELDataset></xQELDocument>");
  answer = out.XML_Write_AsWideString();
}

class PartPages : public xqel::test::BrowseCatalog {
 protected:
  void SetUp() override {
    BrowseCatalog::SetUp();
    RegisterCatalogFeatureServices();
    RegisterPartPages();
    RegisterPrintPageServices();
    // The parent folder has to exist first: a recursive fs::copy creates the target folder itself
    // but not the folders above it.
    fs::create_directories(inst_.Path("www/data"));
    fs::copy(fs::path(XQEL_SOURCE_DIR) / "sample/install/www/data/images", inst_.Path("www/data/images"),
             fs::copy_options::recursive);
    xqel::RegisterServiceEntry("QEL3DatGetPriceV2", &PriceStandIn);
    xqel::RegisterServiceEntry("QEL3DatShopV1", &ShopStandIn);
    xqel::RegisterServiceEntry("QEL3DBGetCustInfoFromPriceDB", &PriceFactsStandIn);
    // The two entries differ in pricePer, and that shows in the pages: the first prints as "12,50
    // EUR", the second as "17,90 EUR / 1".
    g_prices = {{"1530101", {"12,50", "EUR", ""}}, {"1530103", {"17,90", "EUR", "1"}}};
    // The counters are globals of the test program. Without this reset a test would see the calls
    // of the one that ran before it.
    g_priceCalls = 0;
    g_custNoAsked.clear();
    auto& profile = xqel::test::KernelProfile();
    profile["shpAllowPriceRequest"] = "1";
    profile["shpAllowCadButton"] = "1";
    // The detail view gets a runtime mode of its own from its settings, besides the mode in the
    // request. Tests of online behaviour overwrite this file by calling Settings again.
    Settings("QEL3WebDetailViewV1", "<xQELRuntimeModus>Offline</xQELRuntimeModus>");
  }
  void TearDown() override {
    xqel::RegisterServiceEntry("QEL3DatGetPriceV2", nullptr);
    xqel::RegisterServiceEntry("QEL3DatShopV1", nullptr);
    xqel::RegisterServiceEntry("QEL3DBGetCustInfoFromPriceDB", nullptr);
    BrowseCatalog::TearDown();
  }

  // Writes the whole settings file of a service, so a second call for the same service replaces
  // the first body instead of adding to it. The cache is cleared after the write; otherwise a page
  // could still work with values read earlier.
  void Settings(const std::string& service, const std::string& body) {
    inst_.WriteFile("settings/" + service + ".xml", "<xQELSettings>" + body + "</xQELSettings>");
    xqel::SettingsCacheClear();
  }

  // Runs one page and keeps its answer for the helpers. The returned reference points into
  // answer_, so the next Page call invalidates it. An error in the answer fails the test but does
  // not stop it; a test that expects an error has to call RunServiceByName itself.
  TxQELApplicationConnection& Page(const std::string& service, const Units& units, const std::string& language = "ENGB",
                                   const std::string& mode = "Offline") {
    std::string text;
    RunServiceByName(service, Request(units, language, mode), text);
    answer_ = std::make_unique<TxQELApplicationConnection>();
    answer_->TakeAnswer(text);
    EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
    return *answer_;
  }
  std::string Unit(const std::string& name) const { return answer_->XML_Read_ApplicationUnitWStr(name); }
  // Tells whether the unit is there at all, which a comparison of Unit with an empty string does
  // not ask.
  bool Has(const std::string& name) const { return answer_->XML_Read_ApplicationUnitExists(name); }
  std::string Text(const std::string& xpath) const { return answer_->XML_Read_Text(xpath); }
  // Gives one entry per matching node, in the order the nodes are read, so size() also serves to
  // count nodes.
  std::vector<std::string> Attrs(const std::string& xpath, const std::string& attr) const {
    std::vector<std::string> out;
    for (const auto& n : answer_->XML_Read_ApplicationDOMNodes(xpath)) out.push_back(n.Attr(attr));
    return out;
  }
  // Keeps the order in which the units stand in the answer, which the tests of order and of
  // completeness rely on.
  std::vector<std::string> UnitNames() const {
    std::vector<std::string> names;
    for (const auto& [n, v] : answer_->XML_Read_ApplicationUnits()) names.push_back(n);
    return names;
  }
  // Joins one attribute over all rows of a named data set, for example "Piston diameter|Stroke",
  // so that a single comparison covers both the values and their order.
  std::string Rows(const std::string& dataSet, const std::string& attr) const {
    return xqel::Join(Attrs("xQELDataset[@Name='" + dataSet + "']/DATAPACKET/ROWDATA/ROW", attr), "|");
  }

  std::unique_ptr<TxQELApplicationConnection> answer_;
};

// ---- detail view --------------------------------------------------------------

TEST_F(PartPages, DetailViewAnswersThePartsUnitsInOrder) {
  // CallerId and Environment come back changed: "LV" is answered as "LV_DV" and "WEB" in small
  // letters.
  Page("QEL3WebDetailViewV1", {{"PartNo", "1530101"}, {"CallerId", "LV"}, {"Environment", "WEB"}});
  const auto names = UnitNames();
  // A missing name gets the position behind the last unit, so the comparison with its successor
  // fails. The last name in the list has no successor; its presence is shown by the check of its
  // value at the end of the test.
  auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  const std::vector<std::string> order = {"PartNo", "WithPrice", "IFrameID", "BackgroundColor",
                                          "DetailViewEnableEngineering", "DisableCADButton", "ShowDeliveryInfo",
                                          "FullScreenId", "CallerId", "htmlLangAttribute", "HasDoc", "Type",
                                          "Designation", "GroupSpecialBackgroundColor", "PricePossible",
                                          "CADDirectlyShowCAD"};
  // Compares neighbours, so the units must keep this relative order, while further units may stand
  // between them.
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_LT(pos(order[i - 1]), pos(order[i])) << order[i - 1] << " before " << order[i];
  EXPECT_EQ(Unit("PartNo"), "1530101");
  EXPECT_EQ(Unit("WithPrice"), "X");  // offline always prices
  EXPECT_EQ(Unit("BackgroundColor"), "#ffffff");
  EXPECT_EQ(Unit("Environment"), "web");
  EXPECT_EQ(Unit("CallerId"), "LV_DV");
  EXPECT_EQ(Unit("ShowDeliveryInfo"), "TRUE");
  EXPECT_EQ(Unit("HasDoc"), "1");
  EXPECT_EQ(Unit("Type"), "RZ-8-25-A");
  EXPECT_EQ(Unit("Designation"), "Round cylinder RZ, double-acting, bore 8 mm, stroke 25 mm");
  EXPECT_EQ(Unit("PackingUnit") + " " + Unit("QuantityUnit"), "1 pc");  // for the add form
  EXPECT_FALSE(Rows("PartInfo", "THEME").empty());
  EXPECT_EQ(Text("XMLString[@Name='CTX']/@Value"), "Operating pressure 1 to 10 bar, magnetic piston for sensors.");
  EXPECT_EQ(Attrs("XMLString[@Name='STX']", "Value"),
            (std::vector<std::string>{"Piston rod of stainless steel, barrel of stainless steel.",
                                      "Maintenance-free through lifetime lubrication."}));
  EXPECT_EQ(Text("Price/@YourPrice"), "12,50");
  EXPECT_EQ(Text("Price/@CurrencyBack"), "EUR");
  EXPECT_EQ(Rows("DetailViewBlobs", "PIC"), "data/PIC/4711.jpg");
  EXPECT_EQ(Unit("PricePossible"), "X");
  EXPECT_EQ(Text("CustNo"), "ANNA-ZYL-8");
  // The lookup was asked with the part number and two empty identity codes, since the request
  // named none.
  EXPECT_EQ(g_custNoAsked, "1530101||");
  EXPECT_EQ(Text("XMLString[@Name='~DatenBlatt']/@Value"), "Data sheet");
  EXPECT_EQ(Unit("CADDirectlyShowCAD"), "X");
}

TEST_F(PartPages, DetailViewWithoutAValidPartAnswersOnlyTheEchoedUnits) {
  // An empty number, letters and an eleven-digit number all lead to the same answer, in which
  // PartNo is "-1".
  for (const char* partNo : {"", "abc", "99999999999"}) {
    SCOPED_TRACE(partNo);
    Page("QEL3WebDetailViewV1", {{"PartNo", partNo}});
    EXPECT_EQ(Unit("PartNo"), "-1");
    EXPECT_TRUE(Has("htmlLangAttribute"));
    EXPECT_EQ(Unit("CADDirectlyShowCAD"), "X");
    EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("xQELDataset[@Name='PartInfo']"));
    EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("Price"));
    EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("CustNo"));
    EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("XMLString[@Name='CTX']"));
    // Reads back the Name attribute, so this checks that the text was written, whatever its
    // translation is.
    EXPECT_EQ(Text("XMLString[@Name='~CAD_EPLAN']/@Name"), "~CAD_EPLAN");
  }
  // No price request may go out for a number that names no part, in any of the three cases.
  EXPECT_EQ(g_priceCalls, 0);
}

TEST_F(PartPages, DetailViewTakesIdentityCodesFromTheConfiguratorDocumentOnlyWhenBothAreThere) {
  struct Case {
    const char* xmlParam;
    const char* id1;
    // The first document shows that blanks around a code are trimmed. The second has one code, and
    // then neither is used. The third is not well-formed XML; it is passed over without an error,
    // as Page would report one.
    const char* id2;
  } cases[] = {
      {"<Parameters><Product><IDCODE1> RZ-8-25-A-P </IDCODE1><IDCODE2>K2</IDCODE2></Product></Parameters>",
       "RZ-8-25-A-P", "K2"},
      {"<Parameters><Product><IDCODE1>RZ-8-25-A-P</IDCODE1></Product></Parameters>", "", ""},
      {"<Parameters><Product>", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xmlParam);
    Page("QEL3WebDetailViewV1", {{"PartNo", "1530101"}, {"xmlParam", c.xmlParam}});
    EXPECT_EQ(Unit("IDCODE1"), c.id1);
    EXPECT_EQ(Unit("IDCODE2"), c.id2);
    // The customer number lookup has to receive the same codes as the page shows:
    // "1530101|RZ-8-25-A-P|K2" for the first document and "1530101||" for the other two.
    EXPECT_EQ(g_custNoAsked, std::string("1530101|") + c.id1 + "|" + c.id2);
  }
}

TEST_F(PartPages, DetailViewOfAConfigurablePartAsksNoPrice) {
  // This row is what makes the part configurable for the page; the same part without it is priced
  // in the tests above.
  xqel::Execute(Catalog(), "INSERT INTO X_PARTNOXYNO (PARTNO_, THEME_, XYNO_) VALUES ('1530101', 'BTN', 'FACE')");
  Page("QEL3WebDetailViewV1", {{"PartNo", "1530101"}});
  EXPECT_EQ(g_priceCalls, 0);
  EXPECT_FALSE(Has("PricePossible"));
  EXPECT_FALSE(Has("CADDirectlyShowCAD"));
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("Price/@YourPrice"));
  // A configurable part does not get this unit by itself, but a request may ask for it. Any case
  // of the value sent here, "1", comes back as "X".
  Page("QEL3WebDetailViewV1", {{"PartNo", "1530101"}, {"CADDirectlyShowCAD", "1"}});
  EXPECT_EQ(Unit("CADDirectlyShowCAD"), "X");
}

TEST_F(PartPages, DetailViewPriceKeyIsTranslatedAfterTheCustomerNumber) {
  g_prices["1530101"] = {"~AufAnfrage", "", ""};
  Page("QEL3WebDetailViewV1", {{"PartNo", "1530101"}});
  // The price attribute keeps the key; its translation travels as a separate XMLString that the
  // page looks up by name.
  EXPECT_EQ(Text("Price/@YourPrice"), "~AufAnfrage");
  EXPECT_EQ(Text("XMLString[@Name='~AufAnfrage']/@Value"), "on request");
  // The XPath matches only if the text stands after CustNo under the same parent, so it checks the
  // order as well as the presence.
  EXPECT_TRUE(answer_->XML_Read_ApplicationDOMNode("CustNo/following-sibling::XMLString[@Name='~AufAnfrage']"));
}

// A price asked of the business system that it did not give (it failed, did
// not answer in time, has none) is said so on the page; offline no price is
// only no price.
TEST_F(PartPages, DetailViewSaysWhenThePriceCannotBeAsked) {
  // The settings say online for all four cases, so it is the mode of the request that separates
  // the last case from the first: both have the price "-1", but the offline request gets no
  // message.
  Settings("QEL3WebDetailViewV1", "<xQELRuntimeModus>OnlineWithPortal</xQELRuntimeModus>");
  const struct {
    const char* yourPrice;
    const char* mode;
    bool says;
  } cases[] = {{"-1", "OnlineWithPortal", true}, {"", "OnlineWithPortal", true},
               {"12,50", "OnlineWithPortal", false}, {"-1", "Offline", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.yourPrice);
    g_prices["1530101"] = {c.yourPrice, "EUR", ""};
    Page("QEL3WebDetailViewV1", {{"PartNo", "1530101"}, {"WithPrice", "X"}}, "ENGB", c.mode);
    // PricePossible is set even where no price came back, so it cannot tell a failed request from
    // a good one. PriceNotAskable carries that difference.
    ASSERT_TRUE(Has("PricePossible"));
    EXPECT_EQ(Has("PriceNotAskable"), c.says);
    if (c.says) {
      EXPECT_EQ(Text("XMLString[@Name='~PriceNotAskable']/@Value"), "The price cannot be asked just now.");
    }
  }
}

TEST_F(PartPages, DetailViewOutsideTheOfflineModesHasAnEmptyCustomerNumber) {
  Settings("QEL3WebDetailViewV1", "<xQELRuntimeModus>OnlineWithPortal</xQELRuntimeModus>");
  // The request itself says Offline, the default of Page. The mode from the settings file is the
  // one that counts here: CustNo is empty and the store is not even asked.
  Page("QEL3WebDetailViewV1", {{"PartNo", "1530101"}});
  EXPECT_EQ(Text("CustNo"), "");
  EXPECT_TRUE(g_custNoAsked.empty());
}

// ---- data sheet -------------------------------------------------------------------

TEST_F(PartPages, DataSheetListsTheFeaturesWithTheOfflinePriceFirst) {
  Page("QEL3WebDataSheetV1", {{"PartNo", "1530101"}});
  // The template name is compared as a plain string and has a backslash here. When the comparison
  // answers with this same page, the name has a forward slash.
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebDataSheetV1\\xQEL.sxt");
  // A feature with two values makes two rows, hence "Mounting" twice. The price takes the first
  // row.
  EXPECT_EQ(Rows("DSHFeatures", "FeatureName"),
            "Your price|Piston diameter|Stroke|Cushioning|Operating pressure|Connection|Operating medium|Mounting|"
            "Mounting");
  // Twenty characters cover exactly the first three values: 9 for "12,50 EUR", 4 for "8 mm", 5 for
  // "25 mm" and two separators.
  EXPECT_EQ(Rows("DSHFeatures", "FeatureValue").substr(0, 20), "12,50 EUR|8 mm|25 mm");
  EXPECT_EQ(Text("BTX/S"), "Round cylinder to ISO 6432");
  EXPECT_EQ(Attrs("STX/S", "x").size(), 2u);
  EXPECT_EQ(Unit("Type"), "RZ-8-25-A");
  EXPECT_EQ(Unit("relDatasheetAvailable"), "false");
  EXPECT_FALSE(Has("ErrorMessage"));
  EXPECT_TRUE(Has("htmlLangAttribute"));
}

// The number is cleaned before it is looked up: blanks and hyphens as a user
// types them go, so "153-0101" is the part 1530101; letters stay, and the
// catalogue's rule for its numbers refuses what is left.
TEST_F(PartPages, DataSheetCleansThePartNumberBeforeTheLookup) {
  Page("QEL3WebDataSheetV1", {{"PartNo", ""}});
  EXPECT_EQ(Unit("PartNo"), "-1");
  EXPECT_EQ(Unit("ErrorMessage"), "No information available");
  // An empty entry gets the general message but not the one that names a number, as there is no
  // number to name.
  EXPECT_FALSE(Has("PartNotInCatalogue"));
  for (const char* typed : {" 1530101 ", "153-0101", "153 0101", "1530-101"}) {
    Page("QEL3WebDataSheetV1", {{"PartNo", typed}});
    EXPECT_EQ(Unit("PartNo"), "1530101") << typed;
    EXPECT_EQ(Unit("Type"), "RZ-8-25-A") << typed;
    EXPECT_FALSE(Has("ErrorMessage")) << typed;
    EXPECT_FALSE(Has("PartNotInCatalogue")) << typed;
  }
  Page("QEL3WebDataSheetV1", {{"PartNo", "ab-1530101"}});
  EXPECT_EQ(Unit("ErrorMessage"), "No information available");
  // The message quotes the number as the user typed it, with the hyphen that the cleaning takes
  // out.
  EXPECT_EQ(Unit("PartNotInCatalogue"), "The part number ab-1530101 is not in the catalogue.");
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("xQELDataset"));
}

TEST_F(PartPages, DataSheetAsPdfHoldsThePartsFeatures) {
  if (!xqel::test::PopplerAvailable()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  Page("QEL3WebDataSheetV1", {{"PartNo", "1530101"}, {"writePDF", "true"}});
  // With a PDF the answer changes to the print page's template, and the texts and the language
  // attribute of the HTML page are left out.
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebPDFPrintV1/xQEL.sxt");
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("XMLString"));
  EXPECT_FALSE(Has("htmlLangAttribute"));
  // The PDF unit is not a path in itself; it has to be resolved to the file. An empty result ends
  // the test here, because everything after it reads that file.
  const std::string file = xQELPrintFilePath(Unit("PDF"));
  ASSERT_FALSE(file.empty()) << Unit("PDF");
  EXPECT_EQ(xqel::test::PdfProblems(file), "");
  // The text extraction joins the words of a line; compare without blanks.
  auto squeeze = [](std::string t) {
    // Applied to the expected words as well, so "8 mm" is searched for as "8mm". Only blanks and
    // line feeds are removed.
    std::erase_if(t, [](char ch) { return ch == ' ' || ch == '\n'; });
    return t;
  };
  const std::string text = squeeze(xqel::test::PdfText(file));
  for (const char* s : {"RZ-8-25-A", "Piston diameter", "8 mm", "Operating pressure", "Compressed air", "Mounting",
                        "with accessories", "Round cylinder to ISO 6432", "1530101"})
    EXPECT_NE(text.find(squeeze(s)), std::string::npos) << s << "\n" << text;
  // A feature with two values shows its name once.
  EXPECT_EQ(text.find("Mounting"), text.rfind("Mounting")) << text;
}

TEST_F(PartPages, DataSheetAsPdfOfAPartWithoutFeaturesIsThePageWithItsTexts) {
  // Although a PDF was asked for, a part without features gets the HTML page with a message. That
  // page needs the texts and the language attribute that the PDF answer omits, so both are
  // checked.
  Page("QEL3WebDataSheetV1", {{"PartNo", "5930201"}, {"writePDF", "true"}});
  EXPECT_FALSE(Has("PDF"));
  EXPECT_EQ(Unit("ErrorMessage"), "There is no data sheet for this part.");
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebDataSheetV1\\xQEL.sxt");
  for (const char* key : {"~DatasheetFor", "~Teilenummer"})
    EXPECT_TRUE(answer_->XML_Read_ApplicationDOMNode(std::string("XMLString[@Name='") + key + "']")) << key;
  EXPECT_TRUE(Has("htmlLangAttribute"));
}

TEST(FeatureRowBorders, AFeatureWithSeveralValuesIsFramedAsOneBlock) {
  using xqel::parts::FeatureRowBorders;
  // One name on its own gets a full border. Of three equal names in a row, the first shows the
  // name and the top line, the middle one the sides alone, and the last the bottom line, so the
  // rows look like one cell.
  auto b = FeatureRowBorders({"Bore", "Mounting", "Mounting", "Mounting"});
  ASSERT_EQ(b.size(), 4u);
  EXPECT_TRUE(b[0].name && b[0].border);
  EXPECT_TRUE(b[1].name && !b[1].border && b[1].left && b[1].right && b[1].top && !b[1].bottom);
  EXPECT_TRUE(!b[2].name && !b[2].border && b[2].left && b[2].right && !b[2].top && !b[2].bottom);
  EXPECT_TRUE(!b[3].name && b[3].left && b[3].right && b[3].bottom);
}

// ---- comparison -------------------------------------------------------------------

TEST_F(PartPages, ComparisonMarksTheRowsWhoseValuesDiffer) {
  // The surplus separators vanish: ";;1530101;;1530103;" is echoed as "1530101;1530103".
  Page("QEL3WebProdCompareV1", {{"PartNoList", ";;1530101;;1530103;"}});
  EXPECT_EQ(Unit("PartNoList"), "1530101;1530103");
  EXPECT_EQ(Attrs("PartNo", "Value"), (std::vector<std::string>{"1530101", "1530103"}));
  const std::string rows = "xQELDataset[@Name='ProductsFeatureList']/DATAPACKET/ROWDATA/ROW";
  auto row = [&](const std::string& feature, const std::string& attr) {
    return Text(rows + "[@FeatureName='" + feature + "']/@" + attr);
  };
  EXPECT_EQ(row("Your price", "Different"), "yes");
  EXPECT_EQ(row("Your price", "FeatureValue_1530103"), "17,90 EUR / 1");
  EXPECT_EQ(row("Stroke", "Different"), "yes");
  // Equal values leave the mark empty; there is no "no" to compare with.
  EXPECT_EQ(row("Operating medium", "Different"), "");
  EXPECT_EQ(row("Cushioning", "Different"), "");
  // A feature only the first part has: an empty cell for the second.
  EXPECT_EQ(row("Mounting", "FeatureValue_1530101"), "by thread on the end cap\r\nwith accessories");
  EXPECT_EQ(row("Mounting", "FeatureValue_1530103"), "");
  // A feature that one of the parts lacks counts as different.
  EXPECT_EQ(row("Mounting", "Different"), "yes");
  // The price row comes first; the rest follow the feature sequence.
  EXPECT_EQ(Attrs(rows, "FeatureName").front(), "Your price");
  // Three fixed columns come first, then one column per part, named after its part number.
  EXPECT_EQ(Attrs("xQELDataset[@Name='ProductsFeatureList']/DATAPACKET/METADATA/FIELDS/FIELD", "attrname"),
            (std::vector<std::string>{"FeatureName", "Sequence", "Different", "FeatureValue_1530101",
                                      "FeatureValue_1530103"}));
  EXPECT_EQ(Text("XMLString[@Name='Type_1530103']/@Value"), "RZ-12-50-A");
  EXPECT_TRUE(answer_->XML_Read_ApplicationDOMNode("DTCFieldGroupNormal"));
}

TEST_F(PartPages, ComparisonWithoutAnyPriceHasNoPriceRow) {
  g_prices.clear();
  Page("QEL3WebProdCompareV1", {{"PartNoList", "1530101;1530102"}});
  EXPECT_EQ(Attrs("xQELDataset[@Name='ProductsFeatureList']/DATAPACKET/ROWDATA/ROW", "FeatureName").front(),
            "Piston diameter");
}

TEST_F(PartPages, ComparisonOfOnePartAnswersItsDataSheet) {
  // The same number twice counts as one part. As there is nothing to compare, the data sheet is
  // answered, without a PartNoList.
  Page("QEL3WebProdCompareV1", {{"PartNoList", "1530101;1530101"}});
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebDataSheetV1/xQEL.sxt");
  EXPECT_FALSE(Rows("DSHFeatures", "FeatureName").empty());
  EXPECT_FALSE(Has("PartNoList"));
}

TEST_F(PartPages, ComparisonKeepsMaxPartsButEchoesEveryPartNumber) {
  Settings("QEL3WebProdCompareV1", "<MaxParts>2</MaxParts>");
  Page("QEL3WebProdCompareV1", {{"PartNoList", "1530101;1530102;1530103;3710101"}});
  // All four numbers are echoed, but the table has five columns: the three fixed ones and two for
  // the parts that MaxParts lets through.
  EXPECT_EQ(Attrs("PartNo", "Value").size(), 4u);
  EXPECT_EQ(Attrs("xQELDataset[@Name='ProductsFeatureList']/DATAPACKET/METADATA/FIELDS/FIELD", "attrname").size(), 5u);
}

// A maker's part number with letters, in capitals in its themes' table and in
// small letters elsewhere (all declared COLLATE NOCASE): the comparison keeps
// the part's texts, its feature values and its type.
// A part number of letters is none the catalogue may hold (docs/maker.md),
// whatever the case its tables write it in: the comparison names it and
// compares the others.
TEST_F(PartPages, ComparisonNamesAPartNumberTheCatalogueCannotHold) {
  TxQELCustomDataSet tables;
  // Asks the database itself which tables have a PARTNO_ column, so the renaming below reaches
  // each of them without a list kept here.
  xqel::Query(Catalog(),
              "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) c WHERE m.type = 'table' AND "
              "c.name = 'PARTNO_'",
              {}, tables);
  for (const auto& t : tables.Rows()) {
    const std::string table = t[0].AsString();
    // A table name cannot be a bound parameter, so it is joined into the statement, while the new
    // number is bound. Tables whose name begins with X_PARTNOXYNO get capitals, the others small
    // letters.
    xqel::Execute(Catalog(), "UPDATE " + table + " SET PARTNO_ = ? WHERE PARTNO_ = '1530101'",
                  {std::string(table.rfind("X_PARTNOXYNO", 0) == 0 ? "AB1530101" : "ab1530101")});
  }
  Page("QEL3WebProdCompareV1", {{"PartNoList", "ab1530101;1530103;1530102"}});
  EXPECT_EQ(Unit("PartNotInCatalogue"), "The part number ab1530101 is not in the catalogue.");
  EXPECT_TRUE(Text("XMLString[@Name='Type_ab1530101']/@Value").empty());
  EXPECT_EQ(Text("XMLString[@Name='Type_1530103']/@Value"), "RZ-12-50-A");
  const std::string fields = "xQELDataset[@Name='ProductsFeatureList']/DATAPACKET/METADATA/FIELDS/FIELD";
  // The refused number gets no column. The other two stand in ascending order, although the
  // request names 1530103 first.
  EXPECT_EQ(xqel::Join(Attrs(fields, "attrname"), "|"),
            "FeatureName|Sequence|Different|FeatureValue_1530102|FeatureValue_1530103");
}

TEST_F(PartPages, ComparisonWithNoPartsWritesOnlyTheFrame) {
  Page("QEL3WebProdCompareV1", {{"PartNoList", ";"}});
  EXPECT_EQ(Unit("PartNo"), "-1");
  // A list without any number becomes "-1;", with the separator kept, whereas a list with numbers
  // loses its last separator.
  EXPECT_EQ(Unit("PartNoList"), "-1;");
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("xQELDataset"));
  EXPECT_EQ(Text("DTCFieldGroupNormal"), "");
}

TEST(ComparisonList, SeparatorsAreNormalised) {
  using xqel::parts::NormalisedPartNoList;
  // An empty list, "-1" and a lone separator all give the same mark for no part. Otherwise
  // separators at the ends go and runs of them shrink to one: ";;1;;;2;;" becomes "1;2".
  EXPECT_EQ(NormalisedPartNoList(""), "-1;");
  EXPECT_EQ(NormalisedPartNoList("-1"), "-1;");
  EXPECT_EQ(NormalisedPartNoList(";"), "-1;");
  EXPECT_EQ(NormalisedPartNoList(";;1;;;2;;"), "1;2");
  EXPECT_EQ(NormalisedPartNoList("1;2;"), "1;2");
}

// ---- documents, popups, price list -----------------------------------------------

TEST_F(PartPages, DocumentsOfAPartInEveryLanguage) {
  Page("QEL3WebDocV1", {{"PartNo", "1530101"}});
  EXPECT_EQ(Unit("Type"), "RZ-8-25-A");
  EXPECT_EQ(Unit("ShowDocLink"), "1");
  auto paths = Attrs("pdfs/doc", "xyno");
  // Stops the test on an empty list, since the loop below would pass without checking anything.
  ASSERT_FALSE(paths.empty());
  for (const auto& p : paths) EXPECT_TRUE(p.rfind("doc_de/", 0) == 0 || p.rfind("doc_engb/", 0) == 0) << p;
  // The request is in ENGB, yet documents in both languages are listed; the mark singles out the
  // one in the user's language.
  EXPECT_EQ(Attrs("pdfs/doc[@currentlang='1']", "xyno").size(), 1u);

  Page("QEL3WebDocV1", {{"PartNo", "1530101"}, {"outputFormat", "JSON"}});
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "_sxt/JSON.sxt");
  auto json = nlohmann::json::parse(Text("JSONOutput"));
  EXPECT_EQ(json["partno"], "1530101");
  EXPECT_EQ(json["docGroupArray"][0]["doctype"], "pdfs");

  Page("QEL3WebDocV1", {{"PartNo", "5930201"}});
  EXPECT_EQ(Unit("ErrorMessage"), "There are no documents for this part.");
  // Its heading still names the part.
  EXPECT_EQ(Unit("PartNo"), "5930201");
  EXPECT_FALSE(Unit("Type").empty());
  EXPECT_FALSE(Unit("Designation").empty());
}

TEST_F(PartPages, ComparisonNamesEachPartsQuantityUnit) {
  Page("QEL3WebProdCompareV1", {{"PartNoList", "3820101;1530101"}});
  // The text is keyed by part number, so parts sold in different units, here "m" and "pc", each
  // keep their own in one comparison.
  EXPECT_EQ(Text("XMLString[@Name='UnitTxt_3820101']/@Value"), "m");
  EXPECT_EQ(Text("XMLString[@Name='UnitTxt_1530101']/@Value"), "pc");
}

TEST(DocumentRedirect, OnlyIntoTheInstallationsDataFolder) {
  using xqel::parts::SafeDataRedirect;
  EXPECT_EQ(SafeDataRedirect("techinfo/info.pdf"), "techinfo/info.pdf");
  // Blank, "?" and "#" are percent-encoded. Left as they are, "?" would start a query and "#" a
  // fragment, and the rest of the file name would no longer belong to the path.
  EXPECT_EQ(SafeDataRedirect("techinfo/tech info?x=1#y.pdf"), "techinfo/tech%20info%3Fx%3D1%23y.pdf");
  // Each of these gives an empty string instead of a repaired path: no path at all, "." and ".."
  // steps, leading slashes, a URL inside the path, and backslashes.
  for (const char* bad : {"", "techinfo/../../etc/passwd", "/etc/passwd", "techinfo/http://evil", "//evil/x",
                          "techinfo\\..\\x", "techinfo/./x"})
    EXPECT_EQ(SafeDataRedirect(bad), "") << bad;
}

TEST_F(PartPages, PopupsAndPhotoView) {
  Page("QEL3WebProductNfoBV1", {{"PartNo", "1530101"}});
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("xQELDataset[@Name='PartInfo']"));
  // This popup shows the euro sign, whereas the detail view answers "EUR" for the same price.
  EXPECT_EQ(Text("Price/@CurrencyBack"), "\u20AC");
  // The presence of the unit decides, not its value: an empty PartInfo is enough to add the data
  // set.
  Page("QEL3WebProductNfoBV1", {{"PartNo", "1530101"}, {"PartInfo", ""}});
  EXPECT_TRUE(answer_->XML_Read_ApplicationDOMNode("xQELDataset[@Name='PartInfo']"));

  Page("QEL3WebProductNfoV1", {{"PartNo", "1530101"}});
  EXPECT_EQ(Unit("CustNo"), "ANNA-ZYL-8");
  EXPECT_EQ(Unit("HasDoc"), "1");
  EXPECT_EQ(Attrs("XMLString[@Name='STX']", "Value").size(), 2u);
  Page("QEL3WebProductNfoV1", {{"PartNo", "1530101"}}, "ENGB", "OnlineWithoutPortal");
  EXPECT_EQ(Unit("CustNo"), "");
  Page("QEL3WebProductNfoV1", {{"PartNo", "-1"}});
  // Without a part the popup answers a single unit and nothing else among the units.
  EXPECT_EQ(UnitNames(), std::vector<std::string>{"PartNo"});

  Page("QEL3WebPhotoViewV1", {});
  // Without a PartNo the photo view falls back to 10000, while a "-1" that was sent is kept.
  EXPECT_EQ(Unit("PartNo"), "10000");
  Page("QEL3WebPhotoViewV1", {{"PartNo", "-1"}});
  EXPECT_EQ(Unit("PartNo"), "-1");
}

TEST_F(PartPages, PriceListTotalsThePricesOfOneCurrency) {
  // The prices below have a decimal comma, and the total is expected with one, so the user's
  // separator is set to match.
  xqel::test::KernelProfile()["sysDecimalSeparator"] = ",";
  struct Case {
    // The two prices, then the expected total, its currency, the error mark and the second price
    // as shown. 12,50 and 7,25 give 19,75, and "eur" counts as the same currency as "EUR". With
    // USD the sum is still written, under the first currency, but Error turns to "-1". A price
    // that is no number adds nothing, so the total stays 12,50 with Error "-1"; an empty price and
    // "-1" are shown as "~PriceNotExist", other text as it is.
    TPrice a, b;
    const char* total;
    const char* currency;
    const char* error;
    const char* shownB;
  } cases[] = {
      {{"12,50", "EUR", ""}, {"7,25", "EUR", ""}, "19,75", "EUR", "0", "7,25"},
      {{"12,50", "EUR", ""}, {"7,25", "eur", ""}, "19,75", "EUR", "0", "7,25"},
      {{"12,50", "EUR", ""}, {"7,25", "USD", ""}, "19,75", "EUR", "-1", "7,25"},
      {{"12,50", "EUR", ""}, {"", "EUR", ""}, "12,50", "EUR", "-1", "~PriceNotExist"},
      {{"12,50", "EUR", ""}, {"on request", "EUR", ""}, "12,50", "EUR", "-1", "on request"},
      {{"12,50", "EUR", ""}, {"-1", "EUR", ""}, "12,50", "EUR", "-1", "~PriceNotExist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shownB);
    g_prices = {{"1530101", c.a}, {"1530102", c.b}};
    Page("QEL3WebPriceListV1", {{"PartNoList", "1530101;1530102"}, {"IDCODE1List", "A_B;"}});
    EXPECT_EQ(Text("PriceTotal/@Value"), c.total);
    EXPECT_EQ(Text("PriceTotal/@Currency"), c.currency);
    EXPECT_EQ(Text("PriceTotal/@Error"), c.error);
    EXPECT_EQ(Attrs("PriceList", "Price"), (std::vector<std::string>{"12,50", c.shownB}));
  }
  // Commas inside identity codes arrive in the page's list as underscores and are turned back for
  // the aggregator: "A_B" is sent as "A,B".
  EXPECT_NE(g_priceRequest.find("IDCODE1List=A,B;"), std::string::npos) << g_priceRequest;
  g_prices.clear();
  Page("QEL3WebPriceListV1", {{"PartNoList", ""}});
  // An empty list is not an error: nothing was left unpriced, and there is no currency to name.
  EXPECT_EQ(Text("PriceTotal/@Error"), "0");
  EXPECT_EQ(Text("PriceTotal/@Currency"), "");
  // Without an aggregator the popup fails instead of showing a total of nothing.
  xqel::RegisterServiceEntry("QEL3DatGetPriceV2", nullptr);
  std::string text;
  // Called directly and not through Page, because Page would fail the test on the very error that
  // is expected here.
  RunServiceByName("QEL3WebPriceListV1", Request({{"PartNoList", "1530101"}}, "ENGB"), text);
  TxQELApplicationConnection failed;
  failed.TakeAnswer(text);
  EXPECT_TRUE(failed.Get_ErrHas());
}

}  // namespace
