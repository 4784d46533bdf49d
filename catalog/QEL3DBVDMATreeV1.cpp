#include "catalog/QEL3DBVDMATreeV1.h"

#include <algorithm>

#include "framework/Service.h"
#include "framework/TableCache.h"
#include "framework/Text.h"
#include "support/CatalogSession.h"
#include "support/CatalogText.h"

namespace xqel::catalog {

namespace {

struct TSelection {
  const char* name;
  const char* filter;
  // The nodes of a selection of several, as a table K of their ids: the
  // statement reads the tree from them on (CROSS JOIN keeps K first), since
  // for an OR or an IN list the planner may scan the tree instead, as the
  // statistics of the catalogue, missing or stale, suggest.
  const char* keys = nullptr;
};

// "Full" (and an unknown selection) selects every node with its texts.
const TSelection kSelections[] = {
    {"Full", "1=1 "},
    {"OneParent", "PTN.NODEID_ = (SELECT X.PARENTID_ FROM X_TREENODES X WHERE X.NODEID_=@PARAMETER@) "},
    {"OneNode", "PTN.NODEID_=@PARAMETER@ "},
    {"AllChilds", "PTN.PARENTID_=@PARAMETER@ "},
    {"OneNodeAllChilds", "PTN.NODEID_=K.NODEID_ ",
     "SELECT @PARAMETER@ AS NODEID_ UNION SELECT X.NODEID_ FROM X_TREENODES X WHERE X.PARENTID_=@PARAMETER@"},
    {"OneNodeAllChildsOrSiblings", "PTN.NODEID_=K.NODEID_ ",
     "SELECT @PARAMETER@ AS NODEID_ UNION SELECT X.NODEID_ FROM X_TREENODES X WHERE X.PARENTID_=@PARAMETER@ "
     "UNION SELECT X.NODEID_ FROM X_TREENODES X WHERE X.PARENTID_ = (SELECT Y.PARENTID_ FROM X_TREENODES Y "
     "WHERE Y.NODEID_=@PARAMETER@)"},
    {"AllNodesInList", "PTN.NODEID_=K.NODEID_ ", "SELECT DISTINCT column1 AS NODEID_ FROM @PARAMETERROWS@"},
};

const char* kOrderByNodeId = "ORDER BY PTN.NODEID_@NULLSFIRST@ ";
const char* kOrderByParentId = "ORDER BY PTN.PARENTID_@NULLSFIRST@, PTN.NODEID_@NULLSFIRST@ ";

const char* kNoDescSelect =
    "SELECT PTN.NODEID_ AS NODEID, PTN.PARENTID_ AS PARENTID, PTN.PICID_ AS PICID, PTN.PICIDSMALL_ AS PICIDSMALL, "
    "PTN.HASCHILD_ AS HASCHILD, TPC.PARTCOUNT_ AS PARTCOUNT, PTN.TREELEVEL_ AS TREELEVEL, PTN.BRANCHRANGE_ AS "
    "BRANCHRANGE, PTN.PATHTOROOT_ AS PATHTOROOT, PTN.EXTIDPATH_ AS EXTIDPATH, PS1.TXT_ AS NAME, PTN.BXH_ AS BXH, "
    "PTN.EXTID_ AS EXTID, PTN.HINTLINK_ AS HINTLINK, TPC.SEG_ AS SEG ";

// The tables are joined with CROSS JOIN, which keeps the written order: the
// nodes first, then their texts and counts by key, whatever statistics the
// catalogue carries. A node needs its title (TRZ); its description, second
// description and hint (TRS, TRM, TRH) are outer joins, so a node without them
// in a language (a maker's new one) keeps its place with empty texts.
const char* kDescJoins =
    "X_TREENODES PTN "
    "CROSS JOIN X_PRODUCTSTRINGS PS1 ON (PS1.LNGID_='@LANG@' AND PS1.THEME_ = 'TRZ' AND PS1.XYNO_ = PTN.NAMEID_)) "
    "LEFT JOIN X_PRODUCTSTRINGS PS2 ON (PS2.LNGID_='@LANG@' AND PS2.THEME_ = 'TRS' AND PS2.XYNO_ = PTN.DESCID_)) "
    "LEFT JOIN X_PRODUCTSTRINGS PS4 ON (PS4.LNGID_='@LANG@' AND PS4.THEME_ = 'TRM' AND PS4.XYNO_ = PTN.DESC2ID_)) "
    "LEFT JOIN X_PRODUCTSTRINGS PS3 ON (PS3.LNGID_='@LANG@' AND PS3.THEME_ = 'TRH' AND PS3.XYNO_ = PTN.HINTID_)) ";
const char* kLocaleJoin = "LEFT JOIN SP_TREENODEDATA SPT ON (SPT.EXTID_ = PTN.EXTID_ AND SPT.LOCALE_='@LOCALE@')) ";
const char* kPartCountJoin =
    "CROSS JOIN X_TREENODEPARTCOUNT TPC ON (TPC.NODEID_ = PTN.NODEID_ AND TPC.SUBSETID_=@SUBSETID@))";

std::string Item(const std::vector<std::string>& items, std::size_t i, const char* def) {
  std::string v = i < items.size() ? Trim(items[i]) : std::string();
  return v.empty() ? std::string(def) : v;
}

// Replaces every marker by "?" (a list by "?, ?, ...", or by KeyRows for the
// rows of a table), taking the places in order of position, and binds the
// values in that order.
struct TMarker {
  std::string text;
  std::vector<xqel::Variant> values;
  bool rows = false;
};

TStatement Bind(const std::string& text, const std::vector<TMarker>& markers) {
  TStatement st;
  std::size_t pos = 0;
  for (;;) {
    std::size_t best = std::string::npos;
    const TMarker* which = nullptr;
    for (const auto& m : markers) {
      std::size_t p = text.find(m.text, pos);
      if (p < best) {
        best = p;
        which = &m;
      }
    }
    if (!which) break;
    st.sql += text.substr(pos, best - pos);
    st.sql += which->rows ? KeyRows(which->values.size()) : Placeholders(which->values.size());
    for (const auto& v : which->values) st.params.push_back(v);
    pos = best + which->text.size();
  }
  st.sql += text.substr(pos);
  return st;
}

}  // namespace

TStatement BuildTreeStatement(const TTreeQuery& q) {
  if (q.dialect != kDialectDesktop) DialectNotSupported(q.dialect);
  std::vector<std::string> items = Split(q.subtype, ";");
  std::string selection = Item(items, 0, "Full");
  std::string descMode = Item(items, 1, "NoDesc");
  std::string order = Item(items, 2, "OrderByNodeId");

  const TSelection* chosen = &kSelections[0];
  for (const auto& s : kSelections)
    if (IEquals(selection, s.name)) chosen = &s;
  const std::string filter = chosen->filter;
  const bool nodeList = IEquals(selection, "AllNodesInList");
  const std::string nodes =
      chosen->keys ? "(" + std::string(chosen->keys) + ") K CROSS JOIN X_TREENODES PTN" : std::string("X_TREENODES PTN");
  std::string orderClause = IEquals(order, "OrderByParentId") ? kOrderByParentId : kOrderByNodeId;

  std::string text;
  if (selection == "*") {
    text = "SELECT * FROM X_TREENODES PTN " + orderClause;
  } else if (IEquals(descMode, "NoDesc")) {
    text = std::string(kNoDescSelect) + "FROM " + nodes +
           " CROSS JOIN X_TREENODEPARTCOUNT TPC CROSS JOIN @X_PRODUCTSTRINGS PS1@ WHERE " +
           "(TPC.SUBSETID_=@SUBSETID@ AND TPC.NODEID_=PTN.NODEID_) AND " + filter + "AND " +
           "PS1.LNGID_='@LANG@' AND PS1.THEME_='TRZ' AND PS1.XYNO_=PTN.NAMEID_ " + orderClause;
    text = JStringReplaceW(text, "@X_PRODUCTSTRINGS PS1@", ProductStringTableName("TRZ", q.dialect) + " PS1");
  } else if (IEquals(descMode, "Desc")) {
    bool withLocale = !q.locale.empty();
    text = std::string(kNoDescSelect) + ", " + xQELAdaptSQL("COALESCE(PS2.TXT_, '') AS DESCRIPTOR ", q.dialect) +
           ", " + "COALESCE(PS4.TXT_, '') AS DESCRIPTOR2 " + ", " + "COALESCE(PS3.TXT_, '') AS HINT " + "," +
           (withLocale ? "SPT.MEDIA_ AS MEDIA " : "'' AS MEDIA ") + "FROM " + (withLocale ? "((((((" : "(((((") +
           JStringReplaceW(kDescJoins, "X_TREENODES PTN ", nodes + " ") + (withLocale ? kLocaleJoin : "") +
           kPartCountJoin + " WHERE " + filter + orderClause;
  } else {
    throw xqel::SqlError("QEL3DBVDMATreeV1: no statement for the description mode " + descMode);
  }
  text = JStringReplaceW(text, "@NULLSFIRST@", q.dialect == kDialectOracle ? " NULLS FIRST" : "");

  std::vector<xqel::Variant> parameter;
  if (nodeList) {
    std::string list = JStringReplaceW(q.additionalInfo, ";", ",");
    list = Trim(list);
    while (!list.empty() && list.back() == ',') list = Trim(list.substr(0, list.size() - 1));
    if (list.empty()) list = "-1";
    for (const auto& item : Split(list, ",")) parameter.push_back(NodeIdValue(Trim(item)));
  } else {
    parameter.push_back(NodeIdValue(q.additionalInfo.substr(0, q.additionalInfo.find(';'))));
  }
  return Bind(text, {{"'@LANG@'", {xqel::Variant(q.language)}},
                     {"'@LOCALE@'", {xqel::Variant(q.locale)}},
                     {"@PARAMETERROWS@", parameter, true},
                     {"@PARAMETER@", parameter},
                     {"@SUBSETID@", {NodeIdValue(q.subsetId)}}});
}

}  // namespace xqel::catalog

