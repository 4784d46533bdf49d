// The order dialog, its small windows and the configurator as Qt windows,
// offscreen, driven through their hooks; the order dialog once under a
// virtual X display for a screenshot.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTableView>
#include <algorithm>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "catalog/features/Register.h"
#include "framework/DatabaseBusy.h"
#include "platform/Atoms.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "support/BrowserCall.h"
#include "tests/windows/OrderWindowFixture.h"
#include "tests/windows/QtKeys.h"
#include "windows/gridui/GridWindowFactory.h"
#include "platform/Registry.h"
#include "windows/order/Configurator.h"
#include "windows/order/OrderDialogService.h"
#include "windows/order/OrderWindows.h"
#include "windows/orderui/OrderUi.h"

using xqel::test::Control;
using xqel::test::FocusName;
using xqel::test::SendKey;
using xqel::test::SendStroke;
using namespace xqel::windows;

namespace {

class OrderWindow : public xqel::test::RealOrderDialogFixture {
 protected:
  // The order dialog for one part, driven by drive; the answer.
  std::unique_ptr<TxQELApplicationConnection> Dialog(const std::vector<std::pair<std::string, std::string>>& units,
                                                     std::function<void(IOrderDialogDriver&)> drive) {
    SetOrderDialogShownHook(std::move(drive));
    std::vector<std::pair<std::string, std::string>> all = {
        {"ShowDialog", "-1"}, {"PartNo", "1530101"}, {"Type", "RZ-8-25-A"}, {"Designation", "Round cylinder"},
        {"WithQuantity", "-1"}, {"Quantity", "1"}, {"WithRemarks", "-1"}, {"Translated1", "Part no."},
        {"Translated3", "Invalid value"}, {"Translated9", "(none)"}, {"Translated10", "My identifier"},
        {"Translated13", "Configure"}};
    for (const auto& unit : units) {
      auto same = std::find_if(all.begin(), all.end(), [&](const auto& u) { return u.first == unit.first; });
      if (same != all.end())
        same->second = unit.second;
      else
        all.push_back(unit);
    }
    auto a = std::make_unique<TxQELApplicationConnection>();
    Call("xQELLIBUIOrderDialogV1", Request(all), *a);
    return a;
  }
};

}  // namespace

TEST_F(OrderWindow, TheGridOrdersEachPartThroughTheShownDialog) {
  std::vector<std::string> dialogParts;
  int dialogs = 0;
  SetOrderDialogShownHook([&](IOrderDialogDriver& d) {
    dialogParts.push_back(d.Text("PartNo"));
    if (++dialogs == 1) {
      d.TypeQuantity("3");
      d.ClickOk();
    } else {
      d.ClickCancel();
    }
  });
  std::size_t finalRows = 0;
  std::string quantity;
  std::vector<std::string> stillSelected;
  SetGridWindowShownHook([&](IGridWindowDriver& w) {
    auto& m = w.Model();
    m.UnselectAll();
    w.SelectRows({*m.FindRow("F1", "1530101"), *m.FindRow("F1", "1530102"), *m.FindRow("F1", "1530103")});
    w.ClickOrder();
    finalRows = m.Final().RecordCount();
    if (finalRows) quantity = w.FinalCellText(0, "F21");
    stillSelected = m.SelectedPartNos();
    w.ClickCancel();
  });
  TxQELApplicationConnection a;
  Call("xQELLIBUIGridV1", Request({{"UserMode", "0"}, {"ShowDialog", "-1"}, {"WithOrderDialog", "1"}}), a);
  EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(dialogParts, (std::vector<std::string>{"1530101", "1530102"}));
  EXPECT_EQ(finalRows, 1u);
  EXPECT_EQ(quantity, "3");
  EXPECT_EQ(stillSelected, (std::vector<std::string>{"1530102", "1530103"}));
}

