#include "support/PriceMasks.h"

#include <gtest/gtest.h>

#include <tuple>

#include "framework/Data.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/support/FakeServices.h"

namespace {

using namespace xqel::test;
using namespace std::chrono;

TEST(PriceMasks, Decimals) {
  EXPECT_EQ(PriceFormatDecimals("---.---,--"), 2);
  EXPECT_EQ(PriceFormatDecimals("---.---"), 3);
  EXPECT_EQ(PriceFormatDecimals("-----"), 5);
  EXPECT_EQ(PriceFormatDecimals("---,---.---- $"), 4);
  EXPECT_EQ(PriceFormatFactor("---.---,--"), 100);
}

TEST(PriceMasks, PriceValuesInMinorUnits) {
  struct Case {
    const char* mask;
    std::int64_t value;
    const char *t, *d;
    const char* expected;
  } cases[] = {
      {"---.---,--", 5, ".", ",", "0,05"},
      {"---.---,--", 12345, ".", ",", "123,45"},
      {"---.---,--", 1234567, ".", ",", "12.345,67"},
      {"---.---,--", 123456789012, ".", ",", "1.234.567.890,12"},
      {"---.---,--", 0, ".", ",", "0,00"},
      {"---.---,--", -12345, ".", ",", "-123,45"},
      {"---.---,--", -5, ".", ",", "-0,05"},
      {"---.---,--", 1234567, ",", ".", "12,345.67"},
      {"---'---.--", 1234567, "'", ".", "12'345.67"},
      {"-----", 5, ".", ",", "000005"},
      {"---.---", 1234567, ".", ",", "1.234,567"},
      {"---.---,-- $", 1234567, ".", ",", "12.345,67 EUR"},
      {"$ ---.---,--", 1234567, ".", ",", "12.345,67EUR"},  // text before the digits stands behind them
      {"---.---,--", -1, ".", ",", ""},
      {"---.---,--", -2, ".", ",", "on request"},
      // A separator of several bytes (the no-break space) is laid out whole,
      // also where the leading group repeats.
      {"---.---,--", 123456789012, "\xC2\xA0", ",", "1\xC2\xA0" "234\xC2\xA0" "567\xC2\xA0" "890,12"},
      {"---.---,--", 5, "\xC2\xA0", ",", "0,05"},
      {"---.---,--", 1234567, "\xE2\x80\x99", ".", "12\xE2\x80\x99" "345.67"},
      // A mask that holds such a character keeps its places.
      {"---\xC2\xA0---,--", 1234567, ".", ",", "12.345,67"},
      // Decimal marks other than "." and ",": the mask's decimals still, no leading "0" group.
      {"---.---,--", 1059000, " ", "\xC2\xB7", "10 590\xC2\xB7" "00"},
      {"---.---,--", 1059000, "'", "&", "10'590&00"},
      {"---.---,--", 5, "'", "\xE2\x80\xA4", "0\xE2\x80\xA4" "05"},
      {"---.---,--", 1059000, "\xF0\x9F\x9E\x84", "\xE2\x80\xA4", "10\xF0\x9F\x9E\x84" "590\xE2\x80\xA4" "00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.value));
    EXPECT_EQ(FormatPriceValueWith(c.mask, "EUR", c.value, "on request", c.t, c.d), c.expected);
  }
}

TEST(PriceMasks, ReadableNumberMarks) {
  for (const char* mark : {",", ".", "'", " ", "&", "\xC2\xA0", "\xC2\xB7", "\xF0\x9F\x9E\x84"})
    EXPECT_TRUE(NumberMarkReadable(mark)) << mark;
  // U+2024 (one dot leader) is a full stop in its compatibility form.
  for (const char* mark : {"", "0", "9", "+", "-", "\x07", "\t", "\x7F", "\xC2\x85", ",,", ". ", "\xE2\x80\xA4",
                           "\xE2\x80\xA4\xE2\x80\xA4"})
    EXPECT_FALSE(NumberMarkReadable(mark)) << mark;
}

// Marks that read as something else are refused: signs and currency signs,
// digits of any script, combining marks, invisible characters; a blank only
// as the decimal mark.
TEST(PriceMasks, MarksThatReadAsSomethingElse) {
  struct Case {
    const char* mark;
    bool thousand, decimal;  // readable as that mark
  } cases[] = {
      {"'", true, true},
      {"\xC2\xA0", true, false},          // no-break space
      {" ", true, false},
      {"\xE2\x80\xAF", true, false},     // narrow no-break space
      {"\xD9\xAB", true, true},           // Arabic decimal separator
      {"\xE2\x88\x92", false, false},    // minus sign
      {"\xE2\x82\xAC", false, false},    // euro sign
      {"$", false, false},
      {"=", false, false},
      {"\xCC\x81", false, false},         // combining acute accent
      {"\xE2\x80\x8B", false, false},    // zero width space
      {"\xD9\xA3", false, false},         // Arabic-Indic digit three
      {"\xEF\xBF\xBD", false, false},    // the stand-in of a broken character
      // Letters: a point-form reader takes "1e590" as an exponent.
      {"e", false, false},
      {"E", false, false},
      {"x", false, false},
      {"\xC3\xA9", false, false},        // é
      {"\xCE\xB1", false, false},        // Greek alpha
      {"\xCA\xBC", false, false},        // modifier letter apostrophe
      // Percent and per-mille signs: "7%06" reads as a share.
      {"%", false, false},
      {"\xE2\x80\xB0", false, false},   // per mille
      {"\xE2\x80\xB1", false, false},   // per ten thousand
      {"\xD9\xAA", false, false},        // Arabic percent sign
      {"\xEF\xB9\xAA", false, false},   // small percent sign
      // Characters whose compatibility form is a digit, a sign or another mark.
      {"\xEF\xB9\x90", false, false},   // small comma
      {"\xEF\xB9\x92", false, false},   // small full stop
      {"\xEF\xBC\x8C", false, false},   // full-width comma
      {"\xEF\xBC\x8E", false, false},   // full-width full stop
      {"\xEF\xBC\x87", false, false},   // full-width apostrophe
      {"\xEF\xBC\x8B", false, false},   // full-width plus
      {"\xEF\xB9\xA3", false, false},   // small hyphen-minus
      {"\xC2\xB2", false, false},        // superscript two
      {"\xC2\xBD", false, false},        // one half
      {"\xE2\x85\xAB", false, false},   // Roman numeral twelve
      {"\xC2\xB4", false, false},        // acute accent (a space and a combining accent)
      // Commas turned about, without a compatibility form to say so.
      {"\xE2\xB9\x81", false, false},   // reversed comma
      {"\xE2\xB8\xB2", false, false},   // turned comma
      {"\xE2\xB8\xB4", false, false},   // raised comma
      {"\xE2\xB9\x8C", false, false},   // medieval comma
      // Marks that stay readable: their compatibility form is themselves or a blank.
      {"\xE2\x80\x99", true, true},     // right single quotation mark
      {"\xC2\xB7", true, true},          // middle dot
      {"\xD9\xAC", true, true},          // Arabic thousands separator
      {"\xE2\x80\x87", true, false},    // figure space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    EXPECT_EQ(NumberMarkReadable(c.mark), c.thousand);
    EXPECT_EQ(DecimalMarkReadable(c.mark), c.decimal);
  }
}

// A stored pair the rule refuses reads as the language's pair; empty values
// as "." and ",".
TEST(PriceMasks, RefusedPairsReadAsTheLanguagesPair) {
  const std::tuple<const char*, const char*, const char*, const char*, const char*> cases[] = {
      {".", ",", "DE", ".", ","},
      {"'", ".", "ENGB", "'", "."},
      {"\xC2\xA0", "\xD9\xAB", "ENGB", "\xC2\xA0", "\xD9\xAB"},
      {"", "", "ENGB", ".", ","},
      {".", ".", "DE", ".", ","},
      {".", ".", "ENGB", ",", "."},
      {"", ".", "DE", ".", ","},           // an empty thousands mark reads as "."
      {"\xE2\x88\x92", ",", "DE", ".", ","},
      {".", "\xC2\xA0", "FR", ".", ","},
      {"''", ",", "ENGB", ",", "."},        // several characters
  };
  for (const auto& [thousand, decimal, language, t, d] : cases) {
    SCOPED_TRACE(std::string(thousand) + "|" + decimal + "|" + language);
    const TNumberMarks m = ReadableNumberMarks(thousand, decimal, language);
    EXPECT_EQ(m.Thousand, t);
    EXPECT_EQ(m.Decimal, d);
  }
}

// The pages that show numbers with a decimal mark alone take the user's
// readable choice whole, else the language's.
TEST(PriceMasks, ShownDecimalMarks) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {",", "ENGB", ","},  {".", "DE", "."},   {"", "DE", ","},         {"", "de", ","},
      {"", "ENGB", "."},   {"", "ZHCN", "."},  {"", "FR", ","},         {"", "", "."},
      {"\xC2\xB7", "ENGB", "\xC2\xB7"},   {"&", "DE", "&"},         {"'", "DE", "'"},
      {"\xE2\x80\x99", "DE", "\xE2\x80\x99"}, {"\xF0\x9F\x9E\x84", "ENGB", "\xF0\x9F\x9E\x84"},
      {"\xE2\x80\xA4", "DE", ","}, {"e", "ENGB", "."}, {"\xEF\xB9\x90", "DE", ","},  // a full stop, a letter, a comma
      {"\xC2\xB7x", "DE", "\xC2\xB7"},      // the first whole character of a longer value
      {"5", "DE", ","},   {"-", "ENGB", "."}, {"\t", "DE", ","},       // unreadable: as if none was chosen
      {"\xC2\xA0", "DE", ","}, {"\xE2\x88\x92", "ENGB", "."},            // a blank, a sign
  };
  for (const auto& [chosen, language, shown] : cases)
    EXPECT_EQ(ShownDecimalMark(chosen, language), shown) << chosen << " " << language;
}

