/*
 * Drives the basket store through its service commands and then checks the outcome in the database
 * tables, so a wrong answer and a wrong row are both noticed. A test logs in, asks for the
 * session's current basket, sends commands against its id, and reads the header from
 * U_WEBSHOP_PROPERTIES and the positions from U_WEBSHOP. Prices, part data and customer numbers
 * come from further databases that some tests change first, since the store fetches them while a
 * command runs. Dates and session ages follow the fixture's clock, which moves only when a test
 * advances it. Some tests exchange the pricing service or the notice sink and put them back at the
 * end.
 */
#include <sqlite3.h>

#include <functional>
#include <set>
#include <thread>

#include "framework/Text.h"
#include "framework/Service.h"
#include "shop/prices/ShopPriceServices.h"
#include "shop/store/QEL3DatShopV1.h"
#include "tests/shop/ShopFixture.h"

using namespace std::chrono_literals;
using xqel::test::Element;
using xqel::test::ShopTest;

namespace {

// Works mainly as Anna, with the rights she needs to store and price baskets. The helpers read the
// tables directly instead of asking the service, because the service answers a foreign basket as
// if it were empty, which would hide rows that are still there.
class Baskets : public ShopTest {
 protected:
  // The base set-up comes first, then the profile values the tests build on: the store right is
  // switched off and on again in the first test, and the address line turns up as OWNERNAME_ in a
  // new basket's header.
  void SetUp() override {
    ShopTest::SetUp();
    SetAnnaProfile("shpAllowPriceRequest", "1");
    SetAnnaProfile("shpAllowStoreOfBasketWithName", "1");
    SetAnnaProfile("usrAddressLine1", "Ms Anna Berg");
  }
  // Not a pure read: a session without a current basket gets a new temporary one here, and later
  // calls return the same id. Tests call it early for that effect, and one that needs an untouched
  // session must not call it.
  std::string Current(const std::string& session) { return Shop(session, "ActualShopGetShopID").Unit("ActualShopID"); }
  // The column name is joined into the SQL because only values can be bound. A missing header
  // reads as an empty text, as does an empty column, so tests for existence ask for SHOPID_, which
  // a present header has filled.
  std::string Header(const std::string& id, const std::string& column) {
    return xqel::QueryValue(baskets, "SELECT " + column + " FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_=:p1", {id})
        .AsString();
  }
  // Counts rows by basket id without looking at the header, so positions left behind after a
  // header was deleted would still be counted.
  long long Positions(const std::string& id) {
    return Count(baskets, "SELECT COUNT(*) FROM U_WEBSHOP WHERE SHOPID_=:p1", {id});
  }
  // The basket id travels in each part, not in the command. A failing ASSERT leaves only this
  // helper: the test is marked failed, but its next lines still run.
  void Add(const std::string& session, const std::vector<Element>& parts) {
    auto a = Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, parts);
    ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  }
};

// A pricing service whose list-only answer names the configuration complete
// or not, whatever the asking position held.
bool g_answerComplete = false;
// Answers list prices only, with no user price, so a test can see which prices the store takes
// from the answer and which it keeps from the pasted line. The flag is read at each request, so a
// test can flip it without registering the service again.
class TListOnlyPricing : public TxQELService {
 public:
  // Prices are whole numbers in hundredths: 1234 a piece and 2468 in total, which fits the
  // quantity of 2 that the test pastes.
  void Execute(TxQELApplicationConnection& c) override {
    c.XML_Write_ApplicationUnitInt("PricePerUnitList", 1234);
    c.XML_Write_ApplicationUnitInt("PriceTotalList", 2468);
    c.XML_Write_ApplicationUnitWStr("PriceUnit", "EUR");
    c.XML_Write_ApplicationUnitBoolean("ConfigurationComplete", g_answerComplete);
  }
};
// Has the shape a service entry needs, request text in and answer text out, and runs the class
// above under the pricing service's own name.
void ListOnlyPricing(const std::string& request, std::string& answer) {
  XML_Execute_System<TListOnlyPricing>("QEL3DatShopPricingV1", request, answer);
}

}  // namespace