TEST_F(OrderWindow, RowsMemoAndTheCheckOnOk) {
  std::vector<std::string> opened;
  SetSmallWindowShownHook([&](const std::string& kind, void* w) {
    opened.push_back(kind);
    CloseSmallWindow(w, false);
  });
  bool packingShown = false, newShopShown = true, remarksShown = false;
  std::string caption, id, remarks;
  auto a = Dialog({{"Remarks", "keep me"}}, [&](IOrderDialogDriver& d) {
    packingShown = d.RowVisible(EOrderRow::PackingUnit);
    newShopShown = d.RowVisible(EOrderRow::NewShop1);
    remarksShown = d.RowVisible(EOrderRow::Remarks);
    caption = d.Text("Caption");
    id = d.Text("ID");
    d.OpenRemarksEditor();  // cancelled: the remarks stay
    remarks = d.Text("Remarks");
    d.TypeQuantity("0");
    d.ClickOk();  // refused: not a quantity from 1 to 1000
    d.TypeQuantity("2");
    d.ClickOk();
  });
  EXPECT_FALSE(a->Get_ErrHas()) << a->Get_Err().Text;
  EXPECT_TRUE(packingShown);
  EXPECT_FALSE(newShopShown);
  EXPECT_TRUE(remarksShown);
  EXPECT_EQ(caption, "Bestellen");
  EXPECT_EQ(id, "RZ-8-25-A");
  EXPECT_EQ(opened, (std::vector<std::string>{"memo"}));
  EXPECT_EQ(remarks, "keep me");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ErrCode"), "1");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("Quantity"), "2");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("Remarks"), "keep me");
  // Cancel answers only ErrCode "0".
  auto c = Dialog({}, [](IOrderDialogDriver& d) { d.ClickCancel(); });
  EXPECT_EQ(c->XML_Read_ApplicationUnitWStr("ErrCode"), "0");
  EXPECT_FALSE(c->XML_Read_ApplicationUnitExists("PartNo"));
}

// An Escape whose release never came repeats into the next window shown: the
// dialog stays for the user to answer; only the user's own press cancels it.
// The server stamps a repeat's release and press alike, and Qt does not always
// mark such a press as a repeat.
TEST_F(OrderWindow, OnlyTheUsersOwnEscapePressCancelsTheDialog) {
  // Sends an Escape event to every shown dialog; the number of dialogs it reached.
  auto escape = [](QEvent::Type type, bool repeated, quint64 time) {
    int reached = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || !qobject_cast<QDialog*>(w)) continue;
      QKeyEvent e(type, Qt::Key_Escape, Qt::NoModifier, QString(), repeated);
      e.setTimestamp(time);
      QApplication::sendEvent(w->focusWidget() ? w->focusWidget() : w, &e);
      ++reached;
    }
    return reached;
  };
  int shown = 0;
  auto kept = Dialog({}, [&](IOrderDialogDriver& d) {
    escape(QEvent::KeyPress, true, 0);
    escape(QEvent::KeyRelease, false, 5000);
    escape(QEvent::KeyPress, false, 5000);  // a repeat Qt did not mark
    shown = escape(QEvent::KeyPress, true, 0);
    d.ClickOk();
  });
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(kept->XML_Read_ApplicationUnitWStr("ErrCode"), "1");
  for (quint64 time : {quint64{0}, quint64{5040}}) {
    auto cancelled = Dialog({}, [&](IOrderDialogDriver&) { escape(QEvent::KeyPress, false, time); });
    EXPECT_EQ(cancelled->XML_Read_ApplicationUnitWStr("ErrCode"), "0") << "a press at " << time;
  }
}

TEST_F(OrderWindow, FavouritesQuestionAnswersOkOrCancel) {
  std::vector<std::string> kinds;
  bool ok = true;
  SetSmallWindowShownHook([&](const std::string& kind, void* w) {
    kinds.push_back(kind);
    CloseSmallWindow(w, ok);
  });
  TFavouriteQuestion q;
  q.Ok = "OK";
  q.Cancel = "Cancel";
  q.Caption = "Favourite exists";
  q.Question = "Overwrite?";
  q.Kind = 2;
  q.Values = {"", "Old:", "New:", "My identifier", "A", "B", "Part no.", "1530101", "1530101", "ID 1",
              std::string(300, 'X'), "RZ", "ID 2", "", ""};
  bool first = false, second = true;
  xqel::platform::CallOnMainThread([&] {
    first = ConfirmOverwrite(q);
    ok = false;
    second = ConfirmOverwrite(q);
  });
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(kinds, (std::vector<std::string>{"favourites-question", "favourites-question"}));
}

