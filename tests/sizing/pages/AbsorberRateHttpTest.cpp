// The shock-absorber page's cycle rate over real HTTP: its label names the
// unit the hourly energy test reads it in (per second), its number is shown
// in the page's number format (with the user's own decimal mark, whatever
// single character it is), and a rate typed in that format lists what the
// same rate with a point lists.
#include <string>

#include "tests/sizing/SizingHttpFixture.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace absorber_rate {

std::string RateField(const std::string& page) {
  static const Regex field(R"re(name="xQELSpinEdit_TimesPerHourValue" inputmode="decimal" value="([^"]*)")re");
  RegexGroups m;
  return RegexSearch(page, m, field) ? m[1] : std::string("<none>");
}

using AbsorberRateHttp = SizingHttp;

TEST_F(AbsorberRateHttp, TheCycleRateIsPerSecondInThePagesNumberFormat) {
  struct Case {
    const char* language;
    const char* mark;     // the user's own decimal mark ("" none)
    const char* shown;    // the rate the page offers at first
    const char* typed;    // a rate as a user of that page types it
  };
  const Case cases[] = {{"DE", "", "0,1666666666667", "0,005"},
                        {"ENGB", "", "0.1666666666667", "0.005"},
                        {"ENGB", "\xC2\xB7", "0\xC2\xB7" "1666666666667", "0\xC2\xB7" "005"},
                        {"DE", "&", "0&1666666666667", "0&005"}};
  TxQELDataConnection kernel{"xQELKernel"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.mark);
    // The basic profile every visitor's chain ends in.
    Execute(kernel, "DELETE FROM U_PROFILE WHERE APROFILEKEY_='sysDecimalSeparator'");
    if (*c.mark) Execute(kernel, "INSERT INTO U_PROFILE VALUES (0, 'sysDecimalSeparator', :p1)", {c.mark});
    const HttpReply opened = Get(With(DoubleCylinderCase(), {{"xR", "DVWebAbsorber"},
                                                             {"xL", c.language},
                                                             {"SenderServiceName", "DVWebMainControl"}}));
    ASSERT_EQ(opened.status, 200);
    EXPECT_EQ(Unescaped(RateField(opened.body)), c.shown);
    EXPECT_NE(opened.body.find("(1/s)</label>"), std::string::npos);
    EXPECT_EQ(opened.body.find("1/h"), std::string::npos);

    // The rate as typed and as sent with a point list the same absorbers.
    const Units filter = FormUnits(opened.body, "absorber-filter");
    const HttpReply typed = Get(With(filter, {{"xQELSpinEdit_TimesPerHourValue", c.typed}, {"xQELSpinEdit_CountValue", "1"}}),
                                SessionCookie(opened));
    const HttpReply pointed = Get(With(filter, {{"xQELSpinEdit_TimesPerHourValue", "0.005"}, {"xQELSpinEdit_CountValue", "1"}}),
                                  SessionCookie(opened));
    ASSERT_EQ(typed.status, 200);
    EXPECT_TRUE(Refusals(typed.body).empty());
    EXPECT_EQ(Unescaped(RateField(typed.body)), c.typed);
    const auto count = [](const std::string& page) {
      const std::size_t at = page.find("id=\"record-count\">");
      return at == std::string::npos ? std::string("<none>") : page.substr(at, 24);
    };
    EXPECT_EQ(count(typed.body), count(pointed.body));
  }
}

}  // namespace absorber_rate
}  // namespace xqel::test
