// Page layout and drawing against the recording writer (every character 0.5
// × the font size wide).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/Xml.h"
#include "print/format/PrintModel.h"
#include "print/format/RecordingWriter.h"
#include "print/layout/PageLayout.h"
#include "tests/support/TestSupport.h"

using namespace xqel::print;

namespace {

// Keeps the document beside the writer, so a test can compare the positions the layout gave the
// tables with the operations that were drawn.
struct Printed {
  TxQELPDFDocument doc;
  RecordingWriter w;
  bool ok = false;
  // Takes in all text operations, footers and page numbers included.
  std::vector<RecordedOp> Texts() const { return w.OfKind("text"); }
  // The text operations that wrote exactly this text.
  std::vector<RecordedOp> TextsOf(const std::string& text) const {
    std::vector<RecordedOp> out;
    for (auto& op : w.OfKind("text"))
      if (op.Text == text) out.push_back(op);
    return out;
  }
  // The writer records an operation only for a page begun after the first, so one is added: no
  // "page" operation means one page.
  int Pages() const { return static_cast<int>(w.OfKind("page").size()) + 1; }
};

// Takes the body through the whole path: parse, read into the document, set the footer, lay out
// and draw. The result is kept in ok and not checked here, because one test expects a failure. The
// footer's five fields are separated by the character 2; its literals are split because C and D
// are hex digits and would be read as part of the escape.
std::unique_ptr<Printed> Print(const std::string& body, const std::string& footer = "P\x02" "S\x02" "C\x02" "D\x02" "I") {
  auto p = std::make_unique<Printed>();
  auto parsed = xqel::xml::Parse("<PDFDocument>" + body + "</PDFDocument>");
  EXPECT_TRUE(parsed) << body;
  p->doc.ReadXML(xqel::xml::Root(parsed.get()));
  p->doc.FooterText = footer;
  p->ok = LayoutAndDraw(p->doc, p->w);
  return p;
}

const std::string kSmallTable = "<table><tr><td>cell</td></tr></table>";

// Gives n equal rows. The default cell text "r" lets a test count the printed rows by their text.
std::string Rows(int n, const std::string& td = "<td border='true'>r</td>") {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<tr>" + td + "</tr>";
  return s;
}

}  // namespace

TEST(PageLayout, HeadlineOnlyAndEmptyDocuments) {
  auto p = Print("<headline>Only</headline>");
  ASSERT_TRUE(p->ok);
  EXPECT_EQ(p->Pages(), 1);
  auto headline = p->TextsOf("Only");
  ASSERT_EQ(headline.size(), 1u);
  EXPECT_EQ(headline[0].X, 50);
  EXPECT_EQ(headline[0].Y, 57);
  // In a text operation B holds the style and C the font size.
  EXPECT_EQ(headline[0].B, kStyleBoldDefault);
  EXPECT_EQ(headline[0].C, 14);
  auto number = p->TextsOf("1 / 1");
  ASSERT_EQ(number.size(), 1u);
  EXPECT_EQ(number[0].X, 500);
  EXPECT_EQ(number[0].Y, 815);
  // Of the five footer fields this line shows the fourth, second and fifth, joined by dashes.
  auto footer = p->TextsOf("D \u2013 S \u2013 I");
  ASSERT_EQ(footer.size(), 1u) << "date, subject to change and imprint";
  EXPECT_EQ(footer[0].C, 6);

  // A document without content still makes one page with its number.
  auto empty = Print("");
  EXPECT_EQ(empty->Pages(), 1);
  EXPECT_EQ(empty->TextsOf("1 / 1").size(), 1u);
  EXPECT_TRUE(empty->w.OfKind("rect").empty());
}

