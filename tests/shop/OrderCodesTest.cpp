// Whatever code a road into the basket brings with a part that is not
// configurable (a typed ID1 or type, an imported or pasted code, a favourite's
// code, a configuration sent back), the position's order code is the
// catalogue's type with the stroke read; a position whose stroke is missing or
// does not fit is named by its type without a stroke and the reason, in the
// basket and in every document made of it.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/Text.h"
#include "framework/Transformer.h"
#include "framework/WideText.h"
#include "print/pdf/PrintFiles.h"
#include "shop/print/Register.h"
#include "tests/print/PdfTools.h"
#include "tests/shop/OrderFixture.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {
namespace {

constexpr const char* kInvalid = "Incomplete: The stroke is not valid for this part.";
constexpr const char* kMissing = "Incomplete: Please configure the position.";

class OrderCodes : public OrderTest {
 protected:
  void SetUp() override {
    OrderTest::SetUp();
    RegisterCatalogPageServices();
    RegisterShopPrintServices();
    Execute(baskets, "DELETE FROM U_WEBSHOP WHERE SHOPID_=:p1", {std::string(kWerkstatt)});
  }

  // Puts the part into Anna's basket "Werkstatt" on the road named, with the
  // code and stroke given; the quantity tells the position apart.
  void Add(const std::string& road, const std::string& part, const std::string& code, const std::string& stroke,
           const std::string& q) {
    SCOPED_TRACE(road + " " + part + " " + code + " " + stroke);
    auto ok = [](const ShopAnswer& a) { EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text; };
    if (road == "add form") {
      // The basket's add form with a typed type code, as a hand-made post sends it.
      ok(Call("QEL3WebShopV1", session,
              {{"ShopID", kWerkstatt}, {"WantedOperation", "Actualize"}, {"NewParts", "1"}, {"DataPartNo_1", part},
               {"DataQuantity_1", q}, {"DataType_1", code}, {"DataID1_1", code}, {"DataXITEM_1", stroke}}));
    } else if (road == "grid") {
      ok(Shop(session, "AddPartNosSimple",
              {{"AddWithPriceDeliveryInfo", "true"}, {"PartNo", part}, {"Quantity", q}, {"ID1", code},
               {"XItem", stroke}, {"ShopName", "Werkstatt"}, {"ShopNew", "1"}}));
    } else if (road == "import") {
      auto a = Call("QEL3WebShopImportV1", session,
                    {{"ShopID", kWerkstatt}, {"ImpOpt_Type", "1"}, {"ImpOpt1", "ImpOpt1B"},
                     {"ImpOpt1_Source", "\"1\";\"" + part + "\";\"" + q + "\";\"\";\"" + code + "\";\"\";\"" + stroke +
                                            "\";\"\""}});
      EXPECT_TRUE(a.c->XML_Read_ApplicationDOMNode("Import-Ok")) << a.c->InputText();
    } else if (road == "paste") {
      ok(Shop(session, "PastePartNos", {{"ShopID", kWerkstatt}, {"AddWithPriceDeliveryInfo", "-1"}},
              {{"PastePartNos",
                {{"PartNo", part}, {"Quantity", q}, {"QuantityUnit", ""}, {"CustNo", ""}, {"ID1", code}, {"ID2", ""},
                 {"Designation", ""}, {"PricePerUnitList", ""}, {"PricePerUnitUser", ""}, {"PriceTotalList", ""},
                 {"PriceTotalUser", ""}, {"LPK", ""}}}}));
    } else if (road == "add-to-basket page") {
      // The order dialog's OK, a configurator's hand-back and the online add in the local modes.
      auto a = Call("QEL3WebAddToBasket", session,
                    {{"PartNo", part}, {"Amount", q}, {"Stroke", stroke}, {"IDCODE1", code}, {"IDCODE2", "K9"}});
      EXPECT_EQ(a.Unit("Result"), "~ProductWereAddedToTheBasket") << a.c->InputText();
    } else if (road == "favourite") {
      // Anna's own number for the part, kept with its code, added by that number alone.
      const std::string custNo = "ANNA-" + q;
      Execute(parts, "INSERT INTO U_PROKT VALUES (:p1, :p2, :p3, 'K9', '')", {custNo, part, code});
      ok(Call("QEL3WebShopV1", session,
              {{"ShopID", kWerkstatt}, {"WantedOperation", "Actualize"}, {"NewParts", "1"}, {"DataPartNo_1", ""},
               {"DataQuantity_1", q}, {"DataCustNo_1", custNo}}));
    } else if (road == "configuration page") {
      // The configuration (or the direct code) sent back for a position added bare.
      ok(Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {Part(part, q, kWerkstatt)}));
      const std::string pos = Position(q);
      if (!stroke.empty())
        ok(Shop(session, "ActualizeAfterConfigure",
                {{"ShopID", kWerkstatt}, {"InternalPosition", pos}, {"ActualizeType", "X"},
                 {"ActualizeInfo1", stroke}, {"AddWithPriceDeliveryInfo", "true"}}));
      ok(Shop(session, "ActualizeAfterConfigure",
              {{"ShopID", kWerkstatt}, {"InternalPosition", pos}, {"ActualizeType", stroke.empty() ? "C" : "D"},
               {"ActualizeInfo1", code}, {"ActualizeInfo2", "K9"}, {"AddWithPriceDeliveryInfo", "true"}}));
    } else if (road == "changed quantity") {
      // Added on the add form, then its quantity changed on the basket page.
      Add("add form", part, code, stroke, "9" + q);
      ok(Shop(session, "ActualizePositions", {{"ShopID", kWerkstatt}, {"AddWithPriceDeliveryInfo", "true"}},
              {{"PositionToActualize",
                {{"InternalPosition", Position("9" + q)}, {"PartNo", part}, {"Quantity", q}, {"CustNo", ""}}}}));
    } else {
      FAIL() << "no road " << road;
    }
  }
  std::string Position(const std::string& q) {
    return QueryValue(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND QUANTITY_=:p2",
                      {std::string(kWerkstatt), xqel::StrToIntDef(q, 0)})
        .AsString();
  }
  std::string Pdf(const std::string& service, const Units& extra) {
    Units units = OrderFields({{"originator", "Anna Berg"}});
    units.emplace_back("ShopID", kWerkstatt);
    units.insert(units.end(), extra.begin(), extra.end());
    auto a = Call(service, session, units);
    EXPECT_FALSE(a.Error()) << service << ": " << a.c->Get_Err().Text;
    return PdfAvailable() ? NoBlanks(PdfText(xQELPrintFilePath(a.Unit("PDF")))) : std::string();
  }
  static bool PdfAvailable() { return PopplerAvailable(); }
};

