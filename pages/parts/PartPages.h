// What the part pages share: the client data packet writer, the page-text
// element, the price answer reader and the print call that hands a page's
// print document to the PDF printing service.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TxQELService;
class TxQELApplicationConnection;
class TxQELCustomDataSet;

namespace xqel::parts {

// One element XMLString with the attributes Name and Value.
void WriteXMLString(TxQELApplicationConnection& c, const std::string& name, const std::string& value);

// One element with attributes (and text, when not empty); left open when
// close is false.
void WriteElement(TxQELApplicationConnection& c, const char* name,
                  std::initializer_list<std::pair<const char*, std::string>> attributes, const std::string& text = {},
                  bool close = true);

// The blob server's data set of picture file names (relative paths, "/" and
// ";") for blobInfo, copied into c under the name.
void WriteBlobDataSet(TxQELService& service, TxQELApplicationConnection& c, const std::string& blobInfo,
                      const std::string& name);

// A part number that reads as a 32-bit whole number, else "-1".
std::string WholePartNo(const std::string& partNo);

// One PriceInfo of the price aggregator's answer.
struct TPriceInfo {
  std::string PartNo, IDCODE1, YourPrice, Currency, PricePer;
};
// Asks QEL3DatGetPriceV2 with the units and reads its PriceInfos; when the
// aggregator does not answer: empty, or with raise its error.
std::vector<TPriceInfo> AskPriceInfos(TxQELService& service, const TxQELApplicationConnection& master,
                                      const std::vector<std::pair<std::string, std::string>>& units,
                                      bool raise = false);

// Sends the print document that writeDocument writes (below the open
// PDFDocument element) to QEL3WebPDFPrintV1 and writes the answer unit PDF
// into master's answer. A failing print raises.
void PrintDocument(TxQELService& service, TxQELApplicationConnection& master,
                   const std::function<void(TxQELApplicationConnection&)>& writeDocument);

// The offline price row text of a price answer (data sheet and comparison):
// the captions are those of ~PriceNotExist and ~AufAnfrage.
std::string PriceCellText(const std::string& yourPrice, const std::string& currency, const std::string& pricePer,
                          const std::string& notExistCaption, const std::string& onRequestCaption);

}  // namespace xqel::parts
