// The chart maker: axis limits and label formats of each chart, the GIF it
// writes (size, palette, curves), and the chart a main control draws with it
// from a real simulation of the sample drive.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "framework/Document.h"
#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/Text.h"
#include "sizing/charts/DVGifMaker.h"
#include "sizing/charts/Raster.h"
#include "tests/sizing/SizingFixture.h"
#include "tests/sizing/charts/GifRead.h"

namespace xqel::test {
namespace {

using sizing::xDVGIFMAKER;

// Feeds the chart maker with simulation results written as XML from made-up rows and checks it at
// two levels. ChartPlot gives the computed axes, series and legend without drawing, while
// MakeChart and MakePrintChart write a GIF that is decoded again to count pixels by colour. A
// maker needs its captions before it draws and a result before its axes mean anything. Rows hold
// metres and pascals, the axes show millimetres and bar. The last test takes the whole way through
// a main control service, with the stream handed over as a handle.
struct TRow {
  double pos, speed, acc, pin, pout;
};

// A SimulationResult document of local rows.
std::string LocalResult(const std::vector<TRow>& rows, double step) {
  // These rows carry no time of their own: the document gives their count and one step, so 100
  // rows at 0.01 stand for 1 s.
  std::string x = "<r><SimulationResult><DynamicCount Value=\"" + std::to_string(rows.size()) +
                  "\"/><TimeIntvSimuShow Value=\"" + xQELExtendedToStrS(step) + "\"/>";
  for (const auto& r : rows)
    x += "<Dynamic Position=\"" + xQELExtendedToStrS(r.pos) + "\" Speed=\"" + xQELExtendedToStrS(r.speed) +
         "\" Acc=\"" + xQELExtendedToStrS(r.acc) + "\" PressureIn=\"" + xQELExtendedToStrS(r.pin) +
         "\" PressureOut=\"" + xQELExtendedToStrS(r.pout) + "\"/>";
  return x + "</SimulationResult></r>";
}

// rows rising linearly to the given largest position and speed.
std::vector<TRow> Ramp(int n, double maxPos, double maxSpeed, double minPin = 50000, double maxPin = 620000) {
  std::vector<TRow> rows;
  for (int i = 0; i < n; ++i) {
    // A single row gets f = 0, which avoids dividing zero by zero; otherwise f runs from 0 at the
    // first row to 1 at the last.
    const double f = n > 1 ? static_cast<double>(i) / (n - 1) : 0;
    // Position rises linearly, but speed is a half sine that peaks in the middle and is about 0 at
    // both ends. Acceleration falls from 2 to -2, and the two pressures run in opposite directions
    // between the same limits.
    rows.push_back({maxPos * f, maxSpeed * std::sin(f * 3.14159), 2 - 4 * f, minPin + (maxPin - minPin) * f,
                    maxPin - (maxPin - minPin) * f});
  }
  return rows;
}

// Returns a maker ready to plot. The parsed document ends with this function, so the maker can
// later use only what ReadSimulationResult took from it. Captions equal to their keys let a test
// see which caption an axis chose, for example "~PositionwithUnit".
xDVGIFMAKER Maker(const std::string& resultXml, std::string_view kind = "DOUBLE") {
  xDVGIFMAKER m;
  std::vector<std::string> captions(xDVGIFMAKER::CaptionKeys().begin(), xDVGIFMAKER::CaptionKeys().end());
  m.SetCaptions(captions);  // each caption its key
  auto doc = xml::Parse(resultXml);
  m.ReadSimulationResult(xml::SelectNode(doc.get(), "//SimulationResult"));
  m.SetKind(kind);
  return m;
}

// A tick label takes the user's decimal mark whole, whatever its length in bytes.
TEST(ChartMaker, TickLabelsTakeTheDecimalMarkWhole) {
  // The literals are split before the "5" because a hex escape takes every hex digit that follows:
  // unsplit, the 5 would become part of the last byte's escape. The marks are one, two and four
  // bytes long.
  const std::tuple<const char*, const char*> cases[] = {
      {".", "1.5"}, {",", "1,5"}, {"\xC2\xB7", "1\xC2\xB7" "5"}, {"&", "1&5"}, {"\xF0\x9F\x9E\x84", "1\xF0\x9F\x9E\x84" "5"}};
  for (const auto& [mark, label] : cases) EXPECT_EQ(xqel::sizing::FormatAxisLabel(1.5, "###0.#", mark), label) << mark;
  // A format without decimals leaves out the mark as well, so no dot trails the 15.
  EXPECT_EQ(xqel::sizing::FormatAxisLabel(15, "###0.", "\xC2\xB7"), "15");
}

// A mark the chart font lacks is drawn from a face that has it, not as the
// font's empty box: the small black circle is filled where the box is hollow.
TEST(ChartMaker, AMarkTheChartFontLacksIsDrawnFromAFaceThatHasIt) {
  xqel::sizing::TRaster r(60, 40, 0xFFFFFF);
  r.SetFont(xqel::sizing::ChartFontFamily({}), 30);
  const char* circle = "\xF0\x9F\x9E\x84";
  const auto size = r.MeasureText(circle);
  r.DrawText(10, 0, circle, 0x000000);
  // Only fully black pixels count as ink; grey ones from smoothed edges do not.
  int dark = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) dark += r.Pixel(x, y) == 0x000000;
  // Stops the test here when nothing was drawn, since the centre below is found by dividing by
  // dark.
  ASSERT_GT(dark, 0);
  // The ink's centre is ink.
  long sx = 0, sy = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x)
      if (r.Pixel(x, y) == 0x000000) sx += x, sy += y;
  // The mean of the ink coordinates is the middle of the shape: black in a filled circle, white in
  // a hollow box.
  EXPECT_EQ(r.Pixel(static_cast<int>(sx / dark), static_cast<int>(sy / dark)), 0x000000u) << size.Width;
  // The digits around it keep the chart font and their places.
  EXPECT_EQ(r.MeasureText(std::string("1") + circle + "5").Width,
            r.MeasureText("1").Width + size.Width + r.MeasureText("5").Width);
}

