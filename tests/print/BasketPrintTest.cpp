// The basket print on the sample's baskets: the print document it sends, and
// the PDF the real printing service makes of it.
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/Service.h"
#include "framework/Xml.h"
#include "pages/print/Register.h"
#include "print/pdf/PrintFiles.h"
#include "shop/print/Register.h"
#include "tests/print/PdfTools.h"
#include "tests/shop/ShopFixture.h"

using xqel::test::ShopTest;

namespace {

// The shop id of the basket named "Werkstatt", used as ShopID in the service calls and as SHOPID_
// in the statements.
constexpr const char* kWerkstatt = "A00000000000000000000000WERKSTATT";

// Stands in for the printing service: keeps the request it was sent.
std::string capturedRequest;
// Has the shape of a service entry, so it can be registered under the printing service's name. It
// answers with the fixed file name "captured.pdf", which the basket print passes on in its own
// answer; no file is made. The request stays in the global until the next print or an explicit
// clear.
void CapturePrint(const std::string& request, std::string& answer) {
  capturedRequest = request;
  TxQELApplicationConnection c;
  c.XML_Write_ApplicationUnitWStr("PDF", "captured.pdf");
  answer = c.XML_Write_AsWideString();
}

// Logs Anna in and extends the basket "Werkstatt" to three positions, with prices allowed and a
// fixed date format. The real printing service is registered at the start; a test that wants to
// see the print document registers CapturePrint over it.
class BasketPrint : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    // With this permission the print has its two price columns and the total; one test sets it to
    // "0" to see them go.
    SetAnnaProfile("shpAllowPriceRequest", "1");
    SetAnnaProfile("shpDateFormat", "dd.mm.yyyy");
    RegisterShopPrintServices();
    RegisterPrintPageServices();
    session = Login("Anna", "anna");
    ASSERT_FALSE(session.empty());
    // A third position with umlauts and both ID codes.
    xqel::Execute(baskets,
                  "INSERT INTO U_WEBSHOP (SHOPID_, PARTNO_, TYPE_, DESIGNATION_, QUANTITY_, QUANTITYUNIT_, CUSTNO_, ID1_, "
                  "ID2_, POSITION_COMPLETE_, POSITION_VALID_, PRICE_PERUNIT_USER_, PRICE_TOTAL_USER_, PRICE_UNIT_, "
                  "EXTERNALPOS_) VALUES (:p1, '5120101', 'GRLA', 'Drosselrückschlagventil', 3, 'Stück', "
                  "'Ä-1', 'X', 'Y', 'X', 'X', 1250, 3750, 'EUR', 3)",
                  {std::string(kWerkstatt)});
    // Its part in the catalogue (every reader judges that) and its price in
    // the price table, for the basket is priced for its reader.
    xqel::Execute(TxQELDataConnection("QEL3Run"),
                  "INSERT OR IGNORE INTO X_PARTS (PARTNO_, TYPE_, PACKINGUNIT_) VALUES ('5120101', 'GRLA', 1)");
    // The price 12.5 matches the 1250 stored in the position, which counts in hundredths: 3 pieces
    // make 37,50, stored as 3750. With both in agreement, pricing the basket anew does not change
    // the expected values.
    xqel::Execute(prices, "INSERT OR REPLACE INTO U_PROPR (PARTNO_, VK_, XVK_) VALUES ('5120101', 12.5, 0)");
  }
  // Registered services outlive the test object, so without this a later test would still reach
  // CapturePrint.
  void TearDown() override {
    RegisterPrintPageServices();  // the real printing service again
    ShopTest::TearDown();
  }

  // The print document the basket print sent, read back.
  xqel::xml::DocPtr SentDocument() {
    // The check is an EXPECT because an ASSERT cannot stand in a function that returns a value.
    // The caller gets the document even when parsing failed.
    auto doc = xqel::xml::Parse(capturedRequest);
    EXPECT_TRUE(doc);
    return doc;
  }
  // Gives the texts of the matching nodes in the order the selection returns them, so that whole
  // lists can be compared at once.
  static std::vector<std::string> Texts(_xmlDoc* doc, const std::string& xpath) {
    std::vector<std::string> out;
    for (auto& n : xqel::xml::SelectNodes(doc, xpath)) out.push_back(n.Text());
    return out;
  }

  std::string session;
};

}  // namespace

