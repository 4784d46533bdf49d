// Baskets priced for whoever reads them: a guest's basket after the login,
// a stored basket opened days later, prices kept while nothing changed, the
// piece price rule of the price table, and quantities that are no whole
// number above 0.
#include <gtest/gtest.h>

#include "framework/Data.h"
#include "framework/Service.h"
#include "shop/Register.h"
#include "support/PriceMasks.h"
#include "tests/shop/ShopFixture.h"

using xqel::test::ShopAnswer;
using xqel::test::ShopTest;
using xqel::test::Units;

namespace {

constexpr const char* kAnnasStoredBasket = "A00000000000000000000000WERKSTATT";

class BasketPricing : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    RegisterCatalogPageServices();
    SetAnnaProfile("shpDateFormat", "dd.mm.yyyy");
  }

  ShopAnswer Page(const std::string& session, const Units& units = {}) {
    auto a = Call("QEL3WebShopV1", session, units);
    EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text;
    return a;
  }
  // The basket page's quick add of parts (part number and quantity text).
  ShopAnswer AddOnPage(const std::string& session, const std::vector<std::pair<std::string, std::string>>& parts) {
    Units units = {{"WantedOperation", "Actualize"}};
    std::string keys;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string k = std::to_string(i + 1);
      keys += k + ";";
      units.insert(units.end(), {{"DataPartNo_" + k, parts[i].first}, {"DataQuantity_" + k, parts[i].second}});
    }
    units.emplace_back("NewParts", keys);
    return Page(session, units);
  }
  // The page's "Update basket": every row with its quantity (changed or not).
  ShopAnswer UpdateOnPage(const std::string& session, const std::string& shopId,
                          const std::map<std::string, std::string>& quantityByPart) {
    Units units = {{"WantedOperation", "Actualize"}, {"ShopID", shopId}};
    std::string keys;
    int k = 0;
    for (const auto& row : Positions(Page(session, {{"ShopID", shopId}}))) {
      const std::string n = std::to_string(++k);
      keys += n + ";";
      auto q = quantityByPart.find(row.at("PARTNO"));
      units.insert(units.end(), {{"DataPosition_" + n, row.at("POSITION")},
                                 {"DataPartNo_" + n, row.at("PARTNO")},
                                 {"DataQuantity_" + n, q == quantityByPart.end() ? row.at("QUANTITY") : q->second},
                                 {"DataCustNo_" + n, row.at("CUSTNO")}});
    }
    units.emplace_back("ChangedParts", keys);
    return Page(session, units);
  }
  // Row totals by part number as the page shows them.
  static std::map<std::string, std::string> RowTotals(const ShopAnswer& page) {
    std::map<std::string, std::string> out;
    for (const auto& r : Positions(page)) out[r.at("PARTNO")] = r.at("PRICETOTALUSER");
    return out;
  }
  // The sum of the shown row totals, formatted like the page's total.
  static std::string SumOfRows(const ShopAnswer& page) {
    std::int64_t sum = 0;
    for (const auto& r : Positions(page)) sum += PriceTextToInt64(r.at("PRICETOTALUSER"));
    return FormatPriceValueWith("---.---,--", "", sum, "", ".", ",");
  }
  std::string StoredDate(const std::string& shopId, const std::string& partNo) {
    return xqel::QueryValue(baskets, "SELECT DELIVERY_DATE_WANTED_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_=:p2",
                            {shopId, partNo})
        .AsString();
  }
  long long StoredQuantity(const std::string& shopId, const std::string& partNo) {
    return Count(baskets, "SELECT QUANTITY_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_=:p2", {shopId, partNo});
  }
  void NextDays(int days) { clock->Advance(std::chrono::hours(24 * days)); }
};

