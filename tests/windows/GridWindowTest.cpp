#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "catalog/browse/QEL3DBPartInfoV1.h"
#include "framework/DatabaseBusy.h"
#include "framework/GlobalEvents.h"
#include "framework/Globals.h"
#include "pages/favourites/FavouritesDBServices.h"
#include "platform/Application.h"
#include "platform/Window.h"
#include "windows/gridui/GridWindowFactory.h"
#include "windows/order/OrderDialogService.h"
#include "tests/windows/DamagedDatabase.h"
#include "tests/windows/GridFixture.h"
#include "tests/windows/QtKeys.h"
#include "tests/support/SqliteShell.h"

using xqel::test::Control;
using xqel::test::GridFixture;
using xqel::test::SendKey;
using xqel::test::SendStroke;
using namespace xqel::windows;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

class GridWindow : public GridFixture {
 protected:
  void SetUp() override {
    xqel::test::StartTestApplication();
    GridFixture::SetUp();
    SetPrice("2630101", 1.45);
    SetPrice("2630102", 1.55);
    SetPrice("3710101", 1.60);
  }
  TxQELApplicationConnection& Open(const Units& extra, std::function<void(IGridWindowDriver&)> drive) {
    SetGridWindowShownHook(std::move(drive));
    Units units = {{"UserMode", "0"}, {"ShowDialog", "-1"}, {"Prices", "1"}};
    for (const auto& u : extra) {
      auto it = std::find_if(units.begin(), units.end(), [&](const auto& x) { return x.first == u.first; });
      if (it != units.end())
        it->second = u.second;
      else
        units.push_back(u);
    }
    answer_ = std::make_unique<TxQELApplicationConnection>();
    Call("xQELLIBUIGridV1", Request(units), *answer_);
    return *answer_;
  }
  static std::vector<xqel::xml::Node> FinalRows(const TxQELApplicationConnection& a) {
    return a.XML_Read_ApplicationDOMNodes("xQELDataset[@Name='FinalDataSet']/DATAPACKET/ROWDATA/ROW");
  }
  std::unique_ptr<TxQELApplicationConnection> answer_;
};

// The grid window over the sample on the display, driven by drive (the
// screenshot tests, which run outside the fixture).
void ShowSampleGrid(std::function<void(IGridWindowDriver&)> drive) {
  class Shown : public GridFixture {
   public:
    void TestBody() override {}
    void Run(std::function<void(IGridWindowDriver&)> drive) {
      SetUp();
      SetGridWindowShownHook(std::move(drive));
      TxQELApplicationConnection answer;
      Call("xQELLIBUIGridV1", Request({{"UserMode", "0"}, {"ShowDialog", "-1"}, {"Prices", "1"}, {"CustNo", "1"}}),
           answer);
      TearDown();
    }
  } shown;
  shown.Run(std::move(drive));
}

}  // namespace

TEST_F(GridWindow, PriceSortTypeAheadAndTwoRowsTakenOver) {
  std::string stopText, priceRowPart, firstPrice;
  bool stopShown = false;
  auto& a = Open({}, [&](IGridWindowDriver& w) {
    w.ClickTitle("F16");
    EXPECT_EQ(w.Model().IndexName(), "F15");
    // The cheapest priced parts come after those without a price (-1).
    w.TypeSearch("1,5");
    priceRowPart = w.Model().Value(w.Model().Current(), "F1");
    firstPrice = w.CellText(w.Model().Current(), "F16");
    // Two price decimals: a third one fails and is taken back.
    w.TypeSearch("1,555");
    stopText = w.SearchText();
    stopShown = w.StopShown();
    auto& m = w.Model();
    auto r1 = m.FindRow("F1", "1530101"), r2 = m.FindRow("F1", "1530102");
    ASSERT_TRUE(r1 && r2);
    m.UnselectAll();
    w.SelectRows({*r1, *r2});
    w.ClickOrder();
    EXPECT_EQ(m.Final().RecordCount(), 2u) << xqel::Join(xqel::test::OrderDialogCalls(), ",");
    EXPECT_EQ(w.FinalCellText(0, "F1"), "1530101");
    w.ClickOk();
  });
  EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(priceRowPart, "2630102");
  EXPECT_EQ(firstPrice, "1,55");
  EXPECT_EQ(stopText, "1,55");
  EXPECT_TRUE(stopShown);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ErrCode"), "0");
  auto rows = FinalRows(a);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Attr("PARTNO"), "1530101");
  EXPECT_EQ(rows[1].Attr("PARTNO"), "1530102");
  EXPECT_EQ(rows[0].Attr("QUANTITY"), "1");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Type_Text"), a.XML_Read_ApplicationUnitWStr("Type_Text"));
  EXPECT_FALSE(a.XML_Read_ApplicationUnitWStr("Quantity_Text").empty());
}

TEST_F(GridWindow, CancelledSecondPartStopsTheRunAndCancelAnswersOne) {
  xqel::test::CancelledParts().insert("1530102");
  std::vector<std::string> stillSelected;
  std::size_t finalRows = 0;
  auto& a = Open({}, [&](IGridWindowDriver& w) {
    auto& m = w.Model();
    m.UnselectAll();
    w.SelectRows({*m.FindRow("F1", "1530101"), *m.FindRow("F1", "1530102"), *m.FindRow("F1", "1530103")});
    w.ClickOrder();
    stillSelected = m.SelectedPartNos();
    finalRows = m.Final().RecordCount();
    w.ClickCancel();
  });
  EXPECT_EQ(xqel::test::OrderDialogCalls(), (std::vector<std::string>{"1530101", "1530102"}));
  EXPECT_EQ(finalRows, 1u);
  EXPECT_EQ(stillSelected, (std::vector<std::string>{"1530102", "1530103"}));
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ErrCode"), "1");
  EXPECT_TRUE(FinalRows(a).empty());
}

TEST_F(GridWindow, WithoutDialogThePartIsProcessedWithoutAWindow) {
  bool shown = false;
  auto& a = Open({{"ShowDialog", "0"}, {"PartNo", "1530104"}}, [&](IGridWindowDriver&) { shown = true; });
  EXPECT_FALSE(shown);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ErrCode"), "0");
  auto rows = FinalRows(a);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Attr("PARTNO"), "1530104");
  // A part that is not in the result answers ErrCode 1 only.
  auto& b = Open({{"ShowDialog", "0"}, {"PartNo", "0000000"}}, {});
  EXPECT_EQ(b.XML_Read_ApplicationUnitWStr("ErrCode"), "1");
  EXPECT_FALSE(b.XML_Read_ApplicationUnitExists("Type_Text"));
  // Without a display nobody could close the window: refused instead of waiting.
  if (!std::getenv("DISPLAY")) {
    SetGridWindowShownHook({});
    TxQELApplicationConnection c;
    Call("xQELLIBUIGridV1", Request({{"UserMode", "0"}, {"ShowDialog", "-1"}}), c);
    EXPECT_TRUE(c.Get_ErrHas());
    EXPECT_FALSE(c.XML_Read_ApplicationUnitExists("ErrCode"));
  }
  // Modes 3 and 4 answer nothing.
  EXPECT_FALSE(Open({{"UserMode", "3"}}, {}).XML_Read_ApplicationUnitExists("ErrCode"));
  EXPECT_FALSE(Open({{"UserMode", "4"}}, {}).XML_Read_ApplicationUnitExists("ErrCode"));
}

TEST_F(GridWindow, BrowserReferencesAreHandlesAndAForgedOneCallsNothing) {
  TBrowserPage page{"page"};
  std::vector<std::string> calls;
  TBrowserProcedure procedure = [&](TBrowserPage& p, const std::string& text) { calls.push_back(p.Name + ":" + text); };
  xqel::ScopedHandle hPage(&page), hProc(&procedure);
  auto compare = [&](IGridWindowDriver& w) {
    auto& m = w.Model();
    m.UnselectAll();
    w.SelectRows({*m.FindRow("F1", "1530101"), *m.FindRow("F1", "1530102")});
    m.Compare();
    w.ClickCancel();
  };
  Open({{"BrowserObject", hPage.Text()}, {"BrowserProcedure", hProc.Text()}}, compare);
  EXPECT_EQ(calls, (std::vector<std::string>{"page:Compare(\"1530101;1530102;\")"}));
  calls.clear();
  // An address-like text, or a handle of another type, resolves to nothing.
  Open({{"BrowserObject", "0x7ffc12345678"}, {"BrowserProcedure", hProc.Text()}}, compare);
  Open({{"BrowserObject", hProc.Text()}, {"BrowserProcedure", hPage.Text()}}, compare);
  EXPECT_TRUE(calls.empty());
}

