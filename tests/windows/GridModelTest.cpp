#include <optional>
#include "windows/grid/GridModel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include <QString>
#include <QUrl>

#include "framework/Globals.h"
#include "windows/grid/GridCache.h"
#include "windows/grid/WindowHelpers.h"

using namespace xqel::windows;

namespace {

std::unique_ptr<TxQELCustomDataSet> Rows(int n) {
  auto owned = std::make_unique<TxQELCustomDataSet>();
  auto& ds = *owned;
  ds.DefineFields({"F1", "F2", "F3", "F9", "F10", "F11", "F15", "F16"});
  for (int i = 0; i < n; ++i)
    ds.AppendRow({"P" + std::to_string(1000 + i), "T-" + std::to_string(i), "D", 1LL, static_cast<long long>(i),
                  static_cast<long long>(n - i), static_cast<long long>(i * 10), std::to_string(i)});
  return owned;
}

// Parts with the fields of the favourites view: part number and its joined customer numbers.
std::unique_ptr<TxQELCustomDataSet> FavouriteRows(const std::vector<std::pair<std::string, std::string>>& parts) {
  auto owned = std::make_unique<TxQELCustomDataSet>();
  auto& ds = *owned;
  ds.DefineFields({"F1", "F2", "F3", "F9", "F10", "F18", "F28", "F31", "F32", "F35", "F36"});
  long long key = 0;
  for (const auto& [part, custNos] : parts)
    ds.AppendRow({part, "T-" + part.substr(1), "D", 1LL, ++key, custNos, "", "", "", "", ""});
  return owned;
}

}  // namespace

TEST(GridModel, SortPartnersTitleClicksAndTheSearchField) {
  TGridSettings s;
  s.UserMode = "0";
  TGridModel m(s);
  m.LoadResult(*Rows(5));
  EXPECT_TRUE(TGridModel::IsSortColumn("F16", "F15"));
  EXPECT_TRUE(TGridModel::IsSortColumn("f10", "F1"));
  EXPECT_FALSE(TGridModel::IsSortColumn("F3", "F1"));
  m.TitleClick("F2");
  EXPECT_EQ(m.IndexName(), "F11");
  EXPECT_EQ(m.Value(0, "F1"), "P1004");  // F11 runs backwards
  m.TitleClick("F2");                    // a second click reverses
  EXPECT_TRUE(m.Descending());
  EXPECT_EQ(m.Value(0, "F1"), "P1000");
  m.TitleClick("F13");  // a column the result lacks changes nothing
  EXPECT_EQ(m.IndexName(), "F11");
  EXPECT_TRUE(m.SearchFieldVisible());
}

TEST(GridModel, TypeAheadOnTextAndTheHundredSelectedRows) {
  TGridSettings s;
  s.UserMode = "0";
  TGridModel m(s);
  m.LoadResult(*Rows(120));
  m.ApplySortField("F1", true);
  auto r = m.IncrementalSearch("p105");
  EXPECT_TRUE(r.Found);
  EXPECT_EQ(m.Value(m.Current(), "F1"), "P1050");
  r = m.IncrementalSearch("P105X");
  EXPECT_FALSE(r.Found);
  EXPECT_EQ(r.Text, "P105");
  EXPECT_EQ(m.Value(m.Current(), "F1"), "P1050");
  m.UnselectAll();
  for (std::size_t i = 0; i < 100; ++i) EXPECT_TRUE(m.SelectRow(i, true));
  EXPECT_FALSE(m.SelectRow(100, true));
  EXPECT_EQ(m.SelectedCount(), 100u);
  // Shift and Ctrl together start a new selection.
  EXPECT_TRUE(m.SelectRow(99, false));
  EXPECT_TRUE(m.SelectRow(110, true, true, true));
  EXPECT_EQ(m.SelectedCount(), 1u);
}

TEST(GridModel, FinalSelectionCutsAndTheAnswerMap) {
  TGridSettings s;
  s.UserMode = "0";
  s.CustNo = "0";
  TGridModel m(s);
  m.LoadResult(*Rows(2));
  EXPECT_FALSE(m.OkEnabled());
  TFinalItem item;
  item.PartNo = "P1";
  item.Remarks = std::string(600, 'r');
  m.AddToFinalGrid(item);
  EXPECT_TRUE(m.OkEnabled());
  EXPECT_EQ(m.Final().Rows()[0][static_cast<std::size_t>(m.Final().FieldIndex("F28"))].AsString().size(), 500u);
  EXPECT_FALSE(m.Final().FieldExists("F18"));
  m.DeleteFinalRow(0);
  EXPECT_FALSE(m.OkEnabled());
}

TEST(GridModel, CallTexts) {
  EXPECT_EQ(CompareCallText({"A", "A", "B"}), "Compare(\"A;B;\")");
  std::string cad = CadenasCallText("1530101", "", "", "", "", "");
  EXPECT_EQ(cad, "Cadenas('1530101','','','','','','X','')");
  EXPECT_EQ(ConfigureCallText("1", "A   B  \"C\""), "Configure(\"1\",\"A B \\\"C\\\"\")");
  TOrderDialogResult r;
  r.PartNo = "1530101";
  r.Quantity = 3;
  r.XItem = "2,5";
  r.NewShop = true;
  r.NewShopName = " \tmy\\shop\r\n";
  r.ID1 = "RZ 8";
  std::string call = BasketCallText(r, "a&b", "S1", ".", ",");
  EXPECT_EQ(call,
            "WantedOperation=AddPartNosSimple&AddWithPriceDeliveryInfo=1&PartNo=1530101&Quantity=3&CustNo=a%26b"
            "&ID1=RZ%208&ID2=&XItem=2.5&ShopNew=1&ShopName=my%5C%5Cshop&ShopSessionID=S1");
  // The stroke goes as the number read, with a point, in a form the basket's
  // reader with the same marks reads as that number again.
  struct Case {
    const char *xItem, *thousand, *decimal, *sent;
  } cases[] = {
      {"2,5", ".", ",", "2.5"},        {"1012,5", ".", ",", "1012.5"}, {"1,125", ".", ",", "1.1250"},
      {"12,125", ".", ",", "12.1250"}, {"0,125", ".", ",", "0.125"},   {"55", ".", ",", "55"},
      {"1.125", ",", ".", "1.125"},    {"1500", ",", ".", "1500"},     {"2.5", "'", ".", "2.5"},
      {"", ".", ",", ""},              {"5 5", ".", ",", "5%205"},
  };
  for (const auto& c : cases) {
    r.XItem = c.xItem;
    const std::string text = BasketCallText(r, "", "S1", c.thousand, c.decimal);
    const auto at = text.find("&XItem=") + 7;
    EXPECT_EQ(text.substr(at, text.find('&', at) - at), c.sent) << c.xItem;
  }
}

