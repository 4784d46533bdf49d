// Forms that change data, through the real request path: HTTP on 127.0.0.1,
// the page front end with its session cookie, the sample installation's
// pages and templates. Each form carries a repost token, so the same form
// sent twice changes data once; a browser's post is answered by a redirect to
// the page that shows its result, which also shows the post's message.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "catalog/Register.h"
#include "catalog/browse/Register.h"
#include "catalog/features/Register.h"
#include "catalog/periphery/Register.h"
#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/ProcessFlags.h"
#include "framework/RuntimeMode.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Transformer.h"
#include "framework/Xml.h"
#include "kernel/Register.h"
#include "pages/Register.h"
#include "pages/accessories/Register.h"
#include "pages/periphery/Register.h"
#include "pages/browse/Register.h"
#include "pages/favourites/Register.h"
#include "pages/parts/Register.h"
#include "pages/print/Register.h"
#include "server/dispatch/Dispatcher.h"
#include "shop/Register.h"
#include "shop/print/Register.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/LocalSmtpServer.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TakeOnSight.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kWerkstatt = "A00000000000000000000000WERKSTATT";
// The message of a form refused as sent before or out of date.
constexpr const char* kRefused = "This form had already been sent or is out of date; nothing was changed.";

// The fields a browser sends for a form of the page: its named inputs with
// their values (checked boxes only) and text areas.
Fields FormFields(const std::string& html, const std::string& formPath) {
  Fields fields;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return fields;
  for (const auto& n : xml::SelectNodes(doc, formPath + "//*[self::input or self::textarea][@name]")) {
    const std::string type = AsciiLower(n.Attr("type"));
    if (type == "file" || type == "submit") continue;
    if ((type == "checkbox" || type == "radio") && !n.HasAttr("checked")) continue;
    fields.emplace_back(n.Attr("name"), n.Name() == "textarea" ? n.Text() : n.Attr("value"));
  }
  xmlFreeDoc(doc);
  return fields;
}

void Set(Fields& fields, const std::string& name, const std::string& value) {
  for (auto& [n, v] : fields)
    if (n == name) {
      v = value;
      return;
    }
  fields.emplace_back(name, value);
}

// The add form the recommendation app (js/recommendation.js) builds for an
// accessory of the page's part: the page's repost token, the accessory
// 6110101 and its quantity.
Fields RecommendedAccessoryForm(const std::string& html) {
  std::string token;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (doc) {
    if (auto box = xml::SelectNode(doc, "//section[@id='recommended']")) token = box.Attr("data-token");
    xmlFreeDoc(doc);
  }
  return {{"xR", "QEL3WebAddToBasket"}, {"RepostToken", token}, {"PartNo", "6110101"}, {"Amount", "1"}};
}

// The form carries a repost token the page issued.
bool CarriesToken(const Fields& fields) {
  for (const auto& [n, v] : fields)
    if (n == "RepostToken" && !v.empty() && v != "0") return true;
  return false;
}

std::string Encoded(const Fields& fields) {
  std::string body;
  for (const auto& [n, v] : fields) body += (body.empty() ? "" : "&") + xQELURLEncode(n) + "=" + xQELURLEncode(v);
  return body;
}

std::string Unit(const std::string& answer, const std::string& name) {
  auto doc = xml::Parse(answer);
  auto n = doc ? xml::SelectNode(doc.get(), "/xQEL:Document/xQEL:ApplicationParameter/" + name) : xml::Node();
  return n ? n.Attr("Value") : "(absent)";
}

std::size_t Rows(const std::string& answer, const std::string& dataSet) {
  auto doc = xml::Parse(answer);
  return doc ? xml::SelectNodes(doc.get(), "//xQELDataset[@Name='" + dataSet + "']//ROWDATA/ROW").size() : 0;
}

class FormPostsHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CopySampleInstallation(inst)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    inst.WriteFile("settings/QEL3DatLoginV1.xml",
                   "<xQELSettings><SMTP_Host>127.0.0.1</SMTP_Host><SMTP_Port>" + std::to_string(smtp.Port()) +
                       "</SMTP_Port><SMTP_Security>None</SMTP_Security><AdministrativeProfileIDs>6</AdministrativeProfileIDs>"
                       "</xQELSettings>");
    AliasClear();
    SettingsCacheClear();
    TemplateCacheClear();
    xQELProcessFlags_Reset();
    xQELSessionSwitches_Reset();
    xQELRuntimeModus_Set(kRuntimeOffline);
    for (auto registerServices : {&RegisterKernelServices, &RegisterCatalogServices, &RegisterCatalogFeatureServices,
                                  &RegisterCatalogPeripheryServices, &RegisterCatalogBrowseServices,
                                  &RegisterPagesServices, &RegisterPagesBrowseServices, &RegisterPartPages,
                                  &RegisterFavouritesServices, &RegisterPrintPageServices, &RegisterShopServices,
                                  &RegisterShopPrintServices, &RegisterAccessoryPages,
                                  &RegisterPagesPeripheryServices})
      registerServices();
    InstallDispatcher();
    listener = std::make_unique<InProcessListener>();
  }
  void TearDown() override {
    if (!listener) return;
    listener.reset();
    RemoveDispatcher();
    xQELADODisconnectThread();
    AliasClear();
  }

  // One request of this browser: its session cookie goes along and is kept.
  HttpReply Send(const std::string& method, const std::string& target, const std::string& body = {}) {
    std::vector<std::string> headers;
    if (!cookie.empty()) headers.push_back("Cookie: " + cookie);
    if (method == "POST") headers.push_back("Content-Type: application/x-www-form-urlencoded");
    HttpReply r = HttpRequest(listener->Port(), method, target, headers, body);
    for (const auto& [n, v] : r.headers)
      if (IEquals(n, "Set-Cookie") && v.rfind("xQELSessionID=", 0) == 0) cookie = v.substr(0, v.find(';'));
    return r;
  }
  HttpReply Get(const std::string& query) { return Send("GET", "/xQEL/xQEL.asp?" + query); }
  HttpReply Post(const Fields& fields) { return Send("POST", "/xQEL/xQEL.asp", Encoded(fields)); }
  // Follows a redirect of a page as the browser does.
  HttpReply Follow(const HttpReply& r) { return Send("GET", "/xQEL/" + r.Header("Location")); }
  // A form's post, answered by a redirect to the page of its result, and that page.
  HttpReply PostToResult(const Fields& form, const std::string& page) {
    const HttpReply r = Post(form);
    EXPECT_EQ(r.status, 302) << r.body.substr(0, 2000);
    EXPECT_EQ(r.Header("Location").rfind("xQEL.asp?xR=" + page, 0), 0u) << r.Header("Location");
    HttpReply shown = Follow(r);
    EXPECT_EQ(shown.status, 200);
    return shown;
  }

  void LogInAsAnna() {
    Get("xR=QEL3WebMainV1&xU=Anna&xP=anna");
    ASSERT_FALSE(cookie.empty());
  }
  static void AnnaOrdersDirectly() {
    for (const auto& [key, value] : Fields{{"sysWithDirectOrder", "1"},
                                           {"regEMailShopDirectSender", "shop@example.com"},
                                           {"regEMailShopDirectReceiver", "orders@example.com"}})
      Execute(TxQELDataConnection("xQELKernel"),
              "INSERT OR REPLACE INTO U_PROFILE (PROFILEID_, APROFILEKEY_, APROFILEVALUE_) VALUES (11, :p1, :p2)",
              {key, value});
  }
  std::size_t BasketRows() { return Rows(Get("xR=QEL3WebShopV1&xQEL_NoHTMLTransformation=1").body, "PartNos"); }
  std::string CurrentBasket() { return Unit(Get("xR=QEL3WebShopV1&xQEL_NoHTMLTransformation=1").body, "ShopID"); }
  std::size_t StoredBaskets() {
    return Rows(Get("xR=QEL3WebShopListV1&xQEL_NoHTMLTransformation=1").body, "ShopList");
  }

  TempInstallation inst;
  LocalSmtpServer smtp;
  std::unique_ptr<InProcessListener> listener;
  std::string cookie;
};

