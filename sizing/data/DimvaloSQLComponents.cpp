// The valve, flow-control valve, shock-absorber, tube and fitting statements
// of the SQL-id catalogue, each restricted to the current part-number subset.
#include "framework/Text.h"
#include "sizing/data/DimvaloSQLBuild.h"

namespace xqel::sizing::sql {

namespace {

// Closes one bracket and opens the next. The statements put "(" before and ")" after a whole
// condition, so each piece joined with this stands in its own brackets: A and B become "(A)AND(
// B)".
const std::string J = ")AND( ";

bool On(std::string_view v) { return AsciiUpper(v) == "ON"; }
// The tube switches count from their second character on, compared exactly.
bool OnFromSecond(std::string_view v) { return v.size() > 1 && v.substr(1) == "ON"; }

// The component table comes first and its subset row is read by its number:
// "CROSS JOIN X_PARTNOSUBSET" keeps this order whatever statistics the
// catalogue carries (read from the subset on, a plan would visit every part).
TSqlText Subset(const char* table, const TParams& P) {
  TSqlText x;
  x << "(" << table << ".PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =";
  // The value comes from the line that BuildSqlById appends, so a list passed straight to
  // BuildSqlByIdFor has to carry it already.
  x.Number(P.Name("FPartNoSubsetID"));
  x << ") ";
  return x;
}

// Appends "first + piece" to an empty condition, else "joiner + piece".
void Add(TSqlText& t, std::string_view first, std::string_view joiner, const TSqlText& piece) {
  if (t.Empty()) t << first << piece;
  else t << joiner << piece;
}

TSqlText Eq(const char* column, const std::string& value) {
  TSqlText t;
  t << column << "=";
  // The value goes in as a text parameter; EqNumber is the counterpart for numeric columns such as
  // DIAOUT_.
  t.Value(Variant(value));
  return t;
}
TSqlText EqNumber(const char* column, const std::string& value) {
  TSqlText t;
  t << column << "=";
  t.Number(value);
  return t;
}

// Positions 0 to 2 are switches, 3 is the thread and 4 the number of ways. All but the last may
// drop out, so the condition is never empty. ON, OFF, ON, -ALL-, 5 gives " ISO_<>0)AND(
// VT_<>0)AND( WAYS_=" followed by the parameter 5.
TSqlText ValveCondition(const TParams& P, bool withThread) {
  TSqlText t;
  if (On(P.Pos(0))) t << " ISO_<>0";
  if (On(P.Pos(1))) Add(t, " ", J, TSqlText("DOUBLECONTROL_<>0"));
  if (On(P.Pos(2))) Add(t, " ", J, TSqlText("VT_<>0"));
  // Read even where withThread is false, so the position must be present in every valve request.
  std::string thread = P.Pos(3);
  if (withThread && thread != "-ALL-") Add(t, "  ", J, Eq("PNEUCONNECTION_", thread));
  Add(t, "  ", J, Eq("WAYS_", P.Pos(4)));
  return t;
}

// Starts with two tests that are always there, so the later pieces can be joined without asking
// whether the text is empty. Position 3 is the flow direction; the cylinder connector in position
// 2 counts only if position 0 is EOFF.
TSqlText FCValveCondition(const TParams& P, bool withFitting) {
  TSqlText t(" EASY_<>0 ) AND( FLOWCONTRWAY_=");
  t.Number(P.Pos(3));
  if (AsciiUpper(P.Pos(0)) == "EOFF") t << " )AND( " << Eq("CONNECTOR2CYL_", P.Pos(2));
  std::string fitting = P.Pos(1);
  // The list of fitting connectors passes false here, so that it offers every connector and not
  // just the one already chosen.
  if (withFitting && fitting != "-ALL-") t << ")AND( " << Eq("CONNECTOR2FITTING_", fitting);
  return t;
}

// Each argument set to -ALL- drops its test, while the calibration test always stays, so the
// result is never empty. With -ALL-, -ALL-, 8 and EON the text is "DIAOUT_=", the parameter 8,
// then ")AND( FOOD_= 1 )AND(CALIBRATION_ = 'DA'".
TSqlText TubeCondition(const std::string& group, const std::string& color, const std::string& dia,
                       const std::string& food) {
  TSqlText t;
  if (group != "-ALL-") t << Eq("FAMILY_", group);
  if (color != "-ALL-") Add(t, "", J, Eq("COLOR_", color));
  if (dia != "-ALL-") Add(t, "", J, EqNumber("DIAOUT_", dia));
  if (OnFromSecond(food)) Add(t, "", J, TSqlText("FOOD_= 1 "));
  Add(t, "", ")AND(", TSqlText("CALIBRATION_ = 'DA'"));
  return t;
}

// The mount switch decides where the connector comes from: OFF takes the thread, ON takes the
// connection unless that is -ALL-, and any other text tests no connector. The food switch is read
// as a whole word here, unlike that of the tubes.
TSqlText FittingCondition(const std::string& family, const std::string& connection, const std::string& mount,
                          const std::string* thread, const std::string& food) {
  TSqlText t;
  if (family != "-ALL-") t << Eq("FLFITFAMILY_", family);
  // A null thread would compare with an empty text; the callers that pass null fix the mount to ON
  // and so never get here.
  if (AsciiUpper(mount) == "OFF") Add(t, "", J, Eq("FLCONNECTOR_", thread ? *thread : std::string()));
  if (connection != "-ALL-" && AsciiUpper(mount) == "ON") Add(t, "", ") AND ( ", Eq("FLCONNECTOR_", connection));
  if (On(food)) Add(t, "", J, TSqlText("FOOD_= 1 "));
  Add(t, "", ")AND(", TSqlText("CALIBRATION_= 'DA'"));
  return t;
}

void Like(TSqlText& s, const char* column, const std::string& value) {
  // An empty search text adds no filter. Otherwise it matches anywhere in the column: "AB" is
  // bound as "%AB%".
  if (value.empty()) return;
  s << " AND (" << column << " Like ";
  s.Value(Variant("%" + value + "%"));
  s << ")";
}

}  // namespace

// Compares the id exactly, case included, and returns true once the statement is complete. For an
// id it does not know it returns false with s untouched, which BuildSqlByIdFor relies on.
bool BuildComponentSql(std::string_view id, const TParams& P, TSqlText& s) {
  // Valves.
  struct TValveForm {
    const char* id;
    const char* head;
    // False only for the list of threads itself, which must not be narrowed by the thread already
    // chosen.
    bool thread;
    bool ordered;
  };
  static const TValveForm valves[] = {
      {"SQLValveSelect",
       "Select DV_VALVE.PARTNO_ , TYPE_ , WAYS_ , PNEUCONNECTION_ , QUAROINDEX_ From DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where (",
       true, true},
      {"SQLValvePrepareThread", "Select distinct PNEUCONNECTION_ From DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where (", false, false},
      {"SQLValveConditionISO", " SELECT DISTINCT ISO_ FROM DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where (", true, false},
      {"SQLValveConditionWirkung", " SELECT DISTINCT DOUBLECONTROL_ FROM DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where (", true,
       false},
      {"SQLValveConditionVlvTerminal", " SELECT DISTINCT VT_ FROM DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where (", true, false},
      {"SQLValveQuickSearchOutput", "Select DV_VALVE.PARTNO_ , TYPE_ From DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where (", true,
       true},
  };
  for (const auto& v : valves) {
    if (id != v.id) continue;
    // The head ends with an open bracket. The subset test joins the last piece of the condition
    // inside it, and the final ")" closes both.
    s << v.head << ValveCondition(P, v.thread) << " AND " << Subset("DV_VALVE", P) << ")";
    if (v.ordered) s << " Order by PRIORITY_ , CORDER_";
    return true;
  }

  // Flow-control valves.
  if (id == "SQLFCValveSelect") {
    s << "Select DV_FLOWCONTROLVALVE.PARTNO_ , TYPE_ , CONNECTOR2CYL_ , CONNECTOR2FITTING_ , QUAROINDEX_ From "
         "DV_FLOWCONTROLVALVE CROSS JOIN X_PARTNOSUBSET  Where ("
      << FCValveCondition(P, true) << ") AND (" << Subset("DV_FLOWCONTROLVALVE", P) << ")";
    // These filters follow a closed bracket, so they narrow the whole result, and each is left out
    // when its search text is empty.
    Like(s, "DV_FLOWCONTROLVALVE.PARTNO_", P.Name("wsSPartNo"));
    Like(s, "DV_FLOWCONTROLVALVE.TYPE_", P.Name("wsSTypeCode"));
    std::string method = Trim(P.Name("OrderMethod"));
    // A blank key sorts by type, a known one by its entry in the table, and an unknown one adds no
    // ORDER BY at all. Only text from the table reaches the statement: "type;desc" gives "FAMILY_
    // DESC".
    if (method.empty()) {
      s << "ORDER BY TYPE_";
    } else {
      static const std::pair<const char*, const char*> orders[] = {
          {"PARTNO;ASC", " X_PARTNOSUBSET.PARTNO_ ASC"},   {"PARTNO;DESC", " X_PARTNOSUBSET.PARTNO_ DESC"},
          {"TYPE;ASC", " FAMILY_ ASC"},                    {"TYPE;DESC", " FAMILY_ DESC"},
          {"THREAD;ASC", " CONNECTOR2CYL_ ASC"},           {"THREAD;DESC", " CONNECTOR2CYL_ DESC"},
          {"FITTING;ASC", " CONNECTOR2FITTING_ ASC"},      {"FITTING;DESC", " CONNECTOR2FITTING_ DESC"}};
      for (const auto& [k, o] : orders)
        if (AsciiUpper(method) == k) s << "ORDER BY " << o;
    }
    return true;
  }
  if (id == "SQLFCValvePrepareThread") {
    s << "Select  distinct CONNECTOR2FITTING_ From DV_FLOWCONTROLVALVE CROSS JOIN X_PARTNOSUBSET  Where ("
      << FCValveCondition(P, false) << ") AND (" << Subset("DV_FLOWCONTROLVALVE", P) << ")";
    return true;
  }
  if (id == "SQLFCValveQuickSearchOutput") {
    s << "Select DV_FLOWCONTROLVALVE.PARTNO_ , TYPE_ From DV_FLOWCONTROLVALVE CROSS JOIN X_PARTNOSUBSET  Where ("
      << FCValveCondition(P, true) << ") AND (" << Subset("DV_FLOWCONTROLVALVE", P) << ")ORDER BY TYPE_";
    return true;
  }

  // Shock absorbers: the energy per stroke and per hour that the stop brings.
  if (id == "SQLAbsorberSelect") {
    // All four positions are read before ShowAll is looked at, so they must be present in either
    // case. The load on one stroke is p1 + p0 * STROKE_ * 0.001; p3 divides it and must not be
    // zero, and p2 scales the hourly figure.
    std::string p0 = P.Pos(0), p1 = P.Pos(1), p2 = P.Pos(2), p3 = P.Pos(3);
    s << " Select  DV_SHOCKABSORBER.* From DV_SHOCKABSORBER CROSS JOIN X_PARTNOSUBSET  Where ";
    TSqlText D = Subset("DV_SHOCKABSORBER", P);
    TSqlText E("(DV_SHOCKABSORBER.STROKE_<=");
    E.Number(P.Name("StrokeLimit"));
    E << ")";
    // Drops the energy tests but keeps the self-adjusting, subset and stroke limits. The switch
    // must be exactly "ON" in capitals.
    if (P.Name("ShowAll") == "ON") {
      s << "(SELFADJUST_>0.001) " << " AND " << D << " AND " << E;
      return true;
    }
    // With p0=100, p1=5, p2=0.5, p3=2 and a STROKE_ of 20 the load is 5 + 100*20*0.001 = 7.
    // ENERGYSTROKE_ must then exceed 7/2 = 3.5 and ENERGYHOUR_ must exceed 7*3600*0.5/2 = 6300.
    s << "((SELFADJUST_>0.001)  AND (ENERGYSTROKE_ > ((";
    s.Number(p1);
    s << " + ";
    s.Number(p0);
    s << "*STROKE_*0.001)/";
    s.Number(p3);
    s << ")) AND (ENERGYHOUR_ > ((";
    s.Number(p1);
    s << " + ";
    s.Number(p0);
    s << "*STROKE_*0.001)*3600*";
    s.Number(p2);
    s << "/";
    s.Number(p3);
    // Keeps out absorbers far too large for the load: its share of ENERGYSTROKE_ must be above 25
    // percent. For a load of 7 and an AbsorberCount of 2, round(350)/ENERGYSTROKE_ > 25 holds only
    // below 14. AbsorberCount is a divisor too.
    s << ")) AND " << D << " AND " << E << " AND round(100 * (";
    s.Number(p1);
    s << " + ";
    s.Number(p0);
    s << " * STROKE_ * 0.001) / ";
    s.Number(P.Name("AbsorberCount"));
    s << ") / ENERGYSTROKE_ > 25)";
    return true;
  }

  // Tubes.
  if (id == "SQLTubeSelect") {
    s << "Select distinct DV_TUBE.PARTNO_ , TYPE_ , COLOR_ , DIAOUT_ From DV_TUBE CROSS JOIN X_PARTNOSUBSET  Where ("
      << TubeCondition(P.Pos(0), P.Pos(1), P.Pos(2), P.Pos(3)) << " AND " << Subset("DV_TUBE", P) << ") Order by ";
    static const std::pair<const char*, const char*> orders[] = {{"PARTNO;ASC", " DV_TUBE.PARTNO_ ASC , COLOR_"},
                                                                 {"TYPE;ASC", " DV_TUBE.TYPE_ ASC , COLOR_"},
                                                                 {"PARTNO;DESC", " DV_TUBE.PARTNO_ DESC , COLOR_"},
                                                                 {"TYPE;DESC", " DV_TUBE.TYPE_ DESC , COLOR_"}};
    // A key that names no order sorts as the blank one.
    std::string order = " DV_TUBE.TYPE_ ,  DV_TUBE.COLOR_";
    for (const auto& [k, o] : orders)
      if (AsciiUpper(P.Pos(4)) == k) order = o;
    s << order;
    return true;
  }
  struct TTubeForm {
    const char* id;
    const char* column;
    int slot;  // the condition argument that is "-ALL-"
  };
  static const TTubeForm tubes[] = {{"SQLTubeConditionMaterial", "FAMILY_", 0},
                                    {"SQLTubeConditionColor", "COLOR_", 1},
                                    {"SQLTubeConditionDia", "DIAOUT_", 2},
                                    {"SQLTubeConditionCanFood", "FOOD_", 3}};
  for (const auto& f : tubes) {
    if (id != f.id) continue;
    std::string a[4];
    // The request leaves out the column being listed, so the three values sent are spread around
    // the gap. For the colour list (slot 1) positions 0, 1, 2 become family, diameter and food.
    // The listed column is thus unfiltered and shows every value that the other three allow;
    // NOINPUT does the same for the food switch.
    for (int k = 0, from = 0; k < 4; ++k) a[k] = k == f.slot ? (k == 3 ? "NOINPUT" : "-ALL-") : P.Pos(static_cast<std::size_t>(from++));
    s << "Select distinct " << f.column << " From DV_TUBE CROSS JOIN X_PARTNOSUBSET  Where (" << TubeCondition(a[0], a[1], a[2], a[3])
      << ") AND " << Subset("DV_TUBE", P);
    return true;
  }

  // Fittings.
  if (id == "SQLFittingSelected") {
    // Looks up one fitting by its trimmed part number in DV_TUBEF alone, with no subset test.
    s << "SELECT DISTINCT FLFITPARTNO_, FLTYPE_, FLCONNECTOR_, FLFITFAMILY_ FROM DV_TUBEF WHERE (FLFITPARTNO_ = ";
    s.Value(Variant(Trim(P.Pos(0))));
    s << ")";
    return true;
  }
  if (id == "SQLSelectOneFitting") {
    std::string p0 = P.Pos(0), p1 = P.Pos(1), p2 = P.Pos(2), p3 = P.Pos(3);
    s << "SELECT FLFITPARTNO_, FLTYPE_, FLCONNECTOR_, FLFITFAMILY_ FROM DV_TUBEF WHERE (DIAOUT_ = ";
    // Position 3 stands in as the diameter when position 0 is -ALL-, and must be present even when
    // it is not used.
    s.Number(p0 != "-ALL-" ? p0 : p3);
    if (OnFromSecond(p2)) s << ")AND( FOOD_=1 ";
    // A blank connector adds no test; any other is compared as it was sent, spaces included.
    if (!Trim(p1).empty()) s << ")AND( " << Eq("FLCONNECTOR_", p1);
    s << ")AND(CALIBRATION_= 'DA')";
    return true;
  }
  if (id == "SQLFittingSelect") {
    std::string thread = P.Pos(2);
    TSqlText x;
    // Subset cannot serve here, since it compares PARTNO_, which in DV_TUBEF is the tube; the
    // subset has to hold the fitting's own number.
    x << "(DV_TUBEF.FLFITPARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =";
    x.Number(P.Name("FPartNoSubsetID"));
    x << ") ";
    s << "SELECT DISTINCT FLFITPARTNO_, FLTYPE_, FLCONNECTOR_, FLFITFAMILY_ FROM DV_TUBEF CROSS JOIN X_PARTNOSUBSET  WHERE "
         "(DV_TUBEF.PARTNO_ = ";
    s.Value(Variant(P.Pos(0)));
    // Position 0 is the tube, 1 the food switch, 2 the thread, 3 the family, 4 the connection and
    // 5 the mount switch.
    s << ") AND " << x << "AND (" << FittingCondition(P.Pos(3), P.Pos(4), P.Pos(5), &thread, P.Pos(1))
      << ") ORDER BY FLFITPARTNO_";
    return true;
  }
  if (id == "SQLFittingConditionTyp" || id == "SQLFittingConditionDia") {
    bool typ = id == "SQLFittingConditionTyp";
    s << (typ ? "SELECT DISTINCT FLFITFAMILY_ FROM DV_TUBEF WHERE (PARTNO_ = "
              : "SELECT DISTINCT FLCONNECTOR_ FROM DV_TUBEF WHERE (PARTNO_ = ");
    s.Value(Variant(P.Pos(0)));
    std::string p1 = P.Pos(1), p2 = P.Pos(2);
    // Position 1 is the connection when families are listed and the family when connections are
    // listed; the listed column itself is passed as -ALL- and stays unfiltered.
    s << ") AND (" << (typ ? FittingCondition("-ALL-", p1, "ON", nullptr, p2) : FittingCondition(p1, "-ALL-", "ON", nullptr, p2))
      << ")";
    return true;
  }
  return false;
}

}  // namespace xqel::sizing::sql
