/*
 * Tells which themes the asked parts and tree nodes carry, by building one SQL union from the
 * wanted theme codes. Execute reads the parts, nodes and codes into a TPartInfoQuery, then asks
 * other services for the CAD right and the parts with documents. The database service's callback
 * turns that query into a statement and opens the data set on it. Both lookups must be finished
 * before that, as BuildPartInfoStatement works from the query alone.
 */
#include "catalog/browse/QEL3DBPartInfoV1.h"

#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogSession.h"
#include "support/PortalInfo.h"
#include "support/TextHelpers.h"

namespace xqel::catalog {

namespace {

// The codes run together without separators because Wants looks for a substring. PDF is not among
// them, so Execute has to widen the list before documents are counted.
constexpr const char* kDefaultThemes = "ACCXLECFGCADDSHXYNO";

bool Wants(const std::string& themes, const char* code) { return themes.find(code) != std::string::npos; }

// "<select> FROM <the parts as L> CROSS JOIN <table> T WHERE T.PARTNO_=L.column1":
// each table is read by the parts' numbers (CROSS JOIN keeps the list first),
// whatever statistics the catalogue carries.
std::string ByParts(const TPartInfoQuery& q, xqel::Params& params, const std::string& select, const std::string& table) {
  // Values are bound by position, so the part numbers are appended again for each select as its
  // text is built: parts 11 and 12 with DSH and ACC give 11, 12, 11, 12.
  AppendParams(params, q.partNos);
  return select + " FROM " + KeyRows(q.partNos.size()) + " L CROSS JOIN " + table + " T WHERE T.PARTNO_=L.column1";
}

}  // namespace

// Each theme's select gives PARTNO, NODEID, THEME and XYNO in this order, which the UNION needs to
// line up. Selects and parameters must grow in step, so a new theme has to add both at the same
// place.
TStatement BuildPartInfoStatement(const TPartInfoQuery& q) {
  std::vector<std::string> selects;
  TStatement st;
  auto add = [&](const std::string& sql) { selects.push_back(sql); };
  if (!q.partNos.empty()) {
    if (Wants(q.themes, "CAD")) {
      add(ByParts(q, st.params,
                  "SELECT T.PARTNO_ AS PARTNO, '' AS NODEID, 'CAD' AS THEME, '" +
                      std::string(q.cadenasMark ? "CADENAS" : "X") + "' AS XYNO",
                  "C_C_PARTNOCAD") +
          " AND T.ACTIVE_='X'");
      // This row reports a missing CAD right, not a model: a part gets it for having a row in
      // X_PARTNOXYNO, whether or not C_C_PARTNOCAD holds an active entry.
      if (q.cadForbidden)
        add(ByParts(q, st.params, "SELECT T.PARTNO_ AS PARTNO, '' AS NODEID, 'CADForbidden' AS THEME, 'X' AS XYNO",
                    "X_PARTNOXYNO") +
            " GROUP BY T.PARTNO_");
    }
    if (Wants(q.themes, "XYNO"))
      add(ByParts(q, st.params, "SELECT T.PARTNO_ AS PARTNO, '' AS NODEID, T.THEME_ AS THEME, T.XYNO_ AS XYNO",
                  "X_PARTNOXYNO") +
          " AND NOT ((T.THEME_='CAD') AND (T.XYNO_='CADENAS')) AND NOT ((T.THEME_='CAD') AND (T.XYNO_='WEB2CAD'))"
          " AND NOT ((T.THEME_='CAD') AND (T.XYNO_='FTP'))");
    if (Wants(q.themes, "DSH"))
      add(ByParts(q, st.params, "SELECT T.PARTNO_ AS PARTNO, '' AS NODEID, 'DSH' AS THEME , 'Available' AS XYNO",
                  "X_FEATUREVALUES") +
          " AND T.MODE_ = 0 GROUP BY T.PARTNO_");
    if (Wants(q.themes, "XLE"))
      add(ByParts(q, st.params, "SELECT T.PARTNO_ AS PARTNO, '' AS NODEID, 'BTN' AS THEME, 'XHUB' AS XYNO",
                  "X_PARTNOVALUES") +
          " GROUP BY T.PARTNO_");
    if (Wants(q.themes, "ACC"))
      add(ByParts(q, st.params, "SELECT T.PARTNO_ AS PARTNO, '' AS NODEID, 'ACC' AS THEME, 'Available' AS XYNO",
                  "X_ACCESSORIES1") +
          " GROUP BY T.PARTNO_");
    if (Wants(q.themes, "PDF"))
      for (const auto& p : q.partsWithDocs) {
        // The documents are already known from partsWithDocs, so X_PARTS just confirms that the
        // part exists. The number is bound twice, first as the answered PARTNO and then as the
        // key.
        add("SELECT ? AS PARTNO, '' AS NODEID, 'PDF' AS THEME, 'Available' AS XYNO FROM X_PARTS WHERE ( PARTNO_=? )");
        st.params.emplace_back(p);
        st.params.emplace_back(p);
      }
  }
  if (!q.nodeIds.empty() && Wants(q.themes, "XYNO")) {
    std::vector<xqel::Variant> ids;
    add("SELECT '' AS PARTNO, T.NODEID_ AS NODEID, T.THEME_ AS THEME, T.XYNO_ AS XYNO FROM " +
        KeyRows(q.nodeIds.size()) + " L CROSS JOIN X_TREENODEXYNO T WHERE T.NODEID_=L.column1");
    for (const auto& n : q.nodeIds) st.params.push_back(NodeIdValue(n));
  }
  // Nodes asked for CAD alone, for example, lead to no select, yet the callback still needs a
  // statement to open. This one has no placeholders, so no parameters may go with it.
  if (selects.empty()) {
    st.sql = "SELECT PARTNO_ AS PARTNO, THEME_ AS THEME, '' AS LNGID, XYNO_ AS XYNO FROM X_PARTNOXYNO WHERE "
             "PARTNO_='undef'";
    st.params.clear();
    return st;
  }
  // The desktop dialect removes duplicates (UNION, not UNION ALL).
  st.sql = xqel::Join(selects, " UNION ");
  return st;
}

}  // namespace xqel::catalog

