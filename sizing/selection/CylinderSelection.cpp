/*
 * Answers one request of the cylinder selection page, for the double-acting or the guided drive.
 * TSelection::Run reads the request into r_, refuses a bad case early, then asks other services
 * for the limits and for the node's SQL condition. These become the named lines that the stored
 * statements take. A typed cylinder that fits ends the search; otherwise the diameters, one page
 * of the list, the quick-search texts and the new filter states are written. The order matters,
 * since every statement is built from r_, limits_, nodeFilter_ and s2_, and some steps change
 * them.
 */
#include "sizing/selection/CylinderSelection.h"

#include <cmath>

#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/selection/Selection.h"
#include "sizing/services/CaseCheck.h"
#include "support/DataPacket.h"

namespace xqel::sizing {

// Keep the closing semicolon: Run appends a further group directly behind this text.
const char kCylSelectionTexts[] =
    "PROGRAM;~System;~Suchen;~OnlyIn;~CADVariableStroke;~WorkingStroke;~CADError;~ClickFuerIndex;~GridTeileNr;"
    "~GridTyp;~GefundeneEintraege;~ZuErsterSeiteWechseln;~ZuLetzterSeiteWechseln;~Zurueck;"
    "~ZuNaechsterSeiteWechseln;~ZuVorigerSeiteWechseln;~WechselnZuSeite;~Zeige;~hide;~more;~ClickToClose;"
    "~Continue;~Details;~Hinweis;~OK;~Bestaetigen;~Abbruch;BROWSER;~BROWSER_CLOSEWINDOW;DIMVALO;~P3Cyl1;~NavP0;"
    "~NavP0_2;~NavP1;~CylSelect;~NavP2;~Projektdaten;~Error_InvalidValue;~NavP1;~P3_Title;~NavP4;~CylMain;"
    "~CylinderQQR;~CylinderRodless;~Action;~Cush;~CylinderS2;~CylinderVerDSicher;~CylSelDia;~CylMain;~free;"
    "~GridThread;~GridHub;~PSaCylinder;~PsCylinderConfig;~PsCylinderReConfig;MUSCLE;~Simulation;";

namespace {

// Also the sender assumed when a request names none, so such a request is read as the
// system-parameter form.
constexpr char kSysParamPage[] = "DVWebSysParameter";
constexpr char kSelectionPage[] = "DVWebCylSelection";
// The cylinder must stay first: Run tests components[0] against the limits and writes the others
// back only if it fits.
constexpr const char* kComponentKeys[] = {"CylPartNo",     "ValvePartNo",   "FlowValvePartNo", "SilencerPartNo",
                                          "Tube1PartNo",   "Tube2PartNo",   "Tube1FittingL",   "Tube1FittingR",
                                          "Tube2FittingL", "AbsorberPartNo"};
constexpr int kDefaultPageSize = 10;

std::string Num(double v) { return xQELExtendedToStrS(v); }
// Only the state is upper-cased, so the wanted word must be given in capitals.
bool Upper(const std::string& state, std::string_view want) { return xqel::AsciiUpper(state) == want; }
bool Blank(std::string_view s) { return xqel::Trim(s).empty(); }

// A property filter is ON when chosen, EOFF when off but available, and DOFF when off because no
// listed cylinder has the property. These defaults stay in force for a request from the
// system-parameter page, for which no filter is read.
struct TFilters {
  std::string qqr = "EOFF", rodless = "EOFF", doubleEP = "EOFF", nonRotate = "EOFF";
  std::string exactStroke = "ON", variableStroke = "EOFF", piston = "-ALL-", order = " ";
  std::string searchPartNo, searchTypeCode;
};

// The numbers in s are in base units such as metres; the statements and part numbers use
// millimetres, hence the factors of 1000 further down.
struct TRequest {
  std::string sender, node, typed;
  TSysParData s;
  long long withFCValve = 0;
  TFilters f;
  long long maxView = kDefaultPageSize, viewPart = 1;
  std::vector<std::string> components;  // in the order of kComponentKeys
};

// Filled by AskLimits, in the units of the service's answer: millimetres for diameter and stroke,
// bar for the pressure.
struct TLimits {
  double dzMin = 0, strokeMin = 0, pMax = 0, cMin = 0;
};

// Reads the same case from one of two layouts: the SysPar unit with the page's filters, or the raw
// form fields of the system-parameter page. Both end in the same TRequest, so that Run needs the
// sender only for the checks and the search text.
TRequest ReadRequest(const TxQELApplicationConnection& c, bool guided) {
  TRequest r;
  r.sender = c.XML_Read_ApplicationUnitWStr("SenderServiceName", kSysParamPage);
  r.node = c.XML_Read_ApplicationUnitWStr("DVTreeNodeID", "N_010000");
  r.typed = c.XML_Read_ApplicationUnitWStr("DVCylPartNo");
  // Opened before the branch because the guide's loads are read through it in both cases.
  const TUnitScope sp(c, "SysPar");
  TSysParData& s = r.s;
  if (r.sender != kSysParamPage) {
    ReadLinearSysPar(sp, s, {.stroke = 0.2});
    if (guided) s.RadialAngle = sp.Number("RadialAngle", 0);
    r.withFCValve = c.XML_Read_ApplicationUnitInt("WithFCValve", 0);
    const TUnitScope pd(c, "PageDisplayControl");
    r.f.qqr = pd.Text("AdjustQQR", "EOFF");
    r.f.rodless = pd.Text("RodlessLDU", "EOFF");
    r.f.doubleEP = pd.Text("DoubleEP", "EOFF");
    r.f.nonRotate = pd.Text("NonRotate", "EOFF");
    // Only the selection page's own choice counts; coming from elsewhere, the list starts with
    // exact strokes.
    r.f.exactStroke = r.sender == kSelectionPage ? pd.Text("ExactStroke", "EOFF") : "ON";
    r.f.variableStroke = pd.Text("VariableStroke", "EOFF");
    r.f.piston = pd.Text("SelectedPiston", "-ALL-");
    r.f.order = pd.Text("OrderMethod", " ");
    r.f.searchPartNo = pd.Text("SearchPartNo");
    r.f.searchTypeCode = pd.Text("SearchTypeCode");
    r.maxView = c.XML_Read_ApplicationUnitInt("MaxView", kDefaultPageSize);
    r.viewPart = c.XML_Read_ApplicationUnitInt("ViewPart", 1);
  } else {
    // The system-parameter page sends its form.
    auto field = [&](const char* name) { return c.XML_Read_ApplicationUnitExtendedS(name, 0); };
    // A field that is not sent reads as 0, and the checks in Run then decide whether the case can
    // be used.
    s.Stroke_In = field("xQELSpinEdit_StrokeValue");
    s.Thrust_In = field("xQELSpinEdit_ThrustValue");
    s.Angle = field("xQELSpinEdit_AngleValue");
    s.Friction_In = field("xQELSpinEdit_FrictionValue");
    s.MassLoad_In = field("xQELSpinEdit_MassValue");
    s.Pressure_In = field("xQELSpinEdit_PressureValue");
    s.TubeLength1 = field("xQELSpinEdit_TubeLength1Value");
    s.TubeLength2 = field("xQELSpinEdit_TubeLength2Value");
    s.Time_In = field("xQELSpinEdit_TimeValue");
    s.Direction = static_cast<std::int32_t>(c.XML_Read_ApplicationUnitInt("RadioGroupDirection", 0));
    // The form sends the word "on" for a ticked box; anything else, a missing field included,
    // becomes 0.
    s.Bidirectional = c.XML_Read_ApplicationUnitWStr("CKBidirectional") == "on" ? 1 : 0;
    if (guided) s.RadialAngle = field("xQELSpinEdit_RadialAngleValue");
    r.withFCValve = c.XML_Read_ApplicationUnitWStr("CKWithFCValve") == "on" ? 1 : 0;
  }
  // The guide's loads travel in SysPar whoever sent the request.
  if (guided) {
    s.Mass_LX = sp.Number("Mass_LX", 0);
    s.Mass_LY = sp.Number("Mass_LY", 0);
    s.Mass_LZ = sp.Number("Mass_LZ", 0);
    s.Force3_Y = sp.Number("Force3_Y", 0);
    s.Force3_Z = sp.Number("Force3_Z", 0);
    s.Force3_LX = sp.Number("Force3_LX", 0);
    s.Force3_LY = sp.Number("Force3_LY", 0);
    s.Force3_LZ = sp.Number("Force3_LZ", 0);
  }
  // A page size below 1 would make the number of pages a division by zero.
  if (r.maxView < 1) r.maxView = kDefaultPageSize;
  const TUnitScope sc(c, "SelectedComponents");
  // One entry is added per key even when its text is empty, so the list can be indexed like
  // kComponentKeys and components[0] exists.
  for (const char* key : kComponentKeys) r.components.push_back(sc.Text(key));
  return r;
}

// An empty stroke counts as 0.
bool SameStroke(const std::string& a, const std::string& b) {
  // Compared as numbers, so that "200" and "200.0" are the same stroke.
  return std::fabs(xQELStrToExtendedS(xqel::Trim(a), 0) - xQELStrToExtendedS(xqel::Trim(b), 0)) < 1e-6;
}

// Every run of four blanks in a standard drive's type code stands for its stroke.
std::string TypeWithStroke(std::string type, const std::string& stroke) {
  // The search goes on behind the inserted stroke. With stroke 200, "A    B" becomes "A200B";
  // eight blanks in a row give the stroke twice, and a fifth blank stays as it is.
  for (auto p = type.find("    "); p != std::string::npos; p = type.find("    ", p + stroke.size()))
    type.replace(p, 4, stroke);
  return type;
}

// DOFF -> EOFF when a listed cylinder has the property, EOFF -> DOFF when
// none has; ON stays.
std::string UpdateState(const std::string& state, bool anyHas) {
  // The tests ignore case, and any state they don't name comes back unchanged.
  if (anyHas && Upper(state, "DOFF")) return "EOFF";
  if (!anyHas && Upper(state, "EOFF")) return "DOFF";
  return state;
}

// Accepts both ways a flag column may arrive: as a number other than 0 or as the text "true" in
// any case.
bool Truthy(const xqel::Variant& v) { return v.AsInteger(0) != 0 || xqel::AsciiUpper(v.AsString()) == "TRUE"; }

// Serves one request and is then dropped. All statements share query_, so the rows of one are read
// and closed before the next is filled.
class TSelection {
 public:
  TSelection(TxQELService& service, TxQELApplicationConnection& c, bool guided)
      : service_(service), c_(c), guided_(guided), query_(c) {}

