#include "print/format/PrintModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "framework/Folders.h"
#include "framework/Text.h"
#include "framework/Unicode.h"
#include "support/TextHelpers.h"

namespace xqel::print {

std::u32string Utf8ToU32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

std::string U32ToUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) xqel::AppendUtf8(out, c);
  return out;
}

double TextWidth(PdfWriter& writer, std::u32string_view text) {
  // The PDF library measures no string past 64 KiB (it answers 0, and the
  // text would pass for fitting anywhere): a long text is measured in pieces.
  constexpr std::size_t kPiece = 8192;  // characters, at most 32 KiB in UTF-8
  double width = 0;
  for (std::size_t at = 0; at < text.size(); at += kPiece)
    width += writer.StandardTextWidth(U32ToUtf8(text.substr(at, kPiece)));
  return width;
}

int ParseFontStyle(std::string_view text) {
  std::string t = xqel::AsciiLower(text);
  if (t == "italic") return kStyleItalic;
  if (t == "bold") return kStyleBold;
  if (t == "underlined") return kStyleUnderlined;
  if (t == "striked") return kStyleStriked;
  return kStyleRegular;
}

int ParseColour(std::string_view text, int def) {
  if (text.size() < 6) return def;
  std::string_view hex = text.substr(text.size() - 6);
  int rgb = 0;
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return def;
    rgb = rgb * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return (b << 16) | (g << 8) | r;
}

namespace {

// Whether text is wider than width, measured from its start only as far as
// it takes: a long text's first line costs about the line, not the text.
bool WiderThan(PdfWriter& writer, std::u32string_view text, double width) {
  double measured = 0;
  for (std::size_t at = 0, piece = 256; at < text.size(); at += piece, piece *= 2) {
    measured += TextWidth(writer, text.substr(at, piece));
    if (measured > width) return true;
  }
  return false;
}

// The smallest count k >= from whose first k characters of text are wider
// than width, searched up to limit (limit when none is). Prefix widths grow
// with the count, so a binary search finds it; its upper end is found by
// doubling, so a line taken from a long text costs about its own length.
std::size_t FirstWiderCount(PdfWriter& writer, std::u32string_view text, std::size_t from, std::size_t limit,
                            double width) {
  std::size_t lo = from, hi = std::min(limit, std::max<std::size_t>(from, 64));
  while (hi < limit && TextWidth(writer, text.substr(0, hi)) <= width) {
    lo = hi + 1;
    hi = std::min(limit, hi * 2);
  }
  if (hi == limit && TextWidth(writer, text.substr(0, hi)) <= width) return limit;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (TextWidth(writer, text.substr(0, mid)) > width)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

bool IsSeparator(char32_t c) { return c == U',' || c == U' ' || c == U'-' || c == U'.' || c == U'+'; }

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool IsUnitCharacter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'/' || c == U'%' || c == U'\u00B0' ||
         c == U'\u00B5' || c == U'\u00B2' || c == U'\u00B3';
}

// Whether a break after the separator at index i would tear a number apart
// ("5.5", "1.234,50", the sign of "-20") or part a number from its unit
// ("5 mm", "6 bar"): such breaks are taken only when the line has no other.
bool JoinsNumber(const std::u32string& text, std::size_t i) {
  const char32_t c = text[i];
  const bool digitBefore = i > 0 && IsDigit(text[i - 1]);
  const bool digitAfter = i + 1 < text.size() && IsDigit(text[i + 1]);
  if ((c == U'.' || c == U',') && digitBefore && digitAfter) return true;
  if ((c == U'-' || c == U'+') && digitAfter && (i == 0 || text[i - 1] == U' ')) return true;
  if (c == U' ' && digitBefore) {
    std::size_t end = i + 1;
    while (end < text.size() && end - i <= 6 && !IsSeparator(text[end])) ++end;
    const std::size_t length = end - (i + 1);
    if (length == 0 || length > 5) return false;
    for (std::size_t k = i + 1; k < end; ++k)
      if (!IsUnitCharacter(text[k])) return false;
    return true;
  }
  return false;
}

int RoundHalfEven(double v) {
  double r = std::nearbyint(v);
  if (r > 1e9) return 1000000000;
  if (r < -1e9) return -1000000000;
  return static_cast<int>(r);
}

}  // namespace

