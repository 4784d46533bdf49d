// The SQL-id catalogue of the sizing services: the statement of each SQL id
// built from its Name=Value parameter list, every value bound. Parameters are
// read by position (from 0) or by name; "complete condition texts" among them
// are rebuilt from a closed set of columns and operators.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sizing/data/DVStatement.h"

class TxQELApplicationConnection;
class TxQELService;

void DVDataBaseV2_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::sizing {

// The parameter list: "Name=Value" lines.
using TSqlParameters = std::vector<std::string>;

// Writes one element DVSQLParameters (Name, Value) per line.
void WriteSqlParameters(const TSqlParameters* list, TxQELApplicationConnection& connection);

// Builds the statement of an SQL id from the caller's lines plus FCrypted and
// FPartNoSubsetID (appended, so the caller's lines keep their positions). An
// id not in the catalogue leaves the statement empty. dialect 1 prefixes
// text literals with N and tests an empty postfix with "is null".
void BuildSqlByIdFor(std::string_view sqlId, const TSqlParameters& list, TSqlText& statement, int dialect);
// As the service does it: reads the subset id and the crypt setting, appends
// them to the list, and builds.
void BuildSqlById(TxQELService& service, std::string_view sqlId, TSqlParameters& list, TSqlText& statement,
                  int dataSetSubType);

// Every id of the catalogue, in catalogue order.
const std::vector<std::string>& SqlIds();

// The crypt setting xDimvaloCrypt of the settings file xDimvalo.
bool CryptSetting();

}  // namespace xqel::sizing