  void Run() {
    // Of these flags only expert is used here: it adds the QUAROINDEX_ column and turns
    // ShowQuaroDBID on.
    const TEngineFlags flags = ReadEngineFlags(service_.ServiceName());
    r_ = ReadRequest(c_, guided_);
    const char* kind = guided_ ? "Guide" : "Double";
    // Every number the list is computed from, as the sending page has it.
    const TCaseForm form = r_.sender == kSysParamPage ? TCaseForm::SysParameters : TCaseForm::Units;
    // The form tells the check which layout the numbers came in, so it has to match the branch
    // taken in ReadRequest.
    const TInputRefusals refused = CaseRefusals(c_, r_.s, kind, TCaseScope{.form = form});
    // A refused case is sent back with its inputs and error texts and goes no further: no limits
    // are asked for and no statement runs.
    if (!refused.empty() || !DimvaloFunc::CheckSysParRanges(r_.s, kind)) {
      WriteSysPar(c_, r_.s, kind, true);
      EchoRefusedTexts(c_, refused, kind, form);
      c_.XML_Write_ApplicationUnitInt("WithFCValve", r_.withFCValve);
      c_.XML_Write_ApplicationUnitWStr("DVTreeNodeID", r_.node);
      c_.XML_Write_ApplicationUnitWStr("DVCylPartNo", r_.typed);
      c_.XML_Write_ApplicationUnitWStr("DVTranslateStrings", WithInputErrorKeys(kCylSelectionTexts, refused));
      WriteInputErrors(c_, refused);
      return;
    }
    std::string typedPart, typedPostfix, typedStroke;
    if (!Blank(r_.typed)) DimvaloFunc::SplitCylinderPartNo(r_.typed, typedPart, typedPostfix, typedStroke);

    // The limits, the node condition and the S2 filter must all be known before the first FitRows
    // call, which sends them as lines.
    AskLimits();
    // Without a node the condition stays empty. DOUBLE is asked for in the guided case too; the
    // guide restriction travels as a line of its own.
    if (!r_.node.empty())
      service_.SendXMLTo_Result("DVIDToSQL", nullptr, "SQLFilter", nodeFilter_,
                                {{"NodeID", r_.node}, {"CylinderType", "DOUBLE"}});
    const TxCylSClass classes(c_);
    s2_ = classes.GetFilter(Upper(r_.f.doubleEP, "ON") ? 1 : 0);
    // For these two nodes the required flow factor is lowered by 400, for example from 1000 to
    // 600, but not in the guided sizing.
    const bool compact = !guided_ && (r_.node == "N_OXT_OXU" || r_.node == "N_OXT_OXU_1");

    // The typed cylinder, else the one chosen earlier.
    int state = -1;
    // The state above is -1 when nothing was typed or nothing fits, 0 when the typed number fits
    // but none of its variants has the typed stroke, and 1 when it is accepted.
    bool selectedFits = false;
    if (!typedPart.empty()) {
      // The lowered factor is passed as an argument; limits_ itself is reduced only after both
      // checks, so that the 400 comes off once.
      auto& rows = FitRows(typedPart, typedPostfix, compact ? limits_.cMin - 400 : limits_.cMin, guided_);
      if (rows.RecordCount() == 1) {
        state = 1;
        // The single match has no postfix, so the typed one is dropped and doesn't return in the
        // part number written below.
        if (rows.FieldByName("POSTFIX_").AsString().empty()) typedPostfix.clear();
      } else if (rows.RecordCount() > 1) {
        // Several variants need the stroke to decide. A typed number without a stroke compares as
        // 0 and so matches only a row whose stroke is 0 or empty.
        state = AnyStroke(rows, typedStroke) ? 1 : 0;
      }
    } else if (!Blank(r_.components[0])) {
      std::string part, postfix, stroke;
      DimvaloFunc::SplitCylinderPartNo(r_.components[0], part, postfix, stroke);
      // An earlier choice made for another stroke is not even looked up. With Stroke_In at 0.2 m
      // the part number must carry 200 or no stroke at all.
      if (Blank(stroke) || SameStroke(stroke, Num(r_.s.Stroke_In * 1000))) {
        auto& rows = FitRows(part, postfix, limits_.cMin, false);
        selectedFits = rows.RecordCount() == 1 || (rows.RecordCount() > 1 && AnyStroke(rows, stroke));
      }
    }
    // FitRows leaves its rows open for the checks above, so they are closed here, before the list
    // statements use the query.
    query_.Rows().Close();
    if (compact) limits_.cMin -= 400;

    // The whole set goes back or none of it: valves, tubes and fittings were chosen along with the
    // cylinder and are dropped when it no longer fits.
    if (selectedFits) {
      c_.XML_Write_ApplicationTagStart("SelectedComponents", true);
      for (std::size_t i = 0; i < r_.components.size(); ++i)
        c_.XML_Write_ApplicationUnitWStr(kComponentKeys[i], r_.components[i]);
      c_.XML_Write_ApplicationTagStop();
    }

    // Accepted skips the list; found only decides whether the typed text counts as an error. A
    // found cylinder that still lacks its stroke gets the list without the error.
    const bool accepted = state == 1;
    const bool found = state >= 0;
    double minimumPiston = 0;
    long long shownPage = r_.viewPart;
    std::string searchPartNo = r_.f.searchPartNo;
    if (!accepted) {
      minimumPiston = WriteDiameters();
      // A number typed on the system-parameter page that fits nothing becomes the search text, so
      // the list shows the near matches instead of everything.
      if (r_.sender == kSysParamPage && !typedPart.empty() && !found) searchPartNo = typedPart;
      // The page may differ from the one asked for, so the answer must carry the returned number.
      shownPage = WriteList(flags, searchPartNo);
      WriteQuickSearch();
      // Has to come after the lists and before PageDisplayControl is written: it changes the
      // filter states in r_.f that the list statements read and the page gets back.
      UpdateFilters();
    }

    WriteSysPar(c_, r_.s, guided_ ? "Guide" : "Double");
    c_.XML_Write_ApplicationUnitInt("WithFCValve", r_.withFCValve);
    if (accepted) c_.XML_Write_ApplicationUnitWStr("SXTJumpAway", "Yes");
    c_.XML_Write_ApplicationUnitWStr("DVTreeNodeID", r_.node);
    // An accepted cylinder is written as part and postfix joined by a semicolon, without its
    // stroke; otherwise the text goes back just as it was typed.
    c_.XML_Write_ApplicationUnitWStr("DVCylPartNo",
                                     accepted ? typedPart + (typedPostfix.empty() ? "" : ";" + typedPostfix) : r_.typed);
    c_.XML_Write_ApplicationUnitInt("MaxView", r_.maxView);
    c_.XML_Write_ApplicationUnitInt("ViewPart", shownPage);

    c_.XML_Write_ApplicationTagStart("PageDisplayControl", true);
    c_.XML_Write_ApplicationUnitWStr("AdjustQQR", r_.f.qqr);
    c_.XML_Write_ApplicationUnitWStr("RodlessLDU", r_.f.rodless);
    c_.XML_Write_ApplicationUnitWStr("DoubleEP", r_.f.doubleEP);
    c_.XML_Write_ApplicationUnitWStr("NonRotate", r_.f.nonRotate);
    c_.XML_Write_ApplicationUnitWStr("ExactStroke", r_.f.exactStroke);
    c_.XML_Write_ApplicationUnitWStr("VariableStroke", r_.f.variableStroke);
    // In metres, and 0 when a cylinder was accepted, because the diameters are then not read.
    c_.XML_Write_ApplicationUnitWStr("MinimumPiston", Num(minimumPiston));
    c_.XML_Write_ApplicationUnitWStr("OrderMethod", r_.f.order);
    c_.XML_Write_ApplicationUnitWStr("SelectedPiston", r_.f.piston);
    c_.XML_Write_ApplicationUnitWStr("ShowQuaroDBID", flags.expert ? "ON" : "OFF");
    // What the list was searched for, so that the page shows it.
    c_.XML_Write_ApplicationUnitWStr("SearchPartNo", searchPartNo);
    c_.XML_Write_ApplicationUnitWStr("SearchTypeCode", r_.f.searchTypeCode);
    c_.XML_Write_ApplicationTagStop();

    std::string texts = kCylSelectionTexts;
    // Only a typed cylinder that fits nothing adds the error text.
    if (!typedPart.empty() && !found) texts += "DIMVALO;~Error60;";
    c_.XML_Write_ApplicationUnitWStr("DVTranslateStrings", texts);
  }

