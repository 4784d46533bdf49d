// The sample installation's search over HTTP: a request document posted to
// the XML-HTTP page reaches QEL3SearchV2, which answers from the engines the
// build wrote into the sample, in the language of the user's session.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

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
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(SampleSearch, APostedSearchAnswersFromTheSampleEngines) {
  const char* sample = std::getenv("XQEL_SAMPLE_DIR");
  if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
  xqel::test::TempInstallation inst;
  for (const char* part : {"settings", "sxt", "www", "data"})
    fs::copy(fs::path(sample) / part, fs::path(inst.Root()) / part,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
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

  TxQELUrlRewriteEngine engine;
  TxQELHTTPServer server;
  auto host = std::make_shared<TxQELListenerHost>();
  host->VersionText = "1.0";
  TxQELFile settings("xQELServer");
  ReadVirtualDirectories(settings, host->VirtualDirectories);
  host->Callbacks = xQELStandardRequestHost(0, {});
  host->RewriteEngine = &engine;
  TxQELCOMNoCOMObjects objects;
  xQELInstallASPRunner(*host, objects);
  server.Bindings = {{"127.0.0.1", 0}};
  ConnectHTTPServer(server, host);
  server.SetActive(true);
  const int port = server.Bindings[0].Port;

  // Anna's profiles speak English (ENGB).
  auto search = [&](const std::string& text, const std::string& group) {
    std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:Header Receiver="QEL3SearchV2"/>
<xQEL:ApplicationParameter><Username Value="Anna"/><Password Value="anna"/><String Value=")" +
                      text + R"("/><Groups><Group Name=")" + group + R"("/></Groups></xQEL:ApplicationParameter>
</xQEL:Document>)";
    return xqel::test::HttpRequest(port, "POST", "/xQEL/xQELXMLHTTP.asp", {"Content-Type: text/xml"}, doc);
  };
  auto r = search("cylinders", "Nodes");
  ASSERT_EQ(r.status, 200) << r.body;
  TxQELApplicationConnection answer;
  ASSERT_TRUE(answer.LoadRequest(r.body)) << r.body;
  auto matched = answer.XML_Read_ApplicationDOMNode("MatchedDocs");
  ASSERT_TRUE(matched) << r.body;
  EXPECT_NE(matched.Attr("Count"), "0") << r.body;
  bool family = false;
  for (const auto& d : answer.XML_Read_ApplicationDOMNodes("MatchedDocs/Doc")) family = family || d.Attr("Id") == "N1";
  EXPECT_TRUE(family) << r.body;
  // A German word is not in the English engine.
  TxQELApplicationConnection german;
  ASSERT_TRUE(german.LoadRequest(search("Kompaktzylinder", "Additional").body));
  EXPECT_EQ(german.XML_Read_ApplicationDOMNode("MatchedDocs").Attr("Count"), "0");

  server.SetActive(false);
  xqel::RemoveDispatcher();
  xqel::ObjectsFree("QEL3SearchV2_QueryEnginges");
}

}  // namespace
