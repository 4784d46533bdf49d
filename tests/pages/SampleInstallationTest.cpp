/*
 * Sends one tree page request through the dispatcher to the installation folder that an
 * environment variable names, and renders the answer with the template that the answer itself asks
 * for. A temporary folder serves as the user's side. Without the variable the test is skipped.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "catalog/Register.h"
#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Folders.h"
#include "framework/Settings.h"
#include "framework/Transformer.h"
#include "pages/Register.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/support/TestSupport.h"

// The assembled sample installation serves the tree page from its own
// read-only catalog, settings and templates.
TEST(SampleInstallation, ServesTheTreePageFromItsReadOnlyCatalog) {
  const char* sample = std::getenv("XQEL_SAMPLE_DIR");
  if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
  xqel::test::TempInstallation user;
  xqel::SetInstallation(sample, user.Path("user"));
  // Aliases and settings cached for another installation must go before anything is resolved in
  // this one.
  xqel::AliasClear();
  xqel::SettingsCacheClear();
  xqel::InstallDispatcher();
  RegisterCatalogServices();
  RegisterPagesServices();

  EXPECT_TRUE(xqel::AliasResolve("QEL3Run").readOnly);
  EXPECT_TRUE(xqel::AliasResolve("QEL3UserGroups").readOnly);
  // Checks that the database itself refuses to write, not just that the alias is marked read-only.
  EXPECT_THROW(xqel::Execute(TxQELDataConnection("QEL3Run"), "DELETE FROM X_PARTS"), xqel::SqlError);

  TxQELApplicationConnection request;
  request.Set_xQELLanguage("ENGB");
  request.XML_Write_ApplicationUnitWStr("CurrentNode", "25");
  std::string answer;
  RunServiceByName("QEL3WebTreeV1", request.XML_Write_AsWideString(), answer);
  TxQELApplicationConnection a;
  ASSERT_TRUE(a.TakeAnswer(answer)) << a.Get_Err().Text;
  TxQELSimpleXMLTransformer t;
  // No template folder is set here, unlike in the other page tests, so the template has to be
  // found through the installation.
  t.SimpleTemplateFileName = a.Get_xQELHTMLTransformer();
  std::string html = t.XMLTransformed(answer);
  EXPECT_NE(html.find("aria-current=\"page\">Parallel grippers</a>"), std::string::npos) << html;
  EXPECT_NE(html.find(">Angle grippers</a>"), std::string::npos);

  xqel::RemoveDispatcher();
  xQELADODisconnectThread();
}