 private:
  // Sends the case to DVLDCylLimits and stores its figures. The stroke comes back in millimetres
  // and a thousandth short, so 0.2 m gives 199.8 and a 200 mm cylinder is not lost to rounding.
  void AskLimits() {
    const TSysParData& s = r_.s;
    std::vector<std::string> in = {Line("Stroke_In", Num(s.Stroke_In)), Line("Thrust_In", Num(s.Thrust_In)),
                                   Line("Angle", Num(s.Angle))};
    if (guided_) in.push_back(Line("RadialAngle", Num(s.RadialAngle)));
    for (auto l : {Line("Friction_In", Num(s.Friction_In)), Line("MassLoad_In", Num(s.MassLoad_In)),
                   Line("Pressure_In", Num(s.Pressure_In)), Line("Time_In", Num(s.Time_In)),
                   Line("Direction", std::to_string(s.Direction))})
      in.push_back(std::move(l));
    std::vector<std::string> names = {"DzMin_MM", "StrokeMin_MM", "P_Max_bar", "C_MinFactor"};
    if (guided_) names.push_back("Force3_X");
    std::vector<std::string> out;
    // No answer leaves the limits at 0: they then exclude nothing.
    if (!service_.SendXMLTo_MultiResult("DVLDCylLimits", nullptr, "CylLimit", in, names, out)) return;
    // Each line has the form name=value and is matched by name, so the order of the answer doesn't
    // matter. "DzMin_MM=32" sets dzMin to 32; a line without an equals sign is skipped, and a
    // limit not named stays 0.
    for (const auto& line : out) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(0, eq);
      const double v = xQELStrToExtendedS(line.substr(eq + 1), 0);
      if (name == "DzMin_MM") limits_.dzMin = v;
      else if (name == "StrokeMin_MM") limits_.strokeMin = v;
      else if (name == "P_Max_bar") limits_.pMax = v;
      else if (name == "C_MinFactor") limits_.cMin = v;
    }
  }

