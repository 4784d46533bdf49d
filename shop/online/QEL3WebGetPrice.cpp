#include "shop/online/QEL3WebGetPrice.h"

#include <libxml/tree.h>

#include <climits>

#include "framework/Clock.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/AnswerText.h"
#include "framework/Xml.h"
#include "shop/online/ShopPlatformClient.h"
#include "shop/online/ShopPlatformMessages.h"
#include "support/OnlineCallTiming.h"
#include "support/CatalogSession.h"
#include "support/BasketTotal.h"
#include "support/PortalInfo.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace xqel::shop::online {

namespace {
// A price the platform does not have.
constexpr const char* kPriceNotExist = "~PriceNotExist";
constexpr const char* kOnRequest = "~OnRequest";

// A price as the page shows it: a number above 0 (with the marks the
// platform writes) as it stands; 0 or below is none, on request, as the local
// basket and the business system's prices read it; a text that is no number
// is no price. An empty text stays empty.
std::string ShownPrice(const std::string& given) {
  const std::string t = xqel::Trim(given);
  if (t.empty()) return t;
  if (!IsPriceAmount(t)) return kPriceNotExist;
  const bool none = t.front() == '-' || t.find_first_of("123456789") == std::string::npos;
  return none ? kOnRequest : t;
}
// The longest price text shown of a peer's answer.
constexpr std::size_t kPeerPriceChars = 32;
}  // namespace

std::string EncodeTicket(const std::string& ticket) {
  std::string t = JStringReplaceW(ticket, "/", "%2F");
  t = JStringReplaceW(t, "+", "%2B");
  t = JStringReplaceW(t, " ", "%2B");
  return JStringReplaceW(t, "=", "%3D");
}

bool HostInCookieDomain(const std::string& url, const std::string& domain) {
  std::string d = xqel::AsciiLower(xqel::Trim(domain));
  if (!d.empty() && d.front() == '.') d.erase(0, 1);
  if (d.empty()) return false;
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  std::string host = url.substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/?#"));
  if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (!host.empty() && host.front() == '[')
    host = host.substr(0, host.find(']') + 1);
  else
    host = host.substr(0, host.find(':'));
  host = xqel::AsciiLower(host);
  return host == d || (host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
                       host[host.size() - d.size() - 1] == '.');
}

TPriceAnswer ReadPriceAnswer(const std::string& body, std::string_view contentType) {
  namespace vlq = xqel::shop::vlq;
  std::string error;
  auto doc = xqel::xml::ParseAnswer(body, contentType, &error);
  if (!doc) throw std::runtime_error("the price answer is no XML document: " + error);
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  // A web server's page (an XHTML error page) is no answer of the platform.
  if (!vlq::IsPlatformAnswer(root)) throw std::runtime_error("the price answer is not the platform's document");
  TPriceAnswer a;
  xmlNodePtr item = vlq::FirstChild(vlq::FirstChild(root, "BASKETPOSITION"), "item");
  xmlNodePtr listDisp = vlq::FirstChild(item, "LIST_PRICE_DISP");
  xmlNodePtr ownDisp = vlq::FirstChild(item, "YOUR_PRICE_DISP");
  if (listDisp && ownDisp) {
    if (vlq::NodeText(listDisp) == "1") a.ListPrice = ShownPrice(vlq::NodeText(vlq::FirstChild(item, "LIST_PRICE_PU")));
    if (vlq::NodeText(ownDisp) == "1") a.YourPrice = ShownPrice(vlq::NodeText(vlq::FirstChild(item, "YOUR_PRICE_PU")));
    if (a.ListPrice.empty() && a.YourPrice.empty()) {
      if (xmlNodePtr message = vlq::FirstChild(vlq::FirstChild(vlq::FirstChild(root, "RETURN"), "item"), "MESSAGE")) {
        if (vlq::NodeText(message).find("does not exist") != std::string::npos) a.ListPrice = kPriceNotExist;
        a.YourPrice = kPriceNotExist;
      }
    }
  }
  // An answer that says it failed (a RETURN item of a type other than "S")
  // and gives no price tells the user there is none, never a blank page.
  if (a.ListPrice.empty() && a.YourPrice.empty()) {
    xmlNodePtr returned = vlq::FirstChild(root, "RETURN");
    for (xmlNodePtr r = returned ? returned->children : nullptr; r; r = r->next) {
      if (r->type != XML_ELEMENT_NODE || std::string_view(reinterpret_cast<const char*>(r->name)) != "item") continue;
      const std::string type = xqel::Trim(vlq::NodeText(vlq::FirstChild(r, "TYPE")));
      if (type.empty() || type == "S") continue;
      if (vlq::NodeText(vlq::FirstChild(r, "MESSAGE")).find("does not exist") != std::string::npos)
        a.ListPrice = kPriceNotExist;
      a.YourPrice = kPriceNotExist;
    }
  }
  a.Currency = vlq::NodeText(vlq::FirstChild(item, "CURRENCY"));
  a.PricePer = vlq::NodeText(vlq::FirstChild(item, "SALES_UNIT"));
  // The platform's texts are shown as they come: cut, so that none runs out of the page.
  for (std::string* price : {&a.ListPrice, &a.YourPrice})
    if (!price->starts_with("~")) *price = ShortPeerText(*price, kPeerPriceChars);
  a.Currency = ShortPeerText(a.Currency);
  a.PricePer = ShortPeerText(a.PricePer);
  return a;
}

}  // namespace xqel::shop::online

