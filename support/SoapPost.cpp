/*
 * Posts one envelope and waits for the answer. A failing client call raises std::runtime_error,
 * while an HTTP error status such as 500 comes back in status with its text, for the caller to
 * judge.
 */
#include "support/SoapPost.h"

#include <stdexcept>

#include "support/WinHttpRequest.h"

namespace xqel {

void SoapPost(const std::string& url, const std::string& action, const std::string& envelope, long connectMs,
              long receiveMs, long& status, std::string& answer) {
  using namespace xqel::com;
  auto xhr = CreateWinHttpXHR();
  auto check = [](HRESULT r) {
    if (r == S_OK) return;
    ErrorInfo info;
    GetErrorInfo(info);
    throw std::runtime_error(info.Description.empty() ? "HTTP request failed" : info.Description);
  };
  // The connect limit also covers name resolution, the receive limit also sending.
  check(xhr->setTimeouts(connectMs, connectMs, receiveMs, receiveMs));
  check(xhr->open("POST", url, OleVariant(false), {}, {}));
  check(xhr->setRequestHeader("Content-Type", "text/xml; charset=utf-8"));
  // SOAP 1.1 wants the action in quotes; callers pass it bare.
  check(xhr->setRequestHeader("SOAPAction", "\"" + action + "\""));
  check(xhr->send(OleVariant(envelope)));
  status = 0;
  xhr->status(status);
  // Characters in the encoding the answer declares: parse them with
  // xml::ParseDecoded.
  answer = ResponseXmlText(*xhr);
}

}  // namespace xqel