TEST_F(BasketPrint, DocumentWithAndWithoutPrices) {
  // Has to come after SetUp, which registers the real service under the same name.
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &CapturePrint);
  // Sorting by field 1, the part number, puts 5120101 behind the fixture's own positions; the
  // checks on rows[2] rely on this.
  auto a = Call("QEL3WebShopPrintV1", session, {{"ShopID", kWerkstatt}, {"SortFieldNo", "1"}});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_EQ(a.Unit("ShopName"), "Werkstatt");
  EXPECT_EQ(a.Unit("WithPrices"), "X");
  EXPECT_EQ(a.Unit("PrintDate"), "15.01.2026");
  EXPECT_EQ(a.Unit("PDF"), "captured.pdf");
  // The units are compared as one list, so an extra unit or another order fails as well as a
  // missing one.
  std::vector<std::string> order;
  for (const auto& [n, v] : a.c->XML_Read_ApplicationUnits()) order.push_back(n);
  EXPECT_EQ(order, (std::vector<std::string>{"ShopName", "WithPrices", "PrintDate", "PDF"}));

  auto doc = SentDocument();
  // The name stands in quotes with a blank behind it. For a basket without a name both fall away
  // and the headline ends with the date.
  EXPECT_EQ(Texts(doc.get(), "//PDFDocument/headline"), std::vector<std::string>{"Basket of 15.01.2026 \"Werkstatt\" "});
  auto table = xqel::xml::SelectNode(doc.get(), "//PDFDocument/table");
  EXPECT_EQ(table.Attr("border"), "true");
  EXPECT_EQ(table.Attr("fontsize"), "8");
  std::vector<std::string> widths;
  for (auto& col : xqel::xml::SelectNodes(doc.get(), "//table/colgroup/col")) widths.push_back(col.Attr("width"));
  EXPECT_EQ(widths, (std::vector<std::string>{"40", "40", "40", "70", "130", "70", "60", "55"}));
  EXPECT_EQ(Texts(doc.get(), "//thead/tr/th"),
            (std::vector<std::string>{"Part number", "Quantity", "Unit", "My part number", "Order code\r\nDesignation",
                                      "Your price per unit", "Total"}));
  // The first table holds the positions, the second only the total.
  auto rows = xqel::xml::SelectNodes(doc.get(), "//PDFDocument/table[1]/tbody/tr");
  ASSERT_EQ(rows.size(), 3u);
  for (auto& r : rows) EXPECT_EQ(r.Children("td").size(), 7u);
  // Sorted by part number; the third position carries both ID codes.
  auto last = rows[2].Children("td");
  EXPECT_EQ(last[0].Text(), "5120101");
  EXPECT_EQ(last[3].Text(), "Ä-1");
  // The cell joins ID1, ID2 and the designation, each on its own line.
  EXPECT_EQ(last[4].Text(), "X\r\nY\r\nDrosselrückschlagventil");
  EXPECT_EQ(last[5].Text(), "12,50 EUR");
  EXPECT_EQ(last[6].Text(), "37,50 EUR");
  EXPECT_EQ(rows[0].Children("td")[4].Text(), "RZ-8-25-A\r\nRound cylinder") << "the type when ID1 is empty";
  // The basket's total follows the positions, as the basket page shows it.
  EXPECT_EQ(Texts(doc.get(), "//PDFDocument/table[2]/tbody/tr/td"),
            std::vector<std::string>{"Total: 715,92 EUR"});
  // The basket page is asked for the same basket, so its total and the printed one must come out
  // alike: 715,92.
  auto page = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
  EXPECT_EQ(page.Unit("PriceUserTotalTotal"), "715,92");  // 537,22 + 141,20 + 37,50

  // A position on request: its prices and the total stand without a unit.
  xqel::Execute(baskets,
                "INSERT INTO U_WEBSHOP (SHOPID_, PARTNO_, TYPE_, DESIGNATION_, QUANTITY_, QUANTITYUNIT_, ID1_, "
                "POSITION_COMPLETE_, POSITION_VALID_, PRICE_PERUNIT_USER_, PRICE_TOTAL_USER_, PRICE_UNIT_, EXTERNALPOS_) "
                "VALUES (:p1, '5930201', 'SD-AH-M12', 'Stop sleeve', 1, 'piece', '', 'X', 'X', -2, -2, 'EUR', 4)",
                {std::string(kWerkstatt)});
  // The new position is stored with -2 in both price fields, which stands for a price on request.
  // Its part number 5930201 sorts behind 5120101, so it is the fourth row, and this single
  // position turns the whole total into "on request".
  Call("QEL3WebShopPrintV1", session, {{"ShopID", kWerkstatt}, {"SortFieldNo", "1"}});
  doc = SentDocument();
  rows = xqel::xml::SelectNodes(doc.get(), "//PDFDocument/table[1]/tbody/tr");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3].Children("td")[5].Text(), "on request");
  EXPECT_EQ(rows[3].Children("td")[6].Text(), "on request");
  EXPECT_EQ(Texts(doc.get(), "//PDFDocument/table[2]/tbody/tr/td"), std::vector<std::string>{"Total: on request"});

  // The permission is taken away within the same session, and the next print has to follow it
  // without a new login.
  SetAnnaProfile("shpAllowPriceRequest", "0");
  auto plain = Call("QEL3WebShopPrintV1", session, {{"ShopID", kWerkstatt}});
  EXPECT_EQ(plain.Unit("WithPrices"), "");
  // Unit gives an empty string for a unit that does not exist too, so only this check shows that
  // "WithPrices" was not written at all.
  EXPECT_FALSE(plain.c->XML_Read_ApplicationUnitExists("WithPrices"));
  doc = SentDocument();
  // The columns for the price per unit and the total are gone, which leaves five of the seven
  // headings.
  EXPECT_EQ(xqel::xml::SelectNodes(doc.get(), "//table/colgroup/col").size(), 5u);
  EXPECT_EQ(xqel::xml::SelectNodes(doc.get(), "//thead/tr/th").size(), 5u);
  EXPECT_EQ(xqel::xml::SelectNodes(doc.get(), "//PDFDocument/table").size(), 1u) << "no total without prices";
  // The path takes in the rows of every table, which is right here because the table with the
  // total is absent.
  for (auto& r : xqel::xml::SelectNodes(doc.get(), "//tbody/tr")) EXPECT_EQ(r.Children("td").size(), 5u);
}

