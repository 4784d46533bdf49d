#include "framework/Digest.h"
#include "framework/Document.h"
#include "framework/Transformer.h"
#include "pages/QEL3WebTreeV1.h"
#include "pages/Register.h"
#include "tests/catalog/SampleCatalog.h"
#include "tests/support/BuildPaths.h"

using xqel::test::SampleCatalog;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

std::string g_preSelNode = "<none>";
std::string g_camosStyleOf9;

class TreePage : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterPagesServices();
    inst_.WriteFile("settings/QEL3WebTreeV1.xml",
                    xqel::test::ReadFile(std::string(XQEL_SOURCE_DIR) + "/sample/install/settings/QEL3WebTreeV1.xml"));
    xqel::SettingsCacheClear();
    g_preSelNode = "<none>";
    g_camosStyleOf9.clear();
    // Stand-ins of the pre-selector page and the configurator information.
    xqel::RegisterServiceEntry("QEL3WebPreSelV1", [](const std::string& request, std::string& answer) {
      TxQELApplicationConnection c;
      c.LoadRequest(request);
      g_preSelNode = c.XML_Read_ApplicationUnitWStr("NodeId", "<absent>");
      answer = _XMLEMPTYDOCUMENT();
    });
    xqel::RegisterServiceEntry("QEL3DatCAMOSV1", [](const std::string& request, std::string& answer) {
      TxQELApplicationConnection c;
      c.LoadRequest(request);
      std::string style = c.XML_Read_ApplicationUnitWStr("NodeId") == "9" ? g_camosStyleOf9 : "";
      // The style is pasted in as raw XML, so a test must set a value that needs no escaping.
      answer = "<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><xQEL:ApplicationParameter><p><UIStyle>" + style +
               "</UIStyle><HasBxh>0</HasBxh></p></xQEL:ApplicationParameter></xQEL:Document>";
    });
  }
  void TearDown() override {
    xqel::RegisterServiceEntry("QEL3WebPreSelV1", nullptr);
    xqel::RegisterServiceEntry("QEL3DatCAMOSV1", nullptr);
    SampleCatalog::TearDown();
  }

  // Each call replaces answer_, so Ids and Current see only the latest page. An error in the
  // answer fails the test but does not stop it.
  std::string Page(const Units& units, const std::string& language = "ENGB") {
    std::string text;
    RunServiceByName("QEL3WebTreeV1", Request(units, language), text);
    answer_ = std::make_unique<TxQELApplicationConnection>();
    answer_->TakeAnswer(text);
    EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
    return text;
  }
  // Joins the ids in the order of the answer, for example "3,4"; an element that is missing or has
  // no nodes gives an empty string.
  std::string Ids(const std::string& element) const {
    std::vector<std::string> ids;
    for (const auto& n : answer_->XML_Read_ApplicationDOMNodes(element + "/Node")) ids.push_back(n.Attr("NodeId"));
    return xqel::Join(ids, ",");
  }
  std::string Current(const std::string& attr) const { return answer_->XML_Read_Text("CurrentNode/@" + attr); }

  // Takes the template by the name given here, not by the one in the answer, and reads it from the
  // source tree.
  static std::string Render(const std::string& answer, const std::string& name = "QEL3WebTreeV1\\xQELNormal.sxt") {
    TxQELSimpleXMLTransformer t;
    t.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
    t.SimpleTemplateFileName = name;
    return t.XMLTransformed(answer);
  }
  static bool Has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

  std::unique_ptr<TxQELApplicationConnection> answer_;
};

}  // namespace

