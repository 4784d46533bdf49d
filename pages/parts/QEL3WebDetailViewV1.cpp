/*
 * Answers a request for the detail view of one part by writing its texts, pictures, price state
 * and captions as XML units. The service goes by the kind of call: an embedded rendering and a
 * standalone call run TLocalObject::Compute, an opening call only reads the partners, and a
 * closing call does nothing. Compute copies the request's settings, has GetAndWritePartInfo
 * collect the part's data and then TranslateAndWrite the captions. This order is needed, because
 * the first adds text keys for the second and sets the flags that decide on the CAD and basket
 * units at the end.
 */
#include "pages/parts/QEL3WebDetailViewV1.h"

#include <memory>

#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "pages/FrameProtocol.h"
#include "pages/parts/PartPages.h"
#include "support/DataPacket.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/FormPosts.h"
#include "support/PortalInfo.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

// Has to end with a semicolon, since TranslateAndWrite appends the collected keys straight to it.
const char* const kDetailViewTextKeys =
    "~PDF;~Information;~ProduktFotoAnzeigen;~DatenBlatt;~SparePartPDF;~KatalogSeiteUeberschrift;~GridTeileNr;~Preis;"
    "~DownloadableFormats;~G3;~Zubehoer;~ClickToEnlarge;~Symbol;~more;~Engineering;~NoInfoAvail;~RequestPrice;"
    "~RevAcc;~ClickToClose;~Identcode1;~Identcode2;~MyIdentifier;~Close;~CAD_EPLAN;";

namespace {

using namespace xqel::pages;
using xqel::parts::WriteXMLString;

class TQEL3WebDetailViewV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebDetailViewV1DataModule() : TxQELCustomDataModule("QEL3WebDetailViewV1") {
    xQELAdministration.ApplicationName = "QEL3WebDetailViewV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebDetailViewV1\\xQEL.sxt";
  }
};

// The identity codes of a configured part from the configurator's parameter
// document; both empty unless both nodes are there.
void IdCodesFromParam(const std::string& xmlParam, std::string& id1, std::string& id2) {
  // Cleared first, so that a failure leaves no older value behind.
  id1.clear(), id2.clear();
  try {
    auto doc = xqel::xml::Parse(xmlParam);
    // Thrown to reach the one handler below, which logs it; the caller goes on without codes.
    if (!doc) throw std::runtime_error("not a document");
    xqel::xml::Node n1 = xqel::xml::SelectNode(doc.get(), "/Parameters/Product/IDCODE1");
    xqel::xml::Node n2 = xqel::xml::SelectNode(doc.get(), "/Parameters/Product/IDCODE2");
    // Checked before either code is assigned: a document with IDCODE1 alone gives two empty codes,
    // not half a pair.
    if (!n1 || !n2) throw std::runtime_error("identity code node missing");
    id1 = xqel::Trim(n1.Text());
    id2 = xqel::Trim(n2.Text());
  } catch (const std::exception& e) {
    xQELDS("!!!!!!!!!!!!!!!!!!!!!Error parsing FaceXML!!!!!!!!!!!!!!!!!!!!!", 3);
    xQELDS(std::string("!!!!!!   ") + e.what(), 3);
  }
}

// One request's work.
class TLocalObject {
 public:
  // Keeps references only, so the service, data module and connection have to outlive the object.
  // Execute makes a new one for each call.
  TLocalObject(TxQELService& service, TQEL3WebDetailViewV1DataModule& dm, TxQELApplicationConnection& c)
      : service_(service), dm_(dm), c_(c) {}

