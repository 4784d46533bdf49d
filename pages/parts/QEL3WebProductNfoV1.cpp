/*
 * Builds the answers for three small part pages, each as a service whose Execute reads units from
 * the connection and writes its results back to it. The first two put the part number in a
 * one-element list, pass that list by handle to the catalog data sets, and then add texts,
 * translations and the request's identifiers. They stop early when no part is named. The first can
 * also add a price, pictures and a printed document that reuses the texts collected for the
 * answer, so those are gathered before printing. The third needs only the part number and its
 * photo.
 */
#include "pages/parts/QEL3WebProductNfoV1.h"

#include <memory>

#include "framework/Data.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "pages/parts/PartPages.h"
#include "support/DataPacket.h"
#include "support/CatalogClients.h"
#include "support/PortalInfo.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace {

using xqel::parts::WriteElement;
using xqel::parts::WriteXMLString;

// Empty and "-1" both mean that no part was named. The text is compared as it stands, so " -1"
// with a blank counts as a part number.
bool NoPart(const std::string& partNo) { return partNo.empty() || partNo == "-1"; }

// A data set over one of the catalog's database services, asked for the
// part-number list by handle.
void OpenForList(TxQELApplicationConnection& c, TxQELDataSet& ds, const char* service,
                 const xqel::ScopedHandle& list) {
  // Connection, service name and request callback must be set before Open, which uses them. The
  // callback holds the list by reference, so the handle must outlive the data set; callers ensure
  // this by declaring the handle first.
  ds.MasterConnection = &c;
  ds.xQELDBService = service;
  ds.xQELAdditionalXMLOnGetData = [&list](TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("PartNoListPointer", list.Text());
  };
  ds.Open();
}

// Sets only the application name; unlike the two page modules below, it names no service type and
// no HTML template.
class TQEL3WebProductNfoV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebProductNfoV1DataModule() : TxQELCustomDataModule("QEL3WebProductNfoV1") {
    xQELAdministration.ApplicationName = "QEL3WebProductNfoV1";
  }
};

