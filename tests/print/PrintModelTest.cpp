// The print document reader and the model's measuring, against the recording
// writer (every character 0.5 × the font size wide: 4 points at size 8).
#include <gtest/gtest.h>

#include "framework/Xml.h"
#include "print/format/PrintModel.h"
#include "print/format/RecordingWriter.h"

using namespace xqel::print;

namespace {

// Reads a PDFDocument text into doc; the reader's result.
bool Read(TxQELPDFDocument& doc, const std::string& xml) {
  // The parsed tree lives only until this function returns, while the tests go on using doc, so
  // doc must not depend on the tree. The expectation on the parse keeps malformed XML, a mistake
  // in the test, apart from a false result, which means that the reader met a value it could not
  // read.
  auto parsed = xqel::xml::Parse(xml);
  EXPECT_TRUE(parsed) << xml;
  return doc.ReadXML(xqel::xml::Root(parsed.get()));
}

// Turns the model's UTF-32 text into UTF-8, so it can be compared with plain literals and gtest
// prints it readably on a failure.
std::string Utf8(const std::u32string& s) { return U32ToUtf8(s); }

std::vector<std::string> LinesOf(const TxQELPDFTableCell& c) {
  std::vector<std::string> out;
  for (auto& l : c.Lines) out.push_back(Utf8(l));
  return out;
}

// Indexes the body rows only; head rows are kept in HeadRows. at() throws on a wrong index, so a
// missing table, row or cell fails the test instead of reading past the end. The reference is good
// as long as doc is.
TxQELPDFTableCell& BodyCell(TxQELPDFDocument& doc, std::size_t table, std::size_t row, std::size_t cell) {
  return *doc.Tables.at(table)->Rows.at(row)->Cells.at(cell);
}

}  // namespace