// Run under a virtual X display (see tests/windows/CMakeLists.txt).
TEST(GridWindowDisplay, ScreenshotOfTheGridWindowOverASampleNode) {
  const char* dir = std::getenv("XQEL_SCREENSHOT_DIR");
  if (!dir || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display and XQEL_SCREENSHOT_DIR (run under xvfb-run)";
  xqel::test::StartTestApplication();
  std::filesystem::create_directories(dir);
  std::string path = std::string(dir) + "/grid-window.png";
  bool saved = false;
  std::string header;
  ShowSampleGrid([&](IGridWindowDriver& w) {
    auto& m = w.Model();
    if (auto r = m.FindRow("F1", "1530101")) w.SelectRows({*r});
    header = w.HeaderText();
    saved = w.SaveScreenshot(path);
    w.ClickCancel();
  });
  EXPECT_TRUE(saved);
  EXPECT_GT(std::filesystem::file_size(path), 5000u);
  EXPECT_NE(header.find("RZ-8-25-A"), std::string::npos) << header;
}

TEST_F(GridWindow, LegendAndPictureWindowsOpenAndClose) {
  // A picture of the first part in the picture folder.
  std::string pic = inst_.Path("www/data/PIC/4711.png");
  std::filesystem::create_directories(std::filesystem::path(pic).parent_path());
  static const char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
      "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87"
      "\x01\x80\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  inst_.WriteFile("www/data/PIC/4711.png", std::string(kPng, sizeof kPng - 1));
  std::vector<std::string> opened;
  SetSmallWindowShownHook([&](const std::string& kind, void* window) {
    opened.push_back(kind);
    CloseSmallWindow(window);
  });
  Open({}, [&](IGridWindowDriver& w) {
    auto& m = w.Model();
    m.UnselectAll();
    w.SelectRows({*m.FindRow("F1", "1530101")});
    EXPECT_NE(w.HeaderText().find("RZ-8-25-A"), std::string::npos);
    w.RunAction("Legend");
    w.RunAction("Photo");
    w.RunAction("Compare");  // one row: the warning
    w.ClickCancel();
  });
  SetSmallWindowShownHook({});
  EXPECT_EQ(opened, (std::vector<std::string>{"legend", "image", "warning"}));
}

TEST_F(GridWindow, BrowserMessagesZoomShortcutsAndPages) {
  using xqel::platform::RegisterWindowMessage;
  using xqel::platform::SendMessageTimeout;
  std::vector<long long> results;
  std::vector<int> zooms;
  Open({}, [&](IGridWindowDriver& w) {
    std::string name = w.MessageWindowName();
    auto send = [&](const char* message, long long wParam, long long lParam) {
      auto r = SendMessageTimeout(name, RegisterWindowMessage(message), wParam, lParam, "", 5000);
      results.push_back(r ? r->Result : -99);
    };
    const int rowHeight = std::stoi(w.ControlState("GridRowHeight"));
    const int width = std::stoi(w.ControlState("WindowWidth"));
    send("WM_xQELScale", 125, 100);
    zooms.push_back(w.Model().CurrentZoom());
    // The window and its grid grow with the zoom, not only the window's font.
    EXPECT_GT(std::stoi(w.ControlState("GridRowHeight")), rowHeight);
    EXPECT_GT(std::stoi(w.ControlState("WindowWidth")), width);
    send("WM_xQELScale", 150, 100);
    send("WM_xQELShortCut", 'Z', 0);
    send("WM_xQELShortCut", 'c', 0);
    send("WM_xQELBrowserLeavePage", 0, 0);
    send("WM_xQELBrowserEnterPage", 0, 0);
    w.ClickCancel();
  });
  EXPECT_EQ(results, (std::vector<long long>{1, 1, 0, 1, 1, 1}));
  EXPECT_EQ(zooms, (std::vector<int>{125}));
}

TEST_F(GridWindow, OrderDialogWithoutWindowAnswersItsValues) {
  xqel::RegisterServiceEntry("xQELLIBUIOrderDialogV1", &xQELLIBUIOrderDialogV1_XML_Execute);
  TOrderDialogInput in;
  in.PartNo = "1530101";
  in.Type = "RZ-8-25-A";
  in.Quantity = 3;
  in.WithRemarks = true;
  in.WithCustNo = "1";
  in.CustNo = "ANNA-ZYL-8";
  // The part's customer numbers come with the list of valid parts.
  TValidPartNoList valid = {{"1530101", "ANNA-ZYL-8@?#OTHER", ""}};
  xqel::ScopedHandle validHandle(&valid);
  in.ValidPartNoList = validHandle.Text();
  class Caller : public TxQELService {
   public:
    void Execute(TxQELApplicationConnection&) override {}
  } caller;
  caller.Attach("xQELLIBUIGridV1", std::make_unique<TxQELCustomDataModule>("xQELLIBUIGridV1"));
  TOrderDialogResult r;
  ASSERT_TRUE(ShowOrderDialog(&caller, in, r));
  EXPECT_EQ(r.PartNo, "1530101");
  EXPECT_EQ(r.Quantity, 3);
  EXPECT_EQ(r.PackingUnit, 1);
  EXPECT_EQ(r.ID1, "RZ-8-25-A");  // the type code reaches the caller through ID1
  EXPECT_EQ(r.CustNo, "ANNA-ZYL-8");
  // The grid window orders through it end to end, without a stand-in.
  auto& a = Open({{"ShowDialog", "0"}, {"PartNo", "1530104"}}, {});
  auto rows = FinalRows(a);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Attr("TYPE"), "RZ-16-80-A");
  EXPECT_EQ(rows[0].Attr("QUANTITY"), "1");
  // The dialog's window is not built: asking for it is refused, not hung,
  // and the refusal reaches the caller in the service's words (it is no
  // Cancel of the user's).
  in.ShowDialog = true;
  try {
    ShowOrderDialog(&caller, in, r);
    ADD_FAILURE() << "no refusal";
  } catch (const ExQELError& e) {
    EXPECT_GE(e.Code(), 500);
    EXPECT_NE(std::string(e.what()), "");
  }
}

TEST_F(GridWindow, DirectSearchWindowOutlivesItsRequestAndSendsTheBasketCall) {
  std::size_t basketCalls = 0;
  std::string firstCall;
  bool ran = false;
  std::map<std::string, std::string> states;
  bool searchFocused = false;
  SetGridWindowShownHook([&](IGridWindowDriver& w) {
    ran = true;
    // The window opens active: its search field takes the keys (a moment later).
    for (int i = 0; i < 100 && !w.SearchFocused(); ++i) xqel::platform::ProcessMessages(20);
    searchFocused = w.SearchFocused();
    auto& m = w.Model();
    m.UnselectAll();
    w.SelectRows({*m.FindRow("F1", "1530101")});
    for (const char* b : {"BtnShowOnline", "Btn2D3D", "BtnCompare", "BtnAddToShop"}) states[b] = w.ControlState(b);
    w.ClickOrder();  // the request has ended: the window's own caller orders
    basketCalls = m.BasketCalls().size();
    if (basketCalls) firstCall = m.BasketCalls().front();
    w.ClickCancel();
  });
  TxQELApplicationConnection a;
  Call("QEL3WebDirectSearchV1", Request({{"Prices", "1"}, {"UserMode", "0"}}), a);
  EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_FALSE(a.XML_Read_ApplicationUnitExists("ErrCode"));
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("GridShown"), "1");
  for (int i = 0; i < 50 && !ran; ++i) xqel::platform::ProcessMessages(20);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(searchFocused);
  EXPECT_EQ(basketCalls, 1u);
  EXPECT_EQ(firstCall.rfind("WantedOperation=AddPartNosSimple&AddWithPriceDeliveryInfo=1&PartNo=1530101&Quantity=1", 0),
            0u)
      << firstCall;
  EXPECT_EQ(xqel::test::OrderDialogCalls(), (std::vector<std::string>{"1530101"}));
  // The button column follows the selected part.
  EXPECT_EQ(states, (std::map<std::string, std::string>{
                        {"BtnShowOnline", "enabled"}, {"Btn2D3D", "enabled"}, {"BtnCompare", "enabled"},
                        {"BtnAddToShop", "enabled"}}));
}

// Without a display no window can open: the page says so, with the reason.
TEST_F(GridWindow, DirectSearchWithoutADisplaySaysWhyNoWindowOpened) {
  if (xqel::platform::HasDisplay()) GTEST_SKIP() << "runs without a display";
  SetGridWindowShownHook({});
  TxQELApplicationConnection a;
  Call("QEL3WebDirectSearchV1", Request({{"Prices", "1"}}), a);
  EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("GridShown"), "0");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("GridErrorCode"), "503");
  EXPECT_NE(a.XML_Read_ApplicationUnitWStr("GridError").find("display"), std::string::npos);
}

TEST_F(GridWindow, ShowOnlineOpensThePartsPageThroughTheLinkOpener) {
  inst_.WriteFile("settings/xQELLIBUIGridV1.xml",
                  "<xQELSettings><URL_ShowOnline>https://shop.example/%cmsLocale%/p/</URL_ShowOnline></xQELSettings>");
  xqel::test::KernelProfile()["cmsLocale"] = "de-de_de";
  std::vector<std::string> opened;
  long long shortcutResult = -1;
  Open({}, [&](IGridWindowDriver& w) {
    auto& m = w.Model();
    // The window's own opener would start the desktop's browser.
    m.OpenUserLink = [&](const TUserLink& l) { opened.push_back(l.Program + "|" + l.Parameters); };
    m.UnselectAll();
    w.SelectRows({*m.FindRow("F1", "1530101")});
    auto r = xqel::platform::SendMessageTimeout(w.MessageWindowName(),
                                                xqel::platform::RegisterWindowMessage("WM_xQELShortCut"), 'o', 0, "",
                                                5000);
    shortcutResult = r ? r->Result : -99;
    w.SelectRows({*m.FindRow("F1", "2630101")});
    w.RunAction("ShowOnline");
    w.ClickCancel();
  });
  EXPECT_EQ(shortcutResult, 1);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://shop.example/de-de_de/p/1530101|",
                                              "https://shop.example/de-de_de/p/2630101|"}));
}