  // Takes the flow factor as an argument so that a caller can test with another value while
  // limits_ stays as it is.
  TSqlParameters LimitLines(double cMin) const {
    return {Line("DzMin_MM", Num(limits_.dzMin)), Line("StrokeMin_MM", Num(limits_.strokeMin)),
            Line("P_Max_bar", Num(limits_.pMax)), Line("C_MinFactor", Num(cMin))};
  }

  // The eleven lines every list statement takes by position.
  TSqlParameters BaseLines() const {
    // The order is part of the contract: six filter lines, then the four limits, then S2. A new
    // line belongs behind these eleven, not between them.
    TSqlParameters l = {Line("wsQQRNeed", r_.f.qqr),       Line("wsRodlessLDU", r_.f.rodless),
                        Line("wsDoubleEP", r_.f.doubleEP), Line("wsNonRotate", r_.f.nonRotate),
                        Line("wsSelectedPiston", r_.f.piston), Line("wsRtrnFltrDVIDToSQL", nodeFilter_)};
    for (auto& x : LimitLines(limits_.cMin)) l.push_back(std::move(x));
    l.push_back(Line("S2", s2_));
    return l;
  }

  // The lines shared by the diameter, quick-search and filter statements. The guide line is left
  // out, not sent as false, when the restriction is not wanted.
  TSqlParameters StrokeLines(bool withGuide) const {
    TSqlParameters l = BaseLines();
    l.push_back(Line("wsExactStroke", r_.f.exactStroke));
    l.push_back(Line("wsVariable", r_.f.variableStroke));
    if (withGuide) l.push_back(Line("wsGuide", "True"));
    return l;
  }

