/*
 * Builds and runs the SQL statements behind the pre-selectors of the catalogue tree. Execute
 * gathers the request into a TPreSelQuery and passes a callback to the data set that receives the
 * rows; the callback attaches the databases, moves the node to its ancestor, has the statement
 * built and opens it. BuildPreSelStatement writes plain table names and lets QualifyTables add the
 * schemas at the end. SQL text and bound values grow together in one TSql, so a value has to be
 * appended exactly where its mark stands. An exception in the callback becomes a message stored
 * under a name of the current thread.
 */
#include "catalog/features/QEL3DBPreSelV1.h"

#include <cctype>
#include <utility>
#include <vector>

#include "catalog/features/DatabasePaths.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Threads.h"
#include "support/CatalogConst.h"
#include "support/CatalogSession.h"

namespace xqel::catalog {

namespace {

// Statement text with its values bound in the order they appear.
class TSql {
 public:
  // Adds the text as it stands, so a question mark written here would have no value. Id, Text and
  // IdList add the mark and its value in one step.
  TSql& operator<<(const std::string& text) {
    st_.sql += text;
    return *this;
  }
  TSql& operator<<(const char* text) {
    st_.sql += text;
    return *this;
  }
  // A bound value: numbers for ids, texts otherwise.
  TSql& Id(const std::string& v) {
    st_.sql += "?";
    st_.params.push_back(NodeIdValue(v));
    return *this;
  }
  TSql& Text(const std::string& v) {
    st_.sql += "?";
    st_.params.push_back(xqel::Variant(v));
    return *this;
  }
  // Blank items are dropped before the marks are counted, so 12,,7 gives two marks and two values.
  TSql& IdList(const std::string& list) {
    std::vector<std::string> items;
    for (const auto& item : Split(list, ","))
      if (!Trim(item).empty()) items.push_back(Trim(item));
    st_.sql += Placeholders(items.size());
    for (const auto& i : items) st_.params.push_back(NodeIdValue(i));
    return *this;
  }
  // Moves the text and the values out, so this has to be the last call on a builder.
  TStatement Take() { return std::move(st_); }