TEST(ChartMaker, AxisLimitsAndFormatsFollowTheResult) {
  struct Case {
    const char* what;
    std::vector<TRow> rows;
    double step;
    // An empty chart name selects the chart with position on the left axis and speed on the right.
    std::string_view kind, chart;
    double leftMin, leftMax;
    const char* leftFormat;
    double bottomMax;
    const char* leftCaption;
  };
  // The expected limits, worked out: 0.05 m is 50 mm and 10 % more gives 55, while 250 mm stays as
  // it is. A swivel drive mirrors its upper limit to -250. An acceleration of 2 either way becomes
  // 2.2. The time axis adds 20 %: 1 s gives 1.2, and 0.833 s gives 0.9996, expected as a rounded
  // 1.0.
  const Case cases[] = {
      {"50 mm: 10 % above", Ramp(100, 0.05, 0.3), 0.01, "DOUBLE", "", 0, 55, "###0.", 1.2, "~PositionwithUnit"},
      {"250 mm: no margin", Ramp(100, 0.25, 0.3), 0.01, "DOUBLE", "", 0, 250, "###0.", 1.2, "~PositionwithUnit"},
      {"swivel: symmetric", Ramp(100, 0.25, 0.3), 0.01, "SWIVEL", "", -250, 250, "###0.", 1.2,
       "~PositionwithUnitRot"},
      {"rotary: own captions", Ramp(100, 0.25, 0.3), 0.01, "ROTARY", "", 0, 250, "###0.", 1.2,
       "~PositionwithUnitRot"},
      {"0.5 to 6.2 bar", Ramp(100, 0.1, 0.3), 0.01, "DOUBLE", "Pressure", 0, 8, "###0.##", 1.2, "~PressurewithUnit"},
      {"T 0.833 s", Ramp(833, 0.1, 0.3), 0.001, "DOUBLE", "Acceleration", -2.2, 2.2, "", 1.0, "~AccwithUnit"},
  };
  for (const Case& c : cases) {
    xDVGIFMAKER m = Maker(LocalResult(c.rows, c.step), c.kind);
    // The fourth argument goes with how the rows were read: true here, where they have only a
    // step, and false in the tests whose rows carry a Time.
    auto plot = m.ChartPlot(260, 150, false, true, c.chart);
    ASSERT_TRUE(plot) << c.what;
    EXPECT_NEAR(plot->Left.Min, c.leftMin, 1e-3) << c.what;
    EXPECT_NEAR(plot->Left.Max, c.leftMax, 1e-3) << c.what;
    EXPECT_EQ(plot->Left.LabelFormat, c.leftFormat) << c.what;
    EXPECT_NEAR(plot->Bottom.Max, c.bottomMax, 1e-9) << c.what;
    EXPECT_EQ(plot->Left.Caption, c.leftCaption) << c.what;
  }
}

