// The start page's first-start language from the command line and its mark
// of the request-document trace.
#include <gtest/gtest.h>

#include "framework/ProcessFlags.h"
#include "tests/pages/browse/BrowsePages.h"

namespace xqel::test {
namespace {

class StartPage : public BrowsePages {
 protected:
  void TearDown() override {
    xQELProcessFlags_Reset();
    BrowsePages::TearDown();
  }
  // The start page for a user whose first start is pending.
  const TxQELApplicationConnection& FirstStart(const std::string& language, const std::string& mode) {
    KernelProfile()["usrFirstStart"] = "1";
    std::string text;
    RunServiceByName("QEL3WebStartPageV1", Request({}, language, mode), text);
    answer_ = std::make_unique<TxQELApplicationConnection>();
    answer_->TakeAnswer(text);
    EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
    EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("SXTInclude"), "SelectYourCountryPage.sxt") << text;
    return *answer_;
  }
  std::string PageText(const std::string& key) const {
    for (const auto& n : answer_->XML_Read_ApplicationDOMNodes("XMLString"))
      if (n.Attr("Name") == key) return n.Attr("Value");
    return "(none)";
  }
};

TEST_F(StartPage, OfflineTheFirstStartSpeaksTheLanguageOfTheCommandLine) {
  struct {
    std::vector<std::string> parameters;
    const char* mode;
    const char* text;
  } cases[] = {
      {{"/P:27019", "/q:XL=ENGB", "/Q:xL=DE"}, "Offline", "Select your country"},  // the first one counts, any case
      {{"/Q:xL=ENGB"}, "OnlineWithoutPortal", "Wählen Sie Ihr Land"},            // online: the request's
      {{"/Q:xL="}, "Offline", "Wählen Sie Ihr Land"},                             // empty: the request's
      {{"/Q:a=1"}, "Offline", "Wählen Sie Ihr Land"},
  };
  for (const auto& tc : cases) {
    xQELProgramParameters_Set(tc.parameters);
    FirstStart("DE", tc.mode);
    EXPECT_EQ(PageText("~SelectYourCountry"), tc.text) << tc.parameters.back() << " " << tc.mode;
  }
}

TEST_F(StartPage, TheAnswerNamesTheTraceOfTheRequestDocuments) {
  struct {
    bool time, max;
    const char* mark;
  } cases[] = {{false, false, ""}, {true, false, "Time"}, {false, true, "Max"}, {true, true, "Time"}};
  for (const auto& tc : cases) {
    xQELXMLDocuments_xQELTimeTrace_Set(tc.time);
    xQELXMLDocuments_xQELMaxTrace_Set(tc.max);
    // The first-start page ends early and still carries the mark.
    EXPECT_EQ(FirstStart("ENGB", "Offline").XML_Read_ApplicationUnitWStr("xQELTimeMaxTrace"), tc.mark);
    KernelProfile()["usrFirstStart"] = "0";
    EXPECT_EQ(Page("QEL3WebStartPageV1", {}).XML_Read_ApplicationUnitWStr("xQELTimeMaxTrace"), tc.mark);
  }
}

}  // namespace
}  // namespace xqel::test