// KZ-25 (1540102): 5 to 100 mm in steps of 1, type KZ-25-20-A. NZP-32
// (1550101): a list of strokes, type NZP-32-100-A. NZT-80 (1550202): a
// configurable series, 10 to 800 mm in steps of 5. RZ-8 (1530101): a plain part.
TEST_F(OrderCodes, EveryRoadTakesTheCataloguesCodeAndEveryDocumentNamesIt) {
  struct Case {
    const char* road;
    const char* part;
    const char* code;    // the code brought along
    const char* stroke;  // the stroke given
    const char* expected;
    const char* problem;  // what the documents say of a position without its own code
  };
  const Case cases[] = {
      {"add form", "1540102", "FOO-1-50-B", "50", "KZ-25-50-A", ""},
      {"add form", "1540102", "ZZ-9--Q", "50.0000009", "KZ-25-50-A", ""},
      {"add form", "1540102", "FOO-1-50-B", "50.5", "KZ-25--A", kInvalid},
      {"add form", "1550101", "FOO-1-50-B", "80", "NZP-32-80-A", ""},
      {"add form", "1550101", "FOO-1-50-B", "90", "NZP-32--A", kInvalid},
      {"add form", "1530101", "ZZ-9--Q", "", "RZ-8-25-A", ""},
      {"grid", "1540102", "FOO-1-50-B", "50", "KZ-25-50-A", ""},
      {"grid", "1550101", "FOO-1-50-B", "80", "NZP-32-80-A", ""},
      {"import", "1540102", "FOO-1-50-B", "50", "KZ-25-50-A", ""},
      {"import", "1540102", "KZ-25-999-A", "", "KZ-25--A", kInvalid},
      {"import", "1540102", "KZ-25-60-A", "", "KZ-25-60-A", ""},
      {"import", "1550202", "NZT-80-805-PPV", "", "NZT-80--PPV", kInvalid},
      {"paste", "1540102", "FOO-1-50-B", "", "KZ-25--A", kMissing},
      {"paste", "1540102", "KZ-25-70-A", "", "KZ-25-70-A", ""},
      {"paste", "1550101", "NZP-32-125-A", "", "NZP-32-125-A", ""},
      {"add-to-basket page", "1540102", "FOO-1-50-B", "50", "KZ-25-50-A", ""},
      {"add-to-basket page", "1540102", "KZ-25-999-A", "", "KZ-25--A", kInvalid},
      {"add-to-basket page", "1550101", "FOO-1-50-B", "79.9999999", "NZP-32-80-A", ""},
      {"favourite", "1540102", "FOO-1-50-B", "", "KZ-25--A", kMissing},
      {"favourite", "1540102", "KZ-25-40-A", "", "KZ-25-40-A", ""},
      {"favourite", "1550202", "NZT-80-805-PPV", "", "NZT-80--PPV", kInvalid},
      {"configuration page", "1540102", "FOO-1-50-B", "50", "KZ-25-50-A", ""},
      {"configuration page", "1540102", "KZ-25-999-A", "", "KZ-25--A", kInvalid},
      {"configuration page", "1530101", "ZZ-9--Q", "50", "RZ-8-25-A", ""},
      {"changed quantity", "1540102", "FOO-1-50-B", "50", "KZ-25-50-A", ""},
      {"changed quantity", "1540102", "FOO-1-50-B", "4", "KZ-25--A", kInvalid},
  };
  // Codes no page or document may name: those brought along, and strokes the position has not.
  const char* const never[] = {"FOO-1-50-B", "ZZ-9",         "KZ-25-999-A",   "NZT-80-805-PPV", "NZT-80-320-PPV",
                               "KZ-25-20-A", "NZP-32-100-A", "NZP-32-90-A",   "KZ-25-50.5-A",   "KZ-25-50.000001-A",
                               "KZ-25-4-A",  "RZ-8-50",      "NZP-32-79.9999"};
  std::map<int, const Case*> byQuantity;
  int quantity = 0;
  for (const Case& c : cases) {
    byQuantity[++quantity] = &c;
    Add(c.road, c.part, c.code, c.stroke, std::to_string(quantity));
  }
  // A copy of a position with a code and of one without.
  for (const int q : {1, 3}) {
    ASSERT_FALSE(Shop(session, "ShopCopyPosition", {{"ShopID", kWerkstatt}, {"InternalPosition", Position(std::to_string(q))}})
                     .Error());
  }

  auto page = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
  auto rows = Positions(page);
  ASSERT_EQ(rows.size(), std::size(cases) + 2);
  for (const auto& row : rows) {
    const int q = static_cast<int>(xqel::StrToIntDef(row.at("QUANTITY"), 0));
    ASSERT_EQ(byQuantity.count(q), 1u) << row.at("QUANTITY");
    const Case& c = *byQuantity[q];
    SCOPED_TRACE(std::string(c.road) + " " + c.part + " " + c.code + " " + c.stroke);
    const std::string code = row.at("ID1").empty() ? row.at("TYPE") : row.at("ID1");
    EXPECT_EQ(code, c.expected);
    EXPECT_EQ(row.at("POSITIONCOMPLETE") != "", !*c.problem);
    if (std::string(c.part) != "1550202") {
      EXPECT_EQ(row.at("ID2"), "") << "a second code of a part that is not configurable";
    }
    if (*c.problem) {
      EXPECT_EQ(row.at("POSITIONPROBLEM").rfind(c.problem, 0), 0u) << row.at("POSITIONPROBLEM");
      EXPECT_EQ(row.at("PRICETOTALUSER"), "on request");
    } else {
      EXPECT_NE(row.at("PRICETOTALUSER"), "on request");
    }
  }

  std::map<std::string, std::string> documents;
  TxQELSimpleXMLTransformer html;
  html.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  html.SimpleTemplateFileName = "QEL3WebShopV1/xQEL.sxt";
  documents["basket page"] = html.XMLTransformed(page.c->InputText());
  Units mail = OrderFields({});
  mail.insert(mail.end(), {{"ShopID", kWerkstatt}, {"option", "email"}});
  const std::string body = Call("QEL3WebShopOrderSendV1", session, mail).Unit("MailBody");
  documents["order mail"] = body;
  SetAnnaProfile("shpExportOptions", "NONE SEMICOLON NOHEADER UNICODE");
  SetAnnaProfile("shpExportOptionsFields", "partno;quantity;ID1");
  TFastMemoryStream stream;
  xqel::ScopedHandle handle(&stream);
  Call("QEL3DatShopExportV1", session, {{"BlobInfo", std::string(kWerkstatt) + " Werkstatt"}, {"Stream", handle.Text()}});
  const std::string csv = xqel::Utf16ToUtf8(xqel::LEBytesToUtf16(std::string(stream.View()).substr(2)));
  documents["CSV"] = csv;
  // The mail and the file name a position by its code and say why it has none of its own.
  for (const auto& [q, c] : byQuantity) {
    SCOPED_TRACE(std::string(c->road) + " " + c->part + " " + c->code + " " + c->stroke);
    const std::string named = std::string(c->expected) + (*c->problem ? std::string(" \u2013 ") + c->problem : "");
    EXPECT_NE(body.find(std::to_string(q) + "\tpc\t" + c->part + "\t" + named), std::string::npos) << body;
    EXPECT_NE(csv.find(std::string(c->part) + ";" + std::to_string(q) + ";" + named), std::string::npos) << csv;
  }
  if (PdfAvailable()) {
    documents["basket print"] = Pdf("QEL3WebShopPrintV1", {});
    documents["order as PDF"] = Pdf("QEL3WebShopOrderV1", {{"writePDF", "true"}});
    documents["order report"] = Pdf("QEL3WebShopOrderReportV1", {});
    documents["fax form"] = Pdf("QEL3WebShopOrderSendV1", {{"option", "fax"}, {"writePDF", "true"}});
  }
  // A code broken at a line's dash reads without that dash: codes are compared without theirs, and
  // texts without their line breaks.
  auto bare = [](std::string text) {
    std::erase_if(text, [](char ch) { return ch == ' ' || ch == '-' || ch == '\n' || ch == '\r' || ch == '\f'; });
    return text;
  };
  for (const auto& [name, text] : documents) {
    SCOPED_TRACE(name);
    for (const char* code : never) EXPECT_EQ(bare(text).find(bare(code)), std::string::npos) << code << "\n" << text;
    for (const Case& c : cases) EXPECT_NE(bare(text).find(bare(c.expected)), std::string::npos) << c.expected;
    // (The basket page says why beside the quantity, in its own markup.)
    if (name != "basket page") {
      EXPECT_NE(bare(text).find(bare(std::string(kInvalid) + " (999)")), std::string::npos) << text;
      EXPECT_NE(bare(text).find(bare(kMissing)), std::string::npos) << text;
    }
  }
}