// The pair such a page reads typed numbers with: its shown decimal mark and a
// thousands mark beside it that is never the same character.
TEST(PriceMasks, ShownNumberMarks) {
  const struct {
    const char *thousand, *decimal, *language, *readThousand, *readDecimal;
  } cases[] = {
      {".", ",", "ENGB", ".", ","},            {",", ".", "DE", ",", "."},  // the user's pair
      {"", "", "ENGB", ",", "."},              {"", "", "DE", ".", ","},    // none: the language's
      {"'", ".", "DE", "'", "."},              {"\xC2\xA0", ",", "ENGB", "\xC2\xA0", ","},
      {"", ",", "ENGB", ".", ","},             // a decimal comma alone: the thousands point beside it
      {",", ",", "ENGB", ".", ","},            // a pair no door stores: shown ",", read beside "."
      {".", "\xC2\xB7", "DE", ".", "\xC2\xB7"},
  };
  for (const auto& c : cases) {
    const TNumberMarks m = ShownNumberMarks(c.thousand, c.decimal, c.language);
    EXPECT_EQ(m.Decimal, ShownDecimalMark(c.decimal, c.language));
    EXPECT_EQ(m.Thousand, c.readThousand) << c.thousand << c.decimal << " " << c.language;
    EXPECT_EQ(m.Decimal, c.readDecimal) << c.thousand << c.decimal << " " << c.language;
  }
}

