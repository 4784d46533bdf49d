// The diagram components (grid lines, mapping, colour texts, the diagram
// document against a reviewed golden file, the turned caption pictures) and
// the diagram page on a simulation.
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/Document.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "framework/Transformer.h"
#include "sizing/charts/Diagram.h"
#include "tests/sizing/SizingFixture.h"
#include "tests/sizing/charts/GifRead.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

using namespace xqel::sizing;
namespace fs = std::filesystem;

// Flattens the lines into one string, "(x1,y1)-(x2,y2) " for each, in the order GridLines returns
// them. One comparison then checks count, order and direction together; each expected text needs
// the trailing blank.
std::string Nodes(const TWebGridLines& lines) {
  std::string s;
  for (const auto& [a, b] : lines)
    s += "(" + std::to_string(a.X()) + "," + std::to_string(a.Y()) + ")-(" + std::to_string(b.X()) + "," +
         std::to_string(b.Y()) + ") ";
  return s;
}

TEST(DiagramComponents, GridLinesMappingAndTexts) {
  TxQELAxis bottom, left, right, top;
  bottom.TicksCount = left.TicksCount = right.TicksCount = 5;
  top.TicksCount = 0;  // counts as one tick
  TxQELCoordinate co;
  co.Region = {408, 240};
  co.BottomAxis = &bottom, co.LeftAxis = &left, co.RightAxis = &right, co.TopAxis = &top;
  // The step is rounded to whole pixels once and then multiplied: 408 / 5 = 81.6 becomes 82, so
  // the fifth line lands on 5 * 82 = 410, two pixels past the region. The first entry is the axis
  // line itself, and the others run from the axis across the region.
  EXPECT_EQ(Nodes(co.GridLines(CoordAxisBottom)),
            "(0,240)-(408,240) (82,240)-(82,0) (164,240)-(164,0) (246,240)-(246,0) (328,240)-(328,0) "
            "(410,240)-(410,0) ");
  EXPECT_EQ(Nodes(co.GridLines(CoordAxisLeft)),
            "(0,240)-(0,0) (0,192)-(408,192) (0,144)-(408,144) (0,96)-(408,96) (0,48)-(408,48) (0,0)-(408,0) ");
  // The first 35 characters are exactly two entries: the axis at x = 408 and the first grid line,
  // which runs leftwards from it.
  EXPECT_EQ(Nodes(co.GridLines(CoordAxisRight)).substr(0, 35), "(408,240)-(408,0) (408,192)-(0,192)");
  // With one tick the step is the full width of 408, which gives the axis line and a single grid
  // line at the right edge.
  EXPECT_EQ(Nodes(co.GridLines(CoordAxisTop)), "(0,0)-(408,0) (408,0)-(408,240) ");

  bottom.Min = 0, bottom.Max = 1, left.Min = 0, left.Max = 330;
  // Pixel y counts downwards, so the low end of both axes maps to the bottom-left corner (0, 240)
  // and the high end to (408, 0).
  const TWebPosition low = co.Map(0, 0, CoordAxisBottom, CoordAxisLeft);
  const TWebPosition high = co.Map(1, 330, CoordAxisBottom, CoordAxisLeft);
  EXPECT_EQ(std::make_pair(low.X(), low.Y()), std::make_pair(0, 240));
  EXPECT_EQ(std::make_pair(high.X(), high.Y()), std::make_pair(408, 0));
  // 100 of 330 on 240 pixels is 72.7, rounded up to 73 and taken off the bottom, which gives y =
  // 167.
  EXPECT_EQ(co.Map(0.5, 100, CoordAxisBottom, CoordAxisLeft).Y(), 240 - 73);  // ceiling(72.7)
  // An axis without a span keeps every value at its low end.
  right.Min = right.Max = 0;
  EXPECT_EQ(co.Map(0.5, 7, CoordAxisBottom, CoordAxisRight).Y(), 240);

  // A TColor holds blue in its high byte and red in its low byte, while the text puts red first.
  // 0x123456 therefore becomes #563412, a case that shows a swapped order where clGreen could not.
  struct ColourCase {
    TColor colour;
    const char* text;
  } colours[] = {{clGreen, "#008000"}, {clTeal, "#008080"}, {clRed, "#FF0000"}, {clBlack, "#000000"},
                 {TxQELAxis().LineColor, "#808080"}, {0x123456, "#563412"}};
  for (const auto& c : colours) EXPECT_EQ(WebColorText(c.colour), c.text);
  EXPECT_STREQ(WebAxisLetter(CoordAxisRight), "r");
  EXPECT_EQ(AxisCaptionFileName("xQELAxisLeft"), "xQELAxisLeft.gif");
  // The name is cut at the dot before the extension is added, so axis names that differ only after
  // it would share one picture file.
  EXPECT_EQ(AxisCaptionFileName("Axis.Left"), "Axis.gif");
  // The bounds are given the wrong way round here, and low is still the smaller one.
  EXPECT_EQ(TWebAxis(9, 3, true).low, 3);
}

