// QEL3DatOrderId: resolves an order id of the business system into the part
// it stands for. The business system's SOAP service loads the stored item;
// its content XML names the part number and, for an internal order id, an
// order code of its own.
#include <stdexcept>

#include "framework/Clock.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "shop/order/OrderServices.h"
#include "support/CatalogClients.h"
#include "support/OnlineCallTiming.h"
#include "support/SoapPost.h"

namespace {

constexpr const char* kNamespace = "urn:sap-com:document:sap:rfc:functions";
// The business system's load function for order ids; its request element
// carries the function's name, the response element adds "Response".
constexpr const char* kFunction = "ZOrderIdLoad";
// Used when the settings give no time-out.
constexpr long kDefaultConnectTimeoutMs = 3000;
// Both time-outs are in milliseconds.
constexpr long kDefaultReadTimeoutMs = 7000;

class TQEL3DatOrderIdDataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatOrderIdDataModule() : TxQELCustomDataModule("QEL3DatOrderId") {
    xQELAdministration.ApplicationName = "QEL3DatOrderId";
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.TracexQELCalls = txcExceptions_UserTrace_DLLs_Calls;
  }
};

// Raised for failures of the SOAP call and of reading its answer. CallOrderIdLoad tells a fault
// from other failures by the start of the message.
class EOrderIdCall : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The parameter block of one call: what goes out and what comes back.
struct TInOutParamsOrderIdService {
  std::string IV_ORDERID;
  // Both stay empty when the answer has no such element, and Execute then reports the order id as
  // not valid.
  std::string EV_ORDERID, EV_CONTENTXML;
};

// The order id is escaped because it comes from the request: "A&B" must go out as "A&amp;B" or the
// envelope would not be well-formed XML.
std::string Envelope(const TInOutParamsOrderIdService& p) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                     "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                     "<soap:Body><urn:") +
         kFunction + " xmlns:urn=\"" + kNamespace + "\"><IV_ORDERID>" + xqel::HtmlEscape(p.IV_ORDERID) +
         "</IV_ORDERID></urn:" + kFunction + "></soap:Body></soap:Envelope>";
}

// Compares names without their prefix, since the answering server is free to choose its own for
// the SOAP namespace. Only direct children are looked at; without a match the result is an empty
// node, which tests as false.
xqel::xml::Node ChildByLocalName(const xqel::xml::Node& parent, std::string_view name) {
  for (xqel::xml::Node n = parent.FirstChildElement(); n; n = n.NextSiblingElement())
    if (n.LocalName() == name) return n;
  return {};
}

// Reads the response members into p; a fault or an unexpected answer raises.
void ReadResponse(const std::string& text, TInOutParamsOrderIdService& p) {
  std::string error;
  auto doc = xqel::xml::ParseDecoded(text, &error);
  if (!doc) throw EOrderIdCall("The SOAP answer is no XML: " + error);
  xqel::xml::Node body = ChildByLocalName(xqel::xml::Root(doc.get()), "Body");
  if (!body) throw EOrderIdCall("The SOAP answer has no body");
  xqel::xml::Node response = body.FirstChildElement();
  if (!response) throw EOrderIdCall("The SOAP answer is empty");
  // A fault stands in the body where the response would, so it is tested before the name check;
  // otherwise its reason would be lost in the message about an unexpected answer.
  if (response.LocalName() == "Fault") {
    xqel::xml::Node reason = ChildByLocalName(response, "faultstring");
    throw EOrderIdCall("SOAP fault: " + (reason ? reason.Text() : std::string("(no text)")));
  }
  if (response.LocalName() != std::string(kFunction) + "Response")
    throw EOrderIdCall("Unexpected SOAP answer " + response.LocalName());
  // Both members are optional here: a missing one leaves its field in p untouched and raises
  // nothing.
  if (auto n = ChildByLocalName(response, "EV_ORDERID")) p.EV_ORDERID = n.Text();
  if (auto n = ChildByLocalName(response, "EV_CONTENTXML")) p.EV_CONTENTXML = n.Text();
}

