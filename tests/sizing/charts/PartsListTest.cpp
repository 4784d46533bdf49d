// The parts list page on the sample catalog: its rows in the list's order
// with types, designations and themes, the sizing state handed back, the
// price request of a shop user, and the list as a PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "catalog/browse/Register.h"
#include "framework/Document.h"
#include "framework/PrintFolder.h"
#include "framework/Transformer.h"
#include "pages/print/Register.h"
#include "tests/print/PdfTools.h"
#include "tests/sizing/SizingFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

// A configured cylinder (postfix A, 50 mm), a throttle the catalogue does
// not list, the same fitting at both ends of tube 2, and a fitting that is
// both a variable-stroke and a configurator part.
Units Sizing() {
  return {{"CylPartNo", "1530105;A;50"}, {"FlowValvePartNo", "2639999"}, {"Tube2FittingR", "3710111"},
          {"Tube2PartNo", "3820102"},    {"Tube2FittingL", "3710111"},   {"ValvePartNo", "2610102"},
          {"Tube1PartNo", "3820102"},    {"Tube1FittingL", "3710103"},   {"Stroke_In", "0.1"},
          {"Pressure_In", "600000"},     {"WebCylinderType", "Double"},  {"FCValveSetting", "40"},
          {"MessageBoxId", "m1"},        {"FullScreenId", "f1"},         {"Environment", "env"},
          {"ImpactRadius", "0.02"},      {"TubeLength1", "2.5"},         {"Force3_X", "12"},
          {"Force3_LZ", "0.05"}};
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
  std::map<std::string, std::string> themes, units;
  for (const auto& row : a.XML_Read_ApplicationDOMNodes("PartsListRow")) {
    numbers.push_back(row.Attr("PartNo"));
    types.push_back(row.Attr("Type"));
    themes[row.Attr("PartNo")] = row.Attr("Theme");
    units[row.Attr("PartNo")] = row.Attr("PackingUnit") + " " + row.Attr("QuantityUnit");
    EXPECT_FALSE(row.Attr("Designation").empty()) << row.Attr("PartNo");
  }
  // The add forms start at the packing unit and name the quantity unit.
  EXPECT_EQ(units["3710111"], "10 pc");
  EXPECT_EQ(units["3820102"], "50 m");
  EXPECT_EQ(units["1530105"], "1 pc");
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
  // Every input comes back: the guide loads and tube 2's second fitting.
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("SysPar/Force3_X").Attr("Value"), "12");
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("SysPar/Force3_LZ").Attr("Value"), "0.05");
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("SelectedComponents/Tube2FittingR").Attr("Value"), "3710111");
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
  for (const char* kept : {"name=\"Force3_X\" value=\"12\"", "name=\"Tube2FittingR\" value=\"3710111\""})
    EXPECT_NE(html.find(kept), std::string::npos) << kept;
}