TEST(DiagramComponents, CaptionPictureIsTurnedClockwise) {
  TxQELAxis a;
  a.Caption = " Position(mm)";
  a.Font.Color = clGreen;
  // Goes through the encoded bytes and back, so the checks below see what a GIF reader would see.
  TDecodedGif gif = DecodeGif(AxisCaptionGif(a));
  ASSERT_TRUE(gif.ok);
  EXPECT_GT(gif.height, 3 * gif.width);  // the line of text stands upright
  EXPECT_GT(gif.Count(0x008000), 20);
  EXPECT_TRUE(gif.InPalette(0xFFFFFF));
  a.Caption.clear();
  // An axis without a caption yields no bytes at all, rather than a blank picture.
  EXPECT_TRUE(AxisCaptionGif(a).empty());
}

class Diagram : public SizingFixture {
 protected:
  // Ends in a slash, so callers append "page folder/axis name.gif" directly.
  std::string GifFolder() const { return xQELGetApplicationsWWW_DataDir() + "/images/diagram/tmp/"; }
};

// Builds a small diagram by hand, with a hidden right axis and a hidden graph among its parts, and
// compares the written XML as a whole. Any change to the element order, number format or defaults
// that reach the document shows up here and needs the golden file updated with it.
TEST_F(Diagram, DocumentMatchesTheReviewedGoldenFile) {
  TxQELAxis bottom, left, right;
  bottom.Name = "b", bottom.Caption = "Time(s)", bottom.Max = 1, bottom.TicksCount = 2;
  left.Name = "l.axis", left.Caption = "mm", left.Max = 100, left.TicksCount = 2;
  left.Font.Color = clGreen;
  right.Name = "r", right.Caption = "m/s", right.Max = 0.5, right.TicksCount = 1, right.Show = false;
  TxQELCoordinate co;
  // co keeps the addresses of the axes, and the diagram that of co, so all of them have to live
  // until WriteXML has run.
  co.UpperLeft = {60, 0};
  co.Region = {200, 100};
  co.BottomAxis = &bottom, co.LeftAxis = &left, co.RightAxis = &right;
  TxQELGraph g;
  g.Name = "g", g.Color = clTeal, g.Caption = "Position";
  g.SetCoord(&co);
  g.AddPoint(0, 0), g.AddPoint(0.5, 50), g.AddPoint(1, 100);
  TxQELGraph speed;
  speed.Name = "s", speed.Color = clRed, speed.YAxis = CoordAxisRight, speed.Show = false;
  speed.SetCoord(&co);
  speed.AddPoint(0.25, 0.25);
  TxQELSpot spot;
  spot.Name = "spot", spot.Position = {0.5, 50};
  spot.SetCoord(&co);
  TxQELMarker marker;
  marker.Name = "m", marker.Text = "End", marker.BgColor = 0xFFFFFF, marker.Position = {1, 0}, marker.Size = {30, 12};
  marker.SetCoord(&co);
  TxQELDiagram d;
  // The diagram is handed only the coordinate; the graphs, the spot and the marker are tied to
  // that coordinate by their SetCoord calls.
  d.Name = "d", d.Region = {300, 150}, d.Coord = &co;

  TxQELApplicationConnection c;
  // The second argument names the picture folder, so this call also writes the GIF files checked
  // at the end.
  d.WriteXML(c, "GoldenPage");
  const std::string xml = xml::Node(c.OutputApplicationNode().Child("diagram")).OuterXml();
  const std::string golden =
      ReadFile(std::string(XQEL_SOURCE_DIR) + "/tests/sizing/charts/golden/diagram.xml");
  // The golden file ends with a newline that OuterXml does not supply. On a mismatch the full XML
  // is printed, ready to compare.
  EXPECT_EQ(xml + "\n", golden) << xml;
  // Pictures of the left and right captions, named after their axes.
  EXPECT_TRUE(fs::exists(GifFolder() + "GoldenPage/l.gif"));
  // The right axis has Show = false and its picture is written all the same. The bottom caption
  // gets none.
  EXPECT_TRUE(fs::exists(GifFolder() + "GoldenPage/r.gif"));
  EXPECT_FALSE(fs::exists(GifFolder() + "GoldenPage/b.gif"));
}