TEST(WindowHelpers, TextsAndTheOrderDialogList) {
  EXPECT_EQ(TruncateWideString(std::string(300, 'x'), 255).size(), 255u);
  EXPECT_EQ(TruncateWideString("äöü", 2), "äö");
  std::vector<std::string> items;
  AddSeparatedItems("a@?#b@?# @?#c", "@?#", items);
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b"}));
  TOrderDialogInput in;
  in.WithRemarks = true;
  auto lines = OrderDialogLines(in);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Remarks="), lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("CustNo=", 0) == 0; }), 0);
  EXPECT_EQ(FavouriteImportElement("2"), "Delete");
  EXPECT_EQ(FavouriteImportElement("-1"), "Insert");
  EXPECT_EQ(FavouriteImportElement("7"), "");
  EXPECT_EQ(FileNamePart("../x y"), "___x_y");
}

// The window opens a link by reading it back with QUrl: the link of a local
// file must be the one Qt makes of the path and name that very file again.
TEST(WindowHelpers, LocalFileUrlIsQtsUrlOfThePath) {
  std::string ascii = "/opt/";
  for (char c = 0x20; c < 0x7F; ++c)
    if (c != '/') ascii += c;
  const std::string paths[] = {"/opt/x y/help/xQELLIB_DE.htm",
                               "/opt/a#b/c%d/e%41?f.htm",
                               "/opt/Hilfe für Öl/ü€.htm",
                               "/opt/[a]:@!$&'()*+,;=~-._/h.htm",
                               "/opt/\t\x01\x7F.htm",
                               ascii,
                               "help/a b.htm"};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const std::string url = LocalFileUrl(path);
    EXPECT_EQ(url, QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString());
    EXPECT_EQ(QUrl(QString::fromStdString(url)).toLocalFile().toStdString(), path);
  }
  EXPECT_EQ(LocalFileUrl("/opt/x y/h.htm"), "file:///opt/x%20y/h.htm");
  EXPECT_EQ(LocalFileUrl(""), "");
  // Where Qt would name something else: a host, or U+FFFD for a byte that is not UTF-8.
  EXPECT_EQ(QUrl(QString::fromStdString(LocalFileUrl("//srv/h.htm"))).toLocalFile().toStdString(), "//srv/h.htm");
  EXPECT_EQ(LocalFileUrl("/opt/\xFF.htm"), "file:///opt/%FF.htm");
}

TEST(WindowHelpers, FitLastGridColumnFillsTheClientWidth) {
  struct Case {
    std::vector<int> widths;
    int line, client, title;
    std::optional<int> fitted;
  } cases[] = {
      {{11, 100, 50}, 1, 300, 20, 50 + (300 - 164) + 1},  // widened
      {{11, 100, 250}, 1, 300, 20, 250 + (300 - 364) + 1},  // narrowed
      {{11, 100, 50}, 0, 300, 189, 190},                      // a title narrower than the fitted width
      {{11, 100, 50}, 0, 300, 190, std::nullopt},             // a title at least as wide keeps the grid's width
      {{}, 1, 300, 0, std::nullopt},                          // no field shown
  };
  for (const auto& c : cases) EXPECT_EQ(FitLastGridColumn(c.widths, c.line, c.client, c.title), c.fitted);
}

TEST(GridModel, ActionsFollowThemesAndSkipRepeatedParts) {
  TGridSettings s;
  s.UserMode = "0";
  TGridModel m(s);
  auto data = Rows(10);
  m.LoadResult(*data);
  std::vector<std::string> calls;
  m.BrowserProcedure = [&](const std::string& t) { calls.push_back(t); };
  m.PartThemes = [](const std::string& part) { return part == "P1001" ? "PIC-OID-" : "FACE-ACC-DSH-"; };
  for (std::size_t i = 0; i < 9; ++i) m.SelectRow(i, true);
  EXPECT_EQ(m.Configure(), 7);  // nine configurable parts selected, seven calls
  EXPECT_EQ(calls.front(), "Configure(\"P1000\",\"T-0\")");
  calls.clear();
  m.UnselectAll();
  m.SelectRow(0, true);
  m.SelectRow(1, true);
  EXPECT_EQ(m.Accessories(), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"Accessories(\"P1000\")"}));
  auto state = m.UpdateActions();
  EXPECT_TRUE(state.Configure && state.Accessories && state.DataSheet && state.Order);
  EXPECT_FALSE(state.Documentation);
  // The part whose themes hold OID- is passed over by an order run.
  std::vector<std::string> ordered;
  m.SetOrderDialog([&](const TOrderDialogInput& in, TOrderDialogResult& r) {
    ordered.push_back(in.PartNo);
    r.PartNo = in.PartNo;
    return true;
  });
  EXPECT_EQ(m.StartOrderRun(false), 1);
  EXPECT_EQ(ordered, (std::vector<std::string>{"P1000"}));
  // Without a browser procedure nothing is called.
  m.BrowserProcedure = nullptr;
  calls.clear();
  EXPECT_EQ(m.DataSheet(), 0);
  EXPECT_TRUE(calls.empty());
}

