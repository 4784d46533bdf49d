// Reading a stroke as the basket takes it: the user's marks or the point
// form, judged against a part's limits and step, or its list of strokes.
#include <gtest/gtest.h>

#include "framework/Text.h"
#include "support/CatalogClients.h"
#include "support/StrokeReading.h"
#include "tests/support/TypedNumbers.h"

namespace {

using xqel::TStrokeFit;

TEST(StrokeReading, ReadsTheNumberAndJudgesItAgainstThePart) {
  TXItemInfo ranged;  // 5 to 100 mm in steps of 0.5 mm
  ranged.MinValue = "5";
  ranged.MaxValue = "100";
  ranged.StepValue = "0.5";
  TXItemInfo listed;  // only these strokes
  listed.ValidStrokes = "25;50;80;";
  TXItemInfo open;  // no limits (the x-item data's "0.0")
  struct Case {
    const TXItemInfo* part;
    const char* thousand;
    const char* decimal;
    const char* given;
    TStrokeFit fit;
    const char* text;
  } cases[] = {
      {&ranged, ".", ",", "12,5", TStrokeFit::Fits, "12.5"},
      {&ranged, ",", ".", "12,5", TStrokeFit::Unreadable, ""},
      {&ranged, ",", ".", "12.5", TStrokeFit::Fits, "12.5"},
      {&ranged, ".", ",", "12.5", TStrokeFit::Fits, "12.5"},  // a number field's point
      {&ranged, ".", ",", "50.0", TStrokeFit::Fits, "50"},
      {&ranged, ".", ",", " 1e2 ", TStrokeFit::Fits, "100"},
      {&ranged, ".", ",", "5", TStrokeFit::Fits, "5"},
      {&ranged, ".", ",", "100", TStrokeFit::Fits, "100"},
      {&ranged, ".", ",", "4,5", TStrokeFit::Outside, "4.5"},
      {&ranged, ".", ",", "100,5", TStrokeFit::Outside, "100.5"},
      {&ranged, ".", ",", "12,25", TStrokeFit::OffStep, "12.25"},
      {&ranged, ".", ",", "", TStrokeFit::Missing, ""},
      {&ranged, ".", ",", "12 mm", TStrokeFit::Unreadable, ""},
      {&ranged, ".", ",", "1e", TStrokeFit::Unreadable, ""},
      {&ranged, ".", ",", "nan", TStrokeFit::Unreadable, ""},
      {&ranged, "\xC2\xA0", ",", "1\xC2\xA0" "000", TStrokeFit::Outside, "1000"},
      // Near a step value, as another program's figure: that value.
      {&ranged, ",", ".", "50.0000009", TStrokeFit::Fits, "50"},
      {&ranged, ".", ",", "50,0000009", TStrokeFit::Fits, "50"},
      {&ranged, ",", ".", "12.4999995", TStrokeFit::Fits, "12.5"},
      {&ranged, ",", ".", "100.0000004", TStrokeFit::Fits, "100"},
      {&ranged, ",", ".", "4.9999999", TStrokeFit::Fits, "5"},
      {&ranged, ",", ".", "50.00001", TStrokeFit::OffStep, "50.00001"},
      {&ranged, ",", ".", "100.00001", TStrokeFit::Outside, "100.00001"},
      {&listed, ".", ",", "50", TStrokeFit::Fits, "50"},
      {&listed, ",", ".", "79.9999999", TStrokeFit::Fits, "80"},
      {&listed, ",", ".", "80.001", TStrokeFit::NotListed, "80.001"},
      {&listed, ".", ",", "60", TStrokeFit::NotListed, "60"},
      {&open, ".", ",", "0", TStrokeFit::Fits, "0"},
      {&open, ".", ",", "123456", TStrokeFit::Fits, "123456"},
      {&open, ".", ",", "-5", TStrokeFit::Outside, "-5"},
  };
  for (const auto& c : cases) {
    auto r = xqel::ReadStroke(c.given, xqel::StrokeLimitsOf(*c.part), c.thousand, c.decimal);
    EXPECT_EQ(static_cast<int>(r.Fit), static_cast<int>(c.fit)) << c.given << " with " << c.decimal;
    EXPECT_EQ(r.Text, c.text) << c.given << " with " << c.decimal;
  }
}

// The one reading of a typed number, as the table every road is tested with
// has it (the pages' script reads the same table).
TEST(StrokeReading, ATypedNumberIsReadAsTheTableSays) {
  for (const auto& row : xqel::test::TypedNumbers()) {
    SCOPED_TRACE("\"" + row.Text.substr(0, 20) + "\" with \"" + row.Thousand + "\" and \"" + row.Decimal + "\"");
    double v = 0;
    const bool read = xqel::ReadStrokeNumber(row.Text, row.Thousand, row.Decimal, v);
    EXPECT_EQ(read, row.Read.has_value());
    if (read && row.Read) {
      EXPECT_EQ(v, *row.Read);
    }
  }
}

// What a page gives back in a number's field reads, with the same marks, as
// the number the text typed was read as, and a text that was no number comes
// back as typed: for every row of the table.
TEST(StrokeReading, ANumberGivenBackReadsAsTheNumberTyped) {
  for (const auto& row : xqel::test::TypedNumbers()) {
    SCOPED_TRACE("\"" + row.Text.substr(0, 20) + "\" with \"" + row.Thousand + "\" and \"" + row.Decimal + "\"");
    const std::string echo = xqel::TypedNumberEcho(row.Text, row.Thousand, row.Decimal);
    double v = 0;
    if (row.Read) {
      ASSERT_TRUE(xqel::ReadStrokeNumber(echo, row.Thousand, row.Decimal, v)) << echo;
      EXPECT_EQ(v, *row.Read) << echo;
    } else {
      EXPECT_EQ(echo, xqel::Trim(row.Text));
    }
  }
  // The number in the user's marks where they read it so, else the text as typed.
  EXPECT_EQ(xqel::TypedNumberEcho("100.000", ".", ","), "100000");
  EXPECT_EQ(xqel::TypedNumberEcho("12,5", ".", ","), "12,5");
  EXPECT_EQ(xqel::TypedNumberEcho("12.5", ".", ","), "12,5");
  EXPECT_EQ(xqel::TypedNumberEcho("1.125", ",", "\xC2\xB7"), "1\xC2\xB7" "125");
  EXPECT_EQ(xqel::TypedNumberEcho(" 0,0000001 ", ".", ","), "0,0000001");
  EXPECT_EQ(xqel::NumberInUserMarks(1e-7, ".", ","), "");
}

// The stroke in the point form, as a reader with the user's marks takes it
// for the same number: a thousands point never makes 1.125 a 1125.
TEST(StrokeReading, APointStrokeReadsAsTheSameNumberWithTheUsersMarks) {
  const struct {
    double value;
    const char *thousand, *decimal, *text;
  } cases[] = {
      {1.125, ".", ",", "1.1250"}, {12.125, ".", ",", "12.1250"}, {0.125, ".", ",", "0.125"},
      {1012.5, ".", ",", "1012.5"}, {1.5, ".", ",", "1.5"},       {1000, ".", ",", "1000"},
      {1.125, ",", ".", "1.125"},  {1.125, "'", ".", "1.125"},    {1.125, "\xC2\xA0", ",", "1.125"},
  };
  for (const auto& c : cases) {
    const std::string text = xqel::PointStrokeTextFor(c.value, c.thousand, c.decimal);
    EXPECT_EQ(text, c.text) << c.value << " with " << c.thousand;
    double back = 0;
    ASSERT_TRUE(xqel::ReadStrokeNumber(text, c.thousand, c.decimal, back)) << text;
    EXPECT_EQ(back, c.value) << text;
  }
}

// A code counts for a part's stroke only as the part's own type with that
// stroke in its field: whatever else a caller brings names no stroke.
TEST(StrokeReading, ACodeNamesAStrokeOnlyAsThePartsOwnType) {
  const struct {
    const char* code;
    const char* type;
    const char* stroke;
  } cases[] = {
      {"KZ-25-60-A", "KZ-25-20-A", "60"},       {"kz-25-60-a", "KZ-25-20-A", "60"},
      {"KZ-25- 60-A", "KZ-25-20-A", "60"},      {"KZ-25-999-A", "KZ-25-20-A", "999"},
      {"NZT-80-400-PPV", "NZT-80--PPV", "400"}, {"FOO-1-50-B", "KZ-25-20-A", ""},
      {"KZ-25-50-B", "KZ-25-20-A", ""},         {"ZZ-9--Q", "KZ-25-20-A", ""},
      {"KZ-25", "KZ-25-20-A", ""},              {"", "KZ-25-20-A", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(xqel::StrokeNamedBy(c.code, c.type), c.stroke) << c.code << " of " << c.type;
}

}  // namespace
