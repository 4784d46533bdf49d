/*
 * Answers two kinds of request about parts: a single text or value named by PartTheme, or a part
 * list with sorting and paging. ReadRequest fills one TLocalObject, and a theme that is not empty
 * sends Execute to ThemeAnswer, which writes the result without opening a list. Otherwise
 * FillPartList runs as callback of the database service and takes its parts from a tree node or
 * from a list of numbers. Statements are built as text plus values, and the values must be added
 * in the order of their question marks. With a range, the matching rows are found first and the
 * page is cut from them; the caller's number list, if used, is replaced by that page.
 */
#include "catalog/QEL3DBPartStringsV1.h"

#include "catalog/DBService.h"
#include "catalog/PartList.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/CatalogText.h"
#include "support/TextHelpers.h"

namespace {

using namespace xqel::catalog;

constexpr const char* kCRLF = "\r\n";

// The data sets share one connection. Part list statements and theme answers for several numbers
// go through xQELDataSetDirectForADO, while the answers for a single part use the data set named
// after a table.
class TQEL3DBPartStringsV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBPartStringsV1DataModule() : TxQELCustomDataModule("QEL3DBPartStringsV1") {
    xQELAdministration.ServiceType = stDBService;
  }
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection};
  TxQELDataSetDirect xQELDataSetDirectForADO{&xQELDBServiceDataConnection, "PartNos"};
  TxQELDataSetDirect DS_X_PARTS{&xQELDBServiceDataConnection, "X_PARTS"};
  TxQELDataSetDirect DS_X_PRODUCTSTRINGS{&xQELDBServiceDataConnection, "X_PRODUCTSTRINGS"};
  TxQELDataSetDirect DS_X_PARTNOTREENODE{&xQELDBServiceDataConnection, "X_PARTNOTREENODE"};
  TxQELDataSetDirect DS_X_PARTNOXYNO{&xQELDBServiceDataConnection, "X_PARTNOXYNO"};
  TxQELDataSetDirect DS_X_PARTNOSUBSET{&xQELDBServiceDataConnection, "X_PARTNOSUBSET"};
};

// Sort fields a request may name, and the column each orders by.
struct TSortColumn {
  const char* field;
  const char* column;
};
// Order takes its column names from this table, so request text does not reach its ORDER BY
// clause. Field names are kept in upper case because the comparisons elsewhere are exact.
// PRIORITY_ has no table prefix and is found through the select list or the joined priority table.
const TSortColumn kSortColumns[] = {
    {"PARTNO", "P.PARTNO_"},           {"TYPE", "P.TYPE_"},       {"PACKINGUNIT", "P.PACKINGUNIT_"},
    {"DESIGNATION", "PS.TXT_"},        {"PRIORITY", "PRIORITY_"}, {"SORTPARTNO", "P.SORTPARTNO_"},
    {"SORTTYPE", "P.SORTTYPE_"},
};

// Case does not matter, but blanks around the name do, which is why ReadRequest trims a field
// before asking.
bool IsKnownSortField(std::string_view field) {
  const std::string upper = xqel::AsciiUpper(field);
  for (const auto& s : kSortColumns)
    if (upper == s.field) return true;
  return false;
}

// Theme answers for lists of part numbers: the statement read from the list
// on (CROSS JOIN keeps the list first, so each number is looked up by its key).
struct TListTheme {
  const char* theme;
  const char* head;  // the select list and the first table
  const char* tail;  // what follows the list, its numbers in column1 of L
};
// ThemeAnswer puts the key rows between head and tail. The numbers are bound first, so a further
// question mark in a tail needs its value added there, as is done for PartNoUseSubset and UnitTxt.
const TListTheme kListThemes[] = {
    {"PartNo", "SELECT P.PARTNO_ FROM ", " L CROSS JOIN X_PARTS P ON P.PARTNO_=L.column1"},
    {"PartNoUseSubset", "SELECT S.PARTNO_ FROM ",
     " L CROSS JOIN X_PARTNOSUBSET S ON S.PARTNO_=L.column1 WHERE S.SUBSETID_ = ?"},
    {"Type", "SELECT P.PARTNO_, P.TYPE_ FROM ", " L CROSS JOIN X_PARTS P ON P.PARTNO_=L.column1"},
    {"PackingUnit", "SELECT P.PARTNO_, P.PACKINGUNIT_ FROM ", " L CROSS JOIN X_PARTS P ON P.PARTNO_=L.column1"},
    {"Type;PackingUnit", "SELECT P.PARTNO_, P.TYPE_, P.PACKINGUNIT_ FROM ",
     " L CROSS JOIN X_PARTS P ON P.PARTNO_=L.column1"},
    // The texts are found by their key: the language alone (+) picks no index.
    {"UnitTxt", "SELECT PX.PARTNO_, PS.TXT_  FROM ",
     " L CROSS JOIN X_PARTNOXYNO PX CROSS JOIN X_PRODUCTSTRINGS PS WHERE PX.PARTNO_=L.column1 AND PX.THEME_='ME' "
     "AND PX.XYNO_=PS.XYNO_ AND +LNGID_=?"},
};

