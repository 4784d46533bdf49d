// DVLSCylinder: the cylinder selection of a single-acting drive: the limits
// of the case, a paged list of the pushing or pulling cylinders whose air and
// spring reach them, their diameters, the quick-search lists, the property
// filters and the check of a typed or an earlier chosen cylinder. The
// statements are composed from fixed columns with every value bound.
#include <cmath>
#include <numbers>

#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "support/CatalogSession.h"
#include "sizing/families/Families.h"
#include "sizing/families/FamilyParts.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::families;
using xqel::Variant;

constexpr char kName[] = "DVLSCylinder";
constexpr char kTexts[] =
    "PROGRAM;~System;~Suchen;~OnlyIn;~CADVariableStroke;~WorkingStroke;~GridTeileNr;~GridTyp;~GefundeneEintraege;"
    "~ClickToClose;~Zeige;~hide;~more;~CADError;~ZuErsterSeiteWechseln;~ZuLetzterSeiteWechseln;~Zurueck;~Continue;"
    "~ClickFuerIndex;~ZuNaechsterSeiteWechseln;~ZuVorigerSeiteWechseln;~WechselnZuSeite;~Details;~Hinweis;~OK;"
    "~Bestaetigen;~Abbruch;BROWSER;~BROWSER_CLOSEWINDOW;DIMVALO;~P3Cyl1;~P3_Title;~NavP0;~NavP0_2;~NavP1;~CylSelect;"
    "~NavP2;~Projektdaten;~Error_InvalidValue;~NavP1;~NavP4;~CylMain;~Action;~Cush;~PsCylinderConfig;"
    "~PsCylinderReConfig;~CylinderS2;~CylinderVerDSicher;~CylSelDia;~CylMain;~free;~GridThread;~GridHub;"
    "~PSaCylinder;MUSCLE;~Simulation;";

std::string Num(double v) { return xQELExtendedToStrS(v); }
bool On(const std::string& state) { return xqel::AsciiUpper(state) == "ON"; }

// "DOFF" becomes "EOFF" when a listed cylinder has the property, "EOFF"
// becomes "DOFF" when none has; "ON" stays.
std::string UpdatedState(const std::string& state, bool available) {
  const std::string s = xqel::AsciiUpper(state);
  if (s == "DOFF" && available) return "EOFF";
  if (s == "EOFF" && !available) return "DOFF";
  return state;
}

// What rules out every cylinder when none is listed: the text key of the
// limit, the wanted value and the best the cylinders left over offer (both
// Number texts, in the unit the text names).
struct TNoFit {
  std::string reason, wanted, limit;
};

// A value shown in the no-fit text: rounded to the given decimals, the best
// value of the cylinders down (so that the text never promises more than they
// give), a wanted value up.
std::string Shown(double v, int decimals, bool down) {
  const double scale = std::pow(10.0, decimals);
  return Num((down ? std::floor(v * scale + 1e-9) : std::ceil(v * scale - 1e-9)) / scale);
}

struct TRequest {
  std::string sender, node, typed, order, piston, searchPartNo, searchType;
  std::string doubleEP = "EOFF", nonRotate = "EOFF", exactStroke = "ON", variableStroke = "EOFF";
  TSysParData s;
  long long withFCValve = 0, maxView = 10, viewPart = 1;
};

// The selected components the page carries, in the order they are echoed.
constexpr const char* kSelectedUnits[] = {"CylPartNo",     "ValvePartNo",   "FlowValvePartNo", "SilencerPartNo",
                                          "Tube1PartNo",   "Tube2PartNo",   "Tube1FittingL",   "Tube1FittingR",
                                          "Tube2FittingL", "AbsorberPartNo"};

