// DVWebDiagram: the motion of the sized drive as a diagram the page template
// draws: position in mm and speed in m/s over time, from the time rows of
// the simulation that the routing service runs for the drive kind.
#include <cctype>
#include <cmath>
#include <memory>

#include "framework/Service.h"
#include "framework/Text.h"
#include "sizing/charts/Diagram.h"
#include "sizing/charts/web/Register.h"
#include "sizing/pages/PageFrame.h"
#include "sizing/services/CaseCheck.h"
#include "sizing/services/SizingCase.h"
#include "support/Translation.h"

namespace {

using namespace xqel::sizing;

constexpr char kName[] = "DVWebDiagram";
constexpr char kTemplate[] = "DVWebDiagram\\xQEL.sxt";

// The captions of the diagram in the request's language: the chart maker's
// texts (angles for a rotary drive), the stored English ones where a text is
// missing.
struct TCaptions {
  std::string time = "Time(s)        ", position = " Position(mm)", speed = "Speed(m/s)  ";
  std::string positionGraph = "Position", speedGraph = "Speed";
};

TCaptions TranslatedCaptions(TxQELService& service, bool rotary) {
  const std::vector<std::pair<std::string, std::string TCaptions::*>> keys = {
      {"~TimewithUnit", &TCaptions::time},
      {rotary ? "~PositionwithUnitRot" : "~PositionwithUnit", &TCaptions::position},
      {rotary ? "~SpeedwithUnitRot" : "~SpeedwithUnit", &TCaptions::speed},
      {"~Position", &TCaptions::positionGraph},
      {"~Speed", &TCaptions::speedGraph}};
  std::string list;
  for (const auto& [key, field] : keys) list += key + ";";
  std::string result;
  QEL3Utils::TranslateList(&service, "QEL3TranslatorV1", "DIMVALO", list, ';', '\x02', service.Get_xQELLanguage(),
                           result);
  const std::vector<std::string> texts = xqel::Split(result, "\x02");
  TCaptions captions;
  for (std::size_t i = 0; i < keys.size() && i < texts.size(); ++i)
    if (!texts[i].empty() && texts[i][0] != '~') captions.*keys[i].second = texts[i];
  return captions;
}

// The folder of the caption pictures: one per language and kind of caption,
// so that requests that draw other captions never write the same file.
std::string CaptionFolder(const std::string& settingsName, const std::string& language, bool rotary) {
  std::string folder = settingsName + "_";
  for (char ch : language)
    if (std::isalnum(static_cast<unsigned char>(ch))) folder += ch;
  return rotary ? folder + "_R" : folder;
}

// Whole units above a value; a product such as 250 x 0.004 that lands a hair
// above a whole number counts as that number.
double CeilWhole(double v) { return std::ceil(v - 1e-9 * std::max(1.0, std::fabs(v))); }

class TDVWebDiagramDataModule : public TSizingPageDataModule {
 public:
  TDVWebDiagramDataModule() : TSizingPageDataModule(kName, kTemplate) {
    xQELCoordinate1.Name = "xQELCoordinate1";
    xQELCoordinate1.UpperLeft = {60, 0};
    xQELCoordinate1.Region = {408, 240};
    xQELCoordinate1.BottomAxis = &xQELAxisBottom;
    xQELCoordinate1.LeftAxis = &xQELAxisLeft;
    xQELCoordinate1.RightAxis = &xQELAxisRight;
    SetAxis(xQELAxisBottom, "xQELAxisBottom", "Time(s)        ", 10, clBlack);
    SetAxis(xQELAxisLeft, "xQELAxisLeft", " Position(mm)", 10, clGreen);
    SetAxis(xQELAxisRight, "xQELAxisRight", "Speed(m/s)  ", 6, clBlack);
    xQELGraph_Position.Name = "xQELGraph_Position";
    xQELGraph_Position.Color = clTeal;
    xQELGraph_Position.XAxis = CoordAxisBottom;
    xQELGraph_Position.YAxis = CoordAxisLeft;
    xQELGraph_Position.Caption = "Position";
    xQELGraph_Position.SetCoord(&xQELCoordinate1);
    xQELGraph_Speed.Name = "xQELGraph_Speed";
    xQELGraph_Speed.Color = clRed;
    xQELGraph_Speed.XAxis = CoordAxisBottom;
    xQELGraph_Speed.YAxis = CoordAxisRight;
    xQELGraph_Speed.Caption = "Speed";
    xQELGraph_Speed.SetCoord(&xQELCoordinate1);
    xQELDiagram1.Name = "xQELDiagram1";
    xQELDiagram1.Region = {500, 290};
    xQELDiagram1.Coord = &xQELCoordinate1;
  }