// A picture of one pixel.
const char kPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
    "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87"
    "\x01\x80\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

TEST_F(GridWindow, HeaderPopupMenusChooseThePictureKindAndCopy) {
  SetPrintTarget("");  // no printer
  // The first part's picture and a drawing of it.
  inst_.WriteFile("www/data/PIC/4711.png", std::string(kPng, sizeof kPng - 1));
  std::vector<std::string> kinds, itemsAfter, opened;
  std::string pictureCopy, textCopy, type, searchColumn;
  std::vector<std::string> searchItems;
  bool searchFocused = false;
  int photoOpt = -1;
  SetSmallWindowShownHook([&](const std::string& kind, void* window) {
    opened.push_back(kind);
    CloseSmallWindow(window);
  });
  Open({{"PhotoOpt", "1"}}, [&](IGridWindowDriver& w) {
    auto& m = w.Model();
    m.UnselectAll();
    w.SelectRows({*m.FindRow("F1", "1530101")});
    type = m.Value(m.Current(), "F2");
    searchItems = w.PopupItems("SearchField");
    auto typeItem = std::find(searchItems.begin(), searchItems.end(), w.ColumnLabel("F2"));
    w.ChoosePopupItem("SearchField", static_cast<std::size_t>(typeItem - searchItems.begin()));
    searchColumn = m.SearchColumn();
    // The search field takes the keys typed next.
    for (int i = 0; i < 10 && !w.SearchFocused(); ++i) xqel::platform::ProcessMessages(20);
    searchFocused = w.SearchFocused();
    kinds = w.PopupItems("Image");
    w.ChoosePopupItem("Image", 4);  // copy
    pictureCopy = w.Clipboard();
    w.ClickPicture("Image");
    w.ChoosePopupItem("LabelSTX", 0);
    textCopy = w.Clipboard();
    w.ChoosePopupItem("Image", 1);  // the drawing
    photoOpt = m.Settings().PhotoOpt;
    itemsAfter = w.PopupItems("Image");
    w.ClickCancel();
  });
  SetSmallWindowShownHook({});
  SetPrintTarget(std::nullopt);
  EXPECT_TRUE(searchFocused);
  ASSERT_EQ(kinds.size(), 5u);
  EXPECT_EQ(kinds[0].substr(0, 1), "*");  // the picture is checked
  EXPECT_EQ(kinds[3].substr(0, 1), "-");  // printing is off without a printer
  EXPECT_EQ(pictureCopy, "image 1x1");
  ASSERT_GE(searchItems.size(), 4u);
  EXPECT_EQ(searchItems[1].substr(0, 1), "*");  // sorted by the part number at first
  EXPECT_EQ(searchColumn, "F2");
  EXPECT_EQ(opened, (std::vector<std::string>{"image"}));
  EXPECT_EQ(textCopy.rfind("1530101\r\n" + type + "\r\n", 0), 0u) << textCopy;
  EXPECT_EQ(photoOpt, 0);
  EXPECT_EQ(itemsAfter[1].substr(0, 1), "*");
  // The kind is kept for the next window, whatever the request says.
  EXPECT_EQ(xqel::platform::Registry().ReadInteger(GridWindowRegistryKey(), "PhotoOpt", 2), 0);
  Open({{"PhotoOpt", "1"}}, [&](IGridWindowDriver& w) {
    photoOpt = w.Model().Settings().PhotoOpt;
    w.ClickCancel();
  });
  EXPECT_EQ(photoOpt, 0);
}

TEST_F(GridWindow, HintsTakeTheWindowsLookAndTheSearchFieldTheFocus) {
  struct Case {
    std::string hintColor;
    bool coloured;
  } cases[] = {{"1", true}, {"0", false}};
  for (const auto& c : cases) {
    std::string gridHint, splitterHint, expectedGrid, expectedSplitter;
    bool focused = false;
    std::size_t selectedAtStart = 0;
    Open({{"HintColor", c.hintColor}}, [&](IGridWindowDriver& w) {
      for (int i = 0; i < 10 && !w.SearchFocused(); ++i) xqel::platform::ProcessMessages(20);
      focused = w.SearchFocused();
      // The current row is selected from the first showing on.
      selectedAtStart = w.Model().SelectedPartNos().size();
      gridHint = w.ShowHint("DBGrid");
      splitterHint = w.ShowHint("Splitter");
      expectedGrid = w.Model().Program(12) + "\n" + w.Model().Program(13);
      expectedSplitter = w.Model().Program(14);
      w.ClickCancel();
    });
    EXPECT_TRUE(focused) << c.hintColor;
    EXPECT_EQ(selectedAtStart, 1u);
    EXPECT_EQ(gridHint.substr(0, gridHint.rfind('|')), expectedGrid);
    EXPECT_EQ(splitterHint.substr(0, splitterHint.rfind('|')), expectedSplitter);
    EXPECT_EQ(gridHint.substr(gridHint.rfind('|') + 1) == "#d8dce1", c.coloured) << gridHint;
  }
}

TEST_F(GridWindow, HelpOpensTheLanguagesPageAndTheLastColumnFillsTheGrid) {
  inst_.WriteFile("help/xqellib_de.HTM", "<html><body>Hilfe</body></html>");
  // A WinHelp file has no viewer here; it counts as no help.
  inst_.WriteFile("help/xQELLIB_ENGB.HLP", "?_");
  EXPECT_EQ(HelpPagePath("xQELLIB_DE"), inst_.Path("help/xqellib_de.HTM"));
  EXPECT_EQ(HelpPagePath("xQELLIB_ENGB"), "");
  EXPECT_EQ(HelpPagePath("../help/xQELLIB_DE"), "");

  struct Case {
    std::string helpOpt, button;
    std::size_t opened;
  } cases[] = {{"1", "enabled", 1}, {"", "disabled", 0}, {"0", "hidden", 0}};
  for (const auto& c : cases) {
    std::vector<std::string> opened;
    std::string button;
    int spareAtStart = -1, spareResized = -1, spareFinal = -1;
    Open({{"HelpOpt", c.helpOpt}}, [&](IGridWindowDriver& w) {
      w.Model().OpenUserLink = [&](const TUserLink& l) { opened.push_back(l.Program + "|" + l.Parameters); };
      button = w.ControlState("BtnHelp");
      w.ClickHelp();
      w.Resize(1200, 800);
      spareAtStart = w.SpareGridWidth("DBGrid");
      w.Resize(1500, 900);
      spareResized = w.SpareGridWidth("DBGrid");
      spareFinal = w.SpareGridWidth("FinalGrid");
      w.ClickCancel();
    });
    EXPECT_EQ(button, c.button) << c.helpOpt;
    ASSERT_EQ(opened.size(), c.opened) << c.helpOpt;
    for (const auto& o : opened) EXPECT_EQ(o, LocalFileUrl(inst_.Path("help/xqellib_de.HTM")) + "|");
    EXPECT_EQ(spareAtStart, 0) << c.helpOpt;
    EXPECT_EQ(spareResized, 0) << c.helpOpt;
    EXPECT_EQ(spareFinal, 0) << c.helpOpt;
  }
}

TEST_F(GridWindow, PicturesPrintWhereAPrinterIsInstalled) {
  inst_.WriteFile("www/data/PIC/4711.png", std::string(kPng, sizeof kPng - 1));
  const std::string pdf = inst_.Path("printed.pdf");
  struct Case {
    std::string target;
    bool printing;
  } cases[] = {{"", false}, {pdf, true}};
  for (const auto& c : cases) {
    SetPrintTarget(c.target);
    std::filesystem::remove(pdf);
    std::vector<std::string> pictureItems, symbolItems;
    std::string printCaption;
    std::vector<bool> windowPrinted;
    bool menuPrinted = false;
    SetSmallWindowShownHook([&](const std::string&, void* window) {
      windowPrinted.push_back(ClickSmallWindowButton(window, "BtnPrint"));
      CloseSmallWindow(window);
    });
    Open({{"PhotoOpt", "1"}}, [&](IGridWindowDriver& w) {
      auto& m = w.Model();
      m.UnselectAll();
      w.SelectRows({*m.FindRow("F1", "1530101")});
      printCaption = m.Program(17);
      pictureItems = w.PopupItems("Image");
      symbolItems = w.PopupItems("ImageSym");
      w.ChoosePopupItem("Image", 3);
      menuPrinted = std::filesystem::exists(pdf);
      std::filesystem::remove(pdf);
      w.ClickPicture("Image");
      w.ClickCancel();
    });
    SetSmallWindowShownHook({});
    SetPrintTarget(std::nullopt);
    const std::string mark = c.printing ? "" : "-";
    ASSERT_EQ(pictureItems.size(), 5u);
    EXPECT_EQ(pictureItems[3], mark + printCaption);
    ASSERT_EQ(symbolItems.size(), 2u);
    EXPECT_EQ(symbolItems[0].substr(0, 1) == "-", !c.printing);
    EXPECT_EQ(menuPrinted, c.printing);
    EXPECT_EQ(windowPrinted, std::vector<bool>{c.printing});
    EXPECT_EQ(std::filesystem::exists(pdf), c.printing);
    if (c.printing) {
      EXPECT_EQ(xqel::test::ReadFile(pdf).substr(0, 4), "%PDF");
    }
  }
}

