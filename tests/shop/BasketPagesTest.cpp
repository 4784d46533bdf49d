// The basket pages on the sample's baskets: edits through the change lists,
// the total, repost tokens, access, storing under a name, the basket list,
// the export file byte for byte, the import of pasted and uploaded lists and
// the export settings.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/ProcessFlags.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Transformer.h"
#include "framework/WideText.h"
#include "tests/shop/ShopFixture.h"
#include "tests/support/BuildPaths.h"

using xqel::test::ShopAnswer;
using xqel::test::ShopTest;
using xqel::test::Units;

namespace {

// Sends page requests as Anna to the shop's services and checks both the answers and the rows they
// leave in the databases. SetUp logs her in before each test. Most tests then work on her stored
// basket kWerkstatt, which starts with two positions (2 of 1530101, 20 of 3710101), or on the
// session's current basket. An edit runs in a fixed order: load the page, take its RepostToken and
// positions, send them back with a WantedOperation. A used token carries out no second edit.
// Changes stay in place for the rest of a test, so later steps and table cases build on earlier
// ones.
constexpr const char* kWerkstatt = "A00000000000000000000000WERKSTATT";

class BasketPages : public ShopTest {
 protected:
  // The fixture's own set-up runs first because the registration, profile and login calls after it
  // work on what the fixture provides. The date format set here is what makes the delivery date in
  // the export read 18.01.2026. The ASSERT stops a test whose login failed, since an empty session
  // would let the later requests run as somebody other than Anna.
  void SetUp() override {
    ShopTest::SetUp();
    RegisterCatalogPageServices();
    SetAnnaProfile("shpDateFormat", "dd.mm.yyyy");
    session = Login("Anna", "anna");
    ASSERT_FALSE(session.empty());
  }

  // Hands the export service a stream through a handle: the handle's text goes along as the unit
  // "Stream", the service writes the file into the stream, and the bytes are read back after the
  // call. The caller's units are copied first because one is appended. The check is an EXPECT
  // because an ASSERT can't be used in a function that returns a value.
  std::string Export(const std::string& who, const Units& units, ShopAnswer* answer = nullptr) {
    TFastMemoryStream stream;
    // Declared after the stream, so it is destroyed before it and never outlives the object it
    // refers to.
    xqel::ScopedHandle handle(&stream);
    Units all = units;
    all.emplace_back("Stream", handle.Text());
    auto a = Call("QEL3DatShopExportV1", who, all);
    EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text;
    // The answer is moved out last, after its error has been read. A caller may pass the same
    // object again; its earlier contents are replaced.
    if (answer) *answer = std::move(a);
    // Copies the bytes, since the view refers to a stream that ends with this method.
    return std::string(stream.View());
  }
  std::string CurrentBasket() { return Shop(session, "ActualShopGetShopID").Unit("ActualShopID"); }
  // Counts the rows in the table itself instead of asking a page, so a test can tell a refused
  // operation from one that was carried out but not shown, also for a basket the asking user may
  // not see.
  long long PositionCount(const std::string& shopId) {
    return Count(baskets, "SELECT COUNT(*) FROM U_WEBSHOP WHERE SHOPID_=:p1", {shopId});
  }

  // Anna's login. Tests about access or new sessions log in a second time and pass that session
  // instead, leaving this one as the owner's.
  std::string session;
};

// Edits one quantity through the change list and follows the total from 678,42 to 947,03, then
// sends a form again under the token already used.
TEST_F(BasketPages, ChangedPartsUpdateRowsAndTheTotal) {
  auto before = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
  ASSERT_FALSE(before.Error()) << before.c->Get_Err().Text;
  auto rows = Positions(before);
  // Must hold before the loop below reads rows[0] and rows[1].
  ASSERT_EQ(rows.size(), 2u);
  // The stored basket's old prices are asked again for the reader: 2 x 268,61 + 20 x 7,06.
  EXPECT_EQ(before.Unit("PriceUserTotalTotal"), "678,42");
  EXPECT_EQ(before.Unit("PriceUnitTotal"), "EUR");
  EXPECT_EQ(before.Unit("WithPrices"), "X");
  EXPECT_EQ(before.Unit("ShopName"), "Werkstatt");
  EXPECT_EQ(before.Unit("FieldSizes"), "8;35;255");
  // Kept for two purposes: the first edit needs it to be accepted, and the comparison further down
  // shows that the page answers an edit with a new one.
  const std::string token = before.Unit("RepostToken");
  ASSERT_NE(token, "");

  Units change = {{"ShopID", kWerkstatt}, {"RepostToken", token}, {"WantedOperation", "Actualize"},
                  {"ChangedParts", "1;2;"}};
  // The form numbers its rows from 1 while the vector counts from 0, hence k - 1. The suffix ties
  // a row's fields together and must match the numbers listed in ChangedParts, here "1;2;".
  for (int k = 1; k <= 2; ++k) {
    const auto& r = rows[static_cast<std::size_t>(k - 1)];
    const std::string n = std::to_string(k);
    change.push_back({"DataPosition_" + n, r.at("POSITION")});
    change.push_back({"DataPartNo_" + n, r.at("PARTNO")});
    // Only 1530101 gets a new quantity. The other row is listed as changed too but sends its
    // stored 20, so its share of the total stays 141,20.
    change.push_back({"DataQuantity_" + n, r.at("PARTNO") == "1530101" ? "3" : r.at("QUANTITY")});
    change.push_back({"DataCustNo_" + n, r.at("CUSTNO")});
  }
  auto after = Call("QEL3WebShopV1", session, change);
  ASSERT_FALSE(after.Error()) << after.c->Get_Err().Text;
  EXPECT_EQ(after.Unit("WantedOperation"), "");
  auto changed = Positions(after);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].at("QUANTITY"), "3");
  EXPECT_EQ(after.Unit("PriceUserTotalTotal"), "947,03");  // 3 x 268,61 + 141,20
  // A page that gave the same token back would have its next edit treated as a repost.
  EXPECT_NE(after.Unit("RepostToken"), token);

  // The same form again (its token is used up): shown, nothing carried out.
  change[4] = {"DataQuantity_1", "9"};
  auto repost = Call("QEL3WebShopV1", session, change);
  // The operation isn't echoed for a repost, and the quantity below is still the 3 from the
  // accepted edit.
  EXPECT_FALSE(repost.c->XML_Read_ApplicationUnitExists("WantedOperation"));
  EXPECT_EQ(Positions(repost)[0].at("QUANTITY"), "3");
}

