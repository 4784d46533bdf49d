// The HTTP part of a SOAP 1.1 call: the envelope POSTed as text/xml with its
// SOAPAction through the server-side HTTP client (certificates checked, the
// time-outs given), the answer's status and text back: characters, read in the
// encoding the answer declares (ResponseXmlText of support/WinHttpRequest.h),
// for xml::ParseDecoded.
#pragma once

#include <string>

namespace xqel {

// Raises std::runtime_error when no answer came (unreachable, time-out).
void SoapPost(const std::string& url, const std::string& action, const std::string& envelope, long connectMs,
              long receiveMs, long& status, std::string& answer);

}  // namespace xqel
