/*
 * Runs three read-only list queries behind one common frame. Each Execute reads its inputs from
 * the application connection, bundles them with MakeCall and sets a callback that opens the
 * statement. The program-text callback opens a data set of its own and copies two columns into the
 * target; the other two open their statement on the target itself, cast to an ADO data set once
 * the type number is checked. Requests travel as untyped pointers to locals of Execute, so a
 * callback may run only while that Execute is active.
 */
#include "catalog/periphery/ProgramLists.h"

#include <algorithm>

#include "catalog/DBService.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace {

using namespace xqel::catalog;

constexpr const char* kCRLF = "\r\n";

// One data module shape for the three services: the catalog connection and
// the direct data set that writes rows into the answer.
class TListDataModule : public TxQELCustomDataModule {
 public:
  TListDataModule(const char* name, const char* table) : TxQELCustomDataModule(name) {
    xQELAdministration.ServiceType = stDBService;
    xQELDataSetDirect.xQELTableName = table;
  }
  // Members are built in this order, so the connection exists before the data set that is given
  // its address; the two declarations must not be swapped.
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection};
};

// Fills what the three services share and leaves the callback, and where needed dataSetType, to
// the caller. The call holds bare addresses and owns nothing, so connection, data module and
// request must outlive it.
TDBServiceCall MakeCall(TxQELApplicationConnection& c, TListDataModule& dm, void* request) {
  TDBServiceCall call;
  call.connection = &c;
  call.direct = &dm.xQELDataSetDirect;
  call.serviceConnection = &dm.xQELDBServiceDataConnection;
  call.requestObject = request;
  return call;
}

// Values bind by position, so their order must follow the question marks in the text. Connection,
// text and values have to be set before Open runs the statement.
void OpenStatement(TListDataModule& dm, TxQELADODataSet& ds, const std::string& sql, xqel::Params params) {
  ds.SetMyConnectionString(dm.xQELDBServiceDataConnection.GetxQELConnectionString());
  ds.SetCommandText(sql);
  ds.Parameters = std::move(params);
  ds.Open();
}

// ---- QEL3DBProgStringsV1 ------------------------------------------------------

struct TProgStringsRequest {
  std::string language;
  std::string groupFilter;
  int connectionType = 0;  // the data set type of the service's connection
};

class TQEL3DBProgStringsV1DataModule : public TListDataModule {
 public:
  TQEL3DBProgStringsV1DataModule() : TListDataModule("QEL3DBProgStringsV1", "X_PROGRAMSTRINGS") {}
};

class TQEL3DBProgStringsV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBProgStringsV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBProgStringsV1DataModule>();
    TProgStringsRequest request;
    request.language = c.Get_xQELLanguage();
    request.groupFilter = c.XML_Read_ApplicationUnitWStr("GroupFilter");
    // dataSetType is fixed at 1 below and so says nothing about the database connection; that type
    // travels in the request instead.
    request.connectionType = dm.xQELDBServiceDataConnection.GetDataSetType();
    TDBServiceCall call = MakeCall(c, dm, &request);
    // The caller always gets a client data set that this service fills.
    call.dataSetType = 1;
    // The cast inside relies on requestObject pointing to a TProgStringsRequest. Both type checks
    // come before a statement is opened, so a refused type leaves the target untouched. flag ends
    // false only for a filtered group.
    call.callback = [&dm](int type, TxQELCustomDataSet* target, void* r, bool& flag) {
      flag = true;
      if (type != 1 && type != 5 && type != 6) return kTypeNotHandled;
      const auto& req = *static_cast<TProgStringsRequest*>(r);
      if (req.connectionType != 2 && req.connectionType != 3) return kTypeNotHandled;
      TxQELADODataSet source;
      // An empty filter means the whole table in all languages; the request's language then
      // restricts nothing. Both statements must deliver the text key as third and the text as
      // fourth column, since the copy below goes by position.
      if (!req.groupFilter.empty()) {
        flag = false;
        OpenStatement(dm, source,
                      "SELECT LNGID_ AS LNGID, GROUP_ AS \"GROUP\", TEXTID_ AS TEXTID, TXT_ AS TXT FROM X_PROGRAMSTRINGS "
                      "WHERE LNGID_ = ? AND GROUP_ = ?",
                      {req.language, req.groupFilter});
      } else {
        // The whole table in the order of its primary index.
        OpenStatement(dm, source,
                      "SELECT * FROM " + dm.xQELDataSetDirect.xQELFullTableName(false) +
                          " ORDER BY LNGID_, GROUP_, TEXTID_",
                      {});
      }
      target->DefineFields({"TextId", "Txt"});
      // A source row (en, G1, T5, Hello) becomes (T5, Hello); a row with too few columns gets
      // empty variants. The sort is stable, so rows that share a text key, as they may across
      // languages, keep the order of the statement.
      std::vector<std::vector<xqel::Variant>> rows;
      rows.reserve(source.RecordCount());
      for (const auto& row : source.Rows())
        rows.push_back({row.size() > 2 ? row[2] : xqel::Variant(), row.size() > 3 ? row[3] : xqel::Variant()});
      // The client data set is indexed on the text key.
      std::stable_sort(rows.begin(), rows.end(),
                       [](const auto& a, const auto& b) { return a[0].AsString() < b[0].AsString(); });
      for (auto& row : rows) target->AppendRow(std::move(row));
      target->SetActive(true);
      target->First();
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };
    RunDBServiceRequest(call);
  }
};

// ---- QEL3DBProfileSettingsV1 -----------------------------------------------------

