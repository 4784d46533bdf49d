/*
 * Holds the HTML writer to the exact bytes libxml2 and libxslt produce for the same tree. Trees
 * come from two sources: a seeded random generator, and a stylesheet run over a small input. Each
 * is written by the library first and then by WriteDocument, and the two strings must be equal.
 * WriteDocument returns false for trees it does not handle, and the last test builds one such tree
 * for each kind of part. The tests own the documents they build and free them after the
 * comparison.
 */
#include <gtest/gtest.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/HtmlWriter.h"

namespace {

// What libxml2's own HTML writer makes of the tree: the reference.
std::string LibraryHtml(xmlDocPtr doc, bool format) {
  xmlOutputBufferPtr buf = xmlAllocOutputBuffer(nullptr);
  htmlDocContentDumpFormatOutput(buf, doc, "UTF-8", format ? 1 : 0);
  xmlOutputBufferFlush(buf);
  // The content belongs to the buffer, so it is copied before the close frees it.
  std::string out(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buf)), xmlOutputBufferGetSize(buf));
  xmlOutputBufferClose(buf);
  return out;
}

std::string OurHtml(xmlDocPtr doc, bool format) {
  std::string out;
  // A declined tree fails the test here, yet the text is still returned and compared. ASSERT_TRUE
  // cannot stand in its place, as it needs a function returning void.
  EXPECT_TRUE(xqel::html::WriteDocument(doc, format, out));
  return out;
}

