// The add-to-basket page in the local runtime modes, its order dialog, the
// local basket count and the basket builder, on the sample catalog and
// basket databases.
#include <gtest/gtest.h>

#include "catalog/browse/Register.h"
#include "catalog/features/Register.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "shop/online/QEL3WebGetNrPartsInBasket.h"
#include "tests/shop/ShopFixture.h"

namespace xqel::test {
namespace {

// Stroke rows of the catalogue for parts with a variable stroke.
class FakeStrokes : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    TxQELDataSet* target = JStrToPointer(c.XML_Read_ApplicationUnitWStr("DBServiceRequest"));
    if (!target) return;
    target->DefineFields({"PartNo", "UNITID", "VALMAX", "VALMIN", "STEPSIZE", "SAPXUNIT"});
    for (const auto& p : Split(c.XML_Read_ApplicationUnitWStr("PartNoList"), ","))
      target->AppendRow({Variant(p), Variant("MM"), Variant("500"), Variant("10"), Variant("0.5"), Variant("HUB_MM")});
    target->SetActive(true);
  }
};
void FakeStrokesEntry(const std::string& request, std::string& answer) {
  XML_Execute_System<FakeStrokes>("QEL3DBCadenasV1", request, answer);
}

// A basket store that names a basket but keeps nothing.
class ForgetfulStore : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::string command = c.XML_Read_ApplicationUnitWStr("WantedOperation");
    if (command == "ActualShopGetShopID") c.XML_Write_ApplicationUnitWStr("ActualShopID", "T1");
    if (command == "ShopGetNumberOfPartNos") c.XML_Write_ApplicationUnitWStr("ShopNumberOfPartNos", "0");
  }
};
void ForgetfulStoreEntry(const std::string& request, std::string& answer) {
  XML_Execute_System<ForgetfulStore>("QEL3DatShopV1", request, answer);
}

// A basket page whose answer holds the positions as a data packet.
int& BasketRows() {
  static int n = 0;
  return n;
}
class FakeBasketPage : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    c.XML_Write_ApplicationTagStart("xQELDocument");
    c.XML_Write_ApplicationTagStart("xQELDataset", true);
    c.XML_Write_ApplicationAttribute("Name", BasketRows() < 0 ? "partnos" : "PartNos");
    c.XML_Write_ApplicationTagStart("DATAPACKET");
    c.XML_Write_ApplicationTagStart("ROWDATA");
    for (int i = 0; i < BasketRows(); ++i) {
      c.XML_Write_ApplicationTagStart("ROW", true);
      c.XML_Write_ApplicationAttribute("PartNo", std::to_string(i));
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }
};
void FakeBasketPageEntry(const std::string& request, std::string& answer) {
  XML_Execute_System<FakeBasketPage>("QEL3WebShopV1", request, answer);
}

class LocalBasket : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    RegisterCatalogBrowseServices();
    RegisterCatalogFeatureServices();
    RegisterServiceEntry("QEL3DBCadenasV1", &FakeStrokesEntry);
    session = Login("Anna", "anna");
    ASSERT_FALSE(session.empty());
  }
  // Positions of the session's current basket: part number -> column.
  std::map<std::string, std::string> Column(const std::string& column) {
    std::map<std::string, std::string> out;
    std::string shopId = Shop(session, "ActualShopGetShopID").Unit("ActualShopID");
    auto& rows = direct.Open("SELECT PARTNO_, " + column + " AS V FROM U_WEBSHOP WHERE SHOPID_ = :p1", {shopId});
    for (rows.First(); !rows.Eof(); rows.Next())
      out[rows.FieldByName("PARTNO_").AsString()] = rows.FieldByName("V").AsString();
    return out;
  }
  std::string session;
  TxQELDataSetDirect direct{&baskets};
};

TEST_F(LocalBasket, OfflineAddsEveryPositionToTheCurrentBasket) {
  ShopAnswer a = Call("QEL3WebAddToBasket", session,
                      {{"PartNoList", "1530101;3710101"}, {"AmountList", "2;20"}, {"StrokeList", "50;abc"},
                       {"CADInfoList", "x%3D1;y%3D2"}, {"MsgBoxId", "m1"}});
  ASSERT_FALSE(a.Error()) << a.c->InputText();
  EXPECT_EQ(a.Unit("Result"), "~ProductWereAddedToTheBasket");
  EXPECT_FALSE(a.c->XML_Read_ApplicationUnitExists("Items"));
  EXPECT_EQ(a.Unit("MsgBoxId"), "m1");
  EXPECT_EQ(a.Unit("rmq"), "false");
  auto quantities = Column("QUANTITY_");
  ASSERT_EQ(quantities.size(), 2u);
  // A stroke that reads as a number leaves the configuration info out.
  auto cadInfo = Column("CADINFO_");
  EXPECT_EQ(cadInfo["1530101"], "");
  EXPECT_EQ(cadInfo["3710101"], "y=2");
  // The translations follow the result, in their order.
  auto texts = a.c->XML_Read_ApplicationDOMNodes("XMLString");
  ASSERT_EQ(texts.size(), 15u);
  EXPECT_EQ(texts[0].Attr("Name"), "~ErrorBasket");
  EXPECT_EQ(texts[1].Attr("Name"), "~ErrorBasketUnknown");
  EXPECT_EQ(texts[2].Attr("Name"), "~ErrorBasketUnreadable");
  EXPECT_EQ(texts[10].Attr("Name"), "~ShopImport_OrvexS7B");
  EXPECT_EQ(texts[11].Attr("Name"), "~ErrorBasketRedirects");
  EXPECT_EQ(texts[14].Attr("Name"), "~ErrorBasketBrokenOff");
}

