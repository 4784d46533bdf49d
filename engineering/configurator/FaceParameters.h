// What the configurator services share: the parameter document sent to the
// configurator server, the switch for the local configurator run by the
// browser, and the catalog's base address for the configurator's calls back.
#pragma once

#include <string>

class TxQELService;

namespace xqel::engineering {

struct TFaceParameters {
  std::string partNo, knowledgeBase, startClass, idCode1, idCode2;
  bool debugOverride = false;
  std::string language;  // the session language; its first two letters go out
  std::string baseUrlServer, sessionId, getDetails, hidePrices, country;
};
// The parameter document as one line of text. Values are escaped for XML, so
// that none can add elements to the document.
std::string BuildFaceParameterDocument(const TFaceParameters& p);

// The local configurator run by the browser is in use (framework settings
// "xQELFramework", key "CamosActiveX" = "1").
bool LocalConfiguratorInUse();

// "dynamic" (any case) becomes the address this request reached the server
// on, up to and including the "/" before "xqel.asp"; any other text stays.
std::string ResolveBaseUrlServer(const std::string& setting, const TxQELService& service);

}  // namespace xqel::engineering