// Random trees over the names and texts where the writer's rules differ:
// empty and inline elements, end tags kept or left out, names starting with
// "p", case, boolean and address attributes, quotes, control characters,
// non-ASCII text, script and style, text left unescaped, comments.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned seed) : rng_(seed) {}

  xmlDocPtr Make() {
    xmlDocPtr doc = htmlNewDocNoDtD(nullptr, nullptr);
    if (Pick(3) == 0) AddNoenc(reinterpret_cast<xmlNodePtr>(doc), "<!DOCTYPE html>\n");
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST(Pick(4) == 0 ? "HTML" : "html"), nullptr);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), root);
    Fill(doc, root, 0);
    if (Pick(4) == 0) xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), xmlNewDocComment(doc, BAD_CAST " end "));
    return doc;
  }

 private:
  // A plain remainder instead of a standard distribution: the standard fixes the numbers of
  // mt19937 but not those of the distributions, so a seed gives the same tree with any library. n
  // must be above zero.
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  template <class T, std::size_t N>
  const T& Any(const T (&a)[N]) {
    return a[Pick(static_cast<int>(N))];
  }

  static void AddNoenc(xmlNodePtr parent, const char* text) {
    xmlNodePtr t = xmlNewDocText(parent->doc ? parent->doc : reinterpret_cast<xmlDocPtr>(parent), BAD_CAST text);
    // libxml2 knows unescaped text by the address of this name, so the shared constant itself must
    // be assigned, not a copy. It is set before the node is added because xmlAddChild merges a
    // text into a preceding one of the same name and frees it; t must not be used after that.
    t->name = xmlStringTextNoenc;
    xmlAddChild(parent, t);
  }

  void Fill(xmlDocPtr doc, xmlNodePtr parent, int depth) {
    static const char* const kTags[] = {"head",  "body",  "title", "meta",   "link",  "script", "style", "div",
                                        "span",  "p",     "pre",   "param",  "a",     "br",     "img",   "input",
                                        "ul",    "li",    "table", "tr",     "td",    "option", "select", "form",
                                        "label", "button", "b",    "em",     "h1",    "nav",    "header", "main",
                                        "section", "footer", "details", "summary", "P", "Br", "DIV", "custom-x",
                                        "picture", "textarea", "hr", "col", "dd", "html", "body", "frameset", "area"};
    static const char* const kAttrs[] = {"href",     "HREF",  "src", "action", "name", "class", "id",
                                         "selected", "Checked", "defer", "value", "data-x", "title", "alt"};
    // A hex escape swallows every hex digit after it, so a text added here needs a character other
    // than 0-9 or a-f behind its last escape, as the "y" in "x\x7fy".
    static const char* const kTexts[] = {"",
                                         "plain",
                                         " a  b ",
                                         "x&y",
                                         "<b>&amp;</b>",
                                         "\"q\"",
                                         "it's",
                                         "both \" and '",
                                         "\xc3\xbc\xe2\x82\xac tr\xc3\xa8s",
                                         "ctl\x01\x02\x1f end",
                                         "\t\r\n",
                                         " %20 ",
                                         "a{b}&c{d}",
                                         "\n  lead",
                                         "xQEL.asp?xR=A&B=c d#frag",
                                         "x\x7fy",
                                         "mailto:a@b.c?subject=hi there"};
    // Up to five children above depth 5, at most one from there on. Below that a further element
    // comes only one time in four (half for a child, half for its kind), so the recursion dies
    // out.
    int children = Pick(depth < 5 ? 6 : 2);
    for (int i = 0; i < children; ++i) {
      int kind = Pick(10);
      // Of ten draws, 0-4 give an element, 5-7 text, 8 unescaped text and 9 a comment. Directly
      // under the root it is an element whatever was drawn.
      if (kind < 5 || depth == 0) {
        xmlNodePtr e = xmlNewDocNode(doc, nullptr, BAD_CAST Any(kTags), nullptr);
        xmlAddChild(parent, e);
        for (int a = Pick(4); a > 0; --a) {
          const char* name = Any(kAttrs);
          // A name drawn twice is skipped, since xmlNewProp would add it a second time. The
          // look-up minds case, so "href" and "HREF" can stand on one element.
          if (xmlHasProp(e, BAD_CAST name)) continue;
          if (Pick(8) == 0) {
            // An attribute with no value at all, which differs in the tree from one whose value is
            // the empty text.
            xmlAttrPtr bare = xmlNewProp(e, BAD_CAST name, nullptr);
            (void)bare;
          } else {
            xmlNewProp(e, BAD_CAST name, BAD_CAST Any(kTexts));
          }
        }
        Fill(doc, e, depth + 1);
      } else if (kind < 8) {
        xmlAddChild(parent, xmlNewDocText(doc, BAD_CAST Any(kTexts)));
      } else if (kind < 9) {
        AddNoenc(parent, Any(kTexts));
      } else {
        xmlAddChild(parent, xmlNewDocComment(doc, BAD_CAST "note"));
      }
    }
  }

  std::mt19937 rng_;
};

TEST(HtmlWriter, WritesRandomTreesAsLibxml2Does) {
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    TreeMaker maker(seed);
    xmlDocPtr doc = maker.Make();
    // Both formats are written from one tree, so neither writer may change it. The first
    // difference ends the test, and the seed in the message is enough to build that tree again.
    for (bool format : {true, false}) {
      std::string expected = LibraryHtml(doc, format);
      ASSERT_EQ(OurHtml(doc, format), expected) << "seed " << seed << " format " << format;
    }
    xmlFreeDoc(doc);
  }
}

