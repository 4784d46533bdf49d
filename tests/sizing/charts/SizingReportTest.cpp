// The sizing report: the print document's tables and rows for the report's
// cases, the chart pictures that exist while the print service runs and are
// gone after it, and the PDF's text through the real print service.
#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <fstream>

#include "framework/Document.h"
#include "framework/PrintFolder.h"
#include "framework/Text.h"
#include "pages/print/Register.h"
#include "sizing/charts/DVGifMaker.h"
#include "sizing/charts/SizingReport.h"
#include "tests/print/PdfTools.h"
#include "tests/sizing/SizingFixture.h"

namespace xqel::test {
namespace {

using namespace xqel::sizing;
namespace fs = std::filesystem;

// A double-acting case with a flow-control valve in percent, an absorber
// pair and fittings on tube 2 only.
TSizingReportInput DoubleCase() {
  TSizingReportInput in;
  in.SysPar.Stroke_In = 0.1;
  in.SysPar.MassLoad_In = 2;
  in.SysPar.Pressure_In = 600000;
  in.SysPar.TubeLength1 = 1;
  in.SysPar.TubeLength2 = 2;
  in.SysPar.Direction = 1;
  in.CylEntry = "1530105";
  in.Cylinder.TypeName = "DSNU-20-    -P";
  in.Absorber.TypeName = "YSR-8";
  in.Absorber.PartNo = "3410101";
  in.AbsorberCount = 2;
  in.FCValve.TypeName = "GRLA-1/8";
  in.FCValve.PartNo = "2630104";
  in.FCValveSetting = 40;
  in.CylTurnMax = "-1";
  in.Valve.TypeName = "VUVG-1/8";
  in.Valve.PartNo = "2610102";
  in.Silencer.TypeName = "U-1/8";
  in.Silencer.PartNo = "2640102";
  in.Tube1.TypeName = "PUN-6";
  in.Tube1.PartNo = "3820102";
  in.Tube2.TypeName = "PUN-6";
  in.Tube2.PartNo = "3820102";
  in.Tube2.Fittings[0].FlType = "QS-1/8-6";
  in.Tube2.Fittings[0].FlFitPartNo = "3710111";
  in.Tube2.Fittings[1].FlType = "QS-1/8-6";
  in.Tube2.Fittings[1].FlFitPartNo = "3710111";
  in.ResultNames = {"TotalPosTime", "EmpactSpeed", "EmpactEnergy", "AverageSpeed", "MaxSpeed",
                    "FlowSpeed",    "AirConsumption", "QQRSetting"};
  in.ResultValues = {"0.433", "0.512", "0.026", "0.231", "0.530", "", "0.304", "0.000"};
  return in;
}

// What the fake print service saw: the document, and whether each picture
// was a JPEG file at the time of the call.
struct TPrintCall {
  std::string document;
  std::vector<std::string> pictures;
  std::vector<bool> jpegDuringCall;
};
TPrintCall& LastPrint() {
  static TPrintCall call;
  return call;
}
void FakePrint(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  TPrintCall& call = LastPrint();
  call = {};
  call.document = c.XML_Read_ApplicationDOMNode("PDFDocument").OuterXml();
  for (const auto& img : c.XML_Read_ApplicationDOMNodes(".//img")) {
    call.pictures.push_back(img.Attr("src"));
    std::ifstream f(img.Attr("src"), std::ios::binary);
    char head[3] = {};
    f.read(head, 3);
    call.jpegDuringCall.push_back(f.gcount() == 3 && head[0] == '\xFF' && head[1] == '\xD8' && head[2] == '\xFF');
  }
  TxQELApplicationConnection out;
  out.XML_Write_ApplicationUnitWStr("PDF", "fake.pdf");
  answer = out.XML_Write_AsWideString();
}

// The report of one input, run in a service of its own like the main
// control's print branch (texts translated in the request's language).
TSizingReportInput* g_input = nullptr;
std::vector<std::string> g_files;
class TReportService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    TReportChartFiles files;
    WriteSizingReport(*this, c, *g_input, files);
    g_files = files.Names;
  }
};