  TxQELAxis xQELAxisBottom, xQELAxisLeft, xQELAxisRight;
  TxQELCoordinate xQELCoordinate1;
  TxQELGraph xQELGraph_Position, xQELGraph_Speed;
  TxQELDiagram xQELDiagram1;

 private:
  static void SetAxis(TxQELAxis& a, const char* name, const char* caption, double max, TColor color) {
    a.Name = name;
    a.Caption = caption;
    a.Max = max;
    a.TicksCount = 1;
    a.Font = {"MS Sans Serif", -11, color};
    a.Show = true;
  }
};

class TDVWebDiagramService : public TSizingPageService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TDVWebDiagramDataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TDVWebDiagramDataModule>();
    c.Set_xQELHTMLTransformer(kTemplate);
    const TPageFrameUnits frame = ReadPageFrameUnits(c);
    if (c.XML_Read_ApplicationUnitWStr("CylPartNo").empty()) return;

    // A failed simulation leaves no rows; the diagram is written all the same.
    TxQELApplicationConnection answer(&c);
    const bool simulated = ForwardRequest(*this, c, "DVLSimulation", answer);
    // A case the simulation refused, or whose run the engine gave up: the
    // page says why, and draws nothing.
    const xqel::xml::Node refused = answer.XML_Read_ApplicationDOMNode("InputError");
    const TInputRefusals ended = simulated ? TInputRefusals{} : EngineEndedWithout(answer.Get_Err().Text);
    if (refused || !ended.empty()) {
      if (refused) {
        c.XML_Write_ApplicationXMLNode(refused);
        Translate(c, InputErrorKeys(refused));
      } else {
        WriteInputErrors(c, ended);
        Translate(c, InputErrorKeys(ended));
      }
      WriteDecimalSeparator(c);
      EchoPageFrameUnits(c, frame, false);
      return;
    }
    const xqel::xml::Node result = answer.XML_Read_ApplicationDOMNode("SimulationResult");
    long long count = 0;
    double step = 0;
    std::vector<xqel::xml::Node> rows;
    if (result) {
      if (auto n = result.Child("DynamicCount")) count = static_cast<long long>(xQELStrToExtendedS(n.Attr("Value")));
      if (auto n = result.Child("TimeIntvSimuShow")) step = xQELStrToExtendedS(n.Attr("Value"));
      rows = result.Children("Dynamic");
    }
    count = std::max(0LL, count);

    dm.xQELGraph_Position.Clear();
    dm.xQELGraph_Speed.Clear();
    double P = 0, S = 0;
    // A count from outside never makes more points than the rows present.
    const long long shown = std::min<long long>(count, static_cast<long long>(rows.size()));
    for (long long i = 0; i < shown; ++i) {
      const auto idx = static_cast<std::size_t>(i);
      const auto pos = static_cast<float>(xQELStrToExtendedS(rows[idx].Attr("Position", "0")));
      const auto speed = static_cast<float>(xQELStrToExtendedS(rows[idx].Attr("Speed", "0")));
      const double mm = std::nearbyint(static_cast<double>(pos) * 1000);  // halves to even
      dm.xQELGraph_Position.AddPoint(static_cast<double>(i) * step, mm);
      dm.xQELGraph_Speed.AddPoint(static_cast<double>(i) * step, speed);
      P = std::max(P, mm);
      S = std::max(S, static_cast<double>(speed));
    }
    for (TxQELAxis* a : {&dm.xQELAxisBottom, &dm.xQELAxisLeft, &dm.xQELAxisRight}) {
      a->TicksCount = 5;
      a->Min = 0;
    }
    const bool rotary = xqel::AsciiUpper(TCaseReader(c).Text("WebCylinderType")) == "ROTARY";
    const TCaptions captions = TranslatedCaptions(*this, rotary);
    dm.xQELAxisBottom.Caption = captions.time;
    dm.xQELAxisLeft.Caption = captions.position;
    dm.xQELAxisRight.Caption = captions.speed;
    dm.xQELGraph_Position.Caption = captions.positionGraph;
    dm.xQELGraph_Speed.Caption = captions.speedGraph;
    dm.xQELAxisBottom.Max = CeilWhole(static_cast<double>(count) * step);
    dm.xQELAxisLeft.Max = CeilWhole(P / 100) * 110;
    dm.xQELAxisRight.Max = CeilWhole(S * 11) / 10;

    dm.xQELDiagram1.WriteXML(c, CaptionFolder(dm.xQELFile.FileName, c.Get_xQELLanguage(), rotary));
    EchoPageFrameUnits(c, frame, false);
    WriteDecimalSeparator(c);
  }
};

}  // namespace

void DVWebDiagram_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVWebDiagramService>(kName, request, answer);
}
