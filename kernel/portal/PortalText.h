// Texts exchanged with the portal: the rpc/encoded SOAP 1.1 call, the
// clean-up of the portal's user-information text and the ticket cookie of a
// single-sign-on answer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace xqel::portal {

// One SOAP 1.1 rpc/encoded call: every parameter and the result are
// xsd:string; the request is UTF-8. Server certificates are checked unless
// the HTTP client's settings name the host.
struct TSoapCall {
  std::string url, ns, action, operation;
  std::vector<std::pair<std::string, std::string>> params;
  long connectTimeout = 60000, receiveTimeout = 30000;
};
std::string SoapEnvelope(const TSoapCall& call);
// The result text; raises for a transport failure, a status other than 200,
// a SOAP fault or an answer without a result.
std::string SoapCall(const TSoapCall& call);
// The result of a response envelope; raises for a fault or a malformed answer.
std::string SoapResult(const std::string& envelope);

// Backslash-quote becomes a quote, then "&quot;" becomes "&amp;quot;".
std::string CleanPortalText(const std::string& text);
// Every line feed goes with the blanks after it; leading blanks go too.
std::string RemoveLineFeeds(const std::string& text);

// The CPSSESSIONID value of the "Set-Cookie: " headers; empty when none.
std::string GetReturnedTicket(const std::string& headers);

}  // namespace xqel::portal
