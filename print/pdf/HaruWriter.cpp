#include "print/pdf/HaruWriter.h"

#include <hpdf.h>
#include <hpdf_version.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <unordered_map>
#include <vector>

#include "catalog/blobs/ImageSize.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "framework/Unicode.h"
#include "framework/WholeFile.h"
#include "print/format/PrintModel.h"

namespace xqel::print {

namespace {

// The style's faces of the text families, in the order they are preferred.
std::vector<std::string> TextFontFiles(bool bold, bool italic) {
  static const char* const kFolders[] = {"/usr/share/fonts/truetype/liberation/LiberationSans",
                                         "/usr/share/fonts/truetype/dejavu/DejaVuSans"};
  std::vector<std::string> files;
  for (int i = 0; i < 2; ++i) {
    std::string base = kFolders[i];
    std::string suffix = bold ? "-Bold" : italic ? (i == 0 ? "-Italic" : "-Oblique") : (i == 0 ? "-Regular" : "");
    std::string file = base + suffix + ".ttf";
    if (JFileExists(file)) files.push_back(file);
  }
  return files;
}

// Characters neither text family has (many signs, those beyond U+FFFF) are
// drawn from this face (Debian's fonts-symbola), when it is installed.
constexpr const char* kSymbolFontFile = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

}  // namespace

std::string PrintFontFile(bool bold, bool italic) {
  auto files = TextFontFiles(bold, italic);
  return files.empty() ? std::string() : files.front();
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

// Characters beyond U+FFFF are drawn by rewriting the character map inside
// the library's font definition, whose layout is that of libharu 2.3.0 only:
// with any other version they are left out (drawn as the missing glyph).
#if HPDF_MAJOR_VERSION == 2 && HPDF_MINOR_VERSION == 3 && HPDF_BUGFIX_VERSION == 0
#define XQEL_HARU_WIDE_CHARACTERS 1
#else
#define XQEL_HARU_WIDE_CHARACTERS 0
#endif

#if XQEL_HARU_WIDE_CHARACTERS
// The font file's mapping of characters beyond U+FFFF to glyphs, as ranges
// {first, last, first glyph} of its format 12 character map; empty when it
// has none.
std::vector<std::array<std::uint32_t, 3>> WideCharacterRanges(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  auto u32 = [&](std::uint64_t at) {
    unsigned char b[4] = {};
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(b), 4);
    return in ? (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3]) : 0u;
  };
  auto u16 = [&](std::uint64_t at) { return u32(at) >> 16; };
  std::vector<std::array<std::uint32_t, 3>> ranges;
  std::uint64_t cmap = 0;
  for (std::uint32_t i = 0, n = u16(4); i < n && i < 100; ++i)
    if (u32(12 + 16 * i) == 0x636D6170) cmap = u32(12 + 16 * i + 8);  // "cmap"
  if (!cmap) return ranges;
  for (std::uint32_t i = 0, n = u16(cmap + 2); i < n && i < 100; ++i) {
    const std::uint32_t platform = u16(cmap + 4 + 8 * i), encoding = u16(cmap + 6 + 8 * i);
    const std::uint64_t table = cmap + u32(cmap + 8 + 8 * i);
    if (!((platform == 3 && encoding == 10) || (platform == 0 && (encoding == 4 || encoding == 6))) ||
        u16(table) != 12)
      continue;
    // Only as many ranges as the private use area can take are of use.
    for (std::uint32_t g = 0, count = std::min<std::uint32_t>(u32(table + 12), 0x2000); g < count; ++g) {
      const std::uint64_t at = table + 16 + 12 * std::uint64_t{g};
      const std::uint32_t first = u32(at), last = u32(at + 4), glyph = u32(at + 8);
      if (!in) break;
      if (last > 0xFFFF && last <= 0x10FFFF && first <= last) ranges.push_back({std::max(first, 0x10000u), last,
                                                                               glyph + (std::max(first, 0x10000u) - first)});
    }
    break;
  }
  return ranges;
}

