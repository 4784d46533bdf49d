// QEL3WebShopOrderSendV1: the last page of the order. It prepares the order as
// a fax form (PDF), as a mailto address and body for the user's mail program,
// or, when the profile enables it, sends it itself by SMTP.
#include <optional>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "shop/order/OrderServices.h"
#include "shop/order/OrderShared.h"
#include "support/BasketTotal.h"
#include "support/DataPacket.h"
#include "support/FormPosts.h"
#include "support/HtmlText.h"
#include "support/Mail.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace {

using namespace xqel::order;
using xqel::Trim;

constexpr const char* kCRLF = "\r\n";

constexpr const char* kFaxKeys =
    "~BillingAddress;~DeliveryAddress;~orderList;~customerNo;~GridTeileNr;~Shop_Quantitiy;~Shop_Unit;~Shop_Type;"
    "~Shop_Designation;~Shop_YourPriceUnit;~Shop_ListPriceUnit;~originator;~remarks;~reqDelDate;~company;"
    "~ContactPerson;~Address;~dateOfOrder;~additionalData;~FaxReceiverNo;~ResponseFaxNo;~country;~Shop_Total;"
    "~Shop_Header1;~Shop_Header2;~Shop_Header3;~Shop_Header4;~enquiry;~Bestell;~ordernumber;~RedirectDoesntWork;"
    "~Continue;";
constexpr const char* kPageKeys =
    "~Submit;~Return;~FaxReceiverNo;~ResponseFaxNo;~printFax;~prepareEmail;"
    "~pleaseDefineSendOption;~sendOrderByEMail;~printFaxOrder;~GotoNode;~pleaseChooseOrderType;"
    "~Shop_Header1;~Shop_Header2;~Shop_Header3;~Shop_Header4;~Shop_OrderProcessed;"
    "~enquiry;~Bestell;~CopyEmailTxtHelp;~CopyEmailTxt;~OrderEmailPageTitle;~ORVEXClose2u;~SendFaxTo;~fax;"
    "~H_SelectCountry;~Katalog";
// The labels of the order's summary, which the direct order's page shows above its button.
constexpr const char* kSummaryKeys =
    ";~additionalData;~dateOfOrder;~originator;~remarks;~reqDelDate;~ordernumber;~BillingAddress;~CustomerNo;"
    "~company;~ContactPerson;~Address;~country;~DeliveryAddress";
// Shown when the direct order could not be handed to the mail server.
constexpr const char* kNotSentKey = "~Shop_OrderNotSent";
// Shown when the mail server took the order without confirming it in time.
constexpr const char* kResultUnknownKey = "~Shop_OrderResultUnknown";

enum MailText {
  mDeliveryAddress, mBillingAddress, mCountry, mOrderList, mRemarks, mReqDelDate, mOrderNumber, mEnquiry, mOrder,
  mOrderEmailTxt, mOrderEmailPageTitle, mCopyEmailTxt, mCopyEmailTxtHelp, mCustomerNo, mCopyEMailBody
};
constexpr const char* kMailKeys =
    "~DeliveryAddress;~BillingAddress;~country;~orderList;~remarks;~reqDelDate;~ordernumber;~enquiry;~Bestell;"
    "~OrderEmailTxt;~OrderEmailPageTitle;~CopyEmailTxt;~CopyEmailTxtHelp;~CustomerNo;~CopyEMailBody";

enum FaxText {
  fOrder, fEnquiry, fBillingAddress, fDeliveryAddress, fCustomerNo, fCompany, fContactPerson, fAddress, fCountry,
  fAdditionalData, fDateOfOrder, fOriginator, fRemarks, fReqDelDate, fOrderNumber, fResponseFaxNo, fPartNo,
  fQuantity, fUnit, fType, fDesignation, fYourPriceUnit, fTotal, fPosition, fSendFaxTo, fMyIdentifier
};
constexpr const char* kFaxTextKeys =
    "~Bestell;~enquiry;~BillingAddress;~DeliveryAddress;~CustomerNo;~company;~ContactPerson;~Address;~country;"
    "~additionalData;~dateOfOrder;~originator;~remarks;~reqDelDate;~ordernumber;~ResponseFaxNo;~GridTeileNr;"
    "~Shop_Quantitiy;~Shop_Unit;~Shop_Type;~Shop_Designation;~Shop_YourPriceUnit;~Shop_Total;~ShopImport_OrvexS1B;"
    "~SendFaxTo;~MyIdentifier";