  // step names the current stage for the log. An exception ends the work but not the request: the
  // units written up to then stay in the answer.
  void Compute() {
    std::string step = "Read XML Parameters";
    try {
      askedPartNo_ = xqel::Trim(c_.XML_Read_ApplicationUnitWStr("PartNo", "-1"));
      // Text that is no whole number, such as ABC, gives "-1" here, while askedPartNo_ keeps what
      // was typed for the message.
      partNo_ = xqel::parts::WholePartNo(askedPartNo_);
      runtimeMode_ = dm_.xQELFile.ReadSimple("xQELRuntimeModus");
      // Offline counts as a request for prices, even without WithPrice.
      const bool priceMode = c_.XML_Read_ApplicationUnitWStr("WithPrice") == "X" || service_.xQELRuntimeModus_Offline();
      suppress_ = c_.XML_Read_ApplicationUnitWStr("WithoutPrice") == "X";
      id1_ = c_.XML_Read_ApplicationUnitWStr("IDCODE1");
      id2_ = c_.XML_Read_ApplicationUnitWStr("IDCODE2");
      const std::string xmlParam = c_.XML_Read_ApplicationUnitWStr("xmlParam");
      // Codes sent directly win: a request with only IDCODE1 keeps it, and xmlParam is not read
      // for the other.
      if (id1_.empty() && id2_.empty() && !xmlParam.empty()) IdCodesFromParam(xmlParam, id1_, id2_);
      c_.XML_Write_ApplicationUnitWStr("PartNo", partNo_);
      if (priceMode) c_.XML_Write_ApplicationUnitWStr("WithPrice", "X");
      c_.XML_Write_ApplicationUnitWStr("IFrameID", c_.XML_Read_ApplicationUnitWStr("IFrameID"));

      step = "Write XML Parameters";
      c_.XML_Write_ApplicationUnitWStr("BackgroundColor", c_.XML_Read_ApplicationUnitWStr("BackgroundColor", "#ffffff"));
      // These two are written only with a value, unlike the units of the loops below, which are
      // written even when empty.
      for (const char* name : {"DetailViewNodeIdAcc", "AccessoryTarget"}) {
        std::string v = c_.XML_Read_ApplicationUnitWStr(name);
        if (!v.empty()) c_.XML_Write_ApplicationUnitWStr(name, v);
      }
      for (const char* name : {"DetailViewEnableEngineering", "DetailViewNoSTX", "xmlParam", "contentxml",
                               "CadenasOverride"})
        c_.XML_Write_ApplicationUnitWStr(name, c_.XML_Read_ApplicationUnitWStr(name));
      c_.XML_Write_ApplicationUnitWStr("IDCODE1", id1_);
      c_.XML_Write_ApplicationUnitWStr("IDCODE2", id2_);
      for (const char* name : {"NoConfigureButton", "X_STROKE"})
        c_.XML_Write_ApplicationUnitWStr(name, c_.XML_Read_ApplicationUnitWStr(name));
      c_.XML_Write_ApplicationUnitWStr("Environment", xqel::AsciiLower(c_.XML_Read_ApplicationUnitWStr("Environment")));
      c_.XML_Write_ApplicationUnitWStr("DisableCADButton", c_.XML_Read_ApplicationUnitWStr("DisableCADButton"));
      c_.XML_Write_ApplicationUnitWStr("ShowDeliveryInfo", xqel::AsciiUpper(dm_.xQELFile.ReadSimple("ShowDeliveryInfo", "TRUE")));
      if (suppress_) c_.XML_Write_ApplicationUnitWStr("WithoutPrice", "X");
      c_.XML_Write_ApplicationUnitWStr("FullScreenId", c_.XML_Read_ApplicationUnitWStr("FullScreenId"));
      const std::string callerId = c_.XML_Read_ApplicationUnitWStr("CallerId");
      // Gives the view an id of its own below its caller's: page7 becomes page7_DV, and a blank id
      // becomes DV.
      c_.XML_Write_ApplicationUnitWStr("CallerId", JIsWhiteW(callerId) ? "DV" : callerId + "_DV");
      QEL3Utils::WriteHtmlLangAttribute(&service_, c_);

      step = "GetAndWritePartInfo";
      GetAndWritePartInfo(priceMode);

      step = "TranslateAndWrite";
      TranslateAndWrite();

      step = "GetAndWriteReverseAccessorys";
      std::string inverse = xqel::catalog::ProfileValue(service_, "sysAccessoriesInversOnOff");
      if (inverse == "1") c_.XML_Write_ApplicationUnitWStr("UseInverseAccessories", "X");

      // For a part that is not configurable this is always written; a configurable one gets it
      // only when the request carried a value. configurable_ is known only after
      // GetAndWritePartInfo.
      if (!configurable_ || !JIsWhiteW(c_.XML_Read_ApplicationUnitWStr("CADDirectlyShowCAD")))
        c_.XML_Write_ApplicationUnitWStr("CADDirectlyShowCAD", "X");
      // For the part's add-to-basket form.
      if (inCatalogue_) QEL3Utils::WriteRepostToken(&service_, c_);
      step = "Finished";
    } catch (const std::exception& e) {
      xQELDS("DetailView Exception in TLocalObject.Compute, Step is " + step + ", Exception.Message=" + e.what(), 3);
    }
  }

