#include "print/layout/PageLayout.h"

#include <algorithm>
#include <cmath>

#include "framework/Folders.h"
#include "framework/Text.h"

namespace xqel::print {

namespace {

constexpr char32_t kBlackStar = U'\u2605';
constexpr char32_t kWhiteStar = U'\u2606';
constexpr char32_t kDegree = U'\u00B0';

// Position and length of the first line break at or after from (CR LF, or a
// bare LF, which is what XML makes of a document's line ends).
std::pair<std::size_t, std::size_t> FindBreak(const std::u32string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') return {i, 2};
    if (text[i] == U'\n') return {i, 1};
  }
  return {std::u32string::npos, 0};
}

int Halve(long long v) { return static_cast<int>(v / 2); }

void Write(PdfWriter& w, double x, double y, const std::u32string& text, double width, int align) {
  w.StandardWriteText(x, y, U32ToUtf8(text), width, align);
}

std::unique_ptr<TxQELPDFPage> NewPage(const TxQELPDFDocument& doc) {
  auto page = std::make_unique<TxQELPDFPage>();
  page->FooterText = doc.FooterText;
  return page;
}

// Lines of the 14 point headline lie 16 apart, so that no line's
// descenders reach into the next one.
constexpr int kHeadlineStep = 16;

// The headline in 14 point: its first two given lines, or the one broken in
// two where BreakLine breaks it; a line still too wide wraps further, so
// the headline grows rather than losing text. Answers the lines written.
int DrawHeadline(TxQELPDFDocument& doc, TxQELPDFPage& page, PdfWriter& w) {
  std::vector<std::u32string> lines;
  auto [p1, l1] = FindBreak(doc.Headline, 0);
  w.StandardFontChange(doc.HeadlineFontStyle, 14);
  if (p1 != std::u32string::npos) {
    auto [p2, l2] = FindBreak(doc.Headline, p1 + l1);
    (void)l2;
    const std::size_t start = p1 + l1;
    lines = {doc.Headline.substr(0, p1), doc.Headline.substr(start, p2 == std::u32string::npos ? p2 : p2 - start)};
  } else {
    std::u32string first, rest;
    if (BreakLineAtWord(w, doc.Headline, kTextWidth, first, rest) ||
        BreakLine(w, kOverflowWrap, doc.Headline, kTextWidth, first, rest))
      lines = {first, rest};
    else
      lines = {doc.Headline};
  }
  lines = FitText(w, doc.HeadlineFontStyle, 14, lines, kTextWidth, kTextWidth).Lines;
  for (std::size_t i = 0; i < lines.size(); ++i)
    Write(w, kLeft, 57 + kHeadlineStep * static_cast<int>(i), lines[i], kTextWidth, kAlignLeft);
  const int count = static_cast<int>(lines.size());
  page.CurrentY = std::max(page.CurrentY, 57 + kHeadlineStep * count + 2);
  return count;
}

// The subheadline starts below the headline's last line (73 under one
// line, 89 under two).
void DrawSubheadline(TxQELPDFDocument& doc, TxQELPDFPage& page, PdfWriter& w, int headlineLines) {
  if (doc.Subheadline.empty()) return;
  w.StandardFontChange(doc.SubheadlineFontStyle, 8);
  int y = 57 + kHeadlineStep * headlineLines;
  if (FindBreak(doc.Subheadline, 0).first == std::u32string::npos) {
    Write(w, kLeft, y, doc.Subheadline, kTextWidth, kAlignLeft);
    page.CurrentY = std::max(page.CurrentY, y + 11);
    return;
  }
  std::size_t from = 0;
  while (from <= doc.Subheadline.size()) {
    auto [pos, len] = FindBreak(doc.Subheadline, from);
    std::u32string part = doc.Subheadline.substr(from, pos == std::u32string::npos ? pos : pos - from);
    if (part.empty()) break;
    WriteLineWithSymbols(w, doc.SubheadlineFontStyle, 8, kLeft, y, kTextWidth, part, kAlignLeft);
    page.CurrentY = std::max(page.CurrentY, y + 11);
    y += 8;
    if (pos == std::u32string::npos) break;
    from = pos + len;
  }
}

long long HeadHeight(const TxQELPDFTable& t) {
  long long head = 0;
  for (auto& r : t.HeadRows) head += r->Height + static_cast<long long>(t.CellSpacingY);
  return head;
}

// Height of a text cell holding lines, as measuring gives it.
int TextCellHeight(const TxQELPDFTableCell& c, std::size_t lines) {
  const long long text = lines < 2 ? c.FontSize + 1LL : static_cast<long long>(lines) * (c.FontSize + 2LL);
  return static_cast<int>(std::clamp<long long>(text + c.PaddingTop + c.PaddingBottom, c.HeightAttr, INT32_MAX / 4));
}

// Height of a table from its measured rows, as measuring gives it.
long long TableHeight(const TxQELPDFTable& t) {
  long long h = t.Nested ? 2 : 11;
  for (auto& r : t.HeadRows) h += r->Height;
  for (auto& r : t.Rows) h += r->Height + static_cast<long long>(t.CellSpacingY);
  return h;
}

// Height of a cell's pictures, tables, lists and links with its paddings.
long long ContentHeight(const TxQELPDFTableCell& c) {
  long long content = 0;
  for (auto& p : c.Pictures) content = std::max<long long>(content, p->Height);
  for (auto& n : c.Tables) content = std::max<long long>(content, TableHeight(*n));
  for (auto& l : c.Lists) content = std::max<long long>(content, l->Height);
  for (auto& k : c.WebLinks) content = std::max<long long>(content, k->Height);
  return content + c.PaddingTop + c.PaddingBottom;
}

// Lines of a text cell that fit into room.
std::size_t LinesThatFit(const TxQELPDFTableCell& c, long long room) {
  if (TextCellHeight(c, c.Lines.size()) <= room) return c.Lines.size();
  // A font size a document gave below 0 still steps down a line.
  const long long step = std::max(1LL, c.FontSize + 2LL);
  const long long fit = std::max(0LL, (room - c.PaddingTop - c.PaddingBottom) / step);
  return static_cast<std::size_t>(std::min<long long>(fit, static_cast<long long>(c.Lines.size())));
}

bool OnlyOneTable(const TxQELPDFTableCell& c) {
  return c.Tables.size() == 1 && c.Pictures.empty() && c.Lists.empty() && c.WebLinks.empty();
}

bool RowKeepsSomething(const TxQELPDFTableRow& row, long long room);

// Whether a part of the cell fits into room: a line, or its content whole,
// or a part of its one table's first row.
bool CellKeepsSomething(const TxQELPDFTableCell& c, long long room) {
  if (!c.HasContent()) return LinesThatFit(c, room) > 0;
  if (ContentHeight(c) <= room) return true;
  if (!OnlyOneTable(c)) return false;
  const TxQELPDFTable& n = *c.Tables.front();
  if (n.Rows.empty()) return false;
  long long used = TableHeight(n) + c.PaddingTop + c.PaddingBottom + n.CellSpacingY;
  for (auto& r : n.Rows) used -= r->Height + static_cast<long long>(n.CellSpacingY);
  return RowKeepsSomething(*n.Rows.front(), room - used);
}

// Whether splitting the row at room keeps a part of it: no picture or list
// is too tall, and some cell keeps something.
bool RowKeepsSomething(const TxQELPDFTableRow& row, long long room) {
  bool some = false;
  for (auto& c : row.Cells) {
    // A height given to the cell, or a picture or list, cannot be cut.
    if (c->HeightAttr > room || (c->HasContent() && !OnlyOneTable(*c) && ContentHeight(*c) > room)) return false;
    some = some || CellKeepsSomething(*c, room);
  }
  return some;
}

bool SplitRow(TxQELPDFTable& t, std::size_t index, long long room);

// Takes the rows of a nested table that fit into room, a row too tall
// splitting where it must; the rows left over go into a second table of the
// same kind, which repeats the head rows. Null when all rows fit.
std::unique_ptr<TxQELPDFTable> SplitNestedTable(TxQELPDFTable& n, long long room) {
  long long used = TableHeight(n);
  for (auto& r : n.Rows) used -= r->Height + static_cast<long long>(n.CellSpacingY);
  std::size_t taken = 0;
  while (taken < n.Rows.size() && used + n.Rows[taken]->Height + n.CellSpacingY <= room)
    used += n.Rows[taken++]->Height + static_cast<long long>(n.CellSpacingY);
  if (taken < n.Rows.size() && SplitRow(n, taken, room - used - n.CellSpacingY)) ++taken;
  if (taken == n.Rows.size()) return nullptr;
  auto rest = std::make_unique<TxQELPDFTable>();
  rest->WidthAttr = n.WidthAttr, rest->Width = n.Width, rest->Border = n.Border, rest->BorderWidth = n.BorderWidth;
  rest->CellSpacingX = n.CellSpacingX, rest->CellSpacingY = n.CellSpacingY, rest->FontSize = n.FontSize;
  rest->FontStyle = n.FontStyle, rest->ColumnWidths = n.ColumnWidths, rest->Nested = true, rest->Depth = n.Depth;
  rest->HeadRows = n.HeadRows;
  rest->Rows.assign(n.Rows.begin() + static_cast<std::ptrdiff_t>(taken), n.Rows.end());
  n.Rows.resize(taken);
  if (!n.Rows.empty())
    for (auto& c : n.Rows.back()->Cells)
      if (c->Border || c->BorderLeft || c->BorderRight) c->BorderBottom = true;
  return rest;
}

// A cell with the same look as c and nothing in it.
void CopyLook(const TxQELPDFTableCell& c, TxQELPDFTableCell& next) {
  next.WidthAttr = c.WidthAttr, next.Width = c.Width, next.HeightAttr = 0;
  next.LeftWidth = c.LeftWidth, next.RightWidth = c.RightWidth, next.BottomWidth = c.BottomWidth;
  next.TopWidth = c.TopWidth, next.Border = c.Border, next.BorderBottom = c.BorderBottom;
  next.BorderLeft = c.BorderLeft, next.BorderRight = c.BorderRight, next.OutlineWidth = c.OutlineWidth;
  next.FontSize = c.FontSize, next.FontStyle = c.FontStyle, next.FontFamily = c.FontFamily;
  next.PaddingLeft = c.PaddingLeft, next.PaddingRight = c.PaddingRight;
  next.PaddingTop = c.PaddingTop, next.PaddingBottom = c.PaddingBottom;
  next.Align = c.Align, next.Overflow = c.Overflow, next.BackgroundColour = c.BackgroundColour;
  next.FontColour = c.FontColour;
}

// A row taller than a page's room is not lost over the page's foot: its
// text cells keep the lines that fit into room, a cell's table the rows
// that fit, and a row after it, of the same cells, carries the rest. False
// when nothing fits or a picture or list would have to be cut.
bool SplitRow(TxQELPDFTable& t, std::size_t index, long long room) {
  TxQELPDFTableRow& row = *t.Rows[index];
  if (!RowKeepsSomething(row, room)) return false;
  auto rest = std::make_shared<TxQELPDFTableRow>(false);
  rest->Border = row.Border, rest->BorderWidth = row.BorderWidth, rest->FontSize = row.FontSize;
  rest->FontStyle = row.FontStyle, rest->Depth = row.Depth, rest->WidthAttr = row.WidthAttr;
  rest->HeightAttr = 0;
  for (auto& c : row.Cells) {
    TxQELPDFTableCell& next = rest->AddCell();
    CopyLook(*c, next);
    // The first part keeps its lower side only where the row ends.
    c->BorderBottom = false;
    if (c->HasContent()) {
      if (ContentHeight(*c) > room) {
        const long long inner = room - c->PaddingTop - c->PaddingBottom;
        if (auto moved = SplitNestedTable(*c->Tables.front(), inner)) {
          if (c->Tables.front()->Rows.empty()) std::swap(moved, c->Tables.front());
          next.Tables.push_back(std::move(moved));
        }
      }
      c->Height = static_cast<int>(std::min<long long>(ContentHeight(*c), INT32_MAX / 4));
      next.Height = static_cast<int>(std::min<long long>(ContentHeight(next), INT32_MAX / 4));
      continue;
    }
    const std::size_t keep = LinesThatFit(*c, room);
    if (keep < c->Lines.size()) {
      next.Lines.assign(std::make_move_iterator(c->Lines.begin() + static_cast<std::ptrdiff_t>(keep)),
                        std::make_move_iterator(c->Lines.end()));
      c->Lines.resize(keep);
    }
    if (c->Lines.empty()) c->Lines.emplace_back();
    if (next.Lines.empty()) next.Lines.emplace_back();
    c->Height = TextCellHeight(*c, c->Lines.size());
    next.Height = TextCellHeight(next, next.Lines.size());
  }
  row.HeightAttr = 0;
  row.Height = 0;
  for (auto& c : row.Cells) row.Height = std::max(row.Height, c->Height);
  for (auto& c : rest->Cells) rest->Height = std::max(rest->Height, c->Height);
  row.SetCellHeights();
  rest->SetCellHeights();
  t.Rows.insert(t.Rows.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(rest));
  return true;
}

// Whether a row is too tall for any later piece, so that it is split
// wherever it stands.
bool TallerThanAPage(const TxQELPDFTable& t, const TxQELPDFTableRow& row) {
  return HeadHeight(t) + row.Height + static_cast<long long>(t.CellSpacingY) > kLaterPieceSpace;
}

// Whether the first piece of a split at the table's posy could take a row
// (or, of a row too tall for any page, the reserve's worth of its lines).
bool FirstPieceTakesARow(const TxQELPDFTable& t) {
  const long long room = kFirstPieceSpace - static_cast<long long>(t.PosY) - HeadHeight(t);
  if (t.Rows.empty()) return room >= 0;
  const TxQELPDFTableRow& row = *t.Rows.front();
  if (TallerThanAPage(t, row)) return room >= kPageBreakReserve;
  return row.Height + static_cast<long long>(t.CellSpacingY) <= room;
}

int AlignedX(int cellX, int cellWidth, int objectWidth, const TxQELPDFTableCell& c) {
  switch (c.Align) {
    case kAlignRight: return cellX + cellWidth - objectWidth - c.PaddingRight;
    case kAlignCenter: return cellX + Halve(static_cast<long long>(cellWidth) - objectWidth);
    default: return cellX + c.PaddingLeft;
  }
}

void PlaceContent(TxQELPDFTableCell& c) {
  for (auto& p : c.Pictures) {
    p->ResolveSize();
    p->X = AlignedX(c.X, c.WidthAttr, p->Width, c);
    p->Y = c.Y + c.PaddingTop + 1;
    p->CaptionX = p->X;
    p->CaptionY = p->Y + Halve(p->Height);
  }
  for (auto& t : c.Tables) {
    t->PosX = AlignedX(c.X, c.WidthAttr, t->WidthAttr, c);
    t->PosY = c.Y + c.PaddingTop;
    ArrangeTable(*t);
  }
  for (auto& l : c.Lists) {
    l->X = AlignedX(c.X, c.WidthAttr, l->WidthAttr, c);
    l->Y = c.Y + c.PaddingTop;
    l->Inner->PosX = l->X;
    l->Inner->PosY = l->Y;
    ArrangeTable(*l->Inner);
  }
  for (auto& k : c.WebLinks) {
    k->X = AlignedX(c.X, c.WidthAttr, k->Width, c);
    k->Y = c.Y + c.PaddingTop;
  }
}

void DrawSides(const TxQELPDFTableCell& c, PdfWriter& w) {
  double x = c.X, y = c.Y, wd = c.Width, h = c.Height;
  if (c.BorderTop) w.StandardLine(0, x, y, x + wd, y, c.TopWidth);
  if (c.BorderLeft) w.StandardLine(0, x, y, x, y + h, c.LeftWidth);
  if (c.BorderRight) w.StandardLine(0, x + wd, y, x + wd, y + h, c.RightWidth);
  if (c.BorderBottom) w.StandardLine(0, x, y + h, x + wd, y + h, c.BottomWidth);
}

void DrawBodyCell(TxQELPDFTableCell& c, PdfWriter& w) {
  w.StandardFontChange(c.FontStyle, c.FontSize);
  w.SetColors(c.FontColour);
  if (c.Border) {
    w.StandardRectangle(0, c.BackgroundColour, c.X, c.Y, c.Width, c.Height, c.OutlineWidth, 5);
  } else {
    if (c.BackgroundColour != 0xFFFFFF)
      w.StandardRectangle(c.BackgroundColour, c.BackgroundColour, c.X, c.Y, c.Width, c.Height, 0, 5);
    DrawSides(c, w);
  }
  for (std::size_t i = 0; i < c.Lines.size(); ++i)
    WriteLineWithSymbols(w, c.FontStyle, c.FontSize, c.X + c.PaddingLeft,
                         c.Y + c.PaddingTop + static_cast<double>(c.FontSize + 2) * static_cast<double>(i), c.WidthAttr,
                         c.Lines[i], c.Align);
  for (auto& p : c.Pictures) {
    if (p->ResolvedFile.empty() || !JFileExists(p->ResolvedFile)) continue;
    w.StandardInsertImage(p->X, p->Y, p->Width, p->Height, p->ResolvedFile);
    if (!p->Caption.empty()) {
      w.StandardFontChange(p->CaptionFontStyle, p->CaptionFontSize);
      w.StandardWriteTextFormatted(p->CaptionX, p->CaptionY, U32ToUtf8(p->Caption), p->Width, p->Height, kAlignLeft);
    }
  }
  for (auto& t : c.Tables) DrawTable(*t, w);
  for (auto& l : c.Lists) {
    l->Measure(w);
    ArrangeTable(*l->Inner);
    DrawTable(*l->Inner, w);
  }
  for (auto& k : c.WebLinks) {
    w.StandardWriteTextFormatted(k->X, k->Y, U32ToUtf8(k->Text), k->Width, k->Height, kAlignLeft);
    w.StandardInsertWebLink(k->X, k->Y, k->Width, k->Height, k->Target);
  }
  w.StandardFontChange(0, 8);
}

void DrawHeadCell(TxQELPDFTableCell& c, PdfWriter& w) {
  w.StandardFontChange(c.FontStyle, c.FontSize);
  w.SetColors(c.FontColour);
  double x = c.X, y = c.Y, wd = c.Width, h = c.Height;
  w.StandardRectangle(c.BackgroundColour, c.BackgroundColour, x, y, wd, h, 0, 5);
  if (c.Border) {
    w.StandardLine(0, x, y, x, y + h, c.LeftWidth);
    double yb = y + h - c.BottomWidth / 2;
    w.StandardLine(0, x, yb, x + wd, yb, c.BottomWidth);
    w.StandardLine(0, x + wd, y + h, x + wd, y, c.RightWidth);
  } else {
    DrawSides(c, w);
  }
  // A line step of the size alone would set a line's descenders over the
  // next one's capitals: head lines lie as far apart as body lines.
  for (std::size_t i = 0; i < c.Lines.size(); ++i) {
    double ly = y + c.PaddingTop + static_cast<double>(i) * (c.FontSize + 2);
    Write(w, x + c.PaddingLeft, ly, c.Lines[i], c.WidthAttr, c.Align);
  }
}

}  // namespace

