/*
 * Builds the CAD page of one part for two services that differ in where their settings come from
 * and how they choose the transformer. Each Execute makes one TCadenasPage, whose Run reads the
 * request into members and then either answers with a wait page or computes the page and writes
 * it. The steps pass data to each other through these members, so their order matters: request,
 * part info, type text, CAD data service, query text, stroke item, answer. The computation may
 * stop early; the answer is then still written, with the members not reached left empty.
 */
#include "engineering/cad/QEL3WebCadenasV2.h"

#include <libxml/tree.h>

#include "engineering/cad/CadText.h"
#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/DataPacket.h"
#include "support/FaceHelpers.h"
#include "support/FeatureUnits.h"
#include "support/HtmlText.h"
#include "support/MISPost.h"
#include "support/NumberParsing.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/SpinEdit.h"
#include "support/StrokeReading.h"
#include "support/Translation.h"

namespace {

using namespace xqel::cad;
using xqel::Trim;

// The last key needs its semicolon as much as the others: WritePageAnswer appends extraKeys_
// directly, and without it the first extra key would merge with ~DisplayDeliveryInfo. Some keys,
// such as ~Product, stand in the list more than once.
const char* const kPageTextKeys =
    "~G3;~CADThankYou;~CADError;~CADfor;~CADGroups;~FileFormats;~TransferBy;~CADFormatNoRights;~CADSettingsSaved;"
    "~SaveCADSettings;~CADViaEmail;~CADViaDownload;~CADDirectlyToCAD;~PleaseEnterStroke;~Product;~Teilenummer;"
    "~Product;~CADPreview;~GridTyp;~CADUserSettings;~CADUserType;~CADName;~CADEmail;~CADChooseCADSystem;"
    "~CADSelectFileFormat;~CADGetCADData;~CADInvalidXStroke;~CADConfigure;~CADPleaseConfigureThisPartFirst;"
    "~Identcode1;~Identcode2;~ClickToClose;~CADOfflineText2;~CADThisApplicationCannotRunFromIIS;"
    "~CADPleaseRegisterForThisFeature;~Login;~clickHereToRegister;~CADThisApplicationCannotRunFromIIS;~CADDoCAD;"
    "~CADEnterYourName;~CADEnterEmail;~CADFormatHelp;~OK;~CADNoCADForPartsPropertys;~Register;"
    "~CADPremiumUsersAdvatages;~CADFeatureForRegisteredUsers;~CADLoginRegister;~CADAnonymousUser;"
    "~CADNameEmailAnonymous;~CADPleaseLoginHint;~PasswordLost;~Register;~InDenWarenkorb;~addConfToBasket;"
    "~addVarLenToBasket;~PleaseWait;~faxRequest;~basket;~JK_CANCEL;~Login_Username;~Login_Password;"
    "~CADNoCADForThisPartNo;~CADPartNoNotFound;~CADPropertyNotSupported;~MyIdentifier;~Close;~Ja;~Nein;"
    "~CancelConfiguration;~ReallyCancelConfiguration;~CancelConfView;~ReallyCancelConfView;~CADNoCADFoundTryOnline;"
    "~CADNoCADFoundTryOnline1;~CADOnline;~Login_Hint1;~CADDownloadDrillTemplate;~CADFullFeaturedCADModel;"
    "~CADDrillTemplate;~MoreInfo;~CADForFullFeatureLogIn;~PleaseContactOrvex;~YourDeliveryTimeFront;"
    "~YourDeliveryTimeBack;~Shop_DeliveryDate;~DisplayDeliveryInfo;";

// The CAD data service's elements that the page copies, in this order.
const char* const kCopiedElements[] = {"CADGroups", "CADFormats", "CADServers", "CADPrecalcURLs", "CADFormatHelpURLs",
                                       "CADBadPropertys"};

// The BTN code of the maker's online tool: such a part has no CAD model here.
const char* const kOnlineToolButton = "JMW";

// A text shorter than the prefix is no error: substr from position 0 returns what there is, and
// the comparison fails.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Values that arrive with character references are turned into plain text here, so that Element
// can encode them again without doubling the encoding.
std::string Decoded(const std::string& text) {
  std::string out;
  DecodeCharReferences(text, out);
  return out;
}

// Expects plain text and encodes it itself. An empty text still writes the element, so the
// transformer finds the name and reads an empty value.
void Element(TxQELApplicationConnection& c, std::string_view name, const std::string& text) {
  c.XML_Write_ApplicationTagStart(name);
  c.XML_Write_Data(HTMLEncodeHex(text));
  c.XML_Write_ApplicationTagStop();
}

class TQEL3WebCadenasV2DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebCadenasV2DataModule() : TxQELCustomDataModule("QEL3WebCadenasV2") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebCadenasV2\\xQEL.sxt";
  }
};

// Two sets of addresses. The first three are chosen by the portal server type alone; the Rmq ones
// come from the settings section of the portal system type and are chosen by server type within
// it. An address without a matching entry stays empty.
struct TPortalURLs {
  std::string Register, Login, ForgotPW, RmqRegister, RmqReturnURL, RmqLogin, RmqForgotPW;
};

// The work of one page request; both page services run it.
class TCadenasPage {
 public:
  // Holds references only, so the service, the connection and the settings have to outlive the
  // page. Both services create it as a temporary inside Execute, which keeps to that.
  TCadenasPage(TxQELService& service, TxQELApplicationConnection& c, const TxQELFile& settings)
      : s_(service), c_(c), settings_(settings) {
    seStrokePos_.PreferredSIUnit = cUM_mm;
    seStrokePos_.PreferredUSUnit = cUM_in;
  }

  // ReadPageRequest decides between the two answers by the value it leaves in vim_. It sets
  // CADDisplayWaitmessage when the wait page has to come first, and clears that value when the
  // request itself brought it, so a request marked that way is computed and does not wait again.
  void Run() {
    ReadPageRequest();
    if (vim_ != "CADDisplayWaitmessage") {
      ComputePage();
      WritePageAnswer();
      return;
    }
    WaitPageAnswer();
  }

 private:
  std::string Unit(const char* name, const std::string& def = {}) const {
    return c_.XML_Read_ApplicationUnitWStr(name, def);
  }
  std::string Profile(const std::string& name, const std::string& def = {}) {
    return xqel::catalog::ProfileValue(s_, name, def);
  }

