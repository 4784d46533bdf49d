// The basket window over the real basket store: a part confirmed in the
// order dialog goes into the basket by the basket call text the grid window
// sends through the browser, and then shows in the basket window and on the
// basket page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableView>
#include <cstdlib>

#include "framework/Globals.h"
#include "framework/Text.h"
#include "platform/Application.h"
#include "platform/Registry.h"
#include "tests/shop/ShopFixture.h"
#include "tests/windows/QtKeys.h"
#include "windows/Register.h"
#include "windows/gridui/GridWindowFactory.h"
#include "windows/grid/GridModel.h"
#include "windows/order/BasketModel.h"
#include "windows/order/OrderWindows.h"

using namespace xqel::windows;
using xqel::test::Units;

namespace {

class BasketWindow : public xqel::test::ShopTest {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    xqel::platform::EnsureApplication();
    ShopTest::SetUp();
    xqel::platform::SetRegistryFolder(inst.Path("config/registry"));
    RegisterWindowServices();
  }
  void TearDown() override {
    SetBasketWindowShownHook({});
    xqel::platform::SetRegistryFolder("");
    ShopTest::TearDown();
  }
  // The browser's side of the basket call: the text's pairs as units.
  static Units CallUnits(const std::string& text) {
    Units u;
    for (const auto& pair : xqel::Split(text, "&")) {
      auto eq = pair.find('=');
      u.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : xQELURLDecode(pair.substr(eq + 1)));
    }
    return u;
  }
};

}  // namespace

TEST_F(BasketWindow, APositionConfirmedInTheDialogShowsInTheWindowAndOnThePage) {
  std::string anna = Login("Anna", "anna");
  ASSERT_FALSE(anna.empty());
  // The grid window hands over its parts with their customer part numbers.
  TValidPartNoList valid = {{"1530101", "MY-CYL", ""}};
  xqel::ScopedHandle validHandle(&valid);
  auto dialog = Call("xQELLIBUIOrderDialogV1", anna,
                     {{"ValidPartNoList", validHandle.Text()}, {"PartNo", "1530101"}, {"Type", "RZ-8-25-A"},
                      {"WithQuantity", "-1"}, {"Quantity", "4"}, {"WithCustNo", "1"}, {"CustNo", "MY-CYL"}});
  ASSERT_FALSE(dialog.Error()) << dialog.c->Get_Err().Text;
  ASSERT_EQ(dialog.Unit("ErrCode"), "1");
  TOrderDialogResult r;
  r.PartNo = dialog.Unit("PartNo");
  r.Quantity = xqel::StrToIntDef(dialog.Unit("Quantity"), 0);
  r.ID1 = dialog.Unit("ID1");
  std::string text = BasketCallText(r, dialog.Unit("CustNo"), ",", anna);
  auto added = Call("QEL3DatShopV1", anna, CallUnits(text));
  ASSERT_FALSE(added.Error()) << added.c->Get_Err().Text;

  std::string listed, quantity, heading;
  std::size_t baskets = 0;
  bool helpVisible = true;
  SetBasketWindowShownHook([&](IBasketWindowDriver& w) {
    auto& m = w.Model();
    baskets = m.Archive().RecordCount();
    helpVisible = w.HelpVisible();
    // The basket that holds the new position.
    for (std::size_t row = 0; row < baskets; ++row) {
      w.SelectArchiveRow(row);
      for (std::size_t p = 0; p < m.Positions().RecordCount(); ++p)
        if (w.CellText("Positions", p, "CUSTNO") == "MY-CYL") {
          listed = w.CellText("Positions", p, "PARTNO");
          quantity = w.CellText("Positions", p, "QUANTITY");
          heading = m.PositionsHeading();
          w.ClickOk();
          return;
        }
    }
    w.ClickCancel();
  });
  auto window = Call("xQELLIBUIShopV1", anna, {{"HelpOpt", "0"}});
  ASSERT_FALSE(window.Error()) << window.c->Get_Err().Text;
  EXPECT_GE(baskets, 1u);
  EXPECT_FALSE(helpVisible);
  EXPECT_EQ(listed, "1530101");
  EXPECT_EQ(quantity, "4");
  EXPECT_NE(heading.find(": "), std::string::npos);
  EXPECT_EQ(window.Unit("ErrCode"), "0");
  auto rows = window.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='FinalDataSet']/DATAPACKET/ROWDATA/ROW");
  ASSERT_FALSE(rows.empty());
  bool found = false;
  for (const auto& row : rows)
    if (row.Attr("CUSTNO") == "MY-CYL") {
      found = true;
      EXPECT_EQ(row.Attr("PARTNO"), "1530101");
      EXPECT_EQ(row.Attr("QUANTITY"), "4");
    }
  EXPECT_TRUE(found);
  // Anna may see prices: the answer carries the price captions too.
  auto fields = window.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='FinalDataSet']/DATAPACKET/METADATA/FIELDS/FIELD");
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.Attr("attrname"));
  EXPECT_NE(std::find(names.begin(), names.end(), "SYMBOL"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "XITEM_TEXT"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "PRICEPERUNITLIST_TEXT"), names.end());

  // The same position on the basket page.
  auto page = Call("QEL3WebShopV1", anna, {});
  ASSERT_FALSE(page.Error()) << page.c->Get_Err().Text;
  bool onPage = false;
  for (const auto& row : page.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='PartNos']/DATAPACKET/ROWDATA/ROW"))
    onPage = onPage || row.Attr("CUSTNO") == "MY-CYL";
  EXPECT_TRUE(onPage);

  // Cancelled, by its button or by a stop of the server: only the error code.
  for (const bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "a stop" : "Cancel");
    SetBasketWindowShownHook([byStop](IBasketWindowDriver& w) {
      if (byStop) xqel::platform::CloseWindowsForStop();
      else w.ClickCancel();
    });
    auto cancelled = Call("xQELLIBUIShopV1", anna, {});
    EXPECT_EQ(cancelled.Unit("ErrCode"), "1");
    EXPECT_FALSE(cancelled.c->XML_Read_ApplicationUnitExists("Type_Text"));
  }
}

