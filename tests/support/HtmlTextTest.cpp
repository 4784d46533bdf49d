/*
 * Pins down the text helpers for HTML: hex escaping, two decoders with different rules, the
 * turning of plain lines into list items, and the writing of a table into a connection's XML. The
 * expected strings are exact, so a change in spacing, letter case or line ends shows up here. The
 * table test parses the produced XML again and asks for its nodes by path.
 */
#include "support/HtmlText.h"

#include <gtest/gtest.h>

#include "framework/ApplicationConnection.h"
#include "framework/Xml.h"
#include "support/TextHelpers.h"

namespace {
// The output starts as "stale" so that a decoder that appends, or leaves its output untouched,
// fails the comparison.
std::string Decoded(std::string_view text) {
  std::string out = "stale";
  DecodeCharReferences(text, out);
  return out;
}
std::string HtmlDecoded(std::string_view text, bool strict = false) {
  std::string out = "stale";
  HTMLDecode(text, strict, out);
  return out;
}
}  // namespace

TEST(HtmlText, EncodeHexEscapesMarkupQuotesAndBreaks) {
  EXPECT_EQ(HTMLEncodeHex("a<b"), "a&#x3C;b");
  EXPECT_EQ(HTMLEncodeHex("plain text"), "plain text");
  EXPECT_EQ(HTMLEncodeHex("\"x\" & 'y' <z>\\\r\n"),
            "&#x22;x&#x22; &#x26; &#x27;y&#x27; &#x3C;z&#x3E;&#x5C;&#x0D;&#x0A;");
  // A script string cannot be closed by the encoded text.
  EXPECT_EQ(HTMLEncodeHex("</script><script>alert('x')</script>").find_first_of("<>'\""), std::string::npos);
  // Letters outside ASCII pass through unescaped.
  EXPECT_EQ(HTMLEncodeHex("Grüße"), "Grüße");
}

