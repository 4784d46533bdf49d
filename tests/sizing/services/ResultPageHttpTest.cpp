// The result page of every drive kind over real HTTP on the sample
// installation, and its report: each figure the page shows is in the report,
// with its value and unit, and the report shows no figure the page does not;
// small figures keep their digits; the notes speak only of components the
// case has.
#include <map>
#include <string>

#include "framework/Document.h"
#include "tests/sizing/SizingHttpFixture.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

// The document the report hands to the print service, kept by a stand-in.
std::string& PrintedDocument() {
  static std::string document;
  return document;
}
void CapturePrint(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  PrintedDocument() = c.XML_Read_ApplicationDOMNode("PDFDocument").OuterXml();
  TxQELApplicationConnection out;
  out.XML_Write_ApplicationUnitWStr("PDF", "");
  answer = out.XML_Write_AsWideString();
}

// The figures of the page's results: name and "value unit".
std::map<std::string, std::string> PageFigures(const std::string& page) {
  static const Regex row(R"re(<dt>([^<]*)</dt>\s*<dd id="result-[^"]*">([^<]*)</dd>)re");
  std::map<std::string, std::string> out;
  for (const auto& m : RegexSearchAll(page, row)) out[Unescaped(m[1])] = Unescaped(m[2]);
  return out;
}

// The figures of the report's result table (its third inner table): each
// pair of cells with a name, the unit as the page writes it.
std::map<std::string, std::string> ReportFigures(const std::string& document) {
  std::map<std::string, std::string> out;
  auto doc = xml::Parse(document);
  auto tables = xml::SelectNodes(doc.get(), "/PDFDocument/table/tbody/tr/td/table");
  if (tables.size() < 3) return out;
  for (const auto& tr : xml::SelectNodes(doc.get(), "tbody/tr", tables[2])) {
    const auto cells = tr.Children("td");
    for (std::size_t i = 0; i + 1 < cells.size(); i += 2)
      if (!cells[i].Text().empty())
        out[cells[i].Text()] = RegexReplace(cells[i + 1].Text(), Regex(" deg/s$"), " °/s");
  }
  return out;
}

class ResultPage : public SizingHttp {};

TEST_F(ResultPage, EveryDriveKindsReportHoldsTheFiguresOfItsPage) {
  const Units doubleActing = With(DoubleCylinderCase(), {{"xR", "DVWebSimulation"},
                                                         {"SenderServiceName", "DVWebSimulation"},
                                                         {"Reselection", "TRUE"},
                                                         {"NeedSimulation", "TRUE"}});
  const struct Kind {
    const char* name;
    Units page;
    std::size_t figures;  // the page's figures: time, three speeds, energy, air and a cushioning setting
  } kinds[] = {
      // A cylinder with adjustable cushioning: the page shows its setting.
      {"double-acting", doubleActing, 7},
      {"guided", With(doubleActing, {{"WebCylinderType", "Guide"}, {"CylPartNo", "1570802"}, {"Stroke_In", "0.2"},
                                     {"MassLoad_In", "1"}, {"SenderServiceName", "DVWebCylSelection"}}),
       6},
      {"single-acting",
       {{"xR", "DVWebSimulation"}, {"WebCylinderType", "Single"}, {"SenderServiceName", "DVWebCylSelection"},
        {"NeedSimulation", "TRUE"}, {"Stroke_In", "0.01"}, {"MassLoad_In", "1"}, {"Pressure_In", "600000"},
        {"Time_In", "0.2"}, {"Drueckend", "True"}, {"CylPartNo", "1540101"}},
       6},
      // A vane drive with adjustable cushioning: its setting, no flow speed.
      {"rotary",
       {{"xR", "DVWebSimulation"}, {"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebCylSelection"},
        {"NeedSimulation", "TRUE"}, {"MassLoad_In", "1"}, {"Pressure_In", "600000"}, {"Time_In", "1"},
        {"StartAngle", "0"}, {"EndAngle", "3.14159"}, {"JMassLoad_In", "0.01"}, {"CylPartNo", "1560103"}},
       7},
  };
  RegisterServiceEntry("QEL3WebPDFPrintV1", &CapturePrint);
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const HttpReply page = Get(k.page);
    ASSERT_EQ(page.status, 200);
    const auto shown = PageFigures(page.body);
    ASSERT_EQ(shown.size(), k.figures) << page.body.substr(0, 4000);
    // The report of the case the page shows, as its report form sends it.
    PrintedDocument().clear();
    Get(With(FormUnits(page.body, "sizing-report-form"), {{"xR", "DVWebSimulation"}}));
    ASSERT_FALSE(PrintedDocument().empty());
    EXPECT_EQ(ReportFigures(PrintedDocument()), shown) << PrintedDocument();
  }
}