// A position that cannot be ordered says why in the window, in the words the
// basket page and every document use; one that can says nothing.
TEST_F(BasketWindow, APositionThatCannotBeOrderedSaysWhyInTheWindow) {
  std::string anna = Login("Anna", "anna");
  ASSERT_FALSE(anna.empty());
  const std::string werkstatt = "A00000000000000000000000WERKSTATT";
  // The fitting 3710101 in 15 pieces, its packing unit 10, beside the basket's own two.
  ASSERT_FALSE(Shop(anna, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {Part("3710101", "15", werkstatt)})
                   .Error());
  std::map<std::string, std::string> shown;
  std::string label;
  SetBasketWindowShownHook([&](IBasketWindowDriver& w) {
    auto& m = w.Model();
    for (std::size_t row = 0; row < m.Archive().RecordCount(); ++row) {
      w.SelectArchiveRow(row);
      if (m.ShopId() != werkstatt) continue;
      for (std::size_t p = 0; p < m.Positions().RecordCount(); ++p)
        shown[w.CellText("Positions", p, "QUANTITY")] = w.CellText("Positions", p, "POSITIONPROBLEM");
      for (const auto& c : m.PositionColumns())
        if (c.Field == "POSITIONPROBLEM" && c.Visible) label = c.Label;
    }
    w.ClickCancel();
  });
  ASSERT_FALSE(Call("xQELLIBUIShopV1", anna, {{"HelpOpt", "0"}}).Error());
  EXPECT_EQ(label, "Why it cannot be ordered");
  std::map<std::string, std::string> page;
  for (const auto& row : Positions(Call("QEL3WebShopV1", anna, {{"ShopID", werkstatt}})))
    page[row.at("QUANTITY")] = row.at("POSITIONPROBLEM");
  EXPECT_EQ(shown, page);
  EXPECT_EQ(shown["15"], "Incomplete: The quantity is no multiple of the packing unit. (packing unit 10)");
  EXPECT_EQ(shown["2"], "");
}