class TQEL3WebShopOrderSendV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopOrderSendV1DataModule() : TxQELCustomDataModule("QEL3WebShopOrderSendV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopOrderSendV1";
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
  }
};

struct TOrder {
  TOrderList names, values;
  std::string Field(const char* name) const { return FieldValue(names, values, name); }
  bool IsOrder() const { return xqel::IEquals(Field("shpSendOrderAs"), "ORDER"); }
  // The mail's kind reads "enquiry" only for exactly that text.
  bool IsEnquiry() const { return Field("shpSendOrderAs") == "enquiry"; }
};

// The plain-text order: addresses, remarks and the kind of order, then one
// line per basket row.
std::string MailBody(const TOrder& o, const std::vector<std::string>& t, TxQELCustomDataSet& rows) {
  std::vector<std::string> entries;
  const std::string brk = kCRLF;
  if (o.IsOrder()) {
    entries.insert(entries.end(), {t[mDeliveryAddress], o.Field("shpDeliveryCompanyName"),
                                   o.Field("shpDeliveryContactPerson")});
    for (int i = 1; i <= 5; ++i) entries.push_back(o.Field(("shpDeliveryAddressLine" + std::to_string(i)).c_str()));
    entries.push_back(t[mCountry] + " " + o.Field("shpDeliveryCountry"));
    entries.push_back(brk);
  }
  entries.insert(entries.end(), {t[mBillingAddress], t[mCustomerNo] + " " + o.Field("shpBillingCustomerNo"),
                                 o.Field("shpBillingContactPerson"), o.Field("shpBillingCompanyName")});
  for (int i = 1; i <= 5; ++i) entries.push_back(o.Field(("shpBillingAddressLine" + std::to_string(i)).c_str()));
  entries.push_back(t[mCountry] + " " + o.Field("shpBillingCountry"));
  const std::pair<int, const char*> extras[] = {{mRemarks, "remarks"}, {mReqDelDate, "reqDelDate"},
                                                {mOrderNumber, "ordernumber"}};
  for (const auto& [label, field] : extras) {
    if (o.Field(field).empty()) continue;
    entries.push_back(brk);
    entries.push_back(t[static_cast<std::size_t>(label)] + " " + o.Field(field));
  }
  entries.push_back(brk);
  entries.push_back(o.IsEnquiry() ? t[mEnquiry] : t[mOrder]);

  std::string body;
  for (const auto& e : entries)
    if (!e.empty()) body += e + kCRLF;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    auto f = [&rows](const char* name) { return rows.FieldByName(name).AsString(); };
    body += f("Quantity") + "\t" + f("QuantityUnit") + "\t" + f("PartNo") + "\t" +
            RowOrderCodeWithProblem(rows, " \u2013 ") + "\t";
    if (!f("ID2").empty()) body += f("ID2") + "\t";
    const std::string price = f("PriceTotalUser");
    body += price;
    if (IsPriceAmount(price)) body += "\t" + f("PriceUnit");
    body += kCRLF;
  }
  rows.First();
  return body;
}

// The mailto address: the address and every text encoded, so that neither
// the address the request names nor a text of the catalogue adds a header
// (another addressee, a copy) or ends the body.
std::string MailToString(const TOrder& o, const std::vector<std::string>& t, const std::string& address) {
  std::vector<std::string> parameters;
  parameters.push_back("subject=" + xQELURLEncode("xQEL " + (o.IsEnquiry() ? t[mEnquiry] : t[mOrder])));
  parameters.push_back("body=" + xQELURLEncode(t[mCopyEMailBody] + " " + t[mOrderEmailPageTitle]) + "%0d%0a%0d%0a");
  std::string text = "mailto:" + JStringReplaceW(xQELURLEncode(address), "%40", "@");
  char joiner = '?';
  for (const auto& p : parameters) {
    text += joiner + p;
    joiner = '&';
  }
  return text;
}

