/*
 * Finds the basket an order works on, recovers its form fields and builds print documents or a
 * refusal page from them. The ShopID comes first, because the row query and the session key of the
 * kept fields both depend on it. Field names and values travel as two parallel lists matched by
 * index, and the loops over them stop at the shorter one. KeepOrderFields writes the session text
 * that KeptOrderFields reads back, so the two must agree on key and format. Length is checked by
 * OrderFieldTooLongMessage, whose text AnswerOrderFieldTooLong then puts on the page.
 */
#include "shop/order/OrderShared.h"

#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "support/SaveFailure.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace xqel::order {

std::string ResolveShopID(TxQELService* service, const TxQELApplicationConnection& request) {
  std::string shopId = request.XML_Read_ApplicationUnitWStr("ShopID");
  // Without a basket named, the order is the one of the session's current basket.
  if (shopId.empty()) return QEL3DatShopV1_ActualShopGetShopID(service);
  // The replacement is looked up once and not followed further: if A is replaced by B and B by C,
  // a request for A gets B. A missing or empty session variable leaves the requested id as it is.
  std::vector<std::string> values;
  QEL3ProfileUtils::GetSessionVarValuesList(service, {"ShopIDReplace_" + shopId}, {""}, values);
  if (!values.empty() && !values[0].empty()) shopId = values[0];
  return shopId;
}

// Opens the rows and stands on the first one. The master is held by address, so it must stay alive
// as long as the rows use it.
void OpenBasketRows(TxQELDataSet& rows, const TxQELApplicationConnection& master, const std::string& shopId) {
  rows.xQELDBService = "QEL3DBShopV1";
  rows.MasterConnection = &master;
  // The id is captured by value, so the callback stays usable for a later fetch even when the
  // caller's string is gone.
  rows.xQELAdditionalXMLOnGetData = [shopId](TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("ShopID", shopId);
    call.XML_Write_ApplicationUnitWStr("SubType", "GetShop");
    call.XML_Write_ApplicationUnitWStr("OrderByField", "");
    call.XML_Write_ApplicationUnitWStr("OrderByDirection", "");
  };
  rows.Open();
  rows.First();
}

std::vector<std::string> Translations(TxQELService* service, const std::string& keys, const std::string& theme,
                                      const std::string& language) {
  std::string joined;
  // The texts come back joined by the control character 2 and not by ";", since a translated text
  // may itself contain a semicolon.
  QEL3Utils::TranslateList(service, "QEL3TranslatorV1", theme, keys, ';', '\x02', language, joined);
  std::vector<std::string> texts = Split(joined, "\x02");
  // One entry per key, padded with empty texts or cut, lets callers index the result by the
  // position of the key without checking its size.
  texts.resize(Split(keys, ";").size());
  return texts;
}

namespace {

// The basket id is part of the variable's name, so two baskets in one session keep their fields
// apart.
std::string KeptFieldsName(const std::string& shopId) { return "OrderFields_" + shopId; }

// The fields kept for the basket: "name=value" pairs, URL-encoded, joined by "&".
bool KeptOrderFields(TxQELService* service, const std::string& shopId, TOrderList& names, TOrderList& values) {
  std::vector<std::string> kept;
  QEL3ProfileUtils::GetSessionVarValuesList(service, {KeptFieldsName(shopId)}, {""}, kept);
  if (kept.empty() || kept[0].empty()) return false;
  for (const auto& pair : Split(kept[0], "&")) {
    // The first "=" divides name from value; a piece without one is skipped. Decoding comes after
    // the splitting, so an encoded "&" or "=" inside a value cannot be taken for a separator.
    const auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    names.push_back(xQELURLDecode(pair.substr(0, eq)));
    values.push_back(xQELURLDecode(pair.substr(eq + 1)));
  }
  // A kept text that yields no pair counts as nothing kept, and ReadOrderFields then falls back to
  // the profile.
  return !names.empty();
}

}  // namespace