class TQEL3WebProductNfoV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebProductNfoV1DataModule>();
  }

  // Writes the answer in stages: part info, texts with price, document flag, pictures, optional
  // print document, translations and finally the echoed request values. Without a part the answer
  // gets only PartNo "-1".
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebProductNfoV1DataModule>();
    const std::string partNo = c.XML_Read_ApplicationUnitWStr("PartNo", "-1");
    const std::string id1 = c.XML_Read_ApplicationUnitWStr("IDCODE1");
    const std::string id2 = c.XML_Read_ApplicationUnitWStr("IDCODE2");
    if (NoPart(partNo)) {
      c.XML_Write_ApplicationUnitWStr("PartNo", "-1");
      return;
    }
    const bool writePdf = c.XML_Read_ApplicationUnitWStr("writePDF", "false") == "true";
    // The vector is declared before the handle that points to it, so it is destroyed after it.
    // Both data sets below share this handle.
    std::vector<std::string> partNoList = {partNo};
    xqel::ScopedHandle list(&partNoList);
    TxQELDataSet info;
    OpenForList(c, info, "QEL3DBPartInfoV1", list);
    WriteDataPacket(c, info, "PartInfo");

    // These stay empty when the strings data set has no row. The print document and the
    // translation call further down still use them, so they are declared outside that block.
    std::string type, designation, btx, ptx, stxJoined, keys;
    TxQELDataSet strings;
    OpenForList(c, strings, "QEL3DBPartStringsV1", list);
    if (!strings.IsEmpty()) {
      strings.First();
      type = strings.FieldByName("Type").AsString();
      designation = strings.FieldByName("Designation").AsString();
      btx = QEL3DBPartStringsV1_GetPartText(this, "BTX", partNo);
      ptx = QEL3DBPartStringsV1_GetPartText(this, "PTX", partNo);
      c.XML_Write_ApplicationUnitWStr("Type", type);
      c.XML_Write_ApplicationUnitWStr("Designation", designation);
      WriteXMLString(c, "BTX", btx);
      WriteXMLString(c, "PTX", ptx);
      // The price is optional: a std::exception from the role lookup or the price call is
      // swallowed here, and the short texts and customer number below are still written. Roles
      // other than "ShopUser" never reach the price call.
      try {
        std::string cad, role;
        QEL3DatPortInfoV1_GetCADUsageAndRole(this, &c, cad, role);
        if (xqel::IEquals(role, "ShopUser")) {
          TxQELApplicationConnection call(&c);
          call.Set_xQELReceiver("QEL3DatGetPriceV2");
          call.XML_Write_ApplicationUnitWStr("PartNo", partNo);
          if (call.XML_Execute()) {
            const std::string yourPrice = call.XML_Read_ApplicationUnitWStr("YourPrice");
            const std::string listPrice = call.XML_Read_ApplicationUnitWStr("ListPrice");
            // A "~" in both prices marks them as translation keys instead of amounts. If both are
            // "~OnRequest", keys becomes "~OnRequest;" and the text is translated with the fixed
            // keys below. A "~" in only one of them adds nothing.
            if (yourPrice.find('~') != std::string::npos && listPrice.find('~') != std::string::npos)
              keys += yourPrice + ";";
            c.XML_Write_ApplicationTagStart("Price", true);
            // An empty price leaves its attribute out, whereas CurrencyBack is written whenever
            // the price call succeeds.
            if (!yourPrice.empty()) c.XML_Write_ApplicationAttribute("YourPrice", yourPrice);
            if (!listPrice.empty()) c.XML_Write_ApplicationAttribute("ListPrice", listPrice);
            c.XML_Write_ApplicationAttribute("CurrencyBack", call.XML_Read_ApplicationUnitWStr("Currency"));
            c.XML_Write_ApplicationTagStop();
          }
        }
      } catch (const std::exception&) {
        // A popup without a price.
      }
      // Walks the part info rows again from the top, and each STX row's XyNo fetches one text.
      // Every text goes into the answer separately and is also joined for the print document: "A"
      // and "B" give "A B ".
      for (info.First(); !info.Eof(); info.Next()) {
        if (!xqel::IEquals(info.FieldByName("Theme").AsString(), "STX")) continue;  // COLLATE NOCASE
        const std::string text = QEL3DBPartStringsV1_GetXyNoText(this, "STX", info.FieldByName("XyNo").AsString());
        WriteXMLString(c, "STX", text);
        stxJoined += text + " ";
      }
      // The customer number is looked up only in offline mode; online the unit is still written,
      // but empty.
      c.XML_Write_ApplicationUnitWStr(
          "CustNo", xQELRuntimeModus_Offline() ? QEL3DatShopV1_GetCustomerNo(this, partNo, id1, id2) : std::string());
    }
    // The unit is left out when there is no document, so its absence is the "no" answer. This and
    // the pictures do not depend on the strings data set having a row.
    if (QEL3DBDocV1_GetDocCount(this, partNo) > 0) c.XML_Write_ApplicationUnitInt("HasDoc", 1);
    // One "PartNo;number;kind; " group per picture kind. For part 4711 the string starts
    // "PartNo;4711;SIG; PartNo;4711;SYM; ". The same string selects the blobs for the answer and
    // the file names for the print document, so both follow the same order.
    const std::string pictures =
        "PartNo;" + partNo + ";SIG; " + "PartNo;" + partNo + ";SYM; " + "PartNo;" + partNo + ";PIC; ";
    xqel::parts::WriteBlobDataSet(*this, c, pictures, "ProductNfoBlobs");
    if (writePdf) {
      std::vector<std::string> files =
          xqel::Split(QEL3BlobServerV1_GetBlobFileNames(this, pictures, false, ";", "/"), ";");
      // Exactly two entries are needed below. Resizing pads missing names with empty strings,
      // which keeps files[0] and files[1] valid, and drops any further name.
      files.resize(2);
      // The document is built as a tree, which escapes its texts itself.
      xqel::parts::PrintDocument(*this, c, [&](TxQELApplicationConnection& d) {
        WriteElement(d, "headline", {}, designation + " " + type);
        // The outer table has one column. Its first row holds an inner table with the two images
        // side by side, and the text rows follow beneath it.
        d.XML_Write_ApplicationTagStart("table");
        d.XML_Write_ApplicationTagStart("colgroup");
        WriteElement(d, "col", {{"width", "470"}});
        d.XML_Write_ApplicationTagStop();
        d.XML_Write_ApplicationTagStart("tbody");
        d.XML_Write_ApplicationTagStart("tr");
        d.XML_Write_ApplicationTagStart("td");
        d.XML_Write_ApplicationTagStart("table");
        d.XML_Write_ApplicationTagStart("colgroup");
        WriteElement(d, "col", {{"width", "200"}});
        WriteElement(d, "col", {{"width", "200"}});
        d.XML_Write_ApplicationTagStop();
        d.XML_Write_ApplicationTagStart("tbody");
        d.XML_Write_ApplicationTagStart("tr");
        d.XML_Write_ApplicationTagStart("td");
        WriteElement(d, "img", {{"src", files[0]}, {"width", "100"}, {"height", "100"}});
        d.XML_Write_ApplicationTagStop();
        d.XML_Write_ApplicationTagStart("td");
        WriteElement(d, "img", {{"src", files[1]}, {"width", "80"}, {"height", "30"}});
        // Closes six levels: the inner cell, row, body and table, then the outer cell and row. The
        // outer body and table stay open for the text rows and are closed after the loop. Changing
        // the nesting above means changing this count.
        for (int i = 0; i < 6; ++i) d.XML_Write_ApplicationTagStop();
        for (const std::string& text : {designation + " " + btx, stxJoined, ptx}) {
          d.XML_Write_ApplicationTagStart("tr");
          WriteElement(d, "td", {}, text);
          d.XML_Write_ApplicationTagStop();
        }
        d.XML_Write_ApplicationTagStop();
        d.XML_Write_ApplicationTagStop();
      });
    }
    // The fixed list ends with ";", so the price key can be appended directly; without one, keys
    // is empty and the list stays as it is.
    QEL3Utils::WriteTranslations(this, c,
                                 "~GridTeileNr;~Preis;~ClickToClose;~KatalogSeite;~DieseSeiteDrucken;~PDF;"
                                 "~MyIdentifier;~ClickToEnlarge;~faxRequest;~addConfToBasket;~InDenWarenkorb;~basket;"
                                 "~PleaseWait;~Drucken;~addVarLenToBasket;" +
                                     keys,
                                 ';', "PROGRAM", "");
    c.XML_Write_ApplicationUnitWStr("PartNo", partNo);
    c.XML_Write_ApplicationUnitWStr("IDCODE1", id1);
    c.XML_Write_ApplicationUnitWStr("IDCODE2", id2);
    c.XML_Write_ApplicationUnitWStr("IFrameID", c.XML_Read_ApplicationUnitWStr("IFrameID"));
    c.XML_Write_ApplicationUnitWStr("ShowBasketLink", xqel::AsciiUpper(dm.xQELFile.ReadSimple("ShowBasketLink")));
  }
};

