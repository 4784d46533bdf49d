// The sample installation's pages over HTTP: its entry page opens the
// catalogue's main screen (tree and list), rendered into HTML5, for the
// anonymous user of the kernel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "catalog/Register.h"
#include "catalog/browse/Register.h"
#include "framework/Data.h"
#include "framework/ProcessFlags.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/Transformer.h"
#include "kernel/Register.h"
#include "pages/Register.h"
#include "pages/browse/Register.h"
#include "server/frontends/ASPRunner.h"
#include "server/dispatch/Dispatcher.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HTTPServer.h"
#include "server/http/UrlRewrite.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using xqel::test::HttpReply;
using xqel::test::HttpRequest;

TEST(SamplePages, TheEntryPageIsTheStartPageThatLeadsIntoTheCatalogue) {
  const char* sample = std::getenv("XQEL_SAMPLE_DIR");
  if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
  xqel::test::TempInstallation inst;
  // A copy: the pages write sessions into the kernel database.
  for (const char* part : {"settings", "sxt", "www", "data"})
    fs::copy(fs::path(sample) / part, fs::path(inst.Root()) / part,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  xqel::AliasClear();
  xqel::SettingsCacheClear();
  xqel::TemplateCacheClear();
  xQELProcessFlags_Reset();
  xQELSessionSwitches_Reset();
  RegisterKernelServices();
  RegisterCatalogServices();
  RegisterPagesServices();
  RegisterCatalogBrowseServices();
  RegisterPagesBrowseServices();
  xqel::InstallDispatcher();

  xqel::test::InProcessListener listener;
  const int port = listener.Port();

  // A fresh user's default document is the start page asking for the country first.
  HttpReply first = HttpRequest(port, "GET", "/xQEL/");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(first.Header("X-UA-Compatible"), "IE=edge");
  EXPECT_EQ(first.body.rfind("<!DOCTYPE html>", 0), 0u) << first.body;
  EXPECT_NE(first.body.find("name=\"CountrySelection\""), std::string::npos) << first.body;
  std::string cookie;
  for (const auto& [n, v] : first.headers)
    if (n == "Set-Cookie") cookie = v.substr(0, v.find(';'));
  ASSERT_FALSE(cookie.empty());

  HttpReply chosen = HttpRequest(port, "POST", "/xQEL/xQEL.asp",
                                 {"Cookie: " + cookie, "Content-Type: application/x-www-form-urlencoded"},
                                 "xR=QEL3WebStartPageV1&CountrySelection=United+Kingdom+%28English%29&EulaAccepted=on");
  // The choice is answered by the start page's address.
  EXPECT_EQ(chosen.status, 302);
  EXPECT_EQ(chosen.Header("Location").rfind("xQEL.asp?xR=QEL3WebStartPageV1", 0), 0u) << chosen.Header("Location");

  // Then the default document is the normal start page: the catalogue's tools and its way into the main screen.
  HttpReply start = HttpRequest(port, "GET", "/xQEL/", {"Cookie: " + cookie});
  EXPECT_EQ(start.status, 200);
  EXPECT_EQ(start.body.find("name=\"CountrySelection\""), std::string::npos) << start.body;
  EXPECT_NE(start.body.find("class=\"search-box"), std::string::npos) << start.body;
  EXPECT_NE(start.body.find("class=\"open-catalogue\" href=\"xQEL.asp?xR=QEL3WebMainV1\""), std::string::npos)
      << start.body;
  EXPECT_NE(start.body.find("xQEL.asp?xR=QEL3WebMainV1&amp;CurrentNode=1"), std::string::npos) << start.body;
  HttpReply main = HttpRequest(port, "GET", "/xQEL/xQEL.asp?xR=QEL3WebMainV1", {"Cookie: " + cookie});
  EXPECT_NE(main.body.find("<body class=\"main-screen\">"), std::string::npos) << main.body;

  // A link of the page, in the same session.
  HttpReply node = HttpRequest(port, "GET", "/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=18", {"Cookie: " + cookie});
  EXPECT_EQ(node.status, 200);
  EXPECT_NE(node.body.find("aria-current=\"page\""), std::string::npos) << node.body;

  xqel::RemoveDispatcher();
  xQELADODisconnectThread();
  xqel::AliasClear();
}

}  // namespace
