/*
 * Runs the shop's pricing, delivery, configuration and lookup services offline against the sample
 * databases and compares the texts they answer. The fixture logs a user in and sets one known
 * price; a test then changes the price table, the profile, the settings or the clock and calls
 * again, so the changes must come before the call they are meant for. Prices come back as whole
 * numbers in minor units, 12.5 as 1250, while small negative numbers stand for a price that cannot
 * be given. Some rules are also checked by calling their functions directly, next to the service
 * that uses them.
 */
#include "framework/ValueCipher.h"
#include "shop/data/ShopDataServices.h"
#include "shop/store/QEL3DatShopV1.h"
#include "tests/shop/ShopFixture.h"

using xqel::test::Element;
using xqel::test::ShopTest;
using xqel::test::Units;

namespace {

class Prices : public ShopTest {
 protected:
  // Puts the operation in front of the caller's units. An error is recorded as a failure but the
  // answer is still returned, so requests that are meant to fail have to use Call instead.
  xqel::test::ShopAnswer Price(const std::string& op, const Units& units) {
    Units all = units;
    all.insert(all.begin(), {"WantedOperation", op});
    auto a = Call("QEL3DatShopPricingV1", session_, all);
    EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text;
    return a;
  }
  // Joins the four prices in a fixed order, list before user and unit before total, so that one
  // comparison covers them and a failure shows them together.
  std::string Four(const xqel::test::ShopAnswer& a) {
    return a.Unit("PricePerUnitList") + " " + a.Unit("PricePerUnitUser") + " " + a.Unit("PriceTotalList") + " " +
           a.Unit("PriceTotalUser");
  }
  void SetUp() override {
    ShopTest::SetUp();
    session_ = Login("Anna", "anna");
    // A known price makes the expected amounts independent of the sample data: 12.5 reads 1250,
    // and three pieces read 3750.
    xqel::Execute(prices, "UPDATE U_PROPR SET VK_ = 12.5 WHERE PARTNO_ = '1530101'");
  }
  std::string session_;
};

}  // namespace

TEST_F(Prices, UserPricesInMinorUnits) {
  // No piece price set but a length price; a piece price and a length price.
  xqel::Execute(prices, "UPDATE U_PROPR SET VK_ = 0, XVK_ = 2.4 WHERE PARTNO_ = '1530102'");
  xqel::Execute(prices, "UPDATE U_PROPR SET VK_ = 10, XVK_ = 2 WHERE PARTNO_ = '1530103'");
  // Without a quantity the list price per unit is the one price filled in. A part that is unknown
  // or has no price gives -2, an incomplete configuration or a length that is no number gives 0.
  // The length price is per 1000 of XItem and is added to the piece price: for 1530103 with 1500
  // it is 10 + 2 * 1.5 = 13, so 1300.
  struct Case {
    Units units;
    std::string four;
  } cases[] = {
      {{{"PartNo", "1530101"}, {"Quantity", "3"}}, "1250 1250 3750 3750"},
      {{{"PartNo", "1530101"}}, "1250 0 0 0"},
      {{{"PartNo", "9999999"}, {"Quantity", "2"}}, "-2 -2 -2 -2"},
      {{{"PartNo", "5930201"}, {"Quantity", "2"}}, "-2 -2 -2 -2"},
      {{{"PartNo", "1530101"}, {"Quantity", "1"}, {"HasConfOption", "-1"}, {"ConfigurationComplete", "0"}},
       "0 0 0 0"},
      {{{"PartNo", "1530101"}, {"Quantity", "1"}, {"HasXItem", "-1"}, {"XItem", "abc"}}, "0 0 0 0"},
      // A tube ordered in metres: 2.40 per metre is its piece price, 5 m ordered.
      {{{"PartNo", "3820101"}, {"Quantity", "5"}}, "240 240 1200 1200"},
      // A stored 0 stays 0; the length price counts only with a length item.
      {{{"PartNo", "1530102"}, {"Quantity", "5"}}, "0 0 0 0"},
      {{{"PartNo", "1530102"}, {"Quantity", "5"}, {"XItem", "1000"}}, "0 0 0 0"},
      {{{"PartNo", "1530102"}, {"Quantity", "1"}, {"HasXItem", "-1"}, {"XItem", "1000"}}, "240 240 240 240"},
      {{{"PartNo", "1530103"}, {"Quantity", "1"}, {"HasXItem", "-1"}, {"XItem", "1500"}}, "1300 1300 1300 1300"},
      {{{"PartNo", "1530103"}, {"Quantity", "2"}}, "1000 1000 2000 2000"},
  };
  // The message shows the value of the first unit, so a case should begin with its PartNo.
  for (const auto& c : cases) EXPECT_EQ(Four(Price("PriceGetInfo", c.units)), c.four) << c.units[0].second;
  auto a = Price("PriceGetInfo", {{"PartNo", "1530101"}, {"Quantity", "3"}});
  EXPECT_EQ(a.Unit("PriceUnit"), "EUR");
  EXPECT_EQ(a.Unit("QuantityUnit"), "pc");

  // The list-only operation answers an incomplete configuration with -1, where PriceGetInfo gives
  // 0.
  auto list = Price("PriceGetInfoListOnly",
                    {{"PartNo", "1530101"}, {"Quantity", "1"}, {"HasConfOption", "-1"}, {"ConfigurationComplete", "0"}});
  EXPECT_EQ(list.Unit("PricePerUnitList") + " " + list.Unit("PriceTotalList"), "-1 -1");
  // Another mask, another factor.
  SetAnnaProfile("shpPriceFormat", "---.---,---");
  // The factor follows the decimals of the mask. Three decimals make it 1000, so 2 * 12.5 = 25
  // reads 25000 and not 2500.
  EXPECT_EQ(Price("PriceGetInfo", {{"PartNo", "1530101"}, {"Quantity", "2"}}).Unit("PriceTotalUser"), "25000");
}