TEST(ChartMaker, SpeedAxisFormatAndSmallOrPrintCharts) {
  // Speeds up to 0.03 m/s: scientific labels; all zero: plain, and the axis
  // is drawn over a range, never with Max equal to Min.
  xDVGIFMAKER slow = Maker(LocalResult(Ramp(50, 0.1, 0.03), 0.02));
  EXPECT_EQ(slow.ChartPlot(260, 150, false, true, "")->Right.LabelFormat, "0.0E+");
  xDVGIFMAKER still = Maker(LocalResult(Ramp(50, 0.0, 0.0), 0.02));
  auto plot = still.ChartPlot(260, 150, false, true, "");
  EXPECT_EQ(plot->Right.LabelFormat, "");
  // The plot itself keeps equal limits for a drive that never moves. DrawnLimits widens them to 0
  // to 1 for drawing, because an axis of no length gives a point no place.
  EXPECT_EQ(plot->Right.Min, plot->Right.Max);
  EXPECT_EQ(sizing::DrawnLimits(plot->Right.Min, plot->Right.Max), std::make_pair(0.0, 1.0));
  EXPECT_FALSE(still.DrawChart(260, 150, false, true, "").empty());

  xDVGIFMAKER m = Maker(LocalResult(Ramp(100, 0.1, 0.3), 0.01));
  auto small = m.ChartPlot(245, 150, false, true, "Pressure");
  EXPECT_EQ(small->Series.at(0).Width, 1);
  EXPECT_FALSE(small->Legend.Show);
  auto big = m.ChartPlot(550, 300, true, true, "Pressure");
  EXPECT_EQ(big->Series.at(0).Width, 2);
  EXPECT_TRUE(big->Legend.Show);
  // The legend scales with the picture: its left edge is at about 375.8 of 550 pixels, and its
  // height is about 32.6 of 300.
  EXPECT_NEAR(big->Legend.X, 550 * 2.05 / 3, 1e-9);
  EXPECT_NEAR(big->Legend.Height, 300 / 9.2, 1e-9);
  // An unknown chart name yields an empty plot rather than an exception, so a caller has to test
  // the result before using it.
  EXPECT_FALSE(m.ChartPlot(245, 150, false, true, "Nonsense"));
}

TEST(ChartMaker, PositionAxisOfTimedRowsReachesDownToTheirLowestPosition) {
  struct Case {
    const char* lowest;  // m
    double leftMin;
  };
  // Below the start with the 10 % margin under 100 mm, as the upper end; at
  // or above the start the axis begins at 0.
  for (const Case& k : {Case{"-0.02", -22}, Case{"-0.25", -250}, Case{"0", 0}, Case{"0.01", 0}}) {
    const std::string x = std::string("<r><SimulationResult><DynamicCount Value=\"3\"/>") +
                          "<Dynamic Time=\"0\" Position=\"" + k.lowest + "\" Speed=\"0\"/>"
                          "<Dynamic Time=\"0.5\" Position=\"0.05\" Speed=\"0.2\"/>"
                          "<Dynamic Time=\"1\" Position=\"0.09\" Speed=\"0\"/></SimulationResult></r>";
    xDVGIFMAKER m;
    m.SetCaptions({xDVGIFMAKER::CaptionKeys().begin(), xDVGIFMAKER::CaptionKeys().end()});
    auto doc = xml::Parse(x);
    m.SetKind("GUIDE");
    m.ReadTimedSimulationResult(xml::SelectNode(doc.get(), "//SimulationResult"), false);
    auto plot = m.ChartPlot(260, 150, false, false, "");
    ASSERT_TRUE(plot);
    // Traced: -0.02 m is -20 mm and 10 % more gives -22, whereas -250 mm gets no margin. A lowest
    // position of 10 mm still leaves the axis starting at 0.
    EXPECT_NEAR(plot->Left.Min, k.leftMin, 1e-3) << k.lowest;
    EXPECT_NEAR(plot->Left.Max, 99, 1e-3) << k.lowest;  // 90 mm and its 10 %
    // The lowest point lies on the axis, not below it.
    double lowestPoint = 1e9;
    // The start value lies far above any position here, so the first point replaces it.
    for (const auto& [t, y] : plot->Series.at(0).Points) lowestPoint = std::min(lowestPoint, y);
    EXPECT_GE(lowestPoint, plot->Left.Min - 1e-6) << k.lowest;
  }
}

