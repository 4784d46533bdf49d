#include "print/pdf/HaruWriter.h"

#include <hpdf.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <vector>

#include "catalog/blobs/ImageSize.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "framework/WholeFile.h"
#include "print/format/PrintModel.h"

namespace xqel::print {

std::string PrintFontFile(bool bold, bool italic) {
  static const char* const kFolders[] = {"/usr/share/fonts/truetype/liberation/LiberationSans",
                                         "/usr/share/fonts/truetype/dejavu/DejaVuSans"};
  for (int i = 0; i < 2; ++i) {
    std::string base = kFolders[i];
    std::string suffix = bold ? "-Bold" : italic ? (i == 0 ? "-Italic" : "-Oblique") : (i == 0 ? "-Regular" : "");
    std::string file = base + suffix + ".ttf";
    if (JFileExists(file)) return file;
  }
  return {};
}

namespace {

void OnHaruError(HPDF_STATUS, HPDF_STATUS, void*) {}  // every call's status is checked where it matters

constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.89;
constexpr int kMaxFontSize = 300;

void Rgb(int colour, HPDF_REAL& r, HPDF_REAL& g, HPDF_REAL& b) {
  r = static_cast<HPDF_REAL>(colour & 0xFF) / 255.0f;
  g = static_cast<HPDF_REAL>((colour >> 8) & 0xFF) / 255.0f;
  b = static_cast<HPDF_REAL>((colour >> 16) & 0xFF) / 255.0f;
}

bool Finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v) || std::fabs(v) > 1e6) return false;
  return true;
}

enum class PictureKind { None, Png, Jpeg };

PictureKind KindOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (in.gcount() >= 8 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G') return PictureKind::Png;
  if (in.gcount() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureKind::Jpeg;
  return PictureKind::None;
}

}  // namespace

struct HaruWriter::Impl {
  HPDF_Doc pdf = nullptr;
  HPDF_Page page = nullptr;
  int pages = 0;
  std::vector<HPDF_Page> all;
  bool inHeader = false;
  int style = 0;
  int size = 8;
  std::string family;
  int textColour = 0;
  std::map<std::string, HPDF_Font> fonts;     // by font file
  std::map<std::string, HPDF_Image> images;   // by picture file; null when it could not be loaded
  // Every character drawn: the text codes in the file are the characters
  // themselves, so a reader maps back exactly these.
  std::bitset<0x10000> drawn;

  void NoteDrawn(std::string_view text) {
    for (char32_t c : Utf8ToU32(text))
      if (c >= 0x20 && c <= 0xFFFF && (c < 0xD800 || c > 0xDFFF)) drawn.set(c);
  }

  // The number of leading characters of text whose width is at most width
  // (text in bytes, cut at a character's start).
  std::size_t FittingPrefix(std::string_view text, double width) {
    std::size_t lo = 0, hi = 0;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    hi = starts.size() - 1;
    // Prefix widths grow with their length: the longest that fits by halving.
    while (lo < hi) {
      std::size_t mid = (lo + hi + 1) / 2;
      if (Width(text.substr(0, starts[mid])) <= width)
        lo = mid;
      else
        hi = mid - 1;
    }
    return starts[lo];
  }

  void WriteToUnicode();

  HPDF_Font Font() {
    bool bold = style == kStyleBold || style == kStyleBoldDefault;
    bool italic = style == kStyleItalic;
    std::string file = PrintFontFile(bold, italic);
    if (file.empty()) return nullptr;
    auto it = fonts.find(file);
    if (it != fonts.end()) return it->second;
    HPDF_Font font = nullptr;
    if (const char* name = HPDF_LoadTTFontFromFile(pdf, file.c_str(), HPDF_TRUE))
      font = HPDF_GetFont(pdf, name, "UTF-8");
    HPDF_ResetError(pdf);
    fonts[file] = font;
    return font;
  }

  double Width(std::string_view text) {
    HPDF_Font font = Font();
    if (!font || text.empty()) return 0;
    std::string t(text);
    HPDF_TextWidth tw = HPDF_Font_TextWidth(font, reinterpret_cast<const HPDF_BYTE*>(t.c_str()),
                                            static_cast<HPDF_UINT>(t.size()));
    HPDF_ResetError(pdf);
    return static_cast<double>(tw.width) * size / 1000.0;
  }

