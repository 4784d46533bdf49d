/*
 * Checks the text helpers of DimvaloFunc by comparing literal inputs with literal results, without
 * a fixture or a database. The helpers cover drive configuration names, delimited fields, part
 * numbers, translation topics and language-dependent locale settings. The splitting helpers write
 * into caller-owned strings, which the tests reuse on purpose so that values left from an earlier
 * call would show. SetLanguageLocale changes state that outlives the call, read back through
 * ThreadLocaleId, and no test here restores it.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "sizing/data/DimvaloText.h"

using namespace DimvaloFunc;

TEST(DimvaloText, ConfigurationNamesAndCodes) {
  struct Case {
    int kind, fc, direction;
    const char* name;
    const char* code;
  };
  // The last rows fix the fallbacks: fc 2 gives code -1 even for the unknown kind 7, while kind 7
  // with a valid fc gives 0. The name is empty in both cases.
  const Case cases[] = {
      {0, 1, 1, "DoubleWFC", "5"},      {0, 0, 1, "DoubleNoFC", "6"},    {0, 0, 0, "DoublePNoFC", "10"},
      {0, 1, 0, "DoublePWFC", "9"},     {2, 1, 1, "SingleTWFC", "1"},    {2, 1, 0, "SingleTPWFC", "7"},
      {2, 0, 0, "SingleTPNoFC", "11"},  {3, 0, 1, "SingleFPNoFC", "12"}, {3, 0, 0, "SingleFNoFC", "4"},
      {3, 1, 0, "SingleFPWFC", "8"},    {1, 0, 5, "RotaryNoFC", "13"},   {1, 1, 0, "RotaryWFC", "14"},
      {1, 2, 0, "", "-1"},              {7, 2, 0, "", "-1"},             {7, 0, 1, "", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfigurationName(static_cast<std::uint8_t>(c.kind), c.fc, c.direction, true), c.name)
        << c.kind << "/" << c.fc << "/" << c.direction;
    EXPECT_EQ(ConfigurationName(static_cast<std::uint8_t>(c.kind), c.fc, c.direction, false), c.code)
        << c.kind << "/" << c.fc << "/" << c.direction;
  }
}

TEST(DimvaloText, FieldsPositionsAndCounts) {
  // The index counts from zero. An index past the end returns the same empty text as an empty
  // field, so callers cannot tell them apart.
  EXPECT_EQ(ExtractField("A;B;C", 1, ';'), "B");
  EXPECT_EQ(ExtractField("A;B;C", 2, ';'), "C");
  EXPECT_EQ(ExtractField("A;B", 3, ';'), "");
  EXPECT_EQ(ExtractField("A", 0, ';'), "A");
  EXPECT_EQ(ExtractField("A;;C", 1, ';'), "");
  // Positions count from one, which leaves 0 free to mean not found.
  EXPECT_EQ(PosOfNth("a-b-c", 2, "-"), 4u);
  EXPECT_EQ(PosOfNth("a-b", 2, "-"), 0u);
  EXPECT_EQ(PosOfNth("a-b", 0, "-"), 0u);
  EXPECT_EQ(PosOfNth("aaa", 2, "aa"), 2u);  // overlapping matches count
  EXPECT_EQ(CountOccurrences("aaaa", "aa"), 3);
  EXPECT_EQ(CountOccurrences("", "a"), 0);
  EXPECT_TRUE(StartsWithText("MLR-K-20", "MLR-K"));
  EXPECT_FALSE(StartsWithText("mlr-k-20", "MLR-K"));
  EXPECT_TRUE(IsDigitsOnly(""));
  EXPECT_FALSE(IsDigitsOnly("12a"));
}

TEST(DimvaloText, CylinderPartNumbers) {
  std::string p, q, s;
  SplitCylinderPartNo("123;A1;250", p, q, s);
  EXPECT_EQ(p + "|" + q + "|" + s, "123|A1|250");
  SplitCylinderPartNo("123;250", p, q, s);
  EXPECT_EQ(p + "|" + q + "|" + s, "123||250");
  // Blank input must clear p and s, which still hold 123 and 250.
  SplitCylinderPartNo("  ", p, q, s);
  EXPECT_EQ(p + "|" + q + "|" + s, "||");
  SplitPartNoPostfix("1550201;P", p, q);
  EXPECT_EQ(p + "|" + q, "1550201|P");
  SplitPartNoPostfix("1530101", p, q);
  EXPECT_EQ(p + "|" + q, "1530101|");

  std::string rest, stroke;
  // The stroke's place depends on the type prefix: third field here, fifth for PUTH-C-GF, fourth
  // for KOVA-S. The rest holds only what follows it.
  SplitPartNoStroke("NZT-40-160-P-A", rest, stroke);
  EXPECT_EQ(stroke + "|" + rest, "160|P-A");
  SplitPartNoStroke("PUTH-C-GF-20-300-Q", rest, stroke);
  EXPECT_EQ(stroke + "|" + rest, "300|Q");
  SplitPartNoStroke("KOVA-S-25-80-X", rest, stroke);
  EXPECT_EQ(stroke + "|" + rest, "80|X");

  // The new stroke replaces 100 and the old postfix is not repeated. MLR-K also loses the leading
  // Q- of its postfix, which KOVA-S keeps.
  EXPECT_EQ(BuildConfiguredPartNo("MLR-K-20-100-Q-XY", "Q-XY", 200), "MLR-K-20-200-XY");
  EXPECT_EQ(BuildConfiguredPartNo("KOVA-S-25-100-Q-XY", "Q-XY", 200), "KOVA-S-25-200-Q-XY");
  EXPECT_EQ(BuildConfiguredPartNo("KOBW-C-32-50", "A", 80), "KOBW-C-32-80-A");
  EXPECT_EQ(BuildConfiguredPartNo("PUTH-C-GF-20-50", "P", 120), "PUTH-C-GF-20-120-P");
  EXPECT_EQ(BuildConfiguredPartNo("NZT-40-160", "P", 250), "NZT-40-250-P");
}

TEST(DimvaloText, TranslationTopics) {
  std::vector<std::string> lines;
  // Text before any topic name goes under PROGRAM.
  SplitTranslationTopics("~a;~b;", lines, ';');
  EXPECT_EQ(lines, (std::vector<std::string>{"PROGRAM=~a;~b;"}));
  lines.clear();
  SplitTranslationTopics("T1;~a;T2;~b", lines, ';');
  EXPECT_EQ(lines, (std::vector<std::string>{"T1=~a;", "T2=~b;"}));
  lines = {"kept"};
  SplitTranslationTopics("", lines, ';');
  EXPECT_EQ(lines, (std::vector<std::string>{"kept"}));
}

TEST(DimvaloText, LanguageLocales) {
  EXPECT_EQ(LanguageLocaleId("DE"), 1031);
  EXPECT_EQ(LanguageLocaleId("ZHTW"), 1028);
  EXPECT_EQ(LanguageLocaleId("de"), 1033);  // compared case-sensitively
  SetLanguageLocale("ENGB");
  EXPECT_EQ(ThreadLocaleId(), 2057);
  // An unknown language resets the locale to 1033 instead of keeping 2057.
  SetLanguageLocale("xx");
  EXPECT_EQ(ThreadLocaleId(), 1033);
}

TEST(DimvaloText, ShownDecimalSeparators) {
  // The user's choice wins; without one the language's locale decides.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {",", "ENGB", ","}, {".", "DE", "."}, {"", "DE", ","},   {"", "de", ","},
      {"", "ENGB", "."},  {"", "ZHCN", "."}, {"", "FR", ","}, {"", "", "."},
      {"\xC2\xB7", "ENGB", "\xC2\xB7"}, {";", "DE", ";"},  // any readable single character
      {"5", "DE", ","},   // no decimal mark: as if none was chosen
  };
  // Lower-case de still yields a comma here, although LanguageLocaleId does not match it.
  for (const auto& [chosen, language, shown] : cases)
    EXPECT_EQ(ShownDecimalSeparator(chosen, language), shown) << chosen << " " << language;
}
