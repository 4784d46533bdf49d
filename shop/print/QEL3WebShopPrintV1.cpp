/*
 * Turns one basket into a PDF by reading its rows and describing them as a table to another
 * service. Execute collects the caller's profile values and translated texts, opens the dataset
 * with the basket's id and sort order, then writes headline, column widths, head, rows and total
 * into a second call. The PDF in that call's answer is copied into the service's own answer. One
 * flag, withPrices, decides in every part of the table whether price columns and total appear.
 * Tags are opened and closed by hand, so the order of the writes is the structure of the document.
 */
#include "shop/print/QEL3WebShopPrintV1.h"

#include <ctime>
#include <vector>

#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/BasketTotal.h"
#include "support/HtmlText.h"
#include "support/OrderForm.h"
#include "support/PriceMasks.h"
#include "support/ProfileUserHelpers.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace {

class TQEL3WebShopPrintV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopPrintV1DataModule() : TxQELCustomDataModule("QEL3WebShopPrintV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopPrintV1";
    xQELAdministration.ServiceType = stWebService;
    xQELDataSet1.xQELDBService = "QEL3DBShopV1";
  }
  TxQELDataSet xQELDataSet1;
};

// The translated texts, in the order of their keys.
enum Text {
  // These values index the split translation, so a new entry needs its key at the same place in
  // kTextKeys. The last entry also sets the size of the text list.
  kMyIdentifier, kDeliveryDate, kDesignation, kGridPartNo, kPrint, kPrintHeader, kPrintPositions, kQuantity, kTotal,
  kType, kUnit, kYourPriceUnit, kRemarks, kImportOrvex
};
constexpr const char* kTextKeys =
    "~MyIdentifier;~Shop_DeliveryDate;~Shop_Designation;~GridTeileNr;~Shop_Print;~Shop_PrintHeader;"
    "~Shop_PrintPositions;~Shop_Quantitiy;~Shop_Total;~Shop_Type;~Shop_Unit;~Shop_YourPriceUnit;~remarks;"
    "~ShopImport_OrvexS8B";

// Writes one element with attributes and text below the open tag.
void Element(TxQELApplicationConnection& c, const char* name,
             std::initializer_list<std::pair<const char*, std::string>> attributes, const std::string& text = {},
             bool close = true) {
  // The second argument says whether attributes follow, so it has to be known before the first one
  // is written.
  c.XML_Write_ApplicationTagStart(name, attributes.size() > 0);
  for (const auto& [n, v] : attributes) c.XML_Write_ApplicationAttribute(n, v);
  if (!text.empty()) c.XML_Write_Data(text);
  // With close false the element stays open for children, and the caller must write the matching
  // stop itself.
  if (close) c.XML_Write_ApplicationTagStop();
}

