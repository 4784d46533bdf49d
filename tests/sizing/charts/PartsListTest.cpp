// The parts list page on the sample catalog: its rows in the list's order
// with types, designations and themes, the sizing state handed back, the
// price request of a shop user, and the list as a PDF.
#include <gtest/gtest.h>

#include "catalog/browse/Register.h"
#include "framework/Document.h"
#include "framework/PrintFolder.h"
#include "framework/Transformer.h"
#include "pages/print/Register.h"
#include "tests/print/PdfTools.h"
#include "tests/sizing/SizingFixture.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {
namespace {

// A configured cylinder (postfix A, 50 mm), a throttle the catalogue does
// not list, the same fitting at both ends of tube 2, and a fitting that is
// both a variable-stroke and a configurator part.
Units Sizing() {
  return {{"CylPartNo", "1530105;A;50"}, {"FlowValvePartNo", "2630104"}, {"Tube2FittingR", "3710111"},
          {"Tube2PartNo", "3820102"},    {"Tube2FittingL", "3710111"},   {"ValvePartNo", "2610102"},
          {"Tube1PartNo", "3820102"},    {"Tube1FittingL", "3710103"},   {"Stroke_In", "0.1"},
          {"Pressure_In", "600000"},     {"WebCylinderType", "Double"},  {"FCValveSetting", "40"},
          {"MessageBoxId", "m1"},        {"FullScreenId", "f1"},         {"Environment", "env"},
          {"ImpactRadius", "0.02"}};
}

class PartsList : public SizingFixture {
 protected:
  void SetUp() override {
    SizingFixture::SetUp();
    RegisterCatalogBrowseServices();  // QEL3DBPartInfoV1
  }
  TxQELApplicationConnection& Page(const Units& units) {
    answer_ = std::make_unique<TxQELApplicationConnection>();
    Call("DVWebPartsList", Request(units, "ENGB"), *answer_);
    return *answer_;
  }
  std::unique_ptr<TxQELApplicationConnection> answer_;
};

TEST_F(PartsList, RowsInListOrderWithTypesAndThemes) {
  TxQELApplicationConnection& a = Page(Sizing());
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  std::vector<std::string> numbers, types;
  std::map<std::string, std::string> themes;
  for (const auto& row : a.XML_Read_ApplicationDOMNodes("PartsListRow")) {
    numbers.push_back(row.Attr("PartNo"));
    types.push_back(row.Attr("Type"));
    themes[row.Attr("PartNo")] = row.Attr("Theme");
    EXPECT_FALSE(row.Attr("Designation").empty()) << row.Attr("PartNo");
  }
  // The throttle the catalogue does not know is left out; the fitting used
  // twice is listed twice.
  EXPECT_EQ(numbers, (std::vector<std::string>{"1530105", "3710111", "3820102", "3710111", "2610102", "3820102",
                                               "3710103"}));
  EXPECT_EQ(types.at(0), "RZ-20-50-A");  // built from type, postfix and stroke
  EXPECT_EQ(types.at(4), "MV52-G18-24DC");
  EXPECT_EQ(themes["3710103"], "XHUB");
  EXPECT_EQ(themes["2610102"], "");
  EXPECT_TRUE(a.XML_Read_ApplicationDOMNode("xQELDataset[@Name='PartsListPicturesBlob']"));
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("PriceRequest"));  // not a shop user

  // The sizing state goes back unchanged, with the page's own units.
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("SysPar/Pressure_In").Attr("Value"), "600000");
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("SelectedComponents/CylPartNo").Attr("Value"), "1530105;A;50");
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SelectedComponents/Tube2FittingR"));
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SenderServiceName"), "DVWebPartsList");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylinderType"), "Double");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("FCValveSetting"), "40");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ImpactRadius"), "0.02");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Title").rfind("xDimvalo - ", 0), 0u);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ShowBasketLink"), "TRUE");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ShowDeliveryInfo"), "TRUE");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Environment"), "env");
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("XMLString[@Name='~partList']").Attr("Value"), "Parts list");
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("PDF"));

  // Its template: a row per part, the basket actions by theme, the print form.
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "DVWebPartsList/xQEL.sxt";
  const std::string html = page.XMLTransformed(a.InputText());
  EXPECT_NE(html.find("<table class=\"grid parts-list\">"), std::string::npos) << html;
  EXPECT_NE(html.find(">RZ-20-50-A<"), std::string::npos);
  EXPECT_NE(html.find("Choose the length and add to basket"), std::string::npos);
  EXPECT_NE(html.find("name=\"Print\" value=\"Do\""), std::string::npos);
  EXPECT_NE(html.find("name=\"CylPartNo\" value=\"1530105;A;50\""), std::string::npos);
}

