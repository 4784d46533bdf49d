// The order dialog's rules without a window: a small fixture of services that
// answer from maps, and the entries driven as the window would.
#include "windows/order/OrderDialogModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "framework/Text.h"
#include "tests/support/TypedNumbers.h"
#include "windows/order/Configurator.h"

using namespace xqel::windows;

namespace {

struct Part {
  std::string Unit = "pcs";
  std::string PackingUnit = "1";
  std::int64_t Price = 1250;  // minor units
  TXItemInfo XItem;
  bool HasXItem = false;
};

// Parts, relations and favourites the dialog's services read.
class OrderDialogFixture : public ::testing::Test {
 protected:
  TOrderDialogParams Params(const std::string& partNo) {
    TOrderDialogParams p;
    p.ValidPartNos = &valid_;
    p.ValidTypes = &types_;
    p.PartNo = partNo;
    p.Type = "DSN-25--PPV";
    p.Quantity = "1";
    p.WithQuantity = true;
    p.WithPrices = "1";
    p.Translated = {"Part no.", "Packing unit", "Invalid value", "Not a multiple of the packing unit",
                    "on request", "Basket exists:", "OK", "Cancel", "(none)", "My identifier", "ID 1", "ID 2",
                    "Configure"};
    return p;
  }
  TOrderDialogServices Services() {
    TOrderDialogServices s;
    s.PartText = [this](const std::string& theme, const std::string& part) {
      const Part& p = parts_[part];
      return theme == "ME" ? p.Unit : p.PackingUnit;
    };
    s.XItemInfo = [this](const std::string& part, bool, TXItemInfo& info) {
      info = parts_[part].XItem;
      return parts_[part].HasXItem;
    };
    s.CustNoRelation = [this](const std::string& part) { return relations_[part]; };
    s.Price = [this](const std::string& part, int quantity, const std::string& xItem, bool, bool) {
      prices_asked_.push_back(part + "|" + std::to_string(quantity) + "|" + xItem);
      std::int64_t unit = parts_[part].Price;
      return TPriceAnswer{unit, unit < 0 ? unit : unit * quantity};
    };
    s.PriceUnit = [] { return std::string("EUR"); };
    s.ShopNameExists = [](const std::string& name) { return name == "Taken"; };
    s.Favourites = [this] {
      ++favouriteLoads_;
      return favourites_;
    };
    s.ConfirmOverwrite = [this](const TFavouriteQuestion& q) {
      questions_.push_back(q);
      return answers_.empty() ? true : answers_[questions_.size() - 1];
    };
    return s;
  }
  TOrderDialogModel Make(const TOrderDialogParams& p) {
    TOrderDialogModel m(p, Services());
    m.Setup();
    m.TranslateAndCompleteCaptions();
    m.Painted();
    return m;
  }
  static std::string Unit(const TOrderDialogModel& m, const std::string& name, bool accepted = true) {
    for (const auto& [n, v] : m.Answer(accepted))
      if (n == name) return v;
    return "<none>";
  }

  TValidPartNoList valid_ = {{"1530101", "ANNA-1@?#ZED-9", ""}, {"1530102", "", "*new"}, {"1530103", "", ""}};
  TValidTypeList types_ = {{"DSN-25-100-PPV", "1530103"}};
  std::map<std::string, Part> parts_;
  std::map<std::string, std::vector<TCustNoRelation>> relations_;
  std::vector<TFavouriteRow> favourites_;
  std::vector<std::string> prices_asked_;
  std::vector<TFavouriteQuestion> questions_;
  std::vector<bool> answers_;
  int favouriteLoads_ = 0;
};

Part StrokePart(const std::string& min, const std::string& max, const std::string& step) {
  Part p;
  p.HasXItem = true;
  p.XItem.MinValue = min;
  p.XItem.MaxValue = max;
  p.XItem.StepValue = step;
  p.XItem.Text = "Stroke:";
  p.XItem.Unit = "mm";
  return p;
}

}  // namespace