// The glyph of every code below U+FFFF in the font's format 4 map, as the
// library reads it.
std::vector<std::uint16_t> GlyphsOf(const HPDF_TTF_CmapRange& map) {
  std::vector<std::uint16_t> glyphs(0x10000);
  const unsigned segments = map.seg_count_x2 / 2u;
  for (unsigned i = 0; i < segments; ++i)
    for (unsigned c = map.start_count[i]; c <= map.end_count[i] && c < 0xFFFF; ++c) {
      if (map.id_range_offset[i] == 0) {
        glyphs[c] = static_cast<std::uint16_t>(c + map.id_delta[i]);
      } else {
        const unsigned at = map.id_range_offset[i] / 2u + (c - map.start_count[i]) - (segments - i);
        if (map.glyph_id_array && at < map.glyph_id_array_count) glyphs[c] = map.glyph_id_array[at];
      }
    }
  return glyphs;
}

// Writes glyphs (one per code below U+FFFF) back as the font's format 4 map:
// one segment per run of codes whose glyphs follow each other.
bool SetGlyphs(HPDF_FontDef def, HPDF_TTF_CmapRange& map, const std::vector<std::uint16_t>& glyphs) {
  std::vector<std::array<std::uint16_t, 3>> segments;  // first, last, delta
  for (unsigned c = 0; c < 0xFFFF; ++c) {
    if (!glyphs[c]) continue;
    const auto delta = static_cast<std::uint16_t>(glyphs[c] - c);
    if (!segments.empty() && segments.back()[1] + 1u == c && segments.back()[2] == delta)
      segments.back()[1] = static_cast<std::uint16_t>(c);
    else
      segments.push_back({static_cast<std::uint16_t>(c), static_cast<std::uint16_t>(c), delta});
  }
  segments.push_back({0xFFFF, 0xFFFF, 1});  // the closing segment: glyph 0
  const std::size_t bytes = segments.size() * sizeof(HPDF_UINT16);
  if (segments.size() > 0x7FFF) return false;
  auto* ends = static_cast<HPDF_UINT16*>(HPDF_GetMem(def->mmgr, static_cast<HPDF_UINT>(bytes)));
  auto* starts = static_cast<HPDF_UINT16*>(HPDF_GetMem(def->mmgr, static_cast<HPDF_UINT>(bytes)));
  auto* deltas = static_cast<HPDF_INT16*>(HPDF_GetMem(def->mmgr, static_cast<HPDF_UINT>(bytes)));
  auto* offsets = static_cast<HPDF_UINT16*>(HPDF_GetMem(def->mmgr, static_cast<HPDF_UINT>(bytes)));
  if (!ends || !starts || !deltas || !offsets) {
    for (void* p : {static_cast<void*>(ends), static_cast<void*>(starts), static_cast<void*>(deltas),
                    static_cast<void*>(offsets)})
      if (p) HPDF_FreeMem(def->mmgr, p);
    return false;
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    starts[i] = segments[i][0];
    ends[i] = segments[i][1];
    deltas[i] = static_cast<HPDF_INT16>(segments[i][2]);
    offsets[i] = 0;
  }
  for (void* p : {static_cast<void*>(map.end_count), static_cast<void*>(map.start_count),
                  static_cast<void*>(map.id_delta), static_cast<void*>(map.id_range_offset),
                  static_cast<void*>(map.glyph_id_array)})
    if (p) HPDF_FreeMem(def->mmgr, p);
  map.end_count = ends;
  map.start_count = starts;
  map.id_delta = deltas;
  map.id_range_offset = offsets;
  map.glyph_id_array = nullptr;
  map.glyph_id_array_count = 0;
  map.seg_count_x2 = static_cast<HPDF_UINT16>(segments.size() * 2);
  return true;
}
#endif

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
  // A font the writer draws with. The library reaches characters up to
  // U+FFFF only; a face with glyphs beyond that is given codes of the private
  // use area for them (wide), which its text map turns back into them.
  struct Face {
    std::string name;
    HPDF_Font font = nullptr;
    HPDF_FontDef def = nullptr;
    std::map<char32_t, char16_t> wide;       // character beyond U+FFFF: its code here
    std::vector<bool> lent;                  // the codes given to those characters
    std::map<char16_t, char32_t> wideDrawn;  // code: character, of those drawn
  };
  std::map<std::string, Face> faces;          // by font file
  std::map<int, std::vector<std::string>> chains;  // font files by style kind, the first preferred
  std::unordered_map<std::uint64_t, std::pair<Face*, char32_t>> picks;  // by style kind and character
  std::map<std::string, HPDF_Image> images;   // by picture file; null when it could not be loaded
  // Every character drawn up to U+FFFF: the text codes in the file are the
  // characters themselves, so a reader maps back exactly these.
  std::bitset<0x10000> drawn;

  // A piece of text drawn in one face: its characters and their codes there.
  struct Run {
    Face* face = nullptr;
    std::u32string chars, codes;
  };

  // The number of leading characters of text whose width is at most width
  // (text in bytes, cut at a character's start).
  std::size_t FittingPrefix(std::string_view text, double width) {
    std::size_t lo = 0, hi = 0;
    // A cut lies before a character, never between a letter and its marks.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      std::size_t end = i + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      const std::u32string c = Utf8ToU32(text.substr(i, end - i));
      if (i == 0 || c.empty() || !unicode::IsCombiningMark(c[0])) starts.push_back(i);
    }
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
  void EmbedGlyphParts();

  int StyleKind() const {
    return style == kStyleBold || style == kStyleBoldDefault ? 2 : style == kStyleItalic ? 1 : 0;
  }

  const std::vector<std::string>& Chain() {
    const int kind = StyleKind();
    auto it = chains.find(kind);
    if (it != chains.end()) return it->second;
    std::vector<std::string> files = TextFontFiles(kind == 2, kind == 1);
    if (!files.empty() && JFileExists(kSymbolFontFile)) files.push_back(kSymbolFontFile);
    return chains[kind] = std::move(files);
  }

  // The face's glyph map, read once; its font is made only when it draws (a
  // font made is embedded).
  Face& LoadFace(const std::string& file) {
    auto [it, fresh] = faces.try_emplace(file);
    Face& face = it->second;
    if (!fresh) return face;
    if (const char* name = HPDF_LoadTTFontFromFile(pdf, file.c_str(), HPDF_TRUE)) {
      face.name = name;
      face.def = HPDF_GetFontDef(pdf, name);
      // The codes must be in the face's map before the library makes the font
      // of it: that is when it writes the glyph and width tables.
      if (face.def) LendPrivateCodes(face, file);
    }
    HPDF_ResetError(pdf);
    return face;
  }

  HPDF_Font MakeFont(Face& face) {
    if (!face.font && face.def) {
      face.font = HPDF_GetFont(pdf, face.name.c_str(), "UTF-8");
      HPDF_ResetError(pdf);
      if (!face.font) face.def = nullptr;
    }
    return face.font;
  }

  Face& First() { return LoadFace(Chain().front()); }

  void LendPrivateCodes(Face& face, const std::string& file) {
#if !XQEL_HARU_WIDE_CHARACTERS
    (void)face;
    (void)file;
#else
    auto ranges = WideCharacterRanges(file);
    auto& map = static_cast<HPDF_TTFontDefAttr>(face.def->attr)->cmap;
    if (ranges.empty() || map.format != 4 || map.seg_count_x2 == 0) return;
    std::vector<std::uint16_t> glyphs = GlyphsOf(map);
    std::map<char32_t, char16_t> wide;
    std::vector<bool> lent(0x10000);
    unsigned code = 0xE000;
    for (const auto& [first, last, glyph] : ranges)
      for (std::uint32_t c = first; c <= last; ++c) {
        while (code <= 0xF8FF && glyphs[code]) ++code;
        if (code > 0xF8FF || glyph + (c - first) > 0xFFFF) break;
        glyphs[code] = static_cast<std::uint16_t>(glyph + (c - first));
        wide[c] = static_cast<char16_t>(code);
        lent[code] = true;
      }
    if (!wide.empty() && SetGlyphs(face.def, map, glyphs)) {
      face.wide = std::move(wide);
      face.lent = std::move(lent);
    }
#endif
  }

  // The first face of the style that has a glyph for c, and c's code there;
  // the first face when none has.
  std::pair<Face*, char32_t> Pick(char32_t c) {
    const std::uint64_t key = std::uint64_t(StyleKind()) << 32 | c;
    if (auto it = picks.find(key); it != picks.end()) return it->second;
    std::pair<Face*, char32_t> pick{&First(), c};
    for (const std::string& file : Chain()) {
      Face& face = LoadFace(file);
      if (!face.def) continue;
      char32_t code = 0;
      if (c <= 0xFFFF && !(c < face.lent.size() && face.lent[c]) &&
          HPDF_TTFontDef_GetGlyphid(face.def, static_cast<HPDF_UINT16>(c)) != 0)
        code = c;
      else if (auto w = face.wide.find(c); w != face.wide.end())
        code = w->second;
      if (code && MakeFont(face)) {
        pick = {&face, code};
        break;
      }
    }
    HPDF_ResetError(pdf);
    return picks[key] = pick;
  }

  // The first face of the style that has every character of a letter with
  // its combining marks: the marks are drawn over it from the same face (a
  // mark is as wide as nothing, and the library draws no text of width 0).
  // Null when no face has them all.
  Face* PickCluster(const std::u32string& cluster) {
    for (const std::string& file : Chain()) {
      Face& face = LoadFace(file);
      if (!face.def) continue;
      bool all = true;
      for (char32_t c : cluster)
        all = all && c <= 0xFFFF && !(c < face.lent.size() && face.lent[c]) &&
              HPDF_TTFontDef_GetGlyphid(face.def, static_cast<HPDF_UINT16>(c)) != 0;
      HPDF_ResetError(pdf);
      if (all && MakeFont(face)) return &face;
    }
    return nullptr;
  }

  // The text in pieces of one face each; empty when no font is installed.
  // Decomposed letters are drawn composed where Unicode has the composed one.
  std::vector<Run> Runs(std::string_view text) {
    std::vector<Run> runs;
    if (!Font()) return runs;
    const std::u32string chars = unicode::Composed(std::u32string_view(Utf8ToU32(text)));
    auto add = [&](Face* face, char32_t c, char32_t code) {
      if (runs.empty() || runs.back().face != face) runs.push_back({face, {}, {}});
      runs.back().chars += c;
      runs.back().codes += code;
    };
    for (std::size_t i = 0; i < chars.size();) {
      std::size_t end = i + 1;
      while (end < chars.size() && chars[end] >= 0x300 && unicode::IsCombiningMark(chars[end])) ++end;
      if (end > i + 1) {
        const std::u32string cluster = chars.substr(i, end - i);
        if (Face* face = PickCluster(cluster)) {
          for (char32_t c : cluster) add(face, c, c);
          i = end;
          continue;
        }
      }
      for (; i < end; ++i) {
        const char32_t c = chars[i];
        // Plain ASCII is in every text face; control characters are in none.
        const bool plain = c < 0xA0;
        auto [face, code] = plain ? std::pair{&First(), c} : Pick(c);
        if (!face->font) continue;
        add(face, c, code);
      }
    }
    return runs;
  }

  HPDF_Font Font() { return Chain().empty() ? nullptr : MakeFont(First()); }

  double Width(const Run& run) {
    std::string t = U32ToUtf8(run.codes);
    HPDF_TextWidth tw = HPDF_Font_TextWidth(run.face->font, reinterpret_cast<const HPDF_BYTE*>(t.c_str()),
                                            static_cast<HPDF_UINT>(t.size()));
    HPDF_ResetError(pdf);
    return static_cast<double>(tw.width) * size / 1000.0;
  }

  double Width(std::string_view text) {
    double width = 0;
    for (const Run& run : Runs(text)) width += Width(run);
    return width;
  }

  void NoteDrawn(const Run& run) {
    for (std::size_t i = 0; i < run.chars.size(); ++i) {
      const char32_t c = run.chars[i], code = run.codes[i];
      if (c != code)
        run.face->wideDrawn[static_cast<char16_t>(code)] = c;
      else if (c >= 0x20 && c <= 0xFFFF && (c < 0xD800 || c > 0xDFFF))
        drawn.set(c);
    }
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

// The library embeds the glyphs a font drew and the parts of a glyph made of
// others, but not the parts of those parts: a letter with two accents (a
// composed Vietnamese letter of DejaVu Sans) would print without them. Every
// part, at any depth, is marked as drawn before the font is written.
void HaruWriter::Impl::EmbedGlyphParts() {
  for (auto& [file, face] : faces) {
    if (!face.font || !face.def) continue;
    auto* attr = static_cast<HPDF_TTFontDefAttr>(face.def->attr);
    const HPDF_TTF_GryphOffsets& table = attr->glyph_tbl;
    if (!table.offsets || !table.flgs) continue;
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    auto read = [&](std::uint64_t at, std::size_t n, unsigned char* out) {
      in.clear();
      in.seekg(static_cast<std::streamoff>(at));
      in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
      return static_cast<std::size_t>(in.gcount()) == n;
    };
    std::vector<unsigned> pending;
    for (unsigned g = 0; g < attr->num_glyphs; ++g)
      if (table.flgs[g]) pending.push_back(g);
    while (!pending.empty()) {
      const unsigned g = pending.back();
      pending.pop_back();
      const std::uint64_t start = table.base_offset + std::uint64_t{table.offsets[g]};
      if (table.offsets[g + 1] <= table.offsets[g]) continue;  // an empty glyph
      unsigned char head[2];
      if (!read(start, 2, head) || static_cast<std::int16_t>(head[0] << 8 | head[1]) >= 0) continue;
      // A composite glyph: its parts follow the 10 bytes of its header.
      std::uint64_t at = start + 10;
      for (int part = 0; part < 64; ++part) {
        unsigned char rec[4];
        if (!read(at, 4, rec)) break;
        const unsigned flags = rec[0] << 8 | rec[1], glyph = rec[2] << 8 | rec[3];
        if (glyph < attr->num_glyphs && !table.flgs[glyph]) {
          table.flgs[glyph] = 1;
          pending.push_back(glyph);
        }
        at += 4 + ((flags & 0x0001) ? 4 : 2) + ((flags & 0x0008) ? 2 : (flags & 0x0040) ? 4 : (flags & 0x0080) ? 8 : 0);
        if (!(flags & 0x0020)) break;  // no more parts
      }
    }
  }
}

// The fonts' character maps for text extraction, written in the CMap syntax
// of a ToUnicode stream (bfchar blocks of at most 100 entries): the library's
// own names CID ranges, which readers reject there.
void HaruWriter::Impl::WriteToUnicode() {
  for (const auto& [file, face] : faces) {
    if (!face.font) continue;
    auto map = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(face.font, "ToUnicode", HPDF_OCLASS_DICT));
    if (!map || !map->stream) continue;
    // A code lent to a character beyond U+FFFF reads as that character (a
    // surrogate pair in the map).
    std::map<unsigned, char32_t> codes;
    for (unsigned c = 0; c < drawn.size(); ++c)
      if (drawn.test(c) && !(c < face.lent.size() && face.lent[c])) codes[c] = c;
    for (const auto& [code, c] : face.wideDrawn) codes[code] = c;
    const std::vector<std::pair<unsigned, char32_t>> entries(codes.begin(), codes.end());
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    char entry[40];
    for (std::size_t i = 0; i < entries.size(); i += 100) {
      const std::size_t n = std::min<std::size_t>(100, entries.size() - i);
      cmap += std::to_string(n) + " beginbfchar\n";
      for (std::size_t k = i; k < i + n; ++k) {
        const auto [code, c] = entries[k];
        if (c > 0xFFFF)
          std::snprintf(entry, sizeof entry, "<%04X> <%04X%04X>\n", code, 0xD800 + ((c - 0x10000) >> 10),
                        0xDC00 + ((c - 0x10000) & 0x3FF));
        else
          std::snprintf(entry, sizeof entry, "<%04X> <%04X>\n", code, static_cast<unsigned>(c));
        cmap += entry;
      }
      cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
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
  impl_->EmbedGlyphParts();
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

void HaruWriter::StandardWriteText(double x, double y, std::string_view given, double width, int align) {
  XQEL_PAGE();
  if (given.empty() || !Finite({x, y, width}) || !IsValidUtf8(given)) return;
  // Composed first, so that a cut to the width counts composed characters.
  const std::string composed = unicode::Composed(given);
  std::string_view text = composed;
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
  if (impl_->style == kStyleItalic && PrintFontFile(false, true).empty()) {
    // No italic face: slant the regular one.
    HPDF_Page_SetTextMatrix(p, 1, 0, 0.2f, 1, static_cast<HPDF_REAL>(tx), static_cast<HPDF_REAL>(baseline));
  } else {
    HPDF_Page_MoveTextPos(p, static_cast<HPDF_REAL>(tx), static_cast<HPDF_REAL>(baseline));
  }
  // Each piece in its face; the text position moves on by what is drawn.
  for (const Impl::Run& run : impl_->Runs(text)) {
    HPDF_Page_SetFontAndSize(p, run.face->font, static_cast<HPDF_REAL>(size));
    HPDF_Page_ShowText(p, U32ToUtf8(run.codes).c_str());
    impl_->NoteDrawn(run);
  }
  HPDF_Page_EndText(p);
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
