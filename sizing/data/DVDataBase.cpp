/*
 * Runs prepared sizing statements for two services that share one data module type. Each Execute
 * takes the statement handle from the request, puts it into a TRequestState and passes that with a
 * callback to RunDBServiceRequest. The DVDataBase callback sets the SQL on the data set it is
 * given, with the filter wrapped around it. The DVCryptDBV1 callback queries into a set of its own
 * and copies the rows over, turning enciphered text into numbers on the way. State and call live
 * on the stack of Execute, so the callback must run before it returns.
 */
#include "sizing/data/DVDataBase.h"

#include <memory>

#include "catalog/DBService.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "sizing/data/DVCipher.h"
#include "sizing/data/DVStatement.h"

namespace xqel::sizing {

// Returns a reference to a static list, so callers may keep it. A table not listed here gives the
// empty list, which means that nothing is decoded; dv_valve in lower case counts as not listed.
const std::vector<std::string>& EncipheredColumns(std::string_view tableName) {
  static const std::vector<std::string> drives = {"CVALUE_",     "CUSHDIA_",  "CUSHLEN_", "CUSHCVALUE_",
                                                  "MASSPISTON_", "MAXENPOS_", "MASSROD_"};
  static const std::vector<std::string> flowControl = {"CVALUE_", "CMAX_"};
  static const std::vector<std::string> silencer = {"CVALUE_"};
  static const std::vector<std::string> valve = {"CVALUE_", "TIMEON_", "TIMEOFF_"};
  static const std::vector<std::string> koef = {"X_", "Y_"};
  static const std::vector<std::string> none;
  if (tableName == "DV_DRIVES" || tableName == "DV_DRIVESCONFIG") return drives;
  if (tableName == "DV_FLOWCONTROLVALVE") return flowControl;
  if (tableName == "DV_SILENCER") return silencer;
  if (tableName == "DV_VALVE") return valve;
  if (tableName == "DV_KOEF2D") return koef;
  return none;
}

}  // namespace xqel::sizing

namespace {

using namespace xqel::catalog;
using xqel::sizing::TDVStatement;

// A statement's query with its filter applied around it.
void PrepareQuery(const TDVStatement& s, std::string& sql, xqel::Params& params) {
  sql = s.query.sql;
  params = s.query.params;
  if (!s.filter.Empty()) {
    // The query becomes a subselect so that the filter cannot mix with its own WHERE: an inner A
    // OR B with filter C means (A OR B) AND C. The filter can name only columns that the query
    // returns.
    sql = "SELECT * FROM (" + sql + ") WHERE " + s.filter.sql;
    // The filter's text comes after the query's, so its values go last: two query values and one
    // filter value make a list of three with the filter's at the end.
    params.insert(params.end(), s.filter.params.begin(), s.filter.params.end());
  }
}

// The request's statement: a handle of this process. A non-empty text that
// names no statement came from outside and is refused.
const TDVStatement* RequestStatement(const TxQELApplicationConnection& c, const char* service) {
  // Blank text means no statement, and each service then has its own answer. The statement is
  // handed on as a pointer, not copied, so its owner must keep it alive until the request is done.
  std::string unit = c.XML_Read_ApplicationUnitWStr("DVSendSQLQuery");
  if (xqel::Trim(unit).empty()) return nullptr;
  auto* s = c.XML_Read_ApplicationUnitObject<TDVStatement>("DVSendSQLQuery");
  if (!s) throw ExQELError(403, std::string(service) + ": statements are taken only from services of this process");
  return s;
}

class TDVDataBaseDataModule : public TxQELCustomDataModule {
 public:
  explicit TDVDataBaseDataModule(const char* name, const char* table) : TxQELCustomDataModule(name) {
    xQELAdministration.ServiceType = stDBService;
    xQELDataSetDirect.xQELTableName = table;
  }
  // Declared before the data set, which takes its address: members are built in this order and
  // destroyed in reverse, so the connection outlives its user.
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection};
};

