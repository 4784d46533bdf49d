// The sizing entry page of the sample installation over HTTP: the sample
// names no calculation service, so the page asks for the online connection
// (offline) or apologises (online), and never offers a category.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "catalog/Register.h"
#include "framework/Data.h"
#include "framework/ProcessFlags.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "kernel/Register.h"
#include "server/dispatch/Dispatcher.h"
#include "sizing/Register.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(DVWebCategoryHttp, SampleOffersTheLocalRoad) {
  const char* sample = std::getenv("XQEL_SAMPLE_DIR");
  if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
  xqel::test::TempInstallation inst;
  for (const char* part : {"settings", "sxt", "www", "data"})
    fs::copy(fs::path(sample) / part, fs::path(inst.Root()) / part,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  xqel::AliasClear();
  xqel::SettingsCacheClear();
  xQELProcessFlags_Reset();
  xQELSessionSwitches_Reset();
  RegisterKernelServices();
  RegisterCatalogServices();
  RegisterSizingServices();
  xqel::InstallDispatcher();
  xqel::test::InProcessListener listener;

  const auto reply = xqel::test::HttpRequest(listener.Port(), "GET",
                                             "/xQEL/xQEL.asp?xR=DVWebCategory&DVTreeNodeID=N_010000", {}, "");
  EXPECT_EQ(reply.status, 200);
  const std::string& page = reply.body;
  // The sample sizes with the local engine: no notice, no apology, the
  // categories at once, the rotary drive among them.
  EXPECT_EQ(page.find("id=\"sizing-toonline\""), std::string::npos) << page;
  EXPECT_EQ(page.find("id=\"sizing-saysorry\""), std::string::npos) << page;
  EXPECT_NE(page.find("id=\"sizing-category\""), std::string::npos) << page;
  EXPECT_NE(page.find("value=\"Rotary\""), std::string::npos) << page;
  EXPECT_NE(page.find("<!DOCTYPE html>"), std::string::npos);
  // A terms text's marked line break is a break on the page, not the mark.
  EXPECT_NE(page.find("system parameters.<br>Check the sizing by a test."), std::string::npos) << page;
  EXPECT_EQ(page.find("parameters.\\nCheck"), std::string::npos) << page;
  xqel::RemoveDispatcher();
  xQELADODisconnectThread();
  xqel::AliasClear();
}

}  // namespace
