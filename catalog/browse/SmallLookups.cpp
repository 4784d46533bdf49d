/*
 * Answers short catalog questions with SQL over the QEL3Run connection and writes the rows, or a
 * value drawn from them, into the XML answer. Each service derives from TLookupService, which
 * creates a data module with the connection and one data set. Execute reads the request units,
 * builds a statement whose values are bound as parameters, and runs it through Open or, for the
 * top features, through SaveToXML. The functions at the end hand request and answer to
 * XML_Execute_System together with the service type to run.
 */
#include "catalog/browse/SmallLookups.h"

#include <algorithm>
#include <map>

#include "catalog/browse/BrowseSql.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogSession.h"
#include "support/CatalogConst.h"

namespace {

using namespace xqel::catalog;

// The connection has to be declared before the data set: members are built in that order, the data
// set is given the connection's address, and destruction runs the other way round.
class TPlainLookupModule : public TxQELCustomDataModule {
 public:
  explicit TPlainLookupModule(std::string name) : TxQELCustomDataModule(std::move(name)) {
    xQELAdministration.ServiceType = stService;
  }
  TxQELDataConnection xQELDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDataConnection};
};

template <class Base>
class TLookupService : public TxQELService {
 public:
  explicit TLookupService(const char* name) : name_(name) {}
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TPlainLookupModule>(name_);
  }

 protected:
  // Returns the module's only data set by reference. A second Open in the same Execute works on
  // the same object, so the rows of the first must be read before it.
  TxQELCustomDataSet& Open(const std::string& sql, const xqel::Params& params) {
    return DataModuleAs<TPlainLookupModule>().xQELDataSetDirect.Open(sql, params);
  }
  // Only the pointer is kept, so the name must outlive the service; the string literals passed
  // below do.
  const char* name_;
};

// Writes one Part element per part of the user's subset. An unknown MO value, compared without
// regard to case, gives no output, while an empty subset still gives an empty Parts element.
struct TQEL3DatCatalogV1Service : TLookupService<TQEL3DatCatalogV1Service> {
  TQEL3DatCatalogV1Service() : TLookupService("QEL3DatCatalogV1") {}
  void Execute(TxQELApplicationConnection& c) override {
    if (!xqel::IEquals(c.XML_Read_ApplicationUnitWStr("MO"), "PartNoType")) return;
    auto& rows = Open("SELECT P.PARTNO_, P.TYPE_\r\nFROM X_PARTS P, X_PARTNOSUBSET PS\r\nWHERE P.PARTNO_=PS.PARTNO_ AND "
                      "PS.SUBSETID_=?",
                      {NodeIdValue(PartNoSubsetID(*this))});
    c.XML_Write_ApplicationTagStart("Parts");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      c.XML_Write_ApplicationTagStart("Part", true);
      c.XML_Write_ApplicationAttribute("PartNo", rows.Field(0).AsString());
      c.XML_Write_ApplicationAttribute("Type", rows.Field(1).AsString());
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
  }
};

struct TQEL3DatExtIdService : TLookupService<TQEL3DatExtIdService> {
  TQEL3DatExtIdService() : TLookupService("QEL3DatExtId") {}
  void Execute(TxQELApplicationConnection& c) override {
    // "e2n" is the one operation answered, and it must match exactly, case included.
    if (c.XML_Read_ApplicationUnitWStr("WantedOperation") != "e2n") return;
    // The external id is upper-cased here and the column is compared as stored, so "ab12" is
    // looked up as "AB12".
    std::string extId = xqel::AsciiUpper(c.XML_Read_ApplicationUnitWStr("EXTID", "000000"));
    auto& rows = Open("SELECT NODEID_ FROM X_TREENODES WHERE EXTID_=?", {extId});
    // No row and a blank node id both end as "0", so the caller gets a NodeId in either case. Only
    // the first row counts.
    std::string node = rows.IsEmpty() ? std::string() : xqel::Trim(rows.Field(0).AsString());
    c.XML_Write_ApplicationUnitWStr("NodeId", node.empty() ? "0" : node);
  }
};

