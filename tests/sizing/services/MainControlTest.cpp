// The double-acting main control on the sample's sizing tables: the page
// states, the throttle search, the engine choice, the charts and the report
// hand-over (the chart maker and the report are stand-ins that record what
// they were asked for).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "framework/Clock.h"
#include "framework/Document.h"
#include "framework/MemoryStream.h"
#include "sizing/services/ChartMakerHook.h"
#include "sizing/services/DVLDMainControl.h"
#include "sizing/services/SizingReportHook.h"
#include "tests/sizing/SizingFixture.h"

namespace xqel::test {
namespace {

struct TPageRequest {
  Units sysPar, selected, top;
  std::string language = "DE";
};

std::string BuildRequest(const TPageRequest& p) {
  TxQELApplicationConnection c;
  c.Set_xQELLanguage(p.language);
  c.Set_xQELRuntimeModus("Offline");
  c.Set_xQELSessionID("S1");
  for (const auto& [n, v] : p.top) c.XML_Write_ApplicationUnitWStr(n, v);
  c.XML_Write_ApplicationTagStart("SysPar", true);
  for (const auto& [n, v] : p.sysPar) c.XML_Write_ApplicationUnitWStr(n, v);
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStart("SelectedComponents", true);
  for (const auto& [n, v] : p.selected) c.XML_Write_ApplicationUnitWStr(n, v);
  c.XML_Write_ApplicationTagStop();
  return c.XML_Write_AsWideString();
}

// A 20 mm cylinder (adjustable cushioning, 1/8 port) moving 2 kg 100 mm in 1 s.
Units DriveSysPar(const std::string& time = "1") {
  return {{"Stroke_In", "0.1"}, {"MassLoad_In", "2"}, {"Pressure_In", "600000"}, {"Time_In", time},
          {"TubeLength1", "1"}, {"TubeLength2", "1"}, {"Direction", "1"}};
}

// Its components as the cylinder page chooses them.
Units DriveParts(const std::string& throttle = "2630104") {
  return {{"CylPartNo", "1530105"},   {"ValvePartNo", "2610102"},   {"FlowValvePartNo", throttle},
          {"SilencerPartNo", "2640102"}, {"Tube1PartNo", "3820102"}, {"Tube1FittingL", "3710111"},
          {"Tube1FittingR", "3710111"}, {"Tube2PartNo", "3820102"},  {"Tube2FittingL", "3710111"},
          {"Tube2FittingR", "3710111"}};
}

std::string Unit(const TxQELApplicationConnection& a, const std::string& path) {
  xml::Node n = a.XML_Read_ApplicationDOMNode(path);
  return n ? n.Attr(kUnitValue) : std::string("<missing>");
}
// The last unit of that name under the application node (the page model
// follows the units that the called services added).
std::string Last(const TxQELApplicationConnection& a, const std::string& name) {
  auto nodes = a.XML_Read_ApplicationDOMNodes(name);
  return nodes.empty() ? std::string("<missing>") : nodes.back().Attr(kUnitValue);
}

// ---- stand-ins for the chart maker and the report ---------------------------

struct TRecorded {
  int makers = 0;
  std::vector<std::map<std::string, std::string>> charts;
  std::map<std::string, std::string> report;
  std::vector<std::size_t> reportChartSizes;
  int reportRows = 0;
};
TRecorded& Recorded() {
  static TRecorded r;
  return r;
}

constexpr char kGif[] = "GIF89a-chart";

// Records each chart it is asked for: the arguments of the drawing call and
// the rows read for it (the last reader and its Dynamic rows).
class TFakeChartMaker : public sizing::TChartMaker {
 public:
  void LoadCaptions(TxQELService*, int charset) override { charset_ = std::to_string(charset); }
  void ReadSimulationResult(const TxQELApplicationConnection& c) override { Read("Local", c); }
  void ReadTimedSimulationResult(const TxQELApplicationConnection& c, bool rotary) override {
    Read(rotary ? "TimedRotary" : "Timed", c);
  }
  void ReadGuideLoads(const TxQELApplicationConnection& c) override { Read("GuideLoads", c); }
  void ReadCushionPressures(const TxQELApplicationConnection& c) override { Read("CushionPressures", c); }
  bool MakeChart(std::string_view kind, std::string_view tag, int width, int height, TFastMemoryStream& stream,
                 bool big, bool localResult, std::string_view chartName) override {
    Record(kind, tag, width, height, big, localResult, chartName, stream);
    return true;
  }
  bool MakePrintChart(std::string_view kind, std::string_view tag, TFastMemoryStream& stream, bool localResult,
                      std::string_view, std::string_view chartName) override {
    Record(kind, tag, 550, 300, true, localResult, chartName, stream);
    Recorded().charts.back()["PrintChart"] = "1";
    return true;
  }