// Cells of the fax form: every one carries the print font size; ruled cells
// have a line below them.
struct TFaxCells {
  TxQELApplicationConnection& d;
  std::string fontSize;
  void Head(const std::string& text, const std::string& width, bool ruled = false) {
    std::vector<std::pair<const char*, std::string>> a = {{"fontsize", fontSize}, {"backgroundcolor", "#FFFFFF"}};
    if (!width.empty()) a.push_back({"width", width});
    if (ruled) a.insert(a.end(), {{"borderbottom", "true"}, {"borderwidth", "2"}, {"paddingtop", "4"},
                                  {"paddingbottom", "4"}});
    PrintElement(d, "th", a, text);
  }
  void Cell(const std::string& text, const std::string& width, bool ruled = false) {
    std::vector<std::pair<const char*, std::string>> a = {{"fontsize", fontSize}};
    if (!width.empty()) a.push_back({"width", width});
    if (ruled) a.insert(a.end(), {{"borderbottom", "true"}, {"paddingtop", "4"}, {"paddingbottom", "4"}});
    PrintElement(d, "td", a, text);
  }
};

void Open(TxQELApplicationConnection& d, const char* name) { d.XML_Write_ApplicationTagStart(name); }
void Close(TxQELApplicationConnection& d) { d.XML_Write_ApplicationTagStop(); }

void WriteFaxForm(TxQELApplicationConnection& d, const TOrder& o, const std::vector<std::string>& t,
                  const std::string& orderCode, const std::string& fontSize, const std::string& faxReceiverNo,
                  TxQELCustomDataSet& rows, bool withPrices, const std::string& totalText,
                  const std::string& priceUnit) {
  TFaxCells cells{d, fontSize};
  PrintElement(d, "headline", {}, "xQEL " + (o.IsOrder() ? t[fOrder] : t[fEnquiry]));

  Open(d, "table"), Open(d, "tbody"), Open(d, "tr");
  cells.Cell(t[fSendFaxTo], "200");
  cells.Cell(faxReceiverNo, "200");
  Close(d), Close(d), Close(d);

  const std::string labels[9] = {t[fCustomerNo], t[fCompany], t[fContactPerson], t[fAddress], "", "", "", "",
                                 t[fCountry]};
  std::vector<std::string> billing = {o.Field("shpBillingCustomerNo"), o.Field("shpBillingCompanyName"),
                                      o.Field("shpBillingContactPerson")};
  std::vector<std::string> delivery = {o.Field("shpDeliveryCompanyName"), o.Field("shpDeliveryContactPerson")};
  for (int i = 1; i <= 5; ++i) {
    billing.push_back(o.Field(("shpBillingAddressLine" + std::to_string(i)).c_str()));
    delivery.push_back(o.Field(("shpDeliveryAddressLine" + std::to_string(i)).c_str()));
  }
  billing.push_back(o.Field("shpBillingCountry"));
  delivery.push_back(o.Field("shpDeliveryCountry"));
  Open(d, "table"), Open(d, "thead"), Open(d, "tr");
  for (const std::string& head : {t[fBillingAddress], std::string(), t[fDeliveryAddress], std::string()})
    cells.Head(head, "113");
  Close(d), Close(d);
  Open(d, "tbody");
  for (std::size_t i = 0; i < 9; ++i) {
    Open(d, "tr");
    cells.Cell(labels[i], "113");
    cells.Cell(billing[i], "113");
    cells.Cell(i == 0 ? std::string() : labels[i], "113");
    cells.Cell(i == 0 ? std::string() : delivery[i - 1], "113");
    Close(d);
  }
  Close(d), Close(d);

  Open(d, "table"), Open(d, "thead"), Open(d, "tr");
  cells.Head(t[fAdditionalData], "150");
  cells.Head("", "200");
  Close(d), Close(d);
  Open(d, "tbody");
  const std::pair<int, const char*> data[] = {{fDateOfOrder, "CurrentDate"}, {fOriginator, "originator"},
                                              {fRemarks, "remarks"},         {fReqDelDate, "reqDelDate"},
                                              {fOrderNumber, "ordernumber"}};
  for (const auto& [label, field] : data) {
    Open(d, "tr");
    cells.Cell(t[static_cast<std::size_t>(label)], "150");
    cells.Cell(o.Field(field), "200");
    Close(d);
  }
  Close(d), Close(d);

  std::vector<std::string> widths = {"40", "40", "40", "140", "86"};
  std::vector<std::string> heads = {t[fPosition], t[fPartNo], t[fQuantity], orderCode + kCRLF + t[fDesignation],
                                    t[fMyIdentifier]};
  if (withPrices) {
    widths.insert(widths.end(), {"70", "60"});
    heads.insert(heads.end(), {t[fYourPriceUnit], t[fTotal]});
  }
  Open(d, "table"), Open(d, "thead"), Open(d, "tr");
  for (std::size_t i = 0; i < heads.size(); ++i) cells.Head(heads[i], widths[i], true);
  Close(d), Close(d);
  Open(d, "tbody");
  bool someWithoutPrice = false;
  int number = 0;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    auto f = [&rows](const char* name) { return rows.FieldByName(name).AsString(); };
    // Each incomplete position says why, on a line after its code, as every document does.
    std::string type = f("ID1").empty()
                           ? RowOrderCodeWithProblem(rows, kCRLF) + kCRLF + f("Designation")
                           : WithPositionProblem(f("ID2").empty() ? f("ID1") : f("ID1") + kCRLF + f("ID2"), rows, kCRLF);
    std::vector<std::string> values = {std::to_string(++number), f("PartNo"), f("Quantity") + " " + f("QuantityUnit"),
                                       type, f("CUSTNO")};
    if (withPrices) {
      const bool noUnit = rows.FieldExists("PRICETOTALUSER_I") && RoundFieldValue(&rows.FieldByName("PRICETOTALUSER_I")) < 0;
      someWithoutPrice = someWithoutPrice || noUnit;
      const std::string unit = noUnit ? std::string() : " " + f("PriceUnit");
      values.push_back(f("PricePerUnitUser") + unit);
      values.push_back(f("PriceTotalUser") + unit);
    }
    Open(d, "tr");
    for (std::size_t i = 0; i < values.size(); ++i) cells.Cell(values[i], widths[i], true);
    Close(d);
  }
  rows.First();
  Close(d), Close(d);

  if (withPrices)
    WriteClosingLine(d, t[fTotal] + ": " + totalText + (someWithoutPrice ? std::string() : " " + priceUnit), "470",
                     fontSize);
}

