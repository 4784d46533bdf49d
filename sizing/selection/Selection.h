// What the drive selections share: the engine flags of their settings file,
// units read below an element of the request (or from the top level when the
// request has no such element, as a page form sends them), and statements of
// the SQL-id catalogue filled through DVDataBaseV2.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/Data.h"
#include "framework/Service.h"
#include "sizing/data/DimvaloSQL.h"
#include "sizing/engines/SystemParameters.h"
#include "sizing/services/SizingCase.h"

namespace xqel::sizing {

// The engine choice of the named settings file.
TEngineFlags ReadEngineFlags(std::string_view settingsFile);

// A data set of DVDataBaseV2: the SQL id and its "Name=Value" lines go with
// every fill; the lines' order is the statement's contract.
class TSqlIdQuery {
 public:
  explicit TSqlIdQuery(const TxQELApplicationConnection& c);
  // Closes the data set, fills it anew and stands on its first row.
  TxQELDataSet& Fill(std::string_view sqlId, TSqlParameters lines);
  TxQELDataSet& Rows() { return ds_; }

 private:
  std::string id_;
  TSqlParameters lines_;
  TxQELDataSet ds_;
};

// "Name=Value".
inline std::string Line(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + std::string(value);
}

// The blob information of a selection list row: its two pictures.
std::string PictureBlobInfo(std::string_view partNo);
// Asks the blob server for the pictures and copies its data set into c.
void WritePictures(TxQELService& service, TxQELApplicationConnection& c, const std::string& blobInfo,
                   const std::string& dataSetName);

}  // namespace xqel::sizing