// Reaches the callback as an untyped pointer, so both sides must agree on this type. Only
// DVCryptDBV1 fills tableName.
struct TRequestState {
  const TDVStatement* statement = nullptr;
  std::string tableName;
};

class TDVDataBaseService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TDVDataBaseDataModule>("DVDataBase", "DV_TUBE");
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TDVDataBaseDataModule>();
    TRequestState r;
    r.statement = RequestStatement(c, "DVDataBase");
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.requestObject = &r;
    call.callback = [this, &dm](int type, TxQELCustomDataSet* ds, void* req, bool&) {
      // Only these two types are served here. For them the data set must be a TxQELADODataSet,
      // since the cast below is unchecked.
      if (type != 2 && type != 3) return kTypeNotHandled;
      auto& ado = static_cast<TxQELADODataSet&>(*ds);
      auto& state = *static_cast<TRequestState*>(req);
      ado.SetConnection(&dm.xQELDBServiceDataConnection);
      if (state.statement) {
        std::string sql;
        PrepareQuery(*state.statement, sql, ado.Parameters);
        ado.SetCommandText(sql);
      } else {
        // Without a statement the data module's own table is read whole; CreateDataModule sets it
        // to DV_TUBE.
        ado.SetCommandText("SELECT * FROM  " + dm.xQELDataSetDirect.xQELFullTableName(false));
      }
      return _DBServiceRequest_Ok(GetApplicationConnection());
    };
    RunDBServiceRequest(call);
  }
};

class TDVCryptDBV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TDVDataBaseDataModule>("DVCryptDBV1", "");
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TDVDataBaseDataModule>();
    TRequestState r;
    r.statement = RequestStatement(c, "DVCryptDBV1");
    r.tableName = c.XML_Read_ApplicationUnitWStr("DVTableName");
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.requestObject = &r;
    call.dataSetType = 1;
    call.callback = [this, &dm](int, TxQELCustomDataSet* ds, void* req, bool&) {
      auto& state = *static_cast<TRequestState*>(req);
      ds->Clear();
      ds->SetActive(true);
      // The set has just been cleared and activated, so without a statement the caller gets an
      // active set with no rows.
      if (!state.statement) return _DBServiceRequest_Ok(GetApplicationConnection());
      std::string sql;
      xqel::Params params;
      // The filter is not applied here: the rows come as the statement gives them.
      sql = state.statement->query.sql;
      params = state.statement->query.params;
      TxQELCustomDataSet source;
      xqel::Query(dm.xQELDBServiceDataConnection, sql, params, source);
      const auto& enciphered = xqel::sizing::EncipheredColumns(state.tableName);
      // One flag per column, worked out once for all rows. For DV_VALVE the columns PARTNO_,
      // CVALUE_, TIMEON_ give false, true, true. The match is exact, so a column that the query
      // renames is not decoded.
      std::vector<bool> decode(source.FieldNames().size(), false);
      for (std::size_t i = 0; i < decode.size(); ++i)
        for (const auto& e : enciphered) decode[i] = decode[i] || source.FieldNames()[i] == e;
      ds->DefineFields(source.FieldNames());
      std::unique_ptr<xqel::sizing::TDVCipher> cipher;
      for (auto row : source.Rows()) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (!decode[i] || !row[i].IsText()) continue;
          // Built at the first enciphered cell, because TDVCipher throws for an empty key: a
          // result with nothing to decode needs no key.
          if (!cipher) cipher = std::make_unique<xqel::sizing::TDVCipher>(xqel::sizing::CryptKeySetting());
          row[i] = xqel::Variant(cipher->DecodeDouble(row[i].AsString()));
        }
        ds->AppendRow(std::move(row));
      }
      ds->SetActive(true);
      ds->First();
      return _DBServiceRequest_Ok(GetApplicationConnection());
    };
    RunDBServiceRequest(call);
  }
};

}  // namespace

void DVDataBase_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVDataBaseService>("DVDataBase", request, answer);
}

// The same name is given to the data module and, in CryptKeySetting, to the settings that hold the
// key.
void DVCryptDBV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVCryptDBV1Service>("DVCryptDBV1", request, answer);
}