TEST(PageLayout, Headlines) {
  auto crlf = Print("<headline>A&#13;&#10;B&#13;&#10;C</headline>");
  // Headline lines lie 16 points apart, 57 and 73. Of lines broken by hand only two are kept, so
  // "C" is dropped.
  EXPECT_EQ(crlf->TextsOf("A").at(0).Y, 57);
  EXPECT_EQ(crlf->TextsOf("B").at(0).Y, 73);
  EXPECT_TRUE(crlf->TextsOf("C").empty());

  // 487 points hold 69 characters of size 14 (7 points each). A headline of
  // 68 fits, but not with "www" appended: two lines, cut after the last blank
  // within the first 67 characters.
  std::string fits(60, 'a');
  fits += " bbbbbbb";  // 68 characters
  auto two = Print("<headline>" + fits + "</headline>");
  // The cut comes after the blank, so the blank stays at the end of the first line.
  EXPECT_EQ(two->TextsOf(std::string(60, 'a') + " ").at(0).Y, 57);
  EXPECT_EQ(two->TextsOf("bbbbbbb").at(0).Y, 73);
  auto one = Print("<headline>" + std::string(60, 'a') + " bbbbb</headline>");  // 66 characters
  // 66 characters and the appended "www" make 69, which is just what the line holds, so it is not
  // broken.
  EXPECT_EQ(one->TextsOf(std::string(60, 'a') + " bbbbb").size(), 1u);

  // A word wider than the line breaks inside the word, two characters
  // before the 70th that would not fit, and the headline grows by the lines
  // it needs, in its own size; the subheadline and the first table move
  // below it.
  const std::string word(80, 'w'), head(67, 'w'), tail(13, 'w');
  // One headline with the lines expected from it and the place of the subheadline.
  struct Case {
    std::string headline;
    std::vector<std::pair<std::string, int>> lines;  // text and y
    int subheadlineY;
  };
  // The word of 80 characters is cut into 67 and 13. The subheadline follows one step of 16 below
  // the last line: 73 + 16 = 89 for two lines, 89 + 16 = 105 for three.
  const Case cases[] = {
      {word, {{head, 57}, {tail, 73}}, 89},
      {"Basket " + word, {{"Basket ", 57}, {head, 73}, {tail, 89}}, 105},
      {"A&#13;&#10;" + word, {{"A", 57}, {head, 73}, {tail, 89}}, 105},
  };
  for (const Case& c : cases) {
    auto doc = Print("<headline>" + c.headline + "</headline><subheadline>S</subheadline>" + kSmallTable);
    for (const auto& [text, y] : c.lines) {
      auto written = doc->TextsOf(text);
      ASSERT_EQ(written.size(), 1u) << c.headline << ": " << text;
      EXPECT_EQ(written[0].C, 14) << c.headline << ": never set smaller";
      EXPECT_EQ(written[0].Y, y) << c.headline << ": " << text;
    }
    auto sub = doc->TextsOf("S");
    ASSERT_EQ(sub.size(), 1u) << c.headline;
    EXPECT_EQ(sub[0].Y, c.subheadlineY) << c.headline;
    // The table has to keep at least 11 points from the top of the subheadline.
    EXPECT_GE(doc->TextsOf("cell").at(0).Y, c.subheadlineY + 11) << c.headline << ": the table starts below";
  }
}

TEST(PageLayout, SubheadlineLinesMoveTheFirstTable) {
  struct Case {
    int lines;
    int tableY;
  };
  // Between five and four lines the table moves by 8 points, from 116 to 108. A single line would
  // let it start higher, but 107 is the highest place for the first table.
  for (auto c : {Case{5, 116}, Case{4, 108}, Case{1, 107}}) {
    std::string sub;
    // The break goes before each line but the first, so the text does not begin with an empty
    // line.
    for (int i = 0; i < c.lines; ++i) sub += (i ? "&#13;&#10;" : "") + std::string("line") + std::to_string(i);
    // One more break for the single line, so that several empty lines lie before "after".
    if (c.lines == 1) sub += "&#13;&#10;";
    auto p = Print("<headline>H</headline><subheadline>" + sub + "&#13;&#10;&#13;&#10;after</subheadline><table>" +
                   Rows(1) + "</table>");
    ASSERT_EQ(p->doc.Tables.size(), 1u);
    EXPECT_EQ(p->doc.Tables[0]->PosY, c.tableY) << c.lines;
    EXPECT_EQ(p->TextsOf("line0").at(0).Y, 73);
    EXPECT_TRUE(p->TextsOf("after").empty()) << "lines after the first empty one are dropped";
  }
}