TEST_F(OrderDialogFixture, WithoutDialogTheSetUpValuesAreTheAnswer) {
  parts_["1530101"] = StrokePart("10", "500", "1");
  parts_["1530101"].PackingUnit = "5";
  auto p = Params("1530101");
  p.Quantity = "10";
  p.WithCustNo = "1";
  p.CustNoGiven = true;
  p.CustNo = "ZED-9";
  TOrderDialogModel m(p, Services());
  m.Setup();
  m.TranslateAndCompleteCaptions();
  EXPECT_EQ(Unit(m, "ErrCode"), "1");
  EXPECT_EQ(Unit(m, "PackingUnit"), "5");
  EXPECT_EQ(Unit(m, "QuantityUnit"), "pcs");
  EXPECT_EQ(Unit(m, "Quantity"), "10");
  // A blank x-item starts at the minimum; its caption loses the closing colon.
  EXPECT_EQ(Unit(m, "XItem"), "10");
  EXPECT_EQ(Unit(m, "XItem_Text"), "Stroke (10...500 mm)");
  EXPECT_EQ(Unit(m, "PricePerUnitList_Text"), "~Shop_YourPriceUnit [EUR]");
  EXPECT_EQ(Unit(m, "PricePerUnitList"), "12,50 ");
  EXPECT_EQ(Unit(m, "PriceTotalUser"), "125,00 ");
  EXPECT_EQ(Unit(m, "CustNo"), "ZED-9");
  EXPECT_EQ(Unit(m, "ID1"), "DSN-25-10-PPV");  // the lengthened type code
  EXPECT_EQ(Unit(m, "AddToFavoritesStatus"), "<none>");
  // Cancelled: the error code alone.
  EXPECT_EQ(m.Answer(false).size(), 1u);
  EXPECT_EQ(Unit(m, "ErrCode", false), "0");
}

TEST_F(OrderDialogFixture, XItemEntriesAreValidOnlyWithinTheStepsDecimals) {
  struct Case {
    std::string min, max, step, entry;
    bool valid;
    std::string id1;
  } cases[] = {
      {"0.0", "100.0", "0.01", "12,34", true, "DSN-25-12.34-PPV"},
      {"0.0", "100.0", "0.01", "12,345", false, "DSN-25--PPV"},
      {"0.0", "100.0", "0.01", "12,340", true, "DSN-25-12.34-PPV"},  // trailing zeros do not count
      {"0.0", "100.0", "0.01", "12/", false, "DSN-25--PPV"},
      {"0", "100", "1", "25,0", true, "DSN-25-25-PPV"},  // whole numbers only, a zero decimal allowed
      {"0", "100", "1", "25,7", false, "DSN-25--PPV"},
      {"10", "100", "1", "5", false, "DSN-25--PPV"},  // below the minimum
  };
  for (const auto& c : cases) {
    parts_["1530101"] = StrokePart(c.min, c.max, c.step);
    auto m = Make(Params("1530101"));
    m.SetXItemText(c.entry);
    EXPECT_EQ(m.XItemValid(c.entry, 0, true), c.valid) << c.entry;
    EXPECT_EQ(m.ID1(), c.id1) << c.entry;
    EXPECT_EQ(m.XItemRed(), !c.valid && !m.XItemSpin()) << c.entry;
    TOkCheck ok = m.CheckOk();
    EXPECT_EQ(ok.Accepted, c.valid) << c.entry;
    if (!c.valid) {
      EXPECT_EQ(ok.Message, "Invalid value");
    }
  }
}