TEST(ChartMaker, TimedRowsForGuideWorkloadAndTorque) {
  const std::string x =
      "<r><SimulationResult><DynamicCount Value=\"3\"/>"
      "<Dynamic Time=\"0\" Workload=\"0\" xTorque=\"0\" yTorque=\"0\" zTorque=\"0\"/>"
      "<Dynamic Time=\"0.5\" Workload=\"0.73\" xTorque=\"0.01\" yTorque=\"-0.02\" zTorque=\"0\"/>"
      "<Dynamic Time=\"0.9\" Workload=\"0.2\" xTorque=\"0.005\" yTorque=\"0\" zTorque=\"0.001\"/>"
      "</SimulationResult></r>";
  xDVGIFMAKER m;
  m.SetCaptions({xDVGIFMAKER::CaptionKeys().begin(), xDVGIFMAKER::CaptionKeys().end()});
  auto doc = xml::Parse(x);
  // Rows of this kind have loads and torques in place of position and speed, and they have a
  // reader of their own.
  m.ReadGuideLoads(xml::SelectNode(doc.get(), "//SimulationResult"));
  auto force = m.ChartPlot(540, 300, true, false, "Force");
  // The workload is a fraction in the rows and a percentage on the axis: the peak of 0.73 is 73,
  // below the axis end of 80.
  EXPECT_EQ(force->Left.Max, 80);
  EXPECT_NEAR(force->Bottom.Max, 1.08, 1e-9);  // 0.9 s plus 20 %
  auto torque = m.ChartPlot(540, 300, true, false, "Torque");
  EXPECT_EQ(torque->Left.LabelFormat, "0.0E+");
  // One axis serves all three torques, so its limits come from the extremes across them: -0.02 of
  // yTorque and 0.01 of xTorque, each with 20 % added.
  EXPECT_NEAR(torque->Left.Min, -0.024, 1e-6);
  EXPECT_NEAR(torque->Left.Max, 0.012, 1e-6);
  EXPECT_EQ(torque->Series.size(), 3u);
  EXPECT_EQ(torque->Legend.Entries.size(), 3u);
}

TEST(ChartMaker, MissingCaptionFails) {
  xDVGIFMAKER m;
  // The list is shorter than CaptionKeys(), and drawing reports that by throwing, unlike an
  // unknown chart name.
  m.SetCaptions({"only one"});
  EXPECT_THROW(m.DrawChart(260, 150, false, true, ""), std::runtime_error);
}