TEST(PageLayout, TablesOnPagesAndPageBreakReserve) {
  auto three = Print("<table>" + Rows(2) + "</table><table>" + Rows(2) + "</table><table>" + Rows(2) + "</table>");
  EXPECT_EQ(three->Pages(), 1);
  EXPECT_EQ(three->TextsOf("1 / 1").size(), 1u);
  // Two rows of 11 points make 22, and another 11 separate the tables: 33 in all.
  EXPECT_EQ(three->doc.Tables[1]->PosY, 107 + 33);

  // 59 rows end the first table at 767: fewer than 60 points remain, so the
  // next table starts on a new page; the last table never forces one.
  auto reserve = Print("<table>" + Rows(59) + "</table><table>" + Rows(1) + "</table>");
  // 59 rows of 11 and the 11 below them make 660, and 107 + 660 = 767.
  EXPECT_EQ(reserve->Pages(), 2);
  EXPECT_EQ(reserve->doc.Tables[1]->PosY, 107);
  EXPECT_EQ(reserve->TextsOf("2 / 2").size(), 1u);
  // The same rows with no table behind them stay on one page.
  auto last = Print("<table>" + Rows(59) + "</table>");
  EXPECT_EQ(last->Pages(), 1);
}

TEST(PageLayout, SplitTablesRepeatHeadRows) {
  auto p = Print("<table posx='120'><thead><tr><th>Head</th></tr></thead>" + Rows(150) + "</table><table>" + Rows(1) +
                 "</table>");
  ASSERT_TRUE(p->ok);
  auto& tables = p->doc.Tables;
  // The pieces become tables of their own in the document, so the indexes 0 to 2 are pieces and 3
  // is the second table of the input.
  ASSERT_EQ(tables.size(), 4u) << "three pieces and the table after them";
  // The three counts add up to the 150 body rows: 58 + 61 + 31. The repeated head is not among
  // them.
  EXPECT_EQ(tables[0]->Rows.size(), 58u);
  EXPECT_EQ(tables[1]->Rows.size(), 61u);
  EXPECT_EQ(tables[2]->Rows.size(), 31u);
  EXPECT_LE(tables[0]->PosY + tables[0]->Height, 779);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(tables[static_cast<std::size_t>(i)]->PosY, 107);
    // The height includes the 11 points below the last row, which need not fit. 61 rows and the
    // head make 62 × 11 = 682; one more row would need 693.
    EXPECT_LE(tables[static_cast<std::size_t>(i)]->Height - 11, 689);
  }
  EXPECT_EQ(tables[0]->PosX, 120);
  EXPECT_EQ(tables[1]->PosX, 50) << "continuation pieces start at the left margin";
  EXPECT_EQ(p->TextsOf("Head").size(), 3u) << "every piece repeats the head row";
  // The last piece leaves enough room for the table after it, so no fourth page is begun.
  EXPECT_EQ(p->Pages(), 3);
  EXPECT_EQ(p->TextsOf("3 / 3").size(), 1u);
  // Each piece has to close with a bottom line, also where the table was cut.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tables[static_cast<std::size_t>(i)]->Rows.back()->Cells[0]->BorderBottom);
  // 150 rows of the split table and the one row of the table after it.
  EXPECT_EQ(p->TextsOf("r").size(), 151u) << "no row is lost or repeated";
}

TEST(PageLayout, OversizedRowsAndHeadsAreNotLost) {
  // The row of 2000 points fits on no page. It has to be printed once all the same, with the three
  // rows before it and the two after it.
  auto tall = Print("<table>" + Rows(3) + "</table><table>" + Rows(1, "<td height='2000'>giant</td>") + Rows(2) +
                    "</table>");
  ASSERT_TRUE(tall->ok);
  EXPECT_EQ(tall->TextsOf("giant").size(), 1u);
  EXPECT_EQ(tall->TextsOf("r").size(), 5u);

  // The head alone is taller than a page, so repeating it can never leave room for a row; the rows
  // still have to come out once each.
  auto head = Print("<table><thead><tr><th height='900'>big head</th></tr></thead>" + Rows(3) + "</table>");
  ASSERT_TRUE(head->ok);
  EXPECT_EQ(head->TextsOf("r").size(), 3u);

  // With no body rows there is nothing to split, and the head is drawn as it is.
  auto bare = Print("<table><thead><tr><th height='900'>only a head</th></tr></thead></table>");
  EXPECT_EQ(bare->TextsOf("only a head").size(), 1u);
}