namespace {

using namespace xqel::catalog;

class TQEL3DBPartInfoV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBPartInfoV1DataModule() : TxQELCustomDataModule("QEL3DBPartInfoV1") {
    xQELAdministration.ServiceType = stDBService;
  }
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection, "X_PARTNOXYNO"};
};

// A list unit: the caller's list by reference (used and cut in place), else
// the ";"-separated text; every item keeps only name characters.
std::vector<std::string> ReadList(const TxQELApplicationConnection& c, const char* pointerUnit, const char* listUnit,
                                  std::size_t maxItems) {
  std::vector<std::string> items;
  if (auto* list = c.XML_Read_ApplicationUnitObject<std::vector<std::string>>(pointerUnit)) {
    // The caller's own vector is cleaned and shortened here, so the caller sees the change; the
    // query gets a copy.
    KeepNameCharsInList(*list);
    if (list->size() > maxItems) list->resize(maxItems);
    items = *list;
  } else {
    std::string text = c.XML_Read_ApplicationUnitWStr(listUnit);
    if (!text.empty()) items = xqel::Split(text, ";");
    KeepNameCharsInList(items);
    if (items.size() > maxItems) items.resize(maxItems);
  }
  // The cut came before empty items are dropped, so an empty one still in the list uses up a
  // place: "1", "", "3" with a maximum of 2 leaves just "1".
  std::vector<std::string> kept;
  for (auto& i : items)
    if (!i.empty()) kept.push_back(std::move(i));
  return kept;
}