 private:
  void Read(const char* reader, const TxQELApplicationConnection& c) {
    reader_ = reader;
    rows_ = std::to_string(c.XML_Read_ApplicationDOMNodes("SimulationResult/Dynamic").size());
    ++reads_;
  }
  void Record(std::string_view kind, std::string_view tag, int width, int height, bool big, bool localResult,
              std::string_view chartName, TFastMemoryStream& stream) {
    Recorded().charts.push_back({{"Kind", std::string(kind)},
                                 {"Tag", std::string(tag)},
                                 {"Width", std::to_string(width)},
                                 {"Height", std::to_string(height)},
                                 {"Big", big ? "1" : "0"},
                                 {"LocalResult", localResult ? "1" : "0"},
                                 {"ChartName", std::string(chartName)},
                                 {"CharSet", charset_},
                                 {"Reader", reader_},
                                 {"Reads", std::to_string(reads_)},
                                 {"#rows", rows_}});
    stream.Write(kGif, sizeof kGif - 1);
    stream.Seek(0);
  }
  std::string charset_ = "none", reader_ = "none", rows_ = "0";
  int reads_ = 0;
};
std::unique_ptr<sizing::TChartMaker> FakeChartMaker() {
  ++Recorded().makers;
  return std::make_unique<TFakeChartMaker>();
}

void FakeReport(TxQELService&, TxQELApplicationConnection& c, const sizing::TMainControlReport& in) {
  auto& r = Recorded();
  for (std::size_t i = 0; i < in.ResultNames.size(); ++i) r.report["Results/" + in.ResultNames[i]] = in.ResultValues[i];
  for (const auto* s : in.ChartStreams) r.reportChartSizes.push_back(s ? s->Size() : 0);
  r.report["Kind"] = in.Kind;
  r.report["CylEntry"] = in.CylEntry;
  r.report["CylinderType"] = in.Cylinder.TypeName;
  r.report["Tube2"] = in.Tube2.TypeName.str();
  r.report["CylTurnMax"] = in.CylTurnMax;
  r.report["FCValveSetting"] = xQELExtendedToStrS(in.FCValveSetting);
  c.XML_Write_ApplicationUnitWStr("PDF", "report.pdf");
}

class TNoValveFinder : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection&) override {}
};
void NoValveFinder(const std::string& request, std::string& answer) {
  XML_Execute_System<TNoValveFinder>("DVFindValve", request, answer);
}

// A clock whose every reading is a second later: any run exceeds its limit.
class TRunawayClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::int64_t TickMs() override { return tick_ += 1000; }

 private:
  std::int64_t tick_ = 0;
};

class MainControl : public SizingFixture {
 protected:
  void SetUp() override {
    SizingFixture::SetUp();
    SetEngine("xDimvalo");
    Recorded() = TRecorded{};
    sizing::SetChartMakerFactory(&FakeChartMaker);
    sizing::SetSizingReportWriter(&FakeReport);
  }
  void SetEngine(const std::string& engine, const std::string& kvorMode = {}) {
    inst_.WriteFile("settings/DVLDMainControl.xml", "<xQELSettings><xDimvaloEngine>" + engine +
                                                         "</xDimvaloEngine><KvorMode>" + kvorMode +
                                                         "</KvorMode></xQELSettings>");
    SettingsCacheClear();
  }
  void Run(const TPageRequest& p, TxQELApplicationConnection& a, const std::string& service = "DVLMainControl") {
    Call(service, BuildRequest(p), a);
  }
  // The main page's "simulate" on the kept components.
  TPageRequest Simulate(const Units& parts, const std::string& setting) {
    return {DriveSysPar(), parts,
            {{"WebCylinderType", "Double"}, {"SenderServiceName", "DVWebMainControl"}, {"Reselection", "TRUE"},
             {"NeedSimulation", "TRUE"}, {"FCValveSetting", setting}}};
  }
  // The cylinder page's default components for the drive.
  TPageRequest CylinderPage(const std::string& time = "1", const std::string& setting = "0") {
    return {DriveSysPar(time), {{"CylPartNo", "1530105"}},
            {{"WebCylinderType", "Double"}, {"SenderServiceName", "DVWebCylSelection"}, {"FCValveSetting", setting}}};
  }
  static Units PartsOf(const TxQELApplicationConnection& a) {
    Units parts;
    for (const char* n : {"CylPartNo", "ValvePartNo", "FlowValvePartNo", "SilencerPartNo", "AbsorberPartNo",
                          "Tube1PartNo", "Tube1FittingL", "Tube1FittingR", "Tube2PartNo", "Tube2FittingL",
                          "Tube2FittingR"})
      parts.emplace_back(n, Unit(a, std::string("SelectedComponents/") + n));
    return parts;
  }
};

TEST_F(MainControl, MainPageSimulatesOnTheLocalEngine) {
  TxQELApplicationConnection a;
  Run(Simulate(DriveParts(), "6"), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("CylinderType"), "Double");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SimuEngine"), "xDimvalo");
  const double t = std::stod(Unit(a, "SimulationResult/TotalPosTime"));
  EXPECT_GT(t, 0.01);
  EXPECT_LT(t, 5);
  EXPECT_EQ(Unit(a, "SimulationResult/FCValveSetting"), "6");
  EXPECT_EQ(Unit(a, "SimulationResult/FCValveCValue"), "0");  // no search in this request
  // 2630104 is set in turns, up to 8.
  EXPECT_EQ(Last(a, "CylTurnMax"), "8");
  EXPECT_EQ(Last(a, "FCValveSetting"), "6");
  EXPECT_EQ(Unit(a, "SelectedComponents/CylType"), "RZ-20-100-A");
  EXPECT_EQ(Unit(a, "SelectedComponents/ValveType"), "MV52-G18-24DC");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("QQRST"), "TRUE");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SystemPicName"), "DoubleWFC");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("ShowQuarodbNr"), "OFF");
  // The main page's list, with the message keys under DIMVALO.
  const std::string list = a.XML_Read_ApplicationUnitWStr("DVTranslateStrings");
  EXPECT_EQ(list.rfind("TALVIRO;~1401;", 0), 0u) << list;
  EXPECT_NE(list.find("~GU_curves;~P4Err5;"), std::string::npos) << list;
  // No chart was asked for.
  EXPECT_TRUE(Recorded().charts.empty());
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Mime"), "");

  // A slower setting gives a longer stroke.
  TxQELApplicationConnection slow;
  Run(Simulate(DriveParts(), "1"), slow);
  EXPECT_GT(std::stod(Unit(slow, "SimulationResult/TotalPosTime")), t);
}