// Follows four sessions over 35 minutes. Two log in at the start, one of which stores its basket;
// after 25 minutes a second session of Anna and one of Admin join; 10 minutes later the cleanup
// runs, when the first two have been idle far longer than the others.
TEST_F(Baskets, CurrentBasketStoringAccessAndSessionDeletion) {
  // A session whose current basket stays temporary until the session ends.
  std::string gone = Login("Anna", "anna");
  // This basket is not stored or replaced, so it is still the session's current one when the
  // session expires. That makes it the one the cleanup has to remove.
  std::string goneTemp = Current(gone);
  std::string a1 = Login("Anna", "anna");
  ASSERT_FALSE(a1.empty());
  std::string temp = Current(a1);
  // Temporary and stored ids have the same length and differ in the first letter: T marks a
  // temporary basket.
  ASSERT_EQ(temp.size(), 33u);
  EXPECT_EQ(temp[0], 'T');
  // A temporary basket belongs to the session, a stored one to the user: the same column holds the
  // user's id once the basket is stored below. This is what ties the temporary one to the end of
  // its session.
  EXPECT_EQ(Header(temp, "OWNERID_"), a1);
  EXPECT_EQ(Header(temp, "NAME_"), "");
  // The day comes from the fixture's clock, written as yyyymmdd. The delivery dates expected in
  // other tests, 20260118, lie three days after it.
  EXPECT_EQ(Header(temp, "DATEOFCREATION_"), "20260115");
  EXPECT_EQ(Header(temp, "OWNERNAME_"), "Ms Anna Berg");
  EXPECT_EQ(Current(a1), temp) << "the current basket is kept";
  Add(a1, {Part("1530101", "1", temp)});

  // Storing copies into a new id owned by the user and records the replacement.
  auto stored = Shop(a1, "StoreShopID", {{"ShopName", "Lager"}, {"ShopID", temp}, {"delTempShop", "false"}});
  EXPECT_EQ(stored.Unit("ErrCode"), "0");
  std::string named = stored.Unit("ShopID");
  ASSERT_EQ(named.size(), 33u);
  EXPECT_NE(named, temp);
  EXPECT_NE(named[0], 'T');
  EXPECT_EQ(Header(named, "OWNERID_"), UserIdOf("Anna"));
  EXPECT_EQ(Header(named, "NAME_"), "Lager");
  EXPECT_EQ(Positions(named), 1);
  EXPECT_EQ(Positions(temp), 1) << "the old basket stays without deletion asked";
  EXPECT_EQ(Current(a1), named);
  // The session variable is keyed by the old basket's id and holds the new one, so a caller that
  // still has the old id can find out what took its place.
  auto replace = Call("QEL3KernelV1", a1, {{"GlobalServiceRequest", "GetSessionVarValues"},
                                          {"SessionID", a1},
                                          {"SessionVarKeys", "ShopIDReplace_" + temp},
                                          {"SessionVarDefaults", ""},
                                          {"SessionVarSeparator", "|"}});
  EXPECT_EQ(replace.Unit("SessionVarValues"), named);

  // Without the profile right nothing is stored.
  SetAnnaProfile("shpAllowStoreOfBasketWithName", "0");
  // The right is looked up when the command runs, not at login: the change reaches the session
  // that is already open, and the refusal comes as ErrCode 1.
  EXPECT_EQ(Shop(a1, "StoreShopID", {{"ShopName", "Nope"}}).Unit("ErrCode"), "1");
  SetAnnaProfile("shpAllowStoreOfBasketWithName", "1");

  // Puts a gap between the early and the late logins, so that one cleanup can expire the first
  // group and leave the second alone.
  clock->Advance(25min);
  std::string a2 = Login("Anna", "anna");
  std::string admin = Login("Admin", "xqel-admin");
  std::string adminTemp = Current(admin);
  std::string a2Temp = Current(a2);

  // The same user's other session may; another user may not, and to him the
  // basket is unknown.
  EXPECT_TRUE(Shop(a2, "AccessAllowed", {{"ShopID", named}, {"ShopSessionID", a2}}).Bool("AccessAllowed"));
  // The temporary basket is owned by session a1, yet a2 may use it, because both sessions belong
  // to Anna. Access follows the user behind the owning session, not just the session id.
  EXPECT_TRUE(Shop(a2, "AccessAllowed", {{"ShopID", temp}, {"ShopSessionID", a2}}).Bool("AccessAllowed"));
  EXPECT_FALSE(Shop(admin, "AccessAllowed", {{"ShopID", named}, {"ShopSessionID", admin}}).Bool("AccessAllowed"));
  EXPECT_FALSE(Shop(admin, "AccessAllowed", {{"ShopID", named}, {"ShopSessionID", a1}}).Bool("AccessAllowed"))
      << "another user's session cannot be borrowed";
  // A foreign basket is answered like one that does not exist, with a count of 0 and an empty
  // name, so the asker cannot tell the two apart.
  EXPECT_EQ(Shop(admin, "ShopGetNumberOfPartNos", {{"ShopID", named}}).Unit("ShopNumberOfPartNos"), "0");
  EXPECT_EQ(Shop(admin, "ShopNameFromShopID", {{"ShopID", named}}).Unit("ShopName"), "");
  // The answers of these deletions are not looked at; what counts is that both baskets still hold
  // their position afterwards.
  Shop(admin, "DeleteShopID", {{"ShopID", named}});
  Shop(admin, "DeleteAllPositions", {{"ShopID", named}});
  Shop(admin, "DeleteShopIDIfTemp", {{"ShopID", temp}});
  // Add expects an answer without error, so adding to a foreign basket is not reported as a
  // failure. It simply writes nothing, and the counts below stay at 1.
  Add(admin, {Part("1530102", "1", named)});
  EXPECT_EQ(Positions(named), 1);
  EXPECT_EQ(Positions(temp), 1);
  EXPECT_EQ(Shop(a2, "ShopNameFromShopID", {{"ShopID", named}}).Unit("ShopName"), "Lager");
  // Names are compared without regard to case: LAGER finds the basket stored as Lager.
  EXPECT_TRUE(Shop(a2, "ShopNameExist", {{"ShopName", "LAGER"}, {"ShopSessionID", a2}}).Bool("ShopNameExist"));

  // Deleting the first sessions drops their current temporary basket only:
  // a1's current basket is the stored one by now.
  clock->Advance(10min);
  // The cleanup is asked without a session. By now the first two sessions are 35 minutes old and
  // the later two 10, and the checks below need the expiry limit to lie between these.
  Call("QEL3KernelV1", "", {{"GlobalServiceRequest", "KernelCleanupThreadStart"}});
  EXPECT_EQ(Header(goneTemp, "SHOPID_"), "") << "the expired session's temporary basket is gone";
  EXPECT_EQ(Header(temp, "SHOPID_"), temp);
  EXPECT_EQ(Positions(temp), 1);
  EXPECT_EQ(Header(named, "SHOPID_"), named);
  EXPECT_EQ(Header(adminTemp, "SHOPID_"), adminTemp);
  EXPECT_EQ(Header(a2Temp, "SHOPID_"), a2Temp);
  // A stored basket's id is never deleted as a temporary one.
  Shop(a2, "DeleteShopIDIfTemp", {{"ShopID", named}});
  EXPECT_EQ(Header(named, "SHOPID_"), named);
}

TEST_F(Baskets, StoringUnderAnExistingNameReplacesThatBasket) {
  std::string a1 = Login("Anna", "anna");
  std::string sample = "A00000000000000000000000WERKSTATT";
  // The sample basket is named Werkstatt; the lookup by name ignores case, as the store command
  // must too if it is to replace the right one.
  EXPECT_EQ(Shop(a1, "ShopIDFromShopName", {{"ShopName", "werkstatt"}}).Unit("ShopID"), sample);
  std::string temp = Current(a1);
  Add(a1, {Part("1530103", "1", temp)});
  // No ShopID is given, so the session's current basket is stored. The flag is accepted in
  // capitals as well as in the small letters used elsewhere.
  std::string id = Shop(a1, "StoreShopID", {{"ShopName", "Werkstatt"}, {"delTempShop", "TRUE"}}).Unit("ShopID");
  EXPECT_EQ(Header(sample, "SHOPID_"), "") << "the stored basket of that name was replaced";
  EXPECT_EQ(Header(temp, "SHOPID_"), "") << "the temporary basket was deleted as asked";
  // One position means replaced, not merged: the parts of the old Werkstatt basket are gone and
  // only the part added above is in the new one.
  EXPECT_EQ(Positions(id), 1);
  // The title puts the number of positions in brackets before the name, here 1 for the single
  // part.
  EXPECT_EQ(Shop(a1, "GetTitle", {{"ShopID", id}, {"ShopName", "Werkstatt"}}).Unit("Title"), "(1) Werkstatt");
}

