/*
 * Draws lines, boxes and text with cairo on one in-memory RGB24 picture and encodes pixel lists as
 * GIF. The constructor makes the surface and a single context that the drawing methods share, so
 * font and clip stay in force from one call to the next. Pixels copies the picture out as plain
 * colour values, TurnClockwise can rearrange such a copy, and EncodeGif builds a palette and
 * writes it into a string. Smoothing is switched off for shapes and for text, since blended edges
 * would add colours to that palette. Clip and Unclip push and pop cairo's saved state and must be
 * called in pairs.
 */
#include "sizing/charts/Raster.h"

#include <cairo.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/NumberParsing.h"

namespace xqel::sizing {

std::string ChartFontFamily(std::string_view) {
  // Every chart font of the settings is a sans-serif face with wide script
  // coverage; DejaVu Sans is the one the installation brings (fonts-dejavu-core).
  return "DejaVu Sans";
}

struct TRaster::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  // The family last given to SetFont. DrawText selects it again after a piece in the fallback
  // face.
  std::string family;
  // The context goes before the surface it draws on. Either pointer may still be null, because the
  // constructor can throw before the context exists.
  ~Impl() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

namespace {

// Cairo takes channels from 0 to 1, so 0xFF8000 becomes 1.0, 0.502 and 0.0.
void SetColour(cairo_t* cr, TRgb c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

// A face for the characters the chart font lacks (a user's unusual number
// mark); fontconfig falls back to the chart font when it is not installed.
constexpr const char* kFallbackFamily = "Symbola";

// Pieces of a text, each with whether the chart font lacks its characters.
std::vector<std::pair<std::string, bool>> FontRuns(cairo_t* cr, const std::string& s) {
  // Neighbours with the same answer share a piece: a lacking mark between "12" and "5" gives three
  // pieces, and an empty text gives none.
  std::vector<std::pair<std::string, bool>> runs;
  // The test uses the face selected at the moment, so callers split the text before they switch
  // faces. Cairo owns this object, so it is not released here.
  cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
  for (const char32_t c : xqel::Utf8ToChars(s)) {
    const std::string one = xqel::CharsToUtf8(std::u32string_view(&c, 1));
    bool lacking = false;
    // ASCII is taken as present in the chart font, which spares plain labels the glyph lookup.
    if (c >= 0x80) {
      cairo_glyph_t* glyphs = nullptr;
      int count = 0;
      // Glyph index 0 is the font's sign for a missing character. Cairo allocates the glyph array
      // because a null pointer goes in, hence the free below. When the conversion fails, the
      // character counts as present.
      if (cairo_scaled_font_text_to_glyphs(font, 0, 0, one.data(), static_cast<int>(one.size()), &glyphs, &count,
                                           nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS)
        lacking = count == 1 && glyphs[0].index == 0;
      cairo_glyph_free(glyphs);
    }
    if (runs.empty() || runs.back().second != lacking) runs.push_back({std::string(), lacking});
    runs.back().first += one;
  }
  return runs;
}

// Lines of odd width sit on pixel centres so that they cover whole pixels.
double Snap(double v, double width) {
  // Width 1 moves 10.7 to 10.5, so the stroke covers the pixel from 10 to 11. Width 2 moves it to
  // 11, and the stroke covers 10 to 12.
  const long w = std::lround(width);
  return (w % 2 == 1) ? std::floor(v) + 0.5 : std::round(v);
}

}  // namespace

TRaster::TRaster(int width, int height, TRgb background)
    : impl_(std::make_unique<Impl>()), width_(std::max(width, 1)), height_(std::max(height, 1)) {
  impl_->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("picture too large");
  impl_->cr = cairo_create(impl_->surface);
  // This setting covers shapes only. Text follows the font options, so smoothing is turned off
  // there as well.
  cairo_set_antialias(impl_->cr, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_FULL);
  cairo_set_font_options(impl_->cr, fo);
  cairo_font_options_destroy(fo);
  SetColour(impl_->cr, background);
  cairo_paint(impl_->cr);
  // A default font lets text be measured and drawn before the first SetFont call.
  SetFont(ChartFontFamily({}), 11);
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
TRaster::~TRaster() = default;

void TRaster::SetFont(std::string_view family, double pixelSize) {
  impl_->family = std::string(family);
  cairo_select_font_face(impl_->cr, impl_->family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(impl_->cr, pixelSize > 0 ? pixelSize : 11);
}

TTextSize TRaster::MeasureText(std::string_view utf8) const {
  const std::string s(utf8);
  cairo_font_extents_t fe;
  cairo_font_extents(impl_->cr, &fe);
  const auto runs = FontRuns(impl_->cr, s);
  // Text wholly in the chart font is measured in one call. Ink can reach past the advance: with
  // advance 20, bearing 1 and ink width 21 the result is 22, so the last glyph is not cut off.
  if (runs.size() <= 1 && (runs.empty() || !runs[0].second)) {
    cairo_text_extents_t te;
    cairo_text_extents(impl_->cr, s.c_str(), &te);
    return {static_cast<int>(std::ceil(std::max(te.x_advance, te.width + std::max(0.0, te.x_bearing)))),
            static_cast<int>(std::ceil(fe.ascent + fe.descent))};
  }
  // Mixed faces: the pieces' advances, each in the face it is drawn with.
  cairo_save(impl_->cr);
  double advance = 0;
  for (const auto& [text, lacking] : runs) {
    cairo_select_font_face(impl_->cr, lacking ? kFallbackFamily : impl_->family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_text_extents_t te;
    cairo_text_extents(impl_->cr, text.c_str(), &te);
    // Advances are added unrounded and rounded up once: 10.3, 4.2 and 5.3 give 20, where rounding
    // each piece would give 22.
    advance += te.x_advance;
  }
  cairo_restore(impl_->cr);
  return {static_cast<int>(std::ceil(advance)), static_cast<int>(std::ceil(fe.ascent + fe.descent))};
}

void TRaster::DrawText(double x, double y, std::string_view utf8, TRgb colour) {
  const std::string s(utf8);
  cairo_font_extents_t fe;
  cairo_font_extents(impl_->cr, &fe);
  SetColour(impl_->cr, colour);
  // Cairo places text by its baseline, so the ascent is added to the top edge. Whole pixels keep
  // the glyph shapes the same wherever a label stands.
  cairo_move_to(impl_->cr, std::round(x), std::round(y + fe.ascent));
  const auto runs = FontRuns(impl_->cr, s);
  for (const auto& [text, lacking] : runs) {
    // The current point moves on with each piece, so the faces line up.
    if (lacking)
      cairo_select_font_face(impl_->cr, kFallbackFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_show_text(impl_->cr, text.c_str());
    if (lacking)
      cairo_select_font_face(impl_->cr, impl_->family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
  // Showing text leaves a current point behind, which is dropped so that it does not carry over
  // into the next path.
  cairo_new_path(impl_->cr);
}

void TRaster::DrawTextUp(double x, double y, std::string_view utf8, TRgb colour) {
  // The unturned width is the height of the turned box. A text 40 wide and 12 high at (5, 10) gets
  // its origin at (5, 50), runs up to y = 10 and fills x from 5 to 17.
  const TTextSize size = MeasureText(utf8);
  cairo_save(impl_->cr);
  // The text's top-left corner ends at the bottom-left of the turned box.
  cairo_translate(impl_->cr, std::round(x), std::round(y + size.Width));
  // Positive cairo angles turn clockwise on a surface whose y axis points down, hence the minus
  // sign.
  cairo_rotate(impl_->cr, -std::numbers::pi / 2);
  DrawText(0, 0, utf8, colour);
  cairo_restore(impl_->cr);
}

void TRaster::Line(double x0, double y0, double x1, double y1, TRgb colour, double width) {
  Polyline({{x0, y0}, {x1, y1}}, colour, width);
}

void TRaster::Polyline(const std::vector<std::pair<double, double>>& points, TRgb colour, double width) {
  if (points.empty()) return;
  cairo_t* cr = impl_->cr;
  cairo_set_line_width(cr, width);
  // Square caps add half the width at both ends: a horizontal line from 10.5 to 20.5 of width 1
  // covers pixels 10 to 20, both end points included.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  SetColour(cr, colour);
  cairo_move_to(cr, Snap(points[0].first, width), Snap(points[0].second, width));
  for (std::size_t i = 1; i < points.size(); ++i)
    cairo_line_to(cr, Snap(points[i].first, width), Snap(points[i].second, width));
  if (points.size() == 1) cairo_line_to(cr, Snap(points[0].first, width), Snap(points[0].second, width));
  cairo_stroke(cr);
}

void TRaster::Frame(double x, double y, double w, double h, TRgb colour, double width) {
  cairo_t* cr = impl_->cr;
  cairo_set_line_width(cr, width);
  SetColour(cr, colour);
  // One is taken off because the stroke lies astride the path. With width 1, x = 10 and w = 100
  // the path runs from 10.5 to 109.5 and covers pixels 10 to 109, just 100.
  cairo_rectangle(cr, Snap(x, width), Snap(y, width), std::round(w) - 1, std::round(h) - 1);
  cairo_stroke(cr);
}

void TRaster::Fill(double x, double y, double w, double h, TRgb colour) {
  SetColour(impl_->cr, colour);
  cairo_rectangle(impl_->cr, std::round(x), std::round(y), std::round(w), std::round(h));
  cairo_fill(impl_->cr);
}

void TRaster::Clip(double x, double y, double w, double h) {
  // The saved state holds more than the clip: cairo's font, colour and line width set before
  // Unclip are undone by it too. A clip inside another can only narrow it.
  cairo_save(impl_->cr);
  cairo_rectangle(impl_->cr, std::round(x), std::round(y), std::round(w), std::round(h));
  cairo_clip(impl_->cr);
}

void TRaster::Unclip() { cairo_restore(impl_->cr); }

TRgb TRaster::Pixel(int x, int y) const {
  // A position outside the picture reads as 0, which is also the value of black.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // Cairo must finish pending drawing before its memory is read directly. Each pixel is a 32-bit
  // word whose top byte is unused in RGB24, so that byte is masked off.
  cairo_surface_flush(impl_->surface);
  const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
  const int stride = cairo_image_surface_get_stride(impl_->surface);
  return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
}

std::vector<TRgb> TRaster::Pixels() const {
  cairo_surface_flush(impl_->surface);
  const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
  const int stride = cairo_image_surface_get_stride(impl_->surface);
  // Source rows are stepped by cairo's stride, while the result packs them without gaps, the
  // layout EncodeGif checks for.
  std::vector<TRgb> out(static_cast<std::size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      out[static_cast<std::size_t>(y) * width_ + x] =
          *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
  return out;
}

std::vector<TRgb> TurnClockwise(const std::vector<TRgb>& pixels, int width, int height) {
  // For a picture 3 wide and 2 high with pixels 0 1 2 / 3 4 5 the result is 3 0 / 4 1 / 5 2.
  std::vector<TRgb> out(pixels.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out[static_cast<std::size_t>(x) * height + (height - 1 - y)] = pixels[static_cast<std::size_t>(y) * width + x];
  return out;
}

namespace {

// Write callback for giflib: UserData is the string given to EGifOpen, and returning the full size
// reports success.
int AppendToString(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  return size;
}

// Keeps the top 3, 3 and 2 bits in place, so 0x7FA3C9 becomes 0x60A0C0. At most 8 * 8 * 4 = 256
// colours remain, so a second PaletteOf run cannot overflow.
TRgb To332(TRgb c) {
  const TRgb r = (c >> 16) & 0xE0, g = (c >> 8) & 0xE0, b = c & 0xC0;
  return (r << 16) | (g << 8) | b;
}

}  // namespace

namespace {

// The palette of a picture: each colour once, in order of first use; empty
// when it has more than 256. Charts hold a handful of colours, so a short
// search with the last hit remembered beats any map.
std::vector<TRgb> PaletteOf(const std::vector<TRgb>& pixels, std::vector<GifPixelType>* indexes) {
  std::vector<TRgb> palette;
  if (indexes) indexes->resize(pixels.size());
  TRgb last = 0;
  // Marks that no colour is remembered yet. Otherwise a black first pixel would match the initial
  // value of last and never enter the palette.
  std::size_t lastIndex = static_cast<std::size_t>(-1);
  for (std::size_t p = 0; p < pixels.size(); ++p) {
    const TRgb c = pixels[p];
    if (lastIndex == static_cast<std::size_t>(-1) || c != last) {
      lastIndex = std::find(palette.begin(), palette.end(), c) - palette.begin();
      // A failed search gives the palette's size, which is just the index the new colour receives.
      if (lastIndex == palette.size()) {
        if (palette.size() == 256) return {};
        palette.push_back(c);
      }
      last = c;
    }
    if (indexes) (*indexes)[p] = static_cast<GifPixelType>(lastIndex);
  }
  return palette;
}

}  // namespace

std::string EncodeGif(const std::vector<TRgb>& source, int width, int height) {
  if (width <= 0 || height <= 0 || source.size() != static_cast<std::size_t>(width) * height)
    throw std::runtime_error("GIF: no picture");
  std::vector<GifPixelType> indexes;
  std::vector<TRgb> palette = PaletteOf(source, &indexes);
  // The source has at least one pixel here, so an empty palette can only mean too many colours.
  // The second run fills the indexes anew.
  if (palette.empty()) {
    std::vector<TRgb> reduced;
    reduced.reserve(source.size());
    for (TRgb c : source) reduced.push_back(To332(c));
    palette = PaletteOf(reduced, &indexes);
  }
  // A GIF colour table has a power of two as its size, at least 2. Five colours need 3 bits and 8
  // entries, and the spare ones stay black.
  int bits = 1;
  while ((1u << bits) < palette.size()) ++bits;
  std::vector<GifColorType> colours(std::size_t{1} << bits, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < palette.size(); ++i)
    colours[i] = {static_cast<GifByteType>(palette[i] >> 16), static_cast<GifByteType>(palette[i] >> 8),
                  static_cast<GifByteType>(palette[i])};
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, AppendToString, &err);
  if (!gif) throw std::runtime_error("GIF: cannot start");
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  // The palette goes in as the global one, so the image description carries none of its own. Once
  // a step fails, the remaining ones are skipped.
  bool ok = map && EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < height; ++y)
    ok = EGifPutLine(gif, indexes.data() + static_cast<std::size_t>(y) * width, width) == GIF_OK;
  // Closing writes the GIF trailer and frees the handle, so it is done after a failure too, and
  // its own failure counts.
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  if (map) GifFreeMapObject(map);
  if (!ok) throw std::runtime_error("GIF: cannot encode");
  return out;
}

}  // namespace xqel::sizing