TEST_F(LocalBasket, CustomerNumbersAndCheckedStrokesMakeTheirPositions) {
  ShopAnswer a = Call("QEL3WebAddToBasket", session,
                      {{"CustNo", "ANNA-ZYL-8"}, {"PartNo", "1550201"}, {"IDCODE1List", ";NZT-40-200"},
                       {"StrokeList", "50;50"}, {"CheckXStroke", "1"}});
  EXPECT_EQ(a.Unit("Result"), "~ProductWereAddedToTheBasket") << a.c->InputText();
  auto strokes = Column("XITEM_");
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes.count("1530101"), 1u);
  // The catalogue's strokes of the type codes replace the ones asked for:
  // these types have no stroke field, so there are none.
  EXPECT_EQ(strokes["1550201"], "");
  EXPECT_EQ(strokes["1530101"], "");
}

TEST_F(LocalBasket, ASinglePartGoesToTheRecommendationAppUnlessTheDialogIsForced) {
  ShopAnswer app = Call("QEL3WebAddToBasket", session, {{"PartNo", "1530101"}, {"showAddToBasketDialog", "true"}});
  EXPECT_EQ(app.c->Get_xQELHTMLTransformer(), "QEL3WebGWTAppV2/xQEL.sxt");
  EXPECT_FALSE(app.c->XML_Read_ApplicationUnitExists("Result"));
  ShopAnswer two =
      Call("QEL3WebAddToBasket", session, {{"PartNoList", "1530101;3710101"}, {"showAddToBasketDialog", "true"}});
  EXPECT_EQ(two.Unit("Result"), "~ProductWereAddedToTheBasket");
  EXPECT_TRUE(Column("QUANTITY_").size() == 2u);
}

TEST_F(LocalBasket, ABasketThatKeepsNothingIsReportedAsAnError) {
  RegisterServiceEntry("QEL3DatShopV1", &ForgetfulStoreEntry);
  ShopAnswer a = Call("QEL3WebAddToBasket", session, {{"PartNo", "1530101"}});
  EXPECT_EQ(a.Unit("Result"), "~ErrorBasket");
}

TEST_F(LocalBasket, OrderDialogGivesThePartTextsListsAndSeparators) {
  ShopAnswer a = Call("QEL3WebAddToBasket", session,
                      {{"PartNo", "3710101"}, {"showAddToBasketDialog", "true"}, {"forceNoRecommendedAcc", "X"},
                       {"CADInfo", "a%26amp%3Bb"}});
  ASSERT_FALSE(a.Error()) << a.c->InputText();
  EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebAddToBasket\\xQELOrderDialog.sxt");
  auto parts = a.c->XML_Read_ApplicationDOMNodes("Part");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_TRUE(parts[0].HasAttr("ConfType"));
  EXPECT_FALSE(parts[0].HasAttr("XItemMin"));
  EXPECT_EQ(parts[0].Attr("PartNo"), "3710101");
  EXPECT_EQ(parts[0].Attr("PackingUnit"), "10");
  // No amount: the packing unit is offered.
  EXPECT_EQ(parts[0].Attr("DefaultAmmount"), "10");
  std::map<std::string, std::string> lists;
  for (const auto& l : a.c->XML_Read_ApplicationDOMNodes("Lists")) lists[l.Attr("Name")] = l.Attr("Value");
  EXPECT_EQ(lists["PartNoList"], "3710101;");
  EXPECT_EQ(lists["AmountList"], "");
  EXPECT_EQ(lists["CADInfoList"], "a&b;");
  EXPECT_EQ(a.Unit("UserRole"), "");
  EXPECT_TRUE(a.c->XML_Read_ApplicationUnitExists("sysDecimalSeparator"));
  EXPECT_EQ(a.c->XML_Read_ApplicationDOMNodes("XMLString").size(), 15u);
}