  HPDF_Image Image(const std::string& file) {
    auto it = images.find(file);
    if (it != images.end()) return it->second;
    HPDF_Image image = nullptr;
    int w = 0, h = 0;
    // Pictures too large to draw sensibly are refused before they are decoded.
    if (xQELGetImageDimensions(file, w, h) && w > 0 && h > 0 &&
        static_cast<long long>(w) * h <= kMaxPicturePixels) {
      switch (KindOf(file)) {
        case PictureKind::Png: image = HPDF_LoadPngImageFromFile(pdf, file.c_str()); break;
        case PictureKind::Jpeg: image = HPDF_LoadJpegImageFromFile(pdf, file.c_str()); break;
        default: break;
      }
    }
    HPDF_ResetError(pdf);
    images[file] = image;
    return image;
  }
};

// The fonts' character maps for text extraction, written in the CMap syntax
// of a ToUnicode stream (bfchar blocks of at most 100 entries): the library's
// own names CID ranges, which readers reject there.
void HaruWriter::Impl::WriteToUnicode() {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<unsigned> codes;
  for (unsigned c = 0; c < drawn.size(); ++c)
    if (drawn.test(c)) codes.push_back(c);
  char entry[32];
  for (std::size_t i = 0; i < codes.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, codes.size() - i);
    cmap += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) {
      std::snprintf(entry, sizeof entry, "<%04X> <%04X>\n", codes[k], codes[k]);
      cmap += entry;
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  for (const auto& [file, font] : fonts) {
    if (!font) continue;
    auto map = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(font, "ToUnicode", HPDF_OCLASS_DICT));
    if (!map || !map->stream) continue;
    HPDF_MemStream_FreeData(map->stream);
    HPDF_Stream_WriteStr(map->stream, cmap.c_str());
  }
  HPDF_ResetError(pdf);
}

HaruWriter::HaruWriter() : impl_(std::make_unique<Impl>()) {
  impl_->pdf = HPDF_New(&OnHaruError, nullptr);
  if (!impl_->pdf) throw std::bad_alloc();
  HPDF_SetCompressionMode(impl_->pdf, HPDF_COMP_ALL);
  HPDF_UseUTFEncodings(impl_->pdf);
  HPDF_SetCurrentEncoder(impl_->pdf, "UTF-8");
  HPDF_ResetError(impl_->pdf);
}

HaruWriter::~HaruWriter() {
  if (impl_->pdf) HPDF_Free(impl_->pdf);
}

void HaruWriter::SetCreationDate(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  HPDF_Date d{};
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minutes = tm.tm_min;
  d.seconds = tm.tm_sec;
  d.ind = 'Z';
  HPDF_SetInfoDateAttr(impl_->pdf, HPDF_INFO_CREATION_DATE, d);
  HPDF_ResetError(impl_->pdf);
}

void HaruWriter::SetTitle(const std::string& title) {
  // Document information is written in the PDF's own text encoding: ASCII only.
  for (char c : title)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return;
  HPDF_SetInfoAttr(impl_->pdf, HPDF_INFO_TITLE, title.c_str());
  HPDF_ResetError(impl_->pdf);
}

int HaruWriter::PageCount() const { return impl_->pages; }

bool HaruWriter::SelectPage(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= impl_->all.size()) return false;
  impl_->page = impl_->all[static_cast<std::size_t>(index)];
  return true;
}

void HaruWriter::StandardNewPage() {
  impl_->page = HPDF_AddPage(impl_->pdf);
  HPDF_Page_SetWidth(impl_->page, static_cast<HPDF_REAL>(kPageWidth));
  HPDF_Page_SetHeight(impl_->page, static_cast<HPDF_REAL>(kPageHeight));
  HPDF_ResetError(impl_->pdf);
  ++impl_->pages;
  impl_->all.push_back(impl_->page);
  if (PageHeader && !impl_->inHeader) {
    impl_->inHeader = true;
    int style = impl_->style, size = impl_->size;
    std::string family = impl_->family;
    PageHeader(*this);
    StandardFontChange(style, size, family);
    impl_->inHeader = false;
  }
}

// Drawing starts the first page when there is none yet.
#define XQEL_PAGE()                         \
  do {                                      \
    if (!impl_->page) StandardNewPage();    \
  } while (0)

bool HaruWriter::Save(const std::string& path) {
  XQEL_PAGE();
  impl_->WriteToUnicode();
  // Made in memory and written whole: the library's own file writing would
  // not tell a write that failed at its close (a full disk), and a cut file
  // would be served as the document.
  std::string bytes;
  bool ok = HPDF_SaveToStream(impl_->pdf) == HPDF_OK;
  if (ok) {
    bytes.resize(HPDF_GetStreamSize(impl_->pdf));
    HPDF_ResetStream(impl_->pdf);
    std::size_t at = 0;
    while (at < bytes.size()) {
      HPDF_UINT32 n = static_cast<HPDF_UINT32>(bytes.size() - at);
      const HPDF_STATUS rc = HPDF_ReadFromStream(impl_->pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data() + at), &n);
      at += n;
      if (rc != HPDF_OK || n == 0) break;
    }
    ok = at == bytes.size();
  }
  HPDF_ResetError(impl_->pdf);
  if (!ok) return false;
  xqel::WriteFileWhole(path, bytes);
  return true;
}

