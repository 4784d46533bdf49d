// The drive statements of the SQL-id catalogue: one derived table of the
// standard drives and one representative row per configurable drive, joined
// with the catalogue's subset, parts and priorities.
#include <cmath>

#include "framework/Service.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloSQLBuild.h"

namespace xqel::sizing::sql {

namespace {

bool On(std::string_view v) { return AsciiUpper(v) == "ON"; }
// A condition of nothing but spaces counts as absent, so that no empty bracket is built from it.
bool Blank(const TSqlText& t) { return Trim(t.sql).empty(); }

// The derived drive table; postfix selects the form with POSTFIX_ and GUIDE_
// straight from the configured table. A configurable drive is one row per
// part number (its longest stroke, its best flow), or with perPostfix one row
// per variant, so that a variant named by its postfix is judged by its own row.
std::string UnionText(bool crypted, int dialect, bool guide, bool postfix, bool perPostfix = false) {
  // Both halves of the Union must list the same columns in the same order, because UNION pairs
  // them by position. A column added to or dropped from one half has to change in the other as
  // well.
  const std::string N = dialect == 1 ? "N" : "";
  // Used for the rows and for all three groupings below, so the extremes are taken over the same
  // rows they are compared with. The guide form wins when both flags are set.
  const std::string S = guide     ? "(SELECT * FROM DV_DRIVESCONFIG WHERE GUIDE_ = 1)"
                        : postfix ? "DV_DRIVESCONFIG"
                                  : "(SELECT * FROM DV_DRIVESCONFIG)";
  const std::string key = perPostfix ? "PARTNO_, POSTFIX_" : "PARTNO_";
  // Ties one grouping to the configured drive. The columns compared must be those in key, or a
  // variant would be matched with the extremes of another; each test ends in AND because more
  // always follows.
  auto joined = [&](const std::string& table) {
    std::string j = "MYDVCC9FC351B5.PARTNO_= " + table + ".PARTNO_ AND ";
    if (perPostfix) j += "MYDVCC9FC351B5.POSTFIX_= " + table + ".POSTFIX_ AND ";
    return j;
  };
  const std::string as0 = postfix ? ", 0 As " : ", 0 as ";
  const std::string qqr = postfix ? "'QQR' As " : "'QQR' as ";
  std::string standard =
      " SELECT PARTNO_, TYPE_, FAMILY_, DZ_, SCLASSCYL_, STROKE_, DS_, ACTION_, STROKEMIN_, STROKEMAX_, PMAX_, "
      "PNEUCONNECTION_, MINCFACTO_, ENDQQR_, EASY_, NONROTATION_, ";
  // A crypted catalogue is read without CVALUE_; the loop over the configured columns skips it
  // too, which keeps the halves aligned.
  if (!crypted) standard += "CVALUE_, ";
  standard += "PISTONNUM_, TREENODE_, RODLESS_, QUAROINDEX_, " + N + "'STDCYL' as TABLEFROM6399EBD8_";
  if (postfix) standard += ", GUIDE_, " + N + "'' As POSTFIX_";
  else if (guide) standard += ", GUIDE_";
  standard += " FROM DV_DRIVES";

  std::string configured =
      " SELECT DISTINCT MYDVCC9FC351B5.PARTNO_, MYDVCC9FC351B5.TYPE_, MYDVCC9FC351B5.FAMILY_, MYDVCC9FC351B5.DZ_,";
  configured += crypted ? "" : " ";
  // Configured drives get the stroke 0, by which CylinderCondition lets them through whatever
  // stroke is asked, leaving STROKEMAX_ to decide. The fixed ENDQQR_ value below makes them pass
  // the QQR switch in the same way.
  configured += N + (postfix && !crypted ? "'OV' As " : "'OV' as ") + "SCLASSCYL_" + as0 + "STROKE_";
  for (const char* col : {"DS_", "ACTION_", "STROKEMIN_", "STROKEMAX_", "PMAX_", "PNEUCONNECTION_", "MINCFACTO_"})
    configured += std::string(", MYDVCC9FC351B5.") + col;
  configured += (crypted ? "," : ", ") + N + qqr + "ENDQQR_";
  for (const char* col : {"EASY_", "NONROTATION_", "CVALUE_", "PISTONNUM_", "TREENODE_", "RODLESS_"}) {
    if (crypted && std::string_view(col) == "CVALUE_") continue;
    configured += std::string(", MYDVCC9FC351B5.") + col;
  }
  if (crypted) configured += postfix ? ", 0 AS QUAROINDEX_, " : ", 0 as QUAROINDEX_, ";
  else configured += ", QUAROINDEX_, ";
  configured += N + "'CONFIGCYL' as TABLEFROM6399EBD8_";
  if (postfix) configured += ", GUIDE_, MYDVCC9FC351B5.POSTFIX_";
  else if (guide) configured += ", GUIDE_";

  // The representative row is the one with the smallest CVALUE_, or the smallest CORDER_ when
  // CVALUE_ is not available.
  const std::string K = crypted ? "CORDER_" : "CVALUE_";
  const std::string A = crypted ? ") as Min_COrderE1B4934E From " : ") as Min_CValueE1B4934E From ";
  const std::string B = crypted ? "=DVTMPCValue4E9552B2.Min_COrderE1B4934E " : "=DVTMPCValue4E9552B2.Min_CValueE1B4934E ";
  // Each configured drive first, then its best values (CROSS JOIN keeps this
  // order whatever statistics the catalogue carries).
  configured += " FROM " + S + " MYDVCC9FC351B5 CROSS JOIN ( SELECT " + key + ",Min(" + K + A + S + "  group by " + key +
                ") DVTMPCValue4E9552B2 CROSS JOIN ( SELECT " + key + ",Max(STROKEMAX_) as Max_Stroke26AD674B From " + S +
                " group by " + key + ") DVTempStroke3D10863D CROSS JOIN ( SELECT " + key +
                ",Min(MINCFACTO_) as Min_CFacto2B6A2438 From " + S + "  group by " + key +
                ") DVTempCfacto315fp741  WHERE " + joined("DVTMPCValue4E9552B2") + joined("DVTempStroke3D10863D");
  // The tests left in must all hold for the same row. Crypted with postfix asks only for the
  // longest stroke; crypted without it adds the smallest CORDER_. A grouping whose extreme is not
  // tested is still joined, but has one row per key and so multiplies nothing.
  if (!(postfix && crypted)) configured += "MYDVCC9FC351B5." + K + B + " AND ";
  configured += "MYDVCC9FC351B5.STROKEMAX_=DVTempStroke3D10863D.Max_Stroke26AD674B ";
  // Only the plain form also asks for the smallest MINCFACTO_.
  if (!crypted && !postfix)
    configured += " AND MYDVCC9FC351B5.MINCFACTO_=DVTempCfacto315fp741.Min_CFacto2B6A2438 ";
  return "( " + standard + " Union " + configured + ") ";
}

// The inputs of one drive search. In p, 0 to 3 are switches (QQR, rodless, condition text,
// non-rotating), 4 is a diameter or -ALL-, 5 a further condition text, 6 the least DZ_, 7 the
// stroke, 8 the pressure, 9 the least MINCFACTO_, 10 the text that switch 2 turns on and 11 the
// sort key. Slots that are not filled stay empty.
struct TCylinderInputs {
  std::string p[12];
  bool exactStroke = false, variable = false, guide = false;
  std::string subset;
};

// Joins the chosen features with ")AND( " and leaves the outermost brackets to the caller, which
// must supply them: the first piece contains an "or" that would otherwise spread over its
// neighbours. With nothing chosen the result is blank.
TSqlText FeatureCondition(const TCylinderInputs& in, bool withDiameter) {
  const std::string J = ")AND( ";
  TSqlText t;
  auto add = [&](std::string_view first, const TSqlText& rest) {
    if (Blank(t)) t << first << rest;
    else t << J << rest;
  };
  if (On(in.p[0])) t << " ENDQQR_='QQR' or ENDQQR_='QVS' ";
  // The rodless switch overrules the condition text: with both on, only RODLESS_ is tested.
  if (!On(in.p[1]) && On(in.p[2])) add(" ", ConditionFromText(in.p[10], DriveConditionColumns()));
  if (On(in.p[1])) add(" ", TSqlText("RODLESS_<>0"));
  if (On(in.p[3])) add(" ", TSqlText("NONROTATION_<>0"));
  if (in.guide) add(" ", TSqlText("GUIDE_=1"));
  if (withDiameter && in.p[4] != "-ALL-") {
    TSqlText dz("DZ_=");
    dz.Number(in.p[4]);
    if (t.Empty()) t << "  " << dz;
    else t << J << dz;
  }
  return t;
}

// Builds the whole Where clause for the tables that Drives joins. It names the aliases KEYS and
// X_PARTS and so works only behind that text. All its brackets are closed at the end, so callers
// can append further " AND ..." tests.
TSqlText CylinderCondition(const TCylinderInputs& in) {
  TSqlText f = FeatureCondition(in, true);
  if (!Trim(in.p[5]).empty()) {
    TSqlText node = ConditionFromText(in.p[5], DriveConditionColumns());
    // Without features the node condition stands alone; otherwise the features are bracketed first
    // to keep their "or" together.
    if (Blank(f)) {
      f = node;
    } else {
      TSqlText both;
      both << "(" << f << ")And " << node;
      f = both;
    }
  }
  TSqlText t;
  if (in.exactStroke) {
    // An exact stroke is rounded up to a whole number: "100.2" looks for STROKE_ = 101. Text that
    // is not a number is refused, even when the variable switch later discards this test.
    double v = 0;
    if (!xQELTryStrToExtendedS(Trim(in.p[7]), v))
      throw ExQELError(400, "Error converting " + in.p[7] + " to type double");
    t << "STROKE_ = ";
    t.Value(Variant(static_cast<long long>(std::ceil(v))));
  } else {
    t << "STROKE_ >= ";
    t.Number(in.p[7]);
  }
  TSqlText stroke;
  stroke << "(" << t << ")OR";
  // Leaves only "(STROKE_ = 0 )", the value that every configured drive carries. Otherwise the
  // text reads "(STROKE_ >= 100)OR(STROKE_ = 0 )" for a stroke of 100.
  if (in.variable) stroke = TSqlText();
  TSqlText w(" Where ((DZ_ >= ");
  w.Number(in.p[6]);
  w << ")AND(" << stroke << "(STROKE_ = 0 ))AND(STROKEMAX_ >= ";
  // Uses the stroke as given, not rounded up; for configured drives this is the test that really
  // limits the stroke.
  w.Number(in.p[7]);
  w << ")AND(PMAX_ >= ";
  w.Number(in.p[8]);
  w << ")AND(";
  // With no feature or node chosen the search falls back to the drives marked EASY_; any choice
  // lifts that limit.
  if (Blank(f)) w << "EASY_ <> 0 ";
  else w << f;
  w << ")AND(MINCFACTO_ >= ";
  w.Number(in.p[9]);
  w << ") AND (DV_CylinderF1556CDD.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =KEYS.SUBSETID_";
  w << (Blank(f) ? " AND DV_CylinderF1556CDD.PARTNO_ = X_PARTS.PARTNO_ " : " AND DV_CylinderF1556CDD.PARTNO_ = X_PARTS.PARTNO_  ");
  w << ") )";
  return w;
}

// The drives' table joined with the subset's rows, parts (and priorities),
// which are read by part number: CROSS JOIN keeps this order whatever
// statistics the catalogue carries, and the subset id (and the priority list)
// come as a row of their own (KEYS), so that each lookup depends on the rows
// before it: a condition on the looked-up table alone lets SQLite build a Bloom
// filter over the whole table where statistics call it small.
TSqlText Drives(const std::string& subset, const char* more, const std::string* priority = nullptr) {
  // Begins with the alias of the derived table, so it must directly follow the text from
  // UnionText.
  TSqlText t("DV_CylinderF1556CDD CROSS JOIN (SELECT ");
  t.Number(subset);
  t << " AS SUBSETID_";
  // KEYS has a PRIORITYID_ column only when a priority is given; a statement that tests it must
  // pass one.
  if (priority) {
    t << ", ";
    t.Number(*priority);
    t << " AS PRIORITYID_";
  }
  t << ") KEYS CROSS JOIN " << more;
  return t;
}

TCylinderInputs Inputs(const TParams& P, int positions) {
  TCylinderInputs in;
  // At most 12 positions fit into p. A list that is too short ends in the error thrown by Pos.
  for (int k = 0; k < positions; ++k) in.p[k] = P.Pos(static_cast<std::size_t>(k));
  in.exactStroke = On(P.Name("wsExactStroke"));
  in.variable = On(P.Name("wsVariable"));
  in.guide = AsciiUpper(P.Name("wsGuide")) == "TRUE";
  in.subset = P.Name("FPartNoSubsetID");
  return in;
}

// BuildSqlById writes TRUE or FALSE; a list without the line counts as not crypted.
bool Crypted(const TParams& P) { return AsciiUpper(P.Name("FCrypted")) == "TRUE"; }

// The postfix clause of the part-number checks.
void PostfixClause(TSqlText& s, const std::string& postfix, int dialect) {
  // Without a postfix every variant passes. With one, a row passes if it has that postfix or none
  // at all, so a part known only by its plain number is still found.
  if (postfix.empty()) return;
  s << "and ((DV_CylinderF1556CDD.POSTFIX_ = ";
  s.Value(Variant(postfix));
  s << ") or (DV_CylinderF1556CDD.POSTFIX_" << (dialect == 1 ? " is null))" : " = ''))");
}

}  // namespace

// Compares the id with each group in turn and returns true once s is complete. For other ids s
// stays untouched and false sends BuildSqlByIdFor on to the component statements.
bool BuildCylinderSql(std::string_view id, const TParams& P, TSqlText& s, int dialect) {
  // This form has no POSTFIX_ column, so statements that select or test the postfix must call
  // UnionText themselves.
  auto union_ = [&](const TCylinderInputs& in) { return UnionText(Crypted(P), dialect, in.guide, false); };
  if (id == "SQLPrepareDZ" || id == "SQLQuickSearchOutput" || id == "SQLChangeConditionQQR" ||
      id == "SQLChangeConditionRodless" || id == "SQLChangeConditionS2" || id == "SQLChangeConditionNonRotate") {
    // These six statements share inputs, tables and condition and differ only in the columns read
    // and the sorting. All of them need positions 0 to 10.
    TCylinderInputs in = Inputs(P, 11);
    std::string head, tail;
    const char* joins = "X_PARTNOSUBSET CROSS JOIN X_PARTS ";
    if (id == "SQLPrepareDZ") {
      head = " SELECT DISTINCT DZ_ FROM ";
      tail = " ORDER BY DZ_";
    } else if (id == "SQLQuickSearchOutput") {
      head = " SELECT DISTINCT DV_CylinderF1556CDD.PARTNO_, DV_CylinderF1556CDD.TYPE_ FROM ";
      tail = " ORDER BY DV_CylinderF1556CDD.PARTNO_";
    } else if (id == "SQLChangeConditionQQR") {
      head = " SELECT DISTINCT ENDQQR_ FROM ";
      joins = "X_PARTNOSUBSET  CROSS JOIN X_PARTS ";
    } else if (id == "SQLChangeConditionRodless") {
      head = " SELECT DISTINCT RODLESS_ FROM ";
      joins = "X_PARTNOSUBSET  CROSS JOIN X_PARTS ";
    } else if (id == "SQLChangeConditionS2") {
      head = " SELECT DISTINCT SCLASSCYL_ FROM ";
    } else {
      head = " SELECT DISTINCT NONROTATION_ FROM ";
    }
    s << head << union_(in) << Drives(in.subset, joins) << CylinderCondition(in) << tail;
    return true;
  }
  if (id == "SQLDBOutput") {
    TCylinderInputs in = Inputs(P, 12);
    std::string area = P.Name("FAreaID");
    // Without an area the priority list 0 applies.
    if (area.empty()) area = "0";
    s << "Select DV_CylinderF1556CDD.FAMILY_, DV_CylinderF1556CDD.TYPE_, DV_CylinderF1556CDD.DZ_, "
         "DV_CylinderF1556CDD.PARTNO_, DV_CylinderF1556CDD.STROKE_, DV_CylinderF1556CDD.PNEUCONNECTION_, "
         "DV_CylinderF1556CDD.STROKEMIN_ , DV_CylinderF1556CDD.STROKEMAX_ , DV_CylinderF1556CDD.TABLEFROM6399EBD8_ , "
         "DV_CylinderF1556CDD.QUAROINDEX_ From "
      << union_(in) << Drives(in.subset, "X_PARTNOPRIORITY CROSS JOIN X_PARTNOSUBSET CROSS JOIN X_PARTS ", &area)
      << CylinderCondition(in);
    // This is an inner join: a drive with no row in the chosen priority list drops out of the
    // output.
    s << " AND ( DV_CylinderF1556CDD.PARTNO_= X_PARTNOPRIORITY.PARTNO_)  AND ( X_PARTNOPRIORITY.PRIORITYID_ = "
         "KEYS.PRIORITYID_ ) ";
    std::string sPartNo = P.Name("wsSPartNo"), sType = P.Name("wsSTypeCode");
    if (!sPartNo.empty()) {
      s << " AND (DV_CylinderF1556CDD.PARTNO_ Like ";
      s.Value(Variant("%" + sPartNo + "%"));
      s << ")";
    }
    if (!sType.empty()) {
      s << " AND (DV_CylinderF1556CDD.TYPE_ Like ";
      s.Value(Variant("%" + sType + "%"));
      s << ")";
    }
    static const std::pair<const char*, const char*> orders[] = {
        {"PARTNO;ASC", " X_PARTS.SORTPARTNO_ ASC"},  {"PARTNO;DESC", " X_PARTS.SORTPARTNO_ DESC"},
        {"TYPE;ASC", " FAMILY_ ASC"},                {"TYPE;DESC", " FAMILY_ DESC"},
        {"HUB;ASC", " STROKE_ ASC"},                 {"HUB;DESC", " STROKE_ DESC"},
        {"THREAD;ASC", " PNEUCONNECTION_ ASC"},      {"THREAD;DESC", " PNEUCONNECTION_ DESC"}};
    // A sort key that is not in the table leaves the order empty, just like a blank one.
    std::string key = AsciiUpper(Trim(in.p[11])), order;
    for (const auto& [k, o] : orders)
      if (key == k) order = o;
    // Puts standard drives of the exact stroke before configured ones, whose stroke is 0. The key
    // "TYPE;ASC" becomes " FAMILY_ ASC, STROKE_ DESC", and the line below that appends SORTTYPE_
    // and the priority as last criteria.
    if (in.exactStroke) order = order.empty() ? "STROKE_ DESC" : order + ", STROKE_ DESC";
    if (order.empty()) order = "DV_CylinderF1556CDD.FAMILY_, SORTTYPE_, DV_CylinderF1556CDD.DZ_ ASC ";
    s << " ORDER BY " << order << ", SORTTYPE_, X_PARTNOPRIORITY.PRIORITY_ ASC";
    return true;
  }
  if (id == "SQLPartNoIsValid") {
    const std::string N = dialect == 1 ? "N" : "";
    // Asks only whether the number exists, so neither the subset nor the representative row
    // matters: all variants of DV_DRIVESCONFIG are read. Standard drives get an empty postfix to
    // match the other half.
    s << " SELECT PARTNO_, STROKE_, STROKEMIN_, STROKEMAX_, POSTFIX_ FROM (SELECT PARTNO_, TYPE_, FAMILY_, STROKE_, "
         "STROKEMIN_, STROKEMAX_, "
      << N
      << "'' AS POSTFIX_ FROM DV_DRIVES UNION SELECT DISTINCT PARTNO_, TYPE_, FAMILY_, STROKE_, STROKEMIN_, "
         "STROKEMAX_, POSTFIX_ FROM DV_DRIVESCONFIG) DV_CylinderF1556CDD WHERE (PARTNO_ = ";
    s.Value(Variant(P.Name("wsPartNo")));
    s << ")";
    PostfixClause(s, P.Name("wsPostFix"), dialect);
    return true;
  }
  if (id == "SQLPartNoFitSyspara") {
    // Checks one part against the search limits, with the inputs taken by name. The feature
    // switches are set to EOFF and the diameter to -ALL-, so unless a guide is asked for,
    // CylinderCondition applies its EASY_ test. The exact and variable switches stay false.
    TCylinderInputs in;
    for (int k = 0; k < 4; ++k) in.p[k] = "EOFF";
    in.p[4] = "-ALL-";
    in.p[6] = P.Name("DzMin_MM");
    in.p[7] = P.Name("StrokeMin_MM");
    in.p[8] = P.Name("P_Max_bar");
    in.p[9] = P.Name("C_MinFactor");
    in.p[10] = P.Name("S2");
    in.guide = AsciiUpper(P.Name("wsGuide")) == "TRUE";
    in.subset = P.Name("FPartNoSubsetID");
    s << " SELECT DV_CylinderF1556CDD.PARTNO_, DV_CylinderF1556CDD.STROKE_, DV_CylinderF1556CDD.POSTFIX_ FROM "
      << UnionText(Crypted(P), dialect, in.guide, true, !P.Name("wsPostFix").empty())
      << Drives(in.subset, "X_PARTNOSUBSET CROSS JOIN X_PARTS ") << CylinderCondition(in);
    s << " and (DV_CylinderF1556CDD.PARTNO_ = ";
    s.Value(Variant(P.Name("wsPartNo")));
    s << ")";
    PostfixClause(s, P.Name("wsPostFix"), dialect);
    return true;
  }
  if (id == "SQLDBCategoryGetType") {
    std::string p0 = P.Pos(0);
    TSqlText c;
    // The condition goes into all three parts below, so it may name only columns that each of the
    // three tables has. A blank text adds nothing.
    if (!Trim(p0).empty()) c << ConditionFromText(p0, DriveConditionColumns()) << " AND ";
    std::string partNo = P.Name("DVCylPartNo");
    std::string subset = P.Name("FPartNoSubsetID");
    // Appends one SELECT with the shared condition, the subset test and, if given, the part
    // number.
    auto part = [&](const char* table, const char* select) {
      s << select << table << " CROSS JOIN X_PARTNOSUBSET  WHERE " << c << table
        << ".PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =";
      s.Number(subset);
      if (!Trim(partNo).empty()) {
        s << " AND " << table << ".PARTNO_=";
        s.Value(Variant(partNo));
      }
    };
    // The first part opens the derived table, the next two continue it with UNION, which merges
    // equal pairs, and the text after them closes it. The order of the calls therefore matters.
    part("DV_DRIVES", " SELECT DISTINCT ACTION_, GUIDE_ FROM ( SELECT DISTINCT ACTION_, GUIDE_ FROM ");
    part("DV_DRIVESCONFIG", " UNION SELECT DISTINCT ACTION_, GUIDE_ FROM ");
    // The rotary part supplies a constant 0 as GUIDE_, so that it has two columns like the others.
    part("DV_DRIVESROTARY", " UNION SELECT DISTINCT ACTION_, 0 AS GUIDE_ FROM ");
    s << " ) aTMPCMBCYLTBL3E2RA";
    return true;
  }
  return false;
}

}  // namespace xqel::sizing::sql