namespace {

// BreakLine's search; without tearing, a line whose first word does not fit
// is left whole (false) instead of being cut inside that word.
bool BreakLineAt(PdfWriter& writer, int mode, const std::u32string& text, int width, bool tear, std::u32string& first,
                 std::u32string& rest) {
  if (mode != kOverflowEllipsis && mode != kOverflowWrap) return false;
  const long long len = static_cast<long long>(text.size());
  const bool wider = WiderThan(writer, text, width);
  long long k;
  if (wider) {
    k = static_cast<long long>(FirstWiderCount(writer, text, 0, text.size(), width));
  } else {
    // The text fits: how far would it reach, followed by letters "w"?
    std::size_t from = len > 0 ? static_cast<std::size_t>(len - 1) : 0;
    std::size_t limit = std::max<std::size_t>(from, kMaxBreakExtension);
    std::u32string extended = text;
    if (extended.size() < limit) extended.append(limit - extended.size(), U'w');
    k = static_cast<long long>(FirstWiderCount(writer, extended, from, limit, width));
  }
  // A letter keeps its combining marks: no cut between them.
  auto whole = [&](long long at) {
    while (at > 0 && at < len && text[static_cast<std::size_t>(at)] >= 0x300 &&
           xqel::unicode::IsCombiningMark(text[static_cast<std::size_t>(at)]))
      --at;
    return at;
  };
  if (mode == kOverflowEllipsis) {
    if (!wider) return false;
    first = text.substr(0, static_cast<std::size_t>(whole(std::max(0LL, k - 3)))) + U"...";
    rest.clear();
    return true;
  }
  const long long cut = k - 3;
  if (cut < 0 || cut > len) return false;
  // The last separator before the cut; one that joins a number to its unit
  // only when there is none, and one inside a number only when that is all.
  long long count = 0, beforeUnit = 0, inNumber = 0;
  for (long long p = cut; p > 0 && count == 0; --p) {
    const auto at = static_cast<std::size_t>(p - 1);
    if (!IsSeparator(text[at])) continue;
    if (!JoinsNumber(text, at))
      count = p;
    else if (text[at] == U' ')
      beforeUnit = beforeUnit > 0 ? beforeUnit : p;
    else
      inNumber = inNumber > 0 ? inNumber : p;
  }
  // Rather than tear a word apart, take a separator among the two characters
  // after the cut: the line up to it still fits.
  const long long fits = std::min(k - 1, len);
  for (long long p = fits; p > cut && count == 0; --p) {
    const auto at = static_cast<std::size_t>(p - 1);
    if (IsSeparator(text[at]) && !JoinsNumber(text, at)) count = p;
  }
  if (count == 0) count = beforeUnit;
  if (count == 0 && tear) count = whole(inNumber > 0 ? inNumber : cut);
  // Nothing before the cut: the line stays as it is rather than leaving an
  // empty line in front of it again and again.
  if (count == 0) return false;
  first = text.substr(0, static_cast<std::size_t>(count));
  // After a comma or a point the next line does not begin with the blank that
  // followed it.
  const bool blankFollows = count < len && text[static_cast<std::size_t>(count)] == U' ' &&
                            text[static_cast<std::size_t>(count - 1)] != U' ';
  rest = text.substr(static_cast<std::size_t>(count + (blankFollows ? 1 : 0)));
  return true;
}

}  // namespace

bool BreakLine(PdfWriter& writer, int mode, const std::u32string& text, int width, std::u32string& first,
               std::u32string& rest) {
  return BreakLineAt(writer, mode, text, width, true, first, rest);
}

bool BreakLineAtWord(PdfWriter& writer, const std::u32string& text, int width, std::u32string& first,
                     std::u32string& rest) {
  return BreakLineAt(writer, kOverflowWrap, text, width, false, first, rest);
}