// The basket open in two pages: the later page changes a row, then the page
// loaded before it sends its own change. Each form lists every row and the
// values it showed beside the ones typed, as the page's form does.
TEST_F(BasketPages, APageLoadedBeforeAnotherChangesOnlyWhatItsUserChanged) {
  // One row's input by the user, found by part number rather than by row number, so a case doesn't
  // depend on the order in which the page lists the rows.
  struct TTyped {
    std::string partNo, quantity, custNo;  // "" leaves the value as shown
  };
  // Builds the form a given page would send: its own token, and for each row the values typed
  // beside the values that page showed. The service can compare the two to see what the user
  // touched. With a shown quantity of 20 and 7 typed elsewhere, this row sends Data 20 and Shown
  // 20, which counts as unchanged even if the store holds 50 by then.
  auto form = [](const ShopAnswer& page, const std::vector<TTyped>& typed) {
    Units units = {{"ShopID", kWerkstatt}, {"RepostToken", page.Unit("RepostToken")},
                   {"WantedOperation", "Actualize"}, {"ChangedParts", "1;2;"}};
    int k = 0;
    for (const auto& row : Positions(page)) {
      // Incremented before use, so the first row becomes number 1, matching ChangedParts.
      const std::string n = std::to_string(++k);
      std::string quantity = row.at("QUANTITY"), custNo = row.at("CUSTNO");
      for (const auto& t : typed)
        if (t.partNo == row.at("PARTNO")) {
          if (!t.quantity.empty()) quantity = t.quantity;
          if (!t.custNo.empty()) custNo = t.custNo;
        }
      units.insert(units.end(), {{"DataPosition_" + n, row.at("POSITION")}, {"DataPartNo_" + n, row.at("PARTNO")},
                                 {"DataQuantity_" + n, quantity}, {"DataCustNo_" + n, custNo},
                                 {"ShownPartNo_" + n, row.at("PARTNO")}, {"ShownQuantity_" + n, row.at("QUANTITY")},
                                 {"ShownCustNo_" + n, row.at("CUSTNO")}});
    }
    return units;
  };
  // One pair of edits. "later" is sent first and "older" second, although both pages were loaded
  // before either was sent; "expected" describes both rows after the second.
  struct TCase {
    const char* what;
    std::vector<TTyped> later, older;
    // partNo -> quantity, customer number afterwards
    std::map<std::string, std::pair<std::string, std::string>> expected;
  };
  // The cases run on one basket in this order, and each starts from the result of the one before.
  // The T1-FIT and NEW-Z expected in the third case come from the second, and its 9 is still
  // expected in the fourth. In the fourth, the older page sends T1-FIT both as shown and as typed,
  // so B-FIT from the later page stays while the quantity goes from 70 to 80.
  const TCase cases[] = {
      {"the older page's quantity of another row",
       {{"3710101", "50", "NEW-T2"}},
       {{"1530101", "7", ""}},
       {{"3710101", {"50", "NEW-T2"}}, {"1530101", {"7", "ANNA-ZYL-8"}}}},
      {"the older page's customer number of another row",
       {{"1530101", "", "NEW-Z"}},
       {{"3710101", "", "T1-FIT"}},
       {{"3710101", {"50", "T1-FIT"}}, {"1530101", {"7", "NEW-Z"}}}},
      // "50,0" with the user's decimal comma is the 50 shown: no change, not a quantity taken as 1.
      {"the older page's quantity typed as shown in other marks",
       {{"1530101", "9", ""}},
       {{"3710101", "50,0", ""}},
       {{"3710101", {"50", "T1-FIT"}}, {"1530101", {"9", "NEW-Z"}}}},
      // A row both pages changed takes the later change, and of it only what was changed there.
      {"a row changed on both pages",
       {{"3710101", "70", "B-FIT"}},
       {{"3710101", "80", ""}},
       {{"3710101", {"80", "B-FIT"}}, {"1530101", {"9", "NEW-Z"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both pages are loaded before either form is sent, so both show the same values. Loading one
    // after the first edit would leave nothing out of date to test.
    auto older = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
    auto later = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
    auto first = Call("QEL3WebShopV1", session, form(later, c.later));
    ASSERT_FALSE(first.Error()) << first.c->Get_Err().Text;
    // This form carries the older page's token and its outdated shown values. It must be carried
    // out all the same, not dropped as a repost, and without a message to the user.
    auto second = Call("QEL3WebShopV1", session, form(older, c.older));
    ASSERT_FALSE(second.Error()) << second.c->Get_Err().Text;
    EXPECT_TRUE(Messages(second).empty());
    auto rows = Positions(second);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
      // at() throws for a part number the case doesn't list, so an unexpected row fails the test
      // instead of being compared with empty values.
      const auto& [quantity, custNo] = c.expected.at(row.at("PARTNO"));
      EXPECT_EQ(row.at("QUANTITY"), quantity) << row.at("PARTNO");
      EXPECT_EQ(row.at("CUSTNO"), custNo) << row.at("PARTNO");
      // The favourite of each number shown stands: none was put back or deleted.
      EXPECT_EQ(Count(parts, "SELECT COUNT(*) FROM U_PROKT WHERE CUSTNO_=:p1 AND PARTNO_=:p2",
                      {custNo, row.at("PARTNO")}),
                1)
          << custNo;
    }
  }
}

// Deletes a position, then sends the same token with the other position's id: the count must stay
// at 1. A request to configure a position changes no row, so it is answered even under the used
// token.
TEST_F(BasketPages, RepostedDeleteDeletesOnceAndDeferredConfigureStillEchoes) {
  auto page = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
  const std::string position = Positions(page)[0].at("POSITION");
  // The position id is the fourth unit. The second request below replaces exactly that entry,
  // del[3], and keeps the token.
  Units del = {{"ShopID", kWerkstatt}, {"RepostToken", page.Unit("RepostToken")}, {"WantedOperation", "DeletePosition"},
               {"InternalPosition", position}};
  auto first = Call("QEL3WebShopV1", session, del);
  EXPECT_EQ(Positions(first).size(), 1u);
  EXPECT_EQ(PositionCount(kWerkstatt), 1);
  // Deleting the other one through a reposted form does nothing.
  del[3] = {"InternalPosition", Positions(first)[0].at("POSITION")};
  auto second = Call("QEL3WebShopV1", session, del);
  EXPECT_EQ(PositionCount(kWerkstatt), 1);
  EXPECT_FALSE(second.c->XML_Read_ApplicationUnitExists("WantedOperation"));
  // Sends the token that the first delete has used up. The operation and the position come back in
  // the answer, unlike the reposted delete, whose operation is dropped.
  auto configure = Call("QEL3WebShopV1", session,
                        {{"ShopID", kWerkstatt}, {"RepostToken", page.Unit("RepostToken")},
                         {"WantedOperation", "DeferredConfigure"}, {"ConfigurePosition", "7"}});
  EXPECT_EQ(configure.Unit("ConfigurePosition"), "7");
  EXPECT_EQ(configure.Unit("WantedOperation"), "DeferredConfigure");
}

// Admin, logged in properly but not the owner, tries to empty, delete, copy and open Anna's
// basket. Each attempt must give the access message and leave both positions in the table.
TEST_F(BasketPages, ForeignBasketIsRefusedUnlessTheNameIsOwn) {
  std::string admin = Login("Admin", "xqel-admin");
  auto foreign = Call("QEL3WebShopV1", admin, {{"ShopID", kWerkstatt}, {"WantedOperation", "DeleteAllPositions"}});
  EXPECT_TRUE(Positions(foreign).empty());
  EXPECT_EQ(Messages(foreign), (std::vector<std::pair<std::string, std::string>>{
                                   {"problem_symbol", "~Shop_ErrorAccessNotAllowed"}}));
  EXPECT_EQ(PositionCount(kWerkstatt), 2);
  // The stored baskets' actions on it are refused as well, and said to be.
  for (const char* op : {"DeleteShop", "CopyShop", "ActualShopSetShopID"}) {
    SCOPED_TRACE(op);
    auto action =
        Call("QEL3WebShopListV1", admin, {{"WantedOperation", op}, {"ShopID", kWerkstatt}, {"ShopName", "Werkstatt"}});
    EXPECT_EQ(Messages(action),
              (std::vector<std::pair<std::string, std::string>>{{"icon_attention", "~Shop_ErrorAccessNotAllowed"}}));
    EXPECT_EQ(PositionCount(kWerkstatt), 2);
  }
  // A request without a basket id shows the session's current basket. It must not be Anna's, which
  // it would be if the refused ActualShopSetShopID had taken effect.
  EXPECT_NE(Call("QEL3WebShopV1", admin, {}).Unit("ShopID"), kWerkstatt);
  // Someone else's id with one's own name shows one's own basket.
  std::string temp = CurrentBasket();
  auto own = Call("QEL3WebShopV1", session, {{"ShopID", "A0000000000000000000000000000XYZ"}, {"ShopName", "Werkstatt"}});
  EXPECT_EQ(own.Unit("ShopID"), kWerkstatt);
  EXPECT_EQ(Positions(own).size(), 2u);
  EXPECT_FALSE(temp.empty());
}

// Takes one basket through its life under a name: filled as the current basket, refused without a
// name, stored as "Pumps", copied twice, deleted. The list is read after each step to see the
// effect.
TEST_F(BasketPages, StoringUnderANameAndTheBasketList) {
  std::string temp = CurrentBasket();
  auto added = Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {Part("1530102", "2", temp)});
  ASSERT_FALSE(added.Error()) << added.c->Get_Err().Text;
  auto noName = Call("QEL3WebShopV1", session, {{"ShopID", temp}, {"WantedOperation", "StoreShopID"}});
  EXPECT_EQ(Messages(noName), (std::vector<std::pair<std::string, std::string>>{
                                  {"problem_symbol", "~Shop_ErrorSpecifyName"}}));
  auto stored = Call("QEL3WebShopV1", session,
                     {{"ShopID", temp}, {"ShopName", "Pumps"}, {"WantedOperation", "StoreShopID"}});
  ASSERT_EQ(Messages(stored).size(), 1u);
  EXPECT_EQ(Messages(stored)[0].first, "success_mark");
  EXPECT_EQ(Messages(stored)[0].second, "Basket saved: Pumps");
  const std::string named = stored.Unit("ShopID");
  // Storing gives the named basket an id of its own, so the later copy and delete requests must
  // use this one and not temp.
  EXPECT_NE(named, temp);
  EXPECT_EQ(Positions(stored).size(), 1u);

  // Collects the basket names in the order the list returned them, so one comparison checks both
  // the contents and the sorting. The attribute is accepted as Name or NAME.
  auto names = [&](const ShopAnswer& a) {
    std::vector<std::string> out;
    for (const auto& r : a.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ShopList']/DATAPACKET/ROWDATA/ROW"))
      for (const auto& [n, v] : r.Attrs())
        if (n == "Name" || n == "NAME") out.push_back(v);
    return out;
  };
  auto list = Call("QEL3WebShopListV1", session, {{"OrderByField", "NAME_"}, {"OrderByDirection", "ASC"}});
  EXPECT_EQ(names(list), (std::vector<std::string>{"Pumps", "Werkstatt"}));
  EXPECT_EQ(list.Unit("OrderByCol2"), "DATEOFCREATION_");
  // A sort column outside the list falls back to the default.
  auto hostile = Call("QEL3WebShopListV1", session, {{"OrderByField", "NAME_; DROP TABLE U_WEBSHOP"}});
  // The requested text is not used as a column at all: the answer names the default column, so
  // nothing after the semicolon takes part in the sorting.
  EXPECT_EQ(hostile.Unit("OrderByField"), "DATEOFCREATION_");

  // "Pumps" is already taken by the source itself, so the copy gets the first free number and
  // becomes "Pumps (1)".
  auto copy = Call("QEL3WebShopListV1", session,
                   {{"WantedOperation", "CopyShop"}, {"ShopID", named}, {"ShopName", "Pumps"},
                    {"OrderByField", "NAME_"}, {"OrderByDirection", "ASC"}});
  EXPECT_EQ(names(copy), (std::vector<std::string>{"Pumps", "Pumps (1)", "Werkstatt"}));
  EXPECT_EQ(
      Messages(copy),
      (std::vector<std::pair<std::string, std::string>>{{"success_mark", "Pumps (1) has been saved as a copy."}}));
  // Copying under "Pumps (1)" counts the number up to "Pumps (2)" and doesn't append a second one
  // such as "Pumps (1) (1)".
  auto again = Call("QEL3WebShopListV1", session,
                    {{"WantedOperation", "CopyShop"}, {"ShopID", named}, {"ShopName", "Pumps (1)"},
                     {"OrderByField", "NAME_"}, {"OrderByDirection", "ASC"}});
  EXPECT_EQ(names(again), (std::vector<std::string>{"Pumps", "Pumps (1)", "Pumps (2)", "Werkstatt"}));

  auto deleted = Call("QEL3WebShopListV1", session,
                      {{"WantedOperation", "DeleteShop"}, {"ShopID", named}, {"ShopName", "Pumps"}});
  ASSERT_EQ(Messages(deleted).size(), 1u);
  EXPECT_EQ(Messages(deleted)[0].second, "Pumps has been deleted.");
  // Four baskets were listed before, so three remain: both copies and Werkstatt. Deleting the
  // source leaves its copies alone.
  EXPECT_EQ(names(deleted).size(), 3u);

  // Opening makes a stored basket the current one.
  Call("QEL3WebShopListV1", session, {{"WantedOperation", "ActualShopSetShopID"}, {"ShopID", kWerkstatt}});
  EXPECT_EQ(Call("QEL3WebShopV1", session, {}).Unit("ShopID"), kWerkstatt);
}

// The default layout's names that are no column of the table (PackingUnit,
// PriceTotalList) give empty columns, header and values.
TEST_F(BasketPages, DefaultExportIsByteExact) {
  ShopAnswer answer;
  // BlobInfo carries words before the basket's id here and only the id and name further down. Both
  // forms lead to the same basket, and the text after the id names the file.
  std::string file = Export(session, {{"BlobInfo", std::string("basket, ") + kWerkstatt + " Werkstatt"}}, &answer);
  EXPECT_EQ(file,
            "\"Position\";\"Part number\";\"Quantity\";\"Customer part number\";\"Order code\";\"Identity code 2\";"
            "\"Stroke\";\"\";\"Designation\";\"Unit price\";\"List price\";\"Total price\";"
            "\"\";\"Delivery date\"\r\n"
            "\"1\";\"1530101\";\"2\";\"ANNA-ZYL-8\";\"RZ-8-25-A\";\"\";\"\";\"\";\"Round cylinder\";\"268,61\";"
            "\"268,61\";\"537,22\";\"\";\"18.01.2026\"\r\n"
            "\"2\";\"3710101\";\"20\";\"\";\"SG-4-M5\";\"\";\"\";\"\";\"Push-in fitting\";\"7,06\";\"7,06\";"
            "\"141,20\";\"\";\"18.01.2026\"\r\n");
  EXPECT_EQ(answer.Unit("Mime"), "text/plain");
  EXPECT_EQ(answer.Unit("AsFileAttachment"), "Werkstatt.csv");

  // Another user gets the refusal line only.
  std::string admin = Login("Admin", "xqel-admin");
  // The refusal comes as the contents of the file, not as an error of the call, so Export's error
  // check passes and the text is compared instead.
  EXPECT_EQ(Export(admin, {{"BlobInfo", std::string(kWerkstatt) + " Werkstatt"}}), "This basket is not yours.\r\n");
}

// A separator is one character but not one byte: those used here take one to four bytes in UTF-8.
// The total of 678,42 must contain the decimal mark whole. Being below 1000, it shows no thousands
// mark.
TEST_F(BasketPages, EverySingleCharacterMarkWritesTheTotalReadably) {
  // The literals are split before the digits because a hex escape takes in every hex digit that
  // follows: "\xB742" would be read as a single escape.
  const char* const cases[][3] = {
      {"\xC2\xB7", " ", "678\xC2\xB7" "42"},
      {"&", "'", "678&42"},
      {"\xE2\xB8\xB1", "\xF0\x9F\x9E\x84", "678\xE2\xB8\xB1" "42"},
  };
  for (const auto& c : cases) {
    SetAnnaProfile("sysDecimalSeparator", c[0]);
    SetAnnaProfile("sysThousandSeparator", c[1]);
    EXPECT_EQ(Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}}).Unit("PriceUserTotalTotal"), c[2]);
  }
}