  // ---- request ----------------------------------------------------------------
  void ReadPageRequest() {
    guid_ = Unit("GUID");
    xmlOnly_ = Unit("XMLOnly");
    // Reduced to X or empty here; AskCADDataService passes it on only together with XMLOnly.
    noFormats_ = Trim(Unit("NoFormats")).empty() ? "" : "X";
    cadMode_ = xqel::AsciiUpper(Unit("CadMode"));
    partNo_ = Unit("PartNo");
    // XSTROKE is the fallback name of X_STROKE. Line feeds are removed, but blanks stay, because
    // StrokeToSend has to see them to refuse a typed "5 5".
    stroke_ = JStringReplaceW(Unit("X_STROKE", Unit("XSTROKE")), "\n", "");
    // Has to be noted now: stroke_ may later be filled from the configurator document or the
    // part's data, and WriteStrokeItem must still know whether the request brought one.
    strokeTyped_ = !Trim(stroke_).empty();
    std::string seamlessRequest = Unit("Seamless");
    addPara_ = Unit("CADAddPara");
    seamlessPort_ = Unit("SeamlessPort", "2000");
    type_ = Unit("Type");
    idCode1_ = Unit("IDCODE1");
    idCode2_ = Unit("IDCODE2");
    std::string cadId1 = Decoded(Unit("CadIDCODE1")), cadId2 = Decoded(Unit("CadIDCODE2"));
    previewOnly_ = Unit("CADPreviewOnly");
    // This value holds only until AskCADDataService replaces it with the group of the user's data.
    groupMember_ = xQELURLDecode(Unit("CADGroupMember", "STANDARD"));
    showLoginDialog_ = Unit("CADShowLoginDialog");
    goToRegister_ = Unit("CADGoToRegister");
    goToForgotPW_ = Unit("CADGoToForgotPW");
    loginUserName_ = Unit("loginusername");
    std::string xmlParam = Unit("xmlParam");
    std::string faceXml = Unit("facexml", xmlParam);
    currentFormat_ = Unit("CADCurrentFormat", "-1");
    // "-1" stands for "not given" in the preferred group and format; AskCADDataService and
    // WritePageAnswer test for exactly this text.
    requestGroup_ = Unit("PreferredGroup", "-1");
    requestFormat_ = Unit("PreferredFormatId", "-1");
    noConfigureButton_ = Unit("NoConfigureButton");
    mode_ = Unit("mode");
    fullScreenId_ = Unit("FullScreenId");
    configureFullScreenId_ = Unit("ConfigureFullScreenId");
    loginBoxId_ = Unit("LoginBoxId");
    override_ = Unit("CadenasOverride");
    directlyShowCAD_ = Unit("CADDirectlyShowCAD", "X");
    dontCloseWindow_ = Unit("CADDontCloseWindow");
    caller_ = Unit("CADCaller");
    callerId_ = Unit("CallerId", s_.xQELServerVariable("HTTP_REFERER"));

    // 2. seamless mode lives in the session from the first request that asks for it
    if (!Trim(seamlessRequest).empty()) QEL3Utils::SetSessionVarValues(&s_, "Seamless", "X", "@;@;");
    // Read back from the session in every request, so a later request without the Seamless unit
    // still runs in seamless mode once an earlier one of the session has asked for it.
    QEL3Utils::GetSessionVarValues(&s_, "Seamless", "", "@;@;", seamless_);
    runtimeMode_ = settings_.ReadSimple("xQELRuntimeModus", c_.Get_xQELRuntimeModus());
    // Seamless mode overrides both the setting and the connection's mode. ComputePage and the
    // CADOffline element use runtimeMode_ and so see the offline mode; the wait page test below
    // reads the connection's own mode and therefore checks seamless_ separately.
    if (!Trim(seamless_).empty()) runtimeMode_ = xqel::kRuntimeOffline;
    // 3.
    if (idCode1_.empty()) idCode1_ = cadId1;
    // CadIDCODE1 and CadIDCODE2 only fill gaps; an IDCODE given in the request stays.
    if (idCode2_.empty()) idCode2_ = cadId2;
    // 4. the configurator text, URL- or entity-encoded as some callers send it
    if (StartsWith(faceXml, "%3C") || StartsWith(faceXml, "%3c")) faceXml = xQELURLDecode(faceXml);
    // Tested after the URL decoding, so a text that was entity-encoded first and URL-encoded
    // second is undone in both layers.
    if (StartsWith(faceXml, "&lt;") || StartsWith(faceXml, "&LT;")) {
      std::string plain;
      // Only the first four characters are put in lower case, which makes an upper-case leading
      // entity readable to the decoder. The rest keeps its case, since element names and values in
      // it depend on it.
      HTMLDecode(xqel::AsciiLower(faceXml.substr(0, 4)) + faceXml.substr(4), false, plain);
      faceXml = plain;
    }
    // Runs after both decodings, on plain text, and before the text is parsed or kept, so the
    // later steps work with the result.
    faceXml = RemoveHookURLProperty(faceXml);
    faceXml_ = JStringReplaceW(JStringReplaceW(faceXml, "\r", ""), "\n", "");
    // 5.
    cmsLocale_ = Profile("cmsLocale");
    inchWanted_ = Profile("sysUnitsUseUsInsteadOfSi") == "1" ? "X" : "";
    // 6.
    LoadFaceDocument(faceXml_);
    // The document's part number replaces the request's, while its ID codes only fill empty ones
    // at this point. ComputePage later lets the document's codes win as well, just before the
    // query is built.
    if (doc_) {
      std::string id = GetFaceProductID(doc_.get());
      if (!Trim(id).empty()) partNo_ = id;
      if (idCode1_.empty()) idCode1_ = GetFaceProductValue("IDCODE1", doc_.get());
      if (idCode2_.empty()) idCode2_ = GetFaceProductValue("IDCODE2", doc_.get());
      // For a document whose caller is BSK the configure button is left out and the model is shown
      // directly, whatever the request said.
      if (GetFaceCallerID(doc_.get()) == "BSK") noConfigureButton_ = directlyShowCAD_ = "X";
    }
    // 7.
    if (Unit("vemp41k") == "vemp41k") c_.Set_xQELHTMLTransformer("QEL3WebCadenasV2\\Important.sxt");
    // 8.
    vim_ = Unit("CADVim");
    ReadPortalURLs();
    // 9.
    if (vim_ == "CADPrecalcOnly") {
      c_.Set_xQELHTMLTransformer("QEL3WebCadenasV2\\VimPrecalc.sxt");
    } else if (vim_ == "CADPreviewOnly") {
      c_.Set_xQELHTMLTransformer("QEL3WebCadenasV2\\VimPreview.sxt");
    } else if (vim_ == "CADDisplayWaitmessage") {
      // The request has already been marked as waiting once. Clearing the value makes Run compute
      // the page; if it stayed, the answer would be the wait page again.
      vim_.clear();
    } else if (Trim(previewOnly_).empty()) {
      // XMLOnly is tested before the wait page, so a request for plain XML is answered at once and
      // without a page transformer. A request with CADPreviewOnly set comes to neither choice and
      // keeps the transformer it has.
      if (!Trim(xmlOnly_).empty()) {
        c_.Set_xQELHTMLTransformer("NO_Trans");
      } else if (Trim(seamless_).empty() && !xqel::IEquals(c_.Get_xQELRuntimeModus(), xqel::kRuntimeOffline) &&
                 faceXml_.empty() && !idCode1_.empty() && s_.xQELServerVariable("PRIVATE_CROSSSITE").empty()) {
        // The wait page sends its request again by itself: only a request of
        // the catalogue's own pages gets it. One another site's link sent
        // would become the catalogue's own, with that site's values and no
        // click of the user's; it is computed at once instead.
        c_.Set_xQELHTMLTransformer("QEL3WebCadenasV2\\WaitMessage.sxt");
        vim_ = "CADDisplayWaitmessage";
      }
    }
  }