FittedText FitText(PdfWriter& writer, int style, int size, const std::vector<std::u32string>& lines, int room,
                   int breakAbove, std::size_t lastLine) {
  writer.StandardFontChange(style, size);
  FittedText out{size, {}};
  out.Lines.reserve(lines.size());
  for (const std::u32string& whole : lines) {
    for (std::size_t at = 0;;) {
      const std::u32string_view line = std::u32string_view(whole).substr(at);
      if (out.Lines.size() > lastLine || !WiderThan(writer, line, breakAbove)) {
        out.Lines.emplace_back(line);
        break;
      }
      // The break lies before the first character past the room (a unit
      // after a number looked at too): the breaking sees only so much of a
      // long line, and the rest is taken on from where it ends.
      const std::size_t wider = FirstWiderCount(writer, line, 0, line.size(), room);
      const std::u32string window(line.substr(0, std::min(line.size(), wider + 8)));
      std::u32string first, rest;
      // Lines break after blanks and punctuation; only a word wider than the
      // room is broken inside, so the text keeps its size and every character.
      bool broken = BreakLineAtWord(writer, window, room, first, rest);
      if (!broken && WiderThan(writer, window, room)) broken = BreakLine(writer, kOverflowWrap, window, room, first, rest);
      if (!broken) {
        out.Lines.emplace_back(line);
        break;
      }
      at += window.size() - rest.size();
      out.Lines.push_back(std::move(first));
      if (at >= whole.size()) break;
    }
  }
  return out;
}

}  // namespace xqel::print

using namespace xqel::print;

// ---- cells -----------------------------------------------------------------

TxQELPDFTableCell::TxQELPDFTableCell(bool head)
    : IsHead(head),
      HeightAttr(head ? 13 : 11),
      Height(head ? 13 : 11),
      BottomWidth(head ? 2.8 : 0.5),
      TopWidth(head ? 0.0 : 0.5) {
  if (head) FontStyle = kStyleBoldDefault;
}
TxQELPDFTableCell::~TxQELPDFTableCell() = default;

TxQELPDFImage& TxQELPDFTableCell::AddImage() { return *Pictures.emplace_back(std::make_unique<TxQELPDFImage>()); }
TxQELPDFList& TxQELPDFTableCell::AddList() {
  auto& list = *Lists.emplace_back(std::make_unique<TxQELPDFList>());
  list.Inner->Depth = Depth + 1;
  return list;
}
TxQELPDFWebLink& TxQELPDFTableCell::AddWebLink() {
  return *WebLinks.emplace_back(std::make_unique<TxQELPDFWebLink>());
}
TxQELPDFTable& TxQELPDFTableCell::AddTable() {
  auto& t = *Tables.emplace_back(std::make_unique<TxQELPDFTable>());
  t.Nested = true;
  t.Depth = Depth + 1;
  return t;
}

std::vector<std::u32string> xqel::print::SplitLines(const std::u32string& text) {
  std::vector<std::u32string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') {
      lines.emplace_back();
      ++i;
    } else if (text[i] == U'\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(text[i]);
    }
  }
  return lines;
}

