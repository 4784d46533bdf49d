/*
 * Checks the text helpers against fixed inputs and results: replacing, filtering, splitting,
 * expanding variables, and checking or converting values. Several helpers change their argument in
 * place, so those tests look at the variable after the call. The tests share no fixture, but
 * ExpandVariables changes the environment of the whole process and leaves it so.
 */
#include "support/TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/MediaObject.h"

TEST(TextHelpers, StringReplaceTakesThePatternsFirst) {
  // The last argument ignores case: without it "Aaa" keeps its capital, with it all three letters
  // change. An empty pattern leaves the text alone.
  EXPECT_EQ(StringReplaceW("a", "b", "Aaa", false), "Abb");
  EXPECT_EQ(StringReplaceW("a", "b", "Aaa", true), "bbb");
  EXPECT_EQ(StringReplaceW("", "b", "Aaa", true), "Aaa");
}

TEST(TextHelpers, KeepNameCharsDropsEverythingElse) {
  EXPECT_EQ(KeepNameChars("PROGRAM; Main-Theme,x~1"), "PROGRAM;MainTheme,x~1");
  // Both bytes of the UTF-8 "ä" go, so no half character stays behind.
  EXPECT_EQ(KeepNameChars("a'b\"c<d>\xC3\xA4"), "abcd");
  EXPECT_EQ(KeepNameChars(""), "");
  std::vector<std::string> list = {"a b", "c-d"};
  KeepNameCharsInList(list);
  EXPECT_EQ(list, (std::vector<std::string>{"ab", "cd"}));
}

TEST(TextHelpers, LineHelpers) {
  // A line feed becomes a blank and a carriage return vanishes, so "\r\n" gives one blank and a
  // lone "\r" joins its neighbours.
  EXPECT_EQ(LineBreaksToBlanks("one\r\ntwo\nthree\rfour"), "one two threefour");
  EXPECT_EQ(FirstNonBlankLine("\r\n   \r\nTitle:\r\nBody", "def", ':'), "Title");
  EXPECT_EQ(FirstNonBlankLine("\n \n\t\n", "def", ':'), "def");
  // A line holding nothing but the cut character counts as blank, and the next one is taken.
  EXPECT_EQ(FirstNonBlankLine("::\nNext", "def", ':'), "Next");

  std::string s = "a;;b";
  // The token and its delimiter are cut from s. Without a delimiter the whole text is the token
  // and s ends empty.
  EXPECT_EQ(SplitFirstToken(s, ";;"), "a");
  EXPECT_EQ(s, "b");
  s = "abc";
  EXPECT_EQ(SplitFirstToken(s, ";"), "abc");
  EXPECT_EQ(s, "");
}

TEST(TextHelpers, TextDiffersIgnoresCaseOfLettersOnly) {
  EXPECT_FALSE(TextDiffers("Basket", "bASKET"));
  EXPECT_TRUE(TextDiffers("Basket", "Baskets"));
}

TEST(TextHelpers, ExpandVariables) {
  ::setenv("XQEL_TEST_EXPAND", "/opt/x", 1);
  ::unsetenv("XQEL_TEST_MISSING");
  // An entry is NAME=value. One with an empty value expands nothing: "%EMPTY%" stays as written,
  // like an unknown name.
  std::vector<std::string> vars = {"TEMPDIR=C:\\T", "EMPTY="};
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"100%%", "100%"},
      {"a%XQEL_TEST_MISSING%b", "a%XQEL_TEST_MISSING%b"},
      {"a%b", "a%b"},
      {"abc%", "abc"},
      {"%tempdir%\\x", "C:\\T\\x"},
      {"%xqel_test_expand%/bin", "/opt/x/bin"},  // names are looked up in upper case
      {"%EMPTY%", "%EMPTY%"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandVariables(c.in, &vars), c.out) << c.in;
  EXPECT_EQ(ExpandVariables("%XQEL_TEST_EXPAND%"), "/opt/x");
  EXPECT_EQ(GetEnvVarW("XQEL_TEST_MISSING"), "");
}

TEST(TextHelpers, DigitChecks) {
  // Empty text passes, and so do 20 digits; the 21st fails.
  EXPECT_TRUE(IsShortDigitString(""));
  EXPECT_TRUE(IsShortDigitString("12345678901234567890"));
  EXPECT_FALSE(IsShortDigitString("123456789012345678901"));
  EXPECT_FALSE(IsShortDigitString("12a"));
  EXPECT_EQ(KeepIfDigitsOrChar("12-34", '-'), "12-34");
  // One foreign character empties the whole result; nothing is filtered out.
  EXPECT_EQ(KeepIfDigitsOrChar("12.34", '-'), "");
  EXPECT_EQ(KeepIfDigits("0042"), "0042");
  EXPECT_EQ(KeepIfDigits("42 "), "");
}

TEST(TextHelpers, ValueChecks) {
  struct Case {
    double value, def, expected;
  } cases[] = {{-3, 0, 3}, {0, -1, -1}, {0, 0.2, 0}, {5, -1, 5}};
  for (const auto& c : cases) {
    double v = c.value;
    CheckPositiveValue("SwitchTime", v, c.def);
    EXPECT_EQ(v, c.expected) << c.value << " " << c.def;
  }
  double v = 12;
  CheckMaximumValue("SwitchTime", v, 10);
  EXPECT_EQ(v, 10);
  v = 9;
  CheckMaximumValue("SwitchTime", v, 10);
  EXPECT_EQ(v, 9);
}

TEST(TextHelpers, OrderCodes) {
  EXPECT_TRUE(CheckOrderCodes("DSBC-32-100-PPVA-N3"));
  EXPECT_FALSE(CheckOrderCodes("1234567"));
  EXPECT_FALSE(CheckOrderCodes("hello world"));
  // With "|" the first two items must each be a code, so a bare "123" in either place fails the
  // text.
  EXPECT_TRUE(CheckOrderCodes("DSBC-32-100|ADN-20-10"));
  EXPECT_FALSE(CheckOrderCodes("123|ADN-20-10"));
  EXPECT_FALSE(CheckOrderCodes("DSBC-32-100|123"));
  EXPECT_TRUE(CheckOrderCodes("DSBC-32-100|ADN-20-10|not a code"));  // further items are not looked at
}

TEST(TextHelpers, StrictConversions) {
  EXPECT_TRUE(xqel::StrToBoolStrict("-1"));
  EXPECT_TRUE(xqel::StrToBoolStrict("TRUE"));
  EXPECT_FALSE(xqel::StrToBoolStrict("0"));
  EXPECT_FALSE(xqel::StrToBoolStrict("false"));
  // Text that is neither a number nor true or false throws, as does empty text; no default is
  // returned.
  EXPECT_THROW(xqel::StrToBoolStrict("yes"), xqel::EConvertError);
  EXPECT_THROW(xqel::StrToBoolStrict(""), xqel::EConvertError);
  EXPECT_EQ(xqel::StrToIntStrict("3"), 3);
  EXPECT_THROW(xqel::StrToIntStrict("3x"), xqel::EConvertError);
}

TEST(TextHelpers, MediaObjectClearEmptiesAllFields) {
  TMediaObject m;
  // Both fields are filled first, so finding them empty shows that Clear did it.
  m.VideoUrl = "v.mp4";
  m.AnimationWidth = "200";
  m.Clear();
  EXPECT_TRUE(m.VideoUrl.empty());
  EXPECT_TRUE(m.AnimationWidth.empty());
}