TEST_F(Prices, MultiplePricesComeInRequestOrder) {
  // Builds an item with the full set of attributes, so the tests below vary just the part and the
  // quantity.
  auto item = [](const std::string& partNo, const std::string& quantity) {
    return Element{"PriceItem",
                   {{"PartNo", partNo}, {"Quantity", quantity}, {"ID1", ""}, {"ID2", ""}, {"HasConfOption", "0"},
                    {"ConfigurationComplete", "0"}, {"XItem", ""}, {"HasXItem", "0"}}};
  };
  auto a = Call("QEL3DatShopPricingV1", session_, {{"WantedOperation", "PriceGetInfoMultiple"}},
                {item("1530101", "2"), item("9999999", "1")});
  auto items = a.c->XML_Read_ApplicationDOMNodes("PriceItem");
  ASSERT_EQ(items.size(), 2u);
  // A part without a price gets its -2 in its own place and does not spoil the item before it.
  EXPECT_EQ(items[0].Attr("PriceTotalUser"), "2500");
  EXPECT_EQ(items[1].Attr("PriceTotalUser"), "-2");
  // An item without a quantity ends the request with an error.
  Element bad = item("1530101", "x");
  EXPECT_TRUE(Call("QEL3DatShopPricingV1", session_, {{"WantedOperation", "PriceGetInfoMultiple"}}, {bad}).Error());
}