class TDVLSCylinderService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TEngineFlags flags = ReadEngineFlags(GetSettingsFile());
    TRequest q = ReadRequest(c);
    const TCaseReader reader(c);
    std::vector<std::string> selected;
    for (const char* unit : kSelectedUnits) selected.push_back(reader.Text(unit));

    // Every number the list is computed from, as the sending page has it.
    const TCaseForm form = q.sender == "DVWebSysParameter" ? TCaseForm::SysParameters : TCaseForm::Units;
    const TInputRefusals refused = CaseRefusals(c, q.s, "Single", TCaseScope{.form = form});
    if (!refused.empty() || !DimvaloFunc::CheckSysParRanges(q.s, "Single")) {
      c.XML_Write_ApplicationTagStart("SysPar", true);
      WriteErrorElement(c, {}, "ParameterError", kSysParRangeError);
      WriteSysParUnits(c, q.s);
      c.XML_Write_ApplicationTagStop();
      EchoRefusedTexts(c, refused, "Single", form);
      c.XML_Write_ApplicationUnitInt("WithFCValve", q.withFCValve);
      c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", q.node);
      c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", WithInputErrorKeys(kTexts, refused));
      WriteInputErrors(c, refused);
      return;
    }

    std::string typedPartNo, typedPostfix, typedStroke;
    if (!xqel::Trim(q.typed).empty()) DimvaloFunc::SplitCylinderPartNo(q.typed, typedPartNo, typedPostfix, typedStroke);
    TxCylSClass classes(c);
    subset_ = xqel::catalog::PartNoSubsetID(*this);
    const std::vector<double> limits = AskLimits(
        *this, "DVLSCylLimits", "SCylLimit",
        {"Stroke_In=" + Num(q.s.Stroke_In), "Thrust_In=" + Num(q.s.Thrust_In), "Angle=" + Num(q.s.Angle),
         "Friction_In=" + Num(q.s.Friction_In), "MassLoad_In=" + Num(q.s.MassLoad_In),
         "Pressure_In=" + Num(q.s.Pressure_In), "Time_In=" + Num(q.s.Time_In),
         "Direction=" + std::to_string(q.s.Direction)},
        {"dC_MinFactor", "dStrokeMin_MM", "dP_Max_bar", "dForce4Holding", "dForce4Moving"});
    TSqlText node;
    if (!q.node.empty()) {
      const std::string filter = NodeFilterText(*this, q.node, {});
      if (!xqel::Trim(filter).empty()) node = ConditionFromText(filter, DriveConditionColumns());
    }
    const TSqlText limitsCondition = LimitsCondition(q, limits);
    const TSqlText filter = FilterCondition(q, classes, node, true);
    const TSqlText filterNoPiston = FilterCondition(q, classes, node, false);

    // Diameters.
    std::vector<std::string> diameters;
    {
      TxQELDataSet ds;
      Open(c, ds, "SELECT DISTINCT C.DZ_ FROM ", limitsCondition, filterNoPiston, " ORDER BY C.DZ_");
      for (ds.First(); !ds.Eof(); ds.Next()) diameters.push_back(ds.FieldByName("DZ_").AsString());
    }
    if (!diameters.empty()) {
      c.XML_Write_ApplicationTagStart("AvailDZ", true);
      for (const auto& d : diameters) {
        c.XML_Write_ApplicationTagStart("Dz", true);
        c.XML_Write_ApplicationAttribute("Value", d);
        c.XML_Write_ApplicationTagStop();
      }
      c.XML_Write_ApplicationTagStop();
    }

    // The typed cylinder is accepted by its part number alone; an earlier
    // chosen one still fits when its stroke is the wanted one.
    bool accepted = false, selectedFits = false;
    if (!typedPartNo.empty()) {
      accepted = PartPasses(c, limitsCondition, typedPartNo);
    } else if (!xqel::Trim(selected[0]).empty()) {
      std::string partNo, postfix, stroke;
      DimvaloFunc::SplitCylinderPartNo(selected[0], partNo, postfix, stroke);
      if (xqel::Trim(stroke).empty() || xQELStrToExtendedS(stroke, -1) == q.s.Stroke_In * 1000)
        selectedFits = PartPasses(c, limitsCondition, partNo);
    }
    if (selectedFits) {
      c.XML_Write_ApplicationTagStart("SelectedComponents", true);
      for (std::size_t i = 0; i < selected.size(); ++i) c.XML_Write_ApplicationUnitWStr(kSelectedUnits[i], selected[i]);
      c.XML_Write_ApplicationTagStop();
    }

    std::string doubleEP = q.doubleEP, nonRotate = q.nonRotate;
    int viewPart = static_cast<int>(q.viewPart);
    std::string noFitReason;
    if (!accepted) {
      viewPart = WriteList(c, q, limitsCondition, filter, flags);
      TxQELDataSet quick;
      Open(c, quick, "SELECT DISTINCT C.PARTNO_, C.TYPE_ FROM ", limitsCondition, filter, " ORDER BY C.PARTNO_");
      WriteQuickSearch(c, quick);
      // An empty list says which limit left no cylinder.
      if (listed_ == 0) {
        const TNoFit why = NoFit(c, q, limits, node);
        c.XML_Write_ApplicationTagStart("NoFit", true);
        c.XML_Write_ApplicationUnitWStr("Reason", why.reason);
        c.XML_Write_ApplicationUnitWStr("Wanted", why.wanted);
        c.XML_Write_ApplicationUnitWStr("Limit", why.limit);
        c.XML_Write_ApplicationTagStop();
        noFitReason = why.reason;
      }
      bool s2 = false, nonRotating = false;
      TxQELDataSet classRows;
      Open(c, classRows, "SELECT DISTINCT C.SCLASSCYL_ FROM ", limitsCondition, filter, "");
      for (classRows.First(); !classRows.Eof() && !s2; classRows.Next())
        s2 = classRows.FieldByName("SCLASSCYL_").AsString().rfind("S2", 0) == 0;
      TxQELDataSet rotationRows;
      Open(c, rotationRows, "SELECT DISTINCT C.NONROTATION_ FROM ", limitsCondition, filter, "");
      for (rotationRows.First(); !rotationRows.Eof() && !nonRotating; rotationRows.Next())
        nonRotating = rotationRows.FieldByName("NONROTATION_").AsBoolean();
      doubleEP = UpdatedState(doubleEP, s2);
      nonRotate = UpdatedState(nonRotate, nonRotating);
    }

    c.XML_Write_ApplicationTagStart("SysPar", true);
    WriteSysParUnits(c, q.s);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("PageDisplayControl", true);
    c.XML_Write_ApplicationUnitWStr("DoubleEP", doubleEP);
    c.XML_Write_ApplicationUnitWStr("NonRotate", nonRotate);
    c.XML_Write_ApplicationUnitWStr("ExactStroke", q.exactStroke);
    c.XML_Write_ApplicationUnitWStr("VariableStroke", q.variableStroke);
    c.XML_Write_ApplicationUnitWStr("MinimumPiston",
                                    Num(diameters.empty() ? 0.0 : xQELStrToExtendedS(diameters[0], 0) * 0.001));
    c.XML_Write_ApplicationUnitWStr("SelectedPiston", q.piston);
    c.XML_Write_ApplicationUnitWStr("OrderMethod", q.order);
    c.XML_Write_ApplicationUnitWStr("ShowQuaroDBID", flags.expert ? "ON" : "OFF");
    // What the list was searched for, so that the page shows it.
    c.XML_Write_ApplicationUnitWStr("SearchPartNo", q.searchPartNo);
    c.XML_Write_ApplicationUnitWStr("SearchTypeCode", q.searchType);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitInt("WithFCValve", q.withFCValve);
    if (accepted) c.XML_Write_ApplicationUnitWStr("SXTJumpAway", "Yes");
    c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", q.node);
    c.XML_Write_ApplicationUnitWStr("DVCylPartNo", accepted ? typedPartNo : q.typed);
    c.XML_Write_ApplicationUnitInt("MaxView", q.maxView);
    c.XML_Write_ApplicationUnitInt("ViewPart", viewPart);
    std::string texts = kTexts;
    if (!typedPartNo.empty() && !accepted) texts += "DIMVALO;~Error60;";
    if (!noFitReason.empty()) texts += "DIMVALO;" + noFitReason + ";";
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", texts);
  }

 private:
  static TRequest ReadRequest(const TxQELApplicationConnection& c) {
    TRequest q;
    q.sender = c.XML_Read_ApplicationUnitWStr("SenderServiceName", "DVWebSysParameter");
    q.node = c.XML_Read_ApplicationUnitWStr("DVTreeNodeID", "N_010000");
    q.typed = c.XML_Read_ApplicationUnitWStr("DVCylPartNo");
    q.order = " ";
    q.piston = "-ALL-";
    if (q.sender == "DVWebSysParameter") {
      auto number = [&](const char* name) { return c.XML_Read_ApplicationUnitExtendedS(name, 0); };
      q.s.Stroke_In = number("xQELSpinEdit_StrokeValue");
      q.s.Thrust_In = number("xQELSpinEdit_ThrustValue");
      q.s.Angle = number("xQELSpinEdit_AngleValue");
      q.s.Friction_In = number("xQELSpinEdit_FrictionValue");
      q.s.MassLoad_In = number("xQELSpinEdit_MassValue");
      q.s.Pressure_In = number("xQELSpinEdit_PressureValue");
      q.s.TubeLength1 = number("xQELSpinEdit_TubeLength1Value");
      q.s.TubeLength2 = number("xQELSpinEdit_TubeLength2Value");
      q.s.Time_In = number("xQELSpinEdit_TimeValue");
      q.s.Direction = static_cast<std::int32_t>(c.XML_Read_ApplicationUnitInt("RadioGroupDirection", 0));
      q.s.Bidirectional = c.XML_Read_ApplicationUnitWStr("CKBidirectional") == "on" ? 1 : 0;
      q.withFCValve = c.XML_Read_ApplicationUnitWStr("CKWithFCValve") == "on" ? 1 : 0;
      const std::string pushPull = xqel::AsciiUpper(c.XML_Read_ApplicationUnitWStr("PushPull"));
      if (pushPull == "E") q.s.Drueckend = c.XML_Read_ApplicationUnitWStr("CKDrueckend") == "on";
      else q.s.Drueckend = pushPull == "DON";
      return q;
    }
    q.s = ReadSysPar(c, "Single");
    q.withFCValve = c.XML_Read_ApplicationUnitInt("WithFCValve", 0);
    q.doubleEP = PageUnit(c, "DoubleEP", "EOFF");
    q.nonRotate = PageUnit(c, "NonRotate", "EOFF");
    q.exactStroke = q.sender == "DVWebCylSelection" ? PageUnit(c, "ExactStroke", "EOFF") : "ON";
    q.variableStroke = PageUnit(c, "VariableStroke", "EOFF");
    q.piston = PageUnit(c, "SelectedPiston", "-ALL-");
    q.order = PageUnit(c, "OrderMethod", " ");
    q.searchPartNo = PageUnit(c, "SearchPartNo", "");
    q.searchType = PageUnit(c, "SearchTypeCode", "");
    q.maxView = c.XML_Read_ApplicationUnitInt("MaxView", 10);
    q.viewPart = c.XML_Read_ApplicationUnitInt("ViewPart", 1);
    return q;
  }

  static void WriteSysParUnits(TxQELApplicationConnection& c, const TSysParData& s) {
    c.XML_Write_ApplicationUnitWStr("Pressure_In", Num(s.Pressure_In));
    c.XML_Write_ApplicationUnitWStr("MassLoad_In", Num(s.MassLoad_In));
    c.XML_Write_ApplicationUnitWStr("Friction_In", Num(s.Friction_In));
    c.XML_Write_ApplicationUnitWStr("Thrust_In", Num(s.Thrust_In));
    c.XML_Write_ApplicationUnitWStr("Angle", Num(s.Angle));
    c.XML_Write_ApplicationUnitWStr("Time_In", Num(s.Time_In));
    c.XML_Write_ApplicationUnitWStr("Stroke_In", Num(s.Stroke_In));
    c.XML_Write_ApplicationUnitWStr("TubeLength1", Num(s.TubeLength1));
    c.XML_Write_ApplicationUnitWStr("TubeLength2", Num(s.TubeLength2));
    c.XML_Write_ApplicationUnitInt("Direction", s.Direction);
    c.XML_Write_ApplicationUnitInt("Bidirectional", s.Bidirectional);
    c.XML_Write_ApplicationUnitBoolean("Drueckend", s.Drueckend);
  }

  // The limits of the selection one by one, each a condition joined with
  // " AND ", in the order the page names the first that rules out every
  // cylinder: stroke, pressure, flow factor, then the force that moves the
  // load and the force that holds it (air, A x DZ_ x DZ_, or spring).
  struct TLimit {
    const char* reason;
    TSqlText condition;
    TSqlText best;       // the cylinders' value the text compares with, over the candidates C
    double wanted;       // in the text's unit
    int decimals;        // of the shown numbers
    bool timeOfFactor;   // best is the flow factor: shown as the shortest time it allows
  };

  static bool AirDrives(const TSysParData& s) {
    return (s.Direction != 0 && s.Drueckend) || (s.Direction == 0 && !s.Drueckend);
  }

  // The limits over the columns of a table (prefix "") or of the candidates
  // (prefix "C.").
  static std::vector<TLimit> Limits(const TRequest& q, const std::vector<double>& limits, const std::string& p) {
    const double cMin = limits[0], strokeMin = limits[1], pMax = limits[2], holding = limits[3], moving = limits[4];
    const double a = q.s.Pressure_In * std::numbers::pi / 4 * 0.000001;
    std::vector<TLimit> out;

    // A fixed stroke at least the wanted one, or a variable stroke that reaches it.
    TSqlText stroke("(" + p + "STROKE_ = 0 OR " + p + "STROKE_ >= ");
    stroke.Value(Variant(strokeMin));
    stroke << ") AND " << p << "STROKEMAX_ >= ";
    stroke.Value(Variant(strokeMin));
    out.push_back({"~NoFitStroke", stroke, TSqlText("C.STROKEMAX_"), q.s.Stroke_In * 1000, 1, false});

    TSqlText pressure(p + "PMAX_ >= ");
    pressure.Value(Variant(pMax));
    out.push_back({"~NoFitPressure", pressure, TSqlText("C.PMAX_"), pMax, 1, false});

    TSqlText flow(p + "MINCFACTO_ >= ");
    flow.Value(Variant(cMin));
    out.push_back({"~NoFitTime", flow, TSqlText("C.MINCFACTO_"), q.s.Time_In, 2, true});

    // Air beyond the spring, A x DZ_ x DZ_ - SPRINGFMAX_.
    auto air = [&](const std::string& prefix) {
      TSqlText t("(");
      t.Value(Variant(a));
      t << " * " << prefix << "DZ_ * " << prefix << "DZ_ - " << prefix << "SPRINGFMAX_)";
      return t;
    };
    auto over = [](TSqlText t, double force) {
      t << " > ";
      t.Value(Variant(force));
      return t;
    };
    const TSqlText spring(p + "SPRINGFMAX_");
    if (AirDrives(q.s)) {
      out.push_back({"~NoFitForce", over(air(p), moving), air("C."), moving, 1, false});
      if (holding > 0.001)
        out.push_back({"~NoFitSpring", over(spring, holding), TSqlText("C.SPRINGFMAX_"), holding, 1, false});
    } else {
      if (moving > 0.001)
        out.push_back({"~NoFitSpring", over(spring, moving), TSqlText("C.SPRINGFMAX_"), moving, 1, false});
      out.push_back({"~NoFitForce", over(air(p), holding), air("C."), holding, 1, false});
    }
    // The page's stroke choices: only the wanted fixed stroke (or a variable
    // one), only variable strokes. They narrow the list as their names say.
    if (On(q.exactStroke) || On(q.variableStroke)) {
      TSqlText choice("(" + p + "STROKE_ = 0");
      if (On(q.exactStroke) && !On(q.variableStroke)) {
        choice << " OR " << p << "STROKE_ = ";
        choice.Value(Variant(std::ceil(strokeMin)));
      }
      choice << ")";
      out.push_back({On(q.variableStroke) ? "~NoFitFilter" : "~NoFitExactStroke", choice, TSqlText("C.STROKEMAX_"),
                     q.s.Stroke_In * 1000, 1, false});
    }
    return out;
  }

  // The working direction and the series the sizing offers.
  static TSqlText ActionCondition(const TRequest& q) {
    TSqlText t("EASY_ <> 0 AND ACTION_ = ");
    t.Value(Variant(std::string(q.s.Drueckend ? "SPUSHING" : "SPULLING")));
    return t;
  }

  static TSqlText LimitsCondition(const TRequest& q, const std::vector<double>& limits) {
    TSqlText t;
    for (const TLimit& l : Limits(q, limits, "")) {
      if (!t.Empty()) t << " AND ";
      t << l.condition;
    }
    t << " AND " << ActionCondition(q);
    return t;
  }

  // Why no cylinder is listed: the first limit after which none of the
  // working direction's cylinders of the node is left, with the best those
  // before it offer; the filters and the search when every limit leaves some.
  TNoFit NoFit(const TxQELApplicationConnection& c, const TRequest& q, const std::vector<double>& limits,
               const TSqlText& node) const {
    TSqlText passed = ActionCondition(q);
    if (!node.Empty()) passed << " AND (" << node << ")";
    if (Count(c, passed) == 0) return {"~NoFitAction", "", ""};
    const std::vector<TLimit> overTable = Limits(q, limits, ""), overCandidates = Limits(q, limits, "C.");
    for (std::size_t i = 0; i < overTable.size(); ++i) {
      const TLimit& l = overCandidates[i];
      TSqlText s("SELECT SUM(CASE WHEN ");
      s << l.condition << " THEN 1 ELSE 0 END) AS N, MAX(" << l.best << ") AS B FROM ";
      s << Over(passed) << " WHERE C.PARTNO_ = S.PARTNO_ AND S.SUBSETID_ = ";
      s.Number(subset_);
      TxQELDataSet ds;
      OpenSizingQuery(c, ds, s);
      if (ds.FieldByName("N").AsFloat() == 0) {
        double best = ds.FieldByName("B").AsFloat();
        // The flow factor grows with the mean speed, so the shortest time is
        // the wanted one scaled by the factor it needs over the best one.
        if (l.timeOfFactor) best = best > 0 ? q.s.Time_In * limits[0] / best : 0;
        // The shortest time is rounded up, every other best value down.
        return {l.reason, Shown(l.wanted, l.decimals, false), Shown(best, l.decimals, !l.timeOfFactor)};
      }
      passed << " AND " << overTable[i].condition;
    }
    return {"~NoFitFilter", "", ""};
  }

  // The candidates' columns the limits read, standard and configurable. The
  // candidates come first, the subset, parts and priorities are read by their
  // numbers (CROSS JOIN keeps this order whatever statistics the catalogue
  // carries: from the subset on, a plan would read every part of the range).
  TSqlText Over(const TSqlText& condition) const {
    TSqlText u("( SELECT PARTNO_, DZ_, STROKE_, STROKEMAX_, PMAX_, MINCFACTO_, SPRINGFMAX_ FROM "
               "DV_DRIVES WHERE ");
    u << condition
      << " UNION ALL SELECT PARTNO_, DZ_, STROKE_, STROKEMAX_, PMAX_, MINCFACTO_, SPRINGFMAX_ FROM "
         "DV_DRIVESCONFIG WHERE "
      << condition << ") C CROSS JOIN X_PARTNOSUBSET S";
    return u;
  }

  double Count(const TxQELApplicationConnection& c, const TSqlText& condition) const {
    TSqlText s("SELECT COUNT(*) AS N FROM ");
    s << Over(condition) << " WHERE C.PARTNO_ = S.PARTNO_ AND S.SUBSETID_ = ";
    s.Number(subset_);
    TxQELDataSet ds;
    OpenSizingQuery(c, ds, s);
    return ds.FieldByName("N").AsFloat();
  }

  // Property filters and the node. With the double end-position filter on
  // and no "S2" class in the table, nothing is listed.
  static TSqlText FilterCondition(const TRequest& q, const TxCylSClass& classes, const TSqlText& node,
                                  bool withPiston) {
    TSqlText t;
    if (On(q.doubleEP)) {
      const std::string s2 = classes.GetFilter(1);
      if (s2.empty()) t << " AND 1 = 0";
      else t << " AND (" << ConditionFromText(s2, DriveConditionColumns()) << ")";
    }
    if (On(q.nonRotate)) t << " AND NONROTATION_ <> 0";
    if (withPiston && q.piston != "-ALL-") {
      t << " AND DZ_ = ";
      t.Number(q.piston);
    }
    if (!node.Empty()) t << " AND (" << node << ")";
    return t;
  }

  // The union of the standard and the configurable cylinders that pass the
  // conditions, in the subset of the profile.
  TSqlText Candidates(const TSqlText& limits, const TSqlText& filter) const {
    TSqlText u("( SELECT PARTNO_, TYPE_, FAMILY_, DZ_, ENDQQR_, STROKE_, PNEUCONNECTION_, STROKEMIN_, STROKEMAX_, "
               "SCLASSCYL_, NONROTATION_, QUAROINDEX_, 'STDCYL' AS TABLEFROM6399EBD8_ FROM DV_DRIVES WHERE ");
    u << limits << filter
      << " UNION SELECT PARTNO_, TYPE_, FAMILY_, DZ_, ENDQQR_, STROKE_, PNEUCONNECTION_, STROKEMIN_, STROKEMAX_, "
         "SCLASSCYL_, NONROTATION_, 0 AS QUAROINDEX_, 'CONFIGCYL' AS TABLEFROM6399EBD8_ FROM DV_DRIVESCONFIG WHERE "
      << limits << filter << ") C CROSS JOIN X_PARTNOSUBSET S";
    return u;
  }

  void Open(const TxQELApplicationConnection& c, TxQELDataSet& ds, std::string_view select, const TSqlText& limits,
            const TSqlText& filter, std::string_view tail) const {
    TSqlText q(select);
    q << Candidates(limits, filter) << " WHERE C.PARTNO_ = S.PARTNO_ AND S.SUBSETID_ = ";
    q.Number(subset_);
    q << tail;
    OpenSizingQuery(c, ds, q);
  }

  bool PartPasses(const TxQELApplicationConnection& c, const TSqlText& limits, const std::string& partNo) const {
    TSqlText tail(" AND C.PARTNO_ = ");
    tail.Value(Variant(partNo));
    TSqlText q("SELECT C.PARTNO_, C.STROKE_ FROM ");
    q << Candidates(limits, {}) << " WHERE C.PARTNO_ = S.PARTNO_ AND S.SUBSETID_ = ";
    q.Number(subset_);
    q << tail;
    TxQELDataSet ds;
    OpenSizingQuery(c, ds, q);
    return !ds.IsEmpty();
  }

  // The paged list; answers the page shown.
  int WriteList(TxQELApplicationConnection& c, const TRequest& q, const TSqlText& limits, const TSqlText& filter,
                const TEngineFlags& flags) {
    TSqlText s("SELECT C.PARTNO_, C.TYPE_, C.DZ_, C.FAMILY_, C.ENDQQR_, C.STROKE_, P.SORTTYPE_, C.PNEUCONNECTION_, "
               "C.STROKEMIN_, C.STROKEMAX_, C.TABLEFROM6399EBD8_, C.QUAROINDEX_, R.PRIORITY_ FROM ");
    s << Candidates(limits, filter)
      << " CROSS JOIN X_PARTS P CROSS JOIN X_PARTNOPRIORITY R WHERE C.PARTNO_ = S.PARTNO_ AND S.SUBSETID_ = ";
    s.Number(subset_);
    s << " AND C.PARTNO_ = P.PARTNO_ AND C.PARTNO_ = R.PARTNO_ AND R.PRIORITYID_ = 0";
    if (!q.searchPartNo.empty()) {
      s << " AND C.PARTNO_ LIKE ";
      s.Value(Variant(Contains(q.searchPartNo)));
    }
    if (!q.searchType.empty()) {
      s << " AND C.TYPE_ LIKE ";
      s.Value(Variant(Contains(q.searchType)));
    }
    s << " ORDER BY " << OrderText(q);
    TxQELDataSet ds;
    OpenSizingQuery(c, ds, s);
    listed_ = ds.RecordCount();

    const std::string stroke = Num(q.s.Stroke_In * 1000);
    return WritePagedDrives(*this, c, ds, q.maxView, q.viewPart, [&](TxQELCustomDataSet& row) {
      c.XML_Write_ApplicationAttribute("PARTNO_", row.FieldByName("PARTNO_").AsString());
      c.XML_Write_ApplicationAttribute("TYPE_", JStringReplaceW(row.FieldByName("TYPE_").AsString(), "    ", stroke));
      for (const char* f : {"PNEUCONNECTION_", "STROKE_", "STROKEMIN_", "STROKEMAX_"})
        c.XML_Write_ApplicationAttribute(f, row.FieldByName(f).AsString());
      c.XML_Write_ApplicationAttribute("SRCTABLE", row.FieldByName("TABLEFROM6399EBD8_").AsString());
      if (flags.expert) c.XML_Write_ApplicationAttribute("QUAROINDEX_", row.FieldByName("QUAROINDEX_").AsString());
    });
  }

  static std::string OrderText(const TRequest& q) {
    std::string key = DriveOrderKey(q.order, "C.");
    if (On(q.exactStroke)) key += key.empty() ? "C.STROKE_ DESC" : ", C.STROKE_ DESC";
    if (key.empty()) key = "C.FAMILY_, C.DZ_";
    return key + ", P.SORTTYPE_, R.PRIORITY_";
  }

  std::string subset_;
  int listed_ = 0;
};

}  // namespace

void DVLSCylinder_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLSCylinderService>(kName, request, answer);
}