std::string WebImage(std::string_view name) { return JMakeFileName(xQELGetApplicationsWWW_Data_ImagesDir(), name); }

char32_t SymbolIndex(const std::u32string& text) {
  for (char32_t c : {kDegree, kWhiteStar, kBlackStar})
    if (text.find(c) != std::u32string::npos) return c;
  return 0;
}

void WriteLineWithSymbols(PdfWriter& w, int style, int size, double x, double y, double width,
                          const std::u32string& text, int align) {
  char32_t symbol = SymbolIndex(text);
  if (symbol == 0) {
    Write(w, x, y, text, width, kAlignLeft);
    return;
  }
  std::size_t from = 0;
  std::size_t at = text.find(symbol);
  std::u32string part = text.substr(0, at);
  Write(w, x, y, part, width, align);
  x += TextWidth(w, part);
  while (at != std::u32string::npos) {
    if (symbol == kDegree) {
      std::u32string degree(1, kDegree);
      if (w.IsFontAvailable("Arial")) {
        std::string previous = w.CurrentFamily();
        w.StandardFontChange(style, size, "Arial");
        Write(w, x, y, degree, width, align);
        w.StandardFontChange(style, size, previous);
      } else {
        Write(w, x, y, degree, width, align);
      }
      x += TextWidth(w, degree);
    } else {
      w.StandardInsertMetafile(WebImage(symbol == kBlackStar ? "Icons/icon_seg_s_blue.emf" : "Icons/icon_seg_t_blue.emf"),
                               x, y + 1, 8, 8);
      x += 8;
    }
    from = at + 1;
    at = text.find(symbol, from);
    part = text.substr(from, at == std::u32string::npos ? at : at - from);
    Write(w, x, y, part, width, align);
    x += TextWidth(w, part);
  }
}