// The components of a sized drive as its result page hands them on: every
// one is listed, in the list's order, each tube with its length.
TEST_F(PartsList, ListsEveryComponentOfASizedDriveWithTheTubeLengths) {
  struct Case {
    const char* name;
    Units units;
    std::vector<std::pair<std::string, std::string>> rows;  // part number, length
  } cases[] = {
      {"double-acting, one tube part for both lines",
       {{"WebCylinderType", "Double"}, {"CylPartNo", "1570101"}, {"ValvePartNo", "2610101"},
        {"FlowValvePartNo", "2630101"}, {"SilencerPartNo", "2640101"}, {"AbsorberPartNo", ""},
        {"Tube1PartNo", "3820101"}, {"Tube1FittingL", ""}, {"Tube1FittingR", ""}, {"Tube2PartNo", "3820101"},
        {"Tube2FittingL", ""}, {"Tube2FittingR", "3710101"}, {"Stroke_In", "0.2"}, {"TubeLength1", "1.5"},
        {"TubeLength2", "1"}},
       {{"1570101", ""},
        {"2630101", ""},
        {"3710101", ""},
        {"3820101", "1"},
        {"2610101", ""},
        {"2640101", ""},
        {"3820101", "1.5"}}},
      {"double-acting, a cylinder without a row in the priority list",
       {{"WebCylinderType", "Double"}, {"CylPartNo", "1540104"}, {"ValvePartNo", "2610102"},
        {"FlowValvePartNo", "2630102"}, {"SilencerPartNo", "2640102"}, {"Tube1PartNo", "3820102"},
        {"Tube2PartNo", "3820102"}, {"Tube2FittingR", "3710111"}, {"Stroke_In", "0.04"}, {"TubeLength1", "1"},
        {"TubeLength2", "2"}},
       {{"1540104", ""},
        {"2630102", ""},
        {"3710111", ""},
        {"3820102", "2"},
        {"2610102", ""},
        {"2640102", ""},
        {"3820102", "1"}}},
      {"single-acting, pushing",
       {{"WebCylinderType", "Single"}, {"CylPartNo", "1540101"}, {"ValvePartNo", "2610201"},
        {"FlowValvePartNo", "2630101"}, {"SilencerPartNo", "2640101"}, {"Tube1PartNo", "3820101"},
        {"Tube2PartNo", "3820101"}, {"Tube2FittingR", "3710101"}, {"Stroke_In", "0.01"}, {"TubeLength1", "1"},
        {"TubeLength2", "0.5"}, {"Drueckend", "True"}},
       {{"1540101", ""},
        {"2630101", ""},
        {"3710101", ""},
        {"3820101", "0.5"},
        {"2610201", ""},
        {"2640101", ""},
        {"3820101", "1"}}},
      {"lengths typed in feet come in the figures the page shows",
       {{"WebCylinderType", "Double"}, {"CylPartNo", "1570101"}, {"ValvePartNo", "2610101"},
        {"Tube1PartNo", "3820101"}, {"Tube2PartNo", "3820101"}, {"Stroke_In", "0.2"},
        {"TubeLength1", "3.0480000960000003"}, {"TubeLength2", "1.000000032"}},
       {{"1570101", ""}, {"3820101", "1"}, {"2610101", ""}, {"3820101", "3.048"}}},
      {"guided, a separate absorber and the food-grade supply line",
       {{"WebCylinderType", "Guide"}, {"CylPartNo", "1570801"}, {"ValvePartNo", "2611107"},
        {"FlowValvePartNo", "2630104"}, {"SilencerPartNo", "2640105"}, {"AbsorberPartNo", "5930112"},
        {"Tube1PartNo", "3820203"}, {"Tube1FittingL", "3720120"}, {"Tube1FittingR", "3720121"},
        {"Tube2PartNo", "3820102"}, {"Tube2FittingL", "3710111"}, {"Tube2FittingR", "3710111"},
        {"Stroke_In", "0.2"}, {"TubeLength1", "3"}, {"TubeLength2", "0.5"}, {"ImpactPosition", "0.15"}},
       {{"1570801", ""},
        {"5930112", ""},
        {"2630104", ""},
        {"3710111", ""},
        {"3820102", "0.5"},
        {"3710111", ""},
        {"2611107", ""},
        {"2640105", ""},
        {"3720121", ""},
        {"3820203", "3"},
        {"3720120", ""}}},
  };
  for (const auto& c : cases) {
    for (const char* language : {"ENGB", "DE"}) {
      TxQELApplicationConnection a;
      Call("DVWebPartsList", Request(c.units, language), a);
      ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
      std::vector<std::pair<std::string, std::string>> rows;
      for (const auto& row : a.XML_Read_ApplicationDOMNodes("PartsListRow")) {
        rows.emplace_back(row.Attr("PartNo"), row.Attr("Length"));
        EXPECT_FALSE(row.Attr("Type").empty()) << c.name << " " << row.Attr("PartNo");
        EXPECT_FALSE(row.Attr("Designation").empty()) << c.name << " " << language << " " << row.Attr("PartNo");
      }
      EXPECT_EQ(rows, c.rows) << c.name << " " << language;
    }
  }
  // A priority list is an order of the catalogue, not a choice of parts: a
  // session's list that holds none of them still lists every component.
  KernelProfile()["sysPartNoPriorityID"] = "9";
  for (const auto& c : cases) {
    TxQELApplicationConnection a;
    Call("DVWebPartsList", Request(c.units, "ENGB"), a);
    EXPECT_EQ(a.XML_Read_ApplicationDOMNodes("PartsListRow").size(), c.rows.size()) << c.name;
  }
  KernelProfile().erase("sysPartNoPriorityID");
  // The page says which tube is which long.
  TxQELApplicationConnection a;
  Call("DVWebPartsList", Request(cases[0].units, "DE"), a);
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "DVWebPartsList/xQEL.sxt";
  // Rendered without the front end, which adds the texts the template lists: their keys stand.
  const std::string html = page.XMLTransformed(a.InputText());
  EXPECT_NE(html.find("~Length: 1,5 m"), std::string::npos) << html;
  EXPECT_NE(html.find("~Length: 1 m"), std::string::npos);
  EXPECT_NE(html.find("Schalldämpfer, Gewinde M5"), std::string::npos);
}

