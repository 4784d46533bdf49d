/*
 * Answers property searches on a catalogue node: its properties, its part numbers or their count,
 * optionally narrowed by chosen feature values. Execute reads the request fields and passes Fill
 * as the callback that loads the data set. Fill lets PropertySearchStatement build the SQL, which
 * in turn takes its filter from PropertyFilterClause, and opens a second form of the statement
 * when the first finds no parts. SQL text and bound values travel together in a TStatement, and
 * the values must stand in the order of their question marks.
 */
#include "search/front/QEL3DBPropertySearchV1.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogText.h"

namespace xqel::search {

using xqel::catalog::TStatement;

namespace {

// A feature value starting with this mark is skipped by PropertyFilterClause, so that feature does
// not narrow the search.
constexpr const char* kErrorMark = "!!Error!!";

// Table n of the mode: tables 3 to 6 have an "H" twin for the unrestricted mode.
std::string T(int n, bool restricted) {
  std::string name = "P_PROPERTYSEARCH" + std::to_string(n);
  // For example, table 3 becomes P_PROPERTYSEARCH3H when unrestricted, while tables 1 and 2 serve
  // both modes.
  if (!restricted && n >= 3 && n <= 6) name += "H";
  return name;
}

// Text and values are appended in one step, which keeps each question mark matched to its value.
void Append(TStatement& to, const TStatement& from) {
  to.sql += from.sql;
  to.params.insert(to.params.end(), from.params.begin(), from.params.end());
}

// A bound number; a bound that is no number cannot be searched for.
xqel::Variant Number(const std::string& text) {
  double v = 0;
  if (!xQELTryStrToExtendedS(Trim(text), v))
    throw ExQELError(xqel::kErrInternal, "QEL3DBPropertySearchV1: \"" + text + "\" is no number");
  return xqel::Variant(v);
}

// The range test of a group with numeric code c for the comparison k; false
// when the pair adds nothing.
bool RangeTest(int c, int k, const std::string& a, const std::string& b, TStatement& s) {
  // Column and operator come from literals in this function; the request's value is bound as a
  // number.
  auto add = [&](const char* column, const char* op, const std::string& value) {
    s.sql += std::string(" AND ") + column + " " + op + " ?";
    s.params.push_back(Number(value));
  };
  const char* kMin = "VALNUMMIN_";
  const char* kMax = "VALNUMMAX_";
  switch (c) {
    case 1:
      // A single number sits in VALNUMMIN_. The cases show the comparison codes: 1 equal to a, 3
      // from a to b, 6 below b, 7 up to b, 8 above a, 9 from a upwards. Codes 6 and 7 read b, not
      // a, so the limit must be in the third part of the value, as in 7#0#20.
      switch (k) {
        case 1: add(kMin, "=", a); return true;
        case 3: add(kMin, "<=", b); add(kMin, ">=", a); return true;
        case 6: add(kMin, "<", b); return true;
        case 7: add(kMin, "<=", b); return true;
        case 8: add(kMin, ">", a); return true;
        case 9: add(kMin, ">=", a); return true;
      }
      break;
    case 2:
    case 3:
    case 4:
    case 5: {
      // Ranges: the lower bound is open for 4 and 5, the upper closed for 3 and 5.
      const char* lowOp = c == 4 || c == 5 ? "<" : "<=";
      const char* highOp = c == 3 || c == 5 ? ">=" : ">";
      // The tests ask whether the stored range and the wanted one overlap. For a stored range 10
      // to 20 and the wanted range 20 to 30, code 3 matches because 20 >= 20 holds, while code 2
      // fails on 20 > 20.
      switch (k) {
        case 1: add(kMin, lowOp, a); add(kMax, highOp, a); return true;
        case 3: add(kMin, lowOp, b); add(kMax, highOp, a); return true;
        case 6: add(kMin, "<", b); return true;
        case 7: add(kMin, c == 4 || c == 5 ? "<" : "<=", b); return true;
        case 8: add(kMax, ">", a); return true;
        case 9: add(kMax, highOp, a); return true;
      }
      break;
    }
    case 6:
    case 7: {
      // These codes have no lower bound to test, so only VALNUMMAX_ is compared, and b plays no
      // part even for a wanted range.
      const char* highOp = c == 7 ? ">=" : ">";
      switch (k) {
        case 1:
        case 3:
        case 9: add(kMax, highOp, a); return true;
        case 8: add(kMax, ">", a); return true;
        case 6:
        // True without adding a test: a range open downwards always reaches below b, so the group
        // stays and matches on its code and unit alone.
        case 7: return true;
      }
      break;
    }
    case 8:
    case 9: {
      // The mirror case, open upwards: only VALNUMMIN_ is compared, and the comparisons 8 and 9
      // hold without a test.
      const char* lowOp = c == 9 ? "<=" : "<";
      switch (k) {
        case 1: add(kMin, lowOp, a); return true;
        case 3: add(kMin, lowOp, b); return true;
        case 6: add(kMin, "<", b); return true;
        case 7: add(kMin, lowOp, b); return true;
        case 8:
        case 9: return true;
      }
      break;
    }
  }
  // InnerCondition checks both codes before calling, so this is reached only if a code is accepted
  // there without a case here.
  return false;
}

// Must list the same codes as the cases in RangeTest.
bool IsComparison(int k) { return k == 1 || k == 3 || k == 6 || k == 7 || k == 8 || k == 9; }

// The inner condition of one chosen feature value, and whether the link is IN.
TStatement InnerCondition(const std::string& name, const std::string& value, const std::string& entry, bool& in) {
  TStatement s;
  // Without a properties entry the value is compared as text: one starting with TDW against XYNO_,
  // another against FEATUREVALUE_.
  if (entry.empty()) {
    in = false;
    s.sql = "FEATURENAME_ = ? AND " + std::string(IStartsWith(value, "TDW") ? "XYNO_" : "FEATUREVALUE_") + " = ?";
    s.params = {xqel::Variant(name), xqel::Variant(value)};
    return s;
  }
  in = true;
  // The value reads comparison#a#b: 3#10#20 asks for 10 to 20. A missing a or b becomes empty text
  // and matters only if the comparison uses it.
  auto parts = Split(value, "#");
  auto k = StrToInt(Trim(parts[0]));
  if (!k) throw ExQELError(xqel::kErrInternal, "QEL3DBPropertySearchV1: \"" + parts[0] + "\" is no comparison code");
  std::string a = parts.size() > 1 ? parts[1] : std::string();
  std::string b = parts.size() > 2 ? parts[2] : std::string();
  auto items = Split(entry, "=");
  std::vector<TStatement> groups;
  // The entry is a flat list of six items per group, of which the second is the numeric code and
  // the third the unit. An incomplete group at the end is ignored: 13 items give two groups.
  for (std::size_t g = 0; g + 6 <= items.size(); g += 6) {
    int c = static_cast<int>(StrToIntDef(Trim(items[g + 1]), 1));
    // An unsupported comparison drops every group, which leads to the 0 = 1 condition below.
    if (c < 1 || c > 9 || !IsComparison(static_cast<int>(*k))) continue;
    TStatement group;
    group.sql = "NUMCODE_ = ? AND UNITID_ = ?";
    group.params = {xqel::Variant(c), xqel::Variant(items[g + 2])};
    if (!RangeTest(c, static_cast<int>(*k), a, b, group)) continue;
    groups.push_back(std::move(group));
  }
  s.sql = "(FEATURENAME_ = ? AND ISCHARACTER_ = ' ' AND\n";
  s.params.emplace_back(name);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i) s.sql += " OR\n";
    bool wrap = groups.size() >= 2;
    if (wrap) s.sql += "(";
    Append(s, groups[i]);
    if (wrap) s.sql += ")";
  }
  // A feature whose groups all fall away matches none of its properties.
  if (groups.empty()) s.sql += "0 = 1";
  s.sql += ")";
  return s;
}

}  // namespace