// The simulation's answer for the diagram page: n rows, the largest
// position and speed in the middle.
std::string& CannedSimulation() {
  // Static because FakeSimulation is registered as a plain function and has no other way to
  // receive the current case's answer.
  static std::string answer;
  return answer;
}
void FakeSimulation(const std::string&, std::string& answer) { answer = CannedSimulation(); }

// Builds an answer of n rows covering n * step seconds. Row n / 2 carries the full maxima and the
// others half of them, so for n = 10 only row 5 does. A page that scaled its axes by the first or
// last row would get them wrong.
std::string SimulationAnswer(int n, double step, double maxPos, double maxSpeed) {
  TxQELApplicationConnection a;
  a.XML_Write_ApplicationTagStart("SimulationResult");
  a.XML_Write_ApplicationUnitInt("DynamicCount", n);
  a.XML_Write_ApplicationUnitExtendedS("TimeIntvSimuShow", step);
  for (int i = 0; i < n; ++i) {
    a.XML_Write_ApplicationTagStart("Dynamic", true);
    const double f = i == n / 2 ? 1 : 0.5;
    a.XML_Write_ApplicationAttribute("Position", xQELExtendedToStrS(maxPos * f));
    a.XML_Write_ApplicationAttribute("Speed", xQELExtendedToStrS(maxSpeed * f));
    a.XML_Write_ApplicationTagStop();
  }
  a.XML_Write_ApplicationTagStop();
  return a.XML_Write_AsWideString();
}

// Units are child elements with a Value attribute, so the top of an axis is read from its max
// child.
std::string UnitOf(const xml::Node& axis, const char* unit) { return axis.Child(unit).Attr("Value"); }

TEST_F(Diagram, PageScalesItsAxesToTheRows) {
  xqel::RegisterServiceEntry("DVLSimulation", &FakeSimulation);
  struct Case {
    int n;
    double step, pos, speed;
    // Expected axis ends. The rows hold metres and the left axis millimetres: 0.2504 m needs an
    // axis to 330, while 0.1 m and 0.05 m both end at 110. In each case n * step is 1 second.
    const char *bottom, *left, *right;
  } cases[] = {
      {250, 0.004, 0.2504, 0.73, "1", "330", "0.9"},
      {100, 0.01, 0.1, 0.5, "1", "110", "0.6"},
      {10, 0.1, 0.05, 0, "1", "110", "0"},  // speeds all zero: still a diagram
  };
  for (const Case& k : cases) {
    // Has to be set before Call, as the fake returns whatever is stored at that moment.
    CannedSimulation() = SimulationAnswer(k.n, k.step, k.pos, k.speed);
    TxQELApplicationConnection a;
    Call("DVWebDiagram", Request({{"CylPartNo", "1530105"}, {"MessageBoxId", "7"}, {"FullScreenId", "9"}}), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    const xml::Node coord = a.XML_Read_ApplicationDOMNode("diagram/coord");
    ASSERT_TRUE(coord) << k.n;
    EXPECT_EQ(UnitOf(coord.Child("bottomAxis"), "max"), k.bottom) << k.n;
    EXPECT_EQ(UnitOf(coord.Child("leftAxis"), "max"), k.left) << k.n;
    EXPECT_EQ(UnitOf(coord.Child("rightAxis"), "max"), k.right) << k.n;
    for (const char* axis : {"bottomAxis", "leftAxis", "rightAxis"})
      EXPECT_EQ(UnitOf(coord.Child(axis), "ticksCount"), "5") << axis;
    // One node per simulation row: the page neither thins out the curve nor adds points.
    EXPECT_EQ(a.XML_Read_ApplicationDOMNodes("diagram/graph[@name='xQELGraph_Position']/nodes/node").size(),
              static_cast<std::size_t>(k.n));
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("MessageBoxId"), "7");
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("FullScreenId"), "9");
    EXPECT_EQ(a.Get_xQELHTMLTransformer(), "DVWebDiagram\\xQEL.sxt");
  }
  // The captions are the request's language's (DE), in a folder of their own.
  TDecodedGif left = DecodeGif(ReadFile(GifFolder() + "DVWebDiagram_DE/xQELAxisLeft.gif"));
  ASSERT_TRUE(left.ok);
  EXPECT_GT(left.height, left.width);
  EXPECT_GT(left.Count(0x008000), 10);  // the left caption is green

  // Without a cylinder the page writes nothing.
  TxQELApplicationConnection none;
  Call("DVWebDiagram", Request({{"MessageBoxId", "7"}}), none);
  EXPECT_FALSE(none.XML_Read_ApplicationDOMNode("diagram"));
  EXPECT_FALSE(none.XML_Read_ApplicationUnitExists("MessageBoxId"));
}