// The entry is read as the basket reads a typed stroke, as typed: its code
// and answer name the number the table of typed numbers says, and a text that
// reading refuses ("5 5", the decimal mark alone) is refused on OK in words,
// never taken as another stroke. The answer's x-item is that number with the
// user's decimal mark and no grouping.
TEST_F(OrderDialogFixture, TheEntryIsReadAsTheBasketReadsATypedStroke) {
  parts_["1530101"] = StrokePart("0.005", "2000", "0.005");
  for (const auto& row : xqel::test::TypedNumbers()) {
    if (!row.EveryRoad) continue;
    SCOPED_TRACE("\"" + row.Text + "\" with \"" + row.Thousand + "\" and \"" + row.Decimal + "\"");
    auto p = Params("1530101");
    p.ThousandSeparator = row.Thousand;
    p.DecimalSeparator = row.Decimal;
    auto m = Make(p);
    m.SetXItemText(row.Text);
    EXPECT_EQ(m.XItemText(), row.Text);  // as typed, blanks and all
    TOkCheck ok = m.CheckOk();
    EXPECT_EQ(ok.Accepted, row.Read.has_value());
    if (row.Read) {
      EXPECT_EQ(m.ID1(), "DSN-25-" + row.ReadText + "-PPV");
      std::string number = row.ReadText;
      if (row.Decimal == ",") number = JStringReplaceW(number, ".", ",");
      EXPECT_EQ(Unit(m, "XItem"), number);
    } else {
      EXPECT_EQ(m.ID1(), "DSN-25--PPV");
      EXPECT_EQ(ok.Message, "Invalid value");
      EXPECT_EQ(ok.Focus, EOrderFocus::XItem);
      EXPECT_TRUE(m.XItemRed());
    }
  }
}