TEST(GridModel, CopyTextLegendAndPictureSize) {
  TGridSettings s;
  s.UserMode = "0";
  TGridModel m(s);
  auto data = Rows(3);
  m.LoadResult(*data);
  m.PartText = [](const std::string& kind, const std::string&) { return kind == "ME" ? "Stk" : ""; };
  m.SelectRow(0, true);
  m.SelectRow(2, true);
  EXPECT_EQ(m.CopyRowsText(), "P1000\t1\tStk\t\tT-0\t\tD\t\t0\t\t0\r\nP1002\t1\tStk\t\tT-2\t\tD\t\t2\t\t2");
  m.SetColourGroups({{"GROUPSPECIAL_", "NEU", "N", "Neu", 0xFFFFFF, 0x1F4E79}, {"", "R10", "R", "Rabatt", 0, 0},
                     {"", "-", "", "", 0, 0}});
  auto legend = m.LegendEntries();
  ASSERT_EQ(legend.size(), 2u);
  EXPECT_EQ(legend[0].TextId, "N");
  EXPECT_EQ(legend[1].TextId, "");  // normal groups show no short text
  EXPECT_EQ(ShrinkToScreen(4000, 3000, 1920, 1080), (std::pair<int, int>(1256, 942)));
  EXPECT_EQ(ShrinkToScreen(800, 600, 1920, 1080), (std::pair<int, int>(800, 600)));
  // Centred on the point; edges at 0 or less go to 5; nothing hangs below the screen.
  EXPECT_EQ(PlacePictureWindow(500, 400, 200, 100, 1080), (std::pair<int, int>(400, 350)));
  EXPECT_EQ(PlacePictureWindow(100, 50, 200, 100, 1080), (std::pair<int, int>(5, 5)));
  EXPECT_EQ(PlacePictureWindow(500, 1050, 200, 100, 1080), (std::pair<int, int>(400, 980)));
  EXPECT_EQ(ColorFromHexText("#1F4E79"), 0x1F4E79u);
}

TEST(GridModel, ShowOnlineLinkOfTheResultAndTheFavouritesView) {
  TGridSettings s;
  s.UserMode = "0";
  s.CmsLocale = "de-de_de";
  TGridModel m(s);
  m.LoadResult(*FavouriteRows({{"P1", ""}}));
  m.RefreshCustomerNumbers(true);
  std::vector<std::string> opened;
  m.OpenUserLink = [&](const TUserLink& l) { opened.push_back(l.Program + "|" + l.Parameters); };
  // The locale goes in wherever the address names it, in any letter case.
  struct Case {
    std::string url, link;
  } cases[] = {
      {"https://shop.example/%cmsLocale%/p/%CMSLOCALE%?q=", "https://shop.example/de-de_de/p/de-de_de?q=P1"},
      {"HTTP://shop.example/p/", "HTTP://shop.example/p/P1"},
      {"file:///usr/bin/", ""},  // only web addresses open
      {"", ""},
  };
  for (const auto& c : cases) {
    m.MutableSettings().ShowOnlineUrl = c.url;
    EXPECT_EQ(m.ShowOnlineLink(), c.link) << c.url;
    EXPECT_EQ(m.ShowOnline(), !c.link.empty()) << c.url;
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://shop.example/de-de_de/p/de-de_de?q=P1|",
                                              "HTTP://shop.example/p/P1|"}));
  // In the favourites view the identcodes replace the part number, encoded.
  m.MutableSettings().ShowOnlineUrl = "https://s/";
  std::vector<TStoredFavourite> stored = {{"a", "P1", "K/1 x", "2|b", ""}, {"b", "P1", "K/2", "", ""},
                                          {"c", "P1", "", "only2", ""}};
  m.ReadFavourites = [&] { return stored; };
  m.FavouritesStamp = [] { return 1LL; };
  m.ShowFavourites();
  ASSERT_EQ(m.RowCount(), 3u);
  std::map<std::string, std::string> links;
  for (std::size_t r = 0; r < 3; ++r) {
    m.SetCurrent(r);
    links[m.Value(r, "F18")] = m.ShowOnlineLink();
  }
  EXPECT_EQ(links["a"], "https://s/K%2F1%20x%7C2%7Cb");
  EXPECT_EQ(links["b"], "https://s/K%2F2");
  EXPECT_EQ(links["c"], "https://s/P1");  // an ID2 without ID1 counts as none
}