TEST_F(MainControl, PlainUnitsOfAPageFormAreReadLikeTheElements) {
  TxQELApplicationConnection elements, plain;
  Run(Simulate(DriveParts(), "6"), elements);
  TPageRequest p = Simulate(DriveParts(), "6");
  Units top = p.top;
  top.insert(top.end(), p.sysPar.begin(), p.sysPar.end());
  top.insert(top.end(), p.selected.begin(), p.selected.end());
  Call("DVLMainControl", Request(top), plain);
  ASSERT_FALSE(plain.Get_ErrHas()) << plain.Get_Err().Text;
  EXPECT_EQ(Unit(plain, "SelectedComponents/ValvePartNo"), "2610102");
  EXPECT_EQ(Unit(plain, "SysPar/MassLoad_In"), "2");
  EXPECT_EQ(Unit(plain, "SimulationResult/TotalPosTime"), Unit(elements, "SimulationResult/TotalPosTime"));
}

// The result page posts the cylinder entry back with every answer: it keeps
// one stroke item, the answer's, over any number of rounds.
TEST_F(MainControl, TheCylinderEntryKeepsOneStrokeOverTheRounds) {
  const std::pair<const char*, const char*> cases[] = {
      {"1530105", "1530105;100"},
      {"1530105;100", "1530105;100"},
      {"1530105;250;100", "1530105;100"},  // an entry that grew before
      {"1530105;P", "1530105;P;100"},      // a postfix stays
      {"1530105;P;40", "1530105;P;100"},
      {"1530105;", "1530105;100"},
  };
  for (const auto& [entry, echoed] : cases) {
    std::string sent = entry;
    for (int round = 0; round < 3; ++round) {
      TPageRequest p = Simulate(DriveParts(), "6");
      p.top.emplace_back("DVCylPartNo", sent);
      TxQELApplicationConnection a;
      Run(p, a);
      ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
      sent = a.XML_Read_ApplicationUnitWStr("DVCylPartNo");
      EXPECT_EQ(sent, echoed) << entry << ", round " << round;
    }
  }
}

TEST_F(MainControl, ThrottleSearchMeetsTheWantedTime) {
  // The cylinder page chooses the components and sizes the throttle; a
  // simulation with that setting then takes about the wanted time.
  struct Case {
    const char* time;
  };
  double previousSetting = 1e9;
  for (const Case& k : {Case{"0.6"}, Case{"1"}, Case{"2"}}) {
    TxQELApplicationConnection page;
    Run(CylinderPage(k.time), page);
    ASSERT_FALSE(page.Get_ErrHas()) << page.Get_Err().Text;
    const Units parts = PartsOf(page);
    ASSERT_NE(Unit(page, "SelectedComponents/FlowValvePartNo"), "") << k.time;
    const std::string setting = Last(page, "FCValveSetting");
    const double s = std::stod(setting);
    EXPECT_GT(s, 0) << k.time;
    EXPECT_LT(s, previousSetting) << k.time << ": a longer time throttles more";
    previousSetting = s;

    TPageRequest sim = Simulate(parts, setting);
    sim.sysPar = DriveSysPar(k.time);
    TxQELApplicationConnection result;
    Run(sim, result);
    ASSERT_FALSE(result.Get_ErrHas()) << result.Get_Err().Text;
    const double t = std::stod(Unit(result, "SimulationResult/TotalPosTime"));
    EXPECT_NEAR(t, std::stod(k.time), 0.2 * std::stod(k.time)) << "wanted " << k.time << " s, setting " << setting;
  }
}

TEST_F(MainControl, PageStatesDecideTheComponentWork) {
  // Odd components in the request show whether the service replaced them.
  Units odd = DriveParts();
  for (auto& [n, v] : odd)
    if (n == "SilencerPartNo") v = "2640105";
  struct Case {
    const char* sender;
    const char* reselection;
    bool newSilencer;     // components chosen again
    bool searched;        // the throttle search ran (its DVLGetTurns units joined the answer)
    const char* setting;  // the page model's setting
  };
  const Case cases[] = {
      {"DVWebCylSelection", "FALSE", true, true, "35"},  // defaults keep a setting above 0.0001
      {"DVWebMainControl", "", true, true, "35"},        // empty reselection: defaults
      {"DVWebMainControl", "TRUE", false, false, "35"},  // keep
      {"DVWebParts", "Maybe", false, false, "35"},       // any other text: keep
      {"DVWebValveSelection", "TRUE", true, true, nullptr},  // reselection: silencer renewed, setting recomputed
      {"DVWebTube", "true", false, true, nullptr},       // reselection without renewal
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.sender) + "/" + k.reselection);
    TxQELApplicationConnection a;
    Run({DriveSysPar(), odd,
         {{"SenderServiceName", k.sender}, {"Reselection", k.reselection}, {"FCValveSetting", "35"}}},
        a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(Unit(a, "SelectedComponents/SilencerPartNo") != "2640105", k.newSilencer);
    EXPECT_EQ(a.XML_Read_ApplicationDOMNodes("FCValveCValue").size(), k.searched ? 1u : 0u);
    if (k.setting) EXPECT_EQ(Last(a, "FCValveSetting"), k.setting);
    else EXPECT_NE(Last(a, "FCValveSetting"), "35");
    EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SimulationResult"));
  }
  // The valve page also writes the reselection mark.
  TxQELApplicationConnection v;
  Run({DriveSysPar(), odd, {{"SenderServiceName", "DVWebValveSelection"}, {"Reselection", "TRUE"}}}, v);
  EXPECT_EQ(v.XML_Read_ApplicationDOMNodes("Reselection").front().Attr(kUnitValue), "True");
}

