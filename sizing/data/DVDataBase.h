// DVDataBase and DVCryptDBV1: the sizing table services. They fill a caller's
// data set in place, or write rows into the answer, from a statement the
// caller hands over as an in-process handle (TDVStatement in the unit
// DVSendSQLQuery). DVCryptDBV1 also decodes the enciphered numeric columns
// of the table named by DVTableName.
#pragma once

#include <string>
#include <string_view>
#include <vector>

void DVDataBase_XML_Execute(const std::string& request, std::string& answer);
void DVCryptDBV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::sizing {
// The enciphered columns of a sizing table (the name compared exactly).
const std::vector<std::string>& EncipheredColumns(std::string_view tableName);
}  // namespace xqel::sizing