TEST_F(OrderWindow, ConfigureButtonRunsTheConfiguratorAndTakesItsPart) {
  std::vector<std::string> browserCalls;
  BrowserNamesTheCatalogue(&browserCalls);
  // The page answers with the configured part.
  SetSmallWindowShownHook([&](const std::string& kind, void* w) {
    if (kind != "configurator") return CloseSmallWindow(w, false);
    auto atom = xqel::platform::AddLongAtom("1530103!#@-#@-|RZ&amp;CFG!#@-#@-|C2");
    xqel::platform::BroadcastMessage(xqel::platform::RegisterWindowMessage("WM_ConfFormHandle"), 0,
                                     static_cast<std::int64_t>(atom));
  });
  std::string partAfter, idAfter;
  bool configureShown = false;
  auto a = Dialog({{"IsConfigurable", "-1"}, {"DirectSearchOn", "-1"}}, [&](IOrderDialogDriver& d) {
    configureShown = d.Model().Buttons() == std::vector<std::string>{"Ok", "Configure", "Cancel"};
    d.ClickConfigure();
    partAfter = d.Text("PartNo");
    idAfter = d.Text("ID");
    d.ClickOk();
  });
  EXPECT_FALSE(a->Get_ErrHas()) << a->Get_Err().Text;
  EXPECT_TRUE(configureShown);
  EXPECT_EQ(partAfter, "1530103");
  EXPECT_EQ(idAfter, "RZ&CFG\nC2");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PartNo"), "1530103");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ID1"), "RZ&CFG");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ID2"), "C2");
  // The view is asked for and let go again.
  ASSERT_EQ(browserCalls.size(), 2u);
  EXPECT_EQ(browserCalls[1], "7:11");
}

// A web view that cannot start ends no process and opens no window: the
// dialog keeps its part and the user is told why. As root with the sandbox on
// the web view really refuses to start; without its helper program it aborts.
TEST_F(OrderWindow, AWebViewThatCannotStartShowsNoConfigurator) {
  struct Case {
    const char* what;
    const char* variable;
    const char* value;
    bool asRootOnly;
  } cases[] = {
      {"the sandbox refused as root", "QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", true},
      {"no helper program", "QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess", false},
  };
  BrowserNamesTheCatalogue();
  const bool webViewAtStart = ConfiguratorHasWebView();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asRootOnly && ::geteuid() != 0) continue;
    const char* was = std::getenv(c.variable);
    const std::string before = was ? was : "";
    ::setenv(c.variable, c.value, 1);
    std::vector<std::string> windows, messages;
    SetSmallWindowShownHook([&](const std::string& kind, void* w) {
      windows.push_back(kind);
      CloseSmallWindow(w, false);
    });
    // The message is watched, not shown (no one would close its box under a display).
    const char* dialogs = std::getenv("XQEL_NO_DIALOGS");
    const std::string dialogsBefore = dialogs ? dialogs : "";
    ::setenv("XQEL_NO_DIALOGS", "1", 1);
    xqel::platform::SetMessageObserver([&](const std::string&, const std::string& text) { messages.push_back(text); });
    bool hasWebView = true;
    std::string partAfter;
    auto a = Dialog({{"IsConfigurable", "-1"}, {"DirectSearchOn", "-1"}}, [&](IOrderDialogDriver& d) {
      hasWebView = ConfiguratorHasWebView();
      d.ClickConfigure();
      partAfter = d.Text("PartNo");
      d.ClickOk();
    });
    xqel::platform::SetMessageObserver({});
    dialogs ? ::setenv("XQEL_NO_DIALOGS", dialogsBefore.c_str(), 1) : ::unsetenv("XQEL_NO_DIALOGS");
    was ? ::setenv(c.variable, before.c_str(), 1) : ::unsetenv(c.variable);
    EXPECT_FALSE(hasWebView);
    EXPECT_TRUE(windows.empty());
    // The session's language (DE) says it.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Der Konfigurator kann nicht angezeigt werden: Hier startet keine Webansicht. Das Teil "
                           "bleibt, wie es war.");
    EXPECT_EQ(partAfter, "1530101");
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PartNo"), "1530101");
  }

  // The environment as it was: the web view starts again (where it is built in).
  EXPECT_EQ(ConfiguratorHasWebView(), webViewAtStart);
}