namespace {

using namespace xqel::catalog;

class TQEL3DBVDMATreeV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBVDMATreeV1DataModule() : TxQELCustomDataModule("QEL3DBVDMATreeV1") {
    xQELAdministration.ServiceType = stDBService;
  }
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection};
};

// The request's values, read once at the start.
struct TLocalObject {
  TTreeQuery query;
};

// The rows of a statement, kept per database file, statement and values until
// the file or a table it reads changes: every tree and list page asks for the
// same nodes again, four texts each.
struct TKeptRows {
  std::vector<std::string> fields;
  std::vector<std::vector<xqel::Variant>> rows;
};

xqel::TableCache<TKeptRows>& KeptRows() {
  static xqel::TableCache<TKeptRows> cache(256, kTreeKeptBytes, kTreeKeptEntryBytes);
  return cache;
}

std::uint64_t TreeGeneration(const std::string& file) {
  return xqel::TableGeneration(file, {"X_TREENODES", "X_TREENODEPARTCOUNT", "X_PRODUCTSTRINGS", "SP_TREENODEDATA"});
}

std::string KeptRowsKey(const std::string& file, const TStatement& st) {
  std::string key = file + '\x1f' + st.sql;
  for (const auto& p : st.params) {
    key += '\x1f';
    key += p.IsNull() ? 'n' : p.IsInteger() ? 'i' : p.IsFloat() ? 'f' : 't';
    key += p.AsString();
  }
  return key;
}

