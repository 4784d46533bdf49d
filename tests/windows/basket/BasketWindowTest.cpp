// The basket window over the real basket store: a part confirmed in the
// order dialog goes into the basket by the basket call text the grid window
// sends through the browser, and then shows in the basket window and on the
// basket page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QMouseEvent>
#include <QSplitter>
#include <QTableView>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "framework/DatabaseBusy.h"
#include "framework/Globals.h"
#include "framework/Text.h"
#include "platform/Application.h"
#include "platform/Registry.h"
#include "tests/shop/ShopFixture.h"
#include "tests/support/TypedNumbers.h"
#include "tests/windows/DamagedDatabase.h"
#include "tests/windows/QtKeys.h"
#include "windows/Register.h"
#include "windows/gridui/GridWindowFactory.h"
#include "windows/grid/GridModel.h"
#include "windows/order/BasketModel.h"
#include "windows/order/BasketService.h"
#include "windows/order/OrderDialogService.h"
#include "windows/order/OrderWindows.h"

using namespace xqel::windows;
using xqel::test::Units;

namespace {

class BasketWindow : public xqel::test::ShopTest {
 protected:
  void SetUp() override {
    // Offscreen, unless run under a display for its screenshots.
    if (!std::getenv("XQEL_SCREENSHOT_DIR")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
  // A new basket of the user's holding the part 1530101, made by the grid
  // window's basket call.
  void AddBasket(const std::string& session, const std::string& name) {
    TOrderDialogResult r;
    r.PartNo = "1530101";
    r.Quantity = 1;
    r.NewShop = true;
    r.NewShopName = name;
    auto added = Call("QEL3DatShopV1", session, CallUnits(BasketCallText(r, "", session, ".", ",")));
    ASSERT_FALSE(added.Error()) << added.c->Get_Err().Text;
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
  std::string text = BasketCallText(r, dialog.Unit("CustNo"), anna, ".", ",");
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
  for (const char* name : {"Workshop", "Office"}) AddBasket(anna, name);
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

// The lower panel keeps the height it was given: opened and closed with
// Escape four times, the window shows the stored height and stores it again
// unchanged (nothing stored reads 350); a drag of the splitter is what is
// stored, and the next window shows it.
TEST_F(BasketWindow, TheLowerPanelKeepsItsStoredHeight) {
  std::string anna = Login("Anna", "anna");
  const std::string key = BasketWindowRegistryKey();
  auto open = [&](const std::function<void(QWidget* window, QSplitter* splitter)>& act) {
    SetBasketWindowShownHook([&](IBasketWindowDriver& w) {
      QWidget* window = xqel::test::FrontWindow();
      auto* splitter = window ? window->findChild<QSplitter*>() : nullptr;
      if (!splitter) return w.ClickCancel();
      act(window, splitter);
      if (window->isVisible()) w.ClickCancel();
    });
    auto a = Call("xQELLIBUIShopV1", anna, {});
    EXPECT_EQ(a.Unit("ErrCode"), "1");
  };
  // The user's own Escape: a press and its release, each later than the last.
  quint64 time = 100000;
  auto escape = [&time](QWidget* window) {
    QWidget* to = window->focusWidget() ? window->focusWidget() : window;
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent e(type, Qt::Key_Escape, Qt::NoModifier);
      e.setTimestamp(time += 500);
      QApplication::sendEvent(to, &e);
    }
  };
  for (const long long given : {-1LL, 200LL}) {
    SCOPED_TRACE(given);
    const long long expected = given < 0 ? 350 : given;
    if (given >= 0) {
      ASSERT_TRUE(xqel::platform::Registry().WriteInteger(key, "PanelBottomHeight", given));
    }
    for (int run = 0; run < 4; ++run) {
      int shown = -1;
      bool closed = false;
      open([&](QWidget* window, QSplitter* splitter) {
        shown = splitter->sizes().value(1, -1);
        const char* dir = std::getenv("XQEL_SCREENSHOT_DIR");
        if (dir && std::getenv("DISPLAY") && given < 0 && run == 3) {
          std::filesystem::create_directories(dir);
          window->grab().save(QString::fromStdString(std::string(dir) + "/basket-window.png"));
        }
        escape(window);
        closed = !window->isVisible();
      });
      EXPECT_EQ(shown, expected) << run;
      EXPECT_TRUE(closed) << run;
      EXPECT_EQ(xqel::platform::Registry().ReadInteger(key, "PanelBottomHeight", -1), expected) << run;
    }
  }
  // The user drags the handle 40 pixels up: the lower panel grows by them.
  int dragged = -1;
  open([&](QWidget* window, QSplitter* splitter) {
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint from = handle->rect().center(), to = from - QPoint(0, 40);
    QMouseEvent press(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    for (QMouseEvent* e : {&press, &move, &release}) QApplication::sendEvent(handle, e);
    dragged = splitter->sizes().value(1, -1);
    escape(window);
  });
  EXPECT_EQ(dragged, 240);
  EXPECT_EQ(xqel::platform::Registry().ReadInteger(key, "PanelBottomHeight", -1), 240);
  int shownAfterDrag = -1;
  open([&](QWidget* window, QSplitter* splitter) {
    shownAfterDrag = splitter->sizes().value(1, -1);
    escape(window);
  });
  EXPECT_EQ(shownAfterDrag, 240);
  SetBasketWindowShownHook({});
}

// The catalogue replaced by a text file: the basket window opens no window
// of bare keys; the request answers in words that the catalogue file cannot
// be read.
TEST_F(BasketWindow, ACatalogueThatCannotBeReadOpensNoWindow) {
  std::string anna = Login("Anna", "anna");
  const std::string file = catalog.DatabaseFile();
  xqel::AliasSet("QEL3Run", file, true);
  std::ofstream(file + ".new") << "no database at all\n";
  std::filesystem::rename(file + ".new", file);
  // A request takes its handles anew, as the next page does.
  xQELADODisconnectThread();
  bool shown = false;
  SetBasketWindowShownHook([&](IBasketWindowDriver& w) {
    shown = true;
    w.ClickCancel();
  });
  auto a = Call("xQELLIBUIShopV1", anna, {});
  SetBasketWindowShownHook({});
  EXPECT_FALSE(shown);
  ASSERT_TRUE(a.Error());
  EXPECT_EQ(a.c->Get_Err().Code, xqel::kErrDatabaseUnreadable);
  EXPECT_EQ(a.c->Get_Err().Text, xqel::DatabaseUnreadableMessage("ENGB", file));
  EXPECT_NE(a.c->Get_Err().Text.find("QEL3Run.sqlite"), std::string::npos) << a.c->Get_Err().Text;
}

// A stroke typed on the web's order form, in the order dialog (and on to the
// basket by the grid's basket call) and in the basket's add form gives one
// code, or is refused on every road, for a user with a decimal comma and for
// one with a decimal point. NZT-80 (1550202) takes 10 to 800 mm in fives;
// KZ-25 (1540102) is given 0.005 to 2000 mm in steps of 0.005 here, so that
// every number of the table of typed numbers (tests/support/typed-numbers.txt)
// is a stroke of it: its code names the number the table says, or none.
TEST_F(BasketWindow, ATypedStrokeGivesTheSameCodeOnEveryRoad) {
  RegisterCatalogPageServices();
  std::string anna = Login("Anna", "anna");
  xqel::Execute(catalog, "UPDATE X_PARTNOVALUES SET VALMIN_='0.005', VALMAX_='2000', STEP_='0.005' "
                         "WHERE PARTNO_='1540102'");
  const char* dialogs = std::getenv("XQEL_NO_DIALOGS");
  const std::string dialogsBefore = dialogs ? dialogs : "";
  ::setenv("XQEL_NO_DIALOGS", "1", 1);
  struct Part {
    const char* partNo;
    const char* type;
  };
  const Part nzt{"1550202", "NZT-80-320-PPV"}, kz{"1540102", "KZ-25-20-A"};
  struct Case {
    std::string marks;  // thousands and decimal mark
    Part part;
    std::string stroke;
    std::string code;  // empty: refused
  };
  std::vector<Case> cases = {
      {".,", nzt, "55", "NZT-80-55-PPV"},     {".,", nzt, "55,0", "NZT-80-55-PPV"},
      {".,", nzt, "55.0", "NZT-80-55-PPV"},   {".,", nzt, "1e2", "NZT-80-100-PPV"},
      {".,", nzt, "1.000", ""},               {".,", nzt, "5,5e1", ""},
      {".,", nzt, ",", ""},                   {".,", nzt, "5 5", ""},
      {",.", nzt, "55", "NZT-80-55-PPV"},     {",.", nzt, "55,0", ""},
      {",.", nzt, "55.0", "NZT-80-55-PPV"},   {",.", nzt, "1e2", "NZT-80-100-PPV"},
      {",.", nzt, "1.000", ""},               {",.", nzt, "5,5e1", ""},
      {",.", nzt, ".", ""},                   {",.", nzt, " 55 ", "NZT-80-55-PPV"},
  };
  for (const auto& row : xqel::test::TypedNumbers())
    if (row.EveryRoad)
      cases.push_back({row.Thousand + row.Decimal, kz, row.Text, row.Read ? "KZ-25-" + row.ReadText + "-A" : ""});
  // The position the road put into the basket: its own code, or empty when
  // it has none (or nothing went in); the basket is emptied again.
  auto added = [&]() {
    std::string code = "(nothing)";
    auto page = Call("QEL3WebShopV1", anna, {});
    auto rows = Positions(page);
    if (rows.size() == 1) {
      const auto& row = rows[0];
      code = row.at("POSITIONCOMPLETE").empty() ? "" : row.at("ID1").empty() ? row.at("TYPE") : row.at("ID1");
    } else if (rows.empty()) {
      code = "";
    }
    xqel::Execute(baskets, "DELETE FROM U_WEBSHOP");
    return code;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marks + " " + c.part.partNo + " \"" + c.stroke + "\"");
    SetAnnaProfile("sysThousandSeparator", std::string(1, c.marks[0]));
    SetAnnaProfile("sysDecimalSeparator", std::string(1, c.marks[1]));
    xqel::Execute(baskets, "DELETE FROM U_WEBSHOP");

    auto web = Call("QEL3WebAddToBasket", anna, {{"PartNo", c.part.partNo}, {"Amount", "1"}, {"Stroke", c.stroke}});
    EXPECT_FALSE(web.Error()) << web.c->Get_Err().Text;
    EXPECT_EQ(added(), c.code) << "web form";

    auto form = Call("QEL3WebShopV1", anna,
                     {{"WantedOperation", "Actualize"}, {"NewParts", "1"}, {"DataPartNo_1", c.part.partNo},
                      {"DataQuantity_1", "1"}, {"DataXITEM_1", c.stroke}});
    EXPECT_FALSE(form.Error()) << form.c->Get_Err().Text;
    EXPECT_EQ(added(), c.code) << "basket";

    bool refused = false;
    std::string entry;
    SetOrderDialogShownHook([&](IOrderDialogDriver& d) {
      // Typed key by key over the minimum the entry starts with.
      auto* edit = xqel::test::Control<QLineEdit>("MemoXItem");
      ASSERT_TRUE(edit);
      edit->setFocus();
      edit->selectAll();
      for (const char ch : std::string(c.stroke)) {
        const QString text(QChar::fromLatin1(ch));
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
          QKeyEvent e(type, text.toUpper()[0].unicode(), Qt::NoModifier, text);
          QApplication::sendEvent(edit, &e);
        }
      }
      entry = edit->text().toStdString();
      QWidget* window = xqel::test::FrontWindow();
      d.ClickOk();
      refused = window && window->isVisible();
      if (refused) d.ClickCancel();
    });
    auto dialog = Call("xQELLIBUIOrderDialogV1", anna,
                       {{"ShowDialog", "-1"}, {"PartNo", c.part.partNo}, {"Type", c.part.type}, {"WithQuantity", "-1"},
                        {"Quantity", "1"}, {"Translated3", "Invalid value"}});
    SetOrderDialogShownHook({});
    ASSERT_FALSE(dialog.Error()) << dialog.c->Get_Err().Text;
    EXPECT_EQ(entry, c.stroke);
    EXPECT_EQ(refused, c.code.empty()) << "order dialog";
    EXPECT_EQ(dialog.Unit("ErrCode"), c.code.empty() ? "0" : "1");
    if (!c.code.empty()) {
      EXPECT_EQ(dialog.Unit("ID1"), c.code) << "order dialog";
      TOrderDialogResult r;
      r.PartNo = dialog.Unit("PartNo");
      r.Quantity = 1;
      r.ID1 = dialog.Unit("ID1");
      r.XItem = dialog.Unit("XItem");
      auto call = Call("QEL3DatShopV1", anna,
                       CallUnits(BasketCallText(r, "", anna, c.marks.substr(0, 1), c.marks.substr(1, 1))));
      EXPECT_FALSE(call.Error()) << call.c->Get_Err().Text;
      EXPECT_EQ(added(), c.code) << "order dialog's basket call";
    }
  }
  dialogs ? ::setenv("XQEL_NO_DIALOGS", dialogsBefore.c_str(), 1) : ::unsetenv("XQEL_NO_DIALOGS");
}


// A database the basket window reads, made unreadable by another program
// after the window opened (text written over it, or a table dropped): Down in
// the baskets, a click on another basket and OK say so in the page's words;
// the window keeps the basket it showed, its positions and its place in the
// archive, and stays open for the user. With the sound file put back the
// same key, click or button does its work: nothing of the failure was kept.
TEST_F(BasketWindow, ADatabaseThatCannotBeReadUnderTheOpenWindowIsSaidAndTheBasketStays) {
  using xqel::test::EDamage;
  std::string anna = Login("Anna", "anna");
  for (const char* name : {"Workshop", "Office"}) AddBasket(anna, name);
  xqel::AliasSet("QEL3Run", catalog.DatabaseFile(), true);
  // Under a display the first warning is kept as a picture of the screen:
  // the basket window with the words over it.
  const char* dir = std::getenv("XQEL_SCREENSHOT_DIR");
  bool pictured = !(dir && std::getenv("DISPLAY"));
  xqel::test::TWarningsSaid said([&](QDialog*) {
    if (pictured) return;
    pictured = true;
    QApplication::processEvents();
    std::filesystem::create_directories(dir);
    QApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString(std::string(dir) + "/basket-window-unreadable.png"));
  });
  std::vector<std::string>& warnings = said.Texts;
  enum class EAct { Down, Click, Ok };
  struct Case {
    TxQELDataConnection* database;
    EDamage damage;
    const char* table;
    EAct act;
  } cases[] = {
      {&baskets, EDamage::Garbage, "", EAct::Down},
      {&baskets, EDamage::Garbage, "", EAct::Click},
      {&baskets, EDamage::TableDropped, "U_WEBSHOP", EAct::Down},
      {&baskets, EDamage::TableDropped, "U_WEBSHOP", EAct::Click},
      // The kernel gives the basket's access and the user's settings.
      {&kernelDb, EDamage::Garbage, "", EAct::Down},
      {&kernelDb, EDamage::Garbage, "", EAct::Click},
      // The catalogue judges the positions; OK reads the parts' symbols.
      {&catalog, EDamage::Garbage, "", EAct::Down},
      {&catalog, EDamage::Garbage, "", EAct::Ok},
      {&catalog, EDamage::TableDropped, "X_PARTS", EAct::Click},
      {&catalog, EDamage::TableDropped, "X_PARTNOXYNO", EAct::Ok},
  };
  for (const Case& c : cases) {
    const std::string file = c.database->DatabaseFile();
    const std::string name = std::filesystem::path(file).filename().string();
    SCOPED_TRACE(name + ", " + DamageName(c.damage) + ", act " + std::to_string(static_cast<int>(c.act)));
    warnings.clear();
    struct Shown {
      std::string shop, firstPart;
      std::size_t positions = 0;
      int archiveRow = -1;
      std::vector<int> selectedRows;
      bool open = false;
    } before, failed, again;
    SetBasketWindowShownHook([&](IBasketWindowDriver& w) {
      QWidget* window = xqel::test::FrontWindow();
      auto* archive = window->findChild<QTableView*>("DBGridArchive");
      auto shown = [&] {
        Shown s;
        s.shop = w.Model().ShopId();
        s.positions = w.Model().Positions().RecordCount();
        s.firstPart = w.CellText("Positions", 0, "PARTNO");
        s.archiveRow = archive->currentIndex().row();
        for (const QModelIndex& i : archive->selectionModel()->selectedRows()) s.selectedRows.push_back(i.row());
        s.open = window->isVisible();
        return s;
      };
      auto act = [&] {
        switch (c.act) {
          case EAct::Down:
            archive->setFocus();
            xqel::test::SendStroke(Qt::Key_Down, Qt::NoModifier, archive);
            break;
          case EAct::Click: xqel::test::ClickRow(archive, 1); break;
          case EAct::Ok: window->findChild<QPushButton*>("BtnOk")->click(); break;
        }
      };
      before = shown();
      xqel::test::TDamagedDatabase damaged(file);
      damaged.Damage(c.damage, c.table);
      xQELADODisconnectThread();
      act();
      failed = shown();
      damaged.PutBack();
      act();
      again = shown();
      if (again.open) w.ClickCancel();
    });
    auto a = Call("xQELLIBUIShopV1", anna, {});
    ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
    ASSERT_EQ(warnings.size(), 1u);
    if (c.damage == EDamage::Garbage || c.database == &catalog) {
      EXPECT_EQ(warnings[0], xqel::DatabaseUnreadableMessage("ENGB", file));
    } else {
      // SQLite's words name the table until the store counts a user database
      // of another shape as one that cannot be read.
      EXPECT_TRUE(warnings[0] == xqel::DatabaseUnreadableMessage("ENGB", file) ||
                  warnings[0].find(c.table) != std::string::npos)
          << warnings[0];
    }
    EXPECT_EQ(before.archiveRow, 0);
    EXPECT_EQ(before.positions, 2u);
    EXPECT_TRUE(failed.open);
    EXPECT_EQ(failed.shop, before.shop);
    EXPECT_EQ(failed.positions, before.positions);
    EXPECT_EQ(failed.firstPart, before.firstPart);
    EXPECT_EQ(failed.archiveRow, before.archiveRow);
    EXPECT_EQ(failed.selectedRows, std::vector<int>{before.archiveRow});
    if (c.act == EAct::Ok) {
      EXPECT_FALSE(again.open);
      EXPECT_EQ(a.Unit("ErrCode"), "0");
    } else {
      EXPECT_EQ(again.archiveRow, 1);
      EXPECT_EQ(again.selectedRows, std::vector<int>{1});
      EXPECT_NE(again.shop, before.shop);
      EXPECT_EQ(again.positions, 1u);
      EXPECT_EQ(a.Unit("ErrCode"), "1");
    }
  }
  SetBasketWindowShownHook({});
}

// A database the order dialog reads, made unreadable by another program
// after the dialog opened: the entry, the box and OK that read it say so in
// the page's words; the dialog keeps what it showed (the quantity, its
// price, the customer part number, OK's state) and stays open. With the
// sound file put back the same entry or OK does its work.
TEST_F(BasketWindow, ADatabaseThatCannotBeReadUnderTheOpenOrderDialogIsSaidAndTheDialogStays) {
  using xqel::test::EDamage;
  std::string anna = Login("Anna", "anna");
  AddBasket(anna, "Workshop");
  xqel::AliasSet("QEL3Run", catalog.DatabaseFile(), true);
  // Anna's part numbers for 3710101, one of them also a favourite.
  xqel::Execute(parts, "INSERT INTO U_PROKT VALUES ('ANNA-FIT-4', '3710101', '', '', 'kept')");
  TValidPartNoList valid = {{"3710101", "ANNA-FIT-4@?#OTHER-ID", ""}};
  xqel::ScopedHandle validHandle(&valid);
  xqel::test::TWarningsSaid said;
  std::vector<std::string>& warnings = said.Texts;
  enum class EAct { Quantity, CustNo, NewBasketOk, FavouriteOk };
  struct Case {
    TxQELDataConnection* database;
    EDamage damage;
    const char* table;
    EAct act;
  } cases[] = {
      // The price of a new quantity.
      {&catalog, EDamage::Garbage, "", EAct::Quantity},
      // A customer part number chosen: the favourite it names.
      {&parts, EDamage::Garbage, "", EAct::CustNo},
      // OK with a new basket: whether the name is taken.
      {&baskets, EDamage::Garbage, "", EAct::NewBasketOk},
      {&kernelDb, EDamage::Garbage, "", EAct::NewBasketOk},
      // OK in favourites mode: the stored favourites it is judged against.
      {&parts, EDamage::Garbage, "", EAct::FavouriteOk},
  };
  for (const Case& c : cases) {
    const std::string file = c.database->DatabaseFile();
    SCOPED_TRACE(std::filesystem::path(file).filename().string() + ", act " + std::to_string(static_cast<int>(c.act)));
    warnings.clear();
    const bool favourites = c.act == EAct::FavouriteOk;
    struct Shown {
      std::string quantity, price, custNo;
      bool ok = false, open = false;
    } before, failed, again;
    SetOrderDialogShownHook([&](IOrderDialogDriver& d) {
      QWidget* window = xqel::test::FrontWindow();
      auto shown = [&] {
        Shown s;
        s.quantity = d.Text("Quantity");
        s.price = d.Text("PriceTotal");
        s.custNo = d.Text("CustNo");
        s.ok = d.Model().OkEnabled();
        s.open = window->isVisible();
        return s;
      };
      if (c.act == EAct::NewBasketOk) {
        d.TickNewShop(true);
        d.TypeNewShopName("Garage");
      }
      if (favourites) d.TypeCustNo("NEW-FAV");
      auto act = [&] {
        switch (c.act) {
          case EAct::Quantity: d.TypeQuantity("20"); break;
          case EAct::CustNo: d.ChooseCustNo(1); break;
          case EAct::NewBasketOk:
          case EAct::FavouriteOk: d.ClickOk(); break;
        }
      };
      before = shown();
      xqel::test::TDamagedDatabase damaged(file);
      damaged.Damage(c.damage, c.table);
      xQELADODisconnectThread();
      act();
      failed = shown();
      damaged.PutBack();
      act();
      again = shown();
      if (again.open) d.ClickCancel();
    });
    auto a = Call("xQELLIBUIOrderDialogV1", anna,
                  {{"ValidPartNoList", validHandle.Text()}, {"ShowDialog", "-1"}, {"PartNo", "3710101"},
                   {"Type", "SG-4-M5"}, {"WithQuantity", "-1"}, {"Quantity", "10"}, {"WithPrices", "1"},
                   {"WithCustNo", "1"}, {"WithNewShop", "-1"}, {"AddToFavorites", favourites ? "-1" : "0"}});
    ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], xqel::DatabaseUnreadableMessage("ENGB", file));
    EXPECT_TRUE(failed.open);
    EXPECT_EQ(failed.quantity, before.quantity);
    EXPECT_EQ(failed.price, before.price);
    EXPECT_EQ(failed.custNo, before.custNo);
    EXPECT_EQ(failed.ok, before.ok);
    switch (c.act) {
      case EAct::Quantity:
        EXPECT_EQ(again.quantity, "20");
        EXPECT_NE(again.price, before.price);
        break;
      case EAct::CustNo: EXPECT_EQ(again.custNo, "ANNA-FIT-4"); break;
      default:
        EXPECT_FALSE(again.open);
        EXPECT_EQ(a.Unit("ErrCode"), "1");
        break;
    }
  }
  SetOrderDialogShownHook({});
}