TEST_F(MainControl, NewCylinderClearsOldComponentsAndTubePageChangesOneLine) {
  Units old = DriveParts();
  old.emplace_back("CylinderSelected", "1");
  for (auto& [n, v] : old)
    if (n == "ValvePartNo") v = "2620102";  // a hand valve: never a default
  TxQELApplicationConnection a;
  Run({DriveSysPar(), old, {{"SenderServiceName", "DVWebCylSelection"}}}, a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(Unit(a, "SelectedComponents/ValvePartNo"), "2610102");

  Units parts = DriveParts();
  parts.insert(parts.end(), {{"TubePartNo", "3820103"}, {"WhichTube", "cylinderv"}, {"CurrentFittingL", "3710120"}});
  TxQELApplicationConnection t;
  Run({DriveSysPar(), parts, {{"SenderServiceName", "DVWebTube"}, {"Reselection", "Keep"}}}, t);
  EXPECT_EQ(Unit(t, "SelectedComponents/Tube2PartNo"), "3820103");
  EXPECT_EQ(Unit(t, "SelectedComponents/Tube2FittingL"), "3710120");
  // The 6 mm fitting the line had gives way to the 8 mm one for the valve's G1/8.
  EXPECT_EQ(Unit(t, "SelectedComponents/Tube2FittingR"), "3710120");
  EXPECT_EQ(Unit(t, "SelectedComponents/Tube1PartNo"), "3820102");
  EXPECT_EQ(Unit(t, "SelectedComponents/Tube2Type"), "PUR-8x5.5-SW");
}

// The adapter notices compare each end fitting with the component it sits at:
// both lines end at the valve on their right, the line to the cylinder starts
// at the flow-control valve's fitting side (the cylinder's port without one).
TEST_F(MainControl, AdapterNoticesFollowWhereEachFittingSits) {
  TxQELApplicationConnection found;
  Run(CylinderPage(), found);
  ASSERT_FALSE(found.Get_ErrHas()) << found.Get_Err().Text;
  // As found: the push-in flow-control valve takes no fitting, the valve G1/8 ones.
  EXPECT_EQ(Unit(found, "SelectedComponents/Tube2FittingL"), "");
  EXPECT_EQ(Unit(found, "SelectedComponents/Tube2FittingR"), "3710111");
  EXPECT_EQ(Last(found, "Tube2RequireAdapter"), "<missing>");
  EXPECT_EQ(Last(found, "Tube1RequireAdapter"), "<missing>");

  struct Case {
    std::string name, flowValve, tube2L, tube2R, tube1R, tube2Notice, tube1Notice;
  };
  const std::string none = "<missing>";
  const std::vector<Case> cases = {
      {"G1/8 at the valve, nothing at the push-in flow-control valve", "2630104", "", "3710111", "3710111", none, none},
      {"a threaded fitting at the push-in flow-control valve", "2630104", "3710111", "3710111", "3710111", "1", none},
      {"a G1/4 fitting at the G1/8 valve", "2630104", "", "3710112", "3710111", "1", none},
      {"no flow-control valve: G1/8 at the G1/8 cylinder port", "", "3710111", "3710111", "3710111", none, none},
      {"an M5 supply fitting at the G1/8 valve", "2630104", "", "3710111", "3710110", none, "1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Units parts = DriveParts(k.flowValve);
    for (auto& [n, v] : parts) {
      if (n == "Tube2FittingL") v = k.tube2L;
      if (n == "Tube2FittingR") v = k.tube2R;
      if (n == "Tube1FittingR") v = k.tube1R;
    }
    TxQELApplicationConnection a;
    Run({DriveSysPar(), parts,
         {{"WebCylinderType", "Double"}, {"SenderServiceName", "DVWebMainControl"}, {"Reselection", "TRUE"}}},
        a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(Last(a, "Tube2RequireAdapter"), k.tube2Notice);
    EXPECT_EQ(Last(a, "Tube1RequireAdapter"), k.tube1Notice);
  }
}

TEST_F(MainControl, ZeroTimeOrPressureIsNoResult) {
  // The cylinder page with no wanted time or no pressure: no throttle
  // setting to search for (and no run into the time limit).
  for (const char* unit : {"Time_In", "Pressure_In"}) {
    SCOPED_TRACE(unit);
    TPageRequest p = CylinderPage();
    for (auto& [n, v] : p.sysPar)
      if (n == unit) v = "0";
    TxQELApplicationConnection a;
    Run(p, a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("FCValveCValue")) << "a setting for nothing";
  }
  // The main page simulating with no time or no pressure: nothing runs, and
  // the page says which value is out of its range.
  for (const char* unit : {"Time_In", "Pressure_In"}) {
    SCOPED_TRACE(unit);
    TPageRequest p = Simulate(DriveParts(), "6");
    for (auto& [n, v] : p.sysPar)
      if (n == unit) v = "0";
    TxQELApplicationConnection a;
    Run(p, a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SimulationResult"));
    EXPECT_EQ(Unit(a, "InputError/Message"), "~InputErrRange");
    EXPECT_EQ(a.XML_Read_Text("InputError/Message/@Field"), unit);
  }
}

TEST_F(MainControl, NoDefaultValveAnswersTheValveError) {
  // A valve finder that chooses nothing for the cylinder.
  RegisterServiceEntry("DVFindValve", &NoValveFinder);
  TxQELApplicationConnection a;
  Run({DriveSysPar(), {{"CylPartNo", "1530105"}}, {{"SenderServiceName", "DVWebCylSelection"}}}, a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(Unit(a, "ParameterError/ValveError/Message"), "Can not find the default Valve!");
  EXPECT_NE(a.XML_Read_ApplicationUnitWStr("DVTranslateStrings").find("~P4Err5;"), std::string::npos);
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SysPar"));
}

TEST_F(MainControl, ChartIdsChooseChartAndSize) {
  struct Case {
    const char* blobInfo;
    const char* print;
    const char* chart;
    const char* width;
    const char* height;
    const char* big;
  };
  const Case cases[] = {
      {"Lalala", "", "", "260", "150", "0"},
      {"Hahaha", "Enlarge", "Pressure", "540", "300", "1"},
      {"Kakaka", "", "Acceleration", "245", "150", "0"},
      {"Lalala", "Enlarge", "", "550", "300", "1"},
      {"Wowowo", "", "", "245", "150", "0"},  // remote-only chart on the local engine
      {"Gagaga", "Enlarge", "", "540", "300", "1"},
      {"Other", "", "", "245", "150", "0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.blobInfo) + "/" + k.print);
    Recorded().charts.clear();
    TFastMemoryStream stream;
    ScopedHandle handle(&stream);
    TPageRequest p = Simulate(DriveParts(), "6");
    p.top.insert(p.top.end(), {{"Stream", handle.Text()}, {"BlobInfo", k.blobInfo}, {"Print", k.print}});
    TxQELApplicationConnection a;
    Run(p, a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Mime"), "image/gif");
    ASSERT_EQ(Recorded().charts.size(), 1u);
    auto& chart = Recorded().charts[0];
    EXPECT_EQ(chart["ChartName"], k.chart);
    EXPECT_EQ(chart["Width"], k.width);
    EXPECT_EQ(chart["Height"], k.height);
    EXPECT_EQ(chart["Big"], k.big);
    EXPECT_EQ(chart["LocalResult"], "1");
    EXPECT_EQ(chart["Kind"], "DOUBLE");
    EXPECT_EQ(chart["Tag"], "S1");
    EXPECT_EQ(chart["CharSet"], "0");
    EXPECT_EQ(chart["Reader"], "Local");
    EXPECT_GT(std::stoul(chart["#rows"]), 1u);  // the sample rows went to the chart maker
    EXPECT_EQ(stream.View(), kGif);
  }

  // A stream reference that names no object of this process draws nothing.
  Recorded().charts.clear();
  TPageRequest p = Simulate(DriveParts(), "6");
  p.top.insert(p.top.end(), {{"Stream", "140737488355328"}, {"BlobInfo", "Lalala"}});
  TxQELApplicationConnection a;
  Run(p, a);
  EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_TRUE(Recorded().charts.empty());
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("Mime"), "");
}

TEST_F(MainControl, ReportRunSimulatesDrawsThreePrintChartsAndAnswersThePdf) {
  TPageRequest p = Simulate(DriveParts(), "6");
  for (auto& [n, v] : p.top)
    if (n == "NeedSimulation") v = "FALSE";  // a report run simulates whatever this says
  p.top.emplace_back("Print", "Do");
  TxQELApplicationConnection a;
  Run(p, a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("PDF"), "report.pdf");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("DVTranslateStrings").rfind("BROWSER;~BROWSER_CLOSEWINDOW;DIMVALO;", 0), 0u);
  ASSERT_EQ(Recorded().charts.size(), 3u);
  EXPECT_EQ(Recorded().charts[0]["ChartName"], "");
  EXPECT_EQ(Recorded().charts[1]["ChartName"], "Acceleration");
  EXPECT_EQ(Recorded().charts[2]["ChartName"], "Pressure");
  // One chart maker reads the result once and draws the three print charts.
  EXPECT_EQ(Recorded().makers, 1);
  for (auto& chart : Recorded().charts) {
    EXPECT_EQ(chart["Width"] + "x" + chart["Height"], "550x300");
    EXPECT_EQ(chart["PrintChart"] + chart["Reader"] + chart["Reads"], "1Local1");
  }
  // Six slots: the three charts of the run, three absent ones.
  EXPECT_EQ(Recorded().reportChartSizes, (std::vector<std::size_t>{12, 12, 12, 0, 0, 0}));
  auto& r = Recorded().report;
  EXPECT_EQ(r["Results/TotalPosTime"], Unit(a, "SimulationResult/TotalPosTime"));
  EXPECT_EQ(r["Kind"], "DOUBLE");
  EXPECT_EQ(r["CylEntry"], "1530105");
  EXPECT_EQ(r["CylinderType"], "RZ-20-100-A");
  EXPECT_EQ(r["Tube2"], "PUR-6x4-BL");
  EXPECT_EQ(r["CylTurnMax"], "8");
  EXPECT_EQ(r["FCValveSetting"], "6");
}

TEST_F(MainControl, RemoteEngineWithoutItsServiceFailsClearly) {
  SetEngine("RemoteQuaro");
  // What the dispatcher answers for a service this installation lacks.
  RegisterServiceEntry("DVLRWQuaro", [](const std::string&, std::string& answer) {
    answer = _XMLSIMPLEERRORHEADER_NOTAVAILABLE(kErrNotAvailable);
  });
  TxQELApplicationConnection a;
  Run(Simulate(DriveParts(), "6"), a);
  ASSERT_TRUE(a.Get_ErrHas());
  EXPECT_NE(a.Get_Err().Text.find("DVLRWQuaro is not available"), std::string::npos) << a.Get_Err().Text;

  // Any other engine text is the local engine; the expert flag needs a remote one.
  for (const char* engine : {"localquaro", "", "Local"}) {
    SetEngine(engine, "Expert");
    TxQELApplicationConnection b;
    Run(Simulate(DriveParts(), "6"), b);
    EXPECT_FALSE(b.Get_ErrHas()) << engine << ": " << b.Get_Err().Text;
    EXPECT_EQ(b.XML_Read_ApplicationUnitWStr("SimuEngine"), "xDimvalo") << engine;
    EXPECT_EQ(b.XML_Read_ApplicationUnitWStr("ShowQuarodbNr"), "OFF") << engine;
  }
}

// The remote calculation as the main control sees it: the first call answers
// both runs (the second set under "_2"), the second only its engine text.
struct TRemoteCalls {
  std::vector<std::map<std::string, std::string>> calls;
  std::string engine = "Quaro";
};
TRemoteCalls& Remote() {
  static TRemoteCalls r;
  return r;
}
class TFakeRemote : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::map<std::string, std::string> units;
    for (const auto& [n, v] : c.XML_Read_ApplicationUnits()) units[n] = v;
    units["CylPartNo"] = c.XML_Read_Text("SelectedComponents/CylPartNo/@Value");
    Remote().calls.push_back(units);
    const bool second = units.count("OPTMinOpen") > 0;
    c.XML_Write_ApplicationUnitWStr("xDimvaloEngine", Remote().engine);
    if (second) return;
    c.XML_Write_ApplicationTagStart("SimulationResult", true);
    for (const char* n :
         {"EmpactSpeed", "TotalPosTime", "TotalVolume", "QQRSetting", "AirConsumptionPerCycle", "ImpactPosition"}) {
      c.XML_Write_ApplicationUnitWStr(n, std::string("1.") + std::to_string(std::string(n).size()));
      c.XML_Write_ApplicationUnitWStr(std::string(n) + "_2", std::string("2.") + std::to_string(std::string(n).size()));
    }
    c.XML_Write_ApplicationUnitWStr("CalcId", "C-17");
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("QuaroProxyGUID", "G-1");
    c.XML_Write_ApplicationTagStart("FeedbackMessage", true);
    c.XML_Write_ApplicationUnitWStr("Message", "checked");
    c.XML_Write_ApplicationTagStop();
  }
};
void FakeRemote(const std::string& request, std::string& answer) {
  XML_Execute_System<TFakeRemote>("DVLRWQuaro", request, answer);
}

TEST_F(MainControl, RemoteEngineRunsTheCalculationServiceAndItsOptimisedRun) {
  SetEngine("RemoteQuaro");
  RegisterServiceEntry("DVLRWQuaro", &FakeRemote);
  Remote() = TRemoteCalls{};
  KernelProfile()["sysPrivilege_KvorExpert"] = "1";
  TPageRequest p = Simulate(DriveParts(), "6");
  p.top.emplace_back("QQROptimation", "1");
  TxQELApplicationConnection a;
  Run(p, a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  ASSERT_EQ(Remote().calls.size(), 2u);
  EXPECT_EQ(Remote().calls[0]["CylPartNo"], "1530105");  // the whole case went there
  EXPECT_EQ(Remote().calls[1]["OPTMinOpen"], "1");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("OPTMinOpen"), "1");
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("SimuEngine"), "Quaro");
  EXPECT_EQ(Unit(a, "SimulationResult/TotalPosTime"), "1.12");
  EXPECT_EQ(Unit(a, "SimulationResult/TotalPosTime_2"), "2.12");
  EXPECT_EQ(Unit(a, "SimulationResult/TotalVolume"), "1.11");
  EXPECT_EQ(Unit(a, "SimulationResult/FCValveSetting_2"), "6");
  EXPECT_EQ(Unit(a, "SimulationResult/CalcId"), "C-17");
  EXPECT_EQ(Unit(a, "SimulationResult/QuaroProxyGUID"), "G-1");
  EXPECT_TRUE(a.XML_Read_ApplicationDOMNode("FeedbackMessage"));

  // A remote-only chart id draws its own chart from the remote result.
  Remote() = TRemoteCalls{};
  Recorded().charts.clear();
  TFastMemoryStream stream;
  ScopedHandle handle(&stream);
  TPageRequest c = Simulate(DriveParts(), "6");
  c.top.insert(c.top.end(), {{"Stream", handle.Text()}, {"BlobInfo", "Wowowo"}});
  TxQELApplicationConnection chart;
  Run(c, chart);
  ASSERT_FALSE(chart.Get_ErrHas()) << chart.Get_Err().Text;
  ASSERT_EQ(Recorded().charts.size(), 1u);
  EXPECT_EQ(Recorded().charts[0]["ChartName"], "Torque");
  EXPECT_EQ(Recorded().charts[0]["LocalResult"], "0");
  EXPECT_EQ(Recorded().charts[0]["Reader"], "GuideLoads");
  EXPECT_EQ(chart.XML_Read_ApplicationUnitWStr("Mime"), "image/gif");

  // The calculation service did not calculate: no result on the page.
  Remote() = TRemoteCalls{};
  Remote().engine = "xDimvalo";
  TxQELApplicationConnection b;
  Run(Simulate(DriveParts(), "6"), b);
  ASSERT_FALSE(b.Get_ErrHas()) << b.Get_Err().Text;
  EXPECT_EQ(Remote().calls.size(), 1u);  // no optimisation without asking for it
  EXPECT_FALSE(b.XML_Read_ApplicationDOMNode("SimulationResult"));
  EXPECT_FALSE(b.XML_Read_ApplicationDOMNode("SimuEngine"));
}

TEST_F(MainControl, GuidedDriveDrawsGuideChartsAndHandsTheGuidedReport) {
  auto guided = [](TPageRequest p) {
    for (auto& [n, v] : p.top)
      if (n == "WebCylinderType") v = "Guide";
    p.sysPar.insert(p.sysPar.end(), {{"RadialAngle", "0.3"}, {"Mass_LX", "0.05"}});
    return p;
  };
  auto setEngine = [&](const std::string& engine) {
    inst_.WriteFile("settings/DVLGMainControl.xml",
                    "<xQELSettings><xDimvaloEngine>" + engine + "</xDimvaloEngine></xQELSettings>");
    SettingsCacheClear();
  };
  // Local engine: the asked chart is the guided drive's, the report's keep
  // the double-acting kind.
  setEngine("xDimvalo");
  TFastMemoryStream stream;
  ScopedHandle handle(&stream);
  TPageRequest c = guided(Simulate(DriveParts(), "6"));
  c.top.insert(c.top.end(), {{"Stream", handle.Text()}, {"BlobInfo", "Hahaha"}});
  TxQELApplicationConnection chart;
  Run(c, chart);
  ASSERT_FALSE(chart.Get_ErrHas()) << chart.Get_Err().Text;
  ASSERT_EQ(Recorded().charts.size(), 1u);
  EXPECT_EQ(Recorded().charts[0]["Kind"], "GUIDE");
  EXPECT_EQ(Unit(chart, "SysPar/RadialAngle"), "0.3");

  // Remote engine, a report run with the optimised run: five charts of
  // each answer, the guide's torques and utilisation among them, the
  // impact positions among the results, and the guided report.
  setEngine("RemoteQuaro");
  RegisterServiceEntry("DVLRWQuaro", &FakeRemote);
  Remote() = TRemoteCalls{};
  Recorded() = TRecorded{};
  KernelProfile()["sysPrivilege_KvorExpert"] = "1";
  TPageRequest p = guided(Simulate(DriveParts(), "6"));
  p.top.insert(p.top.end(), {{"QQROptimation", "1"}, {"Print", "Do"}});
  TxQELApplicationConnection a;
  Run(p, a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  std::vector<std::string> names, reads;
  for (auto& ch : Recorded().charts) {
    names.push_back(ch["ChartName"]);
    reads.push_back(ch["Reader"] + ch["Reads"]);
    EXPECT_EQ(ch["Kind"], "GUIDE");
    EXPECT_EQ(ch["LocalResult"], "0");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"", "Acceleration", "Pressure", "Torque", "Force", "", "Acceleration",
                                             "Pressure", "Torque", "Force"}));
  // A chart maker per answer: the timed rows for the first three charts, the
  // guide loads read once for the other two.
  EXPECT_EQ(Recorded().makers, 2);
  EXPECT_EQ(reads, (std::vector<std::string>{"Timed1", "Timed1", "Timed1", "GuideLoads2", "GuideLoads2", "Timed1",
                                             "Timed1", "Timed1", "GuideLoads2", "GuideLoads2"}));
  EXPECT_EQ(Recorded().reportChartSizes.size(), 10u);
  auto& r = Recorded().report;
  EXPECT_EQ(r["Kind"], "GUIDE");
  EXPECT_EQ(r["Results/ImpactPosition"], "1.14");
  EXPECT_EQ(r["Results/ImpactPosition_2"], "2.14");

  // The page's result carries the impact positions after the air consumption.
  Remote() = TRemoteCalls{};
  TPageRequest q = guided(Simulate(DriveParts(), "6"));
  q.top.emplace_back("QQROptimation", "1");
  TxQELApplicationConnection page;
  Run(q, page);
  ASSERT_FALSE(page.Get_ErrHas()) << page.Get_Err().Text;
  std::vector<std::string> units;
  for (const auto& n : page.XML_Read_ApplicationDOMNode("SimulationResult").Children()) units.push_back(n.Name());
  auto at = [&](const char* n) { return std::find(units.begin(), units.end(), n) - units.begin(); };
  EXPECT_EQ(at("ImpactPosition"), at("AirConsumptionPerCycle") + 1);
  EXPECT_EQ(at("ImpactPosition_2"), at("AirConsumptionPerCycle_2") + 1);
  EXPECT_EQ(Unit(page, "SimulationResult/ImpactPosition"), "1.14");
}

// The simulation page of a guided drive translates the guided lists: its
// report names the air consumption, its page the guide's torque curves.
TEST_F(MainControl, GuidedPagesTranslateTheGuidedTexts) {
  auto texts = [&](bool guided, bool print) {
    TPageRequest p = Simulate(DriveParts(), "6");
    for (auto& [n, v] : p.top)
      if (n == "WebCylinderType" && guided) v = "Guide";
    if (print) p.top.emplace_back("Print", "Do");
    TxQELApplicationConnection a;
    Run(p, a, "DVWebSimulation");
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    std::map<std::string, std::string> out;
    for (const auto& n : a.XML_Read_ApplicationDOMNodes("XMLString")) out[n.Attr("Name")] = n.Attr("Value");
    return out;
  };
  auto report = texts(true, true);
  EXPECT_EQ(report["~Luftverbrauch"], "Luftverbrauch");
  EXPECT_EQ(report["~AirConsumptionPerCycle"], "Luftverbrauch je Zyklus");
  EXPECT_EQ(texts(false, true).count("~AirConsumptionPerCycle"), 0u);
  auto page = texts(true, false);
  EXPECT_EQ(page["~T_curves"], "Führungsmomente");
  EXPECT_EQ(page["~GU_curves"], "Führungsauslastung");
}

TEST_F(MainControl, SimulationTimeoutAnswersTheModelAndTheTimeoutError) {
  SetClock(std::make_shared<TRunawayClock>());
  TxQELApplicationConnection a;
  Run(Simulate(DriveParts(), "6"), a);
  SetClock(nullptr);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(Unit(a, "SimuException/TimeOutException/Message"), "Double acting cylinder simulation timeout!");
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SimulationResult"));
  EXPECT_TRUE(a.XML_Read_ApplicationDOMNode("SysPar"));
  EXPECT_EQ(a.XML_Read_ApplicationDOMNodes("DVTranslateStrings").size(), 2u);
}

TEST_F(MainControl, CushioningSettingByCylinderKind) {
  // Adjustable cushioning: the cushioning run gives the setting, never 0.
  TxQELApplicationConnection a;
  Run(CylinderPage(), a);
  const std::string qqr = a.XML_Read_ApplicationUnitWStr("QQRSetting");
  EXPECT_GT(std::stod(qqr), 0) << qqr;
  // Without the privilege an optimisation asked for is answered as 0.
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("QQROptimation"), "");
  KernelProfile()["sysPrivilege_KvorExpert"] = "1";
  TPageRequest p = CylinderPage();
  p.top.emplace_back("QQROptimation", "1");
  TxQELApplicationConnection b;
  Run(p, b);
  EXPECT_EQ(b.XML_Read_ApplicationUnitWStr("QQROptimation"), "1");

  // Elastic cushioning: no cushioning setting at all.
  TPageRequest elastic{DriveSysPar(), {{"CylPartNo", "1530104"}}, {{"SenderServiceName", "DVWebCylSelection"}}};
  elastic.sysPar[0].second = "0.08";
  TxQELApplicationConnection e;
  Run(elastic, e);
  ASSERT_FALSE(e.Get_ErrHas()) << e.Get_Err().Text;
  EXPECT_FALSE(e.XML_Read_ApplicationDOMNode("QQRST"));
  EXPECT_FALSE(e.XML_Read_ApplicationDOMNode("QQRSetting"));
}