// A row taller than a page, of text or of a box (a table in a cell), goes on
// over pages: every line printed once, none below the pieces' room or over
// the footer, the head repeated, the row after it kept.
TEST(PageLayout, RowsTallerThanAPageGoOnOverPages) {
  // 200 numbered lines in one cell, so that a lost or repeated line can be named.
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += (i ? "&#13;&#10;line" : "line") + std::to_string(i);
  const std::string head = "<thead><tr><th>Head</th><th>H2</th></tr></thead>";
  // A table of 200 rows with its own head, to be put into a single cell. Only "r" is counted; "s"
  // fills the second column.
  const std::string nested = "<table border='true'>" + head + Rows(200, "<td>r</td><td>s</td>") + "</table>";
  const struct {
    const char* name;
    std::string body;
    int texts;  // the lines or rows of the tall row
    const char* text;
  } cases[] = {
      {"text row on a fresh page", "<table>" + head + "<tr><td border='true'>" + lines + "</td><td>x</td></tr>" +
                                       Rows(1, "<td>after</td>") + "</table>", 200, "line"},
      {"text row under another table", kSmallTable + "<table>" + head + Rows(1, "<td>" + lines + "</td>") +
                                           Rows(1, "<td>after</td>") + "</table>", 200, "line"},
      {"box beside a short one", "<table><tr><td>" + nested + "</td><td><table>" + Rows(3, "<td>q</td>") +
                                     "</table></td></tr>" + Rows(1, "<td>after</td>") + "</table>", 200, "r"},
  };
  // A font size below 0 (a hostile document) still splits and ends.
  auto negative = Print("<table fontsize='-2'>" + Rows(1, "<td paddingtop='800'>" + lines + "</td>") + "</table>");
  EXPECT_TRUE(negative->ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Print(c.body);
    ASSERT_TRUE(p->ok);
    // 200 lines at a step of 10 need 2000 points, and a page has less than 700, so three pages are
    // the least.
    EXPECT_GE(p->Pages(), 3);
    int found = 0;
    for (auto& op : p->Texts()) {
      if (op.Y == 815) continue;  // the footer
      // A line's place is its top; 10 is the line step, so the sum is its lower edge.
      EXPECT_LE(op.Y + 10, 107 + kLaterPieceSpace) << op.Text << " lies below the room of a page";
      // Tests whether the text begins with the searched one, which covers "line0" to "line199".
      if (op.Text.rfind(c.text, 0) == 0) ++found;
    }
    // The numbered lines are looked up one by one. The rows of the box all read "r", so only their
    // number can show a loss or a repetition.
    if (std::string(c.text) == "line") {
      for (int i = 0; i < c.texts; ++i) EXPECT_EQ(p->TextsOf("line" + std::to_string(i)).size(), 1u) << i;
    } else {
      EXPECT_EQ(found, c.texts) << "no row of the box is lost or repeated";
      EXPECT_EQ(p->TextsOf("q").size(), 3u);
    }
    EXPECT_EQ(p->TextsOf("Head").size(), static_cast<std::size_t>(p->Pages())) << "the head on every page";
    EXPECT_EQ(p->TextsOf("after").size(), 1u);
  }
}

TEST(PageLayout, ClosingRules) {
  // Only the border of the table itself brings the closing rule, known here by its width of 2.8.
  auto bordered = Print("<table border='true'>" + Rows(2, "<td>a</td><td>b</td>") + "</table>");
  std::vector<RecordedOp> rules;
  for (auto& op : bordered->w.OfKind("line"))
    if (op.LineWidth == 2.8) rules.push_back(op);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].X, 50);
  EXPECT_EQ(rules[0].Y, 107 + 11 + 11) << "under the last row";
  // Two columns of 113 points each make the 226.
  EXPECT_EQ(rules[0].X2, 50 + 226);

  auto open = Print("<table>" + Rows(2, "<td border='true'>a</td><td>b</td>") + "</table>");
  // Borders on cells draw lines as well, but none of that width.
  for (auto& op : open->w.OfKind("line")) EXPECT_NE(op.LineWidth, 2.8);
}