 private:
  // Writes what the page shows of the part and sets inCatalogue_, configurable_ and collectedKeys_
  // for the later steps of Compute.
  void GetAndWritePartInfo(bool priceMode) {
    // A part the catalogue does not hold (removed, an old bookmark or
    // favourite, a number of another form) has no information, price or
    // basket control: the page says so.
    if (partNo_.empty() || partNo_ == "-1") {
      // Called only for the message it leaves in c_, so the result is not used. A request without
      // a number gets no message.
      if (!askedPartNo_.empty() && askedPartNo_ != "-1")
        xqel::catalog::PartInCatalogueOrSaySo(service_, c_, askedPartNo_);
      return;
    }
    inCatalogue_ = xqel::catalog::PartInCatalogueOrSaySo(service_, c_, partNo_);
    if (!inCatalogue_) return;
    std::string step = "Begin";
    // Starts as true and is only ever taken back: by a configurable part, by a role other than
    // ShopUser or by WithoutPrice.
    bool pricePossible = true;
    std::vector<std::string> texts;
    try {
      partNoList_ = {partNo_};
      // Has to be the first entry, even with an empty text: index 0 is written as CTX and the rest
      // as STX.
      texts.push_back(QEL3DBPartStringsV1_GetPartText(&service_, "CTX", partNo_));

      step = "PartInfo";
      TxQELDataSet ds;
      ds.MasterConnection = &c_;
      ds.xQELDBService = "QEL3DBPartInfoV1";
      ds.xQELAdditionalXMLOnGetData = [this](TxQELApplicationConnection& call) {
        call.XML_Write_ApplicationUnitWStr("PartNo", partNo_);
      };
      ds.Open();
      if (!ds.IsEmpty()) {
        step = "PartStrings in PartInfo";
        for (ds.First(); !ds.Eof(); ds.Next()) {
          const std::string theme = ds.FieldByName("Theme").AsString();
          const std::string xyNo = ds.FieldByName("XyNo").AsString();
          // Themes and their keys compare as the catalogue declares them
          // (COLLATE NOCASE): a maker may store "stx" or "xhub".
          if (xqel::IEquals(theme, "STX")) {
            step = "STX";
            // The row holds only the key of the text, so each STX text takes a call of its own. A
            // failed call is logged and that text left out.
            TxQELApplicationConnection call(&c_);
            call.Set_xQELReceiver("QEL3DBPartStringsV1");
            call.XML_Write_ApplicationUnitWStr("XyNo", xyNo);
            call.XML_Write_ApplicationUnitWStr("PartTheme", "STX");
            if (call.XML_Execute())
              texts.push_back(call.XML_Read_ApplicationUnitWStr("PartResult"));
            else
              xQELDS("QEL3DBPartStrings excepted at Theme=STX _PartXyNo=" + xyNo + "  Exception=" +
                         call.Get_Err().Text,
                     3);
          }
          // Tested under any theme. Such a part has to be configured first, so no price is asked
          // for it.
          if (xqel::IEquals(xyNo, "FACE") || xqel::IEquals(xyNo, "XHUB")) {
            pricePossible = false;
            configurable_ = true;
          }
        }
      }

      step = "Saving PartInfo to XML";
      WriteDataPacket(c_, ds, "PartInfo");
      ds.Close();

      step = "PDF";
      // HasDoc and SizingDrive are written only when they apply; otherwise the unit is absent, not
      // 0.
      if (QEL3DBDocV1_GetDocCount(&service_, partNo_) > 0) c_.XML_Write_ApplicationUnitInt("HasDoc", 1);

      step = "Sizing";
      if (IsSizingDrive()) c_.XML_Write_ApplicationUnitInt("SizingDrive", 1);

      step = "PartStrings";
      // Has its own handler so that failing strings cost only these units; price and pictures
      // still follow.
      try {
        // Lives through the Open below, whose callback passes its text on in place of the part
        // number.
        xqel::ScopedHandle list(&partNoList_);
        TxQELDataSet strings;
        strings.MasterConnection = &c_;
        strings.xQELDBService = "QEL3DBPartStringsV1";
        strings.xQELAdditionalXMLOnGetData = [&list](TxQELApplicationConnection& call) {
          call.XML_Write_ApplicationUnitWStr("PartNoListPointer", list.Text());
        };
        strings.Open();
        if (strings.RecordCount() > 0) {
          step = "myXDS.recordCount > 0";
          strings.First();
          for (const char* f : {"Type", "Designation", "GroupNormal", "GroupSpecial", "GroupNormalTxt",
                                "GroupSpecialTxt", "GroupNormalFontColor", "GroupNormalBackgroundColor",
                                "GroupSpecialFontColor", "GroupSpecialBackgroundColor"})
            c_.XML_Write_ApplicationUnitWStr(f, strings.FieldByName(f).AsString());
          // For the add-to-basket form: it starts at the packing unit and names the quantity unit.
          c_.XML_Write_ApplicationUnitWStr("PackingUnit", strings.FieldByName("PackingUnit").AsString());
          // Asked for one part only, so the first entry is that part's unit; no entry gives an
          // empty unit name.
          const auto units = QEL3DBPartStringsV1_GetQuantityUnits(&service_, {partNo_});
          c_.XML_Write_ApplicationUnitWStr("QuantityUnit", units.empty() ? std::string() : units.begin()->second);
        }
      } catch (const std::exception& e) {
        xQELDS("QEL3DBPartStrings excepted, see logging for details.", 3);
        xQELDS("QEL3DBPartStrings excepted at PartNoList/PartNo=" + partNo_ + "  Exception=" + e.what(), 3);
      }

      step = "PortalInfo";
      std::string cad, role;
      QEL3DatPortInfoV1_GetCADUsageAndRole(&service_, &c_, cad, role);
      // Comes before the price call, so other roles and WithoutPrice cause no call at all.
      if (!xqel::IEquals(role, "ShopUser") || suppress_) pricePossible = false;

      std::string yourPrice, currency;
      if (priceMode && pricePossible) {
        step = "GetPrice";
        TxQELApplicationConnection call(&c_);
        call.Set_xQELReceiver("QEL3DatGetPriceV2");
        call.XML_Write_ApplicationUnitWStr("PartNo", partNo_);
        // A failed call leaves yourPrice empty, which the check further down turns into a notice
        // on the page.
        if (call.XML_Execute()) {
          yourPrice = call.XML_Read_ApplicationUnitWStr("YourPrice");
          currency = call.XML_Read_ApplicationUnitWStr("Currency");
          // A ~ marks a text key in place of an amount. A YourPrice of ~PriceNotExist adds
          // "~PriceNotExist;" to the list, so that TranslateAndWrite supplies its text.
          if (yourPrice.find('~') != std::string::npos) collectedKeys_ += yourPrice + ";";
        } else {
          xQELDS("getPrice failed!  Exception=" + call.Get_Err().Text, 3);
        }
      }

      step = "Write CTX";
      WriteXMLString(c_, "CTX", texts.empty() ? "N/A" : texts[0]);
      step = "Write STX";
      // Starts at 1, because index 0 is the CTX text.
      for (std::size_t i = 1; i < texts.size(); ++i) WriteXMLString(c_, "STX", texts[i]);
      step = "Write Price";
      // Written even without a price: YourPrice is then missing, while CurrencyBack is there but
      // empty.
      c_.XML_Write_ApplicationTagStart("Price", true);
      if (!yourPrice.empty()) c_.XML_Write_ApplicationAttribute("YourPrice", yourPrice);
      c_.XML_Write_ApplicationAttribute("CurrencyBack", currency);
      c_.XML_Write_ApplicationTagStop();
      // A price asked of the business system that it did not give (it failed,
      // did not answer in time or has none): the page says so.
      if (priceMode && pricePossible && service_.xQELRuntimeModus_OnlineWithPortal() &&
          (xqel::Trim(yourPrice).empty() || xqel::Trim(yourPrice) == "-1")) {
        // Collected as a key as well, so that the notice has a translated text on the page.
        c_.XML_Write_ApplicationUnitWStr("PriceNotAskable", "X");
        collectedKeys_ += "~PriceNotAskable;";
      }

      step = "BlobInfo";
      // Three groups of key, number and picture kind in one string; part 1530101 gives
      // "PartNo;1530101;PIC;PartNo;1530101;SI1;PartNo;1530101;SYM;".
      const std::string blobInfo =
          "PartNo;" + partNo_ + ";PIC;" + "PartNo;" + partNo_ + ";SI1;" + "PartNo;" + partNo_ + ";SYM;";
      xqel::parts::WriteBlobDataSet(service_, c_, blobInfo, "DetailViewBlobs");
      // Tells that a price may be shown for this part and user, not that one was fetched; it is
      // also written when priceMode is off.
      if (pricePossible) c_.XML_Write_ApplicationUnitWStr("PricePossible", "X");
      if (suppress_) c_.XML_Write_ApplicationUnitWStr("WithoutPrice", "X");
    } catch (const std::exception& e) {
      // What was written before the failure stays, and the customer number below is still added.
      xQELDS("DetailView Exception in GetAndWritePartInfo, sStep=" + step + ", Exception.Message=" + e.what(), 3);
    }
    std::string custNo;
    // In other runtime modes the number is not looked up and CustNo is written empty. The lookup
    // uses id1_ and id2_, which Compute has filled before.
    if (runtimeMode_ == "Offline" || runtimeMode_ == "OnlineWithoutPortal")
      custNo = QEL3DatShopV1_GetCustomerNo(&service_, partNo_, id1_, id2_);
    xqel::parts::WriteElement(c_, "CustNo", {}, custNo);
  }