TEST(GridModel, HeaderPicturesAndPictureWindows) {
  TGridSettings s;
  s.UserMode = "0";
  s.StandardPicName = "NoPic";
  TGridModel m(s);
  TxQELCustomDataSet ds;
  ds.DefineFields({"F1", "F2", "F3", "F6", "F7", "F8", "F9", "F10"});
  ds.AppendRow({"P1", "T-1", "D", "pic1", "", "sym1", 1LL, 1LL});
  ds.AppendRow({"P2", "T-2", "D", "", "", "", 1LL, 2LL});
  ds.AppendRow({"P3", "T-3", "D", "pic3", "sig3", "sym3", 1LL, 3LL});
  m.LoadResult(ds);
  auto sources = [&](int photo, const std::string& part) {
    m.MutableSettings().PhotoOpt = photo;
    std::string out;
    for (const auto& p : m.PictureSources(*m.FindRow("F1", part))) out += p.Folder + "/" + p.Name + " ";
    return out;
  };
  EXPECT_EQ(sources(1, "P3"), "PIC/pic3 SIG/sig3 SY1/sym3 ");
  EXPECT_EQ(sources(0, "P1"), "PIC/pic1 SY1/sym1 ");  // no drawing: the picture first
  EXPECT_EQ(sources(3, "P3"), "SY1/sym3 PIC/pic3 SIG/sig3 ");
  EXPECT_EQ(sources(5, "P3"), "SY1/sym3 PIC/pic3 SIG/sig3 ");  // any other kind reads as symbol
  EXPECT_EQ(sources(1, "P2"), "");
  m.MutableSettings().PhotoOpt = 0;
  EXPECT_EQ(m.PictureExtensions(), (std::vector<std::string>{".png", ".jpg"}));
  m.MutableSettings().PhotoOpt = 1;
  EXPECT_EQ(m.PictureExtensions(), (std::vector<std::string>{".jpg", ".png"}));

  // Picture windows: the blob file the themes and the kind choose.
  std::map<std::string, std::string> themes = {{"P1", "PIC-SIG-SY1-"}, {"P2", ""}, {"P3", "SYM-SIG-"}};
  std::vector<std::string> asked;
  m.PartThemes = [&](const std::string& p) { return themes[p]; };
  m.BlobFile = [&](const std::string& info) {
    asked.push_back(info);
    return info == "PartNo;P3;SY1" ? "/www/blob/NOPIC.png" : "/www/blob/" + info.substr(info.rfind(';') + 1) + ".jpg";
  };
  struct Case {
    int photo;
    std::string part;
    bool symbol;
    std::string file;
  } cases[] = {
      {1, "P1", false, "/www/blob/PIC.jpg"},
      {0, "P1", false, "/www/blob/SIG.jpg"},
      {3, "P1", false, "/www/blob/PIC.jpg"},  // no SYM-: the picture
      {1, "P3", false, "/www/blob/SIG.jpg"},
      {3, "P3", false, ""},                   // the placeholder picture opens nothing
      {1, "P1", true, "/www/blob/SY1.jpg"},
      {1, "P3", true, ""},                    // a symbol window needs SY1-
      {1, "P2", false, "/h/pic.jpg"},         // no picture themes: the header's picture
  };
  for (const auto& c : cases) {
    m.MutableSettings().PhotoOpt = c.photo;
    EXPECT_EQ(m.PictureWindowFile(c.part, c.symbol, "/h/pic.jpg", "/h/sym.png"), c.file)
        << c.part << " " << c.photo << " " << c.symbol;
  }
  EXPECT_EQ(m.PictureWindowFile("P2", false, "", "/h/sym.png"), "/h/sym.png");
  EXPECT_EQ(m.PictureWindowFile("P2", false, "", ""), "");
  EXPECT_EQ(m.PictureWindowFile("P2", false, "/h/-.png", ""), "");
  EXPECT_EQ(asked.size(), 6u);  // the header's files need no blob lookup

  m.PartText = [](const std::string& kind, const std::string& part) {
    if (kind == "BNN") return part == "P1" ? std::string("Cylinder") : std::string();
    return kind == "Type" ? "Type-" + part : std::string();
  };
  EXPECT_EQ(m.PictureWindowCaption("P1"), "P1: Type-P1 (Cylinder)");
  EXPECT_EQ(m.PictureWindowCaption("P2"), "P2: Type-P2");
  m.PartText = nullptr;
  EXPECT_EQ(m.PictureWindowCaption("P3"), "P3: T-3");

  // The parts of the photo action, a part equal to the one before skipped.
  m.UnselectAll();
  for (const char* p : {"P1", "P3"}) m.SelectRow(*m.FindRow("F1", p), true, false, true);
  EXPECT_EQ(m.SelectedPartsOnce(), (std::vector<std::string>{"P1", "P3"}));

  // Window positions: three fifths of the screen at most, else a random place in its middle half.
  auto random = [](int below) { return below - 1; };
  EXPECT_EQ(ClampPictureCoordinate(1152, 1920, random), 1152);
  EXPECT_EQ(ClampPictureCoordinate(1153, 1920, random), 959 + 480);
  EXPECT_EQ(ClampPictureCoordinate(0, 1080, random), 0);
}

TEST(GridModel, HintLookHeaderLayoutOnceAndTheTextsCheck) {
  TGridSettings s;
  s.UserMode = "0";
  TGridModel m(s);
  EXPECT_TRUE(m.HintStyle().Coloured);
  EXPECT_EQ(m.HintStyle().Colour, 0xD8DCE1u);
  m.MutableSettings().HintColor = "0";
  EXPECT_FALSE(m.HintStyle().Coloured);

  // The header's second layout: once, again only after a zoom, never without texts.
  EXPECT_FALSE(m.HeaderLayoutDue(false));
  EXPECT_TRUE(m.HeaderLayoutDue(true));
  EXPECT_FALSE(m.HeaderLayoutDue(true));
  m.Zoom(125);
  EXPECT_TRUE(m.HeaderLayoutDue(true));
  EXPECT_FALSE(m.HeaderLayoutDue(true));

  // The texts check: a new translation of the type column's label relabels the columns.
  m.SetTranslations({"Typ", "Benennung", "Vertriebsname"}, {});
  m.LoadResult(*Rows(2));
  EXPECT_EQ(m.Column("F2")->Label, "Typ");
  EXPECT_FALSE(m.RefreshTexts());  // nothing to ask
  std::vector<std::string> current = {"Typ", "Benennung", "Vertriebsname"};
  m.CurrentProgramTexts = [&] { return current; };
  EXPECT_FALSE(m.RefreshTexts());
  current = {"Type", "Designation", "Sales name"};
  EXPECT_TRUE(m.RefreshTexts());
  EXPECT_EQ(m.Column("F2")->Label, "Type");
  EXPECT_EQ(m.Column("F3")->Label, "Designation");
  EXPECT_EQ(m.Program(3), "Sales name");
}

TEST(GridModel, ZoomFactorsFollowTheLastZoom) {
  TGridModel m({});
  EXPECT_EQ(m.Zoom(125), 125);
  EXPECT_EQ(m.Zoom(150), 120);
  // The scale comes from the zooms, not from the rounded factors: back at 100
  // it is exactly 1 (the factors 150, 50 and 133 would give 0.9975).
  struct Step {
    int zoom, divisor, factor;
    double scale;
  } steps[] = {{100, 100, 67, 1.0}, {150, 100, 150, 1.5}, {75, 100, 50, 0.75}, {100, 100, 133, 1.0},
               {100, 50, 100, 2.0}};
  for (const auto& st : steps) {
    EXPECT_EQ(m.Zoom(st.zoom, st.divisor), st.factor) << st.zoom;
    EXPECT_DOUBLE_EQ(m.Scale(), st.scale) << st.zoom;
  }
  EXPECT_EQ(TGridModel::ShortcutAction('I'), "Basket");
  EXPECT_EQ(TGridModel::ShortcutAction('Z'), "");
}

