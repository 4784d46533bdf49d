// QEL3WebShopOrderV1: the final order with the basket's positions; on request
// also the order as a PDF through the PDF printing service.
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "shop/order/OrderServices.h"
#include "shop/order/OrderShared.h"
#include "support/BasketTotal.h"
#include "support/DataPacket.h"
#include "support/FormPosts.h"
#include "support/PriceMasks.h"
#include "support/HtmlText.h"
#include "support/ProfileAccess.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace {

using namespace xqel::order;

// The list ends without a semicolon, so Execute puts one in front of each key it appends. An
// addition without its own ";" would run together with "~Drucken" and neither text would be found.
constexpr const char* kKeys =
    "~Return;~Shop_Forward;~GridTeileNr;~Shop_Quantitiy;~Shop_Unit;~Identcode1;~Shop_Designation;~Shop_YourPriceUnit;"
    "~Shop_ListPriceUnit;~BillingAddress;~Save;~CustomerNo;~company;~ContactPerson;~Address;~MyIdentifier;"
    "~dateOfOrder;~originator;~remarks;~DeliveryAddress;~additionalData;~reqDelDate;~country;~Shop_Header1;"
    "~Shop_Header2;~Shop_Header3;~Shop_Header4;~Shop_Total;~ordernumber;~AddViewLPK;~enquiry;~Bestell;~remarks;"
    "~Drucken";

// Positions in the vector that Translations returns for kDocKeys, so both lists must keep the same
// order: kHeader3 is 0 for "~Shop_Header3", kPartNo is 16 for "~GridTeileNr", kTotal is 23 for
// "~Shop_Total". A key inserted in only one of them shifts the labels after it.
enum DocText {
  kHeader3, kAdditionalData, kDateOfOrder, kOriginator, kRemarks, kReqDelDate, kOrderNumber, kBillingAddress,
  kCustomerNo, kCompany, kContactPerson, kAddress, kCountry, kDeliveryAddress, kOrder, kEnquiry, kPartNo, kQuantity,
  kUnit, kMyIdentifier, kType, kDesignation, kYourPriceUnit, kTotal
};
constexpr const char* kDocKeys =
    "~Shop_Header3;~additionalData;~dateOfOrder;~originator;~remarks;~reqDelDate;~ordernumber;~BillingAddress;"
    "~CustomerNo;~company;~ContactPerson;~Address;~country;~DeliveryAddress;~Bestell;~enquiry;~GridTeileNr;"
    "~Shop_Quantitiy;~Shop_Unit;~MyIdentifier;~Shop_Type;~Shop_Designation;~Shop_YourPriceUnit;~Shop_Total";

class TQEL3WebShopOrderV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopOrderV1DataModule() : TxQELCustomDataModule("QEL3WebShopOrderV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopOrderV1";
  }
};

// An address as label/value pairs: the first line labelled, the further lines
// that are not empty without a label, then the country.
void AddAddress(std::vector<std::string>& cells, const std::vector<std::string>& t, const TOrderList& names,
                const TOrderList& values, const std::string& prefix) {
  cells.insert(cells.end(), {t[kAddress], FieldValue(names, values, prefix + "AddressLine1")});
  for (int line = 2; line <= 5; ++line) {
    std::string value = FieldValue(names, values, prefix + "AddressLine" + std::to_string(line));
    if (!value.empty()) cells.insert(cells.end(), {"", value});
  }
  cells.insert(cells.end(), {t[kCountry], FieldValue(names, values, prefix + "Country")});
}