class SizingReport : public SizingFixture {
 protected:
  TxQELApplicationConnection& Report(TSizingReportInput& in, const std::string& language = "ENGB") {
    g_input = &in;
    std::string answer;
    XML_Execute_System<TReportService>("DVLDMainControl", Request({}, language), answer);
    answer_ = std::make_unique<TxQELApplicationConnection>();
    answer_->TakeAnswer(answer);
    return *answer_;
  }
  // Cell texts of the rows of the n-th inner table, "|" between cells.
  static std::vector<std::string> InnerRows(const std::string& document, int n) {
    auto doc = xml::Parse(document);
    std::vector<std::string> out;
    auto tables = xml::SelectNodes(doc.get(), "/PDFDocument/table/tbody/tr/td/table");
    if (static_cast<int>(tables.size()) <= n) return out;
    for (const auto& tr : xml::SelectNodes(doc.get(), "tbody/tr", tables[static_cast<std::size_t>(n)])) {
      std::string row;
      bool first = true;
      for (const auto& td : tr.Children("td")) {
        row += (first ? "" : "|") + td.Text();
        first = false;
      }
      out.push_back(row);
    }
    return out;
  }
  std::unique_ptr<TxQELApplicationConnection> answer_;
};

TEST_F(SizingReport, TablesFollowTheCase) {
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &FakePrint);
  TSizingReportInput in = DoubleCase();
  TxQELApplicationConnection& a = Report(in);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("PDF"), "fake.pdf");
  const std::string& d = LastPrint().document;
  EXPECT_EQ(InnerRows(d, 0), (std::vector<std::string>{"Stroke|0.1 m|Direction of motion|Advancing",
                                                       "Moved mass|2 kg|Operating pressure|6 bar",
                                                       "Mounting angle|0 deg||"}));
  EXPECT_EQ(InnerRows(d, 1),
            (std::vector<std::string>{"Cylinder|DSNU-20-100-P|1530105||",
                                      "Shock absorber|YSR-8    x 2|3410101||",
                                      "Flow control valve|GRLA-1/8|2630104|Settings|Opening 40  %",
                                      "Directional valve|VUVG-1/8|2610102||", "Silencer|U-1/8|2640102||",
                                      "Tube to the cylinder|PUN-6|3820102|Tube length|2 m",
                                      "Fitting 1|QS-1/8-6|3710111||", "Fitting 2|QS-1/8-6|3710111||",
                                      "Supply tube|PUN-6|3820102|Tube length|1 m"}));
  // The figures the result page shows: the air of one stroke (no per-cycle
  // figure: two empty cells) and the cushioning setting of a cylinder with
  // adjustable cushioning, but none of "0.000" (a self-adjusting cushioning
  // answers 0: it has no setting); no flow speed, which no page shows.
  EXPECT_EQ(InnerRows(d, 2), (std::vector<std::string>{"Positioning time|0.433 s|Impact speed|0.512 m/s",
                                                       "Average speed|0.231 m/s|Maximum speed|0.530 m/s",
                                                       "Air consumption|0.304 l||", "Impact energy|0.026 J||"}));
  in.ResultValues[7] = "35";
  Report(in);
  EXPECT_EQ(InnerRows(LastPrint().document, 2).at(3), "Cushioning setting|35 %||");
  in.Cylinder.CushionKind = 3;
  in.ResultValues[7] = "0.000";
  Report(in);
  EXPECT_EQ(InnerRows(LastPrint().document, 2).at(3), "Impact energy|0.026 J||");
  // A line with one fitting, at its far end: numbered as it is printed, 1.
  in.Tube2.Fittings[0] = TFitting{};
  Report(in);
  EXPECT_EQ(InnerRows(LastPrint().document, 1).at(6), "Fitting 1|QS-1/8-6|3710111||");
  in.Tube2.Fittings[0] = in.Tube2.Fittings[1];
  // A cylinder without adjustable cushioning: its page shows no setting, nor does the report.
  in.Cylinder.CushionKind = 1;
  Report(in);
  EXPECT_EQ(InnerRows(LastPrint().document, 2).at(3), "Impact energy|0.026 J||");
  in.Cylinder.CushionKind = 0;
  EXPECT_TRUE(LastPrint().pictures.empty());
  EXPECT_EQ(d.find("bgcolor"), std::string::npos);

  // Loads, turns, a configured cylinder, the optimised second run, messages.
  in.SysPar.Thrust_In = 15;
  in.CylTurnMax = "4";
  in.FCValveSetting = 2.5;
  in.CylEntry = "1530105;P-A;50";
  in.Cylinder.TypeName = "DSNU-20-25-P";
  in.Absorber.PartNo = "";
  in.QQROptimation = 1;
  in.ResultNames.insert(in.ResultNames.end(), {"AirConsumptionPerCycle", "TotalPosTime_2", "QQRSetting_2",
                                               "FlowSpeed_2", "EmpactEnergy_2"});
  in.ResultValues.insert(in.ResultValues.end(), {"0.61", "0.7", "35", "12.5", "0.011"});
  in.ResultValues[7] = "20";
  in.ReportMessages = {"Impact energy close to the limit"};
  Report(in);
  const std::string& d2 = LastPrint().document;
  EXPECT_EQ(InnerRows(d2, 0).at(2), "Additional force|15 N|Friction force|0 N");
  const auto components = InnerRows(d2, 1);
  EXPECT_EQ(components.at(0), "Cylinder|DSNU-20-50-P-A|1530105||");
  EXPECT_EQ(components.at(1), "Flow control valve|GRLA-1/8|2630104|Settings|Opening 2.5 turns");
  const auto results = InnerRows(d2, 2);
  ASSERT_EQ(results.size(), 15u);
  EXPECT_EQ(results.at(0), "Flow control valve at its smallest opening");
  EXPECT_EQ(results.at(4), "Air consumption|0.304 l|Air consumption per cycle|0.61 l");
  EXPECT_EQ(results.at(5), "Cushioning setting|20 %||");  // no flow speed: two empty cells
  EXPECT_EQ(results.at(8), "Flow control valve at its largest opening");
  EXPECT_EQ(results.at(10), "Positioning time|0.7 s|Impact speed| m/s");
  EXPECT_EQ(results.at(13), "Cushioning setting|35 %||");
  EXPECT_EQ(results.at(12), "|||");
  EXPECT_NE(d2.find("<td bgcolor=\"#F98181\" fontsize=\"9\">Impact energy close to the limit</td>"), std::string::npos);
}