TEST_F(LocalBasket, OrderDialogOffersTheStrokeOfAPartWithAVariableStroke) {
  SetAnnaProfile("sysDecimalSeparator", ",");
  ShopAnswer a = Call("QEL3WebAddToBasket", session,
                      {{"PartNo", "1550201"}, {"Amount", "3"}, {"showAddToBasketDialog", "true"},
                       {"forceNoRecommendedAcc", "X"}});
  auto parts = a.c->XML_Read_ApplicationDOMNodes("Part");
  ASSERT_EQ(parts.size(), 1u) << a.c->InputText();
  EXPECT_FALSE(parts[0].HasAttr("ConfType"));
  EXPECT_TRUE(parts[0].HasAttr("XItemMin"));
  EXPECT_EQ(parts[0].Attr("PartConfType"), "xHUB");
  EXPECT_EQ(parts[0].Attr("DefaultXStroke"), JStringReplaceW(parts[0].Attr("XItemMin"), ".", ","));
  EXPECT_EQ(parts[0].Attr("DefaultAmmount"), "3");

  // A range that starts at a fraction keeps its point: with no mark of the user's, the language's.
  Execute(catalog, "UPDATE X_PARTNOVALUES SET VALMIN_='2.5' WHERE PARTNO_='1550201'");
  Execute(kernelDb, "DELETE FROM U_PROFILE WHERE PROFILEID_=11 AND APROFILEKEY_='sysDecimalSeparator'");
  for (const auto& [language, offered] : {std::pair<std::string, std::string>{"ENGB", "2.5"}, {"DE", "2,5"}}) {
    language_ = language;
    ShopAnswer d = Call("QEL3WebAddToBasket", session,
                        {{"PartNo", "1550201"}, {"showAddToBasketDialog", "true"}, {"forceNoRecommendedAcc", "X"}});
    auto part = d.c->XML_Read_ApplicationDOMNode("Part");
    ASSERT_TRUE(part) << d.c->InputText();
    EXPECT_EQ(part.Attr("DefaultXStroke"), offered) << language;
  }
}

TEST_F(LocalBasket, LocalCountCountsThePartNosRows) {
  RegisterServiceEntry("QEL3WebShopV1", &FakeBasketPageEntry);
  for (const auto& [rows, want] : std::vector<std::pair<int, std::string>>{{3, "3"}, {0, "0"}, {-1, "?"}}) {
    BasketRows() = rows;
    EXPECT_EQ(Call("QEL3WebGetNrPartsInBasket", session, {}).Unit("Number"), want) << rows;
  }
}

TEST_F(LocalBasket, BuilderAnswersSortedPositionsAndStrokeLimits) {
  ShopAnswer a = Call("QEL3DatShopLightV1", session,
                      {{"PartNoList", "3710101~*~abc~*~1550201~*~1530101"}, {"AmountList", "2~*~5~*~25"},
                       {"ListSeparator", "~*~"}});
  ASSERT_FALSE(a.Error()) << a.c->InputText();
  auto items = a.c->XML_Read_ApplicationDOMNodes("xQELDocument/BASKETPOSITION/item");
  ASSERT_EQ(items.size(), 3u) << a.c->InputText();
  auto value = [](const xqel::xml::Node& item, const char* name) { return item.Child(name).Attr("Value"); };
  EXPECT_EQ(value(items[0], "MATNR"), "1530101");
  EXPECT_EQ(value(items[0], "MENGE_D"), "1.000");
  EXPECT_EQ(value(items[1], "MATNR"), "1550201");
  EXPECT_EQ(value(items[1], "MENGE_D"), "25.000");
  EXPECT_EQ(value(items[1], "CONFIGTYPE"), "S");
  EXPECT_EQ(value(items[1], "CONFIGTYPESAP"), "H");
  EXPECT_EQ(value(items[2], "MATNR"), "3710101");
  EXPECT_EQ(value(items[2], "MENGE_D"), "2.000");
  EXPECT_EQ(value(items[2], "XQELDETAIL_DISP"), "1");
  std::vector<std::string> order;
  for (auto n = items[0].FirstChildElement(); n; n = n.NextSiblingElement()) order.push_back(n.Name());
  EXPECT_EQ(order, (std::vector<std::string>{"MATNR", "SHORT_TEXT", "MENGE_D", "MEINH_ISO", "XQELCAD_DISP",
                                             "CONFIGTYPE", "CONFIGTYPESAP", "SAPXUNIT", "XQELDETAIL_DISP"}));
  auto cfgs = a.c->XML_Read_ApplicationDOMNodes("xQELDocument/BASKET_CFGS/item");
  ASSERT_EQ(cfgs.size(), 1u);
  EXPECT_EQ(value(cfgs[0], "MATNR"), "1550201");
  EXPECT_EQ(value(cfgs[0], "VLQ_MINHUB"), "10");
  EXPECT_EQ(value(cfgs[0], "VLQ_STEPSIZEHUB"), "0.5");

  ShopAnswer empty = Call("QEL3DatShopLightV1", session, {{"PartNoList", ""}});
  EXPECT_TRUE(empty.c->XML_Read_ApplicationDOMNode("xQELDocument/BASKETPOSITION"));
  EXPECT_TRUE(empty.c->XML_Read_ApplicationDOMNode("xQELDocument/BASKET_CFGS"));
  EXPECT_TRUE(empty.c->XML_Read_ApplicationDOMNodes("xQELDocument/BASKETPOSITION/item").empty());
}

}  // namespace
}  // namespace xqel::test
