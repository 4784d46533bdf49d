/*
 * Builds SOAP requests, sends them and unwraps the answers, and holds the text helpers for what
 * the portal returns. SoapCall drives the SOAP path: SoapEnvelope writes the request, SoapPost
 * sends it and SoapResult takes the result out of the answer. Failures travel as
 * std::runtime_error, and SoapCall tells a fault from the other errors by the start of its
 * message. The functions share no state.
 */
#include "kernel/portal/PortalText.h"

#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "kernel/portal/PortInfoWorker.h"
#include "support/SoapPost.h"
#include "support/TextHelpers.h"

namespace xqel::portal {

namespace {

constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";

std::runtime_error Failure(const std::string& what) { return std::runtime_error(what); }

}  // namespace

// Values and the namespace are escaped, but the operation and the parameter names go in as
// written, so they must be valid XML names. Parameters keep the order of call.params.
std::string SoapEnvelope(const TSoapCall& call) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + std::string(kEnvelopeNs) +
                     "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:SOAP-ENC=\"" + kEncodingNs +
                     "\"><SOAP-ENV:Body SOAP-ENV:encodingStyle=\"" + kEncodingNs + "\"><NS1:" + call.operation +
                     " xmlns:NS1=\"" + HtmlEscape(call.ns) + "\">";
  for (const auto& [name, value] : call.params)
    body += "<" + name + " xsi:type=\"xsd:string\">" + HtmlEscape(value) + "</" + name + ">";
  body += "</NS1:" + call.operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return body;
}

std::string SoapResult(const std::string& envelope) {
  auto doc = xml::ParseDecoded(envelope);
  if (!doc) throw Failure("The SOAP answer is no XML document");
  xml::Node root = xml::Root(doc.get());
  if (root.LocalName() != "Envelope") throw Failure("The SOAP answer has no envelope");
  xml::Node body;
  // Elements are matched by local name, so the portal may choose its own namespace prefixes.
  for (xml::Node c = root.FirstChildElement(); c; c = c.NextSiblingElement())
    if (c.LocalName() == "Body") body = c;
  if (!body) throw Failure("The SOAP answer has no body");
  xml::Node response = body.FirstChildElement();
  if (!response) throw Failure("The SOAP answer is empty");
  // The fault test must come before the result is taken: a fault's first child, its code, would
  // otherwise be returned as the result.
  if (response.LocalName() == "Fault") {
    xml::Node text = response.Child("faultstring");
    throw Failure("SOAP fault: " + (text ? text.Text() : std::string("(no text)")));
  }
  // The result is the first child whatever its name; further children are ignored.
  xml::Node result = response.FirstChildElement();
  if (!result) throw Failure("The SOAP answer holds no result");
  return result.Text();
}

std::string SoapCall(const TSoapCall& call) {
  long status = 0;
  std::string text;
  SoapPost(call.url, call.action, SoapEnvelope(call), call.connectTimeout, call.receiveTimeout, status, text);
  if (status != 200) {
    // A fault names the reason better than the status does.
    try {
      // Called only for its exception; a readable result under another status still ends in the
      // HTTP failure below.
      SoapResult(text);
    } catch (const std::runtime_error& e) {
      // The prefix must match the message SoapResult raises. Other errors, such as an HTML error
      // page that is no envelope, give way to the status code.
      if (std::string(e.what()).rfind("SOAP fault", 0) == 0) throw;
    }
    throw Failure("HTTP response code " + std::to_string(status));
  }
  return SoapResult(text);
}

std::string CleanPortalText(const std::string& text) {
  // The inner replacement runs first. The added amp level makes a later XML parse yield the entity
  // as text instead of a bare quote.
  return StringReplaceW("&quot;", "&amp;quot;", StringReplaceW("\\\"", "\"", text, false), false);
}

std::string RemoveLineFeeds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The flag is set again at each line feed, so indentation goes but blanks inside a line stay.
  // Lines are joined without a separator: "  a\n\t b c" gives "ab c".
  bool skipping = true;  // blanks at the very start go too
  for (char ch : text) {
    if (ch == '\n') {
      skipping = true;
      continue;
    }
    if (skipping && (ch == ' ' || ch == '\t')) continue;
    skipping = false;
    out += ch;
  }
  return out;
}

std::string GetReturnedTicket(const std::string& headers) {
  // Header names are read in any letter case ("set-cookie" from fronts that
  // lower-case them), blanks after the colon or none, and the ticket's cookie
  // may come in any of several Set-Cookie lines. The cookie's name is the
  // portal's and exact.
  const std::string cookie = "CPSSESSIONID=";
  for (const std::string& line : Split(headers, "\n")) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || !IEquals(Trim(std::string_view(line).substr(0, colon)), "Set-Cookie")) continue;
    const std::string rest = TrimLeft(std::string_view(line).substr(colon + 1));
    if (!rest.starts_with(cookie)) continue;
    std::string value = Trim(std::string_view(rest).substr(cookie.size()));
    // Attributes after the value are cut off: "CPSSESSIONID=abc; Path=/" gives "abc". Without a
    // semicolon find returns npos and the whole value is kept. The first matching line decides.
    return value.substr(0, value.find(';'));
  }
  xQELDS("PortalInfo: Set-Cookie-Header not found", 3);
  return {};
}

std::string PortalServerValue(const TxQELFile& file, const std::string& portalSystemType, const std::string& attribute) {
  const std::string type = file.ReadSimple("QEL3PortalServerType");
  // When several entries carry the name, the last one counts.
  auto values = file.ReadIn("PortalServers[@PortalSystemType=\"" + portalSystemType + "\"]/PortalServer[@Name=\"" +
                            type + "\"]/@" + attribute);
  return values.empty() ? std::string() : values.back();
}

}  // namespace xqel::portal