TEST(MainControlParts, SettingPercentAndCylinderTexts) {
  using namespace sizing;
  // A valve whose largest conductance is twice the throttle's: 50 %.
  EXPECT_EQ(ThrottleSettingPercent(0.55e-8, 1.1e-8), 50);
  EXPECT_EQ(ThrottleSettingPercent(0.125, 1), 12);  // 12.5 rounds to the even 12
  EXPECT_EQ(ThrottleSettingPercent(1e-9, 0), 0);    // no largest conductance: no percentage
  struct Case {
    const char* entry;
    double stroke;
    const char* type;
    int mm;
    const char* shown;
  };
  const Case cases[] = {
      {"1530105", 0.1, "RZ-20-100-A", 100, "RZ-20-100-A"},
      {"1550201", 0.1, "NZT-40-    -P", 100, "NZT-40-100-P"},
      {"1550201", 0.0125, "NZT-40-    -P", 12, "NZT-40-12-P"},  // 12.5 mm rounds to even
      {"1570101;200", 0.2, "RZ-10-200-A", 200, "RZ-10-200-A"},  // part number and stroke: a standard cylinder
      {"1571001;P;200", 0.1, "RZT-20", 200, "RZT-20-200-P"},    // with its postfix: configured
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CylinderStrokeMm(k.entry, k.stroke), k.mm) << k.entry;
    EXPECT_EQ(CylinderTypeText(k.entry, k.type, k.mm), k.shown) << k.entry;
  }
  // An entry with postfix and stroke: its stroke, whatever the case says.
  EXPECT_EQ(CylinderStrokeMm("1550201;P;50", 0.3), 50);
  // One without its stroke item (or a blank one): the case's stroke.
  EXPECT_EQ(CylinderStrokeMm("1550201;P", 0.3), 300);
  EXPECT_EQ(CylinderStrokeMm("1550201;P; ", 0.0125), 12);
  EXPECT_NE(CylinderTypeText("1550201;P;50", "NZT-40", 50).find("50"), std::string::npos);
}

// A logic file that cannot be read (damaged, empty, cut short): the sizing
// says that it is unavailable, never that a service is not there; mended, it
// sizes again.
TEST_F(MainControl, AnUnreadableLogicFileMakesSizingUnavailable) {
  const std::string sound = ReadFile(inst_.Path("DimvaloLogic.xQEL"));
  for (const std::string& damaged : {std::string("<DimvaloConfig"), std::string(), sound.substr(0, sound.size() / 2)}) {
    inst_.WriteFile("DimvaloLogic.xQEL", damaged);
    TxQELApplicationConnection a;
    Run(Simulate(DriveParts(), "6"), a);
    ASSERT_TRUE(a.Get_ErrHas());
    EXPECT_EQ(a.Get_Err().Code, 503);
    EXPECT_EQ(a.Get_Err().Text.rfind("Sizing is not available just now", 0), 0u) << a.Get_Err().Text;
  }
  inst_.WriteFile("DimvaloLogic.xQEL", sound);
  TxQELApplicationConnection a;
  Run(Simulate(DriveParts(), "6"), a);
  EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
}

}  // namespace
}  // namespace xqel::test