  // Has its own order, with the node condition first and the part number and postfix after S2; the
  // page's filters take no part. The rows stay open for the caller.
  TxQELDataSet& FitRows(const std::string& part, const std::string& postfix, double cMin, bool withGuide) {
    TSqlParameters l = {Line("wsRtrnFltrDVIDToSQL", nodeFilter_)};
    for (auto& x : LimitLines(cMin)) l.push_back(std::move(x));
    l.push_back(Line("S2", s2_));
    l.push_back(Line("wsPartNo", part));
    l.push_back(Line("wsPostFix", postfix));
    if (withGuide) l.push_back(Line("wsGuide", "True"));
    return query_.Fill("SQLPartNoFitSyspara", std::move(l));
  }

  // Starts from the first row again and leaves the cursor on the match, or at the end without one.
  static bool AnyStroke(TxQELDataSet& rows, const std::string& stroke) {
    for (rows.First(); !rows.Eof(); rows.Next())
      if (SameStroke(rows.FieldByName("STROKE_").AsString(), stroke)) return true;
    return false;
  }

  // AvailDZ; the smallest diameter in m (0 without any).
  double WriteDiameters() {
    // The first row is taken as the smallest diameter, so SQLPrepareDZ has to deliver them in
    // ascending order.
    auto& rows = query_.Fill("SQLPrepareDZ", StrokeLines(guided_));
    double minimum = 0;
    if (!rows.IsEmpty()) {
      // Millimetres to metres: 32 becomes 0.032. Reading it doesn't move the cursor, so the loop
      // below still writes this row.
      minimum = rows.FieldByName("DZ_").AsFloat() * 0.001;
      c_.XML_Write_ApplicationTagStart("AvailDZ", true);
      for (; !rows.Eof(); rows.Next()) {
        c_.XML_Write_ApplicationTagStart("Dz", true);
        c_.XML_Write_ApplicationAttribute("Value", rows.FieldByName("DZ_").AsString());
        c_.XML_Write_ApplicationTagStop();
      }
      c_.XML_Write_ApplicationTagStop();
    }
    rows.Close();
    return minimum;
  }