// What rows hold in memory beyond their vector: the field names, each row's
// values and the texts that do not fit inside a value.
std::size_t RowsBytes(const TxQELCustomDataSet& ds) {
  std::size_t bytes = 0;
  for (const auto& f : ds.FieldNames()) bytes += sizeof f + f.size();
  for (const auto& row : ds.Rows()) {
    bytes += sizeof row + row.size() * sizeof(xqel::Variant);
    for (const auto& v : row)
      if (v.IsText() || v.IsBlob()) bytes += v.AsBytes().size();
  }
  return bytes;
}

class TQEL3DBVDMATreeV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBVDMATreeV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBVDMATreeV1DataModule>();
    TLocalObject request;
    request.query.subtype = c.XML_Read_ApplicationUnitWStr("SUBTYPE");
    request.query.additionalInfo = c.XML_Read_ApplicationUnitWStr("ADDITIONALINFO");
    request.query.language = c.Get_xQELLanguage();
    request.query.subsetId = PartNoSubsetID(*this);
    if (!xQELRuntimeModus_Offline()) request.query.locale = xqel::AsciiLower(ProfileValue(*this, "cmsLocale"));
    request.query.dialect = dm.xQELDBServiceDataConnection.GetDataSetSubType();

    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.requestObject = &request;
    call.callback = [&dm](int type, TxQELCustomDataSet* ds, void* r, bool& flag) {
      flag = true;
      if (type != 2 && type != 3) return kTypeNotHandled;
      const auto& query = static_cast<TLocalObject*>(r)->query;
      TStatement st = BuildTreeStatement(query);
      auto* ado = static_cast<TxQELADODataSet*>(ds);
      ado->SetMyConnectionString(dm.xQELDBServiceDataConnection.GetxQELConnectionString());
      ado->SetCommandText(st.sql);
      ado->Parameters = st.params;
      const std::string file = dm.xQELDBServiceDataConnection.DatabaseFile();
      const std::uint64_t generation = TreeGeneration(file);
      const std::string key = KeptRowsKey(file, st);
      TKeptRows kept;
      if (KeptRows().Find(key, generation, kept)) {
        ado->DefineFields(std::move(kept.fields));
        ado->MutableRows() = std::move(kept.rows);
        ado->SetActive(true);
        ado->First();
      } else {
        ado->Open();
        const std::size_t bytes = RowsBytes(*ado);
        if (KeptRows().EntryBytes(key, bytes) <= kTreeKeptEntryBytes)
          KeptRows().Keep(key, generation, {ado->FieldNames(), ado->Rows()}, bytes);
      }
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };
    RunDBServiceRequest(call);
  }
};

}  // namespace

xqel::catalog::TTreeKeptSize xqel::catalog::TreeKeptSize() { return {KeptRows().Size(), KeptRows().Bytes()}; }

void QEL3DBVDMATreeV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBVDMATreeV1Service>("QEL3DBVDMATreeV1", request, answer);
}