TEST_F(FormPostsHttp, EveryFormThatChangesDataChangesItOnceWhenSentTwice) {
  AnnaOrdersDirectly();
  LogInAsAnna();
  struct Case {
    const char* name;
    std::function<std::string()> page;  // the query of the page that shows the form
    const char* form;                   // where the form is on it
    Fields set;                         // what the user fills in or clicks
    const char* target;                 // the page the redirect leads to
    std::function<std::size_t()> count;
    int change;
    // The fields of a form a script of the page builds, from the page.
    std::function<Fields(const std::string&)> scripted = nullptr;
  };
  auto fixed = [](const char* q) { return [q] { return std::string(q); }; };
  const std::function<std::size_t()> rows = [this] { return BasketRows(); };
  const Case cases[] = {
      {"list view", fixed("xR=QEL3WebListViewV1&CurrentNode=18"), "(//form[contains(@class,'add-to-basket')])[1]", {},
       "QEL3WebShopV1", rows, 1},
      {"main page", fixed("xR=QEL3WebMainV1&CurrentNode=25"), "(//form[contains(@class,'add-to-basket')])[1]", {},
       "QEL3WebShopV1", rows, 1},
      {"recommended accessory", fixed("xR=QEL3WebAddToBasket&PartNo=1530201&showAddToBasketDialog=true"), "", {},
       "QEL3WebAddToBasket", rows, 1, RecommendedAccessoryForm},
      {"order dialog", fixed("xR=QEL3WebAddToBasket&PartNo=3710101&showAddToBasketDialog=true&forceNoRecommendedAcc=X"),
       "//form[contains(@class,'order-dialog')]", {}, "QEL3WebAddToBasket", rows, 1},
      {"basket quick add", fixed("xR=QEL3WebShopV1"), "//form[contains(@class,'basket-add')]",
       {{"DataPartNo_1", "3710102"}}, "QEL3WebShopV1", rows, 1},
      {"basket delete", fixed("xR=QEL3WebShopV1"), "//form[@id='delete-1']", {}, "QEL3WebShopV1", rows, -1},
      {"basket import", [this] { return "xR=QEL3WebShopImportV1&ShopID=" + CurrentBasket(); },
       "//form[@id='import-paste-form']", {{"ImpOpt2_Source", "1530101;2\r\n3710101;3"}}, "QEL3WebShopImportV1", rows,
       2},
      {"stored basket copy", fixed("xR=QEL3WebShopListV1"), "(//tr[contains(@class,'basket-list-row')]//form)[1]",
       {{"WantedOperation", "CopyShop"}}, "QEL3WebShopListV1", [this] { return StoredBaskets(); }, 1},
      {"direct order", [] { return std::string("xR=QEL3WebShopOrderSendV1&ShopID=") + kWerkstatt; },
       "//form[.//button[@id='order-send-direct']]", {}, "QEL3WebShopOrderSendV1",
       [this] { return smtp.Messages().size(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = c.count();
    HttpReply page = Get(c.page());
    ASSERT_EQ(page.status, 200);
    Fields fields = c.scripted ? c.scripted(page.body) : FormFields(page.body, c.form);
    ASSERT_FALSE(fields.empty()) << page.body;
    for (const auto& [n, v] : c.set) Set(fields, n, v);
    EXPECT_TRUE(CarriesToken(fields)) << "the form carries a repost token";
    for (int sent = 0; sent < 2; ++sent) {
      HttpReply r = Post(fields);
      EXPECT_EQ(r.status, 302) << r.body;
      EXPECT_EQ(r.Header("Location").rfind(std::string("xQEL.asp?xR=") + c.target, 0), 0u) << r.Header("Location");
      HttpReply shown = Follow(r);
      EXPECT_EQ(shown.status, 200);
      // The second time the page says that nothing was changed.
      EXPECT_EQ(shown.body.find(kRefused) != std::string::npos, sent == 1) << shown.body;
    }
    EXPECT_EQ(static_cast<long long>(c.count()), static_cast<long long>(before) + c.change);
  }
}

// The part page's "Add to basket" adds nothing by itself: it asks for the
// recommendation app's page of the part (not a post: Back shows it again),
// whose app offers the recommended accessories from the add-to-basket dialog
// data, each added by its own form; then the part goes in through its order
// dialog, and the confirmation leads back to the part's page.
TEST_F(FormPostsHttp, APartPagesAddOffersTheRecommendedAccessoriesBeforeItsOrderDialog) {
  LogInAsAnna();
  const std::size_t before = BasketRows();
  const std::string partPage = Get("xR=QEL3WebDetailViewV1&PartNo=1530201").body;
  Fields add = FormFields(partPage, "//form[contains(@class,'basket-form')][@method='get']");
  ASSERT_FALSE(add.empty()) << partPage;
  Set(add, "Amount", "2");
  HttpReply page = Get(Encoded(add));
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(BasketRows(), before) << "nothing is added before a form says so";
  for (const char* shown : {"<h1>Recommended accessories for 1530201</h1>", "data-hint=\"These accessories fit the part.",
                            "data-add=\"Add to the basket\"", "Continue: add the part to the basket",
                            "data-source=\"xQEL.asp?xR=QEL3DatAddToBasketV1&amp;JSONOnly=1\""})
    EXPECT_NE(page.body.find(shown), std::string::npos) << shown << "\n" << page.body;
  EXPECT_EQ(page.body.find("was added"), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("were added"), std::string::npos) << page.body;
  // The app's data: the add-to-basket dialog data of the part, whose groups hold its accessories.
  Fields onwardFields = FormFields(page.body, "//form[@id='recommended-part-add']");
  auto field = [&onwardFields](const std::string& name) {
    for (const auto& [n, v] : onwardFields)
      if (n == name) return v;
    return std::string();
  };
  const std::string data = Get("xR=QEL3DatAddToBasketV1&JSONOnly=1&PartNo=" + xQELURLEncode(field("PartNo")) +
                               "&IDCODE1List=" + xQELURLEncode(field("IDCODE1")))
                               .body;
  for (const char* accessory : {"{\"p\":\"6110101\",\"c\":\"\"}", "{\"p\":\"6120101\",\"c\":\"\"}"})
    EXPECT_NE(data.find(accessory), std::string::npos) << accessory << "\n" << data;
  // German, from the same texts.
  const std::string anna = cookie;
  cookie.clear();
  HttpReply german = Get("xR=QEL3WebAddToBasket&PartNo=1530201&showAddToBasketDialog=true&xL=DE");
  cookie = anna;
  EXPECT_NE(german.body.find("Empfohlenes Zubehör für 1530201"), std::string::npos) << german.body;
  EXPECT_NE(german.body.find("Weiter: das Teil in den Warenkorb legen"), std::string::npos);

  // A part the catalogue does not hold is offered nothing and led nowhere.
  HttpReply unknown = Get("xR=QEL3WebAddToBasket&showAddToBasketDialog=true&PartNo=" + xQELURLEncode("1530101\"><b>"));
  EXPECT_NE(unknown.body.find("is not in the catalogue."), std::string::npos) << unknown.body;
  EXPECT_EQ(unknown.body.find("recommended-part-add"), std::string::npos) << unknown.body;
  EXPECT_EQ(unknown.body.find("<b>"), std::string::npos) << unknown.body;

  // An accessory goes in by the form the app builds.
  HttpReply accessory = Post(RecommendedAccessoryForm(page.body));
  ASSERT_EQ(accessory.status, 302);
  EXPECT_NE(Follow(accessory).body.find("were added to the basket"), std::string::npos);
  EXPECT_EQ(BasketRows(), before + 1);
  // The way on: the part's order dialog with the quantity asked on the part page, then the part.
  std::string onward = "xR=QEL3WebAddToBasket";
  for (const auto& [n, v] : onwardFields)
    if (n != "xR") onward += "&" + xQELURLEncode(n) + "=" + xQELURLEncode(v);
  HttpReply dialog = Get(onward);
  ASSERT_EQ(dialog.status, 200);
  EXPECT_NE(dialog.body.find("<h1>Add to the basket</h1>"), std::string::npos) << dialog.body;
  Fields order = FormFields(dialog.body, "//form[contains(@class,'order-dialog')]");
  EXPECT_NE(std::find(order.begin(), order.end(), std::pair<std::string, std::string>{"Amount", "2"}), order.end());
  HttpReply added = Post(order);
  ASSERT_EQ(added.status, 302);
  EXPECT_EQ(BasketRows(), before + 2);
  const std::string basket = Get("xR=QEL3WebShopV1&xQEL_NoHTMLTransformation=1").body;
  EXPECT_NE(basket.find("\"1530201\""), std::string::npos);
  EXPECT_NE(basket.find("\"6110101\""), std::string::npos);
  // The confirmation leads back to the part, not into the dialog that added it.
  const std::string confirmation = Follow(added).body;
  EXPECT_NE(confirmation.find("id=\"basket-back\" href=\"xQEL.asp?xR=QEL3WebDetailViewV1&amp;PartNo=1530201\""),
            std::string::npos)
      << confirmation;
  EXPECT_EQ(confirmation.find("history.back()"), std::string::npos) << confirmation;
  // Added from elsewhere (a list's form), the confirmation goes back as before.
  HttpReply other = Post({{"xR", "QEL3WebAddToBasket"}, {"PartNo", "1530101"}});
  ASSERT_EQ(other.status, 302);
  EXPECT_NE(Follow(other).body.find("href=\"javascript:history.back()\""), std::string::npos);
}

// The answers of the add-to-basket service by the parts and switches sent.
TEST_F(FormPostsHttp, TheAddToBasketServiceChoosesByThePartsAndTheDialogSwitches) {
  LogInAsAnna();
  const std::size_t before = BasketRows();
  const std::string data = "xR=QEL3WebAddToBasket&xQEL_NoHTMLTransformation=1&";
  // One part with the dialog: the recommendation app's host page, handed the request's units and the part.
  const std::string app = Get(data + "PartNo=1530201&showAddToBasketDialog=true&Amount=2").body;
  EXPECT_EQ(Unit(app, "app"), "qel3addtobasketv1");
  EXPECT_EQ(Unit(app, "useTemplate"), "true");
  for (const char* echoed : {"<p><n>PartNoList</n><v>1530201</v></p>", "<p><n>Amount</n><v>2</v></p>"})
    EXPECT_NE(app.find(echoed), std::string::npos) << echoed << "\n" << app;
  EXPECT_NE(Unit(app, "RepostToken"), "(absent)");
  EXPECT_EQ(Unit(app, "Result"), "(absent)");
  // The same with forceNoRecommendedAcc: the order dialog.
  const std::string dialog = Get(data + "PartNo=1530201&showAddToBasketDialog=true&forceNoRecommendedAcc=X").body;
  EXPECT_NE(dialog.find("<Part "), std::string::npos) << dialog;
  EXPECT_EQ(Unit(dialog, "app"), "(absent)");
  EXPECT_EQ(BasketRows(), before);
  // Two parts: added at once.
  const std::string two = Get(data + "PartNoList=1530201;6110101&showAddToBasketDialog=true").body;
  EXPECT_EQ(Unit(two, "Result"), "~ProductWereAddedToTheBasket") << two;
  EXPECT_EQ(BasketRows(), before + 2);
}

TEST_F(FormPostsHttp, TheRedirectLeadsToAPageThatShowsWhatThePostSaid) {
  LogInAsAnna();
  // The basket stored under a name: the address carries no message, its page does, also when reloaded.
  HttpReply basket = Get("xR=QEL3WebShopV1");
  Fields store = FormFields(basket.body, "//form[contains(@class,'basket-store')]");
  Set(store, "ShopName", "Garage");
  HttpReply r = Post(store);
  ASSERT_EQ(r.status, 302);
  EXPECT_EQ(r.Header("Location").find("Garage"), std::string::npos) << r.Header("Location");
  for (int shown = 0; shown < 2; ++shown) {
    HttpReply page = Follow(r);
    EXPECT_NE(page.body.find("Basket saved: Garage"), std::string::npos) << page.body;
  }
  EXPECT_EQ(Get("xR=QEL3WebShopV1").body.find("Basket saved"), std::string::npos);

  // The pasted list's result page; a reload imports nothing again.
  const std::size_t rows = BasketRows();
  Fields paste = FormFields(Get("xR=QEL3WebShopImportV1&ShopID=" + CurrentBasket()).body, "//form[@id='import-paste-form']");
  Set(paste, "ImpOpt2_Source", "3710101;1");
  HttpReply imported = Post(paste);
  ASSERT_EQ(imported.status, 302);
  EXPECT_NE(Follow(imported).body.find("id=\"import-ok\""), std::string::npos);
  EXPECT_NE(Follow(imported).body.find("id=\"import-ok\""), std::string::npos);
  EXPECT_EQ(BasketRows(), rows + 1);

  // The favourites file: its count of changes after the redirect.
  Fields favourites =
      FormFields(Get("xR=QEL3WebFavImportV1").body, "//form[@enctype='multipart/form-data']");
  Set(favourites, "FavCSVFile", "MY-FIT;3710102;;;\r\n");
  HttpReply fav = Post(favourites);
  ASSERT_EQ(fav.status, 302);
  EXPECT_NE(Follow(fav).body.find("Imported: 1 changes."), std::string::npos) << Follow(fav).body;
  // The same file sent again imports nothing and says so.
  HttpReply again = Post(favourites);
  ASSERT_EQ(again.status, 302);
  EXPECT_NE(Follow(again).body.find(kRefused), std::string::npos) << Follow(again).body;
}

TEST_F(FormPostsHttp, TheOrderPagesAreFetchedAgainAndTheOrderIsMailedOnce) {
  AnnaOrdersDirectly();
  LogInAsAnna();
  // The order form posted on: a redirect to the order, whose address carries no field of the form.
  Fields form = FormFields(Get(std::string("xR=QEL3WebShopOrderInformationV1&ShopID=") + kWerkstatt).body,
                           "//form[@id='order-form']");
  Set(form, "remarks", "Gate 9");
  Set(form, "shpDeliveryAddressLine1", "Hafenweg 2");
  HttpReply toOrder = Post(form);
  ASSERT_EQ(toOrder.status, 302);
  EXPECT_EQ(toOrder.Header("Location"), std::string("xQEL.asp?xR=QEL3WebShopOrderV1&ShopID=") + kWerkstatt);
  HttpReply order = Follow(toOrder);
  EXPECT_NE(order.body.find("Gate 9"), std::string::npos);

  // On to the sending page, fetched again as often as asked; a GET never mails.
  HttpReply toSend = Post(FormFields(order.body, "//form[.//button[@id='order-send']]"));
  ASSERT_EQ(toSend.status, 302);
  HttpReply send = Follow(toSend);
  EXPECT_NE(send.body.find("order-send-direct"), std::string::npos);
  EXPECT_EQ(Follow(toSend).status, 200);
  EXPECT_EQ(Get(std::string("xR=QEL3WebShopOrderSendV1&option=email&ShopID=") + kWerkstatt).status, 200);
  EXPECT_TRUE(smtp.Messages().empty());

  const Fields mail = FormFields(send.body, "//form[.//button[@id='order-send-direct']]");
  HttpReply sent = Post(mail);
  ASSERT_EQ(sent.status, 302);
  for (int shown = 0; shown < 2; ++shown)
    EXPECT_NE(Follow(sent).body.find("Your order has been sent."), std::string::npos);
  // The form sent again mails nothing: its page shows the first result and says so.
  HttpReply again = Post(mail);
  ASSERT_EQ(again.status, 302);
  const std::string shownAgain = Follow(again).body;
  EXPECT_NE(shownAgain.find("Your order has been sent."), std::string::npos) << shownAgain;
  EXPECT_NE(shownAgain.find(kRefused), std::string::npos) << shownAgain;
  ASSERT_EQ(smtp.Messages().size(), 1u);
  EXPECT_NE(smtp.Messages()[0].Body().find("Remarks Gate 9"), std::string::npos);
}

// A value longer than the order's documents print whole (100,000 characters,
// counted as characters: "ü" is two bytes) is refused by every road to a
// document, with the field named by its label; nothing of the post is kept,
// and the way back to the form brings every typed character back.
TEST_F(FormPostsHttp, AnOrderValueTooLongForItsDocumentsIsRefusedWithItsFieldNamed) {
  AnnaOrdersDirectly();
  LogInAsAnna();
  std::string atLimit;
  for (int i = 0; i < 100000; ++i) atLimit += "\xC3\xBC";
  const std::string tooLong = atLimit + "x";
  struct Case {
    const char* field;
    const char* language;
    const char* message;
  };
  const Case cases[] = {
      {"shpBillingCompanyName", "ENGB", "Billing address: Company: this entry is longer than 100000 characters"},
      {"remarks", "DE", "Bestelldaten: Bemerkungen: Dieser Eintrag ist länger als 100000 Zeichen"},
  };
  const std::string basket = std::string("&ShopID=") + kWerkstatt;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Fields form = FormFields(Get("xR=QEL3WebShopOrderInformationV1" + basket + "&xL=" + c.language).body,
                             "//form[@id='order-form']");
    ASSERT_FALSE(form.empty());
    // Exactly the limit is taken as before.
    Set(form, c.field, atLimit);
    HttpReply taken = Post(form);
    ASSERT_EQ(taken.status, 302);
    EXPECT_NE(Follow(taken).body.find(atLimit), std::string::npos);

    // One character more: the order page says which field, offers only the
    // way back, and keeps nothing (the order page shows the fields kept before).
    Set(form, c.field, tooLong);
    HttpReply refused = Post(form);
    ASSERT_EQ(refused.status, 200);
    EXPECT_NE(refused.body.find(c.message), std::string::npos) << refused.body.substr(0, 3000);
    for (const char* step : {"order-pdf", "order-report", "order-send", "order-print"})
      EXPECT_EQ(refused.body.find(step), std::string::npos) << step;
    EXPECT_EQ(Get("xR=QEL3WebShopOrderV1" + basket).body.find(tooLong), std::string::npos);
    HttpReply back = Post(FormFields(refused.body, "//form[.//button[@id='order-back']]"));
    ASSERT_EQ(back.status, 200);
    EXPECT_NE(back.body.find(c.message), std::string::npos);
    const Fields shown = FormFields(back.body, "//form[@id='order-form']");
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const auto& f) { return f.second == tooLong; }));
    EXPECT_NE(back.body.find("maxlength=\"100000\""), std::string::npos);

    // No document from such a post: the order as PDF, the report, the fax
    // form and the mail each answer the order page with the same message.
    const std::vector<Fields> roads = {{{"xR", "QEL3WebShopOrderV1"}, {"writePDF", "true"}},
                                       {{"xR", "QEL3WebShopOrderReportV1"}},
                                       {{"xR", "QEL3WebShopOrderSendV1"}, {"option", "fax"}, {"writePDF", "true"}}};
    for (const Fields& road : roads) {
      Fields post = form;
      for (const auto& [n, v] : road) Set(post, n, v);
      HttpReply r = Post(post);
      SCOPED_TRACE(road[0].second + (road.size() > 1 ? " " + road[1].second : ""));
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.Header("Content-Type").find("pdf"), std::string::npos);
      EXPECT_NE(r.body.find(c.message), std::string::npos) << r.body.substr(0, 3000);
    }
    Fields mail = FormFields(Get("xR=QEL3WebShopOrderSendV1" + basket).body,
                             "//form[.//button[@id='order-send-direct']]");
    ASSERT_FALSE(mail.empty());
    Set(mail, c.field, tooLong);
    HttpReply mailed = Post(mail);
    EXPECT_EQ(mailed.status, 200);
    EXPECT_NE(mailed.body.find(c.message), std::string::npos) << mailed.body.substr(0, 3000);
    EXPECT_TRUE(smtp.Messages().empty());
  }
}