void HaruWriter::StandardFontChange(int style, int size, std::string_view family) {
  impl_->style = style;
  impl_->size = std::clamp(size, 1, kMaxFontSize);
  impl_->family = std::string(family);
}

std::string HaruWriter::CurrentFamily() const { return impl_->family; }

// Liberation Sans is Arial's stand-in: same metrics, same characters.
bool HaruWriter::IsFontAvailable(std::string_view family) {
  return IEquals(family, "Arial") && PrintFontFile(false, false).find("Liberation") != std::string::npos;
}

void HaruWriter::SetColors(int colour) { impl_->textColour = colour; }

void HaruWriter::StandardRectangle(int lineColour, int fillColour, double x, double y, double width, double height,
                                   double lineWidth, int fillMode) {
  XQEL_PAGE();
  if (!Finite({x, y, width, height, lineWidth})) return;
  HPDF_Page p = impl_->page;
  HPDF_REAL r, g, b;
  HPDF_Page_GSave(p);
  Rgb(fillColour, r, g, b);
  HPDF_Page_SetRGBFill(p, r, g, b);
  Rgb(lineColour, r, g, b);
  HPDF_Page_SetRGBStroke(p, r, g, b);
  HPDF_Page_SetLineWidth(p, static_cast<HPDF_REAL>(std::max(0.0, lineWidth)));
  HPDF_Page_Rectangle(p, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(kPageHeight - y - height),
                      static_cast<HPDF_REAL>(width), static_cast<HPDF_REAL>(height));
  // Mode 5 fills and outlines; a line width of 0 fills only.
  if (fillMode == 5 && lineWidth > 0)
    HPDF_Page_FillStroke(p);
  else if (fillMode == 5)
    HPDF_Page_Fill(p);
  else
    HPDF_Page_Stroke(p);
  HPDF_Page_GRestore(p);
  HPDF_ResetError(impl_->pdf);
}

void HaruWriter::StandardLine(int colour, double x1, double y1, double x2, double y2, double lineWidth) {
  XQEL_PAGE();
  if (!Finite({x1, y1, x2, y2, lineWidth}) || lineWidth <= 0) return;
  HPDF_Page p = impl_->page;
  HPDF_REAL r, g, b;
  Rgb(colour, r, g, b);
  HPDF_Page_GSave(p);
  HPDF_Page_SetRGBStroke(p, r, g, b);
  HPDF_Page_SetLineWidth(p, static_cast<HPDF_REAL>(lineWidth));
  HPDF_Page_MoveTo(p, static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(kPageHeight - y1));
  HPDF_Page_LineTo(p, static_cast<HPDF_REAL>(x2), static_cast<HPDF_REAL>(kPageHeight - y2));
  HPDF_Page_Stroke(p);
  HPDF_Page_GRestore(p);
  HPDF_ResetError(impl_->pdf);
}

void HaruWriter::StandardWriteText(double x, double y, std::string_view text, double width, int align) {
  XQEL_PAGE();
  if (text.empty() || !Finite({x, y, width}) || !IsValidUtf8(text)) return;
  HPDF_Font font = impl_->Font();
  if (!font) return;
  HPDF_Page p = impl_->page;
  const double size = impl_->size;
  double textWidth = impl_->Width(text);
  // A text wider than its width is cut after the last character that fits,
  // rather than clipped: what a reader extracts is then what the page shows.
  if (width > 0 && textWidth > width) {
    text = text.substr(0, impl_->FittingPrefix(text, width));
    if (text.empty()) return;
    textWidth = impl_->Width(text);
  }
  double tx = x;
  if (width > 0 && align == kAlignRight) tx = x + width - textWidth;
  if (width > 0 && align == kAlignCenter) tx = x + (width - textWidth) / 2;
  // y is the top of the line; the baseline lies the font's ascent below it.
  const double ascent = HPDF_Font_GetAscent(font) * size / 1000.0;
  const double baseline = kPageHeight - y - ascent;
  HPDF_REAL r, g, b;
  Rgb(impl_->textColour, r, g, b);
  HPDF_Page_GSave(p);
  HPDF_Page_SetRGBFill(p, r, g, b);
  HPDF_Page_BeginText(p);
  HPDF_Page_SetFontAndSize(p, font, static_cast<HPDF_REAL>(size));
  if (impl_->style == kStyleItalic && PrintFontFile(false, true).empty()) {
    // No italic face: slant the regular one.
    HPDF_Page_SetTextMatrix(p, 1, 0, 0.2f, 1, static_cast<HPDF_REAL>(tx), static_cast<HPDF_REAL>(baseline));
  } else {
    HPDF_Page_MoveTextPos(p, static_cast<HPDF_REAL>(tx), static_cast<HPDF_REAL>(baseline));
  }
  std::string t(text);
  HPDF_Page_ShowText(p, t.c_str());
  HPDF_Page_EndText(p);
  impl_->NoteDrawn(t);
  if (impl_->style == kStyleUnderlined || impl_->style == kStyleStriked) {
    double ly = impl_->style == kStyleUnderlined ? baseline - size * 0.12 : baseline + size * 0.28;
    HPDF_Page_SetRGBStroke(p, r, g, b);
    HPDF_Page_SetLineWidth(p, static_cast<HPDF_REAL>(size * 0.06));
    HPDF_Page_MoveTo(p, static_cast<HPDF_REAL>(tx), static_cast<HPDF_REAL>(ly));
    HPDF_Page_LineTo(p, static_cast<HPDF_REAL>(tx + textWidth), static_cast<HPDF_REAL>(ly));
    HPDF_Page_Stroke(p);
  }
  HPDF_Page_GRestore(p);
  HPDF_ResetError(impl_->pdf);
}

