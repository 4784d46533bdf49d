// The print document model: tables of rows and cells whose content is text,
// pictures, nested tables, bullet lists and web links; its reading from a
// PDFDocument element, and its measuring (line breaking, cell, row, column
// and table sizes). Placing on pages and drawing is print/layout.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Xml.h"
#include "print/format/PdfWriter.h"

// Limits that keep a hostile document from exhausting the process: nested
// tables deeper than this are left out, and lengths are kept within the
// range (in points) so that sums of them cannot overflow.
namespace xqel::print {
inline constexpr int kMaxNesting = 8;
inline constexpr long long kMaxLength = 100000;
inline constexpr int kMaxLineIndex = 100;     // line indices 0..100 are examined
// Lines a wrapping cell is broken into at the most: some hundred pages of one
// cell, far more than any order field fills, while a hostile document's
// cell costs no more than that (its last line is left as it is).
inline constexpr std::size_t kMaxCellLines = 20000;
inline constexpr int kMaxBreakExtension = 1001;
inline constexpr std::size_t kMaxPages = 2000;  // tables past this many pages are left out

// A raised layout error (a column width that is no integer).
class PrintLayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::u32string Utf8ToU32(std::string_view s);
std::string U32ToUtf8(std::u32string_view s);
// The lines of a text: CR LF starts a new line, and so does a bare LF, since
// XML turns the line ends of a document's text into LF.
std::vector<std::u32string> SplitLines(const std::u32string& text);
// Width of a text in the writer's current font.
double TextWidth(PdfWriter& writer, std::u32string_view text);

int ParseFontStyle(std::string_view text);
// The last six characters as hexadecimal RRGGBB, as 0xBBGGRR; def when there
// are fewer than six or they are no hexadecimal digits.
int ParseColour(std::string_view text, int def);

// Overflow modes (BreakLine's mode).
inline constexpr int kOverflowHidden = 0;
inline constexpr int kOverflowEllipsis = 1;
inline constexpr int kOverflowWrap = 2;
bool BreakLine(PdfWriter& writer, int mode, const std::u32string& text, int width, std::u32string& first,
               std::u32string& rest);
// BreakLine in wrap mode that never breaks inside a word: false, and nothing
// changed, when the text's first word does not fit into the width.
bool BreakLineAtWord(PdfWriter& writer, const std::u32string& text, int width, std::u32string& first,
                     std::u32string& rest);

// A text laid into a width: its lines and the font size they are written in.
struct FittedText {
  int Size = 8;
  std::vector<std::u32string> Lines;
};
// Lays the lines of a text (already split at its line ends) into room in
// the given size: every line wider than breakAbove is broken where
// BreakLine breaks, after a blank or punctuation mark where one fits, inside
// the word only where a word alone is wider than room; lines after lastLine
// are left as they are. The writer's font is left at the style and the size.
FittedText FitText(PdfWriter& writer, int style, int size, const std::vector<std::u32string>& lines, int room,
                   int breakAbove, std::size_t lastLine = static_cast<std::size_t>(kMaxLineIndex));

// Where pictures of print documents may come from: the installation's web
// data folder (pictures, icons and the catalog's theme folders) and the user
// folder. A relative path is taken below the installation's web folder (the
// blob server answers "data/PIC/4711.jpg"). Empty when the path leads
// anywhere else or names no regular file.
std::string ResolvePicturePath(std::string_view src);
// Pictures beyond this many pixels are not drawn.
inline constexpr long long kMaxPicturePixels = 40LL * 1000 * 1000;
}  // namespace xqel::print

class TxQELPDFTable;
class TxQELPDFList;

class TxQELPDFImage {
 public:
  int CaptionFontSize = 9;
  int CaptionFontStyle = xqel::print::kStyleBoldDefault;
  int Height = 0, Width = 0, MaxHeight = 0, MaxWidth = 0;
  bool Border = false;
  int BorderWidth = 1;
  std::u32string File;       // src as written
  std::string ResolvedFile;  // where it may be read; empty: not drawn
  int X = 0, Y = 0, CaptionX = 0, CaptionY = 0;
  std::u32string Caption;
  // Size from the file where none is given (the steps of the picture size).
  void ResolveSize();
};

class TxQELPDFWebLink {
 public:
  int Height = 0, Width = 0;
  std::string Target;
  int X = 0, Y = 0;
  std::u32string Text;
};

class TxQELPDFTableCell {
 public:
  explicit TxQELPDFTableCell(bool head);
  ~TxQELPDFTableCell();

