/*
 * Requests the host page through the fixture's Page call and checks what comes back at two depths.
 * The units and nodes are read from the returned object, while lastText_ holds the raw answer,
 * including the name of the template. Some tests go on to feed lastText_ to the transformer with
 * the sample templates and search the resulting HTML. Profile entries and settings files have to
 * be in place before Page runs, because the answer is built from them during that call.
 */
#include "framework/Transformer.h"
#include "tests/pages/periphery/PeripheryPages.h"
#include "tests/support/BuildPaths.h"

using xqel::test::PeripheryPages;

namespace {

class GwtApp : public PeripheryPages {};

TEST_F(GwtApp, HostPageAnswersInOrderAndEchoesTheRequest) {
  // Set before the page is requested: "," returns as DecimalSeperator, and the culture "de-DE" is
  // cut down to "de" for htmlLangAttribute.
  xqel::test::KernelProfile()["sysDecimalSeparator"] = ",";
  xqel::test::KernelProfile()["cmsLocale"] = "de_DE";
  xqel::test::KernelProfile()["cmsCulture"] = "de-DE";
  auto a = Page("QEL3WebGwtAppV2", {{"app", "calc"}, {"Environment", "PROD"}, {"dr", "x"}});
  std::vector<std::string> names;
  for (const auto& [n, v] : a->XML_Read_ApplicationUnits()) names.push_back(n);
  // Joining the names into one string makes a missing, additional or moved unit fail alike, so the
  // order of the answer is fixed here too.
  EXPECT_EQ(xqel::Join(names, ","),
            "app,title,useTemplate,FullScreenId,DecimalSeperator,ThousandSeparator,ShowBasketLink,ShowDeliveryInfo,"
            "xQEL_rmq,UnitsUseUsInsteadOfSi,AlternateLanguage,CMSLocale,environment,AddToBasketWrapperOnlineURL,"
            "htmlLangAttribute,ps");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("DecimalSeperator"), ",");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ShowBasketLink"), "TRUE");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("xQEL_rmq"), "true");
  // The request sent "PROD"; this unit is in lower case, while the echo under ps keeps the value
  // as it was sent.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("environment"), "prod");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("htmlLangAttribute"), "de");
  // Each p node holds one request parameter, its name in n and its value in v. Comparing the whole
  // vector also checks that the parameters keep their request order.
  std::vector<std::string> echoed;
  for (const auto& p : a->XML_Read_ApplicationDOMNodes("ps/p"))
    echoed.push_back(p.Child("n").Text() + "=" + p.Child("v").Text());
  EXPECT_EQ(echoed, (std::vector<std::string>{"app=calc", "Environment=PROD", "dr=x"}));
  EXPECT_EQ(lastText_.find("Template="), std::string::npos) << "no template for dr=x";
}

TEST_F(GwtApp, NoDecorationTemplateAndSettingsInUpperCase) {
  inst_.WriteFile("settings/QEL3WebGwtAppV2.xml", "<xQELSettings><ShowBasketLink>yes</ShowBasketLink></xQELSettings>");
  // Settings are cached, so the file just written could go unnoticed if the cache were not emptied
  // before the request.
  xqel::SettingsCacheClear();
  auto a = Page("QEL3WebGwtAppV2", {{"dr", "false"}});
  EXPECT_NE(lastText_.find("QEL3WebGwtAppV2\\xQELnoDR.sxt"), std::string::npos);
  // "yes" in the file arrives as "YES". ShowDeliveryInfo is not in the file and still has a value,
  // so a partial settings file does not blank the other units.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ShowBasketLink"), "YES");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ShowDeliveryInfo"), "TRUE");
}