// The whole road of a page: a stylesheet's HTML result, saved by libxslt
// and by the writer after the same meta element is in place.
TEST(HtmlWriter, WritesTransformResultsAsLibxsltSavesThem) {
  // The doctype is text with output escaping disabled, so it reaches the result as the same kind
  // of node that AddNoenc makes.
  const char* sheet = R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>
  <xsl:template match="/">
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
    <html lang="en"><head><meta charset="utf-8"/><title>T &amp; <xsl:value-of select="r/@t"/></title>
      <script src="a b.js" defer="defer"></script><style>p > a { color: red }</style></head>
    <body><header><a href=" xQEL.asp?xR=X&amp;n={r/@t}">back</a><form action="xQEL.asp"><input type="search" value="{r/@t}"/>
      <select><option selected="selected" value="1">one</option></select><button>Go</button></form></header>
      <main><ul><xsl:for-each select="r/i"><li><a href="x.asp?id={.}" data-id="{.}"><xsl:value-of select="."/></a></li></xsl:for-each></ul>
      <p>text <b>bold</b><br/>after</p><pre>  keep
  this</pre><table><tr><td>1</td><td/></tr></table><img src="pic.jpg" alt="&quot;x&quot; it's"/></main></body></html>
  </xsl:template>
</xsl:stylesheet>)";
  xmlDocPtr sheetDoc = xmlReadMemory(sheet, static_cast<int>(std::strlen(sheet)), "s.xsl", nullptr, 0);
  // On success the stylesheet takes over sheetDoc, which is why only the stylesheet is freed at
  // the end.
  xsltStylesheetPtr style = xsltParseStylesheetDoc(sheetDoc);
  ASSERT_NE(style, nullptr);
  const char* input = "<r t='&lt;Fittings &amp; \"Tubes\"&gt; \xc3\xa4'><i>1</i><i>a b</i><i>&#x20AC;</i></r>";
  xmlDocPtr in = xmlReadMemory(input, static_cast<int>(std::strlen(input)), "in.xml", nullptr, 0);
  xmlDocPtr result = xsltApplyStylesheet(style, in, nullptr);
  ASSERT_NE(result, nullptr);
  xmlChar* mem = nullptr;
  int len = 0;
  // Must run before OurHtml: saving an HTML result puts the http-equiv meta element into the
  // result tree itself. Written earlier, our text would lack it.
  xsltSaveResultToString(&mem, &len, result, style);
  std::string expected(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(len));
  xmlFree(mem);
  // Formatted, because the sheet's output element asks for indent="yes".
  EXPECT_EQ(OurHtml(result, true), expected);
  EXPECT_NE(expected.find("http-equiv"), std::string::npos) << expected;
  xmlFreeDoc(result);
  xmlFreeDoc(in);
  xsltFreeStylesheet(style);
}

// Trees with parts only libxml2 writes are declined, so the caller falls
// back to it.
TEST(HtmlWriter, DeclinesWhatItLeavesToLibxml2) {
  struct Case {
    const char* what;
    // A plain function pointer, so a case's lambda cannot capture; it gets the document and its
    // empty html root and adds the one part that must be declined.
    void (*build)(xmlDocPtr, xmlNodePtr);
  };
  const Case cases[] = {
      {"namespaced element",
       [](xmlDocPtr, xmlNodePtr root) { xmlNewChild(root, xmlNewNs(root, BAD_CAST "urn:x", BAD_CAST "x"), BAD_CAST "y", nullptr); }},
      {"server-side include in an attribute",
       [](xmlDocPtr, xmlNodePtr root) { xmlNewProp(root, BAD_CAST "title", BAD_CAST "<!--#echo var=\"x\" -->"); }},
      {"script macro in an attribute", [](xmlDocPtr, xmlNodePtr root) { xmlNewProp(root, BAD_CAST "title", BAD_CAST "&{x};"); }},
      {"processing instruction", [](xmlDocPtr doc, xmlNodePtr root) { xmlAddChild(root, xmlNewDocPI(doc, BAD_CAST "php", BAD_CAST "x")); }},
      {"entity reference", [](xmlDocPtr doc, xmlNodePtr root) { xmlAddChild(root, xmlNewReference(doc, BAD_CAST "&nbsp;")); }},
  };
  for (const Case& c : cases) {
    xmlDocPtr doc = htmlNewDocNoDtD(nullptr, nullptr);
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "html", nullptr);
    xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), root);
    c.build(doc, root);
    std::string out;
    // Only the refusal is checked, not what out holds afterwards; a caller should not count on its
    // content.
    EXPECT_FALSE(xqel::html::WriteDocument(doc, true, out)) << c.what;
    xmlFreeDoc(doc);
  }
}

}  // namespace
