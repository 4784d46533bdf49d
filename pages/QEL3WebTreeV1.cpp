/*
 * Answers the catalogue tree page, either as one node with its surroundings and path or as the
 * whole tree in one flat list; the TreeType setting decides which. Execute sorts the call by the
 * frame protocol, and embedded and standalone rendering both end in Render. Both forms read
 * through the one data set DSTree, whose callback turns RequestKind and RequestParameter into the
 * query, so these two must be set before each Open. Render then adds the page texts and the user,
 * and passes on the current node.
 */
#include "pages/QEL3WebTreeV1.h"

#include "catalog/DBService.h"
#include "framework/Data.h"
#include "framework/Digest.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "pages/FrameProtocol.h"
#include "support/CatalogBxh.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/ProfileAccess.h"

// The literals are joined with nothing between them, so each line but the last has to end in a
// semicolon, or two keys would merge into one.
const char* const kTreePageTextKeys =
    "~SearchResultFor;~SelectedItems;~Produkte;~Selection;~gotoLastPosition;~Katalog;~Uebersicht;~LastSearchItems;"
    "~SearchInCatalogue;~Close;~Ja;~Nein;~CancelConfiguration;"
    "~ReallyCancelConfiguration;~CancelConfView;~ReallyCancelConfView;~CancelProcess;~ReallyCancelProcess";

namespace {

using namespace xqel::pages;

constexpr const char* kNormalTemplate = "QEL3WebTreeV1\\xQELNormal.sxt";
constexpr const char* kScriptTemplate = "QEL3WebTreeV1\\xQELJavaScript.sxt";

class TQEL3WebTreeV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebTreeV1DataModule() : TxQELCustomDataModule("QEL3WebTreeV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = kNormalTemplate;
    DSTree.xQELDBService = "QEL3DBVDMATreeV1";
    DSTree.xQELAdditionalXMLOnGetData = [this](TxQELApplicationConnection& call) {
      DSTreexQELAdditionalXMLOnGetData(call);
    };
  }

  // 0: the whole tree, 1: one node with its children or siblings, 2: a node list.
  int RequestKind = 0;
  // The shown node's id for kind 1, the node list for kind 2, empty for kind 0.
  std::string RequestParameter;
  TxQELDataSet DSTree;

  // Kind 0 adds no units, so the tree service is asked without a SUBTYPE.
  void DSTreexQELAdditionalXMLOnGetData(TxQELApplicationConnection& call) {
    if (RequestKind == 1) {
      call.XML_Write_ApplicationUnitWStr("SUBTYPE", "OneNodeAllChildsOrSiblings;NoDesc;OrderByNodeId");
      call.XML_Write_ApplicationUnitWStr("ADDITIONALINFO", RequestParameter);
    } else if (RequestKind == 2) {
      call.XML_Write_ApplicationUnitWStr("SUBTYPE", "AllNodesInList;NoDesc;OrderByNodeId");
      call.XML_Write_ApplicationUnitWStr("ADDITIONALINFO", RequestParameter);
    }
  }
};

// The configurator data of a node row.
struct TNodeConfig {
  TBxhInfo bxh;
  void Read(const TxQELFile& settings, const xqel::Variant& column) {
    // Start from blank values, so that a null column does not keep the data of an earlier read.
    bxh = TBxhInfo();
    if (!column.IsNull()) readBxh(settings, column.AsString(), bxh);
  }
  void Write(TxQELApplicationConnection& c) const {
    c.XML_Write_ApplicationAttribute("UIStyle", bxh.UIStyle);
    c.XML_Write_ApplicationAttribute("KNB", bxh.KNB);
    c.XML_Write_ApplicationAttribute("SC", bxh.SC);
    c.XML_Write_ApplicationAttribute("BxhPN", bxh.PresetNames);
    c.XML_Write_ApplicationAttribute("BxhPV", bxh.PresetValues);
    c.XML_Write_ApplicationAttribute("BxhPT", bxh.PresetTypes);
    c.XML_Write_ApplicationAttribute("Generic", bxh.UseListView ? "X" : "");
  }
};