// The stroke rule of the basket (support/StrokeReading): a part with a list
// of strokes takes only those (its limits read 0), a ranged part only strokes
// within its limits and on its step from the minimum.
TEST_F(OrderDialogFixture, StrokesKeepToThePartsListOrLimitsAndStep) {
  Part list = StrokePart("0.0", "0.0", "0.0");
  list.XItem.ValidStrokes = "25;50;80;100;125;160;200";
  list.XItem.DialogType = "SelectBox";
  parts_["list"] = list;
  parts_["step"] = StrokePart("10", "800", "5");
  parts_["tenth"] = StrokePart("0.0", "100.0", "0.1");
  struct Case {
    const char* part;
    const char* entry;
    const char* id1;  // empty: refused
  } cases[] = {
      {"list", "50", "DSN-25-50-PPV"},   {"list", "200", "DSN-25-200-PPV"}, {"list", "90", ""},
      {"list", "57", ""},                {"list", "0", ""},                 {"list", "50,5", ""},
      {"step", "320", "DSN-25-320-PPV"}, {"step", "57", ""},                {"step", "805", ""},
      {"step", "0", ""},                 {"tenth", "12,3", "DSN-25-12.3-PPV"}, {"tenth", "0", "DSN-25-0-PPV"},
      {"tenth", "12,34", ""},            {"tenth", "100,1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.part) + " " + c.entry);
    auto m = Make(Params(c.part));
    m.SetXItemText(c.entry);
    const bool valid = *c.id1 != 0;
    EXPECT_EQ(m.ID1(), valid ? c.id1 : "DSN-25--PPV");
    TOkCheck ok = m.CheckOk();
    EXPECT_EQ(ok.Accepted, valid);
    if (!valid) {
      EXPECT_EQ(ok.Message, "Invalid value");
    }
  }
  // The list is offered: its strokes in the caption, the first preset, the
  // spin steps through it; never a range of 0 to 0.
  auto p = Params("list");
  auto m = Make(p);
  EXPECT_EQ(m.RowCaption(EOrderRow::XItem), "Stroke (25; 50; 80; 100; 125; 160; 200 mm):");
  EXPECT_EQ(m.XItemText(), "25");
  EXPECT_EQ(m.ID1(), "DSN-25-25-PPV");
  EXPECT_TRUE(m.XItemSpin());
  m.SpinXItem(true);
  EXPECT_EQ(m.XItemText(), "50");
  m.SetXItemText("60");
  m.SpinXItem(true);
  EXPECT_EQ(m.XItemText(), "80");
  m.SpinXItem(false);
  m.SpinXItem(false);
  EXPECT_EQ(m.XItemText(), "25");
  m.SpinXItem(false);  // the first stroke: nothing
  EXPECT_EQ(m.XItemText(), "25");
  EXPECT_EQ(Unit(m, "XItem"), "25");
  // A list with a decimal stroke for a user whose mark is ",": no spin, the mark in the caption.
  list.XItem.ValidStrokes = "12.5;25";
  parts_["list"] = list;
  auto decimals = Make(Params("list"));
  EXPECT_EQ(decimals.RowCaption(EOrderRow::XItem), "Stroke (12,5; 25 mm):");
  EXPECT_FALSE(decimals.XItemSpin());
  decimals.SetXItemText("12,5");
  EXPECT_EQ(decimals.ID1(), "DSN-25-12.5-PPV");
}

TEST_F(OrderDialogFixture, XItemSpinStopsAtTheLimitsAndMayStepPastThem) {
  parts_["1530101"] = StrokePart("0.0", "10.0", "0.5");
  auto p = Params("1530101");
  p.XItem = "10";
  auto m = Make(p);
  m.SpinXItem(true);  // at the maximum: nothing
  EXPECT_EQ(m.XItemText(), "10");
  // Off the step: red and without prices, as the basket would leave it incomplete.
  m.SetXItemText("9,8");
  EXPECT_TRUE(m.XItemRed());
  EXPECT_TRUE(m.PriceText().empty());
  m.SpinXItem(true);
  EXPECT_EQ(m.XItemText(), "10,3");
  EXPECT_TRUE(m.XItemRed());
  EXPECT_TRUE(m.PriceText().empty());  // an invalid length clears the prices
  m.SpinXItem(false);
  EXPECT_EQ(m.XItemText(), "9,8");
  m.SpinXItem(false);
  EXPECT_EQ(m.XItemText(), "9,3");
  m.SetXItemText("9,5");
  EXPECT_FALSE(m.XItemRed());
  EXPECT_FALSE(m.PriceText().empty());
  // A configured stroke fills the entry; the type code's length maps to its part.
  m.ApplyConfiguration("1530101", "DSN-25-100-PPV", "");
  EXPECT_EQ(m.PartNo(), "1530101");
}

TEST_F(OrderDialogFixture, QuantitySpinsInPackingUnitsAndOkRaisesToTheNextMultiple) {
  parts_["1530101"].PackingUnit = "10";
  auto m = Make(Params("1530101"));
  struct Case {
    std::string start;
    bool up;
    std::string after;
  } cases[] = {{"0", true, "10"}, {"995", true, "995"}, {"15", false, "10"}, {"15", true, "30"}, {"5", false, "5"}};
  for (const auto& c : cases) {
    m.SetQuantityText(c.start);
    m.SpinQuantity(c.up);
    EXPECT_EQ(m.QuantityText(), c.after) << c.start << (c.up ? " up" : " down");
  }
  m.SetQuantityText("15");
  TOkCheck first = m.CheckOk();
  EXPECT_FALSE(first.Accepted);
  EXPECT_EQ(first.Message, "Not a multiple of the packing unit 10");
  EXPECT_EQ(m.QuantityText(), "20");
  EXPECT_TRUE(m.CheckOk().Accepted);
  for (const char* bad : {"0", "1001", "1.5", "abc", ""}) {
    m.SetQuantityText(bad);
    EXPECT_EQ(m.CheckOk().Message, "Invalid value") << bad;
  }
  EXPECT_TRUE(TOrderDialogModel::QuantityKeyRefused(U'.'));
  EXPECT_TRUE(TOrderDialogModel::XItemKeyRefused(U'x'));
  EXPECT_FALSE(TOrderDialogModel::XItemKeyRefused(U','));
  // The point form's exponent ("1e2") can be typed.
  EXPECT_FALSE(TOrderDialogModel::XItemKeyRefused(U'e'));
  EXPECT_FALSE(TOrderDialogModel::XItemKeyRefused(U'E'));
}

TEST_F(OrderDialogFixture, RowsByModePricesAndTheConfigureButton) {
  // Favourites mode hides what belongs to a basket and always shows the remarks.
  auto f = Params("1530101");
  f.Favourites = true;
  f.WithNewShop = true;
  auto fm = Make(f);
  for (auto row : {EOrderRow::PackingUnit, EOrderRow::Quantity, EOrderRow::Price, EOrderRow::PriceTotal,
                   EOrderRow::NewShop1})
    EXPECT_FALSE(fm.RowShown(row)) << static_cast<int>(row);
  EXPECT_TRUE(fm.RowShown(EOrderRow::Remarks));
  EXPECT_EQ(fm.Caption(), "~Shop_AddProducts");
  // A configurable part has no prices; in direct search it offers the configure button.
  auto c = Params("1530101");
  c.IsConfigurable = true;
  c.DirectSearchOn = true;
  auto cm = Make(c);
  EXPECT_FALSE(cm.RowShown(EOrderRow::Price));
  EXPECT_EQ(cm.Buttons(), (std::vector<std::string>{"Ok", "Configure", "Cancel", "Help"}));
  EXPECT_EQ(cm.ButtonCaption("Configure"), "Configure");
  // A price on request is shown as its text, smaller.
  parts_["1530102"].Price = -2;
  auto r = Make(Params("1530102"));
  EXPECT_EQ(r.PriceText(), "on request ");
  EXPECT_TRUE(r.PriceSmall());
  EXPECT_EQ(r.Mark(), "*");
  // A unit price of 0 hides both rows but the answer keeps its four price units.
  parts_["1530103"].Price = 0;
  auto z = Make(Params("1530103"));
  EXPECT_FALSE(z.RowShown(EOrderRow::Price));
  EXPECT_FALSE(z.RowShown(EOrderRow::PriceTotal));
  EXPECT_EQ(Unit(z, "PricePerUnitList"), "");
  EXPECT_EQ(Unit(z, "PriceTotalUser"), "");
  EXPECT_NE(Unit(z, "PriceTotalUser_Text"), "<none>");
  // The new basket's name must be new.
  auto n = Params("1530101");
  n.WithNewShop = true;
  auto nm = Make(n);
  nm.SetNewShopTicked(true);
  nm.SetNewShopName("Taken");
  TOkCheck taken = nm.CheckOk();
  EXPECT_FALSE(taken.Accepted);
  EXPECT_EQ(taken.Message, "Basket exists: Taken");
  nm.SetNewShopName("Fresh");
  EXPECT_TRUE(nm.CheckOk().Accepted);
  EXPECT_EQ(Unit(nm, "NewShop"), "-1");
  EXPECT_EQ(Unit(nm, "NewShopName"), "Fresh");
}

TEST_F(OrderDialogFixture, CustomerNumberBoxPreselectionAndTheEmptyChoice) {
  relations_["1530101"] = {{"ZED-9", "DSN-X", "C2"}};
  auto p = Params("1530101");
  p.WithCustNo = "1";
  p.CustNoGiven = true;
  p.CustNo = "ANNA-1";
  auto m = Make(p);
  EXPECT_EQ(m.CustNoItems(), (std::vector<std::string>{"(none)", "ANNA-1", "ZED-9"}));
  EXPECT_EQ(m.CustNoText(), "ANNA-1");
  // A customer number with codes brings them along.
  m.ChooseCustNo(2);
  EXPECT_EQ(m.ID1(), "DSN-X");
  EXPECT_EQ(m.ID2(), "C2");
  EXPECT_EQ(m.IDLines(), (std::vector<std::string>{"DSN-X", "C2"}));
  // The first, empty choice clears the box and keeps the codes.
  m.ChooseCustNo(0);
  EXPECT_EQ(m.CustNoText(), "");
  EXPECT_EQ(m.CustNoIndex(), -1);
  EXPECT_EQ(m.ID1(), "DSN-X");
  EXPECT_EQ(Unit(m, "CustNo"), "");
  // UseFirstCustNo preselects the first real one; a part not in the list has no choices.
  auto first = Params("1530101");
  first.WithCustNo = "1";
  first.UseFirstCustNo = true;
  EXPECT_EQ(Make(first).CustNoText(), "ANNA-1");
  auto unknown = Params("9999999");
  unknown.WithCustNo = "1";
  auto um = Make(unknown);
  EXPECT_TRUE(um.CustNoItems().empty());
  EXPECT_TRUE(um.OkEnabled());
}

TEST_F(OrderDialogFixture, FavouritesCheckAsksPerConflictAndAnswersTheStatus) {
  favourites_ = {{"1530102", "MY-ID", "", "", "other part"},
                 {"1530101", "OLD-ID", "DSN-25--PPV", "", "stored remark"}};
  auto p = Params("1530101");
  p.Favourites = true;
  p.WithCustNo = "1";
  auto m = Make(p);
  EXPECT_FALSE(m.OkEnabled());  // no identifier yet
  m.TypeCustNo("my-id");
  EXPECT_TRUE(m.OkEnabled());
  m.SetID1("DSN-25--PPV");
  TOkCheck ok = m.CheckOk();
  EXPECT_TRUE(ok.Accepted);
  EXPECT_EQ(m.FavouriteStatus(), " -1; 1; 2;");
  ASSERT_EQ(questions_.size(), 2u);
  EXPECT_EQ(questions_[0].Kind, 1);
  EXPECT_EQ(questions_[0].Caption, "~FavImportError4");
  EXPECT_EQ(questions_[0].Values[4], "MY-ID");     // stored identifier
  EXPECT_EQ(questions_[0].Values[5], "my-id");     // new identifier
  EXPECT_EQ(questions_[1].Values[7], "1530101");   // the part stored under the other identifier
  EXPECT_EQ(Unit(m, "AddToFavoritesStatus"), " -1; 1; 2;");
  EXPECT_EQ(Unit(m, "CustNo"), "my-id");
  EXPECT_EQ(favouriteLoads_, 1);  // the table is read once per dialog
  // Refusing the first question asks no second and keeps the dialog open.
  questions_.clear();
  answers_ = {false, true};
  TOkCheck refused = m.CheckOk();
  EXPECT_FALSE(refused.Accepted);
  EXPECT_EQ(refused.Focus, EOrderFocus::CustNo);
  EXPECT_EQ(questions_.size(), 1u);
  // A new identifier for a new part: no question.
  questions_.clear();
  m.TypeCustNo("BRAND-NEW");
  m.SetPartNo("1530103");
  EXPECT_TRUE(m.CheckOk().Accepted);
  EXPECT_EQ(m.FavouriteStatus(), " -1;");
  EXPECT_TRUE(questions_.empty());
}

TEST_F(OrderDialogFixture, AKnownIdentifierBringsItsPartAndRemarkUntilAConfigurationLocksIt) {
  favourites_ = {{"1530102", "ZED-9", "", "", "the stored remark"}};
  valid_[0].CustNos = "ZED-9";
  auto p = Params("1530101");
  p.Favourites = true;
  p.WithCustNo = "1";
  auto m = Make(p);
  ASSERT_EQ(m.CustNoItems(), (std::vector<std::string>{"ZED-9"}));
  EXPECT_EQ(m.CustNoIndex(), -1);  // nothing preselected in favourites mode
  m.ChooseCustNo(0);
  EXPECT_EQ(m.PartNo(), "1530102");
  EXPECT_EQ(m.Remarks(), "the stored remark");
  // Edited remarks stay.
  auto e = Make(p);
  e.EditRemarks("mine");
  e.ChooseCustNo(0);
  EXPECT_EQ(e.Remarks(), "mine");
  // After a configuration that changed the part nothing replaces it.
  auto c = Make(p);
  c.ApplyConfiguration("1530103", "CFG-1", "C-2");
  EXPECT_TRUE(c.Locked());
  c.TypeCustNo("ZED-9");
  EXPECT_EQ(c.PartNo(), "1530103");
  EXPECT_EQ(c.ID1(), "CFG-1");
}

TEST(OrderSmallWindows, MemoScrollBarsAndPlace) {
  struct Case {
    int lines, choice, dpi, bars;
  } cases[] = {{25, 0, 96, 2}, {10, 0, 96, 0}, {10, 0, 120, 3}, {5, 1, 96, 1}};
  for (const auto& c : cases) EXPECT_EQ(ChooseMemoScrollBars(c.lines, c.choice, c.dpi), c.bars) << c.lines;
  // At the right screen edge the window opens to the left of the rectangle's right edge.
  auto [left, top] = PlaceMemoWindow({1800, 100, 1900, 140}, 395, 230, 1920, 1080);
  EXPECT_EQ(left, 1900 - 395);
  EXPECT_EQ(top, 100);
  auto low = PlaceMemoWindow({-5, 1000, 100, 1050}, 395, 230, 1920, 1080);
  EXPECT_EQ(low.first, 0);
  EXPECT_EQ(low.second, 1050 - 230);
}

TEST(OrderSmallWindows, FavouritesQuestionColumns) {
  EXPECT_EQ(BoldFavouriteColumns(2), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(BoldFavouriteColumns(1), (std::vector<int>{1}));
  EXPECT_EQ(BoldFavouriteColumns(0), (std::vector<int>{3, 4}));
  // The wider column gives way first, ten pixels at a time.
  EXPECT_EQ(FitValueColumnWidths(300, 100, 300), (std::pair<int, int>{200, 100}));
  EXPECT_EQ(FitValueColumnWidths(100, 100, 300), (std::pair<int, int>{100, 100}));
  auto measure = [](const std::string& t) { return static_cast<int>(t.size()) * 10; };
  EXPECT_EQ(ShortenLabelText("ABCDEFGHIJ", 80, measure), "ABCDE...");
  EXPECT_EQ(ShortenLabelText("ABC", 80, measure), "ABC");
}

TEST(OrderSmallWindows, ConfiguratorPageResultAndPlace) {
  TConfiguratorRequest r;
  r.BaseUrl = "http://127.0.0.1:8080/xQEL/xQEL.asp";
  r.SessionId = "S1";
  r.Language = "ENGB";
  r.PartNo = "1530101";
  r.ID1 = "DSN 25&X";
  std::string url = ConfiguratorPageUrl(r, "77");
  EXPECT_EQ(url.rfind("http://127.0.0.1:8080/xQEL/xQEL.asp?xS=S1&xL=ENGB&xR=QEL3WebFaceV1&PartNo=1530101&PartType=", 0),
            0u)
      << url;
  EXPECT_NE(url.find("&FaceCallerID=BSK&FaceHookTarget=self&FaceHook="), std::string::npos);
  EXPECT_EQ(url.find("DSN 25&X"), std::string::npos);  // encoded
  auto res = ParseConfiguratorResult("1530101!#@-#@-|DSN&amp;25&#45;A!#@-#@-|C&lt;2");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->ID1, "DSN&25-A");
  EXPECT_EQ(res->ID2, "C<2");
  EXPECT_FALSE(ParseConfiguratorResult("only one item"));
  // Only the catalogue's own http(s) pages.
  EXPECT_EQ(UrlOrigin("http://127.0.0.1:8080/xQEL/xQEL.asp?a=b"), "http://127.0.0.1:8080");
  for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "http://user@evil/", ""})
    EXPECT_EQ(UrlOrigin(bad), "") << bad;
  // First run centred (design size, or screen - 200 when it does not fit); then where it was.
  auto first = PlaceConfiguratorWindow(965, 850, {0, 0, 1920, 1080}, {});
  EXPECT_EQ(first.Left, (1920 - 965) / 2);
  EXPECT_EQ(first.Height, 850);
  auto small = PlaceConfiguratorWindow(965, 850, {0, 0, 800, 600}, {});
  EXPECT_EQ(small.Width, 600);
  EXPECT_EQ(small.Height, 400);
  auto again = PlaceConfiguratorWindow(965, 850, {0, 0, 1920, 1080}, {10, 20, 900, 700});
  EXPECT_EQ(again.Left, 10);
  EXPECT_EQ(again.Width, 900);
}

