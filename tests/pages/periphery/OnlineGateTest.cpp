/*
 * Runs the gate page through its service and checks which address it answers for an application
 * name, the units given with it and the runtime mode, and which notice texts go with an offline
 * answer. The fixture copies the sample settings and fixes the locale, so the expected addresses
 * depend on both. The last test calls the allow-list check directly with a list of its own and
 * needs no settings.
 */
#include "pages/periphery/QEL3WebOnlineGateV1.h"
#include "tests/pages/periphery/PeripheryPages.h"

using xqel::test::PeripheryPages;

namespace {

class OnlineGate : public PeripheryPages {
 protected:
  void SetUp() override {
    PeripheryPages::SetUp();
    SampleSettings("QEL3WebOnlineGateV1");
    // The expected addresses carry this locale in lower case, as in /de_de/support; the ENGB of
    // the request leaves no trace in them.
    xqel::test::KernelProfile()["cmsLocale"] = "de_DE";
  }
  // Page also expects an answer without an error, so a refused link must show as an empty address
  // and not as a failure.
  std::string Address(const std::vector<std::pair<std::string, std::string>>& units, const std::string& mode) {
    return Page("QEL3WebOnlineGateV1", units, "ENGB", mode)->XML_Read_ApplicationUnitWStr("ApplURL");
  }
};

// The same name can lead to different addresses by mode: TQA has a page of its own offline and
// takes a preset online. The preset a&b=c must arrive as a%26b%3Dc, or its & and = would split the
// query.
TEST_F(OnlineGate, AddressesFromTheSettings) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> units;
    const char* mode;
    std::string address;
  } cases[] = {
      {{{"app", "Plenkaro"}}, "OnlineWithPortal", "https://plenkaro.example.com/de/?country=de"},
      {{{"app", "Support"}}, "Offline", "https://www.example.com/de_de/support"},
      {{{"app", "TQA"}}, "Offline", "//tools.example.com/de_de/selection-offline"},
      {{{"app", "TQA"}}, "OnlineWithPortal", "https://tools.example.com/de_de/selection?preset="},
      {{{"app", "TQA"}, {"Preset", "a&b=c"}, {"orderId", "42"}},
       "OnlineWithoutPortal",
       "https://tools.example.com/de_de/selection?preset=a%26b%3Dc&orderId=42"},
      {{{"app", "tqa"}}, "Offline", ""},  // names compare with case
      {{{"app", "NoSuchTool"}}, "Offline", ""},
      // A link handed over by a page leaves only to an allowed address.
      {{{"app", "link"}, {"url", "https://www.example.com/de/news"}}, "Offline", "https://www.example.com/de/news"},
      {{{"app", "wyv"}, {"url", "https://evil.example.net/"}}, "OnlineWithPortal", ""},
      {{{"app", "jmw"}, {"url", "https://www.example.com.evil.net/"}}, "OnlineWithPortal", ""},
      {{{"app", "link"}, {"url", "javascript:alert(1)"}}, "Offline", ""},
  };
  // The message reads the first unit, so a row added to the table needs at least one, with the
  // application first.
  for (const auto& c : cases) EXPECT_EQ(Address(c.units, c.mode), c.address) << c.units[0].second << " " << c.mode;
}

TEST_F(OnlineGate, OfflineNoticeTexts) {
  auto a = Page("QEL3WebOnlineGateV1", {{"app", "TQA"}}, "ENGB", "Offline");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("StringHeadline"), "The selection tool needs the internet");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("StringLink"), "Open the selection tool");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("xQELRunTimeModus"), "Offline");

  // A given headline replaces the translated one; text and link stay translated.
  a = Page("QEL3WebOnlineGateV1", {{"app", "link"}, {"headline", "Mine"}}, "DE", "Offline");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("StringHeadline"), "Mine");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("StringLink"), "Seite öffnen");

  a = Page("QEL3WebOnlineGateV1", {{"app", "jmw"}}, "ENGB", "Offline");
  // The default tells an empty unit from a missing one: StringTxt must be there, without text.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("StringTxt", "<absent>"), "");

  a = Page("QEL3WebOnlineGateV1", {{"app", "TQA"}}, "ENGB", "OnlineWithPortal");
  // Online there is no notice to show, so its texts are left out.
  EXPECT_FALSE(a->XML_Read_ApplicationUnitExists("StringHeadline"));
}

TEST(GateLinks, OnlyHttpAddressesBelowAnAllowedOne) {
  const std::vector<std::string> allowed = {"https://a.example.com", "http://b.example.com/docs/"};
  EXPECT_TRUE(xqel::pages::IsAllowedGateLink("https://a.example.com", allowed));
  EXPECT_TRUE(xqel::pages::IsAllowedGateLink("HTTPS://A.example.com/x", allowed));
  // The allowed entry is a plain prefix of this address, so comparing beginnings alone would let
  // it through; the host has to end where the entry ends.
  EXPECT_FALSE(xqel::pages::IsAllowedGateLink("https://a.example.com.evil/x", allowed));
  // What stands before the @ is user information, and the host is evil.
  EXPECT_FALSE(xqel::pages::IsAllowedGateLink("https://a.example.com@evil/x", allowed));
  EXPECT_TRUE(xqel::pages::IsAllowedGateLink("http://b.example.com/docs/a.pdf", allowed));
  // An entry with a path allows what lies below that path, not the whole host.
  EXPECT_FALSE(xqel::pages::IsAllowedGateLink("http://b.example.com/other", allowed));
  EXPECT_FALSE(xqel::pages::IsAllowedGateLink("//a.example.com/", allowed));
  EXPECT_FALSE(xqel::pages::IsAllowedGateLink("https://a.example.com/", {}));
}

}  // namespace