TEST_F(Prices, PriceDatabaseChosenByProfileMustBeConfigured) {
  // The arguments are the wanted alias, a modifier and the fallback. The result is an alias of the
  // installation even if the profile holds something else.
  EXPECT_EQ(xqel::shop::ConfiguredPriceAlias("QEL3UserPrices", "", "QEL3UserPrices"), "QEL3UserPrices");
  for (const char* alias : {"../../etc/passwd", "/tmp/x", "NoSuchDatabase", "QEL3User Prices"})
    EXPECT_EQ(xqel::shop::ConfiguredPriceAlias(alias, "", "QEL3UserPrices"), "QEL3UserPrices") << alias;
  // A modifier has the form from-->to with file names. Here the source matches but the target is
  // no configured database, so the alias stays as it was.
  EXPECT_EQ(xqel::shop::ConfiguredPriceAlias("QEL3UserPrices", "QEL3UserPrices_2K.mdb-->../../secret.mdb",
                                             "QEL3UserPrices"),
            "QEL3UserPrices");
  // A modifier may switch to another database of the installation.
  EXPECT_EQ(xqel::shop::ConfiguredPriceAlias("QEL3UserPrices", "QEL3UserPrices_2K.mdb-->QEL3UserParts_2K.mdb",
                                             "QEL3UserPrices"),
            "QEL3UserParts");
  // Through the service: an unconfigured alias still prices from the user table.
  SetAnnaProfile("shpPriceAlias", "../../../etc/passwd");
  EXPECT_EQ(Price("PriceGetInfo", {{"PartNo", "1530101"}, {"Quantity", "1"}}).Unit("PriceTotalUser"), "1250");
}

TEST_F(Prices, DeliveryIsThreeDaysAheadOnTheClock) {
  // The clock is set to noon UTC in these cases. Three days from 30 December cross the year; from
  // 27 February 2024 they pass the 29th, and from 26 February 2025 they pass the 28th, so both end
  // on 1 March.
  struct Case {
    long long epoch;
    const char* date;
  } cases[] = {
      {1735560000, "20250102"},  // 2024-12-30 12:00 UTC
      {1709035200, "20240301"},  // 2024-02-27 (leap year)
      {1740571200, "20250301"},  // 2025-02-26
  };
  for (const auto& c : cases) {
    // Replaces the fixture's clock for the rest of this test; TearDown takes it away again.
    xqel::SetClock(std::make_shared<xqel::ManualClock>(std::chrono::system_clock::time_point(std::chrono::seconds(c.epoch))));
    auto a = Call("QEL3DatShopDeliveryV1", session_, {{"WantedOperation", "DeliveryGetInfo"}, {"PartNo", "1"}});
    EXPECT_EQ(a.Unit("DeliveryDateWanted"), c.date);
    EXPECT_EQ(a.Unit("DeliveryShippingWanted"), "2");
  }
  auto item = Element{"DeliveryItem",
                      {{"PartNo", "1"}, {"Quantity", "1"}, {"ID1", ""}, {"ID2", ""}, {"HasConfOption", "0"},
                       {"ConfigurationComplete", "0"}, {"XItem", ""}, {"HasXItem", "0"}}};
  // The clock still stands at the last case, so the items get 20250301. The two equal items are
  // answered separately and not merged.
  auto multi = Call("QEL3DatShopDeliveryV1", session_, {{"WantedOperation", "DeliveryGetInfoMultiple"}}, {item, item});
  auto items = multi.c->XML_Read_ApplicationDOMNodes("DeliveryItem");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].Attr("DeliveryDateWanted"), "20250301");
  EXPECT_EQ(items[1].Attr("DeliveryShippingWanted"), "2");
  // An unknown operation is answered with no units at all.
  EXPECT_TRUE(Call("QEL3DatShopDeliveryV1", session_, {{"WantedOperation", "Other"}}).c->XML_Read_ApplicationUnits().empty());
}

TEST_F(Prices, ConfigurationCompleteness) {
  // The first ID must be present and have no open place, which may be a blank or nothing between
  // two hyphens. The second may be missing, but if given it must have no open place either. A
  // complete second ID does not make up for an empty first one.
  struct Case {
    const char* id1;
    const char* id2;
    bool complete;
  } cases[] = {
      {"ABC-16- -40", "", false}, {"ABC-16-50-40", "", true}, {"ABC-16-50-40", "X-1--", false},
      {"", "X-1", false},         {"ABC-16-50-40", "X-1", true},
  };
  for (const auto& c : cases) {
    // The function and the service are checked with the same cases, so they cannot drift apart.
    EXPECT_EQ(xqel::shop::ConfigurationIsComplete(c.id1, c.id2), c.complete) << c.id1 << " / " << c.id2;
    auto a = Call("QEL3DatShopConfigurationV1", session_,
                  {{"WantedOperation", "ConfigurationComplete"}, {"ID1", c.id1}, {"ID2", c.id2}});
    EXPECT_EQ(a.Bool("ConfigurationComplete"), c.complete) << c.id1;
  }
}

