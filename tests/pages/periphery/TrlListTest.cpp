/*
 * Checks the list of tree nodes in its two forms, XML rows and a tab-separated text file. The text
 * form is written into a memory stream whose handle travels in the request, and ParseTabText reads
 * it back. One test feeds the text writer a row directly, and the last one copies the sample
 * installation and fetches both forms over HTTP.
 */
#include <cstdlib>
#include <filesystem>

#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/ProcessFlags.h"
#include "framework/Session.h"
#include "framework/Transformer.h"
#include "kernel/Register.h"
#include "pages/periphery/QEL3WebTrlList.h"
#include "tests/pages/periphery/PeripheryPages.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/InProcessListener.h"

using xqel::test::ParseTabText;
using xqel::test::PeripheryPages;

namespace {

class TrlList : public PeripheryPages {
 protected:
  // Asks for the list with a stream of its own and returns what the page wrote there. The format
  // has to come from the caller's units.
  std::string Text(const std::vector<std::pair<std::string, std::string>>& units) {
    TFastMemoryStream stream;
    // The handle gives the stream a text form for the request; it is declared after the stream, so
    // it is released first.
    xqel::ScopedHandle handle(&stream);
    auto with = units;
    with.emplace_back("Stream", handle.Text());
    auto a = Page("QEL3WebTrlList", with);
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("Mime"), "text/plain");
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("AsFileAttachment"), "TreeNodeList.csv");
    return std::string(stream.View());
  }
};

TEST_F(TrlList, XmlRowsWithTheTitlePathAbove) {
  auto a = Page("QEL3WebTrlList", {});
  auto rows = a->XML_Read_ApplicationDOMNodes("trl_list/trl");
  // All nodes of the sample tree, one row each; the text file has one row more for its headings.
  ASSERT_EQ(rows.size(), 29u);
  EXPECT_EQ(rows[0].Attr("id"), "N_010000");
  EXPECT_EQ(rows[0].Attr("path"), "");  // nothing above the first level with a key
  EXPECT_EQ(rows[0].Attr("haschildnodes"), "1");
  // Node 18, level 3, below "Tubes and fittings" and "Push-in fittings".
  EXPECT_EQ(rows[17].Attr("extid"), "TUB_FIT_STR");
  // In the XML the path breaks the line after each >, while the text file puts a blank there. The
  // node's own title is not part of the path.
  EXPECT_EQ(rows[17].Attr("path"), "Tubes and fittings >\r\nPush-in fittings");
  EXPECT_EQ(rows[17].Attr("haschildnodes"), "0");
  EXPECT_EQ(rows[17].Attr("treelevel"), "3");
  // The transformer is named in the raw answer, so this looks at the text Page kept.
  EXPECT_NE(lastText_.find("QEL3WebTrlList\\xQEL.sxt"), std::string::npos);

  a = Page("QEL3WebTrlList", {{"XyNo", "N_030101"}});
  ASSERT_EQ(a->XML_Read_ApplicationDOMNodes("trl_list/trl").size(), 1u);
}

TEST_F(TrlList, TextFileReadsBackAsTheSevenColumns) {
  // Puts quotes into a title, the character the text file has to double.
  xqel::Execute(Catalog(), "UPDATE X_PRODUCTSTRINGS SET TXT_='Straight \"male\" connectors' "
                           "WHERE XYNO_='N18' AND THEME_='TRZ' AND LNGID_='ENGB'");
  std::string text = Text({{"format", "CSV"}});
  ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  // On disk the field is quoted and its inner quotes doubled; the parser below turns them back.
  EXPECT_NE(text.find("\"Straight \"\"male\"\" connectors\""), std::string::npos);
  auto rows = ParseTabText(text);
  // One heading row and 29 nodes, so a node at index 17 of the XML rows is at index 18 here.
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"Node ID", "EXTID", "Title", "Hint", "Path", "Has Child Nodes",
                                               "Tree Level"}));
  // Seven fields in each row shows that no tab or line break of a text has slipped out of its
  // field.
  for (const auto& r : rows) EXPECT_EQ(r.size(), 7u);
  EXPECT_EQ(rows[18][0], "N_030101");
  EXPECT_EQ(rows[18][2], "Straight \"male\" connectors");
  EXPECT_EQ(rows[18][4], "Tubes and fittings > Push-in fittings");
  EXPECT_EQ(rows[18][5], "0");
  EXPECT_EQ(rows[18][6], "3");
  EXPECT_EQ(rows[1][4], "");

  // The XML keeps the quotes as they are.
  auto a = Page("QEL3WebTrlList", {{"XyNo", "N_030101"}});
  EXPECT_EQ(a->XML_Read_ApplicationDOMNode("trl_list/trl").Attr("title"), "Straight \"male\" connectors");
}

