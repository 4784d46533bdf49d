// The start page's first-start language from the command line and its mark
// of the request-document trace.
#include <gtest/gtest.h>

#include "framework/ProcessFlags.h"
#include "tests/pages/browse/BrowsePages.h"

namespace xqel::test {
namespace {

// The stand-in kernel refusing every profile write, as it refuses a user
// without the right to change their profile.
void RefusingKernel(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  if (c.XML_Read_ApplicationUnitWStr("GlobalServiceRequest").rfind("SetProfileValues", 0) != 0)
    return StandInKernel(request, answer);
  TxQELApplicationConnection out;
  out.XML_Write_ApplicationUnitInt("ProfileErrCode", 5);
  answer = out.XML_Write_AsWideString();
}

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

// A country choice that cannot be kept is not taken for done: the page says
// so and asks for the country again.
TEST_F(StartPage, ACountryChoiceThatCannotBeStoredIsAskedForAgain) {
  KernelProfile()["usrFirstStart"] = "1";
  xqel::RegisterServiceEntry("QEL3KernelV1", &RefusingKernel);
  std::string text;
  RunServiceByName("QEL3WebStartPageV1", Request({{"CountrySelection", "United Kingdom (English)"}}, "ENGB"), text);
  answer_ = std::make_unique<TxQELApplicationConnection>();
  answer_->TakeAnswer(text);
  EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("SXTInclude"), "SelectYourCountryPage.sxt") << text;
  EXPECT_NE(PageText("~ErrorNotSaved"), "(none)") << text;
  EXPECT_EQ(KernelProfile()["usrFirstStart"], "1");
}

}  // namespace
}  // namespace xqel::test