TEST_F(BasketPrint, EmptyUnnamedAndForeignBaskets) {
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &CapturePrint);
  // The session's current basket, which is still empty and has no name.
  std::string temp = Shop(session, "ActualShopGetShopID").Unit("ActualShopID");
  // The global may still hold the request of an earlier print, so it is cleared before a check
  // that nothing was sent.
  capturedRequest.clear();
  auto empty = Call("QEL3WebShopPrintV1", session, {{"ShopID", temp}});
  ASSERT_FALSE(empty.Error());
  EXPECT_EQ(empty.Unit("ShopName"), "");
  EXPECT_EQ(empty.Unit("PrintDate"), "15.01.2026");
  EXPECT_FALSE(empty.c->XML_Read_ApplicationUnitExists("PDF")) << "no rows, no document";
  EXPECT_TRUE(capturedRequest.empty());

  // One part is enough to turn the same basket from one without a document into one that prints.
  auto added = Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {Part("1530101", "1", temp)});
  ASSERT_FALSE(added.Error());
  auto unnamed = Call("QEL3WebShopPrintV1", session, {{"ShopID", temp}});
  EXPECT_EQ(unnamed.Unit("PDF"), "captured.pdf");
  auto doc = SentDocument();
  EXPECT_EQ(xqel::xml::SelectText(doc.get(), "//PDFDocument/headline"), "Basket of 15.01.2026")
      << "the headline ends with the date";

  // Another user's basket prints nothing.
  std::string admin = Login("Admin", "xqel-admin");
  capturedRequest.clear();
  // The session is valid but belongs to another user. The refusal shows in the absent file name
  // and in the printing service not being called.
  auto foreign = Call("QEL3WebShopPrintV1", admin, {{"ShopID", kWerkstatt}});
  EXPECT_FALSE(foreign.c->XML_Read_ApplicationUnitExists("PDF"));
  EXPECT_TRUE(capturedRequest.empty());
}