  const bool IsHead;
  int HeightAttr, WidthAttr = 113, Height, Width = 113;
  double LeftWidth = 0.5, RightWidth = 0.5, BottomWidth, TopWidth;
  bool Border = false, BorderTop = false, BorderBottom = false, BorderLeft = false, BorderRight = false;
  int X = 0, Y = 0;
  double OutlineWidth = 0.5;
  std::vector<std::u32string> Lines;
  std::u32string Text;
  int FontSize = 8, FontStyle = 0;
  std::string FontFamily;
  int PaddingLeft = 2, PaddingRight = 2, PaddingBottom = 2, PaddingTop = 0;
  std::vector<std::unique_ptr<TxQELPDFImage>> Pictures;
  std::vector<std::unique_ptr<TxQELPDFTable>> Tables;
  std::vector<std::unique_ptr<TxQELPDFList>> Lists;
  std::vector<std::unique_ptr<TxQELPDFWebLink>> WebLinks;
  int Align = xqel::print::kAlignLeft;
  int Overflow = xqel::print::kOverflowWrap;
  int BackgroundColour = 0xFFFFFF, FontColour = 0;
  int Depth = 0;  // nesting level of the table the cell belongs to

  TxQELPDFImage& AddImage();
  TxQELPDFList& AddList();
  TxQELPDFWebLink& AddWebLink();
  TxQELPDFTable& AddTable();
  bool HasContent() const { return !Pictures.empty() || !Tables.empty() || !Lists.empty(); }
  void Measure(xqel::print::PdfWriter& writer);
};

class TxQELPDFTableRow {
 public:
  explicit TxQELPDFTableRow(bool head) : IsHead(head) {}
  const bool IsHead;
  int HeightAttr = 11, WidthAttr = 113, Height = 11, Width = 113;
  bool Border = false;
  double BorderWidth = 0.5;
  int FontSize = 8, FontStyle = 0;
  int X = 0, Y = 0;
  int Depth = 0;
  std::vector<std::unique_ptr<TxQELPDFTableCell>> Cells;

  // A body cell (or a head cell in a head row) taking the row's values.
  TxQELPDFTableCell& AddCell();
  void Measure(xqel::print::PdfWriter& writer);
  void SetCellHeights();
};

class TxQELPDFTableRowFoot {
 public:
  double LineWidth = 2.8;
  double Length = 0;
  int X = 0, Y = 0;
};

class TxQELPDFTable {
 public:
  int WidthAttr = 113, HeightAttr = 11, Height = 11, Width = 113;
  bool Border = false;
  double BorderWidth = 0.5;
  int PosX = 50, PosY = 107;
  int CellSpacingY = 0, CellSpacingX = 0;
  int FontSize = 8, FontStyle = 0;
  // Head rows are shared by the pieces of a split table, so each repeats them.
  std::vector<std::shared_ptr<TxQELPDFTableRow>> Rows;
  std::vector<std::shared_ptr<TxQELPDFTableRow>> HeadRows;
  std::vector<TxQELPDFTableRowFoot> Feet;
  std::vector<std::string> ColumnWidths;
  bool Nested = false;
  int Depth = 0;

  TxQELPDFTableRow& AddRow();
  TxQELPDFTableRow& AddHeadRow();
  void Measure(xqel::print::PdfWriter& writer);
  // Every cell of the last body row has an outline or a bottom side.
  bool LastRowBordered() const;
  void AddFoot() { Feet.emplace_back(); }
};

class TxQELPDFList {
 public:
  TxQELPDFList();
  int HeightAttr = 11, WidthAttr = 113, Height = 11, Width = 113;
  int X = 0, Y = 0;
  int ItemFontSize = 8, ItemFontStyle = 0;
  std::string ItemFontFamily;
  int ItemOverflow = xqel::print::kOverflowWrap;
  std::unique_ptr<TxQELPDFTable> Inner;

  void AddItem(const std::u32string& text);
  void Measure(xqel::print::PdfWriter& writer);
};

class TxQELPDFPage {
 public:
  std::string FooterText;
  std::vector<TxQELPDFTable*> Tables;
  int CurrentY = 107;
  int Bottom = 815;
  std::string PageNumberText;
  int FooterFontSize = 6, FooterFontStyle = 0;
};

class TxQELPDFDocument {
 public:
  TxQELPDFDocument();
  ~TxQELPDFDocument();
  TxQELPDFDocument(const TxQELPDFDocument&) = delete;
  TxQELPDFDocument& operator=(const TxQELPDFDocument&) = delete;

  // The print order; split pieces replace the split table.
  std::vector<TxQELPDFTable*> Tables;
  // Every table and page made for the document, split pieces included.
  std::vector<std::unique_ptr<TxQELPDFTable>> OwnedTables;
  std::vector<std::unique_ptr<TxQELPDFPage>> Pages;
  std::string FooterText;  // #2-separated
  std::u32string Headline, Subheadline;
  int HeadlineFontStyle = xqel::print::kStyleBoldDefault;
  int SubheadlineFontStyle = 0;

  TxQELPDFTable& AddTable();
  // A table owned by the document but not (yet) in the print order.
  TxQELPDFTable& NewOwnedTable();
  // Reads a PDFDocument element (a null node reads nothing). True when read
  // to the end; false when a bad integer or boolean stopped the reading,
  // everything before it kept.
  bool ReadXML(const xqel::xml::Node& pdfDocument);
};
