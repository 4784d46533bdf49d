#include "support/ShopClients.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "framework/ApplicationConnection.h"
#include "framework/Service.h"
#include "server/dispatch/Dispatcher.h"
#include "support/TextHelpers.h"

namespace {

// What a stand-in service got and how it answers.
struct Fake {
  // A list and not a map, so that a test can also check how many units were sent.
  std::vector<std::pair<std::string, std::string>> units;
  std::vector<std::map<std::string, std::string>> elements;  // attributes of nested elements
  std::string sender;
  // Adds up over calls while the other fields hold the last request only; 0 shows that a client
  // sent nothing.
  int calls = 0;
  // Left empty, the service writes nothing into its answer.
  std::function<void(TxQELApplicationConnection&)> answer;
};
// Keyed by service name. Indexing creates an entry, so a service that was not called reads as 0
// calls and no units. References into the map stay valid while other entries are added, until
// SetUp clears it.
std::map<std::string, Fake> g_fakes;

// One class plays all the registered services; the name it was started under selects the entry it
// records into and answers from.
class FakeService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    Fake& f = g_fakes[ServiceName()];
    ++f.calls;
    f.units = c.XML_Read_ApplicationUnits();
    f.sender = c.Get_xQELSender();
    // Elements are appended below, unlike the units, which are assigned; without this a second
    // call would still show the positions of the first.
    f.elements.clear();
    for (const auto& node : c.XML_Read_ApplicationDOMNodes("*[@*]")) {
      // The pattern takes every element with an attribute. Those with a Value are the plain units,
      // recorded above already.
      if (node.HasAttr("Value")) continue;
      std::map<std::string, std::string> attrs;
      // Only these attributes are recorded. One that was not sent gets no entry, so at() throws
      // for it instead of giving an empty text.
      for (const auto& name : {"InternalPosition", "PartNo", "Quantity", "CustNo", "ExternalPos", "LPK", "HasXItem"}) {
        if (node.HasAttr(name)) attrs[name] = node.Attr(name);
      }
      // No XML attribute name can hold "#", so the element's name cannot clash with an attribute.
      attrs["#element"] = node.Name();
      f.elements.push_back(attrs);
    }
    if (f.answer) f.answer(c);
  }
};

// The dispatcher is given a plain function, which can carry no state, so the service name is a
// template argument: each service gets an Entry of its own with the name built in.
template <const char* Name>
void Entry(const std::string& request, std::string& answer) {
  XML_Execute_System<FakeService>(Name, request, answer);
}

// Named arrays, because a string literal cannot be a template argument of Entry.
constexpr char kShop[] = "QEL3DatShopV1";
constexpr char kPricing[] = "QEL3DatShopPricingV1";
constexpr char kDelivery[] = "QEL3DatShopDeliveryV1";
constexpr char kFavorites[] = "QEL3DBFavoritesV1";
constexpr char kFace[] = "QEL3DatFaceV1";

// The marker keeps a unit that was not sent apart from one sent empty. Of several units with the
// same name the first counts.
std::string UnitOf(const Fake& f, std::string_view name) {
  for (const auto& [n, v] : f.units) {
    if (n == name) return v;
  }
  return "<absent>";
}

