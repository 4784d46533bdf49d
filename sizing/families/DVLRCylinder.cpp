// DVLRCylinder: the drive selection of a rotary drive: the limits of the
// swivel task, the values each choice (piston size, end cushioning, shaft,
// repeat accuracy) can take, a paged list of the drives that reach the limits
// and pass the choices, and the quick-search lists. The statements are
// composed from fixed columns with every value bound.
#include <cmath>
#include <numbers>

#include "framework/Data.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/families/Families.h"
#include "sizing/families/FamilyParts.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::families;
using xqel::Variant;

// Answers one page of the rotary drive selection. The request is read from the input page's fields
// or from the units of a later page, the swivel is derived from its angles, and the case is
// checked before any limit is asked for or any table is queried. The limits then build a base
// condition, from which the lists of choices are drawn; a copy narrowed by the choices already
// made feeds the paged list and the quick search. The parameters and choices are written back at
// the end, so that the next request can carry them.
constexpr char kName[] = "DVLRCylinder";
constexpr char kTexts[] =
    "PROGRAM;~Suchen;~GridTeileNr;~GridTyp;~GefundeneEintraege;~ClickToClose;~Zeige;~hide;~more;~CADError;"
    "~ZuErsterSeiteWechseln;~ZuLetzterSeiteWechseln;~Zurueck;~Continue;~ClickFuerIndex;~System;~Drehwinkel;~degree;"
    "~ZuNaechsterSeiteWechseln;~ZuVorigerSeiteWechseln;~WechselnZuSeite;~Details;~Hinweis;~OK;~Bestaetigen;~Abbruch;"
    "BROWSER;~BROWSER_CLOSEWINDOW;DIMVALO;~P3Cyl1;~P3_Title;~NavP0;~NavP0_2;~NavP1;~CylSelect;~NavP2;~Projektdaten;"
    "~Error_InvalidValue;~NavP1;~NavP4;~CushioningBoth;~CushioningLeft;~CushioningNone;~CushioningRight;"
    "~RequiredTorqueAt6Bar;~ShaftType;~External;~CylMain;~CylinderQQR;~Action;~CylinderS2;~CylinderVerDSicher;"
    "~CylSelDia;~CylMain;~free;~RepeatAccuracy;~GridThread;~GridHub;~PSaCylinder;~ShkSel;~WelleType;~Pneumatic;"
    "~Elastic;~Hydraulic;~NoDumping;MUSCLE;~Simulation;AIRPREP;~Without;"
    // The soft-stop line's topic, the product-family topic and the grippers' topic.
    "SOFTSTOP;~Extern;TALVIRO;~1400;GRIPPER;";

// Numbers sent to the limits service and numbers written into the answer share this one text form.
std::string Num(double v) { return xQELExtendedToStrS(v); }
// Stands for a choice not made: a field holding it adds no condition to the statements.
constexpr char kAll[] = "-ALL-";

// The defaults are what a request from the input page keeps, since that page sends no choices:
// nothing narrowed, ten drives a page, first page.
struct TRequest {
  std::string sender, node, cushionSide = kAll, piston = kAll, endQQR = kAll, shaft = kAll, repeat = kAll;
  std::string order = " ", searchPartNo, searchType;
  TSysParData s;
  long long withFCValve = 0, maxView = 10, viewPart = 1;
};

// One list of selectable values: the table column it is drawn from, the element around the list
// and the element of each value.
struct TChoice {
  const char* column;
  const char* list;
  const char* item;
};
// The columns are joined to the statement as plain text, not bound, so they must stay fixed names.
// The order here is the order of the lists in the answer.
constexpr TChoice kChoices[] = {{"DZ_", "AvailDZ", "Dz"},
                                {"ENDQQR_", "AvailEndQQR", "EndQQR"},
                                {"WELLETYP_", "AvailWelleType", "WelleType"},
                                {"WIEDERHOGENAUIGKEIT_", "AvailRepeatTime", "RepeatTime"}};

