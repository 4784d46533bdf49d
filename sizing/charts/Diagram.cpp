/*
 * Converts a line diagram from data units to pixels and writes it as XML into the answer of a
 * connection. WriteXML leads: it stores the captions of the left and right axes as turned GIF
 * files, then writes the axes with their grid lines, and last the graphs, spots and markers that
 * SetCoord entered in the coordinate's lists. Map and GridLines supply the pixels, counted from
 * the upper left corner of the coordinate area with y growing downward. The parts are linked by
 * raw pointers that nothing here deletes, so they must outlive the call.
 */
#include "sizing/charts/Diagram.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <type_traits>

#include "framework/ApplicationConnection.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "sizing/charts/Raster.h"

namespace xqel::sizing {

std::string WebColorText(TColor color) {
  char hex[16];
  // Padding to six digits keeps the cuts below valid for small values: clRed, 0x0000FF, prints as
  // "0000FF" and becomes "#FF0000".
  std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(color));
  const std::string h = hex;
  // 0x00BBGGRR: the last two digits are red, the middle two green, the first two blue.
  const std::size_t n = h.size();
  return "#" + h.substr(n - 2, 2) + h.substr(n - 4, 2) + h.substr(0, n - 4);
}

const char* WebAxisLetter(TWebCoordAxis axis) {
  switch (axis) {
    case CoordAxisBottom: return "b";
    case CoordAxisLeft: return "l";
    case CoordAxisRight: return "r";
    case CoordAxisTop: return "t";
  }
  return "b";
}

// Null means that the coordinate has no such axis; callers must test for it.
TxQELAxis* TxQELCoordinate::Axis(TWebCoordAxis kind) const {
  switch (kind) {
    case CoordAxisBottom: return BottomAxis;
    case CoordAxisLeft: return LeftAxis;
    case CoordAxisRight: return RightAxis;
    case CoordAxisTop: return TopAxis;
  }
  return nullptr;
}

TWebGridLines TxQELCoordinate::GridLines(TWebCoordAxis kind) const {
  const TxQELAxis* axis = Axis(kind);
  // A missing axis or a tick count below 1 counts as one tick, which also keeps the divisions
  // below from dividing by zero.
  const int n = std::max(axis ? axis->TicksCount : 1, 1);
  const int W = Region.Width(), H = Region.Height();
  // The division is done in double because an integer division would drop the fraction before ceil
  // sees it: 402 pixels in 4 parts give 100.5 and a step of 101, not 100.
  const int stepX = static_cast<int>(std::ceil(static_cast<double>(W) / n));
  const int stepY = static_cast<int>(std::ceil(static_cast<double>(H) / n));
  TWebGridLines lines;
  switch (kind) {
    case CoordAxisBottom:
      lines.push_back({{0, H}, {W, H}});
      for (int k = 1; k <= n; ++k) lines.push_back({{k * stepX, H}, {k * stepX, 0}});
      break;
    case CoordAxisLeft:
      lines.push_back({{0, H}, {0, 0}});
      // Ticks count upward from the low end while y grows downward, hence n - k. With height 300
      // and 3 ticks the lines lie at 200, 100 and 0.
      for (int k = 1; k <= n; ++k) lines.push_back({{0, (n - k) * stepY}, {W, (n - k) * stepY}});
      break;
    case CoordAxisRight:
      lines.push_back({{W, H}, {W, 0}});
      for (int k = 1; k <= n; ++k) lines.push_back({{W, (n - k) * stepY}, {0, (n - k) * stepY}});
      break;
    case CoordAxisTop:
      lines.push_back({{0, 0}, {W, 0}});
      for (int k = 1; k <= n; ++k) lines.push_back({{k * stepX, 0}, {k * stepX, H}});
      break;
  }
  return lines;
}