// A stored place is kept where it fits the screen's work area; otherwise the
// window moves in, and shrinks where it is larger than the area.
TEST(WindowPlaces, AStoredPlaceFitsTheScreenItOpensOn) {
  struct Case {
    const char* what;
    TWindowRect stored, area, expected;
  } cases[] = {
      {"fits", {10, 20, 900, 700}, {0, 0, 1920, 1080}, {10, 20, 900, 700}},
      {"stored on 1280 x 800, opened on 1024 x 768", {157, 100, 965, 600}, {0, 0, 1024, 768}, {59, 100, 965, 600}},
      {"larger than the area", {900, 300, 1500, 1100}, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
      {"above and left of the area", {-300, -40, 800, 600}, {0, 30, 1024, 738}, {0, 30, 800, 600}},
      {"on a second screen's area", {1400, 900, 965, 600}, {1280, 0, 1024, 768}, {1339, 168, 965, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const TWindowRect& r : {FitWindowIntoArea(c.stored, c.area), PlaceConfiguratorWindow(965, 850, c.area, c.stored)}) {
      EXPECT_EQ(r.Left, c.expected.Left);
      EXPECT_EQ(r.Top, c.expected.Top);
      EXPECT_EQ(r.Width, c.expected.Width);
      EXPECT_EQ(r.Height, c.expected.Height);
    }
  }
}

// Enter released in an entry moves on to the next entry its row shows, the
// last one to OK (Cancel while OK is disabled); the window opens in the first.
TEST_F(OrderDialogFixture, EnterMovesFromEntryToEntryAndOnToOk) {
  parts_["1530101"] = StrokePart("10", "500", "1");
  struct Case {
    const char* what;
    std::function<void(TOrderDialogParams&)> params;
    bool ticked;  // the new basket
    EOrderFocus initial;
    std::vector<std::pair<EOrderRow, EOrderFocus>> enters;
  } cases[] = {
      {"stroke and quantity", [](TOrderDialogParams&) {}, false, EOrderFocus::XItem,
       {{EOrderRow::XItem, EOrderFocus::Quantity}, {EOrderRow::Quantity, EOrderFocus::Ok},
        {EOrderRow::Remarks, EOrderFocus::Ok}}},
      {"customer number", [](TOrderDialogParams& p) { p.WithCustNo = "1"; }, false, EOrderFocus::XItem,
       {{EOrderRow::Quantity, EOrderFocus::CustNo}, {EOrderRow::CustNo, EOrderFocus::Ok}}},
      {"stroke without quantity",
       [](TOrderDialogParams& p) {
         p.WithQuantity = false;
         p.WithCustNo = "1";
       },
       false, EOrderFocus::XItem, {{EOrderRow::XItem, EOrderFocus::CustNo}}},
      {"customer number read-only",
       [](TOrderDialogParams& p) {
         p.WithCustNo = "1";
         p.WithCustNoDisabled = true;
       },
       false, EOrderFocus::XItem, {{EOrderRow::Quantity, EOrderFocus::Ok}}},
      {"new basket", [](TOrderDialogParams& p) { p.WithNewShop = true; }, true, EOrderFocus::XItem,
       {{EOrderRow::Quantity, EOrderFocus::NewShopName}, {EOrderRow::Remarks, EOrderFocus::NewShopName},
        {EOrderRow::NewShop2, EOrderFocus::Ok}}},
      {"part without stroke", [](TOrderDialogParams& p) { p.PartNo = "1530103"; }, false, EOrderFocus::Quantity,
       {{EOrderRow::Quantity, EOrderFocus::Ok}}},
      {"no entry", [](TOrderDialogParams& p) {
         p.PartNo = "1530103";
         p.WithQuantity = false;
       },
       false, EOrderFocus::Ok, {}},
      {"favourite without identifier: OK disabled",
       [](TOrderDialogParams& p) {
         p.Favourites = true;
         p.WithCustNo = "1";
       },
       false, EOrderFocus::XItem,
       {{EOrderRow::XItem, EOrderFocus::CustNo}, {EOrderRow::CustNo, EOrderFocus::Cancel},
        {EOrderRow::Remarks, EOrderFocus::Cancel}}},
  };
  for (const auto& c : cases) {
    auto p = Params("1530101");
    c.params(p);
    auto m = Make(p);
    m.SetNewShopTicked(c.ticked);
    EXPECT_EQ(m.InitialFocus(), c.initial) << c.what;
    for (const auto& [from, to] : c.enters)
      EXPECT_EQ(m.FocusAfterEnter(from), to) << c.what << ", from row " << static_cast<int>(from);
  }
}
