/*
 * Carries out what the catalogue database services have in common: it sends rows either into the
 * answer or into the data set the request names, and it builds the SQL pieces for lists of keys.
 * Batches cuts a long list, Placeholders or KeyRows writes one marker per value, and AppendParams
 * adds the values to bind, so markers and values must agree in number and order.
 */
#include "catalog/DBService.h"

#include <map>

#include "framework/ApplicationConnection.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogConst.h"

namespace xqel::catalog {

bool WantsRowsInAnswer(std::string_view dbServiceRequest) {
  return dbServiceRequest.empty() || dbServiceRequest == _GetDataAsXML;
}

void RunDBServiceRequest(const TDBServiceCall& call) {
  TxQELApplicationConnection& c = *call.connection;
  std::string request = c.XML_Read_ApplicationUnitWStr("DBServiceRequest");
  if (WantsRowsInAnswer(request)) {
    call.direct->SaveToXML(c, QEL3Const_FieldNameTable(), call.callback, call.requestObject,
                           c.XML_Read_ApplicationUnitWStr("XMLDesiredFormat"), call.dataSetType);
    return;
  }
  // A type set by the service wins; 0 falls back to the connection's own type.
  int type = call.dataSetType != 0 ? call.dataSetType : call.serviceConnection->GetDataSetType();
  if (TxQELDataSet* target = JStrToPointer(request))
    target->CalledByDBService(c, call.serviceConnection, type, call.callback, call.requestObject);
}

std::vector<std::vector<std::string>> Batches(const std::vector<std::string>& items, std::size_t size) {
  std::vector<std::vector<std::string>> out;
  // The size must be above zero, or the loop would not advance. Five items at size 2 give batches
  // of 2, 2 and 1, and no items give no batch.
  for (std::size_t i = 0; i < items.size(); i += size)
    out.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i),
                     items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + size)));
  return out;
}

std::string Placeholders(std::size_t n) {
  if (n == 0) return "NULL";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ", ?" : "?";
  return s;
}

std::string KeyRows(std::size_t n) {
  if (n == 0) return "(SELECT column1 FROM (VALUES (NULL)) LIMIT 1)";
  std::string s = "(SELECT column1 FROM (VALUES ";
  for (std::size_t i = 0; i < n; ++i) s += i ? ", (?)" : "(?)";
  return s + ") LIMIT " + std::to_string(n) + ")";
}

std::vector<std::string> KeysInOrder(const std::vector<std::string>& keys) {
  std::map<std::string, std::string> byKey;
  // The map sorts by the lower-case form, and emplace keeps the first spelling met: "b", "A", "a"
  // gives "A", "b".
  for (const auto& k : keys) byKey.emplace(AsciiLower(k), k);
  std::vector<std::string> out;
  out.reserve(byKey.size());
  for (auto& [lower, key] : byKey) out.push_back(std::move(key));
  return out;
}

void AppendParams(xqel::Params& params, const std::vector<std::string>& values) {
  for (const auto& v : values) params.emplace_back(v);
}

void DialectNotSupported(int dialect) {
  throw ExQELError(501, "SQL dialect " + std::to_string(dialect) +
                            " is not supported: only the desktop database is served");
}

std::string xQELAdaptSQL(const std::string& fragment, int dialect) {
  if (dialect != kDialectDesktop) DialectNotSupported(dialect);
  return fragment;
}

xqel::Variant NodeIdValue(const std::string& text) {
  if (auto v = StrToInt(Trim(text))) return xqel::Variant(*v);
  return xqel::Variant(text);
}

bool HasChildFlag(const xqel::Variant& value) {
  if (value.IsInteger() || value.IsFloat()) return value.AsInteger() != 0;
  std::string t = Trim(value.AsString());
  // An empty flag means no children; without this line it would go to JStrToBool with true as the
  // second argument.
  if (t.empty()) return false;
  return JStrToBool(t, true);
}

}  // namespace xqel::catalog