class TQEL3WebProductNfoBV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebProductNfoBV1DataModule() : TxQELCustomDataModule("QEL3WebProductNfoBV1") {
    xQELAdministration.ApplicationName = "QEL3WebProductNfoBV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebProductNfoBV1\\xQEL.sxt";
  }
};

// The lighter popup: it asks no price service and prints nothing, and it fetches STX in one call
// by part number instead of row by row.
class TQEL3WebProductNfoBV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebProductNfoBV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // Set before the part check, so that the "-1" answer goes through the template too.
    c.Set_xQELHTMLTransformer(DataModule().xQELAdministration.HTMLTemplate);
    const std::string partNo = c.XML_Read_ApplicationUnitWStr("PartNo", "-1");
    if (NoPart(partNo)) {
      c.XML_Write_ApplicationUnitWStr("PartNo", "-1");
      return;
    }
    std::vector<std::string> partNoList = {partNo};
    xqel::ScopedHandle list(&partNoList);
    // The default is the part number, which is not empty at this point, so falling back to it
    // skips the packet. Only a PartInfo that reads as empty causes the part info to be loaded and
    // written.
    if (c.XML_Read_ApplicationUnitWStr("PartInfo", partNo).empty()) {
      TxQELDataSet info;
      OpenForList(c, info, "QEL3DBPartInfoV1", list);
      WriteDataPacket(c, info, "PartInfo");
    }
    TxQELDataSet strings;
    OpenForList(c, strings, "QEL3DBPartStringsV1", list);
    if (!strings.IsEmpty()) {
      strings.First();
      c.XML_Write_ApplicationUnitWStr("Type", strings.FieldByName("Type").AsString());
      c.XML_Write_ApplicationUnitWStr("Designation", strings.FieldByName("Designation").AsString());
      WriteXMLString(c, "BTX", QEL3DBPartStringsV1_GetPartText(this, "BTX", partNo));
      WriteXMLString(c, "STX", QEL3DBPartStringsV1_GetPartText(this, "STX", partNo));
      // A fixed placeholder: the value is empty and the currency marks are constants.
      WriteElement(c, "Price", {{"Value", ""}, {"CurrencyFront", "$"}, {"CurrencyBack", "\u20AC"}});
    }
    QEL3Utils::WriteTranslations(this, c, "~GridTeileNr;~Preis;~ClickToClose;~KatalogSeite;", ';', "PROGRAM", "");
    c.XML_Write_ApplicationUnitWStr("PartNo", partNo);
    c.XML_Write_ApplicationUnitWStr("IFrameID", c.XML_Read_ApplicationUnitWStr("IFrameID"));
  }
};

