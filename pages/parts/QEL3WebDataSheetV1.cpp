/*
 * Answers a request for one part's data sheet, either as XML units for a page or as a PDF. Execute
 * cleans the asked number, checks it against the catalogue, reads the part information and then
 * builds one list of feature rows, which goes to the DSHFeatures data packet or into the print
 * document. The steps share the service's members: PartInformation has to run before AddPriceRow
 * and Print, which use the flags, texts, type and designation it leaves behind. A non-empty
 * errorKey_ keeps the features from being read and becomes the ErrorMessage unit near the end.
 */
#include "pages/parts/QEL3WebDataSheetV1.h"

#include <memory>

#include "framework/Data.h"
#include "framework/Globals.h"
#include "framework/RequestWrapper.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "pages/parts/PartPages.h"
#include "support/DataPacket.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/PortalInfo.h"
#include "support/ProfileAccess.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace xqel::parts {

// Works on runs of equal neighbouring names, so the rows of one feature have to stand together.
// For Bore, Bore, Stroke the first row shows its name with left, right and top lines, the second
// has only left and right, and Stroke, a run of its own, gets the full border. No names give an
// empty result.
std::vector<TFeatureRowBorders> FeatureRowBorders(const std::vector<std::string>& names) {
  std::vector<TFeatureRowBorders> out(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto& b = out[i];
    b.name = i == 0 || names[i] != names[i - 1];
    const bool last = i + 1 == names.size();
    // Testing last first keeps names[i + 1] inside the list.
    const bool nextHasName = !last && names[i + 1] != names[i];
    if (b.name) {
      if (last || nextHasName)
        b.border = true;
      else
        b.left = b.right = b.top = true;
    } else {
      b.left = b.right = true;
      // Only the sheet's last row draws its own bottom line; elsewhere the top line of the next
      // run closes the block.
      b.bottom = last;
    }
  }
  return out;
}

}  // namespace xqel::parts

namespace {

using xqel::parts::WriteElement;

// Keys are separated by semicolons and translated from the PROGRAM texts in WritePageTexts.
constexpr const char* kPageKeys =
    "~DatenBlatt;~DatasheetFor;~GridMerkmal;~FileClose;~DieseSeiteDrucken;~ClickToClose;~InDenWarenkorb;"
    "~addConfToBasket;~addVarLenToBasket;~PleaseWait;~faxRequest;~Drucken;~basket;~ConfIndependentDatasheet;"
    "~InDenWarenkorb;~ClickToEnlarge;~CADNoCADForThisPartNo;~CADPartNoNotFound;~NotAvailable;~TechLink;~Close;"
    "~Teilenummer;~ExemplaryRepresentation;~ExemplaryRepresentation;~Shop_DeliveryDate;~YourDeliveryTimeBack;"
    "~YourDeliveryTimeFront;~PleaseContactOrvex;~DisplayDeliveryInfo;~reliabilityDatasheet;~YourPrice;";
// For a part the catalogue holds but that has no part information or no features.
constexpr const char* kNoDataSheet = "~NoDataSheetForThisPart";
// For an empty number or one the catalogue does not hold.
constexpr const char* kNoInformation = "~NoInfoAvail";

// The template named here is the page form. Execute starts with it, swaps it for the print form
// with writePDF and comes back to it when no PDF was made.
class TQEL3WebDataSheetV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebDataSheetV1DataModule() : TxQELCustomDataModule("QEL3WebDataSheetV1") {
    xQELAdministration.ApplicationName = "QEL3WebDataSheetV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebDataSheetV1\\xQEL.sxt";
  }
};

// Several values of one feature are several rows with the same name, one after the other.
struct TFeature {
  std::string partNo, name, value;
};

