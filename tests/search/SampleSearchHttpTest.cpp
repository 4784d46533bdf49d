// The sample installation's search over HTTP: a request document posted to
// the XML-HTTP page reaches QEL3SearchV2, which answers from the engines the
// build wrote into the sample, in the language of the user's session.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/Register.h"
#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Globals.h"
#include "framework/ProcessFlags.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/Transformer.h"
#include "kernel/Register.h"
#include "pages/Register.h"
#include "search/Register.h"
#include "server/dispatch/Dispatcher.h"
#include "server/frontends/ASPRunner.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HTTPServer.h"
#include "server/http/UrlRewrite.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/TestSupport.h"

namespace {

class SampleSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xqel::test::CopySampleInstallation(inst_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
  }
  void TearDown() override {
    listener_.reset();
    xqel::RemoveDispatcher();
    xqel::ObjectsFree("QEL3SearchV2_QueryEnginges");
  }
  // The shipped user database as the installation's users find it on first use.
  void InShippedKernel(const std::string& sql) {
    xqel::AliasSet("ShippedKernel", inst_.Path("data/tables/ado/xQELKernel.sqlite"));
    xqel::Execute(TxQELDataConnection("ShippedKernel"), sql);
    xqel::Execute(TxQELDataConnection("ShippedKernel"), "PRAGMA journal_mode=DELETE");
    xQELADODisconnectThread();
  }
  void Serve() {
    xqel::AliasClear();
    xqel::SettingsCacheClear();
    xqel::TemplateCacheClear();
    xqel::ObjectsFree("QEL3SearchV2_QueryEnginges");
    xQELProcessFlags_Reset();
    xQELSessionSwitches_Reset();
    RegisterKernelServices();
    RegisterCatalogServices();
    RegisterPagesServices();
    RegisterSearchServices();
    xqel::InstallDispatcher();
    listener_ = std::make_unique<xqel::test::InProcessListener>();
  }
  // The count of hits and their ids, posted as Anna's request document.
  std::pair<std::string, std::vector<std::string>> Search(const std::string& text, const std::string& group) {
    std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:Header Receiver="QEL3SearchV2"/>
<xQEL:ApplicationParameter><Username Value="Anna"/><Password Value="anna"/><String Value=")" +
                      text + R"("/><Groups><Group Name=")" + group + R"("/></Groups></xQEL:ApplicationParameter>
</xQEL:Document>)";
    auto r = xqel::test::HttpRequest(listener_->Port(), "POST", "/xQEL/xQELXMLHTTP.asp", {"Content-Type: text/xml"},
                                     doc);
    EXPECT_EQ(r.status, 200) << r.body;
    TxQELApplicationConnection answer;
    EXPECT_TRUE(answer.LoadRequest(r.body)) << r.body;
    auto matched = answer.XML_Read_ApplicationDOMNode("MatchedDocs");
    EXPECT_TRUE(matched) << r.body;
    std::vector<std::string> ids;
    for (const auto& d : answer.XML_Read_ApplicationDOMNodes("MatchedDocs/Doc")) ids.push_back(d.Attr("Id"));
    return {matched ? matched.Attr("Count") : "none", ids};
  }

  xqel::test::TempInstallation inst_;
  std::unique_ptr<xqel::test::InProcessListener> listener_;
};

TEST_F(SampleSearch, APostedSearchAnswersFromTheSampleEngines) {
  Serve();
  // Anna's profiles speak English (ENGB).
  auto [count, ids] = Search("cylinders", "Nodes");
  EXPECT_NE(count, "0");
  EXPECT_NE(std::find(ids.begin(), ids.end(), "N1"), ids.end());
  // A German word is not in the English engine.
  EXPECT_EQ(Search("Kompaktzylinder", "Additional").first, "0");
}

TEST_F(SampleSearch, AGermanSessionSearchesTheGermanEngine) {
  // The sample's German profile in Anna's chain makes her session German.
  InShippedKernel("UPDATE U_USER SET PROFILEIDS_='11;4;0' WHERE USERNAME_='Anna'");
  Serve();
  auto [count, ids] = Search("Zylinder", "Nodes");
  EXPECT_NE(count, "0");
  EXPECT_NE(std::find(ids.begin(), ids.end(), "N1"), ids.end());
  EXPECT_NE(Search("Kompaktzylinder", "Additional").first, "0");
  EXPECT_EQ(Search("cylinders", "Nodes").first, "0");
}

}  // namespace