TEST_F(BasketPricing, GuestBasketIsPricedForTheUserWhoLogsInEverywhereItIsRead) {
  const std::string session = Login("", "");
  ASSERT_FALSE(session.empty());
  auto guest = AddOnPage(session, {{"1530101", "2"}, {"3710101", "20"}, {"3820101", "50"}});
  EXPECT_EQ(guest.Unit("WithPrices"), "") << "a guest sees no prices";
  const std::string shopId = guest.Unit("ShopID");
  ASSERT_EQ(Positions(guest).size(), 3u);
  EXPECT_EQ(Count(baskets, "SELECT COUNT(*) FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PRICE_TOTAL_USER_ <> 0", {shopId}), 0)
      << "nothing was priced for the guest";

  LogInSession(session, "Anna", "anna");
  auto anna = Page(session);
  EXPECT_EQ(anna.Unit("ShopID"), shopId) << "the same basket";
  EXPECT_EQ(RowTotals(anna), (std::map<std::string, std::string>{
                                 {"1530101", "537,22"}, {"3710101", "141,20"}, {"3820101", "120,00"}}));
  for (const auto& r : Positions(anna)) EXPECT_EQ(r.at("DELIVERYDATEWANTED"), "18.01.2026") << r.at("PARTNO");
  EXPECT_EQ(anna.Unit("PriceUserTotalTotal"), "798,42");
  EXPECT_EQ(anna.Unit("PriceUserTotalTotal"), SumOfRows(anna));

  // The order page reads the same priced rows.
  auto order = Call("QEL3WebShopOrderV1", session, {{"ShopID", shopId}});
  EXPECT_EQ(order.Unit("PriceUserTotalTotal"), "798,42");
  // Changing one quantity leaves the other rows priced.
  auto updated = UpdateOnPage(session, shopId, {{"3710101", "30"}});
  EXPECT_EQ(RowTotals(updated), (std::map<std::string, std::string>{
                                    {"1530101", "537,22"}, {"3710101", "211,80"}, {"3820101", "120,00"}}));
  EXPECT_EQ(updated.Unit("PriceUserTotalTotal"), SumOfRows(updated));

  // Logged out, the guest adds a part; logged in again, that part is priced too.
  LogInSession(session, "Guest", "guest");
  AddOnPage(session, {{"1530102", "1"}});
  LogInSession(session, "Anna", "anna");
  auto again = Page(session);
  EXPECT_EQ(RowTotals(again).at("1530102"), "270,23");
  EXPECT_EQ(again.Unit("PriceUserTotalTotal"), SumOfRows(again));
}

TEST_F(BasketPricing, ABasketPricedForItsReaderIsNotPricedAgainUntilTheDayOrTheUserChanges) {
  const std::string session = Login("Anna", "anna");
  EXPECT_EQ(RowTotals(Page(session, {{"ShopID", kAnnasStoredBasket}})).at("1530101"), "537,22");
  // A new price in the table does not reach a basket already priced today ...
  xqel::Execute(prices, "UPDATE U_PROPR SET VK_ = 300 WHERE PARTNO_ = '1530101'");
  EXPECT_EQ(RowTotals(Page(session, {{"ShopID", kAnnasStoredBasket}})).at("1530101"), "537,22");
  // ... nor a day later, when only the delivery dates are asked again.
  NextDays(1);
  auto tomorrow = Page(session, {{"ShopID", kAnnasStoredBasket}});
  EXPECT_EQ(RowTotals(tomorrow).at("1530101"), "537,22");
  EXPECT_EQ(Positions(tomorrow)[0].at("DELIVERYDATEWANTED"), "19.01.2026");
  // The page's command asks the prices again, and another mask is another user setting.
  auto asked = Page(session, {{"ShopID", kAnnasStoredBasket}, {"WantedOperation", "ActualizePrices"}});
  EXPECT_EQ(RowTotals(asked).at("1530101"), "600,00");
  SetAnnaProfile("shpPriceFormat", "---.---,---");
  xqel::Execute(prices, "UPDATE U_PROPR SET VK_ = 250 WHERE PARTNO_ = '1530101'");
  EXPECT_EQ(RowTotals(Page(session, {{"ShopID", kAnnasStoredBasket}})).at("1530101"), "500,000");
}

TEST_F(BasketPricing, StoredBasketOpenedLaterGetsTodaysDeliveryDates) {
  ASSERT_EQ(StoredDate(kAnnasStoredBasket, "1530101"), "20260113") << "the sample's date lies before the fixture's today";
  const std::string session = Login("Anna", "anna");
  Call("QEL3WebShopListV1", session, {{"WantedOperation", "ActualShopSetShopID"}, {"ShopID", kAnnasStoredBasket}});
  auto opened = Page(session);
  EXPECT_EQ(opened.Unit("ShopID"), kAnnasStoredBasket);
  for (const auto& r : Positions(opened)) EXPECT_EQ(r.at("DELIVERYDATEWANTED"), "18.01.2026") << r.at("PARTNO");
  EXPECT_EQ(StoredDate(kAnnasStoredBasket, "3710101"), "20260118");
  // Days later the order page reads it: the dates move on with today.
  NextDays(5);
  Call("QEL3WebShopOrderV1", session, {{"ShopID", kAnnasStoredBasket}});
  EXPECT_EQ(StoredDate(kAnnasStoredBasket, "1530101"), "20260123");
}

