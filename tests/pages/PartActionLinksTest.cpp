// The sample's list and detail templates over small answers: which product
// rows and detail pages link the CAD page and the configurator, and how the
// links carry their units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Transformer.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestRegex.h"

namespace part_action_links {
namespace {

// Renders one sample template from the source tree over a minimal answer. The app text is pasted
// in as raw XML, so it must be well formed and bring its own escaping.
std::string RenderPage(const std::string& name, const std::string& app) {
  TxQELSimpleXMLTransformer t;
  t.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  t.SimpleTemplateFileName = name;
  return t.XMLTransformed("<xQEL:Document xmlns:xQEL=\"urn:xqel:document:1\"><xQEL:Header Language=\"ENGB\"/>"
                          "<xQEL:ApplicationParameter>" +
                          app + "</xQEL:ApplicationParameter></xQEL:Document>");
}

// The addresses of the page's links of one class, in page order.
std::vector<std::string> Links(const std::string& html, const std::string& cls) {
  std::vector<std::string> out;
  // The class may stand among others in the attribute, but href must follow class directly, with
  // one space between them. The name goes into the pattern as it is, so it must hold no special
  // characters of a regular expression. A hyphen counts as a word boundary too.
  const xqel::test::Regex link("<a class=\"[^\"]*\\b" + cls + "\\b[^\"]*\" href=\"([^\"]*)\"");
  for (const auto& m : xqel::test::RegexSearchAll(html, link)) {
    std::string href = m[1];
    // Turns the page's escaped ampersands back, so that the cases can state plain addresses such
    // as "xQEL.asp?xR=QEL3WebCadenasV2&PartNo=1530101". Other entities stay as they are.
    for (std::size_t at; (at = href.find("&amp;")) != std::string::npos;) href.replace(at, 5, "&");
    out.push_back(href);
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(PartActionLinks, ProductRowsLinkTheirCadPageAndConfigurator) {
  struct Case {
    const char* what;
    std::string row;
    // The complete lists of expected addresses: an empty one means that the page may hold no such
    // link.
    Strings cad, configurator;
  } cases[] = {
      {"a part with a CAD model", R"(PartNo="1530101" HasCAD="yes" Theme="")",
       {"xQEL.asp?xR=QEL3WebCadenasV2&PartNo=1530101"}, {}},
      {"a user who may not download CAD models", R"(PartNo="1530101" HasCAD="yes" CADForbidden="yes" Theme="")", {}, {}},
      {"no CAD model", R"(PartNo="1530103" HasCAD="no" Theme="")", {}, {}},
      {"a configurable part", R"(PartNo="1550201" HasCAD="no" Theme="FACE")", {},
       {"xQEL.asp?xR=QEL3DatConfiguratorV1&PartNo=1550201"}},
      {"a variable length is no configurator", R"(PartNo="3710103" HasCAD="no" Theme="XHUB")", {}, {}},
  };
  for (const auto& c : cases) {
    const std::string html =
        RenderPage("QEL3WebListViewV1\\xQEL.sxt",
               "<ListViewData PartCounter=\"1\" ViewPart=\"1\" ViewParts=\"1\"/><xQELDataset Name=\"ListViewData\">"
               "<DATAPACKET><ROWDATA><ROW " + c.row + "/></ROWDATA></DATAPACKET></xQELDataset>"
               "<XMLString Name=\"~G3\" Value=\"Open the CAD model\"/>"
               "<XMLString Name=\"~Configuration\" Value=\"Configuration\"/>");
    // Comparing whole lists catches a link that appears twice as well as one that is missing.
    EXPECT_EQ(Links(html, "cad-link"), c.cad) << c.what;
    EXPECT_EQ(Links(html, "configurator-link"), c.configurator) << c.what;
    // The tag stays where the link is not.
    if (c.row.find("HasCAD=\"yes\"") != std::string::npos && c.cad.empty()) {
      // Reached only by the case with CADForbidden, the one row that has a model but expects no
      // link.
      EXPECT_NE(html.find("<span class=\"tag\">CAD</span>"), std::string::npos) << c.what;
    }
    if (c.configurator.empty()) {
      // The text of ~Configuration is in the answer of each case, so when it is absent from the
      // page the template has left it out, not failed to find it.
      EXPECT_EQ(html.find(">Configuration<"), std::string::npos) << c.what;
    }
  }
}

// A part of a chosen length or configuration is not put into the basket from
// the list, where it would lie incomplete: its row leads to its part page,
// where the stroke or the configuration is asked.
TEST(PartActionLinks, ProductRowsOfAChosenLengthOrConfigurationLeadToThePartPage) {
  struct Case {
    const char* theme;
    Strings choose;
    // Null where no link is expected, which skips the check of the label.
    const char* label;
  } cases[] = {
      {"XHUB", {"xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=1550201"}, "Choose the length and add to basket"},
      {"FACE", {"xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=1550201"}, "Configure and add to basket"},
      {"PAA", {}, nullptr},
      {"", {}, nullptr},
  };
  for (const auto& c : cases) {
    // Part number and packing unit stay the same in each case, so a difference between the pages
    // can come only from Theme.
    const std::string html = RenderPage(
        "QEL3WebListViewV1\\xQEL.sxt",
        "<ListViewData PartCounter=\"1\" ViewPart=\"1\" ViewParts=\"1\"/><xQELDataset Name=\"ListViewData\">"
        "<DATAPACKET><ROWDATA><ROW PartNo=\"1550201\" PackingUnit=\"1\" Theme=\"" + std::string(c.theme) +
        "\"/></ROWDATA></DATAPACKET></xQELDataset>"
        "<XMLString Name=\"~addVarLenToBasket\" Value=\"Choose the length and add to basket\"/>"
        "<XMLString Name=\"~addConfToBasket\" Value=\"Configure and add to basket\"/>");
    EXPECT_EQ(Links(html, "choose-to-basket"), c.choose) << c.theme;
    const bool form = html.find("<form class=\"add-to-basket\"") != std::string::npos;
    // Form and link exclude each other. For XHUB the list of links is not empty, so the form must
    // be missing; for PAA it is empty, so the form must be there.
    EXPECT_EQ(form, c.choose.empty()) << c.theme;
    if (c.label) {
      // The end tag is part of the searched text, so the label has to be the last thing inside the
      // link.
      EXPECT_NE(html.find(std::string(">") + c.label + "</a>"), std::string::npos) << c.theme;
    }
  }
}

TEST(PartActionLinks, DetailPageLinksTheCadPageAndConfiguratorWithTheIdCodes) {
  // The detail page takes its facts from separate rows of PartInfo, told apart by THEME and XYNO,
  // not from attributes of one row as the list does. A case joins the rows it needs by plain
  // concatenation.
  const std::string cad = R"(<ROW PARTNO="1530101" THEME="CAD" XYNO="X"/>)";
  const std::string face = R"(<ROW PARTNO="1530101" THEME="BTN" XYNO="FACE"/>)";
  struct Case {
    const char* what;
    // The rows go into the PartInfo dataset, the units beside it as elements of their own.
    std::string rows, units;
    // In the last case the parser first turns "RZ 8&amp;x+#" into "RZ 8&x+#", and the address then
    // holds RZ%208%26x%2B%23. The letter ä becomes its two UTF-8 bytes, %C3%A4, and the slash %2F.
    // The same first code is called IDCODE1 in the CAD link but PartType in the configurator's.
    Strings cad, configurator;
  } cases[] = {
      {"a part with a CAD model", cad, "", {"xQEL.asp?xR=QEL3WebCadenasV2&PartNo=1530101"}, {}},
      {"CAD models forbidden to the user", cad + R"(<ROW PARTNO="1530101" THEME="CADForbidden" XYNO="X"/>)", "", {}, {}},
      {"the CAD button switched off", cad, R"(<DisableCADButton Value="X"/>)", {}, {}},
      {"a configurable part", face, "", {}, {"xQEL.asp?xR=QEL3DatConfiguratorV1&PartNo=1530101"}},
      {"the configure button switched off", face, R"(<NoConfigureButton Value="X"/>)", {}, {}},
      {"a variable length only", R"(<ROW PARTNO="1530101" THEME="BTN" XYNO="XHUB"/>)", "", {}, {}},
      // A configured part's codes go along, escaped for the address.
      {"a configured part", cad + face, R"(<IDCODE1 Value="RZ 8&amp;x+#"/><IDCODE2 Value="ä/1"/>)",
       {"xQEL.asp?xR=QEL3WebCadenasV2&PartNo=1530101&IDCODE1=RZ%208%26x%2B%23&IDCODE2=%C3%A4%2F1"},
       {"xQEL.asp?xR=QEL3DatConfiguratorV1&PartNo=1530101&PartType=RZ%208%26x%2B%23&IDCODE2=%C3%A4%2F1"}},
  };
  for (const auto& c : cases) {
    const std::string html =
        RenderPage("QEL3WebDetailViewV1\\xQEL.sxt",
               "<PartNo Value=\"1530101\"/>" + c.units +
                   "<xQELDataset Name=\"PartInfo\"><DATAPACKET><ROWDATA>" + c.rows +
                   "</ROWDATA></DATAPACKET></xQELDataset><XMLString Name=\"~G3\" Value=\"Open the CAD model\"/>");
    // An ampersand inside a code is expected as %26, so undoing the HTML escaping in Links cannot
    // confuse it with one that separates parameters.
    EXPECT_EQ(Links(html, "cad-link"), c.cad) << c.what;
    EXPECT_EQ(Links(html, "configurator-link"), c.configurator) << c.what;
  }
}

}  // namespace
}  // namespace part_action_links