  // The first document read is kept for the whole page: with doc_ set, or with an empty text, the
  // call does nothing. A text that cannot be parsed is logged and the exception passed on; this
  // class does not catch it, so no page is written.
  void LoadFaceDocument(const std::string& text) {
    if (doc_ || text.empty()) return;
    try {
      ReadFaceXMLV2(text, doc_);
    } catch (const std::exception&) {
      xQELDS("QEL3WebCadenasV2 excepted while reading FaceXML", 3);
      throw;
    }
  }

  // The server type has to be read first, because Entry compares against it. Of the Rmq sections
  // the first one with the right system type is used and the rest are ignored.
  void ReadPortalURLs() {
    serverType_ = settings_.ReadSimple("QEL3PortalServerType");
    systemType_ = settings_.ReadSimple("PortalSystemType");
    urls_.Register = Entry("QEL3PortalRegisterURLs/QEL3PortalRegisterURL");
    urls_.Login = Entry("QEL3PortalRegisterURLs/QEL3PortalLoginURL");
    urls_.ForgotPW = Entry("QEL3PortalRegisterURLs/QEL3PortalForgotPWURL");
    auto sections = settings_.ReadInAttributes("QEL3RmqPortalRegisterURLs", {"PortalSystemType"});
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if (sections[i][0] != systemType_) continue;
      // Sections are counted from 1 in a settings path but from 0 in the list: the match at i = 0
      // is read through "QEL3RmqPortalRegisterURLs[1]/".
      std::string base = "QEL3RmqPortalRegisterURLs[" + std::to_string(i + 1) + "]/";
      urls_.RmqRegister = Entry(base + "QEL3PortalRegisterURL");
      urls_.RmqReturnURL = Entry(base + "QEL3ReturnURL");
      urls_.RmqLogin = Entry(base + "QEL3PortalLoginURL");
      urls_.RmqForgotPW = Entry(base + "QEL3PortalForgotPWURL");
      break;
    }
  }
  // The text of the entry at path whose Name is the portal server type.
  std::string Entry(const std::string& path) const {
    // Names and texts are two parallel lists of the same entries. With the names A and B, the
    // texts u1 and u2 and the server type B, the second text u2 is returned. The loop stops at the
    // shorter list, and without a match the result is empty.
    auto records = settings_.ReadInAttributes(path, {"Name"});
    auto texts = settings_.ReadIn(path);
    for (std::size_t i = 0; i < records.size() && i < texts.size(); ++i)
      if (records[i][0] == serverType_) return texts[i];
    return {};
  }

  // ---- computation ------------------------------------------------------------
  void ComputePage() {
    // Offline, the list of the part's pictures is copied into the answer and the computation goes
    // on; if the blob server call fails, the page simply lacks them.
    if (xqel::IEquals(runtimeMode_, xqel::kRuntimeOffline)) {
      TxQELApplicationConnection pics;
      if (QEL3BlobServerV1_GetBlobFileNamesDataSet(&s_, "PartNo;" + partNo_ + ";SIG;", true, ";", "/", pics, "PICs"))
        if (auto node = pics.XML_Read_ApplicationDOMNode("xQELDataset")) c_.XML_Write_ApplicationXMLNode(node);
    } else if (xqel::IEquals(runtimeMode_, xqel::kRuntimeOnlineWithPortal) && !cadMode_.empty()) {
      // With the portal and a CadMode nothing is computed: no part data is read and no data
      // service is asked. WritePageAnswer still runs and writes what the request brought.
      return;
    }
    if (guid_.empty()) guid_ = NewGuidText();
    // These two modes skip ReadPartInfo. configurable_, noCad_ and partInfo_ therefore stay empty
    // in them, and the configurator branch below is not entered.
    bool precalcOrPreview = vim_ == "CADPrecalcOnly" || vim_ == "CADPreviewOnly";
    if (!precalcOrPreview) ReadPartInfo();
    // The configurator is asked only when the part is configurable and the request brought neither
    // a document with content nor an override text; either of those already describes the
    // configuration.
    if (configurable_ == "X" && !HasDocumentContent() && Trim(override_).empty()) {
      std::string first, second;
      bool ok = GetCADInfoFromFace(c_, partNo_, idCode1_, idCode2_, doc_.get(), first, second, override_);
      if (ok && !first.empty()) {
        faceXml_ = first;
        overview_ = second;
        LoadFaceDocument(faceXml_);
        if (doc_) {
          idCode1_ = GetFaceProductValue("IDCODE1", doc_.get());
          idCode2_ = GetFaceProductValue("IDCODE2", doc_.get());
          std::string id = GetFaceProductID(doc_.get());
          // The configuration may belong to another part number. The part info is then read again,
          // because the flags and rows gathered so far describe the old number.
          if (!Trim(id).empty() && id != partNo_) {
            partNo_ = id;
            ReadPartInfo();
          }
        }
      }
    }
    if (vim_ != "CADPrecalcOnly") {
      TxQELDataSet strings;
      OpenForPart(strings, "QEL3DBPartStringsV1");
      strings.First();
      if (!strings.Eof()) {
        typeOriginal_ = strings.FieldByName("Type").AsString();
        designation_ = strings.FieldByName("Designation").AsString();
      }
      // Without a type text the part counts as not found, and the computation ends before the CAD
      // data service is asked. The answer then has no groups, formats or query. In CADPrecalcOnly
      // mode this check is not made.
      if (typeOriginal_.empty()) {
        partNotFound_ = "X";
        return;
      }
      // A type given in the request is kept; typeOriginal_ holds the catalogue's own text beside
      // it, and BuildCadenasQuery chooses between the two.
      if (type_.empty()) type_ = typeOriginal_;
    }
    AskCADDataService();
    // These fallbacks have to follow the data service, which sets both members. "-1" is what
    // AskCADDataService stores when the user's data has no LanguageISO; the first two characters
    // of the page language replace it.
    if (cadCountry_.empty()) cadCountry_ = c_.Get_xQELCountry();
    if (languageISO_.empty() || languageISO_ == "-1") languageISO_ = c_.Get_xQELLanguage().substr(0, 2);
    showDeliveryDate_ = Profile("shpAllowDeliveryDateRequest");
    // Here the document's values win even over filled ones, unlike in ReadPageRequest. Blank
    // values change nothing. It has to happen before BuildCadenasQuery, which derives the type
    // code from idCode1_.
    if (doc_) {
      std::string v1 = GetFaceProductValue("IDCODE1", doc_.get()), v2 = GetFaceProductValue("IDCODE2", doc_.get());
      if (!Trim(v1).empty()) idCode1_ = v1;
      if (!Trim(v2).empty()) idCode2_ = v2;
      std::string id = GetFaceProductID(doc_.get());
      if (!Trim(id).empty()) partNo_ = id;
    }
    if (!Trim(xmlOnly_).empty()) overviewXml_ = doc_ ? GetFaceXMLOverview(doc_.get()) : std::string();
    // The query comes first: WriteStrokeItem shows the stroke as StrokeToSend judged it during
    // BuildCadenasQuery.
    if (vim_ != "CADPrecalcOnly") {
      BuildCadenasQuery();
      WriteStrokeItem();
    }
  }

  // Cuts 32 random hexadecimal digits at positions 8, 12, 16 and 20, which gives groups of 8, 4,
  // 4, 4 and 12 digits joined by hyphens, 36 characters in all. The text has the shape of a GUID,
  // but no version or variant digits are set.
  static std::string NewGuidText() {
    std::string hex = xqel::RandomText(32, "0123456789ABCDEF");
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
  }

  // A document whose root has no child element counts as no configuration, although doc_ is set.
  // Callers that need only the parsed document test doc_ itself.
  bool HasDocumentContent() const { return doc_ && xqel::xml::Root(doc_.get()).FirstChildElement(); }

  // True when a row of the stored part info has this theme and number; a null xyNo accepts each
  // number of the theme. A column missing from the data or from a short row reads as empty text,
  // so it fails to match instead of reading past the row. Before ReadPartInfo has run there are no
  // rows and the answer is false.
  bool HasInfoRow(const char* theme, const char* xyNo) const {
    for (const auto& row : partInfo_.Rows()) {
      auto field = [&](const char* name) {
        int i = partInfo_.FieldIndex(name);
        return i < 0 || static_cast<std::size_t>(i) >= row.size() ? std::string()
                                                                   : Trim(row[static_cast<std::size_t>(i)].AsString());
      };
      if (xqel::IEquals(field("Theme"), theme) && (!xyNo || xqel::IEquals(field("XyNo"), xyNo))) return true;
    }
    return false;
  }

  // A database service's rows for this page's part.
  void OpenForPart(TxQELDataSet& rows, const char* service) {
    // The service takes a list of part numbers, each ended by a semicolon, so the part 4711 is
    // asked for as "4711;". The callback holds its own copy of that text and does not depend on
    // partNo_ staying the same.
    rows.xQELDBService = service;
    rows.MasterConnection = &c_;
    rows.xQELAdditionalXMLOnGetData = [list = partNo_ + ";"](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoList", list);
    };
    rows.Open();
  }

  // Fills partInfo_ and the flags derived from it. ComputePage may call it a second time after the
  // part number has changed, so each flag is assigned in both cases, not only when it applies.
  void ReadPartInfo() {
    TxQELDataSet info;
    OpenForPart(info, "QEL3DBPartInfoV1");
    // A failed query must not look like an empty one: without this exception the part would be
    // reported as not found.
    if (!info.LastError.empty()) throw ExQELError(1, info.LastError);
    partInfo_.Assign(info);
    partNotFound_ = partInfo_.IsEmpty() ? "X" : "";
    std::string cadXyNo;
    for (info.First(); !info.Eof(); info.Next())
      if (xqel::IEquals(Trim(info.FieldByName("Theme").AsString()), "CAD")) {
        cadXyNo = info.FieldByName("XyNo").AsString();
        break;
      }
    // A part has no CAD model here when its first CAD row has a blank number or there is no such
    // row, or when a BTN row with OID or the online tool's code exists. One of these is enough,
    // even if the CAD row is filled.
    bool noCad = Trim(cadXyNo).empty() || HasInfoRow("BTN", "OID") || HasInfoRow("BTN", kOnlineToolButton);
    noCad_ = noCad ? "X" : "";
    howToLink_ = noCad ? Profile("cadHowToLink") : std::string();
    isInch_ = HasInchSizeInPartType(type_) ? "X" : "";
    configurable_ = HasInfoRow("BTN", "FACE") ? "X" : "";
  }

  // Asks the CAD data service for this part and moves its answer into the members. The ID codes,
  // the document and the override text have to be final for the call, so it follows the
  // configurator step. Of the answer, the elements in kCopiedElements go straight into the page.
  void AskCADDataService() {
    TxQELApplicationConnection call(&c_);
    call.Set_xQELReceiver("QEL3DatCADV2");
    call.XML_Write_ApplicationUnitWStr("PartNo", partNo_);
    call.XML_Write_ApplicationUnitWStr("IDCODE1", idCode1_);
    call.XML_Write_ApplicationUnitWStr("IDCODE2", idCode2_);
    // Handed over as handles: they resolve only inside this process.
    call.XML_Write_ApplicationUnitObject("pXmlParamDoc", doc_.get());
    // The addresses of members are passed, not their texts, so faceXml_ and overview_ must not be
    // changed or released before XML_Execute has returned.
    call.XML_Write_ApplicationUnitObject("pXmlParam", &faceXml_);
    call.XML_Write_ApplicationUnitObject("pXmlParamOverview", &overview_);
    if (!Trim(xmlOnly_).empty()) call.XML_Write_ApplicationUnitWStr("NoFormats", noFormats_);
    call.XML_Write_ApplicationData("FaceCadenasOverride", HTMLEncodeHex(override_));
    call.XML_Write_ApplicationUnitWStr("PreferredFormatId", requestFormat_);
    call.XML_Write_ApplicationUnitWStr("CADCurrentFormat", currentFormat_);
    call.XML_Write_ApplicationUnitWStr("CADVim", vim_);
    bool ok = false;
    // A call that throws and one that returns false are treated alike: both end below in one
    // exception that carries the error text of the call.
    try {
      ok = call.XML_Execute();
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) {
      xQELDS("Exception while querying QEL3DatCADV2", 3);
      throw ExQELError(1, "QEL3DatCADV2: " + call.Get_Err().Text);
    }
    auto unit = [&](const char* name, const char* def = "") { return call.XML_Read_ApplicationUnitWStr(name, def); };
    auto info = [&](const char* name) { return Decoded(call.XML_Read_Text(std::string("CADUserInfo/") + name)); };
    cadLanguage_ = unit("Language", "-1");
    customerNo_ = Decoded(unit("CustNo"));
    // Tells a missing element from an empty one. Only a missing LanguageISO gives "-1";
    // ComputePage replaces either by the page language.
    languageISO_ = call.XML_Read_ApplicationDOMNode("CADUserInfo/LanguageISO") ? info("LanguageISO") : "-1";
    userName_ = info("Name"), email_ = info("Email"), company_ = info("Company"), cadCountry_ = info("Country");
    salut_ = info("Salut"), userId_ = info("Id"), groupMember_ = info("CADGroupMember");
    userTypeText_ = info("UserTypeText"), userTypeLoginVisible_ = info("UserTypeLoginVisible");
    hasBadProperty_ = unit("CADHasBadProperty");
    productGroup_ = unit("CADCadenasProductGroup"), scriptPath_ = unit("CADCadenasScriptPath");
    lod_ = unit("CADCadenasLODRecommended"), mates_ = unit("CADCadenasMates");
    singlePart_ = unit("CADCadenasSinglepart"), noHiddenLines_ = unit("CADCadenasNoHiddenLines");
    noCosmeticLines_ = unit("CADCadenasNoCosmeticLines"), noCenterLines_ = unit("CADCadenasNoCenterLines");
    drillTemplate_ = unit("CADHasCadenasDrillTemplate"), lockErp_ = unit("CADLockERP");
    preferredGroup_ = requestGroup_, preferredFormat_ = requestFormat_;
    // If either value is missing in the request, both are taken from the stored preferences, and
    // only then is the preview path read. WritePageAnswer still puts a value the request gave
    // first: with group 5 and format "-1", the page gets group 5 and the stored format.
    if (requestGroup_ == "-1" || requestFormat_ == "-1") {
      preferredFormat_ = Decoded(unit("PreferredFormatId", "-1"));
      preferredGroup_ = Decoded(unit("PreferredGroup", "-1"));
      previewPath_ = Decoded(unit("CADPreviewPath"));
    }
    // The reason the page gives for formats the user's type lacks.
    extraKeys_ += "~CADFormatNotForUserType;";
    // The user type text is itself a translation key, so it joins the list that WritePageAnswer
    // has translated.
    if (!userTypeText_.empty()) extraKeys_ += userTypeText_ + ";";
    // Group and format names may be keys or plain names. Only those starting with a tilde are
    // collected; the page could not show them without their translation.
    for (const char* path : {"CADGroups/G/GN", "CADFormats/CF/FN"})
      for (const auto& n : call.XML_Read_ApplicationDOMNodes(path)) {
        std::string text = Decoded(n.Text());
        if (StartsWith(text, "~")) extraKeys_ += text + ";";
      }
    // An element the service did not send is left out of the page, not written empty.
    for (const char* name : kCopiedElements)
      if (auto node = call.XML_Read_ApplicationDOMNode(name)) c_.XML_Write_ApplicationXMLNode(node);
  }

  // Settles the stroke, the type code and the defaults, then passes all of it to
  // BuildCadenasQueryText. The order is fixed: the stroke may change the type code, and the family
  // and both CAD ID codes are derived from that code. In CADPreviewOnly mode the part counts
  // neither as configurable nor as one of variable stroke.
  void BuildCadenasQuery() {
    bool preview = vim_ == "CADPreviewOnly";
    bool variableStroke = !preview && HasInfoRow("BTN", "XHUB");
    bool configurable = !preview && configurable_ == "X";
    // 1.
    // The configurator document's stroke loses its blanks; one typed keeps
    // them for its reading (StrokeToSend).
    if (Trim(stroke_).empty() && doc_) stroke_ = JStringReplaceW(GetFaceStrokeValue(doc_.get()), " ", "");
    // A stroke of blanks only becomes truly empty, so that the tests on stroke_.empty() here and
    // in StrokeToSend see it as missing.
    if (Trim(stroke_).empty()) stroke_.clear();
    if (stroke_.empty()) {
      TXStrokeInfo x;
      // Third source of the stroke, after the request and the document. If the lookup finds
      // nothing, stroke_ stays empty and StrokeToSend may choose a default.
      if (QEL3DBPartXLengthV1_GetXStroke(&s_, partNo_, idCode1_, x)) stroke_ = x.PartXStroke;
    }
    const bool xmlOnly = !Trim(xmlOnly_).empty();
    const std::string sent = StrokeToSend(preview, configurable, xmlOnly);
    // 2.
    if (idCode1_.empty()) {
      // Only a missing code is filled in. A part of variable stroke takes the catalogue's type
      // text, other parts take type_, which the request may have set. A configurable part without
      // a code stays empty, since no type text describes its configuration.
      if (variableStroke)
        idCode1_ = typeOriginal_;
      else if (!configurable)
        idCode1_ = type_;
    }
    // The model is of the stroke asked: the type code names it in its stroke
    // field, as the basket's order code does.
    if (strokeAsked_ && !sent.empty() && !xqel::Trim(idCode1_).empty()) {
      std::string withStroke;
      InsertStrokeIntoPartType(idCode1_, sent, withStroke);
      idCode1_ = withStroke;
    }
    // 3.
    if (productGroup_.empty()) productGroup_ = !preview && HasInfoRow("BTN", "INSEL") ? "94" : "01";
    if (scriptPath_.empty()) scriptPath_ = "/23d-libs/orvex/weborvex.vbs";
    // 4. - 8.
    TCadenasQueryInput in;
    // Computed after the stroke has been put into idCode1_, so the family and the CAD codes belong
    // to the code with its stroke.
    family_ = CadFamily(idCode1_);
    cadId1_ = CadIDCode1(idCode1_, family_);
    cadId2_ = CadIDCode2(idCode2_);
    in.family = family_, in.productGroup = productGroup_, in.partNo = partNo_;
    in.cadIdCode1 = cadId1_, in.cadIdCode2 = cadId2_;
    in.configurable = configurable, in.variableStroke = variableStroke;
    in.hasConfiguratorDocument = HasDocumentContent();
    in.overrideText = override_;
    if (in.hasConfiguratorDocument) {
      std::string pairs;
      GetFaceConfigV2(&c_, partNo_, "", pairs, doc_.get());
      in.configurationPairs = pairs;
      std::string configured, state;
      GetFaceConfigurationState(doc_.get(), configured, state);
      // Both texts have to be "1"; one alone does not make the part configured. An override used
      // by the query builder has the same effect further down.
      if (configurable && configured == "1" && state == "1") configured_ = "X";
    }
    in.lockErp = lockErp_, in.singlePart = singlePart_, in.lod = lod_, in.mates = mates_;
    in.customerNo = customerNo_, in.addPara = addPara_;
    // With no stroke to send, the query input gets neither stroke nor unit. This covers a refused
    // stroke, so the query does not carry a value the page reports as invalid.
    if (!sent.empty()) {
      XItem();  // the unit of a stroke the export was given
      in.strokeUnit = xqel::AsciiLower(xItem_.Unit);
      in.stroke = sent;
    }
    bool byOverride = false;
    query_ = BuildCadenasQueryText(in, byOverride);
    if (configurable && byOverride) configured_ = "X";
    queryBuilt_ = true;
    // 9.
    WriteDataPacket(c_, partInfo_, "PartInfo");
  }

  // The part's x-item data, asked once a page.
  bool XItem() {
    // The flag records that the question was asked, not that it succeeded. A part without x-item
    // data is therefore not asked for again, and later calls return the stored false.
    if (!xItemRead_) {
      hasXItem_ = QEL3DatXItemV1_GetInfo(&s_, partNo_, false, xItem_);
      xItemRead_ = true;
    }
    return hasXItem_;
  }

  // The user's marks for numbers; a pair the settings page would refuse reads
  // as the language's.
  void NumberMarks(std::string& thousand, std::string& decimal) {
    decimal = Profile("sysDecimalSeparator", ".");
    thousand = Profile("sysThousandSeparator");
    // Both marks are replaced together. Keeping one of them could produce the same character
    // twice, for example a comma kept as thousand mark beside a language whose decimal mark is a
    // comma.
    if (!NumberMarksAccepted(thousand, decimal)) {
      const TNumberMarks marks = LanguageNumberMarks(c_.Get_xQELLanguage());
      thousand = marks.Thousand;
      decimal = marks.Decimal;
    }
  }

  // The stroke the CAD part library gets ("&HUB=", and in the type code), in
  // its shortest point form; empty when none goes. The export sends the
  // stroke it was given; the page asks the stroke of a part of variable
  // stroke and, until the user gives one, shows the model of the least (or
  // the first listed). A stroke outside the part's limits, off its step or
  // not among its listed strokes is sent nowhere and named on the page.
  // A stroke typed on the page is read as the basket reads a typed one:
  // blanks around it aside, none within ("5 5" is no stroke). The export's
  // stroke, and one passed on unread, lose their blanks.
  std::string StrokeToSend(bool preview, bool configurable, bool xmlOnly) {
    // The stroke is judged only for a part with x-item data, outside the preview and when not
    // configurable. In the other cases the page sends none, and XMLOnly returns the text without
    // blanks and unjudged. strokeAsked_ stays false then, so the type code is left alone and
    // WriteStrokeItem picks its text another way.
    const bool read = !preview && !configurable && XItem();
    if (xmlOnly || !read) stroke_ = JStringReplaceW(stroke_, " ", "");
    if (!read) return xmlOnly ? stroke_ : std::string();
    strokeAsked_ = true;
    const xqel::TStrokeLimits limits = xqel::StrokeLimitsOf(xItem_);
    std::string thousand, decimal;
    NumberMarks(thousand, decimal);
    xqel::TStrokeReading reading;
    // Applies to the page only; an XMLOnly request without a stroke returns empty below. Listed
    // strokes go before the range: with a list starting at 50 and a range from 10, the model shown
    // is the one of 50. With neither list nor range nothing is sent, and the stroke is not called
    // invalid.
    if (stroke_.empty() && !xmlOnly) {
      // The least stroke (or the first listed), judged as the number it is.
      if (!limits.Valid.empty()) reading = xqel::JudgeStroke(limits.Valid.front(), limits);
      else if (limits.Ranged) reading = xqel::JudgeStroke(limits.Min, limits);
      else return {};
      strokeShown_ = xqel::NumberInUserMarks(reading.Value, thousand, decimal);
      // NumberInUserMarks can return an empty text; the field then gets a point form chosen with
      // the user's marks in view, so that it does not stay blank.
      if (strokeShown_.empty()) strokeShown_ = xqel::PointStrokeTextFor(reading.Value, thousand, decimal);
    } else {
      if (stroke_.empty()) return {};
      reading = xqel::ReadStroke(stroke_, limits, thousand, decimal);
      // The field gives back the number read, in the user's marks, or the
      // text as given: never a text those marks read as another number (a
      // German "100.000" refused comes back "100000", not "100,000").
      const bool number = reading.Fit != xqel::TStrokeFit::Unreadable && reading.Fit != xqel::TStrokeFit::Missing;
      strokeShown_ = number ? xqel::NumberInUserMarks(reading.Value, thousand, decimal) : std::string();
      if (strokeShown_.empty()) strokeShown_ = Trim(stroke_);
    }
    // stroke_ keeps the text as given when it is refused, so the X_STROKE element still shows it
    // while nothing goes into the query or the type code.
    if (reading.Fit != xqel::TStrokeFit::Fits) {
      strokeInvalid_ = "X";
      return {};
    }
    // From here on stroke_ holds the point form. With a decimal comma, a typed "5,5" that fits
    // becomes "5.5" for the query, while strokeShown_ keeps "5,5" for the field.
    stroke_ = reading.Text;
    return stroke_;
  }

  void WriteStrokeItem() {
    // Without x-item data no Part element and no number marks are written.
    if (!XItem()) return;
    const TXItemInfo& x = xItem_;
    std::string unit = xqel::AsciiLower(x.Unit);
    bool converted = false;
    std::string unitText;
    double targetValue = 0;
    // Called for the unit's display text only; the number it returns is not used.
    ConvertFeatureUnit(&s_, "MM", unit, converted, unitText, targetValue, 0);
    strokeUnit_ = unit;
    std::string decimal, thousand;
    NumberMarks(thousand, decimal);
    // The stroke the field shows: as the page read it; a stroke typed that
    // was not read here, as TypedNumberEcho gives it back; a stroke of the
    // part's data (its minimum, the configuration's), a number in the point
    // form, with the user's decimal mark.
    auto fromData = [&](const std::string& text) {
      double v = 0;
      // With a decimal comma, "12.5" from the part's data is shown as "12,5". A text that is no
      // single number in point form, or that cannot be shown in the user's marks, only has its
      // points replaced by the decimal mark.
      std::string shown = xqel::ReadPointForm(Trim(text), v) ? xqel::NumberInUserMarks(v, thousand, decimal) : "";
      return shown.empty() ? JStringReplaceW(text, ".", decimal) : shown;
    };
    std::string defaultStroke;
    if (queryBuilt_ && strokeAsked_) {
      defaultStroke = strokeShown_;
    } else {
      const std::string given = queryBuilt_ ? stroke_ : Unit("X_STROKE", Unit("XSTROKE"));
      if (!Trim(given).empty())
        defaultStroke = strokeTyped_ ? xqel::TypedNumberEcho(given, thousand, decimal) : fromData(given);
    }
    // An empty field starts with the part's minimum, so DefaultXStroke is blank only when that
    // value is blank too.
    if (Trim(defaultStroke).empty()) defaultStroke = fromData(x.MinValue);
    c_.XML_Write_ApplicationTagStart("Part", true);
    // The limits, the step and the listed strokes go out as the data holds them. Only
    // DefaultXStroke is in the user's marks, which are written after this element.
    const std::pair<const char*, std::string> attrs[] = {
        {"PartConfType", "xHUB"},      {"XItemMin", x.MinValue},     {"XItemMax", x.MaxValue},
        {"XItemStep", x.StepValue},    {"XItemText", x.Text},        {"XItemUnit", unit},
        {"XItemUnitString", unitText}, {"ValidStrokes", x.ValidStrokes}, {"DialogType", x.DialogType},
        {"DefaultXStroke", defaultStroke}};
    for (const auto& [name, value] : attrs) c_.XML_Write_ApplicationAttribute(name, value);
    c_.XML_Write_ApplicationTagStop();
    c_.XML_Write_ApplicationUnitWStr("sysDecimalSeparator", decimal);
    c_.XML_Write_ApplicationUnitWStr("sysThousandSeparator", thousand);
  }

  // ---- answer ---------------------------------------------------------------------
  void WaitPageAnswer() {
    // Writes each unit of the request as a name and value pair, so that the wait page can send the
    // same request again. Nothing has been computed at this point, and WritePageAnswer does not
    // run for this answer.
    c_.XML_Write_ApplicationTagStart("ps");
    for (const auto& [name, value] : c_.XML_Read_ApplicationUnits()) {
      c_.XML_Write_ApplicationTagStart("p");
      c_.XML_Write_ApplicationTagStart("n");
      c_.XML_Write_Data(name);
      c_.XML_Write_ApplicationTagStop();
      c_.XML_Write_ApplicationTagStart("v");
      c_.XML_Write_Data(value);
      c_.XML_Write_ApplicationTagStop();
      c_.XML_Write_ApplicationTagStop();
    }
    c_.XML_Write_ApplicationTagStop();
  }

  // Writes the members out in the layout the page transformer reads. It also runs after
  // ComputePage has stopped early, so it must not count on a value being filled. Flags are written
  // even when empty, as the element with no text.
  void WritePageAnswer() {
    auto& c = c_;
    // 1.
    try {
      QEL3Utils::WriteTranslations(&s_, c, kPageTextKeys + extraKeys_, ';', "PROGRAM", c.Get_xQELLanguage());
    } catch (const std::exception& e) {
      // Missing texts do not stop the page: the failure is logged with the language, and the rest
      // of the answer is written.
      xQELDS("Text has bad values in language " + c.Get_xQELLanguage() + " from QEL3WebCadenasV2    " + e.what(), 0);
    }
    // Who is logged in, for the page's header and the reason of formats
    // the user's type lacks.
    QEL3Utils::WriteActualUser(&s_, c);
    // 2.
    c.XML_Write_ApplicationUnitWStr("CadMode", cadMode_);
    Element(c, "FullScreenId", fullScreenId_);
    Element(c, "ConfigureFullScreenId", configureFullScreenId_);
    Element(c, "LoginBoxId", loginBoxId_);
    c.XML_Write_ApplicationUnitWStr("AlwaysShowDebugScreen", settings_.ReadSimple("AlwaysShowDebugScreen"));
    // The request's own choice goes before the stored one, separately for group and format. "-1"
    // is the mark for no choice.
    c.XML_Write_ApplicationUnitWStr("PreferredGroup", requestGroup_ == "-1" ? preferredGroup_ : requestGroup_);
    c.XML_Write_ApplicationUnitWStr("PreferredFormatId", requestFormat_ == "-1" ? preferredFormat_ : requestFormat_);
    const std::pair<const char*, const std::string*> units[] = {
        {"CADCaller", &caller_},    {"CallerId", &callerId_}, {"Seamless", &seamless_},
        {"SeamlessPort", &seamlessPort_}, {"PartNo", &partNo_}, {"CADPreviewOnly", &previewOnly_}};
    for (const auto& [name, value] : units) c.XML_Write_ApplicationUnitWStr(name, *value);
    // 3.
    Element(c, "Designation", designation_);
    Element(c, "Type", type_);
    Element(c, "CustNo", customerNo_);
    Element(c, "TypeOriginal", typeOriginal_);
    Element(c, "M_FAMILY", HTMLEncodeHex(family_));
    Element(c, "CadIDCODE1", cadId1_);
    Element(c, "CadIDCODE2", cadId2_);
    Element(c, "IDCODE1", idCode1_);
    Element(c, "IDCODE2", idCode2_);
    Element(c, "M_GROUP", productGroup_);
    Element(c, "CADParameters", query_);
    Element(c, "xmlParamOverview", overview_);
    if (!Trim(xmlOnly_).empty()) {
      c.XML_Write_ApplicationTagStart("XMLOverview");
      // The overview is inserted as XML inside one O element. If it cannot be added that way, it
      // is written as plain data, so its content is not lost. An empty overview leaves XMLOverview
      // empty.
      if (!overviewXml_.empty() && !c.XML_Write_Raw("<O>" + overviewXml_ + "</O>")) c.XML_Write_Data(overviewXml_);
      c.XML_Write_ApplicationTagStop();
    }
    // 4.
    const std::pair<const char*, std::string> flags[] = {
        {"IS_INCH", isInch_},
        {"InchWanted", inchWanted_},
        {"CADIsConfigurable", configurable_},
        {"CADIsConfigured", configured_},
        {"CADPartNoNotFound", partNotFound_},
        {"CADPartNoNoCAD", noCad_},
        {"CADHowToLink", howToLink_},
        {"CADCadenasNoHiddenLines", noHiddenLines_},
        {"CADCadenasNoCosmeticLines", noCosmeticLines_},
        {"CADCadenasNoCenterLines", noCenterLines_},
        {"CADHasCadenasDrillTemplate", drillTemplate_},
        {"CADLockERP", lockErp_},
        {"CADAddPara", addPara_},
        {"CADPreviewPath", JStringReplaceW(previewPath_, "\\", "/")}};
    for (const auto& [name, value] : flags) Element(c, name, value);
    // A part the catalogue does not hold is said in the words of every page.
    if (partNotFound_ == "X") xqel::catalog::PartInCatalogueOrSaySo(s_, c, partNo_);
    c.XML_Write_ApplicationUnitWStr("CADHasBadProperty", hasBadProperty_);
    c.XML_Write_ApplicationTagStart("XStroke_EDP");
    Element(c, "StrokeUnitID", strokeUnit_);
    c.XML_Write_ApplicationTagStop();
    // This is the stroke after StrokeToSend: in point form if accepted, as given if refused.
    // CADXStrokeInvalid next to it tells the page which of the two it is.
    Element(c, "X_STROKE", stroke_);
    Element(c, "CADXStrokeInvalid", strokeInvalid_);
    Element(c, "CADCadenasScriptPath", scriptPath_);
    Element(c, "CADShowLoginDialog", showLoginDialog_);
    Element(c, "loginusername", loginUserName_);
    Element(c, "CADGoToRegister", goToRegister_);
    Element(c, "CADGoToForgotPW", goToForgotPW_);
    // A password that came with the request is never written back into a page.
    Element(c, "loginpassword", "");
    Element(c, "GUID", guid_);
    Element(c, "ShowDeliveryDate", showDeliveryDate_);
    // 5.
    c.XML_Write_ApplicationTagStart("CADUserInfo");
    // Apostrophes in the e-mail and the name are replaced by a character reference before Element
    // encodes the text as well. ZIP and City are written empty; the page does not read them from
    // the user's data.
    const std::pair<const char*, std::string> info[] = {
        {"Id", userId_},
        {"UserTypeText", userTypeText_},
        {"UserTypeLoginVisible", userTypeLoginVisible_},
        {"UserType", groupMember_},
        {"Email", JStringReplaceW(email_, "'", "&#x27;")},
        {"Name", JStringReplaceW(userName_, "'", "&#x27;")},
        {"Language", cadLanguage_},
        {"LanguageISO", languageISO_},
        {"Country", cadCountry_},
        {"ZIP", ""},
        {"Company", company_},
        {"City", ""},
        {"Salut", salut_}};
    for (const auto& [name, value] : info) Element(c, name, value);
    c.XML_Write_ApplicationTagStop();
    // 6.
    c.XML_Write_ApplicationTagStart("CADCommonSettings");
    // CADOffline carries the mode after the seamless rule, so it says offline in seamless mode
    // even if the settings name another mode.
    const std::pair<const char*, std::string> common[] = {
        {"CADGUI_Catalog", "orvex_qel"},        {"CADGUI_Comp", "orvex"},
        {"CADOffline", runtimeMode_},           {"NoConfigureButton", noConfigureButton_},
        {"CADDirectlyShowCAD", directlyShowCAD_}, {"CADDontCloseWindow", dontCloseWindow_}};
    for (const auto& [name, value] : common) Element(c, name, value);
    c.XML_Write_ApplicationTagStop();
    // 7.
    c.XML_Write_ApplicationTagStart("CADURLs");
    Element(c, "CADPreviewURL", "");
    Element(c, "CADPreviewFastURL", "");
    c.XML_Write_ApplicationTagStop();
    // 8.
    c.XML_Write_ApplicationTagStart("PortalURLs");
    Element(c, "Login", urls_.Login);
    Element(c, "Register", urls_.Register);
    Element(c, "ForgotPW", urls_.ForgotPW);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("RmqPortalURLs");
    // The names repeat those of PortalURLs, and only the enclosing element tells the two sets
    // apart.
    Element(c, "Login", urls_.RmqLogin);
    Element(c, "Register", urls_.RmqRegister);
    Element(c, "ForgotPW", urls_.RmqForgotPW);
    Element(c, "ReturnURL", urls_.RmqReturnURL);
    c.XML_Write_ApplicationTagStop();
    // 9.
    c.XML_Write_ApplicationTagStart("RmqPortal");
    Element(c, "RmqPortalLanguage", RmqPortalLanguage(c.Get_xQELLanguage()));
    Element(c, "RmqPortalCountry", xqel::AsciiLower(c.Get_xQELCountry()));
    c.XML_Write_ApplicationTagStop();
    // 10.
    c.XML_Write_ApplicationUnitWStr("CMSLocale", cmsLocale_);
    // 11.
    std::string protocol;
    GetHTTPProtocol(settings_, protocol);
    c.XML_Write_ApplicationTagStart("CADHostInfo");
    // The protocol text is put before the host with nothing between them, so it has to bring its
    // own separator.
    Element(c, "HTTP_HOST", protocol + s_.xQELServerVariable("HTTP_HOST"));
    Element(c, "PATH_INFO", s_.xQELServerVariable("PATH_INFO"));
    c.XML_Write_ApplicationTagStop();
    // 12.
    c.XML_Write_ApplicationTagStart("xQELInfo");
    Element(c, "Language", c.Get_xQELLanguage());
    // The country of the user's profile, which may differ from the one in CADUserInfo: that comes
    // from the CAD data service, with the connection's country as fallback.
    Element(c, "Country", Profile("usrCountry"));
    c.XML_Write_ApplicationTagStop();
    // 13.
    c.XML_Write_ApplicationUnitWStr("mode", mode_);
    // The link is shown unless the setting says otherwise: a missing setting counts as TRUE, and
    // the value is put in upper case so that the page needs to compare one spelling only.
    c.XML_Write_ApplicationUnitWStr("ShowBasketLink", xqel::AsciiUpper(settings_.ReadSimple("ShowBasketLink", "TRUE")));
    c.XML_Write_ApplicationUnitWStr("ShowDeliveryInfo",
                                    xqel::AsciiUpper(settings_.ReadSimple("ShowDeliveryInfo", "TRUE")));
    // 14.
    seStrokePos_.WriteSpinXML(c);
    // 15.
    c.XML_Write_ApplicationTagStart("Index", true);
    c.XML_Write_ApplicationAttribute("Name", "0");
    // The three steps of the page in their order. The texts are translation keys, and each of them
    // has to stand in kPageTextKeys as well to be translated.
    const std::pair<const char*, const char*> rows[] = {
        {"1", "~CADChooseCADSystem"}, {"2", "~CADSelectFileFormat"}, {"3", "~CADGetCADData"}};
    for (const auto& [nr, txt] : rows) {
      c.XML_Write_ApplicationTagStart("IndexRow", true);
      c.XML_Write_ApplicationAttribute("Nr", nr);
      c.XML_Write_ApplicationAttribute("Txt", txt);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
  }

  TxQELService& s_;
  TxQELApplicationConnection& c_;
  // Differs between the services: the settings of the V2 data module, or the pageSettings of the
  // V1 module.
  const TxQELFile& settings_;
  TxQELSpinEditI seStrokePos_{"seStrokePos"};

  // Values of the request, as ReadPageRequest leaves them. Some are replaced later, among them
  // partNo_, both ID codes, groupMember_ and stroke_.
  std::string guid_, xmlOnly_, noFormats_, cadMode_, partNo_, stroke_, addPara_, seamlessPort_, type_;
  std::string idCode1_, idCode2_, previewOnly_, groupMember_, showLoginDialog_, goToRegister_, goToForgotPW_;
  std::string loginUserName_, faceXml_, overview_, currentFormat_, requestGroup_, requestFormat_;
  std::string noConfigureButton_, mode_, fullScreenId_, configureFullScreenId_, loginBoxId_, override_;
  std::string directlyShowCAD_, dontCloseWindow_, caller_, callerId_, vim_, seamless_, runtimeMode_;
  std::string cmsLocale_, inchWanted_, serverType_, systemType_;
  TPortalURLs urls_;
  // Owns the parsed configurator document; other code gets only the bare pointer from get(), which
  // is valid as long as this page lives.
  xqel::xml::DocPtr doc_;

  TxQELCustomDataSet partInfo_;
  // Flags in this class are texts, X for yes and empty for no, because they are written into the
  // answer unchanged. howToLink_ is the exception and holds a profile value.
  std::string partNotFound_, noCad_, howToLink_, isInch_, configurable_, configured_;
  std::string typeOriginal_, designation_, customerNo_, cadLanguage_, languageISO_, userName_, email_, company_;
  std::string cadCountry_, salut_, userId_, userTypeText_, userTypeLoginVisible_, hasBadProperty_;
  std::string productGroup_, scriptPath_, lod_, mates_, singlePart_, noHiddenLines_, noCosmeticLines_,
      noCenterLines_, drillTemplate_, lockErp_;
  std::string preferredGroup_, preferredFormat_, previewPath_, showDeliveryDate_, overviewXml_;
  // extraKeys_ collects the translation keys found while reading the data service's answer, each
  // one ended by a semicolon.
  std::string family_, cadId1_, cadId2_, query_, strokeUnit_, extraKeys_;
  std::string strokeInvalid_;
  // The stroke as the page's field shows it (StrokeToSend).
  std::string strokeShown_;
  bool strokeTyped_ = false;  // the request brought a stroke the user typed
  // strokeAsked_ is true only when StrokeToSend judged the stroke against the part's limits.
  // xItemRead_ says that the x-item was asked for, hasXItem_ what the answer was; xItem_ may be
  // relied on only if the latter is true.
  bool queryBuilt_ = false, xItemRead_ = false, hasXItem_ = false, strokeAsked_ = false;
  TXItemInfo xItem_;
};