// The expected counts come from the sample SQL that the fixture loads, so a change to those rows
// changes them. A part without data gives no row instead of an empty one, and the semicolon at the
// end of a list adds none.
TEST_F(Prices, LookupServices) {
  auto lpk = Rows(Call("QEL3DBShopGetLPKV1", session_, {{"PartNoList", "1530101;3710101;1530105;"}}));
  ASSERT_EQ(lpk.size(), 2u);
  auto info = Rows(Call("QEL3DBGetCustInfoFromPriceDB", session_, {}));
  ASSERT_EQ(info.size(), 3u);
  auto config = Rows(Call("QEL3DBShopConfiguration", session_, {{"PartNoList", "1530101;9999999;"}}));
  EXPECT_EQ(config.size(), 1u);
  auto favs = Rows(Call("QEL3DBFavoritesV1", session_, {{"WantedOperation", "giveFavTable"}}));
  EXPECT_EQ(favs.size(), 2u);
  auto nodes = Rows(Call("QEL3DBFavoritesV1", session_, {{"WantedOperation", "giveGroups"}}));
  EXPECT_EQ(nodes.size(), 2u);
}

TEST_F(Prices, EncipheredUserPricesAreDecodedAndAnUnreadableOneIsNoPrice) {
  inst.WriteFile("settings/QEL3DatShopPricingV1.xml",
                 "<xQELSettings><WithEncryptedPrice>true</WithEncryptedPrice>"
                 "<EncryptedPriceKey>shop-key-1</EncryptedPriceKey></xQELSettings>");
  // The key has to be the same as in the settings above, or the service could not read the prices
  // written here.
  const xqel::TxQELValueCipher cipher("shop-key-1", "test");
  // Both price columns are enciphered, the zero length price as well, since with the setting on a
  // plain number is refused.
  xqel::Execute(prices, "UPDATE U_PROPR SET VK_ = :p1, XVK_ = :p2 WHERE PARTNO_ = '1530101'",
                {cipher.EncodeDouble(12.5), cipher.EncodeDouble(0)});
  EXPECT_EQ(Four(Price("PriceGetInfo", {{"PartNo", "1530101"}, {"Quantity", "3"}})), "1250 1250 3750 3750");
  auto list = Price("PriceGetInfoListOnly", {{"PartNo", "1530101"}, {"Quantity", "2"}});
  EXPECT_EQ(list.Unit("PricePerUnitList") + " " + list.Unit("PriceTotalList"), "1250 2500");

  // A plain number where an enciphered one belongs is refused, never read as a price.
  xqel::Execute(prices, "UPDATE U_PROPR SET VK_ = '12.5' WHERE PARTNO_ = '1530101'");
  Units units = {{"WantedOperation", "PriceGetInfo"}, {"PartNo", "1530101"}, {"Quantity", "3"}};
  // Uses Call and not Price, because Price would report the expected error as a failure.
  auto refused = Call("QEL3DatShopPricingV1", session_, units);
  EXPECT_TRUE(refused.Error());
  EXPECT_NE(refused.Unit("PricePerUnitUser"), "1250");

  // Without the setting the columns are plain numbers again.
  inst.WriteFile("settings/QEL3DatShopPricingV1.xml", "<xQELSettings><WithEncryptedPrice>FALSE</WithEncryptedPrice></xQELSettings>");
  // The column still holds the text 12.5 from the refused request; it is now read as a plain
  // number and gives the same amounts as before.
  EXPECT_EQ(Four(Price("PriceGetInfo", {{"PartNo", "1530101"}, {"Quantity", "3"}})), "1250 1250 3750 3750");
}