class TQEL3WebShopOrderSendV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopOrderSendV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    const std::string language = c.Get_xQELLanguage();
    int error = 0;
    std::string profile;
    QEL3Utils::GetProfileValues(this, error, "sysWithDirectOrder|usrCountry|shpAllowPriceRequest|shpPriceFormat",
                                "|WW|0|---.---,--", "|", profile);
    // "0" is the profile's word for off, as for every other switch of the profile.
    const std::string directSetting = Trim(JGetNthItemW(profile, 1, "|"));
    const bool directOrder = !directSetting.empty() && directSetting != "0";
    std::string option = xqel::AsciiLower(c.XML_Read_ApplicationUnitWStr("option"));
    // The direct order is mailed from a form post only, once per form: a GET
    // (a reload, Back, a link) or the form sent a second time never mails it.
    // A mail that did not go out gives the token back, so that the same form
    // sent again mails the order once.
    bool sentBefore = false;
    std::optional<QEL3Utils::TFormMark> mark;
    if (directOrder && option == "email") {
      if (QEL3Utils::IsBrowserGet(c)) {
        option.clear();
      } else {
        mark.emplace(this, c);
        if ((sentBefore = mark->SentBefore())) option.clear();
      }
    }
    const bool fax = option == "fax", email = option == "email";
    std::string pageTemplate = c.Get_xQELHTMLTransformer();
    // The fax form is also the way out when the direct order could not be mailed.
    if (fax) pageTemplate = "QEL3WebShopOrderSendV1\\xQEL_print.sxt";
    // The fax page's button for the form itself: the browser gets the PDF.
    if (fax && xqel::IEquals(c.XML_Read_ApplicationUnitWStr("writePDF"), "true"))
      pageTemplate = "QEL3WebPDFPrintV1\\xQEL.sxt";
    if (!directOrder && email) pageTemplate = "QEL3WebShopOrderSendV1\\xQEL_email.sxt";
    // Without a chosen way the page is the choice of the receiver (and the
    // direct order's confirmation): ours when the request names none.
    if (pageTemplate.empty()) pageTemplate = "QEL3WebShopOrderSendV1\\xQEL.sxt";
    c.Set_xQELHTMLTransformer(pageTemplate);

    const std::string shopId = ResolveShopID(this, c);
    const std::string serviceState = c.XML_Read_ApplicationUnitWStr("ServiceState");
    if (sentBefore && QEL3Utils::IsBrowserFormPost(c))
      return QEL3Utils::RedirectAfterRepost(this, c, {{"ShopID", shopId}, {"ServiceState", serviceState}});
    TOrder order;
    const bool fieldsPosted = ReadOrderFields(this, c, shopId, order.names, order.values);
    // Neither mail nor fax form that lacks the end of a value: the order page says which is too long.
    const std::string tooLong = OrderFieldTooLongMessage(this, order.names, order.values, language);
    if (!tooLong.empty()) return AnswerOrderFieldTooLong(this, c, shopId, order.names, order.values, tooLong);
    const bool kept = !(fieldsPosted && QEL3Utils::IsBrowserFormPost(c)) ||
                      !KeepOrderFields(this, shopId, order.names, order.values);
    // A browser's post of the steps before the mail is answered by the page's
    // address, so that Back and a reload fetch the page again; fields the
    // session could not keep (a full disk) go on in the page the post answers.
    if (QEL3Utils::IsBrowserFormPost(c) && !(directOrder && email) && kept)
      return QEL3Utils::RedirectToPage(
          this, c,
          {{"ShopID", shopId},
           {"ServiceState", serviceState},
           {"option", option},
           {"writePDF", c.XML_Read_ApplicationUnitWStr("writePDF")},
           {"shpOrderFaxReceiverNo", c.XML_Read_ApplicationUnitWStr("shpOrderFaxReceiverNo")},
           {"shpOrderEmailAddress", c.XML_Read_ApplicationUnitWStr("shpOrderEmailAddress")},
           {"shpOrderResponseFaxNo", c.XML_Read_ApplicationUnitWStr("shpOrderResponseFaxNo")}});
    WriteApplicationUnits(c, order.names, order.values);
    const std::string responseFaxNo = c.XML_Read_ApplicationUnitWStr("shpOrderResponseFaxNo");
    const std::string requestDeliveryCountry = c.XML_Read_ApplicationUnitWStr("shpDeliveryCountry");
    const std::string deliveryCountry = order.Field("shpDeliveryCountry");
    if (option.empty() && !directOrder) WriteOrderAddresses(c, language);
    const std::string emailAddress = c.XML_Read_ApplicationUnitWStr("shpOrderEmailAddress");
    const std::string faxReceiverNo = c.XML_Read_ApplicationUnitWStr("shpOrderFaxReceiverNo");
    c.XML_Write_ApplicationUnitWStr("shpOrderAdressCountry",
                                    deliveryCountry.empty() ? JGetNthItemW(profile, 2, "|") : deliveryCountry);

    TxQELDataSet rows;
    OpenBasketRows(rows, c, shopId);
    const bool withPrices = JGetNthItemW(profile, 3, "|") == "1";
    const std::string mask = JGetNthItemW(profile, 4, "|");
    const std::string priceUnit = QEL3DatShopV1_GetPriceUnit(this);
    std::string keys, mailBody;
    if (fax) {
      WriteDataPacket(c, rows, "ShopList");
      std::string total;
      if (withPrices) {
        std::int64_t amount = kNoPrice;
        total = BasketUserTotalText(this, rows, mask, language, &amount);
        c.XML_Write_ApplicationUnitWStr("PriceUnit", priceUnit);
        c.XML_Write_ApplicationUnitWStr("WithPrices", "X");
        c.XML_Write_ApplicationUnitWStr("PriceUserTotalTotal", total);
        // The currency follows an amount (with any marks the user chose), not "on request".
        c.XML_Write_ApplicationUnitWStr("PriceUnitTotal", amount >= 0 && !total.empty() ? priceUnit : " ");
      }
      const std::vector<std::string> texts = Translations(this, kFaxTextKeys, "PROGRAM", language);
      const std::string orderCode = Translations(this, "~OrderCode", "TUBE", language)[0];
      const std::string fontSize = DataModule().xQELFile.ReadSimple("fontSizeForPrint", "8");
      std::string pdf, failure;
      RenderPrintDocument(
          this, c,
          [&](TxQELApplicationConnection& d) {
            WriteFaxForm(d, order, texts, orderCode, fontSize, faxReceiverNo, rows, withPrices, total, priceUnit);
          },
          pdf, failure);
      c.XML_Write_ApplicationUnitWStr("PDF", pdf);
      // The page shows the fax form's labels beside its own texts: it asks the
      // form's keys as well, so that the two lists cannot part.
      keys = std::string(kFaxKeys) + kFaxTextKeys + ";";
      c.XML_Write_ApplicationUnitWStr("shpOrderFaxReceiverNo", faxReceiverNo);
    } else if (email) {
      const std::vector<std::string> texts = Translations(this, kMailKeys, "PROGRAM", language);
      mailBody = MailBody(order, texts, rows);
      const std::string mailTo = MailToString(order, texts, emailAddress);
      c.XML_Write_ApplicationUnitWStr("MailToString", mailTo);
      c.XML_Write_ApplicationUnitWStr("MailBody", mailBody);
      c.XML_Write_ApplicationUnitInt("MailToLength", static_cast<long long>(CharacterCount(mailTo)));
    }
    c.XML_Write_ApplicationUnitWStr("ShopID", shopId);
    c.XML_Write_ApplicationUnitWStr("ServiceState", serviceState);
    c.XML_Write_ApplicationUnitWStr("shpOrderResponseFaxNo", responseFaxNo);
    c.XML_Write_ApplicationUnitWStr("shpDeliveryCountry", requestDeliveryCountry);

    // The direct order goes out before the texts are written, so that a
    // failure can be told to the user with them.
    bool sent = false, unknown = false;
    if (directOrder && email) {
      if (rows.IsEmpty())
        TraceNotSent("The basket " + shopId + " has no positions the user may order.");
      else
        SendDirectOrder(shopId, mailBody, sent, unknown);
      // One the mail server may hold counts as sent, but is not said to be done.
      if (mark && sent) mark->Done();
      if (mark && unknown) mark->MayBeDone();
      if (mark && !sent && !unknown) mark->Failed();
      // A mail that could not go out leaves the fax: the receivers to send it to.
      // One the mail server may hold is not offered again.
      if (!sent && !unknown) WriteOrderAddresses(c, language);
    }
    keys += kPageKeys;
    if (!xQELRuntimeModus_OnlineWithPortal()) keys += std::string(";") + kNavigationKeys;
    if (directOrder && email && !sent) keys += std::string(";") + (unknown ? kResultUnknownKey : kNotSentKey);
    if (directOrder && !email) keys += kSummaryKeys;
    // The order form sent again mailed nothing: said so to a caller that
    // asked for the answer itself (a browser is led to a page that says it).
    if (sentBefore) {
      QEL3Utils::WriteRepostRefused(c);
      keys += std::string(";") + QEL3Utils::kRepostRefusedKey;
    }
    // What the post that mailed the order answered, shown again.
    std::vector<std::string> keptKeys;
    const bool resultShown = QEL3Utils::WriteKeptPostResult(this, c, &keptKeys);
    for (const auto& key : keptKeys) keys += ";" + key;
    QEL3Utils::WriteTranslations(this, c, keys, ';', "PROGRAM", language);
    if (directOrder) {
      c.XML_Write_ApplicationUnitBoolean("ShopDirectOrder", true);
      if (email) {
        c.XML_Write_ApplicationUnitBoolean("NotFirstCall", true);
        c.XML_Write_ApplicationUnitBoolean("ShopDirectOrderSent", sent);
        if (unknown) {
          c.XML_Write_ApplicationUnitBoolean("ShopDirectOrderResultUnknown", true);
          QEL3Utils::WriteMsgToUser(c, "problem_symbol", "1", kResultUnknownKey);
        } else if (!sent) {
          QEL3Utils::WriteMsgToUser(c, "problem_symbol", "1", kNotSentKey);
        }
      }
    }
    QEL3Utils::WriteLoginFlags(this, c);
    QEL3Utils::WriteActualUser(this, c);
    // The order form that mails the order carries a token; once mailed, the
    // browser is led to the address of the result, which never mails.
    if (directOrder && !email && !resultShown) QEL3Utils::WriteRepostToken(this, c);
    if (directOrder && email && QEL3Utils::IsBrowserFormPost(c))
      QEL3Utils::RedirectAfterPost(
          this, c, {{"ShopID", shopId}, {"ServiceState", serviceState}},
          QEL3Utils::AnswerUnits(c, {"NotFirstCall", "ShopDirectOrderSent", "ShopDirectOrderResultUnknown",
                                         "MsgToUser", "xQELOrderData"}));
  }

 private:
  void WriteOrderAddresses(TxQELApplicationConnection& c, const std::string& language) {
    TxQELDataSet addresses;
    addresses.xQELDBService = "QEL3DBShopOrderAddressV1";
    addresses.MasterConnection = &c;
    addresses.Open();
    const std::string other = Translations(this, "~otherCountry", "PROGRAM", language)[0];
    c.XML_Write_ApplicationTagStart("xQELOrderData");
    for (addresses.First(); !addresses.Eof(); addresses.Next()) {
      auto f = [&addresses](const char* name) { return addresses.FieldByName(name).AsString(); };
      c.XML_Write_ApplicationTagStart("Country", true);
      c.XML_Write_ApplicationAttribute("COUNTRYISO", f("COUNTRY"));
      c.XML_Write_ApplicationAttribute("COUNTRYNAME", f("COUNTRY") == "WW" ? other : f("COUNTRYNAME"));
      c.XML_Write_ApplicationAttribute("FAXNO", f("FAXNO"));
      c.XML_Write_ApplicationAttribute("EMAIL", f("EMAIL"));
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
  }

  // The order mail to the shop's receiver with a copy to the user. The mail
  // server's password stays out of it: the relay takes orders unauthenticated.
  // Sent, or handed over without confirmation in time (unknown), or neither.
  void SendDirectOrder(const std::string& shopId, const std::string& body, bool& sent, bool& unknown) {
    int error = 0;
    std::string values;
    QEL3Utils::GetProfileValues(
        this, error, "regEMailShopDirectSender|regEMailShopDirectSubject|regEMailShopDirectReceiver|regEMail", "|||",
        "|", values);
    const std::string sender = JGetNthItemW(values, 1, "|"), subject = JGetNthItemW(values, 2, "|");
    const std::string receiver = JGetNthItemW(values, 3, "|"), copy = JGetNthItemW(values, 4, "|");
    TxQELMailServer server = MailServerFromSettings(TxQELFile("QEL3DatLoginV1"));
    server.Password.clear();
    sent = unknown = false;
    try {
      xQELSendMailEx_Unicode(server, subject, sender, receiver, copy, "", body);
      sent = true;
    } catch (const ExQELMailResultUnknown& e) {
      // The relay may deliver it: sending it again could deliver it twice.
      unknown = true;
      xQELDS("Order-Mail handed over without confirmation (basket " + shopId + "); ask the receiver " + receiver +
                 " before sending it again: " + e.what(),
             0);
    } catch (const std::exception& e) {
      // The body (the user's addresses) stays out of the trace; the basket
      // names what to send again.
      TraceNotSent(e.what(), {"Host:", server.Host, "User:", server.Account, "Sender:", sender, "Receiver:", receiver,
                              "Subject:", subject, "Basket:", shopId});
    }
  }

  static void TraceNotSent(const std::string& reason, const std::vector<std::string>& details = {}) {
    xQELDS("++++++++++++++++++++++", 0);
    xQELDS("Order-Mail could not be sent. The user is told so. Please re-send mail later:", 0);
    for (const auto& line : details) xQELDS(line, 0);
    xQELDS("Reason:", 0);
    xQELDS(reason, 0);
    xQELDS("----------------------", 0);
  }
};

}  // namespace

void QEL3WebShopOrderSendV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopOrderSendV1Service>("QEL3WebShopOrderSendV1", request, answer);
}