// The request's values, read once at the start; theme, part numbers, keys,
// the lower limit and the sort units keep only name characters.
struct TLocalObject {
  std::string XMLDesiredFormat;
  bool IgnoreSubset = false;
  int Subtype = kDialectDesktop;
  std::string PartTheme, XyNo, PartNo;
  TxQELStringList* PartMemo = nullptr;
  // Zero or less means no limit; the lower limit is then not even read.
  long long LimitRows = 0;
  std::string LowerLimit;
  std::vector<std::string> SortFields, SortDirections;  // checked against the row layout
  // A negative start means no paging. From 0 upwards the range statements are used and only one
  // page is returned.
  long long RangeStart = -1, RangeSpan = 0;
  std::string SortDirection;  // as given (the boosted list reads it whole)
  std::string SortFieldsText;
  bool Boost = false;
  bool PartNoOnly = false;
  // A negative id means that the parts come from PartNoList. Otherwise the list is not read and
  // PartNoList stays null, so code must test NodeId before following that pointer.
  long long NodeId = -1;
  TxQELStringList* PartNoList = nullptr;  // the caller's list, used in place
  // PartNoList points to this member when the request carries its numbers as text. A copy of the
  // whole object would still point into the original.
  TxQELStringList OwnPartNoList;
  // The number of matching parts before paging, written into the rows so that the reader of one
  // page knows the full size.
  long long Total = 0;
  std::string Language, PriorityId, SubsetId;

  // Decides whether a range statement joins the priority table, and whether Columns selects the
  // real priority or a constant 0.
  bool SortsByPriority() const {
    for (const auto& f : SortFields)
      if (xqel::IEquals(f, "PRIORITY")) return true;
    return false;
  }
};