namespace {

using namespace xqel::shop::online;
namespace vlq = xqel::shop::vlq;

constexpr const char* kServiceName = "QEL3WebGetPrice";

class TQEL3WebGetPriceDataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebGetPriceDataModule() : TxQELCustomDataModule(kServiceName) {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebGetPrice\\xQEL.sxt";
  }
};

class TQEL3WebGetPriceService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebGetPriceDataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer(DataModule().xQELAdministration.HTMLTemplate);
    const TxQELFile& settings = DataModule().xQELFile;
    const std::string requestingSystem = PriceServerRequestValue(settings);
    std::string portalUserId;
    QEL3DatPortInfoV1_GetPortalUserId(&c, portalUserId);
    // The price of a part the catalogue does not hold is not asked: the page
    // says that the number is not in the catalogue.
    if (!xqel::catalog::PartInCatalogueOrSaySo(*this, c, xqel::Trim(c.XML_Read_ApplicationUnitWStr("PartNo")))) return;
    const long long partNo = c.XML_Read_ApplicationUnitInt("PartNo", 0);
    const std::string ticket = EncodeTicket(RequestCookie(c, kTicketCookie));
    const std::string contextId = OwnContextId(*this, c, portalUserId);

    auto root = vlq::get_price_request::NewVLQ_Service();
    if (!root) return;
    auto request = root.Get_Request();
    if (!ticket.empty()) request.Get_IDENTIFICATION().Set_SESSIONID(contextId);
    // A part number beyond the 32-bit range names no material.
    request.Get_BASKETPOSITION().Get_item().Set_MATERIAL(
        partNo >= INT32_MIN && partNo <= INT32_MAX ? static_cast<std::int32_t>(partNo) : 0);
    request.Get_IDENTIFICATION().Set_VLQ_USER(portalUserId);
    request.Get_IDENTIFICATION().Set_REQ_SYS_ID(requestingSystem);
    request.Get_IDENTIFICATION().Set_LANGUAGE(PlatformLanguage(settings, c.Get_xQELLanguage()).value_or(""));
    request.Set_Function("getPriceForMaterial");

    TPost post;
    post.URL = BasketServerURL(settings);
    post.Body = root.SaveToXML();
    // The portal's ticket goes only to a server in the portal's cookie domain.
    if (!ticket.empty() && HostInCookieDomain(post.URL, settings.ReadSimple("PortalCookieDomain")))
      post.Cookie = std::string(kTicketCookie) + "=" + ticket;

    const std::int64_t start = xqel::GetClock().TickMs();
    TPriceAnswer price;
    try {
      TPostAnswer answer = PostMessage(settings, post);
      if (answer.Status != 200) throw EHTTPStatus(answer.Status);
      // An answer that is no document is no price either: the page says
      // the platform could not be asked, as for a failed call.
      price = ReadPriceAnswer(answer.Body, answer.ContentType);
      LogWebServiceOK(kServiceName, "GetPrice", xqel::GetClock().TickMs() - start);
    } catch (const std::exception& e) {
      LogWebServiceError(kServiceName, "GetPrice", xqel::GetClock().TickMs() - start, &e);
      xQELDS("Get price excepted! Portal server not ready? (" + post.URL + ")");
      return;
    }

    if (!price.ListPrice.empty()) c.XML_Write_ApplicationUnitWStr("ListPrice", price.ListPrice);
    if (!price.YourPrice.empty() || price.ListPrice.empty())
      c.XML_Write_ApplicationUnitWStr("YourPrice", price.YourPrice);
    c.XML_Write_ApplicationUnitWStr("Currency", price.Currency);
    c.XML_Write_ApplicationUnitWStr("PricePer", price.PricePer);
    // The portal's sign-on ticket stays with the browser: it is never echoed.
    c.XML_Write_ApplicationUnitWStr("Session", "");
    // The texts of the keys a price can be.
    QEL3Utils::WriteTranslations(this, c, kPriceNotExist, ';', "PROGRAM", c.Get_xQELLanguage());
    QEL3Utils::WriteTranslations(this, c, kOnRequest, ';', "TUBE", c.Get_xQELLanguage());
  }
};

}  // namespace

void QEL3WebGetPrice_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebGetPriceService>(kServiceName, request, answer);
}