class TQEL3WebTreeV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebTreeV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebTreeV1DataModule>();
    // The data set works on the connection of the current call, so this is set anew on every
    // Execute, before anything opens DSTree.
    dm.DSTree.MasterConnection = &c;
    // Read on the first call and kept in the instance, so later calls of an embedded part keep the
    // same form. The transformer is chosen here as well; a setting other than "Normal" gives the
    // script form.
    if (treeType_.empty()) {
      treeType_ = dm.xQELFile.ReadSimple("TreeType");
      c.Set_xQELHTMLTransformer(IsNormal() ? kNormalTemplate : kScriptTemplate);
    }
    switch (PartCallKind(c)) {
      case TPartCall::Opening: ReadPartners(c, partners_); break;
      case TPartCall::Rendering: RenderEmbedded(c, [&] { Render(c); }); break;
      case TPartCall::Closing: break;
      case TPartCall::Standalone: Render(c); break;
    }
  }

 private:
  bool IsNormal() const { return xqel::IEquals(xqel::Trim(treeType_), "Normal"); }

  void Render(TxQELApplicationConnection& c) {
    if (IsNormal()) {
      RenderNormal(c);
    } else {
      RenderScript(c);
      // The script form has no current node, so an empty id is passed on below.
      currentNode_.clear();
    }
    xqel::catalog::WritePageTexts(*this, c, kTreePageTextKeys);
    // Whom the page's header names, with the logout.
    QEL3Utils::WriteActualUser(this, c);
    // Comes after the rendering because RenderNormal is what sets currentNode_.
    QEL3WebPreSelV1_SendNodeId(this, currentNode_);
  }

  // The node the tree stands on, from the request, the session or a part number.
  long long CurrentNodeNumber(TxQELApplicationConnection& c) {
    std::string candidate;
    if (c.XML_Read_ApplicationUnitWStr("gotoLastPosition", "false") != "true")
      candidate = c.XML_Read_ApplicationUnitWStr("CurrentNode");
    else
      candidate = xqel::catalog::SessionVarValues(*this, "CurrentNode", "0", "@!@!");
    std::string partNo = c.XML_Read_ApplicationUnitWStr("CurrentPartNo");
    // A part number overrides the node from the request or session; a part without a node leads to
    // 0.
    if (!partNo.empty()) {
      std::string nodes, bxh;
      QEL3DBPartNoToNodeV1_GetNodeIds(this, &c, partNo, false, false, nodes, bxh);
      candidate = xqel::Trim(JGetNthItemW(nodes, 1, ";"));
      if (candidate.empty()) candidate = "0";
    }
    long long number = 0;
    // A candidate that is a number is taken as the node id; other text is looked up as a Trl, and
    // 0 stands for one that is not found.
    if (auto v = xqel::StrToInt(xqel::Trim(candidate))) {
      number = *v;
    } else {
      number = xqel::StrToIntDef(xqel::Trim(QEL3DatTrlLookupV1_TrlToNodeId(this, candidate)), 0);
    }
    // An id the tree does not hold also falls back to 0, for instance one from an old session.
    if (!QEL3DBVDMATreeV1_NodeExists(this, std::to_string(number))) number = 0;
    return number;
  }

  void RenderNormal(TxQELApplicationConnection& c) {
    auto& dm = DataModuleAs<TQEL3WebTreeV1DataModule>();
    // 1. the last searches of the session
    std::string searches = xqel::catalog::SessionVarValues(*this, "LastSearchStringList", "", "@;@;");
    c.XML_Write_ApplicationTagStart("LastSearchStringList");
    if (!searches.empty())
      for (const auto& item : xqel::Split(searches, ";@;@")) {
        c.XML_Write_ApplicationTagStart("LastSearchString", true);
        c.XML_Write_ApplicationAttribute("Value", item);
        c.XML_Write_ApplicationTagStop();
      }
    c.XML_Write_ApplicationTagStop();

    // 2. the current node; a configurator node is shown through its parent
    long long number = CurrentNodeNumber(c);
    currentNode_ = std::to_string(number);
    // shown is the node displayed, currentNode_ the one asked for. If node 57 has style "c" and
    // parent 12, the page shows 12, while NodeIDToCallCamos and the id passed on at the end stay
    // 57.
    long long shown = number;
    bool callCamos = false;
    std::string uiStyle, hasBxh;
    QEL3DatCamosV1_GetNodeStyle(this, &c, currentNode_, uiStyle, hasBxh);
    if (uiStyle == "c") {
      callCamos = true;
      std::string parent = QEL3DBVDMATreeV1_GetParentNodeId(this, &c, currentNode_);
      auto p = xqel::StrToInt(xqel::Trim(parent));
      if (!p) throw ExQELError(xqel::kErrInternal, "QEL3WebTreeV1: no parent of the configurator node " + currentNode_);
      shown = *p;
    }

    // 3. the shown node's row, then its children (a leaf: its siblings)
    dm.RequestKind = 1;
    dm.RequestParameter = std::to_string(shown);
    dm.DSTree.Open();
    TxQELDataSet& ds = dm.DSTree;
    bool hasChildren = false;
    std::string path;
    long long parent = -1;
    // The rows hold the node together with its children or siblings, so its own row is searched
    // for first: hasChildren and parent decide which rows the second pass takes, and path feeds
    // step 4.
    for (ds.First(); !ds.Eof(); ds.Next()) {
      if (ds.FieldByName("NodeId").AsInteger(-1) != shown) continue;
      hasChildren = xqel::catalog::HasChildFlag(ds.FieldByName("HasChild"));
      path = ds.FieldByName("PathToRoot").AsString();
      const xqel::Variant& p = ds.FieldByName("ParentId");
      // -1 stands for no parent.
      parent = p.IsNull() || xqel::Trim(p.AsString()).empty() ? -1 : p.AsInteger(-1);
      std::string name = ds.FieldByName("Name").AsString();
      TNodeConfig config;
      config.Read(dm.xQELFile, ds.FieldByName("BXH"));
      c.XML_Write_ApplicationTagStart("CurrentNode", true);
      c.XML_Write_ApplicationAttribute("Value", std::to_string(shown));
      c.XML_Write_ApplicationAttribute("EXTID", ds.FieldByName("EXTID").AsString());
      c.XML_Write_ApplicationAttribute("HasChildren", JBoolToString(hasChildren));
      c.XML_Write_ApplicationAttribute("Name", name);
      // The hash is taken over the hex form of the name, not the name itself, and the language
      // goes in front, as in "de_" and the digest.
      c.XML_Write_ApplicationAttribute("MD5NodeName", c.Get_xQELLanguage() + "_" + xQELMD5Hex(JStrToHexStrPure(name)));
      config.Write(c);
      if (callCamos) c.XML_Write_ApplicationAttribute("NodeIDToCallCamos", currentNode_);
      c.XML_Write_ApplicationTagStop();
      break;
    }
    bool started = false;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      const xqel::Variant& p = ds.FieldByName("ParentId");
      bool isNull = p.IsNull() || xqel::Trim(p.AsString()).empty();
      // If node 12 has children, rows with ParentId 12 qualify. If it is a leaf under 5, rows with
      // ParentId 5 do, which includes node 12 itself. Rows with a blank ParentId never qualify.
      bool qualifies = hasChildren ? (!isNull && p.AsInteger(-1) == shown) : (!isNull && p.AsInteger(-1) == parent);
      if (!qualifies) {
        // Only the first unbroken run of qualifying rows is written; this relies on the rows of
        // one parent standing together.
        if (started) break;
        continue;
      }
      if (!started) c.XML_Write_ApplicationTagStart("TreeChildren");
      started = true;
      WriteNode(c, ds, false);
    }
    // TreeChildren was started with the first qualifying row, so without one there is no element
    // to close.
    if (started) c.XML_Write_ApplicationTagStop();
    // Step 4 opens the same data set with another query, so it is closed first.
    ds.Close();

    // 4. the path from the root
    dm.RequestKind = 2;
    // The PathToRoot value of the shown row serves directly as the node list.
    dm.RequestParameter = path;
    WriteNodes(c, "TreePath", false);
  }

  void RenderScript(TxQELApplicationConnection& c) {
    auto& dm = DataModuleAs<TQEL3WebTreeV1DataModule>();
    dm.RequestKind = 0;
    dm.RequestParameter.clear();
    WriteNodes(c, "TreeNodes", true);
  }

  // Opens DSTree for the request kind and writes one Node per row inside the
  // element; the element and the data set are closed also when writing fails.
  void WriteNodes(TxQELApplicationConnection& c, const char* element, bool scriptTree) {
    TxQELDataSet& ds = DataModuleAs<TQEL3WebTreeV1DataModule>().DSTree;
    // Opened before the element starts, so a failing query leaves no open element behind.
    ds.Open();
    c.XML_Write_ApplicationTagStart(element);
    try {
      for (ds.First(); !ds.Eof(); ds.Next()) WriteNode(c, ds, scriptTree);
    } catch (...) {
      c.XML_Write_ApplicationTagStop();
      ds.Close();
      throw;
    }
    c.XML_Write_ApplicationTagStop();
    ds.Close();
  }

  void WriteNode(TxQELApplicationConnection& c, TxQELDataSet& ds, bool scriptTree) {
    auto& dm = DataModuleAs<TQEL3WebTreeV1DataModule>();
    c.XML_Write_ApplicationTagStart("Node", true);
    c.XML_Write_ApplicationAttribute("NodeId", ds.FieldByName("NodeId").AsString());
    c.XML_Write_ApplicationAttribute("EXTID", ds.FieldByName("EXTID").AsString());
    c.XML_Write_ApplicationAttribute("Name", ds.FieldByName("Name").AsString());
    c.XML_Write_ApplicationAttribute("PartCount", ds.FieldByName("PartCount").AsString());
    // The script form gets the depth of each node, since its rows come as a flat list; it leaves
    // out the configurator data, which spares reading BXH for every row of the whole tree.
    if (scriptTree) {
      c.XML_Write_ApplicationAttribute("Level", ds.FieldByName("TreeLevel").AsString());
    } else {
      TNodeConfig config;
      config.Read(dm.xQELFile, ds.FieldByName("BXH"));
      config.Write(c);
    }
    c.XML_Write_ApplicationTagStop();
  }

  std::string treeType_;
  // Kept as text, since it is passed on as such; set by RenderNormal and cleared after the script
  // form.
  std::string currentNode_;
  TPartPartners partners_;
};

}  // namespace

void QEL3WebTreeV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebTreeV1Service>("QEL3WebTreeV1", request, answer);
}