// Whatever the sizing chooses, the catalogue names it in both languages, in
// the list the parts list page asks for.
TEST_F(PartsList, TheCatalogueNamesEveryPartOfTheSizingTables) {
  TxQELCustomDataSet parts;
  xqel::Query(Catalog(),
              "SELECT PARTNO_ FROM DV_DRIVES UNION SELECT PARTNO_ FROM DV_DRIVESCONFIG UNION SELECT PARTNO_ FROM "
              "DV_DRIVESROTARY UNION SELECT PARTNO_ FROM DV_VALVE UNION SELECT PARTNO_ FROM DV_FLOWCONTROLVALVE UNION "
              "SELECT PARTNO_ FROM DV_SILENCER UNION SELECT PARTNO_ FROM DV_TUBE UNION SELECT FLFITPARTNO_ FROM "
              "DV_TUBEF UNION SELECT FLFITPARTNO_ FROM DV_TUBEM UNION SELECT PARTNO_ FROM DV_SHOCKABSORBER",
              {}, parts);
  std::set<std::string> wanted;
  for (parts.First(); !parts.Eof(); parts.Next())
    wanted.insert(parts.Field(0).AsString());
  ASSERT_GT(wanted.size(), 100u);
  for (const char* language : {"ENGB", "DE"}) {
    std::string list;
    for (const auto& p : wanted) list += p + ";";
    TxQELApplicationConnection a;
    Call("QEL3DBPartStringsV1", Request({{"PartNoList", list}, {"PartStringBoost", "X"}}, language), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    std::set<std::string> named;
    for (const auto& row : Rows(a))
      if (!row.at("Designation").empty()) named.insert(row.at("PartNo"));
    std::vector<std::string> missing;
    std::set_difference(wanted.begin(), wanted.end(), named.begin(), named.end(), std::back_inserter(missing));
    EXPECT_TRUE(missing.empty()) << language << ": " << xqel::Join(missing, ";");
  }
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

// The cylinder row says what identifies the sized cylinder in the basket:
// its type code when the sizing built it, its stroke when the catalogue
// sells it by length; its add form sends both on. No other row does.
TEST_F(PartsList, TheCylinderRowCarriesItsTypeCodeAndStrokeToTheBasket) {
  const struct {
    const char *entry, *stroke, *id1, *xItem;
  } cases[] = {
      {"1530105;A;50", "0.05", "RZ-20-50-A", ""},        // configured
      {"1550201;P;250", "0.25", "NZT-40-250-P", "250"},  // configured, sold by length
      {"1550201", "0.2996", "", "300"},                  // sold by length: the stroke in whole mm
      {"1530105", "0.1", "", ""},                        // as the catalogue sells it
  };
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "DVWebPartsList/xQEL.sxt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    TxQELApplicationConnection& a = Page({{"WebCylinderType", "Double"}, {"CylPartNo", c.entry},
                                          {"Stroke_In", c.stroke}, {"Tube1FittingL", "3710103"},
                                          {"ValvePartNo", "2610102"}});
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    const auto rows = a.XML_Read_ApplicationDOMNodes("PartsListRow");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Attr("ID1"), c.id1);
    EXPECT_EQ(rows[0].Attr("XItem"), c.xItem);
    for (std::size_t i = 1; i < rows.size(); ++i)
      EXPECT_FALSE(rows[i].HasAttr("ID1") || rows[i].HasAttr("XItem")) << rows[i].Attr("PartNo");

    const std::string html = page.XMLTransformed(a.InputText());
    const std::string partNo = rows[0].Attr("PartNo");
    const std::size_t form = html.find("name=\"DataPartNo_1\" value=\"" + partNo + "\"");
    ASSERT_NE(form, std::string::npos) << html;
    const std::string fields = html.substr(form, html.find("</form>", form) - form);
    EXPECT_NE(fields.find("name=\"DataID1_1\" value=\"" + std::string(c.id1) + "\""), std::string::npos) << fields;
    EXPECT_NE(fields.find("name=\"DataXITEM_1\" value=\"" + std::string(c.xItem) + "\""), std::string::npos)
        << fields;
    // The configured type code is the position's type code too.
    EXPECT_EQ(fields.find("name=\"DataType_1\" value=\"" + std::string(c.id1) + "\"") != std::string::npos,
              *c.id1 != 0)
        << fields;
    // The fitting of a chosen length is still added from its part page.
    EXPECT_EQ(html.find("name=\"DataPartNo_1\" value=\"3710103\""), std::string::npos);
  }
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
  EXPECT_EQ(price.Attr("PartNoList"), "1530105;2639999;3710111;3820102;3710111;2610102;3820102;3710103;");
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
                               "MV52-G18-24DC", "3710103", "2.5"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
  EXPECT_EQ(text.find("2639999"), std::string::npos);
  // In German the tube's length takes the German decimal mark.
  TxQELApplicationConnection de;
  Call("DVWebPartsList", Request(units, "DE"), de);
  ASSERT_FALSE(de.Get_ErrHas()) << de.Get_Err().Text;
  const std::string german = PdfText(xQELPrintFilePath(de.XML_Read_ApplicationUnitWStr("PDF")));
  EXPECT_NE(german.find("2,5m"), std::string::npos) << german;
  EXPECT_EQ(german.find("2.5m"), std::string::npos) << german;
}

