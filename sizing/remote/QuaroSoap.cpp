/*
 * Turns one remote operation into a SOAP envelope, posts it and takes the result text out of the
 * answer. QuaroSoapCall joins the steps: it fills in default time-outs, sends what
 * QuaroSoapEnvelope built and hands the answer to QuaroSoapResult. Failures found here are thrown
 * as std::runtime_error, and the wording of a fault message also steers the handling of HTTP
 * errors.
 */
#include "sizing/remote/QuaroSoap.h"

#include <libxml/tree.h>

#include <stdexcept>

#include "framework/Xml.h"
#include "support/SoapPost.h"

namespace xqel::sizing {

namespace {

constexpr char kEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";

// Ignores the prefix, which the server is free to choose; without a match the empty node tests as
// false.
xqel::xml::Node ChildByLocalName(const xqel::xml::Node& parent, std::string_view name) {
  for (xqel::xml::Node n = parent.FirstChildElement(); n; n = n.NextSiblingElement())
    if (n.LocalName() == name) return n;
  return {};
}

}  // namespace

std::string QuaroSoapEnvelope(std::string_view portNamespace, std::string_view operation, const TSoapParts& parts) {
  auto doc = xqel::xml::NewDocument("Envelope", "SOAP-ENV", kEnvelopeNamespace);
  xqel::xml::Node body = xqel::xml::Root(doc.get()).AppendChild("SOAP-ENV:Body");
  xqel::xml::Node call = body.AppendChild(operation);
  // The operation stands in the port's namespace; its parts are unqualified.
  const std::string uri(portNamespace);
  // xmlNewNs copies both strings, so the local uri need not outlive the call.
  xmlSetNs(call.raw(), xmlNewNs(call.raw(), reinterpret_cast<const xmlChar*>(uri.c_str()),
                                reinterpret_cast<const xmlChar*>("NS1")));
  for (const auto& [name, value] : parts) call.AppendChild(name).SetText(value);
  return xqel::xml::Serialize(doc.get());
}

std::string QuaroSoapResult(std::string_view envelope) {
  std::string error;
  auto doc = xqel::xml::ParseDecoded(envelope, &error);
  if (!doc) throw std::runtime_error("The SOAP answer is no XML: " + error);
  xqel::xml::Node root = xqel::xml::Root(doc.get());
  if (!root || root.LocalName() != "Envelope") throw std::runtime_error("The SOAP answer has no envelope");
  xqel::xml::Node body = ChildByLocalName(root, "Body");
  if (!body) throw std::runtime_error("The SOAP answer has no body");
  xqel::xml::Node response = body.FirstChildElement();
  if (!response) throw std::runtime_error("The SOAP answer is empty");
  if (response.LocalName() == "Fault") {
    xqel::xml::Node reason = ChildByLocalName(response, "faultstring");
    throw std::runtime_error("SOAP fault: " + (reason ? reason.Text() : std::string("(no text)")));
  }
  // The first child is taken whatever its name; a response without children counts as an empty
  // result, not as an error.
  xqel::xml::Node result = response.FirstChildElement();
  return result ? result.Text() : std::string();
}

std::string QuaroSoapCall(const std::string& url, std::string_view portNamespace, std::string_view operation,
                          const TSoapParts& parts, const TSoapTimeouts& timeouts) {
  if (url.empty()) throw std::runtime_error("No address of the calculation service is set");
  const long connectMs = timeouts.ConnectMs > 0 ? timeouts.ConnectMs : kDefaultConnectTimeoutMs;
  const long readMs = timeouts.ReadMs > 0 ? timeouts.ReadMs : kDefaultReadTimeoutMs;
  long status = 0;
  std::string text;
  xqel::SoapPost(url, std::string(operation), QuaroSoapEnvelope(portNamespace, operation, parts), connectMs, readMs,
                 status, text);
  if (status != 200) {
    // A fault names the reason better than the status does.
    try {
      // Called only for what it throws; a readable result under a status other than 200 is
      // dropped.
      QuaroSoapResult(text);
    } catch (const std::runtime_error& e) {
      // Relies on the message prefix set in QuaroSoapResult, so the two texts must change
      // together. Other parse errors, such as an HTML error page, give way to the status below.
      if (std::string_view(e.what()).starts_with("SOAP fault")) throw;
    }
    throw std::runtime_error("HTTP response code " + std::to_string(status));
  }
  return QuaroSoapResult(text);
}

}  // namespace xqel::sizing