class ShopClients : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xqel::RegisterServiceEntry(kShop, &Entry<kShop>);
    xqel::RegisterServiceEntry(kPricing, &Entry<kPricing>);
    xqel::RegisterServiceEntry(kDelivery, &Entry<kDelivery>);
    xqel::RegisterServiceEntry(kFavorites, &Entry<kFavorites>);
    xqel::RegisterServiceEntry(kFace, &Entry<kFace>);
    // QEL3DatShopConfigurationV1 stays unregistered: the dispatcher answers
    // "not available" for it, as for every service that does not exist yet.
    xqel::InstallDispatcher();
  }
  static void TearDownTestSuite() { xqel::RemoveDispatcher(); }
  void SetUp() override {
    // Every test starts offline with a fresh caller; one that needs another mode sets it on the
    // same connection.
    g_fakes.clear();
    caller_.Attach("QEL3WebShopV1", std::make_unique<TxQELCustomDataModule>("QEL3WebShopV1"));
    caller_.DataModule().xQELApplicationConnection.Set_xQELRuntimeModus(xqel::kRuntimeOffline);
  }
  // Sets only the answer; what was recorded so far stays. The units are captured by value because
  // the function runs later, when the argument is gone.
  void Answer(const char* service, std::vector<std::pair<std::string, std::string>> units) {
    g_fakes[service].answer = [units](TxQELApplicationConnection& c) {
      for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
    };
  }
  // Only passed to the clients as the calling service and never run itself, hence the empty
  // Execute.
  class Caller : public TxQELService {
   public:
    void Execute(TxQELApplicationConnection&) override {}
  } caller_;
};

}  // namespace

TEST_F(ShopClients, ShopNamesAreSentQuotedAndTheBooleanRead) {
  // "-1" is the true of a boolean unit, "0" the false. A text that is neither, as "maybe" below,
  // throws instead of counting as false.
  Answer(kShop, {{"ShopNamesExist", "-1"}});
  EXPECT_TRUE(QEL3DatShopV1_ShopNamesExist(&caller_, {"A", "B"}, "S1"));
  const Fake& f = g_fakes[kShop];
  EXPECT_EQ(UnitOf(f, "WantedOperation"), "ShopNamesExist");
  EXPECT_EQ(UnitOf(f, "ShopNames"), "'A';'B'");
  EXPECT_EQ(UnitOf(f, "ShopSessionID"), "S1");
  EXPECT_EQ(f.sender, "QEL3WebShopV1");

  Answer(kShop, {{"ShopNamesExist", "maybe"}});
  EXPECT_THROW(QEL3DatShopV1_ShopNamesExist(&caller_, {"A"}, "S1"), xqel::EConvertError);
}

TEST_F(ShopClients, WithoutCallingServiceNothingIsSentAndResultsAreCleared) {
  // These answers would all give a success, so the cleared results below can only come from a call
  // that was not made.
  Answer(kShop, {{"ShopNameExist", "-1"}, {"ShopNumberOfPartNos", "4"}, {"ErrCode", "0"}, {"ShopID", "9"}});
  EXPECT_FALSE(QEL3DatShopV1_ShopNameExist(nullptr, "A", "S"));
  EXPECT_EQ(QEL3DatShopV1_ShopGetNumberOfPartNos(nullptr, "17"), "");
  // The shop ID goes in and out: a call that fails with -1 leaves it at "5", while a pure result
  // such as the data source is cleared.
  std::string shopId = "5";
  EXPECT_EQ(QEL3DatShopV1_StoreShopID(nullptr, "S", shopId, "Basket"), -1);
  EXPECT_EQ(shopId, "5");
  std::string dataSource = "old";
  EXPECT_FALSE(QEL3DatShopV1_GetDataSource(nullptr, dataSource));
  EXPECT_EQ(dataSource, "");
  QEL3DatShopV1_DeleteShop(nullptr, "A", "S");
  EXPECT_EQ(g_fakes[kShop].calls, 0);
}

TEST_F(ShopClients, ServiceThatDoesNotExistYetGivesClearedResults) {
  EXPECT_FALSE(QEL3DatShopConfigurationV1_ConfigurationComplete(&caller_, "123", "", ""));
  xqel::RemoveDispatcher();  // no dispatcher at all: the framework answers "not available"
  EXPECT_EQ(QEL3DatShopV1_ShopGetNumberOfPartNos(&caller_, "17"), "");
  std::string shopId = "5";
  EXPECT_EQ(QEL3DatShopV1_StoreShopID(&caller_, "S", shopId, "Basket"), -1);
  EXPECT_EQ(shopId, "5");
  xqel::InstallDispatcher();
}