// The configurator window reopens where it was closed when that fits the
// screen it opens on; a place stored on another screen (1280 x 800, run under
// a virtual display of 1024 x 768 too) or larger than this one moves and
// shrinks into the screen's work area, with its Cancel button on the screen,
// and is stored so.
TEST_F(OrderWindow, TheConfiguratorWindowOpensWithinTheScreen) {
  // The window holds the configurator's web view; where none starts, no
  // window opens (the placement rule's own cases run without one).
  if (!ConfiguratorHasWebView()) GTEST_SKIP() << "no web view starts here";
  const QRect area = QApplication::primaryScreen()->availableGeometry();
  const std::string key = ConfiguratorRegistryKey("xQELLIBOrderDialogForm");
  struct Case {
    const char* what;
    QRect stored;
  } cases[] = {
      {"stored on 1280 x 800", {157, 100, 965, 600}},
      {"beyond the right and bottom edges", {area.right() - 300, area.bottom() - 200, 965, 600}},
      {"larger than the screen", {area.x() - 50, area.y() - 50, area.width() + 400, area.height() + 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xqel::platform::Registry reg;
    reg.WriteInteger(key, "QEL3ConfForm_FormRectLeft", c.stored.x());
    reg.WriteInteger(key, "QEL3ConfForm_FormRectTop", c.stored.y());
    reg.WriteInteger(key, "QEL3ConfForm_FormRectWidth", c.stored.width());
    reg.WriteInteger(key, "QEL3ConfForm_FormRectHeight", c.stored.height());
    QRect frame, place, cancel;
    SetSmallWindowShownHook([&](const std::string& kind, void* w) {
      auto* window = static_cast<QWidget*>(w);
      if (kind == "configurator") {
        frame = window->frameGeometry();
        place = window->geometry();
        // Under a display the screen as the user sees it.
        const char* dir = std::getenv("XQEL_SCREENSHOT_DIR");
        if (dir && std::getenv("DISPLAY") && c.stored.x() == 157) {
          std::filesystem::create_directories(dir);
          // The window drawn at its place on the screen.
          const QSize screen = QApplication::primaryScreen()->size();
          QPixmap shot(screen);
          shot.fill(Qt::darkGray);
          QPainter(&shot).drawPixmap(place.topLeft(), window->grab());
          shot.save(QString::fromStdString(std::string(dir) + "/configurator-" + std::to_string(screen.width()) + "x" +
                                           std::to_string(screen.height()) + ".png"));
        }
        if (auto* button = window->findChild<QWidget*>("BtnCancel"))
          cancel = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
      }
      CloseSmallWindow(w, false);
    });
    TConfiguratorRequest r;
    r.CallerKey = "xQELLIBOrderDialogForm";
    r.CancelCaption = "Abbrechen";
    r.Caption = "Konfigurieren";
    r.BaseUrl = "http://127.0.0.1:9/xQEL/xQEL.asp";
    TConfiguratorResult result;
    EXPECT_FALSE(RunConfiguratorWindow(r, result));
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_TRUE(area.contains(cancel)) << cancel.x() << "," << cancel.y();
    // What fits stays as it was (the place stored is the window's, inside
    // its frame); otherwise the window keeps as much of its size as the
    // screen holds.
    const QRect storedFrame = c.stored.adjusted(frame.left() - place.left(), frame.top() - place.top(),
                                                frame.right() - place.right(), frame.bottom() - place.bottom());
    if (area.contains(storedFrame)) {
      EXPECT_EQ(place, c.stored);
    } else {
      EXPECT_EQ(frame.width(), std::min(storedFrame.width(), area.width()));
      EXPECT_EQ(frame.height(), std::min(storedFrame.height(), area.height()));
    }
    const QRect kept(static_cast<int>(reg.ReadInteger(key, "QEL3ConfForm_FormRectLeft", -1)),
                     static_cast<int>(reg.ReadInteger(key, "QEL3ConfForm_FormRectTop", -1)),
                     static_cast<int>(reg.ReadInteger(key, "QEL3ConfForm_FormRectWidth", -1)),
                     static_cast<int>(reg.ReadInteger(key, "QEL3ConfForm_FormRectHeight", -1)));
    EXPECT_TRUE(area.contains(kept));
  }
  SetSmallWindowShownHook({});
}

// Enter released in an entry moves on (to the customer number, the new
// basket's name, OK); Enter on OK confirms; Tab runs through every control
// and out of the remarks.
TEST_F(OrderWindow, EnterMovesThroughTheEntriesAndConfirmsOnOk) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> units;
    bool newBasket;
    std::vector<std::string> path;  // the focus at the start and after each Enter
  } cases[] = {
      {"quantity", {}, false, {"MemoQuantity", "BtnOk"}},
      {"customer number", {{"WithCustNo", "1"}}, false, {"MemoQuantity", "CustNoBox", "BtnOk"}},
      {"new basket", {{"WithCustNo", "1"}, {"WithNewShop", "-1"}}, true,
       {"MemoQuantity", "CustNoBox", "MemoNewShop2", "BtnOk"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> path;
    auto a = Dialog(c.units, [&](IOrderDialogDriver& d) {
      if (c.newBasket) {
        d.TickNewShop(true);
        d.TypeNewShopName("Workshop");
        Control<QWidget>("MemoQuantity")->setFocus();
      }
      d.TypeQuantity("3");
      path.push_back(FocusName());
      for (std::size_t i = 1; i < c.path.size(); ++i) {
        SendStroke(i == 1 ? Qt::Key_Enter : Qt::Key_Return, i == 1 ? Qt::KeypadModifier : Qt::NoModifier);
        path.push_back(FocusName());
      }
      SendKey(QEvent::KeyPress, Qt::Key_Return);  // on OK: confirms
    });
    EXPECT_EQ(path, c.path) << c.what;
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ErrCode"), "1") << c.what;
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("Quantity"), "3") << c.what;
  }

  // Tab from the quantity through the remarks, its button and the buttons
  // back round; an Enter whose press this window did not see moves nothing.
  std::vector<std::string> tabs;
  std::string afterForeignRelease;
  auto a = Dialog({}, [&](IOrderDialogDriver& d) {
    for (int i = 0; i < 5; ++i) {
      SendStroke(Qt::Key_Tab);
      tabs.push_back(FocusName());
    }
    SendKey(QEvent::KeyRelease, Qt::Key_Return);
    afterForeignRelease = FocusName();
    d.ClickCancel();
  });
  EXPECT_EQ(tabs, (std::vector<std::string>{"MemoRemarks", "BtnRemarks", "BtnOk", "BtnCancel", "MemoQuantity"}));
  EXPECT_EQ(afterForeignRelease, "MemoQuantity");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ErrCode"), "0");
}

// Enter (the keypad's too) on a focused button clicks it: the remarks' "..."
// opens the editor, Cancel cancels, OK confirms; a key held down clicks nothing.
TEST_F(OrderWindow, EnterOnAFocusedButtonClicksIt) {
  struct Case {
    const char* button;
    int key;
    Qt::KeyboardModifiers mods;
    bool repeat;
    std::vector<std::string> windows;  // the small windows it opened
    const char* errCode;
  } cases[] = {
      {"BtnRemarks", Qt::Key_Return, Qt::NoModifier, false, {"memo"}, "0"},
      {"BtnRemarks", Qt::Key_Enter, Qt::KeypadModifier, false, {"memo"}, "0"},
      {"BtnRemarks", Qt::Key_Return, Qt::NoModifier, true, {}, "0"},
      {"BtnCancel", Qt::Key_Return, Qt::NoModifier, false, {}, "0"},
      {"BtnOk", Qt::Key_Enter, Qt::KeypadModifier, false, {}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.repeat ? " held down" : "") + (c.mods ? " (keypad)" : ""));
    std::vector<std::string> opened;
    SetSmallWindowShownHook([&](const std::string& kind, void* w) {
      opened.push_back(kind);
      CloseSmallWindow(w, false);
    });
    auto a = Dialog({}, [&](IOrderDialogDriver& d) {
      QWidget* button = Control<QWidget>(c.button);
      ASSERT_TRUE(button);
      button->setFocus();
      SendKey(QEvent::KeyPress, c.key, c.mods, button, c.repeat);
      SendKey(QEvent::KeyRelease, c.key, c.mods, button, c.repeat);
      // Still open (the remarks' editor came and went): cancel it.
      if (xqel::test::FrontWindow() && xqel::test::FrontWindow()->objectName() == "TxQELLIBUIOrderDialogV1Form")
        d.ClickCancel();
    });
    EXPECT_EQ(opened, c.windows);
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ErrCode"), c.errCode);
  }
}