void ArrangeTable(TxQELPDFTable& t) {
  long long y = t.PosY;
  auto arrangeRows = [&](auto& rows) {
    for (auto& r : rows) {
      r->X = t.PosX;
      r->Y = static_cast<int>(std::clamp<long long>(y, INT32_MIN / 2, INT32_MAX / 2));
      long long x = t.PosX;
      for (auto& c : r->Cells) {
        c->X = static_cast<int>(std::clamp<long long>(x, INT32_MIN / 2, INT32_MAX / 2));
        c->Y = r->Y;
        if (!c->IsHead) PlaceContent(*c);
        x += c->Width + static_cast<long long>(t.CellSpacingX);
      }
      y += r->Height + static_cast<long long>(t.CellSpacingY);
    }
  };
  arrangeRows(t.HeadRows);
  arrangeRows(t.Rows);
  for (auto& f : t.Feet) {
    f.X = t.PosX;
    f.Y = static_cast<int>(std::clamp<long long>(y, INT32_MIN / 2, INT32_MAX / 2));
  }
}

void DrawTable(TxQELPDFTable& t, PdfWriter& w) {
  for (auto& r : t.HeadRows)
    for (auto& c : r->Cells) DrawHeadCell(*c, w);
  for (auto& r : t.Rows)
    for (auto& c : r->Cells) DrawBodyCell(*c, w);
  for (auto& f : t.Feet) w.StandardLine(0, f.X, f.Y, f.X + f.Length, f.Y, f.LineWidth);
}