TEST_F(ShopClients, NumberOfPartNosAndStoreShopID) {
  Answer(kShop, {{"ShopNumberOfPartNos", "4"}});
  EXPECT_EQ(QEL3DatShopV1_ShopGetNumberOfPartNos(&caller_, "17"), "4");
  EXPECT_EQ(UnitOf(g_fakes[kShop], "ShopID"), "17");

  std::string shopId = "5";
  // The answer brings a shop ID along with error 3, and it must not be taken over. Only with code
  // 0 does "5" become "99".
  Answer(kShop, {{"ErrCode", "3"}, {"ShopID", "99"}});
  EXPECT_EQ(QEL3DatShopV1_StoreShopID(&caller_, "S", shopId, "Basket"), 3);
  EXPECT_EQ(shopId, "5");
  Answer(kShop, {{"ErrCode", "0"}, {"ShopID", "99"}});
  EXPECT_EQ(QEL3DatShopV1_StoreShopID(&caller_, "S", shopId, "Basket"), 0);
  EXPECT_EQ(shopId, "99");
  Answer(kShop, {{"ErrCode", "x"}});
  EXPECT_THROW(QEL3DatShopV1_StoreShopID(&caller_, "S", shopId, "Basket"), xqel::EConvertError);

  // A copy answers the store's code too: 2 is a basket the caller may not copy.
  Answer(kShop, {{"ErrCode", "2"}});
  EXPECT_EQ(QEL3DatShopV1_StoreShopIDKeepTemp(&caller_, "7", "Basket", "S"), 2);
  EXPECT_EQ(UnitOf(g_fakes[kShop], "delTempShop"), "false");
  EXPECT_EQ(UnitOf(g_fakes[kShop], "WantedOperation"), "StoreShopID");
}

TEST_F(ShopClients, PositionListsBecomeElements) {
  // An empty list is still sent: the request has its three units and no position elements.
  QEL3DatShopV1_AddPartNos(&caller_, {}, "S", true);
  const Fake& f = g_fakes[kShop];
  ASSERT_EQ(f.units.size(), 3u);
  EXPECT_EQ(UnitOf(f, "AddWithPriceDeliveryInfo"), "-1");

  // Thirteen texts make one position, so 26 give two elements. Each text names its position and
  // its place: "1_0" is the first field of the second position, "1_12" its last.
  std::vector<std::string> parts;
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < 13; ++i) parts.push_back(std::to_string(p) + "_" + std::to_string(i));
  }
  QEL3DatShopV1_AddPartNos(&caller_, parts, "S", false);
  ASSERT_EQ(g_fakes[kShop].elements.size(), 2u);
  EXPECT_EQ(g_fakes[kShop].elements[1].at("#element"), "PartNoToAdd");
  EXPECT_EQ(g_fakes[kShop].elements[1].at("PartNo"), "1_0");
  EXPECT_EQ(g_fakes[kShop].elements[1].at("ExternalPos"), "1_12");

  // Here four texts make one position, with the internal position first and the customer number
  // last.
  QEL3DatShopV1_ActualizePositions(&caller_, {"3", "123", "2", "C-1"}, "17", "S", false);
  ASSERT_EQ(g_fakes[kShop].elements.size(), 1u);
  EXPECT_EQ(g_fakes[kShop].elements[0].at("InternalPosition"), "3");
  EXPECT_EQ(g_fakes[kShop].elements[0].at("CustNo"), "C-1");
}