// Draws the order into d as an outer table of two columns, with the additional data on the left
// and the billing address above the delivery address on the right, followed by the table of
// positions and the closing total. The calls that start and stop tags must balance, since each
// stop closes the innermost open tag. The function moves the cursor of rows and leaves it on the
// first row.
void WriteOrderDocument(TxQELApplicationConnection& d, const std::vector<std::string>& t, const TOrderList& names,
                        const TOrderList& values, TxQELCustomDataSet& rows, bool withPrices,
                        const std::string& totalText, std::int64_t total, const std::string& priceUnit) {
  auto field = [&](const char* name) { return FieldValue(names, values, name); };
  const std::vector<std::string> pairWidths = {"100", "100"};
  PrintElement(d, "headline", {}, HTMLEncodeHex(t[kHeader3]));
  // The last argument leaves the table open, so that the column group and body can be written
  // inside it; the stop marked "table" below closes it.
  PrintElement(d, "table", {{"cellspacingx", "10"}, {"cellspacingy", "10"}}, {}, false);
  d.XML_Write_ApplicationTagStart("colgroup");
  PrintElement(d, "col", {{"width", "200"}});
  PrintElement(d, "col", {{"width", "200"}});
  d.XML_Write_ApplicationTagStop();
  d.XML_Write_ApplicationTagStart("tbody");

  d.XML_Write_ApplicationTagStart("tr");
  d.XML_Write_ApplicationTagStart("td");
  WriteTable(pairWidths,
             {t[kAdditionalData], "", t[kDateOfOrder], field("CurrentDate"), t[kOriginator], field("originator"),
              t[kRemarks], field("remarks"), t[kReqDelDate], field("reqDelDate"), t[kOrderNumber],
              field("ordernumber")},
             2, true, true, d, 7);
  d.XML_Write_ApplicationTagStop();
  d.XML_Write_ApplicationTagStart("td");
  std::vector<std::string> billing = {t[kBillingAddress],    "",
                                      t[kCustomerNo],        field("shpBillingCustomerNo"),
                                      t[kCompany],           field("shpBillingCompanyName"),
                                      t[kContactPerson],     field("shpBillingContactPerson")};
  AddAddress(billing, t, names, values, "shpBilling");
  WriteTable(pairWidths, billing, 2, true, true, d, 7);
  d.XML_Write_ApplicationTagStop();
  d.XML_Write_ApplicationTagStop();

  d.XML_Write_ApplicationTagStart("tr");
  // The empty left cell keeps the delivery address in the right column, directly below the billing
  // address.
  PrintElement(d, "td", {});
  d.XML_Write_ApplicationTagStart("td");
  std::vector<std::string> delivery = {t[kDeliveryAddress], "", t[kCompany], field("shpDeliveryCompanyName"),
                                       t[kContactPerson], field("shpDeliveryContactPerson")};
  AddAddress(delivery, t, names, values, "shpDelivery");
  WriteTable(pairWidths, delivery, 2, true, true, d, 7);
  d.XML_Write_ApplicationTagStop();
  d.XML_Write_ApplicationTagStop();
  d.XML_Write_ApplicationTagStop();  // tbody
  d.XML_Write_ApplicationTagStop();  // table

  // The first eight cells are the column titles, and each position adds eight more. Without prices
  // the last two are filled with empty strings rather than left out, because WriteTable is told to
  // break the list after 8 cells and gets eight widths; six cells per position would push the next
  // position into this one's row.
  std::vector<std::string> cells = {t[kPartNo], t[kQuantity], t[kUnit], t[kMyIdentifier], t[kType], t[kDesignation]};
  if (withPrices)
    cells.insert(cells.end(), {t[kYourPriceUnit], t[kTotal]});
  else
    cells.insert(cells.end(), {"", ""});
  for (rows.First(); !rows.Eof(); rows.Next()) {
    auto row = [&rows](const char* name) { return rows.FieldByName(name).AsString(); };
    cells.insert(cells.end(), {row("PartNo"), row("Quantity"), row("QuantityUnit"), row("CustNo"),
                               RowOrderCodeWithProblem(rows, "\r\n"),
                               row("Designation")});
    if (withPrices)
      cells.insert(cells.end(), {PriceTextWithUnit(row("PricePerUnitUser"), row("PriceUnit")),
                                 PriceTextWithUnit(row("PriceTotalUser"), row("PriceUnit"))});
    else
      cells.insert(cells.end(), {"", ""});
  }
  rows.First();
  WriteTable({"50", "50", "50", "50", "70", "70", "70", "50"}, cells, 8, true, true, d, 6);
  // Without prices, or with an empty total text, the document ends with the positions.
  if (withPrices && !totalText.empty())
    WriteClosingLine(d, BasketTotalLine(t[kTotal], totalText, total, priceUnit), "460", "6");
}