TEST(GridModel, DirectSearchRunWaitsWhileTheBrowserIsBusy) {
  TGridSettings s;
  s.UserMode = "2";
  s.SessionId = "S1";
  TGridModel m(s);
  m.LoadResult(*Rows(3));
  std::vector<std::string> asked;
  m.SetOrderDialog([&](const TOrderDialogInput& in, TOrderDialogResult& out) {
    asked.push_back(in.PartNo);
    out.PartNo = in.PartNo;
    out.Quantity = 1;
    return true;
  });
  int busyTicks = 2;
  m.BrowserBusy = [&] { return busyTicks-- > 0; };
  m.UnselectAll();
  for (std::size_t i = 0; i < 3; ++i) m.SelectRow(i, true, false, true);
  ASSERT_TRUE(m.OrderRunByTimer());
  ASSERT_TRUE(m.BeginOrderRun(false));
  EXPECT_FALSE(m.BeginOrderRun(false));  // a second start is ignored
  int ticks = 0;
  bool busyAgain = false;
  while (m.OrderTick() && ticks < 100) {
    ++ticks;
    if (ticks <= 2) {
      EXPECT_TRUE(asked.empty()) << "the busy browser holds the run back";
    }
    if (asked.size() == 1 && !busyAgain) {
      busyAgain = true;
      busyTicks = 1;  // busy again after the first basket call
    }
  }
  EXPECT_EQ(ticks, 2 + 1 + 1 + 1);  // two busy, one busy again, and the first two items
  EXPECT_EQ(asked, (std::vector<std::string>{"P1000", "P1001", "P1002"}));
  EXPECT_EQ(m.BasketCalls().size(), 3u);
  EXPECT_EQ(m.SelectedCount(), 0u);  // each ordered row is unselected
  EXPECT_FALSE(m.OrderRunActive());
  EXPECT_EQ(m.Final().RecordCount(), 3u);
}

TEST(GridModel, FavouritesViewDeleteAddAndCustomerNumbers) {
  TGridSettings s;
  s.UserMode = "0";
  s.CustNo = "1";
  TGridModel m(s);
  m.LoadResult(*FavouriteRows({{"P1", "a@?#b"}, {"P2", "c"}}));
  m.RefreshCustomerNumbers(true);
  EXPECT_EQ(m.CustomerNumbers("P1"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.DisplayValue(*m.FindRow("F1", "P1"), "F18"), "a / b");
  std::vector<TStoredFavourite> stored = {{"a", "P1", "", "", "first"}, {"b", "P1", "X", "", ""},
                                          {"c", "P2", "", "", ""}, {"z", "P9", "", "", "not in the result"}};
  // The stored table as the import service keeps it: each write moves its change stamp.
  long long stamp = 100;
  std::vector<std::string> imports;
  m.ReadFavourites = [&] { return stored; };
  m.FavouritesStamp = [&] { return stamp; };
  m.ImportFavourite = [&](const std::string& part, const std::string& custNo, const std::string& id1,
                          const std::string& id2, const std::string& remarks, const std::string& mode) {
    imports.push_back(mode + ":" + part + ":" + custNo + ":" + id1);
    if (mode == "2") std::erase_if(stored, [&](const TStoredFavourite& f) { return f.CustNo == custNo; });
    if (mode == "-1") stored.push_back({custNo, part, id1, id2, remarks});
    ++stamp;
    return std::string();
  };
  m.UnselectAll();
  m.SelectRow(*m.FindRow("F1", "P2"), true, false, true);
  m.ShowFavourites();
  ASSERT_TRUE(m.FavouritesView());
  ASSERT_EQ(m.RowCount(), 3u);  // P9's favourite is not shown
  EXPECT_EQ(m.Value(0, "F18"), "a");
  EXPECT_EQ(m.Value(0, "F28"), "first");
  EXPECT_EQ(m.Value(1, "F31"), "X");
  EXPECT_EQ(m.Value(1, "F3"), "D");  // copied from the part's row
  // Deleting the last favourite of P2 empties its customer numbers.
  m.SetCurrent(*m.FindRow("F18", "c"));
  m.DeleteFavourites(false);
  EXPECT_EQ(imports, (std::vector<std::string>{"2::c:"}));
  EXPECT_EQ(m.RowCount(), 2u);
  m.ShowResult();
  EXPECT_FALSE(m.FavouritesView());
  EXPECT_EQ(m.RowCount(), 2u);
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P2"), "F18"), "");
  EXPECT_EQ(m.SelectedPartNos(), (std::vector<std::string>{"P2"}));  // the result's selection is back
  EXPECT_TRUE(m.CustomerNumbersChanged());
  // A favourite for the same part and codes replaces the stored one.
  imports.clear();
  TOrderDialogResult r;
  r.PartNo = "P1";
  r.CustNo = "new";
  r.ID1 = "x";  // codes compare without case
  r.AddToFavoritesStatus = " -1;";
  m.ApplyFavouriteAnswer(r);
  EXPECT_EQ(imports, (std::vector<std::string>{"2:P1:b:", "2:P1:new:", "-1:P1:new:x"}));
  EXPECT_EQ(m.CustomerNumbers("P1"), (std::vector<std::string>{"a", "new"}));
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P1"), "F18"), "a@?#new");
  // Our own writes read back as they were stored; then nothing is new.
  m.ReloadIfChanged();
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P1"), "F18"), "a@?#new");
  EXPECT_FALSE(m.ReloadIfChanged());
  // A change made elsewhere is followed.
  stored = {{"q", "P2", "", "", ""}};
  ++stamp;
  EXPECT_TRUE(m.ReloadIfChanged());
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P2"), "F18"), "q");
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P1"), "F18"), "");
}

// The first add of a window: the result view has read no stored favourite
// yet, and the table's file keeps its time (WAL) while rows are written.
TEST(GridModel, AfterAnAddTheFavouritesViewListsEveryStoredFavourite) {
  TGridSettings s;
  s.UserMode = "0";
  s.CustNo = "1";
  TGridModel m(s);
  m.LoadResult(*FavouriteRows({{"P1", "a"}, {"P2", "b@?#c"}, {"P3", ""}}));
  m.RefreshCustomerNumbers(true);
  std::vector<TStoredFavourite> stored = {{"a", "P1", "", "", ""}, {"b", "P2", "", "", ""}, {"c", "P2", "K", "", ""}};
  long long stamp = 7;
  m.ReadFavourites = [&] { return stored; };
  m.FavouritesStamp = [&] { return stamp; };
  m.ImportFavourite = [&](const std::string& part, const std::string& custNo, const std::string& id1,
                          const std::string& id2, const std::string& remarks, const std::string& mode) {
    if (mode == "2") std::erase_if(stored, [&](const TStoredFavourite& f) { return f.CustNo == custNo; });
    if (mode == "-1") stored.push_back({custNo, part, id1, id2, remarks});
    ++stamp;
    return std::string();
  };
  TOrderDialogResult r;
  r.PartNo = "P3";
  r.CustNo = "d";
  r.AddToFavoritesStatus = " -1;";
  m.ApplyFavouriteAnswer(r);
  ASSERT_EQ(stored.size(), 4u);
  // The other parts keep their customer part numbers in the result.
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P2"), "F18"), "b@?#c");
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P3"), "F18"), "d");
  m.ShowFavourites();
  ASSERT_EQ(m.RowCount(), 4u);
  std::vector<std::string> shown;
  for (std::size_t row = 0; row < m.RowCount(); ++row) shown.push_back(m.Value(row, "F18"));
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "c", "d"}));
  m.ShowResult();
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P1"), "F18"), "a");
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P2"), "F18"), "b@?#c");

  // A reload for a change made elsewhere keeps the selection and the current row.
  m.UnselectAll();
  m.SelectRow(*m.FindRow("F1", "P2"), true, false, true);
  m.SelectRow(*m.FindRow("F1", "P3"), true, false, true);
  m.SetCurrent(*m.FindRow("F1", "P3"));
  m.ReloadIfChanged();
  stored.push_back({"e", "P1", "", "", ""});
  ++stamp;
  EXPECT_TRUE(m.ReloadIfChanged());
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P1"), "F18"), "a@?#e");
  EXPECT_EQ(m.SelectedPartNos(), (std::vector<std::string>{"P2", "P3"}));
  EXPECT_EQ(m.Value(m.Current(), "F1"), "P3");

  // At close the changed numbers go into the direct-search cache, once per process.
  const auto folder = std::filesystem::temp_directory_path() / ("grid-cache-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "xQELLIB_cache.BINC").string();
  xQELGlobalVariablesServices_Set("DirectSearchCacheFile", file);
  xQELGlobalVariablesServices_Set("DirectSearchCacheFileWritten", "");
  m.ShowFavourites();
  EXPECT_TRUE(m.WriteCacheAtClose());
  EXPECT_FALSE(m.WriteCacheAtClose());
  TxQELCustomDataSet cached;
  TGridCacheContent content;
  ASSERT_TRUE(ReadGridCacheFile(file, cached, &content));
  EXPECT_EQ(cached.RecordCount(), 3u);  // the favourite rows stay out
  EXPECT_EQ(content.CustomerNumbers["P1"], "a@?#e");
  EXPECT_EQ(content.CustomerNumbers["P3"], "d");
  xQELGlobalVariablesServices_Set("DirectSearchCacheFile", "");
  std::filesystem::remove_all(folder);
}

