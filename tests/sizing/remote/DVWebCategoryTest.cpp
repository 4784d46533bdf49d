// The sizing entry page: the offline notice, the apology when the
// calculation service cannot be reached, the only category or the choice,
// and the page its template makes of each.
#include <gtest/gtest.h>

#include "framework/Clock.h"
#include "framework/Document.h"
#include "framework/Transformer.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/sizing/remote/RemoteFixture.h"
#include "support/OutsideWaits.h"
#include "tests/support/BuildPaths.h"

#include <chrono>

namespace xqel::test {
namespace {

class DVWebCategory : public RemoteFixture {
 protected:
  void SetUp() override {
    RemoteFixture::SetUp();
    Settings(service_.BaseUrl(), "Show");
  }
  void Settings(const std::string& url, const std::string& showGuide, const std::string& timeouts = {}) {
    inst_.WriteFile("settings/DVWebCategory.xml",
                    "<xQELSettings><QuaroServerURL>" + url + "</QuaroServerURL><ShowGuide>" + showGuide +
                        "</ShowGuide><ShowRotary>show</ShowRotary>" + timeouts + "</xQELSettings>");
    xqel::SettingsCacheClear();
  }
  // Runs the page; answer_ holds its document, the result is the page's HTML.
  std::string Page(const Units& units, const std::string& mode = "OnlineWithPortal",
                   const std::string& language = "DE") {
    TxQELApplicationConnection c;
    c.Set_xQELLanguage(language);
    c.Set_xQELCountry("DE");
    c.Set_xQELRuntimeModus(mode);
    c.Set_xQELSessionID("S1");
    for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
    RunServiceByName("DVWebCategory", c.XML_Write_AsWideString(), text_);
    answer_ = std::make_unique<TxQELApplicationConnection>();
    answer_->TakeAnswer(text_);
    EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
    TxQELSimpleXMLTransformer t;
    t.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
    t.SimpleTemplateFileName = "DVWebCategory/xQEL.sxt";
    return t.XMLTransformed(text_);
  }
  std::string Unit(const std::string& name) const { return answer_->XML_Read_ApplicationUnitWStr(name); }
  bool Translated(const std::string& key) const {
    for (const auto& n : answer_->XML_Read_ApplicationDOMNodes("XMLString"))
      if (n.Attr("Name") == key) return true;
    return false;
  }

  FakeQuaroService service_;
  std::string text_;
  std::unique_ptr<TxQELApplicationConnection> answer_;
};

TEST_F(DVWebCategory, OfflineShowsTheNoticeWithoutTryingTheService) {
  const std::string html = Page({{"DVTreeNodeID", "N_010000"}}, "Offline");
  EXPECT_EQ(Unit("SXTFileName"), "toonline");
  xml::Node portal = answer_->XML_Read_ApplicationDOMNode("RmqPortal");
  ASSERT_TRUE(portal);
  EXPECT_EQ(portal.Child("RmqPortalLanguage").Text(), "de");
  EXPECT_EQ(portal.Child("RmqPortalCountry").Text(), "de");
  EXPECT_TRUE(Translated("~SimulationOnline"));
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "DVWebCategory\\xQEL.sxt");
  EXPECT_NE(html.find("Antriebsauslegung"), std::string::npos);
  EXPECT_NE(html.find("Online-Betrieb"), std::string::npos);
  // No dead end: the installation's own engine is offered for the common
  // drives and for each extra kind the settings show ("show" hides the rotary one).
  EXPECT_NE(html.find("id=\"sizing-local\""), std::string::npos);
  for (const char* kind : {"Double", "Single", "Guide"})
    EXPECT_NE(html.find(std::string("name=\"WebCylinderType\" value=\"") + kind + "\""), std::string::npos) << kind;
  EXPECT_EQ(html.find("value=\"Rotary\""), std::string::npos);