class TQEL3WebCadenasV2Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebCadenasV2DataModule>();
  }
  void Execute(TxQELApplicationConnection& c) override {
    // The default transformer is set only when the request has none yet, and before Run, which may
    // replace it for the wait page, the preview or plain XML.
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer("QEL3WebCadenasV2\\xQEL.sxt");
    TCadenasPage(*this, c, DataModule().xQELFile).Run();
  }
};

// This older service sets no HTML template of its own; its Execute names the newer service's
// transformer instead.
class TQEL3WebCadenasV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebCadenasV1DataModule() : TxQELCustomDataModule("QEL3WebCadenasV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stWebService;
  }
  // The page is the newer service's, with its settings.
  TxQELFile pageSettings{"QEL3WebCadenasV2"};
};

class TQEL3WebCadenasV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebCadenasV1DataModule>();
  }
  void Execute(TxQELApplicationConnection& c) override {
    // Set without looking at what the request brought, unlike in the V2 service. ReadPageRequest
    // may still choose another one afterwards.
    c.Set_xQELHTMLTransformer("QEL3WebCadenasV2/xQEL.sxt");
    TCadenasPage(*this, c, DataModuleAs<TQEL3WebCadenasV1DataModule>().pageSettings).Run();
  }
};

}  // namespace

void QEL3WebCadenasV2_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebCadenasV2Service>("QEL3WebCadenasV2", request, answer);
}

// Answers under the older service name with the same page class, so a change in TCadenasPage
// affects both services.
void QEL3WebCadenasV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebCadenasV1Service>("QEL3WebCadenasV1", request, answer);
}
