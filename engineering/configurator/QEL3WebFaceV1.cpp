/*
 * Serves the page between the catalogue and the product configurator, in one of two directions
 * chosen by the ComingFromFace unit. Execute has ReadRequest gather request units, settings and
 * profile values into member fields, and WriteAnswer then writes answer units from those fields,
 * so a field has to be settled before the writing starts. On the way out the answer holds the
 * addresses, the part or knowledge base, and a return token. On the way back the posted result is
 * parsed into doc_, which replaces the part number and caller ID of the request and supplies price
 * and state.
 */
#include "engineering/configurator/QEL3WebFaceV1.h"

#include <cmath>
#include <cstdint>

#include "engineering/configurator/FaceParameters.h"
#include "engineering/configurator/Regex.h"
#include "framework/ReturnTokens.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/WideText.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/FaceHelpers.h"
#include "support/FormPosts.h"
#include "support/HtmlText.h"
#include "support/MISPost.h"
#include "support/PortalInfo.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"

namespace xqel::engineering {

// Tries the mappings in order and stops at the first hit, so a specific entry has to stand before
// a general one. Without a hit faceUrl and baseUrl are left untouched and the result is false;
// ReadRequest ignores that result and relies on having passed in empty strings.
bool MatchUrlMappings(const std::vector<TUrlMapping>& mappings, const std::string& qelUrl, std::string& faceUrl,
                      std::string& baseUrl) {
  // The groups are cut from this lowered copy, so text they carry into the addresses is lower
  // case: Match "(.+)/shop" with Bxh "$1/face" turns "HOST/Shop" into "host/face".
  const std::string url = AsciiLower(qelUrl);
  for (const auto& m : mappings) {
    std::vector<std::string> groups;
    try {
      if (!RegexFind("^" + m.Match + "$", url, true, &groups)) continue;
    } catch (const std::exception& e) {
      // An expression that does not compile costs just its own entry: it is traced and the later
      // mappings still get their turn.
      xQELDS(std::string("QEL3WebFaceV1: URL mapping ") + m.Match + ": " + e.what(), 3);
      continue;
    }
    faceUrl = RegexSubstitute(m.Bxh, groups);
    baseUrl = RegexSubstitute(m.QelBase, groups);
    return true;
  }
  return false;
}

}  // namespace xqel::engineering

namespace {

using namespace xqel::engineering;
using xqel::Trim;

class TQEL3WebFaceV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebFaceV1DataModule() : TxQELCustomDataModule("QEL3WebFaceV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebFaceV1\\xQEL.sxt";
  }
};

// The mapping entries named "Common" or after the configurator server, in file order.
std::vector<TUrlMapping> ReadUrlMappings(const TxQELFile& settings) {
  // An entry for another server name is left out here, so MatchUrlMappings cannot pick it even if
  // its expression would fit.
  std::string server = settings.ReadSimple("BxhServer");
  std::vector<TUrlMapping> out;
  for (const auto& e :
       settings.ReadInAttributes("BxhWebURLs/URL", {"Name", "Match", "Bxh", "QelBase", "RelaxDomain"}))
    if (e[0] == "Common" || e[0] == server) out.push_back({e[2], e[3], e[1], e[4]});
  return out;
}

// A missing or blank setting, like any word other than these three, counts as false.
bool BooleanSetting(const TxQELFile& settings, const char* key) {
  std::string v = Trim(settings.ReadSimple(key));
  return v == "1" || xqel::IEquals(v, "true") || xqel::IEquals(v, "yes");
}

// Removes the pair CR LF; a line feed standing alone stays in the text.
std::string WithoutLineBreaks(const std::string& s) { return JStringReplaceW(s, "\r\n", ""); }