// The configurable fitting 3710103 (type SG-4-G14) on every road, with no
// code, a free code, a whole number and the catalogue's type: a code the
// configuration page takes as complete is complete on every road, also after
// the basket is exported and imported again; without one the position says
// "Please configure this part first." in every document, never priced.
TEST_F(OrderCodes, AConfigurablePartsCodeIsJudgedAlikeOnEveryRoad) {
  constexpr const char* kConfigure = "Incomplete: Please configure this part first.";
  constexpr const char* kOther = "A00000000000000000000000000OTHER";
  Execute(baskets,
          "INSERT INTO U_WEBSHOP_PROPERTIES VALUES (:p1, '00000000000000000000000000000ANNA', 'Other', 0, '20260110', "
          "'093000', 'Ms Anna Berg')",
          {std::string(kOther)});
  ASSERT_FALSE(Shop(session, "ActualShopSetShopID", {{"ShopID", kWerkstatt}}).Error());
  const char* const roads[] = {"add form", "add-to-basket page", "configuration page", "import", "paste"};
  const char* const codes[] = {"", "FOO-99", "77", "SG-4-G14"};
  // The order code each gives: a whole number is the part's stroke (the type has no field for it).
  auto orderCode = [](const std::string& code) { return code.empty() || code == "77" ? "SG-4-G14" : code; };
  std::map<int, std::string> codeOf;
  int quantity = 0;
  for (const char* road : roads)
    for (const char* code : codes) {
      codeOf[++quantity] = code;
      Add(road, "3710103", code, "", std::to_string(quantity * 10));
    }
  // A copy of a position with a code and of one without.
  for (const int q : {10, 20}) {
    ASSERT_FALSE(
        Shop(session, "ShopCopyPosition", {{"ShopID", kWerkstatt}, {"InternalPosition", Position(std::to_string(q))}})
            .Error());
  }
  auto check = [&](const char* basket, const char* what) {
    SCOPED_TRACE(what);
    auto page = Call("QEL3WebShopV1", session, {{"ShopID", basket}});
    auto rows = Positions(page);
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(quantity) + 2);
    for (const auto& row : rows) {
      const int q = static_cast<int>(xqel::StrToIntDef(row.at("QUANTITY"), 0)) / 10;
      const std::string code = codeOf[q];
      SCOPED_TRACE(std::string(roads[(q - 1) / 4]) + " '" + code + "'");
      const bool complete = !code.empty();
      EXPECT_EQ(row.at("POSITIONCOMPLETE") != "", complete);
      EXPECT_EQ(row.at("ID1").empty() ? row.at("TYPE") : row.at("ID1"), orderCode(code));
      EXPECT_EQ(row.at("XITEM"), code == "77" ? "77" : "");
      EXPECT_EQ(row.at("POSITIONPROBLEM"), complete ? "" : kConfigure);
      if (!complete) {
        EXPECT_EQ(row.at("PRICETOTALUSER"), "on request");
      }
    }
  };
  check(kWerkstatt, "the basket");

  // The order mail, the export file and the prints name each position's code and reason.
  Units mail = OrderFields({});
  mail.insert(mail.end(), {{"ShopID", kWerkstatt}, {"option", "email"}});
  const std::string body = Call("QEL3WebShopOrderSendV1", session, mail).Unit("MailBody");
  SetAnnaProfile("shpExportOptions", "QUOTE SEMICOLON WITHHEADER UNICODE");
  TFastMemoryStream stream;
  xqel::ScopedHandle handle(&stream);
  Call("QEL3DatShopExportV1", session, {{"BlobInfo", std::string(kWerkstatt) + " Werkstatt"}, {"Stream", handle.Text()}});
  const std::string csv = xqel::Utf16ToUtf8(xqel::LEBytesToUtf16(std::string(stream.View()).substr(2)));
  for (const auto& [q, code] : codeOf) {
    SCOPED_TRACE(std::string(roads[(q - 1) / 4]) + " '" + code + "'");
    const std::string named = code.empty() ? std::string("SG-4-G14 \u2013 ") + kConfigure : orderCode(code);
    EXPECT_NE(body.find(std::to_string(q * 10) + "\tpc\t3710103\t" + named), std::string::npos) << body;
    EXPECT_NE(csv.find("\"3710103\";\"" + std::to_string(q * 10) + "\""), std::string::npos) << csv;
  }
  EXPECT_NE(csv.find(std::string("\"SG-4-G14 \u2013 ") + kConfigure + "\""), std::string::npos) << csv;
  if (PdfAvailable()) {
    for (const auto& [service, extra] : std::vector<std::pair<std::string, Units>>{
             {"QEL3WebShopPrintV1", {}},
             {"QEL3WebShopOrderV1", {{"writePDF", "true"}}},
             {"QEL3WebShopOrderReportV1", {}},
             {"QEL3WebShopOrderSendV1", {{"option", "fax"}, {"writePDF", "true"}}}}) {
      SCOPED_TRACE(service);
      // The reason's words in their order (a narrow column's lines may read
      // between the lines of the column beside it).
      const std::string text = Pdf(service, extra);
      std::size_t at = 0;
      for (const char* word : {"Incomplete:", "Please", "configure", "this", "part", "first."}) {
        at = text.find(word, at);
        ASSERT_NE(at, std::string::npos) << word << "\n" << text;
      }
    }
  }

  // The export in the maker's standard layout imported again into another
  // basket: the same codes, the same states.
  SetAnnaProfile("shpExportOptionsFields", "Position;PartNo;Quantity;CustNo;ID1;ID2;Stroke");
  TFastMemoryStream standard;
  xqel::ScopedHandle standardHandle(&standard);
  Call("QEL3DatShopExportV1", session,
       {{"BlobInfo", std::string(kWerkstatt) + " Werkstatt"}, {"Stream", standardHandle.Text()}});
  const std::string file = xqel::Utf16ToUtf8(xqel::LEBytesToUtf16(std::string(standard.View()).substr(2)));
  auto imported = Call("QEL3WebShopImportV1", session,
                       {{"ShopID", kOther}, {"ImpOpt_Type", "1"}, {"ImpOpt1", "ImpOpt1B"}, {"ImpOpt1_Source", file}});
  ASSERT_TRUE(imported.c->XML_Read_ApplicationDOMNode("Import-Ok")) << imported.c->InputText() << "\n" << file;
  check(kOther, "the export imported again");
}