void SplitTable(TxQELPDFDocument& doc, std::size_t index) {
  TxQELPDFTable* t = doc.Tables[index];
  const long long head = HeadHeight(*t);
  long long avail = kFirstPieceSpace - static_cast<long long>(t->PosY);
  std::size_t next = 0, insertAt = index + 1, pieces = 0;  // rows past the page limit are not split
  bool first = true;
  // At least one piece, and at least one row per piece: a row (or head) too
  // tall for a page runs over its bottom rather than being lost.
  do {
    std::size_t taken = 0;
    long long used = head;
    while (next + taken < t->Rows.size() &&
           used + t->Rows[next + taken]->Height + t->CellSpacingY <= avail) {
      used += t->Rows[next + taken]->Height + static_cast<long long>(t->CellSpacingY);
      ++taken;
    }
    // A row too tall for any page fills what is left of this piece and goes
    // on in the next.
    if (const std::size_t r = next + taken;
        r < t->Rows.size() && pieces < kMaxPages && TallerThanAPage(*t, *t->Rows[r]) &&
        SplitRow(*t, r, avail - used - static_cast<long long>(t->CellSpacingY)))
      ++taken;
    if (taken == 0 && next < t->Rows.size()) taken = 1;
    TxQELPDFTable& piece = doc.NewOwnedTable();
    piece.Border = t->Border;
    piece.BorderWidth = t->BorderWidth;
    piece.CellSpacingX = t->CellSpacingX;
    piece.CellSpacingY = t->CellSpacingY;
    piece.HeadRows = t->HeadRows;
    if (first) {
      piece.PosX = t->PosX;
      piece.PosY = t->PosY;
    }
    piece.Rows.assign(t->Rows.begin() + static_cast<std::ptrdiff_t>(next),
                      t->Rows.begin() + static_cast<std::ptrdiff_t>(next + taken));
    if (!piece.Rows.empty())
      for (auto& c : piece.Rows.back()->Cells)
        if (c->Border || c->BorderLeft || c->BorderRight) c->BorderBottom = true;
    doc.Tables.insert(doc.Tables.begin() + static_cast<std::ptrdiff_t>(insertAt++), &piece);
    ++pieces;
    next += taken;
    avail = kLaterPieceSpace;
    first = false;
  } while (next < t->Rows.size());
  doc.Tables.erase(doc.Tables.begin() + static_cast<std::ptrdiff_t>(index));
}

