// The error page of a request host without message table and start document:
// the English texts and the ways back to "/".
#pragma once

#include <string>

namespace xqel::test {

inline std::string ErrorPage(const std::string& heading, const std::string& detail) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Error</title></head><body><main><h3>xQELServer: " +
         heading + "</h3><h4>" + detail +
         "</h4><p><a href=\"javascript:history.back()\">Back</a> | <a href=\"/\">Start page</a></p></main></body></html>";
}

}  // namespace xqel::test
