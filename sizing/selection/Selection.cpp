#include "sizing/selection/Selection.h"

#include "framework/Document.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "support/CatalogClients.h"

namespace xqel::sizing {

using xqel::xml::Node;

TEngineFlags ReadEngineFlags(std::string_view settingsFile) {
  return ReadEngineFlags(TxQELFile{std::string(settingsFile)});
}

TUnitScope::TUnitScope(const TxQELApplicationConnection& c, std::string_view element) {
  Node app = c.InputApplicationNode();
  Node inner = app && !element.empty() ? app.Child(element) : Node();
  node_ = inner ? inner : app;
}

bool TUnitScope::Has(std::string_view name) const { return node_ && node_.Child(name); }

std::string TUnitScope::Text(std::string_view name, std::string_view def) const {
  Node n = node_ ? node_.Child(name) : Node();
  if (!n) return std::string(def);
  return n.HasAttr(xqel::kUnitValue) ? n.Attr(xqel::kUnitValue) : n.Text();
}

double TUnitScope::Number(std::string_view name, double def) const {
  return Has(name) ? xQELStrToExtendedS(Text(name), def) : def;
}

long long TUnitScope::Integer(std::string_view name, long long def) const {
  return Has(name) ? xqel::StrToIntDef(Text(name), def) : def;
}

TSqlIdQuery::TSqlIdQuery(const TxQELApplicationConnection& c) {
  ds_.xQELDBService = "DVDataBaseV2";
  ds_.MasterConnection = &c;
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