TEST(HtmlText, DecodeCharReferences) {
  EXPECT_EQ(Decoded("x&#65;y&quot;z"), "xAy\"z");
  // An unknown name stays in the text as it was, ampersand and semicolon included.
  EXPECT_EQ(Decoded("a&b;c"), "a&b;c");
  EXPECT_EQ(Decoded("&#X41;"), "A");
  // Eleven digits are over the length limit, so the second reference stays text while the first is
  // still decoded.
  EXPECT_EQ(Decoded("&#65;&#12345678901;"), "A&#12345678901;");
  EXPECT_EQ(Decoded("&AMP;&Apos;&quot;"), "&'\"");
  EXPECT_EQ(Decoded("a;b&#;c"), "a;b&#;c");
  EXPECT_EQ(Decoded("&#xZZ;"), "&#xZZ;");
  EXPECT_EQ(Decoded("&#x20AC;&#228;"), "€ä");
  // A character above FFFF becomes one UTF-8 sequence of four bytes.
  EXPECT_EQ(Decoded("&#x1F600;"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Decoded("&#0;&#xD800;"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // no such characters
  EXPECT_EQ(Decoded("no references"), "no references");
}

TEST(HtmlText, NumericReferenceLimits) {
  EXPECT_EQ(DecodeNumericCharRef("x41"), "A");
  EXPECT_EQ(DecodeNumericCharRef("16777215"), "\xEF\xBF\xBD");  // FFFFFF: decoded, but no character
  // One more than FFFFFF gives an empty result, not the replacement character.
  EXPECT_EQ(DecodeNumericCharRef("16777216"), "");
  EXPECT_EQ(DecodeNumericCharRef("x"), "");
  EXPECT_EQ(DecodeNumericCharRef("-5"), "");
  EXPECT_EQ(DecodeNumericCharRef(""), "");
  // The two numbers are the positions of "&" and ";". Up to six hex digits or ten decimal digits
  // are valid, one more is not.
  EXPECT_TRUE(IsCharRefLengthValid("&#x123456;", 0, 9));
  EXPECT_FALSE(IsCharRefLengthValid("&#x1234567;", 0, 10));
  EXPECT_TRUE(IsCharRefLengthValid("&#1234567890;", 0, 12));
  EXPECT_FALSE(IsCharRefLengthValid("&#12345678901;", 0, 13));
  EXPECT_EQ(NamedCharRefValue("Quot"), "\"");
  // "lt" is no known name here, which is also why HasCharReferences answers false for "&lt;b&gt;".
  // HTMLDecode does know it.
  EXPECT_EQ(NamedCharRefValue("lt"), "");
}

TEST(HtmlText, HasCharReferences) {
  // Eight digits pass the length limit, but the value is above 16777215, so nothing could be
  // decoded.
  EXPECT_FALSE(HasCharReferences("&#99999999;"));
  EXPECT_TRUE(HasCharReferences("&amp;"));
  EXPECT_TRUE(HasCharReferences("x &#65; y"));
  EXPECT_FALSE(HasCharReferences("&lt;b&gt;"));
  EXPECT_FALSE(HasCharReferences("&#xZZ; plain"));
}

TEST(HtmlText, HtmlDecode) {
  EXPECT_EQ(HtmlDecoded("&lt;b&gt;"), "<b>");
  EXPECT_EQ(HtmlDecoded("&amp;&apos;&quot;"), "&'\"");
  EXPECT_EQ(HtmlDecoded("&#123456;"), "&#123456;");
  // This decoder takes only a small x for hex, whereas DecodeCharReferences accepts "&#X41;" as
  // well.
  EXPECT_EQ(HtmlDecoded("&#65;&#x42;&#X43;"), "AB&#X43;");
  EXPECT_EQ(HtmlDecoded("&#;"), "&#;");
  EXPECT_EQ(HtmlDecoded("&z;"), "&z;");
  EXPECT_EQ(HtmlDecoded("&ampx &lx", true), "&ampx &lx");  // failing a/l/g/q references stay text
  try {
    HtmlDecoded("&z;", true);
    FAIL() << "no error";
  } catch (const xqel::EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid HTML encoded character (&z;) at position 0");
  }
  try {
    HtmlDecoded("ab&zz", true);
    FAIL() << "no error";
  } catch (const xqel::EConvertError& e) {
    // The position counts from zero and points at the ampersand: "ab" comes before it, hence 2.
    EXPECT_STREQ(e.what(), "Invalid HTML encoded character (&zz) at position 2");
  }
}

TEST(HtmlText, EncodeThenDecodeGivesTheText) {
  const std::string text = "<a href=\"x\">O'Neil & Söhne</a>\\\r\n";
  EXPECT_EQ(Decoded(HTMLEncodeHex(text)), text);
}

TEST(HtmlText, TextToHtmlList) {
  const std::string ul = R"(<ul style="margin-left:10px;padding-left:0px" type="circle" class="circle">)";
  const std::string li = R"(<li class="orvexreset">)";
  std::string out;
  TextToHTMLList("Intro\r\n-a\r\n-b\r\nOutro", out);
  // Lines with a leading "-" become a nested list inside the item of the line before them. The
  // item of "Intro" is therefore closed only after the inner list ends, and "Outro" starts a new
  // one.
  EXPECT_EQ(out, li + "Intro\r\n" + ul + li + "a</li>\r\n" + li + "b</li></ul></li>\r\n" + li + "Outro</li>");

  TextToHTMLList("-a", out);
  EXPECT_EQ(out, ul + li + "a</li></ul></li>");

  TextToHTMLList("x\r\n\r\ny", out);
  // An empty line keeps its place as an item of its own, with a second class and a non-breaking
  // space.
  EXPECT_EQ(out, li + "x</li>\r\n" + R"(<li class="orvexreset empty">&nbsp;</li>)" + "\r\n" + li + "y</li>");

  TextToHTMLList("Head\r\n continued", out);
  // A line that starts with a blank continues the item above after a line break.
  EXPECT_EQ(out, li + "Head\r\n<br/> continued</li>");

  TextToHTMLList("<b>\"bold\"</b>", out);
  EXPECT_EQ(out.find("<b>"), std::string::npos);
  EXPECT_NE(out.find("&lt;b&gt;"), std::string::npos);

  TextToHTMLList("  ", out);
  EXPECT_EQ(out, "");

  // One line is one item; a "|" parts lines as a line end does.
  TextToHTMLList("One line & more", out);
  EXPECT_EQ(out, li + "One line &amp; more</li>");
  TextToHTMLList("a|b", out);
  EXPECT_EQ(out, li + "a</li>\r\n" + li + "b</li>");
}

TEST(HtmlText, WriteTable) {
  TxQELApplicationConnection c;
  // Four cells in two columns with a header: H1 and H2 go to thead, the other two make one body
  // row. The font size 0 writes no attribute.
  WriteTable({"30%", "70%"}, {"H1", "H2", "<a>", "b & c"}, 2, true, false, c, 0);
  WriteTable({}, {"only"}, 2, false, true, c, 9);  // fewer cells than columns: nothing
  WriteTable({}, {"1", "2", "3", "4"}, 2, false, true, c, 9);
  std::string xml = c.XML_Write_AsWideString();
  auto doc = xqel::xml::Parse(xml);
  ASSERT_TRUE(doc);
  auto tables = xqel::xml::SelectNodes(doc.get(), "//table");
  // Three calls but two tables, since the call with a single cell wrote none.
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_FALSE(tables[0].HasAttr("fontsize"));
  EXPECT_EQ(tables[0].Attr("border"), "false");
  EXPECT_EQ(xqel::xml::SelectNodes(doc.get(), "//table[1]/colgroup/col").size(), 2u);
  EXPECT_EQ(xqel::xml::SelectText(doc.get(), "//table[1]/thead/tr/th[2]"), "H2");
  EXPECT_EQ(xqel::xml::SelectNodes(doc.get(), "//table[1]/tbody/tr").size(), 1u);
  EXPECT_EQ(xqel::xml::SelectText(doc.get(), "//table[1]/tbody/tr/td[1]"), "<a>");
  EXPECT_EQ(tables[1].Attr("fontsize"), "9");
  EXPECT_EQ(xqel::xml::SelectNodes(doc.get(), "//table[2]/tbody/tr").size(), 2u);
  EXPECT_EQ(xqel::xml::SelectText(doc.get(), "//table[2]/tbody/tr[2]/td[2]"), "4");
}