// Tries three sources in turn: the request, the session, then the user's profile with the order
// defaults. Both lists are emptied before each source, so leftovers of a failed attempt cannot mix
// with the next. The result tells only whether the request carried the fields; false does not mean
// that the lists are empty.
bool ReadOrderFields(TxQELService* service, const TxQELApplicationConnection& request, const std::string& shopId,
                     TOrderList& names, TOrderList& values) {
  names.clear();
  values.clear();
  if (ReadOrderFormUnits(service, request, names, values)) return true;
  names.clear();
  values.clear();
  if (!KeptOrderFields(service, shopId, names, values)) {
    names.clear();
    values.clear();
    GetOrderAddressValues(service, names, values);
    AddOrderDefaults(service, names, values);
  }
  return false;
}

const char* KeepOrderFields(TxQELService* service, const std::string& shopId, const TOrderList& names,
                            const TOrderList& values) {
  // The names "remarks" and "ordernumber" with the values "A&B" and "7" become
  // "remarks=A%26B&ordernumber=7".
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    text += (i ? "&" : "") + xQELURLEncode(names[i]) + "=" + xQELURLEncode(values[i]);
  int error = 0;
  if (QEL3ProfileUtils::SetSessionVarValuesList(service, {KeptFieldsName(shopId)}, {text}, &error)) return nullptr;
  // A store that fails without giving an error number is reported as -5, so that the failure is
  // not passed on as 0.
  return QEL3Utils::ProfileSaveFailureKey(error ? error : -5);
}

// Counts the bytes that begin a character and skips continuation bytes, which have the bit pattern
// 10xxxxxx. The two bytes C3 A9 count as one character. The text is not checked for being valid
// UTF-8.
std::size_t CharacterCount(std::string_view utf8) {
  std::size_t n = 0;
  for (char ch : utf8)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

namespace {

// The keys of the label a field has on the order form: its group's legend
// and its own label, and the number of an address line.
struct TFieldLabel {
  std::string group, label, number;
};
// For "shpBillingAddressLine2" the prefix is cut off, "AddressLine2" remains, and its part from
// position 11 gives the number "2". A billing or delivery field that matches none of the tests
// gets the country label, and any other unknown name gets "~sendAs", so a new form field needs its
// own line here.
TFieldLabel FieldLabel(const std::string& name) {
  for (const char* prefix : {"shpBilling", "shpDelivery"}) {
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string group = std::string(prefix) == "shpBilling" ? "~BillingAddress" : "~DeliveryAddress";
    const std::string rest = name.substr(std::string(prefix).size());
    if (rest.rfind("AddressLine", 0) == 0) return {group, "~Address", rest.substr(11)};
    if (rest == "CustomerNo") return {group, "~CustomerNo", ""};
    if (rest == "CompanyName") return {group, "~company", ""};
    if (rest == "ContactPerson") return {group, "~ContactPerson", ""};
    return {group, "~country", ""};
  }
  if (name == "CurrentDate") return {"~additionalData", "~dateOfOrder", ""};
  if (name == "originator" || name == "remarks" || name == "reqDelDate" || name == "ordernumber")
    return {"~additionalData", "~" + name, ""};
  if (name == "usrAddressLine1") return {"", "~Address", ""};
  return {"", "~sendAs", ""};
}

}  // namespace

std::string OrderFieldTooLongMessage(TxQELService* service, const TOrderList& names, const TOrderList& values,
                                     const std::string& language) {
  // The search ends at the first field that is too long; later ones are not named in the message.
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) {
    // A character has at least one byte: a value of no more bytes than the
    // limit needs no count.
    if (values[i].size() <= kMaxOrderFieldChars || CharacterCount(values[i]) <= kMaxOrderFieldChars) continue;
    const TFieldLabel label = FieldLabel(names[i]);
    // Group, label and message are asked for in one call, so texts[0], texts[1] and texts[2]
    // follow the order of the keys.
    const std::vector<std::string> texts =
        Translations(service, label.group + ";" + label.label + ";" + kOrderFieldTooLongKey, "PROGRAM", language);
    std::string field = texts[1] + (label.number.empty() ? "" : " " + label.number);
    if (!texts[0].empty()) field = texts[0] + ": " + field;
    return JStringReplaceW(JStringReplaceW(texts[2], "{field}", field), "{max}",
                           std::to_string(kMaxOrderFieldChars));
  }
  return {};
}

