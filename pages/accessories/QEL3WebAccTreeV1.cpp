/*
 * Answers an accessory-tree request with a single query whose rows are read three times, once each
 * for the path, the siblings and the children. Execute picks the step from the kind of call, and
 * an embedded rendering runs the same Render as a standalone one. Render settles the node and the
 * direction in the data module before it opens DSTree, because the request handler takes both from
 * there.
 */
#include "pages/accessories/QEL3WebAccTreeV1.h"

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "pages/FrameProtocol.h"
#include "support/Translation.h"

const char* const kAccTreePageTextKeys =
    "~SearchResultFor;~LastSearchResultFor;~SelectedItems;~Produkte;~Zubehoer;~ConfIndependentAcc";

namespace {

using namespace xqel::pages;

constexpr const char* kTemplate = "QEL3WebAccTreeV1\\xQELNormal.sxt";

class TQEL3WebAccTreeV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebAccTreeV1DataModule() : TxQELCustomDataModule("QEL3WebAccTreeV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebAccTreeV1\\xQEL.sxt";
    DSTree.xQELDBService = "QEL3DBAccTreeV1";
    // The handler captures this and reads Node and Reverse when it is called, not now. The module
    // must therefore keep its address; CreateDataModule puts it on the heap.
    DSTree.xQELAdditionalXMLOnGetData = [this](TxQELApplicationConnection& call) {
      DSTreexQELAdditionalXMLOnGetData(call);
    };
  }

  // What the next fill of DSTree asks for.
  std::string Node;
  bool Reverse = false;
  TxQELDataSet DSTree;

  void DSTreexQELAdditionalXMLOnGetData(TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("RequestedData", "TreeParentsSiblingsChildren");
    call.XML_Write_ApplicationUnitWStr("NodeId", Node);
    call.XML_Write_ApplicationUnitBoolean("Reverse", Reverse);
  }
};

class TQEL3WebAccTreeV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebAccTreeV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    switch (PartCallKind(c)) {
      case TPartCall::Opening: ReadPartners(c, partners_); break;
      case TPartCall::Rendering: RenderEmbedded(c, [&] { Render(c); }); break;
      case TPartCall::Closing: break;
      case TPartCall::Standalone: Render(c); break;
    }
  }

 private:
  void Render(TxQELApplicationConnection& c) {
    auto& dm = DataModuleAs<TQEL3WebAccTreeV1DataModule>();
    // The texts are written up to the first empty key.
    std::string keys;
    for (const auto& key : xqel::Split(kAccTreePageTextKeys, ";")) {
      if (key.empty()) break;
      keys += key + ";";
    }
    QEL3Utils::WriteTranslations(this, c, keys, ';', "PROGRAM", "");
    c.Set_xQELHTMLTransformer(kTemplate);

    dm.Node = c.XML_Read_ApplicationUnitWStr("PartNo");
    // PartNo wins over CurrentNode. With both empty the query still runs, with an empty node id.
    if (dm.Node.empty()) dm.Node = c.XML_Read_ApplicationUnitWStr("CurrentNode");
    dm.Reverse = c.XML_Read_ApplicationUnitBoolean("Reverse", false);
    // The node in force goes back as CurrentNode, also when it came in as PartNo.
    c.XML_Write_ApplicationUnitWStr("CurrentNode", dm.Node);
    c.XML_Write_ApplicationUnitBoolean("Reverse", dm.Reverse);

    dm.DSTree.MasterConnection = &c;
    dm.DSTree.Open();
    WriteGroup(c, "TreePath", "P", false);
    WriteGroup(c, "TreeSiblings", "S", true);
    WriteGroup(c, "TreeChildren", "C", false);
    dm.DSTree.Close();
  }

  // One pass over the rows from the first: the rows of one node type. The
  // elements are closed also when writing fails, so the answer stays whole.
  void WriteGroup(TxQELApplicationConnection& c, const char* element, const char* nodeType, bool withDesignation) {
    TxQELDataSet& ds = DataModuleAs<TQEL3WebAccTreeV1DataModule>().DSTree;
    c.XML_Write_ApplicationTagStart(element);
    try {
      for (ds.First(); !ds.Eof(); ds.Next()) {
        if (ds.FieldByName("NodeType").AsString() != nodeType) continue;
        std::string nodeId = ds.FieldByName("NodeId").AsString();
        c.XML_Write_ApplicationTagStart("Node", true);
        // Elements close from the inside out: a failure here closes Node, and the rethrow lets the
        // outer handler close the group element.
        try {
          c.XML_Write_ApplicationAttribute("NodeId", nodeId);
          c.XML_Write_ApplicationAttribute("Name", ds.FieldByName("Txt").AsString());
          if (withDesignation) c.XML_Write_ApplicationAttribute("Designation", "");
          // The mark rests on the id alone: a hyphen at any place gives true, so "I-4711" is
          // marked and "4711" is not.
          c.XML_Write_ApplicationAttribute("RecAcc", nodeId.find('-') != std::string::npos ? "true" : "false");
        } catch (...) {
          c.XML_Write_ApplicationTagStop();
          throw;
        }
        c.XML_Write_ApplicationTagStop();
      }
    } catch (...) {
      c.XML_Write_ApplicationTagStop();
      throw;
    }
    c.XML_Write_ApplicationTagStop();
  }

  TPartPartners partners_;
};

}  // namespace

void QEL3WebAccTreeV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebAccTreeV1Service>("QEL3WebAccTreeV1", request, answer);
}
