/*
 * Reports how many positions a user's basket holds, written as the unit "Number" of the answer.
 * Outside the online-with-portal mode it runs a nested service call and counts the rows of the
 * data set found there; online with the portal it posts a count request to the shop platform and
 * reads the number from the reply. Both paths yield text, with "?" standing for a count that could
 * not be determined, as distinct from "0".
 */
#include "shop/online/QEL3WebGetNrPartsInBasket.h"

#include <libxml/tree.h>

#include "framework/Clock.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/AnswerText.h"
#include "framework/Xml.h"
#include "shop/online/ShopPlatformClient.h"
#include "shop/online/ShopPlatformMessages.h"
#include "support/OnlineCallTiming.h"
#include "support/PortalInfo.h"

namespace QEL3BasketHelper {

// Gives the number of rows in the "PartNos" data set as text, or "?" when a node on the way is
// missing, the data set has another name or reading raises. A ROWDATA that is there but empty
// gives "0".
std::string CountPartNosRows(const TxQELApplicationConnection& connection) {
  std::string result = "?";
  try {
    xqel::xml::Node app = connection.InputApplicationNode();
    xqel::xml::Node document = app ? app.Child("xQELDocument") : xqel::xml::Node();
    xqel::xml::Node dataSet = document ? document.Child("xQELDataset") : xqel::xml::Node();
    // The basket page writes its data sets straight into its answer.
    if (!dataSet && app) {
      // The first data set is kept as a fallback so that the name check below has something to
      // report; a later one named "PartNos" replaces it.
      for (const auto& candidate : app.Children("xQELDataset"))
        if (!dataSet || candidate.Attr("Name") == "PartNos") dataSet = candidate;
    }
    if (!dataSet) return result;
    if (!dataSet.HasAttr("Name")) {
      xQELDS("Searched node Name attribute value is PartNos, but this node's attribute Name's value is " +
                 dataSet.OuterXml(),
             3);
      return result;
    }
    const std::string name = dataSet.Attr("Name");
    if (name != "PartNos") {
      xQELDS("Searched Node name is PartNos, but this node's name is " + name +
                 "; the calling code has to be changed to fit the new document",
             3);
      return result;
    }
    xqel::xml::Node packet = dataSet.Child("DATAPACKET");
    xqel::xml::Node rows = packet ? packet.Child("ROWDATA") : xqel::xml::Node();
    if (!rows) return result;
    std::size_t n = 0;
    for (xmlNodePtr child = rows.raw()->children; child; child = child->next) ++n;
    result = std::to_string(n);
  } catch (const std::exception& e) {
    xQELDS(std::string("Exception in QEL3BasketHelper: ") + e.what());
    result = "?";
  }
  return result;
}

}  // namespace QEL3BasketHelper

namespace {

using namespace xqel::shop::online;
namespace vlq = xqel::shop::vlq;

constexpr const char* kServiceName = "QEL3WebGetNrPartsInBasket";

class TQEL3WebGetNrPartsInBasketDataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebGetNrPartsInBasketDataModule() : TxQELCustomDataModule(kServiceName) {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stService;
  }
};

class TQEL3WebGetNrPartsInBasketService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebGetNrPartsInBasketDataModule>();
  }

  // Writes "Number" on either path. Online, a failure ends as "?" instead of an error, while an
  // exception from the nested local call leaves this method.
  void Execute(TxQELApplicationConnection& c) override {
    // Anything but online with the portal counts the local basket.
    if (!xQELRuntimeModus_OnlineWithPortal()) {
      TxQELApplicationConnection call(&c);
      call.Set_xQELSender(kServiceName);
      call.Set_xQELReceiver("QEL3WebShopV1");
      call.XML_Execute();
      // The rows are read from call, not from c, so this has to follow XML_Execute.
      c.XML_Write_ApplicationUnitWStr("Number", QEL3BasketHelper::CountPartNosRows(call));
      return;
    }
    std::string number;
    try {
      number = OnlineCount(c);
    } catch (const std::exception&) {
      number = "?";
    }
    c.XML_Write_ApplicationUnitWStr("Number", number);
  }

 private:
  // Asks the platform for the count and raises on failure, leaving it to Execute to turn that into
  // "?".
  std::string OnlineCount(TxQELApplicationConnection& c) {
    const TxQELFile& settings = DataModule().xQELFile;
    std::string portalUserId;
    QEL3DatPortInfoV1_GetPortalUserId(&c, portalUserId);
    // The browser holds no platform context of this user (another user's is dropped).
    const std::string contextId = OwnContextId(*this, c, portalUserId);
    // Without a context there is no basket to ask about, so the answer is "0" and no request is
    // sent.
    if (contextId.empty()) return "0";
    auto language = PlatformLanguage(settings, c.Get_xQELLanguage());
    if (!language) throw std::runtime_error("no platform language for " + c.Get_xQELLanguage());

    auto root = vlq::countVlqBasket::NewVLQ_Service();
    auto identification = root.Get_Request().Get_IDENTIFICATION();
    identification.Set_SESSIONID(contextId);
    identification.Set_VLQ_USER(portalUserId);
    identification.Set_LANGUAGE(*language);
    root.Get_Request().Set_Function("CountVlqBasket");
    const std::string xml = root.SaveToXML();

    const TBasketServer server = BasketServerV2(settings);
    const std::int64_t start = xqel::GetClock().TickMs();
    TPostAnswer answer;
    try {
      answer = PostMessage(settings, {server.ServerURL, xml, server.Username, server.Password, {}});
      // Raised inside the try so that a status other than 200 is logged as an error with its
      // duration, just like a failed post, before going on to the caller.
      if (answer.Status != 200) throw EHTTPStatus(answer.Status);
      LogWebServiceOK(kServiceName, "CountVlqBasket", xqel::GetClock().TickMs() - start);
    } catch (const std::exception& e) {
      LogWebServiceError(kServiceName, "CountVlqBasket", xqel::GetClock().TickMs() - start, &e);
      throw;
    }
    // Parsed after the logging, so the log entry covers the HTTP exchange alone: a 200 reply with
    // an unusable body is logged as OK and still shows "?".
    return CountFromAnswer(answer.Body, answer.ContentType);
  }
};

}  // namespace

namespace xqel::shop::online {

// Accepts whole numbers from 0 to INT32_MAX, ignoring surrounding blanks: " 12 " gives "12", while
// "-1", "3000000000" or an empty text raises.
std::string CountFromAnswer(const std::string& body, std::string_view contentType) {
  std::string error;
  auto doc = xqel::xml::ParseAnswer(body, contentType, &error);
  if (!doc) throw std::runtime_error("the count answer is no XML document: " + error);
  xmlNodePtr count = vlq::FirstChild(xmlDocGetRootElement(doc.get()), "COUNT_ITEMS");
  if (!count) throw std::runtime_error("the count answer holds no COUNT_ITEMS");
  const std::string text = xqel::Trim(vlq::NodeText(count));
  auto v = xqel::StrToInt(text);
  // A count below 0 counts nothing: it is no answer to show.
  if (!v || *v < 0 || *v > INT32_MAX) throw std::runtime_error("'" + text + "' is no count of positions");
  return std::to_string(*v);
}

}  // namespace xqel::shop::online

void QEL3WebGetNrPartsInBasket_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebGetNrPartsInBasketService>(kServiceName, request, answer);
}