// Keeps the listed nodes that lie in the current node's branch and have a part count row for the
// user's subset. A branch is a range of ids: with current node 100 and BRANCHRANGE_ 199, the list
// "90;120;250" comes back as "120" if 120 has such a row.
struct TQEL3DatBrancheFilterV1Service : TLookupService<TQEL3DatBrancheFilterV1Service> {
  TQEL3DatBrancheFilterV1Service() : TLookupService("QEL3DatBrancheFilterV1") {}
  void Execute(TxQELApplicationConnection& c) override {
    std::string text = c.XML_Read_ApplicationUnitWStr("NodeListToFilter");
    // An empty text is caught before Split so that it counts as an empty list and not as one blank
    // item, which would fail the integer check below.
    std::vector<std::string> items = text.empty() ? std::vector<std::string>() : xqel::Split(text, ";");
    std::vector<long long> ids;
    for (const auto& i : items) {
      auto v = xqel::StrToInt(i);
      if (!v) {
        // One item that is not an integer ends the whole request; NodeListFiltered is then not
        // written.
        xQELDS("QEL3DatBrancheFilterV1.XML_Execute: not integer value in node list", 0);
        return;
      }
      ids.push_back(*v);
    }
    // A missing or non-numeric current node reads as 0.
    long long current = xqel::StrToInt(c.XML_Read_ApplicationUnitWStr("CurrentNode")).value_or(0);
    std::vector<std::string> kept;
    if (!ids.empty()) {
      TStatement st;
      // The listed nodes are read by id (CROSS JOIN keeps the list first),
      // whatever statistics the catalogue carries; the branch's lower end is
      // the current node's own id.
      st.sql = "SELECT TN2.NODEID_ AS NodeID FROM " + KeyRows(ids.size()) +
               " L CROSS JOIN X_TREENODES TN1 CROSS JOIN X_TREENODES TN2 CROSS JOIN X_TREENODEPARTCOUNT PC WHERE "
               "TN1.NODEID_=? AND TN2.NODEID_=L.column1 AND TN2.NODEID_ >= TN1.NODEID_ AND "
               "TN2.NODEID_ <= TN1.BRANCHRANGE_ AND TN2.NODEID_ = PC.NODEID_ AND PC.SUBSETID_=?";
      // The order of the parameters must follow the question marks: first the ids of the key list,
      // then the current node, then the subset.
      for (long long id : ids) st.params.emplace_back(id);
      st.params.emplace_back(current);
      st.params.push_back(NodeIdValue(PartNoSubsetID(*this)));
      auto& rows = Open(st.sql, st.params);
      // The database may return the rows in any order, so they only serve as a set of hits. The
      // loop over ids restores the order of the request, keeps repeated entries and returns each
      // item as it was written.
      std::vector<long long> found;
      for (rows.First(); !rows.Eof(); rows.Next()) found.push_back(rows.Field(0).AsInteger());
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (std::find(found.begin(), found.end(), ids[i]) != found.end()) kept.push_back(items[i]);
    }
    c.XML_Write_ApplicationUnitWStr("NodeListFiltered", xqel::Join(kept, ";"));
  }
};

// Translates in both directions, TRL codes to nodes and nodes to codes. The result goes into the
// unit NodeId either way, so the caller has to know which direction it asked for.
struct TQEL3DatTrlLookupV1Service : TLookupService<TQEL3DatTrlLookupV1Service> {
  TQEL3DatTrlLookupV1Service() : TLookupService("QEL3DatTrlLookupV1") {}
  void Execute(TxQELApplicationConnection& c) override {
    std::string text = c.XML_Read_ApplicationUnitWStr("TRL");
    std::vector<std::string> items = text.empty() ? std::vector<std::string>() : xqel::Split(text, ";");
    // The first item alone decides the direction for the whole list: "1200;1300" is read as nodes,
    // a list starting with "AB1" as codes.
    bool byNode = !items.empty() && xqel::StrToInt(items[0]).has_value();
    TStatement st;
    // The keys are looked up one by one (CROSS JOIN keeps the list first).
    st.sql = byNode ? "SELECT T.NODEID_ AS KEY_, T.XYNO_ AS VAL_ FROM " + KeyRows(items.size()) +
                          " L CROSS JOIN X_TREENODEXYNO T \r\nWHERE T.THEME_='TRL' AND T.NODEID_=L.column1"
                    : "SELECT T.XYNO_ AS KEY_, T.NODEID_ AS VAL_ FROM " + KeyRows(items.size()) +
                          " L CROSS JOIN X_TREENODEXYNO T \r\nWHERE T.THEME_='TRL' AND T.XYNO_=L.column1";
    // Each key is bound in the form its column needs, as a node id value or as text, and once per
    // row of the key list.
    for (const auto& i : items) st.params.push_back(byNode ? NodeIdValue(i) : xqel::Variant(i));
    auto& rows = Open(st.sql, st.params);
    // When a key has several rows, emplace keeps the first one read and ignores the others.
    std::map<std::string, std::string> values;  // keys compared without regard to case
    for (rows.First(); !rows.Eof(); rows.Next())
      values.emplace(xqel::AsciiUpper(rows.Field(0).AsString()), rows.Field(1).AsString());
    std::string answer;
    // The values follow the order of the request. Keys without a match are skipped without a gap,
    // so three keys with the second unknown give two values, and positions can't be matched to the
    // request.
    for (const auto& i : items) {
      auto it = values.find(xqel::AsciiUpper(i));
      if (it == values.end()) continue;
      if (!answer.empty()) answer += ";";
      answer += it->second;
    }
    c.XML_Write_ApplicationUnitWStr("NodeId", answer);
  }
};

