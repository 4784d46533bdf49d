// Chart maker and diagram document: a page's small chart, an enlarged one,
// the report's print chart, and the diagram element of 250 samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "framework/ApplicationConnection.h"
#include "framework/MemoryStream.h"
#include "framework/Text.h"
#include "sizing/charts/DVGifMaker.h"
#include "sizing/charts/Diagram.h"

namespace {

using namespace xqel::sizing;

// Builds a result of n samples with f running from 0 to just below 1: the position grows with its
// square, the speed follows half a sine, and the two pressures cross. At f = 0.5 the position is
// 0.0625 and both pressures are 350000.
std::string Result(int n) {
  std::string x = "<SimulationResult><DynamicCount Value=\"" + std::to_string(n) +
                  "\"/><TimeIntvSimuShow Value=\"0.004\"/>";
  for (int i = 0; i < n; ++i) {
    const double f = static_cast<double>(i) / n;
    x += "<Dynamic Position=\"" + xQELExtendedToStrS(0.25 * f * f) + "\" Speed=\"" +
         xQELExtendedToStrS(0.7 * std::sin(f * 3.1)) + "\" Acc=\"1\" PressureIn=\"" +
         xQELExtendedToStrS(100000 + 500000 * f) + "\" PressureOut=\"" + xQELExtendedToStrS(600000 - 500000 * f) +
         "\"/>";
  }
  return x + "</SimulationResult>";
}

// Parsing, captions and reading the result stay outside the loop, so only MakeChart and its stream
// are timed. Each pass gets a new stream, so no output piles up.
void Chart(benchmark::State& state, int w, int h, bool big, const char* name) {
  auto doc = xqel::xml::Parse(Result(250));
  xDVGIFMAKER maker;
  maker.SetCaptions({xDVGIFMAKER::CaptionKeys().begin(), xDVGIFMAKER::CaptionKeys().end()});
  maker.ReadSimulationResult(xqel::xml::SelectNode(doc.get(), "/SimulationResult"));
  for (auto _ : state) {
    TFastMemoryStream s;
    maker.MakeChart("DOUBLE", "S", w, h, s, big, true, name);
    benchmark::DoNotOptimize(s.Size());
  }
}
void BM_SmallChart(benchmark::State& s) { Chart(s, 260, 150, false, ""); }
void BM_EnlargedPressureChart(benchmark::State& s) { Chart(s, 540, 300, true, "Pressure"); }
void BM_PrintChart(benchmark::State& s) { Chart(s, 550, 300, true, ""); }

void BM_DiagramDocument(benchmark::State& state) {
  TxQELAxis b, l, r;
  // The limits hold all points added below: the time reaches 0.996, the position 249 and the speed
  // 0.747.
  b.Max = 1, l.Max = 330, r.Max = 0.9;
  b.TicksCount = l.TicksCount = r.TicksCount = 5;
  TxQELCoordinate co;
  co.Region = {408, 240};
  // The coordinate system keeps the addresses of the axes, so these locals must live as long as
  // the diagram is written.
  co.BottomAxis = &b, co.LeftAxis = &l, co.RightAxis = &r;
  TxQELGraph pos, speed;
  speed.YAxis = CoordAxisRight;
  pos.SetCoord(&co), speed.SetCoord(&co);
  for (int i = 0; i < 250; ++i) pos.AddPoint(i * 0.004, i), speed.AddPoint(i * 0.004, 0.003 * i);
  TxQELDiagram d;
  d.Coord = &co;
  for (auto _ : state) {
    // A new connection for each pass; with a shared one the document could grow from pass to pass.
    TxQELApplicationConnection c;
    d.WriteXML(c, "");  // no picture folder: the document alone
    benchmark::DoNotOptimize(c.XML_Write_AsWideString().size());
  }
}

BENCHMARK(BM_SmallChart);
BENCHMARK(BM_EnlargedPressureChart);
BENCHMARK(BM_PrintChart);
BENCHMARK(BM_DiagramDocument);

}  // namespace

BENCHMARK_MAIN();
