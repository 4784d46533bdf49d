/*
 * Turns an SQL id and a list of "Name=Value" lines into a statement with its parameters and offers
 * this as the service DVDataBaseV2. Execute gathers the request's id and parameters in a
 * TRequestState and gives RunDBServiceRequest a callback. The callback calls BuildSqlById, which
 * appends two settings and passes the list to BuildSqlByIdFor, where a TParams reads it for the
 * two builders. The finished text and parameters then go into the data set handed to the callback.
 * Builders read by position, so lines may only be added at the end of the list.
 */
#include "sizing/data/DimvaloSQL.h"

#include <memory>

#include "catalog/DBService.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloSQLBuild.h"
#include "support/CatalogSession.h"

namespace xqel::sizing {

namespace sql {

std::string TParams::Pos(std::size_t k) const {
  if (k >= lines_.size())
    throw ExQELError(400, "List index out of bounds (" + std::to_string(k) + ")");
  const std::string& line = lines_[k];
  auto eq = line.find('=');
  // A line without "=" still holds its position and reads as empty; a value may itself contain
  // "=", since only the first one splits.
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

std::string TParams::Name(std::string_view name) const {
  for (const auto& line : lines_) {
    auto eq = line.find('=');
    // Names are compared without regard to case, and a line without "=" is passed over, so its
    // text is never taken for a name.
    if (eq != std::string::npos && IEquals(std::string_view(line).substr(0, eq), name)) return line.substr(eq + 1);
  }
  return {};
}

}  // namespace sql

void WriteSqlParameters(const TSqlParameters* list, TxQELApplicationConnection& connection) {
  if (!list) return;
  for (const auto& line : *list) {
    auto eq = line.find('=');
    connection.XML_Write_ApplicationTagStart("DVSQLParameters", true);
    // Without "=", eq is npos and substr returns the whole line, which is then written as a name
    // with an empty value.
    connection.XML_Write_ApplicationAttribute("Name", line.substr(0, eq));
    connection.XML_Write_ApplicationAttribute("Value", eq == std::string::npos ? std::string() : line.substr(eq + 1));
    connection.XML_Write_ApplicationTagStop();
  }
}

const std::vector<std::string>& SqlIds() {
  // Nothing ties this list to the id comparisons in the builders: a new id has to be entered here
  // as well as in BuildCylinderSql or BuildComponentSql.
  static const std::vector<std::string> ids = {
      "SQLDBCategoryGetType",      "SQLPrepareDZ",           "SQLQuickSearchOutput",
      "SQLPartNoIsValid",          "SQLPartNoFitSyspara",    "SQLDBOutput",
      "SQLChangeConditionQQR",     "SQLChangeConditionRodless", "SQLChangeConditionS2",
      "SQLChangeConditionNonRotate", "SQLValveSelect",       "SQLValvePrepareThread",
      "SQLValveConditionISO",      "SQLValveConditionWirkung", "SQLValveConditionVlvTerminal",
      "SQLValveQuickSearchOutput", "SQLFCValveSelect",       "SQLFCValvePrepareThread",
      "SQLFCValveQuickSearchOutput", "SQLAbsorberSelect",    "SQLTubeSelect",
      "SQLFittingSelected",        "SQLTubeConditionMaterial", "SQLTubeConditionColor",
      "SQLTubeConditionDia",       "SQLTubeConditionCanFood", "SQLFittingSelect",
      "SQLSelectOneFitting",       "SQLFittingConditionTyp", "SQLFittingConditionDia"};
  return ids;
}

bool CryptSetting() {
  std::string v = Trim(TxQELFile("xDimvalo").ReadSimple("xDimvaloCrypt"));
  // Any other text, an empty setting included, counts as not crypted.
  return v == "1" || v == "-1" || IEquals(v, "true");
}

void BuildSqlByIdFor(std::string_view sqlId, const TSqlParameters& list, TSqlText& statement, int dialect) {
  sql::TParams P(list);
  // The builders fill a local statement, so an unknown id or an error thrown halfway leaves the
  // caller's statement as it was.
  TSqlText s;
  if (sql::BuildCylinderSql(sqlId, P, s, dialect) || sql::BuildComponentSql(sqlId, P, s)) statement = std::move(s);
}

void BuildSqlById(TxQELService& service, std::string_view sqlId, TSqlParameters& list, TSqlText& statement,
                  int dataSetSubType) {
  std::string subset = catalog::PartNoSubsetID(service);
  // The two lines stay in the caller's list, which grows by two with each call.
  list.push_back(std::string("FCrypted=") + (CryptSetting() ? "TRUE" : "FALSE"));
  list.push_back("FPartNoSubsetID=" + subset);
  // Data set subtype 3 selects dialect 1, every other subtype dialect 0.
  BuildSqlByIdFor(sqlId, list, statement, dataSetSubType == 3 ? 1 : 0);
}

}  // namespace xqel::sizing

namespace {

using namespace xqel::catalog;

class TDVDataBaseV2DataModule : public TxQELCustomDataModule {
 public:
  TDVDataBaseV2DataModule() : TxQELCustomDataModule("DVDataBaseV2") { xQELAdministration.ServiceType = stDBService; }
  // Declared before the data set, which takes its address and so must be destroyed first.
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection, "DV_TUBE"};
};

// What the callback needs of the request; it travels through the service call as an untyped
// pointer.
struct TRequestState {
  std::string sqlId;
  xqel::sizing::TSqlParameters parameters;
};

class TDVDataBaseV2Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TDVDataBaseV2DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TDVDataBaseV2DataModule>();
    TRequestState r;
    r.sqlId = c.XML_Read_ApplicationUnitWStr("DVSQLID");
    long long count = c.XML_Read_ApplicationUnitInt("DVSQLParaNum", 0);
    // The elements count from 1 but the list from 0, so DVSQLParameters[1] becomes position 0. A
    // missing count gives an empty list, and lines past 10000 are not read.
    for (long long k = 1; k <= count && k <= 10000; ++k) {
      std::string base = "DVSQLParameters[" + std::to_string(k) + "]";
      r.parameters.push_back(c.XML_Read_Text(base + "/@Name") + "=" + c.XML_Read_Text(base + "/@Value"));
    }
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.requestObject = &r;
    // Both dm and the request object, a local of Execute, are reached by address, so the callback
    // must not run after Execute has returned. The casts are unchecked: types 2 and 3 must come
    // with a TxQELADODataSet and this request object.
    call.callback = [this, &dm](int type, TxQELCustomDataSet* ds, void* req, bool&) {
      if (type != 2 && type != 3) return kTypeNotHandled;
      auto& state = *static_cast<TRequestState*>(req);
      auto& ado = static_cast<TxQELADODataSet&>(*ds);
      xqel::sizing::TSqlText statement;
      xqel::sizing::BuildSqlById(*this, state.sqlId, state.parameters, statement,
                                 dm.xQELDBServiceDataConnection.GetDataSetSubType());
      // An id that neither builder knows ends here as an error, before the data set is changed.
      if (statement.Empty()) throw ExQELError(400, "DVDataBaseV2: no statement for the SQL id " + state.sqlId);
      ado.SetConnection(&dm.xQELDBServiceDataConnection);
      ado.SetCommandText(statement.sql);
      ado.Parameters = statement.params;
      return _DBServiceRequest_Ok(GetApplicationConnection());
    };
    RunDBServiceRequest(call);
  }
};

}  // namespace

void DVDataBaseV2_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVDataBaseV2Service>("DVDataBaseV2", request, answer);
}