// The grid by keys alone: a key down moves the current row and its
// selection, Enter opens the order dialog for that part, Enter in the
// quantity field moves to OK, Enter on OK adds the part. The release of that
// last press reaches the grid again and orders nothing more.
TEST_F(OrderWindow, EnterInTheGridThenInTheQuantityThenOnOkAddsThePart) {
  int dialogs = 0;
  std::string dialogPart, focusAtStart, focusAfterEnter;
  SetOrderDialogShownHook([&](IOrderDialogDriver& d) {
    ++dialogs;
    dialogPart = d.Text("PartNo");
    focusAtStart = FocusName();
    d.TypeQuantity("2");
    SendStroke(Qt::Key_Return);
    focusAfterEnter = FocusName();
    SendKey(QEvent::KeyPress, Qt::Key_Return);
  });
  std::string headerPart, focusAfterRun;
  SetGridWindowShownHook([&](IGridWindowDriver& w) {
    auto* grid = Control<QTableView>("DBGrid");
    ASSERT_TRUE(grid);
    grid->setFocus();
    SendStroke(Qt::Key_Down, Qt::NoModifier, grid);
    headerPart = w.Model().Value(w.Model().Current(), "F1");
    SendStroke(Qt::Key_Return, Qt::NoModifier, grid);
    focusAfterRun = FocusName();
    SendKey(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, grid);
    w.ClickOk();
  });
  TxQELApplicationConnection a;
  Call("xQELLIBUIGridV1", Request({{"UserMode", "0"}, {"ShowDialog", "-1"}, {"WithOrderDialog", "1"}}), a);
  EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(dialogPart, headerPart);
  EXPECT_EQ(focusAtStart, "MemoQuantity");
  EXPECT_EQ(focusAfterEnter, "BtnOk");
  EXPECT_EQ(focusAfterRun, "DBGrid");  // the keys go on in the grid
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ErrCode"), "0");
  auto rows = a.XML_Read_ApplicationDOMNodes("xQELDataset[@Name='FinalDataSet']/DATAPACKET/ROWDATA/ROW");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Attr("PARTNO"), headerPart);
  EXPECT_EQ(rows[0].Attr("QUANTITY"), "2");
}