// The comparison is exact: any other non-empty text, even with different case, selects the
// unrestricted tables.
bool TPropertySearchRequest::Restricted() const { return SubSubType.empty() || SubSubType == "Restricted"; }

// Returns what follows the first equals sign of the first matching entry; later equals signs stay
// in it for InnerCondition to split. Empty means no entry, which selects the text comparison.
std::string FeatureEntry(const std::string& propertiesList, const std::string& name) {
  for (const auto& e : Split(propertiesList, ";")) {
    std::size_t eq = e.find('=');
    // Feature names compare as the catalogue declares FEATURENAME_ (COLLATE NOCASE).
    if (eq != std::string::npos && xqel::IEquals(std::string_view(e).substr(0, eq), name)) return e.substr(eq + 1);
  }
  return {};
}

// Builds one sub-select per usable feature and requires a part to satisfy all of them. An empty
// statement means no filter, which callers test through its SQL text. With five or more features
// this already queries the database through run.
TStatement PropertyFilterClause(const TPropertySearchRequest& r, const TSubSelectRunner& run) {
  bool restricted = r.Restricted();
  std::vector<std::string> names, values;
  if (!r.FeatureNameList.empty()) {
    names = Split(r.FeatureNameList, ";");
    values = Split(r.FeatureValueList, ";");
  }
  std::vector<TStatement> subs;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Names and values pair up by position; a name without a value adds no condition.
    if (i >= values.size() || values[i].rfind(kErrorMark, 0) == 0) continue;
    bool in = false;
    TStatement inner = InnerCondition(names[i], values[i], FeatureEntry(r.FeaturePropertiesList, names[i]), in);
    TStatement sub;
    // With = the part's property is compared to a single PROPID_, so the text form relies on name
    // and value identifying one property; the numeric form accepts several.
    sub.sql = "SELECT PARTNO_ FROM " + T(3, restricted) + " WHERE NODEID_ = ? AND PROPID_ " + (in ? "IN" : "=") +
              " (SELECT PROPID_ FROM " + T(2, restricted) + " WHERE ";
    // The node's question mark comes before those of the inner condition, so its value is bound
    // first.
    sub.params.push_back(xqel::catalog::NodeIdValue(r.NodeId));
    Append(sub, inner);
    sub.sql += ")";
    subs.push_back(std::move(sub));
  }
  TStatement f;
  if (subs.empty()) return f;
  if (subs.size() <= 4) {
    for (const auto& s : subs) {
      f.sql += "\nAND PARTNO_ IN (";
      Append(f, s);
      f.sql += ")";
    }
    return f;
  }
  // Five or more: each sub-select alone, the part numbers intersected here.
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    std::vector<std::string> rows = run(subs[i]);
    // set_intersection needs sorted input, and removing duplicates keeps each part number once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // The first list seeds the result; intersecting it with the still empty kept would lose
    // everything. Then {A,B,C} and {B,C,D} leave {B,C}.
    if (i == 0) {
      kept = std::move(rows);
    } else {
      std::vector<std::string> both;
      std::set_intersection(kept.begin(), kept.end(), rows.begin(), rows.end(), std::back_inserter(both));
      kept = std::move(both);
    }
  }
  // An empty clause would mean no filter and bring back all parts of the node, so a condition is
  // written even when nothing is left.
  if (kept.empty()) {
    f.sql = " AND PARTNO_ = '-1'";
    return f;
  }
  f.sql = " AND PARTNO_ IN (" + xqel::catalog::Placeholders(kept.size()) + ")";
  xqel::catalog::AppendParams(f.params, kept);
  return f;
}

