/*
 * Implements the helpers the drive selections share: reading engine flags, filling data sets by
 * SQL id and fetching pictures. A query stores its id and lines first, and the data set's callback
 * adds them to the outgoing call when it opens.
 */
#include "sizing/selection/Selection.h"

#include "framework/Document.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "support/CatalogClients.h"

namespace xqel::sizing {

using xqel::xml::Node;

TEngineFlags ReadEngineFlags(std::string_view settingsFile) {
  // Wrapping the name in TxQELFile picks the other overload; passing the view on would call this
  // function again.
  return ReadEngineFlags(TxQELFile{std::string(settingsFile)});
}

TSqlIdQuery::TSqlIdQuery(const TxQELApplicationConnection& c) {
  ds_.xQELDBService = "DVDataBaseV2";
  ds_.MasterConnection = &c;
  // The callback captures this, so the query object must stay at its address while the data set is
  // in use.
  ds_.xQELAdditionalXMLOnGetData = [this](TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("DVSQLID", id_);
    call.XML_Write_ApplicationUnitInt("DVSQLParaNum", static_cast<long long>(lines_.size()));
    WriteSqlParameters(&lines_, call);
  };
}

TxQELDataSet& TSqlIdQuery::Fill(std::string_view sqlId, TSqlParameters lines) {
  ds_.Close();
  id_ = sqlId;
  lines_ = std::move(lines);
  ds_.Open();
  ds_.First();
  return ds_;
}

std::string PictureBlobInfo(std::string_view partNo) {
  const std::string p(partNo);
  return "PartNo;" + p + ";SI0;" + "PartNo;" + p + ";PIC;";
}

void WritePictures(TxQELService& service, TxQELApplicationConnection& c, const std::string& blobInfo,
                   const std::string& dataSetName) {
  TxQELApplicationConnection blobs;
  blobs.CopyContextFrom(c);
  if (QEL3BlobServerV1_GetBlobFileNamesDataSet(&service, blobInfo, true, ";", "/", blobs, dataSetName))
    for (const auto& node : blobs.XML_Read_ApplicationDOMNodes("xQELDataset")) c.XML_Write_ApplicationXMLNode(node);
}

}  // namespace xqel::sizing