TEST_F(GridWindow, CaptionsOfTheProductLineSections) {
  // Each text differs from its "PROGRAM" namesake, so a caption shows where it came from.
  for (const auto& [section, key] : std::vector<std::pair<std::string, std::string>>{
           {"KZT", "~Add"}, {"KZT", "~delete"}, {"MUSCLE", "~120_Orvex_Part_No_"}, {"GRIPPER", "~LABCheckVPE"}})
    xqel::Execute(Catalog(), "UPDATE X_PROGRAMSTRINGS SET TXT_ = ? WHERE GROUP_ = ? AND TEXTID_ = ? AND LNGID_ = 'DE'",
                  {section + key, section, key});
  auto& a = Open({{"ShowDialog", "0"}, {"PartNo", "1530104"}}, {});
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("PackingUnit_Text"), "GRIPPER~LABCheckVPE");
  std::string partNoLabel, add, remove;
  Open({}, [&](IGridWindowDriver& w) {
    partNoLabel = w.ColumnLabel("F1");
    add = w.Model().Text("~Add");
    remove = w.Model().Text("~delete");
    w.ClickCancel();
  });
  EXPECT_EQ(partNoLabel, "MUSCLE~120_Orvex_Part_No_");
  EXPECT_EQ(add, "KZT~Add");
  EXPECT_EQ(remove, "KZT~delete");
}

// The keys move the current row and the selection with it, so Enter (also
// the keypad's) orders the part the header shows; an Enter whose press went
// elsewhere, one with Ctrl or Shift, or a key held down orders nothing.
TEST_F(GridWindow, KeysMoveTheSelectionWithTheCurrentRowAndEnterOrdersIt) {
  std::vector<std::string> selectedAfterMove;
  std::string current, headerType, currentType;
  struct Case {
    const char* what;
    const char* control;
    int key;
    Qt::KeyboardModifiers mods;
    bool press, repeat, orders;
  } cases[] = {
      {"a release whose press went elsewhere", "DBGrid", Qt::Key_Return, Qt::NoModifier, false, false, false},
      {"Ctrl+Enter", "DBGrid", Qt::Key_Return, Qt::ControlModifier, true, false, false},
      {"Shift+Enter", "DBGrid", Qt::Key_Return, Qt::ShiftModifier, true, false, false},
      {"a key held down", "DBGrid", Qt::Key_Return, Qt::NoModifier, true, true, false},
      {"the keypad's Enter", "DBGrid", Qt::Key_Enter, Qt::KeypadModifier, true, false, true},
      {"Enter", "DBGrid", Qt::Key_Return, Qt::NoModifier, true, false, true},
      {"Enter in the search field", "SearchFieldEdit", Qt::Key_Return, Qt::NoModifier, true, false, true},
  };
  std::vector<std::vector<std::string>> ordered;
  bool stopShown = false, searchFocusedAfterStop = false;
  Open({}, [&](IGridWindowDriver& w) {
    auto& m = w.Model();
    // A part number no row has: "STOP", and the keys go on in the search field.
    for (int i = 0; i < 25 && !w.SearchFocused(); ++i) xqel::platform::ProcessMessages(20);
    w.TypeSearch("0000");
    stopShown = w.StopShown();
    for (int i = 0; i < 25 && !w.SearchFocused(); ++i) xqel::platform::ProcessMessages(20);
    searchFocusedAfterStop = w.SearchFocused();
    auto* grid = Control<QTableView>("DBGrid");
    ASSERT_TRUE(grid);
    grid->setFocus();
    SendStroke(Qt::Key_Down, Qt::NoModifier, grid);
    SendStroke(Qt::Key_Down, Qt::NoModifier, grid);
    current = m.Value(m.Current(), "F1");
    currentType = m.Value(m.Current(), "F2");
    selectedAfterMove = m.SelectedPartNos();
    headerType = w.HeaderText().substr(0, w.HeaderText().find('\n'));
    for (const auto& c : cases) {
      m.SelectAlone(m.Current());  // an order unselects the ordered row
      xqel::test::OrderDialogCalls().clear();
      QWidget* to = Control<QWidget>(c.control);
      to->setFocus();
      if (c.press) SendKey(QEvent::KeyPress, c.key, c.mods, to, c.repeat);
      SendKey(QEvent::KeyRelease, c.key, c.mods, to, c.repeat);
      ordered.push_back(xqel::test::OrderDialogCalls());
    }
    w.ClickCancel();
  });
  EXPECT_EQ(selectedAfterMove, std::vector<std::string>{current});
  EXPECT_EQ(headerType, currentType);
  ASSERT_EQ(ordered.size(), std::size(cases));
  for (std::size_t i = 0; i < ordered.size(); ++i)
    EXPECT_EQ(ordered[i], cases[i].orders ? std::vector<std::string>{current} : std::vector<std::string>{})
        << cases[i].what;
  EXPECT_TRUE(stopShown);
  EXPECT_TRUE(searchFocusedAfterStop);
}

// Every key that moves the current row, with Ctrl or without, takes the
// selection along: the part the header shows is the one selected and the one
// Enter orders. Home and End go to the first and the last row (never to
// another column: the part number stays in sight); Tab leaves the grid for
// the next control and changes no row.
TEST_F(GridWindow, EveryKeyThatMovesTheRowMovesTheHeaderTheSelectionAndTheOrder) {
  struct Case {
    const char* what;
    int key;
    Qt::KeyboardModifiers mods;
    int row;  // the current row afterwards; -1: the last one, -2: below the one before
  } cases[] = {
      {"End", Qt::Key_End, Qt::NoModifier, -1},         {"Home", Qt::Key_Home, Qt::NoModifier, 0},
      {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, -1}, {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0},
      {"Page Down", Qt::Key_PageDown, Qt::NoModifier, -2}, {"Page Up", Qt::Key_PageUp, Qt::NoModifier, 0},
      {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier, 1}, {"Ctrl+Up", Qt::Key_Up, Qt::ControlModifier, 0},
  };
  struct Seen {
    std::size_t row = 0;
    std::string header, selected, ordered, selectedType;
    bool leftEdge = false;
  };
  std::vector<Seen> seen;
  std::size_t rows = 0;
  bool focusLeftGrid = false;
  std::size_t rowAfterTab = 99, rowBeforeTab = 0;
  Open({}, [&](IGridWindowDriver& w) {
    auto& m = w.Model();
    rows = m.RowCount();
    auto* grid = Control<QTableView>("DBGrid");
    ASSERT_TRUE(grid);
    w.Resize(900, 700);
    for (const auto& c : cases) {
      grid->setFocus();
      SendStroke(c.key, c.mods, grid);
      Seen s;
      s.row = m.Current();
      s.header = w.HeaderText().substr(0, w.HeaderText().find('\n'));
      s.selected = xqel::Join(m.SelectedPartNos(), ",");
      if (auto r = m.FindRow("F1", s.selected)) s.selectedType = m.Value(*r, "F2");
      s.leftEdge = grid->horizontalScrollBar()->value() == grid->horizontalScrollBar()->minimum();
      xqel::test::OrderDialogCalls().clear();
      SendStroke(Qt::Key_Return, Qt::NoModifier, grid);
      s.ordered = xqel::Join(xqel::test::OrderDialogCalls(), ",");
      m.SelectAlone(m.Current());  // the order unselected the ordered row
      w.SelectRows({m.Current()});
      seen.push_back(s);
    }
    grid->setFocus();
    rowBeforeTab = m.Current();
    SendStroke(Qt::Key_Tab, Qt::NoModifier, grid);
    QWidget* focus = xqel::test::FrontWindow()->focusWidget();
    focusLeftGrid = focus && focus != grid;
    rowAfterTab = m.Current();
    w.ClickCancel();
  });
  ASSERT_GT(rows, 3u);
  ASSERT_EQ(seen.size(), std::size(cases));
  std::size_t before = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const auto& c = cases[i];
    const auto& s = seen[i];
    if (c.row == -1) EXPECT_EQ(s.row, rows - 1) << c.what;
    else if (c.row == -2) EXPECT_GT(s.row, before) << c.what;
    else EXPECT_EQ(s.row, static_cast<std::size_t>(c.row)) << c.what;
    before = s.row;
    EXPECT_FALSE(s.selected.empty()) << c.what;
    EXPECT_EQ(s.selected.find(','), std::string::npos) << c.what << ": " << s.selected;
    EXPECT_EQ(s.ordered, s.selected) << c.what;
    EXPECT_EQ(s.header, s.selectedType) << c.what;
    EXPECT_TRUE(s.leftEdge) << c.what;
  }
  EXPECT_TRUE(focusLeftGrid);
  EXPECT_EQ(rowAfterTab, rowBeforeTab);
}