// Holds the state of one request in its members. The helpers take few parameters and read these
// members instead, so they depend on the order of calls in Execute and ReadRequest.
class TQEL3WebFaceV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebFaceV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // Has to come first: Unit and the writing methods go through c_ without testing it.
    c_ = &c;
    auto& settings = DataModule().xQELFile;
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer("QEL3WebFaceV1\\xQEL.sxt");
    TPriceObject price(c, this, &settings);
    // Read ahead of ReadRequest, which falls back to the country of the connection when the
    // profile gives none.
    country_ = Profile("sysCountry");
    ReadRequest(settings, price);
    // A part the catalogue does not hold is not taken to the configurator:
    // the page says so and offers no way on.
    if (comingFromFace_ != "1" && byPart_ && !xqel::catalog::PartInCatalogueOrSaySo(*this, c, partNo_))
      c.XML_Write_ApplicationUnitWStr("PartNo", partNo_);
    else
      WriteAnswer(price);
    // Coming back, the page hands the configured product on to the basket:
    // its form carries the page's repost token, and the labels of the product.
    if (comingFromFace_ == "1") QEL3Utils::WriteRepostToken(this, c);
    // Outside the branches above, so the labels are also there when the part was refused.
    QEL3Utils::WriteTranslations(this, c,
                                 "~ProduktAuswahl;~YouAreTransferredToTheProductConfigurator;"
                                 "~YouAreTransferredToTheProductCatalog;~Proceed;~FACETitle;"
                                 "~YourProductIsTransferredToTheBasket;~GridTeileNr;~Identcode1;~Identcode2;~Preis;"
                                 "~Shop_Quantitiy;~CADPleaseConfigureThisPartFirst;~Return;~NoInfoAvail;",
                                 ';', "PROGRAM", c.Get_xQELLanguage());
  }

 private:
  std::string Profile(const std::string& name, const std::string& def = {}) {
    return xqel::catalog::ProfileValue(*this, name, def);
  }
  std::string Unit(const char* name, const std::string& def = {}) const {
    return c_->XML_Read_ApplicationUnitWStr(name, def);
  }

  // The configurator's result as the catalogue reads every text it is handed
  // (xqel::DecodeTextBytes). A request's unit holds characters, UTF-8 since
  // the front end read it, and ReadFaceXML reads them as such: an encoding
  // their declaration names (ISO-8859-1) is not applied a second time.
  static std::string ReturnedText(const std::string& xml) { return xqel::DecodeTextBytes(xml); }

  // The order of the steps matters: partNo_ and Generic decide byPart_, byPart_ decides between
  // node and knowledge base, and qelUrl_ must be final before the URL mappings are tried. The
  // returned result is evaluated last because it overrides values taken from the units.
  void ReadRequest(const TxQELFile& settings, TPriceObject& price) {
    std::string roles;
    QEL3DatPortInfoV1_GetRolesAdditionalInfo(c_, roles);
    // Used when the request brings no FaceCallerID. The role selects the setting, and the setting
    // has its own fallback, KAT_OCI or KAT.
    std::string callerDefault = roles == "OCI" ? settings.ReadSimple("ConfigOciCallerID", "KAT_OCI")
                                               : settings.ReadSimple("ConfigCallerID", "KAT");
    specialTitle_ = Unit("SpecialTitle");
    comingFromFace_ = Unit("ComingFromFace", "0");
    if (comingFromFace_ == "1") {
      std::string xml = Unit("xmlParam");
      // XML_PARAM is a second name for the same input and counts when xmlParam is empty.
      if (xml.empty()) xml = Unit("XML_PARAM");
      resultText_ = RemoveHookURLProperty(ReturnedText(xml));
    }
    partNo_ = WithoutLineBreaks(Unit("PartNo"));
    partType_ = WithoutLineBreaks(Unit("PartType"));
    idCode2_ = WithoutLineBreaks(Unit("IDCODE2"));
    // Must be set before the fallback for qelUrl_ below, because Protocol looks at it.
    seamless_ = Unit("Seamless");
    nodeId_ = Unit("NodeId");
    std::string generic = Unit("Generic");
    bxhWidth_ = Unit("BxhWidth"), bxhHeight_ = Unit("BxhHeight");
    std::string knb = Unit("KNB"), sc = Unit("SC");
    fullScreenId_ = Unit("FullScreenId"), camosBid_ = Unit("CamosBID"), hook_ = Unit("FaceHook");
    hookTarget_ = Unit("FaceHookTarget"), closeAfterWork_ = Unit("FaceCloseAfterWork");
    startupTab_ = Unit("FaceStartupTab");
    qelUrl_ = xqel::AsciiLower(Unit("QELURL"));
    // A plain link to the page cannot know the address it was followed on;
    // the request came in on the catalogue's own address, so that one is meant.
    if (Trim(qelUrl_).empty())
      qelUrl_ = xqel::AsciiLower(Protocol() + xQELServerVariable("HTTP_HOST") + xQELServerVariable("PATH_INFO"));
    presetNames_ = Unit("BxhPN"), presetValues_ = Unit("BxhPV"), presetTypes_ = Unit("BxhPT");
    newWindow_ = Unit("FaceNewWindow", "F");
    callerId_ = Unit("FaceCallerID", callerDefault);
    std::string configuredRequest = Unit("CONFIGURED");
    // 3. knowledge base and start class
    byPart_ = !partNo_.empty() && Trim(generic).empty();
    if (!byPart_) {
      // For a part this is skipped, so knb_ and sc_ stay empty even if the request sent KNB and
      // SC.
      knb_ = knb, sc_ = sc;
    } else {
      // A node sent along with a part is discarded; the lookup below decides which node belongs to
      // it.
      if (!nodeId_.empty()) nodeId_.clear();
      if (nodeId_.empty()) {
        std::string nodes, bxh;
        QEL3DBPartNoToNodeV1_GetNodeIds(this, c_, partNo_, false, false, nodes, bxh);
        // A part may sit under several nodes, and the first one is taken: "12;40" gives "12". With
        // none found the node becomes "0".
        nodeId_ = JGetNthItemW(nodes, 1, ";");
        if (Trim(nodeId_).empty()) nodeId_ = "0";
      }
    }
    // 4.
    subsetId_ = Profile("sysPartNoSubsetID", "0");
    // 5.
    getDetails_ = settings.ReadSimple("BxhGetDetails", "1");
    baseUrl_ = Trim(settings.ReadSimple("QELBaseURL"));
    // The word "dynamic" has the same effect as a blank setting: the base address is taken from
    // the URL mapping.
    if (xqel::IEquals(baseUrl_, "dynamic")) baseUrl_.clear();
    faceUrl_ = Trim(settings.ReadSimple("FaceURL"));
    if (faceUrl_.empty() || baseUrl_.empty()) {
      std::string face, base;
      MatchUrlMappings(ReadUrlMappings(settings), qelUrl_, face, base);
      // A configured address wins over the mapping. The two are filled separately, so one may come
      // from the settings and the other from the mapping; without a matching entry a blank one
      // stays blank.
      if (faceUrl_.empty()) faceUrl_ = face;
      if (baseUrl_.empty()) baseUrl_ = base;
    }
    debugFlag_ = BooleanSetting(settings, "BxhDebugFlag") ? "X" : "";
    debugOverride_ = BooleanSetting(settings, "BxhDebugOverrideNojDeployment") ? "X" : "";
    baseUrlServer_ = ResolveBaseUrlServer(settings.ReadSimple("QELBaseURLServer"), *this);
    // 6.
    if (country_.empty()) country_ = c_->Get_xQELCountry();
    // Keeps the first two characters; an empty or shorter language passes through unchanged.
    language_ = c_->Get_xQELLanguage().substr(0, 2);
    // 7.
    ReadFaceXML(resultText_, doc_);
    price.Prepare();
    // 8.
    if (comingFromFace_ == "1" && doc_ && !ResultBelongsToItsReturn()) {
      // Nothing of a result for another part is shown: the way back leads
      // to the part the configuration started from.
      doc_.reset();
      partNo_ = returnBoundTo_;
      configured_ = "0";
    }
    // Passed over after a mismatch, since doc_ is then null: price, currency, state and recaller
    // ID stay empty and callerId_ keeps the value from the request.
    if (comingFromFace_ == "1" && doc_) {
      partNo_ = GetFaceProductID(doc_.get());
      GetFaceConfigurationState(doc_.get(), configured_, configuredState_);
      // The request can lower the state to "0" but cannot raise it; another value in CONFIGURED
      // leaves the state of the result in force.
      if (configuredRequest == "0") configured_ = "0";
      GetFacePrice(doc_.get(), facePrice_, faceCurrency_);
      recallerId_ = GetFaceRecallerID(doc_.get());
      callerId_ = GetFaceCallerID(doc_.get());
    }
  }

  // A result another site handed back by the one-time token of its hook
  // address is about the part the token was issued for (a configuration
  // started without a part may bring any product).
  bool ResultBelongsToItsReturn() {
    // Expects doc_ to be set, which the caller tests. Without a return session, or with one bound
    // to no part, there is nothing to compare and the result is accepted.
    if (xQELServerVariable("PRIVATE_RETURNSESSION").empty()) return true;
    returnBoundTo_ = xQELServerVariable("PRIVATE_RETURNBOUNDTO");
    if (returnBoundTo_.empty()) return true;
    const std::string product = GetFaceProductID(doc_.get());
    // The answer also carries the part number padded with zeros to 18 places, so the same part can
    // come back in either form; "0004711" and "4711" count as equal.
    if (WithoutLeadingZeros(product) == WithoutLeadingZeros(returnBoundTo_)) return true;
    xQELDS("QEL3WebFaceV1: the configurator handed back " + product + " for the part " + returnBoundTo_, 3);
    return false;
  }
  static std::string WithoutLeadingZeros(const std::string& partNo) {
    const std::size_t first = partNo.find_first_not_of('0');
    // A number made up of zeros alone becomes empty, so "0" and "000" compare equal.
    return first == std::string::npos ? std::string() : partNo.substr(first);
  }

  // The token of the hook address: the configurator's result comes back to
  // it from the configurator's site without the session cookie.
  // A page another site opened issues none.
  std::string HookToken() {
    if (!xQELServerVariable("PRIVATE_CROSSSITE").empty()) return {};
    // Binds the token to the part as it stands after ReadRequest; with no part number the binding
    // is empty and ResultBelongsToItsReturn accepts whatever product returns.
    return xqel::IssueReturnToken("QEL3WebFaceV1", Get_xQELSessionID(), partNo_);
  }

  // The protocol of the catalogue's own addresses.
  std::string Protocol() {
    std::string protocol = "http://";
    // With Seamless set the settings are not asked and the default above stands.
    if (Trim(seamless_).empty()) GetHTTPProtocol(DataModule().xQELFile, protocol);
    return protocol;
  }

  // Writes the units common to both directions, then either the outgoing ones, ending with the
  // early return, or those describing the returned product.
  void WriteAnswer(TPriceObject& price) {
    auto& c = *c_;
    const std::string protocol = Protocol();
    if (!specialTitle_.empty()) c.XML_Write_ApplicationUnitWStr("SpecialTitle", specialTitle_);
    // "4711" goes out as fourteen zeros followed by 4711. PartNo itself is written unpadded
    // further down.
    if (!partNo_.empty()) c.XML_Write_ApplicationUnitWStr("FacePartNo", PadWithZeros(partNo_, 18));
    const std::pair<const char*, std::string> always[] = {
        {"FaceLanguage", language_},
        {"ComingFromFace", comingFromFace_},
        {"HTTP_HOST", protocol + xQELServerVariable("HTTP_HOST")},
        {"PATH_INFO", xQELServerVariable("PATH_INFO")},
        {"FaceStartupTab", startupTab_},
        {"FaceCloseAfterWork", closeAfterWork_},
        {"NodeId", nodeId_},
        {"FaceCallerID", callerId_},
        {"FaceHookTarget", hookTarget_},
        {"BxhDebugOverrideNojDeployment", debugOverride_},
        {"BxhDebugFlag", debugFlag_},
        {"CamosBID", camosBid_},
        {"BxhGetDetails", getDetails_},
        {"FullScreenId", fullScreenId_},
        {"SubsetId", subsetId_},
        {"BxhWidth", bxhWidth_},
        {"BxhHeight", bxhHeight_},
        {"rmq", Profile("rmq")}};
    for (const auto& [name, value] : always) c.XML_Write_ApplicationUnitWStr(name, value);
    // Lets the hook address travel as one value inside another query string, where a bare
    // ampersand would end it: "a=1&b=2" becomes "a=1%26b=2".
    std::string hookEncoded = JStringReplaceW(hook_, "&", "%26");
    if (comingFromFace_ != "1") {
      price.WritePrice();
      const std::pair<const char*, std::string> out[] = {
          {"FaceURL", faceUrl_},       {"IDCODE1", partType_},    {"KNB", knb_},
          {"SC", sc_},                 {"FaceLanguage", language_}, {"PartNo", partNo_},
          {"FaceHook", hook_},         {"FaceNewWindow", newWindow_}, {"xmlParam", ""},
          {"FaceHookEncoded", hookEncoded}, {"IDCODE2", idCode2_}, {"FaceQELBaseURL", baseUrl_},
          {"FaceQELBaseURLServer", baseUrlServer_}, {"FaceCountry", country_}, {"ReturnToken", HookToken()}};
      for (const auto& [name, value] : out) c.XML_Write_ApplicationUnitWStr(name, value);
      if (!Trim(presetNames_).empty()) WritePresets();
      if (LocalConfiguratorInUse()) QEL3Utils::WriteCamosParameters(this, c);
      return;
    }
    // May be null, for instance after a result for another part was dropped. The units are written
    // all the same, the overview and xmlParam with empty content.
    _xmlDoc* doc = doc_.get();
    c.XML_Write_ApplicationUnitWStr("PartNo", partNo_);
    c.XML_Write_ApplicationUnitWStr("IDCODE1", GetFaceProductValue("IDCODE1", doc));
    c.XML_Write_ApplicationUnitWStr("IDCODE2", GetFaceProductValue("IDCODE2", doc));
    c.XML_Write_ApplicationUnitWStr("FaceConfigPartNo", partNo_);
    c.XML_Write_ApplicationUnitWStr("FaceHook", hook_);
    c.XML_Write_ApplicationUnitWStr("FaceHookEncoded", hookEncoded);
    c.XML_Write_ApplicationTagStart("xmlParamOverview");
    c.XML_Write_Data(doc ? HTMLEncodeHex(GetFaceXMLOverviewHTML(doc)) : std::string());
    c.XML_Write_ApplicationTagStop();
    // The result is split in two: its overview has gone out as encoded HTML above, and the
    // remainder goes into xmlParam. The recaller ID is taken out of that remainder and has its own
    // unit, FaceRecallerID.
    std::string rest = doc ? GetFaceXMLWithoutOverview(doc) : std::string();
    c.XML_Write_ApplicationUnitWStr("xmlParam", JStringReplaceW(RemoveRecallerIDProperty(rest), "&lt;", "<"));
    std::string configText;
    if (doc) WriteFaceConfig(doc, &c, partNo_, true, configText);
    c.XML_Write_ApplicationUnitWStr("FaceConfigured", configured_);
    c.XML_Write_ApplicationUnitWStr("FaceConfiguredState", configuredState_);
    c.XML_Write_ApplicationUnitWStr("FacePrice", facePrice_);
    c.XML_Write_ApplicationUnitWStr("FacePriceText", UserPriceText(facePrice_));
    // The quantity field of the hand-on to the basket starts at the part's packing unit.
    if (!partNo_.empty()) {
      const std::string typePack = QEL3DBPartStringsV1_GetPartText(this, "Type;PackingUnit", partNo_);
      // Item 2 matches the place of PackingUnit in the list requested above; the two have to stay
      // in step.
      c.XML_Write_ApplicationUnitWStr("PackingUnit", JGetNthItemW(typePack, 2, ";"));
      auto units = QEL3DBPartStringsV1_GetQuantityUnits(this, {partNo_});
      // The units are looked up under the upper-case part number; a part without an entry gets an
      // empty unit.
      auto unit = units.find(xqel::AsciiUpper(partNo_));
      c.XML_Write_ApplicationUnitWStr("QuantityUnit", unit == units.end() ? std::string() : unit->second);
    }
    c.XML_Write_ApplicationUnitWStr("FaceCurrency", faceCurrency_);
    c.XML_Write_ApplicationUnitWStr("FaceRecallerID", recallerId_);
    std::string pairs;
    GetFaceConfig(&c, partNo_, "", pairs, doc);
    // The longest sequence goes first. Two backslashes and a quote become one space here; if the
    // next replacement ran before this one, it would leave a stray backslash in front of the
    // space.
    pairs = JStringReplaceW(pairs, "\\\\\"", " ");
    pairs = JStringReplaceW(pairs, "\\\"", " ");
    c.XML_Write_ApplicationUnitWStr("FaceCadenasOverride", JStringReplaceW(pairs, "\"", " "));
  }

  // The configurator's price (a point number) as the user's prices read:
  // the price mask and the marks of the profile; empty when it is none.
  std::string UserPriceText(const std::string& price) {
    double v = 0;
    // The input must use a decimal point, so "1,5" is refused rather than misread. Zero and
    // negative amounts give an empty text as well, while FacePrice still carries the raw value.
    if (!xQELTryStrToExtendedS(Trim(price), v) || Trim(price).find(',') != std::string::npos || v <= 0) return {};
    const std::string mask = Profile("shpPriceFormat", "---.---,--");
    std::string text;
    // The formatter takes a whole number scaled by the mask's factor: with a factor of 100, 12.5
    // is passed as 1250. Rounding keeps a binary fraction just below the true value from losing a
    // unit.
    FormatPriceValue(this, mask, "", static_cast<std::int64_t>(std::llround(v * PriceFormatFactor(mask))), "", text);
    return Trim(text);
  }

  // Joins three parallel lists by position, led by the names. Names "A;B" with values "1" give A
  // the value 1 and B an empty one; values or types beyond the last name are dropped.
  void WritePresets() {
    auto& c = *c_;
    auto names = xqel::Split(presetNames_, ";"), values = xqel::Split(presetValues_, ";"),
         types = xqel::Split(presetTypes_, ";");
    c.XML_Write_ApplicationTagStart("BxhPN");
    for (std::size_t i = 0; i < names.size(); ++i) {
      c.XML_Write_ApplicationTagStart("p");
      const std::pair<const char*, std::string> parts[] = {
          {"n", names[i]}, {"v", i < values.size() ? values[i] : ""}, {"t", i < types.size() ? types[i] : ""}};
      for (const auto& [name, value] : parts) {
        c.XML_Write_ApplicationTagStart(name);
        c.XML_Write_Data(value);
        c.XML_Write_ApplicationTagStop();
      }
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
  }

  // Borrowed from the caller of Execute and not owned here.
  TxQELApplicationConnection* c_ = nullptr;
  std::string specialTitle_, comingFromFace_, resultText_, partNo_, partType_, idCode2_, seamless_, nodeId_;
  std::string bxhWidth_, bxhHeight_, knb_, sc_, fullScreenId_, camosBid_, hook_, hookTarget_, closeAfterWork_;
  std::string startupTab_, qelUrl_, presetNames_, presetValues_, presetTypes_, newWindow_, callerId_;
  std::string subsetId_, getDetails_, baseUrl_, faceUrl_, debugFlag_, debugOverride_, baseUrlServer_;
  // From configured_ onwards these are filled on the way back; an outgoing request leaves them
  // empty.
  std::string country_, language_, configured_, configuredState_, facePrice_, faceCurrency_, recallerId_;
  bool byPart_ = false;  // started for a part, not for a knowledge base
  std::string returnBoundTo_;
  xqel::xml::DocPtr doc_;
};

}  // namespace

void QEL3WebFaceV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebFaceV1Service>("QEL3WebFaceV1", request, answer);
}