// Figures of the case that reach the report through a unit (an angle given
// in degrees, held in radians) or a sum print as the page shows them: to six
// significant digits, with the decimal mark of the user's language.
TEST_F(SizingReport, FiguresPrintAsThePageShowsThem) {
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &FakePrint);
  const double kDegree = std::acos(-1.0) / 180;
  struct Case {
    const char* language;
    TReportMember member;
    const char* parameters;  // the system-parameter rows, "/" between rows
    const char* fcRow;
  };
  const Case cases[] = {
      {"ENGB", TReportMember::Double,
       "Stroke|0.3 m|Direction of motion|Advancing/Moved mass|2.1 kg|Operating pressure|6.3 bar/"
       "Additional force|15.7 N|Friction force|0 N/Mounting angle|30 deg||",
       "Flow control valve|GRLA-1/8|2630104|Settings|Opening 2.5 turns"},
      {"DE", TReportMember::Guided,
       "Hub|0,3 m|Bewegungsrichtung|Ausfahren/Bewegte Masse|2,1 kg|Betriebsdruck|6,3 bar/"
       "Zusatzkraft|15,7 N|Reibkraft|0 N/Einbauwinkel|30 deg|Radialwinkel der Last|45 deg",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    TSizingReportInput in = DoubleCase();
    in.Member = c.member;
    in.SysPar.Stroke_In = 0.1 + 0.2;
    in.SysPar.MassLoad_In = 0.7 * 3;
    in.SysPar.Pressure_In = 0.63e6 * (1 + 1e-15);
    in.SysPar.Thrust_In = 0.1 * 157;
    in.SysPar.Angle = 30 * kDegree;
    in.SysPar.RadialAngle = 45 * kDegree;
    in.CylTurnMax = "4";
    in.FCValveSetting = 0.1 * 25;
    Report(in, c.language);
    const std::string& d = LastPrint().document;
    std::string rows;
    for (const std::string& row : InnerRows(d, 0)) rows += (rows.empty() ? "" : "/") + row;
    EXPECT_EQ(rows, c.parameters);
    if (c.fcRow) {
      EXPECT_EQ(InnerRows(d, 1).at(2), c.fcRow);
    }
  }
}

// The guided drive's report: lever arms between the load and the force rows
// when a lever arm is set, the radial angle beside the axial one, and the
// blank row before the second run's results four empty cells.
TEST_F(SizingReport, TheGuidedMemberAddsLeverArmsAndTheRadialAngle) {
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &FakePrint);
  TSizingReportInput in = DoubleCase();
  in.Member = TReportMember::Guided;
  in.SysPar.Thrust_In = 15;
  in.SysPar.Mass_LX = 0.05;
  in.SysPar.Mass_LZ = 0.02;
  in.SysPar.RadialAngle = std::acos(-1.0) / 2;
  in.QQROptimation = 1;
  in.ResultNames.insert(in.ResultNames.end(), {"TotalPosTime_2", "QQRSetting_2"});
  in.ResultValues.insert(in.ResultValues.end(), {"0.7", "35"});
  TxQELApplicationConnection& a = Report(in);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  const std::string& d = LastPrint().document;
  EXPECT_EQ(InnerRows(d, 0), (std::vector<std::string>{"Stroke|0.1 m|Direction of motion|Advancing",
                                                       "Moved mass|2 kg|Operating pressure|6 bar",
                                                       "Lever arm X|50 mm|Lever arm Y|0 mm", "Lever arm Z|20 mm||",
                                                       "Additional force|15 N|Friction force|0 N",
                                                       "Mounting angle|0 deg|Radial angle of the load|90 deg"}));
  // (The first run's cushioning setting is "0.000": no row of its own.)
  const auto results = InnerRows(d, 2);
  ASSERT_GE(results.size(), 8u);
  EXPECT_EQ(results.at(6), "|||");
  EXPECT_EQ(results.at(7), "Flow control valve at its largest opening");

  // No lever arm set: no lever-arm rows.
  in.SysPar.Mass_LX = in.SysPar.Mass_LZ = 0;
  Report(in);
  const auto rows = InnerRows(LastPrint().document, 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.at(2), "Additional force|15 N|Friction force|0 N");
}

