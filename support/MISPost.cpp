/*
 * Sends form data to an outside endpoint and hands back the reply text, choosing the route by the
 * service's run mode. Offline, the data goes through a browser call and ends there. Online, the
 * settings supply the time-outs and a type, the type selects the address, and the request is sent
 * synchronously while the clock measures it for the timing log. Failures are logged, not thrown,
 * so an empty answer is the caller's sign that nothing came back.
 */
#include "support/MISPost.h"

#include <stdexcept>

#include "framework/Clock.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "support/BrowserCall.h"
#include "support/OnlineCallTiming.h"
#include "support/WinHttpRequest.h"

namespace {

// The address named by the type: the element QEL3MISURLs/QEL3MISURL whose
// Name attribute is it.
std::string MISAddress(const TxQELFile& file, const std::string& type) {
  const char* key = "QEL3MISURLs/QEL3MISURL";
  auto names = file.ReadInAttributes(key, {"Name"});
  auto values = file.ReadIn(key);
  // Names and addresses are paired by position, so the shorter list bounds the loop; the first
  // match wins.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (!names[i].empty() && names[i][0] == type) return values[i];
  return {};
}

}  // namespace

void PostToMIS(TxQELService* service, const std::string& data, std::string& answer) {
  answer.clear();
  if (!service) return;
  if (service->xQELRuntimeModus_Offline()) {
    if (!QEL3Camos::BrowserWindowExists()) return;
    answer = QEL3Camos::SendBrowserCall(QEL3Camos::bckMISPost, data).value_or("");
    return;
  }
  TxQELFile settings("QEL3Applications");
  long connectTimeout = static_cast<long>(settings.ReadSimpleInteger("HTTPConnectTimeout", 3000));
  long readTimeout = static_cast<long>(settings.ReadSimpleInteger("HTTPReadTimeout", 7000));
  std::string address = MISAddress(settings, settings.ReadSimple("QEL3MISURLsType"));
  std::int64_t start = xqel::GetClock().TickMs();
  try {
    TWinHttpXHR xhr;
    xhr.setTimeouts(connectTimeout, connectTimeout, readTimeout, readTimeout);
    // This inner block catches its own failures so that control still reaches the read below: a
    // reply with status 500 is logged as an error, yet its text is still read.
    try {
      if (xhr.open("POST", address, false, {}, {}) != 0)
        throw std::runtime_error("The MIS address cannot be opened: " + address);
      xhr.setRequestHeader("Content-type", "application/x-www-form-urlencoded");
      if (xhr.send(data) != 0) throw std::runtime_error("The MIS request could not be sent");
      long status = 0;
      xhr.status(status);
      if (status != 200) throw std::runtime_error("HTTP response code " + std::to_string(status));
      LogWebServiceOK("QEL3Utils", "MIS", xqel::GetClock().TickMs() - start);
    } catch (const std::exception& e) {
      LogWebServiceError("QEL3Utils", "MIS", xqel::GetClock().TickMs() - start, &e);
    }
    // Characters in the encoding the answer declares.
    answer = ResponseXmlText(xhr);
  } catch (const std::exception& e) {
    LogWebServiceError("QEL3Utils", "MIS", xqel::GetClock().TickMs() - start, &e);
  }
}

void GetHTTPProtocol(const TxQELFile& file, std::string& text) {
  text = file.ReadSimple("xQELHTTPProtocol", "https") + "://";
}