  // One page of the list; the page shown.
  long long WriteList(const TEngineFlags& flags, const std::string& searchPartNo) {
    // Counts the full result but copies only the rows of one page. Empty search texts add no line,
    // so the statement is not narrowed by them.
    TSqlParameters l = BaseLines();
    l.push_back(Line("wsOrder", r_.f.order));
    l.push_back(Line("FAreaID", "0"));
    l.push_back(Line("wsExactStroke", r_.f.exactStroke));
    l.push_back(Line("wsVariable", r_.f.variableStroke));
    if (!searchPartNo.empty()) l.push_back(Line("wsSPartNo", searchPartNo));
    if (!r_.f.searchTypeCode.empty()) l.push_back(Line("wsSTypeCode", r_.f.searchTypeCode));
    if (guided_) l.push_back(Line("wsGuide", "True"));
    auto& rows = query_.Fill("SQLDBOutput", std::move(l));

    const long long count = static_cast<long long>(rows.RecordCount());
    const long long size = r_.maxView;
    // Rounds up: 23 rows at 10 a page give 2 + 1 = 3 pages, 20 rows give 2, and an empty list
    // gives 0.
    const long long pages = count / size + (count % size != 0 ? 1 : 0);
    long long page = r_.viewPart;
    // A page that no longer exists, say after a filter shortened the list, falls back to the
    // first; an empty list also reports page 1.
    if (page < 1 || page > pages) page = 1;
    // Rows count from 0. Page 3 of 23 rows at 10 a page starts at 20 and ends at min(29, 22) = 22;
    // with no rows the end is -1 and the loop doesn't run.
    long long first = (page - 1) * size;
    if (first > count) first = count - size;
    if (first < 0) first = 0;
    const long long last = std::min(first + size - 1, count - 1);

    // The rows below are filled by position, so a field added here needs its value at the same
    // place there, including the two optional ones.
    std::vector<std::string> fields = {"PARTNO_"};
    if (guided_) fields.push_back("FAMILY_");
    for (const char* f : {"TYPE_", "PNEUCONNECTION_", "STROKE_", "STROKEMIN_", "STROKEMAX_", "SRCTABLE"})
      fields.push_back(f);
    if (flags.expert) fields.push_back("QUAROINDEX_");
    TxQELCustomDataSet shown;
    shown.DefineFields(fields);
    const std::string wanted = Num(r_.s.Stroke_In * 1000);
    std::string blobInfo;
    for (long long i = first; i <= last; ++i) {
      rows.SetRecNo(static_cast<std::size_t>(i));
      const std::string part = rows.FieldByName("PARTNO_").AsString();
      const std::string source = rows.FieldByName("TABLEFROM6399EBD8_").AsString();
      std::string type = rows.FieldByName("TYPE_").AsString();
      // Only rows from STDCYL carry the blanks that stand for a stroke; other type codes are shown
      // as stored.
      if (source == "STDCYL") type = TypeWithStroke(type, wanted);
      std::vector<xqel::Variant> row = {xqel::Variant(part)};
      if (guided_) row.push_back(rows.FieldByName("FAMILY_"));
      row.push_back(xqel::Variant(type));
      for (const char* f : {"PNEUCONNECTION_", "STROKE_", "STROKEMIN_", "STROKEMAX_"}) row.push_back(rows.FieldByName(f));
      row.push_back(xqel::Variant(source));
      if (flags.expert) row.push_back(rows.FieldByName("QUAROINDEX_"));
      shown.AppendRow(std::move(row));
      // Collected only for the rows shown, so pictures are fetched for one page at most.
      blobInfo += PictureBlobInfo(part);
    }
    rows.Close();

    // The length of the whole list, not of this page.
    c_.XML_Write_ApplicationUnitWStr("RecordCount", std::to_string(count));
    c_.XML_Write_ApplicationUnitInt("ViewParts", pages);
    WriteDataPacket(c_, shown, "ReturnData");
    WritePictures(service_, c_, blobInfo, "CylPicturesBlob");
    return page;
  }

