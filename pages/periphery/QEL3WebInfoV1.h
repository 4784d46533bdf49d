// QEL3WebInfoV1: the diagnostic page of the installation and the request:
// machine and system configuration, databases, basket server, the versions
// of the program and its libraries, the portal and session user with a fixed
// set of profile values, the server time and the client's address.
#pragma once

#include <string>

void QEL3WebInfoV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::pages {

// The text between the "=" after "Data Source" and the next ";".
std::string OracleDataSource(const std::string& connectionString);

}  // namespace xqel::pages