// The drive takes the absorber as often as its count says: the list offers
// that many to the basket in one row, prints and prices each of them, and
// hands the count back to the sizing pages.
TEST_F(PartsList, TheAbsorberIsListedAsOftenAsTheDriveTakesIt) {
  KernelProfile()["shpAllowCadButton"] = "1";
  KernelProfile()["shpAllowPriceRequest"] = "1";
  RegisterPrintPageServices();
  const Units drive = {{"WebCylinderType", "Double"}, {"CylPartNo", "1570403"}, {"AbsorberPartNo", "5930101"},
                       {"ValvePartNo", "2610102"},    {"Stroke_In", "0.3"}};
  struct Case {
    const char* count;  // as the case carries it; null: not at all
    int pieces;
  };
  const Case cases[] = {{nullptr, 1}, {"0", 1}, {"1", 1}, {"2", 2}, {"3", 2}, {"two", 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.count ? k.count : "no count");
    const Units units = k.count ? With(drive, {{"AbsorberCount", k.count}}) : drive;
    TxQELApplicationConnection& a = Page(units);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    std::vector<std::string> rows;
    std::string quantity;
    for (const auto& row : a.XML_Read_ApplicationDOMNodes("PartsListRow")) {
      rows.push_back(row.Attr("PartNo"));
      if (row.Attr("PartNo") == "5930101") quantity = row.Attr("Quantity");
    }
    // One row, so that one add to the basket takes all of them.
    EXPECT_EQ(rows, (std::vector<std::string>{"1570403", "5930101", "2610102"}));
    EXPECT_EQ(quantity, k.pieces > 1 ? std::to_string(k.pieces) : "");
    const xml::Node price = a.XML_Read_ApplicationDOMNode("PriceRequest");
    ASSERT_TRUE(price);
    EXPECT_EQ(price.Attr("PartNoList"), k.pieces > 1 ? "1570403;5930101;5930101;2610102;" : "1570403;5930101;2610102;");
    // The count goes back as it came.
    EXPECT_EQ(a.XML_Read_Text("SelectedComponents/AbsorberCount/@Value"), k.count ? k.count : "");

    TxQELSimpleXMLTransformer page;
    page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
    page.SimpleTemplateFileName = "DVWebPartsList/xQEL.sxt";
    const std::string html = page.XMLTransformed(a.InputText());
    const std::string field = "id=\"atb-qty-5930101\" name=\"DataQuantity_1\" type=\"number\" value=\"";
    const std::size_t at = html.find(field);
    ASSERT_NE(at, std::string::npos) << html;
    EXPECT_EQ(html.substr(at + field.size(), 2), std::to_string(k.pieces) + "\"");
    EXPECT_EQ(html.find("<span class=\"part-pieces\"> x 2</span>") != std::string::npos, k.pieces == 2);
    if (k.count) {
      EXPECT_NE(html.find(std::string("name=\"AbsorberCount\" value=\"") + k.count + "\""), std::string::npos);
    }

    if (!PopplerAvailable()) continue;
    TxQELApplicationConnection& pdf = Page(With(units, {{"Print", "Do"}}));
    ASSERT_FALSE(pdf.Get_ErrHas()) << pdf.Get_Err().Text;
    const std::string text = PdfText(xQELPrintFilePath(pdf.XML_Read_ApplicationUnitWStr("PDF")));
    int printed = 0;
    for (std::size_t p = text.find("5930101"); p != std::string::npos; p = text.find("5930101", p + 1)) ++printed;
    EXPECT_EQ(printed, k.pieces) << text;
  }
}