void NumberPages(TxQELPDFDocument& doc) {
  std::size_t n = 0;
  for (auto& page : doc.Pages) page->PageNumberText = std::to_string(++n) + " / " + std::to_string(doc.Pages.size());
}

void DrawFooter(const TxQELPDFPage& page, PdfWriter& w) {
  w.StandardFontChange(page.FooterFontStyle, page.FooterFontSize);
  w.StandardWriteText(500, 815, page.PageNumberText, -1, kAlignLeft);
  const std::string sep(1, '\x02');
  std::string text = JGetNthItemW(page.FooterText, 4, sep) + " \u2013 " + JGetNthItemW(page.FooterText, 2, sep) +
                     " \u2013 " + JGetNthItemW(page.FooterText, 5, sep);
  w.StandardWriteText(kLeft, 815, text, -1, kAlignLeft);
}

bool DrawPage(TxQELPDFPage& page, PdfWriter& w) {
  DrawFooter(page, w);
  try {
    for (TxQELPDFTable* t : page.Tables) {
      if (t->LastRowBordered()) t->AddFoot();
      t->Measure(w);
      ArrangeTable(*t);
      DrawTable(*t, w);
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool LayoutAndDraw(TxQELPDFDocument& doc, PdfWriter& w) {
  auto page = NewPage(doc);
  DrawSubheadline(doc, *page, w, DrawHeadline(doc, *page, w));
  auto closePage = [&] {
    doc.Pages.push_back(std::move(page));
    page = NewPage(doc);
  };
  try {
    for (std::size_t i = 0; i < doc.Tables.size() && doc.Pages.size() < kMaxPages; ++i) {
      TxQELPDFTable* t = doc.Tables[i];
      t->PosY = page->CurrentY;
      t->Measure(w);
      ArrangeTable(*t);
      if (static_cast<long long>(page->CurrentY) + t->Height < page->Bottom) {
        page->Tables.push_back(t);
        page->CurrentY += t->Height;
        if (page->Bottom - page->CurrentY < kPageBreakReserve && i + 1 < doc.Tables.size()) closePage();
        continue;
      }
      // Not even the first rows fit below what the page holds: the table
      // starts on a fresh page instead.
      if (!page->Tables.empty() && !FirstPieceTakesARow(*t)) {
        closePage();
        --i;
        continue;
      }
      SplitTable(doc, i);
      t = doc.Tables[i];
      t->PosY = page->CurrentY;
      t->Measure(w);
      page->CurrentY = static_cast<int>(
          std::clamp<long long>(static_cast<long long>(page->CurrentY) + t->Height, INT32_MIN / 2, INT32_MAX / 2));
      ArrangeTable(*t);
      page->Tables.push_back(t);
      if (i + 1 < doc.Tables.size()) closePage();
    }
  } catch (const std::exception&) {
    return false;
  }
  doc.Pages.push_back(std::move(page));
  NumberPages(doc);
  for (std::size_t i = 0; i < doc.Pages.size(); ++i) {
    DrawPage(*doc.Pages[i], w);
    if (i + 1 < doc.Pages.size()) w.StandardNewPage();
  }
  return true;
}

}  // namespace xqel::print