class TQEL3WebDataSheetV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebDataSheetV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebDataSheetV1DataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    std::string cad, userId, kind, locale, customer, map, priceRequest, deliveryRequest;
    QEL3DatPortInfoV1_GetUserInfo(this, &c, cad, userId, kind, locale, customer, map, priceRequest, deliveryRequest);

    anchors_ = xqel::AsciiUpper(dm.xQELFile.ReadSimple("UseAnchor")) == "ON";
    // An empty number becomes "-1", the mark for no part, which skips the catalogue lookup below.
    std::string partNo = xqel::Trim(c.XML_Read_ApplicationUnitWStr("PartNo"));
    if (partNo.empty()) partNo = "-1";
    // Queries and output use the cleaned number. The raw one is kept for the "-1" test, because
    // cleaning takes hyphens out and the mark would no longer be recognised.
    partNo_ = KeepNameChars(partNo);
    const std::string fullScreenId = c.XML_Read_ApplicationUnitWStr("FullScreenId");
    const bool writePdf = c.XML_Read_ApplicationUnitWStr("writePDF", "false") == "true";
    if (writePdf) c.Set_xQELHTMLTransformer("QEL3WebPDFPrintV1/xQEL.sxt");
    // Handled after writePDF so that noSXT wins. The transformer is then empty, and the fallback
    // to the page form further down leaves it so.
    if (xqel::IEquals(c.XML_Read_ApplicationUnitWStr("noSXT"), "true")) {
      c.Set_xQELHTMLTransformer("");
      dm.xQELAdministration.HTMLTemplate.clear();
    }
    const std::string mode = c.XML_Read_ApplicationUnitWStr("mode");

    // A PDF gets its captions in Print, so the page texts are left out here and written later only
    // if no PDF comes about.
    if (!writePdf) WritePageTexts(c);

    // A part the catalogue does not hold has no data sheet. The number is
    // looked up as cleaned (hyphens and blanks of a typed "153-0101" go); the
    // catalogue's own rule for its numbers applies to what is left.
    const bool inCatalogue = partNo != "-1" && xqel::catalog::PartInCatalogueOrSaySo(*this, c, partNo_, partNo);
    if (!inCatalogue) {
      // The page shows the number as it was asked for, not as cleaned.
      partNo_ = partNo;
      errorKey_ = kNoInformation;
    }
    // The order of the test matters: PartInformation runs only for a part in the catalogue. With
    // status 404 the page is still written, message included.
    if (!inCatalogue || !PartInformation(c)) {
      if (TJASPMTSObject* response = xQELServerObject_Wrapper(Get_xQELServerObject())) response->SetStatus(404);
    }

    bool printed = false;
    // PartInformation may have set a message too, so features are read only for a part that has
    // information.
    if (errorKey_.empty()) {
      TxQELDataSet ds;
      ds.MasterConnection = &c;
      ds.xQELDBService = "QEL3DBFeatureValues";
      ds.xQELAdditionalXMLOnGetData = [this](TxQELApplicationConnection& call) {
        call.XML_Write_ApplicationUnitWStr("PartNo", partNo_);
      };
      ds.Open();
      if (ds.IsEmpty()) {
        errorKey_ = kNoDataSheet;
      } else {
        std::vector<TFeature> features = FeatureTable(c, ds);
        // Comes after FeatureTable, so the price caption is not sent to the anchor service and the
        // price becomes the first row.
        AddPriceRow(c, features);
        if (writePdf) {
          Print(c, features);
          // Reached only with a PDF in the answer: a failing print raises, and the exception
          // leaves Execute.
          printed = true;
        } else {
          WriteFeatures(c, features);
        }
      }
      ds.Close();
    }

    // Without a PDF there is nothing for the print template to show: the page
    // tells why in its own form.
    if (writePdf && !printed && !c.Get_xQELHTMLTransformer().empty()) {
      c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
      // Makes up for the page texts that were skipped at the start because of writePDF.
      WritePageTexts(c);
    }
    if (!errorKey_.empty())
      c.XML_Write_ApplicationUnitWStr("ErrorMessage", xqel::catalog::TranslateKeys(*this, errorKey_, "PROGRAM").at(0));
    c.XML_Write_ApplicationUnitWStr("ShowBasketLink", xqel::AsciiUpper(dm.xQELFile.ReadSimple("ShowBasketLink")));
    c.XML_Write_ApplicationUnitWStr("PartNo", partNo_);
    c.XML_Write_ApplicationUnitWStr("mode", mode);
    std::string techInfo;
    QEL3Utils::GetTechInfoPdf(this, techInfo);
    c.XML_Write_ApplicationUnitWStr("TechInfoLink", "data/" + techInfo);
    c.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId);
    c.XML_Write_ApplicationUnitWStr("Country", c.Get_xQELCountry());
    c.XML_Write_ApplicationUnitWStr("Locale", locale);
    // Two separate rights: requestsAllowed is written as 1 or 0, while showPrices adds
    // PricePossible only when it is granted.
    bool showPrices = false, requestsAllowed = false;
    GetPriceRights(this, &c, showPrices, requestsAllowed);
    c.XML_Write_ApplicationUnitWStr("AllowedDeliveryDateRequest", requestsAllowed ? "1" : "0");
    if (showPrices) c.XML_Write_ApplicationUnitWStr("PricePossible", "X");
    // Offline is tested first, so the related sheet is not looked up there and the page gets
    // "false".
    if (!xQELRuntimeModus_Offline() && QEL3DBGetRelDatasheetInfoV1_HasRelatedDatasheet(this, &c, partNo_)) {
      // A setting of sheets/%LOCALE% with the cmsLocale en and part 1530101 gives
      // sheets/en?partno=1530101.
      std::string url = JStringReplaceW(dm.xQELFile.ReadSimple("RelDataSheetURL"), "%LOCALE%",
                                        xqel::catalog::ProfileValue(*this, "cmsLocale"));
      c.XML_Write_ApplicationUnitWStr("relDatasheetAvailable", "true");
      c.XML_Write_ApplicationUnitWStr("relDatasheetUrl", url + "?partno=" + xQELURLEncode(partNo_));
    } else {
      c.XML_Write_ApplicationUnitWStr("relDatasheetAvailable", "false");
    }
  }

 private:
  void WritePageTexts(TxQELApplicationConnection& c) {
    QEL3Utils::WriteTranslations(this, c, kPageKeys, ';', "PROGRAM", "");
    // This caption comes from the TUBE texts, so it needs a call of its own beside the PROGRAM
    // keys.
    QEL3Utils::WriteTranslations(this, c, "~Value;", ';', "TUBE", "");
    QEL3Utils::WriteHtmlLangAttribute(this, c);
  }

  // False when the catalog has no part information for the part.
  bool PartInformation(TxQELApplicationConnection& c) {
    partNoList_ = {partNo_};
    // An empty PartInfo unit ends here with the message but returns true, so Execute sets no 404
    // for it.
    if (c.XML_Read_ApplicationUnitWStr("PartInfo", partNo_).empty()) {
      errorKey_ = kNoDataSheet;
      return true;
    }
    // Declared before ds so that it outlives the data set, whose callback refers to it in both
    // queries below.
    xqel::ScopedHandle list(&partNoList_);
    TxQELDataSet ds;
    ds.MasterConnection = &c;
    ds.xQELDBService = "QEL3DBPartInfoV1";
    ds.xQELAdditionalXMLOnGetData = [&list](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoListPointer", list.Text());
    };
    ds.Open();
    WriteDataPacket(c, ds, "PartInfo");
    // Taken now, because ds is opened again for the strings and would then speak of those rows.
    const bool found = !ds.IsEmpty();
    // No early return: the text lists, type and designation are still written for the page.
    if (!found) errorKey_ = kNoDataSheet;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      const std::string theme = ds.FieldByName("Theme").AsString();
      const std::string xyNo = ds.FieldByName("XyNo").AsString();
      // Themes compare as the catalogue declares them (COLLATE NOCASE).
      if (xqel::IEquals(theme, "BTN")) {
        // Any of the three flags keeps the price row off the sheet and adds the exemplary caption
        // to the printed picture; face_ also brings an extra line below the print's heading.
        if (xqel::IEquals(xyNo, "FACE")) face_ = true;
        if (xqel::IEquals(xyNo, "XHUB") || xqel::IEquals(xyNo, "XHUB_INCH")) xhub_ = true;
        if (xqel::IEquals(xyNo, "MASS")) mass_ = true;
      } else if (xqel::IEquals(theme, "STX")) {
        stx_.push_back(QEL3DBPartStringsV1_GetXyNoText(this, "STX", xyNo));
      } else if (xqel::IEquals(theme, "BTX")) {
        btx_.push_back(QEL3DBPartStringsV1_GetXyNoText(this, "BTX", xyNo));
      } else if (xqel::IEquals(theme, "BNN")) {
        designation_ = QEL3DBPartStringsV1_GetXyNoText(this, "BNN", xyNo);
        type_ = QEL3DBPartStringsV1_GetPartText(this, "Type", partNo_);
      }
    }
    // Both elements are written even without texts, STX before BTX, with one S child for each
    // text.
    for (const auto& [element, texts] : {std::pair<const char*, std::vector<std::string>*>{"STX", &stx_}, {"BTX", &btx_}}) {
      c.XML_Write_ApplicationTagStart(element);
      for (const auto& t : *texts) WriteElement(c, "S", {}, t);
      c.XML_Write_ApplicationTagStop();
    }
    // The callback stays in place, so the strings are asked for with the same one-part list.
    ds.xQELDBService = "QEL3DBPartStringsV1";
    ds.Open();
    WriteDataPacket(c, ds, "PartStrings");
    // A row here replaces the type and designation taken from the BNN entry; without a row those
    // stay.
    if (!ds.IsEmpty()) {
      ds.First();
      type_ = ds.FieldByName("Type").AsString();
      designation_ = ds.FieldByName("Designation").AsString();
    }
    c.XML_Write_ApplicationUnitWStr("Type", type_);
    c.XML_Write_ApplicationUnitWStr("Designation", designation_);
    return found;
  }

  // Keeps the order in which the database gives the rows; the framing in Print relies on equal
  // names being neighbours.
  std::vector<TFeature> FeatureTable(TxQELApplicationConnection& c, TxQELDataSet& ds) {
    std::vector<TFeature> features;
    std::vector<std::string> names;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      features.push_back({ds.FieldByName("PartNo").AsString(), ds.FieldByName("FeatureName").AsString(),
                          ds.FieldByName("FeatureValue").AsString()});
      names.push_back(features.back().name);
    }
    // With UseAnchor on, the names go to the anchor service as a list parallel to features. If the
    // call fails, the plain names stay.
    if (anchors_) {
      TxQELApplicationConnection call(&c);
      call.Set_xQELReceiver("QEL3DBStringAnchorV1");
      call.XML_Write_ApplicationUnitWStrL("AnchorStringList", names);
      if (call.XML_Execute()) {
        std::vector<std::string> anchored = call.XML_Read_ApplicationUnitWStrL("AnchorStringList");
        // Position is the only link between the two lists, so a reply of another length is ignored
        // as a whole.
        if (anchored.size() == features.size())
          for (std::size_t i = 0; i < features.size(); ++i) features[i].name = anchored[i];
      }
    }
    return features;
  }

  // The price goes in as an ordinary feature row, so the page and the print show it without
  // knowing about it.
  void AddPriceRow(TxQELApplicationConnection& c, std::vector<TFeature>& features) {
    if (!xQELRuntimeModus_Offline() || face_ || xhub_ || mass_) return;
    if (xqel::catalog::ProfileValue(*this, "shpAllowPriceRequest") != "1") return;
    std::vector<std::string> captions =
        xqel::catalog::TranslateKeys(*this, "~YourPrice;~PriceNotExist;~AufAnfrage", "PROGRAM");
    // Pads with empty captions when fewer texts come back, so that the indexes 0 to 2 can be read.
    captions.resize(3);
    // Called without raise: when the aggregator does not answer the list is empty, and the row is
    // built from empty price fields instead of ending the page.
    std::vector<xqel::parts::TPriceInfo> prices =
        xqel::parts::AskPriceInfos(*this, c, {{"PartNoList", partNo_}});
    xqel::parts::TPriceInfo p = prices.empty() ? xqel::parts::TPriceInfo{} : prices.front();
    features.insert(features.begin(),
                    {partNo_, captions[0],
                     xqel::parts::PriceCellText(p.YourPrice, p.Currency, p.PricePer, captions[1], captions[2])});
  }

  void WriteFeatures(TxQELApplicationConnection& c, const std::vector<TFeature>& features) {
    TxQELCustomDataSet table;
    table.DefineFields({"PartNo", "FeatureName", "FeatureValue"});
    // Repeated names are written out in each row here; only Print blanks them.
    for (const auto& f : features) table.AppendRow({f.partNo, f.name, f.value});
    WriteDataPacket(c, table, "DSHFeatures");
  }

  // Fetches captions, pictures and group texts first, then writes the document in the callback,
  // where the order of the tags is the layout from top to bottom.
  void Print(TxQELApplicationConnection& c, const std::vector<TFeature>& features) {
    std::vector<std::string> t = xqel::catalog::TranslateKeys(
        *this,
        "~DatenBlatt;~GridMerkmal;~Value;~Function;~TechLink;~Teilenummer;~ConfIndependentDatasheet;"
        "~ExemplaryRepresentation",
        "PROGRAM");
    // t is read by position, so its indexes follow the key order above: t[0] is ~DatenBlatt, t[5]
    // ~Teilenummer, t[7] ~ExemplaryRepresentation. A new key belongs at the end, with the size
    // raised to match.
    t.resize(8);
    const std::string tubeValue = xqel::catalog::TranslateKeys(*this, "~Value", "TUBE").at(0);
    const std::string sig = QEL3BlobServerV1_GetBlobFileNames(this, "PartNo;" + partNo_ + ";SIG", false, ";", "/");
    const std::string sy1 = QEL3BlobServerV1_GetBlobFileNames(this, "PartNo;" + partNo_ + ";SY1", false, ";", "/");
    std::string normal, special, info, normalText, specialShort, specialText;
    QEL3DatGroupCodesV1_GetPartGroupInfo(this, partNo_, normal, special, info);
    // Both kinds of line break are brought to a single \r first, so that one split is enough.
    for (const auto& line : xqel::Split(JStringReplaceW(info, "\r\n", "\r"), "\r")) {
      auto f = xqel::Split(line, "\t");
      // Short lines are padded, so f[0] to f[3] can be read.
      f.resize(4);
      // With special S1, a line of the fields GROUPSPECIAL_, S1, SP, Special part gives the short
      // text SP and the long text Special part. The test for an empty code keeps a line with an
      // empty second field from matching a part without a group.
      if (f[0] == "GROUPSPECIAL_" && f[1] == special && !special.empty()) specialShort = f[2], specialText = f[3];
      if (f[0] == "GROUPNORMAL_" && f[1] == normal && !normal.empty()) normalText = f[3];
    }
    const std::string blue = "#0091DC";
    xqel::parts::PrintDocument(*this, c, [&](TxQELApplicationConnection& d) {
      WriteElement(d, "headline", {}, designation_ + " \r\n" + type_);
      // With both groups known this becomes three lines: the caption with the number, the special
      // group's short and long text, and the normal group's text.
      std::string sub = t[5] + ": " + partNo_;
      if (!specialText.empty()) sub += "\r\n" + specialShort + "  " + specialText;
      if (!normalText.empty()) sub += "\r\n" + normalText;
      WriteElement(d, "subheadline", {}, sub);
      if (!btx_.empty() || !stx_.empty()) {
        d.XML_Write_ApplicationTagStart("table");
        d.XML_Write_ApplicationTagStart("tbody");
        for (const auto* list : {&btx_, &stx_})
          for (const auto& text : *list) {
            // Ends only the list it is in; after an empty text in btx_ the texts of stx_ still
            // follow.
            if (text.empty()) break;
            d.XML_Write_ApplicationTagStart("tr");
            WriteElement(d, "td", {{"width", "252"}, {"align", "left"}, {"fontcolor", blue}}, text);
            d.XML_Write_ApplicationTagStop();
          }
        d.XML_Write_ApplicationTagStop();
        d.XML_Write_ApplicationTagStop();
      }
      d.XML_Write_ApplicationTagStart("table");
      d.XML_Write_ApplicationTagStart("tbody");
      d.XML_Write_ApplicationTagStart("tr");
      // Left open so that the picture goes inside; the stop after the img closes it.
      WriteElement(d, "td",
                   {{"width", "252"}, {"paddingTop", "2"}, {"paddingLeft", "0"}, {"paddingRight", "0"},
                    {"paddingBottom", "2"}, {"align", "left"}},
                   {}, false);
      if (face_ || xhub_ || mass_)
        WriteElement(d, "img", {{"src", sig}, {"width", "100"}, {"height", "100"}, {"innertxt", t[7]}});
      else
        WriteElement(d, "img", {{"src", sig}, {"width", "100"}, {"height", "100"}});
      d.XML_Write_ApplicationTagStop();
      WriteElement(d, "td", {{"paddingLeft", "0"}, {"paddingRight", "0"}, {"align", "right"}}, {}, false);
      if (!sy1.empty()) {
        d.XML_Write_ApplicationTagStart("table");
        d.XML_Write_ApplicationTagStart("tbody");
        d.XML_Write_ApplicationTagStart("tr");
        WriteElement(d, "td", {{"align", "right"}, {"width", "252"}, {"height", "50"}}, {}, false);
        WriteElement(d, "img", {{"src", sy1}, {"maxheight", "40"}, {"maxwidth", "100"}});
        // Closes the td, tr, tbody and table opened for the SY1 picture. The outer cell is closed
        // below, with or without that picture.
        for (int i = 0; i < 4; ++i) d.XML_Write_ApplicationTagStop();
      }
      d.XML_Write_ApplicationTagStop();
      d.XML_Write_ApplicationTagStop();
      d.XML_Write_ApplicationTagStart("tr");
      WriteElement(d, "td", {{"colspan", "2"}, {"fontsize", "14"}, {"fontstyle", "bold"}, {"fontcolor", blue}}, t[0]);
      d.XML_Write_ApplicationTagStop();
      d.XML_Write_ApplicationTagStop();
      d.XML_Write_ApplicationTagStop();
      if (face_) {
        d.XML_Write_ApplicationTagStart("table");
        d.XML_Write_ApplicationTagStart("tbody");
        d.XML_Write_ApplicationTagStart("tr");
        // 504 is the width of the two 252 columns together.
        WriteElement(d, "td", {{"colspan", "2"}, {"width", "504"}, {"fontcolor", blue}}, t[6]);
        // Three stops for tr, tbody and table; WriteElement has closed the td itself.
        for (int i = 0; i < 3; ++i) d.XML_Write_ApplicationTagStop();
      }
      d.XML_Write_ApplicationTagStart("table");
      d.XML_Write_ApplicationTagStart("thead");
      d.XML_Write_ApplicationTagStart("tr");
      WriteElement(d, "th", {{"width", "252"}, {"border", "true"}}, t[1]);
      WriteElement(d, "th", {{"width", "252"}, {"border", "true"}}, tubeValue);
      d.XML_Write_ApplicationTagStop();
      d.XML_Write_ApplicationTagStop();
      d.XML_Write_ApplicationTagStart("tbody");
      // The borders are worked out from the final list, with anchored names and the price row
      // already in it.
      std::vector<std::string> names;
      for (const auto& f : features) names.push_back(f.name);
      auto borders = xqel::parts::FeatureRowBorders(names);
      for (std::size_t i = 0; i < features.size(); ++i) {
        const auto& b = borders[i];
        d.XML_Write_ApplicationTagStart("tr");
        // Two cells for each row, both with the same borders. A further value of the same feature
        // gets an empty name cell.
        for (const std::string& text : {b.name ? features[i].name : std::string(), features[i].value}) {
          // Opened for attributes, which have to be written before the cell's text.
          d.XML_Write_ApplicationTagStart("td", true);
          d.XML_Write_ApplicationAttribute("width", "252");
          d.XML_Write_ApplicationAttribute("border", b.border ? "true" : "false");
          if (b.left) d.XML_Write_ApplicationAttribute("borderLeft", "true");
          if (b.right) d.XML_Write_ApplicationAttribute("borderRight", "true");
          if (b.top) d.XML_Write_ApplicationAttribute("borderTop", "true");
          if (b.bottom) d.XML_Write_ApplicationAttribute("borderBottom", "true");
          if (!text.empty()) d.XML_Write_Data(text);
          d.XML_Write_ApplicationTagStop();
        }
        d.XML_Write_ApplicationTagStop();
      }
      d.XML_Write_ApplicationTagStop();
      d.XML_Write_ApplicationTagStop();
    });
  }

  // The three part flags are only ever set to true and stx_ and btx_ only grow, so the code counts
  // on a fresh service object for each request.
  bool anchors_ = false, face_ = false, xhub_ = false, mass_ = false;
  // An empty errorKey_ means that there is nothing to report.
  std::string partNo_, errorKey_, type_, designation_;
  std::vector<std::string> partNoList_, stx_, btx_;
};

}  // namespace

void QEL3WebDataSheetV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebDataSheetV1Service>("QEL3WebDataSheetV1", request, answer);
}
