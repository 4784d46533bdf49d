/*
 * Tests the helpers behind the order form: sort codes, export settings, address and default
 * values, reading the form from a request, and small colour, host name and stroke checks. The
 * profile tests get their values from a fake kernel service reached through the dispatcher, which
 * the suite installs once. SetUp empties the shared profile map and fixes the clock, so a test
 * must fill in its profile entries before it calls the function under test.
 */
#include "support/OrderForm.h"

#include <gtest/gtest.h>

#include "framework/Clock.h"
#include "server/dispatch/Dispatcher.h"
#include "support/ColourHostStroke.h"
#include "tests/support/FakeServices.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace xqel::test;

TEST(OrderForm, SortCodes) {
  struct Case {
    // A leading minus asks for descending order, so "-4" gives the column of code 4 with DESC. A
    // code without a column, a lone minus, "-0" and plain text give two empty results.
    const char *code, *column, *direction;
  } cases[] = {{"-4", "PRICE_PERUNIT_USER_", "DESC"}, {"1", "PARTNO_", "ASC"}, {"7", "EXTERNALPOS_", "ASC"},
               {"8", "", ""}, {"", "", ""}, {"-", "", ""}, {"x", "", ""}, {"-0", "", ""}};
  for (const auto& c : cases) {
    // Starting from "old" proves that a refused code clears both outputs instead of leaving them
    // as they were.
    std::string column = "old", direction = "old";
    ShopSortCodeToColumn(c.code, column, direction);
    EXPECT_EQ(column, c.column) << c.code;
    EXPECT_EQ(direction, c.direction) << c.code;
  }
}

TEST(OrderForm, ExportSettings) {
  TShopExportSettings s;
  ParseShopExportSettings("", "", s);
  EXPECT_EQ(s.QuoteChar, '"');
  EXPECT_EQ(s.QuoteIndex, 1);
  EXPECT_EQ(s.SeparatorChar, ';');
  EXPECT_EQ(s.SeparatorIndex, 1);
  EXPECT_TRUE(s.WithHeader);
  EXPECT_TRUE(s.ANSI);

  ParseShopExportSettings("APOS TAB NOHEADER UNICODE", "", s);
  EXPECT_EQ(s.QuoteChar, '\'');
  EXPECT_EQ(s.QuoteIndex, 2);
  EXPECT_EQ(s.SeparatorChar, '\t');
  EXPECT_EQ(s.SeparatorIndex, 3);
  EXPECT_FALSE(s.WithHeader);
  EXPECT_FALSE(s.ANSI);

  ParseShopExportSettings("NONE comma", "", s);  // lower-case words are not recognised
  EXPECT_EQ(s.QuoteChar, 0);
  EXPECT_EQ(s.QuoteIndex, 3);
  // The tab of the parse before is gone: each call starts from the defaults, not from what the
  // reused struct held.
  EXPECT_EQ(s.SeparatorChar, ';');

  ParseShopExportSettings("", "Position;PartNo;Quantity;CustNo;ID1;ID2;Stroke", s);
  EXPECT_TRUE(s.DefaultLayout);
  // Unlike the option words, column names match in any case.
  ParseShopExportSettings("", "Position;partno;Quantity;CustNo;ID1;ID2;Stroke", s);
  EXPECT_TRUE(s.DefaultLayout);
  ParseShopExportSettings("", "Position;PartNo;PackingUnit;PriceTotalList;Remark", s);
  // The list keeps one index per named column in the given order, and two names may share one, as
  // PackingUnit and PriceTotalList do with 16.
  EXPECT_EQ(s.ColumnIndexes, (std::vector<int>{0, 1, 16, 16, 15}));
  EXPECT_FALSE(s.DefaultLayout);

  std::string text;
  // Indexes outside the known ones still give a word: quote 0 comes out as QUOTE, whose own index
  // is 1, and separator 9 as TAB, whose own index is 3.
  BuildShopExportSettings(0, 9, true, true, text);
  EXPECT_EQ(text, "QUOTE TAB WITHHEADER ANSI");
  BuildShopExportSettings(1, 1, true, true, text);
  EXPECT_EQ(text, "QUOTE SEMICOLON WITHHEADER ANSI");
  BuildShopExportSettings(2, 2, false, false, text);
  EXPECT_EQ(text, "APOS COMMA NOHEADER UNICODE");
  // The built text must parse back to the indexes it was made from.
  ParseShopExportSettings(text, "", s);
  EXPECT_EQ(s.QuoteIndex, 2);
  EXPECT_EQ(s.SeparatorIndex, 2);

  std::vector<std::string> lines = {"a\tb \"c\"", "plain", "say \"hi\""};
  bool quote = false, separator = false;
  // The fields are changed in place: inner quotes are doubled and the separator becomes an
  // underscore. Only the field that held a separator is wrapped in stars. The flags tell that a
  // quote or a separator turned up somewhere in the list.
  EscapeExportFields(lines, '"', '\t', quote, separator);
  EXPECT_EQ(lines[0], "***a_b \"\"c\"\"***");
  EXPECT_EQ(lines[1], "plain");
  EXPECT_EQ(lines[2], "say \"\"hi\"\"");
  EXPECT_TRUE(quote);
  EXPECT_TRUE(separator);
}