// The catalogue replaced by a text file under an open grid: Enter on a part
// shows no dialog of bare keys and orders nothing; the user is told in words,
// in the session's language, that the catalogue file cannot be read. A grid
// window asked for then opens no window and answers the same words.
TEST_F(OrderWindow, ACatalogueThatCannotBeReadOrdersNothingAndSaysSo) {
  const std::string catalogue = Catalog().DatabaseFile();
  // To the program a catalogue is read-only: its damage is reported, never written over.
  xqel::AliasSet("QEL3Run", catalogue, true);
  const char* dialogs = std::getenv("XQEL_NO_DIALOGS");
  const std::string dialogsBefore = dialogs ? dialogs : "";
  ::setenv("XQEL_NO_DIALOGS", "1", 1);
  std::vector<std::string> messages;
  xqel::platform::SetMessageObserver([&](const std::string&, const std::string& text) { messages.push_back(text); });
  int dialogsShown = 0;
  SetOrderDialogShownHook([&](IOrderDialogDriver& d) {
    ++dialogsShown;
    d.ClickOk();
  });
  int gridsShown = 0;
  std::size_t finalRows = 99;
  SetGridWindowShownHook([&](IGridWindowDriver& w) {
    if (++gridsShown > 1) return w.ClickCancel();
    // Another program puts a text file in the catalogue's place.
    const std::string text = catalogue + ".new";
    std::ofstream(text) << "no database at all\n";
    std::filesystem::rename(text, catalogue);
    auto* grid = Control<QTableView>("DBGrid");
    ASSERT_TRUE(grid);
    grid->setFocus();
    SendStroke(Qt::Key_Return, Qt::NoModifier, grid);
    finalRows = w.Model().Final().RecordCount();
    w.ClickCancel();
  });
  TxQELApplicationConnection a;
  Call("xQELLIBUIGridV1", Request({{"UserMode", "0"}, {"ShowDialog", "-1"}, {"WithOrderDialog", "1"}}), a);
  TxQELApplicationConnection again;
  Call("xQELLIBUIGridV1", Request({{"UserMode", "0"}, {"ShowDialog", "-1"}, {"WithOrderDialog", "1"}}), again);
  xqel::platform::SetMessageObserver({});
  dialogs ? ::setenv("XQEL_NO_DIALOGS", dialogsBefore.c_str(), 1) : ::unsetenv("XQEL_NO_DIALOGS");

  const std::string words = xqel::DatabaseUnreadableMessage("DE", catalogue);
  EXPECT_NE(words.find("QEL3Run.sqlite"), std::string::npos) << words;
  EXPECT_EQ(words.find('~'), std::string::npos) << words;
  EXPECT_EQ(dialogsShown, 0);
  EXPECT_EQ(messages, (std::vector<std::string>{words}));
  EXPECT_EQ(finalRows, 0u);
  EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(gridsShown, 1);
  EXPECT_TRUE(again.Get_ErrHas());
  EXPECT_EQ(again.Get_Err().Code, xqel::kErrDatabaseUnreadable);
  EXPECT_EQ(again.Get_Err().Text, words);
}