TEST(PageLayout, CellDrawing) {
  auto p = Print("<table><thead><tr><th border='true' backgroundcolor='#FF0000'>A&#13;&#10;B&#13;&#10;C</th></tr></thead>"
                 "<tr><td border='true' bgcolor='00FF00' borderwidth='3'>x</td>"
                 "<td bordertop='1' borderbottom='1' bgcolor='#0000FF'>y</td></tr></table>");
  auto a = p->TextsOf("A").at(0), b = p->TextsOf("B").at(0), c = p->TextsOf("C").at(0);
  EXPECT_EQ(a.Y, 107);
  // Head lines lie a line step apart (size 8 + 2), not over each other.
  EXPECT_EQ(b.Y, 107 + 10);
  EXPECT_EQ(c.Y, 107 + 20);
  // The text starts 2 points inside the cell, whose left edge is at 50.
  EXPECT_EQ(a.X, 52);
  auto rects = p->w.OfKind("rect");
  // One rectangle for each of the three cells, in the order head, outlined cell, cell with two
  // sides.
  ASSERT_EQ(rects.size(), 3u);
  // Colours are recorded with blue in the highest byte, so the red FF0000 of the document appears
  // as 0x0000FF. The "#" before the digits may be absent, as in the second cell.
  EXPECT_EQ(rects[0].C, 0x0000FF) << "head background";
  EXPECT_EQ(rects[1].B, 0) << "an outlined cell is drawn black";
  EXPECT_EQ(rects[1].C, 0x00FF00);
  EXPECT_EQ(rects[1].LineWidth, 3);
  // Without a full border the outline takes the fill colour and the width 0; the sides asked for
  // are drawn as lines of their own.
  EXPECT_EQ(rects[2].B, 0xFF0000);
  EXPECT_EQ(rects[2].LineWidth, 0);
  int sides = 0;
  // Counts level lines that start at the cell's left edge and lie on its top or bottom edge.
  for (auto& op : p->w.OfKind("line"))
    if (op.X == rects[2].X && op.Y == op.Y2 && (op.Y == rects[2].Y || op.Y == rects[2].Y + rects[2].Height)) ++sides;
  EXPECT_EQ(sides, 2) << "top and bottom sides";
}

TEST(PageLayout, LinesWithSymbols) {
  RecordingWriter w;
  // This is recorded as the first operation, so the line's own operations start at index 1.
  w.StandardFontChange(0, 8);
  WriteLineWithSymbols(w, 0, 8, 10, 20, 100, U"1 \u2605 2", kAlignLeft);
  ASSERT_EQ(w.Ops.size(), 4u);
  EXPECT_EQ(w.Ops[1].Kind, "text");
  EXPECT_EQ(w.Ops[1].Text, "1 ");
  EXPECT_EQ(w.Ops[2].Kind, "metafile");
  EXPECT_TRUE(w.Ops[2].Text.ends_with("/Icons/icon_seg_s_blue.emf")) << w.Ops[2].Text;
  // "1 " has two characters of 4 points, so the star stands at 10 + 8 = 18. It is as wide as the
  // font size, and the text goes on at 18 + 8 = 26.
  EXPECT_EQ(w.Ops[2].X, 18);
  EXPECT_EQ(w.Ops[2].Y, 21);
  EXPECT_EQ(w.Ops[2].Width, 8);
  EXPECT_EQ(w.Ops[3].Text, " 2");
  EXPECT_EQ(w.Ops[3].X, 26);

  RecordingWriter both;
  both.StandardFontChange(0, 8, "Sans");
  // Here the star stays in the text. Only the degree sign is set apart: it is written in Arial,
  // and the font in use before is restored for what follows.
  WriteLineWithSymbols(both, 0, 8, 10, 20, 100, U"5\u2605 3\u00B0C", kAlignRight);
  std::vector<std::string> seen;
  for (auto& op : both.Ops) seen.push_back(op.Kind + ":" + op.Text);
  EXPECT_EQ(seen, (std::vector<std::string>{"font:Sans", "text:5\u2605 3", "font:Arial", "text:\u00B0", "font:Sans",
                                            "text:C"}));
  EXPECT_EQ(both.Ops[1].A, kAlignRight);

  RecordingWriter plain;
  // No font was set on this writer, so the text is operation 0.
  WriteLineWithSymbols(plain, 0, 8, 10, 20, 100, U"plain", kAlignRight);
  EXPECT_EQ(plain.Ops.at(0).A, kAlignLeft) << "without symbols the align is not used";
}