void CallOrderIdLoad(const std::string& endPoint, long connectMs, long readMs, TInOutParamsOrderIdService& p) {
  if (endPoint.empty()) throw EOrderIdCall("No OrderIdServiceEndPoint is set");
  // Gives "urn:sap-com:document:sap:rfc:functions:ZOrderIdLoad:ZOrderIdLoadRequest".
  const std::string action = std::string(kNamespace) + ":" + kFunction + ":" + kFunction + "Request";
  long status = 0;
  std::string text;
  try {
    xqel::SoapPost(endPoint, action, Envelope(p), connectMs, readMs, status, text);
  } catch (const std::runtime_error& e) {
    // Transport failures take on the type of the other call failures, with their text kept.
    throw EOrderIdCall(e.what());
  }
  if (status != 200) {
    // A fault names the reason better than the status does.
    try {
      ReadResponse(text, p);
    } catch (const EOrderIdCall& e) {
      // Only a fault is passed on; a body that is no XML or no SOAP, such as a proxy's error page,
      // falls through to the status message. The test depends on the words "SOAP fault" that
      // ReadResponse puts first, so both places must change together. Even a readable response
      // does not turn another status into a success.
      if (std::string(e.what()).rfind("SOAP fault", 0) == 0) throw;
    }
    throw EOrderIdCall("HTTP response code " + std::to_string(status));
  }
  ReadResponse(text, p);
}

class TQEL3DatOrderIdService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatOrderIdDataModule>();
  }

  // The answer has three shapes. A failed call writes no unit at all, an id the business system
  // does not confirm gives OrderIdValid false alone, and a confirmed id gives OrderIdValid true
  // with the part's units. A caller can thus tell an unknown id from a service that could not be
  // asked.
  void Execute(TxQELApplicationConnection& c) override {
    const TxQELFile& settings = GetSettingsFile();
    const std::string endPoint = xqel::Trim(settings.ReadSimple("OrderIdServiceEndPoint"));
    TInOutParamsOrderIdService p;
    p.IV_ORDERID = c.XML_Read_ApplicationUnitWStr("orderId");
    const long connectMs = static_cast<long>(settings.ReadSimpleInteger("HTTPConnectTimeout", kDefaultConnectTimeoutMs));
    const long readMs = static_cast<long>(settings.ReadSimpleInteger("HTTPReadTimeout", kDefaultReadTimeoutMs));

    // Taken just before the call, so that success and failure are both logged with the time the
    // call took.
    const std::int64_t start = xqel::GetClock().TickMs();
    try {
      CallOrderIdLoad(endPoint, connectMs, readMs, p);
      LogWebServiceOK("QEL3DatOrderId", "OidLoad", xqel::GetClock().TickMs() - start);
    } catch (const std::exception& e) {
      LogWebServiceError("QEL3DatOrderId", "OidLoad", xqel::GetClock().TickMs() - start, &e);
      xQELDS("QEL3DatOrderId: Error while searching for \"" + p.IV_ORDERID + "\"", 0);
      return;
    }

    // The id counts as found only when the service returns the same id, compared without regard to
    // case, together with some content.
    if (!xqel::IEquals(p.EV_ORDERID, p.IV_ORDERID) || p.EV_CONTENTXML.empty()) {
      c.XML_Write_ApplicationUnitBoolean("OrderIdValid", false);
      return;
    }
    std::string partNo, orderCode, error;
    // The content is expected to come without an XML declaration. One is put in front here, and a
    // second one would make the text unparsable.
    auto items = xqel::xml::Parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>" + p.EV_CONTENTXML, &error);
    if (!items) {
      xQELDS("QEL3DatOrderId: Could not parse ItemsXML :" + p.EV_CONTENTXML + error, 3);
    } else {
      xqel::xml::Node matNo = xqel::xml::SelectNode(items.get(), "/Items/Item_Orvex/MatNo");
      if (matNo)
        partNo = matNo.Text();
      else
        xQELDS("QEL3DatOrderId: Could not read MatNo in XML :" + p.EV_CONTENTXML + "no element MatNo", 3);
      if (auto code = xqel::xml::SelectNode(items.get(), "/Items/Item_Orvex/SAP_Configuration/OrderCode_01"))
        orderCode = code.Text();
    }
    // Content that cannot be parsed or names no part is only traced: the id is still valid, PartNo
    // is empty and PartInCatalogue is false.
    c.XML_Write_ApplicationUnitBoolean("OrderIdValid", true);
    c.XML_Write_ApplicationUnitWStr("PartNo", partNo);
    c.XML_Write_ApplicationUnitBoolean("PartInCatalogue",
                                       !partNo.empty() && QEL3DBPartStringsV1_PartNoExists(this, partNo));
    // Internal means that the content carries an order code different from the id asked for: id
    // "4711" with code "AB-10" gives true, while no code or the code "4711" gives false.
    c.XML_Write_ApplicationUnitBoolean("OrderIdInternal", !orderCode.empty() && orderCode != p.IV_ORDERID);
  }
};

}  // namespace

void QEL3DatOrderId_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatOrderIdService>("QEL3DatOrderId", request, answer);
}