class TQEL3WebPhotoViewV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebPhotoViewV1DataModule() : TxQELCustomDataModule("QEL3WebPhotoViewV1") {
    xQELAdministration.ApplicationName = "QEL3WebPhotoViewV1";
    // A page of its own: an answer without a template would reach the
    // browser as the raw document, session header and all.
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebPhotoViewV1\\xQEL.sxt";
  }
};

class TQEL3WebPhotoViewV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebPhotoViewV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // The fallback here is "10000", not "-1" as in the other two services. An empty or "-1" number
    // is answered as "-1", but the template is still set.
    const std::string partNo = c.XML_Read_ApplicationUnitWStr("PartNo", "10000");
    c.XML_Write_ApplicationUnitWStr("PartNo", NoPart(partNo) ? "-1" : partNo);
    c.Set_xQELHTMLTransformer(DataModule().xQELAdministration.HTMLTemplate);
    // The photo itself, for the page to show.
    const std::string whole = xqel::parts::WholePartNo(partNo);
    // A "-1" from WholePartNo means there is no part to look up, so no blob data set is written.
    if (whole != "-1") xqel::parts::WriteBlobDataSet(*this, c, "PartNo;" + whole + ";PIC;", "PhotoViewBlobs");
  }
};

}  // namespace

// The three entry functions differ only in service class and name. The name literal matches the
// one in the data module and in Register.cpp; keep them the same when renaming.
void QEL3WebProductNfoV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebProductNfoV1Service>("QEL3WebProductNfoV1", request, answer);
}
void QEL3WebProductNfoBV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebProductNfoBV1Service>("QEL3WebProductNfoBV1", request, answer);
}
void QEL3WebPhotoViewV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebPhotoViewV1Service>("QEL3WebPhotoViewV1", request, answer);
}