  Page({}, "Offline", "ENGB");
  EXPECT_EQ(answer_->XML_Read_ApplicationDOMNode("RmqPortal").Child("RmqPortalLanguage").Text(), "en-gb");
}

// A remote service that does not answer is waited for once in full: while it
// rests, the next session opening sizing tries it only for a moment and gets
// the apology, the one after that (within a moment) is not made to try it;
// once the service answers again, the next trial's answer ends the rest at
// once. The rest's clock is the framework's, moved by the test.
TEST_F(DVWebCategory, ASilentServiceIsWaitedForOnceForEverySession) {
  using Clock = std::chrono::steady_clock;
  auto clock = std::make_shared<xqel::ManualClock>();
  xqel::SetClock(clock);
  xqel::outside::PeersForget();
  Settings(service_.BaseUrl(), "Show", "<HTTPConnectTimeout>1000</HTTPConnectTimeout><HTTPReadTimeout>2000</HTTPReadTimeout>");
  service_.SetFailure(FakeQuaroService::Failure::Stall);
  Page({{"DVTreeNodeID", "N_010000"}});
  EXPECT_EQ(Unit("SXTFileName"), "saysorry");
  const std::size_t asked = service_.Requests().size();
  auto start = Clock::now();
  Page({{"DVTreeNodeID", "N_010000"}});
  EXPECT_EQ(Unit("SXTFileName"), "saysorry");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(xqel::outside::kPeerTrialMs + 1500))
      << "the silent service was waited for in full again";
  EXPECT_EQ(service_.Requests().size(), asked + 1);
  service_.SetFailure(FakeQuaroService::Failure::None);
  start = Clock::now();
  Page({{"DVTreeNodeID", "N_010000"}});
  EXPECT_EQ(Unit("SXTFileName"), "saysorry");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(service_.Requests().size(), asked + 1);
  clock->Advance(std::chrono::milliseconds(xqel::outside::kPeerTrialMs));
  Page({{"DVTreeNodeID", "N_010000"}});
  EXPECT_NE(Unit("SXTFileName"), "saysorry");
  Page({{"DVTreeNodeID", "N_010000"}});
  EXPECT_NE(Unit("SXTFileName"), "saysorry");
  xqel::outside::PeersForget();
  xqel::SetClock(nullptr);
}