// The order page's total keeps its currency whatever marks write it, as the
// basket page's does; "on request" stands without one.
TEST_F(BasketPages, TheOrderPagesTotalKeepsItsCurrencyWithEveryPair) {
  // Raises the quantity so that the total passes 1000 and shows both marks: 1500 x 7,06 =
  // 10590,00, plus 2 x 268,61 = 537,22, gives 11127,22.
  xqel::Execute(baskets, "UPDATE U_WEBSHOP SET QUANTITY_=1500 WHERE SHOPID_=:p1 AND PARTNO_='3710101'",
                {std::string(kWerkstatt)});
  // Renders the sample's own order template from the service's answer, so the check covers the
  // amount as the page prints it and not only the unit in the answer.
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "QEL3WebShopOrderV1/xQEL.sxt";
  const char* const cases[][3] = {
      {",", "'", "11'127,22"},
      {".", "'", "11'127.22"},
      {",", "\xC2\xA0", "11\xC2\xA0" "127,22"},
      {",", ".", "11.127,22"},
      {"\xD9\xAB", "\xC2\xA0", "11\xC2\xA0" "127\xD9\xAB" "22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("decimal '") + c[0] + "', thousands '" + c[1] + "'");
    SetAnnaProfile("sysDecimalSeparator", c[0]);
    SetAnnaProfile("sysThousandSeparator", c[1]);
    auto order = Call("QEL3WebShopOrderV1", session, {{"ShopID", kWerkstatt}});
    // Checked before rendering, so a wrongly written amount stops here and isn't taken for an
    // error of the template.
    ASSERT_EQ(order.Unit("PriceUserTotalTotal"), c[2]);
    const std::string html = page.XMLTransformed(order.c->InputText());
    const std::size_t total = html.find("order-total\">");
    ASSERT_NE(total, std::string::npos) << html;
    // Cuts out the total's cell, from its class name to the next closing tag, so that an amount
    // with a currency elsewhere on the page can't satisfy the check.
    const std::string cell = html.substr(total, html.find("</td>", total) - total);
    EXPECT_NE(cell.find(std::string(c[2]) + " EUR"), std::string::npos) << cell;
  }
}

// The export keeps prices readable in its code page: a mark Windows-1252 lacks
// becomes one it holds (never the other mark), where a "?" stood before; the
// Unicode file keeps the marks as chosen.
TEST_F(BasketPages, ExportedPricesStayReadableInTheFilesCodePage) {
  // 1500 x 7,06 gives a position total of 10590,00, large enough to need the thousands mark.
  xqel::Execute(baskets, "UPDATE U_WEBSHOP SET QUANTITY_=1500 WHERE SHOPID_=:p1 AND PARTNO_='3710101'",
                {std::string(kWerkstatt)});
  SetAnnaProfile("shpExportOptionsFields", "partno;PriceTotalUser");
  // Each pair is exported twice. In the ANSI file a thousands mark the code page lacks becomes a
  // no-break space and a decimal mark it lacks becomes a comma. Where the comma is already the
  // thousands mark, the decimal mark becomes a point instead, so 10590 is written "10,590.00" and
  // the two marks stay different.
  const char* const cases[][4] = {
      // decimal, thousands, ANSI file, Unicode file
      {"\xC2\xB7", " ", "10 590\xC2\xB7" "00", "10 590\xC2\xB7" "00"},
      {"&", "'", "10'590&00", "10'590&00"},
      {",", "\xF0\x9F\x9E\x84", "10\xC2\xA0" "590,00", "10\xF0\x9F\x9E\x84" "590,00"},
      {"\xE2\xB8\xB1", "\xF0\x9F\x9E\x84", "10\xC2\xA0" "590,00", "10\xF0\x9F\x9E\x84" "590\xE2\xB8\xB1" "00"},
      {"\xE2\xB8\xB1", ",", "10,590.00", "10,590\xE2\xB8\xB1" "00"},
      {"\xE2\xB8\xB1", "\xC2\xA0", "10\xC2\xA0" "590,00", "10\xC2\xA0" "590\xE2\xB8\xB1" "00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("decimal '") + c[0] + "', thousands '" + c[1] + "'");
    SetAnnaProfile("sysDecimalSeparator", c[0]);
    SetAnnaProfile("sysThousandSeparator", c[1]);
    SetAnnaProfile("shpExportOptions", "NONE SEMICOLON NOHEADER ANSI");
    // Converted to UTF-8 so that both files can be compared with expectations written in UTF-8.
    // The no-break space, one byte in the file, becomes the two bytes C2 A0 listed in the table.
    const std::string ansi = xqel::Cp1252ToUtf8(Export(session, {{"BlobInfo", std::string(kWerkstatt) + " W"}}));
    // The part number, the delimiter and the line end enclose the price, so a stray or lost
    // character on either side fails the match.
    EXPECT_NE(ansi.find("3710101;" + std::string(c[2]) + "\r\n"), std::string::npos) << ansi;
    SetAnnaProfile("shpExportOptions", "NONE SEMICOLON NOHEADER UNICODE");
    const std::string utf16 = Export(session, {{"BlobInfo", std::string(kWerkstatt) + " W"}});
    // Skipping the two-byte mark at the start with substr(2) would throw on a shorter file, so the
    // length is asserted first.
    ASSERT_GE(utf16.size(), 2u);
    const std::string unicode = xqel::Utf16ToUtf8(xqel::LEBytesToUtf16(utf16.substr(2)));
    EXPECT_NE(unicode.find("3710101;" + std::string(c[3]) + "\r\n"), std::string::npos) << unicode;
  }
}

// The stored type "SG--M5" has a gap between its hyphens where the stroke belongs. With the stroke
// 50 kept in XITEM_, the exported code must read "SG-50-M5".
TEST_F(BasketPages, ExportedOrderCodeCarriesTheStrokeOfAnXItemPosition) {
  // The store marks an x-item position with its own Boolean "X".
  xqel::Execute(baskets, "UPDATE U_WEBSHOP SET TYPE_='SG--M5', HASXITEM_='X', XITEM_='50' WHERE SHOPID_=:p1 AND "
                         "PARTNO_='3710101'", {std::string(kWerkstatt)});
  SetAnnaProfile("shpExportOptions", "NONE SEMICOLON NOHEADER ANSI");
  SetAnnaProfile("shpExportOptionsFields", "partno;ID1");
  std::string file = Export(session, {{"BlobInfo", std::string(kWerkstatt) + " Werkstatt"}});
  EXPECT_NE(file.find("3710101;SG-50-M5\r\n"), std::string::npos) << file;
}

TEST_F(BasketPages, ExportLayoutsFollowTheSettings) {
  // Puts the delimiter and a quote into one text. Without a quote character the semicolon would
  // split the field, so the export writes "_" for it, marks the field with *** and adds a closing
  // line that explains this. The double quotes can stay.
  xqel::Execute(baskets, "UPDATE U_WEBSHOP SET DESIGNATION_='A;B \"x\"' WHERE PARTNO_='3710101'");
  SetAnnaProfile("shpExportOptions", "NONE SEMICOLON NOHEADER ANSI");
  SetAnnaProfile("shpExportOptionsFields", "partno;DESIGNATION");
  // SortFieldNo "-1" puts 3710101 before 1530101, the reverse of the order in the second export
  // below, which sends no sort field.
  EXPECT_EQ(Export(session, {{"BlobInfo", std::string(kWerkstatt) + " Werkstatt"}, {"SortFieldNo", "-1"}}),
            "3710101;***A_B \"x\"***\r\n1530101;Round cylinder\r\nReplaced characters: ;  . The fields are marked with ***\r\n");
  SetAnnaProfile("shpExportOptions", "quote TAB WITHHEADER UNICODE");  // unknown quote word: the double quote
  SetAnnaProfile("shpExportOptionsFields", "PartNo");
  std::string utf16 = Export(session, {{"BlobInfo", std::string(kWerkstatt) + " Werk/statt:1"}});
  ASSERT_GE(utf16.size(), 2u);
  // The Unicode file opens with the little-endian byte-order mark; the comparison below leaves
  // these two bytes out before converting.
  EXPECT_EQ(utf16.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(xqel::Utf16ToUtf8(xqel::LEBytesToUtf16(utf16.substr(2))),
            "\"Part number\"\r\n\"1530101\"\r\n\"3710101\"\r\n");
  ShopAnswer answer;
  Export(session, {{"BlobInfo", std::string(kWerkstatt) + " Werk/statt:1"}}, &answer);
  // The slash and the colon of the basket's name become underscores, so "Werk/statt:1" gives a
  // usable file name.
  EXPECT_EQ(answer.Unit("AsFileAttachment"), "Werk_statt_1.csv");
  // The name is the one the address carries; without one the file is "unnamed",
  // in every language.
  Export(session, {{"BlobInfo", kWerkstatt}}, &answer);
  EXPECT_EQ(answer.Unit("AsFileAttachment"), "unnamed.csv");
  Export(session, {{"BlobInfo", ""}}, &answer);
  EXPECT_EQ(answer.Unit("AsFileAttachment"), "unnamed.csv");
}

// Checks that an import is all or nothing: a list with a single bad line adds no position,
// whatever its other lines hold. After the first good list the count therefore stays at 2 through
// every later refusal.
TEST_F(BasketPages, PastedImportAddsPositionsOrReportsEveryBadLine) {
  std::string temp = CurrentBasket();
  // Three lines give two positions, because the first line holds no quantity and is taken for a
  // header.
  auto ok = Call("QEL3WebShopImportV1", session,
                 {{"ShopID", temp}, {"ImpOpt_Type", "2"}, {"ImpOpt2_Source", "Part number;Quantity\r\n1530102;3\r\n3710102;5\r\n"}});
  ASSERT_FALSE(ok.Error()) << ok.c->Get_Err().Text;
  EXPECT_TRUE(ok.c->XML_Read_ApplicationDOMNode("Import-Ok"));
  EXPECT_EQ(PositionCount(temp), 2);

  // The lines fail for different reasons: a fractional quantity, an unknown part number, a part
  // number with a trailing hyphen and a negative quantity. They are returned in their original
  // order and spelling, apart from the one good line.
  auto bad = Call("QEL3WebShopImportV1", session,
                  {{"ShopID", temp}, {"ImpOpt_Type", "2"},
                   {"ImpOpt2_Source", "1530103;1\n1530104;2.5\n9999999;1\n3710103-;1\n1530105;-1"}});
  EXPECT_EQ(Messages(bad), (std::vector<std::pair<std::string, std::string>>{{"icon_attention", "~ShopImport_Error2"}}));
  std::vector<std::string> errors, right;
  for (const auto& e : bad.c->XML_Read_ApplicationDOMNodes("ImpOpt2_Errors/Err")) errors.push_back(e.Text());
  for (const auto& e : bad.c->XML_Read_ApplicationDOMNodes("ImpOpt2_NoErrors/NoErr")) right.push_back(e.Text());
  EXPECT_EQ(errors, (std::vector<std::string>{"1530104;2.5", "9999999;1", "3710103-;1", "1530105;-1"}));
  EXPECT_EQ(right, (std::vector<std::string>{"1530103;1"}));
  EXPECT_EQ(PositionCount(temp), 2);  // nothing imported

  // Pairs a request with the first message it must bring. Most of these sources hold nothing that
  // could be imported; the one for ~ShopImport_Error7 has a good first line, which must not be
  // added either.
  struct Case {
    Units units;
    const char* code;
  } cases[] = {
      {{{"ImpOpt_Type", "2"}, {"ImpOpt2_Source", "  \r\n "}}, "~ShopImport_Error5"},
      {{{"ImpOpt_Type", "2"}, {"ImpOpt2_Source", "1530103 1"}}, "~ShopImport_Error6"},
      {{{"ImpOpt_Type", "2"}, {"ImpOpt2_Source", "x;y\n1530103;z"}}, "~ShopImport_Error2a"},
      {{{"ImpOpt_Type", "1"}, {"ImpOpt1_Source", ""}}, "~ShopImport_Error3"},
      {{{"ImpOpt_Type", "1"}, {"ImpOpt1_Source", "1530103;1;C;D"}}, "~ShopImport_Error1"},
      {{{"ImpOpt_Type", "1"}, {"ImpOpt1_Source", "1530103;1\n7777777;2"}}, "~ShopImport_Error7"},
      {{{"ImpOpt_Type", "1"}, {"ImpOpt1", "ImpOpt1B"}, {"ImpOpt1_Source", "1;1530103;3;;ABC-16-50;;;Nowhere"}},
       "~ShopImport_Error4"},
  };
  for (const auto& c : cases) {
    // Works on a copy because the table is read as const and each request still needs the basket's
    // id.
    Units units = c.units;
    units.emplace_back("ShopID", temp);
    auto a = Call("QEL3WebShopImportV1", session, units);
    // Stops before Messages(a)[0] would read from an empty list.
    ASSERT_FALSE(Messages(a).empty()) << c.code;
    EXPECT_EQ(Messages(a)[0].second, c.code);
  }
  EXPECT_EQ(PositionCount(temp), 2);
  // A file's line that stops the import is named by its number in the file
  // (blank lines and the header counted) and its text, in the reader's language.
  auto named = Call("QEL3WebShopImportV1", session,
                    {{"ShopID", temp}, {"ImpOpt_Type", "1"},
                     {"ImpOpt1_Source", "\r\nPart number;Quantity\r\n1530103;1\r\n\r\n1530103;1;C;D\r\n1530104;2"}});
  EXPECT_EQ(Messages(named),
            (std::vector<std::pair<std::string, std::string>>{{"icon_attention", "~ShopImport_Error1"},
                                                              {"icon_attention", "Line 5: 1530103;1;C;D"}}));
  EXPECT_EQ(PositionCount(temp), 2);
  std::string admin = Login("Admin", "xqel-admin");
  // The list itself is valid, so the refusal comes from the basket belonging to someone else.
  auto refused = Call("QEL3WebShopImportV1", admin, {{"ShopID", temp}, {"ImpOpt_Type", "2"}, {"ImpOpt2_Source", "1530103;1"}});
  EXPECT_EQ(Messages(refused)[0].second, "~ShopImport_Error8");

  // An uploaded file with a byte-order mark, quotes and the extended layout naming a basket of the user.
  auto file = Call("QEL3WebShopImportV1", session,
                   {{"ShopID", temp}, {"ImpOpt_Type", "1"}, {"ImpOpt1", "ImpOpt1B"},
                    {"ImpOpt1_Source", "\xEF\xBB\xBF\"Pos\";\"Part\";\"Qty\"\r\n\"1\";\"1530103\";\"4\";\"K-1\";;;;"
                                       "\"Werkstatt\"\r\n"}});
  EXPECT_TRUE(file.c->XML_Read_ApplicationDOMNode("Import-Ok")) << (Messages(file).empty() ? "" : Messages(file)[0].second);
  // The line names its basket: the part goes there.
  EXPECT_EQ(xqel::QueryValue(baskets, "SELECT CUSTNO_ || '/' || QUANTITY_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND "
                                      "PARTNO_='1530103'", {std::string(kWerkstatt)}).AsString(),
            "K-1/4");
}

// A basket name is one name in every spelling of its letters' case, German
// and accented letters too: storing under it twice leaves one basket with the
// second store's positions, and opening it by name, an import line naming it
// and the list's filter find that basket.
TEST_F(BasketPages, ABasketNameWithAnyLettersIsOneName) {
  SetAnnaProfile("shpAllowStoreOfBasketWithName", "1");
  const std::string anna = UserIdOf("Anna");
  // Anna's stored baskets whose name is the given one in the program's upper case.
  auto named = [&](const std::string& name) {
    std::vector<std::string> ids;
    TxQELCustomDataSet rows;
    xqel::Query(baskets, "SELECT SHOPID_, NAME_ FROM U_WEBSHOP_PROPERTIES WHERE OWNERID_=:p1", {anna}, rows);
    for (const auto& row : rows.Rows())
      if (xqel::Utf8Upper(row.at(1).AsString()) == xqel::Utf8Upper(name)) ids.push_back(row.at(0).AsString());
    return ids;
  };
  // Gives the basket's part numbers sorted and joined by commas, so one text comparison checks the
  // whole contents. A basket without rows gives "".
  auto parts = [&](const std::string& id) {
    std::string list;
    TxQELCustomDataSet rows;
    xqel::Query(baskets, "SELECT PARTNO_ FROM U_WEBSHOP WHERE SHOPID_=:p1 ORDER BY PARTNO_", {id}, rows);
    for (const auto& row : rows.Rows()) list += (list.empty() ? "" : ",") + row.at(0).AsString();
    return list;
  };
  // Clearing the current basket's id first makes the next request for it give a new, empty basket.
  // Without this the part would join whatever the session had open, and checks such as
  // parts(current) being exactly "1530104" would not hold. The new basket stays the current one
  // afterwards.
  auto freshBasket = [&](const std::string& partNo) {
    Shop(session, "ActualShopSetShopID", {{"ShopID", ""}});
    const std::string id = CurrentBasket();
    auto a = Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {Part(partNo, "1", id)});
    EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text;
    return id;
  };
  // The first name is used for the first store and for every later lookup, the second for the
  // second store. Only the last pair differs in case; the others check the same name stored twice.
  // Earlier pairs' baskets stay in the table, so each lookup has to pick one out of several.
  const std::pair<const char*, const char*> names[] = {{"Plain", "Plain"}, {"Müller", "Müller"}, {"Größe", "Größe"},
                                                       {"café", "café"},   {"ÄÖÜ", "ÄÖÜ"},       {"Müller2", "müller2"}};
  for (const auto& [first, second] : names) {
    SCOPED_TRACE(std::string(first) + " then " + second);
    // Returns the id the basket has after storing, which the checks need because it belongs to the
    // name and not to the basket that was passed in.
    auto store = [&](const std::string& from, const std::string& name) {
      auto a = Shop(session, "StoreShopID", {{"ShopID", from}, {"ShopName", name}});
      EXPECT_EQ(a.Unit("ErrCode"), "0");
      return a.Unit("ShopID");
    };
    const std::string one = store(freshBasket("1530101"), first);
    // Stored with another part than the first, so the contents tell which store won: 1530102 must
    // be there and 1530101 gone.
    const std::string two = store(freshBasket("1530102"), second);
    EXPECT_EQ(named(first), std::vector<std::string>{two});
    EXPECT_EQ(parts(two), "1530102");
    EXPECT_EQ(parts(one), "") << "the first store's basket was replaced";
    EXPECT_TRUE(Shop(session, "ShopNameExist", {{"ShopName", first}}).Bool("ShopNameExist"));
    EXPECT_EQ(Shop(session, "ShopIDFromShopName", {{"ShopName", first}}).Unit("ShopID"), two);

    // Opened by its first spelling, the basket takes the part and becomes the current one.
    auto opened = Shop(session, "AddPartNosSimple",
                       {{"ShopNew", "1"}, {"ShopName", first}, {"PartNo", "3710101"}, {"Quantity", "1"},
                        {"AddWithPriceDeliveryInfo", "1"}});
    EXPECT_FALSE(opened.Error()) << opened.c->Get_Err().Text;
    // ShopNew asks for a new basket, but the name exists, so the part joins the stored basket and
    // no second one of that name appears.
    EXPECT_EQ(named(first), std::vector<std::string>{two});
    EXPECT_EQ(parts(two), "1530102,3710101");
    EXPECT_EQ(CurrentBasket(), two);

    // An import line naming it puts its part there, not into the current basket.
    const std::string current = freshBasket("1530104");
    auto imported = Call("QEL3WebShopImportV1", session,
                         {{"ShopID", current}, {"ImpOpt_Type", "1"}, {"ImpOpt1", "ImpOpt1B"},
                          {"ImpOpt1_Source", std::string("1;1530103;4;;;;;") + first + "\r\n"}});
    EXPECT_TRUE(imported.c->XML_Read_ApplicationDOMNode("Import-Ok"))
        << (Messages(imported).empty() ? "" : Messages(imported)[0].second);
    EXPECT_EQ(parts(two), "1530102,1530103,3710101");
    EXPECT_EQ(parts(current), "1530104");

    // The saved baskets' filter finds it in any case.
    auto listed = Rows(Call("QEL3DBShopV1", session,
                            {{"SubType", "GetShopList"}, {"ShopListWithShopID", "-1"},
                             {"QueryStringBasketName", xqel::Utf8Lower(second)}}));
    // Stops before listed[0] is read, and also shows that the baskets of the earlier pairs are
    // filtered out.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["ShopID"], two);
  }
}

// A session that has no basket yet (a guest's or a user's first page) opens
// the import page and imports into its current basket, made then; another
// user's basket stays refused.
TEST_F(BasketPages, ImportOfANewSessionFillsItsCurrentBasket) {
  const Units list = {{"ImpOpt_Type", "2"}, {"ImpOpt2_Source", "1530102;3"}};
  // The empty user name and password log in a guest. Both kinds of session start without having
  // opened a basket.
  for (const auto& [user, password] : {std::pair{"", ""}, std::pair{"Anna", "anna"}}) {
    const std::string fresh = Login(user, password);
    // Opening the page with no units must already give a basket's id without a message, because
    // the form sends that id back with the list.
    auto form = Call("QEL3WebShopImportV1", fresh, {});
    EXPECT_EQ(Messages(form), (std::vector<std::pair<std::string, std::string>>{})) << user;
    const std::string shopId = form.Unit("ShopID");
    ASSERT_FALSE(shopId.empty()) << user;
    // The id on the page must be the session's current basket; an import into any other would
    // leave the user with an empty basket on the next page.
    EXPECT_EQ(shopId, Shop(fresh, "ActualShopGetShopID").Unit("ActualShopID"));
    Units units = list;
    units.emplace_back("ShopID", shopId);
    EXPECT_TRUE(Call("QEL3WebShopImportV1", fresh, units).c->XML_Read_ApplicationDOMNode("Import-Ok")) << user;
    EXPECT_EQ(PositionCount(shopId), 1) << user;
  }
  // A list sent without a basket named goes into the current one too.
  const std::string guest = Login("", "");
  auto direct = Call("QEL3WebShopImportV1", guest, list);
  EXPECT_TRUE(direct.c->XML_Read_ApplicationDOMNode("Import-Ok"));
  EXPECT_EQ(direct.Unit("ShopID"), Shop(guest, "ActualShopGetShopID").Unit("ActualShopID"));
  EXPECT_EQ(PositionCount(direct.Unit("ShopID")), 1);

  // The basket of the first session, which is another one than that of Anna's second login above.
  // It is still empty although that login has imported a part, so a count of 0 shows that the
  // guest's list was refused.
  const std::string annas = CurrentBasket();
  Units foreign = list;
  foreign.emplace_back("ShopID", annas);
  EXPECT_EQ(Messages(Call("QEL3WebShopImportV1", guest, foreign)),
            (std::vector<std::pair<std::string, std::string>>{{"icon_attention", "~ShopImport_Error8"}}));
  EXPECT_EQ(PositionCount(annas), 0);
}

// Shows the settings on one page and stores them through an operation of the basket page. The
// stored texts are then read from the profile table, since the export works from them.
TEST_F(BasketPages, ExportSettingsAreShownAndStored) {
  SetAnnaProfile("shpAllowPriceRequest", "1");
  // The operation's value carries further parameters behind a question mark. The page takes them
  // apart, giving ShopID "T1" and ServiceState "S9" as units of their own.
  auto page = Call("QEL3WebShopExportSettingsV1", session, {{"WantedOperation", "x?ShopID=T1&ServiceState=S9"}});
  EXPECT_EQ(page.Unit("ShopID"), "T1");
  EXPECT_EQ(page.Unit("ServiceState"), "S9");
  EXPECT_EQ(page.Unit("Exp_QuoteChar"), "1");
  EXPECT_TRUE(page.Bool("Exp_WithHeader"));
  EXPECT_FALSE(page.c->XML_Read_ApplicationUnitExists("Exp_Unicode"));
  EXPECT_FALSE(page.c->XML_Read_ApplicationUnitExists("Exp_FormatOrvex"));
  std::vector<std::string> items;
  // Joins each column's number with its place in the layout. "5:4" means column 5 in fourth place,
  // and the order of the list shows that the entries are sorted by place and not by column.
  for (const auto& e : page.c->XML_Read_ApplicationDOMNodes("Exp_Item"))
    items.push_back(e.Attr("Index") + ":" + e.Attr("Selected"));
  EXPECT_EQ(items, (std::vector<std::string>{"1:1", "2:2", "3:3", "5:4", "7:5", "8:6", "9:7", "6:9", "10:10",
                                             "11:11", "12:12", "14:14"}));
  EXPECT_EQ(page.c->XML_Read_ApplicationDOMNodes("ColString").size(), 15u);
  // The delivery date's field is not among the offered columns: its label comes on its own.
  EXPECT_EQ(page.c->XML_Read_ApplicationDOMNodes("XMLString[@Name='~Shop_DeliveryDate']").size(), 1u);

  // An item's value is its place: column 3 comes first and column 2 second, which is stored as
  // "Quantity;PartNo". Quote choice 2 becomes APOS and delimiter 3 TAB. The header choice isn't
  // sent at all, as with an unticked box, and so becomes NOHEADER.
  Call("QEL3WebShopV1", session,
       {{"WantedOperation", "ExportSettings_Store"}, {"Exp_Item3", "1"}, {"Exp_Item2", "2"}, {"Exp_QuoteChar", "2"},
        {"Exp_DelimChar", "3"}, {"Exp_Unicode", "1"}});
  EXPECT_EQ(xqel::QueryValue(kernelDb, "SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=11 AND "
                                       "APROFILEKEY_='shpExportOptionsFields'").AsString(),
            "Quantity;PartNo");
  EXPECT_EQ(xqel::QueryValue(kernelDb, "SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=11 AND "
                                       "APROFILEKEY_='shpExportOptions'").AsString(),
            "APOS TAB NOHEADER UNICODE");

  SetAnnaProfile("shpAllowStoreOfBasketWithName", "0");
  // Without the right to store baskets by name the page gives only its message and none of the
  // settings' units.
  auto refused = Call("QEL3WebShopExportSettingsV1", session, {});
  EXPECT_EQ(Messages(refused), (std::vector<std::pair<std::string, std::string>>{{"", "~Shop_ErrorNotEnoughPrivileges"}}));
  EXPECT_FALSE(refused.c->XML_Read_ApplicationUnitExists("Exp_ShowAll"));
}

// The owner gets both positions of the basket. Another user gets an empty list, not an error, and
// the rest of the page's data, such as the address for adding to the basket, is still there.
TEST_F(BasketPages, OnlineHandOverListsOnlyOwnBaskets) {
  auto own = Call("QEL3WebShopExportOnlineV1", session, {{"ShopID", kWerkstatt}, {"shopType", "olq"}});
  EXPECT_EQ(own.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ShopList']/DATAPACKET/ROWDATA/ROW").size(), 2u);
  EXPECT_TRUE(own.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='xItemList']").empty());
  std::string admin = Login("Admin", "xqel-admin");
  auto foreign = Call("QEL3WebShopExportOnlineV1", admin, {{"ShopID", kWerkstatt}});
  EXPECT_TRUE(foreign.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ShopList']/DATAPACKET/ROWDATA/ROW").empty());
  EXPECT_TRUE(foreign.c->XML_Read_ApplicationUnitExists("VlqAddToBasketURL"));
}

// Follows a part that can't be ordered before its stroke is known: added, shown as incomplete,
// completed through the dialog, then shown with its order code and price. For 1540102 the stroke
// 50 turns into the code "KZ-25-50-A".
TEST_F(BasketPages, EveryPartOfVariableStrokeIsCompletedThroughItsStrokeDialog) {
  struct Case {
    const char* partNo;
    const char* min;
    const char* max;
    const char* validStrokes;
    const char* stroke;
    const char* orderCode;
  };
  const Case cases[] = {
      {"1550101", "0.0", "0.0", "25;50;80;100;125;160;200", "125", "NZP-32-125-A"},  // a list of strokes
      {"1540102", "5", "100", "", "50", "KZ-25-50-A"},                                 // a range
      {"1550201", "10", "500", "", "320", "NZT-40-320-PPV"},
  };
  const std::string basket = CurrentBasket();
  // Requests the basket page anew on each call, so a row reflects the last confirmation. The loop
  // variable isn't const because r["POSITION"] uses the map's operator that can insert. A position
  // not found gives an empty map, whose fields read as "".
  auto row = [&](const std::string& position) {
    for (auto& r : Positions(Call("QEL3WebShopV1", session, {{"ShopID", basket}})))
      if (r["POSITION"] == position) return r;
    return std::map<std::string, std::string>{};
  };
  // Sends what the dialog sends when it is confirmed. Type "X" brings a stroke and type "D" an
  // order code in ActualizeInfo1. It returns nothing, so callers read the row again to see the
  // result.
  auto confirm = [&](const std::string& position, const char* type, const char* info) {
    auto a = Call("QEL3WebShopV1", session,
                  {{"ShopID", basket}, {"WantedOperation", "ActualizeAfterConfigure"}, {"InternalPosition", position},
                   {"ActualizeType", type}, {"ActualizeInfo1", info}});
    EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text;
  };
  for (const Case& c : cases) {
    // The part page's add and the basket's list of bare part numbers.
    for (const bool bare : {false, true}) {
      SCOPED_TRACE(std::string(c.partNo) + (bare ? " by its bare number" : " from its page"));
      // Empties the basket before each of the six passes. The query for INTERNALPOS_ below names
      // no part, so it is only certain to find the new position when that is the only row.
      xqel::Execute(baskets, "DELETE FROM U_WEBSHOP WHERE SHOPID_=:p1", {basket});
      if (bare)
        Shop(session, "ActualShopAddPartNos", {{"PartNos", c.partNo}, {"AddWithPriceDeliveryInfo", "true"}});
      else
        Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {Part(c.partNo, "1", basket)});
      const std::string position =
          xqel::QueryValue(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1", {basket}).AsString();
      EXPECT_EQ(row(position)["POSITIONCOMPLETE"], "") << "the basket asks for the stroke";

      // The dialog the basket leads to offers the stroke, twice: before and after it is given.
      for (const char* given : {"", c.stroke}) {
        auto dialog = Call("QEL3WebShopConfigurationV1", session, {{"ShopID", basket}, {"InternalPosition", position}});
        EXPECT_EQ(dialog.Unit("ActualizeType"), "X");
        auto part = dialog.c->XML_Read_ApplicationDOMNode("Part");
        ASSERT_TRUE(part);
        // Compares the range and the list as one text: "5-100 " for a range without a list,
        // "0.0-0.0 25;50;80;100;125;160;200" for a list without a range.
        EXPECT_EQ(part.Attr("XItemMin") + "-" + part.Attr("XItemMax") + " " + part.Attr("ValidStrokes"),
                  std::string(c.min) + "-" + c.max + " " + c.validStrokes);
        EXPECT_EQ(part.Attr("XItemText"), "Stroke");
        if (*given) {
          EXPECT_EQ(part.Attr("DefaultXStroke"), given);
        } else {
          confirm(position, "X", c.stroke);
        }
      }
      auto done = row(position);
      EXPECT_NE(done["POSITIONCOMPLETE"], "");
      EXPECT_EQ(done["ID1"], c.orderCode);
      EXPECT_NE(done["PRICETOTALUSER"], "");
      // A confirmation without a code never empties the position's order code or its price.
      confirm(position, "D", "");
      auto plain = row(position);
      EXPECT_NE(plain["TYPE"], "");
      EXPECT_NE(plain["PRICETOTALUSER"], "");
      // One position whose price is on request makes the whole basket's total read the same, since
      // a sum without it would be too low.
      if (plain["PRICETOTALUSER"] == "on request") {
        EXPECT_EQ(Call("QEL3WebShopV1", session, {{"ShopID", basket}}).Unit("PriceUserTotalTotal"), "on request");
      }
    }
  }
}

// A stroke range that starts at a fraction is offered with the decimal mark
// of the user, or of the language when the user chose none, and the page's
// field takes it with its point: 2.5 never becomes 25.
TEST_F(BasketPages, AFractionalMinimumStrokeKeepsItsDecimalMark) {
  // Replaces the minimum of 5 in the catalogue, so the offered default is the fraction 2.5.
  xqel::Execute(catalog, "UPDATE X_PARTNOVALUES SET VALMIN_='2.5' WHERE PARTNO_='1540102'");
  const std::string basket = CurrentBasket();
  xqel::Execute(baskets, "DELETE FROM U_WEBSHOP WHERE SHOPID_=:p1", {basket});
  // Added from its page without a stroke, so the dialog falls back on the minimum as its default.
  Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {Part("1540102", "1", basket)});
  const std::string position =
      xqel::QueryValue(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1", {basket}).AsString();
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "QEL3WebShopConfigurationV1/xQEL.sxt";
  // Lists the user's mark, the language and the stroke offered. An empty mark means the user chose
  // none and the language decides: "2.5" for ENGB, "2,5" for DE. A chosen mark wins over the
  // language, as in the third case.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "ENGB", "2.5"}, {"", "DE", "2,5"}, {",", "ENGB", "2,5"}, {"\xC2\xB7", "DE", "2\xC2\xB7" "5"},
  };
  for (const auto& [mark, language, offered] : cases) {
    SCOPED_TRACE(std::string(mark) + " " + language);
    // Removes the profile row for an empty mark instead of storing an empty text, because the case
    // is about a user who has no setting. A row left by an earlier case would otherwise still
    // apply.
    if (*mark)
      SetAnnaProfile("sysDecimalSeparator", mark);
    else
      xqel::Execute(kernelDb, "DELETE FROM U_PROFILE WHERE PROFILEID_=11 AND APROFILEKEY_='sysDecimalSeparator'");
    // Has to be set before the call, since the answer depends on the language it is asked in.
    language_ = language;
    auto dialog = Call("QEL3WebShopConfigurationV1", session, {{"ShopID", basket}, {"InternalPosition", position}});
    auto part = dialog.c->XML_Read_ApplicationDOMNode("Part");
    ASSERT_TRUE(part);
    EXPECT_EQ(part.Attr("DefaultXStroke"), offered);
    const std::string html = page.XMLTransformed(dialog.c->InputText());
    // The form's value keeps the point in all four cases, whatever mark the answer's default is
    // written with.
    EXPECT_NE(html.find("value=\"2.5\""), std::string::npos) << html;
  }
}

TEST_F(BasketPages, PositionConfigurationPage) {
  const std::string position = xqel::QueryValue(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND "
                                                        "PARTNO_='1530101'", {std::string(kWerkstatt)}).AsString();
  // Asks for the type "Q" and gets "D" back: the page decides the type from the position, and this
  // part has no stroke to ask for, so there is no Part node either.
  auto plain = Call("QEL3WebShopConfigurationV1", session,
                    {{"ShopID", kWerkstatt}, {"InternalPosition", position}, {"ActualizeType", "Q"}});
  ASSERT_FALSE(plain.Error()) << plain.c->Get_Err().Text;
  EXPECT_EQ(plain.Unit("PartNo"), "1530101");
  EXPECT_EQ(plain.Unit("PartType"), "RZ-8-25-A");
  EXPECT_EQ(plain.Unit("ActualizeType"), "D");
  EXPECT_FALSE(plain.c->XML_Read_ApplicationDOMNode("Part"));
  EXPECT_EQ(plain.Unit("InternalPosition"), position);

  // Back from the configurator: the store is not asked, the configured part is shown.
  auto back = Call("QEL3WebShopConfigurationV1", session,
                   {{"ShopID", kWerkstatt}, {"InternalPosition", position}, {"ComingFromFace", "1"},
                    {"FaceConfigured", "1"}, {"FaceConfigPartNo", "1530102"}, {"ConfiguratorType", "<a&b>"},
                    {"IDCODE1", "RZ-8-50"}});
  // The basket still holds 1530101 at this position; the answer shows the part number and code
  // sent with the request.
  EXPECT_EQ(back.Unit("PartNo"), "1530102");
  EXPECT_EQ(back.Unit("ID1"), "RZ-8-50");
  // The angle brackets and the ampersand come back as character references, so the value can stand
  // in the page without being read as markup.
  EXPECT_EQ(back.c->XML_Read_Text("ConfiguratorType/@Value"), "&#x3C;a&#x26;b&#x3E;");

  // Another user's position tells nothing.
  std::string admin = Login("Admin", "xqel-admin");
  auto foreign = Call("QEL3WebShopConfigurationV1", admin, {{"ShopID", kWerkstatt}, {"InternalPosition", position}});
  EXPECT_EQ(foreign.Unit("PartNo"), "");
}

// Compares pieces of the JSON text. A part without accessories gives an empty group list and no
// translations; 2610102 has an accessory group, so the translations come along with it.
TEST_F(BasketPages, AddToBasketDialogData) {
  auto a = Call("QEL3DatAddToBasketV1", session, {{"PartNo", "1530101"}, {"AmountList", "0"}});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  const std::string json = a.c->XML_Read_Text("Data");
  EXPECT_NE(json.find(R"("p":"1530101","a":"1","1":"","2":"")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("groups":[])"), std::string::npos) << json;
  EXPECT_EQ(json.find("\"trans\""), std::string::npos) << json;
  auto acc = Call("QEL3DatAddToBasketV1", session, {{"PartNo", "2610102"}});
  const std::string withGroups = acc.c->XML_Read_Text("Data");
  EXPECT_NE(withGroups.find(R"({"k":"~Zub_Verschraubungen","i":[{"p":"3710111","c":""}]})"), std::string::npos)
      << withGroups;
  EXPECT_NE(withGroups.find("\"trans\""), std::string::npos) << withGroups;
}

}  // namespace

// Goes through the limits that protect a basket: the size of an import, the quantity of a line and
// the number of positions. The basket holds one position from the start, and each refusal must
// leave exactly that one.
TEST_F(BasketPages, OversizedImportsAndQuantitiesAreRefusedAndTheBasketKept) {
  std::string temp = CurrentBasket();
  ASSERT_FALSE(Call("QEL3WebShopImportV1", session,
                    {{"ShopID", temp}, {"ImpOpt_Type", "2"}, {"ImpOpt2_Source", "1530102;3"}})
                   .Error());
  ASSERT_EQ(PositionCount(temp), 1);
  std::string big;
  // Each line is valid on its own and 11 bytes long, about 220 000 bytes in all, so only the size
  // of the list can be the reason for the refusal.
  for (int i = 0; i < 20000; ++i) big += "1530103;1\r\n";
  for (const char* type : {"1", "2"}) {
    auto a = Call("QEL3WebShopImportV1", session,
                  {{"ShopID", temp}, {"ImpOpt_Type", type}, {type == std::string("1") ? "ImpOpt1_Source" : "ImpOpt2_Source", big}});
    ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
    EXPECT_FALSE(a.c->XML_Read_ApplicationDOMNode("Import-Ok"));
    ASSERT_FALSE(Messages(a).empty());
    EXPECT_EQ(Messages(a)[0].second, "~ShopImport_Error9");
    EXPECT_EQ(PositionCount(temp), 1);
  }
  // A quantity beyond what a price is asked for makes its line wrong.
  auto huge = Call("QEL3WebShopImportV1", session,
                   {{"ShopID", temp}, {"ImpOpt_Type", "2"}, {"ImpOpt2_Source", "1530103;4294967297\n1530104;2"}});
  EXPECT_EQ(Messages(huge)[0].second, "~ShopImport_Error2");
  EXPECT_EQ(PositionCount(temp), 1);

  // The basket page shows the store's refusal of a change list and changes nothing.
  inst.WriteFile("settings/QEL3DatShopV1.xml", "<xQELSettings><MaxPositionsPerBasket>2</MaxPositionsPerBasket></xQELSettings>");
  const std::string token = Call("QEL3WebShopV1", session, {{"ShopID", temp}}).Unit("RepostToken");
  auto page = Call("QEL3WebShopV1", session,
                   {{"ShopID", temp}, {"RepostToken", token}, {"WantedOperation", "Actualize"}, {"NewParts", "1;2"}, {"DataPartNo_1", "1530103"}, {"DataQuantity_1", "1"},
                    {"DataPartNo_2", "1530104"}, {"DataQuantity_2", "1"}});
  ASSERT_FALSE(page.Error()) << page.c->Get_Err().Text;
  EXPECT_EQ(Messages(page), (std::vector<std::pair<std::string, std::string>>{
                                {"icon_attention", "~Shop_ErrorTooManyPositions"}}));
  EXPECT_EQ(PositionCount(temp), 1);
}

// With the process flag on, an upload's first line is taken as the file's name, handed back in the
// answer and left out of the positions. With the flag off, the first line is already data.
TEST_F(BasketPages, AnUploadThatStartsWithItsFileNameAnswersTheName) {
  std::string temp = CurrentBasket();
  xQELMultipartFilenameInFirstLine_Set(true);
  auto a = Call("QEL3WebShopImportV1", session,
                {{"ShopID", temp}, {"ImpOpt_Type", "1"}, {"ImpOpt1_Source", "order list.csv\r\n1530103;2\r\n"}});
  // Switched off right after the call and before the first ASSERT. The flag belongs to the whole
  // process, so a failed ASSERT that left the test early would otherwise leave it on for the tests
  // that follow.
  xQELMultipartFilenameInFirstLine_Set(false);
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_EQ(a.Unit("ImpOpt1_Source"), "order list.csv");
  EXPECT_TRUE(a.c->XML_Read_ApplicationDOMNode("Import-Ok"));
  EXPECT_EQ(PositionCount(temp), 1);
  // Without the switch nothing is taken for a name.
  auto plain = Call("QEL3WebShopImportV1", session,
                    {{"ShopID", temp}, {"ImpOpt_Type", "1"}, {"ImpOpt1_Source", "1530104;2\r\n"}});
  EXPECT_FALSE(plain.c->XML_Read_ApplicationUnitExists("ImpOpt1_Source"));
  EXPECT_EQ(PositionCount(temp), 2);
}
