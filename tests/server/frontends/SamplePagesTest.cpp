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

TEST(SamplePages, TheEntryPageOpensTheMainScreen) {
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

  HttpReply start = HttpRequest(port, "GET", "/xQEL/");
  EXPECT_EQ(start.status, 200);
  EXPECT_EQ(start.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(start.Header("X-UA-Compatible"), "IE=edge");
  EXPECT_EQ(start.body.rfind("<!DOCTYPE html>", 0), 0u) << start.body;
  EXPECT_NE(start.body.find("<body class=\"main-screen\">"), std::string::npos) << start.body;
  EXPECT_NE(start.body.find("xQEL.asp?xR=QEL3WebMainV1&amp;CurrentNode=1"), std::string::npos) << start.body;
  std::string cookie;
  for (const auto& [n, v] : start.headers)
    if (n == "Set-Cookie") cookie = v.substr(0, v.find(';'));
  ASSERT_FALSE(cookie.empty());

  // A link of the page, in the same session.
  HttpReply node = HttpRequest(port, "GET", "/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=18", {"Cookie: " + cookie});
  EXPECT_EQ(node.status, 200);
  EXPECT_NE(node.body.find("aria-current=\"page\""), std::string::npos) << node.body;

  xqel::RemoveDispatcher();
  xQELADODisconnectThread();
  xqel::AliasClear();
}

}  // namespace