class TQEL3DBPartInfoV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBPartInfoV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBPartInfoV1DataModule>();
    // A settings file without MaxParts keeps the batch size of one statement.
    long long maxParts = dm.xQELFile.ReadSimpleInteger("MaxParts", static_cast<long long>(kPartNoBatch));
    // A MaxParts of 0 or less becomes 0, which empties both lists; a single PartNo or NodeId is
    // not limited by it.
    std::size_t max = maxParts > 0 ? static_cast<std::size_t>(maxParts) : 0;
    TPartInfoQuery q;
    std::string partNo = KeepNameChars(c.XML_Read_ApplicationUnitWStr("PartNo"));
    if (!partNo.empty()) {
      q.partNos.push_back(partNo);
    } else {
      q.partNos = ReadList(c, "PartNoListPointer", "PartNoList", max);
    }
    std::string nodeId = KeepNameChars(c.XML_Read_ApplicationUnitWStr("NodeId"));
    if (!nodeId.empty())
      q.nodeIds.push_back(nodeId);
    else
      q.nodeIds = ReadList(c, "NodeIdListPointer", "NodeIdList", max);
    std::string themes = xqel::AsciiUpper(c.XML_Read_ApplicationUnitWStr("PartTheme", kDefaultThemes));
    bool answerRows = WantsRowsInAnswer(c.XML_Read_ApplicationUnitWStr("DBServiceRequest"));
    // The mark needs rows in the answer and the default themes, whether left out or written in
    // full by the caller. Such a request is widened to ALL, so it gains PDF and its CAD rows say
    // CADENAS. An explicit ALL gets the same themes, but its CAD rows say X.
    q.cadenasMark = answerRows && themes == kDefaultThemes;
    if (q.cadenasMark) themes = "ALL";
    if (themes == "ALL") themes = "ACCXLECFGCADDSHXYNOPDF";
    q.themes = themes;
    if (!q.partNos.empty() && Wants(themes, "CAD")) q.cadForbidden = !MayDownloadCad(c);
    if (!q.partNos.empty() && Wants(themes, "PDF")) q.partsWithDocs = PartsWithDocuments(c, q.partNos);

    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.requestObject = &q;
    // The callback uses dm by reference and q through a pointer, so it must run before Execute
    // returns.
    call.callback = [&dm](int type, TxQELCustomDataSet* ds, void* r, bool& flag) {
      flag = true;
      if (type != 2 && type != 3) return kTypeNotHandled;
      TStatement st = BuildPartInfoStatement(*static_cast<TPartInfoQuery*>(r));
      auto* ado = static_cast<TxQELADODataSet*>(ds);
      ado->SetMyConnectionString(dm.xQELDBServiceDataConnection.GetxQELConnectionString());
      ado->SetCommandText(st.sql);
      ado->Parameters = st.params;
      ado->Open();
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };
    RunDBServiceRequest(call);
  }

 private:
  static bool Wants(const std::string& themes, const char* code) { return themes.find(code) != std::string::npos; }

  // The portal user's CAD right; without a portal user the profile decides.
  bool MayDownloadCad(const TxQELApplicationConnection& c) {
    std::string portalUserId, cadUsage, kind;
    // A call that fails leaves portalUserId empty, and the profile then decides. The catch clears
    // the id because the exception may come after it was read but before CAD_usage was.
    try {
      TxQELApplicationConnection call(&c);
      call.Set_xQELReceiver("QEL3DatPortInfoV1");
      call.XML_Write_DocumentStart();
      if (call.XML_Execute()) {
        portalUserId = call.XML_Read_ApplicationUnitWStr("PortalUserId");
        cadUsage = call.XML_Read_Text("UserInfo/@CAD_usage");
      }
    } catch (const std::exception&) {
      portalUserId.clear();
    }
    // A portal user whose CAD_usage is missing or anything but TRUE, in whatever case, is refused
    // without a look at the profile.
    if (!portalUserId.empty()) return xqel::AsciiUpper(cadUsage) == "TRUE";
    return ProfileValue(*this, "shpAllowCadButton") == "1";
  }

  // The parts with a document count above 0, in the document service's order.
  std::vector<std::string> PartsWithDocuments(const TxQELApplicationConnection& c,
                                              const std::vector<std::string>& parts) {
    // QEL3DBDocV1 counts whole part numbers above 0 and skips other items, so of "12;AB" just 12
    // can come back. Unlike in MayDownloadCad, an exception passes on to Execute.
    TxQELDataSet ds;
    ds.xQELDBService = "QEL3DBDocV1";
    ds.MasterConnection = &c;
    std::string list = xqel::Join(parts, ";");
    ds.xQELAdditionalXMLOnGetData = [&list](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("RequestedData", "TotalDocCount");
      call.XML_Write_ApplicationUnitWStr("PartNoList", list);
    };
    std::vector<std::string> out;
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next())
      if (ds.FieldByName("DOCCOUNT").AsInteger() > 0) out.push_back(ds.FieldByName("PARTNO").AsString());
    ds.Close();
    return out;
  }
};

}  // namespace

void QEL3DBPartInfoV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBPartInfoV1Service>("QEL3DBPartInfoV1", request, answer);
}