 private:
  TStatement st_;
};

// The desktop dialect wants a chain of joins grouped: one "(" per join but the
// last after FROM, and ")" after each join but the last.
std::string JoinChain(const std::string& first, const std::vector<std::string>& joins) {
  // A first table A with the joins J1, J2 and J3 gives FROM ((A J1) J2) J3; a single join gets no
  // parentheses. Marks inside the joins are copied as text, and the caller has to bind them.
  std::string s = "FROM ";
  for (std::size_t i = 1; i < joins.size(); ++i) s += "(";
  s += first;
  for (std::size_t i = 0; i < joins.size(); ++i) {
    s += " " + joins[i];
    if (i + 1 < joins.size()) s += ")";
  }
  return s;
}

// The alias must stand for X_PRODUCTSTRINGS in the statement that uses this column. For the
// generator a row with theme VAZ and key 17 yields |X#VAZ~17|Y# instead of its text.
std::string TextColumn(const TPreSelQuery& q, const std::string& alias) {
  // The key between markers, which the generator replaces per language. The
  // theme goes with the key: one key may name texts of several themes.
  if (q.generateAllJS) return "'|X#'||" + alias + ".THEME_||'~'||" + alias + ".XYNO_||'|Y#'";
  return alias + ".TXT_";
}

// The plan stays the same whatever statistics the catalogue carries: the
// pre-selectors are read first and the rest by key in the written order
// (CROSS JOIN); a node's pre-selectors by the node's index, since a node has
// few of them (unlikely); the rows are sorted, not read in the order of an
// index (+).
void AvailablePreSelectors(const TPreSelQuery& q, TSql& s) {
  // Writes one half of the union. With the subset join it reads the pre-selectors of group 0 that
  // belong to the subset; without it, group 1 plus the group for online or offline use, whatever
  // the subset.
  auto select = [&](bool withSubset) {
    s << "SELECT +PN.PARENT_ AS NODEID, PN.SEQUENCE_ AS SEQ, PN.ID_ AS PSID, PN.GROUP_, PN.CALL_, " << TextColumn(q, "PT")
      << " AS TXT," << TextColumn(q, "PT2") << " AS NODE_TXT, TN.EXTID_ AS EXTID ";
    std::vector<std::string> joins;
    if (withSubset) joins.push_back("CROSS JOIN X_PSSUBSET PS ON (PS.PSID_ = PN.ID_ AND PS.SUBSETID_ = ?)");
    joins.push_back("CROSS JOIN X_PRODUCTSTRINGS PT ON (PT.LNGID_ = ? AND PT.THEME_ = 'VAZ' AND PT.XYNO_ = PN.XYNO_)");
    joins.push_back("CROSS JOIN X_TREENODES TN ON (PN.PARENT_=TN.NODEID_)");
    joins.push_back(
        "CROSS JOIN X_PRODUCTSTRINGS PT2 ON (PT2.LNGID_ = ? AND PT2.THEME_ = 'TRZ' AND PT2.XYNO_ = TN.NAMEID_)");
    std::string from = JoinChain("X_PSNAMES PN", joins);
    // Bind in the order of the marks.
    std::size_t pos = 0;
    // One entry for each mark in the joins, in the order of the joins: subset if present, then the
    // language for PT and again for PT2. The join to X_TREENODES has no mark. A join added with a
    // mark needs its entry here, or the loop below runs past the end of the list.
    std::vector<std::pair<bool, std::string>> values;
    if (withSubset) values.push_back({true, q.subset});
    values.push_back({false, q.language});
    values.push_back({false, q.language});
    std::size_t k = 0;
    // Copies the text between the marks and lets Id or Text write each mark anew, so that the
    // value is stored along with it.
    for (std::size_t at = from.find('?'); at != std::string::npos; at = from.find('?', pos)) {
      s << from.substr(pos, at - pos);
      if (values[k].first)
        s.Id(values[k].second);
      else
        s.Text(values[k].second);
      ++k;
      pos = at + 1;
    }
    s << from.substr(pos);
    if (withSubset) {
      s << " WHERE (PN.GROUP_ = 0)";
    } else {
      // Both WHERE clauses end in a parenthesis, which is why the AND below can follow without a
      // space.
      s << " WHERE ((PN.GROUP_ = 1)" << (q.online ? " or (PN.GROUP_ = 2)" : " or (PN.GROUP_ = 3)") << ")";
    }
    // Without a node the statement returns the pre-selectors of all nodes.
    if (!q.nodeId.empty()) {
      s << "AND unlikely(PN.PARENT_ = ";
      s.Id(q.nodeId) << ")";
    }
  };
  select(true);
  s << "\r\nUNION ALL\r\n";
  select(false);
  // Sorts the whole union, not just its second half, and so has to use the column aliases that
  // both halves share.
  s << "\r\nORDER BY NODEID, SEQ";
}

// Feature values come in two halves. Those with a text key get their text in the request's
// language; those whose key is a dash show the value itself. The two conditions on XYNO_ exclude
// each other, so no value row appears in both halves, and a row with a NULL key appears in
// neither.
void FeatureNameValues(const TPreSelQuery& q, TSql& s, const std::string& table) {
  auto select = [&](bool withText) {
    s << "SELECT PSFV.FEATURENAME_ AS FEATURENAME, PSFV.FEATUREVALUE_ AS FEATUREVALUE, "
      << (withText ? TextColumn(q, "PT") : std::string("PSFV.FEATUREVALUE_"))
      << " AS TXT, PSFV.PARTNO_ AS PARTNO, PSU.LAYOUT_ AS LAYOUT, PSU.STARTUNITID_ AS STARTUNITID, PSU.UNITIDSET_ AS "
         "UNITIDSET, PSU.TOP_ AS TOP_, FN.ISCHARACTER_ AS ISCHARACTER, FV.VALNUMMIN_ AS VALNUMMIN, FV.VALNUMMAX_ AS "
         "VALNUMMAX, FV.NUMCODE_ AS NUMCODE, FV.UNITIDMIN_ AS UNITIDMIN, FV.UNITIDMAX_ AS UNITIDMAX, PSU.SEQUENCE_ AS "
         "SEQUENCE_ ";
    // A table name cannot be bound as a parameter, so it is joined in as text. Execute checks it
    // with FeatureValueTableAllowed before the statement is built.
    std::vector<std::string> joins = {
        "INNER JOIN X_PSSUBSETFEATURENAME PSU ON (PSU.FEATURENAME_ = PSFV.FEATURENAME_)",
        "INNER JOIN X_FEATURENAMES FN ON (FN.NAME_ = PSFV.FEATURENAME_)",
        "INNER JOIN " + table +
            " FV ON ((FV.PARTNO_ = PSFV.PARTNO_) AND (FV.FEATURENAME_ = PSFV.FEATURENAME_) AND (FV.FEATUREVALUE_ = "
            "PSFV.FEATUREVALUE_))"};
    if (withText) joins.push_back("INNER JOIN X_PRODUCTSTRINGS PT ON (PT.XYNO_ = FV.XYNO_)");
    // The node join is the only one with a mark. Its value is bound while the FROM part is
    // written, ahead of the values of the WHERE clause.
    bool node = !q.nodeId.empty();
    if (node) joins.push_back("INNER JOIN X_PSNAMES PN ON ((PN.ID_ = PSFV.PSID_) AND (PN.PARENT_ = ?))");
    std::string from = JoinChain("X_PSSUBSETPARTNOVAL PSFV", joins);
    if (node) {
      std::size_t at = from.find('?');
      s << from.substr(0, at);
      s.Id(q.nodeId) << from.substr(at + 1);
    } else {
      s << from;
    }
    // Subset and pre-selector are bound twice because both the part values and the feature names
    // are limited to them; the join between the two tables compares the feature name only.
    s << " WHERE (PSFV.SUBSETID_ = ";
    s.Id(q.subset) << ") AND (PSFV.PSID_ = ";
    s.Id(q.psid) << ") AND (PSU.SUBSETID_ = ";
    s.Id(q.subset) << ") AND (PSU.PSID_ = ";
    s.Id(q.psid) << ")";
    if (withText) {
      s << " AND (FV.XYNO_ <> '-') AND (PT.LNGID_ = ";
      s.Text(q.language) << ") AND (PT.THEME_ = 'TDW')";
    } else {
      s << " AND (FV.XYNO_ = '-')";
    }
  };
  select(true);
  s << "\r\nUNION ALL\r\n";
  select(false);
  // TOP_ and SEQUENCE_ are in the column list of both halves because a sorted union can only sort
  // by its result columns.
  s << "\r\nORDER BY TOP_ DESC, SEQUENCE_, FEATURENAME, FEATUREVALUE, PARTNO";
}

// The trace form adds type and description. If X_PSPARTS does not exist, dashes fill the two
// columns, so the reader finds the same columns either way. If it exists, the inner join leaves
// out parts that are not in it.
void PartNoTreeNode(const TPreSelQuery& q, TSql& s, bool trace) {
  if (trace && q.hasPSParts) {
    s << "SELECT DISTINCT PSFV.PARTNO_ AS PARTNO, PNTN.NODEID_ AS NODEID, PR.TYPE_ AS TYPE, PR.DESCRIPTION_ AS TXT "
      << JoinChain("X_PSSUBSETPARTNOVAL PSFV", {"INNER JOIN X_PSPARTNOTREENODE PNTN ON (PSFV.PARTNO_ = PNTN.PARTNO_)",
                                                "INNER JOIN X_PSPARTS PR ON (PSFV.PARTNO_ = PR.PARTNO_)"});
  } else {
    // DISTINCT is needed because X_PSSUBSETPARTNOVAL has a row per feature value, so one part can
    // occur many times for the same pre-selector.
    s << (trace ? "SELECT DISTINCT PSFV.PARTNO_ AS PARTNO, PNTN.NODEID_ AS NODEID, '-' AS TYPE, '-' AS TXT "
                : "SELECT DISTINCT PSFV.PARTNO_ AS PARTNO, PNTN.NODEID_ AS NODEID ")
      << JoinChain("X_PSSUBSETPARTNOVAL PSFV", {"INNER JOIN X_PSPARTNOTREENODE PNTN ON (PSFV.PARTNO_ = PNTN.PARTNO_)"});
  }
  s << " WHERE (PSFV.SUBSETID_ = ";
  s.Id(q.subset) << ") AND (PSFV.PSID_ = ";
  s.Id(q.psid) << ") ORDER BY PSFV.PARTNO_";
}

// With the hint, a node without a hint text in the language is missing from the result, since the
// join is an inner one. Without it such a node is returned with an empty HINT.
void NodeInfo(const TPreSelQuery& q, TSql& s, bool withHint) {
  s << "SELECT PTN.NODEID_ AS NODEID, PTN.PICID_ AS PICID, PTN.BXH_ AS BXH, PTN.EXTID_ AS EXTID, "
    << TextColumn(q, "PS1") << " AS NAME, " << (withHint ? TextColumn(q, "PS2") : std::string("''")) << " AS HINT ";
  s << "FROM ";
  // The extra parenthesis groups the first join when a second follows, the same pattern that
  // JoinChain writes. It is closed in front of the second join below.
  if (withHint) s << "(";
  s << "X_TREENODES PTN INNER JOIN X_PRODUCTSTRINGS PS1 ON ( PS1.LNGID_ = ";
  s.Text(q.language) << " AND PS1.THEME_ = 'TRZ' AND PS1.XYNO_ = PTN.NAMEID_)";
  if (withHint) {
    s << ") INNER JOIN X_PRODUCTSTRINGS PS2 ON ( PS2.LNGID_ = ";
    s.Text(q.language) << " AND PS2.THEME_ = 'TRH' AND PS2.XYNO_ = PTN.HINTID_)";
  }
  s << " WHERE PTN.NODEID_ IN (";
  s.IdList(q.nodeIdList) << ") ORDER BY PTN.NODEID_";
}

bool IsNameChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// Every table of the statement (the name after FROM or JOIN, past any
// grouping parentheses) in the schema of its database.
std::string QualifyTables(const std::string& sql, const TPreSelQuery& q) {
  // With neither schema set, all tables are read from the connection's own database under their
  // plain names.
  if (q.psSchema.empty() && q.normalSchema.empty()) return sql;
  std::string out;
  std::size_t i = 0;
  while (i < sql.size()) {
    std::size_t keyword = std::string::npos, length = 0;
    // Takes whichever keyword comes first from the current position. The check of the character
    // before it keeps the end of a longer name from passing as a keyword.
    for (std::string_view k : {std::string_view("FROM "), std::string_view("JOIN ")}) {
      std::size_t at = sql.find(k, i);
      if (at != std::string::npos && (at < keyword) && (at == 0 || !IsNameChar(sql[at - 1]))) {
        keyword = at;
        length = k.size();
      }
    }
    if (keyword == std::string::npos) break;
    // Skips blanks and grouping parentheses: FROM (X_TREENODES becomes FROM
    // (PRESEL_NORMAL.X_TREENODES. Only names after FROM or JOIN are found, so a statement that
    // lists tables with commas would have just the first one qualified.
    std::size_t name = keyword + length;
    while (name < sql.size() && (sql[name] == ' ' || sql[name] == '(')) ++name;
    std::size_t end = name;
    while (end < sql.size() && IsNameChar(sql[end])) ++end;
    out.append(sql, i, name - i);
    const std::string table = sql.substr(name, end - name);
    // The choice is made per table, so one statement can join tables from both databases. If only
    // one schema is set, the tables of the other kind keep their plain names.
    const std::string& schema = IsPreSelectorTable(table) ? q.psSchema : q.normalSchema;
    if (!table.empty() && !schema.empty()) out += schema + ".";
    out += table;
    i = end;
  }
  out.append(sql, i, std::string::npos);
  return out;
}

}  // namespace

// X_PSNAMES and X_PSRULE1, for example, belong to the pre-selector database. The two exceptions
// share the prefix but are read from the normal database.
bool IsPreSelectorTable(std::string_view table) {
  return table.size() >= 4 && xqel::IEquals(table.substr(0, 4), "X_PS") && !xqel::IEquals(table, "X_PSPARTNOTREENODE") &&
         !xqel::IEquals(table, "X_PSPARTS");
}

// The thread id in the name keeps requests that run at the same time from overwriting each other's
// message. Whoever reads the message has to ask on the same thread.
std::string PreSelErrorName() { return "QEL3DBPreSelV1-Error" + std::to_string(xQELCurrentThreadId()); }

// Chooses the statement by the operation's name, compared with exact case. It reads nothing but
// the query, so node, schemas and hasPSParts have to be settled before the call. An unknown
// operation throws.
TStatement BuildPreSelStatement(const TPreSelQuery& q) {
  if (q.dialect != kDialectDesktop) DialectNotSupported(q.dialect);
  TSql s;
  const std::string& op = q.operation;
  if (op == "GetAvailablePreSelectorsForNode") {
    AvailablePreSelectors(q, s);
  } else if (op == "GetPSID_Text") {
    s << "SELECT " << TextColumn(q, "PT")
      << " AS TXT FROM X_PSNAMES PN INNER JOIN X_PRODUCTSTRINGS PT ON (PT.LNGID_ = ";
    s.Text(q.language) << " AND PT.THEME_ = 'VAZ' AND PT.XYNO_ = PN.XYNO_) WHERE PN.ID_ = ";
    s.Id(q.psid) << " AND PN.GROUP_ = 0";
  } else if (op == "GetFeatureNameValuesForPreSelID") {
    FeatureNameValues(q, s, q.featureValueTable);
  } else if (op == "GetFeatureTextForPreSelID") {
    // The parentheses are written by hand here: the optional node condition has to land inside the
    // ON clause of the last join, before its closing parenthesis. The values are bound in the
    // order language, node, subset, pre-selector.
    s << "SELECT PSUF.FEATURENAME_ AS FEATURENAME, " << TextColumn(q, "PT")
      << " AS FEATURETEXT FROM (X_PSSUBSETFEATURENAME PSUF INNER JOIN X_PRODUCTSTRINGS PT ON ((PT.LNGID_ = ";
    s.Text(q.language) << ") AND (PT.THEME_ = 'TDM') AND (PT.XYNO_ = PSUF.FEATURENAME_))) INNER JOIN X_PSNAMES PN ON "
                          "((PN.ID_ = PSUF.PSID_)";
    if (!q.nodeId.empty()) {
      s << " AND (PN.PARENT_ = ";
      s.Id(q.nodeId) << ")";
    }
    s << ") WHERE (PSUF.SUBSETID_ = ";
    s.Id(q.subset) << ") AND (PSUF.PSID_ = ";
    s.Id(q.psid) << ") ORDER BY PSUF.FEATURENAME_";
  } else if (op == "GetFeatureInfo") {
    // There is no DISTINCT, so a feature name that has several rows in the subset is returned once
    // for each of them.
    s << "SELECT FN.NAME_ AS FEATURENAME, FN.DECIMALPLACES_ AS DECIMALPLACES, FN.VALUEWITHSIGN_ AS VALUEWITHSIGN, "
         "FN.UNITID_ AS UNITID FROM X_FEATURENAMES FN INNER JOIN X_PSSUBSETFEATURENAME PSFN ON (PSFN.FEATURENAME_ = "
         "FN.NAME_) WHERE (PSFN.SUBSETID_ = ";
    s.Id(q.subset) << ") ORDER BY FN.NAME_";
  } else if (op == "GetFeatureUnitInfo") {
    s << "SELECT UNITID_ AS UNITID, UNITTXT_ AS UNITTXT, UNITSI_ AS UNITSI, NUMERATOR_ AS NUMERATOR, DENOMINATOR_ AS "
         "DENOMINATOR, EXPONENT_ AS EXPONENT, ADDITIONCONSTANT_ AS ADDITIONCONSTANT FROM X_FEATUREUNITS";
  } else if (op == "GetPartNoTreeNode" || op == "GetPartNoTreeNodeTrace") {
    PartNoTreeNode(q, s, op == "GetPartNoTreeNodeTrace");
  } else if (op == "GetNodeInfo" || op == "GetNodeInfo1") {
    NodeInfo(q, s, op == "GetNodeInfo");
  } else if (op == "GetNodeSegInfo") {
    s << "SELECT TPC.NODEID_ AS NODEID, TPC.SEG_ AS SEG FROM X_TREENODEPARTCOUNT TPC WHERE TPC.SUBSETID_ = ";
    s.Id(q.subset) << " AND TPC.NODEID_ IN (";
    s.IdList(q.nodeIdList) << ") AND TPC.SEG_ IN ('S', 'T') ORDER BY TPC.NODEID_";
  } else if (op == "GetKnowledge1") {
    // Only rules marked with X are read, and SEQUENCE_ sets their order. GetKnowledge2 also
    // returns the node and sorts by it first.
    s << "SELECT IFCLAUSE_ AS IFCLAUSE, THENCLAUSE_ AS THENCLAUSE FROM X_PSRULE1 WHERE (PSID_ = ";
    s.Id(q.psid) << ") AND (ENABLED_ = 'X') ORDER BY SEQUENCE_";
  } else if (op == "GetKnowledge2") {
    s << "SELECT NODEID_ AS NODEID, IFCLAUSE_ AS IFCLAUSE, THENCLAUSE_ AS THENCLAUSE FROM X_PSRULE2 WHERE (PSID_ = ";
    s.Id(q.psid) << ") AND (ENABLED_ = 'X') ORDER BY NODEID_,SEQUENCE_";
  } else if (op == "GenerateAllJS_AllLanguages") {
    s << "SELECT DISTINCT LNGID_ FROM X_PRODUCTSTRINGS";
  } else if (op == "GenerateAllJS_AllSubsetIDs") {
    s << "SELECT DISTINCT SUBSETID_ FROM X_PSSUBSETFEATURENAME";
  } else if (op == "GenerateAllJS_AllPSIDs") {
    s << "SELECT DISTINCT ID_ FROM X_PSNAMES WHERE GROUP_ = 0";
  } else if (op == "GetX_PRODUCTSTRINGS") {
    // For the generator the key has the form theme~key, the same as TextColumn puts between its
    // markers, so a marker can be matched to its text.
    s << (q.generateAllJS ? "SELECT THEME_||'~'||XYNO_ AS XYNO, TXT_ AS TXT FROM X_PRODUCTSTRINGS WHERE LNGID_ = "
                          : "SELECT XYNO_ AS XYNO, TXT_ AS TXT FROM X_PRODUCTSTRINGS WHERE LNGID_ = ");
    s.Text(q.language);
  } else {
    throw xqel::SqlError("QEL3DBPreSelV1: unknown WantedOperation \"" + op + "\"");
  }
  TStatement st = s.Take();
  // Qualifying comes last, when the text is complete. It changes only table names, so the marks
  // and the order of the values stay as they were. Bound values are not in the text and cannot be
  // taken for a table.
  st.sql = QualifyTables(st.sql, q);
  return st;
}

}  // namespace xqel::catalog

