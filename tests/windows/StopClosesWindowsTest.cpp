// A stop of the server closes every native window as its Cancel would
// (platform::CloseWindowsForStop, which the stop runs), whatever is open:
// the grid window, the order dialog over it, the grid's legend, picture and
// warning windows, the order dialog's memo, favourites question and
// configurator window. Offscreen, through the windows' own hooks; the request
// that opened the window gets its Cancel answer at once.
#include <cstdlib>
#include <filesystem>

#include "platform/Application.h"
#include "platform/Atoms.h"
#include "platform/Registry.h"
#include "support/BrowserCall.h"
#include "tests/windows/OrderWindowFixture.h"
#include "windows/gridui/GridWindowFactory.h"
#include "windows/order/OrderDialogService.h"
#include "windows/order/OrderWindows.h"
#include "windows/orderui/OrderUi.h"

using namespace xqel::windows;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

class StopClosesWindows : public xqel::test::RealOrderDialogFixture {
 protected:
  // The grid window of a final selection (UserMode 0) with its order dialog.
  std::unique_ptr<TxQELApplicationConnection> Grid(std::function<void(IGridWindowDriver&)> drive) {
    SetGridWindowShownHook(std::move(drive));
    auto a = std::make_unique<TxQELApplicationConnection>();
    Call("xQELLIBUIGridV1", Request({{"UserMode", "0"}, {"ShowDialog", "-1"}, {"WithOrderDialog", "1"}}), *a);
    return a;
  }
  std::unique_ptr<TxQELApplicationConnection> Dialog(const Units& units, std::function<void(IOrderDialogDriver&)> drive) {
    SetOrderDialogShownHook(std::move(drive));
    Units all = {{"ShowDialog", "-1"}, {"PartNo", "1530101"}, {"Type", "RZ-8-25-A"}, {"WithQuantity", "-1"},
                 {"Quantity", "1"}, {"WithRemarks", "-1"}, {"Translated13", "Configure"}};
    all.insert(all.end(), units.begin(), units.end());
    auto a = std::make_unique<TxQELApplicationConnection>();
    Call("xQELLIBUIOrderDialogV1", Request(all), *a);
    return a;
  }
  // The grid's Cancel: only ErrCode "1", and the window's state kept.
  static void ExpectGridCancelled(const TxQELApplicationConnection& a) {
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ErrCode"), "1");
    EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("Designation_Text"));
    EXPECT_NE(xqel::platform::Registry().ReadInteger(GridWindowRegistryKey(), PanelHeightValueName("PanelTop", "0"), -1),
              -1);
  }
};

}  // namespace

// The grid window alone, and with the order dialog of its order run over it:
// both close, the run orders nothing more, the page gets the Cancel answer.
TEST_F(StopClosesWindows, TheGridWindowAndTheOrderDialogOverIt) {
  ExpectGridCancelled(*Grid([](IGridWindowDriver&) { xqel::platform::CloseWindowsForStop(); }));

  xqel::platform::Registry().DeleteValue(GridWindowRegistryKey(), PanelHeightValueName("PanelTop", "0"));
  int dialogs = 0;
  SetOrderDialogShownHook([&](IOrderDialogDriver&) {
    ++dialogs;
    xqel::platform::CloseWindowsForStop();
  });
  std::size_t finalRows = 9;
  auto a = Grid([&](IGridWindowDriver& w) {
    auto& m = w.Model();
    m.UnselectAll();
    w.SelectRows({*m.FindRow("F1", "1530101"), *m.FindRow("F1", "1530102"), *m.FindRow("F1", "1530103")});
    w.ClickOrder();
    finalRows = m.Final().RecordCount();
  });
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(finalRows, 0u);
  ExpectGridCancelled(*a);
}

// The grid's small windows: each closes, and the grid with it.
TEST_F(StopClosesWindows, TheGridsLegendPictureAndWarningWindows) {
  static const char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
      "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87"
      "\x01\x80\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  inst_.WriteFile("www/data/PIC/4711.png", std::string(kPng, sizeof kPng - 1));
  const struct {
    const char* action;
    const char* kind;
  } cases[] = {{"Legend", "legend"}, {"Photo", "image"}, {"Compare", "warning"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    std::vector<std::string> opened;
    SetSmallWindowShownHook([&](const std::string& kind, void*) {
      opened.push_back(kind);
      xqel::platform::CloseWindowsForStop();
    });
    auto a = Grid([&](IGridWindowDriver& w) {
      auto& m = w.Model();
      m.UnselectAll();
      w.SelectRows({*m.FindRow("F1", "1530101")});
      w.RunAction(c.action);
    });
    EXPECT_EQ(opened, std::vector<std::string>{c.kind});
    ExpectGridCancelled(*a);
  }
}

// The order dialog alone, and with its memo editor or its configurator window
// open: all close, and the dialog answers as its Cancel (ErrCode "0" only).
TEST_F(StopClosesWindows, TheOrderDialogItsMemoAndItsConfigurator) {
  BrowserNamesTheCatalogue();
  const struct {
    const char* name;
    std::function<void(IOrderDialogDriver&)> open;
    const char* kind;
  } cases[] = {
      {"the dialog", [](IOrderDialogDriver&) { xqel::platform::CloseWindowsForStop(); }, ""},
      {"its memo", [](IOrderDialogDriver& d) { d.OpenRemarksEditor(); }, "memo"},
      {"its configurator", [](IOrderDialogDriver& d) { d.ClickConfigure(); }, "configurator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> opened;
    SetSmallWindowShownHook([&](const std::string& kind, void*) {
      opened.push_back(kind);
      xqel::platform::CloseWindowsForStop();
    });
    auto a = Dialog({{"IsConfigurable", "-1"}, {"DirectSearchOn", "-1"}}, c.open);
    EXPECT_FALSE(a->Get_ErrHas()) << a->Get_Err().Text;
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ErrCode"), "0");
    EXPECT_FALSE(a->XML_Read_ApplicationUnitExists("PartNo"));
    EXPECT_EQ(opened, *c.kind ? std::vector<std::string>{c.kind} : std::vector<std::string>{});
  }
}

// The favourites question answers Cancel.
TEST_F(StopClosesWindows, TheFavouritesQuestion) {
  std::vector<std::string> opened;
  SetSmallWindowShownHook([&](const std::string& kind, void*) {
    opened.push_back(kind);
    xqel::platform::CloseWindowsForStop();
  });
  TFavouriteQuestion q;
  q.Ok = "OK";
  q.Cancel = "Cancel";
  q.Caption = "Favourite exists";
  q.Question = "Overwrite?";
  q.Kind = 2;
  bool answer = true;
  xqel::platform::CallOnMainThread([&] { answer = ConfirmOverwrite(q); });
  EXPECT_FALSE(answer);
  EXPECT_EQ(opened, std::vector<std::string>{"favourites-question"});
}