// The rows of one node: a node holds few of a table's rows, which the
// planner is told (unlikely) so that it reads them by the node's index even
// where the statistics, from a small table, say otherwise. The tables after
// them are joined in the written order (CROSS JOIN).
constexpr const char* kOfNode = "unlikely(NODEID_ = ?)";

// Attempt 1 reads the condensed tables and any other attempt reads table 1, but only for
// unfiltered part numbers and counts; otherwise attempt makes no difference. An unknown SubType
// yields empty SQL.
TStatement PropertySearchStatement(const TPropertySearchRequest& r, int attempt, const TSubSelectRunner& run) {
  const int dialect = xqel::catalog::kDialectDesktop;
  bool restricted = r.Restricted();
  TStatement f = PropertyFilterClause(r, run);
  bool filtered = !f.sql.empty();
  xqel::Variant node = xqel::catalog::NodeIdValue(r.NodeId);
  std::string texts = ProductStringTableName("", dialect);
  TStatement s;
  if (r.SubType == "GetProps") {
    s.sql = "SELECT " + (restricted ? xqel::catalog::xQELAdaptSQL("P3.POSITION_ AS POSITION, ", dialect) : "") +
            "P2.FEATURENAME_ AS FEATURENAME, P2.XYNO_ AS XYNO, P2.FEATUREVALUE_ AS FEATUREVALUE, "
            "PS1.TXT_ AS FEATURENAMETXT, PS2.TXT_ AS FEATUREVALUETXT, P2.DECIMALPLACES_ AS DECIMALPLACES, "
            "P2.ISCHARACTER_ AS ISCHARACTER, P2.NUMCODE_ AS NUMCODE, P2.UNITID_ AS UNITID, "
            "P2.UNITIDSHOW_ AS UNITIDSHOW, P2.VALNUMMIN_ AS VALMIN, P2.VALNUMMAX_ AS VALMAX\nFROM ";
    // Table 3 holds a part number beside each property, so a property shared by several parts
    // would repeat without DISTINCT.
    s.sql += std::string("(SELECT ") + (filtered ? "DISTINCT " : "") + "PROPID_" + (restricted ? ", POSITION_" : "") +
             " FROM " + (filtered ? T(3, restricted) : T(4, restricted)) + " WHERE " + kOfNode;
    s.params.push_back(node);
    Append(s, f);
    // These joins drop a property that lacks either text in the requested language. The two
    // language values are bound last, after the node and the filter.
    s.sql += ") P3\nCROSS JOIN " + T(2, restricted) + " P2 ON (P2.PROPID_ = P3.PROPID_)\nCROSS JOIN " + texts +
             " PS2 ON (PS2.XYNO_=P2.XYNO_ AND PS2.THEME_='TDW' AND PS2.LNGID_=?)\nCROSS JOIN " + texts +
             " PS1 ON (PS1.XYNO_=P2.FEATURENAME_ AND PS1.THEME_='TDM' AND PS1.LNGID_=?)\nORDER BY " +
             (restricted ? "POSITION_" : "FEATURENAME_");
    s.params.emplace_back(r.Language);
    s.params.emplace_back(r.Language);
    return s;
  }
  if (r.SubType == "GetPartNos") {
    if (filtered) {
      s.sql = "SELECT DISTINCT PARTNO_ AS PARTNO FROM " + T(3, restricted) + " WHERE " + kOfNode + " ";
      s.params.push_back(node);
      Append(s, f);
    } else if (attempt == 1) {
      // Table 4 names sets of parts by PARTNOS_ and table 5 lists their members; DISTINCT is
      // needed because a part may belong to several sets.
      s.sql = "SELECT DISTINCT P5.PARTNO_ AS PARTNO FROM " + T(4, restricted) + " P4 CROSS JOIN " + T(5, restricted) +
              " P5 WHERE unlikely(P4.NODEID_ = ?) AND P4.PARTNOS_ = P5.PARTNOS_ ";
      s.params.push_back(node);
    } else {
      s.sql = "SELECT PARTNO_ AS PARTNO FROM " + T(1, restricted) + " WHERE NODEID_ = ? ";
      s.params.push_back(node);
    }
    // A negative maximum means no limit, while 0 becomes LIMIT 0 and returns no rows.
    if (r.MaxPartNos >= 0) {
      s.sql += "\nLIMIT ?";
      s.params.emplace_back(r.MaxPartNos);
    }
    return s;
  }
  if (r.SubType == "GetPartNosCount") {
    if (filtered) {
      s.sql = "SELECT COUNT(*) FROM (SELECT DISTINCT PARTNO_ FROM " + T(3, restricted) + " WHERE " + kOfNode + " ";
      s.params.push_back(node);
      Append(s, f);
      s.sql += ") ";
    } else if (attempt == 1) {
      // Reads a stored count instead of counting; Fill falls back to counting table 1 when it is
      // absent or zero.
      s.sql = "SELECT COUNT_ FROM " + T(6, restricted) + " WHERE NODEID_ = ? ";
      s.params.push_back(node);
    } else {
      s.sql = "SELECT COUNT(PARTNO_) FROM P_PROPERTYSEARCH1 WHERE NODEID_ = ? ";
      s.params.push_back(node);
    }
    return s;
  }
  return s;
}

}  // namespace xqel::search