class TQEL3WebShopPrintV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopPrintV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebShopPrintV1DataModule>();
    // The browser gets the printed basket itself, not the page's answer.
    c.Set_xQELHTMLTransformer("QEL3WebPDFPrintV1\\xQEL.sxt");
    const std::string fontSize = dm.xQELFile.ReadSimple("fontSizeForPrint", "8");
    int err = 0;
    std::string profile;
    // Three values come back in one text in the order of their names. The defaults show no prices:
    // item 2 is "0", and only "1" turns them on.
    QEL3ProfileUtils::GetProfileValues(this, err, "shpDateFormat|shpAllowPriceRequest|shpPriceFormat",
                                       "dd.mm.yyyy $|0|---.---,--", "|", profile);
    const std::string dateMask = JGetNthItemW(profile, 1, "|");
    const bool withPrices = JGetNthItemW(profile, 2, "|") == "1";
    const std::string priceMask = JGetNthItemW(profile, 3, "|");

    std::string translated;
    // The answer is joined with \x02 rather than the semicolon of the keys, so a translation
    // containing a semicolon stays in one piece.
    QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", kTextKeys, ';', '\x02', c.Get_xQELLanguage(),
                             translated);
    std::vector<std::string> texts = xqel::Split(translated, "\x02");
    // A short answer is filled up with empty texts, so indexing up to kImportOrvex (13, hence 14
    // texts) stays in range.
    texts.resize(kImportOrvex + 1);
    std::string orderCode;
    // This text belongs to another group, TUBE instead of PROGRAM, and therefore needs its own
    // call.
    QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "TUBE", "~OrderCode", ';', '\x02', c.Get_xQELLanguage(),
                             orderCode);

    const std::string shopId = c.XML_Read_ApplicationUnitWStr("ShopID");
    std::string column, direction;
    ShopSortCodeToColumn(c.XML_Read_ApplicationUnitWStr("SortFieldNo"), column, direction);

    const std::string shopName = QEL3DatShopV1_ShopNameFromShopID(this, shopId);
    std::string printDate;
    FormatDateByMask(dateMask, printDate, LocalToday());
    c.XML_Write_ApplicationUnitWStr("ShopName", shopName);
    // The unit is written only when prices are shown; its absence means a print without them.
    if (withPrices) c.XML_Write_ApplicationUnitWStr("WithPrices", "X");
    c.XML_Write_ApplicationUnitWStr("PrintDate", printDate);

    TxQELDataSet& rows = dm.xQELDataSet1;
    rows.MasterConnection = &c;
    // The lambda holds references to locals of Execute, so the dataset may be opened with it only
    // while this call runs.
    rows.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("SubType", "GetShop");
      call.XML_Write_ApplicationUnitWStr("ShopID", shopId);
      call.XML_Write_ApplicationUnitWStr("OrderByField", column);
      call.XML_Write_ApplicationUnitWStr("OrderByDirection", direction);
    };
    rows.Open();
    // Tested before IsEmpty, so that a failed read is reported as an error and not taken for an
    // empty basket.
    if (!rows.LastError.empty()) throw ExQELError(xqel::kErrInternal, rows.LastError);
    // Nothing to print (a basket emptied in another window): a browser is
    // shown the basket with the reason, not an error page.
    if (rows.IsEmpty()) {
      LeadToBasketWithNothingToPrint(this, c, shopId);
      return;
    }

    TxQELApplicationConnection call(&c);
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver("QEL3WebPDFPrintV1");
    call.XML_Write_ApplicationTagStart("PDFDocument");
    std::string headline = texts[kPrintHeader] + printDate;
    if (!shopName.empty()) headline += " \"" + shopName + "\" ";
    Element(call, "headline", {}, headline);
    // The table stays open here; its stop tag follows after the body.
    Element(call, "table", {{"border", "true"}, {"fontsize", fontSize}}, {}, false);
    call.XML_Write_ApplicationTagStart("colgroup");
    const std::vector<const char*> widths = withPrices
                                                ? std::vector<const char*>{"40", "40", "40", "70", "130", "70", "60", "55"}
                                                : std::vector<const char*>{"70", "70", "70", "90", "155"};
    for (const char* w : widths) Element(call, "col", {{"width", w}});
    call.XML_Write_ApplicationTagStop();

    call.XML_Write_ApplicationTagStart("thead");
    call.XML_Write_ApplicationTagStart("tr");
    // The heads must keep the order of the cells built per row below: five columns, or seven with
    // the two price columns.
    std::vector<std::string> heads = {texts[kGridPartNo], texts[kQuantity], texts[kUnit], texts[kMyIdentifier],
                                      orderCode + "\r\n" + texts[kDesignation]};
    if (withPrices) heads.insert(heads.end(), {texts[kYourPriceUnit], texts[kTotal]});
    for (const auto& h : heads)
      Element(call, "th", {{"backgroundcolor", "#FFFFFF"}, {"paddingtop", "2"}, {"paddingbottom", "2"}}, h);
    call.XML_Write_ApplicationTagStop();
    call.XML_Write_ApplicationTagStop();

    call.XML_Write_ApplicationTagStart("tbody");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      auto field = [&rows](const char* name) { return rows.FieldByName(name).AsString(); };
      // One cell carries several lines: order code, ID2 if there is one, and designation. Without
      // ID2 its line is left out, so no blank line appears.
      std::string type = RowOrderCodeWithProblem(rows, "\r\n");
      if (!field("ID2").empty()) type += "\r\n" + field("ID2");
      type += "\r\n" + field("Designation");
      std::vector<std::string> cells = {field("PartNo"), field("Quantity"), field("QuantityUnit"), field("CustNo"),
                                        type};
      if (withPrices) {
        // The unit follows an amount only: "on request" stands alone.
        cells.push_back(PriceTextWithUnit(field("PricePerUnitUser"), field("PriceUnit")));
        cells.push_back(PriceTextWithUnit(field("PriceTotalUser"), field("PriceUnit")));
      }
      call.XML_Write_ApplicationTagStart("tr");
      for (const auto& cell : cells) Element(call, "td", {{"paddingtop", "2"}, {"paddingbottom", "2"}}, cell);
      call.XML_Write_ApplicationTagStop();
    }
    call.XML_Write_ApplicationTagStop();  // tbody
    call.XML_Write_ApplicationTagStop();  // table
    if (withPrices) {
      // The basket's total as the basket page shows it, below the positions.
      std::int64_t total = kNoPrice;
      const std::string totalText = BasketUserTotalText(this, rows, priceMask, c.Get_xQELLanguage(), &total);
      // An empty total text means no closing line at all.
      if (!totalText.empty())
        WriteClosingLine(call, BasketTotalLine(texts[kTotal], totalText, total, QEL3DatShopV1_GetPriceUnit(this)),
                         "450", fontSize);
    }
    call.XML_Write_ApplicationTagStop();  // PDFDocument
    // On failure the error of the inner call becomes this service's own, and no PDF unit is
    // written.
    if (!call.XML_Execute()) {
      c.Set_Err(call.Get_Err());
      return;
    }
    c.XML_Write_ApplicationUnitWStr("PDF", call.XML_Read_ApplicationUnitWStr("PDF"));
  }
};

}  // namespace

void QEL3WebShopPrintV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopPrintV1Service>("QEL3WebShopPrintV1", request, answer);
}
