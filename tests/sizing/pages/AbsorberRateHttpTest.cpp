// The shock-absorber page's cycle rate over real HTTP: its label names the
// unit the hourly energy test reads it in (per second), its number is shown
// in the page's number format (with the user's own decimal mark, whatever
// single character it is) beside the marks the page's script reads a typed
// rate with, and the service takes the rate the script sends, the number it
// read in the point form, and refuses in words whatever else comes.
#include <string>

#include "framework/Text.h"
#include "support/StrokeReading.h"
#include "tests/sizing/SizingHttpFixture.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TypedNumbers.h"

namespace xqel::test {
namespace absorber_rate {

std::string RateField(const std::string& page) {
  static const Regex field(R"re(name="xQELSpinEdit_TimesPerHourValue" inputmode="decimal" value="([^"]*)")re");
  RegexGroups m;
  return RegexSearch(page, m, field) ? m[1] : std::string("<none>");
}

// The marks on the filter form, for the page's script.
std::string FormMark(const std::string& page, const std::string& which) {
  const Regex mark("id=\"absorber-filter\"[^>]* data-" + which + "=\"([^\"]*)\"");
  RegexGroups m;
  return RegexSearch(page, m, mark) ? Unescaped(m[1]) : std::string("<none>");
}

using AbsorberRateHttp = SizingHttp;

TEST_F(AbsorberRateHttp, TheCycleRateIsPerSecondInThePagesNumberFormat) {
  struct Case {
    const char* language;
    const char* mark;      // the user's own decimal mark ("" none)
    const char* thousand;  // the user's own thousands mark ("" none)
    const char* shown;     // the rate the page offers at first
    // The marks the page's script reads a typed rate with: the shown decimal
    // mark and the thousands mark beside it.
    const char *decimal, *readWith;
  };
  const Case cases[] = {{"DE", "", "", "0,1666666666667", ",", "."},
                        {"ENGB", "", "", "0.1666666666667", ".", ","},
                        {"ENGB", "\xC2\xB7", "", "0\xC2\xB7" "1666666666667", "\xC2\xB7", "."},
                        {"DE", "&", "", "0&1666666666667", "&", "."},
                        {"DE", ".", "'", "0.1666666666667", ".", "'"}};
  TxQELDataConnection kernel{"xQELKernel"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.mark + " " + c.thousand);
    // The basic profile every visitor's chain ends in.
    Execute(kernel,
            "DELETE FROM U_PROFILE WHERE APROFILEKEY_ IN ('sysDecimalSeparator', 'sysThousandSeparator')");
    if (*c.mark) Execute(kernel, "INSERT INTO U_PROFILE VALUES (0, 'sysDecimalSeparator', :p1)", {c.mark});
    if (*c.thousand) Execute(kernel, "INSERT INTO U_PROFILE VALUES (0, 'sysThousandSeparator', :p1)", {c.thousand});
    const HttpReply opened = Get(With(DoubleCylinderCase(), {{"xR", "DVWebAbsorber"},
                                                             {"xL", c.language},
                                                             {"SenderServiceName", "DVWebMainControl"}}));
    ASSERT_EQ(opened.status, 200);
    EXPECT_EQ(Unescaped(RateField(opened.body)), c.shown);
    EXPECT_NE(opened.body.find("(1/s)</label>"), std::string::npos);
    EXPECT_EQ(opened.body.find("1/h"), std::string::npos);
    EXPECT_EQ(FormMark(opened.body, "decimal"), c.decimal);
    EXPECT_EQ(FormMark(opened.body, "thousand"), c.readWith);
    EXPECT_NE(opened.body.find("js/typed-number.js"), std::string::npos);
  }
}

// Every text of the table of typed numbers, as the page's script sends it:
// the number its reading takes the text for, written as a script writes a
// number, or the text as typed where that reading finds none. The service
// takes that number (within the field's range) and nothing else: what the
// reading refuses is refused naming the field, never read as another number
// ("55,5" beside a thousands comma is no 55.5, "1,5e3" no 1500).
TEST_F(AbsorberRateHttp, TheRateIsTheNumberThePageReadOrRefusedInWords) {
  const Units form = With(DoubleCylinderCase(), {{"xR", "DVWebAbsorber"},
                                                 {"xL", "ENGB"},
                                                 {"SenderServiceName", "DVWebAbsorber"},
                                                 {"xQELSpinEdit_CountValue", "1"},
                                                 {"EnergyBeforeQQR", "0.5"},
                                                 {"ForceDampT0", "10"}});
  for (const TTypedNumber& row : TypedNumbers()) {
    const std::string sent = row.Read ? xQELExtendedToStrS(*row.Read) : row.Text;
    SCOPED_TRACE("\"" + row.Text.substr(0, 20) + "\" with \"" + row.Thousand + "\" and \"" + row.Decimal +
                 "\", sent as \"" + sent.substr(0, 20) + "\"");
    const HttpReply r = Get(With(form, {{"xQELSpinEdit_TimesPerHourValue", sent}}));
    ASSERT_EQ(r.status, 200);
    const std::vector<Refusal> refused = Refusals(r.body);
    if (!row.Read) {
      ASSERT_EQ(refused.size(), 1u);
      EXPECT_EQ(refused[0].field, "xQELSpinEdit_TimesPerHourValue");
      // The front end cuts a unit whose name begins with "xQEL" to 100
      // characters: 400 nines come as a hundred, beyond the range.
      if (sent.size() <= 100) {
        EXPECT_EQ(refused[0].text, "The cycle rate: this value is not a valid number.");
      } else {
        EXPECT_EQ(refused[0].text.find("The cycle rate"), 0u) << refused[0].text;
      }
      EXPECT_EQ(r.body.find("id=\"record-count\""), std::string::npos) << "a list from a refused rate";
    } else if (*row.Read < 0.00027 || *row.Read > 6) {
      ASSERT_EQ(refused.size(), 1u);
      EXPECT_EQ(refused[0].field, "xQELSpinEdit_TimesPerHourValue");
      EXPECT_EQ(refused[0].text, "The cycle rate must lie between 0.00027 and 6 1/s.");
    } else {
      EXPECT_TRUE(refused.empty()) << refused.front().text;
      double listedFor = 0;
      EXPECT_TRUE(xQELTryStrToExtendedS(Unescaped(RateField(r.body)), listedFor) && listedFor == *row.Read)
          << RateField(r.body);
      EXPECT_NE(r.body.find("id=\"record-count\""), std::string::npos) << "no list";
    }
  }
}

// A rate refused comes back in the field as the number read, in the page's
// marks, or as it was typed: read again as the page's script reads it (OK
// once more), it is the same number or again none, never another number
// (".5" typed by a German user is no number and never comes back as ",5").
TEST_F(AbsorberRateHttp, ARefusedRateReadAgainIsTheSameNumberOrNone) {
  for (const TTypedNumber& row : TypedNumbers()) {
    const bool german = row.Thousand == "." && row.Decimal == ",";
    if (!german && !(row.Thousand == "," && row.Decimal == ".")) continue;
    if (row.Read && *row.Read >= 0.00027 && *row.Read <= 6) continue;
    const std::string sent = row.Read ? xQELExtendedToStrS(*row.Read) : row.Text;
    // (The front end cuts such a unit to 100 characters: what comes back is the cut text.)
    if (sent.size() > 100) continue;
    SCOPED_TRACE("\"" + row.Text.substr(0, 20) + "\" with \"" + row.Decimal + "\", sent as \"" + sent.substr(0, 20) +
                 "\"");
    const HttpReply r = Get(With(DoubleCylinderCase(), {{"xR", "DVWebAbsorber"},
                                                        {"xL", german ? "DE" : "ENGB"},
                                                        {"SenderServiceName", "DVWebAbsorber"},
                                                        {"xQELSpinEdit_CountValue", "1"},
                                                        {"EnergyBeforeQQR", "0.5"},
                                                        {"ForceDampT0", "10"},
                                                        {"xQELSpinEdit_TimesPerHourValue", sent}}));
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(Refusals(r.body).size(), 1u);
    const std::string shown = Unescaped(RateField(r.body));
    double again = 0;
    const bool number = xqel::ReadStrokeNumber(shown, row.Thousand, row.Decimal, again);
    EXPECT_EQ(number, row.Read.has_value()) << shown;
    if (number && row.Read) {
      EXPECT_EQ(again, *row.Read) << shown;
    } else {
      EXPECT_EQ(xqel::Trim(shown), xqel::Trim(sent)) << "a text that was no number comes back as typed";
    }
  }
}

}  // namespace absorber_rate
}  // namespace xqel::test