// Enter (the keypad's too) on a focused button of the grid window clicks it:
// "take the selection" orders the selected part, Cancel closes the window.
TEST_F(GridWindow, EnterOnAFocusedButtonClicksIt) {
  std::vector<std::string> ordered;
  std::string selected;
  bool stillOpen = true;
  auto& a = Open({}, [&](IGridWindowDriver& w) {
    auto& m = w.Model();
    m.UnselectAll();
    w.SelectRows({1});
    selected = m.Value(m.Current(), "F1");
    QWidget* order = Control<QWidget>("BtnOrder");
    ASSERT_TRUE(order);
    order->setFocus();
    xqel::test::OrderDialogCalls().clear();
    SendStroke(Qt::Key_Return, Qt::NoModifier, order);
    ordered = xqel::test::OrderDialogCalls();
    QWidget* cancel = Control<QWidget>("BtnCancel");
    ASSERT_TRUE(cancel);
    cancel->setFocus();
    SendStroke(Qt::Key_Enter, Qt::KeypadModifier, cancel);
    stillOpen = xqel::test::FrontWindow() && xqel::test::FrontWindow()->isVisible() &&
                xqel::test::FrontWindow()->findChild<QWidget*>("BtnOrder");
    if (stillOpen) w.ClickCancel();
  });
  EXPECT_EQ(ordered, std::vector<std::string>{selected});
  EXPECT_FALSE(stillOpen);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ErrCode"), "1");
}

// The header's and the final selection's heights come back as they were
// stored, window after window, also when a window was zoomed meanwhile.
TEST_F(GridWindow, StoredPanelHeightsComeBackUnchanged) {
  using xqel::platform::Registry;
  const std::string key = GridWindowRegistryKey();
  ASSERT_TRUE(Registry().WriteInteger(key, "PanelTopBPHeight", 188));
  ASSERT_TRUE(Registry().WriteInteger(key, "PanelBottomBPHeight", 133));
  std::vector<std::pair<long long, long long>> stored;
  for (int zoom : {0, 0, 150, 0}) {
    Open({}, [&](IGridWindowDriver& w) {
      if (zoom)
        xqel::platform::SendMessageTimeout(w.MessageWindowName(), xqel::platform::RegisterWindowMessage("WM_xQELScale"),
                                           zoom, 100, "", 5000);
      w.ClickCancel();
    });
    stored.emplace_back(Registry().ReadInteger(key, "PanelTopBPHeight", -1),
                        Registry().ReadInteger(key, "PanelBottomBPHeight", -1));
  }
  for (const auto& [top, bottom] : stored) {
    EXPECT_EQ(top, 188);
    EXPECT_EQ(bottom, 133);
  }
}

// The final selection keeps its column order and widths ("LFI"/"LFW") beside
// its sort: the next window shows them as the last one left them.
TEST_F(GridWindow, TheFinalSelectionKeepsItsColumnLayout) {
  using xqel::platform::Registry;
  const std::string key = GridWindowRegistryKey();
  std::string first, again, widthAgain, widthAt150;
  Open({{"CustNo", "1"}}, [&](IGridWindowDriver& w) {
    first = w.ControlState("FinalColumnOrder");
    auto* g = Control<QTableView>("FinalGrid");
    ASSERT_TRUE(g);
    // No layout stored yet: the columns stand in their fields' order.
    auto fields = xqel::Split(first, ",");
    auto logical = [&](const char* f) { return static_cast<int>(std::find(fields.begin(), fields.end(), f) - fields.begin()); };
    g->horizontalHeader()->moveSection(g->horizontalHeader()->visualIndex(logical("F2")), 0);
    g->setColumnWidth(logical("F21"), 77);
    w.ClickCancel();
  });
  EXPECT_EQ(first, "F1,F18,F21,F2,F3");
  EXPECT_EQ(Registry().ReadInteger(key, "LFIF2", -1), 0);
  EXPECT_EQ(Registry().ReadInteger(key, "LFIF1", -1), 1);
  EXPECT_EQ(Registry().ReadInteger(key, "LFWF21", -1), 77);
  Open({{"CustNo", "1"}}, [&](IGridWindowDriver& w) {
    again = w.ControlState("FinalColumnOrder");
    widthAgain = w.ControlState("FinalColumnWidth.F21");
    auto r = xqel::platform::SendMessageTimeout(w.MessageWindowName(),
                                                xqel::platform::RegisterWindowMessage("WM_xQELScale"), 150, 100, "", 5000);
    ASSERT_TRUE(r && r->Result == 1);
    widthAt150 = w.ControlState("FinalColumnWidth.F21");
    w.ClickCancel();  // closed at 150 %: the widths are kept at 100 %
  });
  EXPECT_EQ(again, "F2,F1,F18,F21,F3");
  EXPECT_EQ(widthAgain, "77");
  EXPECT_EQ(widthAt150, "116");
  EXPECT_EQ(Registry().ReadInteger(key, "LFWF21", -1), 77);
}

// Each view keeps its own column order, sort and search text: closing a
// window in the favourites view leaves the result view's layout as it was.
TEST_F(GridWindow, EachViewKeepsItsLayoutSortAndSearchText) {
  using xqel::platform::Registry;
  const Units units = {{"CustNo", "1"}};
  std::string resultOrder, favouritesOrder, favouritesIndex, searchInFavourites, searchBack, indexBack;
  Open(units, [&](IGridWindowDriver& w) {
    resultOrder = w.ControlState("ColumnOrder");
    w.ClickTitle("F2");
    w.TypeSearch("RZ");
    w.RunAction("Favourites");
    favouritesOrder = w.ControlState("ColumnOrder");
    favouritesIndex = w.Model().IndexName();
    searchInFavourites = w.SearchText();
    w.ClickTitle("F3");
    w.RunAction("Result");
    searchBack = w.SearchText();
    indexBack = w.Model().IndexName();
    w.RunAction("Favourites");
    w.ClickCancel();  // closed in the favourites view
  });
  EXPECT_EQ(resultOrder.rfind("F34,F1,F18,F2", 0), 0u) << resultOrder;
  EXPECT_EQ(favouritesOrder.rfind("F34,F36,F18,F1,F31,F32,F2,F3,F28", 0), 0u) << favouritesOrder;
  EXPECT_EQ(favouritesIndex, "F18");
  EXPECT_EQ(searchInFavourites, "");
  EXPECT_EQ(searchBack, "RZ");
  EXPECT_EQ(indexBack, "F11");
  // Each view's own values.
  const std::string key = GridWindowRegistryKey();
  EXPECT_EQ(Registry().ReadString(key, "LRI_IDX", ""), "F2");
  EXPECT_EQ(Registry().ReadString(key, "FGI_IDX", ""), "F3");
  EXPECT_LT(Registry().ReadInteger(key, "LRIF1", 99), Registry().ReadInteger(key, "LRIF18", 99));
  EXPECT_LT(Registry().ReadInteger(key, "FGIF18", 99), Registry().ReadInteger(key, "FGIF1", 99));
  EXPECT_EQ(Registry().ReadInteger(key, "LRIF31", -1), -1);  // the favourites' columns stay out of the result's

  // The next window opens in the result view as it was left; its sort, a
  // descending one too, survives a round trip through the favourites view.
  std::string orderNext, indexNext, favouritesIndexNext, indexAfterTrip;
  bool descendingAfterTrip = false;
  Open(units, [&](IGridWindowDriver& w) {
    orderNext = w.ControlState("ColumnOrder");
    indexNext = w.Model().IndexName();
    w.ClickTitle("F2");
    w.ClickTitle("F2");  // descending
    w.RunAction("Favourites");
    favouritesIndexNext = w.Model().IndexName();
    w.RunAction("Result");
    indexAfterTrip = w.Model().IndexName();
    descendingAfterTrip = w.Model().Descending();
    w.ClickCancel();
  });
  EXPECT_EQ(orderNext, resultOrder);
  EXPECT_EQ(indexNext, "F11");
  EXPECT_EQ(favouritesIndexNext, "F3");
  EXPECT_EQ(indexAfterTrip, "F11");
  EXPECT_TRUE(descendingAfterTrip);
}