  // Whether the sizing tables hold the part as a drive (standard, configurable
  // or rotary, in the profile's subset): only such a part is offered for
  // sizing a drive with it.
  bool IsSizingDrive() {
    // An exception counts as no, so the detail view goes on without the SizingDrive unit.
    try {
      // A catalogue without the sizing's tables is one without the sizing.
      xqel::TxQELReadFallback withoutSizing;
      TxQELDataSet drives;
      drives.MasterConnection = &c_;
      drives.xQELDBService = "DVDataBaseV2";
      drives.xQELAdditionalXMLOnGetData = [this](TxQELApplicationConnection& call) {
        call.XML_Write_ApplicationUnitWStr("DVSQLID", "SQLDBCategoryGetType");
        // Has to match the number of DVSQLParameters elements written by the loop below.
        call.XML_Write_ApplicationUnitInt("DVSQLParaNum", 2);
        // The filter is passed empty but still written, as it is one of the two counted
        // parameters.
        for (const auto& [name, value] : {std::pair<const char*, std::string>{"SQLFilter", ""}, {"DVCylPartNo", partNo_}}) {
          call.XML_Write_ApplicationTagStart("DVSQLParameters", true);
          call.XML_Write_ApplicationAttribute("Name", name);
          call.XML_Write_ApplicationAttribute("Value", value);
          call.XML_Write_ApplicationTagStop();
        }
      };
      drives.Open();
      return !drives.IsEmpty();
    } catch (const std::exception& e) {
      // An installation without the sizing offers no sizing.
      xQELDS(std::string("DetailView: no sizing data for ") + partNo_ + ": " + e.what(), 3);
      return false;
    }
  }

