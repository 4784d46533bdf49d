/*
 * Helpers for part pages that write elements, blob lists and print documents into an answer, fetch
 * prices and format them. Most work on a connection the caller passes in; blob lists and prices
 * are first fetched over a separate connection, so that only the wanted part reaches the caller.
 */
#include "pages/parts/PartPages.h"

#include <climits>

#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "pages/PrintDocument.h"
#include "support/CatalogClients.h"

namespace xqel::parts {

void WriteXMLString(TxQELApplicationConnection& c, const std::string& name, const std::string& value) {
  WriteElement(c, "XMLString", {{"Name", name}, {"Value", value}});
}

// Attributes are announced when the tag starts and written before any text. With close false the
// element stays open for children, and the caller has to stop it.
void WriteElement(TxQELApplicationConnection& c, const char* name,
                  std::initializer_list<std::pair<const char*, std::string>> attributes, const std::string& text,
                  bool close) {
  c.XML_Write_ApplicationTagStart(name, attributes.size() > 0);
  for (const auto& [n, v] : attributes) c.XML_Write_ApplicationAttribute(n, v);
  if (!text.empty()) c.XML_Write_Data(text);
  if (close) c.XML_Write_ApplicationTagStop();
}

// Writes nothing if the blob server reports failure or its answer has no dataset of this name.
void WriteBlobDataSet(TxQELService& service, TxQELApplicationConnection& c, const std::string& blobInfo,
                      const std::string& name) {
  TxQELApplicationConnection blobs;
  if (!QEL3BlobServerV1_GetBlobFileNamesDataSet(&service, blobInfo, true, ";", "/", blobs, name)) return;
  if (auto node = blobs.XML_Read_ApplicationDOMNode("xQELDataset[@Name='" + name + "']"))
    c.XML_Write_ApplicationXMLNode(node);
}

// Returns the text unchanged if it is a number in the 32-bit int range, else "-1": 2147483647 is
// kept, 2147483648 becomes "-1".
std::string WholePartNo(const std::string& partNo) {
  auto n = xqel::StrToInt(partNo);
  if (partNo.empty() || !n || *n < INT_MIN || *n > INT_MAX) return "-1";
  return partNo;
}

// With raise false a failed call gives an empty list, just like an answer without prices; pass
// true where the two must be told apart.
std::vector<TPriceInfo> AskPriceInfos(TxQELService& service, const TxQELApplicationConnection& master,
                                      const std::vector<std::pair<std::string, std::string>>& units,
                                      bool raise) {
  std::vector<TPriceInfo> out;
  TxQELApplicationConnection call(&master);
  call.Set_xQELSender(service.ServiceName());
  call.Set_xQELReceiver("QEL3DatGetPriceV2");
  for (const auto& [n, v] : units) call.XML_Write_ApplicationUnitWStr(n, v);
  if (!call.XML_Execute()) {
    // An error without a code is thrown as an internal error, so the code is never 0.
    if (raise) throw ExQELError(call.Get_Err().Code ? call.Get_Err().Code : xqel::kErrInternal, call.Get_Err().Text);
    return out;
  }
  // PriceInfos may stand below xQELDocument or directly at the top, so both places are tried.
  xqel::xml::Node infos = call.XML_Read_ApplicationDOMNode("xQELDocument/PriceInfos");
  if (!infos) infos = call.XML_Read_ApplicationDOMNode("PriceInfos");
  if (!infos) return out;
  for (const auto& n : infos.Children()) {
    if (!n.IsElement()) continue;
    out.push_back({n.Attr("PartNo"), n.Attr("IDCODE1"), n.Attr("YourPrice"), n.Attr("Currency"), n.Attr("PricePer")});
  }
  return out;
}

void PrintDocument(TxQELService& /*service*/, TxQELApplicationConnection& master,
                   const std::function<void(TxQELApplicationConnection&)>& writeDocument) {
  xqel::pages::SendPrintDocument(master, [&](xqel::pages::TPdfOut& out) { writeDocument(out.c); });
}

// The special price values are tested first and drop currency and unit. For example, 12.50, EUR
// and 100 give "12.50 EUR / 100", and a blank pricePer gives "12.50 EUR".
std::string PriceCellText(const std::string& yourPrice, const std::string& currency, const std::string& pricePer,
                          const std::string& notExistCaption, const std::string& onRequestCaption) {
  if (yourPrice == "~PriceNotExist") return notExistCaption;
  if (yourPrice == "-1") return " ";
  if (yourPrice == "~AufAnfrage" || yourPrice == "-2") return onRequestCaption;
  std::string text = yourPrice + " " + currency;
  if (!JIsWhiteW(pricePer)) text += " / " + pricePer;
  return text;
}

}  // namespace xqel::parts