// Run under a virtual X display (see tests/windows/CMakeLists.txt).
TEST(OrderDialogDisplay, ScreenshotOfTheOrderDialog) {
  const char* dir = std::getenv("XQEL_SCREENSHOT_DIR");
  if (!dir || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display and XQEL_SCREENSHOT_DIR (run under xvfb-run)";
  class Shot : public OrderWindow {
   public:
    void TestBody() override {}
    void Run(const std::string& path, bool& saved, std::string& part) {
      SetUp();
      Dialog({{"WithCustNo", "1"}, {"WithPrices", "1"}, {"WithNewShop", "-1"}}, [&](IOrderDialogDriver& d) {
        part = d.Text("PartNo");
        saved = d.SaveScreenshot(path);
        d.ClickCancel();
      });
      TearDown();
    }
  } shot;
  xqel::platform::EnsureApplication();
  std::filesystem::create_directories(dir);
  std::string path = std::string(dir) + "/order-dialog.png";
  bool saved = false;
  std::string part;
  shot.Run(path, saved, part);
  EXPECT_TRUE(saved);
  EXPECT_GT(std::filesystem::file_size(path), 3000u);
  EXPECT_EQ(part, "1530101");
}

// The shown dialog over the sample's parts takes a stroke only as the basket
// does: a part with a list of strokes (NZP-32) only those, a part with a step
// (NZT-80, 10 to 800 in fives; KZ-25, 5 to 100 in ones) only strokes within
// its limits and on the step. A stroke refused keeps the dialog open with the
// message; one taken gives the catalogue's code.
TEST_F(OrderWindow, TheDialogOrdersOnlyTheCataloguesStrokes) {
  RegisterCatalogFeatureServices();
  std::vector<std::string> messages;
  xqel::platform::SetMessageObserver([&](const std::string&, const std::string& text) { messages.push_back(text); });
  struct Case {
    const char* part;
    const char* type;
    const char* stroke;
    const char* id1;  // empty: refused
  } cases[] = {
      {"1550101", "NZP-32-100-A", "50", "NZP-32-50-A"},      {"1550101", "NZP-32-100-A", "90", ""},
      {"1550101", "NZP-32-100-A", "57", ""},                 {"1550101", "NZP-32-100-A", "0", ""},
      {"1550202", "NZT-80-320-PPV", "320", "NZT-80-320-PPV"}, {"1550202", "NZT-80-320-PPV", "57", ""},
      {"1550202", "NZT-80-320-PPV", "805", ""},              {"1550202", "NZT-80-320-PPV", "0", ""},
      {"1540102", "KZ-25-20-A", "50", "KZ-25-50-A"},         {"1540102", "KZ-25-20-A", "101", ""},
      {"1540102", "KZ-25-20-A", "0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " " + c.stroke);
    messages.clear();
    std::string caption;
    bool refused = false;
    auto a = Dialog({{"PartNo", c.part}, {"Type", c.type}}, [&](IOrderDialogDriver& d) {
      caption = d.Model().RowCaption(EOrderRow::XItem);
      d.TypeXItem(c.stroke);
      QWidget* window = xqel::test::FrontWindow();
      d.ClickOk();
      refused = window && window->isVisible();
      if (refused) d.ClickCancel();
    });
    const bool taken = *c.id1 != 0;
    EXPECT_EQ(refused, !taken);
    if (taken) {
      EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ID1"), c.id1);
      EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("XItem"), c.stroke);
    } else {
      EXPECT_EQ(messages, (std::vector<std::string>{"Invalid value"}));
      EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ErrCode"), "0");
    }
    if (std::string(c.part) == "1550101") {
      EXPECT_NE(caption.find("25; 50; 80"), std::string::npos) << caption;
    }
  }
  xqel::platform::SetMessageObserver({});
  // Without the window the list part answers its first stroke, never 0.
  auto quiet = Dialog({{"ShowDialog", "0"}, {"PartNo", "1550101"}, {"Type", "NZP-32-100-A"}}, {});
  EXPECT_EQ(quiet->XML_Read_ApplicationUnitWStr("ID1"), "NZP-32-25-A");
  EXPECT_EQ(quiet->XML_Read_ApplicationUnitWStr("XItem"), "25");
}

// Delete in the remarks opens the editor on the remarks as they are; a
// printable character typed there is put in at the cursor; no control
// character reaches the answer.
TEST_F(OrderWindow, RemarksKeysOpenTheEditorWithOnlyPrintableCharacters) {
  struct Case {
    int key;
    const char* text;
    const char* shown;  // what the editor opens with
  } cases[] = {{Qt::Key_Delete, "\x7f", "keep me"}, {Qt::Key_X, "x", "xkeep me"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    std::vector<std::string> shown;
    SetSmallWindowShownHook([&](const std::string& kind, void* w) {
      auto* memo = static_cast<QWidget*>(w)->findChild<QPlainTextEdit*>();
      shown.push_back(kind + ":" + (memo ? memo->toPlainText().toStdString() : std::string()));
      CloseSmallWindow(w, true);
    });
    auto a = Dialog({{"Remarks", "keep me"}, {"Translated7", "OK"}, {"Translated8", "Cancel"}}, [&](IOrderDialogDriver& d) {
      auto* remarks = Control<QWidget>("MemoRemarks");
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent e(type, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
        QApplication::sendEvent(remarks, &e);
      }
      d.ClickOk();
    });
    EXPECT_EQ(shown, (std::vector<std::string>{std::string("memo:") + c.shown}));
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("Remarks"), c.shown);
  }
}