// A case without a flow-control valve gets no note about the thread of one:
// of every drive kind, sized with its defaults and no flow-control valve.
TEST_F(ResultPage, NoNoteAboutAFlowControlValveTheCaseHasNot) {
  const Units cylinderPage = {{"xR", "DVWebSimulation"}, {"SenderServiceName", "DVWebCylSelection"},
                              {"NeedSimulation", "TRUE"}, {"Pressure_In", "600000"}, {"WithFCValve", "0"},
                              {"xL", "ENGB"}};
  const Units kinds[] = {
      With(cylinderPage, {{"WebCylinderType", "Double"}, {"CylPartNo", "1530105"}, {"Stroke_In", "0.1"},
                          {"MassLoad_In", "2"}, {"Time_In", "1"}}),
      With(cylinderPage, {{"WebCylinderType", "Guide"}, {"CylPartNo", "1570802"}, {"Stroke_In", "0.2"},
                          {"MassLoad_In", "1"}, {"Time_In", "1"}}),
      With(cylinderPage, {{"WebCylinderType", "Single"}, {"CylPartNo", "1540101"}, {"Stroke_In", "0.01"},
                          {"MassLoad_In", "1"}, {"Time_In", "0.2"}, {"Drueckend", "True"}}),
      With(cylinderPage, {{"WebCylinderType", "Rotary"}, {"CylPartNo", "1560101"}, {"MassLoad_In", "0"},
                          {"Time_In", "1"}, {"StartAngle", "0"}, {"EndAngle", "3.14159"}, {"JMassLoad_In", "0.01"}}),
  };
  for (const Units& k : kinds) {
    SCOPED_TRACE(UnitOf(k, "WebCylinderType"));
    const HttpReply page = Get(k);
    ASSERT_EQ(page.status, 200);
    ASSERT_FALSE(PageFigures(page.body).empty()) << page.body.substr(0, 4000);
    EXPECT_EQ(UnitOf(FormUnits(page.body, "sizing-report-form"), "FlowValvePartNo"), "");
    EXPECT_EQ(page.body.find("The thread of the flow-control valve does not fit"), std::string::npos);
  }
}

// A light load on the smallest vane drive hits its end with about 1e-4 J:
// the page and the report show it with two significant digits, not as
// 0.000 J.
TEST_F(ResultPage, ASmallImpactEnergyKeepsItsDigits) {
  RegisterServiceEntry("QEL3WebPDFPrintV1", &CapturePrint);
  const HttpReply page =
      Get({{"xR", "DVWebSimulation"}, {"WebCylinderType", "Rotary"}, {"SenderServiceName", "DVWebCylSelection"},
           {"NeedSimulation", "TRUE"}, {"MassLoad_In", "0"}, {"Pressure_In", "600000"}, {"Time_In", "1"},
           {"StartAngle", "0"}, {"EndAngle", "3.14159"}, {"JMassLoad_In", "0.00001"}, {"CylPartNo", "1560101"},
           {"xL", "ENGB"}});
  const auto shown = PageFigures(page.body);
  ASSERT_EQ(shown.count("Impact energy"), 1u) << page.body.substr(0, 4000);
  const std::string energy = shown.at("Impact energy");
  EXPECT_TRUE(RegexMatch(energy, Regex(R"(0\.000\d*[1-9]\d J)"))) << energy;
  PrintedDocument().clear();
  Get(With(FormUnits(page.body, "sizing-report-form"), {{"xR", "DVWebSimulation"}}));
  EXPECT_EQ(ReportFigures(PrintedDocument()).at("Impact energy"), energy);
}

}  // namespace
}  // namespace xqel::test