class TQEL3DBProfileSettingsV1DataModule : public TListDataModule {
 public:
  TQEL3DBProfileSettingsV1DataModule() : TListDataModule("QEL3DBProfileSettingsV1", "QEL3RUN_2K.mdb") {}
};

class TQEL3DBProfileSettingsV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBProfileSettingsV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBProfileSettingsV1DataModule>();
    TDBServiceCall call = MakeCall(c, dm, nullptr);
    // The request pointer is null in this service, so the parameter stays unnamed and must not be
    // read. For the language de the statement looks for the text key ~P_LANGUAGE_ISO_de among the
    // rows of de.
    call.callback = [&dm](int type, TxQELCustomDataSet* ds, void*, bool& flag) {
      flag = true;
      if (type != 2 && type != 3) return kTypeNotHandled;
      // Every language of the program texts with the text of its name key in
      // that very language; a language without one is left out.
      OpenStatement(dm, *static_cast<TxQELADODataSet*>(ds),
                    "SELECT ISOCODES.LANGISO, PS.TXT_ AS LANGNAME FROM (SELECT DISTINCT X_PROGRAMSTRINGS.LNGID_ AS "
                    "LANGISO FROM  X_PROGRAMSTRINGS) ISOCODES, X_PROGRAMSTRINGS PS WHERE PS.LNGID_=ISOCODES.LANGISO "
                    "AND  PS.TEXTID_='~P_LANGUAGE_ISO_'||ISOCODES.LANGISO",
                    {});
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };
    std::string request = c.XML_Read_ApplicationUnitWStr("DBServiceRequest");
    // When the rows belong in the answer, only the callback of call is used and SaveToXML drives
    // it; otherwise RunDBServiceRequest takes the whole call.
    if (WantsRowsInAnswer(request)) {
      // This list names its rows by the one pair of its own.
      static const TxQELFieldNameTable kNames = {{"LANG", "Language"}};
      dm.xQELDataSetDirect.SaveToXML(c, kNames, call.callback, nullptr, c.XML_Read_ApplicationUnitWStr("XMLDesiredFormat"),
                                     0);
      return;
    }
    RunDBServiceRequest(call);
  }
};

// ---- QEL3DBTrlList -------------------------------------------------------------

struct TTrlRequest {
  std::string language;
  std::string xyNo;
};

class TQEL3DBTrlListDataModule : public TListDataModule {
 public:
  TQEL3DBTrlListDataModule() : TListDataModule("QEL3DBTrlList", "X_TREENODEXYNO") {}
};

class TQEL3DBTrlListService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBTrlListDataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBTrlListDataModule>();
    TTrlRequest request{c.Get_xQELLanguage(), c.XML_Read_ApplicationUnitWStr("XyNo")};
    TDBServiceCall call = MakeCall(c, dm, &request);
    call.callback = [&dm](int type, TxQELCustomDataSet* ds, void* r, bool& flag) {
      flag = true;
      if (type != 2 && type != 3) return kTypeNotHandled;
      // The WHERE conditions make these inner joins: a node is left out unless both its title
      // (TRZ) and its hint (TRH) exist in the requested language.
      const auto& req = *static_cast<TTrlRequest*>(r);
      // The TRL keys first, then their nodes and texts by key (CROSS JOIN
      // keeps this order whatever statistics the catalogue carries).
      std::string sql = std::string("SELECT TN.NODEID_, TXY.XYNO_, TN.EXTID_, PS1.TXT_ AS TITLE_, TN.HASCHILD_, ") +
                        "TN.TREELEVEL_, PS2.TXT_ AS HINT_" + kCRLF +
                        "FROM X_TREENODEXYNO TXY CROSS JOIN X_TREENODES TN CROSS JOIN X_PRODUCTSTRINGS PS1 "
                        "CROSS JOIN X_PRODUCTSTRINGS PS2" + kCRLF +
                        "WHERE TXY.THEME_='TRL'" + kCRLF + "AND TXY.NODEID_=TN.NODEID_" + kCRLF +
                        "AND TN.NAMEID_=PS1.XYNO_" + kCRLF + "AND TN.HINTID_=PS2.XYNO_" + kCRLF +
                        "AND PS1.THEME_='TRZ'" + kCRLF + "AND PS1.LNGID_=?" + kCRLF + "AND PS2.THEME_='TRH'" + kCRLF +
                        "AND PS2.LNGID_=? ";
      // One value for each of the two language marks; the XYNO_ mark comes last in the text, so
      // its value is appended last. Language en with key 12 gives en, en, 12, and without a key
      // en, en.
      xqel::Params params{req.language, req.language};
      if (!req.xyNo.empty()) {
        sql += std::string(kCRLF) + "AND TXY.XYNO_=? ";
        params.emplace_back(req.xyNo);
      }
      // Joined without a line break, so both possible endings before it must keep their trailing
      // blank.
      sql += "ORDER BY TN.NODEID_";
      OpenStatement(dm, *static_cast<TxQELADODataSet*>(ds), sql, std::move(params));
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };
    // The row names stand as the statement gives them (none is in the field-name table).
    RunDBServiceRequest(call);
  }
};

}  // namespace

void QEL3DBProgStringsV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBProgStringsV1Service>("QEL3DBProgStringsV1", request, answer);
}

void QEL3DBProfileSettingsV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBProfileSettingsV1Service>("QEL3DBProfileSettingsV1", request, answer);
}

void QEL3DBTrlList_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBTrlListService>("QEL3DBTrlList", request, answer);
}