namespace {

TWebAxis PixelAxis(const TxQELCoordinate& c, TWebCoordAxis kind) {
  const bool vertical = kind == CoordAxisLeft || kind == CoordAxisRight;
  // The range starts at 0 and leaves out UpperLeft, so mapped positions are relative to the
  // coordinate area and not to the diagram.
  return TWebAxis(0, vertical ? c.Region.Height() : c.Region.Width(), vertical);
}

// Pixels from the low end for a value; a zero span (Max equal to Min) has
// no scale, and every value stays at the low end.
int Offset(const TWebAxis& px, const TxQELAxis* axis, double v) {
  if (!axis) throw std::runtime_error("Diagram element on an axis the coordinate does not have");
  const double span = axis->Max - axis->Min;
  if (span == 0 || !std::isfinite(span)) return 0;
  // Rounds up to a whole pixel: with 200 pixels for 0 to 50, the value 12.3 gives 49.2 and so 50.
  // Values beyond the axis are not held at its ends; the clamp just keeps the number within what
  // an int can hold, since casting a larger double is undefined.
  const double d = std::ceil(px.Range() / span * (v - axis->Min));
  return std::isfinite(d) ? static_cast<int>(std::clamp(d, -1e9, 1e9)) : 0;
}

}  // namespace

TWebPosition TxQELCoordinate::Map(double x, double y, TWebCoordAxis xAxis, TWebCoordAxis yAxis) const {
  const TWebAxis px = PixelAxis(*this, xAxis), py = PixelAxis(*this, yAxis);
  // The y offset is taken from the bottom edge: with height 300 and an axis from 0 to 10, the
  // value 4 is 120 pixels up and lands at y 180.
  return {Offset(px, Axis(xAxis), x) + px.low, py.high - Offset(py, Axis(yAxis), y)};
}

template <class Self>
void TxQELCoordItem<Self>::SetCoord(TxQELCoordinate* coord) {
  // Stores the back pointer and appends the item to the list of its own type, whose order WriteXML
  // follows. The list keeps the item's address, so the item must not move or be destroyed while
  // the coordinate is in use.
  coord_ = coord;
  if (!coord) return;
  Self* self = static_cast<Self*>(this);
  // The tests must be if constexpr: each list takes one pointer type, and the branches for the
  // other types would not compile.
  if constexpr (std::is_same_v<Self, TxQELGraph>) coord->Graphs.push_back(self);
  if constexpr (std::is_same_v<Self, TxQELSpot>) coord->Spots.push_back(self);
  if constexpr (std::is_same_v<Self, TxQELMarker>) coord->Markers.push_back(self);
}
// The body of SetCoord is visible in this file only, so the types used elsewhere are instantiated
// here. A new item type needs a line here and a branch above.
template class TxQELCoordItem<TxQELGraph>;
template class TxQELCoordItem<TxQELSpot>;
template class TxQELCoordItem<TxQELMarker>;

