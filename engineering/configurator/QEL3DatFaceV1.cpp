/*
 * Sends a product description to the configurator and turns the returned document into answer
 * units. Execute gathers the parameters, chooses the target address, makes either the browser call
 * or the HTTP call and merges the reply into the current result document, from which WriteAnswer
 * reads. That document belongs either to the calling service or to this object, and much of the
 * code depends on which. A separate branch, chosen by the VIM unit, only reads the sales
 * organisation from the price database.
 */
#include "engineering/configurator/QEL3DatFaceV1.h"

#include <libxml/tree.h>

#include "engineering/configurator/FaceParameters.h"
#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "support/CatalogSession.h"
#include "support/FaceHelpers.h"
#include "support/HtmlText.h"
#include "support/OnlineCallTiming.h"
#include "support/OutsideWaits.h"
#include "support/Translation.h"
#include "support/PortalInfo.h"
#include "support/ProfileAccess.h"
#include "support/WinHttpRequest.h"

namespace {

using namespace xqel::engineering;
using xqel::Trim;

class TQEL3DatFaceV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatFaceV1DataModule() : TxQELCustomDataModule("QEL3DatFaceV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stService;
  }
};

// Each backslash pair before a quote, each backslash-quote and each remaining
// quote becomes one blank.
std::string BlankQuotes(std::string s) {
  // The longest pattern must go first. If backslash-quote were replaced before it, two backslashes
  // and a quote would leave one backslash behind instead of a single blank.
  s = JStringReplaceW(s, "\\\\\"", " ");
  s = JStringReplaceW(s, "\\\"", " ");
  return JStringReplaceW(s, "\"", " ");
}