TEST_F(ShopClients, CustomerNumberComesFromFavouritesWhenOnline) {
  Answer(kShop, {{"CustNo", "OFF-1"}});
  // The favourites answer with a dataset, not with units; the number is taken from its CUSTNO_
  // element.
  g_fakes[kFavorites].answer = [](TxQELApplicationConnection& c) {
    c.XML_Write_Raw(
        "<xQELDocument><xQELDataset><root><dataroot><aDataSet><CUSTNO_>ON-1</CUSTNO_></aDataSet></dataroot></root>"
        "</xQELDataset></xQELDocument>");
  };
  EXPECT_EQ(QEL3DatShopV1_GetCustomerNo(&caller_, "123", "a", "b"), "OFF-1");
  EXPECT_EQ(g_fakes[kFavorites].calls, 0);
  caller_.DataModule().xQELApplicationConnection.Set_xQELRuntimeModus(xqel::kRuntimeOnlineWithoutPortal);
  EXPECT_EQ(QEL3DatShopV1_GetCustomerNo(&caller_, "123", "a", "b"), "ON-1");
  EXPECT_EQ(UnitOf(g_fakes[kFavorites], "WantedOperation"), "GetCustomerNo");
  EXPECT_EQ(UnitOf(g_fakes[kFavorites], "PartNo"), "123");
}

TEST_F(ShopClients, PriceInfoKeepsInOutValuesWhenNotAnswered) {
  bool complete = true;
  std::string cadInfo = "cad";
  // The prices start at 1 so that the sum of 0 below shows they were reset. Without an answer,
  // complete and cadInfo keep what the caller gave.
  std::int64_t a = 1, b = 1, c = 1, d = 1;
  std::string unit = "x";
  xqel::RemoveDispatcher();
  QEL3DatShopPricingV1_PriceGetInfo(&caller_, "123", 2, "", "", true, complete, "", false, cadInfo, "", a, b, c, d,
                                    unit);
  xqel::InstallDispatcher();
  EXPECT_TRUE(complete);
  EXPECT_EQ(cadInfo, "cad");
  EXPECT_EQ(a + b + c + d, 0);
  EXPECT_EQ(unit, "");

  // 9000000000 does not fit into 32 bits, so the price must be read as a 64-bit number. "junk"
  // gives 0 here, where an unreadable ErrCode throws.
  Answer(kPricing, {{"PricePerUnitList", "12345"},
                    {"PricePerUnitUser", "9000000000"},
                    {"PriceTotalList", "-1"},
                    {"PriceTotalUser", "junk"},
                    {"PriceUnit", "EUR"},
                    {"CADInfo", "new"},
                    {"ConfigurationComplete", "0"}});
  QEL3DatShopPricingV1_PriceGetInfo(&caller_, "123", 2, "", "", true, complete, "", false, cadInfo, "L", a, b, c, d,
                                    unit);
  EXPECT_EQ(UnitOf(g_fakes[kPricing], "Quantity"), "2");
  EXPECT_EQ(UnitOf(g_fakes[kPricing], "HasConfOption"), "-1");
  // The value from before the call was sent; "new" replaces it only afterwards.
  EXPECT_EQ(UnitOf(g_fakes[kPricing], "CADInfo"), "cad");
  EXPECT_EQ(a, 12345);
  EXPECT_EQ(b, 9000000000LL);
  EXPECT_EQ(c, -1);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(unit, "EUR");
  EXPECT_EQ(cadInfo, "new");
  EXPECT_FALSE(complete);
}