class TDVLRCylinderService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TEngineFlags flags = ReadEngineFlags(GetSettingsFile());
    TRequest q = ReadRequest(c);
    TSysParData& s = q.s;
    // Stroke, direction and centring are always worked out again from the angles and the distance,
    // replacing whatever was read. This has to come before the checks and the limits, which take
    // the finished record.
    s.Stroke_In = std::fabs(s.StartAngle - s.EndAngle);
    s.Direction = s.StartAngle <= s.EndAngle ? 1 : 0;
    s.CenterOnAxis = s.Distance == 0;
    // Every number the list is computed from, as the sending page has it.
    const TCaseForm form = q.sender == "DVWebSysParameter" ? TCaseForm::SysParameters : TCaseForm::Units;
    const TInputRefusals refused = CaseRefusals(c, s, "Rotary", TCaseScope{.form = form});
    // A bad case still gets a full parameter block, its node and its text keys, but no limits,
    // lists or page control. The error element is written inside SysPar in both cases, even when
    // only the range check failed and the refusals are empty.
    if (!refused.empty() || !DimvaloFunc::CheckSysParRanges(s, "Rotary")) {
      c.XML_Write_ApplicationTagStart("SysPar", true);
      WriteErrorElement(c, {}, "ParameterError", kSysParRangeError);
      WriteSysParUnits(c, s);
      c.XML_Write_ApplicationTagStop();
      EchoRefusedTexts(c, refused, "Rotary", form);
      c.XML_Write_ApplicationUnitInt("WithFCValve", q.withFCValve);
      c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", q.node);
      c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", WithInputErrorKeys(kTexts, refused));
      WriteInputErrors(c, refused);
      return;
    }

    // The order of the four names at the end fixes the indexes used below: 0 swivel, 1 pressure, 2
    // flow factor, 3 torque at 6 bar. The limits service derives stroke, direction and centring
    // itself from the angles and the distance.
    const std::vector<double> limits = AskLimits(
        *this, "DVLRCylLimits", "RCylLimit",
        {"Stroke_In=" + Num(s.Stroke_In), "Thrust_In=" + Num(s.Thrust_In), "Angle=" + Num(s.Angle),
         "Friction_In=" + Num(s.Friction_In), "MassLoad_In=" + Num(s.MassLoad_In), "Pressure_In=" + Num(s.Pressure_In),
         "Time_In=" + Num(s.Time_In), "Direction=" + std::to_string(s.Direction),
         "JMassLoad_In=" + Num(s.JMassLoad_In), "JMassLoad_Ex=" + Num(s.JMassLoad_Ex),
         "CenterOnAxis=" + std::string(s.CenterOnAxis ? "1" : "0"), "Distance=" + Num(s.Distance),
         "StartAngle=" + Num(s.StartAngle), "EndAngle=" + Num(s.EndAngle), "MassAngle=" + Num(s.MassAngle),
         "RadialAngle=" + Num(s.RadialAngle)},
        {"dStrokeMin_MM", "dP_Max_bar", "dC_MinFactor", "dDzMin_MM"});
    // Stays empty when the request has no node or the node's filter is blank; then no node
    // condition is added.
    TSqlText node;
    if (!q.node.empty()) {
      const std::string filter = NodeFilterText(*this, q.node, {});
      if (!xqel::Trim(filter).empty()) node = ConditionFromText(filter, DriveConditionColumns());
    }

    // Limits and the base filter; the choices narrow only the list.
    TSqlText base("STROKE_ >= ");
    base.Value(Variant(limits[0]));
    base << " AND STROKE_ >= ";
    // The drive must also reach the larger of the two angles, not just the difference. From 90 to
    // 180 degrees the first condition asks for 89.91, this one for 179.82.
    base.Value(Variant((s.Direction == 1 ? s.EndAngle : s.StartAngle) * 180 / std::numbers::pi * 0.999));
    base << " AND PMAX_ >= ";
    base.Value(Variant(limits[1]));
    base << " AND EASY_ <> 0 AND MINCFACTO_ >= ";
    base.Value(Variant(limits[2]));
    base << " AND M_6BAR_1M_ >= ";
    base.Value(Variant(limits[3]));
    // The brackets are needed because AND binds tighter than OR; without them a row with no
    // inertia limit would pass whatever its other values. Such rows are kept on purpose, but only
    // if they meet the rest.
    base << " AND (MMOIMAX_ >= ";
    // From kg·m² to kg·cm²: 0.01 becomes 100.
    base.Value(Variant(s.JMassLoad_In * 10000));
    base << " OR MMOIMAX_ IS NULL)";
    // The cushion side belongs to the base, so unlike the choices below it also narrows the lists
    // of choices. The marker is recognised here in any letter case.
    if (xqel::AsciiUpper(q.cushionSide) != kAll) {
      base << " AND ENDQQR_ = ";
      base.Value(Variant(q.cushionSide));
    }
    if (!node.Empty()) base << " AND (" << node << ")";
    // A copy, so that the base stays free of the choices. With one piston size selected, the other
    // sizes are still offered.
    TSqlText chosen(base);
    if (q.piston != kAll) {
      chosen << " AND DZ_ = ";
      chosen.Number(q.piston);
    }
    // The pairs point to the request's own strings, so nothing is copied. The column is a fixed
    // text; only the value is bound.
    for (auto [column, value] : {std::pair{"ENDQQR_", &q.endQQR}, std::pair{"WELLETYP_", &q.shaft}})
      if (*value != kAll) {
        chosen << " AND " << column << " = ";
        chosen.Value(Variant(*value));
      }
    // The chosen accuracy is an upper bound, not an exact match: with 0.1 chosen, a drive with
    // 0.05 stays in the list.
    if (q.repeat != kAll) {
      chosen << " AND WIEDERHOGENAUIGKEIT_ <= ";
      chosen.Number(q.repeat);
    }

    for (const TChoice& choice : kChoices) {
      TSqlText sql("SELECT DISTINCT ");
      sql << choice.column << " FROM DV_DRIVESROTARY WHERE " << base << " ORDER BY " << choice.column;
      TxQELDataSet ds;
      OpenSizingQuery(c, ds, sql);
      std::vector<std::string> values;
      for (ds.First(); !ds.Eof(); ds.Next()) {
        const std::string v = ds.FieldByName(choice.column).AsString();
        // "None" is not offered as an end cushioning. The view is needed for the comparison, since
        // two plain character pointers would be compared by address.
        if (std::string_view(choice.column) == "ENDQQR_" && v == "None") continue;
        values.push_back(v);
      }
      // A column without values gets no element at all, rather than an empty list.
      if (values.empty()) continue;
      c.XML_Write_ApplicationTagStart(choice.list, true);
      for (const auto& v : values) {
        c.XML_Write_ApplicationTagStart(choice.item, true);
        c.XML_Write_ApplicationAttribute("Value", v);
        c.XML_Write_ApplicationTagStop();
      }
      c.XML_Write_ApplicationTagStop();
    }

    // The page number that comes back, not the requested one, is echoed as ViewPart below.
    const int viewPart = WriteList(c, q, chosen, flags);
    {
      // Built on the choices alone: the searched part number and type are added only inside
      // WriteList, so the quick search still covers the drives that such a search leaves out.
      TSqlText quick("SELECT DISTINCT PARTNO_, TYPE_ FROM DV_DRIVESROTARY WHERE ");
      quick << chosen << " ORDER BY PARTNO_";
      TxQELDataSet ds;
      OpenSizingQuery(c, ds, quick);
      WriteQuickSearch(c, ds);
    }

    c.XML_Write_ApplicationTagStart("SysPar", true);
    WriteSysParUnits(c, s);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("PageDisplayControl", true);
    // Carries the torque limit at 6 bar, the same figure the list was filtered by.
    c.XML_Write_ApplicationUnitWStr("MassAt6Bar", Num(limits[3]));
    c.XML_Write_ApplicationUnitWStr("SelectedPiston", q.piston);
    c.XML_Write_ApplicationUnitWStr("SelectedWelleType", q.shaft);
    c.XML_Write_ApplicationUnitWStr("CushionSide", q.cushionSide);
    c.XML_Write_ApplicationUnitWStr("SelectedEndQQR", q.endQQR);
    c.XML_Write_ApplicationUnitWStr("SelectedRepeatTime", q.repeat);
    c.XML_Write_ApplicationUnitWStr("OrderMethod", q.order);
    c.XML_Write_ApplicationUnitWStr("ShowQuaroDBID", flags.expert ? "ON" : "OFF");
    // What the list was searched for, so that the page shows it.
    c.XML_Write_ApplicationUnitWStr("SearchPartNo", q.searchPartNo);
    c.XML_Write_ApplicationUnitWStr("SearchTypeCode", q.searchType);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitInt("WithFCValve", q.withFCValve);
    c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", q.node);
    c.XML_Write_ApplicationUnitInt("MaxView", q.maxView);
    c.XML_Write_ApplicationUnitInt("ViewPart", viewPart);
    c.XML_Write_ApplicationUnitWStr("DVTranslateStrings", kTexts);
  }

 private:
  // Reads the request in one of two shapes, decided by the sender. Stroke, direction and centring
  // are left to Execute, which derives them the same way for both.
  static TRequest ReadRequest(const TxQELApplicationConnection& c) {
    TRequest q;
    q.sender = c.XML_Read_ApplicationUnitWStr("SenderServiceName", "DVWebSysParameter");
    q.node = c.XML_Read_ApplicationUnitWStr("DVTreeNodeID", "N_010500");
    TSysParData& s = q.s;
    // A request that names no sender is taken as the input page, because that is the default
    // above. Missing number fields count as 0.
    if (q.sender == "DVWebSysParameter") {
      auto number = [&](const char* name) { return c.XML_Read_ApplicationUnitExtendedS(name, 0); };
      s.Pressure_In = number("xQELSpinEdit_PressureValue");
      s.MassLoad_In = number("xQELSpinEdit_MassValue");
      s.Friction_In = number("xQELSpinEdit_FrictionRotValue");
      s.Thrust_In = number("xQELSpinEdit_ForceRotValue");
      s.Angle = number("xQELSpinEdit_AngleValue");
      s.Time_In = number("xQELSpinEdit_TimeValue");
      s.TubeLength1 = number("xQELSpinEdit_TubeLength1Value");
      s.TubeLength2 = number("xQELSpinEdit_TubeLength2Value");
      s.Distance = number("xQELSpinEdit_DistanceValue");
      s.StartAngle = number("xQELSpinEdit_StartAngleValue");
      s.EndAngle = number("xQELSpinEdit_EndAngleValue");
      s.JMassLoad_In = number("xQELSpinEdit_JMassValue");
      s.JMassLoad_Ex = number("xQELSpinEdit_JMassExValue");
      s.MassAngle = number("xQELSpinEdit_MassAngleValue");
      s.RadialAngle = number("xQELSpinEdit_RadialAngleValue");
      s.Bidirectional = c.XML_Read_ApplicationUnitWStr("CKBidirectional") == "on" ? 1 : 0;
      q.withFCValve = c.XML_Read_ApplicationUnitWStr("CKWithFCValve") == "on" ? 1 : 0;
      // Leaves early, so the choices, sort order, search texts and paging keep the defaults of
      // TRequest.
      return q;
    }
    // The direction follows the angles (below).
    ReadRotarySysPar(TUnitScope(c, "SysPar"), s, {});
    q.withFCValve = c.XML_Read_ApplicationUnitInt("WithFCValve", 0);
    // The fallbacks repeat the defaults of TRequest; change both together, or the two request
    // shapes start from different choices.
    q.cushionSide = PageUnit(c, "CushionSide", kAll);
    q.piston = PageUnit(c, "SelectedPiston", kAll);
    q.endQQR = PageUnit(c, "SelectedEndQQR", kAll);
    q.shaft = PageUnit(c, "SelectedWelleType", kAll);
    q.repeat = PageUnit(c, "SelectedRepeatTime", kAll);
    q.order = PageUnit(c, "OrderMethod", " ");
    q.searchPartNo = PageUnit(c, "SearchPartNo", "");
    q.searchType = PageUnit(c, "SearchTypeCode", "");
    q.maxView = c.XML_Read_ApplicationUnitInt("MaxView", 10);
    q.viewPart = c.XML_Read_ApplicationUnitInt("ViewPart", 1);
    return q;
  }

  // Used by the refused and the full answer alike, so both carry the same set of parameters. The
  // caller opens and closes the SysPar element around it.
  static void WriteSysParUnits(TxQELApplicationConnection& c, const TSysParData& s) {
    const std::pair<const char*, double> numbers[] = {
        {"Pressure_In", s.Pressure_In}, {"MassLoad_In", s.MassLoad_In},   {"Friction_In", s.Friction_In},
        {"Thrust_In", s.Thrust_In},     {"Angle", s.Angle},               {"Time_In", s.Time_In},
        {"Stroke_In", s.Stroke_In},     {"TubeLength1", s.TubeLength1},   {"TubeLength2", s.TubeLength2},
        {"Distance", s.Distance},       {"StartAngle", s.StartAngle},     {"EndAngle", s.EndAngle},
        {"JMassLoad_In", s.JMassLoad_In}, {"JMassLoad_Ex", s.JMassLoad_Ex}, {"MassAngle", s.MassAngle},
        {"RadialAngle", s.RadialAngle}};
    for (const auto& [name, value] : numbers) c.XML_Write_ApplicationUnitWStr(name, Num(value));
    c.XML_Write_ApplicationUnitInt("CenterOnAxis", s.CenterOnAxis ? 1 : 0);
    c.XML_Write_ApplicationUnitInt("Direction", s.Direction);
    c.XML_Write_ApplicationUnitInt("Bidirectional", s.Bidirectional);
  }

  // Adds the search texts and the sort order to a copy of the chosen condition, then lets
  // WritePagedDrives walk the rows and call back for the attributes of a drive. Returns the page
  // number it reports.
  int WriteList(TxQELApplicationConnection& c, const TRequest& q, const TSqlText& chosen, const TEngineFlags& flags) {
    TSqlText s("SELECT PARTNO_, TYPE_, FAMILY_, ENDQQR_, STROKE_, PNEUCONNECTION_, STROKEMIN_, STROKEMAX_, WELLETYP_, "
               "WIEDERHOGENAUIGKEIT_, QUAROINDEX_ FROM DV_DRIVESROTARY WHERE ");
    s << chosen;
    if (!q.searchPartNo.empty()) {
      s << " AND PARTNO_ LIKE ";
      s.Value(Variant(Contains(q.searchPartNo)));
    }
    if (!q.searchType.empty()) {
      s << " AND TYPE_ LIKE ";
      s.Value(Variant(Contains(q.searchType)));
    }
    // The requested order reaches the statement only by way of DriveOrderKey, as a column name
    // cannot be bound. Without a key the list is sorted by family, then piston size.
    const std::string key = DriveOrderKey(q.order, "");
    s << " ORDER BY " << (key.empty() ? "FAMILY_, DZ_" : key);
    TxQELDataSet ds;
    OpenSizingQuery(c, ds, s);

    return WritePagedDrives(*this, c, ds, q.maxView, q.viewPart, [&](TxQELCustomDataSet& row) {
      for (const char* f : {"PARTNO_", "TYPE_", "PNEUCONNECTION_", "STROKE_", "STROKEMIN_", "STROKEMAX_"})
        c.XML_Write_ApplicationAttribute(f, row.FieldByName(f).AsString());
      // Written for expert users only, under the same flag that sets ShowQuaroDBID to ON in the
      // answer.
      if (flags.expert) c.XML_Write_ApplicationAttribute("QUAROINDEX_", row.FieldByName("QUAROINDEX_").AsString());
    });
  }
};

}  // namespace

void DVLRCylinder_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLRCylinderService>(kName, request, answer);
}