TEST_F(TrlList, TextFileWithoutAStreamAnswersNothing) {
  // Lower case works for the format too, as CSV does above, but without a stream there is nowhere
  // to write. The page answers neither the file's units nor the XML list.
  auto a = Page("QEL3WebTrlList", {{"format", "csv"}});
  EXPECT_FALSE(a->XML_Read_ApplicationUnitExists("Mime"));
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("trl_list"));
}

TEST(TrlText, LevelsBeyondTheMemoryKeepTheDeepestPath) {
  // A row goes in as key, external id, title, hint, path, child flag and level; true comes out as
  // 1, and level 12 is written as given.
  std::string text = xqel::pages::TrlListText({{"K", "E", "T\"1", "H", "A > B", true, "12"}});
  auto rows = ParseTabText(text);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"K", "E", "T\"1", "H", "A > B", "1", "12"}));
}

// The download through the sample installation's page over HTTP.
TEST(TrlListHttp, TheDownloadIsAnAttachment) {
  namespace fs = std::filesystem;
  const char* sample = std::getenv("XQEL_SAMPLE_DIR");
  // Without the sample folder the test is skipped, not failed.
  if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
  xqel::test::TempInstallation inst;
  for (const char* part : {"settings", "sxt", "www", "data"})
    fs::copy(fs::path(sample) / part, fs::path(inst.Root()) / part,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Earlier tests in the same program may have filled these caches and switches from another
  // installation, so they are emptied before the services are registered.
  xqel::AliasClear();
  xqel::SettingsCacheClear();
  xqel::TemplateCacheClear();
  xQELProcessFlags_Reset();
  xQELSessionSwitches_Reset();
  RegisterKernelServices();
  RegisterCatalogServices();
  RegisterCatalogPeripheryServices();
  RegisterPagesServices();
  RegisterPagesPeripheryServices();
  xqel::InstallDispatcher();
  {
    // The listener lives in its own block, so that it is gone before the dispatcher is removed
    // below.
    xqel::test::InProcessListener listener;
    auto r = xqel::test::HttpRequest(listener.Port(), "GET",
                                     "/xQEL/xQEL.asp?xR=QEL3WebTrlList&format=csv&xB=TreeNodeList&xL=ENGB", {}, "");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.Header("Content-Disposition").find("TreeNodeList.csv"), std::string::npos);
    auto rows = ParseTabText(r.body);
    // The same 30 rows as in the direct call, which shows that the HTTP way leaves the text whole.
    ASSERT_EQ(rows.size(), 30u) << r.body;
    EXPECT_EQ(rows[1][2], "Cylinders");

    // Without a format the same service answers the page, which offers the download by its file
    // name.
    auto page = xqel::test::HttpRequest(listener.Port(), "GET", "/xQEL/xQEL.asp?xR=QEL3WebTrlList&xL=ENGB", {}, "");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("TreeNodeList.csv"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("Push-in fittings"), std::string::npos);
  }
  xqel::RemoveDispatcher();
  xQELADODisconnectThread();
  xqel::AliasClear();
}

}  // namespace
