// The configurator's state document (Face XML): loading it, reading single
// values, flattening its characteristics into a FaceConfig text and a list
// of "&Name=Value" pairs, cutting two properties out of the raw text, asking
// the configurator data service for CAD information, and the price settings
// that go with a configurator call.
#pragma once

#include <string>
#include <string_view>

#include "framework/Xml.h"

class TxQELApplicationConnection;
class TxQELService;
class TxQELFile;

std::string PadWithZeros(std::string_view text, std::size_t length);
std::string RemoveChar(char c, std::string_view text);
std::string RemoveLeadingZeros(std::string_view text);

// Load the text into document (left untouched for an empty text). A text that
// is no XML is traced and raises std::runtime_error. ReadFaceXML first turns
// every backslash-quote into a quote.
void ReadFaceXML(std::string_view text, xqel::xml::DocPtr& document);
void ReadFaceXMLV2(std::string_view text, xqel::xml::DocPtr& document);

// Readers: they never raise; what is missing reads as empty.
std::string GetFaceXMLOverview(_xmlDoc* document);
std::string GetFaceXMLOverviewHTML(_xmlDoc* document);
// Removes Overview from the document itself and answers the rest as text.
std::string GetFaceXMLWithoutOverview(_xmlDoc* document);
std::string GetFaceProductValue(std::string_view key, _xmlDoc* document);
std::string GetFaceStrokeValue(_xmlDoc* document);
std::string GetFaceProductID(_xmlDoc* document);
// Outputs are assigned only when found.
void GetFaceConfigurationState(_xmlDoc* document, std::string& configured, std::string& state);
void GetFacePrice(_xmlDoc* document, std::string& price, std::string& currency);
std::string GetFaceRecallerID(_xmlDoc* document);
std::string GetFaceCallerID(_xmlDoc* document);

// The FaceConfig text of the document's characteristics; with write and a
// connection also written into the answer (element FaceConfig and unit
// FaceResult).
void WriteFaceConfig(_xmlDoc* document, TxQELApplicationConnection* connection, std::string_view partNo, bool write,
                     std::string& text);
void BuildFaceConfig(_xmlDoc* document, std::string_view partNo, std::string& text);
// "&Name=Value" for each characteristic of the part's FaceConfig.
std::string GetFaceConfig(TxQELApplicationConnection* connection, std::string_view partNo,
                          std::string_view faceConfig, std::string& result, _xmlDoc* document);
std::string GetFaceConfigV2(TxQELApplicationConnection* connection, std::string_view partNo,
                            std::string_view faceConfig, std::string& result, _xmlDoc* document);

std::string RemoveHookURLProperty(std::string_view text);
std::string RemoveRecallerIDProperty(std::string_view text);

// Asks QEL3DatFaceV1 for the CAD lines of a configured part; false without a
// call when IDCODE1 is blank.
bool GetCADInfoFromFace(TxQELApplicationConnection& connection, const std::string& partNo, const std::string& idCode1,
                        const std::string& idCode2, _xmlDoc* parameters, std::string& firstLine,
                        std::string& secondLine, std::string& cadOverride);

// The price settings a configurator call carries.
class TPriceObject {
 public:
  TPriceObject(TxQELApplicationConnection& connection, TxQELService* service, TxQELFile* settings);
  void Prepare() {}
  void WritePrice();

  std::string FaceWithoutPrices = "T";
  std::string FacePriceProcedure, FacePLType, FacePDate, FacePSalesOrg, FacePDistribChannel, FacePCurrency,
      FacePHidePricesText, FacePCountry;

 private:
  TxQELApplicationConnection& connection_;
  TxQELService* service_;
};