void HaruWriter::StandardWriteTextFormatted(double x, double y, std::string_view text, double width, double height,
                                            int align) {
  if (width <= 0) {
    StandardWriteText(x, y, text, -1, align);
    return;
  }
  // Words wrapped into the box, line below line while the box has room.
  const double step = impl_->size + 2;
  std::string line;
  double ly = y;
  auto flush = [&] {
    if (height <= 0 || ly + impl_->size <= y + height || ly == y) StandardWriteText(x, ly, line, width, align);
    ly += step;
    line.clear();
  };
  for (const std::string& word : Split(text, " ")) {
    std::string candidate = line.empty() ? word : line + " " + word;
    if (!line.empty() && impl_->Width(candidate) > width) {
      flush();
      line = word;
    } else {
      line = std::move(candidate);
    }
  }
  if (!line.empty()) flush();
}

void HaruWriter::StandardInsertImage(double x, double y, double width, double height, const std::string& file) {
  XQEL_PAGE();
  if (width <= 0 || height <= 0 || !Finite({x, y, width, height})) return;
  HPDF_Image image = impl_->Image(file);
  if (!image) return;
  HPDF_Page_DrawImage(impl_->page, image, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(kPageHeight - y - height),
                      static_cast<HPDF_REAL>(width), static_cast<HPDF_REAL>(height));
  HPDF_ResetError(impl_->pdf);
}

// Metafiles are drawn from a PNG (or JPEG) of the same name beside them.
void HaruWriter::StandardInsertMetafile(const std::string& file, double x, double y, double width, double height) {
  std::string base = file;
  if (auto dot = base.rfind('.'); dot != std::string::npos && base.find('/', dot) == std::string::npos)
    base.erase(dot);
  std::string stand_in;
  for (const char* ext : {".png", ".jpg"}) {
    std::string candidate = ResolveCaseInsensitive(base + ext);
    if (JFileExists(candidate)) {
      stand_in = candidate;
      break;
    }
  }
  if (stand_in.empty()) return;
  int w = 0, h = 0;
  if ((width <= 0 || height <= 0) && xQELGetImageDimensions(stand_in, w, h) && w > 0 && h > 0) {
    if (height <= 0 && width > 0) height = width * h / w;
    else if (width <= 0 && height > 0) width = height * w / h;
  }
  StandardInsertImage(x, y, width, height, stand_in);
}

void HaruWriter::StandardInsertWebLink(double x, double y, double width, double height, std::string_view target) {
  XQEL_PAGE();
  if (target.empty() || width <= 0 || height <= 0 || !Finite({x, y, width, height})) return;
  std::string uri(target);
  if (uri.find('\0') != std::string::npos) return;
  HPDF_Rect rect{static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(kPageHeight - y - height),
                 static_cast<HPDF_REAL>(x + width), static_cast<HPDF_REAL>(kPageHeight - y)};
  if (HPDF_Annotation a = HPDF_Page_CreateURILinkAnnot(impl_->page, rect, uri.c_str()))
    HPDF_LinkAnnot_SetBorderStyle(a, 0, 0, 0);
  HPDF_ResetError(impl_->pdf);
}

double HaruWriter::StandardTextWidth(std::string_view text) {
  if (!IsValidUtf8(text)) return 0;
  return impl_->Width(text);
}

}  // namespace xqel::print