// A fitting or a tube a drive takes twice is listed twice: every element of
// the page keeps an id of its own, so that each quantity field has its label.
TEST_F(PartsList, APartListedTwiceKeepsItsFieldsIdsAndLabelsApart) {
  const Units drive = {{"WebCylinderType", "Guide"}, {"CylPartNo", "1570801"},     {"ValvePartNo", "2611107"},
                       {"FlowValvePartNo", "2630104"}, {"SilencerPartNo", "2640105"}, {"Tube1PartNo", "3820203"},
                       {"Tube1FittingL", "3720120"},  {"Tube1FittingR", "3720121"},  {"Tube2PartNo", "3820102"},
                       {"Tube2FittingL", "3710111"},  {"Tube2FittingR", "3710111"},  {"Stroke_In", "0.2"},
                       {"TubeLength1", "3"},           {"TubeLength2", "0.5"}};
  TxQELApplicationConnection& a = Page(drive);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "DVWebPartsList/xQEL.sxt";
  const std::string html = page.XMLTransformed(a.InputText());
  std::map<std::string, int> ids;
  const Regex id("\\bid=\"([^\"]+)\"");
  for (const auto& m : RegexSearchAll(html, id)) ++ids[m[1]];
  for (const auto& [name, count] : ids) EXPECT_EQ(count, 1) << name;
  int fields = 0;
  const Regex quantity("<input class=\"atb-quantity\" id=\"([^\"]+)\"");
  for (const auto& m : RegexSearchAll(html, quantity)) {
    EXPECT_NE(html.find("for=\"" + m[1] + "\""), std::string::npos) << m[1];
    ++fields;
  }
  // Every row but the cylinder's, which is added from its part page.
  EXPECT_EQ(fields, 10) << html;
  EXPECT_EQ(ids.count("atb-qty-3710111"), 1u);
}

}  // namespace
}  // namespace xqel::test