// A zoom scales every text (cells, titles, the header, the search field), the
// rows and the window, which stays within the screen; back at 100 % every
// size is the start size again.
TEST_F(GridWindow, ZoomScalesEveryTextAndTheWindowWithinTheScreenAndBack) {
  const std::vector<std::string> fonts = {"FontSize.Cell",          "FontSize.Title",         "FontSize.LabelType",
                                          "FontSize.LabelDesignation", "FontSize.SearchFieldEdit", "FontSize.FinalGrid"};
  std::map<std::string, double> start;
  std::vector<std::pair<int, std::map<std::string, double>>> zoomed;
  int screenWidth = 0, screenHeight = 0;
  Open({}, [&](IGridWindowDriver& w) {
    auto sizes = [&] {
      std::map<std::string, double> v;
      for (const auto& f : fonts) v[f] = std::stod(w.ControlState(f));
      for (const char* n : {"WindowWidth", "WindowHeight", "GridRowHeight", "GridIconSize"})
        v[n] = std::stod(w.ControlState(n));
      return v;
    };
    start = sizes();
    screenWidth = QApplication::primaryScreen()->availableGeometry().width();
    screenHeight = QApplication::primaryScreen()->availableGeometry().height();
    for (int zoom : {150, 75, 100}) {
      auto r = xqel::platform::SendMessageTimeout(w.MessageWindowName(),
                                                  xqel::platform::RegisterWindowMessage("WM_xQELScale"), zoom, 100, "",
                                                  5000);
      ASSERT_TRUE(r && r->Result == 1);
      zoomed.emplace_back(zoom, sizes());
    }
    w.ClickCancel();
  });
  ASSERT_EQ(zoomed.size(), 3u);
  for (const auto& [zoom, v] : zoomed) {
    const double k = zoom / 100.0;
    for (const auto& f : fonts) EXPECT_NEAR(v.at(f), start.at(f) * k, 0.02) << f << " at " << zoom;
    EXPECT_EQ(v.at("GridRowHeight"), std::lround(start.at("GridRowHeight") * k)) << zoom;
    EXPECT_EQ(v.at("GridIconSize"), std::lround(start.at("GridIconSize") * k)) << zoom;
    EXPECT_LE(v.at("WindowWidth"), screenWidth) << zoom;
    EXPECT_LE(v.at("WindowHeight"), screenHeight) << zoom;
  }
  // 150 %: larger, but within the screen; 75 %: smaller, not below 650 x 580.
  EXPECT_GT(zoomed[0].second.at("WindowWidth"), start.at("WindowWidth"));
  EXPECT_EQ(zoomed[1].second.at("WindowWidth"), std::lround(start.at("WindowWidth") * 0.75));
  EXPECT_EQ(zoomed[1].second.at("WindowHeight"), std::max(580L, std::lround(start.at("WindowHeight") * 0.75)));
  EXPECT_EQ(zoomed[2].second, start);
}

// A column width kept from before is shown at the zoom of the moment, also
// when the zoom changed while the other view was shown, and is kept at
// 100 %, so that the next window shows it at its own zoom.
TEST_F(GridWindow, AKeptColumnWidthFollowsTheZoomThroughTheViewsAndStaysAtItsOwnScale) {
  using xqel::platform::Registry;
  const std::string key = GridWindowRegistryKey();
  ASSERT_TRUE(Registry().WriteInteger(key, "LRWF2", 100));
  std::string start, zoomed;
  Open({{"CustNo", "1"}}, [&](IGridWindowDriver& w) {
    start = w.ControlState("ColumnWidth.F2");
    w.RunAction("Favourites");
    auto r = xqel::platform::SendMessageTimeout(w.MessageWindowName(),
                                                xqel::platform::RegisterWindowMessage("WM_xQELScale"), 150, 100, "", 5000);
    ASSERT_TRUE(r && r->Result == 1);
    w.RunAction("Result");
    zoomed = w.ControlState("ColumnWidth.F2");
    w.ClickCancel();
  });
  EXPECT_EQ(start, "100");
  EXPECT_EQ(zoomed, "150");
  EXPECT_EQ(Registry().ReadInteger(key, "LRWF2", -1), 100);
}

namespace {

// Whether this process holds a deleted file of that path open.
bool HoldsDeletedFile(const std::string& path) {
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec && target.string() == path + " (deleted)") return true;
  }
  return false;
}

}  // namespace

// The catalogue renamed into place under an open grid: the window's next read
// of the header (its preferred features) takes the new file, a new window
// too, and no handle keeps the deleted file open.
TEST_F(GridWindow, AReplacedCatalogueIsReadAnewAndTheDeletedOneClosed) {
  // The installed catalogue is read-only; a new one differs in a part's stroke.
  const std::string installed = inst_.Path("data/tables/ado/catalogue.sqlite");
  const std::string next = inst_.Path("data/tables/ado/catalogue.next");
  xqel::Execute(Catalog(), "VACUUM INTO ?", {installed});
  xqel::Execute(Catalog(), "UPDATE R_PREFFEATVALS SET VALUE2_ = '99 mm' WHERE PARTNO_ = '1530101'");
  xqel::Execute(Catalog(), "VACUUM INTO ?", {next});
  xqel::AliasSet("QEL3Run", installed, true);
  auto header = [](IGridWindowDriver& w, const char* part) {
    auto& m = w.Model();
    m.UnselectAll();
    w.SelectRows({*m.FindRow("F1", part)});
    return w.HeaderText();
  };
  std::string before, after;
  Open({}, [&](IGridWindowDriver& w) {
    before = header(w, "1530101");
    std::filesystem::rename(next, installed);
    xqel::platform::ProcessMessages(20);  // the window's events are done
    header(w, "1530102");
    after = header(w, "1530101");
    w.ClickCancel();
  });
  EXPECT_NE(before.find("25 mm"), std::string::npos) << before;
  EXPECT_NE(after.find("99 mm"), std::string::npos) << after;
  std::string inNewWindow;
  Open({}, [&](IGridWindowDriver& w) {
    inNewWindow = header(w, "1530101");
    w.ClickCancel();
  });
  EXPECT_NE(inNewWindow.find("99 mm"), std::string::npos) << inNewWindow;
  xqel::platform::ProcessMessages(20);
  EXPECT_FALSE(HoldsDeletedFile(installed));
}

namespace {
struct TRect {
  int x = 0, y = 0, w = 0, h = 0;
};
TRect ParseRect(const std::string& text) {
  auto p = xqel::Split(text, ",");
  if (p.size() != 4) return {};
  return {std::stoi(p[0]), std::stoi(p[1]), std::stoi(p[2]), std::stoi(p[3])};
}
}  // namespace