void TxQELPDFTableCell::Measure(PdfWriter& writer) {
  int h = 0, w = 0;
  for (auto& l : WebLinks) h = std::max(h, l->Height), w = std::max(w, l->Width);
  for (auto& p : Pictures) h = std::max(h, p->Height), w = std::max(w, p->Width);
  for (auto& t : Tables) {
    t->Measure(writer);
    h = std::max(h, t->Height), w = std::max(w, t->Width);
  }
  for (auto& l : Lists) {
    l->Measure(writer);
    h = std::max(h, l->Height), w = std::max(w, l->Width);
  }
  if (!HasContent()) {
    if (!Lines.empty()) return;  // broken on an earlier pass: sizes stay
    const int room = WidthAttr - PaddingLeft - PaddingRight;
    if (Overflow == kOverflowWrap) {
      // Every line is broken (up to the hostile-document bound): the row
      // grows and the page layout carries it on over pages, so no end of a
      // long text is cut.
      FittedText fitted = FitText(writer, FontStyle, FontSize, SplitLines(Text), room, WidthAttr, kMaxCellLines);
      Lines = std::move(fitted.Lines);
    } else {
      writer.StandardFontChange(FontStyle, FontSize);
      Lines = SplitLines(Text);
      for (std::size_t i = 0; i < Lines.size() && i <= static_cast<std::size_t>(kMaxLineIndex); ++i) {
        if (!WiderThan(writer, Lines[i], WidthAttr)) continue;
        std::u32string first, rest;
        if (!BreakLine(writer, Overflow, Lines[i], room, first, rest)) continue;
        if (rest.empty()) {
          Lines[i] = std::move(first);
        } else {
          Lines[i] = std::move(rest);
          Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(i), std::move(first));
        }
      }
    }
    double widest = 0;
    for (auto& l : Lines) widest = std::max(widest, TextWidth(writer, l));
    w = RoundHalfEven(widest);
    long long lh = Lines.size() < 2 ? FontSize + 1LL : static_cast<long long>(Lines.size()) * (FontSize + 2LL);
    h = static_cast<int>(std::clamp<long long>(lh, -kMaxLength * 100, kMaxLength * 100));
    writer.StandardFontChange(0, 8);
  }
  Height = std::max(h + PaddingTop + PaddingBottom, HeightAttr);
  Width = std::max(w + PaddingLeft + PaddingRight, WidthAttr);
}

// ---- rows ------------------------------------------------------------------

TxQELPDFTableCell& TxQELPDFTableRow::AddCell() {
  auto& c = *Cells.emplace_back(std::make_unique<TxQELPDFTableCell>(IsHead));
  c.Border = Border;
  c.OutlineWidth = BorderWidth;
  c.FontSize = FontSize;
  if (!IsHead) c.FontStyle = FontStyle;
  c.Depth = Depth;
  return c;
}

void TxQELPDFTableRow::Measure(PdfWriter& writer) {
  int h = 0;
  long long w = 0;
  for (auto& c : Cells) {
    c->Measure(writer);
    h = std::max(h, c->Height);
    w += c->Width;
  }
  Height = std::max(h, HeightAttr);
  Width = static_cast<int>(std::max<long long>(std::min<long long>(w, INT32_MAX), WidthAttr));
}

void TxQELPDFTableRow::SetCellHeights() {
  for (auto& c : Cells) c->Height = Height;
}

// ---- tables ----------------------------------------------------------------

TxQELPDFTableRow& TxQELPDFTable::AddRow() {
  auto& r = *Rows.emplace_back(std::make_shared<TxQELPDFTableRow>(false));
  r.Border = Border, r.BorderWidth = BorderWidth, r.FontSize = FontSize, r.FontStyle = FontStyle, r.Depth = Depth;
  return r;
}

TxQELPDFTableRow& TxQELPDFTable::AddHeadRow() {
  auto& r = *HeadRows.emplace_back(std::make_shared<TxQELPDFTableRow>(true));
  r.Border = Border, r.BorderWidth = BorderWidth, r.FontSize = FontSize, r.FontStyle = FontStyle, r.Depth = Depth;
  return r;
}