TEST(ChartMaker, GifHasTheSizePaletteAndCurves) {
  xDVGIFMAKER m = Maker(LocalResult(Ramp(100, 0.1, 0.3), 0.01));
  TFastMemoryStream stream;
  stream.Write("xx", 2);  // written from the stream's position on
  ASSERT_TRUE(m.MakeChart("DOUBLE", "S1", 260, 150, stream, false, true, ""));
  // The stream is rewound to its very start, not to where the picture begins, so a reader meets
  // the two earlier bytes first and the decoding below has to skip them.
  EXPECT_EQ(stream.Position(), 0u);
  TDecodedGif gif = DecodeGif(std::string(stream.View().substr(2)));
  ASSERT_TRUE(gif.ok);
  EXPECT_EQ(gif.width, 260);
  EXPECT_EQ(gif.height, 150);
  // A GIF colour table holds at most 256 entries.
  EXPECT_LE(gif.palette.size(), 256u);
  // Position in green, speed in red, drawn as curves of many pixels.
  EXPECT_GT(gif.Count(sizing::kChartGreen), 100);
  EXPECT_GT(gif.Count(sizing::kChartRed), 100);
  // Blue belongs to the pressure chart, so none may appear beside position and speed.
  EXPECT_EQ(gif.Count(sizing::kChartBlue), 0);
  // More than half of the 39000 pixels must stay white background.
  EXPECT_GT(gif.Count(0xFFFFFF), 260 * 150 / 2);

  TFastMemoryStream pressure;
  // The print chart takes no size from the caller; the picture comes out at 550 by 300.
  ASSERT_TRUE(m.MakePrintChart("DOUBLE", "S1", pressure, true, "", "Pressure"));
  TDecodedGif p = DecodeGif(std::string(pressure.View()));
  EXPECT_EQ(p.width, 550);
  EXPECT_EQ(p.height, 300);
  EXPECT_GT(p.Count(sizing::kChartBlue), 200);  // pressure in, and its legend line
  EXPECT_GT(p.Count(sizing::kChartGreen), 200);
  EXPECT_EQ(p.Count(sizing::kChartRed), 0);

  TFastMemoryStream untouched;
  // A refused chart returns false before anything is written, which leaves the stream as it was
  // for the caller.
  EXPECT_FALSE(m.MakeChart("DOUBLE", "S1", 260, 150, untouched, false, true, "Nonsense"));
  EXPECT_EQ(untouched.Size(), 0u);
}

// Adds nothing to SizingFixture, whose SetUp registers the services and the sample catalog; it
// only gives these tests a suite name.
class ChartService : public SizingFixture {};

TEST_F(ChartService, AMainControlDrawsTheChartOfItsSimulationIntoTheStream) {
  inst_.WriteFile("settings/DVLDMainControl.xml", "<xQELSettings><xDimvaloEngine>xDimvalo</xDimvaloEngine></xQELSettings>");
  // Without this, settings cached earlier could hide the file just written.
  SettingsCacheClear();
  TFastMemoryStream stream;
  // A request carries only text, so the stream travels as the text of a handle. Declared after the
  // stream, the handle is destroyed before it and does not outlive what it points to.
  ScopedHandle handle(&stream);
  auto ask = [&](const std::string& blobInfo, TxQELApplicationConnection& answer) {
    Call("DVLMainControl",
         Request({{"WebCylinderType", "Double"}, {"SenderServiceName", "DVWebMainControl"}, {"Reselection", "TRUE"},
                  {"NeedSimulation", "TRUE"}, {"FCValveSetting", "6"}, {"Stream", handle.Text()},
                  {"BlobInfo", blobInfo}, {"Print", "Enlarge"}, {"CylPartNo", "1530105"}, {"ValvePartNo", "2610102"},
                  {"FlowValvePartNo", "2630104"}, {"SilencerPartNo", "2640102"}, {"Tube1PartNo", "3820102"},
                  {"Tube1FittingL", "3710111"}, {"Tube1FittingR", "3710111"}, {"Tube2PartNo", "3820102"},
                  {"Tube2FittingL", "3710111"}, {"Tube2FittingR", "3710111"}, {"Pressure_In", "600000"},
                  {"MassLoad_In", "2"}, {"Stroke_In", "0.1"}, {"Time_In", "1"}, {"TubeLength1", "1"},
                  {"TubeLength2", "1"}, {"Direction", "1"}},
                 "ENGB"),
         answer);
  };
  TxQELApplicationConnection a;
  ask("Hahaha", a);
  // An error ends the test here with its text, before an empty or partial stream is decoded.
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Mime"), "image/gif");
  TDecodedGif gif = DecodeGif(std::string(stream.View()));
  ASSERT_TRUE(gif.ok);
  // The request names no width or height, so this size is the main control's own choice.
  EXPECT_EQ(gif.width, 540);
  EXPECT_EQ(gif.height, 300);
  EXPECT_GT(gif.Count(sizing::kChartBlue), 200);  // pressure in, and its legend line

  // The chart maker is a class of the main controls, not a service.
  TxQELApplicationConnection byName;
  // The handle is still valid here, so the refusal comes from the service name and not from a
  // missing stream.
  Call("DVGifMaker", Request({{"Stream", handle.Text()}, {"BlobInfo", "Hahaha"}}), byName);
  EXPECT_EQ(byName.Get_Err().Code, kErrNotAvailable);
}

}  // namespace
}  // namespace xqel::test