TEST_F(Diagram, PageDrawsTheRoutedSimulationOfTheSampleDrive) {
  TxQELApplicationConnection a;
  Call("DVWebDiagram",
       Request({{"WebCylinderType", "Double"}, {"CylPartNo", "1530105"}, {"ValvePartNo", "2610102"},
                {"SilencerPartNo", "2640102"}, {"Tube1PartNo", "3820102"}, {"Tube2PartNo", "3820102"},
                {"Pressure_In", "600000"}, {"MassLoad_In", "2"}, {"Stroke_In", "0.1"}, {"Time_In", "1"},
                {"TubeLength1", "1"}, {"TubeLength2", "1"}, {"Direction", "1"}}),
       a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  const auto nodes = a.XML_Read_ApplicationDOMNodes("diagram/graph[@name='xQELGraph_Position']/nodes/node");
  // Also makes sure that front() and back() below have something to refer to.
  ASSERT_GT(nodes.size(), 10u);
  // From the bottom-left corner up to the full stroke of 100 mm (left axis 110 mm).
  EXPECT_EQ(nodes.front().Attr("y"), "240");
  EXPECT_EQ(a.XML_Read_ApplicationDOMNode("diagram/coord/leftAxis/max").Attr("Value"), "110");
  const int lastY = std::stoi(nodes.back().Attr("y"));
  // The integer arithmetic gives 24000 / 110 = 218, so the curve should end near y = 22; the
  // tolerance of 2 leaves room for rounding and for the last simulated position.
  EXPECT_NEAR(lastY, 240 - 240 * 100 / 110, 2);

  // The page's template draws it: two curves, the grid, the caption pictures.
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "DVWebDiagram/xQEL.sxt";
  const std::string html = page.XMLTransformed(a.InputText());
  EXPECT_NE(html.find("<polyline fill=\"none\" stroke=\"#008080\""), std::string::npos) << html;
  EXPECT_NE(html.find("stroke=\"#FF0000\""), std::string::npos);
  EXPECT_NE(html.find("href=\"images/diagram/tmp/DVWebDiagram_DE/xQELAxisLeft.gif\""), std::string::npos);
  // German captions and legend, and numbers with the German decimal mark.
  EXPECT_NE(html.find(">Zeit (s)<"), std::string::npos);
  EXPECT_NE(html.find(">Geschwindigkeit<"), std::string::npos);
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DecimalSeparator"), ",");
  EXPECT_TRUE(RegexSearch(html, Regex(">[0-9]+,[0-9]+</text>"))) << html;
  // The check above is satisfied by a single label with a comma; this one makes sure that no label
  // kept a decimal point.
  EXPECT_FALSE(RegexSearch(html, Regex(">[0-9]+\\.[0-9]+</text>"))) << html;

  // A rotary drive's diagram names angles, in pictures of its own.
  TxQELApplicationConnection r;
  // A rotary drive is described by a moment of inertia and two angles instead of a mass and a
  // stroke. EndAngle is pi, so it is given in radians although the axis is captioned in degrees.
  Call("DVWebDiagram",
       Request({{"WebCylinderType", "Rotary"}, {"CylPartNo", "1560102"}, {"ValvePartNo", "2610101"},
                {"SilencerPartNo", "2640101"}, {"Tube1PartNo", "3820102"}, {"Tube2PartNo", "3820102"},
                {"Pressure_In", "600000"}, {"JMassLoad_In", "0.001"}, {"StartAngle", "0"},
                {"EndAngle", "3.14159265358979"}, {"Time_In", "1"}, {"TubeLength1", "1"}, {"TubeLength2", "1"}},
               "ENGB"),
       r);
  ASSERT_FALSE(r.Get_ErrHas()) << r.Get_Err().Text;
  EXPECT_EQ(r.XML_Read_ApplicationDOMNode("diagram/coord/leftAxis/caption").Attr("Value"), "Angle (°)");
  EXPECT_EQ(r.XML_Read_ApplicationUnitWStr("DecimalSeparator"), ".");
  // The caption files have the same names for both kinds of drive, so the _R suffix keeps the
  // angle captions from overwriting the stroke captions of the same language.
  EXPECT_TRUE(fs::exists(GifFolder() + "DVWebDiagram_ENGB_R/xQELAxisLeft.gif"));
}

}  // namespace
}  // namespace xqel::test