// The order dialog of a part with a list of strokes offers that list, as the
// position's configuration page does, never a range of 0.0 to 0.0.
TEST_F(OrderCodes, TheOrderDialogOffersAListOfStrokes) {
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "QEL3WebAddToBasket/xQELOrderDialog.sxt";
  struct Case {
    const char* part;
    const char* stroke;
    const char* field;  // what the stroke's field starts with
  };
  const Case cases[] = {
      {"1550101", "", "<select id=\"order-stroke\" name=\"Stroke\""},
      {"1550101", "125", "<select id=\"order-stroke\" name=\"Stroke\""},
      {"1540102", "", "<input id=\"order-stroke\" name=\"Stroke\" type=\"text\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " " + c.stroke);
    auto a = Call("QEL3WebAddToBasket", session,
                  {{"PartNo", c.part}, {"Stroke", c.stroke}, {"showAddToBasketDialog", "true"},
                   {"forceNoRecommendedAcc", "X"}});
    ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
    const std::string html = page.XMLTransformed(a.c->InputText());
    EXPECT_NE(html.find(c.field), std::string::npos) << html;
    if (std::string(c.part) == "1550101") {
      for (const char* stroke : {"25", "50", "80", "100", "125", "160", "200"})
        EXPECT_NE(html.find(std::string("<option value=\"") + stroke + "\""), std::string::npos) << stroke;
      EXPECT_EQ(html.find("0.0 … 0.0"), std::string::npos);
      EXPECT_EQ(html.find("0,0"), std::string::npos);
      EXPECT_EQ(html.find("selected") != std::string::npos, *c.stroke != 0) << html;
      if (*c.stroke) {
        EXPECT_NE(html.find("<option value=\"125\" selected"), std::string::npos) << html;
      }
    } else {
      EXPECT_NE(html.find("5 … 100 / 1"), std::string::npos) << html;
    }
  }
}

// For a user whose decimal mark is ",", the order dialog shows strokes with
// it: the limits and step of a ranged part, the strokes of a list (whose
// values the form sends in the point form).
TEST_F(OrderCodes, TheOrderDialogShowsStrokesWithTheUsersDecimalMark) {
  SetAnnaProfile("sysDecimalSeparator", ",");
  SetAnnaProfile("sysThousandSeparator", ".");
  TxQELDataConnection catalogue("QEL3Run");
  Execute(catalogue, "UPDATE X_PARTNOVALUES SET VALMIN_='0.5', VALMAX_='100', STEP_='0.1' WHERE PARTNO_='1540102'");
  Execute(catalogue, "UPDATE X_PARTNOVALUES SET STROKE_='12.5;25;50' WHERE PARTNO_='1550101'");
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "QEL3WebAddToBasket/xQELOrderDialog.sxt";
  auto dialog = [&](const char* part) {
    auto a = Call("QEL3WebAddToBasket", session,
                  {{"PartNo", part}, {"showAddToBasketDialog", "true"}, {"forceNoRecommendedAcc", "X"}});
    EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text;
    return page.XMLTransformed(a.c->InputText());
  };
  const std::string ranged = dialog("1540102");
  EXPECT_NE(ranged.find("0,5 … 100 / 0,1"), std::string::npos) << ranged;
  const std::string listed = dialog("1550101");
  EXPECT_NE(listed.find("<option value=\"12.5\">12,5</option>"), std::string::npos) << listed;
  EXPECT_NE(listed.find("<option value=\"25\">25</option>"), std::string::npos) << listed;
}

// A part the catalogue no longer holds (removed by an update after it went
// into the basket) is judged as the basket is read: on the basket page, the
// order page and in the print it is incomplete with its reason and has no
// price, before any click; the total is the other positions'.
TEST_F(OrderCodes, ARemovedPartIsIncompleteWithoutAPriceBeforeAnyClick) {
  ASSERT_FALSE(Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}},
                    {Part("1530101", "2", kWerkstatt), Part("1530102", "1", kWerkstatt)})
                   .Error());
  auto before = Positions(Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}}));
  ASSERT_EQ(before.size(), 2u);
  std::string removedPrice, keptPrice;
  for (const auto& row : before) (row.at("PARTNO") == "1530101" ? removedPrice : keptPrice) = row.at("PRICETOTALUSER");
  ASSERT_NE(removedPrice, "on request");
  ASSERT_FALSE(removedPrice.empty());
  // The update removes the part.
  Execute(TxQELDataConnection("QEL3Run"), "DELETE FROM X_PARTS WHERE PARTNO_='1530101'");
  constexpr const char* kRemoved = "Incomplete: Invalid part number";

  auto page = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
  auto order = Call("QEL3WebShopOrderV1", session, [] {
    Units u = OrderFields({});
    u.emplace_back("ShopID", kWerkstatt);
    return u;
  }());
  ASSERT_FALSE(order.Error()) << order.c->Get_Err().Text;
  std::vector<std::map<std::string, std::string>> orderRows;
  for (const auto& r : order.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ShopList']/DATAPACKET/ROWDATA/ROW")) {
    std::map<std::string, std::string> row;
    for (const auto& [n, v] : r.Attrs()) row[n] = v;
    orderRows.push_back(std::move(row));
  }
  for (const auto& [what, rows] : {std::pair{"basket page", Positions(page)}, std::pair{"order page", orderRows}}) {
    SCOPED_TRACE(what);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
      if (row.at("PARTNO") == "1530101") {
        EXPECT_EQ(row.at("POSITIONVALID"), "");
        EXPECT_EQ(row.at("POSITIONCOMPLETE"), "");
        EXPECT_EQ(row.at("POSITIONPROBLEM"), kRemoved);
        EXPECT_EQ(Trim(row.at("PRICETOTALUSER")), "");
        EXPECT_EQ(Trim(row.at("PRICEPERUNITUSER")), "");
      } else {
        EXPECT_EQ(row.at("POSITIONPROBLEM"), "");
        EXPECT_EQ(row.at("PRICETOTALUSER"), keptPrice);
      }
    }
  }
  // The page says why, the total is the kept position's alone.
  TxQELSimpleXMLTransformer html;
  html.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  html.SimpleTemplateFileName = "QEL3WebShopV1/xQEL.sxt";
  const std::string shown = html.XMLTransformed(page.c->InputText());
  EXPECT_NE(shown.find("Invalid part number"), std::string::npos);
  EXPECT_EQ(shown.find(removedPrice), std::string::npos) << removedPrice;
  EXPECT_EQ(page.Unit("PriceUserTotalTotal"), keptPrice);
  html.SimpleTemplateFileName = "QEL3WebShopOrderV1/xQEL.sxt";
  const std::string orderShown = html.XMLTransformed(order.c->InputText());
  EXPECT_NE(orderShown.find(kRemoved), std::string::npos) << orderShown;
  EXPECT_EQ(orderShown.find(removedPrice), std::string::npos) << removedPrice;
  if (PdfAvailable()) {
    const std::string print = Pdf("QEL3WebShopPrintV1", {});
    EXPECT_NE(print.find(NoBlanks("Invalid part number")), std::string::npos) << print;
    EXPECT_EQ(print.find(NoBlanks(removedPrice)), std::string::npos) << print;
  }
}