TEST_F(ShopClients, MultiplePricesAndDeliveriesStayParallel) {
  // The second item lacks most attributes. Each missing one must still add an empty text, or the
  // entries of the lists would no longer belong to the same part.
  g_fakes[kPricing].answer = [](TxQELApplicationConnection& c) {
    c.XML_Write_Raw(R"(<PriceItem PricePerUnitList="100" PricePerUnitUser="90" PriceTotalList="200"
                       PriceTotalUser="180" PriceUnit="EUR" CADInfo="c1"/>)");
    c.XML_Write_Raw(R"(<PriceItem PricePerUnitList="-1" PriceUnit="EUR"/>)");
  };
  std::vector<std::string> ppul, ppuu, ptl, ptu, pu, cad = {"kept"};
  // The lists are read side by side: entry i of each goes into element i, so the second element
  // has quantity "5".
  QEL3DatShopPricingV1_PriceGetInfoMultiple(&caller_, {"1", "2"}, {"1", "5"}, {"", ""}, {"", ""}, {"0", "0"},
                                            {"0", "-1"}, {"", ""}, {"0", "0"}, ppul, ppuu, ptl, ptu, pu, cad);
  ASSERT_EQ(g_fakes[kPricing].elements.size(), 2u);
  EXPECT_EQ(g_fakes[kPricing].elements[1].at("Quantity"), "5");
  EXPECT_EQ(ppul, (std::vector<std::string>{"100", "-1"}));
  EXPECT_EQ(ppuu, (std::vector<std::string>{"90", ""}));
  EXPECT_EQ(cad, (std::vector<std::string>{"kept", "c1", ""}));  // appended to

  g_fakes[kDelivery].answer = [](TxQELApplicationConnection& c) {
    c.XML_Write_Raw(R"(<DeliveryItem DeliveryDateWanted="2026-01-02" DeliveryShippingWanted="3"/>)");
  };
  std::vector<std::string> dates, shipping;
  QEL3DatShopDeliveryV1_DeliveryGetInfoMultiple(&caller_, {"1"}, {"1"}, {""}, {""}, {"0"}, {"0"}, {""}, {"0"}, dates,
                                                shipping);
  EXPECT_EQ(dates, (std::vector<std::string>{"2026-01-02"}));
  EXPECT_EQ(shipping, (std::vector<std::string>{"3"}));

  // An unreadable shipping value overwrites the 7 with 0.
  Answer(kDelivery, {{"DeliveryDateWanted", "2026-02-03"}, {"DeliveryShippingWanted", "x"}});
  std::string date;
  int ship = 7;
  QEL3DatShopDeliveryV1_DeliveryGetInfo(&caller_, "1", 1, "", "", false, false, "", false, date, ship);
  EXPECT_EQ(date, "2026-02-03");
  EXPECT_EQ(ship, 0);
}

TEST_F(ShopClients, ConfiguratorBridgeUsesItsOwnSelector) {
  // No answer is set for the first call, so both "x" must be replaced even though the service
  // writes nothing.
  std::string org = "x", without = "x";
  QEL3DatFaceV1_GetVKOrg(&caller_, nullptr, org, without);
  EXPECT_EQ(UnitOf(g_fakes[kFace], "VIM"), "GetVKOrg");
  EXPECT_EQ(UnitOf(g_fakes[kFace], "WantedOperation"), "<absent>");
  EXPECT_EQ(org, "");
  EXPECT_EQ(without, "T");  // the answer's default
  Answer(kFace, {{"VKORG", "0100"}, {"WithoutPrices", "F"}});
  QEL3DatFaceV1_GetVKOrg(&caller_, &caller_.DataModule().xQELApplicationConnection, org, without);
  EXPECT_EQ(org, "0100");
  EXPECT_EQ(without, "F");
}

TEST_F(ShopClients, RelationListsComeBackParallel) {
  g_fakes[kShop].answer = [](TxQELApplicationConnection& c) {
    c.XML_Write_ApplicationUnitWStrL("PartNo", {"1", "2"});
    c.XML_Write_ApplicationUnitWStrL("CustNo", {"C1", "C2"});
    c.XML_Write_ApplicationUnitWStrL("ID1", {"", ""});
    c.XML_Write_ApplicationUnitWStrL("ID2", {"", "b"});
  };
  // The part numbers go in and out: the three given are replaced by the two answered. Empty
  // entries keep their place, so "b" still belongs to part "2".
  std::vector<std::string> parts = {"1", "2", "3"}, cust, id1, id2;
  QEL3DatShopV1_GetPartNoCustNoRelation(&caller_, parts, cust, id1, id2);
  EXPECT_EQ(parts, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(cust, (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(id2, (std::vector<std::string>{"", "b"}));
}