TEST(PageLayout, LayoutErrorKeepsHeadline) {
  // The column width is not a number, so the layout fails. The headline is drawn even so, but
  // neither rows nor footer.
  auto p = Print("<headline>H</headline><table><colgroup><col width='x'/></colgroup>" + Rows(1) + "</table>");
  EXPECT_FALSE(p->ok);
  EXPECT_EQ(p->TextsOf("H").size(), 1u);
  EXPECT_TRUE(p->TextsOf("r").empty());
  EXPECT_TRUE(p->TextsOf("1 / 1").empty()) << "no footer either";
}

TEST(PageLayout, PicturesAndLinks) {
  xqel::test::TempInstallation inst;
  // A 200 × 100 PNG (its header is all that is read for the size).
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\xc8\0\0\0\x64\x08\x02\0\0\0", 29);
  // The header was built with its length of 29 given because it contains zero bytes, at which a
  // plain literal would end.
  inst.WriteFile("www/data/PIC/wide.png", png + std::string(16, '\0'));
  inst.WriteFile("outside.png", png + std::string(16, '\0'));
  // The same picture lies outside the picture folder and is asked for by a relative path, an
  // absolute path and a link inside the folder; none of the three may be drawn.
  std::filesystem::create_symlink(inst.Path("outside.png"), inst.Path("www/data/PIC/link.png"));
  auto p = Print("<table><tr>"
                 "<td height='60'><img src='data/PIC/wide.png' maxwidth='50' innertxt='cap'/></td>"
                 "<td align='right'><img src='data/PIC/../PIC/wide.png' height='10'/></td>"
                 "<td><img src='../outside.png' width='5' height='5'/><img src='" + inst.Path("outside.png") +
                 "' width='5' height='5'/><img src='data/PIC/link.png' width='5' height='5'/></td>"
                 "<td><a href='https://example.com/' width='80' height='9'>site</a></td>"
                 "</tr></table>");
  // The two that remain both show wide.png. The path with ".." in the second cell is accepted
  // because it ends inside the folder again.
  auto images = p->w.OfKind("image");
  ASSERT_EQ(images.size(), 2u) << "pictures outside the picture folders are not drawn";
  // The picture is 200 wide and may take 50, so both sides are divided by 4: 100 becomes 25.
  EXPECT_EQ(images[0].Width, 50);
  EXPECT_EQ(images[0].Height, 25);
  EXPECT_EQ(images[0].X, 52);
  EXPECT_EQ(images[0].Y, 108);
  // Only the height of 10 is given, and the width follows from the proportion 2 to 1.
  EXPECT_EQ(images[1].Width, 20);
  EXPECT_EQ(images[1].Height, 10);
  // The second cell ends at 50 + 113 + 113 = 276; less the picture's 20 and the 2 points of
  // padding, this gives 254.
  EXPECT_EQ(images[1].X, 50 + 113 + 113 - 20 - 2) << "right-aligned in the cell";
  auto caption = p->w.OfKind("textbox");
  ASSERT_GE(caption.size(), 1u);
  EXPECT_EQ(caption[0].Text, "cap");
  EXPECT_EQ(caption[0].Y, 108 + 12);
  auto links = p->w.OfKind("link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].Text, "https://example.com/");
  // The link covers the width given in the document, not the width of its text.
  EXPECT_EQ(links[0].Width, 80);
  // The link's text is written as a text box too, after the caption.
  EXPECT_EQ(caption.back().Text, "site");
}