class TQEL3DBPartStringsV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBPartStringsV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBPartStringsV1DataModule>();
    TLocalObject r;
    ReadRequest(c, r);
    // A theme is answered directly and ends the request here; no data set is filled.
    if (!r.PartTheme.empty()) {
      ThemeAnswer(c, r);
      return;
    }
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.requestObject = &r;
    call.dataSetType = 1;
    call.callback = [this](int, TxQELCustomDataSet* ds, void* req, bool& flag) {
      flag = true;
      FillPartList(*ds, *static_cast<TLocalObject*>(req));
      return _DBServiceRequest_Ok(GetApplicationConnection());
    };
    RunDBServiceRequest(call);
  }

 private:
  // Reads values only where they apply: XyNo, PartNo and PartMemo with a theme, the lower limit
  // with a row limit, and the number list without a node id.
  void ReadRequest(const TxQELApplicationConnection& c, TLocalObject& r) {
    auto& dm = DataModuleAs<TQEL3DBPartStringsV1DataModule>();
    r.XMLDesiredFormat = c.XML_Read_ApplicationUnitWStr("XMLDesiredFormat");
    r.IgnoreSubset = c.XML_Read_ApplicationUnitBoolean("ignoreSubSetId", false);
    r.Subtype = dm.xQELDBServiceDataConnection.GetDataSetSubType();
    r.PartTheme = KeepNameChars(c.XML_Read_ApplicationUnitWStr("PartTheme"));
    if (!r.PartTheme.empty()) {
      r.XyNo = KeepNameChars(c.XML_Read_ApplicationUnitWStr("XyNo"));
      r.PartNo = KeepNameChars(c.XML_Read_ApplicationUnitWStr("PartNo"));
      r.PartMemo = c.XML_Read_ApplicationUnitObject<TxQELStringList>("PartMemo");
    }
    r.LimitRows = c.XML_Read_ApplicationUnitInt("PartNoLimitedNoOfRows", 0);
    if (r.LimitRows > 0) r.LowerLimit = KeepNameChars(c.XML_Read_ApplicationUnitWStr("PartNoLowerLimit"));
    r.SortFieldsText = KeepNameChars(c.XML_Read_ApplicationUnitWStr("PartStringSortFields"));
    r.SortDirection = KeepNameChars(c.XML_Read_ApplicationUnitWStr("PartStringSortDirection"));
    // Sort fields become column names: only fields of the row layout count,
    // each with the direction at its own position.
    auto fields = xqel::Split(r.SortFieldsText, ";");
    auto directions = xqel::Split(r.SortDirection, ";");
    // The fields "type;foo;PARTNO" with the directions "desc;asc" give TYPE with DESC and PARTNO
    // without a direction. The unknown foo is dropped together with its asc, because directions
    // are matched by position in the request and not by position among the kept fields.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string f = xqel::AsciiUpper(xqel::Trim(fields[i]));
      if (!IsKnownSortField(f)) continue;
      std::string d = i < directions.size() ? xqel::AsciiUpper(xqel::Trim(directions[i])) : std::string();
      // Both lists grow together, so Order can use one index for the two. A direction other than
      // ASC or DESC becomes empty, which SQL reads as ascending.
      r.SortFields.push_back(f);
      r.SortDirections.push_back(d == "ASC" || d == "DESC" ? d : std::string());
    }
    r.RangeStart = c.XML_Read_ApplicationUnitInt("PartStringRangeStart", -1);
    r.RangeSpan = c.XML_Read_ApplicationUnitInt("PartStringRangeSpan", 0);
    r.Boost = !c.XML_Read_ApplicationUnitWStr("PartStringBoost").empty();
    r.PartNoOnly = c.XML_Read_ApplicationUnitBoolean("PartNoPartNoOnly", false);
    r.NodeId = c.XML_Read_ApplicationUnitInt("PartNodeId", -1);
    if (r.NodeId < 0) {
      // A list object handed over by the caller comes before the text form. It is not copied: when
      // a range is asked for, FillPartList empties it and leaves the numbers of the page in it.
      r.PartNoList = c.XML_Read_ApplicationUnitObject<TxQELStringList>("PartNoListPointer");
      if (!r.PartNoList) {
        std::string text = c.XML_Read_ApplicationUnitWStr("PartNoList");
        if (!text.empty()) r.OwnPartNoList = xqel::Split(text, ";");
        KeepNameCharsInList(r.OwnPartNoList);
        r.PartNoList = &r.OwnPartNoList;
      }
    }
    r.Language = c.Get_xQELLanguage();
  }

  // ---- theme answers ----------------------------------------------------

  void ThemeAnswer(TxQELApplicationConnection& c, TLocalObject& r) {
    auto& dm = DataModuleAs<TQEL3DBPartStringsV1DataModule>();
    if (r.Subtype != kDialectDesktop) DialectNotSupported(r.Subtype);
    const std::string& theme = r.PartTheme;
    std::string separator;
    std::vector<std::string> list;
    // A comma or semicolon in PartNo selects the list form, and the comma wins if both occur. The
    // same character separates the values of the answer.
    if (r.PartNo.find(',') != std::string::npos) {
      separator = ",";
      list = xqel::Split(r.PartNo, ",");
    } else if (r.PartNo.find(';') != std::string::npos) {
      separator = ";";
      list = xqel::Split(r.PartNo, ";");
    }
    auto is = [&theme](const char* name) { return xqel::IEquals(theme, name); };

    if (!separator.empty()) {
      // Lists: every selected column of every row, each followed by the separator.
      const TListTheme* form = nullptr;
      // For "4711;4712" and the theme Type the answer has the form number;type;number;type; with a
      // separator at the end too. The list form thus names the part with each value, whereas the
      // form for one part gives the type alone.
      for (const auto& t : kListThemes)
        if (is(t.theme)) form = &t;
      if (!form) return;  // no list form
      std::string result;
      // The numbers are asked for in batches to keep a statement's key list bounded, and the
      // answers are appended to one text. The additional values have to follow the numbers in
      // every batch.
      for (const auto& batch : Batches(KeysInOrder(list), kPartNoBatch)) {
        xqel::Params params;
        AppendParams(params, batch);
        if (is("PartNoUseSubset")) params.push_back(NodeIdValue(PartNoSubsetID(*this)));
        if (is("UnitTxt")) params.emplace_back(r.Language);
        auto& rows = dm.xQELDataSetDirectForADO.Open(form->head + KeyRows(batch.size()) + form->tail, params);
        for (rows.First(); !rows.Eof(); rows.Next())
          for (std::size_t i = 0; i < rows.FieldNames().size(); ++i) result += rows.Field(i).AsString() + separator;
      }
      // When no row matched, nothing is written, and a PartMemo object handed over keeps its
      // former content.
      if (!result.empty()) WriteResult(c, r, result);
      return;
    }

    const std::string& no = r.PartNo;
    // Runs a statement for one part and copies the first column into value. Null means no row and
    // leaves value unchanged; otherwise the returned data set lets the caller read further columns
    // of that row, as "Type;PackingUnit" does.
    auto first = [&](TxQELDataSetDirect& ds, const std::string& sql, const xqel::Params& params,
                     std::string& value) -> TxQELCustomDataSet* {
      auto& rows = ds.Open(sql, params);
      if (rows.IsEmpty()) return nullptr;
      value = rows.Field(0).AsString();
      return &rows;
    };
    std::string value;
    if (is("PartNo")) {
      if (first(dm.DS_X_PARTS, "SELECT PARTNO_ FROM X_PARTS WHERE PARTNO_ = ?", {no}, value)) WriteResult(c, r, value);
    } else if (is("PartNoUseSubset")) {
      if (first(dm.DS_X_PARTNOSUBSET, "SELECT PARTNO_ FROM X_PARTNOSUBSET WHERE PARTNO_ = ? AND SUBSETID_ = ?",
                {no, NodeIdValue(PartNoSubsetID(*this))}, value))
        WriteResult(c, r, value);
    } else if (is("Type")) {
      if (first(dm.DS_X_PARTS, "SELECT TYPE_ FROM X_PARTS WHERE PARTNO_ = ?", {no}, value)) WriteResult(c, r, value);
    } else if (is("PackingUnit")) {
      if (first(dm.DS_X_PARTS, "SELECT PACKINGUNIT_ FROM X_PARTS WHERE PARTNO_ = ?", {no}, value))
        WriteResult(c, r, value);
    } else if (is("Type;PackingUnit")) {
      if (auto* rows = first(dm.DS_X_PARTS, "SELECT TYPE_,PACKINGUNIT_ FROM X_PARTS WHERE PARTNO_ = ?", {no}, value))
        WriteResult(c, r, value + ";" + rows->Field(1).AsString());
    } else if (is("UnitTxt")) {
      auto& rows = dm.DS_X_PRODUCTSTRINGS.Open(
          "SELECT PX.PARTNO_, PS.TXT_  FROM X_PARTNOXYNO PX, X_PRODUCTSTRINGS PS WHERE PX.PARTNO_= ? AND "
          "PX.THEME_='ME' AND PX.XYNO_=PS.XYNO_ AND +LNGID_=?",
          {no, r.Language});
      if (!rows.IsEmpty()) WriteResult(c, r, rows.FieldByName("TXT_").AsString());
    } else if (is("BTN")) {
      // Unlike the themes above, this one writes a result even without a matching row; value is
      // then still empty.
      first(dm.DS_X_PARTNOXYNO, "SELECT XYNO_ FROM X_PARTNOXYNO WHERE THEME_ = 'BTN' AND PARTNO_ = ?", {no}, value);
      WriteResult(c, r, value);
    } else {
      ProductText(c, r);
    }
  }

  // A product text of the kind PartTheme for one part.
  void ProductText(TxQELApplicationConnection& c, TLocalObject& r) {
    auto& dm = DataModuleAs<TQEL3DBPartStringsV1DataModule>();
    const std::string& kind = r.PartTheme;
    // The four kinds kept per language in R_PRODUCTSTRINGS, compared with regard to case.
    bool perLanguageRow = kind == "CTX" || kind == "BNN" || kind == "STX" || kind == "ME";
    std::string key = r.XyNo;
    std::string text;
    // The comparison above is exact while themes are otherwise matched without regard to case, so
    // "ctx" goes this way and is looked up by key, but "CTX" is not.
    if (key.empty() && !perLanguageRow) {
      auto& rows = dm.DS_X_PARTNOXYNO.Open("SELECT XYNO_ FROM X_PARTNOXYNO WHERE THEME_ = ? AND PARTNO_ = ?",
                                           {kind, r.PartNo});
      if (!rows.IsEmpty()) key = rows.FieldByName("XYNO_").AsString();
    } else if (key.empty()) {
      auto& rows = dm.DS_X_PARTS.Open(
          "SELECT * FROM R_PARTS INNER JOIN R_PRODUCTSTRINGS ON R_PARTS.HASH_ = R_PRODUCTSTRINGS.HASH_ WHERE LNGID_=? "
          "AND PARTNO_ = ?",
          {r.Language, r.PartNo});
      // The kind becomes part of a column name, CTX giving CTX_. This branch is reached only with
      // one of the four constants compared above, so free request text cannot end up there.
      if (!rows.IsEmpty()) text = rows.FieldByName(kind + "_").AsString();
    }
    // A text made of blanks counts as missing. The four kinds have no key at this point, so they
    // then end at the next test without a result.
    if (!xqel::Trim(text).empty()) {
      WriteResult(c, r, text);
      return;
    }
    if (key.empty()) return;
    auto& rows = dm.DS_X_PRODUCTSTRINGS.Open("SELECT TXT_ FROM " + ProductStringTableName(kind, r.Subtype) +
                                                 " WHERE LNGID_ = ? AND THEME_ = ? AND XYNO_ = ?",
                                             {r.Language, kind, key});
    if (!rows.IsEmpty()) WriteResult(c, r, rows.FieldByName("TXT_").AsString());
  }

  // With a PartMemo object the value replaces its whole content as one entry, and PartResult is
  // not written. Otherwise the value goes into the answer.
  void WriteResult(TxQELApplicationConnection& c, TLocalObject& r, const std::string& value) {
    if (r.PartMemo) {
      r.PartMemo->clear();
      r.PartMemo->push_back(value);
      return;
    }
    c.XML_Write_ApplicationUnitWStr("PartResult", value);
  }

  // ---- part lists -------------------------------------------------------

  std::string Columns(const TLocalObject& r, bool range) const {
    if (r.PartNoOnly) return {};
    if (!range) return ", P.TYPE_, P.PACKINGUNIT_, PS.TXT_ AS DESIGNATION_, P2P.PRIORITY_, P.SORTPARTNO_, P.SORTTYPE_";
    // The constant 0 keeps PRIORITY_ in the result when the priority table is not joined, so
    // AppendRows finds the same columns in both cases.
    return std::string(", P.TYPE_, P.PACKINGUNIT_, PS.TXT_ AS DESIGNATION_, ") +
           (r.SortsByPriority() ? "P2P.PRIORITY_, " : "0 AS PRIORITY_, ") + "P.SORTPARTNO_, P.SORTTYPE_";
  }

  // The lower limit (first n rows come from LIMIT, added at the end).
  std::string Limit(const TLocalObject& r, xqel::Params& params) const {
    // Adds the value as well as the text, so it must be called at the point where its question
    // mark falls in the order of values. The text begins with " AND" to continue an existing
    // WHERE.
    if (r.LimitRows <= 0 || r.LowerLimit.empty()) return {};
    params.emplace_back(r.LowerLimit);
    return " AND P.PARTNO_ > ?";
  }

  // The fields TYPE and PARTNO with the directions DESC and none give ORDER BY P.TYPE_ DESC,
  // P.PARTNO_. ReadRequest has let only known fields through, so a column is found for each of
  // them.
  std::string Order(const TLocalObject& r) const {
    if (r.SortFields.empty()) return {};
    std::string s = "  ORDER BY ";
    for (std::size_t i = 0; i < r.SortFields.size(); ++i) {
      if (i) s += ", ";
      for (const auto& col : kSortColumns)
        if (r.SortFields[i] == col.field) s += col.column;
      s += " " + r.SortDirections[i];
    }
    return s;
  }

  // The list statement (range false) or the range list statement for a batch.
  // The batch's numbers come first and every table is joined with CROSS JOIN,
  // which keeps the written order: each table is read by the keys of the one
  // before, whatever statistics the catalogue carries.
  xqel::catalog::TStatement ListStatement(const TLocalObject& r, const std::vector<std::string>& batch,
                                          bool range) const {
    // Only the list statement honours IgnoreSubset; NodeStatement always joins the subset.
    bool withSubset = !r.IgnoreSubset;
    // The range statements join the priorities only to sort by them.
    bool withPriority = !range || r.SortsByPriority();
    TStatement st;
    AppendParams(st.params, batch);
    // Each optional join closes one bracket more than it opens, and the matching bracket is opened
    // here under the same condition. A further optional join needs its bracket in both places. The
    // values follow the same order: batch, subset, priority, language, lower limit.
    st.sql = "SELECT DISTINCT P.PARTNO_" + Columns(r, range) + kCRLF + "FROM " + (withPriority ? "(" : "") +
             (withSubset ? "(" : "") + "((" + KeyRows(batch.size()) + " L" + kCRLF +
             "CROSS JOIN X_PARTS P            ON (P.PARTNO_=L.column1))" + kCRLF +
             "CROSS JOIN X_PARTNOXYNO P2X     ON (P.PARTNO_=P2X.PARTNO_ AND P2X.THEME_='BNN'))" + kCRLF;
    if (withSubset) {
      st.sql += std::string("CROSS JOIN X_PARTNOSUBSET PSS   ON (P.PARTNO_=PSS.PARTNO_ AND PSS.SUBSETID_=?))") + kCRLF;
      st.params.push_back(NodeIdValue(r.SubsetId));
    }
    if (withPriority) {
      st.sql += std::string("CROSS JOIN X_PARTNOPRIORITY P2P ON (P.PARTNO_=P2P.PARTNO_ AND P2P.PRIORITYID_=?))") + kCRLF;
      st.params.push_back(NodeIdValue(r.PriorityId));
    }
    // The joins also act as a filter: a part without a BNN entry, or without a BNN text in the
    // requested language, is missing from the list.
    st.sql += std::string("CROSS JOIN X_PRODUCTSTRINGS PS  ON (P2X.XYNO_=PS.XYNO_ AND PS.THEME_='BNN' AND PS.LNGID_=?)");
    st.params.emplace_back(r.Language);
    std::string limit = Limit(r, st.params);
    // There is no WHERE to continue here, so the leading " AND" is cut off and " AND P.PARTNO_ >
    // ?" becomes "WHERE P.PARTNO_ > ?".
    if (!limit.empty()) st.sql += kCRLF + std::string("WHERE") + limit.substr(std::string(" AND").size());
    st.sql += Order(r);
    return st;
  }

  // The node statement (range false) or the range node statement, read from
  // the node's parts on (CROSS JOIN keeps the written order).
  xqel::catalog::TStatement NodeStatement(const TLocalObject& r, bool range) const {
    bool withPriority = !range || r.SortsByPriority();
    TStatement st;
    // Opens a bracket for the priority join only if that join is added below. The subset join is
    // fixed here, so its bracket is part of the constant text.
    st.sql = std::string("SELECT ") + (range ? "DISTINCT " : "") + "P2T.PARTNO_" + Columns(r, range) + kCRLF +
             "FROM " + (withPriority ? "(" : "") + "(((X_PARTNOTREENODE P2T" + kCRLF +
             "CROSS JOIN X_PARTS P            ON (P2T.PARTNO_=P.PARTNO_))" + kCRLF +
             "CROSS JOIN X_PARTNOXYNO P2X     ON (P2T.PARTNO_=P2X.PARTNO_ AND P2X.THEME_='BNN'))" + kCRLF +
             "CROSS JOIN X_PARTNOSUBSET PSS   ON (P2T.PARTNO_=PSS.PARTNO_ AND PSS.SUBSETID_=?))" + kCRLF;
    st.params.push_back(NodeIdValue(r.SubsetId));
    if (withPriority) {
      st.sql += std::string("CROSS JOIN X_PARTNOPRIORITY P2P ON (P2T.PARTNO_=P2P.PARTNO_ AND P2P.PRIORITYID_=?))") + kCRLF;
      st.params.push_back(NodeIdValue(r.PriorityId));
    }
    st.sql += std::string("CROSS JOIN X_PRODUCTSTRINGS PS  ON (P2X.XYNO_=PS.XYNO_ AND PS.THEME_='BNN' AND PS.LNGID_=?)") +
              kCRLF + "WHERE P2T.NODEID_=?";
    st.params.emplace_back(r.Language);
    st.params.emplace_back(r.NodeId);
    // The WHERE for the node is already in place, so the lower limit is appended with its " AND"
    // as it stands. Order adds no values, which leaves the row limit as the last one bound.
    st.sql += Limit(r, st.params) + Order(r);
    if (r.LimitRows > 0) {
      st.sql += " LIMIT ?";
      st.params.emplace_back(r.LimitRows);
    }
    return st;
  }

  // List and node statements share this one data set, so the rows have to be used up before the
  // next call. FillPartList counts and copies a result before it runs another statement.
  TxQELCustomDataSet& Run(const TStatement& st) {
    auto& dm = DataModuleAs<TQEL3DBPartStringsV1DataModule>();
    return dm.xQELDataSetDirectForADO.Open(st.sql, st.params);
  }

  // The number of rows whose part may be listed (ListedPartNo); the others
  // are named in the trace and left out of the list and its count.
  static long long KeptRows(TxQELCustomDataSet& rows) {
    long long kept = 0;
    for (rows.First(); !rows.Eof(); rows.Next())
      if (ListedPartNo(rows.Field(0).AsString())) ++kept;
    return kept;
  }

  // Starts again at the first row, because KeptRows has already read the same result to its end.
  // The given total is written into each appended row, so it has to be worked out beforehand.
  static void AppendRows(TxQELCustomDataSet& rows, TxQELCustomDataSet& into, long long total) {
    for (rows.First(); !rows.Eof(); rows.Next()) {
      if (!IsCatalogPartNo(rows.Field(0).AsString())) continue;
      into.AppendRecord({{"PartNo", rows.FieldByName("PARTNO_")},
                         {"Type", rows.FieldByName("TYPE_")},
                         {"PackingUnit", rows.FieldByName("PACKINGUNIT_")},
                         {"Designation", rows.FieldByName("DESIGNATION_")},
                         {"Priority", xqel::Variant(rows.FieldByName("PRIORITY_").AsInteger())},
                         {"SortPartNo", rows.FieldByName("SORTPARTNO_")},
                         {"SortType", rows.FieldByName("SORTTYPE_")},
                         {"PartStringPartCount", xqel::Variant(total)}});
    }
  }

  // The layout is defined and the set opened before the first return, so a connection type other
  // than 2 or 3 gives an empty list with its fields in place. The ids of priority and subset are
  // fetched before a statement that binds them is built.
  void FillPartList(TxQELCustomDataSet& ds, TLocalObject& r) {
    auto& dm = DataModuleAs<TQEL3DBPartStringsV1DataModule>();
    DefinePartListFields(ds);
    ds.SetActive(true);
    int type = dm.xQELDBServiceDataConnection.GetDataSetType();
    if (type != 2 && type != 3) return;
    if (r.Subtype != kDialectDesktop) DialectNotSupported(r.Subtype);
    PartNoPriorityAndSubsetID(*this, r.PriorityId, r.SubsetId);
    TxQELCustomDataSet temp;
    DefinePartListFields(temp);

    if (r.NodeId < 0) {
      TxQELStringList& list = *r.PartNoList;
      bool anyItem = false;
      // A list that is empty or holds only blanks ends here with no rows, before a query is run
      // and before the caller's list is changed.
      for (const auto& p : list) anyItem = anyItem || !xqel::Trim(p).empty();
      if (!anyItem) return;
      if (r.Boost) {
        TBoostRequest b{&dm.xQELDBServiceDataConnection, r.PriorityId, r.SubsetId, r.Language, list,
                        r.SortFieldsText, r.SortDirection};
        if (r.RangeStart < 0) {
          BoostedPartList(b, ds);
        } else {
          // The boosted list is built whole in temp, and CopyPage then takes the page from it. The
          // caller's list is emptied in between so that it ends up with the numbers of that page
          // alone.
          BoostedPartList(b, temp);
          list.clear();
          CopyPage(temp, ds, r, &list);
        }
      } else {
        // Without a range the rows of each batch go straight into the answer. With one they are
        // collected in temp first, since a page can be cut only when all batches are known.
        bool range = r.RangeStart >= 0;
        for (const auto& batch : Batches(list, kPartNoBatch)) {
          auto& rows = Run(ListStatement(r, batch, range));
          r.Total += KeptRows(rows);
          AppendRows(rows, range ? temp : ds, r.Total);
        }
        if (range) {
          // The list may be emptied only now, because the batches above were made from it. From
          // here on it receives the numbers of the page.
          list.clear();
          // ORDER BY sorts within one batch only; the collected rows have to be sorted again
          // across batches before positions in them mean anything.
          SortRows(temp, r.SortFields, r.SortDirections);
          TPage page = PageOf(temp.RecordCount(), r.RangeStart, r.RangeSpan);
          for (std::size_t i = 0; i < page.count; ++i) {
            temp.SetRecNo(page.first + i);
            list.push_back(temp.FieldByName("PartNo").AsString());
          }
          // The numbers of the page are already in the list, so temp can be reused. The second
          // pass reads these parts with the full statement, which includes the priority left out
          // by a range statement that does not sort by it. Total stays that of the first pass.
          temp.Clear();
          for (const auto& batch : Batches(list, kPartNoBatch)) AppendRows(Run(ListStatement(r, batch, false)), temp, r.Total);
          for (const auto& row : temp.Rows()) ds.AppendRow(row);
        }
      }
    } else if (r.RangeStart < 0) {
      auto& rows = Run(NodeStatement(r, false));
      r.Total = KeptRows(rows);
      AppendRows(rows, ds, r.Total);
    } else {
      // One statement covers the whole node, so the database's order holds for all rows and no
      // second sort is needed here.
      auto& rows = Run(NodeStatement(r, true));
      std::vector<std::string> kept;
      for (rows.First(); !rows.Eof(); rows.Next())
        if (std::string no = rows.FieldByName("PARTNO_").AsString(); ListedPartNo(no)) kept.push_back(std::move(no));
      // Parts that may not be listed are removed before the page is cut, so positions and total
      // count listed parts only.
      r.Total = static_cast<long long>(kept.size());
      TPage page = PageOf(kept.size(), r.RangeStart, r.RangeSpan);
      // Relies on PageOf keeping first plus count within the size it was given; the iterators are
      // not checked again.
      std::vector<std::string> pageNos(kept.begin() + static_cast<std::ptrdiff_t>(page.first),
                                       kept.begin() + static_cast<std::ptrdiff_t>(page.first + page.count));
      for (const auto& batch : Batches(pageNos, kPartNoBatch)) AppendRows(Run(ListStatement(r, batch, false)), ds, r.Total);
    }
    // Runs once all rows are in place, whichever branch supplied them.
    ColourPartList(*this, ds);
    ds.First();
  }

  // The page of a sorted data set into the handed one, collecting its numbers.
  static void CopyPage(TxQELCustomDataSet& from, TxQELCustomDataSet& to, const TLocalObject& r, TxQELStringList* numbers) {
    TPage page = PageOf(from.RecordCount(), r.RangeStart, r.RangeSpan);
    for (std::size_t i = 0; i < page.count; ++i) {
      // Both sets were defined by DefinePartListFields, so a row can be passed on unchanged. Its
      // first value is taken as the part number, which means PartNo has to stay the first field of
      // that layout.
      const auto& row = from.Rows()[page.first + i];
      to.AppendRow(row);
      if (numbers) numbers->push_back(row[0].AsString());
    }
  }
};

}  // namespace

void QEL3DBPartStringsV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBPartStringsV1Service>("QEL3DBPartStringsV1", request, answer);
}

namespace xqel::catalog {

// Stricter than ReadRequest, which skips unknown fields: here one unknown name makes the whole
// text fail, so "TYPE;foo" is false, and so is an empty text.
bool IsPartListSort(std::string_view fields) {
  if (fields.empty()) return false;
  for (const auto& field : xqel::Split(fields, ";"))
    if (!IsKnownSortField(field)) return false;
  return true;
}

}  // namespace xqel::catalog