  void WriteQuickSearch() {
    // Not paged: the two texts cover every row of the statement, in the same order, and each entry
    // ends with a comma, as in "A,B,".
    auto& rows = query_.Fill("SQLQuickSearchOutput", StrokeLines(guided_));
    std::string parts, types;
    for (; !rows.Eof(); rows.Next()) {
      parts += rows.FieldByName("PARTNO_").AsString() + ",";
      types += rows.FieldByName("TYPE_").AsString() + ",";
    }
    rows.Close();
    for (const auto& [name, value] : {std::pair{"PartNo", parts}, std::pair{"TypeCode", types}}) {
      c_.XML_Write_ApplicationTagStart(name, true);
      c_.XML_Write_ApplicationAttribute("Result", value);
      c_.XML_Write_ApplicationTagStop();
    }
  }

  // The filters are judged on the list without the guide restriction.
  void UpdateFilters() {
    // The state points into r_.f, so writing through it changes what Run sends back; has tests the
    // current row for the property.
    struct TFilter {
      const char* id;
      std::string* state;
      bool (*has)(const TxQELDataSet&);
    };
    // The S2 test looks at the start of the class name only, so any class beginning with S2
    // counts.
    const TFilter filters[] = {
        {"SQLChangeConditionQQR", &r_.f.qqr,
         [](const TxQELDataSet& d) { return xqel::AsciiUpper(d.FieldByName("ENDQQR_").AsString()) == "QQR"; }},
        {"SQLChangeConditionRodless", &r_.f.rodless,
         [](const TxQELDataSet& d) { return Truthy(d.FieldByName("RODLESS_")); }},
        {"SQLChangeConditionS2", &r_.f.doubleEP,
         [](const TxQELDataSet& d) { return d.FieldByName("SCLASSCYL_").AsString().rfind("S2", 0) == 0; }},
        {"SQLChangeConditionNonRotate", &r_.f.nonRotate,
         [](const TxQELDataSet& d) { return Truthy(d.FieldByName("NONROTATION_")); }},
    };
    // Every statement sees the states that came in; only the answer gets the new ones.
    const TSqlParameters lines = StrokeLines(false);
    // Holds the results until all four statements have run. Its size and both loop bounds must
    // grow with the table above.
    std::string updated[4];
    for (std::size_t i = 0; i < 4; ++i) {
      auto& rows = query_.Fill(filters[i].id, lines);
      bool any = false;
      // One row with the property is enough, so reading stops at the first.
      for (; !rows.Eof() && !any; rows.Next()) any = filters[i].has(rows);
      rows.Close();
      updated[i] = UpdateState(*filters[i].state, any);
    }
    for (std::size_t i = 0; i < 4; ++i) *filters[i].state = updated[i];
  }

  TxQELService& service_;
  TxQELApplicationConnection& c_;
  bool guided_;
  TSqlIdQuery query_;
  TRequest r_;
  TLimits limits_;
  // Both are conditions obtained from elsewhere, and they stay empty until Run has asked for them.
  std::string nodeFilter_, s2_;
};

}  // namespace

std::unique_ptr<TxQELCustomDataModule> TCylinderSelectionService::CreateDataModule() {
  return std::make_unique<TSizingDataModule>(ServiceName());
}

// A fresh TSelection per call keeps one request's limits and filters out of the next; the service
// itself holds only guided_.
void TCylinderSelectionService::Execute(TxQELApplicationConnection& c) { TSelection(*this, c, guided_).Run(); }

}  // namespace xqel::sizing