// The favourites database was missing at start, so nothing reloads: an
// answer whose writes are refused leaves every part's customer part numbers
// as they were, the one it would have moved to another part among them.
TEST(GridModel, ARefusedAnswerKeepsTheCustomerNumbersWithoutReloads) {
  TGridSettings s;
  s.UserMode = "0";
  s.CustNo = "1";
  TGridModel m(s);
  m.LoadResult(*FavouriteRows({{"P1", "a@?#b"}, {"P2", ""}}));
  m.RefreshCustomerNumbers(true);
  m.FavouritesStamp = [] { return -1LL; };
  m.ReadFavourites = [] { return std::vector<TStoredFavourite>{}; };
  m.ImportFavourite = [](const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&) { return std::string("busy"); };
  TOrderDialogResult r;
  r.PartNo = "P2";
  r.CustNo = "a";
  r.AddToFavoritesStatus = " 1;";
  EXPECT_FALSE(m.ApplyFavouriteAnswer(r));
  EXPECT_EQ(m.TakeWriteError(), "busy");
  EXPECT_FALSE(m.ReloadIfChanged());
  EXPECT_EQ(m.CustomerNumbers("P1"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(m.CustomerNumbers("P2").empty());
  // The next answer that is stored writes the result's lists: P1 keeps a.
  m.ImportFavourite = [](const std::string&, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&) { return std::string(); };
  r.CustNo = "c";
  r.AddToFavoritesStatus = " -1;";
  EXPECT_TRUE(m.ApplyFavouriteAnswer(r));
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P1"), "F18"), "a@?#b");
  EXPECT_EQ(m.Value(*m.FindRow("F1", "P2"), "F18"), "c");
}

// The favourites view puts its columns in its own order, the trash can near
// the left; back in the result a column the user had hidden stays hidden.
TEST(GridModel, FavouritesViewColumnsAndTheResultsHiddenColumns) {
  TGridSettings s;
  s.UserMode = "0";
  s.CustNo = "1";
  s.Prices = "1";
  TGridModel m(s);
  m.LoadResult(*FavouriteRows({{"P1", "a"}}));
  EXPECT_EQ(m.FavouritesColumnOrder(),
            (std::vector<std::string>{"F34", "F36", "F18", "F1", "F31", "F32", "F2", "F3", "F28"}));
  for (auto& c : m.MutableColumns())
    if (c.Field == "F17") c.Visible = false;  // the price class, hidden by the user
  m.ReadFavourites = [] { return std::vector<TStoredFavourite>{{"a", "P1", "", "", ""}}; };
  m.FavouritesStamp = [] { return 1LL; };
  m.ShowFavourites();
  m.ShowResult();
  auto visible = [&](const char* field) {
    for (const auto& c : m.Columns())
      if (c.Field == field) return c.Visible;
    return false;
  };
  EXPECT_FALSE(visible("F17"));
  EXPECT_TRUE(visible("F18"));
  m.MutableSettings().CustNoReadOnly = true;
  EXPECT_EQ(m.FavouritesColumnOrder().at(1), "F18");
}

TEST(GridModel, FinalSelectionSortsByItsIndexesAndEditsThroughTheDialog) {
  TGridSettings s;
  s.UserMode = "0";
  s.WithOrderDialog = "1";
  TGridModel m(s);
  m.LoadResult(*Rows(3));
  for (auto [part, quantity] : {std::pair{"P3", 5LL}, {"P1", 20LL}, {"P2", 3LL}}) {
    TFinalItem item;
    item.PartNo = part;
    item.Quantity = quantity;
    item.Type = std::string("T-") + part;
    m.AddToFinalGrid(item);
  }
  auto column = [&](const char* field) {
    std::vector<std::string> v;
    for (const auto& r : m.Final().Rows()) v.push_back(r[static_cast<std::size_t>(m.Final().FieldIndex(field))].AsString());
    return v;
  };
  m.FinalTitleClick("F21");  // by quantity, as numbers
  EXPECT_EQ(column("F1"), (std::vector<std::string>{"P2", "P3", "P1"}));
  m.FinalTitleClick("F21");  // again: the natural order
  EXPECT_EQ(m.FinalSortField(), "");
  EXPECT_EQ(column("F1"), (std::vector<std::string>{"P3", "P1", "P2"}));
  m.FinalTitleClick("F28");  // not an index: no sort
  EXPECT_EQ(m.FinalSortField(), "");
  m.SetFinalSortField("F1");  // a stored sort field applies when the window opens
  EXPECT_EQ(column("F1"), (std::vector<std::string>{"P1", "P2", "P3"}));
  // Editing the second row (P2) hands its values to the dialog and rewrites the row.
  TOrderDialogInput seen;
  m.SetOrderDialog([&](const TOrderDialogInput& in, TOrderDialogResult& out) {
    seen = in;
    out.PartNo = in.PartNo;
    out.Quantity = 7;
    out.ID1 = "T-P2-NEW";
    out.Remarks = "edited";
    return true;
  });
  ASSERT_TRUE(m.EditFinalRow(1));
  EXPECT_EQ(seen.PartNo, "P2");
  EXPECT_EQ(seen.Quantity, 3);
  EXPECT_TRUE(seen.ShowDialog);
  EXPECT_EQ(column("F21"), (std::vector<std::string>{"20", "7", "5"}));
  EXPECT_EQ(column("F2")[1], "T-P2-NEW");  // an empty type takes the ID1
  EXPECT_EQ(column("F28")[1], "edited");
  // A cancelled edit changes nothing.
  m.SetOrderDialog([](const TOrderDialogInput&, TOrderDialogResult&) { return false; });
  EXPECT_FALSE(m.EditFinalRow(1));
  EXPECT_EQ(column("F21")[1], "7");
  m.DeleteFinalRow(0);
  EXPECT_EQ(column("F1"), (std::vector<std::string>{"P2", "P3"}));
}

TEST(GridModel, UserLinksSplitProgramAndParameters) {
  struct Case {
    std::string link, program, parameters;
  } cases[] = {
      {"  \"C:/My Tools/show.exe\" -p %partno% -t %TYPE%  ", "\"C:/My Tools/show.exe\"", "-p P1000 -t T-0"},
      {"file:///home/anna/sheet.pdf", "/home/anna/sheet.pdf", ""},
      {"file:///C:/Sheets/a.pdf", "C:/Sheets/a.pdf", ""},
      {"viewer --part=%PartNo%", "viewer", "--part=P1000"},
  };
  for (const auto& c : cases) {
    TUserLink l = ParseUserLink(c.link, "P1000", "T-0");
    EXPECT_EQ(l.Program, c.program) << c.link;
    EXPECT_EQ(l.Parameters, c.parameters) << c.link;
  }
  TGridSettings s;
  s.UserMode = "0";
  TGridModel m(s);
  m.LoadResult(*Rows(3));
  EXPECT_FALSE(m.UserLinksLoaded());
  auto links = std::make_shared<TxQELCustomDataSet>(), added = std::make_shared<TxQELCustomDataSet>();
  links->DefineFields({"PARTNO_", "LINK_"});
  links->AppendRow({"P1001", " viewer %PartNo% "});
  added->DefineFields({"PARTNO_", "LINK_"});
  added->AppendRow({"P1001", "other"});
  added->AppendRow({"P1002", "added %Type%"});
  m.SetUserLinkTables({links, added}, "My links");
  std::vector<std::string> opened;
  m.OpenUserLink = [&](const TUserLink& l) { opened.push_back(l.Program + " " + l.Parameters); };
  m.UnselectAll();
  for (const char* p : {"P1002", "P1000", "P1001"}) m.SelectRow(*m.FindRow("F1", p), true, false, true);
  EXPECT_TRUE(m.UpdateActions().UserLink);
  EXPECT_EQ(m.UserLinks(), 2);  // P1000 has none; U_LINKS comes before U_ADDPARTS
  EXPECT_EQ(opened, (std::vector<std::string>{"viewer P1001", "added T-2"}));  // in grid order
}

TEST(GridModel, GroupPanelsShortcutTextsAndButtonFonts) {
  TGridSettings s;
  s.UserMode = "2";
  TGridModel m(s);
  TxQELCustomDataSet ds;
  ds.DefineFields({"F1", "F2", "F3", "F9", "F10", "F13", "F14"});
  ds.AppendRow({"P1", "T-1", "D", 1LL, 1LL, "R10", "NEU"});
  ds.AppendRow({"P2", "T-2", "D", 1LL, 2LL, "R99", ""});
  m.LoadResult(ds);
  m.SetColourGroups({{"GROUPSPECIAL_", "NEU", "N", "Neu", 0xFFFFFF, 0x1F4E79}, {"", "R10", "R", "Rabatt", 0, 0xEEEEEE},
                     {"", "NEU", "X", "normal, same id", 0, 0}});
  m.UnselectAll();
  m.SelectRow(0, true);
  auto a = m.UpdateActions();
  ASSERT_TRUE(a.SpecialGroup && a.NormalGroup);
  EXPECT_EQ(a.SpecialGroup->Text, "N - Neu");
  EXPECT_EQ(a.SpecialGroup->BackgroundColor, 0x1F4E79u);
  EXPECT_EQ(a.NormalGroup->Text, "Rabatt");
  m.SetCurrent(1);
  m.SelectRow(1, true, false, true);
  a = m.UpdateActions();  // two parts: no panels
  EXPECT_FALSE(a.SpecialGroup || a.NormalGroup);
  m.SelectAlone(1);
  a = m.UpdateActions();  // a group without an entry hides its panel
  EXPECT_FALSE(a.SpecialGroup || a.NormalGroup);

  EXPECT_EQ(m.MenuShortcutText("Configure"), "Ctrl+K");
  EXPECT_EQ(m.MenuShortcutText("Cad", "Strg"), "Strg+2");
  EXPECT_EQ(m.MenuShortcutText("Copy", ""), "Ctrl+C");
  EXPECT_EQ(m.MenuShortcutText("Compare"), "");
  m.MutableSettings().UserMode = "0";
  EXPECT_EQ(m.MenuShortcutText("Configure"), "");  // only in direct search

  EXPECT_EQ(DirectSearchButtonFont("DE", true), "Tahoma");
  EXPECT_EQ(DirectSearchButtonFont("ENUS", false), "Arial");
  EXPECT_EQ(DirectSearchButtonFont("PL", true), "");
}

TEST(GridModel, SearchColumnMenuFollowsTheSortAndTheView) {
  TGridSettings s;
  s.UserMode = "0";
  s.Prices = "1";
  TGridModel m(s);
  m.SetTranslations({"Type", "Designation", "Sales", "Price", "", "", "Special"}, {{"~GridColor", "Colour"}});
  m.LoadResult(*Rows(4));  // no F18: no customer number item
  auto shown = [&] {
    std::string out;
    for (const auto& i : m.SearchMenu())
      if (i.Visible) out += (i.Checked ? "*" : "") + i.Field + " ";
    return out;
  };
  m.ApplySortField("F16", false);
  EXPECT_EQ(shown(), "F34 F1 F2 F3 F4 *F16 F13 ");  // F15 sorts the price column
  EXPECT_EQ(m.SearchMenu().front().Caption, "Special");
  m.ChooseSearchMenuItem("F2");
  EXPECT_EQ(m.IndexName(), "F11");
  EXPECT_EQ(m.SearchColumn(), "F2");
  EXPECT_EQ(m.LastTitleColumn(), "F2");
  EXPECT_EQ(shown(), "F34 F1 *F2 F3 F4 F16 F13 ");
  EXPECT_TRUE(m.SearchFieldVisible());
}

// Every key that moves the current row takes the selection along, with Ctrl
// or without (Shift adds the row); the page keys move a page of rows and stop
// at the ends; a single pick has no selection of its own.
TEST(GridModel, TheSelectionFollowsTheCurrentRowMovedByKeys) {
  using Key = TGridModel::EMoveKey;
  struct Case {
    const char* what;
    const char* mode;
    Key key;
    bool shift;
    std::size_t from;
    std::string current;
    std::vector<std::string> selected;
  } cases[] = {
      {"Down", "0", Key::Down, false, 1, "P1002", {"P1002"}},
      {"Up", "0", Key::Up, false, 1, "P1000", {"P1000"}},
      {"Up at the first row", "0", Key::Up, false, 0, "P1000", {"P1000"}},
      {"Shift+Down", "0", Key::Down, true, 1, "P1002", {"P1001", "P1002"}},
      {"Page Down", "0", Key::PageDown, false, 1, "P1004", {"P1004"}},
      {"Page Down past the end", "0", Key::PageDown, false, 3, "P1006", {"P1006"}},
      {"Page Up", "0", Key::PageUp, false, 5, "P1002", {"P1002"}},
      {"Page Up past the start", "0", Key::PageUp, false, 2, "P1000", {"P1000"}},
      {"Home (Ctrl+Home)", "0", Key::Home, false, 4, "P1000", {"P1000"}},
      {"End (Ctrl+End)", "0", Key::End, false, 1, "P1006", {"P1006"}},
      {"Shift+End", "0", Key::End, true, 1, "P1006", {"P1001", "P1006"}},
      {"End in direct search", "2", Key::End, false, 1, "P1006", {"P1006"}},
      {"End in a single pick", "1", Key::End, false, 1, "P1006", {"P1006"}},  // the current row stands for it
  };
  for (const auto& c : cases) {
    TGridSettings s;
    s.UserMode = c.mode;
    TGridModel m(s);
    m.LoadResult(*Rows(7));
    m.SelectAlone(c.from);
    const std::size_t row = m.MoveCurrentByKey(c.key, c.shift, 3);
    EXPECT_EQ(row, m.Current()) << c.what;
    EXPECT_EQ(m.Value(m.Current(), "F1"), c.current) << c.what;
    EXPECT_EQ(m.SelectedPartNos(), c.selected) << c.what;
  }
}

// Each view comes back sorted by its own field; one the result lacks gives
// the view's default; the column keeps its direction.
TEST(GridModel, EachViewComesBackWithItsOwnSort) {
  TGridSettings s;
  s.UserMode = "0";
  s.CustNo = "1";
  TGridModel m(s);
  m.LoadResult(*FavouriteRows({{"P1", "b"}, {"P2", "a"}}));
  m.ReadFavourites = [] {
    return std::vector<TStoredFavourite>{{"b", "P1", "", "", ""}, {"a", "P2", "", "", ""}};
  };
  m.FavouritesStamp = [] { return 1LL; };
  m.ApplySortField("F1", false);
  m.TitleClick("F2");
  m.TitleClick("F2");  // descending
  EXPECT_EQ(m.SortField(), "F2");
  struct Step {
    bool favourites;
    std::string stored, index, sortField;
    bool descending;
  } steps[] = {{true, "F3", "F3", "F3", false},  {false, "F2", "F11", "F2", true},
               {true, "F16", "F18", "F18", false},  // no price column in this result
               {false, "", "F10", "F1", false}};
  for (const auto& st : steps) {
    st.favourites ? m.ShowFavourites(st.stored) : m.ShowResult(st.stored);
    EXPECT_EQ(m.IndexName(), st.index) << st.stored;
    EXPECT_EQ(m.SortField(), st.sortField) << st.stored;
    EXPECT_EQ(m.Descending(), st.descending) << st.stored;
  }
}
