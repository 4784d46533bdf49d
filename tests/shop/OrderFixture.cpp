/*
 * Test fixture for orders: it prepares a logged-in shop session, fills baskets directly through
 * SQL and builds order form input. A test that wants to inspect a print request calls
 * CapturePrints first, triggers the print, then reads the stored request through CapturedDocument
 * and Texts. The request travels through a file-level string, which SetUp empties after a
 * successful login.
 */
#include "tests/shop/OrderFixture.h"

#include <filesystem>

#include "framework/Service.h"
#include "pages/print/Register.h"
#include "support/OrderForm.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {

namespace {

std::string capturedRequest;

// Stands in for the print service: it keeps the raw request and answers with a file name, without
// producing a PDF. A later print overwrites the earlier request.
void CapturePrint(const std::string& request, std::string& answer) {
  capturedRequest = request;
  TxQELApplicationConnection c;
  c.XML_Write_ApplicationUnitWStr("PDF", "captured.pdf");
  answer = c.XML_Write_AsWideString();
}

}  // namespace

void OrderTest::SetUp() {
  ShopTest::SetUp();
  TxQELDataConnection addresses("QEL3Addr");
  ExecuteScript(addresses,
                ReadFile((std::filesystem::path(XQEL_SOURCE_DIR) / "sample/sql/QEL3Run/42_order_addresses.sql").string()));
  RegisterPrintPageServices();
  SetAnnaProfile("shpAllowPriceRequest", "1");
  SetAnnaProfile("shpDateFormat", "dd.mm.yyyy");
  session = Login("Anna", "anna");
  ASSERT_FALSE(session.empty());
  capturedRequest.clear();
}

void OrderTest::TearDown() {
  // Registers the regular print services again so that a capture entry installed by a test does
  // not carry over into the next one.
  RegisterPrintPageServices();
  ShopTest::TearDown();
}

void OrderTest::AddPosition(const std::string& shopId, const std::string& partNo, const std::string& type,
                            const std::string& designation, long long perUnit, long long total, int position,
                            const std::string& id1, const std::string& id2) {
  // Quantity is fixed at 1 and total is stored as passed, not derived from perUnit.
  Execute(baskets,
          "INSERT INTO U_WEBSHOP (SHOPID_, PARTNO_, TYPE_, DESIGNATION_, QUANTITY_, QUANTITYUNIT_, CUSTNO_, ID1_, ID2_, "
          "POSITION_COMPLETE_, POSITION_VALID_, PRICE_PERUNIT_USER_, PRICE_TOTAL_USER_, PRICE_UNIT_, EXTERNALPOS_) "
          "VALUES (:p1, :p2, :p3, :p4, 1, 'piece', '', :p5, :p6, 'X', 'X', :p7, :p8, 'EUR', :p9)",
          {shopId, partNo, type, designation, id1, id2, perUnit, total, static_cast<long long>(position)});
  // The catalogue holds the part (every reader judges that), and the price
  // table says the same, so the basket keeps these prices when it is priced
  // again for its reader.
  Execute(TxQELDataConnection("QEL3Run"), "INSERT OR IGNORE INTO X_PARTS (PARTNO_, TYPE_, PACKINGUNIT_) VALUES (:p1, :p2, 1)",
          {partNo, type});
  // A non-negative perUnit is divided by 100, so 1250 becomes 12.5; a negative one is stored
  // undivided, so -1 stays -1.0.
  Execute(prices, "INSERT OR REPLACE INTO U_PROPR (PARTNO_, VK_, XVK_) VALUES (:p1, :p2, 0)",
          {partNo, perUnit < 0 ? static_cast<double>(perUnit) : perUnit / 100.0});
}

// Returns address keys first, then form fields, whatever the order in set. Names absent from set
// get an empty value, unknown keys are dropped, and the last duplicate wins.
Units OrderTest::OrderFields(const Units& set) {
  Units units;
  std::vector<std::string> names = OrderAddressKeys();
  for (const auto& f : OrderFormFields()) names.push_back(f);
  for (const auto& n : names) {
    std::string value;
    for (const auto& [k, v] : set)
      if (k == n) value = v;
    units.emplace_back(n, value);
  }
  return units;
}

void OrderTest::CapturePrints() { RegisterServiceEntry("QEL3WebPDFPrintV1", &CapturePrint); }

xml::DocPtr OrderTest::CapturedDocument() const { return xml::Parse(capturedRequest); }

std::vector<std::string> OrderTest::Texts(_xmlDoc* doc, const std::string& xpath) {
  std::vector<std::string> out;
  for (auto& n : xml::SelectNodes(doc, xpath)) out.push_back(n.Text());
  return out;
}

}  // namespace xqel::test