TEST_F(DVWebCategory, ServiceThatCannotBeReachedGivesTheApology) {
  struct Case {
    std::string url;
    FakeQuaroService::Failure failure;
  } cases[] = {{"", FakeQuaroService::Failure::None},
               {service_.BaseUrl(), FakeQuaroService::Failure::Fault},
               {service_.BaseUrl(), FakeQuaroService::Failure::Status500},
               {service_.BaseUrl(), FakeQuaroService::Failure::Stall},
               {"http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()), FakeQuaroService::Failure::None}};
  for (const Case& c : cases) {
    xqel::outside::PeersForget();
    Settings(c.url, "Show", "<HTTPReadTimeout>300</HTTPReadTimeout>");
    service_.SetFailure(c.failure);
    const std::string html = Page({{"DVTreeNodeID", "N_010000"}});
    EXPECT_EQ(Unit("SXTFileName"), "saysorry") << c.url;
    EXPECT_TRUE(Translated("~Close"));
    EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("PageControl"));
    EXPECT_NE(html.find("id=\"sizing-close\""), std::string::npos);
    EXPECT_NE(html.find("Schließen"), std::string::npos);
  }
}

TEST_F(DVWebCategory, ReachableServiceLeadsToTheCategories) {
  // Every drive of the sample below the root: double-acting, guided and single-acting.
  std::string html = Page({{"DVTreeNodeID", "N_010000"}, {"Environment", "frame"}});
  ASSERT_EQ(service_.Requests("notify_2").size(), 1u);
  EXPECT_EQ(Unit("SXTFileName"), "categorychoose");
  EXPECT_EQ(Unit("SenderServiceName"), "DVWebCategory");
  EXPECT_EQ(Unit("Environment"), "frame");
  xml::Node control = answer_->XML_Read_ApplicationDOMNode("PageControl");
  ASSERT_TRUE(control);
  std::map<std::string, std::string> shown;
  for (const auto& n : control.Children()) shown[n.Name()] = n.Attr(kUnitValue);
  EXPECT_EQ(shown, (std::map<std::string, std::string>{{"Double", "True"}, {"Single", "True"}, {"Muscle", "False"},
                                                      {"Guide", "True"}, {"Rotatory", "False"}, {"Rodless", "False"}}));
  EXPECT_FALSE(Translated("~InValidTypeCode"));
  EXPECT_NE(html.find("value=\"Double\""), std::string::npos);
  EXPECT_NE(html.find("value=\"Guide\""), std::string::npos);
  EXPECT_EQ(html.find("value=\"Rotary\""), std::string::npos);

  // Only double-acting drives below this node (once its single-acting round
  // cylinders have moved): straight on, nothing translated.
  xqel::Execute(Catalog(), "UPDATE DV_DRIVES SET TREENODE_ = 'N_010102;' WHERE FAMILY_ = 'EZ'", {});
  html = Page({{"DVTreeNodeID", "N_010101"}});
  EXPECT_EQ(Unit("SXTFileName"), "jumpaway");
  EXPECT_EQ(Unit("CylinderType"), "Double");
  EXPECT_TRUE(answer_->XML_Read_ApplicationDOMNodes("XMLString").empty());
  EXPECT_NE(html.find("xQEL.asp?xR=DVWebSysParameter&amp;WebCylinderType=Double&amp;DVTreeNodeID=N_010101"),
            std::string::npos);
}

TEST_F(DVWebCategory, LocalEngineGoesStraightToTheCategories) {
  // The local engine needs neither the online connection nor the remote
  // service: offline, and with no service to reach, the road goes on.
  inst_.WriteFile("settings/DVWebCategory.xml",
                  "<xQELSettings><xDimvaloEngine>xDimvalo</xDimvaloEngine><QuaroServerURL></QuaroServerURL>"
                  "<ShowRotary>Show</ShowRotary></xQELSettings>");
  xqel::SettingsCacheClear();
  for (const char* mode : {"Offline", "OnlineWithPortal"}) {
    SCOPED_TRACE(mode);
    std::string html = Page({{"DVTreeNodeID", "N_010000"}}, mode);
    EXPECT_EQ(Unit("SXTFileName"), "categorychoose");
    EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("RmqPortal"));
    EXPECT_EQ(answer_->XML_Read_ApplicationDOMNode("PageControl").Child("Rotatory").Attr(kUnitValue), "True");
    EXPECT_NE(html.find("value=\"Rotary\""), std::string::npos);
    // A double-acting cylinder's page leads straight to its sizing.
    Page({{"DVTreeNodeID", "N_010000"}, {"DVCylPartNo", "1530201"}}, mode);
    EXPECT_EQ(Unit("SXTFileName"), "jumpaway");
    EXPECT_EQ(Unit("CylinderType"), "Double");
  }
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(DVWebCategory, UnknownPartNumberKeepsTheDefaultCategoriesAndSaysSo) {
  Settings(service_.BaseUrl(), "Hide");
  const std::string html = Page({{"DVTreeNodeID", "N_010000"}, {"DVCylPartNo", "0000000"}});
  EXPECT_EQ(Unit("SXTFileName"), "categorychoose");
  xml::Node control = answer_->XML_Read_ApplicationDOMNode("PageControl");
  EXPECT_EQ(control.Child("Double").Attr(kUnitValue), "True");
  EXPECT_EQ(control.Child("Single").Attr(kUnitValue), "True");
  EXPECT_EQ(control.Child("Guide").Attr(kUnitValue), "False");
  EXPECT_TRUE(Translated("~InValidTypeCode"));
  EXPECT_NE(html.find("keinen auslegbaren Antrieb"), std::string::npos);
}

TEST_F(DVWebCategory, CylinderEntryCarriesPostfixAndStroke) {
  Page({{"DVTreeNodeID", "N_010302"}, {"DVCylPartNo", "1550201"}, {"IdentCode1", "NZT-40-200-P"}});
  EXPECT_EQ(Unit("CylPartNo"), "1550201");
  EXPECT_EQ(Unit("DVCylPartNo"), "1550201;P;200");
  EXPECT_EQ(Unit("SXTFileName"), "jumpaway");
  EXPECT_EQ(Unit("CylinderType"), "Double");
}

}  // namespace
}  // namespace xqel::test