// Lists up to six preferred feature names and values per row for the requested parts, in the
// user's language.
struct TQEL3DatTopFeaturesV1Service : TLookupService<TQEL3DatTopFeaturesV1Service> {
  TQEL3DatTopFeaturesV1Service() : TLookupService("QEL3DatTopFeaturesV1") {}
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TPlainLookupModule>();
    if (!xQELRuntimeModus_Offline()) c.Set_xQELHTMLTransformer("QEL3DatTopFeaturesV1\\XML.sxt");
    std::vector<std::string> parts;
    // Blank entries are dropped, so " A1, ,B2" gives "A1" and "B2". With nothing left, the service
    // returns without a query.
    for (const auto& item : xqel::Split(c.XML_Read_ApplicationUnitWStr("PartNo"), ","))
      if (!xqel::Trim(item).empty()) parts.push_back(xqel::Trim(item));
    if (parts.empty()) return;
    // The values are read by the parts' numbers, then their nodes and
    // features (CROSS JOIN keeps this order whatever statistics the catalogue carries).
    TStatement st;
    // A part can hang on several nodes. Grouping by part, names and values folds equal rows into
    // one and MIN picks its node: the same features under nodes 40 and 70 give one row with node
    // 40.
    st.sql = "SELECT MIN(RF.NODEID_) AS NODEID_, RV.PARTNO_, RF.NAME1_, RV.VALUE1_, RF.NAME2_, RV.VALUE2_, RF.NAME3_, "
             "RV.VALUE3_, RF.NAME4_, RV.VALUE4_, RF.NAME5_, RV.VALUE5_, RF.NAME6_, RV.VALUE6_   FROM ((" +
             KeyRows(parts.size()) +
             " L CROSS JOIN R_PREFFEATVALS RV ON (RV.PARTNO_ = L.column1))"
             "   CROSS JOIN X_PARTNOTREENODE XN ON (RV.PARTNO_ = XN.PARTNO_))   CROSS JOIN R_PREFFEATURES RF ON "
             "(RF.NODEID_ = XN.NODEID_) AND  (RF.LNGID_ = RV.LNGID_)   WHERE (RV.LNGID_ = ?)"
             "   GROUP BY RV.PARTNO_, RF.NAME1_, RV.VALUE1_, RF.NAME2_, RV.VALUE2_, RF.NAME3_, RV.VALUE3_, "
             "RF.NAME4_, RV.VALUE4_, RF.NAME5_, RV.VALUE5_, RF.NAME6_, RV.VALUE6_";
    // The part numbers come first because the key list stands before the language condition in the
    // statement.
    AppendParams(st.params, parts);
    st.params.emplace_back(c.Get_xQELLanguage());
    dm.xQELDataSetDirect.SaveToXML(c, {}, StatementCallback(dm.xQELDataConnection, dm.xQELApplicationConnection, st),
                                   nullptr, "DATAPACKET", 0);
  }
};

}  // namespace

// These wrappers give the dispatcher's table plain functions to point to; the service name is
// repeated in each so that it matches the registered one.
void QEL3DatCatalogV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatCatalogV1Service>("QEL3DatCatalogV1", request, answer);
}
void QEL3DatExtId_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatExtIdService>("QEL3DatExtId", request, answer);
}
void QEL3DatBrancheFilterV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatBrancheFilterV1Service>("QEL3DatBrancheFilterV1", request, answer);
}
void QEL3DatTrlLookupV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatTrlLookupV1Service>("QEL3DatTrlLookupV1", request, answer);
}
void QEL3DatTopFeaturesV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatTopFeaturesV1Service>("QEL3DatTopFeaturesV1", request, answer);
}