TEST_F(TreePage, ShowsTheNodeWithItsChildrenAndPath) {
  Page({{"CurrentNode", "2"}});
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebTreeV1\\xQELNormal.sxt");
  EXPECT_EQ(Current("Value"), "2");
  EXPECT_EQ(Current("EXTID"), "CYL_RND");
  EXPECT_EQ(Current("HasChildren"), "-1");
  EXPECT_EQ(Current("Name"), "Round cylinders");
  // The value is the language, an underscore and the MD5 of the name in its hex form, so the same
  // node has another value in each language.
  EXPECT_EQ(Current("MD5NodeName"), "ENGB_" + xQELMD5Hex(JStrToHexStrPure("Round cylinders")));
  // Present only when a node is shown through its parent, as in ConfiguratorData.
  EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("CurrentNode/@NodeIDToCallCamos"));
  EXPECT_EQ(Ids("TreeChildren"), "3,4");
  // The path runs from the root down to the parent and leaves out the node itself.
  EXPECT_EQ(Ids("TreePath"), "0,1");
  auto texts = answer_->XML_Read_ApplicationDOMNodes("XMLString");
  ASSERT_EQ(texts.size(), 18u);
  // The position counts as well: ~Katalog has to be the sixth of the 18 texts.
  EXPECT_EQ(texts[5].Attr("Name") + "=" + texts[5].Attr("Value"), "~Katalog=Catalogue");
  EXPECT_EQ(g_preSelNode, "2");
  // The answer's parts come in their order.
  auto units = answer_->XML_Read_ApplicationUnits();
  EXPECT_EQ(units[0].first + "," + units[1].first + "," + units[2].first + "," + units[3].first,
            "LastSearchStringList,CurrentNode,TreeChildren,TreePath");
}

TEST_F(TreePage, ALeafListsItsSiblingsAndTextsFollowTheLanguage) {
  Page({{"CurrentNode", "18"}}, "DE");
  EXPECT_EQ(Current("HasChildren"), "0");
  EXPECT_EQ(Current("Name"), "Gerade Einschraubverschraubungen");
  // Node 18 has no children, so the list holds the children of its parent 17, with 18 itself among
  // them.
  EXPECT_EQ(Ids("TreeChildren"), "18,19,20");
  EXPECT_EQ(answer_->XML_Read_Text("TreeChildren/Node[1]/@PartCount"), "45");
  EXPECT_EQ(Ids("TreePath"), "0,16,17");
  // XPath counts from 1, so Node[2] of the path 0,16,17 is node 16.
  EXPECT_EQ(answer_->XML_Read_Text("TreePath/Node[2]/@Name"), "Schläuche und Verbinder");
  EXPECT_EQ(answer_->XML_Read_Text("XMLString[@Name='~Katalog']/@Value"), "Katalog");
}

TEST_F(TreePage, UnknownOrHostileNodesFallBackToTheRoot) {
  // An unknown number, a word, SQL text behind a valid number, an empty value and a negative
  // number all have to end at the root.
  for (const char* node : {"999", "abc", "2 OR 1=1", "2'; --", "", "-5"}) {
    Page({{"CurrentNode", node}});
    EXPECT_EQ(Current("Value"), "0") << node;
    EXPECT_EQ(Ids("TreeChildren"), "1,10,16,24,27") << node;
    EXPECT_EQ(Ids("TreePath"), "") << node;
    // The pre-selector gets the node that was settled on, not the text of the request.
    EXPECT_EQ(g_preSelNode, "0");
  }
}

TEST_F(TreePage, TheSessionGivesTheLastPositionAndSearches) {
  // Node 12 differs from the 2 in the requests below, so the result shows which of the two was
  // used.
  xqel::test::KernelSession()["CurrentNode"] = "12";
  // The mark ";@;@" separates the entries, so this text holds two searches.
  xqel::test::KernelSession()["LastSearchStringList"] = "cylinder;@;@fitting 6 mm";
  Page({{"CurrentNode", "2"}, {"gotoLastPosition", "true"}});
  EXPECT_EQ(Current("Value"), "12");
  auto searches = answer_->XML_Read_ApplicationDOMNodes("LastSearchStringList/LastSearchString");
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[1].Attr("Value"), "fitting 6 mm");
  // Only the exact text "true" goes back to the last position.
  Page({{"CurrentNode", "2"}, {"gotoLastPosition", "True"}});
  EXPECT_EQ(Current("Value"), "2");
  // A part number whose node cannot be looked up yet shows the root.
  Page({{"CurrentNode", "2"}, {"CurrentPartNo", "1530101"}});
  // The part number takes precedence over the CurrentNode of the same request, which would have
  // shown node 2.
  EXPECT_EQ(Current("Value"), "0");
}