namespace {

using namespace xqel::search;

class TQEL3DBPropertySearchV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBPropertySearchV1DataModule() : TxQELCustomDataModule("QEL3DBPropertySearchV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stDBService;
    xQELAdministration.TracexQELSQL = txsSQL;
  }
  // Declared before the data set, which takes its address on construction.
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection, "P_PROPERTYSEARCH1"};
};

class TQEL3DBPropertySearchV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBPropertySearchV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBPropertySearchV1DataModule>();
    std::string command = c.XML_Read_ApplicationUnitWStr("DBServiceRequest");
    if (command == "_IsDataAvailable") {
      bool available = true;
      // Only offline is the database checked; otherwise the data is reported as available. The
      // error_code overload makes a failing file check count as false instead of throwing.
      if (xQELRuntimeModus_Offline()) {
        std::error_code ec;
        available = std::filesystem::is_regular_file(dm.xQELDBServiceDataConnection.DatabaseFile(), ec) ||
                    dm.xQELDBServiceDataConnection.GetDataSetType() == 3;
      }
      c.XML_Write_ApplicationUnitWStr("PropertySearchDataAvailable", available ? "-1" : "0");
      return;
    }
    TPropertySearchRequest r;
    r.NodeId = c.XML_Read_ApplicationUnitWStr("NodeId", "0");
    r.FeatureNameList = c.XML_Read_ApplicationUnitWStr("FeatureNameList");
    r.FeaturePropertiesList = c.XML_Read_ApplicationUnitWStr("FeaturePropertiesList");
    r.FeatureValueList = c.XML_Read_ApplicationUnitWStr("FeatureValueList");
    r.SubType = c.XML_Read_ApplicationUnitWStr("SubType", "GetProps");
    r.SubSubType = c.XML_Read_ApplicationUnitWStr("SubSubType", "Restricted");
    r.MaxPartNos = xqel::StrToIntDef(c.XML_Read_ApplicationUnitWStr("MaxPartNos", "-1"), -1);
    r.Language = c.Get_xQELLanguage();

    // The call holds pointers to locals of this method, so it must not be used after Execute
    // returns.
    xqel::catalog::TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.requestObject = &r;
    call.callback = [this](int type, TxQELCustomDataSet* ds, void* req, bool&) {
      // The cast relies on requestObject being the TPropertySearchRequest set above.
      return Fill(type, ds, *static_cast<TPropertySearchRequest*>(req));
    };
    xqel::catalog::RunDBServiceRequest(call);
  }

 private:
  int Fill(int type, TxQELCustomDataSet* ds, const TPropertySearchRequest& r) {
    auto& dm = DataModuleAs<TQEL3DBPropertySearchV1DataModule>();
    if (type != 2 && type != 3) {
      // Other kinds get the plain table, without a statement.
      xqel::Query(dm.xQELDBServiceDataConnection, "SELECT * FROM P_PROPERTYSEARCH1 WHERE 0 = 1", {}, *ds);
      return _DBServiceRequest_Ok(GetApplicationConnection());
    }
    // The cast is unchecked: types 2 and 3 must come with a TxQELADODataSet.
    auto* ado = static_cast<TxQELADODataSet*>(ds);
    ado->SetConnection(&dm.xQELDBServiceDataConnection);
    // Runs one sub-select into its own data set, leaving ds untouched, and returns the first
    // column as text.
    TSubSelectRunner run = [&dm](const xqel::catalog::TStatement& s) {
      TxQELCustomDataSet rows;
      xqel::Query(dm.xQELDBServiceDataConnection, s.sql, s.params, rows);
      std::vector<std::string> out;
      for (rows.First(); !rows.Eof(); rows.Next()) out.push_back(rows.Field(0).AsString());
      return out;
    };
    auto open = [&](int attempt) {
      xqel::catalog::TStatement s = PropertySearchStatement(r, attempt, run);
      if (s.sql.empty())
        throw ExQELError(xqel::kErrInternal, "QEL3DBPropertySearchV1: unknown SubType \"" + r.SubType + "\"");
      ado->SetCommandText(s.sql);
      ado->Parameters = s.params;
      ado->Open();
      ado->SetActive(true);
    };
    open(1);
    // Only part numbers and counts are retried; an empty property list stands. IsEmpty is tested
    // before the first row is read, since there may be none.
    bool again = (r.SubType == "GetPartNos" && ado->IsEmpty()) ||
                 (r.SubType == "GetPartNosCount" && (ado->IsEmpty() || ado->Rows()[0][0].AsInteger(0) == 0));
    if (again) {
      ado->Close();
      open(2);
    }
    return _DBServiceRequest_Ok(GetApplicationConnection());
  }
};

}  // namespace

void QEL3DBPropertySearchV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBPropertySearchV1Service>("QEL3DBPropertySearchV1", request, answer);
}