void AnswerOrderFieldTooLong(TxQELService* service, TxQELApplicationConnection& c, const std::string& shopId,
                             const TOrderList& names, const TOrderList& values, const std::string& message) {
  c.Set_xQELHTMLTransformer("QEL3WebShopOrderV1\\xQEL.sxt");
  c.XML_Write_ApplicationUnitWStr("ShopID", shopId);
  // The state is read from the connection and written back to it, so the page gets the value the
  // request came with.
  c.XML_Write_ApplicationUnitWStr("ServiceState", c.XML_Read_ApplicationUnitWStr("ServiceState"));
  c.XML_Write_ApplicationUnitWStr("OrderFieldTooLong", "X");
  WriteApplicationUnits(c, names, values);
  QEL3Utils::WriteMsgToUser(c, "icon_attention", "", "", message);
  std::string keys = "~Shop_Header2;~Return";
  if (!service->xQELRuntimeModus_OnlineWithPortal()) keys += std::string(";") + kNavigationKeys;
  QEL3Utils::WriteTranslations(service, c, keys, ';', "PROGRAM", c.Get_xQELLanguage());
  QEL3Utils::WriteLoginFlags(service, c);
  QEL3Utils::WriteActualUser(service, c);
}

std::string FieldValue(const TOrderList& names, const TOrderList& values, const std::string& name) {
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (names[i] == name) return values[i];
  return {};
}

// Changes the value of each field with that name, while FieldValue reads only the first. A name
// that is not in the list is not added.
void SetFieldValue(const TOrderList& names, TOrderList& values, const std::string& name, const std::string& value) {
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (names[i] == name) values[i] = value;
}

// Ends in one of three ways: true with the PDF unit, false with a text in error that is never
// empty, or an ExQELError when the disk is full. writeDocument runs inside the open PDFDocument
// element and must close each element it opens, or the closing tag written after it would end the
// wrong one.
bool RenderPrintDocument(TxQELService* service, TxQELApplicationConnection& request,
                         const std::function<void(TxQELApplicationConnection&)>& writeDocument, std::string& pdf,
                         std::string& error) {
  TxQELApplicationConnection call(&request);
  call.Set_xQELSender(service->ServiceName());
  call.Set_xQELReceiver("QEL3WebPDFPrintV1");
  call.XML_Write_ApplicationTagStart("PDFDocument");
  writeDocument(call);
  call.XML_Write_ApplicationTagStop();
  if (!call.XML_Execute()) {
    // A document the full disk had no room for is said on the page, in the
    // user's words, rather than leaving the page without its document.
    if (call.Get_Err().Code == xqel::kErrDiskFull) throw ExQELError(call.Get_Err().Code, call.Get_Err().Text);
    error = call.Get_Err().Text.empty() ? std::string("The PDF printing service did not answer") : call.Get_Err().Text;
    pdf.clear();
    return false;
  }
  pdf = call.XML_Read_ApplicationUnitWStr("PDF");
  return true;
}

// Attributes go out before the text, because a start tag cannot take them once content has begun.
// With close false the caller adds the children and must then write the closing tag itself.
void PrintElement(TxQELApplicationConnection& c, const char* name,
                  const std::vector<std::pair<const char*, std::string>>& attributes, const std::string& text,
                  bool close) {
  c.XML_Write_ApplicationTagStart(name, !attributes.empty());
  for (const auto& [n, v] : attributes) c.XML_Write_ApplicationAttribute(n, v);
  if (!text.empty()) c.XML_Write_Data(text);
  if (close) c.XML_Write_ApplicationTagStop();
}

}  // namespace xqel::order
