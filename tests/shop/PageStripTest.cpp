// The header strip on the sample's baskets: its count is the number of
// positions the basket page lists, whatever the basket went through.
#include <gtest/gtest.h>

#include <functional>

#include "framework/Administration.h"
#include "framework/Xml.h"
#include "pages/PageStrip.h"
#include "tests/shop/ShopFixture.h"

namespace xqel::test {
namespace {

class PageStripBasket : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    RegisterCatalogPageServices();
    session = Login("Anna", "anna");
    ASSERT_FALSE(session.empty());
  }

  // The strip written into a page's answer of the session: its basket count.
  std::string Strip(const std::string& mode = "Offline") { return StripAttr("Basket", mode); }
  std::string StripAttr(const std::string& name, const std::string& mode = "Offline") {
    TxQELApplicationConnection request;
    request.Set_xQELSessionID(session);
    request.Set_xQELProfileIDs(chains_[session]);
    request.Set_xQELLanguage("ENGB");
    request.Set_xQELRuntimeModus(mode);
    ShopAnswer page = CallInMode(mode, "QEL3DatShopV1", session, {{"WantedOperation", "GetPriceUnit"}});
    TxQELAdminContext ctx;
    ctx.Caller = "ShopTest";
    ctx.Master = &request;
    pages::WritePageStrip(ctx, request, page.c->InputDocument());
    xml::Node strip = page.c->InputApplicationNode().Child("PageStrip");
    EXPECT_TRUE(strip) << page.c->InputText();
    return strip ? strip.Attr(name) : "<no strip>";
  }
  // The positions the basket page lists, as the basket counter reads them off the page.
  std::string Listed(const std::string& mode = "Offline") {
    return CallInMode(mode, "QEL3WebGetNrPartsInBasket", session, {}).Unit("Number");
  }
  std::string Basket() { return Shop(session, "ActualShopGetShopID").Unit("ActualShopID"); }
  void Add(const std::vector<std::string>& partNos) {
    std::vector<Element> parts;
    for (const auto& p : partNos) parts.push_back(Part(p, "1", Basket()));
    ShopAnswer a = Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, parts);
    ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
    ASSERT_EQ(a.Unit("Refused"), "");
  }
  void SetOwner(const std::string& owner) {
    Execute(baskets, "UPDATE U_WEBSHOP_PROPERTIES SET OWNERID_ = :p1 WHERE SHOPID_ = :p2", {owner, Basket()});
  }

  std::string session;
};

TEST_F(PageStripBasket, CountsThePositionsTheBasketPageLists) {
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* count;
  };
  const Step steps[] = {
      {"a new session's basket", [] {}, "0"},
      {"one part added", [&] { Add({"1530101"}); }, "1"},
      {"two more", [&] { Add({"3710101", "1550201"}); }, "3"},
      {"the same part again", [&] { Add({"1530101"}); }, "4"},
      {"one removed",
       [&] {
         const std::string first =
             QueryValue(baskets, "SELECT MIN(INTERNALPOS_) FROM U_WEBSHOP WHERE SHOPID_ = :p1", {Basket()}).AsString();
         Shop(session, "DeletePosition", {{"ShopID", Basket()}, {"InternalPosition", first}});
       },
       "3"},
      // The page lists nothing of a basket that is another's now.
      {"the basket another's", [&] { SetOwner("S-SOMEONE-ELSE"); }, "0"},
      {"the basket back", [&] { SetOwner(session); }, "3"},
      {"all removed", [&] { Shop(session, "DeleteAllPositions", {{"ShopID", Basket()}}); }, "0"},
      {"one added to the emptied basket", [&] { Add({"3710101"}); },
       "1"},
  };
  for (const auto& step : steps) {
    step.change();
    // The strip first: on a new session it has to make the basket itself.
    EXPECT_EQ(Strip(), step.count) << step.what;
    EXPECT_EQ(Listed(), step.count) << step.what;
  }
  // Online with the portal the platform counts, for the strip as for the page
  // (none here: the browser holds no platform context).
  EXPECT_EQ(Strip("OnlineWithPortal"), "0");
  EXPECT_EQ(Listed("OnlineWithPortal"), "0");
}

// Who is logged in, and whether the own page leads to the user administration.
TEST_F(PageStripBasket, NamesTheUserAndMarksAnAdministrator) {
  struct Case {
    const char* user;
    const char* password;
    const char* admin;
  } cases[] = {{"Anna", "anna", ""}, {"Admin", "xqel-admin", "1"}};
  for (const auto& c : cases) {
    session = Login(c.user, c.password);
    ASSERT_FALSE(session.empty()) << c.user;
    EXPECT_EQ(StripAttr("User"), c.user);
    EXPECT_EQ(StripAttr("Admin"), c.admin) << c.user;
  }
}


// The texts a template lists and its page's service did not write: the
// program's text in the page's language, a text the service wrote kept, a
// key without any text as itself.
TEST_F(PageStripBasket, TemplateTextsFillInWhatTheServiceDidNotWrite) {
  struct Case {
    const char* language;
    const char* listed;
    const char* expected;
  };
  const Case cases[] = {
      {"ENGB", "~PagePartUnavailable", "A part of this page cannot be shown just now. Please try again later."},
      {"DE", "~PagePartUnavailable",
       "Ein Teil dieser Seite kann gerade nicht angezeigt werden. Bitte versuchen Sie es sp\xC3\xA4ter noch einmal."},
      {"DE", "~NoSuchTextAnywhere", "~NoSuchTextAnywhere"},
      {"ENGB", "~Favorites", "Written by the page"},
  };
  for (const Case& c : cases) {
    TxQELApplicationConnection request;
    request.Set_xQELSessionID(session);
    request.Set_xQELProfileIDs(chains_[session]);
    request.Set_xQELLanguage(c.language);
    TxQELApplicationConnection answer;
    answer.XML_Write_DocumentStart();
    answer.XML_Write_ApplicationTagStart("XMLString", true);
    answer.XML_Write_ApplicationAttribute("Name", "~Favorites");
    answer.XML_Write_ApplicationAttribute("Value", "Written by the page");
    answer.XML_Write_ApplicationTagStop();
    TxQELApplicationConnection page;
    page.LoadInput(xml::Parse(answer.XML_Write_AsWideString()));
    pages::WriteTemplateTexts(request, page.InputDocument(), {c.listed, "~Favorites"});
    std::vector<std::string> values;
    for (auto s : page.InputApplicationNode().Children("XMLString"))
      if (s.Attr("Name") == c.listed) values.push_back(s.Attr("Value"));
    EXPECT_EQ(values, std::vector<std::string>{c.expected}) << c.language << " " << c.listed;
  }
}

}  // namespace
}  // namespace xqel::test
