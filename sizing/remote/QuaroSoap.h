// The SOAP calls of the remote calculation service: the calculation port
// (ws_quaro, notify_2) and the message-query port (db_Query). Envelopes are
// built as documents; answers are read from the envelope's body; server
// certificates are checked (support/SoapPost).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xqel::sizing {

using TSoapParts = std::vector<std::pair<std::string, std::string>>;

// Time-outs in ms; 0 or less stands for the defaults below, so no call can
// hang on a silent peer.
struct TSoapTimeouts {
  long ConnectMs = 0;
  long ReadMs = 0;
};
inline constexpr long kDefaultConnectTimeoutMs = 3000;
inline constexpr long kDefaultReadTimeoutMs = 7000;

// The envelope of an RPC call: <operation xmlns=portNamespace> with one
// string part per entry, in order.
std::string QuaroSoapEnvelope(std::string_view portNamespace, std::string_view operation, const TSoapParts& parts);
// The text of the first part of the response; raises std::runtime_error for
// a fault or an answer that is no SOAP response.
std::string QuaroSoapResult(std::string_view envelope);
// Posts the call (SOAPAction = the operation) and answers the result text;
// raises std::runtime_error when no usable answer came.
std::string QuaroSoapCall(const std::string& url, std::string_view portNamespace, std::string_view operation,
                          const TSoapParts& parts, const TSoapTimeouts& timeouts);

}  // namespace xqel::sizing