// Tab goes from control to control through the window, never from cell to
// cell nor on to the next basket: the chosen basket stays chosen. Enter (the
// keypad's too) on a focused button clicks it.
TEST_F(BasketWindow, TabKeepsTheChosenBasketAndEnterClicksTheFocusedButton) {
  std::string anna = Login("Anna", "anna");
  // Two baskets, each made new by the grid window's basket call.
  for (const char* name : {"Workshop", "Office"}) {
    TOrderDialogResult r;
    r.PartNo = "1530101";
    r.Quantity = 1;
    r.NewShop = true;
    r.NewShopName = name;
    auto added = Call("QEL3DatShopV1", anna, CallUnits(BasketCallText(r, "", ",", anna)));
    ASSERT_FALSE(added.Error()) << added.c->Get_Err().Text;
  }
  struct Case {
    const char* button;
    int key;
    Qt::KeyboardModifiers mods;
    const char* errCode;
  } cases[] = {{"BtnOk", Qt::Key_Return, Qt::NoModifier, "0"}, {"BtnCancel", Qt::Key_Enter, Qt::KeypadModifier, "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    std::size_t baskets = 0, chosen = 99, afterTabs = 98;
    std::vector<std::string> focus;
    bool clicked = true;
    SetBasketWindowShownHook([&](IBasketWindowDriver& w) {
      baskets = w.Model().Archive().RecordCount();
      QWidget* window = xqel::test::FrontWindow();
      auto* archive = window->findChild<QTableView*>("DBGridArchive");
      w.SelectArchiveRow(0);
      archive->setFocus();
      chosen = w.Model().ArchiveRow();
      for (int i = 0; i < 6; ++i) {
        xqel::test::SendStroke(Qt::Key_Tab);
        focus.push_back(xqel::test::FocusName());
      }
      afterTabs = w.Model().ArchiveRow();
      QWidget* button = window->findChild<QWidget*>(c.button);
      button->setFocus();
      xqel::test::SendStroke(c.key, c.mods, button);
      clicked = !window->isVisible();
      if (!clicked) w.ClickCancel();
    });
    auto answer = Call("xQELLIBUIShopV1", anna, {{"HelpOpt", "1"}});
    ASSERT_GE(baskets, 2u);
    EXPECT_EQ(afterTabs, chosen);
    EXPECT_EQ(focus, (std::vector<std::string>{"DBGridPosten", "BtnOk", "BtnCancel", "BtnHelp", "DBGridArchive",
                                               "DBGridPosten"}));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(answer.Unit("ErrCode"), c.errCode);
  }
}

TEST_F(BasketWindow, HelpIsOfferedWithHelpOptOne) {
  std::string anna = Login("Anna", "anna");
  struct Case {
    std::string helpOpt;
    bool visible, enabled;
  } cases[] = {{"1", true, true}, {"", true, false}, {"0", false, false}};
  for (const auto& c : cases) {
    bool visible = !c.visible, enabled = !c.enabled;
    SetBasketWindowShownHook([&](IBasketWindowDriver& w) {
      visible = w.HelpVisible();
      enabled = w.HelpEnabled();
      w.ClickCancel();
    });
    Call("xQELLIBUIShopV1", anna, {{"HelpOpt", c.helpOpt}});
    EXPECT_EQ(visible, c.visible) << c.helpOpt;
    if (c.visible) {
      EXPECT_EQ(enabled, c.enabled) << c.helpOpt;
    }
  }
  SetBasketWindowShownHook({});
}

TEST_F(BasketWindow, FavouritesModeAsksPerConflictAndAnswersTheStatus) {
  std::string anna = Login("Anna", "anna");
  // The part is also stored under another identifier, with the dialog's codes.
  xqel::Execute(parts, "INSERT INTO U_PROKT VALUES ('OTHER-ID', '3710101', '', '', 'second')");
  std::vector<std::string> questions;
  SetSmallWindowShownHook([&](const std::string& kind, void* w) {
    questions.push_back(kind);
    CloseSmallWindow(w, true);
  });
  bool okBeforeTyping = true;
  SetOrderDialogShownHook([&](IOrderDialogDriver& d) {
    okBeforeTyping = d.Model().OkEnabled();
    d.TypeCustNo("ANNA-ZYL-8");  // already names another part
    d.ClickOk();
  });
  TValidPartNoList valid = {{"3710101", "ANNA-FIT-4@?#OTHER-ID", ""}};
  xqel::ScopedHandle validHandle(&valid);
  auto a = Call("xQELLIBUIOrderDialogV1", anna,
                {{"ValidPartNoList", validHandle.Text()}, {"ShowDialog", "-1"}, {"AddToFavorites", "-1"},
                 {"PartNo", "3710101"}, {"Type", "SG-4-M5"}, {"WithCustNo", "1"}, {"UseFirstCustNo", "-1"}});
  SetOrderDialogShownHook({});
  SetSmallWindowShownHook({});
  ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
  EXPECT_FALSE(okBeforeTyping);
  EXPECT_EQ(a.Unit("ErrCode"), "1");
  EXPECT_EQ(a.Unit("AddToFavoritesStatus"), " -1; 1; 2;");
  EXPECT_EQ(a.Unit("CustNo"), "ANNA-ZYL-8");
  EXPECT_EQ(a.Unit("PartNo"), "3710101");
  EXPECT_EQ(questions, (std::vector<std::string>{"favourites-question", "favourites-question"}));
}