std::string AxisCaptionGif(const TxQELAxis& axis) {
  if (axis.Caption.empty()) return {};
  TTextSize size;
  {
    // A raster gets its size on construction, but the text can be measured only with a raster that
    // has the font. A one-pixel probe breaks that circle; both rasters must use the same font.
    TRaster probe(1, 1);
    probe.SetFont(ChartFontFamily(axis.Font.Name), std::abs(axis.Font.Height));
    size = probe.MeasureText(axis.Caption);
  }
  TRaster text(size.Width, size.Height);
  text.SetFont(ChartFontFamily(axis.Font.Name), std::abs(axis.Font.Height));
  const TColor c = axis.Font.Color;
  // Swaps the outer bytes, because the font colour is 0x00BBGGRR and the raster takes 0xRRGGBB.
  text.DrawText(0, 0, axis.Caption, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  // A quarter turn exchanges the sides, so the height is passed as the width and the width as the
  // height.
  return EncodeGif(TurnClockwise(text.Pixels(), text.Width(), text.Height()), text.Height(), text.Width());
}

std::string AxisCaptionFileName(const std::string& axisName) {
  // Replaces what follows the last point: "Axis.1" becomes "Axis.gif". Taking the last path part
  // puts the picture directly into the diagram's folder.
  return std::filesystem::path(axisName).replace_extension(".gif").filename().string();
}

namespace {

namespace fs = std::filesystem;

// Writes beside the target and renames, so that a browser reading the file
// while another request of the same page rewrites it sees a whole picture.
void WriteWhole(const fs::path& file, const std::string& bytes) {
  // The part file lies in the target's directory, so the rename stays within one file system.
  const fs::path part = file.string() + "." + JUniqueString() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write is not reported to the caller. The target is not touched and keeps
    // any earlier picture.
    if (!out) {
      std::error_code ec;
      fs::remove(part, ec);
      return;
    }
  }
  std::error_code ec;
  // The block above has closed the stream, so its buffered bytes are written before the rename,
  // which replaces an existing target.
  fs::rename(part, file, ec);
  if (ec) fs::remove(part, ec);
}

void Unit(TxQELApplicationConnection& c, std::string_view name, std::string_view value) {
  c.XML_Write_ApplicationUnitWStr(name, value);
}

// Leaves the element open, so each call needs a matching XML_Write_ApplicationTagStop. The flag at
// the start call says whether attributes follow.
void Tag(TxQELApplicationConnection& c, const char* name, std::initializer_list<std::pair<const char*, std::string>> a) {
  c.XML_Write_ApplicationTagStart(name, a.size() > 0);
  for (const auto& [n, v] : a) c.XML_Write_ApplicationAttribute(n, v);
}

void Node(TxQELApplicationConnection& c, const TWebPosition& p) {
  Tag(c, "node", {{"x", std::to_string(p.X())}, {"y", std::to_string(p.Y())}});
  c.XML_Write_ApplicationTagStop();
}

void PositionAndSize(TxQELApplicationConnection& c, const TWebPosition& p, const TWebSize& s) {
  Tag(c, "position", {{"x", std::to_string(p.X())}, {"y", std::to_string(p.Y())}});
  c.XML_Write_ApplicationTagStop();
  Tag(c, "size", {{"width", std::to_string(s.Width())}, {"height", std::to_string(s.Height())}});
  c.XML_Write_ApplicationTagStop();
}

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

void TxQELDiagram::WriteXML(TxQELApplicationConnection& c, const std::string& folder) const {
  // Tested first, so that nothing is written for a diagram without a coordinate area.
  if (!Coord) throw std::runtime_error("Diagram " + Name + " has no coordinate area");
  const TxQELCoordinate& co = *Coord;

  // 1. The caption pictures of the vertical axes.
  const bool plainFolder = !folder.empty() && folder.find_first_of("/\\") == std::string::npos && folder != "." &&
                           folder != "..";
  for (const TxQELAxis* axis : {co.LeftAxis, co.RightAxis}) {
    // Pictures need a folder name that is a single path part. Otherwise they are skipped, while
    // gifDir below still receives the name as given.
    if (!axis || !plainFolder) continue;
    const fs::path dir = fs::path(xQELGetApplicationsWWW_DataDir()) / "images" / "diagram" / "tmp" / folder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) continue;  // no folder: no picture, the XML is written all the same
    const std::string gif = AxisCaptionGif(*axis);
    if (!gif.empty()) WriteWhole(dir / AxisCaptionFileName(axis->Name), gif);
  }

  // 2. The diagram, its picture folder and region.
  Tag(c, "diagram", {{"name", Name}});
  Unit(c, "gifDir", folder);
  Tag(c, "region", {{"width", std::to_string(Region.Width())}, {"height", std::to_string(Region.Height())}});
  c.XML_Write_ApplicationTagStop();

  // 3.-5. The coordinate area with its axes and grid lines.
  Tag(c, "coord", {});
  static const std::pair<TWebCoordAxis, const char*> kAxes[] = {{CoordAxisBottom, "bottomAxis"},
                                                                {CoordAxisLeft, "leftAxis"},
                                                                {CoordAxisRight, "rightAxis"},
                                                                {CoordAxisTop, "topAxis"}};
  for (const auto& [kind, tag] : kAxes) {
    const TxQELAxis* axis = co.Axis(kind);
    if (!axis) continue;
    Tag(c, tag, {{"name", axis->Name}});
    Unit(c, "caption", axis->Caption);
    Unit(c, "min", xQELExtendedToStrS(axis->Min));
    Unit(c, "max", xQELExtendedToStrS(axis->Max));
    Unit(c, "ticksCount", xQELExtendedToStrS(axis->TicksCount));
    Unit(c, "lineColor", WebColorText(axis->LineColor));
    Unit(c, "font", axis->Font.Name);
    Unit(c, "textColor", WebColorText(axis->Font.Color));
    Tag(c, "gridLine", {});
    // A line becomes one "nodes" element with its two ends; the first is the axis line itself.
    for (const auto& [from, to] : co.GridLines(kind)) {
      Tag(c, "nodes", {});
      Node(c, from);
      Node(c, to);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    Unit(c, "show", Bool(axis->Show));
    c.XML_Write_ApplicationTagStop();
  }
  Tag(c, "upperLeft", {{"x", std::to_string(co.UpperLeft.X())}, {"y", std::to_string(co.UpperLeft.Y())}});
  c.XML_Write_ApplicationTagStop();
  Tag(c, "region", {{"width", std::to_string(co.Region.Width())}, {"height", std::to_string(co.Region.Height())}});
  c.XML_Write_ApplicationTagStop();
  // Closes "coord". The graphs, spots and markers follow beside it within "diagram", though their
  // pixels still count from the corner of the coordinate area.
  c.XML_Write_ApplicationTagStop();

  // 6. Graphs, spots and markers with their data in pixels.
  for (const TxQELGraph* g : co.Graphs) {
    Tag(c, "graph", {{"name", g->Name}});
    Unit(c, "caption", g->Caption);
    Unit(c, "color", WebColorText(g->Color));
    // A hidden item is written in full too; the page gets its state in "show".
    Unit(c, "show", Bool(g->Show));
    Unit(c, "xAxis", WebAxisLetter(g->XAxis));
    Unit(c, "yAxis", WebAxisLetter(g->YAxis));
    Tag(c, "nodes", {});
    for (const TxQELPosition& p : g->Points()) Node(c, co.Map(p.X, p.Y, g->XAxis, g->YAxis));
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }
  for (const TxQELSpot* s : co.Spots) {
    Tag(c, "spot", {{"name", s->Name}});
    Unit(c, "color", WebColorText(s->Color));
    Unit(c, "show", Bool(s->Show));
    Unit(c, "xAxis", WebAxisLetter(s->XAxis));
    Unit(c, "yAxis", WebAxisLetter(s->YAxis));
    // Only the position goes through the axes; the size is already in pixels and is not scaled.
    PositionAndSize(c, co.Map(s->Position.X, s->Position.Y, s->XAxis, s->YAxis), s->Size);
    c.XML_Write_ApplicationTagStop();
  }
  for (const TxQELMarker* m : co.Markers) {
    Tag(c, "marker", {{"name", m->Name}});
    Unit(c, "color", WebColorText(m->Font.Color));
    Unit(c, "bgColor", WebColorText(m->BgColor));
    Unit(c, "show", Bool(m->Show));
    Unit(c, "text", m->Text);
    // The template gets points, not pixels: the default height of -11 gives 8.25 and so "8".
    Unit(c, "textSize", std::to_string(m->Font.Size()));
    Unit(c, "xAxis", WebAxisLetter(m->XAxis));
    Unit(c, "yAxis", WebAxisLetter(m->YAxis));
    PositionAndSize(c, co.Map(m->Position.X, m->Position.Y, m->XAxis, m->YAxis), m->Size);
    c.XML_Write_ApplicationTagStop();
  }
  // Closes "diagram", which has been open since step 2.
  c.XML_Write_ApplicationTagStop();
}

}  // namespace xqel::sizing