class OrderFormProfile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xqel::RegisterServiceEntry("QEL3KernelV1", &FakeKernelEntry);
    xqel::InstallDispatcher();
  }
  static void TearDownTestSuite() { xqel::RemoveDispatcher(); }
  void SetUp() override {
    ProfileValues().clear();
    xqel::SetClock(clock_);
  }
  // The clock is global, so a later test would otherwise go on living on the fixed day.
  void TearDown() override { xqel::SetClock(nullptr); }
  // Noon keeps the date at 7 March even if a time zone shifts the hour by less than twelve.
  std::shared_ptr<xqel::ManualClock> clock_ = std::make_shared<xqel::ManualClock>(
      std::chrono::sys_days(std::chrono::year(2026) / 3 / 7) + std::chrono::hours(12));
  Caller caller_;
};

TEST_F(OrderFormProfile, AddressesAndDefaults) {
  ProfileValues()["shpBillingCompanyName"] = "Acme";
  TOrderList names = {"keep"}, values = {"kept"};
  // Names and values are parallel lists that are appended to: the entry already there keeps index
  // 0, and 18 address fields follow from index 1.
  GetOrderAddressValues(&caller_, names, values);
  ASSERT_EQ(names.size(), 19u);
  ASSERT_EQ(values.size(), 19u);
  EXPECT_EQ(names[1], "usrAddressLine1");
  EXPECT_EQ(values[3], "Acme");
  EXPECT_EQ(values[10], "DE");  // shpBillingCountry's default
  EXPECT_EQ(values[18], "DE");

  ProfileValues()["usrAddressLine1"] = "Jane Roe";
  ProfileValues()["shpDateFormat"] = "yyyy-mm-dd";
  TOrderList n2, v2;
  AddOrderDefaults(&caller_, n2, v2);
  EXPECT_EQ(n2, OrderFormFields());
  // Index 2 holds the date of the fixed clock, written with the mask from shpDateFormat.
  EXPECT_EQ(v2[2], "2026-03-07");
  EXPECT_EQ(v2[3], "Jane Roe");
}

TEST_F(OrderFormProfile, FormUnitsFromTheRequest) {
  TempInstallation install;
  TxQELApplicationConnection request;
  ASSERT_TRUE(request.LoadRequest(RequestDocument({{"remarks", "urgent"}, {"shpDeliveryCountry", "FR"}})));
  TOrderList names, values;
  EXPECT_TRUE(ReadOrderFormUnits(&caller_, request, names, values));
  // Two sent fields are enough to get the complete list of 25.
  ASSERT_EQ(names.size(), 25u);
  EXPECT_EQ(values[17], "FR");
  EXPECT_EQ(values[22], "urgent");

  TxQELApplicationConnection empty;
  // A request without a single order form field gives false and leaves both lists empty.
  ASSERT_TRUE(empty.LoadRequest(RequestDocument({{"other", "x"}})));
  TOrderList n2, v2;
  EXPECT_FALSE(ReadOrderFormUnits(&caller_, empty, n2, v2));
  EXPECT_TRUE(n2.empty());
  EXPECT_TRUE(v2.empty());

  TxQELApplicationConnection out;
  out.XML_Write_DocumentStart();
  WriteApplicationUnits(out, names, values);
  EXPECT_NE(out.XML_Write_AsWideString().find("urgent"), std::string::npos);
}

TEST(SmallHelpers, ColoursHostAndStrokeSlots) {
  // The last argument is the percentage of the first colour, so 100 returns the first and 0 the
  // second.
  EXPECT_EQ(BlendColors(0x123456, 0xABCDEF, 100), 0x123456);
  EXPECT_EQ(BlendColors(0x123456, 0xABCDEF, 0), 0xABCDEF);
  // Each channel is blended by itself and the fraction is cut off: half of 0xFF is 127.5 and
  // becomes 0x7F.
  EXPECT_EQ(BlendColors(0xFF0000, 0x000000, 50), 0x7F0000);
  EXPECT_EQ(BlendColors(0x00FF00, 0x0000FF, 50), 0x007F7F);

  std::string host = GetHostNameUpper();
  EXPECT_FALSE(host.empty());
  EXPECT_EQ(host, xqel::AsciiUpper(host));

  // A slot is open when the last dash ends the code, or when nothing or up to four blanks lie
  // between two dashes. Four blanks with one last character also count as open, while two
  // characters after them do not.
  for (const char* open : {"AB-32-", "AB--X", "AB- -X", "AB-  -X", "AB-   -X", "AB-    -X", "AB-    X"})
    EXPECT_TRUE(HasOpenStrokeSlot(open)) << open;
  for (const char* closed : {"AB", "", "AB-32-X", "AB-     XY", "AB-    XY"})
    EXPECT_FALSE(HasOpenStrokeSlot(closed)) << closed;
}

}  // namespace
