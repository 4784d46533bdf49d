/*
 * Reads a sizing page's state and chosen parts from a request, completes and checks them, and
 * writes the parts, messages, charts or report to the answer. The steps share member state, so
 * their order matters: ReadPageState sets the sender that ReadComponents branches on, and the part
 * numbers found there feed LoadChosenParts, whose data the messages, adapter flags, type names and
 * report use. FitSettingToValve brings the throttle setting into the valve's range, and
 * JudgeSettingByRun then compares the run time with the wanted time. Calls to other services turn
 * known engine failures into refusals or timeouts.
 */
#include "sizing/services/MainControlBase.h"

#include <cfenv>
#include <cmath>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuMethod.h"
#include "sizing/services/ChartMakerHook.h"
#include "sizing/services/SizingReportHook.h"
#include "support/ProfileUserHelpers.h"

namespace xqel::sizing {

namespace {

using xqel::xml::Node;

// RaiseEngineGiveUp recognises a timeout by comparing the error text with this one exactly, so the
// wording must stay equal to what the engine reports.
constexpr char kEngineTimeoutText[] = "Simulation timeout";

// Only a result of 1 counts as a match; any other result of the comparison is treated as a
// difference.
bool ThreadsDiffer(const TScrewThread& a, const TScrewThread& b) { return CompareScrewThreads(a, b) != 1; }

// A fitting of the tube for the end where the given fitting sat: of that
// fitting's thread when the tube has one, else the tube's first; empty when
// the tube has none.
std::string FittingLike(const TxQELApplicationConnection& c, std::string_view tube, std::string_view fitting) {
  TxDimvaloCompDat loader(c);
  TFitting old;
  const std::string thread = loader.LoadFitting(fitting, old) ? old.FlConnector.Connector : std::string();
  // The first pass asks for the old fitting's thread, the second for any thread. If the old
  // fitting could not be loaded or has no thread, the first pass is skipped.
  for (const bool sameThread : {true, false}) {
    if (sameThread && thread.empty()) continue;
    TSqlText q("SELECT FLFITPARTNO_ FROM DV_TUBEF WHERE PARTNO_= ");
    q.Value(Variant(tube));
    q << " AND CALIBRATION_= 'DA'";
    if (sameThread) {
      q << " AND FLCONNECTOR_= ";
      q.Value(Variant(thread));
    }
    // The lowest PRIORITY_ wins and the part number breaks ties, so the same data gives the same
    // fitting each time.
    q << " ORDER BY PRIORITY_, FLFITPARTNO_";
    TxQELDataSet ds;
    OpenSizingQuery(c, ds, q);
    if (!ds.IsEmpty()) return ds.FieldByName("FLFITPARTNO_").AsString();
  }
  return {};
}

// Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. The rounding mode is set first
// because nearbyint follows the current one, and it stays set for the calling thread afterwards.
double RoundHalfEven(double v) {
  std::fesetround(FE_TONEAREST);
  return std::nearbyint(v);
}

// The rows a chart maker holds: those of the simulation result (local or
// timed), the guide loads or the cushion pressures.
enum class TChartRows { None, Local, Timed, Guide, Cushion };

// Reads from sim the rows the named chart draws, unless the maker holds them
// already (held); the rows it holds then.
TChartRows ReadChartRows(TChartMaker& maker, const TxQELApplicationConnection& sim, std::string_view chartName,
                         std::string_view kind, bool localResult, TChartRows held) {
  // Timed rows are the default. A local result has its own rows only for the unnamed, pressure and
  // acceleration charts; the same names on a remote result read the timed rows.
  TChartRows rows = TChartRows::Timed;
  if (localResult && (chartName.empty() || chartName == "Pressure" || chartName == "Acceleration"))
    rows = TChartRows::Local;
  else if (chartName == "QQRPressure")
    rows = TChartRows::Cushion;
  else if (chartName == "Force" || chartName == "Torque")
    rows = TChartRows::Guide;
  // Charts that draw from the same rows share one read. A caller with a fresh maker passes None,
  // which never equals a chosen kind and so forces the read.
  if (rows == held) return held;
  switch (rows) {
    case TChartRows::Local: maker.ReadSimulationResult(sim); break;
    case TChartRows::Cushion: maker.ReadCushionPressures(sim); break;
    case TChartRows::Guide: maker.ReadGuideLoads(sim); break;
    default: maker.ReadTimedSimulationResult(sim, kind == "ROTARY" || kind == "SWIVEL"); break;
  }
  return rows;
}

}  // namespace

std::string CaseNumber(double v) { return xQELExtendedToStrS(v); }

// The unit inside SelectedComponents wins, and the one directly under the application is used only
// if the first is absent. A unit that is present but empty does not fall back.
std::string SelectedText(const TxQELApplicationConnection& c, std::string_view name) {
  Node app = c.InputApplicationNode();
  Node sel = app ? app.Child("SelectedComponents") : Node();
  Node n = sel ? sel.Child(name) : Node();
  if (!n && app) n = app.Child(name);
  return xqel::UnitValueOf(n);
}

// Gives an empty text when the document carries no SimulationResult, so callers cannot tell that
// from an empty unit.
std::string SimulationResultUnit(const TxQELApplicationConnection& a, std::string_view name) {
  Node app = a.InputApplicationNode();
  Node result = app ? app.Child("SimulationResult") : Node();
  return result ? xqel::UnitValueOf(result.Child(name)) : std::string();
}

// Throws only for the failures it knows, a case the engine refused or a timeout, and returns for
// any other error. Callers must therefore still deal with the error after the call.
void RaiseEngineGiveUp(const TxQELError& err) {
  if (TInputRefusals why = EngineEndedWithout(err.Text); !why.empty()) throw ECaseRefused(std::move(why));
  if (err.Text == kEngineTimeoutText) throw ESimuTimeout(kEngineTimeoutText);
}

// Asks the receiver for several values in one call and returns them by name. A call that succeeds
// with no lines is repeated without the element name. A failure that RaiseEngineGiveUp does not
// know is not reported from here, so callers must expect names to be missing from the map.
std::map<std::string, std::string> MultiResult(TxQELService& s, std::string_view receiver, std::string_view element,
                                               const std::vector<std::string>& in,
                                               const std::vector<std::string>& names) {
  std::vector<std::string> out;
  TxQELError err;
  // A failed call is not asked again: its answer would be the same.
  if (!s.SendXMLTo_MultiResult(receiver, &err, element, in, names, out)) RaiseEngineGiveUp(err);
  else if (out.empty()) s.SendXMLTo_MultiResult(receiver, nullptr, {}, in, names, out);
  std::map<std::string, std::string> m;
  // Each line is split at its first equals sign, so a value may contain more of them: A=b=c gives
  // b=c under A. Lines without one are dropped, and the first of two equal names is kept.
  for (const auto& l : out)
    if (auto eq = l.find('='); eq != std::string::npos) m.emplace(l.substr(0, eq), l.substr(eq + 1));
  return m;
}

// Translates the page's chart token into the name the chart maker uses. The last three tokens
// count only with the remote engine. The position chart and unknown tokens leave the name empty,
// which ReadChartRows accepts as a chart of its own.
TChartChoice ChooseChart(std::string_view blobInfo, std::string_view print, bool remote) {
  TChartChoice r;
  if (blobInfo == "Hahaha") r.Name = "Pressure";
  else if (blobInfo == "Kakaka") r.Name = "Acceleration";
  else if (remote && blobInfo == "Wowowo") r.Name = "Torque";
  else if (remote && blobInfo == "Wuwuwu") r.Name = "Force";
  else if (remote && blobInfo == "Gagaga") r.Name = "QQRPressure";
  const bool positionChart = blobInfo == "Lalala";
  r.Big = print == "Enlarge";
  if (r.Big) {
    // The position chart is somewhat wider than the others, by 10 when enlarged and by 15 in the
    // small size; the heights are the same.
    r.Width = positionChart ? 550 : 540;
    r.Height = 300;
  } else {
    r.Width = positionChart ? 260 : 245;
    r.Height = 150;
  }
  return r;
}

// Gives the conductance as a whole percentage of the valve's maximum: 3 of 8 is 37.5 and becomes
// 38, while 1 of 8 is 12.5 and becomes 12.
double ThrottleSettingPercent(double throttleC, double cMax) {
  // The negated comparison also catches an undefined maximum, which a plain test for zero or less
  // would let through to the division.
  if (!(cMax > 0) || !std::isfinite(throttleC)) return 0;
  return RoundHalfEven(100 * throttleC / cMax);
}

// Takes the stroke from an entry with semicolons when it names one, else converts the case's
// stroke from metres: 0.125 gives 125. A stroke item that is not a number gives 0, not the case's
// stroke.
int CylinderStrokeMm(std::string_view entry, double strokeM) {
  if (entry.find(';') != std::string_view::npos) {
    std::string partNo, postfix, stroke;
    DimvaloFunc::SplitCylinderPartNo(entry, partNo, postfix, stroke);
    // An entry without its stroke item stands for the case's stroke.
    if (!xqel::Trim(stroke).empty()) return static_cast<int>(xqel::StrToIntDef(stroke, 0));
  }
  return static_cast<int>(RoundHalfEven(strokeM * 1000));
}

// Only the postfix is used from the entry. The stroke comes from the parameter, so the caller
// decides which one the designation shows, normally the result of CylinderStrokeMm.
std::string CylinderTypeText(std::string_view entry, std::string_view typeName, int strokeMm) {
  std::string partNo, postfix, stroke;
  if (entry.find(';') != std::string_view::npos) DimvaloFunc::SplitCylinderPartNo(entry, partNo, postfix, stroke);
  // An entry of part number and stroke alone names a standard cylinder.
  return DimvaloFunc::CylinderDesignation(typeName, postfix, strokeMm);
}

// Must run before ReadComponents, which depends on sender_ to decide which page's units override
// the case.
void TMainControlBase::ReadPageState(const TxQELApplicationConnection& c, std::string_view treeNodeDefault) {
  needSimulation_ = c.XML_Read_ApplicationUnitWStr("NeedSimulation");
  withFCValve_ = c.XML_Read_ApplicationUnitInt("WithFCValve", 1);
  cylTurnMax_ = c.XML_Read_ApplicationUnitWStr("CylTurnMax");
  treeNodeId_ = c.XML_Read_ApplicationUnitWStr("DVTreeNodeID", treeNodeDefault);
  dvCylPartNo_ = c.XML_Read_ApplicationUnitWStr("DVCylPartNo");
  // Two senders are kept apart: the page named in the request's own unit, which steers the choices
  // in this class, and the sender recorded on the connection.
  sender_ = c.XML_Read_ApplicationUnitWStr("SenderServiceName");
  requestSender_ = c.Get_xQELSender();
  // The chart target is a handle of this process; a text that names no live
  // stream (anything that came from outside) means no chart.
  const std::string stream = c.XML_Read_ApplicationUnitWStr("Stream");
  if (!stream.empty() && stream != "0" && xqel::HandleGet<TFastMemoryStream>(stream)) streamHandle_ = stream;
  blobInfo_ = c.XML_Read_ApplicationUnitWStr("BlobInfo");
  reselection_ = c.XML_Read_ApplicationUnitWStr("Reselection", "FALSE");
  fcSetting_ = c.XML_Read_ApplicationUnitExtendedS("FCValveSetting", 0);
}

// Collects the part numbers in layers: first the case's components, then what the sending page
// changed. The later layers overwrite the earlier ones, so their order must stay.
void TMainControlBase::ReadComponents(const TxQELApplicationConnection& c, std::string_view kind, bool countAlways) {
  cylPartNo_ = SelectedText(c, "CylPartNo");
  const std::string cylinderSelected = SelectedText(c, "CylinderSelected");
  // While the cylinder page is still choosing, the cylinder marked there replaces the one of the
  // case, unless the page sent none.
  if (sender_ == "DVWebCylSelection" && cylinderSelected != "1") {
    const std::string chosen = SelectedText(c, "DVCylPartNo");
    if (!chosen.empty()) cylPartNo_ = chosen;
  }
  valvePartNo_ = SelectedText(c, "ValvePartNo");
  // Valve, throttle and absorber fall back to their Old units, so a page that sends an empty
  // choice keeps the previous part.
  if (valvePartNo_.empty()) valvePartNo_ = SelectedText(c, "OldValvePartNo");
  flowValvePartNo_ = SelectedText(c, "FlowValvePartNo");
  if (flowValvePartNo_.empty()) flowValvePartNo_ = SelectedText(c, "OldFlowValvePartNo");
  absorberPartNo_ = SelectedText(c, "AbsorberPartNo");
  if (absorberPartNo_.empty()) absorberPartNo_ = SelectedText(c, "OldAbsorberPartNo");
  // Without an absorber the count is read only on request of the caller; otherwise absorberCount_
  // keeps the value it had.
  if (!absorberPartNo_.empty() || countAlways) {
    absorberCount_ = sender_ == "DVWebAbsorber" ? c.XML_Read_ApplicationUnitInt("xQELSpinEdit_CountValue", 0)
                                                : c.XML_Read_ApplicationUnitInt("AbsorberCount", 0);
  }
  silencerPartNo_ = SelectedText(c, "SilencerPartNo");
  tube1PartNo_ = SelectedText(c, "Tube1PartNo");
  tube1FittingL_ = SelectedText(c, "Tube1FittingL");
  tube1FittingR_ = SelectedText(c, "Tube1FittingR");
  tube2PartNo_ = SelectedText(c, "Tube2PartNo");
  tube2FittingL_ = SelectedText(c, "Tube2FittingL");
  tube2FittingR_ = SelectedText(c, "Tube2FittingR");

  if (xqel::AsciiUpper(sender_) == "DVWEBTUBE") {
    const std::string tube = SelectedText(c, "TubePartNo");
    if (!xqel::Trim(tube).empty()) {
      const std::string which = SelectedText(c, "WhichTube");
      // A missing WhichTube means the second line, as CYLINDERV does; any other text means the
      // first.
      const bool line2 = which.empty() || xqel::AsciiUpper(which) == "CYLINDERV";
      const std::string left = SelectedText(c, "CurrentFittingL");
      const std::string right = SelectedText(c, "CurrentFittingR");
      (line2 ? tube2PartNo_ : tube1PartNo_) = tube;
      // A blank fitting from the page does not erase the one already read. It may then not suit
      // the new tube, which is why FitTubeEnds runs after both ends are set.
      if (!xqel::Trim(left).empty()) (line2 ? tube2FittingL_ : tube1FittingL_) = left;
      if (!xqel::Trim(right).empty()) (line2 ? tube2FittingR_ : tube1FittingR_) = right;
      FitTubeEnds(c, kind, line2);
    }
  }
  // This comes last because it clears what the steps above have read, the Old fallbacks included.
  // The cylinder number itself stays.
  if (sender_ == "DVWebCylSelection" && cylinderSelected == "1") {
    // A new cylinder gets new components.
    valvePartNo_.clear();
    flowValvePartNo_.clear();
    absorberPartNo_.clear();
    silencerPartNo_.clear();
    for (TShortText<8>* t :
         {&tube1PartNo_, &tube1FittingL_, &tube1FittingR_, &tube2PartNo_, &tube2FittingL_, &tube2FittingR_})
      *t = std::string_view();
  }
}

// Replaces the end fittings of one line that do not suit its tube's outer diameter. The stroke in
// sysPar_ goes into the thread lookup, so the case must have been read before. A tube that cannot
// be loaded leaves both ends as they are.
void TMainControlBase::FitTubeEnds(const TxQELApplicationConnection& c, std::string_view kind, bool line2) {
  TShortText<8>& tubeNo = line2 ? tube2PartNo_ : tube1PartNo_;
  TxDimvaloCompDat loader(c);
  TTube tube;  // its outer diameter as its fittings store it: in mm, DiaOutText
  if (!loader.LoadTube(tubeNo.str(), tube)) return;
  // The copy is taken before the loop, so a fitting replaced at the left end does not show in the
  // lookup for the right end.
  const TSelectedComponents parts = Components();
  // A food-grade tube keeps to food-grade fittings, as its page's filter does.
  const char* food = tube.Food != 0 ? "DON" : "DOFF";
  for (const bool right : {false, true}) {
    TShortText<8>& fittingNo = line2 ? (right ? tube2FittingR_ : tube2FittingL_) : (right ? tube1FittingR_ : tube1FittingL_);
    TFitting fitting;
    // An end stays untouched when it has no fitting, when its fitting cannot be loaded, or when
    // the diameters are equal. Both diameters are in millimetres and compared exactly.
    if (xqel::Trim(fittingNo.str()).empty() || !loader.LoadFitting(fittingNo.str(), fitting) ||
        fitting.TubeDiaOut == xQELStrToExtendedS(tube.DiaOutText.str(), 0))
      continue;
    // The new fitting is chosen by the thread of the component at this end, not by the thread of
    // the fitting it replaces.
    const std::string thread = TubeEndThreadName(loader, kind, parts, sysPar_.Stroke_In, line2, right);
    fittingNo = ChooseTubeEndFitting(c, "-ALL-", thread, food, tube.DiaOutText.str());
  }
}

// Any profile value other than 1 switches qqrOptimation_ off, and an empty one does so too. The
// call therefore belongs after that option has been read and before it is used.
void TMainControlBase::ReadPrivilege() {
  int error = 0;
  QEL3ProfileUtils::GetProfileValues(this, error, "sysPrivilege_KvorExpert", "", QEL3ProfileUtils::kValueSeparator,
                                     privilege_);
  if (privilege_ != "1") qqrOptimation_ = 0;
}

void TMainControlBase::ReadEngineChoice() {
  const TEngineFlags flags = ReadEngineFlags(GetSettingsFile(), kDefaultEngine);
  // A session that sizes locally overrides the settings file. Expert mode depends on the result,
  // so it cannot be on without the remote engine.
  remote_ = flags.remote && !SessionSizesLocally(*this);
  expert_ = flags.expert && remote_;
}

// The order is a contract: it must match kPartUnits, the positions Components uses, and the index
// 4 by which WriteChosenComponents finds the absorber.
std::array<std::string, std::size(kPartUnits)> TMainControlBase::PartNumbers() const {
  return {cylPartNo_,         valvePartNo_,         flowValvePartNo_,     silencerPartNo_,
          absorberPartNo_,    tube1PartNo_.str(),   tube1FittingL_.str(), tube1FittingR_.str(),
          tube2PartNo_.str(), tube2FittingL_.str(), tube2FittingR_.str()};
}

// Loads the data behind the part numbers, all but the cylinder, whose cyl_ has to be filled
// separately. The tube lengths must already be in sysPar_.
void TMainControlBase::LoadChosenParts(TxDimvaloCompDat& loader) {
  // Each part is reset before loading, so that a number that is empty or not found does not leave
  // the previous part's data behind.
  valve_ = TValve{};
  loader.LoadValve(valvePartNo_, valve_);
  throttle_ = TDrossel{};
  loader.LoadFlowControlValve(flowValvePartNo_, throttle_);
  LoadTubeLine(loader, tube1PartNo_, tube1FittingL_, tube1FittingR_, sysPar_.TubeLength1, line1_);
  LoadTubeLine(loader, tube2PartNo_, tube2FittingL_, tube2FittingR_, sysPar_.TubeLength2, line2_);
  silencer_ = TSilencer{};
  loader.LoadSilencer(silencerPartNo_, silencer_);
  absorber_ = TShockAbsorber{};
  loader.LoadShockAbsorber(absorberPartNo_, absorber_);
}

// A name the finder did not return reads as an empty text and clears its member. The lookup also
// adds that name to the map, which is why the map is not const.
void TMainControlBase::TakeTubes(std::map<std::string, std::string>& tubes) {
  tube1PartNo_ = tubes["Tube1PartNo"];
  tube1FittingL_ = tubes["Tube1FittingL"];
  tube1FittingR_ = tubes["Tube1FittingR"];
  tube2PartNo_ = tubes["Tube2PartNo"];
  tube2FittingL_ = tubes["Tube2FittingL"];
  tube2FittingR_ = tubes["Tube2FittingR"];
}

// Chooses the parts that follow from the cylinder and valves: the silencer, only when the valve
// page is the sender, and then the tubes with their fittings. The silencer number is replaced in
// place, and the tube members are overwritten as a group.
void TMainControlBase::DependentComponents(TxQELApplicationConnection& c, const std::string& cSumIn) {
  if (sender_ == "DVWebValveSelection")
    SendXMLTo_Result("DVFindSilencer", nullptr, "SilencerPartNo", silencerPartNo_, {{"ValvePartNo", valvePartNo_}});
  c.XML_Write_ApplicationUnitWStr("Reselection", "True");
  std::vector<std::string> lines = {"CylPartNo=" + cylPartNo_, "Stroke_In=" + CaseNumber(sysPar_.Stroke_In),
                                    "ValvePartNo=" + valvePartNo_, "FlowValvePartNo=" + flowValvePartNo_};
  if (!absorberPartNo_.empty()) lines.push_back("AbsorberPartNo=" + absorberPartNo_);
  lines.push_back("TubeLength1=" + CaseNumber(sysPar_.TubeLength1));
  lines.push_back("TubeLength2=" + CaseNumber(sysPar_.TubeLength2));
  lines.push_back("C_SUM_IN=" + cSumIn);
  // These copies must be taken before TakeTubes overwrites the members; the step at the end
  // compares against them.
  const auto supplyTube = tube1PartNo_, supplyFitting = tube1FittingL_;
  auto tubes = MultiResult(*this, "DVFindTubeFittings", "SelectedComponents", lines,
                           kTubeUnits);
  TakeTubes(tubes);
  // The finder chooses no fitting at the supply end, whose partner neither
  // valve is: the one chosen there stays, or its like on a new tube.
  if (tube1FittingL_.empty() && !supplyFitting.empty())
    tube1FittingL_ = tube1PartNo_ == supplyTube
                         ? supplyFitting.str()
                         : FittingLike(DataModule().xQELApplicationConnection, tube1PartNo_, supplyFitting);
}

void TMainControlBase::AskTurns(TxQELApplicationConnection& c, const std::string& fcAdjCValue,
                                TxQELApplicationConnection& turns) {
  turns.Set_xQELSender(ControlName());
  turns.Set_xQELReceiver("DVLGetTurns");
  turns.XML_Write_ApplicationUnitWStr("FlowValvePartNo", flowValvePartNo_);
  turns.XML_Write_ApplicationUnitWStr("FCADJCValue", fcAdjCValue);
  turns.XML_Write_ApplicationUnitWStr("FCValveSetting", CaseNumber(fcSetting_));
  // On failure nothing is merged into the answer, because RaiseCallError always throws.
  if (!turns.XML_Execute()) RaiseCallError("DVLGetTurns", turns.Get_Err());
  c.MergeUnitsFrom(turns);
  // If the service names no maximum, the value known before is kept.
  cylTurnMax_ = turns.XML_Read_ApplicationUnitWStr("CylTurnMax", cylTurnMax_);
}

// Never returns an empty pointer: without a chart maker it throws. The captions are loaded here in
// the session's character set, so every maker handed out already has them.
std::unique_ptr<TChartMaker> TMainControlBase::NewChartMaker() {
  std::unique_ptr<TChartMaker> maker = CreateChartMaker();
  if (!maker)
    throw ExQELError(xqel::kErrNotAvailable, std::string(ControlName()) + ": the chart maker is not available");
  maker->LoadCaptions(this, charSet_);
  return maker;
}

void TMainControlBase::DrawChart(const TxQELApplicationConnection& sim, const TChartChoice& chart,
                                 std::string_view kind, bool localResult) {
  // The handle is looked up again at the time of drawing. Without a live stream no chart was asked
  // for, and the simulation is not read.
  auto* stream = xqel::HandleGet<TFastMemoryStream>(streamHandle_);
  if (!stream) return;
  std::unique_ptr<TChartMaker> maker = NewChartMaker();
  ReadChartRows(*maker, sim, chart.Name, kind, localResult, TChartRows::None);
  maker->MakeChart(kind, sessionId_, chart.Width, chart.Height, *stream, chart.Big, localResult, chart.Name);
}

// Draws the named charts into consecutive slots of chartStreams_ beginning at first. The caller
// must make sure that the slots exist, since nothing here adds any.
void TMainControlBase::DrawPrintCharts(const TxQELApplicationConnection& sim, std::string_view kind,
                                       bool localResult, std::size_t first,
                                       std::initializer_list<std::string_view> names) {
  std::unique_ptr<TChartMaker> maker = NewChartMaker();
  TChartRows held = TChartRows::None;
  std::size_t slot = first;
  for (std::string_view name : names) {
    // Passing held along lets neighbouring charts share a read: with a local result, Pressure
    // followed by Acceleration reads once, but a chart with other rows between them causes two
    // more reads.
    held = ReadChartRows(*maker, sim, name, kind, localResult, held);
    auto stream = std::make_unique<TFastMemoryStream>();
    maker->MakePrintChart(kind, sessionId_, *stream, localResult, "", name);
    // The stream is stored only after its chart is drawn, so a throwing maker leaves this slot as
    // it was.
    chartStreams_[slot++] = std::move(stream);
  }
}

// An ordinary run copies the whole feedback element into the answer, while a report run collects
// the single messages in reportMessages_ for WriteReport.
void TMainControlBase::TakeFeedback(TxQELApplicationConnection& c, const TxQELApplicationConnection& sim) {
  Node app = sim.InputApplicationNode();
  Node feedback = app ? app.Child("FeedbackMessage") : Node();
  if (!feedback) return;
  if (!reportRun_) {
    c.XML_Write_ApplicationXMLNode(feedback);
    return;
  }
  // The report keeps the messages the engine did not mark as withdrawn.
  for (const Node& m : feedback.Children()) {
    if (m.Name() != "Message") continue;
    // Status and text may each come as an attribute or as a child element, and the attribute is
    // preferred. A message without a status is kept.
    const std::string status = m.HasAttr("Status") ? m.Attr("Status") : xqel::UnitValueOf(m.Child("Status"));
    if (!status.empty() && status[0] == '-') continue;
    reportMessages_.push_back(m.HasAttr(xqel::kUnitValue) ? m.Attr(xqel::kUnitValue) : xqel::UnitValueOf(m.Child("Value")));
  }
}

// Sets a flow control valve without a usable setting to its highest one. It looks through
// refusals_, so CheckInput has to run first; otherwise a refused setting would be replaced without
// notice.
void TMainControlBase::OpenSettingWhenNoneFound() {
  if (xqel::Trim(flowValvePartNo_).empty() || fcSetting_ > 0.0001) return;
  // A setting the request gave and that was refused comes back as it was.
  for (const TInputRefusal& r : refusals_)
    if (r.field == "FCValveSetting" || r.field == "FlowValvePartNo") return;
  // The service is asked only when the maximum is not known yet.
  if (cylTurnMax_.empty())
    SendXMLTo_Result("DVLGetTurns", nullptr, "CylTurnMax", cylTurnMax_,
                     {{"FlowValvePartNo", flowValvePartNo_}, {"FCADJCValue", "0"}, {"FCValveSetting", "0"}});
  // A maximum that is missing or not a number goes in as -1, and ThrottleSettingRange then decides
  // the range.
  fcSetting_ = ThrottleSettingRange(xQELStrToExtendedS(cylTurnMax_, -1)).high;
}

// Brings the setting into the valve's range and records why it had to move. With a range of 1 to
// 10, a setting of 12 becomes 10 with TimeTooShort, and 0.4 becomes 1 with TimeTooLong. It needs
// cylTurnMax_ and throttleC_ to be current.
void TMainControlBase::FitSettingToValve(double cMax) {
  const TThrottleRange range = ThrottleSettingRange(xQELStrToExtendedS(cylTurnMax_, -1));
  TConductanceOutcome outcome = TConductanceOutcome::Found;
  if (fcSetting_ >= range.high) {
    // Fully open because the wanted time needs more air than the valve passes.
    if (fcSetting_ > range.high || throttleC_ >= cMax) outcome = TConductanceOutcome::TimeTooShort;
    // A setting exactly at the upper end counts as out of reach only if the needed conductance is
    // at least the valve's maximum.
    fcSetting_ = range.high;
  } else if (!(fcSetting_ > range.low)) {
    // Even at its smallest setting the valve lets more air through than the
    // wanted time needs; a setting rounded up to it says so too.
    if (!(fcSetting_ >= range.low) ||
        throttleC_ < ThrottleConductance(*this, flowValvePartNo_, range.low, cMax))
      outcome = TConductanceOutcome::TimeTooLong;
    // The negated comparisons above also bring an undefined setting here, where it becomes the
    // lowest one with TimeTooLong.
    fcSetting_ = range.low;
  }
  // What the search itself found out of reach stays its reason.
  if (searchOutcome_ == TConductanceOutcome::Found) searchOutcome_ = outcome;
}

// Belongs after the run and after FitSettingToValve, since it relies on a setting within the range
// and leaves an outcome other than Found alone.
void TMainControlBase::JudgeSettingByRun() {
  if (searchOutcome_ != TConductanceOutcome::Found || flowValvePartNo_.empty() || withFCValve_ != 1) return;
  const double time = xQELStrToExtendedS(runTime_, 0);
  // Without a positive run time there is nothing to compare, so neither outcome nor flag changes.
  if (!(time > 0)) return;
  // At the lowest setting only a run that is too fast counts as out of reach; a slower one goes to
  // the tolerance test, as the setting could still be opened. The upper end works the other way
  // round. The tolerance is a share of the wanted time, so a time twice as long allows twice the
  // deviation.
  const TThrottleRange range = ThrottleSettingRange(xQELStrToExtendedS(cylTurnMax_, -1));
  // A setting at one of the valve's ends, and the run shows the valve could
  // not give the wanted time from there.
  if (fcSetting_ <= range.low && time < sysPar_.Time_In) searchOutcome_ = TConductanceOutcome::TimeTooLong;
  else if (fcSetting_ >= range.high && time > sysPar_.Time_In) searchOutcome_ = TConductanceOutcome::TimeTooShort;
  // Any other time the page shows that misses the wanted one is said too: a
  // setting rounded to the valve's steps, one the user chose, or one the
  // search could not find (left fully open).
  else runMissesTime_ = std::fabs(time - sysPar_.Time_In) > kTimeTolerance * sysPar_.Time_In;
}

// Never returns normally. Known engine failures come first so that they keep their own exception
// types; other errors keep their code, and one without a code is reported as internal.
void TMainControlBase::RaiseCallError(std::string_view receiver, const TxQELError& err) const {
  RaiseEngineGiveUp(err);
  if (err.Code == xqel::kErrNotAvailable)
    throw ExQELError(xqel::kErrNotAvailable, std::string(ControlName()) + ": the service " + std::string(receiver) +
                                                 " is not available");
  throw ExQELError(err.Code ? err.Code : xqel::kErrInternal,
                   std::string(ControlName()) + ": " + std::string(receiver) + " failed: " + err.Text);
}

// The members are filled by position, so a change in the order of PartNumbers has to be made here
// as well.
TSelectedComponents TMainControlBase::Components() const {
  const auto no = PartNumbers();
  return {no[0], no[1], no[2], no[3], no[4], no[5], no[6], no[7], no[8], no[9], no[10]};
}

bool TMainControlBase::CheckInput(const TxQELApplicationConnection& c, std::string_view kind) {
  // This assignment starts a new list, and the checks below add to it. It has to stay first, or it
  // would drop their findings.
  refusals_ = CaseRefusals(c, sysPar_, kind, TCaseScope{});
  // The absorbers a chosen one counts: as the absorber page sends them, or as the case carries them.
  const char* countUnit = sender_ == "DVWebAbsorber" ? "xQELSpinEdit_CountValue" : "AbsorberCount";
  // The count is checked only if an absorber is chosen and the unit was sent; a missing count is
  // not refused here.
  if (!absorberPartNo_.empty() && c.XML_Read_ApplicationUnitExists(countUnit))
    CheckAbsorberCount(c.XML_Read_ApplicationUnitWStr(countUnit), countUnit, refusals_);
  TxDimvaloCompDat loader(DataModule().xQELApplicationConnection);
  CheckDrive(loader, cylPartNo_, sysPar_, kind, refusals_);
  CheckParts(loader, Components(), refusals_);
  return refusals_.empty();
}

// The stricter check before a run: it throws, whereas CheckInput collects. It works on a list of
// its own, so refusals_ still holds only what CheckInput found.
void TMainControlBase::RequireRunnable() {
  TInputRefusals refusals;
  CheckPartsForRun(Components(), refusals);
  CheckThrottleSetting(*this, flowValvePartNo_, fcSetting_, refusals);
  if (!refusals.empty()) throw ECaseRefused(std::move(refusals));
}

// Writes nothing when the search found a setting, so a missing unit means success.
void TMainControlBase::WriteSearchOutcome(TxQELApplicationConnection& c) const {
  if (searchOutcome_ == TConductanceOutcome::TimeTooShort)
    c.XML_Write_ApplicationUnitWStr("FCValveSearch", "TimeTooShort");
  else if (searchOutcome_ == TConductanceOutcome::TimeTooLong)
    c.XML_Write_ApplicationUnitWStr("FCValveSearch", "TimeTooLong");
}

// Builds the list of message marks, each ended by a semicolon, from scratch. It needs the loaded
// parts, the impact energy and the judged search outcome, so it comes after those steps.
void TMainControlBase::ComponentMessages(bool cushionKind3) {
  messages_.clear();
  // Only a flow-control valve the case has can fail to fit the cylinder's port.
  if (!flowValvePartNo_.empty() && ThreadsDiffer(cyl_.PneuConnection, throttle_.Connector2Cyl))
    messages_ += "~P4Mess4;";
  messages_ += "~P4Err5;";
  if (impactEnergy_ > cyl_.MaxEnPos) {
    // A limit below 0.001 counts as not given and gets its own mark. With a real limit, the
    // cushion marks appear only for the local engine and only while no absorber is chosen.
    if (cyl_.MaxEnPos < 0.001) {
      messages_ += "~P4MessForschung;";
    } else if (absorberPartNo_.empty() && !remote_) {
      // Kind 3 is treated like kind 0 only if the caller asks for it; other kinds add no mark.
      if (cyl_.CushionKind == 1) messages_ += "~P4Mess2;";
      else if (cyl_.CushionKind == 0 || (cushionKind3 && cyl_.CushionKind == 3)) messages_ += "~P4Mess3;";
    }
  }
  if (withFCValve_ == 1 && fcValveNotify_ == "0") messages_ += "~P4Err1;";
  if (searchOutcome_ == TConductanceOutcome::TimeTooShort) messages_ += "~P4ErrTimeTooShort;";
  if (searchOutcome_ == TConductanceOutcome::TimeTooLong) messages_ += "~P4ErrTimeTooLong;";
  if (runMissesTime_) messages_ += "~P4ErrTimeMissed;";
}

void TMainControlBase::WriteAdapterFlags(TxQELApplicationConnection& c) const {
  // A chosen end fitting whose thread is not that of the component it sits at.
  auto needsAdapter = [&](bool line2, bool right) {
    const auto& partNo = line2 ? (right ? tube2FittingR_ : tube2FittingL_) : (right ? tube1FittingR_ : tube1FittingL_);
    // The fitting data comes from the loaded line, with index 0 for the left end and 1 for the
    // right. LoadChosenParts must therefore have run with the same part numbers.
    const TFitting& fitting = (line2 ? line2_ : line1_).tube.Fittings[right ? 1 : 0];
    // Which component sits at an end depends on whether a flow control valve is chosen. An end
    // without a partner thread needs no adapter.
    const TScrewThread* partner =
        TubeEndThread(TubeEndPartner(line2, right, !flowValvePartNo_.empty()), valve_, throttle_, cyl_);
    return partner && !partNo.empty() && ThreadsDiffer(fitting.FlConnector, *partner);
  };
  // Tube 2 has one flag for both ends, while for tube 1 only the right end is judged.
  if (needsAdapter(true, false) || needsAdapter(true, true))
    c.XML_Write_ApplicationUnitWStr("Tube2RequireAdapter", "1");
  if (needsAdapter(false, true)) c.XML_Write_ApplicationUnitWStr("Tube1RequireAdapter", "1");
}

void TMainControlBase::WriteChosenComponents(TxQELApplicationConnection& c) const {
  // The stroke named in the cylinder entry takes precedence over the case's stroke, so the
  // designation matches the chosen cylinder.
  const int strokeMm = CylinderStrokeMm(cylPartNo_, sysPar_.Stroke_In);
  c.XML_Write_ApplicationTagStart("SelectedComponents", true);
  const auto parts = PartNumbers();
  // Index 4 is the absorber in the order of PartNumbers; inserting a part before it would move the
  // count behind the wrong unit.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    c.XML_Write_ApplicationUnitWStr(kPartUnits[i], parts[i]);
    // The count follows the absorber it counts.
    if (i == 4) c.XML_Write_ApplicationUnitWStr("AbsorberCount", CaseNumber(static_cast<double>(absorberCount_)));
  }
  // The type names come from the loaded data, not from the part numbers, so they are only as
  // current as the last load.
  const std::pair<const char*, std::string> types[] = {
      {"CylType", CylinderTypeText(cylPartNo_, cyl_.TypeName, strokeMm)},
      {"ValveType", valve_.TypeName},
      {"FlowValveType", throttle_.TypeName},
      {"SilencerType", silencer_.TypeName},
      {"AbsorberType", absorber_.TypeName},
      {"Tube1Type", line1_.tube.TypeName.str()},
      {"Tube1FittingLType", line1_.tube.Fittings[0].FlType.str()},
      {"Tube1FittingRType", line1_.tube.Fittings[1].FlType.str()},
      {"Tube2Type", line2_.tube.TypeName.str()},
      {"Tube2FittingLType", line2_.tube.Fittings[0].FlType.str()},
      {"Tube2FittingRType", line2_.tube.Fittings[1].FlType.str()},
  };
  for (const auto& [name, value] : types) c.XML_Write_ApplicationUnitWStr(name, value);
  c.XML_Write_ApplicationTagStop();
}