TEST_F(BasketPricing, APositionWithoutAPriceIsOnRequestAndSoIsTheTotal) {
  const std::string session = Login("Anna", "anna");
  // No piece price set (0), a length price that applies only with a length item.
  xqel::Execute(prices, "UPDATE U_PROPR SET VK_ = 0, XVK_ = 2.4 WHERE PARTNO_ = '1530102'");
  auto page = AddOnPage(session, {{"1530101", "1"}, {"1530102", "1"}});
  EXPECT_EQ(RowTotals(page), (std::map<std::string, std::string>{{"1530101", "268,61"}, {"1530102", "on request"}}));
  EXPECT_EQ(page.Unit("PriceUserTotalTotal"), "on request");
  EXPECT_EQ(page.Unit("PriceUnitTotal"), " ");
  // An incomplete position (5 fittings, packing unit 10) is on request as well.
  auto fittings = AddOnPage(session, {{"3710101", "5"}});
  EXPECT_EQ(RowTotals(fittings).at("3710101"), "on request");
}

TEST_F(BasketPricing, WithoutThePriceServiceTheBasketIsFilledAndPricedOnceItAnswers) {
  const std::string session = Login("Anna", "anna");
  // The service answers every request with its error document.
  xqel::RegisterServiceEntry("QEL3DatShopPricingV1", [](const std::string&, std::string& answer) {
    TxQELApplicationConnection c;
    c.Set_Err(500, "the price database cannot be read");
    answer = c.XML_Write_AsWideString();
  });
  auto page = AddOnPage(session, {{"1530101", "2"}, {"3710101", "20"}});
  ASSERT_EQ(Positions(page).size(), 2u);
  EXPECT_EQ(RowTotals(page), (std::map<std::string, std::string>{{"1530101", "on request"}, {"3710101", "on request"}}));
  EXPECT_EQ(page.Unit("PriceUserTotalTotal"), "on request");
  RegisterShopServices();
  auto priced = Page(session);
  EXPECT_EQ(RowTotals(priced), (std::map<std::string, std::string>{{"1530101", "537,22"}, {"3710101", "141,20"}}));
}

TEST_F(BasketPricing, QuantitiesThatAreNoWholeNumberAboveZeroAreTakenAsOneAndSaidSo) {
  const std::string session = Login("Anna", "anna");
  const std::string taken = "A quantity must be a whole number of at least 1. The quantity 1 was taken for: ";
  struct Case {
    const char* given;
    const char* shown;
  } cases[] = {{"-1", "\"-1\""}, {"0", "\"0\""},       {"1.5", "\"1.5\""},     {"abc", "\"abc\""},
               {"NaN", "\"NaN\""}, {"1e308", "\"1e308\""}, {"", "\"\""},
               {"twenty-five characters!!", "\"twenty-five characte\u2026\""}};
  std::string shopId;
  for (const auto& c : cases) {
    // Added on the page ...
    auto added = AddOnPage(session, {{"1530103", c.given}});
    shopId = added.Unit("ShopID");
    EXPECT_EQ(StoredQuantity(shopId, "1530103"), 1) << c.given;
    EXPECT_EQ(Messages(added), (std::vector<std::pair<std::string, std::string>>{
                                   {"icon_attention", taken + "1530103 (" + c.shown + ")"}}))
        << c.given;
    // ... and changed on the page.
    UpdateOnPage(session, shopId, {{"1530103", "7"}});
    auto changed = UpdateOnPage(session, shopId, {{"1530103", c.given}});
    EXPECT_EQ(StoredQuantity(shopId, "1530103"), 1) << c.given;
    EXPECT_EQ(Messages(changed), (std::vector<std::pair<std::string, std::string>>{
                                     {"icon_attention", taken + "1530103 (" + c.shown + ")"}}))
        << c.given;
    Call("QEL3DatShopV1", session, {{"WantedOperation", "DeleteAllPositions"}, {"ShopID", shopId}});
  }
  // A good quantity says nothing; one beyond the bound is refused and changes nothing.
  EXPECT_TRUE(Messages(AddOnPage(session, {{"1530103", " 12 "}})).empty());
  EXPECT_EQ(StoredQuantity(shopId, "1530103"), 12);
  auto refused = UpdateOnPage(session, shopId, {{"1530103", "99999999999"}});
  EXPECT_EQ(Messages(refused), (std::vector<std::pair<std::string, std::string>>{
                                   {"icon_attention", "~Shop_ErrorQuantityTooLarge"}}));
  EXPECT_EQ(StoredQuantity(shopId, "1530103"), 12);

  // The add-to-basket service of the part pages says the same in the user's language.
  auto service = Call("QEL3WebAddToBasket", session, {{"PartNo", "1530104"}, {"Amount", "abc"}});
  ASSERT_FALSE(service.Error()) << service.c->Get_Err().Text;
  EXPECT_EQ(service.Unit("Result"), "~ProductWereAddedToTheBasket");
  EXPECT_EQ(Messages(service), (std::vector<std::pair<std::string, std::string>>{
                                   {"icon_attention", taken + "1530104 (\"abc\")"}}));
  EXPECT_EQ(StoredQuantity(shopId, "1530104"), 1);
}

}  // namespace
