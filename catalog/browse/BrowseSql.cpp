/*
 * Turns a prepared statement into the callback that loads a statement data set, and picks the
 * integers out of a text list. The callback owns its statement but only refers to the connection
 * and the request, so both must outlive it.
 */
#include "catalog/browse/BrowseSql.h"

#include "framework/Text.h"

namespace xqel::catalog {

TxQELFillCallback StatementCallback(const TxQELDataConnection& connection, const TxQELApplicationConnection& request,
                                    TStatement statement) {
  return [&connection, &request, st = std::move(statement)](int type, TxQELCustomDataSet* ds, void*, bool& flag) {
    flag = true;
    if (type != 2 && type != 3) return kTypeNotHandled;
    auto* ado = static_cast<TxQELADODataSet*>(ds);
    ado->SetMyConnectionString(connection.GetxQELConnectionString());
    ado->SetCommandText(st.sql);
    ado->Parameters = st.params;
    ado->Open();
    return _DBServiceRequest_Ok(request);
  };
}

std::vector<long long> IntegerItems(const std::string& list) {
  std::vector<long long> out;
  // Items that do not parse are dropped without an error: "4;x;7" gives 4 and 7.
  for (const auto& item : xqel::Split(list, ";"))
    if (auto v = xqel::StrToInt(xqel::Trim(item))) out.push_back(*v);
  return out;
}

}  // namespace xqel::catalog
