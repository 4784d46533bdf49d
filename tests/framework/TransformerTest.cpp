/*
 * Renders XSL templates from the sxt folder of a temporary installation through
 * TxQELSimpleXMLTransformer. Parameters and document values have to reach the page as text, not as
 * markup. The last test asks a template for its text keys, which are gathered through its imports
 * and includes.
 */
#include <gtest/gtest.h>

#include "framework/ApplicationConnection.h"
#include "framework/Transformer.h"
#include "tests/support/TestSupport.h"

TEST(Transformer, RendersWithParametersAsPlainText) {
  xqel::test::TempInstallation inst;
  inst.WriteFile("sxt/Demo/page.xsl",
                 R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
   xmlns:xQEL="urn:xqel:document:1">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:param name="title"/>
  <xsl:template match="/">
    <html><body><h1><xsl:value-of select="$title"/></h1>
    <p><xsl:value-of select="/xQEL:Document/xQEL:ApplicationParameter/Name/@Value"/></p></body></html>
  </xsl:template>
</xsl:stylesheet>)");
  TxQELApplicationConnection c;
  c.XML_Write_ApplicationUnitWStr("Name", "<script>alert(1)</script>");
  TxQELSimpleXMLTransformer t;
  t.SimpleTemplateFileName = "Demo/page.xsl";
  // The title holds both kinds of quotes, which no single XPath 1.0 string literal can; it must
  // arrive unchanged all the same.
  std::string html = t.XMLTransformed(c.XML_Write_AsWideString(), {{"title", "It's \"quoted\""}});
  EXPECT_NE(html.find("It's \"quoted\""), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos) << html;
  // The template names no media type, so this one follows from its html output method.
  EXPECT_EQ(t.MediaType(), "text/html");
}

TEST(Transformer, MissingTemplateThrows) {
  xqel::test::TempInstallation inst;
  TxQELSimpleXMLTransformer t;
  // Setting a name that leads nowhere raises nothing yet; the error comes with the transformation.
  t.SimpleTemplateFileName = "Nope/none.sxt";
  EXPECT_THROW(t.XMLTransformed("<a/>"), ExQELTemplateError);
}

// The keys a page lists for the front end: its own and those of what it
// includes or imports, each once, and only from the listing's instruction.
TEST(Transformer, TextKeysAreThoseTheTemplateAndItsIncludesList) {
  xqel::test::TempInstallation inst;
  inst.WriteFile("sxt/frame.xsl", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <?xqel-texts ~Frame ~Shared?>
  <xsl:template name="frame"><p>~NotListed</p></xsl:template>
</xsl:stylesheet>)");
  // Both references in the page count from its own folder: "base.xsl" lies beside it,
  // "../frame.xsl" one level up.
  inst.WriteFile("sxt/Demo/base.xsl", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <?xqel-texts ~Base?>
</xsl:stylesheet>)");
  inst.WriteFile("sxt/Demo/page.sxt", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <?xqel-texts ~Page
      ~Shared?>
  <xsl:import href="base.xsl"/>
  <xsl:include href="../frame.xsl"/>
  <xsl:template match="/"><html><body><xsl:call-template name="frame"/></body></html></xsl:template>
</xsl:stylesheet>)");
  inst.WriteFile("sxt/Demo/plain.sxt", R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><html/></xsl:template>
</xsl:stylesheet>)");
  TxQELSimpleXMLTransformer t;
  t.SimpleTemplateFileName = "Demo/page.sxt";
  // The page's own keys come first, then those of its import and its include in the order they
  // stand. ~Shared is listed in page and frame but appears once, at its first place; ~NotListed is
  // mere template text and stays out.
  EXPECT_EQ(t.TextKeys(), (std::vector<std::string>{"~Page", "~Shared", "~Base", "~Frame"}));
  // The instruction renders nothing.
  EXPECT_EQ(t.XMLTransformed("<a/>").find("~Page"), std::string::npos);
  // The same object now serves another template, and no keys of the earlier page may linger.
  t.SimpleTemplateFileName = "Demo/plain.sxt";
  EXPECT_TRUE(t.TextKeys().empty());
}