TEST_F(TreePage, ConfiguratorData) {
  Page({{"CurrentNode", "9"}});
  EXPECT_EQ(Current("KNB") + "|" + Current("SC") + "|" + Current("UIStyle"), "NZT_KB|NZT|s");
  // The three lists run in parallel, separated by semicolons: stroke is 160 of type int,
  // cushioning is P of type text.
  EXPECT_EQ(Current("BxhPN") + "|" + Current("BxhPV") + "|" + Current("BxhPT"), "stroke;cushioning|160;P|int;text");
  // Node 9 is a leaf and so stands in its own list, where it must carry the same data as
  // CurrentNode.
  EXPECT_EQ(answer_->XML_Read_Text("TreeChildren/Node[@NodeId='9']/@KNB"), "NZT_KB");
  // An empty description with the list view of the settings: generic.
  inst_.WriteFile("settings/QEL3WebTreeV1.xml",
                  "<xQELSettings><TreeType>Normal</TreeType><UseCamosListview>1</UseCamosListview><KNB>LK</KNB>"
                  "<SC>LS</SC><UIStyle>l</UIStyle></xQELSettings>");
  xqel::SettingsCacheClear();
  Page({{"CurrentNode", "14"}});
  // Node 14 brings no values of its own, so KNB is the LK of the settings written above.
  EXPECT_EQ(Current("Generic") + "|" + Current("KNB"), "X|LK");
  EXPECT_EQ(answer_->XML_Read_Text("TreeChildren/Node[@NodeId='15']/@Generic"), "");  // no description at all
  // A node whose configurator style is "c" is shown through its parent.
  g_camosStyleOf9 = "c";
  Page({{"CurrentNode", "9"}});
  // The page moves up to parent 7, while NodeIDToCallCamos keeps the requested 9 and the
  // pre-selector is still asked for 9.
  EXPECT_EQ(Current("Value"), "7");
  EXPECT_EQ(Current("NodeIDToCallCamos"), "9");
  EXPECT_EQ(g_preSelNode, "9");
}

TEST_F(TreePage, TheScriptTreeListsTheWholeTree) {
  // An empty TreeType has to give the script tree just as "Script" does.
  for (const char* type : {"Script", ""}) {
    inst_.WriteFile("settings/QEL3WebTreeV1.xml", std::string("<xQELSettings><TreeType>") + type + "</TreeType></xQELSettings>");
    xqel::SettingsCacheClear();
    std::string text = Page({{"CurrentNode", "2"}}, "DE");
    EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebTreeV1\\xQELJavaScript.sxt");
    auto nodes = answer_->XML_Read_ApplicationDOMNodes("TreeNodes/Node");
    // Stops here on a wrong count, because the checks below index into the list.
    ASSERT_EQ(nodes.size(), 30u);
    EXPECT_EQ(nodes[18].Attr("Name") + "|" + nodes[18].Attr("Level") + "|" + nodes[18].Attr("PartCount"),
              "Gerade Einschraubverschraubungen|3|45");
    EXPECT_FALSE(answer_->XML_Read_ApplicationDOMNode("CurrentNode"));
    // The pre-selector is still called, but with an empty NodeId, as this tree has no current
    // node.
    EXPECT_EQ(g_preSelNode, "");
    std::string html = Render(text, "QEL3WebTreeV1/xQELJavaScript.sxt");
    std::size_t details = 0;
    // Starting again at p + 1 steps past the tag just found, so each one is counted once.
    for (std::size_t p = html.find("<details"); p != std::string::npos; p = html.find("<details", p + 1)) ++details;
    EXPECT_EQ(details, 12u);  // one per node with children
    EXPECT_TRUE(Has(html, "<details open")) << html;
    EXPECT_TRUE(Has(html, ">Gerade Einschraubverschraubungen</a>"));
  }
  // Written in lower case here: the type must be recognised whatever its case.
  inst_.WriteFile("settings/QEL3WebTreeV1.xml", "<xQELSettings><TreeType>normal</TreeType></xQELSettings>");
  xqel::SettingsCacheClear();
  Page({{"CurrentNode", "2"}});
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebTreeV1\\xQELNormal.sxt");
}