class TQEL3DatFaceV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatFaceV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& settings = DataModule().xQELFile;
    country_ = xqel::catalog::ProfileValue(*this, "sysCountry");
    // The country of the user's profile wins; the connection's country is the fallback.
    if (country_.empty()) country_ = c.Get_xQELCountry();
    std::string vim = c.XML_Read_ApplicationUnitWStr("VIM");
    if (vim == "GetVKOrg") {
      GetVKOrg(c);
      return;
    }
    // Any other VIM value ends the request without output.
    if (!vim.empty()) return;

    TPriceObject price(c, this, &settings);
    xmlParam_ = c.XML_Read_ApplicationUnitWStr("xmlParam");
    p_.partNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    std::string partType = c.XML_Read_ApplicationUnitWStr("PartType");
    p_.idCode1 = c.XML_Read_ApplicationUnitWStr("IDCODE1");
    // Callers that send only PartType still get a first id code.
    if (Trim(p_.idCode1).empty()) p_.idCode1 = partType;
    p_.idCode2 = c.XML_Read_ApplicationUnitWStr("IDCODE2");
    // Knowledge base and start class matter only without a part number; with one they stay empty
    // and so drop out of the parameter document.
    if (Trim(p_.partNo).empty()) {
      p_.knowledgeBase = c.XML_Read_ApplicationUnitWStr("KNB");
      p_.startClass = c.XML_Read_ApplicationUnitWStr("SC");
    }
    // These two units are objects passed by the calling service, not text. The list receives
    // results, and the document is changed in place; neither is freed here.
    auto* strings = c.XML_Read_ApplicationUnitObject<std::vector<std::string>>("FaceXMLStrList");
    _xmlDoc* callerDoc = c.XML_Read_ApplicationUnitObject<_xmlDoc>("pXmlParamDoc");
    std::string transformer = c.XML_Read_ApplicationUnitWStr("ServiceDefaultHTMLTransformer");

    p_.debugOverride = BooleanSetting(settings, "BxhDebugOverrideNojDeployment");
    // FaceURL takes precedence. Otherwise the server name in BxhServer selects the first entry
    // with that name in the address list, and without a match the address stays empty.
    std::string url = Trim(settings.ReadSimple("FaceURL"));
    if (url.empty()) {
      std::string server = settings.ReadSimple("BxhServer");
      for (const auto& e : settings.ReadInAttributes("BxhDataURLs/URL", {"Name", "URL"}))
        if (e[0] == server) {
          url = e[1];
          break;
        }
    }
    p_.baseUrlServer = ResolveBaseUrlServer(settings.ReadSimple("QELBaseURLServer"), *this);
    p_.getDetails = settings.ReadSimple("BxhGetDetails", "1");
    p_.language = c.Get_xQELLanguage();
    p_.sessionId = c.Get_xQELSessionID();
    p_.country = country_;
    // Prepare has to come before FaceWithoutPrices is read for the parameter document.
    price.Prepare();
    p_.hidePrices = price.FaceWithoutPrices;

    doc_ = callerDoc;
    // Without a caller's document the incoming xmlParam becomes the result document. With one,
    // xmlParam replaces its content, and only if it could be read.
    if (!doc_) {
      ReadFaceXML(xmlParam_, ownDoc_);
      doc_ = ownDoc_.get();
    } else {
      xqel::xml::DocPtr loaded;
      ReadFaceXML(xmlParam_, loaded);
      if (loaded) CopyInto(loaded.get());
    }
    if (!transformer.empty()) c.Set_xQELHTMLTransformer(transformer);

    std::string reply;
    if (LocalConfiguratorInUse()) {
      reply = OfflineCall();
    } else {
      reply = OnlineCall(settings, url);
    }
    xqel::xml::DocPtr result;
    ReadFaceXML(reply, result);
    // A reply that yields no document leaves the earlier content in place, and the answer is then
    // written from that.
    if (result) CopyInto(result.get());
    WriteAnswer(c, strings);
  }

 private:
  static bool BooleanSetting(const TxQELFile& settings, const char* key) {
    std::string v = Trim(settings.ReadSimple(key));
    // Accepts "1", "true" and "yes" in any case; everything else, including a missing setting, is
    // false.
    return v == "1" || xqel::IEquals(v, "true") || xqel::IEquals(v, "yes");
  }

  // The result document is either the caller's or our own: its content is replaced.
  void CopyInto(_xmlDoc* from) {
    // Replacing our own document frees the old one, so doc_ must be set again at once. This branch
    // also serves when there is no document yet.
    if (!callerDocOwned()) {
      ownDoc_.reset(xmlCopy(from));
      doc_ = ownDoc_.get();
      return;
    }
    // The caller keeps its pointer to this document, so attributes and child elements are
    // exchanged under the existing root, whose name stays. If either side has no root, nothing
    // changes.
    xqel::xml::Node root = xqel::xml::Root(doc_);
    xqel::xml::Node source = xqel::xml::Root(from);
    if (!root || !source) return;
    while (auto child = root.FirstChildElement()) child.Unlink();
    for (auto attr : root.Attrs()) root.RemoveAttr(attr.first);
    for (auto attr : source.Attrs()) root.SetAttr(attr.first, attr.second);
    for (const auto& child : source.Children()) root.AppendCopy(child);
  }
  // True while doc_ is the caller's document; false for our own and for none.
  bool callerDocOwned() const { return doc_ && doc_ != ownDoc_.get(); }
  static _xmlDoc* xmlCopy(_xmlDoc* from) {
    // Copies by writing the document out and parsing it again; the caller of this function takes
    // ownership of the result.
    auto copy = xqel::xml::Parse(xqel::xml::Serialize(from));
    return copy.release();
  }

  std::string ParameterText() const {
    // A document supplied as xmlParam goes out unchanged, and only without one is it built from
    // the single units.
    return !xmlParam_.empty() ? xmlParam_ : BuildFaceParameterDocument(p_);
  }

  std::string OnlineCall(const TxQELFile& settings, const std::string& configuredUrl) {
    long connectTimeout = static_cast<long>(settings.ReadSimpleInteger("HTTPConnectTimeout", 0));
    long readTimeout = static_cast<long>(settings.ReadSimpleInteger("HTTPReadTimeout", 0));
    long long start = xqel::GetClock().TickMs();
    // The count before the call is compared in the handler with the count after it, which tells a
    // time-out from other failures.
    const std::uint64_t timeOuts = xqel::outside::TimeOuts();
    try {
      auto xhr = CreateWinHttpXHR();
      // A zero time-out leaves the client's own.
      if (connectTimeout > 0 || readTimeout > 0)
        xhr->setTimeouts(connectTimeout, connectTimeout, readTimeout, readTimeout);
      // The configured address is used as it stands: an https address stays https.
      Check(xhr->open("POST", configuredUrl, xqel::com::OleVariant(false), {}, {}));
      Check(xhr->setRequestHeader("Content-type", "application/x-www-form-urlencoded"));
      // The body is a form field, so the document must be URL-encoded; a bare "&" from an entity
      // such as "&amp;" would otherwise end the value early.
      Check(xhr->send(xqel::com::OleVariant(std::string("xmlParam=") + xQELURLEncode(ParameterText()))));
      long status = 0;
      xhr->status(status);
      // Thrown inside the try block on purpose, like the failures from Check, so that it is logged
      // and reported the same way. Any status but 200 counts, even another 2xx.
      if (status != 200) throw std::runtime_error("HTTP response code " + std::to_string(status));
      // Characters in the encoding the answer declares (ReadFaceXML reads them as such).
      std::string text = ResponseXmlText(*xhr);
      LogWebServiceOK("QEL3DatFaceV1", "Bxh", xqel::GetClock().TickMs() - start);
      return JStringReplaceW(text, "&quot;", "\"");
    } catch (const std::exception& e) {
      LogWebServiceError("QEL3DatFaceV1", "Bxh", xqel::GetClock().TickMs() - start, &e);
      // The answer says in words what became of the call; the trace keeps
      // the client's reason.
      const char* key = xqel::outside::TimeOuts() != timeOuts ? "~FaceNoAnswer" : "~FaceNotReached";
      // This error leaves Execute, so no result units are written after a failed online call.
      throw ExQELError(500, xQELTranslateString(this, "QEL3TranslatorV1", "PROGRAM", key, ";", p_.language));
    }
  }

  static void Check(xqel::com::HRESULT hr) {
    // Only S_OK passes; other success codes such as S_FALSE are treated as failures too.
    if (hr == xqel::com::S_OK) return;
    xqel::com::ErrorInfo info;
    xqel::com::GetErrorInfo(info);
    throw std::runtime_error(info.Description.empty() ? "HTTP request failed" : info.Description);
  }

  std::string OfflineCall() {
    std::string reply;
    try {
      QEL3Utils::CallBrowserWithProfileInfo(this, BuildFaceParameterDocument(p_), reply);
    } catch (const std::exception& e) {
      // Unlike the online call, a failure here is only traced. The reply becomes empty and the
      // request goes on to write its answer.
      xQELDS(std::string("QEL3DatFace: Bxh Offline call excepted: ") + e.what(), 0);
      reply.clear();
    }
    return xQELURLDecode(reply);
  }

  void WriteAnswer(TxQELApplicationConnection& c, std::vector<std::string>* strings) {
    std::string configured, state;
    GetFaceConfigurationState(doc_, configured, state);
    std::string debug = p_.debugOverride ? "X" : "";
    std::string facePrice, currency;
    c.XML_Write_ApplicationUnitWStr("PartNo", p_.partNo);
    // State "1" takes codes, part number and price from the result document. In any other state
    // the request's own codes are returned, with an empty price.
    if (state != "1") {
      c.XML_Write_ApplicationUnitWStr("IDCODE1", xQELURLEncode(p_.idCode1));
      c.XML_Write_ApplicationUnitWStr("IDCODE2", xQELURLEncode(p_.idCode2));
      c.XML_Write_ApplicationUnitWStr("KNB", p_.knowledgeBase);
      c.XML_Write_ApplicationUnitWStr("SC", p_.startClass);
      c.XML_Write_ApplicationUnitWStr("BxhDebugOverrideNojDeployment", debug);
      c.XML_Write_ApplicationUnitWStr("FacePrice", "");
    } else {
      c.XML_Write_ApplicationUnitWStr("IDCODE1", xQELURLEncode(GetFaceProductValue("IDCODE1", doc_)));
      c.XML_Write_ApplicationUnitWStr("IDCODE2", xQELURLEncode(GetFaceProductValue("IDCODE2", doc_)));
      c.XML_Write_ApplicationUnitWStr("FaceConfigPartNo", GetFaceProductID(doc_));
      c.XML_Write_ApplicationUnitWStr("KNB", p_.knowledgeBase);
      c.XML_Write_ApplicationUnitWStr("SC", p_.startClass);
      c.XML_Write_ApplicationUnitWStr("BxhDebugOverrideNojDeployment", debug);
      // A caller that supplied the document already holds the result in it, so the text form is
      // produced only for our own document.
      if (!callerDocOwned()) {
        try {
          // Both texts are made before either is handed over, so an exception leaves out both
          // rather than one.
          std::string overview = HTMLEncodeHex(GetFaceXMLOverviewHTML(doc_));
          std::string rest = GetFaceXMLWithoutOverview(doc_);
          if (strings) {
            // The order is fixed for the receiver of the list: first the document without its
            // overview, then the overview.
            strings->push_back(rest);
            strings->push_back(overview);
          } else {
            c.XML_Write_ApplicationTagStart("xmlParamOverview");
            c.XML_Write_Data(overview);
            c.XML_Write_ApplicationTagStop();
            c.XML_Write_ApplicationUnitWStr("xmlParam", rest);
          }
        } catch (const std::exception& e) {
          xQELDS(std::string("Exception QEL3DatFaceV1: in ConvertFaceXMLOvervieToxQEL: ") + e.what(), 3);
        }
      }
      std::string cadOverride;
      try {
        std::string pairs;
        GetFaceConfig(&c, p_.partNo, "", pairs, doc_);
        cadOverride = BlankQuotes(pairs);
      } catch (const std::exception&) {
        // A failure costs only the override parameters; the unit is still written, but empty.
        xQELDS("QEL3DatFaceV1 getting Cadenas parameters excepted!", 0);
      }
      c.XML_Write_ApplicationUnitWStr("FaceCadenasOverride", cadOverride);
      GetFacePrice(doc_, facePrice, currency);
      c.XML_Write_ApplicationUnitWStr("FacePrice", facePrice);
    }
    // Reached with an empty currency when the product is not configured or the first reading gave
    // none. Only the currency is taken, and the price found along with it is discarded.
    if (currency.empty()) {
      std::string ignored;
      GetFacePrice(doc_, ignored, currency);
    }
    c.XML_Write_ApplicationUnitWStr("FaceCurrency", currency);
    c.XML_Write_ApplicationUnitWStr("FaceConfigured", configured);
    c.XML_Write_ApplicationUnitWStr("FaceConfiguredState", state);
  }

  // Answers the first row's sales organisation. WithoutPrices becomes "T" when there is no row,
  // which includes a failed query.
  void GetVKOrg(TxQELApplicationConnection& c) {
    TxQELDataConnection prices("QEL3UserPrices");
    TxQELCustomDataSet rows;
    try {
      xqel::Query(prices, "SELECT VKORG FROM UT_SAP_PRC_MASTER", {}, rows);
    } catch (const xqel::SqlError& e) {
      // Price data without a sales organisation: the same as none.
      xQELDS(std::string("QEL3DatFaceV1.GetVKOrg: ") + e.what(), 0);
      // Clearing the rows leads the failure into the same path as an empty table.
      rows.Clear();
    }
    rows.First();
    c.XML_Write_ApplicationUnitWStr("VKORG", rows.Eof() ? std::string() : rows.Field(0).AsString());
    c.XML_Write_ApplicationUnitWStr("WithoutPrices", rows.Eof() ? "T" : "F");
  }

  TFaceParameters p_;
  std::string country_, xmlParam_;
  // Not an owner: it points to the caller's document or to the one held by ownDoc_, and is null
  // until Execute sets it.
  _xmlDoc* doc_ = nullptr;
  xqel::xml::DocPtr ownDoc_;
};

}  // namespace

void QEL3DatFaceV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatFaceV1Service>("QEL3DatFaceV1", request, answer);
}
