// Feeds arbitrary program output through the reading of a CGI answer, with
// and without a connection. No header value may carry a line break, and the
// status always stays a three-digit code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "server/http/CGIRunner.h"
#include "server/http/HttpRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string output(reinterpret_cast<const char*>(data), size);
  for (bool hasConnection : {true, false}) {
    THTTPResponseInfo response;
    try {
      ReadCGIOutput(output, hasConnection, response);
    } catch (const std::runtime_error&) {
      if (hasConnection) std::abort();  // only the message path refuses a header
      continue;
    }
    if (response.ResponseNo() < 100 || response.ResponseNo() > 999) std::abort();
    for (const auto& line : response.CustomHeaders) {
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) std::abort();
      if (line.find_first_of("\r\n", colon) != std::string::npos) std::abort();
    }
    if (response.ContentText.size() > output.size()) std::abort();
  }
  return 0;
}
