// The sizing services of the sample installation over HTTP: a finder answers
// a posted request document; the table service refuses SQL text from outside.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "catalog/Register.h"
#include "framework/ApplicationConnection.h"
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

// Runs on a temporary copy of the sample installation, so nothing here touches the directory named
// by XQEL_SAMPLE_DIR; without that variable the test is skipped, not failed.
TEST(SizingHttp, FindersAnswerAndTheTableServiceRefusesOutsideSql) {
  const char* sample = std::getenv("XQEL_SAMPLE_DIR");
  if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
  xqel::test::TempInstallation inst;
  // Files that are already in the temporary installation are replaced; without overwrite_existing
  // the copy would throw on the first one.
  for (const char* part : {"settings", "sxt", "www", "data"})
    fs::copy(fs::path(sample) / part, fs::path(inst.Root()) / part,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Cleared only after the copy, so that state left by an earlier test in this process does not
  // answer for the new installation.
  xqel::AliasClear();
  xqel::SettingsCacheClear();
  xQELProcessFlags_Reset();
  xQELSessionSwitches_Reset();
  RegisterKernelServices();
  RegisterCatalogServices();
  RegisterSizingServices();
  xqel::InstallDispatcher();
  xqel::test::InProcessListener listener;

  // Joins receiver and units into the document as they are, without escaping, so callers must pass
  // well-formed XML. Only the body comes back; a failed request shows up as a missing text in the
  // checks.
  auto post = [&](const std::string& receiver, const std::string& units) {
    std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<xQEL:Document xmlns:xQEL="urn:xqel:document:1"><xQEL:Header Receiver=")" +
                      receiver + R"("/><xQEL:ApplicationParameter>)" + units + R"(</xQEL:ApplicationParameter>
</xQEL:Document>)";
    return xqel::test::HttpRequest(listener.Port(), "POST", "/xQEL/xQELXMLHTTP.asp", {"Content-Type: text/xml"}, doc)
        .body;
  };

  std::string valve = post("DVFindValve", R"(<CylPartNo Value="1530105"/><C_SUM_IN Value="0.5E-8"/>)");
  EXPECT_NE(valve.find("2610102"), std::string::npos) << valve;
  EXPECT_NE(valve.find("2640102"), std::string::npos) << valve;

  std::string refused = post("DVDataBase", R"(<DBServiceRequest Value="_GetDataAsXML"/>)"
                                           R"(<DVSendSQLQuery Value="SELECT * FROM X_PARTS"/>)");
  // Without a statement the service answers its own table over the same path;
  // with SQL text from outside the front end reports the refusal its own way
  // and no row leaves the catalog.
  EXPECT_NE(post("DVDataBase", R"(<DBServiceRequest Value="_GetDataAsXML"/>)").find("3820101"), std::string::npos);
  // Both absences would also hold for an empty body, which is why the request just above must
  // first find a row over the same path.
  EXPECT_EQ(refused.find("aDataSet"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("1530101"), std::string::npos) << refused;

  // The statement is named by its id, not sent as text, and DVSQLParaNum states how many
  // DVSQLParameters units follow, here three.
  std::string listed = post("DVDataBaseV2", R"(<DBServiceRequest Value="_GetDataAsXML"/><DVSQLID Value="SQLTubeConditionDia"/>)"
                                            R"(<DVSQLParaNum Value="3"/>)"
                                            R"(<DVSQLParameters Name="wsTubeGroup" Value="PA"/>)"
                                            R"(<DVSQLParameters Name="wsTubeColor" Value="-ALL-"/>)"
                                            R"(<DVSQLParameters Name="wsCanFood" Value="EOFF"/>)");
  // The closing tag is left out, so a value that merely starts with 10 also matches.
  EXPECT_NE(listed.find("<DIAOUT_>10"), std::string::npos) << listed;

  xqel::RemoveDispatcher();
}

}  // namespace