class TQEL3WebShopOrderV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopOrderV1DataModule>();
  }

  // The order of steps matters: the fields are read and checked for length, then a browser's post
  // is kept and redirected, and only a request that gets past this sets the template, opens the
  // basket and writes the page.
  void Execute(TxQELApplicationConnection& c) override {
    const std::string language = c.Get_xQELLanguage();
    const std::string shopId = ResolveShopID(this, c);
    TOrderList names, values;
    // A browser's post of the fields is answered by the page's address, so
    // that Back and a reload fetch the page again; the fields wait for it in
    // the session. Fields the session cannot keep (a full disk) would be lost
    // on the way: the page is answered from the post, and says so.
    std::string refused;
    const bool posted = ReadOrderFields(this, c, shopId, names, values);
    // A value longer than the documents print whole is refused before anything is kept or drawn.
    const std::string tooLong = OrderFieldTooLongMessage(this, names, values, language);
    // Returns before KeepOrderFields and SetOwnerName, so an overlong value reaches neither the
    // session nor the basket.
    if (!tooLong.empty()) return AnswerOrderFieldTooLong(this, c, shopId, names, values, tooLong);
    // A caller that is not a browser's form post skips the redirect and gets the page in this same
    // answer.
    if (posted && QEL3Utils::IsBrowserFormPost(c)) {
      // KeepOrderFields returns null when it has stored the fields, otherwise the key of a
      // message. Print and writePDF travel in the redirect's address, since the following request
      // chooses its template and its PDF from them.
      if (const char* failure = KeepOrderFields(this, shopId, names, values)) refused = failure;
      else return QEL3Utils::RedirectToPage(this, c,
                                       {{"ShopID", shopId},
                                        {"ServiceState", c.XML_Read_ApplicationUnitWStr("ServiceState")},
                                        {"Print", c.XML_Read_ApplicationUnitWStr("Print")},
                                        {"writePDF", c.XML_Read_ApplicationUnitWStr("writePDF")}});
    }

    const bool writePdf = xqel::IEquals(c.XML_Read_ApplicationUnitWStr("writePDF", "false"), "true");
    // The page has no template of its own; the browser's order page is ours.
    std::string pageTemplate = c.Get_xQELHTMLTransformer();
    if (pageTemplate.empty()) pageTemplate = "QEL3WebShopOrderV1\\xQEL.sxt";
    if (writePdf) pageTemplate = "QEL3WebPDFPrintV1\\xQEL.sxt";
    // The originator kept with the basket: a failure (a full disk) is said on
    // the page, the order itself goes on from the form's fields.
    const std::string ownerRefused = QEL3DatShopV1_SetOwnerName(this, shopId, FieldValue(names, values, "originator"));
    // The first failure wins: a message about the fields is not replaced by one about the
    // originator.
    if (refused.empty()) refused = ownerRefused;
    if (!refused.empty()) {
      QEL3Utils::WriteMsgToUser(c, "icon_attention", "", refused);
    }
    const bool print = xqel::IEquals(c.XML_Read_ApplicationUnitWStr("Print"), "true");
    // Set last, so Print takes precedence over writePDF: with both "true" the page uses the print
    // template, while the PDF is still rendered if the basket has rows.
    if (print) pageTemplate = "QEL3WebShopOrderV1\\xQEL_print.sxt";
    c.Set_xQELHTMLTransformer(pageTemplate);

    c.XML_Write_ApplicationUnitWStr("ShopID", shopId);
    c.XML_Write_ApplicationUnitWStr("ServiceState", c.XML_Read_ApplicationUnitWStr("ServiceState"));
    WriteApplicationUnits(c, names, values);

    TxQELDataSet rows;
    OpenBasketRows(rows, c, shopId);
    WriteDataPacket(c, rows, "ShopList");
    int error = 0;
    std::string profile;
    // The answer holds the two values in the order asked, split at "|" and counted from 1. With
    // the defaults "0|---.---,--" item 1 is "0", so prices stay off, and item 2 is the price mask.
    QEL3Utils::GetProfileValues(this, error, "shpAllowPriceRequest|shpPriceFormat", "0|---.---,--", "|", profile);
    const bool withPrices = JGetNthItemW(profile, 1, "|") == "1";
    std::string priceUnit, totalText;
    // Starts as no price and is filled by BasketUserTotalText through the pointer. The page's
    // currency and the document's closing line both depend on it, not just on the text of the
    // total.
    std::int64_t total = kNoPrice;
    if (withPrices) {
      priceUnit = QEL3DatShopV1_GetPriceUnit(this);
      totalText = BasketUserTotalText(this, rows, JGetNthItemW(profile, 2, "|"), language, &total);
      c.XML_Write_ApplicationUnitWStr("PriceUnit", priceUnit);
      c.XML_Write_ApplicationUnitWStr("WithPrices", "X");
      c.XML_Write_ApplicationUnitBoolean("ShowLPK", QEL3Utils::ShowLPKEnabled(this, true));
      c.XML_Write_ApplicationUnitWStr("PriceUserTotalTotal", totalText);
      // The currency follows an amount (with any marks the user chose), not "on request".
      c.XML_Write_ApplicationUnitWStr("PriceUnitTotal", total >= 0 && !totalText.empty() ? priceUnit : " ");
    }
    // An order without positions prints nothing: a browser is shown the
    // basket with the reason, not an error page.
    if (writePdf && !print && rows.IsEmpty() && LeadToBasketWithNothingToPrint(this, c, shopId)) return;
    // With Print set, an empty basket is not led away above, so it arrives here and the page is
    // written without a PDF unit.
    if (writePdf && !rows.IsEmpty()) {
      const std::vector<std::string> texts = Translations(this, kDocKeys, "PROGRAM", language);
      std::string pdf, failure;
      // The callback captures the local values by reference and writes to the connection it is
      // handed, d, not to the page's c. The finished document comes back in pdf and goes into the
      // page as a unit.
      RenderPrintDocument(
          this, c,
          [&](TxQELApplicationConnection& d) {
            WriteOrderDocument(d, texts, names, values, rows, withPrices, totalText, total, priceUnit);
          },
          pdf, failure);
      c.XML_Write_ApplicationUnitWStr("PDF", pdf);
    }
    QEL3Utils::WriteLoginFlags(this, c);
    QEL3Utils::WriteActualUser(this, c);
    std::string keys = kKeys;
    if (!xQELRuntimeModus_OnlineWithPortal()) keys += std::string(";") + kNavigationKeys;
    // The message given to WriteMsgToUser is a key, so its text has to be requested with the
    // page's other labels.
    if (!refused.empty()) keys += ";" + refused;
    QEL3Utils::WriteTranslations(this, c, keys, ';', "PROGRAM", language);
    // "~OrderCode" belongs to the "TUBE" texts, while the call above asks for "PROGRAM" texts
    // only, so its String element is written by hand.
    c.XML_Write_ApplicationTagStart("String", true);
    c.XML_Write_ApplicationAttribute("Name", "~OrderCode");
    c.XML_Write_ApplicationAttribute("Value", Translations(this, "~OrderCode", "TUBE", language)[0]);
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

// The service class is local to this file through the unnamed namespace, so other code reaches it
// through this function.
void QEL3WebShopOrderV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopOrderV1Service>("QEL3WebShopOrderV1", request, answer);
}