TEST_F(BasketPrint, RealPdfOfTheFixtureBasket) {
  if (!xqel::test::PopplerAvailable()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
  // CapturePrint is not registered in this test, so the request goes to the real service that
  // SetUp registered.
  auto a = Call("QEL3WebShopPrintV1", session, {{"ShopID", kWerkstatt}});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  // The answer holds only a file name; the path has to be looked up and comes back empty if the
  // name is not accepted.
  std::string file = xQELPrintFilePath(a.Unit("PDF"));
  ASSERT_FALSE(file.empty()) << a.Unit("PDF");
  EXPECT_EQ(xqel::test::PdfPages(file), 1);
  std::string text = xqel::test::PdfText(file);
  // Blanks are taken out of the expected strings before the search, so the spacing that the text
  // extraction finds between words does not matter. The list covers the name, date, umlauts,
  // prices and the page number.
  for (const char* expected : {"\"Werkstatt\"", "15.01.2026", "1530101", "Round cylinder", "ANNA-ZYL-8", "Push-in fitting",
                               "Drosselrückschlagventil", "Stück", "Ä-1", "268,61 EUR", "37,50 EUR", "1 / 1"})
    EXPECT_NE(text.find(xqel::test::NoBlanks(expected)), std::string::npos) << expected << "\n" << text;
}

// Every price of a position carries its currency whatever marks its reader
// writes numbers with (before, only "." and "," were taken for marks, and a
// price with a "'" or a blank between its thousands stood without "EUR").
TEST_F(BasketPrint, EveryPriceCarriesItsCurrencyWhateverTheNumberMarks) {
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &CapturePrint);
  // With 100 pieces at 12,50 the total becomes 1.250,00, large enough to need a thousands mark.
  xqel::Execute(baskets, "UPDATE U_WEBSHOP SET QUANTITY_=100 WHERE SHOPID_=:p1 AND PARTNO_='5120101'",
                {std::string(kWerkstatt)});
  // The marks range from plain signs to UTF-8 sequences of two, three and four bytes. The literals
  // are split after a hex escape because it would otherwise take the digits that follow as part of
  // itself, as in "\xB7" before "50".
  const char* const cases[][4] = {
      // decimal, thousands, price per unit, total
      {",", ".", "12,50 EUR", "1.250,00 EUR"},
      {",", "'", "12,50 EUR", "1'250,00 EUR"},
      {",", "\xC2\xA0", "12,50 EUR", "1\xC2\xA0" "250,00 EUR"},
      {"\xC2\xB7", " ", "12\xC2\xB7" "50 EUR", "1 250\xC2\xB7" "00 EUR"},
      {"&", "*", "12&50 EUR", "1*250&00 EUR"},
      {"\xE2\xB8\xB1", "\xF0\x9F\x9E\x84", "12\xE2\xB8\xB1" "50 EUR", "1\xF0\x9F\x9E\x84" "250\xE2\xB8\xB1" "00 EUR"},
  };
  for (const auto& c : cases) {
    // Names the pair of marks in each failure message, since the checks in the loop are the same
    // for every case.
    SCOPED_TRACE(std::string("decimal '") + c[0] + "', thousands '" + c[1] + "'");
    // The marks are set in the profile of the user already logged in, and the next print has to
    // use them.
    SetAnnaProfile("sysDecimalSeparator", c[0]);
    SetAnnaProfile("sysThousandSeparator", c[1]);
    Call("QEL3WebShopPrintV1", session, {{"ShopID", kWerkstatt}, {"SortFieldNo", "1"}});
    auto doc = SentDocument();
    auto rows = xqel::xml::SelectNodes(doc.get(), "//PDFDocument/table[1]/tbody/tr");
    ASSERT_EQ(rows.size(), 3u);
    auto cells = rows[2].Children("td");
    EXPECT_EQ(cells[5].Text(), c[2]);
    EXPECT_EQ(cells[6].Text(), c[3]);
  }
}