TEST_F(TreePage, RenderedPageShowsTheTreeAroundTheNode) {
  std::string html = Render(Page({{"CurrentNode", "2"}}, "ENGB"));
  EXPECT_TRUE(Has(html, "<!DOCTYPE html>")) << html;
  EXPECT_TRUE(Has(html, "<html lang=\"en\">"));
  EXPECT_TRUE(Has(html, "<nav class=\"catalog-tree\" aria-labelledby=\"catalog-tree-heading\">"));
  EXPECT_TRUE(Has(html, ">Product catalogue</a>"));
  EXPECT_TRUE(Has(html, ">Cylinders</a>"));
  EXPECT_TRUE(Has(html, "aria-current=\"page\">Round cylinders</a>")) << html;
  // A node opens the main screen on its products or groups.
  EXPECT_TRUE(Has(html, "href=\"xQEL.asp?xR=QEL3WebMainV1&amp;CurrentNode=3\""));
  // The count in brackets follows outside the link, so it is not part of the link's name.
  EXPECT_TRUE(Has(html, ">Round cylinders RZ, bore 8–20 mm</a> <span class=\"count\">(5 Products)</span>"));
  // Valves belongs to another branch: only the path and the children of node 2 are listed.
  EXPECT_FALSE(Has(html, ">Valves</a>"));
  // An ancestor has to stand before the node in the page.
  EXPECT_LT(html.find(">Cylinders</a>"), html.find(">Round cylinders</a>"));
  // The node is the page's main heading; the open and closed markers stay out of the links' names.
  EXPECT_TRUE(Has(html, "<h1>Round cylinders</h1>")) << html;
  EXPECT_TRUE(Has(html, "<span class=\"marker\" aria-hidden=\"true\">▾</span>"));
  EXPECT_FALSE(Has(html, "▸</a>"));
  EXPECT_FALSE(Has(html, "<a href=\"xQEL.asp?xR=QEL3WebMainV1&amp;CurrentNode=3\" data-node-id=\"3\">▸"));
  // Nobody logged in: the header offers the login, which saves this page to come back to.
  EXPECT_TRUE(Has(html, "class=\"login-link\" href=\"xQEL.asp?xR=QEL3WebLoginV1&amp;WantedOperation="
                        "QEL3WebTreeV1%3FCurrentNode%3D2&amp;ServiceCaller=QEL3WebTreeV1&amp;CurrentNode=2\""))
      << html;
  EXPECT_TRUE(Has(html, "<link rel=\"stylesheet\" href=\"css/xQEL.css\">"));

  // Expanding a node: its children appear.
  html = Render(Page({{"CurrentNode", "17"}}, "ENGB"));
  // These are nodes 18 to 20, the children of 17.
  for (const char* child : {">Straight male connectors</a>", ">Elbow connectors</a>", ">T-connectors</a>"})
    EXPECT_TRUE(Has(html, child)) << child;
  EXPECT_TRUE(Has(html, ">Straight male connectors</a> <span class=\"count\">(45 Products)</span>"));

  // German follows the language of the request.
  html = Render(Page({{"CurrentNode", "17"}}, "DE"));
  // The request says DE, while the page needs the HTML code "de"; likewise ENGB becomes "en".
  EXPECT_TRUE(Has(html, "<html lang=\"de\">"));
  EXPECT_TRUE(Has(html, "aria-current=\"page\">Steckverschraubungen</a>"));
  EXPECT_TRUE(Has(html, "(45 Produkte)"));
  EXPECT_TRUE(Has(html, "<title>Katalog – Steckverschraubungen</title>")) << html;

  // A leaf stands among its siblings, marked as the current one.
  html = Render(Page({{"CurrentNode", "19"}}, "ENGB"));
  EXPECT_TRUE(Has(html, "aria-current=\"page\">Elbow connectors</a>"));
  EXPECT_TRUE(Has(html, ">Straight male connectors</a>"));
}

TEST_F(TreePage, TextsFromTheDatabaseAreEscapedInThePage) {
  // Changes a product text that the German page of node 2 shows, so the markup reaches the
  // template as ordinary data.
  xqel::Execute(Catalog(), "UPDATE X_PRODUCTSTRINGS SET TXT_ = '<script>alert(1)</script>' WHERE XYNO_ = 'N3' AND THEME_ = 'TRZ'");
  std::string html = Render(Page({{"CurrentNode", "2"}}, "DE"));
  // Holds for the whole page, so a plain script tag in the template itself would fail here too.
  EXPECT_FALSE(Has(html, "<script>"));
  // Shows that the changed text did reach the page; without this, a page that lacked the name
  // would pass the check above.
  EXPECT_TRUE(Has(html, "&lt;script&gt;alert(1)&lt;/script&gt;"));
}