class PriceProfile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xqel::RegisterServiceEntry("QEL3KernelV1", &FakeKernelEntry);
    xqel::InstallDispatcher();
  }
  static void TearDownTestSuite() { xqel::RemoveDispatcher(); }
  void SetUp() override {
    ProfileValues().clear();
    ProfileReads() = 0;
  }
  Caller caller_;
};

TEST_F(PriceProfile, SeparatorsComeFromTheProfile) {
  ProfileValues()["sysThousandSeparator"] = ",";
  ProfileValues()["sysDecimalSeparator"] = ".";
  std::string out;
  EXPECT_EQ(FormatPriceValue(&caller_, "---.---,--", "", 1234567, "", out), "12,345.67");
  ProfileValues().clear();  // empty values: "." and ","
  EXPECT_EQ(FormatPriceValue(&caller_, "---.---,--", "", 1234567, "", out), "12.345,67");
  EXPECT_EQ(ProfileReads(), 2);
  // A pair stored past the settings page's rule is never shown as it is.
  ProfileValues()["sysThousandSeparator"] = ".";
  ProfileValues()["sysDecimalSeparator"] = ".";
  const TNumberMarks language = LanguageNumberMarks(caller_.Get_xQELLanguage());
  EXPECT_EQ(FormatPriceValue(&caller_, "---.---,--", "", 155930, "", out),
            "1" + language.Thousand + "559" + language.Decimal + "30");
  ProfileValues().clear();
  ProfileReads() = 2;
  // No price and a replaced price never read the profile.
  EXPECT_EQ(FormatPriceValue(&caller_, "---.---,--", "", -1, "x", out), "");
  EXPECT_EQ(FormatPriceValue(&caller_, "---.---,--", "", -2, "x", out), "x");
  EXPECT_EQ(ProfileReads(), 2);
}