// The kernel keeps the session's current basket apart from the baskets and
// names a new one after their commit. When it refuses, the session stays on
// its basket, which stands: a basket made for the switch (stored, an unnamed
// copy, a session's first) goes again, what it would replace stays, and the
// command fails; an existing basket opened by name keeps the part added. With
// the kernel writing again the same store goes through and replaces.
TEST_F(Baskets, AKernelRefusingTheNewBasketLeavesTheSessionOnItsBasket) {
  std::string a1 = Login("Anna", "anna");
  const std::string temp = Current(a1);
  Add(a1, {Part("1530101", "1", temp)});
  // Another program's triggers on the kernel's table, made and dropped on a connection of their own.
  auto refuse = [&](bool on) {
    // A separate connection keeps the triggers apart from the services' own connections and
    // transactions; they take effect because they are stored in the database file itself.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(kernelDb.DatabaseFile().c_str(), &db), SQLITE_OK);
    // Creating or dropping a trigger needs the write lock. With the timeout the call waits up to
    // 20 seconds for another connection to finish instead of failing at once as busy.
    sqlite3_busy_timeout(db, 20000);
    // A SQLite trigger covers one kind of statement, and the variable may be written as a new row
    // or over an old one, so both kinds need their own. The WHEN clause limits the refusal to the
    // key of the current basket; other session variables are still written, which is why a second
    // login works below while the triggers stand.
    for (const char* when : {"INSERT", "UPDATE"}) {
      const std::string sql = on ? std::string("CREATE TRIGGER Refuse") + when + " BEFORE " + when +
                                       " ON S_SESSIONVAR WHEN NEW.ASESSIONVARKEY_ = 'shpActualShopID' "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"
                                 : std::string("DROP TRIGGER Refuse") + when;
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
  };
  auto allBaskets = [&] { return Count(baskets, "SELECT COUNT(*) FROM U_WEBSHOP_PROPERTIES"); };
  const std::string werkstatt = "A00000000000000000000000WERKSTATT";
  const long long before = allBaskets(), werkstattPositions = Positions(werkstatt);
  refuse(true);
  // The two names take different roads: Werkstatt would replace a stored basket, the empty name
  // makes an unnamed copy. Both ask to delete the temporary basket, so a deletion done before the
  // kernel has agreed would show up in the counts below.
  for (const char* name : {"Werkstatt", ""}) {
    auto stored = Shop(a1, "StoreShopID", {{"ShopName", name}, {"ShopID", temp}, {"delTempShop", "true"}});
    EXPECT_TRUE(stored.Error()) << name;
    EXPECT_NE(stored.Unit("Refused"), "") << name;
    // The new basket was already committed when the kernel refused, so an unchanged count shows
    // that it was taken away again.
    EXPECT_EQ(allBaskets(), before) << name;
    EXPECT_EQ(Current(a1), temp) << name;
    EXPECT_EQ(Positions(temp), 1) << name;
    EXPECT_EQ(Positions(werkstatt), werkstattPositions) << name;
  }
  const std::string a2 = Login("Anna", "anna");
  // This session has no basket yet. Asking for one makes it first and names it to the kernel
  // second; with the second step refused the command fails and the count below shows no header
  // without a session.
  EXPECT_TRUE(Shop(a2, "ActualShopGetShopID").Error());
  EXPECT_EQ(allBaskets(), before);
  // ShopNew with the name of an existing basket opens that basket. Nothing was made for the
  // switch, so there is nothing to take back: the part stays in Werkstatt, the command succeeds,
  // and only the session's current basket is unchanged.
  auto opened = Shop(a1, "AddPartNosSimple",
                     {{"ShopNew", "1"}, {"ShopName", "Werkstatt"}, {"PartNo", "3710102"}, {"Quantity", "1"},
                      {"AddWithPriceDeliveryInfo", "1"}});
  EXPECT_FALSE(opened.Error()) << opened.c->Get_Err().Text;
  EXPECT_EQ(Positions(werkstatt), werkstattPositions + 1);
  EXPECT_EQ(Current(a1), temp);

  refuse(false);
  const std::string again =
      Shop(a1, "StoreShopID", {{"ShopName", "Werkstatt"}, {"ShopID", temp}, {"delTempShop", "true"}}).Unit("ShopID");
  EXPECT_EQ(Current(a1), again);
  // Only the part from the temporary basket. The one added to Werkstatt a moment ago went with the
  // replaced basket and is not carried over.
  EXPECT_EQ(Positions(again), 1);
  EXPECT_EQ(Header(temp, "SHOPID_"), "") << "deleted once the session names the stored basket";
  EXPECT_EQ(Header(werkstatt, "SHOPID_"), "") << "replaced by the basket stored under its name";
  // The session whose first basket was refused is not spoiled by that: it gets one as soon as the
  // kernel writes again.
  EXPECT_NE(Current(a2), "");
}

TEST_F(Baskets, AddedPositionCarriesPricesDeliveryAndFormattedTotals) {
  // Set before the parts are added, because the position copies the packing unit and the prices at
  // that moment.
  xqel::Execute(catalog, "UPDATE X_PARTS SET PACKINGUNIT_ = 4 WHERE PARTNO_ = '1530102'");
  xqel::Execute(prices, "UPDATE U_PROPR SET VK_ = 12.5 WHERE PARTNO_ = '1530102'");
  std::string a1 = Login("Anna", "anna");
  std::string id = Current(a1);
  // One part in two quantities around the packing unit of 4: 12 is three full packs and gets a
  // price, 10 leaves a rest of 2 and does not. The rows are read by internal position, so the 12
  // comes first.
  Add(a1, {Part("1530102", "12", id), Part("1530102", "10", id)});
  TxQELCustomDataSet rows;
  xqel::Query(baskets,
              "SELECT QUANTITY_, PACKINGUNIT_, PRICE_PERUNIT_LIST_, PRICE_PERUNIT_USER_, PRICE_TOTAL_LIST_, "
              "PRICE_TOTAL_USER_, PRICE_UNIT_, DELIVERY_DATE_WANTED_, DELIVERY_SHIPPING_WANTED_, POSITION_COMPLETE_, "
              "POSITION_VALID_, EXTERNALPOS_, INTERNALPOS_, QUANTITYUNIT_ FROM U_WEBSHOP WHERE SHOPID_=:p1 ORDER BY "
              "INTERNALPOS_",
              {id}, rows);
  ASSERT_EQ(rows.RecordCount(), 2u);
  rows.First();
  EXPECT_EQ(rows.FieldByName("PACKINGUNIT_").AsInteger(), 4);
  // Prices are stored as whole hundredths, so 12.5 in the price table becomes 1250.
  EXPECT_EQ(rows.FieldByName("PRICE_PERUNIT_LIST_").AsInteger(), 1250);
  EXPECT_EQ(rows.FieldByName("PRICE_PERUNIT_USER_").AsInteger(), 1250);
  // 12 pieces at 1250 make 15000, which the page row further down shows as 150,00.
  EXPECT_EQ(rows.FieldByName("PRICE_TOTAL_LIST_").AsInteger(), 15000);
  EXPECT_EQ(rows.FieldByName("PRICE_TOTAL_USER_").AsInteger(), 15000);
  EXPECT_EQ(rows.FieldByName("PRICE_UNIT_").AsString(), "EUR");
  EXPECT_EQ(rows.FieldByName("DELIVERY_DATE_WANTED_").AsString(), "20260118");
  EXPECT_EQ(rows.FieldByName("DELIVERY_SHIPPING_WANTED_").AsInteger(), 2);
  EXPECT_EQ(rows.FieldByName("POSITION_COMPLETE_").AsString(), "X");
  EXPECT_EQ(rows.FieldByName("QUANTITYUNIT_").AsString(), "pc");
  // A new position starts with its own internal number as its sort value; the two part ways only
  // when the user sorts the basket.
  EXPECT_EQ(rows.FieldByName("EXTERNALPOS_").AsInteger(), rows.FieldByName("INTERNALPOS_").AsInteger());
  rows.Next();
  // 10 is no multiple of the packing unit 4: incomplete and unpriced.
  EXPECT_EQ(rows.FieldByName("POSITION_COMPLETE_").AsString(), "");
  // Valid and complete are separate states: the part is known, only its quantity does not fit the
  // packs. The stored total of 0 stands for no price.
  EXPECT_EQ(rows.FieldByName("POSITION_VALID_").AsString(), "X");
  EXPECT_EQ(rows.FieldByName("PRICE_TOTAL_USER_").AsInteger(), 0);

  auto shop = Call("QEL3DBShopV1", a1, {{"SubType", "GetShop"}, {"ShopID", id}, {"ShopWithPosition", "-1"}});
  ASSERT_FALSE(shop.Error()) << shop.c->Get_Err().Text;
  auto shown = Rows(shop);
  ASSERT_EQ(shown.size(), 2u);
  // The service turns the stored numbers into text for display: 15000 becomes 150,00 and 20260118
  // becomes 18.01.2026. A caller that wants to calculate needs the stored values, not these.
  EXPECT_EQ(shown[0]["PriceTotalUser"], "150,00");
  EXPECT_EQ(shown[0]["PricePerUnitUser"], "12,50");
  EXPECT_EQ(shown[0]["DeliveryWanted"], "18.01.2026");
  EXPECT_EQ(shown[0]["LOCALPOSITION"], "1") << "rows come by external position";
  EXPECT_EQ(shown[1]["LOCALPOSITION"], "2");
  EXPECT_EQ(shown[1]["PriceTotalUser"], "on request") << "never a price of 0";
  EXPECT_EQ(shown[1]["DeliveryWanted"], "") << "an incomplete position shows no date";
  // Another user's session reads it as an empty basket.
  std::string admin = Login("Admin", "xqel-admin");
  EXPECT_TRUE(Rows(Call("QEL3DBShopV1", admin, {{"SubType", "GetShop"}, {"ShopID", id}})).empty());
  // Sort fields outside the row layout fall back to the default order.
  auto injected = Call("QEL3DBShopV1", a1,
                       {{"SubType", "GetShop"}, {"ShopID", id}, {"OrderByField", "1; DROP TABLE U_WEBSHOP"}});
  EXPECT_FALSE(injected.Error());
  EXPECT_EQ(Rows(injected).size(), 2u);
  auto desc = Rows(Call("QEL3DBShopV1", a1,
                        {{"SubType", "GetShop"}, {"ShopID", id}, {"OrderByField", "QUANTITY_"},
                         {"OrderByDirection", "DESC"}}));
  ASSERT_EQ(desc.size(), 2u);
  EXPECT_EQ(desc[0]["Quantity"], "12");
}

TEST_F(Baskets, BasketListShowsTheSessionsAndTheUsersBaskets) {
  std::string a1 = Login("Anna", "anna");
  std::string temp = Current(a1);
  // The list joins two kinds of owner: Werkstatt belongs to the user, the temporary basket to the
  // session. Actual marks the one the session works on.
  auto list = Rows(Call("QEL3DBShopV1", a1, {{"SubType", "GetShopList"}, {"ShopListWithShopID", "-1"}}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["Name"], "Werkstatt");
  EXPECT_EQ(list[0]["Actual"], "0");
  EXPECT_EQ(list[1]["ShopID"], temp);
  EXPECT_EQ(list[1]["Actual"], "1");
  std::string admin = Login("Admin", "xqel-admin");
  // Admin has not asked for a current basket, and the list comes back empty, so listing does not
  // create one.
  EXPECT_TRUE(Rows(Call("QEL3DBShopV1", admin, {{"SubType", "GetShopList"}})).empty());
}

TEST_F(Baskets, EqualPositionsConsolidateIntoOne) {
  std::string a1 = Login("Anna", "anna");
  std::string id = Current(a1);
  // Three positions of one part, 1 + 2 + 3 pieces, with another part in between, so the equal ones
  // do not all stand next to each other.
  Add(a1, {Part("1530101", "1", id), Part("1530104", "5", id), Part("1530101", "2", id), Part("1530101", "3", id)});
  // The highest number over all baskets. The merged position must lie above it, which shows that
  // it is written as a new row: numbers a caller remembered for the merged rows no longer lead
  // anywhere.
  auto before = Count(baskets, "SELECT MAX(INTERNALPOS_) FROM U_WEBSHOP");
  auto a = Shop(a1, "ConsolidateSameItems");
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_EQ(Positions(id), 2);
  EXPECT_EQ(Count(baskets, "SELECT QUANTITY_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_='1530101'", {id}), 6);
  EXPECT_GT(Count(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_='1530101'", {id}), before);
  EXPECT_EQ(Count(baskets, "SELECT QUANTITY_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_='1530104'", {id}), 5);
}

TEST_F(Baskets, PastedListAddsGoodLinesAndReportsBadOnes) {
  std::string a1 = Login("Anna", "anna");
  std::string id = Current(a1);
  // Builds a pasted line with all its attributes, most of them empty. The user price fills both
  // the piece price and the total.
  auto line = [](const std::string& partNo, const std::string& quantity, const std::string& unit,
                 const std::string& userPrice = "") {
    return Element{"PastePartNos",
                   {{"PartNo", partNo}, {"Quantity", quantity}, {"QuantityUnit", unit}, {"CustNo", ""}, {"ID1", ""},
                    {"ID2", ""}, {"Designation", ""}, {"PricePerUnitList", ""}, {"PricePerUnitUser", userPrice},
                    {"PriceTotalList", ""}, {"PriceTotalUser", userPrice}, {"LPK", ""}}};
  };
  auto a = Shop(a1, "PastePartNos", {{"ShopID", id}, {"AddWithPriceDeliveryInfo", "-1"}},
                {line(" 1530101\r\n", "2", ""), line("1530102", "2,5", ""), line("1530103", "1", "parsec"),
                 line("1530104", "", "pc", "9.999")});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_EQ(Positions(id), 2);
  auto errors = a.c->XML_Read_ApplicationDOMNodes("PasteError");
  ASSERT_EQ(errors.size(), 2u);
  // Lines are counted from 1 over the whole pasted list, good ones included. Code 1 stands for the
  // quantity 2,5, which is not whole, and code 2 for the unknown unit.
  EXPECT_EQ(errors[0].Attr("Line"), "2");
  EXPECT_EQ(errors[0].Attr("ErrCode"), "1");
  EXPECT_EQ(errors[1].Attr("Line"), "3");
  EXPECT_EQ(errors[1].Attr("ErrCode"), "2");
  // A pasted user price is kept; the missing list price is asked.
  EXPECT_EQ(Count(baskets, "SELECT PRICE_TOTAL_USER_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_='1530104'", {id}),
            9999);
  // The expected value is worked out from the price table, rounded to hundredths, so the test does
  // not depend on the sample's price.
  EXPECT_EQ(Count(baskets, "SELECT PRICE_PERUNIT_LIST_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_='1530104'", {id}),
            Count(prices, "SELECT CAST(ROUND(VK_ * 100) AS INTEGER) FROM U_PROPR WHERE PARTNO_='1530104'"));
  EXPECT_EQ(Count(baskets, "SELECT QUANTITY_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_='1530101'", {id}), 2);
}

TEST_F(Baskets, CustomerPartNumbers) {
  std::string a1 = Login("Anna", "anna");
  auto custNo = [&](const std::string& partNo, const std::string& id1 = "", const std::string& id2 = "") {
    return Shop(a1, "GetCustomerNo", {{"PartNo", partNo}, {"ID1", id1}, {"ID2", id2}}).Unit("CustNo");
  };
  // A plain part finds the relation stored under its type code.
  EXPECT_EQ(custNo("1530101"), "ANNA-ZYL-8");
  // A part without type text and without ID2 finds a relation without codes.
  xqel::Execute(parts, "INSERT INTO U_PROKT VALUES ('NOCODE', '9990001', NULL, NULL, '')");
  EXPECT_EQ(custNo("9990001"), "NOCODE");
  EXPECT_EQ(custNo("1530102"), "");

  // A number that another part holds moves to the new part.
  Shop(a1, "ActualizeCustNo", {{"ShopSessionID", a1}, {"PartNo", "1530102"}, {"CustNo", "ANNA-ZYL-8"}});
  // Exactly one relation carries the number: a second one beside the old would leave two parts
  // under one customer number.
  EXPECT_EQ(Count(parts, "SELECT COUNT(*) FROM U_PROKT WHERE CUSTNO_='ANNA-ZYL-8'"), 1);
  EXPECT_EQ(xqel::QueryValue(parts, "SELECT PARTNO_ FROM U_PROKT WHERE CUSTNO_='ANNA-ZYL-8'").AsString(), "1530102");

  // A number given with a position is remembered and reaches the user's other baskets.
  std::string sample = "A00000000000000000000000WERKSTATT";
  std::string id = Current(a1);
  auto add = Shop(a1, "AddPartNos", {{"AddWithPriceDeliveryInfo", "0"}, {"ShopSessionID", a1}},
                  {[&] {
                    Element e = Part("3710101", "10", id, "  FIT-NEU  ");
                    // Index 3 counts on the order in which Part lists its attributes; a change of
                    // that order would overwrite another attribute here.
                    e.attributes[3].second = "SG-4-M5";  // the type code keys a plain part's relation
                    return e;
                  }()});
  ASSERT_FALSE(add.Error()) << add.c->Get_Err().Text;
  EXPECT_EQ(xqel::QueryValue(baskets, "SELECT CUSTNO_ FROM U_WEBSHOP WHERE SHOPID_=:p1", {id}).AsString(), "FIT-NEU");
  EXPECT_EQ(xqel::QueryValue(parts, "SELECT PARTNO_ FROM U_PROKT WHERE CUSTNO_='FIT-NEU'").AsString(), "3710101");
  // The stored basket was not named in the command, yet its position of the same part carries the
  // new number, with the blanks around it cut off.
  EXPECT_EQ(xqel::QueryValue(baskets, "SELECT CUSTNO_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_='3710101'",
                             {sample})
                .AsString(),
            "FIT-NEU");

  // Clearing it through the positions drops the relation and the numbers.
  long long pos = Count(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1", {id});
  // An empty CustNo is an order to clear, not a missing value. Part and quantity stay the same, so
  // a caller that only wants to change something else has to send the present number along.
  auto clear = Shop(a1, "ActualizePositions", {{"AddWithPriceDeliveryInfo", "0"}, {"ShopID", id}, {"ShopSessionID", a1}},
                    {{"PositionToActualize",
                      {{"InternalPosition", std::to_string(pos)}, {"PartNo", "3710101"}, {"Quantity", "10"},
                       {"CustNo", ""}}}});
  ASSERT_FALSE(clear.Error()) << clear.c->Get_Err().Text;
  EXPECT_EQ(Count(parts, "SELECT COUNT(*) FROM U_PROKT WHERE PARTNO_='3710101'"), 0);
  EXPECT_EQ(xqel::QueryValue(baskets, "SELECT CUSTNO_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_='3710101'",
                             {sample})
                .AsString(),
            "");

  // Prefix search: at most 4000, ordered, with the count; "%" is no wildcard.
  xqel::Execute(parts, "INSERT INTO U_PROKT VALUES ('AB-2', '1530103', '', '', ''), ('AB-1', '1530104', '', '', ''), "
                       "('XAB', '1530105', '', '', ''), ('A%B', '1530201', '', '', '')");
  auto found = Shop(a1, "RetrieveCustNos", {{"CustNo", "AB"}, {"Callback", "show%28%29"}, {"QueryCount", "7"}});
  auto cns = found.c->XML_Read_ApplicationDOMNodes("CustNoList/CN");
  // AB-1 and AB-2 begin with AB; XAB only contains it and A%B does not match. AB-1 comes first
  // although it was inserted after AB-2.
  ASSERT_EQ(cns.size(), 2u);
  EXPECT_EQ(cns[0].Child("C").Text(), "AB-1");
  EXPECT_EQ(cns[1].Child("P").Text(), "1530103");
  EXPECT_EQ(found.c->XML_Read_Text("CustNoList/Count"), "2");
  // The callback arrives percent-encoded and is handed back decoded.
  EXPECT_EQ(found.c->XML_Read_Text("Callback"), "show()");
  // Taken as a wildcard, the sign would also match AB-1 and AB-2; taken as itself it leaves A%B
  // alone.
  EXPECT_EQ(Shop(a1, "RetrieveCustNos", {{"CustNo", "A%"}}).c->XML_Read_ApplicationDOMNodes("CustNoList/CN").size(),
            1u);
}

// Two sessions of the same user write to one basket at the same time, each with its own part, so
// rows can be traced back to the thread that added them.
TEST_F(Baskets, ConcurrentAddsToOneBasketLoseNothingAndDuplicateNothing) {
  std::string a1 = Login("Anna", "anna");
  std::string a2 = Login("Anna", "anna");
  std::string id = Current(a1);
  constexpr int kPerThread = 15;
  auto worker = [&](const std::string& session, const std::string& partNo) {
    for (int i = 0; i < kPerThread; ++i) {
      // The quantities run from 1 to 15, each used once per part, so a lost or doubled add shows
      // in the count of different quantities.
      auto a = Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "-1"}},
                    {Part(partNo, std::to_string(i + 1), id)});
      EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text;
    }
    xQELADODisconnectThread();
  };
  // The worker reads the basket id by reference, so both threads must be joined before the test
  // leaves this scope.
  std::thread t1(worker, a1, "1530101"), t2(worker, a2, "1530102");
  t1.join();
  t2.join();
  EXPECT_EQ(Positions(id), 2 * kPerThread);
  // 30 adds need 30 different numbers. Two adds that read the same highest number before either
  // wrote would share one and lower this count, for the sort values below as well.
  EXPECT_EQ(Count(baskets, "SELECT COUNT(DISTINCT INTERNALPOS_) FROM U_WEBSHOP WHERE SHOPID_=:p1", {id}),
            2 * kPerThread);
  EXPECT_EQ(Count(baskets, "SELECT COUNT(DISTINCT EXTERNALPOS_) FROM U_WEBSHOP WHERE SHOPID_=:p1", {id}),
            2 * kPerThread);
  // 15 different quantities for each of the two parts fill all 30 rows, so none is missing and
  // none is there twice.
  for (const char* part : {"1530101", "1530102"})
    EXPECT_EQ(Count(baskets, "SELECT COUNT(DISTINCT QUANTITY_) FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_=:p2",
                    {id, part}),
              kPerThread)
        << part;
}

TEST_F(Baskets, CaptionNoticesAreSentOncePerBasketAtTheEnd) {
  std::vector<std::pair<std::string, std::string>> sent;
  // The second function collects the notices into a local vector, so the sink has to be taken out
  // again before the test ends.
  xqel::shop::SetBasketNoticeSink({[] { return true; },
                                   [&sent](const std::string& m, const std::string& t) { sent.emplace_back(m, t); }});
  std::string a1 = Login("Anna", "anna");
  std::string id = Current(a1);
  // Drops whatever the login and the new basket have sent, so that only the notices of the add are
  // counted.
  sent.clear();
  Add(a1, {Part("1530101", "1", id), Part("1530102", "1", id)});
  xqel::shop::SetBasketNoticeSink({});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, "WM_xQELBrowserSetCaptionFromOutside");
  EXPECT_EQ(JGetNthItemW(sent[0].second, 1, "|"), id);
  // The count in the caption is already 2, so the notice goes out after both parts are in, not
  // after the first.
  EXPECT_EQ(JGetNthItemW(sent[0].second, 4, "|").substr(0, 4), "(2) ");
}

TEST_F(Baskets, EditingCommandsAddressPositionsByNumber) {
  std::string a1 = Login("Anna", "anna");
  std::string id = Current(a1);
  // The parts are added out of part-number order, so sorting by part number and sorting by
  // position give different results.
  Add(a1, {Part("1530102", "1", id), Part("1530101", "1", id), Part("1530103", "1", id)});
  std::vector<long long> pos;
  TxQELCustomDataSet rows;
  xqel::Query(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1 ORDER BY INTERNALPOS_", {id}, rows);
  for (const auto& r : rows.Rows()) pos.push_back(r[0].AsInteger());
  ASSERT_EQ(pos.size(), 3u);
  auto p = [&pos](int i) { return std::to_string(pos[static_cast<std::size_t>(i)]); };

  // Sort pairs: complete pairs apply, an odd item ends the command with an error.
  auto sorted = Shop(a1, "ActualizeSortOrder", {{"ShopID", id}, {"ShopSortTuples", p(0) + ",30 " + p(1) + ",10, 99"}});
  // The command fails because of the lone 99, but the pairs before it stay applied: an error here
  // does not mean that nothing was changed.
  EXPECT_TRUE(sorted.Error());
  EXPECT_EQ(Count(baskets, "SELECT EXTERNALPOS_ FROM U_WEBSHOP WHERE INTERNALPOS_=:p1", {pos[0]}), 30);
  EXPECT_EQ(Count(baskets, "SELECT EXTERNALPOS_ FROM U_WEBSHOP WHERE INTERNALPOS_=:p1", {pos[1]}), 10);

  // Part-number order, descending: numeric, not textual.
  auto byPart = Rows(Call("QEL3DBShopV1", a1, {{"SubType", "GetShop"}, {"ShopID", id}, {"OrderByField", "PARTNO_"},
                                               {"OrderByDirection", "DESC"}}));
  ASSERT_EQ(byPart.size(), 3u);
  EXPECT_EQ(byPart[0]["PartNo"], "1530103");
  EXPECT_EQ(byPart[2]["PartNo"], "1530101");

  auto info = Shop(a1, "InternalPositionGetInfo", {{"ShopID", id}, {"InternalPosition", p(1)}});
  EXPECT_EQ(info.Unit("PartNo"), "1530101");
  EXPECT_EQ(info.Unit("Type"), "RZ-8-25-A");
  EXPECT_FALSE(info.Bool("HasConfOption"));
  // A position that is no number changes nothing and ends with an error.
  EXPECT_TRUE(Shop(a1, "DeletePosition", {{"ShopID", id}, {"InternalPosition", "1 OR 1=1"}}).Error());
  EXPECT_EQ(Positions(id), 3);

  // The copy brings the basket to four positions, two of them of part 1530103.
  Shop(a1, "ShopCopyPosition", {{"ShopID", id}, {"InternalPosition", p(2)}});
  EXPECT_EQ(Count(baskets, "SELECT COUNT(*) FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_='1530103'", {id}), 2);
  // The separators at both ends give empty items, which are passed over. Four positions less two
  // leave the original and the copy of 1530103.
  Shop(a1, "DeletePositions", {{"ShopID", id}, {"InternalPositions", ";" + p(0) + ";" + p(1) + ";"}});
  EXPECT_EQ(Positions(id), 2);
  // The apostrophe has to arrive in the table unchanged.
  Shop(a1, "ActualizeRemark", {{"ShopID", id}, {"InternalPosition", p(2)}, {"Remark", "it's urgent"}});
  EXPECT_EQ(xqel::QueryValue(baskets, "SELECT REMARK_ FROM U_WEBSHOP WHERE INTERNALPOS_=:p1", {pos[2]}).AsString(),
            "it's urgent");
  Shop(a1, "DeleteAllPositions", {{"ShopID", id}});
  EXPECT_EQ(Positions(id), 0);
  EXPECT_EQ(Shop(a1, "WhatEver").c->XML_Read_ApplicationUnits().size(), 1u) << "only the echo";
}

// Baskets go only when two conditions meet: the asker may ask about other users, and the kernel
// does not know the user named. Each call below lacks one of them until the last.
TEST_F(Baskets, OnlyADeletedUserLosesItsBaskets) {
  std::string anna = Login("Anna", "anna");
  std::string admin = Login("Admin", "xqel-admin");
  SetAnnaProfile("shpAllowStoreOfBasketWithName", "1");
  xqel::Execute(baskets, "INSERT INTO U_WEBSHOP_PROPERTIES VALUES ('AGONE000000000000000000000000000', 'GONEUSER', "
                         "'Alt', 0, '20250101', '120000', '')");
  std::string sample = "A00000000000000000000000WERKSTATT";
  // Anna may not ask about other users: nothing goes.
  Shop(anna, "DeleteShopsFromUser", {{"ShopUserID", "GONEUSER"}});
  EXPECT_EQ(Header("AGONE000000000000000000000000000", "SHOPID_"), "AGONE000000000000000000000000000");
  // A user that still exists keeps its baskets.
  Shop(admin, "DeleteShopsFromUser", {{"ShopUserID", UserIdOf("Anna")}});
  EXPECT_EQ(Header(sample, "SHOPID_"), sample);
  // A user the kernel no longer knows loses them.
  Shop(admin, "DeleteShopsFromUser", {{"ShopUserID", "GONEUSER"}});
  EXPECT_EQ(Header("AGONE000000000000000000000000000", "SHOPID_"), "");
}

TEST_F(Baskets, ActualizingPositionsAsksPricesOnlyForChangedOnes) {
  // A round price makes the totals easy to follow: 10 is 1000 in hundredths, so 2 pieces cost
  // 2000.
  xqel::Execute(prices, "UPDATE U_PROPR SET VK_ = 10 WHERE PARTNO_ = '1530101'");
  std::string a1 = Login("Anna", "anna");
  std::string id = Current(a1);
  Add(a1, {Part("1530101", "1", id)});
  long long pos = Count(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1", {id});
  auto actualize = [&](const std::string& quantity, const std::string& custNo, const std::string& add) {
    auto a = Shop(a1, "ActualizePositions", {{"AddWithPriceDeliveryInfo", add}, {"ShopID", id}, {"ShopSessionID", a1}},
                  {{"PositionToActualize",
                    {{"InternalPosition", std::to_string(pos)}, {"PartNo", "1530101"}, {"Quantity", quantity},
                     {"CustNo", custNo}}}});
    ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  };
  // The casts in the calls below turn a price into a plain whole number before it is compared as
  // text.
  auto value = [&](const char* column) {
    return xqel::QueryValue(baskets, std::string("SELECT ") + column + " FROM U_WEBSHOP WHERE INTERNALPOS_=:p1", {pos})
        .AsString();
  };
  actualize("2", "ANNA-ZYL-8", "-1");
  EXPECT_EQ(value("CAST(PRICE_TOTAL_USER_ AS INTEGER)"), "2000");
  EXPECT_EQ(value("DELIVERY_DATE_WANTED_"), "20260118") << "a changed quantity gets prices and keeps a delivery date";
  // Same quantity, new customer number: price and delivery date stay as they were, only the number
  // changes.
  actualize("2", "ZYL-NEU", "-1");
  EXPECT_EQ(value("CAST(PRICE_TOTAL_USER_ AS INTEGER)"), "2000");
  EXPECT_EQ(value("DELIVERY_DATE_WANTED_"), "20260118");
  EXPECT_EQ(value("CUSTNO_"), "ZYL-NEU");
  // The old total of 2000 belonged to 2 pieces. With the quantity now 3 and no prices asked, it is
  // set to 0 rather than left standing for the wrong quantity.
  actualize("3", "ZYL-NEU", "0");
  EXPECT_EQ(value("CAST(PRICE_TOTAL_USER_ AS INTEGER)"), "0") << "without the price request a change clears them";
  EXPECT_TRUE(Shop(a1, "ActualizePositions", {{"ShopID", id}}).Error()) << "the add flag is required";
}

TEST_F(Baskets, BoundsRefuseWholeCommandsAndKeepTheBasket) {
  // Small bounds keep the cases short: 3 positions in a basket, 2 lines in a command. They are
  // written before the first service call of the test.
  inst.WriteFile("settings/QEL3DatShopV1.xml",
                 "<xQELSettings><MaxPositionsPerBasket>3</MaxPositionsPerBasket>"
                 "<MaxLinesPerCommand>2</MaxLinesPerCommand></xQELSettings>");
  std::string a1 = Login("Anna", "anna");
  std::string id = Current(a1);
  auto paste = [&](std::vector<std::string> quantities) {
    std::vector<Element> lines;
    for (const auto& q : quantities)
      lines.push_back({"PastePartNos",
                       {{"PartNo", "1530101"}, {"Quantity", q}, {"QuantityUnit", ""}, {"CustNo", ""}, {"ID1", ""},
                        {"ID2", ""}, {"Designation", ""}, {"PricePerUnitList", ""}, {"PricePerUnitUser", ""},
                        {"PriceTotalList", ""}, {"PriceTotalUser", ""}, {"LPK", ""}}});
    return Shop(a1, "PastePartNos", {{"ShopID", id}, {"AddWithPriceDeliveryInfo", "-1"}}, lines);
  };
  // Unlike the fixture's Add this hands back the answer, which the cases need to read the reason
  // of a refusal.
  auto add = [&](std::vector<Element> parts) {
    return Shop(a1, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, parts);
  };
  // Two positions of one piece each leave room for exactly one more, and give the later checks a
  // count of 2 and a quantity sum of 2.
  Add(a1, {Part("1530101", "1", id), Part("1530102", "1", id)});
  ASSERT_EQ(Positions(id), 2);

  // Each case breaks one bound. Three pasted lines exceed the 2 of a command; two pass that bound,
  // but 2 + 2 positions exceed the 3 of the basket. 4294967297 is 2 to the power of 32 plus 1 and
  // would turn into 1 if cut to 32 bits, and 2147483648 is one more than a signed 32-bit number
  // holds. The cases are functions so that each runs only when the loop reaches it.
  struct Case {
    const char* what;
    std::function<xqel::test::ShopAnswer()> run;
    const char* refused;
  } cases[] = {
      {"more lines than a command takes", [&] { return paste({"1", "1", "1"}); }, xqel::shop::kRefusedTooManyLines},
      {"more positions than the basket takes", [&] { return paste({"1", "1"}); },
       xqel::shop::kRefusedTooManyPositions},
      {"added parts beyond the basket", [&] { return add({Part("1530103", "1", id), Part("1530104", "1", id)}); },
       xqel::shop::kRefusedTooManyPositions},
      {"a quantity above 32 bits", [&] { return add({Part("1530103", "4294967297", id)}); },
       xqel::shop::kRefusedQuantityTooLarge},
      {"a pasted quantity beyond 64 bits", [&] { return paste({"99999999999999999999999"}); },
       xqel::shop::kRefusedQuantityTooLarge},
      {"a changed quantity above 32 bits",
       [&] {
         std::string pos = xqel::QueryValue(baskets, "SELECT MIN(INTERNALPOS_) FROM U_WEBSHOP WHERE SHOPID_=:p1", {id})
                               .AsString();
         return Shop(a1, "ActualizePositions", {{"ShopID", id}, {"AddWithPriceDeliveryInfo", "true"}},
                     {{"PositionToActualize",
                       {{"InternalPosition", pos}, {"PartNo", "1530101"}, {"Quantity", "2147483648"}, {"CustNo", ""}}}});
       },
       xqel::shop::kRefusedQuantityTooLarge},
  };
  for (const auto& c : cases) {
    auto a = c.run();
    // Reaching a bound is not an error of the command: the answer comes normally and names the
    // reason in Refused, so a caller that looks at the error alone would miss it.
    ASSERT_FALSE(a.Error()) << c.what << ": " << a.c->Get_Err().Text;
    EXPECT_EQ(a.Unit("Refused"), c.refused) << c.what;
    EXPECT_EQ(Positions(id), 2) << c.what;
    // The sum notices what the count cannot: a refused change of quantity that was written to an
    // existing position all the same.
    EXPECT_EQ(Count(baskets, "SELECT SUM(QUANTITY_) FROM U_WEBSHOP WHERE SHOPID_=:p1", {id}), 2) << c.what;
  }

  // The largest quantity a position carries is priced as itself.
  auto ok = add({Part("1530102", "2147483647", id)});
  EXPECT_EQ(ok.Unit("Refused"), "");
  EXPECT_EQ(Positions(id), 3);
  long long unit = Count(prices, "SELECT CAST(ROUND(VK_ * 100) AS INTEGER) FROM U_PROPR WHERE PARTNO_='1530102'");
  // The total does not fit 32 bits: a piece price of only 1000 would already make 2147483647000.
  // Both the store and this expected value have to multiply in 64 bits.
  EXPECT_EQ(Count(baskets,
                  "SELECT PRICE_TOTAL_LIST_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND QUANTITY_=2147483647", {id}),
            unit * 2147483647LL);
  // A full basket takes no copy either.
  std::string pos =
      xqel::QueryValue(baskets, "SELECT MIN(INTERNALPOS_) FROM U_WEBSHOP WHERE SHOPID_=:p1", {id}).AsString();
  auto copy = Shop(a1, "ShopCopyPosition", {{"ShopID", id}, {"InternalPosition", pos}});
  EXPECT_EQ(copy.Unit("Refused"), xqel::shop::kRefusedTooManyPositions);
  EXPECT_EQ(Positions(id), 3);

  // The grid's add into the full basket by its name is refused as a whole:
  // the session stays on its own basket, which it would have switched to the
  // named one for the add.
  const std::string full = Shop(a1, "StoreShopID", {{"ShopName", "Voll"}, {"ShopID", id}}).Unit("ShopID");
  // Storing copies the full basket with its 3 positions: the bound allows a basket that is exactly
  // full.
  ASSERT_EQ(Positions(full), 3);
  // An empty id takes the current basket away from the session, so the next question for it
  // creates a fresh one, different from the stored one.
  Shop(a1, "ActualShopSetShopID", {{"ShopID", ""}});
  const std::string own = Current(a1);
  ASSERT_NE(own, full);
  auto grid = Shop(a1, "AddPartNosSimple",
                   {{"AddWithPriceDeliveryInfo", "1"}, {"PartNo", "1530103"}, {"Quantity", "1"}, {"ShopName", "Voll"},
                    {"ShopNew", "1"}, {"ShopSessionID", a1}});
  EXPECT_EQ(grid.Unit("Refused"), xqel::shop::kRefusedTooManyPositions);
  // The room has to be checked before the session is switched. A switch made first would leave the
  // user on the full basket with nothing added.
  EXPECT_EQ(Current(a1), own);
  EXPECT_EQ(Positions(full), 3);
}

// A pasted line with a user price but no list price takes the list prices
// and the currency from the list-only answer; its state stays the store's, as
// on every other road, whatever the answer says of the configuration.
TEST_F(Baskets, APastedPositionTakesTheListOnlyAnswersPricesAndKeepsItsState) {
  xqel::RegisterServiceEntry("QEL3DatShopPricingV1", &ListOnlyPricing);
  std::string a1 = Login("Anna", "anna");
  std::string id = Current(a1);
  for (bool complete : {false, true}) {
    g_answerComplete = complete;
    // Empties the basket directly in the table and keeps its header, so the second pass starts
    // with the same id and again ends with one position.
    xqel::Execute(baskets, "DELETE FROM U_WEBSHOP WHERE SHOPID_=:p1", {id});
    auto a = Shop(a1, "PastePartNos", {{"ShopID", id}, {"AddWithPriceDeliveryInfo", "-1"}},
                  {{"PastePartNos",
                    {{"PartNo", "1530104"}, {"Quantity", "2"}, {"QuantityUnit", ""}, {"CustNo", ""}, {"ID1", ""},
                     {"ID2", ""}, {"Designation", ""}, {"PricePerUnitList", ""}, {"PricePerUnitUser", "4.5"},
                     {"PriceTotalList", ""}, {"PriceTotalUser", "9"}, {"LPK", ""}}}});
    ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
    ASSERT_EQ(Positions(id), 1);
    const std::string where = " FROM U_WEBSHOP WHERE SHOPID_=:p1";
    // The piece price comes from the list-only answer, while the total below stays at the pasted 9
    // and is not replaced by the 2468 of the answer.
    EXPECT_EQ(Count(baskets, "SELECT PRICE_PERUNIT_LIST_" + where, {id}), 1234);
    EXPECT_EQ(Count(baskets, "SELECT PRICE_TOTAL_USER_" + where, {id}), 9);  // the pasted one
    EXPECT_EQ(xqel::QueryValue(baskets, "SELECT PRICE_UNIT_" + where, {id}).AsString(), "EUR");
    // Expected in both passes, also when the answer says the configuration is not complete.
    EXPECT_EQ(xqel::QueryValue(baskets, "SELECT CONFIGURATION_COMPLETE_" + where, {id}).AsString(), "X");
    EXPECT_EQ(xqel::QueryValue(baskets, "SELECT POSITION_COMPLETE_" + where, {id}).AsString(), "X");
  }
  // Puts the real pricing entry back under the name, so that later pricing requests no longer get
  // the fixed answer.
  xqel::RegisterServiceEntry("QEL3DatShopPricingV1", &QEL3DatShopPricingV1_XML_Execute);
}