TEST_F(GwtApp, TheDecoratedHostPageCarriesTheAppsStartParameters) {
  xqel::test::KernelProfile()["sysDecimalSeparator"] = ",";
  xqel::test::KernelProfile()["cmsCulture"] = "de-DE";
  // As a page hands over to an app: the page names the template, the host
  // service writes the app's values into its answer.
  auto a = Page("QEL3WebGwtAppV2", {{"useTemplate", "true"}, {"app", "qel3favouritesv1"},
                                    {"PartNoList", "1530101\"><script>x</script>"}},
                "DE");
  TxQELSimpleXMLTransformer t;
  // The templates come from the source tree, so the test renders the sample pages themselves.
  t.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  t.SimpleTemplateFileName = "QEL3WebGWTAppV2/xQEL.sxt";
  // Rendered without the front end, which adds the texts the template lists: their keys stand.
  std::string html = t.XMLTransformed(lastText_);
  // The part number contains a double quote, so its attribute is expected in single quotes, with
  // the angle brackets as entities. A failure prints the fragment and the page, and the loop goes
  // on to the next one.
  for (const char* part : {"<!DOCTYPE html>", "<html lang=\"de\"", "href=\"css/xQEL.css\"", "class=\"page-header\"",
                           "<main id=\"web-client-host\" class=\"wide\">", "<h1>~Application</h1>",
                           "data-app=\"qel3favouritesv1\"", "data-decimal=\",\"", "data-template=\"true\"",
                           "<input type=\"hidden\" name=\"app\" value=\"qel3favouritesv1\">",
                           "name=\"PartNoList\" value='1530101\"&gt;&lt;script&gt;x&lt;/script&gt;'",
                           "<noscript>", "class=\"page-footer\""})
    EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
  // Finding the escaped value above does not rule out a second, raw copy elsewhere in the page,
  // hence this separate search.
  EXPECT_EQ(html.find("<script>x"), std::string::npos) << html;
}

// The recommendation app names its own template when asked by address; a
// part whose accessories are not known still shows itself and the way on to
// its order dialog with what was asked, never an empty page.
TEST_F(GwtApp, TheRecommendationPageShowsThePartAndTheWayOn) {
  // The amount is given apart from the part list: the node must show 3 from Amount, not the 2
  // behind the semicolon.
  auto a = Page("QEL3WebGwtAppV2", {{"app", "qel3addtobasketv1"}, {"PartNoList", "1530101;2"},
                                    {"Amount", "3"}, {"IDCODE1", "A\"><script>x</script>"}});
  EXPECT_NE(lastText_.find("QEL3WebGwtAppV2/xQEL.sxt"), std::string::npos);
  auto part = a->XML_Read_ApplicationDOMNode("RecommendationPart");
  // Stops the test here if the node is missing, since the attribute checks below need it, and
  // prints the answer.
  ASSERT_TRUE(part) << lastText_;
  EXPECT_EQ(part.Attr("PartNo"), "1530101");
  EXPECT_EQ(part.Attr("Amount"), "3");
  TxQELSimpleXMLTransformer t;
  t.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  t.SimpleTemplateFileName = "QEL3WebGWTAppV2/xQEL.sxt";
  std::string html = t.XMLTransformed(lastText_);
  for (const char* shown : {"<main id=\"recommended-accessories\">", "<form id=\"recommended-part-add\" method=\"get\"",
                            "name=\"showAddToBasketDialog\" value=\"true\"", "name=\"forceNoRecommendedAcc\" value=\"X\"",
                            "name=\"Amount\" value=\"3\"", "name=\"IDCODE1\" value='A\"&gt;&lt;script&gt;x&lt;/script&gt;'"})
    EXPECT_NE(html.find(shown), std::string::npos) << shown << "\n" << html;
  EXPECT_EQ(html.find("<script>x"), std::string::npos) << html;
  // No accessories are known for this part, so the page must not contain an entry for one.
  EXPECT_EQ(html.find("recommended-item"), std::string::npos) << html;
}

// A part number the catalogue does not hold (here one that would be markup)
// is offered nothing and led nowhere: the page says so, as text.
TEST_F(GwtApp, TheRecommendationPageOfAPartNotInTheCatalogueOffersNoWayOn) {
  auto a = Page("QEL3WebGwtAppV2", {{"app", "qel3addtobasketv1"}, {"PartNoList", "1530101\"><script>x</script>;2"},
                                    {"Amount", "3"}});
  auto part = a->XML_Read_ApplicationDOMNode("RecommendationPart");
  ASSERT_TRUE(part) << lastText_;
  // The number ends at the semicolon and is otherwise unchanged, markup included. Escaping is
  // checked on the rendered HTML below, not on the value read from the answer.
  EXPECT_EQ(part.Attr("PartNo"), "1530101\"><script>x</script>");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PartNotInCatalogue"),
            "The part number 1530101\"><script>x</script> is not in the catalogue.");
  TxQELSimpleXMLTransformer t;
  t.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  t.SimpleTemplateFileName = "QEL3WebGWTAppV2/xQEL.sxt";
  std::string html = t.XMLTransformed(lastText_);
  EXPECT_NE(html.find("is not in the catalogue."), std::string::npos) << html;
  EXPECT_EQ(html.find("<script>x"), std::string::npos) << html;
  // The message alone is not enough: the page must not mention the order dialog either.
  EXPECT_EQ(html.find("QEL3WebAddToBasket"), std::string::npos) << html;
}

}  // namespace