// The store's one rule on every road that writes a position, for a quantity
// the packing unit (10) divides and one it does not: the store's flag, the
// page's flag, the reason and the price say the same.
TEST_F(OrderCodes, EveryRoadJudgesAPositionByTheOneRule) {
  constexpr const char* kPacking = "Incomplete: The quantity is no multiple of the packing unit. (packing unit 10)";
  auto ok = [](const ShopAnswer& a) { EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text; };
  auto add = [&](const std::string& part, const std::string& q) {
    ok(Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {Part(part, q, kWerkstatt)}));
  };
  auto configure = [&](const std::string& q, const std::string& kind, const std::string& info) {
    ok(Shop(session, "ActualizeAfterConfigure",
            {{"ShopID", kWerkstatt}, {"InternalPosition", Position(q)}, {"ActualizeType", kind},
             {"ActualizeInfo1", info}, {"AddWithPriceDeliveryInfo", "true"}}));
  };
  const std::map<std::string, std::function<void(const std::string& q)>> roads = {
      {"add", [&](const std::string& q) { add("3710101", q); }},
      {"import",
       [&](const std::string& q) {
         auto a = Call("QEL3WebShopImportV1", session,
                       {{"ShopID", kWerkstatt}, {"ImpOpt_Type", "2"}, {"ImpOpt2_Source", "3710101;" + q}});
         EXPECT_TRUE(a.c->XML_Read_ApplicationDOMNode("Import-Ok")) << a.c->InputText();
       }},
      {"paste",
       [&](const std::string& q) {
         ok(Shop(session, "PastePartNos", {{"ShopID", kWerkstatt}, {"AddWithPriceDeliveryInfo", "-1"}},
                 {{"PastePartNos",
                   {{"PartNo", "3710101"}, {"Quantity", q}, {"QuantityUnit", ""}, {"CustNo", ""}, {"ID1", ""},
                    {"ID2", ""}, {"Designation", ""}, {"PricePerUnitList", ""}, {"PricePerUnitUser", ""},
                    {"PriceTotalList", ""}, {"PriceTotalUser", ""}, {"LPK", ""}}}}));
       }},
      {"quantity change",
       [&](const std::string& q) {
         add("3710101", "9" + q);
         ok(Shop(session, "ActualizePositions", {{"ShopID", kWerkstatt}, {"AddWithPriceDeliveryInfo", "true"}},
                 {{"PositionToActualize",
                   {{"InternalPosition", Position("9" + q)}, {"PartNo", "3710101"}, {"Quantity", q}, {"CustNo", ""}}}}));
       }},
      {"configuration page C", [&](const std::string& q) { add("3710103", q), configure(q, "C", "FOO-99"); }},
      {"configuration page D", [&](const std::string& q) { add("3710101", q), configure(q, "D", "SG-4-M5"); }},
      {"configuration page X", [&](const std::string& q) { add("3710103", q), configure(q, "X", "77"); }},
      {"configurator's return",
       [&](const std::string& q) {
         auto a = Call("QEL3WebAddToBasket", session, {{"PartNo", "3710103"}, {"Amount", q}, {"IDCODE1", "FOO-99"}});
         EXPECT_EQ(a.Unit("Result"), "~ProductWereAddedToTheBasket") << a.c->InputText();
       }},
  };
  ASSERT_FALSE(Shop(session, "ActualShopSetShopID", {{"ShopID", kWerkstatt}}).Error());
  std::map<std::string, std::pair<std::string, bool>> cases;  // quantity -> road, fits
  int n = 0;
  for (const auto& [road, put] : roads) {
    ++n;
    for (const bool fits : {true, false}) {
      const std::string q = std::to_string(n * 100 + (fits ? 0 : 5));
      SCOPED_TRACE(road + " " + q);
      cases[q] = {road, fits};
      put(q);
    }
  }
  auto rows = Positions(Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}}));
  ASSERT_EQ(rows.size(), cases.size());
  for (const auto& row : rows) {
    ASSERT_EQ(cases.count(row.at("QUANTITY")), 1u) << row.at("QUANTITY");
    const auto& [road, fits] = cases[row.at("QUANTITY")];
    SCOPED_TRACE(road + " " + row.at("QUANTITY"));
    const std::string stored =
        QueryValue(baskets, "SELECT POSITION_COMPLETE_ FROM U_WEBSHOP WHERE INTERNALPOS_=:p1", {row.at("POSITION")})
            .AsString();
    EXPECT_EQ(stored != "", fits) << "the store's own flag";
    EXPECT_EQ(row.at("POSITIONCOMPLETE") != "", fits);
    EXPECT_EQ(row.at("POSITIONPROBLEM"), fits ? "" : kPacking);
    EXPECT_EQ(row.at("POSITIONCONFIGURE"), "");
    if (!fits) {
      EXPECT_EQ(row.at("PRICETOTALUSER"), "on request");
    }
  }
  // Not one of them counts in the total: each misfit is on request.
  EXPECT_EQ(Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}}).Unit("PriceUserTotalTotal"), "on request");
}