// An accessory part put into the basket carries its designation and quantity
// unit into the basket page, its print and its export, as any other part does.
TEST_F(BasketPrint, AnAccessoryPartHasItsDesignationAndUnitEverywhere) {
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &CapturePrint);
  // NewParts gives the number of parts to add, and the suffix _1 ties part number and quantity to
  // the first of them.
  auto added = Call("QEL3WebShopV1", session,
                    {{"WantedOperation", "Actualize"}, {"NewParts", "1"}, {"DataPartNo_1", "6120101"},
                     {"DataQuantity_1", "2"}});
  ASSERT_FALSE(added.Error()) << added.c->Get_Err().Text;
  // The part went into the session's current basket, so its id is needed for the page, the print
  // and the export.
  const std::string shopId = Shop(session, "ActualShopGetShopID").Unit("ActualShopID");
  ASSERT_FALSE(shopId.empty());
  const std::string designation = "Proximity sensor SMT, PNP, for T-slot";
  bool found = false;
  for (auto& row : Positions(Call("QEL3WebShopV1", session, {{"ShopID", shopId}}))) {
    // The count comes first because at() would throw on a row without a part number.
    if (row.count("PARTNO") == 0 || row.at("PARTNO") != "6120101") continue;
    found = true;
    EXPECT_EQ(row["DESIGNATION"], designation);
    EXPECT_EQ(row["QUANTITYUNIT"], "pc");
  }
  // Without this the test would pass if the part were not in the basket at all, for the checks in
  // the loop would never run.
  EXPECT_TRUE(found);

  Call("QEL3WebShopPrintV1", session, {{"ShopID", shopId}});
  auto doc = SentDocument();
  std::string printed;
  for (auto& r : xqel::xml::SelectNodes(doc.get(), "//PDFDocument/table[1]/tbody/tr")) {
    auto cells = r.Children("td");
    // Cell 2 is the unit and cell 4 the order code with the designation. If no row matches, the
    // string stays empty and the comparison fails.
    if (!cells.empty() && cells[0].Text() == "6120101") printed = cells[2].Text() + "|" + cells[4].Text();
  }
  EXPECT_EQ(printed, "pc|SMT-8-PS\r\n" + designation);

  // The export writes into this stream, which it finds through the handle's text. The stream is
  // declared first, so it is destroyed after the handle that refers to it.
  TFastMemoryStream stream;
  xqel::ScopedHandle handle(&stream);
  auto exported = Call("QEL3DatShopExportV1", session, {{"BlobInfo", shopId + " basket"}, {"Stream", handle.Text()}});
  ASSERT_FALSE(exported.Error()) << exported.c->Get_Err().Text;
  const std::string csv(stream.View());
  // Every field stands in quotes, empty ones too, with semicolons between them, so the search also
  // fixes the places of quantity, type and designation.
  EXPECT_NE(csv.find("\"6120101\";\"2\";\"\";\"SMT-8-PS\";\"\";\"\";\"\";\"" + designation + "\""), std::string::npos) << csv;
}