  void TranslateAndWrite() {
    // The collected keys come last, so GetAndWritePartInfo has to be finished by now.
    const std::string keys = std::string(kDetailViewTextKeys) + collectedKeys_;
    std::string translated;
    // The texts come back separated by \x02 rather than a semicolon, since a translated text may
    // itself contain semicolons.
    QEL3Utils::TranslateList(&service_, "QEL3TranslatorV1", "PROGRAM", keys, ';', '\x02', c_.Get_xQELLanguage(),
                             translated);
    // Items count from 1, and key n belongs to text n. The loop ends at the first empty key, so an
    // empty item inside the list would cut off all keys after it.
    for (int n = 1;; ++n) {
      std::string key = JGetNthItemW(keys, n, ";");
      if (key.empty()) break;
      WriteXMLString(c_, key, JGetNthItemW(translated, n, "\x02"));
    }
  }

  TxQELService& service_;
  TQEL3WebDetailViewV1DataModule& dm_;
  TxQELApplicationConnection& c_;
  // "-1" stands for no usable number; askedPartNo_ is the trimmed text of the request.
  std::string partNo_ = "-1", askedPartNo_;
  std::vector<std::string> partNoList_;
  // Each entry added to collectedKeys_ ends with its own semicolon, as the key list needs.
  std::string runtimeMode_, id1_, id2_, collectedKeys_;
  bool suppress_ = false;
  // Both flags stay false for a part the catalogue does not hold, which gives the page the CAD
  // unit but no repost token.
  bool configurable_ = false;
  bool inCatalogue_ = false;
};

class TQEL3WebDetailViewV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebDetailViewV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebDetailViewV1DataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    // Making the object does no work yet; the calls that do not compute leave it unused.
    TLocalObject work(*this, dm, c);
    switch (PartCallKind(c)) {
      case TPartCall::Opening: ReadPartners(c, partners_); break;
      // Compute is handed over as a callback, so RenderEmbedded decides where in the embedded
      // answer it runs.
      case TPartCall::Rendering: RenderEmbedded(c, [&] { work.Compute(); }); break;
      case TPartCall::Closing: break;
      case TPartCall::Standalone: work.Compute(); break;
    }
  }

 private:
  // Kept in the service, not in TLocalObject, which is gone when Execute returns.
  TPartPartners partners_;
};

}  // namespace

void QEL3WebDetailViewV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebDetailViewV1Service>("QEL3WebDetailViewV1", request, answer);
}