void TxQELPDFTable::Measure(PdfWriter& writer) {
  std::size_t columns = 0;
  for (auto& r : HeadRows) columns = std::max(columns, r->Cells.size());
  for (auto& r : Rows) columns = std::max(columns, r->Cells.size());
  // Short body rows are filled up first, so the new cells take the column
  // widths and the row's height like the others.
  for (auto& r : Rows)
    while (r->Cells.size() < columns) r->AddCell();
  if (!ColumnWidths.empty()) {
    std::vector<std::optional<int>> widths;
    for (auto& text : ColumnWidths) {
      if (text.empty()) {
        widths.emplace_back();  // a col without width keeps its cells' widths
        continue;
      }
      auto v = xqel::StrToInt(text);
      if (!v || *v < INT32_MIN || *v > INT32_MAX) throw PrintLayoutError("column width is no integer: " + text);
      widths.emplace_back(static_cast<int>(std::clamp<long long>(*v, -kMaxLength, kMaxLength)));
    }
    auto apply = [&](auto& rows) {
      for (auto& r : rows)
        for (std::size_t n = 0; n < r->Cells.size() && n < widths.size(); ++n)
          if (widths[n]) r->Cells[n]->WidthAttr = *widths[n];
    };
    apply(Rows);
    apply(HeadRows);
  }
  long long h = Nested ? 2 : 11;
  for (auto& r : HeadRows) {
    r->Measure(writer);
    r->SetCellHeights();
    h += r->Height;
  }
  for (auto& r : Rows) {
    r->Measure(writer);
    r->SetCellHeights();
    h += r->Height + static_cast<long long>(CellSpacingY);
  }
  Height = static_cast<int>(std::clamp<long long>(h, INT32_MIN / 2, INT32_MAX / 2));

  long long total = 0;
  for (std::size_t n = 0; n < columns; ++n) {
    int w = 0;
    bool any = false;
    auto widest = [&](auto& rows) {
      for (auto& r : rows)
        if (n < r->Cells.size()) w = any ? std::max(w, r->Cells[n]->Width) : r->Cells[n]->Width, any = true;
    };
    widest(Rows);
    widest(HeadRows);
    auto assign = [&](auto& rows) {
      for (auto& r : rows)
        if (n < r->Cells.size()) r->Cells[n]->Width = std::max(w, r->Cells[n]->WidthAttr);
    };
    assign(Rows);
    assign(HeadRows);
    total += w;
    if (n + 1 < columns) total += CellSpacingX;
  }
  Width = static_cast<int>(std::clamp<long long>(std::max<long long>(total, WidthAttr), INT32_MIN / 2, INT32_MAX / 2));
  for (auto& f : Feet) f.Length = Width;
}

bool TxQELPDFTable::LastRowBordered() const {
  if (Rows.empty()) return false;
  for (auto& c : Rows.back()->Cells)
    if (!c->Border && !c->BorderBottom) return false;
  return true;
}

// ---- lists -----------------------------------------------------------------

TxQELPDFList::TxQELPDFList() : Inner(std::make_unique<TxQELPDFTable>()) {
  Inner->Nested = true;
  Inner->WidthAttr = 0;
}

void TxQELPDFList::AddItem(const std::u32string& text) {
  auto& row = Inner->AddRow();
  auto& dot = row.AddCell();
  dot.WidthAttr = 10;
  dot.PaddingTop = 3;
  auto& picture = dot.AddImage();
  picture.File = Utf8ToU32("dot.png");
  picture.ResolvedFile = JMakeFileName(xQELGetApplicationsWWW_Data_ImagesDir(), "dot.png");
  if (!JFileExists(picture.ResolvedFile)) picture.ResolvedFile.clear();
  picture.Width = 6;
  picture.Height = 6;
  auto& item = row.AddCell();
  item.Text = text;
  item.WidthAttr = WidthAttr - 6 - 4;
  item.FontSize = ItemFontSize;
  item.FontStyle = ItemFontStyle;
  item.FontFamily = ItemFontFamily;
  item.Overflow = ItemOverflow;
}

void TxQELPDFList::Measure(PdfWriter& writer) {
  Inner->Measure(writer);
  Height = Inner->Height;
  Width = Inner->Width;
}

// ---- document --------------------------------------------------------------

TxQELPDFDocument::TxQELPDFDocument() = default;
TxQELPDFDocument::~TxQELPDFDocument() = default;

TxQELPDFTable& TxQELPDFDocument::NewOwnedTable() { return *OwnedTables.emplace_back(std::make_unique<TxQELPDFTable>()); }

TxQELPDFTable& TxQELPDFDocument::AddTable() {
  auto& t = NewOwnedTable();
  Tables.push_back(&t);
  return t;
}