// A stroke the store refused is kept as typed, and the basket judges it by the
// reading that stored it, the user's marks: a German "100.000" (a hundred
// thousand) or "100." for KZ-25 (5 ... 100 mm) says why it is incomplete and
// links the configuration page, never reads as the 100 mm a point would make.
TEST_F(OrderCodes, AKeptStrokeIsJudgedByTheReadingThatStoredIt) {
  const struct {
    const char* road;
    const char *thousand, *decimal;
    const char* stroke;
    const char* problem;  // "" for a complete position
  } cases[] = {
      {"add form", ".", ",", "100.000", "Incomplete: The stroke is not valid for this part. (100.000)"},
      {"add form", ".", ",", "100.", "Incomplete: The stroke is not valid for this part. (100.)"},
      {"add-to-basket page", ".", ",", "100.000", "Incomplete: The stroke is not valid for this part. (100.000)"},
      {"add-to-basket page", ".", ",", "100.", "Incomplete: The stroke is not valid for this part. (100.)"},
      {"add form", ",", ".", "20,000", "Incomplete: The stroke is not valid for this part. (20,000)"},
      {"add form", ".", ",", "20,5", "Incomplete: The stroke is not valid for this part. (20,5)"},
      {"add form", ".", ",", "100,0", ""},
      {"add form", ",", ".", "100.000", ""},
  };
  ASSERT_FALSE(Shop(session, "ActualShopSetShopID", {{"ShopID", kWerkstatt}}).Error());
  int q = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.road) + " \"" + c.stroke + "\" with \"" + c.decimal + "\"");
    SetAnnaProfile("sysThousandSeparator", c.thousand);
    SetAnnaProfile("sysDecimalSeparator", c.decimal);
    const std::string quantity = std::to_string(++q);
    Add(c.road, "1540102", "", c.stroke, quantity);
    bool found = false;
    for (const auto& row : Positions(Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}}))) {
      if (row.at("QUANTITY") != quantity) continue;
      found = true;
      EXPECT_EQ(row.at("POSITIONCOMPLETE") != "", !*c.problem);
      EXPECT_EQ(row.at("POSITIONPROBLEM"), c.problem);
      EXPECT_EQ(row.at("POSITIONCONFIGURE"), *c.problem ? "X" : "");
    }
    EXPECT_TRUE(found);
  }
}

