/*
 * Answers what the catalog knows about configuring a tree node or part. Execute reads the request
 * into members, Lookup replaces them with what the database row and its BXH text yield, and
 * WriteInformation puts them out, so the three must run in that order. Translated texts for the
 * configurator's dialogs end the normal answer. A request that names nothing usable gets a usage
 * text instead.
 */
#include "engineering/configurator/QEL3DatCAMOSV1.h"

#include "catalog/DBService.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogBxh.h"
#include "support/Translation.h"

namespace {

using xqel::Trim;

class TQEL3DatCAMOSV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatCAMOSV1DataModule() : TxQELCustomDataModule("QEL3DatCAMOSV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stService;
  }
  TxQELDataConnection xQELDataConnection1{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDataConnection1, "X_TREENODES"};
};

void TextElement(TxQELApplicationConnection& c, std::string_view name, const std::string& text) {
  c.XML_Write_ApplicationTagStart(name);
  c.XML_Write_Data(text);
  c.XML_Write_ApplicationTagStop();
}

class TQEL3DatCAMOSV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatCAMOSV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatCAMOSV1DataModule>();
    nodeId_ = c.XML_Read_ApplicationUnitWStr("NodeId");
    std::string name = c.XML_Read_ApplicationUnitWStr("name");
    partNo_ = c.XML_Read_ApplicationUnitWStr("PartNo");
    // The usage text appears only when name and part number are both empty and the node id is
    // neither "-" nor accepted as an integer. A name alone passes this test but starts no query.
    if (name.empty() && partNo_.empty() && nodeId_ != "-" && !xqel::StrToInt(nodeId_)) {
      c.XML_Write_ApplicationTagStart("Usage");
      for (const char* line : {"Input: NodeId int // Tree node id to get camos info",
                               "Input: PartNo int // PartNo to get camos info",
                               "Input: name string // Tree node name to get camos info (NYI)",
                               "Input: NodeId string = '-' // Just get translations, no nodeId values"})
        TextElement(c, "p", line);
      c.XML_Write_ApplicationTagStop();
      return;
    }
    // Node id "-" without a part number skips the database, so the information block goes out with
    // its initial values, followed by the translations.
    if (nodeId_ != "-" || !partNo_.empty()) Lookup(dm);
    WriteInformation(c);
    QEL3Utils::WriteTranslations(this, c,
                                 "~Close;~CancelConfiguration;~ReallyCancelConfiguration;~CancelConfView;"
                                 "~ReallyCancelConfView;~Ja;~Nein",
                                 ';', "PROGRAM", c.Get_xQELLanguage());
  }

 private:
  // Finds the node's row by node id, or through the part-to-node table when the node id is empty,
  // and lets readBxh turn its text into info_.
  void Lookup(TQEL3DatCAMOSV1DataModule& dm) {
    std::string xml, hasChild;
    if (!Trim(nodeId_).empty() || !Trim(partNo_).empty()) {
      // Node id and part number are bound values: an odd one simply finds no row.
      TxQELCustomDataSet& rows =
          nodeId_.empty()
              ? dm.xQELDataSetDirect.Open(
                    "SELECT X_TREENODES.NODEID_, X_TREENODES.BXH_, X_TREENODES.HASCHILD_ FROM X_TREENODES INNER JOIN "
                    "X_PARTNOTREENODE ON X_TREENODES.NODEID_ = X_PARTNOTREENODE.NODEID_ WHERE "
                    "(((X_PARTNOTREENODE.PARTNO_)=?))",
                    {partNo_})
              : dm.xQELDataSetDirect.Open(
                    "SELECT X_TREENODES.NODEID_, X_TREENODES.BXH_, X_TREENODES.HASCHILD_ FROM X_TREENODES WHERE "
                    "((X_TREENODES.NODEID_) = ?)",
                    {xqel::catalog::NodeIdValue(nodeId_)});
      // Only the first row counts, even when a part hangs on several tree nodes.
      rows.First();
      if (!rows.Eof()) {
        std::string bxh = rows.FieldByName("BXH_").AsString();
        hasChild = rows.FieldByName("HASCHILD_").AsString();
        // A BXH_ of "X" is not handed on as description text, so xml stays empty. For a lookup by
        // part number the node id then stays empty too, whereas any other value, even an empty
        // one, lets the row supply it.
        if (bxh != "X") {
          if (!bxh.empty()) xml = bxh;
          if (nodeId_.empty()) nodeId_ = rows.FieldByName("NODEID_").AsString();
        }
      }
    }
    // This also runs without a row, then with empty text.
    hasBxh_ = readBxh(dm.xQELFile, xml, info_);
    // A knowledge base counts as a configurator description even if readBxh said no, provided
    // HASCHILD_ is blank.
    if (Trim(hasChild).empty() && !info_.KNB.empty()) hasBxh_ = true;
  }

  void WriteInformation(TxQELApplicationConnection& c) {
    c.XML_Write_ApplicationTagStart("p");
    TextElement(c, "NodeId", nodeId_);
    TextElement(c, "KNB", info_.KNB);
    TextElement(c, "SC", info_.SC);
    TextElement(c, "configuratorType", info_.RootName);
    // Flags travel as "X" for yes and empty text for no.
    TextElement(c, "HasBxh", hasBxh_ ? "X" : "");
    TextElement(c, "Generic", info_.UseListView ? "X" : "");
    TextElement(c, "UIStyle", info_.UIStyle);
    c.XML_Write_ApplicationTagStart("BxhPN");
    if (!info_.PresetNames.empty()) {
      // Three lists matched by position, with the names setting the count. Names "A;B;C" with
      // values "1;2" give C an empty value; surplus values or types are dropped.
      auto names = xqel::Split(info_.PresetNames, ";"), values = xqel::Split(info_.PresetValues, ";"),
           types = xqel::Split(info_.PresetTypes, ";");
      for (std::size_t i = 0; i < names.size(); ++i) {
        c.XML_Write_ApplicationTagStart("p");
        TextElement(c, "n", names[i]);
        TextElement(c, "v", i < values.size() ? values[i] : std::string());
        TextElement(c, "t", i < types.size() ? types[i] : std::string());
        c.XML_Write_ApplicationTagStop();
      }
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }

  // Starts as the request's node id; Lookup may fill it from the row, and the answer returns the
  // result.
  std::string nodeId_, partNo_;
  TBxhInfo info_;
  bool hasBxh_ = false;
};

}  // namespace

void QEL3DatCAMOSV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatCAMOSV1Service>("QEL3DatCAMOSV1", request, answer);
}
