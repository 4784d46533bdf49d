// The sample installation's search over HTTP: a request document posted to
// the XML-HTTP page reaches QEL3SearchV2, which answers from the engines the
// build wrote into the sample, in the language of the user's session.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>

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
#include "search/front/Register.h"
#include "server/dispatch/Dispatcher.h"
#include "server/frontends/ASPRunner.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HTTPServer.h"
#include "server/http/UrlRewrite.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/TestSupport.h"
#include "tools/ftibuild/CatalogEngine.h"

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
    RegisterSearchFrontServices();
    xqel::InstallDispatcher();
    listener_ = std::make_unique<xqel::test::InProcessListener>();
  }
  // Anna's request to a service, posted to the XML-HTTP page; its answer.
  std::unique_ptr<TxQELApplicationConnection> Post(const std::string& receiver, const std::string& units) {
    std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:Header Receiver=")" +
                      receiver + R"("/><xQEL:ApplicationParameter><Username Value="Anna"/><Password Value="anna"/>)" +
                      units + "</xQEL:ApplicationParameter></xQEL:Document>";
    auto r = xqel::test::HttpRequest(listener_->Port(), "POST", "/xQEL/xQELXMLHTTP.asp", {"Content-Type: text/xml"},
                                     doc);
    EXPECT_EQ(r.status, 200) << r.body;
    auto answer = std::make_unique<TxQELApplicationConnection>();
    EXPECT_TRUE(answer->LoadRequest(r.body)) << r.body;
    return answer;
  }
  // The count of hits and their ids.
  std::pair<std::string, std::vector<std::string>> Search(const std::string& text, const std::string& group) {
    auto answer = Post("QEL3SearchV2", R"(<String Value=")" + text + R"("/><Groups><Group Name=")" + group +
                                           R"("/></Groups>)");
    auto matched = answer->XML_Read_ApplicationDOMNode("MatchedDocs");
    EXPECT_TRUE(matched);
    std::vector<std::string> ids;
    for (const auto& d : answer->XML_Read_ApplicationDOMNodes("MatchedDocs/Doc")) ids.push_back(d.Attr("Id"));
    return {matched ? matched.Attr("Count") : "none", ids};
  }
  // The front search's answer: hit count and the first hit's title.
  std::pair<std::string, std::string> FrontSearch(const std::string& text) {
    auto answer = Post("QEL3DatSearchV1", R"(<QS Value=")" + text + R"("/><CA Value="1"/>)");
    auto title = answer->XML_Read_ApplicationDOMNode("Results/Result/Title");
    return {answer->XML_Read_ApplicationUnitWStr("HitCount"), title ? title.Text() : ""};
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

// A maker's update under the running server: a new catalogue renamed over the
// old one, and the engines rebuilt from it with the project's tool beside the
// installation and renamed into place one file after the other, the list
// file last. The next search finds the new text and shows the new title.
TEST_F(SampleSearch, ACatalogueAndEnginesRenamedIntoPlaceAreSearchedAtOnce) {
  namespace fs = std::filesystem;
  Serve();
  auto tree = [&] { return xqel::test::HttpRequest(listener_->Port(), "GET", "/xQEL/xQEL.asp?xR=QEL3WebTreeV1").body; };
  EXPECT_EQ(tree().find("Zzyzx drives"), std::string::npos);
  EXPECT_EQ(Search("zzyzx", "Nodes").first, "0");
  EXPECT_NE(Search("cylinders", "Nodes").first, "0");

  const std::string catalogue = inst_.Path("data/tables/ado/QEL3Run.sqlite");
  const std::string next = catalogue + ".new";
  fs::copy_file(catalogue, next);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(next.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE X_PRODUCTSTRINGS SET TXT_='Zzyzx drives' WHERE THEME_='TRZ' AND LNGID_='ENGB' "
                         "AND XYNO_=(SELECT NAMEID_ FROM X_TREENODES WHERE NODEID_=1)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_GT(sqlite3_changes(db), 0);
  sqlite3_close(db);
  const std::string built = inst_.Path("fti.new");
  xqel::ftibuild::BuildCatalogEngine({next, "ENGB", "english", "ENGB", built});
  fs::rename(next, catalogue);

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(built + "/data")) files.push_back(e.path());
  std::stable_partition(files.begin(), files.end(),
                        [](const fs::path& p) { return p.filename().string().find("_indexes.ini") == std::string::npos; });
  for (const auto& f : files) {
    fs::rename(f, inst_.Path("data/fti/data/") + f.filename().string());
    // Between two renames the engine in use still answers from its own files.
    EXPECT_NE(Search("cylinders", "Nodes").first, "0") << f;
  }

  auto [count, ids] = Search("zzyzx", "Nodes");
  EXPECT_EQ(count, "1");
  EXPECT_EQ(ids, std::vector<std::string>{"N1"});
  auto [hits, title] = FrontSearch("zzyzx");
  EXPECT_EQ(hits, "1");
  EXPECT_EQ(title, "Zzyzx drives");
  EXPECT_NE(tree().find("Zzyzx drives"), std::string::npos);
}

}  // namespace