TEST_F(FormPostsHttp, AFormWithATokenNeverIssuedChangesNothingAndSaysSo) {
  LogInAsAnna();
  struct Case {
    const char* name;
    std::function<std::string()> page;
    const char* form;
    Fields values;
  };
  const std::vector<Case> cases = {
      {"basket add", [] { return std::string("xR=QEL3WebShopV1"); }, "//form[contains(@class,'basket-add')]",
       {{"DataPartNo_1", "3710102"}}},
      {"basket import", [this] { return "xR=QEL3WebShopImportV1&ShopID=" + CurrentBasket(); },
       "//form[@id='import-paste-form']", {{"ImpOpt2_Source", "3710102;1"}}},
      {"favourites import", [] { return std::string("xR=QEL3WebFavImportV1"); },
       "//form[@enctype='multipart/form-data']", {{"FavCSVFile", "MY-FIT;3710102;;;\r\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t rows = BasketRows();
    Fields form = FormFields(Get(c.page()).body, c.form);
    for (const auto& [n, v] : c.values) Set(form, n, v);
    // A form kept open while its token was dropped, or made up by hand.
    Set(form, "RepostToken", "987654");
    HttpReply r = Post(form);
    ASSERT_EQ(r.status, 302);
    const std::string page = Follow(r).body;
    EXPECT_NE(page.find(kRefused), std::string::npos) << page;
    // The page around the message keeps its own texts.
    EXPECT_EQ(page.find(">~"), std::string::npos) << page;
    EXPECT_EQ(page.find("~FormSentBefore"), std::string::npos);
    EXPECT_EQ(page.find("Imported:"), std::string::npos) << page;
    EXPECT_EQ(BasketRows(), rows);
  }
}

// Another program (the sqlite3 program) holds the kernel's database while a
// form is posted the first time, or the database the form changes (for the
// direct order: the mail server refuses), and lets go. A form is carried out
// once or not at all: the posts under the hold change nothing (a held
// database answers 423), the same form sent again once the hold is gone is
// carried out, and sent once more changes nothing.
TEST_F(FormPostsHttp, AFormIsCarriedOutOnceOrNotAtAllWhileItsDatabaseIsHeld) {
  AnnaOrdersDirectly();
  LogInAsAnna();
  const std::string kernel = inst.Path("user/db/xQELKernel.sqlite");
  const std::string baskets = inst.Path("user/db/QEL3UserBaskets.sqlite");
  const std::string parts = inst.Path("user/db/QEL3UserParts.sqlite");
  auto count = [](const std::string& file, const std::string& sql) {
    return static_cast<std::size_t>(std::stoul(SqliteShell::Once(file, sql)));
  };
  auto basketForm = [this](const Fields& more) {
    Fields form = FormFields(Get("xR=QEL3WebShopV1").body, "//form[contains(@class,'basket-add')]");
    Fields fields{{"xR", "QEL3WebShopV1"}};
    for (const auto& [n, v] : form)
      if (n == "RepostToken") fields.emplace_back(n, v);
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
  };
  auto addToBasket = [this](const std::string& partNo) {
    Post({{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1"}, {"DataPartNo_1", partNo},
          {"DataQuantity_1", "1"}});
  };
  int round = 0;
  struct Road {
    const char* name;
    std::function<Fields()> form;  // the form as the browser sends it, with a new token
    std::string held;              // the database the form changes (empty: the mail server refuses)
    std::function<std::size_t()> count;
    std::size_t change;
  };
  const std::vector<Road> roads = {
      {"order dialog add",
       [this] {
         return FormFields(
             Get("xR=QEL3WebAddToBasket&PartNo=3710141&showAddToBasketDialog=true&forceNoRecommendedAcc=X").body,
             "//form[contains(@class,'order-dialog')]");
       },
       baskets, [this] { return BasketRows(); }, 1},
      {"direct order",
       [this] {
         return FormFields(Get(std::string("xR=QEL3WebShopOrderSendV1&ShopID=") + kWerkstatt).body,
                           "//form[.//button[@id='order-send-direct']]");
       },
       "", [this] { return smtp.Messages().size(); }, 1},
      {"favourites import",
       [&] {
         Fields form = FormFields(Get("xR=QEL3WebFavImportV1").body, "//form[@enctype='multipart/form-data']");
         Set(form, "FavCSVFile", "MY-FIT-" + std::to_string(++round) + ";3710102;;;\r\n");
         return form;
       },
       parts, [&] { return count(parts, "SELECT COUNT(*) FROM U_PROKT"); }, 1},
      {"basket import",
       [this] {
         Fields form = FormFields(Get("xR=QEL3WebShopImportV1&ShopID=" + CurrentBasket()).body,
                                  "//form[@id='import-paste-form']");
         Set(form, "ImpOpt2_Source", "1530101;2\r\n3710101;3");
         return form;
       },
       baskets, [this] { return BasketRows(); }, 2},
      {"basket quick add",
       [this] {
         Fields form = FormFields(Get("xR=QEL3WebShopV1").body, "//form[contains(@class,'basket-add')]");
         Set(form, "DataPartNo_1", "3710102");
         return form;
       },
       baskets, [this] { return BasketRows(); }, 1},
      {"stored basket copy",
       [this] {
         Fields form = FormFields(Get("xR=QEL3WebShopListV1").body, "(//tr[contains(@class,'basket-list-row')]//form)[1]");
         Set(form, "WantedOperation", "CopyShop");
         return form;
       },
       baskets, [this] { return StoredBaskets(); }, 1},
      {"consolidation",
       [&] {
         addToBasket("6110101");
         addToBasket("6110101");
         return basketForm({{"WantedOperation", "ConsolidateSameItems"}});
       },
       baskets,
       [&] {
         const std::string sql = "SELECT COUNT(*) FROM U_WEBSHOP WHERE PARTNO_='6110101' AND SHOPID_='" + CurrentBasket() + "'";
         return static_cast<std::size_t>(count(baskets, sql) == 1);
       },
       1},
      {"settings",
       [&] {
         return Fields{{"xR", "QEL3WebProfileSettingsV1"},
                       {"Stored", "true"},
                       {"shpBillingCustomerNo", "K-" + std::to_string(++round)}};
       },
       kernel,
       [&] {
         return static_cast<std::size_t>(
             Get("xR=QEL3WebProfileSettingsV1").body.find("K-" + std::to_string(round)) != std::string::npos);
       },
       1},
      {"registration",
       [&] {
         // A guest registers.
         cookie.clear();
         Get("xR=QEL3WebStartPageV1");
         const std::string name = "cora" + std::to_string(++round);
         return Fields{{"xR", "QEL3DatLoginV1"},          {"PageType", "Register"},
                       {"PageTypeOriginal", "Register"}, {"loginusername", name},
                       {"loginemail", name + "@example.com"}, {"loginfirstname", "Cora"},
                       {"loginlastname", "Lind"}};
       },
       kernel,
       [&] {
         return count(kernel, "SELECT COUNT(*) FROM U_USER WHERE USERNAME_='cora" + std::to_string(round) + "'") +
                smtp.Messages().size();
       },
       2},
  };
  for (const Road& road : roads) {
    for (const bool kernelHeld : {true, false}) {
      SCOPED_TRACE(std::string(road.name) + (kernelHeld ? ", the kernel held" : ", its database held"));
      const Fields form = road.form();
      ASSERT_FALSE(form.empty());
      const std::size_t before = road.count();
      const std::string held = kernelHeld ? kernel : road.held;
      {
        std::unique_ptr<SqliteShell> holder;
        if (held.empty())
          smtp.RefuseRecipients(true);
        else
          (holder = std::make_unique<SqliteShell>(held))->Run("BEGIN IMMEDIATE");
        // Sent twice under the hold (a double click): nothing either time.
        for (int sent = 0; sent < 2; ++sent) {
          HttpReply r = Post(form);
          if (!held.empty()) {
            EXPECT_EQ(r.status, 423) << r.body.substr(0, 2000);
          }
          EXPECT_EQ(road.count(), before) << "changed under the hold";
        }
        if (holder) holder->Run("ROLLBACK");
        smtp.RefuseRecipients(false);
      }
      // The same form again, the hold gone: carried out once.
      HttpReply retry = Post(form);
      EXPECT_NE(retry.status, 423) << retry.body.substr(0, 2000);
      if (retry.status == 302) {
        EXPECT_EQ(Follow(retry).body.find(kRefused), std::string::npos);
      }
      EXPECT_EQ(road.count(), before + road.change);
      // And once more: nothing again.
      Post(form);
      EXPECT_EQ(road.count(), before + road.change);
    }
  }
}

// "Update prices" while another program holds the baskets' database: the
// page answers 423 and no position has its new price; the same form once the
// hold is gone gives every position its new price, and sent again changes
// nothing more.
TEST_F(FormPostsHttp, UpdatePricesWhileTheBasketsAreHeldRepricesNothingThenEveryPosition) {
  LogInAsAnna();
  Post({{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1;2;3"}, {"DataPartNo_1", "1530101"},
        {"DataQuantity_1", "1"}, {"DataPartNo_2", "1530102"}, {"DataQuantity_2", "2"}, {"DataPartNo_3", "3710101"},
        {"DataQuantity_3", "10"}});
  const std::string shopId = CurrentBasket();
  const std::string baskets = inst.Path("user/db/QEL3UserBaskets.sqlite");
  // The positions whose price per unit is the price table's now.
  auto repriced = [&] {
    return SqliteShell::Once(baskets, "ATTACH '" + inst.Path("user/db/QEL3UserPrices.sqlite") +
                                          "' AS p; SELECT COUNT(*) FROM U_WEBSHOP w WHERE SHOPID_ = '" + shopId +
                                          "' AND PRICE_PERUNIT_USER_ = (SELECT ROUND(VK_ * 100) FROM p.U_PROPR "
                                          "WHERE PARTNO_ = w.PARTNO_)");
  };
  ASSERT_EQ(repriced(), "3\n");
  Execute(TxQELDataConnection("QEL3UserPrices"), "UPDATE U_PROPR SET VK_ = VK_ + 1");
  ASSERT_EQ(repriced(), "0\n");
  Fields form = FormFields(Get("xR=QEL3WebShopV1").body, "//form[contains(@class,'basket-add')]");
  Fields update{{"xR", "QEL3WebShopV1"}, {"ShopID", shopId}, {"WantedOperation", "ActualizePriceAndCustPartNos"}};
  for (const auto& [n, v] : form)
    if (n == "RepostToken") update.emplace_back(n, v);
  {
    SqliteShell other(baskets);
    other.Run("BEGIN IMMEDIATE");
    const HttpReply held = Post(update);
    EXPECT_EQ(held.status, 423) << held.body.substr(0, 2000);
    EXPECT_NE(held.body.find("Nothing was changed"), std::string::npos) << held.body.substr(0, 2000);
    EXPECT_EQ(repriced(), "0\n");
    other.Run("ROLLBACK");
  }
  const HttpReply done = Post(update);
  EXPECT_NE(done.status, 423) << done.body.substr(0, 2000);
  EXPECT_EQ(repriced(), "3\n");
  Execute(TxQELDataConnection("QEL3UserPrices"), "UPDATE U_PROPR SET VK_ = VK_ + 1");
  const HttpReply again = Post(update);
  EXPECT_EQ(Follow(again).body.find(kRefused) != std::string::npos, true);
  EXPECT_EQ(repriced(), "0\n");
}

// A form shown while another program holds the kernel's database, which
// cannot keep the form's token then, is still carried out once only.
TEST_F(FormPostsHttp, AFormShownWhileTheKernelIsHeldIsCarriedOutOnce) {
  LogInAsAnna();
  Fields form;
  {
    SqliteShell other(inst.Path("user/db/xQELKernel.sqlite"));
    other.Run("BEGIN IMMEDIATE");
    form = FormFields(
        Get("xR=QEL3WebAddToBasket&PartNo=3710141&showAddToBasketDialog=true&forceNoRecommendedAcc=X").body,
        "//form[contains(@class,'order-dialog')]");
    other.Run("ROLLBACK");
  }
  const std::size_t before = BasketRows();
  bool token = false;
  for (const auto& [n, v] : form) token = token || (n == "RepostToken" && !v.empty() && v != "0");
  EXPECT_TRUE(token) << "the form carries a repost token";
  for (int sent = 0; sent < 2; ++sent) {
    HttpReply r = Post(form);
    ASSERT_EQ(r.status, 302) << r.body.substr(0, 2000);
    EXPECT_EQ(Follow(r).body.find(kRefused) != std::string::npos, sent == 1);
  }
  EXPECT_EQ(BasketRows(), before + 1);
}

// A registration during which another program takes the kernel's database as
// soon as the new user's row can be seen, holding it longer than a page
// waits: the user is made with its values and gets its mail, or nothing is
// made and no mail goes out. With a password of the user's own the new user
// is logged in as well.
TEST_F(FormPostsHttp, ARegistrationIsWholeOrNothingWhenTheKernelIsTakenAfterItsUserRow) {
  const std::string kernel = inst.Path("user/db/xQELKernel.sqlite");
  Get("xR=QEL3WebStartPageV1");
  ASSERT_FALSE(cookie.empty());
  for (const bool ownPassword : {false, true}) {
    const std::string name = ownPassword ? "dora" : "cora";
    SCOPED_TRACE(name);
    const std::size_t mails = smtp.Messages().size();
    // The other program looks for the row as often as it can and takes the
    // database the moment it sees it.
    TakeOnSight other(kernel, "SELECT COUNT(*) FROM U_USER WHERE USERNAME_='" + name + "'",
                      std::chrono::milliseconds(3000));
    Fields form{{"xR", "QEL3DatLoginV1"},          {"PageType", "Register"},
                {"PageTypeOriginal", "Register"}, {"loginusername", name},
                {"loginemail", name + "@example.com"}, {"loginfirstname", "Cora"},
                {"loginlastname", "Lind"},        {"xQEL_NoHTMLTransformation", "1"}};
    if (ownPassword) form.emplace_back("loginpassword", "secret-" + name);
    const HttpReply r = Post(form);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    other.Stop();
    ASSERT_EQ(other.Fault(), "");
    const std::string users =
        SqliteShell::Once(kernel, "SELECT COUNT(*) FROM U_USER WHERE USERNAME_='" + name + "'");
    const std::string values = SqliteShell::Once(
        kernel, "SELECT COUNT(*) FROM U_PROFILE WHERE APROFILEKEY_='regEMailToUsername' AND APROFILEVALUE_='" + name + "'");
    const bool made = users == "1\n";
    // The other program saw the row and took the database during or after the registration.
    EXPECT_TRUE(other.Taken()) << r.status << " " << r.body.substr(0, 4000);
    EXPECT_EQ(values, made ? "1\n" : "0\n");
    EXPECT_EQ(r.body.find("RegisterFailed") == std::string::npos, made) << r.body.substr(0, 1500);
    EXPECT_EQ(smtp.Messages().size(), mails + (made && !ownPassword ? 1 : 0));
  }
}

// Another program that looks as often as it can whether a change can be
// seen and, the moment it can, takes a database's lock (its own sqlite3
// program, which waits for the server's readers to let go) and keeps it until
// let go.
class LockOnChange {
 public:
  LockOnChange(std::function<bool()> seen, const std::string& file, const std::string& begin)
      : thread_([this, seen = std::move(seen), file, begin] {
          // What goes wrong here is told by Taken, never thrown in this thread.
          try {
            SqliteShell holder(file);
            holder.Run(".timeout 20000");
            while (!stop_ && !seen()) {
            }
            if (stop_) return;
            holder.Run(begin);
            taken_ = true;
            while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            holder.Run("ROLLBACK");
          } catch (const std::exception& e) {
            fault_ = e.what();
            failed_ = true;
          }
        }) {}
  ~LockOnChange() { Release(); }
  // Whether the change was seen and the lock taken, waiting for it a while
  // (the server's readers of the database may have to let go first).
  ::testing::AssertionResult Taken() const {
    for (int i = 0; i < 2000 && !taken_ && !failed_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (taken_) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (failed_ ? fault_ : "not taken");
  }
  void Release() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false}, taken_{false}, failed_{false};
  std::string fault_;  // set before failed_
  std::thread thread_;
};

// A look of another program at a database: true once the query answers 1.
std::function<bool()> Seen(const std::string& file, const std::string& sql) {
  auto shell = std::make_shared<SqliteShell>(file);
  shell->Run(".timeout 20000");
  return [shell, sql] { return shell->Run(sql) == "1\n"; };
}

// The words of a database held by another program (whose page says that
// nothing was changed), in both languages, and of a page that cannot be
// shown although what was asked for was done.
constexpr const char* kNothingChanged[] = {"Nothing was changed", "Es wurde nichts geändert"};
constexpr const char* kDone[] = {"What you asked for has been done", "Was Sie angefordert haben, wurde ausgeführt"};

bool SaysDone(const std::string& body) {
  return body.find(kDone[0]) != std::string::npos || body.find(kDone[1]) != std::string::npos;
}

// A page of a request whose change stands (or of the result of one): it never
// says that nothing was changed; one that could not be shown says that it
// was done and leads back to itself.
void ExpectTheChangeIsTold(const HttpReply& r, const std::string& what) {
  SCOPED_TRACE(what);
  for (const char* words : kNothingChanged) EXPECT_EQ(r.body.find(words), std::string::npos) << r.body.substr(0, 3000);
  if (r.status == 423 || SaysDone(r.body)) {
    EXPECT_TRUE(SaysDone(r.body)) << r.status << " " << r.body.substr(0, 3000);
    EXPECT_NE(r.body.find("id=\"show-again\""), std::string::npos) << r.body.substr(0, 3000);
  } else {
    EXPECT_TRUE(r.status == 200 || r.status == 302) << r.status << " " << r.body.substr(0, 3000);
  }
}

// Every road of a change, with another program taking a database the moment
// the change can be seen in it (the database the road writes, whose later
// writes the road then cannot have, or the catalogue, which the page that
// shows the result reads) and holding it over that page: what the pages say
// matches what the databases hold, and no page says that nothing was changed
// where something was.
TEST_F(FormPostsHttp, APageRefusedAfterItsChangeStoodSaysThatItWasDone) {
  AnnaOrdersDirectly();
  LogInAsAnna();
  const std::string kernel = inst.Path("user/db/xQELKernel.sqlite");
  const std::string baskets = inst.Path("user/db/QEL3UserBaskets.sqlite");
  const std::string parts = inst.Path("user/db/QEL3UserParts.sqlite");
  const std::string catalogue = inst.Path("data/tables/ado/QEL3Run.sqlite");
  auto one = [](const std::string& file, const std::string& sql) { return SqliteShell::Once(file, sql); };
  auto addToBasket = [this](const std::string& partNo, const std::string& quantity) {
    Post({{"xR", "QEL3WebShopV1"}, {"WantedOperation", "Actualize"}, {"NewParts", "1"}, {"DataPartNo_1", partNo},
          {"DataQuantity_1", quantity}});
  };
  // The basket's position of a part.
  auto position = [&](const std::string& partNo) {
    return xqel::Trim(one(baskets, "SELECT MAX(INTERNALPOS_) FROM U_WEBSHOP WHERE SHOPID_='" + CurrentBasket() +
                                       "' AND PARTNO_='" + partNo + "'"));
  };
  const std::string annaId = xqel::Trim(one(kernel, "SELECT USERID_ FROM U_USER WHERE USERNAME_='Anna'"));
  ASSERT_FALSE(annaId.empty());
  // A variable of this browser's session, and its chain, as SQL.
  auto sessionVariable = [this](const std::string& key) {
    return "(SELECT ASESSIONVARVALUE_ FROM S_SESSIONVAR WHERE ASESSIONVARKEY_='" + key + "' AND SESSIONID_='" +
           cookie.substr(cookie.find('=') + 1) + "')";
  };
  auto sessionChain = [&] {
    return "IFNULL(" + sessionVariable("Session_ProfileIDs") +
           ", (SELECT PROFILEIDS_ FROM U_USER WHERE USERNAME_='Anna'))";
  };
  int round = 0;
  struct Road {
    const char* name;
    std::function<Fields()> form;          // made ready before the post
    std::function<std::function<bool()>()> seen;  // the change, as another program sees it
    std::vector<std::string> held;          // the databases taken, one round each
    std::function<bool()> whole;            // every write of the change stands
  };
  std::string name;
  const std::vector<Road> roads = {
      {"storing the basket under a name",
       [&] {
         addToBasket("3710103", "10");
         name = "Lager-" + std::to_string(++round);
         return Fields{{"xR", "QEL3WebShopV1"}, {"WantedOperation", "StoreShopID"}, {"ShopName", name}};
       },
       [&] { return Seen(baskets, "SELECT COUNT(*) > 0 FROM U_WEBSHOP_PROPERTIES WHERE NAME_='" + name + "'"); },
       {catalogue, baskets},
       [&] { return Get("xR=QEL3WebShopListV1").body.find(name) != std::string::npos; }},
      {"the basket's quantities",
       [&] {
         addToBasket("3710103", "10");
         // A multiple of its packing unit.
         name = std::to_string(70 + 10 * ++round);
         return Fields{{"xR", "QEL3WebShopV1"},   {"WantedOperation", "Actualize"},
                       {"ChangedParts", "1"},      {"DataPosition_1", position("3710103")},
                       {"DataPartNo_1", "3710103"}, {"DataQuantity_1", name}};
       },
       [&] { return Seen(baskets, "SELECT COUNT(*) > 0 FROM U_WEBSHOP WHERE PARTNO_='3710103' AND QUANTITY_=" + name); },
       {catalogue, baskets},
       nullptr},
      {"deleting a position",
       [&] {
         addToBasket("3710104", "1");
         name = position("3710104");
         return Fields{{"xR", "QEL3WebShopV1"}, {"WantedOperation", "DeletePosition"}, {"InternalPosition", name}};
       },
       [&] { return Seen(baskets, "SELECT COUNT(*) = 0 FROM U_WEBSHOP WHERE INTERNALPOS_=" + name); },
       {catalogue, baskets},
       nullptr},
      {"the direct order",
       [&] {
         name = std::to_string(smtp.Messages().size());
         return FormFields(Get(std::string("xR=QEL3WebShopOrderSendV1&ShopID=") + kWerkstatt).body,
                           "//form[.//button[@id='order-send-direct']]");
       },
       [&] { return std::function<bool()>([&] { return std::to_string(smtp.Messages().size()) != name; }); },
       {catalogue, kernel},
       nullptr},
      {"a favourites import",
       [&] {
         name = "MY-FIT-" + std::to_string(++round);
         Fields form = FormFields(Get("xR=QEL3WebFavImportV1").body, "//form[@enctype='multipart/form-data']");
         Set(form, "FavCSVFile", name + ";3710102;;;\r\n");
         return form;
       },
       [&] { return Seen(parts, "SELECT COUNT(*) > 0 FROM U_PROKT WHERE CUSTNO_='" + name + "'"); },
       {catalogue, parts},
       nullptr},
      {"a stored basket's copy",
       [&] {
         name = xqel::Trim(one(baskets, "SELECT COUNT(*) FROM U_WEBSHOP_PROPERTIES WHERE NAME_ LIKE 'Werkstatt (%'"));
         return Fields{{"xR", "QEL3WebShopListV1"},
                       {"WantedOperation", "CopyShop"},
                       {"ShopID", kWerkstatt},
                       {"ShopName", "Werkstatt"}};
       },
       [&] {
         return Seen(baskets, "SELECT COUNT(*) > " + name +
                                  " FROM U_WEBSHOP_PROPERTIES WHERE NAME_ LIKE 'Werkstatt (%'");
       },
       {catalogue, baskets},
       nullptr},
      {"the password",
       [&] {
         Execute(TxQELDataConnection("xQELKernel"),
                 "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'regForcePasswordDialog', '1')");
         name = xqel::Trim(one(kernel, "SELECT PASSWORD_ FROM U_USER WHERE USERNAME_='Anna'"));
         const std::string from = round % 2 ? "anna-2" : "anna", to = round % 2 ? "anna" : "anna-2";
         ++round;
         return Fields{{"xR", "QEL3DatLoginV1"}, {"PageType", "ChangePassword"}, {"loginpasswordold", from},
                       {"loginpassword", to}};
       },
       [&] { return Seen(kernel, "SELECT PASSWORD_ <> '" + name + "' FROM U_USER WHERE USERNAME_='Anna'"); },
       {kernel, catalogue},
       [&] {
         return one(kernel, "SELECT COUNT(*) FROM U_PROFILE WHERE PROFILEID_=11 AND "
                            "APROFILEKEY_='regForcePasswordDialog' AND APROFILEVALUE_='1'") == "0\n";
       }},
      {"the settings",
       [&] {
         name = "K-" + std::to_string(++round);
         // Germany (German) and back, with a value each time.
         return Fields{{"xR", "QEL3WebProfileSettingsV1"},
                       {"Stored", "true"},
                       {"txtCountryLang", round % 2 ? "Deutschland (Deutsch)" : "United Kingdom (English)"},
                       {"shpBillingCustomerNo", name}};
       },
       // Its first write: the session's chain (Anna's switch holds for her session).
       [&] { return Seen(kernel, "SELECT " + sessionChain() + " = '" + (round % 2 ? "11;7;0" : "11;8;0") + "'"); },
       {kernel, catalogue},
       [&] {
         const std::string stored = xqel::Trim(
             one(kernel, "SELECT " + sessionChain() + " || ' ' || " + sessionVariable("Session_Language") +
                             " || ' ' || (SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=11 AND "
                             "APROFILEKEY_='shpBillingCustomerNo')"));
         return stored == (round % 2 ? "11;7;0 DE " : "11;8;0 ENGB ") + name;
       }},
      {"a first start's country",
       [&] {
         // A new visitor on a first start.
         Execute(TxQELDataConnection("xQELKernel"), "INSERT OR REPLACE INTO U_PROFILE VALUES (13, 'usrFirstStart', '1')");
         cookie.clear();
         Get("xR=QEL3WebStartPageV1");
         ++round;
         return Fields{{"xR", "QEL3WebStartPageV1"},
                       {"CountrySelection", round % 2 ? "Deutschland (Deutsch)" : "United Kingdom (English)"},
                       {"EulaAccepted", "on"}};
       },
       [&] {
         return Seen(kernel, "SELECT COUNT(*) > 0 FROM U_PROFILE WHERE PROFILEID_=13 AND APROFILEKEY_='usrFirstStart' "
                             "AND APROFILEVALUE_='0'");
       },
       {kernel, catalogue},
       [&] {
         const std::string chain = xqel::Trim(one(kernel, "SELECT PROFILEIDS_ FROM U_USER WHERE USERNAME_=''"));
         return chain == (round % 2 ? "13;2;7;0" : "13;2;8;0");
       }},
      {"a login",
       [&] {
         cookie.clear();
         Get("xR=QEL3WebStartPageV1");
         name = xqel::Trim(one(kernel, "SELECT IFNULL(MAX(APROFILEVALUE_), '') FROM U_PROFILE WHERE PROFILEID_=11 AND "
                                       "APROFILEKEY_='regLastLogin'"));
         // The clock of the last login moves in seconds.
         std::this_thread::sleep_for(std::chrono::milliseconds(1100));
         return Fields{{"xR", "QEL3DatLoginV1"}, {"PageType", "Login"}, {"loginusername", "Anna"},
                       {"loginpassword", "anna"}};
       },
       [&] {
         return Seen(kernel, "SELECT COUNT(*) > 0 FROM U_PROFILE WHERE PROFILEID_=11 AND APROFILEKEY_='regLastLogin' "
                             "AND APROFILEVALUE_ <> '" + name + "'");
       },
       {kernel, catalogue},
       [&] {
         const std::string session = cookie.substr(cookie.find('=') + 1);
         return xqel::Trim(one(kernel, "SELECT USERID_ FROM S_SESSION WHERE SESSIONID_='" + session + "'")) == annaId;
       }},
  };
  // The pages that could not be shown (result pages that read the catalogue
  // while it was held, as far as they do not keep what they read).
  int told = 0;
  for (const Road& road : roads) {
    for (const std::string& held : road.held) {
      SCOPED_TRACE(std::string(road.name) + ", " + held.substr(held.rfind('/') + 1) + " taken");
      if (std::string(road.name) == "a login") LogInAsAnna();
      const Fields form = road.form();
      ASSERT_FALSE(form.empty());
      LockOnChange other(road.seen(), held, held == catalogue ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
      HttpReply r = Post(form);
      ExpectTheChangeIsTold(r, "the post");
      EXPECT_TRUE(other.Taken()) << "the change was not seen";
      told += SaysDone(r.body);
      if (r.status == 302) {
        const HttpReply page = Follow(r);
        ExpectTheChangeIsTold(page, "its page");
        told += SaysDone(page.body);
      }
      other.Release();
      if (road.whole) {
        EXPECT_TRUE(road.whole()) << "only part of the change stands";
      }
      if (std::string(road.name) == "a login" || std::string(road.name) == "a first start's country") LogInAsAnna();
    }
  }
  EXPECT_GT(told, 0);
}

// One form sent from three tabs (the same token three times), while the
// kernel's database is free and while another program holds it from the
// second post on: the data changes once, the first post's page tells its
// change and the others' pages that they changed nothing.
TEST_F(FormPostsHttp, OneFormFromThreeTabsAnswersEachPostWithWhatItDid) {
  LogInAsAnna();
  const std::string kernel = inst.Path("user/db/xQELKernel.sqlite");
  int round = 0;
  struct Form {
    const char* name;
    std::function<Fields()> fields;
    std::function<std::size_t()> count;
    const char* done;  // what the page of the post that changed says
  };
  const Form forms[] = {
      {"an add",
       [this] {
         return FormFields(
             Get("xR=QEL3WebAddToBasket&PartNo=3710141&showAddToBasketDialog=true&forceNoRecommendedAcc=X").body,
             "//form[contains(@class,'order-dialog')]");
       },
       [this] { return BasketRows(); }, "The products were added to the basket."},
      {"a favourites import",
       [&] {
         Fields form = FormFields(Get("xR=QEL3WebFavImportV1").body, "//form[@enctype='multipart/form-data']");
         Set(form, "FavCSVFile", "TAB-FIT-" + std::to_string(++round) + ";3710102;;;\r\n");
         return form;
       },
       [&] {
         return static_cast<std::size_t>(std::stoul(SqliteShell::Once(
             inst.Path("user/db/QEL3UserParts.sqlite"), "SELECT COUNT(*) FROM U_PROKT WHERE CUSTNO_ LIKE 'TAB-FIT-%'")));
       },
       "Imported: 1 changes."},
      {"a stored basket's copy",
       [this] {
         Fields form = FormFields(Get("xR=QEL3WebShopListV1").body, "(//tr[contains(@class,'basket-list-row')]//form)[1]");
         Set(form, "WantedOperation", "CopyShop");
         return form;
       },
       [this] { return StoredBaskets(); }, "has been saved as a copy."},
  };
  for (const bool held : {false, true}) {
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(form.name) + (held ? ", the kernel held" : ""));
      const Fields fields = form.fields();
      const std::size_t before = form.count();
      std::vector<HttpReply> posts{Post(fields)};
      std::unique_ptr<SqliteShell> other;
      if (held) (other = std::make_unique<SqliteShell>(kernel))->Run("BEGIN IMMEDIATE");
      posts.push_back(Post(fields));
      posts.push_back(Post(fields));
      for (std::size_t tab = 0; tab < posts.size(); ++tab) {
        SCOPED_TRACE(tab);
        ASSERT_EQ(posts[tab].status, 302) << posts[tab].body.substr(0, 2000);
        const std::string page = Follow(posts[tab]).body;
        if (tab == 0) {
          EXPECT_NE(page.find(form.done), std::string::npos) << page.substr(0, 4000);
          EXPECT_EQ(page.find(kRefused), std::string::npos);
        } else {
          EXPECT_NE(page.find(kRefused), std::string::npos) << page.substr(0, 4000);
        }
      }
      if (other) other->Run("ROLLBACK");
      EXPECT_EQ(form.count(), before + 1);
    }
  }
}

// The user administration and the settings page in two tabs: a change in
// the first, a later change in the second, then the first tab's post sent
// again (a reload's resend, Back): the later state stands, and the first
// tab's page says that nothing was changed. Each post is answered by the
// address of the page that shows its result.
TEST_F(FormPostsHttp, AnOlderTabsFormSentAgainNeverPutsBackAnOlderState) {
  const std::string kernel = inst.Path("user/db/xQELKernel.sqlite");
  auto stored = [&](const std::string& sql) { return xqel::Trim(SqliteShell::Once(kernel, sql)); };
  struct Case {
    const char* name;
    std::function<void()> logIn;
    std::function<Fields(const std::string&)> tab;  // the form of a tab, filled with a value
    const char* target;                             // the page its post leads to
    std::function<std::string()> state;
  };
  const Case cases[] = {
      {"a user's group in the user administration",
       [this] { Get("xR=QEL3WebMainV1&xU=Admin&xP=xqel-admin"); },
       [this](const std::string& group) {
         const std::string page = Get("xR=QEL3WebUserV1&UserAction=EditSomeUser&Username1=Anna").body;
         // The row's inputs name their form; "Save" is its button.
         Fields form = FormFields(page, "//tr[.//form[@id='user-1']]");
         Set(form, "Cell_ToIOU_1_USERGROUPNAME_", group);
         Set(form, "NoOfRows_ToIOU", "1");
         return form;
       },
       "QEL3WebUserV1", [&] { return stored("SELECT USERGROUPNAME_ FROM U_USER WHERE USERNAME_='Anna'"); }},
      {"a profile value changed by the user administration",
       [this] { Get("xR=QEL3WebMainV1&xU=Admin&xP=xqel-admin"); },
       [this](const std::string& city) {
         Fields form = FormFields(Get("xR=QEL3WebUserV1&UserAction=ChangeProfileValue").body, "//form[@id='change-value']");
         // Every value of the key, whatever it is now.
         Set(form, "ProfileKey4", "regCity");
         Set(form, "ProfileValue4", "*");
         Set(form, "CBWildcard4", "1");
         Set(form, "ProfileValueNew4", city);
         return form;
       },
       "QEL3WebUserV1",
       [&] { return stored("SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=11 AND APROFILEKEY_='regCity'"); }},
      {"the settings page",
       [this] { LogInAsAnna(); },
       [this](const std::string& number) {
         Fields form = FormFields(Get("xR=QEL3WebProfileSettingsV1").body, "//form[@id='settings-form']");
         Set(form, "shpBillingCustomerNo", number);
         return form;
       },
       "QEL3WebProfileSettingsV1",
       [&] {
         return stored("SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=11 AND APROFILEKEY_='shpBillingCustomerNo'");
       }},
  };
  Execute(TxQELDataConnection("xQELKernel"), "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'regCity', 'Esslingen')");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cookie.clear();
    c.logIn();
    const Fields first = c.tab("Guests-A"), second = c.tab("Users-B");
    EXPECT_TRUE(CarriesToken(first)) << "the form carries a repost token";
    auto post = [&](const Fields& form, bool refused) {
      const HttpReply shown = PostToResult(form, c.target);
      EXPECT_EQ(shown.body.find(kRefused) != std::string::npos, refused) << shown.body.substr(0, 4000);
      EXPECT_EQ(shown.body.find(">~"), std::string::npos) << "no raw text key";
    };
    post(first, false);
    EXPECT_EQ(c.state(), "Guests-A");
    post(second, false);
    EXPECT_EQ(c.state(), "Users-B");
    post(first, true);
    EXPECT_EQ(c.state(), "Users-B") << "the older state came back";
    // A reload of the first tab's result repeats its GET, which changes nothing.
    EXPECT_EQ(Get("xR=" + std::string(c.target)).status, 200);
    EXPECT_EQ(c.state(), "Users-B");
  }
}

// The first start's choice of country ends the first start, and a choice
// that comes later switches the country again (another tab's, one without a
// token); each form is taken once: the same form sent again changes nothing
// of the chain every visitor who is not logged in shares.
TEST_F(FormPostsHttp, EachCountryChoiceIsTakenOnceAndALaterOneSwitchesAgain) {
  const std::string kernel = inst.Path("user/db/xQELKernel.sqlite");
  auto chain = [&] { return xqel::Trim(SqliteShell::Once(kernel, "SELECT PROFILEIDS_ FROM U_USER WHERE USERNAME_=''")); };
  auto due = [&] {
    return xqel::Trim(SqliteShell::Once(
        kernel, "SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=13 AND APROFILEKEY_='usrFirstStart'"));
  };
  Execute(TxQELDataConnection("xQELKernel"), "INSERT OR REPLACE INTO U_PROFILE VALUES (13, 'usrFirstStart', '1')");
  const std::string before = chain();
  ASSERT_EQ(before, "13;2;8;0");
  // Two tabs of one visitor, each on the first start's page.
  auto tab = [this](const std::string& country) {
    Fields form = FormFields(Get("xR=QEL3WebStartPageV1").body, "//form[contains(@class,'country-form')]");
    Set(form, "CountrySelection", country);
    Set(form, "EulaAccepted", "on");
    return form;
  };
  const Fields first = tab("Deutschland (Deutsch)"), second = tab("United Kingdom (English)");
  EXPECT_TRUE(CarriesToken(first)) << "the form carries a repost token";
  // The page the post leads to, in the session's language: the chosen one.
  auto refused = [&](const Fields& form, const char* words) {
    const HttpReply shown = PostToResult(form, "QEL3WebStartPageV1");
    EXPECT_EQ(shown.body.find("name=\"CountrySelection\""), std::string::npos) << "the first start is over";
    EXPECT_NE(shown.body.find(words), std::string::npos) << words << shown.body.substr(0, 4000);
  };
  auto notRefused = [&](const Fields& form) {
    const HttpReply shown = PostToResult(form, "QEL3WebStartPageV1");
    EXPECT_EQ(shown.body.find("name=\"CountrySelection\""), std::string::npos) << "the first start is over";
    for (const char* words : {"nothing was changed.", "es wurde nichts ge\xC3\xA4ndert."})
      EXPECT_EQ(shown.body.find(words), std::string::npos) << shown.body.substr(0, 4000);
  };
  notRefused(first);
  EXPECT_EQ(chain(), "13;2;7;0");
  EXPECT_EQ(due(), "0");
  // The other tab's choice comes after the first start ended: it switches.
  notRefused(second);
  EXPECT_EQ(chain(), "13;2;8;0");
  // The first choice sent again changes nothing: the chain stays the later one.
  refused(first, "nothing was changed.");
  EXPECT_EQ(chain(), "13;2;8;0");
  refused(second, "nothing was changed.");
  EXPECT_EQ(chain(), "13;2;8;0");
  // A choice without a token (a page of an older program) is taken as well.
  Fields untokened = first;
  Set(untokened, "RepostToken", "0");
  notRefused(untokened);
  EXPECT_EQ(chain(), "13;2;7;0");
  EXPECT_EQ(due(), "0");
}

// "Change your settings" opened while not logged in leads to the login, in
// the words of each language, never by raw text keys.
TEST_F(FormPostsHttp, TheSettingsChangeOfAGuestLeadsToTheLoginInWords) {
  for (const auto& [language, hint] :
       {std::pair{"ENGB", "Log in with your user name and password."},
        std::pair{"DE", "Melden Sie sich mit Ihrem Benutzernamen und Ihrem Passwort an."}}) {
    cookie.clear();
    const std::string page = Get(std::string("xR=QEL3WebLoginV1&PageType=ChangeSettings&xL=") + language).body;
    EXPECT_NE(page.find(hint), std::string::npos) << language << page.substr(0, 4000);
    // Keys stand in attributes for the page's script; none is shown as a text.
    EXPECT_EQ(page.find(">~"), std::string::npos) << language;
  }
}

TEST_F(FormPostsHttp, PrintingABasketWithoutPositionsShowsTheBasketWithTheReason) {
  LogInAsAnna();
  const std::string basket = CurrentBasket();
  ASSERT_EQ(BasketRows(), 0u);
  for (const std::string& query : {"xR=QEL3WebShopPrintV1&ShopID=" + basket,
                                  "xR=QEL3WebShopOrderV1&writePDF=true&ShopID=" + basket}) {
    SCOPED_TRACE(query);
    HttpReply r = Get(query);
    ASSERT_EQ(r.status, 302) << r.body;
    EXPECT_EQ(r.Header("Location").rfind("xQEL.asp?xR=QEL3WebShopV1&ShopID=" + basket, 0), 0u);
    HttpReply shown = Follow(r);
    EXPECT_EQ(shown.status, 200);
    EXPECT_NE(shown.body.find("The basket is empty; there is nothing to print."), std::string::npos) << shown.body;
  }
}

TEST_F(FormPostsHttp, CallersThatAskForTheAnswerDocumentGetItAsBefore) {
  LogInAsAnna();
  // The answer document itself, with the token of the next form.
  HttpReply r = Post({{"xR", "QEL3WebShopV1"}, {"xQEL_NoHTMLTransformation", "1"}, {"WantedOperation", "Actualize"},
                      {"NewParts", "1"}, {"DataPartNo_1", "3710101"}, {"DataQuantity_1", "1"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(Unit(r.body, "RepostToken"), "(absent)");
  // A command the page goes on with keeps the page's own answer.
  r = Post({{"xR", "QEL3WebShopV1"}, {"WantedOperation", "DeferredConfigure"}, {"ConfigurePosition", "2"}});
  EXPECT_EQ(r.status, 200);
  // A GET is never redirected.
  EXPECT_EQ(Get("xR=QEL3WebShopV1&WantedOperation=Actualize").status, 200);
}

}  // namespace
}  // namespace xqel::test
