#include "shop/order/OrderShared.h"

#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/ProfileUserHelpers.h"
#include "support/SaveFailure.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace xqel::order {

std::string ResolveShopID(TxQELService* service, const TxQELApplicationConnection& request) {
  std::string shopId = request.XML_Read_ApplicationUnitWStr("ShopID");
  // Without a basket named, the order is the one of the session's current basket.
  if (shopId.empty()) return QEL3DatShopV1_ActualShopGetShopID(service);
  std::vector<std::string> values;
  QEL3ProfileUtils::GetSessionVarValuesList(service, {"ShopIDReplace_" + shopId}, {""}, values);
  if (!values.empty() && !values[0].empty()) shopId = values[0];
  return shopId;
}

void OpenBasketRows(TxQELDataSet& rows, const TxQELApplicationConnection& master, const std::string& shopId) {
  rows.xQELDBService = "QEL3DBShopV1";
  rows.MasterConnection = &master;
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
  QEL3Utils::TranslateList(service, "QEL3TranslatorV1", theme, keys, ';', '\x02', language, joined);
  std::vector<std::string> texts = Split(joined, "\x02");
  texts.resize(Split(keys, ";").size());
  return texts;
}

namespace {

std::string KeptFieldsName(const std::string& shopId) { return "OrderFields_" + shopId; }

// The fields kept for the basket: "name=value" pairs, URL-encoded, joined by "&".
bool KeptOrderFields(TxQELService* service, const std::string& shopId, TOrderList& names, TOrderList& values) {
  std::vector<std::string> kept;
  QEL3ProfileUtils::GetSessionVarValuesList(service, {KeptFieldsName(shopId)}, {""}, kept);
  if (kept.empty() || kept[0].empty()) return false;
  for (const auto& pair : Split(kept[0], "&")) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    names.push_back(xQELURLDecode(pair.substr(0, eq)));
    values.push_back(xQELURLDecode(pair.substr(eq + 1)));
  }
  return !names.empty();
}

}  // namespace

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
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    text += (i ? "&" : "") + xQELURLEncode(names[i]) + "=" + xQELURLEncode(values[i]);
  int error = 0;
  if (QEL3ProfileUtils::SetSessionVarValuesList(service, {KeptFieldsName(shopId)}, {text}, &error)) return nullptr;
  return QEL3Utils::ProfileSaveFailureKey(error ? error : -5);
}

std::string FieldValue(const TOrderList& names, const TOrderList& values, const std::string& name) {
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (names[i] == name) return values[i];
  return {};
}

void SetFieldValue(const TOrderList& names, TOrderList& values, const std::string& name, const std::string& value) {
  for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
    if (names[i] == name) values[i] = value;
}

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

void PrintElement(TxQELApplicationConnection& c, const char* name,
                  const std::vector<std::pair<const char*, std::string>>& attributes, const std::string& text,
                  bool close) {
  c.XML_Write_ApplicationTagStart(name, !attributes.empty());
  for (const auto& [n, v] : attributes) c.XML_Write_ApplicationAttribute(n, v);
  if (!text.empty()) c.XML_Write_Data(text);
  if (close) c.XML_Write_ApplicationTagStop();
}

}  // namespace xqel::order