TEST(PrintReader, BadNumberStopsReadingAndKeepsWhatWasRead) {
  TxQELPDFDocument doc;
  // The reader goes through attributes and elements in document order and stops at "eight". The
  // width before it is stored, while posx behind it, the row, the fourth table and the headline
  // are not reached. The third table still counts, because it is already part of the document when
  // its attributes are read.
  EXPECT_FALSE(Read(doc, R"(<PDFDocument>
      <table><tr><td>one</td></tr></table>
      <table><tr><td>two</td></tr></table>
      <table width="200" fontsize="eight" posx="99"><tr><td>three</td></tr></table>
      <table><tr><td>four</td></tr></table>
      <headline>late</headline></PDFDocument>)"));
  ASSERT_EQ(doc.Tables.size(), 3u);
  EXPECT_EQ(doc.Tables[0]->Rows.size(), 1u);
  EXPECT_EQ(doc.Tables[1]->Rows.size(), 1u);
  EXPECT_EQ(doc.Tables[2]->WidthAttr, 200) << "attributes before the bad one are kept";
  // 50 is the value a table has without a posx attribute; the 99 would show here had reading gone
  // on.
  EXPECT_EQ(doc.Tables[2]->PosX, 50) << "attributes after it are not read";
  EXPECT_TRUE(doc.Tables[2]->Rows.empty());
  EXPECT_TRUE(doc.Headline.empty());

  // A bad boolean inside a cell keeps the partly read row and cell.
  TxQELPDFDocument cell;
  // The font size of 9 comes before the bad border and is kept. The width of 40 comes after it, so
  // the cell still has its default of 113.
  EXPECT_FALSE(Read(cell, R"(<PDFDocument><table><tr><td fontsize="9" border="maybe" width="40">x</td></tr></table></PDFDocument>)"));
  ASSERT_EQ(cell.Tables[0]->Rows[0]->Cells.size(), 1u);
  EXPECT_EQ(BodyCell(cell, 0, 0, 0).FontSize, 9);
  EXPECT_EQ(BodyCell(cell, 0, 0, 0).WidthAttr, 113);
}

TEST(PrintReader, ValueSyntax) {
  struct StyleCase {
    const char* text;
    int style;
  };
  // The whole value must be one known word in any case. Two words together, as in "bold italic",
  // are not combined but give 0, like an unknown or empty value.
  for (auto c : {StyleCase{"bold", kStyleBold}, StyleCase{"BOLD", kStyleBold}, StyleCase{"Italic", kStyleItalic},
                 StyleCase{"underlined", kStyleUnderlined}, StyleCase{"striked", kStyleStriked},
                 StyleCase{"bold italic", 0}, StyleCase{"", 0}, StyleCase{"none", 0}})
    EXPECT_EQ(ParseFontStyle(c.text), c.style) << c.text;

  struct ColourCase {
    const char* text;
    int colour;
  };
  // The text is red, green, blue, but the number keeps red in its lowest byte, so "#FF0000"
  // becomes 0x0000FF and "#0000ff" becomes 0xFF0000. The prefix may be "#", "rgb:" or missing. Too
  // few digits or a letter that is not hexadecimal give the second argument.
  for (auto c : {ColourCase{"00FF00", 0x00FF00}, ColourCase{"#00FF00", 0x00FF00}, ColourCase{"rgb:00ff00", 0x00FF00},
                 ColourCase{"#FF0000", 0x0000FF}, ColourCase{"#0000ff", 0xFF0000}, ColourCase{"#12", 0xFFFFFF},
                 ColourCase{"#GG0000", 0xFFFFFF}})
    EXPECT_EQ(ParseColour(c.text, 0xFFFFFF), c.colour) << c.text;

  TxQELPDFDocument doc;
  // Unlike a bad number, an unknown word for overflow or align does not stop the reader: "scroll"
  // falls back to wrapping and "middle" to the left, and Read still returns true. For a border "0"
  // is false and "7" is true. Attribute names match in any case, and so does the table element.
  EXPECT_TRUE(Read(doc, R"(<PDFDocument><TABLE Border="TRUE" cellSpacingX="3"><tr>
      <td paddingTop="5" bgcolor="#00FF00" overflow="ELLIPSIS" align="Center">a</td>
      <td paddingtop="5" border="0" overflow="scroll" align="middle">b</td>
      <td border="7" fontstyle="BOLD">c</td></tr></TABLE></PDFDocument>)"));
  ASSERT_EQ(doc.Tables.size(), 1u);
  EXPECT_TRUE(doc.Tables[0]->Border);
  EXPECT_EQ(doc.Tables[0]->CellSpacingX, 3);
  auto& a = BodyCell(doc, 0, 0, 0);
  auto& b = BodyCell(doc, 0, 0, 1);
  auto& c = BodyCell(doc, 0, 0, 2);
  EXPECT_EQ(a.PaddingTop, 5);
  EXPECT_EQ(b.PaddingTop, 5);
  EXPECT_EQ(a.BackgroundColour, 0x00FF00);
  EXPECT_EQ(a.Overflow, kOverflowEllipsis);
  EXPECT_EQ(b.Overflow, kOverflowWrap);
  EXPECT_EQ(a.Align, kAlignCenter);
  EXPECT_EQ(b.Align, kAlignLeft);
  EXPECT_TRUE(a.Border) << "from the table through the row";
  EXPECT_FALSE(b.Border);
  EXPECT_TRUE(c.Border);
  EXPECT_EQ(c.FontStyle, kStyleBold);
}

TEST(PrintReader, ElementsRowsAndHeadlines) {
  TxQELPDFDocument doc;
  // Element names are not treated alike: TH is accepted in the head, while TD and Td in a body row
  // are passed over. A second headline replaces the first.
  EXPECT_TRUE(Read(doc, "<PDFDocument><headline>first</headline><headline>second</headline>"
                        "<subheadline>sub</subheadline><unknown><table/></unknown>"
                        "<table><thead><tr><TH>Head</TH><td>ignored</td></tr></thead>"
                        "<tr><td>r1</td><TD>upper</TD><Td>mixed</Td><th>no</th></tr>"
                        "<tbody><tr><td>r2</td></tr></tbody>"
                        "<tr><td>r3<a href='http://x/' width='50' height='9'>link</a></td></tr></table>"
                        "</PDFDocument>"));
  EXPECT_EQ(Utf8(doc.Headline), "second");
  EXPECT_EQ(Utf8(doc.Subheadline), "sub");
  ASSERT_EQ(doc.Tables.size(), 1u) << "tables inside unknown elements are not read";
  auto& t = *doc.Tables[0];
  ASSERT_EQ(t.HeadRows.size(), 1u);
  ASSERT_EQ(t.HeadRows[0]->Cells.size(), 1u);
  EXPECT_EQ(Utf8(t.HeadRows[0]->Cells[0]->Text), "Head");
  // Head cells get a bold style without any fontstyle attribute, and it is a constant different in
  // name from the one that "bold" is read as.
  EXPECT_EQ(t.HeadRows[0]->Cells[0]->FontStyle, kStyleBoldDefault);
  ASSERT_EQ(t.Rows.size(), 3u) << "rows in document order, from tbody or standing in the table";
  EXPECT_EQ(t.Rows[0]->Cells.size(), 1u) << "TD, Td and th in a body row make no cell";
  EXPECT_EQ(Utf8(t.Rows[0]->Cells[0]->Text), "r1");
  EXPECT_EQ(Utf8(t.Rows[1]->Cells[0]->Text), "r2");
  auto& linkCell = *t.Rows[2]->Cells[0];
  EXPECT_EQ(Utf8(linkCell.Text), "r3") << "the link's text is not the cell's";
  ASSERT_EQ(linkCell.WebLinks.size(), 1u);
  EXPECT_EQ(Utf8(linkCell.WebLinks[0]->Text), "link");
  EXPECT_EQ(linkCell.WebLinks[0]->Target, "http://x/");
}

TEST(PrintReader, DeepNestingIsCutOff) {
  std::string xml = "<PDFDocument><table>";
  // Each round adds one table inside a cell of the one before, so 40 tables lie below the
  // outermost.
  for (int i = 0; i < 40; ++i) xml += "<tr><td><table>";
  for (int i = 0; i < 40; ++i) xml += "</table></td></tr>";
  xml += "</table></PDFDocument>";
  TxQELPDFDocument doc;
  // Reaching the limit is not an error: the deeper tables are left out and the reader still
  // returns true.
  EXPECT_TRUE(Read(doc, xml));
  int depth = 0;
  // Steps from a table to the first table of its first cell and ends at a table without rows or a
  // cell without tables. The outermost table is not counted, so depth is the number of levels
  // below it.
  for (TxQELPDFTable* t = doc.Tables[0]; !t->Rows.empty() && !t->Rows[0]->Cells[0]->Tables.empty();
       t = t->Rows[0]->Cells[0]->Tables[0].get())
    ++depth;
  EXPECT_EQ(depth, kMaxNesting);
  RecordingWriter w;
  // Measuring goes down into the nested tables too, so it has to work on the cell where the
  // nesting was cut off.
  doc.Tables[0]->Measure(w);
  EXPECT_GT(doc.Tables[0]->Height, 0);
}

TEST(BreakLine, WrapEllipsisAndFit) {
  RecordingWriter w;
  // BreakLine measures with the writer's current font, so the font is set first. At size 8 a
  // character is 4 points wide, and a width of 42 holds ten.
  w.StandardFontChange(0, 8);
  std::u32string first, rest;
  // Wider than the width: cut two characters before the first that overflows, after the last separator.
  ASSERT_TRUE(BreakLine(w, kOverflowWrap, U"abc def ghi", 42, first, rest));
  EXPECT_EQ(Utf8(first), "abc def ");
  EXPECT_EQ(Utf8(rest), "ghi");
  // The cut is found as for wrapping, but "..." takes the place of what follows, so nothing is
  // left for a next line.
  ASSERT_TRUE(BreakLine(w, kOverflowEllipsis, U"abc def ghi", 42, first, rest));
  EXPECT_EQ(Utf8(first), "abc def ...");
  EXPECT_TRUE(rest.empty());
  // Hidden overflow does not break the line, so the result is false and the text stays in one
  // piece.
  EXPECT_FALSE(BreakLine(w, kOverflowHidden, U"abc def ghi", 42, first, rest));
  // A text that fits but would not with "www" appended still breaks.
  ASSERT_TRUE(BreakLine(w, kOverflowWrap, U"abcdef", 30, first, rest));
  EXPECT_EQ(Utf8(first), "abcde");
  EXPECT_EQ(Utf8(rest), "f");
  // With "www" appended the text is 9 characters or 36 points. That fits into 40, so there is no
  // break, but not into the 30 used above, where the eighth character is the first to overflow and
  // the cut falls two before it, after "abcde". The ellipsis case has no such reserve: 24 points
  // fit into 30.
  EXPECT_FALSE(BreakLine(w, kOverflowWrap, U"abcdef", 40, first, rest));
  EXPECT_FALSE(BreakLine(w, kOverflowEllipsis, U"abcdef", 30, first, rest));
  // No room for anything before the cut: the line stays whole.
  EXPECT_FALSE(BreakLine(w, kOverflowWrap, U"abcdef", 5, first, rest));
}

// A letter keeps its combining marks: a line torn inside a word or cut for
// an ellipsis ends before the letter, never between it and its mark.
TEST(BreakLine, ALetterKeepsItsCombiningMarks) {
  RecordingWriter w;
  w.StandardFontChange(0, 8);
  std::u32string first, rest;
  // The mark counts as a character of its own. At 30 points the eighth character overflows, and
  // two before it the cut would fall after the fifth, between "x" and its mark. It moves back by
  // one, so "x" goes to the next line with its mark.
  ASSERT_TRUE(BreakLine(w, kOverflowWrap, U"abcdx\u0302yz", 30, first, rest));
  EXPECT_EQ(first, U"abcd");
  EXPECT_EQ(rest, U"x\u0302yz");
  ASSERT_TRUE(BreakLine(w, kOverflowEllipsis, U"abcdx\u0302yz", 30, first, rest));
  EXPECT_EQ(first, U"abcd...");
  // Without a mark the same cut falls after the fifth character.
  ASSERT_TRUE(BreakLine(w, kOverflowWrap, U"abcdxwyz", 30, first, rest));
  EXPECT_EQ(first, U"abcdx");
}

TEST(BreakLine, NumbersStayWholeAndLinesStartWithoutBlank) {
  struct Case {
    const char* text;
    int width;  // 4 points a character
    const char* first;
    const char* rest;
  };
  // Worked through for the first case: 64 points hold 16 characters, the seventeenth overflows,
  // and two characters earlier the cut falls after 14, behind "5.". That is inside a number, so it
  // goes back to the blank after "ID", which leaves 12 characters. At 40 points the cut after 8
  // falls right behind the comma, and the blank that would begin the next line is dropped.
  const Case cases[] = {
      // The cut falls after "5.": the break goes back to the blank before the number.
      {"OD 8 mm, ID 5.5 mm, black", 64, "OD 8 mm, ID ", "5.5 mm, black"},
      // The cut falls inside the unit: nor between "5.5" and "mm".
      {"OD 8 mm, ID 5.5 mm, black", 76, "OD 8 mm, ID ", "5.5 mm, black"},
      {"OD 8 mm, ID 5.5 mm, black", 88, "OD 8 mm, ID 5.5 mm, ", "black"},
      // After a comma the next line does not begin with a blank.
      {"OD 8 mm, ID 5.5 mm, black", 40, "OD 8 mm,", "ID 5.5 mm, black"},
      {"Preis 1.234,50 EUR netto", 48, "Preis ", "1.234,50 EUR netto"},
      // A sign belongs to its number.
      {"range -20 to 80", 40, "range ", "-20 to 80"},
      // A word that fits whole is not cut two characters early.
      {"Verschraubung, Schlauch", 56, "Verschraubung,", "Schlauch"},
  };
  RecordingWriter w;
  w.StandardFontChange(0, 8);
  for (const auto& c : cases) {
    std::u32string first, rest;
    // Every text is wider than its width, so a false result is a failure here. In the last case
    // the 14 characters of "Verschraubung," fill the 56 points exactly; the usual cut after 12
    // would tear a word that fits.
    ASSERT_TRUE(BreakLine(w, kOverflowWrap, Utf8ToU32(c.text), c.width, first, rest)) << c.text << " " << c.width;
    EXPECT_EQ(Utf8(first), c.first) << c.text << " " << c.width;
    EXPECT_EQ(Utf8(rest), c.rest) << c.text << " " << c.width;
  }
}

TEST(CellMeasure, LineBreakingAndHeights) {
  struct Case {
    const char* name;
    std::string td;
    std::vector<std::string> lines;
    int height;
  };
  // The room is the default width of 113 less 4 points of padding. Of 27 characters that fit, two
  // are held back, so 40 letters become 25 and 15, and 60 become 25, 25 and 10. In the case of
  // width 44 the text is wider than the room of 40 but not than the cell, and it stays on one
  // line. A carriage return with its line feed makes one break, not two, and an empty cell still
  // has one empty line with the height of a line.
  const std::vector<Case> cases = {
      // 109 points of room hold 27 characters: a longer word breaks inside,
      // two characters early, in the cell's own size.
      {"a word wider than the room breaks inside the word", "<td>" + std::string(40, 'x') + "</td>",
       {std::string(25, 'x'), std::string(15, 'x')}, 22},
      {"every piece of a very long word is kept", "<td>" + std::string(60, 'x') + "</td>",
       {std::string(25, 'x'), std::string(25, 'x'), std::string(10, 'x')}, 32},
      // 30 points hold 7 characters: the text around a long word still
      // breaks at its blanks.
      {"the text around a long word wraps at its blanks",
       "<td width='30' paddingleft='0' paddingright='0'>ab Teilenummer cd</td>", {"ab ", "Teile", "nummer ", "cd"},
       42},
      {"a number too wide for its cell breaks at its mark",
       "<td width='24' paddingleft='0' paddingright='0'>1.234,50</td>", {"1.", "234,50"}, 22},
      {"break after the blank", "<td width='42' paddingleft='0' paddingright='0'>abc def ghi</td>", {"abc def ", "ghi"}, 22},
      {"ellipsis", "<td width='42' paddingleft='0' paddingright='0' overflow='ellipsis'>abc def ghi</td>",
       {"abc def ..."}, 11},
      {"hidden", "<td width='42' paddingleft='0' paddingright='0' overflow='hidden'>abc def ghi</td>",
       {"abc def ghi"}, 11},
      {"wider than the room, not than the cell", "<td width='44'>abc def ghi</td>", {"abc def ghi"}, 11},
      {"one line", "<td>x</td>", {"x"}, 11},
      {"two lines", "<td>x&#13;&#10;y</td>", {"x", "y"}, 22},
      {"empty", "<td/>", {""}, 11},
  };
  for (const auto& c : cases) {
    // Each case gets a document of its own, because measuring stores its lines and height in the
    // cell.
    TxQELPDFDocument doc;
    ASSERT_TRUE(Read(doc, "<PDFDocument><table><tr>" + c.td + "</tr></table></PDFDocument>")) << c.name;
    RecordingWriter w;
    auto& cell = BodyCell(doc, 0, 0, 0);
    cell.Measure(w);
    EXPECT_EQ(LinesOf(cell), c.lines) << c.name;
    EXPECT_EQ(cell.Height, c.height) << c.name;
    EXPECT_EQ(cell.FontSize, 8) << c.name << ": never set smaller to fit";
    // A second pass keeps the lines and sizes of the first.
    cell.Height = 99;
    cell.Measure(w);
    EXPECT_EQ(LinesOf(cell), c.lines) << c.name;
    EXPECT_EQ(cell.Height, 99) << c.name;
  }
}

TEST(CellMeasure, ContentCells) {
  TxQELPDFDocument doc;
  ASSERT_TRUE(Read(doc, "<PDFDocument><table><tr>"
                        "<td>hidden text<img src='none.png' width='150' height='40'/></td>"
                        "<td>text<a href='h' width='300' height='50'>l</a></td>"
                        "<td><ul width='60'><li>one</li><li>two</li></ul></td>"
                        "<td><table width='20'/></td>"
                        "</tr></table></PDFDocument>"));
  RecordingWriter w;
  auto& picture = BodyCell(doc, 0, 0, 0);
  picture.Measure(w);
  // The picture replaces the text and widens the cell beyond its default of 113: 150 and 4 points
  // of padding make 154, and the height is 40 and 2.
  EXPECT_TRUE(picture.Lines.empty()) << "a cell with a picture shows no text";
  EXPECT_EQ(picture.Height, 42);
  EXPECT_EQ(picture.Width, 154);
  auto& link = BodyCell(doc, 0, 0, 1);
  link.Measure(w);
  // The link asks for 300 by 50 points, yet the cell keeps the height of its one line of text and
  // the default width.
  EXPECT_EQ(link.Height, 11) << "links do not count";
  EXPECT_EQ(link.Width, 113);
  auto& list = BodyCell(doc, 0, 0, 2);
  list.Measure(w);
  ASSERT_EQ(list.Lists.size(), 1u);
  // A list is measured as a table inside the cell, with one row for each item and two columns. The
  // first is 10 points wide and the second takes the rest of the list's 60.
  auto& inner = *list.Lists[0]->Inner;
  ASSERT_EQ(inner.Rows.size(), 2u);
  EXPECT_EQ(inner.Rows[0]->Cells[0]->WidthAttr, 10);
  EXPECT_EQ(inner.Rows[0]->Cells[1]->WidthAttr, 50);
  EXPECT_EQ(list.Lists[0]->Height, 2 + 11 + 11) << "a nested table starts at 2";
  auto& nested = BodyCell(doc, 0, 0, 3);
  nested.Measure(w);
  // A table without rows has only its starting height of 2, and the cell around it does not get
  // lower than one line.
  EXPECT_EQ(nested.Tables[0]->Height, 2);
  EXPECT_EQ(nested.Height, 11);
}

TEST(TableMeasure, ColumnsFillUpAndColWidths) {
  TxQELPDFDocument doc;
  ASSERT_TRUE(Read(doc, "<PDFDocument><table cellspacingx='5'><colgroup><col width='30'/><foo/></colgroup>"
                        "<colgroup><col width='60'/></colgroup>"
                        "<thead><tr><th>h</th></tr></thead>"
                        "<tr><td>a</td><td>b</td></tr>"
                        "<tr><td colspan='2'>wide</td></tr>"
                        "<tr><td>x</td><td>y</td><td>zzzzzzzzzzzzzzzzzzzzzzzzzzzz</td></tr></table></PDFDocument>"));
  auto& t = *doc.Tables[0];
  RecordingWriter w;
  t.Measure(w);
  // The longest row sets the number of columns, here three. A colspan does not count as further
  // cells: the row with "wide" has one cell and gets two empty ones.
  for (auto& r : t.Rows) EXPECT_EQ(r->Cells.size(), 3u) << "short rows are filled up";
  EXPECT_EQ(t.HeadRows[0]->Cells.size(), 1u) << "head rows are not";
  EXPECT_EQ(Utf8(t.Rows[1]->Cells[0]->Text), "wide");
  EXPECT_TRUE(t.Rows[1]->Cells[1]->Text.empty());
  // The col elements of both colgroups make one sequence and foo is passed over, so the widths 30
  // and 60 go to the first two columns, in the head as well.
  EXPECT_EQ(t.Rows[0]->Cells[0]->Width, 30);
  EXPECT_EQ(t.HeadRows[0]->Cells[0]->Width, 30);
  EXPECT_EQ(t.Rows[0]->Cells[1]->Width, 60);
  // The third column is as wide as its widest cell: 28 characters and the paddings.
  EXPECT_EQ(t.Rows[0]->Cells[2]->Width, 28 * 4 + 4);
  // The spacing of 5 stands only between columns, twice for three columns, which gives 216 points.
  EXPECT_EQ(t.Width, 30 + 5 + 60 + 5 + 116);
  EXPECT_EQ(t.Height, 11 + 13 + 11 + 11 + 11);
  // All cells of a row take the height of the row, whatever their own text needs.
  for (auto& r : t.Rows)
    for (auto& c : r->Cells) EXPECT_EQ(c->Height, r->Height);

  TxQELPDFDocument bad;
  // The reader takes the col width as it stands, so Read succeeds. The text is turned into a
  // number only when the table is measured, and there a bad one throws instead of ending with a
  // false result.
  ASSERT_TRUE(Read(bad, "<PDFDocument><table><colgroup><col width='wide'/></colgroup><tr><td/></tr></table></PDFDocument>"));
  EXPECT_THROW(bad.Tables[0]->Measure(w), PrintLayoutError);
}