TEST_F(PartsList, ReadsTheCaseInsideItsElementsToo) {
  TxQELApplicationConnection r;
  r.Set_xQELSessionID("S1");
  r.Set_xQELLanguage("ENGB");
  r.XML_Write_ApplicationTagStart("SysPar");
  r.XML_Write_ApplicationUnitWStr("Stroke_In", "0.025");
  r.XML_Write_ApplicationTagStop();
  r.XML_Write_ApplicationTagStart("SelectedComponents");
  r.XML_Write_ApplicationUnitWStr("CylPartNo", "1530105;A;");
  r.XML_Write_ApplicationUnitWStr("ValvePartNo", "2610102");
  r.XML_Write_ApplicationTagStop();
  TxQELApplicationConnection a;
  Call("DVWebPartsList", r.XML_Write_AsWideString(), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  const auto rows = a.XML_Read_ApplicationDOMNodes("PartsListRow");
  ASSERT_EQ(rows.size(), 2u);
  // No stroke in the entry: the stroke of SysPar, 25 mm.
  EXPECT_EQ(rows[0].Attr("Type"), "RZ-20-25-A");
  EXPECT_EQ(rows[1].Attr("PartNo"), "2610102");
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("SysPar/Stroke_In").Attr("Value"), "0.025");
}

TEST_F(PartsList, ShopUserGetsThePriceRequestAndSettingsAreUpperCased) {
  KernelProfile()["shpAllowCadButton"] = "1";
  KernelProfile()["shpAllowPriceRequest"] = "1";
  inst_.WriteFile("settings/DVWebPartsList.xml",
                  "<xQELSettings><ShowBasketLink>true</ShowBasketLink><ShowDeliveryInfo>no</ShowDeliveryInfo>"
                  "<AddToBasketWrapperOnlineURL>https://shop.example/add</AddToBasketWrapperOnlineURL>"
                  "</xQELSettings>");
  xqel::SettingsCacheClear();
  TxQELApplicationConnection& a = Page(Sizing());
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  const xml::Node price = a.XML_Read_ApplicationDOMNode("PriceRequest");
  ASSERT_TRUE(price);
  EXPECT_EQ(price.Attr("PartNoList"), "1530105;2630104;3710111;3820102;3710111;2610102;3820102;3710103;");
  EXPECT_EQ(price.Attr("IDCODE1List").rfind("RZ-20-50-A;SG-6-G18;", 0), 0u) << price.Attr("IDCODE1List");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ShowBasketLink"), "TRUE");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ShowDeliveryInfo"), "NO");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("VlqAddToBasketURL"), "https://shop.example/add");
}

TEST_F(PartsList, PrintsTheListAsPdf) {
  if (!PopplerAvailable()) GTEST_SKIP() << "poppler-utils are not installed";
  RegisterPrintPageServices();
  Units units = Sizing();
  units.emplace_back("Print", "Do");
  TxQELApplicationConnection& a = Page(units);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_TRUE(a.XML_Read_ApplicationDOMNodes("PartsListRow").empty());
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SenderServiceName"), "DVWebPartsList");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Print"), "Do");
  const std::string file = xQELPrintFilePath(a.XML_Read_ApplicationUnitWStr("PDF"));
  ASSERT_FALSE(file.empty()) << a.XML_Read_ApplicationUnitWStr("PDF");
  const std::string text = PdfText(file);
  for (const char* expected : {"Partslist", "Type", "Designation", "Partnumber", "RZ-20-50-A", "1530105",
                               "MV52-G18-24DC", "3710103"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
  EXPECT_EQ(text.find("2630104"), std::string::npos);
}

}  // namespace
}  // namespace xqel::test