namespace {

using namespace xqel::catalog;
using xqel::Trim;

class TQEL3DBPreSelV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBPreSelV1DataModule() : TxQELCustomDataModule("QEL3DBPreSelV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stDBService;
    xQELAdministration.TracexQELSQL = txsSQL_Time_Records;
  }
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection, "P_PreSel1"};
  TxQELDataSetDirect DS_X_TREENODES{&xQELDBServiceDataConnection, "X_TREENODES"};
};

// Travels to the callback as an untyped pointer. The paths stay outside the query because the
// callback first has to turn them into attached databases and schema names.
struct TLocalObject {
  TPreSelQuery query;
  std::string pathPS, pathNormal;
};

// The feature-value table a request may name: the catalog's own, or one the
// settings list under FeatureValueTables.
bool FeatureValueTableAllowed(const TxQELFile& settings, const std::string& name) {
  if (xqel::IEquals(name, "X_FEATUREVALUES")) return true;
  for (const auto& t : settings.ReadIn("FeatureValueTables/Table"))
    if (xqel::IEquals(xqel::Trim(t), name)) return true;
  return false;
}

class TQEL3DBPreSelV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBPreSelV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBPreSelV1DataModule>();
    TLocalObject request;
    TPreSelQuery& q = request.query;
    q.operation = c.XML_Read_ApplicationUnitWStr("WantedOperation");
    q.generateAllJS = c.XML_Read_ApplicationUnitBoolean("GenerateAllJS", false);
    request.pathPS = c.XML_Read_ApplicationUnitWStr("PathToQEL3RUN_2K_PS");
    request.pathNormal = c.XML_Read_ApplicationUnitWStr("PathToQEL3RUN_2K_Normal");
    q.nodeId = c.XML_Read_ApplicationUnitWStr("NodeId");
    q.language = c.XML_Read_ApplicationUnitWStr("PreSelLanguage");
    q.subset = c.XML_Read_ApplicationUnitWStr("PreSelSubsetID");
    q.psid = c.XML_Read_ApplicationUnitWStr("PreSelPSID");
    q.nodeIdList = c.XML_Read_ApplicationUnitWStr("NodeIdList");
    // Only this operation takes the table name from the request; the others keep the value that
    // TPreSelQuery starts with.
    if (q.operation == "GetFeatureNameValuesForPreSelID")
      q.featureValueTable = c.XML_Read_ApplicationUnitWStr("NameOfX_FEATUREVALUES", "X_FEATUREVALUES");
    // Language and subset fall back to those of the session when the request leaves them empty.
    if (q.language.empty()) q.language = c.Get_xQELLanguage();
    if (q.subset.empty()) q.subset = PartNoSubsetID(*this);
    q.online = !xQELRuntimeModus_Offline();
    q.dialect = dm.xQELDBServiceDataConnection.GetDataSetSubType();

    // Does the actual work, and its order matters: attach the databases, check the table name,
    // resolve the node, look for X_PSPARTS, then build and open the statement. Types other than 2
    // and 3 are turned down before anything is touched.
    TxQELFillCallback callback = [&dm](int type, TxQELCustomDataSet* ds, void* r, bool& flag) {
      flag = true;
      if (type != 2 && type != 3) return kTypeNotHandled;
      auto& req = *static_cast<TLocalObject*>(r);
      // Clears the message of an earlier request on this thread, so that a stored text belongs to
      // this run.
      xQELGlobalVariablesServices_Set(PreSelErrorName(), "");
      try {
        // The pre-selector tables may come from a database of their own; it
        // and the normal database are attached read-only to the service's
        // connection, each only when it is one the settings allow.
        const std::string own = dm.xQELDBServiceDataConnection.DatabaseFile();
        const auto allowed = dm.xQELFile.ReadIn("PreSelDatabases/File");
        const std::string psFile = AllowedDatabaseFile(req.pathPS, own, allowed, "PathToQEL3RUN_2K_PS");
        const std::string normalFile = AllowedDatabaseFile(req.pathNormal, own, allowed, "PathToQEL3RUN_2K_Normal");
        // Empty schema names mean the service's own database. Each is set only after its file has
        // been attached, because ResolveNode and QualifyTables put the name straight into their
        // SQL.
        req.query.psSchema = req.query.normalSchema = "";
        if (!psFile.empty()) {
          xqel::AttachReadOnly(dm.xQELDBServiceDataConnection, "PRESEL_PS", psFile);
          req.query.psSchema = "PRESEL_PS";
        }
        if (!normalFile.empty()) {
          xqel::AttachReadOnly(dm.xQELDBServiceDataConnection, "PRESEL_NORMAL", normalFile);
          req.query.normalSchema = "PRESEL_NORMAL";
        }
        // The name becomes part of the SQL text, so anything outside the settings' list is refused
        // before a statement is built.
        if (!FeatureValueTableAllowed(dm.xQELFile, req.query.featureValueTable))
          throw ExQELError(400, "NameOfX_FEATUREVALUES names a table that is not allowed: \"" +
                                    req.query.featureValueTable + "\"");
        // Overwrites the node in the query, so the statement below works with the ancestor and not
        // with the node that was asked for.
        ResolveNode(dm, req.query);
        if (req.query.operation == "GetPartNoTreeNodeTrace") {
          // Looks in the schema of the normal database because IsPreSelectorTable assigns
          // X_PSPARTS to it, which is where the finished statement will read it. A view of that
          // name counts as well.
          const std::string master =
              req.query.normalSchema.empty() ? "sqlite_master" : req.query.normalSchema + ".sqlite_master";
          req.query.hasPSParts = !xqel::QueryValue(dm.xQELDBServiceDataConnection,
                                                   "SELECT name FROM " + master +
                                                       " WHERE type IN ('table','view') AND name = 'X_PSPARTS' COLLATE "
                                                       "NOCASE")
                                      .IsNull();
        }
        TStatement st = BuildPreSelStatement(req.query);
        auto* ado = static_cast<TxQELADODataSet*>(ds);
        ado->SetMyConnectionString(dm.xQELDBServiceDataConnection.GetxQELConnectionString());
        ado->SetCommandText(st.sql);
        ado->Parameters = st.params;
        ado->Open();
      } catch (const std::exception& e) {
        // The exception ends here: the caller gets 1 as the result and finds the text under the
        // thread's error name.
        xQELGlobalVariablesServices_Set(PreSelErrorName(), e.what());
        return 1;
      }
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };

    std::string dbRequest = c.XML_Read_ApplicationUnitWStr("DBServiceRequest");
    // The same callback serves both ways out, rows written into the answer or a data set handed
    // over by the caller.
    if (dbRequest == _GetDataAsXML) {
      dm.xQELDataSetDirect.SaveToXML(c, QEL3Const_FieldNameTable(), callback, &request,
                                     c.XML_Read_ApplicationUnitWStr("XMLDesiredFormat"), 0);
      return;
    }
    if (TxQELDataSet* target = JStrToPointer(dbRequest))
      target->CalledByDBService(c, &dm.xQELDBServiceDataConnection, dm.xQELDBServiceDataConnection.GetDataSetType(),
                                callback, &request);
  }

 private:
  // Pre-selectors hang on the level-2 ancestor of the node the user stands on.
  static void ResolveNode(TQEL3DBPreSelV1DataModule& dm, TPreSelQuery& q) {
    // An empty node stays empty, which means all nodes. A node that is not in the table keeps its
    // id, and so does one on level 0 or 1 or with an unreadable level, which counts as 0. From
    // level 2 on, the second item of PATHTOROOT_ takes its place.
    if (q.nodeId.empty()) return;
    const std::string table = q.normalSchema.empty() ? "X_TREENODES" : q.normalSchema + ".X_TREENODES";
    TxQELCustomDataSet& rows = dm.DS_X_TREENODES.Open(
        "SELECT TREELEVEL_,PATHTOROOT_ FROM " + table + " WHERE NODEID_ = ?", {NodeIdValue(q.nodeId)});
    rows.First();
    if (rows.Eof()) return;
    long long level = xqel::StrToIntDef(xqel::Trim(rows.FieldByName("TREELEVEL_").AsString()), 0);
    if (level > 1) q.nodeId = xqel::Trim(JGetNthItemW(rows.FieldByName("PATHTOROOT_").AsString(), 2));
  }
};

}  // namespace

void QEL3DBPreSelV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBPreSelV1Service>("QEL3DBPreSelV1", request, answer);
}