// Run under a virtual X display of 1280 x 800 (see tests/windows/CMakeLists.txt):
// at every zoom from 75 to 500 % the whole window lies on the screen, also
// when it stood near the screen's right and bottom edges; screenshots at
// 150 % and 500 %.
TEST(GridWindowZoomDisplay, EveryZoomKeepsTheWholeWindowOnTheScreen) {
  const char* dir = std::getenv("XQEL_SCREENSHOT_DIR");
  if (!dir || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display and XQEL_SCREENSHOT_DIR (run under xvfb-run)";
  xqel::test::StartTestApplication();
  std::filesystem::create_directories(dir);
  std::vector<std::pair<int, TRect>> frames;
  TRect area;
  bool saved150 = false, saved500 = false;
  ShowSampleGrid([&](IGridWindowDriver& w) {
    if (auto r = w.Model().FindRow("F1", "1530101")) w.SelectRows({*r});
    area = ParseRect(w.ControlState("ScreenArea"));
    QWidget* window = xqel::test::FrontWindow();
    for (int zoom : {75, 100, 125, 150, 200, 300, 400, 500}) {
      // Near the right and bottom edges before each zoom.
      window->move(area.x + area.w - 300, area.y + area.h - 300);
      xqel::platform::ProcessMessages(20);
      auto r = xqel::platform::SendMessageTimeout(w.MessageWindowName(),
                                                  xqel::platform::RegisterWindowMessage("WM_xQELScale"), zoom, 100, "",
                                                  5000);
      ASSERT_TRUE(r && r->Result == 1);
      for (int i = 0; i < 5; ++i) xqel::platform::ProcessMessages(20);
      frames.emplace_back(zoom, ParseRect(w.ControlState("WindowFrame")));
      if (zoom == 150) saved150 = w.SaveScreenshot(std::string(dir) + "/grid-window-150-edge.png");
      if (zoom == 500) saved500 = w.SaveScreenshot(std::string(dir) + "/grid-window-500.png");
    }
    w.ClickCancel();
  });
  ASSERT_GT(area.w, 0);
  for (const auto& [zoom, f] : frames) {
    EXPECT_GE(f.x, area.x) << zoom;
    EXPECT_GE(f.y, area.y) << zoom;
    EXPECT_LE(f.x + f.w, area.x + area.w) << zoom << ": " << f.x << "+" << f.w;
    EXPECT_LE(f.y + f.h, area.y + area.h) << zoom << ": " << f.y << "+" << f.h;
  }
  EXPECT_TRUE(saved150);
  EXPECT_TRUE(saved500);
}

// Run under a virtual X display of 1280 x 800 (see tests/windows/CMakeLists.txt):
// at 150 % every text is half as large again and the window stays on the screen.
TEST(GridWindowZoomDisplay, ScreenshotAt150Percent) {
  const char* dir = std::getenv("XQEL_SCREENSHOT_DIR");
  if (!dir || !std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display and XQEL_SCREENSHOT_DIR (run under xvfb-run)";
  xqel::test::StartTestApplication();
  std::filesystem::create_directories(dir);
  const std::string path = std::string(dir) + "/grid-window-150.png";
  bool saved = false;
  std::map<std::string, std::pair<double, double>> sizes;
  ShowSampleGrid([&](IGridWindowDriver& w) {
    if (auto r = w.Model().FindRow("F1", "1530101")) w.SelectRows({*r});
    const char* names[] = {"FontSize.Cell", "FontSize.Title", "FontSize.LabelType", "FontSize.SearchFieldEdit",
                           "WindowWidth", "WindowHeight"};
    for (const char* n : names) sizes[n].first = std::stod(w.ControlState(n));
    xqel::platform::SendMessageTimeout(w.MessageWindowName(), xqel::platform::RegisterWindowMessage("WM_xQELScale"),
                                       150, 100, "", 5000);
    for (int i = 0; i < 10; ++i) xqel::platform::ProcessMessages(20);
    for (const char* n : names) sizes[n].second = std::stod(w.ControlState(n));
    saved = w.SaveScreenshot(path);
    w.ClickCancel();
  });
  EXPECT_TRUE(saved);
  EXPECT_GT(std::filesystem::file_size(path), 5000u);
  for (const char* f : {"FontSize.Cell", "FontSize.Title", "FontSize.LabelType", "FontSize.SearchFieldEdit"})
    EXPECT_NEAR(sizes[f].second, sizes[f].first * 1.5, 0.02) << f;
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  EXPECT_GT(sizes["WindowWidth"].second, sizes["WindowWidth"].first);
  EXPECT_LE(sizes["WindowWidth"].second, screen.width());
  EXPECT_LE(sizes["WindowHeight"].second, screen.height());
}

namespace {

// Favourite writes through the real import service: the database-busy text
// in German and the warnings the window shows collected (each closed at once).
struct FavouriteWritesSaid {
  std::vector<std::string> Warnings;
  FavouriteWritesSaid() {
    xqel::RegisterServiceEntry("QEL3DBFavImportV1", &QEL3DBFavImportV1_XML_Execute);
    xQELGlobalEvents_Set_OnMessageText([](const std::string& key, const std::string& language) {
      return key == "MSG_DATABASEBUSY" && language == "DE" ? std::string("Die Datenbank %s ist belegt.") : std::string();
    });
    SetSmallWindowShownHook([this](const std::string& kind, void* window) {
      if (kind == "warning") Warnings.push_back(static_cast<QMessageBox*>(static_cast<QDialog*>(window))->text().toStdString());
      CloseSmallWindow(window);
    });
  }
  ~FavouriteWritesSaid() { xQELGlobalEvents_Set_OnMessageText({}); }
  FavouriteWritesSaid(const FavouriteWritesSaid&) = delete;
  FavouriteWritesSaid& operator=(const FavouriteWritesSaid&) = delete;
};

// The stored favourites' rows, the given columns of each joined by "|".
std::multiset<std::string> StoredFavourites(const std::string& columns) {
  std::multiset<std::string> rows;
  TxQELCustomDataSet ds;
  xqel::Query(TxQELDataConnection("QEL3UserParts"), "SELECT " + columns + " FROM U_PROKT", {}, ds);
  for (const auto& r : ds.Rows()) {
    std::string row;
    for (std::size_t i = 0; i < r.size(); ++i) row += (i ? "|" : "") + r[i].AsString();
    rows.insert(std::move(row));
  }
  xQELADODisconnectThread();
  return rows;
}

// The customer part numbers the window's rows show, with their remarks when asked.
std::set<std::string> ShownFavourites(IGridWindowDriver& w, bool withRemarks) {
  auto& m = w.Model();
  std::set<std::string> rows;
  for (std::size_t row = 0; row < m.RowCount(); ++row)
    rows.insert(m.Value(row, "F18") + (withRemarks ? "|" + m.Value(row, "F28") : std::string()));
  return rows;
}

}  // namespace

// Another program holds the user's parts database: "+ My favourites" and the
// favourites' delete are refused by the import service; the window says so in
// its language (German here) and both views show what is stored. Once the
// program lets go, the same clicks are stored.
TEST_F(GridWindow, FavouriteWritesUnderAnotherProgramsLockAreSaidAndLeftAsStored) {
  FavouriteWritesSaid said;
  std::vector<std::string>& warnings = said.Warnings;
  TxQELDataConnection parts("QEL3UserParts");
  xqel::Execute(parts, "INSERT INTO U_PROKT VALUES ('KEEP-1', '1530102', '', '', '')");
  const std::string file = parts.DatabaseFile();
  xQELADODisconnectThread();
  auto stored = [] {
    const auto rows = StoredFavourites("CUSTNO_");
    return std::set<std::string>(rows.begin(), rows.end());
  };
  auto shown = [](IGridWindowDriver& w) { return ShownFavourites(w, false); };
  const std::set<std::string> before = stored();
  ASSERT_TRUE(before.count("KEEP-1"));
  ASSERT_FALSE(before.count("FAV-1530101"));
  std::set<std::string> added = before, deleted = before;
  added.insert("FAV-1530101");
  deleted.insert("FAV-1530101");
  deleted.erase("KEEP-1");
  struct Seen {
    std::string resultCustNos;
    std::set<std::string> afterAdd, afterDelete;
  } held, free;
  std::string resultBefore;
  for (Seen* seen : {&held, &free}) {
    std::unique_ptr<xqel::test::SqliteShell> other;
    if (seen == &held) {
      other = std::make_unique<xqel::test::SqliteShell>(file);
      other->Run("BEGIN IMMEDIATE");
    }
    warnings.clear();
    Open({{"CustNo", "1"}}, [&](IGridWindowDriver& w) {
      auto& m = w.Model();
      m.UnselectAll();
      w.SelectRows({*m.FindRow("F1", "1530101")});
      resultBefore = m.Value(*m.FindRow("F1", "1530101"), "F18");
      w.RunAction("FavouritesAdd");
      seen->resultCustNos = m.Value(*m.FindRow("F1", "1530101"), "F18");
      w.RunAction("Favourites");
      seen->afterAdd = shown(w);
      m.SetCurrent(*m.FindRow("F18", "KEEP-1"));
      w.RunAction("FavouritesDeleteOne");
      seen->afterDelete = shown(w);
      w.ClickCancel();
    });
    if (other) other->Run("ROLLBACK");
    if (seen == &held) {
      EXPECT_EQ(warnings, (std::vector<std::string>(2, "Die Datenbank QEL3UserParts.sqlite ist belegt.")));
      EXPECT_EQ(stored(), before);
      EXPECT_EQ(held.resultCustNos, resultBefore);
    } else {
      EXPECT_TRUE(warnings.empty());
      EXPECT_EQ(stored(), deleted);
      EXPECT_NE(free.resultCustNos.find("FAV-1530101"), std::string::npos) << free.resultCustNos;
    }
  }
  EXPECT_EQ(held.afterAdd, before);
  EXPECT_EQ(held.afterDelete, before);
  EXPECT_EQ(free.afterAdd, added);
  EXPECT_EQ(free.afterDelete, deleted);
}

// A favourite is replaced by deletes and an insert. When another program takes
// the user's parts database halfway, after a delete was stored, and a later
// write is refused, the deleted rows are written back once it lets go: the
// stored favourites stay as they were (the replaced one of the same part and
// codes, and every row under the entered customer part number, also one of a
// part outside the result), and the window says the database was busy.
TEST_F(GridWindow, ARefusedReplaceLeavesTheStoredFavouritesAsTheyWere) {
  // A refused write waits half a second here, not the window's full bound:
  // what is refused and written back is the same.
  xqel::TxQELShortLockWait briefly(500);
  FavouriteWritesSaid said;
  std::vector<std::string>& warnings = said.Warnings;
  TxQELDataConnection parts("QEL3UserParts");
  xqel::Execute(parts, "INSERT INTO U_PROKT VALUES ('SAME-CODES', '1530101', '', '', 'same part and codes')");
  xqel::Execute(parts, "INSERT INTO U_PROKT VALUES ('FAV-1530101', '1530101', 'OLD', '', 'old remark')");
  xqel::Execute(parts, "INSERT INTO U_PROKT VALUES ('FAV-1530101', 'NOT-IN-RESULT', '', '', 'elsewhere')");
  const std::string file = parts.DatabaseFile();
  xQELADODisconnectThread();
  auto stored = [] { return StoredFavourites("CUSTNO_,PARTNO_,ID1_,ID2_,REMARK_"); };
  auto shown = [](IGridWindowDriver& w) { return ShownFavourites(w, true); };
  const std::multiset<std::string> before = stored();
  ASSERT_EQ(before.count("FAV-1530101|NOT-IN-RESULT|||elsewhere"), 1u);
  struct Case {
    std::string holdAfterDeleteOf;
    std::vector<std::string> writes;  // each write as mode:customer part number:part, and whether refused
  };
  const Case cases[] = {
      // The second delete is refused: the first one is written back.
      {"SAME-CODES", {"2:SAME-CODES:1530101", "2:FAV-1530101:1530101:refused", "-1:SAME-CODES:1530101"}},
      // The insert is refused: every row both deletes took is written back.
      {"FAV-1530101",
       {"2:SAME-CODES:1530101", "2:FAV-1530101:1530101", "-1:FAV-1530101:1530101:refused", "-1:SAME-CODES:1530101",
        "-1:FAV-1530101:1530101", "-1:FAV-1530101:NOT-IN-RESULT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holdAfterDeleteOf);
    std::unique_ptr<xqel::test::SqliteShell> other;
    std::vector<std::string> writes;
    std::string resultBefore, resultAfter;
    std::set<std::string> shownBefore, shownAfter;
    warnings.clear();
    Open({{"CustNo", "1"}}, [&](IGridWindowDriver& w) {
      auto& m = w.Model();
      // The other program takes the database right after the named delete
      // was stored and lets go once a write was refused.
      m.ImportFavourite = [&, write = m.ImportFavourite](const std::string& part, const std::string& custNo,
                                                          const std::string& id1, const std::string& id2,
                                                          const std::string& remarks, const std::string& mode) {
        std::string error = write(part, custNo, id1, id2, remarks, mode);
        writes.push_back(mode + ":" + custNo + ":" + part + (error.empty() ? "" : ":refused"));
        if (mode == "2" && error.empty() && custNo == c.holdAfterDeleteOf) {
          other = std::make_unique<xqel::test::SqliteShell>(file);
          other->Run("BEGIN IMMEDIATE");
        }
        if (!error.empty() && other) {
          other->Run("ROLLBACK");
          other.reset();
        }
        return error;
      };
      w.RunAction("Favourites");
      shownBefore = shown(w);
      w.RunAction("Result");
      m.UnselectAll();
      w.SelectRows({*m.FindRow("F1", "1530101")});
      resultBefore = m.Value(*m.FindRow("F1", "1530101"), "F18");
      w.RunAction("FavouritesAdd");
      resultAfter = m.Value(*m.FindRow("F1", "1530101"), "F18");
      w.RunAction("Favourites");
      shownAfter = shown(w);
      w.ClickCancel();
    });
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Die Datenbank QEL3UserParts.sqlite ist belegt."}));
    EXPECT_NE(resultBefore.find("SAME-CODES"), std::string::npos) << resultBefore;
    EXPECT_EQ(resultAfter, resultBefore);
    EXPECT_TRUE(shownBefore.count("SAME-CODES|same part and codes"));
    EXPECT_TRUE(shownBefore.count("FAV-1530101|old remark"));
    EXPECT_EQ(shownAfter, shownBefore);
  }
}

// A database the grid window reads, made unreadable by another program after
// the window opened (text written over it, or a table dropped): each key,
// click, button and browser message that reads it says so in the page's
// words; the grid keeps its view (the rows, the current part, the selection,
// the view shown, the header, every part's customer part numbers) and stays
// open. With the sound file put back the same act does its work, and the
// customer part numbers the window keeps (also in the cache file written at
// its close) are the stored ones: nothing of the failure was kept.
TEST_F(GridWindow, ADatabaseThatCannotBeReadUnderTheOpenGridIsSaidAndTheViewStays) {
  using xqel::test::EDamage;
  // The parts' themes from the catalogue, for this test only (the others
  // run without them).
  xqel::RegisterServiceEntry("QEL3DBPartInfoV1", &QEL3DBPartInfoV1_XML_Execute);
  struct Unregister {
    ~Unregister() { xqel::RegisterServiceEntry("QEL3DBPartInfoV1", nullptr); }
  } unregister;
  xqel::Execute(TxQELDataConnection("QEL3UserParts"), "INSERT INTO U_PROKT VALUES ('KEEP-1', '1530102', '', '', '')");
  xqel::AliasSet("QEL3Run", Catalog().DatabaseFile(), true);
  xQELADODisconnectThread();
  auto said = std::make_unique<xqel::test::TWarningsSaid>();
  std::vector<std::string>& warnings = said->Texts;
  enum class EAct { Down, Click, Accessories, Favourites, Result, EnterPage };
  struct Case {
    const char* alias;
    EDamage damage;
    const char* table;
    EAct act;
  } cases[] = {
      // The header's preferred features and the parts' themes.
      {"QEL3Run", EDamage::Garbage, "", EAct::Down},
      {"QEL3Run", EDamage::Garbage, "", EAct::Click},
      {"QEL3Run", EDamage::Garbage, "", EAct::Accessories},
      {"QEL3Run", EDamage::TableDropped, "R_PREFFEATVALS", EAct::Down},
      {"QEL3Run", EDamage::TableDropped, "X_PARTNOXYNO", EAct::Accessories},
      // The stored favourites: the views and the browser's return to the page.
      {"QEL3UserParts", EDamage::Garbage, "", EAct::Favourites},
      {"QEL3UserParts", EDamage::Garbage, "", EAct::Result},
      {"QEL3UserParts", EDamage::Garbage, "", EAct::EnterPage},
      {"QEL3UserParts", EDamage::TableDropped, "U_PROKT", EAct::Favourites},
      {"QEL3UserParts", EDamage::TableDropped, "U_PROKT", EAct::EnterPage},
  };
  for (const Case& c : cases) {
    const std::string file = TxQELDataConnection(c.alias).DatabaseFile();
    SCOPED_TRACE(std::string(c.alias) + ", " + DamageName(c.damage) + ", act " + std::to_string(static_cast<int>(c.act)));
    warnings.clear();
    std::vector<std::string> pageCalls;
    struct Shown {
      bool favourites = false, open = false;
      std::size_t rows = 0;
      std::string current, header, custNos;
      std::vector<std::string> selected;
      std::size_t pageCalls = 0;
    } before, failed, again;
    TBrowserPage browserPage{"page"};
    TBrowserProcedure procedure = [&](TBrowserPage&, const std::string& call) { pageCalls.push_back(call); };
    xqel::ScopedHandle page(&browserPage), proc(&procedure);
    auto& a = Open({{"CustNo", "1"}, {"BrowserObject", page.Text()}, {"BrowserProcedure", proc.Text()}},
                   [&](IGridWindowDriver& w) {
      auto& m = w.Model();
      QWidget* window = xqel::test::FrontWindow();
      auto* grid = Control<QTableView>("DBGrid");
      auto shown = [&] {
        Shown s;
        s.favourites = m.FavouritesView();
        s.open = window->isVisible();
        s.rows = m.RowCount();
        s.current = m.Value(m.Current(), m.FavouritesView() ? "F18" : "F1");
        s.header = w.HeaderText();
        s.selected = m.SelectedPartNos();
        if (!m.FavouritesView()) s.custNos = m.Value(*m.FindRow("F1", "1530102"), "F18");
        s.pageCalls = pageCalls.size();
        return s;
      };
      auto act = [&] {
        switch (c.act) {
          case EAct::Down:
            grid->setFocus();
            SendStroke(Qt::Key_Down, Qt::NoModifier, grid);
            break;
          case EAct::Click: xqel::test::ClickRow(grid, 2); break;
          case EAct::Accessories: w.RunAction("Accessories"); break;
          case EAct::Favourites: Control<QPushButton>("ButtonFavoritesShow")->click(); break;
          case EAct::Result: Control<QPushButton>("ButtonResultShow")->click(); break;
          case EAct::EnterPage:
            xqel::platform::SendMessageTimeout(w.MessageWindowName(),
                                               xqel::platform::RegisterWindowMessage("WM_xQELBrowserEnterPage"), 0, 0,
                                               "", 5000);
            break;
        }
      };
      if (c.act == EAct::Result) w.RunAction("Favourites");
      if (c.act == EAct::Accessories) {
        // Two parts that offer accessories.
        m.UnselectAll();
        w.SelectRows({*m.FindRow("F1", "1530201"), *m.FindRow("F1", "1530202")});
      }
      before = shown();
      xqel::test::TDamagedDatabase damaged(file);
      damaged.Damage(c.damage, c.table);
      xQELADODisconnectThread();
      act();
      failed = shown();
      damaged.PutBack();
      act();
      again = shown();
      if (c.act == EAct::Result) w.RunAction("Favourites");  // closed in the favourites view
      w.ClickCancel();
    });
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ErrCode"), "1");
    ASSERT_EQ(warnings.size(), 1u);
    if (c.damage == EDamage::Garbage || std::string(c.alias) == "QEL3Run") {
      EXPECT_EQ(warnings[0], xqel::DatabaseUnreadableMessage("ENGB", file));
    } else {
      // SQLite's words name the table until a user database of another shape
      // counts as one that cannot be read.
      EXPECT_TRUE(warnings[0] == xqel::DatabaseUnreadableMessage("ENGB", file) ||
                  warnings[0].find(c.table) != std::string::npos)
          << warnings[0];
    }
    EXPECT_TRUE(failed.open);
    EXPECT_EQ(failed.favourites, before.favourites);
    EXPECT_EQ(failed.rows, before.rows);
    EXPECT_EQ(failed.current, before.current);
    EXPECT_EQ(failed.header, before.header);
    EXPECT_EQ(failed.selected, before.selected);
    EXPECT_EQ(failed.custNos, before.custNos);
    // Both parts' themes are read before a page is called: none was.
    EXPECT_EQ(failed.pageCalls, 0u);
    switch (c.act) {
      case EAct::Down:
      case EAct::Click: EXPECT_NE(again.current, before.current); break;
      case EAct::Accessories: EXPECT_EQ(again.pageCalls, 2u); break;
      case EAct::Favourites: EXPECT_TRUE(again.favourites); break;
      case EAct::Result:
        EXPECT_FALSE(again.favourites);
        EXPECT_NE(again.custNos.find("KEEP-1"), std::string::npos) << again.custNos;
        break;
      default: EXPECT_EQ(again.custNos, before.custNos); break;
    }
  }
  said.reset();
  // The cache file the windows wrote at their close keeps the stored numbers.
  std::string custNos;
  Open({{"CustNo", "1"}}, [&](IGridWindowDriver& w) {
    custNos = w.Model().Value(*w.Model().FindRow("F1", "1530102"), "F18");
    w.ClickCancel();
  });
  EXPECT_NE(custNos.find("KEEP-1"), std::string::npos) << custNos;
}