// A position with reasons of each kind, and one with two: every document and
// page names each with the words of POSITIONPROBLEM, and the basket page links
// the configuration page where a reason asks for it.
TEST_F(OrderCodes, EveryDocumentNamesEveryReasonOfAPosition) {
  Execute(TxQELDataConnection("QEL3Run"), "UPDATE X_PARTS SET PACKINGUNIT_=5 WHERE PARTNO_='1540102'");
  auto ok = [](const ShopAnswer& a) { EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text; };
  // KZ-25 with the stroke 150 (5 to 100 mm) in 7 pieces of packing unit 5.
  ok(Call("QEL3WebShopV1", session,
          {{"ShopID", kWerkstatt}, {"WantedOperation", "Actualize"}, {"NewParts", "1"}, {"DataPartNo_1", "1540102"},
           {"DataQuantity_1", "7"}, {"DataXITEM_1", "150"}}));
  // The configurable fitting with an open field in its code, and with its code in 15 pieces of packing unit 10.
  for (const auto& [q, code] : {std::pair{"10", "SG-4--G14"}, std::pair{"15", "FOO-99"}}) {
    ok(Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {Part("3710103", q, kWerkstatt)}));
    ok(Shop(session, "ActualizeAfterConfigure",
            {{"ShopID", kWerkstatt}, {"InternalPosition", Position(q)}, {"ActualizeType", "C"}, {"ActualizeInfo1", code},
             {"AddWithPriceDeliveryInfo", "true"}}));
  }
  ok(Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {Part("9999999", "3", kWerkstatt)}));
  const std::map<std::string, std::pair<std::string, bool>> expected = {
      {"7",
       {"Incomplete: The quantity is no multiple of the packing unit. (packing unit 5) The stroke is not valid for "
        "this part. (150)",
        true}},
      {"10", {"Incomplete: Please configure this part first.", true}},
      {"15", {"Incomplete: The quantity is no multiple of the packing unit. (packing unit 10)", false}},
      {"3", {"Incomplete: Invalid part number", false}},
  };
  auto page = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
  auto rows = Positions(page);
  ASSERT_EQ(rows.size(), expected.size());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.at("QUANTITY"));
    const auto& [problem, configure] = expected.at(row.at("QUANTITY"));
    EXPECT_EQ(row.at("POSITIONPROBLEM"), problem);
    EXPECT_EQ(row.at("POSITIONCONFIGURE") != "", configure);
  }

  std::map<std::string, std::string> documents;
  TxQELSimpleXMLTransformer html;
  html.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  html.SimpleTemplateFileName = "QEL3WebShopV1/xQEL.sxt";
  const std::string basketPage = html.XMLTransformed(page.c->InputText());
  documents["basket page"] = basketPage;
  Units fields = OrderFields({});
  fields.emplace_back("ShopID", kWerkstatt);
  html.SimpleTemplateFileName = "QEL3WebShopOrderV1/xQEL.sxt";
  documents["order page"] = html.XMLTransformed(Call("QEL3WebShopOrderV1", session, fields).c->InputText());
  Units mail = fields;
  mail.emplace_back("option", "email");
  documents["order mail"] = Call("QEL3WebShopOrderSendV1", session, mail).Unit("MailBody");
  SetAnnaProfile("shpExportOptions", "QUOTE SEMICOLON WITHHEADER UNICODE");
  TFastMemoryStream stream;
  xqel::ScopedHandle handle(&stream);
  Call("QEL3DatShopExportV1", session, {{"BlobInfo", std::string(kWerkstatt) + " Werkstatt"}, {"Stream", handle.Text()}});
  documents["CSV"] = xqel::Utf16ToUtf8(xqel::LEBytesToUtf16(std::string(stream.View()).substr(2)));
  if (PdfAvailable()) {
    documents["basket print"] = Pdf("QEL3WebShopPrintV1", {});
    documents["order as PDF"] = Pdf("QEL3WebShopOrderV1", {{"writePDF", "true"}});
    documents["order report"] = Pdf("QEL3WebShopOrderReportV1", {});
    documents["fax form"] = Pdf("QEL3WebShopOrderSendV1", {{"option", "fax"}, {"writePDF", "true"}});
  }
  // The reason's words in their order (a PDF breaks lines in its columns, and
  // a narrow column's lines may read between the lines of the column beside it).
  auto says = [](const std::string& text, const std::string& reason) {
    std::string flat = text;
    std::erase_if(flat, [](char ch) { return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\f'; });
    std::size_t at = 0;
    for (const auto& word : xqel::Split(reason, " ")) {
      at = flat.find(word, at);
      if (at == std::string::npos) return false;
      at += word.size();
    }
    return true;
  };
  for (const auto& [name, text] : documents) {
    SCOPED_TRACE(name);
    for (const auto& [q, reason] : expected) EXPECT_TRUE(says(text, reason.first)) << reason.first << "\n" << text;
  }
  // The basket page's configuration links: for the stroke and the open field, not for a quantity.
  std::size_t links = 0;
  for (std::size_t at = basketPage.find("class=\"configure-link\""); at != std::string::npos;
       at = basketPage.find("class=\"configure-link\"", at + 1))
    ++links;
  EXPECT_EQ(links, 2u) << basketPage;
}

// Configuring a position, by the configurator or by its stroke, changes its
// code, never the customer part number its buyer gave it.
TEST_F(OrderCodes, ConfiguringKeepsTheBuyersCustomerNumber) {
  auto ok = [](const ShopAnswer& a) { EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text; };
  const struct {
    const char* part;
    const char* quantity;
    const char* custNo;
    const char* kind;
    const char* info;
  } cases[] = {{"3710103", "10", "Kunde-\xC3\xA4", "C", "FOO-99"}, {"1540102", "1", "Zyl-\xC3\xB6", "X", "40"},
               {"3710101", "20", "Fit-\xC3\xBC", "D", "SG-4-M5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ok(Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}},
            {Part(c.part, c.quantity, kWerkstatt, c.custNo)}));
    ok(Shop(session, "ActualizeAfterConfigure",
            {{"ShopID", kWerkstatt}, {"InternalPosition", Position(c.quantity)}, {"ActualizeType", c.kind},
             {"ActualizeInfo1", c.info}, {"AddWithPriceDeliveryInfo", "true"}}));
    EXPECT_EQ(QueryValue(baskets, "SELECT CUSTNO_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND QUANTITY_=:p2",
                         {std::string(kWerkstatt), xqel::StrToIntDef(c.quantity, 0)})
                  .AsString(),
              c.custNo);
  }
}

}  // namespace
}  // namespace xqel::test