TEST_F(SizingReport, ChartPicturesExistDuringThePrintAndAreGoneAfter) {
  xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &FakePrint);
  xDVGIFMAKER maker;
  maker.SetCaptions({xDVGIFMAKER::CaptionKeys().begin(), xDVGIFMAKER::CaptionKeys().end()});
  auto doc = xml::Parse(
      "<SimulationResult><DynamicCount Value=\"3\"/><TimeIntvSimuShow Value=\"0.1\"/>"
      "<Dynamic Position=\"0\" Speed=\"0\"/><Dynamic Position=\"0.05\" Speed=\"0.4\"/>"
      "<Dynamic Position=\"0.1\" Speed=\"0.2\"/></SimulationResult>");
  maker.ReadSimulationResult(xml::SelectNode(doc.get(), "/SimulationResult"));
  TFastMemoryStream position, pressure;
  maker.MakePrintChart("DOUBLE", "S1", position, true, "", "");
  maker.MakePrintChart("DOUBLE", "S1", pressure, true, "", "Pressure");

  TSizingReportInput in = DoubleCase();
  in.ChartStreams = {&position, nullptr, &pressure, nullptr, nullptr, nullptr};
  Report(in);
  const TPrintCall& call = LastPrint();
  ASSERT_EQ(call.pictures.size(), 2u);
  EXPECT_EQ(call.jpegDuringCall, (std::vector<bool>{true, true}));
  ASSERT_EQ(g_files.size(), 6u);
  EXPECT_EQ(g_files[0], call.pictures[0]);
  EXPECT_TRUE(g_files[1].empty());
  EXPECT_EQ(g_files[2], call.pictures[1]);
  for (const auto& p : call.pictures) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_NE(call.document.find("width=\"412\" height=\"225\""), std::string::npos);

  // The first chart absent: no blank row before the charts.
  in.ChartStreams = {nullptr, &pressure};
  Report(in);
  auto d = xml::Parse(LastPrint().document);
  auto imgRow = xml::SelectNode(d.get(), "/PDFDocument/table/tbody/tr[td/img]");
  ASSERT_TRUE(imgRow);
  EXPECT_TRUE(xml::SelectNode(d.get(), "preceding-sibling::tr[1]/td/table", imgRow));
}

TEST_F(SizingReport, PdfHoldsTheDriveAndItsResults) {
  if (!PopplerAvailable()) GTEST_SKIP() << "poppler-utils are not installed";
  RegisterPrintPageServices();
  TSizingReportInput in = DoubleCase();
  in.Tube1.TypeName = "PUR-4x2.5-BL";  // a point in a designation is no decimal mark
  TxQELApplicationConnection& a = Report(in, "DE");
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  const std::string file = xQELPrintFilePath(a.XML_Read_ApplicationUnitWStr("PDF"));
  ASSERT_FALSE(file.empty()) << a.XML_Read_ApplicationUnitWStr("PDF");
  EXPECT_EQ(xqel::test::PdfProblems(file), "");
  const std::string text = PdfText(file);
  // Numbers with the German decimal mark, entered values and results alike.
  for (const char* expected : {"Systemparameter", "Hub", "0,1m", "BewegteMasse", "Zylinder", "DSNU-20-100-P",
                               "1530105", "2630104", "PUR-4x2.5-BL", "Positionierzeit", "0,433s", "Aufprallenergie",
                               "0,026J", "0,231m/s", "AlleAngabensindRechenwerte"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
  for (const char* pointed : {"0.1m", "0.433s", "0.026J"})
    EXPECT_EQ(text.find(pointed), std::string::npos) << pointed << " in " << text;
}

}  // namespace
}  // namespace xqel::test
