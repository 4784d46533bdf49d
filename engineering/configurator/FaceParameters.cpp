/*
 * Writes the configurator's parameter document piece by piece as text and derives two things from
 * settings, the local configurator switch and the address for calls back. The functions keep no
 * state between calls, so the caller fills the whole parameter struct before building the
 * document. A base address must be resolved first, because the builder writes it exactly as it
 * finds it.
 */
#include "engineering/configurator/FaceParameters.h"

#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "support/FaceHelpers.h"

namespace xqel::engineering {

namespace {
std::string Property(const std::string& name, const std::string& value, bool blank) {
  return "<Property Name=\"" + name + "\" Value=\"" + HtmlEscape(value) + (blank ? "\" />" : "\"/>");
}
}  // namespace

std::string BuildFaceParameterDocument(const TFaceParameters& p) {
  std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Parameters><Product>";
  d += Property("PRODUCTID", PadWithZeros(p.partNo, 18), true);
  // Knowledge base, start class and the server address are left out when empty, while both id
  // codes are written even without content.
  if (!Trim(p.knowledgeBase).empty()) d += "<KNOWLEDGEBASE Value=\"" + HtmlEscape(p.knowledgeBase) + "\"/>";
  if (!Trim(p.startClass).empty()) d += "<STARTCLASS Value=\"" + HtmlEscape(p.startClass) + "\"/>";
  if (p.debugOverride) d += Property("DEBUG_OVERRIDE_NOJ_DEPLOYMENT", "1", false);
  d += "<IDCODE1>" + HtmlEscape(p.idCode1) + "</IDCODE1><IDCODE2>" + HtmlEscape(p.idCode2) + "</IDCODE2>";
  d += "</Product><UserInterface>";
  d += Property("LANGUAGE", p.language.substr(0, 2), true);
  if (!p.baseUrlServer.empty()) d += Property("QEL_URL_BASE_SERVER", p.baseUrlServer, true);
  d += Property("QEL_SESSION_ID", p.sessionId, false);
  d += "</UserInterface><Modi>" + Property("VISIBLE", "F", true);
  d += Property("GET_DETAILS", p.getDetails, true) + "</Modi>";
  d += "<Price>" + Property("HIDEPRICES", p.hidePrices, true);
  d += Property("COUNTRY", p.country, true) + "</Price></Parameters>";
  return d;
}

bool LocalConfiguratorInUse() { return TxQELFile("xQELFramework").ReadSimpleFlag("CamosActiveX"); }

std::string ResolveBaseUrlServer(const std::string& setting, const TxQELService& service) {
  if (!IEquals(Trim(setting), "dynamic")) return setting;
  std::string url = "http://" + service.xQELServerVariable("LOCAL_ADDR") + ":" + service.xQELServerVariable("SERVER_PORT") +
                    service.xQELServerVariable("PATH_INFO");
  std::size_t at = AsciiLower(url).find("/xqel.asp");
  // The position found in the lowered copy also fits the original text, since ASCII lowering keeps
  // the length. A path "/shop/xQEL.asp" is cut to "/shop/".
  if (at != std::string::npos) url = url.substr(0, at + 1);
  return url;
}

}  // namespace xqel::engineering