TEST(PriceMasks, PriceTexts) {
  std::string out;
  EXPECT_EQ(FormatPriceText(nullptr, "1234.5", "---.---,--", out), "1.234,50");
  EXPECT_EQ(FormatPriceText(nullptr, "1234567.891", "---.---,--", out), "1.234.567,89");
  EXPECT_EQ(FormatPriceText(nullptr, "1234.5", "---,---.--", out), "1,234.50");
  EXPECT_EQ(FormatPriceText(nullptr, "1234.5", "---.---", out), "1.235");  // one separator: thousands only
  EXPECT_EQ(FormatPriceText(nullptr, "0.5", "---.---,--", out), "0,50");
  EXPECT_EQ(FormatPriceText(nullptr, "0", "---.---,--", out), "");
  EXPECT_EQ(FormatPriceText(nullptr, "abc", "---.---,--", out), "");
  EXPECT_EQ(FormatPriceText(nullptr, "-3", "---.---,--", out), "");
  EXPECT_EQ(FormatPriceText(nullptr, "1,5", "---.---,--", out), "");
  EXPECT_EQ(FormatPriceText(nullptr, "1234567.891", "---\xC2\xA0---,--", out), "1\xC2\xA0" "234\xC2\xA0" "567,89");

  EXPECT_EQ(PriceTextToInt64("1.234,56"), 123456);
  EXPECT_EQ(PriceTextToInt64("-12,50 EUR"), -1250);
  EXPECT_EQ(PriceTextToInt64("--5"), 0);
  EXPECT_EQ(PriceTextToInt64(""), 0);
  EXPECT_EQ(StrToInt64OrZero("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64OrZero("99999999999999999999"), 0);
  EXPECT_EQ(StrToInt64OrZero("12a"), 0);
  xqel::Variant f(1234.5);
  EXPECT_EQ(RoundFieldValue(&f), 1235);
  EXPECT_EQ(RoundFieldValue(nullptr), 0);
  EXPECT_EQ(ThousandSeparatorChar(""), ".");
  EXPECT_EQ(DecimalSeparatorChar(""), ",");
  EXPECT_EQ(ThousandSeparatorChar("'x"), "'");
  // The first character whole, however many bytes it takes.
  EXPECT_EQ(ThousandSeparatorChar("\xC2\xA0"), "\xC2\xA0");
  EXPECT_EQ(ThousandSeparatorChar("\xE2\x80\x99x"), "\xE2\x80\x99");
  EXPECT_EQ(DecimalSeparatorChar("\xC2"), "\xEF\xBF\xBD");  // a cut character is no character
}

TEST(PriceMasks, Dates) {
  std::string out;
  // The default mask's "$" marks a currency place, which a date has not.
  EXPECT_EQ(FormatDateByMask("dd.mm.yyyy $", out, 2026y / 3 / 7), "07.03.2026");
  EXPECT_EQ(FormatDateByMask("$ dd.mm.yyyy", out, 2026y / 3 / 7), "07.03.2026");
  // No mask: the default date form, never an empty text.
  EXPECT_EQ(FormatDateByMask("", out, 2026y / 3 / 7), "2026-03-07");
  EXPECT_EQ(FormatDateByMask("  ", out, 2026y / 3 / 7), "2026-03-07");
  EXPECT_EQ(FormatDateStringByMask("20260307", "", out), "2026-03-07");
  EXPECT_EQ(FormatDateStringByMask("20260307", "dd.mm.yyyy $", out), "07.03.2026");
  EXPECT_EQ(FormatDateByMask("yyyy/mm/dd", out, 2026y / 12 / 24), "2026/12/24");
  EXPECT_EQ(FormatDateByMask("d-m-yy", out, 2026y / 3 / 7), "7-3-26");
  EXPECT_EQ(FormatDateByMask("mm/dd/yyyy", out, 2026y / 3 / 7), "03/07/2026");
  EXPECT_EQ(FormatDateByMask("dd.mm/yyyy", out, 2026y / 3 / 7), "07.03.2026");  // "/" takes the first separator
  EXPECT_EQ(FormatDateStringByMask("20260307", "dd.mm.yyyy", out), "07.03.2026");
  EXPECT_EQ(FormatDateStringByMask("20260230", "dd.mm.yyyy", out), "");
  EXPECT_EQ(FormatDateStringByMask("2026xx07", "dd.mm.yyyy", out), "");
  EXPECT_EQ(FormatDateStringByMask("", "dd.mm.yyyy", out), "");
}

TEST(TypeCodes, StrokeField) {
  struct Insert {
    const char *code, *stroke, *expected;
  } inserts[] = {
      {"AB-32--X", "100", "AB-32-100-X"},  {"AB-32-50-X", "100", "AB-32-100-X"},
      {"AB-32-RT-X", "100", "AB-32-RT-X"}, {"AB-32-", "100", "AB-32-100"},
      {"AB-1 1/4--X", "100", "AB-1 1/4-100-X"}, {"AB - 32 -- X", "100", "AB-32-100-X"},
      {"AB-32-12.5-X", "80", "AB-32-80-X"}, {"", "100", ""},
      {"AB", "100", "AB"},
  };
  for (const auto& c : inserts) {
    SCOPED_TRACE(c.code);
    std::string out;
    EXPECT_EQ(InsertStrokeIntoPartType(c.code, c.stroke, out), c.expected);
  }
  std::string s;
  EXPECT_EQ(GetStrokeFromPartType("AB-32-100-X", s), "100");
  EXPECT_EQ(GetStrokeFromPartType("AB-32-RT-X", s), "");
  EXPECT_EQ(GetStrokeFromPartType("AB-32 - 1,5 -X", s), "1,5");
  EXPECT_EQ(GetStrokeFromPartType("AB-32", s), "");
  EXPECT_EQ(FillPartTypeStroke("AB-32--X", "AB-32-250-X", s), "AB-32-250-X");
  EXPECT_EQ(FillPartTypeStroke("AB-32--X", "CD-32-250-X", s), "AB-32--X");
  EXPECT_EQ(FillPartTypeStroke("AB-32--X", "AB-32-250", s), "AB-32-250-X");
  EXPECT_EQ(FillPartTypeStroke("AB-32-10-X", "AB-32-250-X", s), "AB-32-10-X");
  EXPECT_EQ(FillPartTypeStroke("AB-32--X", "AB", s), "AB-32--X");
  std::string code = "AB-32- ";
  RemoveTrailingDash(code);
  EXPECT_EQ(code, "AB-32");
  code = "AB--";
  RemoveTrailingDash(code);
  EXPECT_EQ(code, "AB--");
  code = "AB- -";
  RemoveTrailingDash(code);
  EXPECT_EQ(code, "AB- -");
  EXPECT_TRUE(HasInchSizeInPartType("AB-1/4\"-X"));
  EXPECT_FALSE(HasInchSizeInPartType("AB-32-X"));
  EXPECT_TRUE(HasInchSizeInPartType("\"AB"));
  EXPECT_EQ(LastPos("-", "AB-32-X"), 6);
  EXPECT_EQ(LastPos("/", "AB"), 0);
}

}  // namespace