void TMainControlBase::WriteExpertUnits(TxQELApplicationConnection& c, const std::string& absorberIndex) const {
  // Outside expert mode both switches are still written, as OFF, and the database numbers are left
  // out.
  if (!expert_) {
    c.XML_Write_ApplicationUnitWStr("ShowQuarodbNr", "OFF");
    c.XML_Write_ApplicationUnitWStr("ShowFurtherMsg", "OFF");
    return;
  }
  c.XML_Write_ApplicationUnitWStr("ShowQuarodbNr", "ON");
  c.XML_Write_ApplicationTagStart("QuarodbNr", true);
  c.XML_Write_ApplicationUnitWStr("CylinderdbNr", cyl_.QuaroIndex);
  c.XML_Write_ApplicationUnitWStr("ValvedbNr", valve_.QuaroIndex);
  c.XML_Write_ApplicationUnitWStr("FlowControlValvedbNr", throttle_.QuaroIndex);
  // The caller supplies the absorber's index, unlike the other three, which come from the loaded
  // parts.
  c.XML_Write_ApplicationUnitWStr("ShockAbsorberdbNr", absorberIndex);
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationUnitWStr("ShowFurtherMsg", "ON");
}

void TMainControlBase::WriteReport(TxQELApplicationConnection& c, std::string kind) {
  const TSizingReportWriter writer = GetSizingReportWriter();
  // The writer is looked up before the report is filled, so a missing one ends the call at once
  // with its own error code.
  if (!writer)
    throw ExQELError(xqel::kErrNotAvailable, std::string(ControlName()) + ": the sizing report is not available");
  TMainControlReport r;
  r.Kind = std::move(kind);
  r.SysPar = sysPar_;
  r.CylEntry = cylPartNo_;
  r.Cylinder = cyl_;
  r.Absorber = absorber_;
  r.AbsorberCount = static_cast<int>(absorberCount_);
  r.FCValve = throttle_;
  r.Valve = valve_;
  r.Silencer = silencer_;
  r.Tube1 = line1_.tube;
  r.Tube2 = line2_.tube;
  r.FCValveSetting = fcSetting_;
  r.CylTurnMax = cylTurnMax_;
  r.QQROptimation = static_cast<int>(qqrOptimation_);
  r.ResultNames = resultNames_;
  r.ResultValues = resultValues_;
  r.ReportMessages = reportMessages_;
  // The report gets plain pointers while chartStreams_ keeps ownership, so the writer must not
  // free the streams or keep them beyond their life here. A slot that was never drawn is passed as
  // a null pointer.
  for (const auto& s : chartStreams_) r.ChartStreams.push_back(s.get());
  writer(*this, c, r);
}

}  // namespace xqel::sizing
