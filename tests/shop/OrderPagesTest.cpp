// The order information and order pages: the 25 order form fields from the
// profile and back from the request, the owner name, the templates, and the
// order document sent to the print service.
#include <gtest/gtest.h>

#include "framework/Xml.h"
#include "print/pdf/PrintFiles.h"
#include "tests/print/PdfTools.h"
#include "tests/shop/OrderFixture.h"

namespace xqel::test {
namespace {

// Keeps the order in which the page wrote its units, since the caller checks names by their index.
std::vector<std::string> UnitNames(const ShopAnswer& a) {
  std::vector<std::string> names;
  for (const auto& [n, v] : a.c->XML_Read_ApplicationUnits()) names.push_back(n);
  return names;
}

// The calls build on each other: the delivery country is first checked against a profile without
// one, and only then is the profile given a value.
TEST_F(OrderTest, InformationPageStartsFromTheProfileAndKeepsEnteredFields) {
  // Without fields in the request the form starts from the (empty) profile.
  auto first = Call("QEL3WebShopOrderInformationV1", session, {{"ShopID", kWerkstatt}});
  ASSERT_FALSE(first.Error()) << first.c->Get_Err().Text;
  std::vector<std::string> names = UnitNames(first);
  // Index 27 is the highest one read below: ShopID and ServiceState, the 25 form fields at 2 to
  // 26, then SettingsAreDirty. Stopping here avoids reading past the end of a shorter list.
  ASSERT_GE(names.size(), 28u);
  EXPECT_EQ(names[0], "ShopID");
  EXPECT_EQ(names[1], "ServiceState");
  EXPECT_EQ(names[2], "usrAddressLine1");
  EXPECT_EQ(names[26], "ordernumber");
  EXPECT_EQ(names[27], "SettingsAreDirty");
  EXPECT_EQ(first.Unit("CurrentDate"), "15.01.2026");
  EXPECT_EQ(first.Unit("shpBillingCountry"), "GB") << "the default of the language ENGB";
  EXPECT_EQ(first.Unit("originator"), "Ms Anna Berg") << "the basket's owner name";
  EXPECT_TRUE(first.Bool("SettingsAreDirty"));
  EXPECT_EQ(first.c->Get_xQELHTMLTransformer(), "QEL3WebShopOrderInformationV1\\xQEL.sxt");

  // An entered billing country stays; an empty delivery country takes the
  // profile's value, which may be empty.
  auto entered = Call("QEL3WebShopOrderInformationV1", session,
                      [] {
                        Units u = OrderFields({{"originator", "Someone"}, {"shpBillingCountry", "FR"},
                                               {"remarks", "urgent"}});
                        // Print selects the print template checked below, and ServiceState must
                        // come back unchanged.
                        u.insert(u.end(), {{"ShopID", kWerkstatt}, {"Print", "TRUE"}, {"ServiceState", "S1"}});
                        return u;
                      }());
  EXPECT_EQ(entered.Unit("shpBillingCountry"), "FR");
  EXPECT_EQ(entered.Unit("shpDeliveryCountry"), "");
  EXPECT_EQ(entered.Unit("remarks"), "urgent");
  EXPECT_EQ(entered.Unit("ServiceState"), "S1");
  // The owner name stored with the basket wins over the "Someone" entered in the request; the
  // order page, in contrast, stores the entered name.
  EXPECT_EQ(entered.Unit("originator"), "Ms Anna Berg");
  EXPECT_EQ(entered.c->Get_xQELHTMLTransformer(), "QEL3WebShopOrderInformationV1\\xQEL_print.sxt");
  // From here on the profile has a delivery country. The next request leaves that field unset, so
  // AT can only come from the profile.
  SetAnnaProfile("shpDeliveryCountry", "AT");
  auto profiled = Call("QEL3WebShopOrderInformationV1", session,
                       [] {
                         Units u = OrderFields({{"remarks", "x"}});
                         u.emplace_back("ShopID", kWerkstatt);
                         return u;
                       }());
  EXPECT_EQ(profiled.Unit("shpDeliveryCountry"), "AT");

  // A temporary basket the store has stored under a name is found by its old id.
  auto replaced = Call("QEL3KernelV1", session,
                       {{"GlobalServiceRequest", "SetSessionVarValues"}, {"SessionID", session},
                        {"SessionVarKeys", "ShopIDReplace_TOLD"}, {"SessionVarValues", kWerkstatt}});
  ASSERT_FALSE(replaced.Error()) << replaced.c->Get_Err().Text;
  auto renamed = Call("QEL3WebShopOrderInformationV1", session, {{"ShopID", "TOLD"}});
  // The session variable's name ends in the old id and its value is the new one. The page answers
  // with the new id, so later requests no longer depend on the replacement.
  EXPECT_EQ(renamed.Unit("ShopID"), kWerkstatt);
  EXPECT_EQ(renamed.Unit("originator"), "Ms Anna Berg");
}

// Follows one order from the form to the print document: the added positions must show up in the
// page's rows, the originator in the basket's properties, and both price forms in the captured
// XML.
TEST_F(OrderTest, OrderPageStoresTheOwnerAndSendsTheOrderDocument) {
  // Has to come before the page call, which sends the document while it is being answered.
  CapturePrints();
  AddPosition(kWerkstatt, "5120101", "GRLA", "Valve", 123450, 123450, 3);
  // One position on request is enough to turn the whole basket total into "on request", although
  // the valve has a price.
  AddPosition(kWerkstatt, "5930201", "SPECIAL", "On request", -2, -2, 4);
  Units units = OrderFields({{"originator", "Mr Buyer"},
                             {"shpBillingAddressLine1", "Street 1"},
                             {"shpBillingAddressLine2", "Building B"},
                             {"shpBillingAddressLine4", "12345 Town"},
                             {"shpBillingCountry", "DE"},
                             {"ordernumber", "PO-7"}});
  units.insert(units.end(), {{"ShopID", kWerkstatt}, {"writePDF", "TRUE"}});
  auto a = Call("QEL3WebShopOrderV1", session, units);
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_EQ(a.Unit("PDF"), "captured.pdf");
  EXPECT_EQ(a.Unit("WithPrices"), "X");
  EXPECT_EQ(a.Unit("PriceUserTotalTotal"), "on request");
  EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebPDFPrintV1\\xQEL.sxt");
  // Two rows are the basket's own and two were added above, at positions 3 and 4.
  EXPECT_EQ(a.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ShopList']/DATAPACKET/ROWDATA/ROW").size(), 4u);
  EXPECT_EQ(QueryValue(baskets, "SELECT OWNERNAME_ FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_=:p1", {kWerkstatt}).AsString(),
            "Mr Buyer");

  auto doc = CapturedDocument();
  ASSERT_TRUE(doc);
  EXPECT_EQ(xml::SelectText(doc.get(), "//PDFDocument/headline"), "Order form");
  // The billing table: one unlabelled row for line 2, none for the empty
  // line 3, one for line 4.
  auto billing = xml::SelectNodes(doc.get(), "//PDFDocument/table/tbody/tr[1]/td[2]/table/tbody/tr");
  std::vector<std::string> rows;
  for (auto& r : billing) rows.push_back(r.Children("td")[0].Text() + "|" + r.Children("td")[1].Text());
  EXPECT_EQ(rows, (std::vector<std::string>{"Customer number|", "Company|", "Contact person|", "Address|Street 1",
                                            "|Building B", "|12345 Town", "Country|DE"}));
  auto positions = xml::SelectNodes(doc.get(), "//PDFDocument/table[2]/tbody/tr");
  ASSERT_EQ(positions.size(), 4u);
  // Row index 2 is the valve at position 3: 123450 minor units are written as 1.234,50, and the
  // unit follows because the text is a number.
  EXPECT_EQ(positions[2].Children("td")[6].Text(), "1.234,50 EUR") << "a number gets the price unit";
  EXPECT_EQ(positions[3].Children("td")[6].Text(), "on request") << "letters stay as they are";
  EXPECT_EQ(xml::SelectNodes(doc.get(), "//PDFDocument/table[2]/colgroup/col").size(), 8u);
  EXPECT_EQ(xml::SelectText(doc.get(), "//PDFDocument/table[3]//td"), "Total: on request") << "the basket total";

  // Print wins over the PDF template.
  units.emplace_back("Print", "true");
  // units still holds writePDF from the first call, so both options are set and the template shows
  // which one is taken.
  EXPECT_EQ(Call("QEL3WebShopOrderV1", session, units).c->Get_xQELHTMLTransformer(),
            "QEL3WebShopOrderV1\\xQEL_print.sxt");
}

// The basket id is left out of the requests on purpose. Both pages must answer the id that
// ActualShopGetShopID gives for the same session.
TEST_F(OrderTest, OrderPagesWithoutABasketTakeTheCurrentOne) {
  const std::string current =
      Call("QEL3DatShopV1", session, {{"WantedOperation", "ActualShopGetShopID"}}).Unit("ActualShopID");
  ASSERT_FALSE(current.empty());
  AddPosition(current, "5120101", "GRLA", "Valve", 12345, 12345, 1);
  for (const char* page : {"QEL3WebShopOrderInformationV1", "QEL3WebShopOrderV1"}) {
    auto a = Call(page, session, OrderFields({{"originator", "Mr Buyer"}}));
    ASSERT_FALSE(a.Error()) << page << ": " << a.c->Get_Err().Text;
    EXPECT_EQ(a.Unit("ShopID"), current) << page;
  }
  auto order = Call("QEL3WebShopOrderV1", session, OrderFields({{"originator", "Mr Buyer"}}));
  // Exactly one row, the position added above, shows that the rows come from the current basket
  // and not from "Werkstatt", which holds positions of its own.
  EXPECT_EQ(order.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ShopList']/DATAPACKET/ROWDATA/ROW").size(), 1u);
}

// A basket the caller may not access gives no error, just no rows. Reading and storing are both
// checked, because the order page would otherwise write the originator into the basket's
// properties.
TEST_F(OrderTest, OrderPagesReadOnlyBasketsTheCallerMayAccess) {
  CapturePrints();
  std::string admin = Login("Admin", "xqel-admin");
  Units units = OrderFields({{"originator", "Intruder"}});
  units.insert(units.end(), {{"ShopID", kWerkstatt}, {"writePDF", "true"}});
  auto a = Call("QEL3WebShopOrderV1", admin, units);
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_TRUE(a.c->XML_Read_ApplicationDOMNodes("xQELDataset/DATAPACKET/ROWDATA/ROW").empty());
  EXPECT_FALSE(a.c->XML_Read_ApplicationUnitExists("PDF")) << "no rows, no document";
  // Read straight from the database, as the page's answer could not show whether the owner name
  // had been overwritten by "Intruder".
  EXPECT_EQ(QueryValue(baskets, "SELECT OWNERNAME_ FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_=:p1", {kWerkstatt}).AsString(),
            "Ms Anna Berg");
  auto info = Call("QEL3WebShopOrderInformationV1", admin, units);
  // With the stored name out of reach, the page keeps the originator from the request, whereas the
  // basket's owner gets the stored name.
  EXPECT_EQ(info.Unit("originator"), "Intruder") << "another user's owner name is not read";
}

// CapturePrints is not called here, so the document is really rendered and read back from the
// file. The test adds no positions: the part numbers and the price looked for belong to what the
// basket already holds.
TEST_F(OrderTest, OrderPdfIsRenderedByThePrintService) {
  if (!PopplerAvailable()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
  Units units = OrderFields({{"originator", "Mr Buyer"}, {"remarks", "Gate 4"}});
  units.insert(units.end(), {{"ShopID", kWerkstatt}, {"writePDF", "true"}});
  auto a = Call("QEL3WebShopOrderV1", session, units);
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  // The PDF unit names the document; the path to read it from has to be looked up, and an empty
  // path means there is no file to check.
  std::string file = xQELPrintFilePath(a.Unit("PDF"));
  ASSERT_FALSE(file.empty()) << a.Unit("PDF");
  std::string text = PdfText(file);
  // The expected texts are compared without blanks, so the spacing inside "Order form" or "268,61
  // EUR" does not decide the result.
  for (const char* expected : {"Order form", "Gate 4", "Mr Buyer", "1530101", "3710101", "268,61 EUR"})
    EXPECT_NE(text.find(NoBlanks(expected)), std::string::npos) << expected << "\n" << text;
}

}  // namespace
}  // namespace xqel::test
