/*
 * Answers four small look-ups: the tree nodes of parts, a node's banner, a count of related data
 * sheet rows, and the group hints. The first three build one statement from the request and let a
 * shared base class run it; the fourth fills its rows itself from the group lists. Either way
 * Execute describes the work in a TDBServiceCall, whose callback fills the data set.
 */
#include "catalog/browse/NodeLookups.h"

#include "catalog/browse/BrowseSql.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogClients.h"

namespace {

using namespace xqel::catalog;

class TLookupDataModule : public TxQELCustomDataModule {
 public:
  explicit TLookupDataModule(std::string name) : TxQELCustomDataModule(std::move(name)) {
    xQELAdministration.ServiceType = stDBService;
  }
  // Declared ahead of the data set, which is built with its address: members are constructed in
  // this order and destroyed in reverse.
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection};
};

// A database service with one statement built from the request.
template <const char* Name>
class TStatementService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TLookupDataModule>(Name);
  }
  // A service that does not apply returns before any request is run. Otherwise the statement is
  // built here, ahead of the run, so the callback carries finished SQL and values.
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TLookupDataModule>();
    if (!Applies()) return;
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.callback = StatementCallback(dm.xQELDBServiceDataConnection, dm.xQELApplicationConnection, Statement(c));
    RunDBServiceRequest(call);
  }

 protected:
  virtual bool Applies() { return true; }
  virtual TStatement Statement(const TxQELApplicationConnection& c) = 0;
};

constexpr char kPartNoToNode[] = "QEL3DBPartNoToNodeV1";
constexpr char kBanner[] = "QEL3DBGetBannerInfoV1";
constexpr char kRelDatasheet[] = "QEL3DBGetRelDatasheetInfoV1";

class TQEL3DBPartNoToNodeV1Service : public TStatementService<kPartNoToNode> {
  TStatement Statement(const TxQELApplicationConnection& c) override {
    std::vector<std::string> parts;
    std::string list = c.XML_Read_ApplicationUnitWStr("PartNoList");
    if (!list.empty()) parts = xqel::Split(list, ";");
    // Each part's nodes by its number (CROSS JOIN keeps the list first),
    // whatever statistics the catalogue carries.
    parts = KeysInOrder(parts);
    TStatement st;
    // KeyRows is sized from the same reordered list whose values are bound below, so the two agree
    // in number. A part in several nodes gives a row for each of them; a part without a node gives
    // none.
    st.sql = "SELECT XP.PARTNO_ AS PARTNO, XP.NODEID_ AS NODEID, XN.BXH_ AS BXH, XN.EXTID_ AS EXTID FROM " +
             KeyRows(parts.size()) + " L CROSS JOIN X_PARTNOTREENODE XP CROSS JOIN X_TREENODES XN WHERE "
             "XP.PARTNO_=L.column1 AND XN.NODEID_=XP.NODEID_";
    AppendParams(st.params, parts);
    return st;
  }
};

class TQEL3DBGetBannerInfoV1Service : public TStatementService<kBanner> {
  TStatement Statement(const TxQELApplicationConnection& c) override {
    return {"SELECT BANNER_ AS BANNER FROM SP_TREENODEDATA WHERE LOCALE_=? AND EXTID_=?",
            {c.XML_Read_ApplicationUnitWStr("locale"), c.XML_Read_ApplicationUnitWStr("EXTID")}};
  }
};

class TQEL3DBGetRelDatasheetInfoV1Service : public TStatementService<kRelDatasheet> {
  // Related data sheets are an online matter: offline nothing is answered.
  bool Applies() override { return !xQELRuntimeModus_Offline(); }
  TStatement Statement(const TxQELApplicationConnection& c) override {
    // A count without GROUP BY gives exactly one row, so an unknown part reads as ROWCOUNTER 0 and
    // not as an empty result.
    return {"SELECT COUNT(PARTNO_) AS ROWCOUNTER FROM PR_FEATUREVALUES WHERE PARTNO_=?",
            {c.XML_Read_ApplicationUnitWStr("PartNo")}};
  }
};

class TQEL3DBGroupHintV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TLookupDataModule>("QEL3DBGroupHintV1");
  }
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TLookupDataModule>();
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    // Type 1 goes with a callback that defines fields and rows by itself; StatementCallback would
    // not handle it, as it takes only 2 and 3.
    call.dataSetType = 1;
    call.callback = [this](int, TxQELCustomDataSet* ds, void*, bool& flag) {
      flag = true;
      // AppendRow below gives its values by position, so both lists must keep the same order;
      // TXTSHORT_ takes its value from TextIds.
      ds->DefineFields({"GROUPCOLUMN_", "FORMATID_", "TXTSHORT_", "TXT_", "FONTCOLOR_", "BACKGROUNDCOLOR_"});
      ds->SetActive(true);
      TxQELStringList parts;
      TGroupLists lists;
      QEL3DatGroupCodesV1_FillGroupLists(this, parts, lists);
      // Columns sets the number of rows, and a shorter list gives empty text for the rows it
      // lacks: with three columns and two font colours, the third row has an empty FONTCOLOR_.
      auto at = [](const TxQELStringList& l, std::size_t i) { return xqel::Variant(i < l.size() ? l[i] : std::string()); };
      for (std::size_t i = 0; i < lists.Columns.size(); ++i)
        ds->AppendRow({at(lists.Columns, i), at(lists.FormatIds, i), at(lists.TextIds, i), at(lists.Txts, i),
                       at(lists.FontColors, i), at(lists.BackgroundColors, i)});
      ds->First();
      return _DBServiceRequest_Ok(GetApplicationConnection());
    };
    RunDBServiceRequest(call);
  }
};

}  // namespace

// The name repeats the one the service gives its data module, here and in the entry points below,
// so a renamed service changes in both places.
void QEL3DBPartNoToNodeV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBPartNoToNodeV1Service>("QEL3DBPartNoToNodeV1", request, answer);
}
void QEL3DBGetBannerInfoV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBGetBannerInfoV1Service>("QEL3DBGetBannerInfoV1", request, answer);
}
void QEL3DBGetRelDatasheetInfoV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBGetRelDatasheetInfoV1Service>("QEL3DBGetRelDatasheetInfoV1", request, answer);
}
void QEL3DBGroupHintV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBGroupHintV1Service>("QEL3DBGroupHintV1", request, answer);
}
