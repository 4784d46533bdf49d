/*
 * Builds the answer of the catalogue's list view: tiles for the child groups of a tree node, rows
 * for the products of a leaf or of a given part list, or a hand-over to the search services.
 * Compute first reads the parameters, from the request or from the session values of an earlier
 * run, and then branches on the view kind and on whether the node has children. Most results
 * travel through members: the row and tile writers fill in page counts, node lists and text keys
 * that later writers put out, so the order of the calls matters. A print document is added from
 * the same data sets when asked for.
 */
#include "pages/browse/QEL3WebListViewV1.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "catalog/DBService.h"
#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "pages/FrameProtocol.h"
#include "pages/ListSort.h"
#include "pages/PrintDocument.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/FormPosts.h"
#include "support/HtmlText.h"
#include "support/PortalInfo.h"
#include "support/ProfileAccess.h"
#include "support/ShopClients.h"
#include "support/TextHelpers.h"

namespace xqel::pages {

// Text that is no number, or a size of 0 or less, gives 20; a positive maxParts then caps it. "50"
// with maxParts 30 gives 30, "abc" with maxParts 0 gives 20. The result is at least 1, which the
// page arithmetic relies on when dividing by it.
long long ListPageSize(const std::string& maxView, long long maxParts) {
  long long size = xqel::StrToIntDef(xqel::Trim(maxView), 0);
  if (size <= 0) size = 20;
  if (maxParts > 0 && maxParts < size) size = maxParts;
  return size;
}

long long ListPage(const std::string& viewPart, long long pageSize) {
  // The highest page whose product with the page size still fits into long long, so that (page -
  // 1) * pageSize cannot overflow later. The max with 1 avoids a division by zero.
  const long long last = std::numeric_limits<long long>::max() / std::max(1LL, pageSize);
  const std::string t = xqel::Trim(viewPart);
  auto v = xqel::StrToInt(t);
  if (!v) {
    // Digits that do not convert are a number too large, taken as the highest page, which
    // WriteProductRows brings back to the real last page. Other text and an empty value mean page
    // 1.
    bool digits = !t.empty() && std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    return digits ? last : 1;
  }
  return std::clamp(*v, 1LL, last);
}

// The default sort has two fields, so its direction has two parts as well, the first left empty,
// and the requested direction is ignored. For other fields only the exact word "up" sorts
// ascending.
std::string ListSortDirection(const std::string& sortBy, const std::string& sortDirection) {
  if (xqel::IEquals(sortBy, "Priority;SortType")) return ";ASC";
  return sortDirection == "up" ? "ASC" : "DESC";
}

}  // namespace xqel::pages

namespace {

using namespace xqel::pages;

constexpr const char* kTemplate = "QEL3WebListViewV1\\xQEL.sxt";

// Keys separated by semicolons, with one at the very end: WritePageTexts appends further keys
// directly behind it, so the last semicolon has to stay.
const char* const kPageTextKeys =
    "~SearchResultFor;~SearchNoResult;~SearchDifferentKeywords;~SearchSureWordsCorrect;~Suggestions_;"
    "~SearchMoreGeneralKeywords;~Picture;~GridVertriebsNam;~ProduktVergleich;~Engineering;~SelectProduct;~LPR_P;"
    "~DieseSeiteDrucken;~GefundeneEintraege;~ZuErsterSeiteWechseln;~ZuLetzterSeiteWechseln;~WechselnZuSeite;"
    "~ZuVorigerSeiteWechseln;~ZuNaechsterSeiteWechseln;~H_ZubUeberSicht;~ClickToEnlarge;~more;~OverallHits;"
    "~Engineering;~Documentation;~AddOn0Name2;~Manual;~View1;~View2;~hide;~Funktionsauswahl;~Details;~GotoNode;"
    "~ShowProducts;~ItemsInThisNode;~addVarLenToBasket;~addConfToBasket;~choosenFeatures;~NoSelectedItemsMessage;"
    "~ClickToClose;~Close;~ConfirmAddToBasket;~JK_FKCaption;~Drucken;~MyIdentifier;~PriceNotExist;~AufAnfrage;"
    "~ChooseProducts;~PropSearch_YouHaveChoosen;~Results;~ReallyCancelConfiguration;~QEL_News;~SpecialFeatures;"
    "~GridTeileNr;~GridTyp;~GridBenennung;~ClickFuerIndex;~AktionBeiKlick;~InDenWarenkorb;~NichtsAuswaehlenSeite;"
    "~Engineering;~NichtsAuswaehlen;~G3;~Zeige;~YourPrice;~Examples;~Valveterminals;~Sources;~PartNoAndType;"
    "~AdditionalProductInformation;~ProductCategories;~SearchTheEntireCatalog;~OnlyIn;~FeatureSearchFor;~Filter;"
    "~FeatureSearch;~AllOfTheseWords;~AnyOfTheseWords;~EnterSearchString;~ResultsPerPage;~delClassAdvice;"
    "~SearchExactMatch;~SearchWithWildcard;~SearchWithWildcardWarrning;~SearchWordParts;~SearchExampleValv;"
    "~SearchExampleKonfi;~SearchRootTerm;~SearchBailValve;~SearchBailValves;~QEL_WVL;~Valve;~Configuration;"
    "~CADVariableStroke;~gripping;~OK;~Ja;~Nein;~Animation;~Video;~PleaseWait;~faxRequest;~ContactHandling;"
    "~StandardProgram;~SegTxt1;~SegTxt3;~SegTxt4;~SegTxt5;~SegTxt6;";

class TQEL3WebListViewV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebListViewV1DataModule() : TxQELCustomDataModule("QEL3WebListViewV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = kTemplate;
  }
};

// The request's parameters, read once per computation.
struct ListViewInputParams {
  std::string ViewPart, MaxView, SortBy, SortDirection, ViewKind, selected_items1, selected_items2;
  std::string FeatureNameList, SubType, SubSubType, FeatureValueList, FeaturePropertiesList, LongFormat;
  std::string AdditionalTxt, LastPropertySearch, LastPropertySearchProductCounter, ViewSelection;
  long long MaxPartNos = 50, PropertySearchNodeId = 0, PartCounter = 0;
  std::string QueryStringInside, CurrentPartNo, CurrentIDCode1, CurrentIDCode2, FaceStartUpTab, callCamos;
  std::string ListOfNodes;
};

// The part numbers of a page with their customer numbers (one index per page).
class TCustNo {
 public:
  void Clear() {
    entries_.clear();
    keys_.clear();
    related_.clear();
  }
  // Each row goes into keys_, where a later row with the same part number and codes replaces the
  // earlier one, but into related_ only if it has an id code. Rows P/c1 without codes, P/c2 with
  // code A and P/c3 with code B make CustNoOf(P, "", "") answer c1 and RelatedCustNos(P) answer c2
  // and c3.
  void Add(const std::string& partNo, const std::string& custNo, const std::string& id1, const std::string& id2) {
    std::size_t n = entries_.size();
    entries_.push_back({partNo, custNo, id1, id2});
    if (!xqel::Trim(id1).empty() || !xqel::Trim(id2).empty()) related_[partNo].push_back(n);
    keys_[Key(partNo, id1, id2)] = n;
  }
  // Empty codes ask for the number of the plain part; an unknown combination gives an empty
  // string.
  std::string CustNoOf(const std::string& partNo, const std::string& id1, const std::string& id2) const {
    auto it = keys_.find(Key(partNo, id1, id2));
    return it == keys_.end() ? std::string() : entries_[it->second][1];
  }
  // Joins the numbers in the order they were added; a part without coded rows gives an empty
  // string.
  std::string RelatedCustNos(const std::string& partNo) const {
    auto it = related_.find(partNo);
    if (it == related_.end()) return {};
    std::vector<std::string> out;
    for (std::size_t n : it->second) out.push_back(entries_[n][1]);
    return xqel::Join(out, "~~**~~");
  }

 private:
  // The separator keeps neighbouring fields apart: without it "ab" with "c" and "a" with "bc"
  // would give the same key.
  static std::string Key(const std::string& p, const std::string& a, const std::string& b) {
    return p + "~~**~~" + a + "~~**~~" + b;
  }
  std::vector<std::array<std::string, 4>> entries_;
  std::map<std::string, std::size_t> keys_;
  // Holds positions in entries_, so the two have to be cleared together.
  std::map<std::string, std::vector<std::size_t>> related_;
};

// These kinds list given part numbers instead of a node's products. Compute opens no tree for
// them, so the node's name and segmentation stay blank and no tiles are written.
bool IsProductListKind(const std::string& kind) {
  return kind == "QEL3WebPropertySearchV1" || kind == "ShowListOfSelectedItems" || kind == "ShowListOfItems";
}

class TQEL3WebListViewV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebListViewV1DataModule>();
  }

  // Only Rendering and Standalone compute the list. The opening call just notes the partners, and
  // the template is set here only for a page that stands alone.
  void Execute(TxQELApplicationConnection& c) override {
    switch (PartCallKind(c)) {
      case TPartCall::Opening: ReadPartners(c, partners_); break;
      case TPartCall::Rendering: RenderEmbedded(c, [&] { Compute(c); }); break;
      case TPartCall::Closing: break;
      case TPartCall::Standalone:
        Compute(c);
        c.Set_xQELHTMLTransformer(kTemplate);
        break;
    }
  }

 private:
  // ---- parameters ---------------------------------------------------------

  std::string Session(const std::string& name, const std::string& def) {
    return xqel::catalog::SessionVarValues(*this, name, def, "@!@!");
  }

  // Fills the members from the request or, with gotoLastPosition "true", from the session, and
  // then completes them from the current node's configurator info. A run from the request also
  // stores its values, which is what a later return to the last position reads.
  void ReadParameters(TxQELApplicationConnection& c) {
    auto& dm = DataModuleAs<TQEL3WebListViewV1DataModule>();
    // A fresh object, so that no value of an earlier computation survives in a field that the
    // chosen branch does not set.
    p_ = ListViewInputParams();
    currentNode_.clear();
    // The configured default is raised to upper case because WriteProductRows compares with "TRUE"
    // exactly.
    showCustPartNo_ = c.XML_Read_ApplicationUnitWStr("ShowCustPartNo",
                                                     xqel::AsciiUpper(dm.xQELFile.ReadSimple("ShowCustPartNo", "TRUE")));
    std::string gotoLast = c.XML_Read_ApplicationUnitWStr("gotoLastPosition", "false");
    p_.callCamos = c.XML_Read_ApplicationUnitWStr("callCamos", "true");
    p_.QueryStringInside = c.XML_Read_ApplicationUnitWStr("QueryStringInside");
    bxhUsePresel_.clear();
    redirect_ = false;
    // The unit pf switches on two things at once: the preselection mark put out by WriteCommonTail
    // and the redirect attribute of an external link.
    if (c.XML_Read_ApplicationUnitWStr("pf", "0") == "1") {
      bxhUsePresel_ = "X";
      redirect_ = true;
    }
    uiStyle_ = c.XML_Read_ApplicationUnitWStr("UIStyle");
    generic_ = c.XML_Read_ApplicationUnitWStr("Generic");
    sc_ = c.XML_Read_ApplicationUnitWStr("SC");
    knb_ = c.XML_Read_ApplicationUnitWStr("KNB");
    bxhPN_ = c.XML_Read_ApplicationUnitWStr("BxhPN");
    bxhPV_ = c.XML_Read_ApplicationUnitWStr("BxhPV");
    bxhPT_ = c.XML_Read_ApplicationUnitWStr("BxhPT");
    configuratorType_ = c.XML_Read_ApplicationUnitWStr("ConfiguratorType");
    // Both are emptied so that this computation asks for the style of its own node again.
    hasBxh_.clear();
    styleAskedFor_.reset();

    // The position in this list is what counts: the array positions, the vector defaults and the
    // indices v[0] to v[14] follow the same order. A new name must be added at the same place in
    // all of them.
    static const char* kPositionNames[] = {"ListViewService", "LastPropertySearch", "ViewSelection", "CurrentNode",
                                           "SelectedPartNo",  "MaxView",            "ListOfProducts", "selected_items1",
                                           "selected_items2", "SortBy",             "ViewPart",       "SortDirection",
                                           "Headline",        "HeadlineTrans",      "ListOfNodes"};
    if (gotoLast != "true") {
      p_.ViewKind = c.XML_Read_ApplicationUnitWStr("ListViewService", "ListView");
      p_.LastPropertySearch = c.XML_Read_ApplicationUnitWStr("LastPropertySearch");
      p_.ViewSelection = KeepIfDigits(c.XML_Read_ApplicationUnitWStr("ViewSelection"));
      currentNode_ = c.XML_Read_ApplicationUnitWStr("CurrentNode", "0");
      selectedPartNo_ = KeepIfDigitsOrChar(c.XML_Read_ApplicationUnitWStr("SelectedPartNo"), ';');
      p_.MaxView = KeepIfDigits(c.XML_Read_ApplicationUnitWStr("MaxView"));
      // Without a usable size in the request the one last kept in the session applies, and after
      // that 20.
      if (p_.MaxView.empty()) p_.MaxView = Session("MaxView", "20");
      listOfProducts_ = c.XML_Read_ApplicationUnitWStr("ListOfProducts");
      p_.selected_items1 = c.XML_Read_ApplicationUnitWStr("selected_items1", "0");
      p_.selected_items2 = c.XML_Read_ApplicationUnitWStr("selected_items2", "0");
      p_.SortBy = ListSortFields(c.XML_Read_ApplicationUnitWStr("SortBy", "Priority;SortType"));
      p_.ViewPart = KeepIfDigits(c.XML_Read_ApplicationUnitWStr("ViewPart", "1"));
      p_.SortDirection = ListSortWay(c.XML_Read_ApplicationUnitWStr("SortDirection", "up"));
      headline_ = c.XML_Read_ApplicationUnitWStr("Headline");
      p_.ListOfNodes = c.XML_Read_ApplicationUnitWStr("ListOfNodes");
      writePDF_ = c.XML_Read_ApplicationUnitWStr("writePDF", "false");
      p_.CurrentPartNo = KeepIfDigits(c.XML_Read_ApplicationUnitWStr("CurrentPartNo"));
      p_.CurrentIDCode1 = c.XML_Read_ApplicationUnitWStr("CurrentIDCode1");
      p_.CurrentIDCode2 = c.XML_Read_ApplicationUnitWStr("CurrentIDCode2");
      p_.FaceStartUpTab = c.XML_Read_ApplicationUnitWStr("FaceStartUpTab", "CONF");
      // Compute branches on the kind, so an empty one is replaced here however it came about.
      if (p_.ViewKind.empty()) p_.ViewKind = "ListView";

      // A node that is no number is taken as a TRL code and looked up. A code without a node
      // becomes "-1", which then goes through the same existence test as any other node.
      if (!xqel::StrToInt(xqel::Trim(currentNode_))) {
        std::string node = xqel::Trim(QEL3DatTrlLookupV1_TrlToNodeId(this, currentNode_));
        currentNode_ = node.empty() ? "-1" : node;
      }
      if (!QEL3DBVDMATreeV1_NodeExists(this, currentNode_)) currentNode_ = "0";
      // A part number in the request outranks the requested node: the view moves to a node taken
      // from the part's own node list, or to "0" if it has none.
      if (!p_.CurrentPartNo.empty()) {
        std::string nodes, bxh;
        QEL3DBPartNoToNodeV1_GetNodeIds(this, &c, p_.CurrentPartNo, false, false, nodes, bxh);
        currentNode_ = xqel::Trim(JGetNthItemW(nodes, 1, ";"));
        if (currentNode_.empty()) currentNode_ = "0";
      }
      // The flag LastPropertySearch keeps a search's conditions alive while other view kinds are
      // shown, so they are read for those kinds too.
      bool propertySearch = p_.ViewKind == "QEL3WebPropertySearchV1" || p_.LastPropertySearch == "true";
      // The reader is passed in so that one list of fields serves both the request here and the
      // session in the other branch.
      if (propertySearch) ReadPropertySearch([&c](const char* n, const char* d) {
          return c.XML_Read_ApplicationUnitWStr(n, d);
        });
      headlineTrans_ = TranslateHeadline(headline_);

      std::vector<std::string> names, values;
      // Conditions are stored only while a search is active; otherwise the ones kept earlier stay
      // in the session as they are.
      if (propertySearch) {
        for (const auto& [n, v] : PropertySearchValues()) {
          names.push_back(n);
          values.push_back(v);
        }
      }
      const std::string positions[] = {p_.ViewKind,        p_.LastPropertySearch, p_.ViewSelection, currentNode_,
                                       selectedPartNo_,    p_.MaxView,            listOfProducts_,  p_.selected_items1,
                                       p_.selected_items2, p_.SortBy,             p_.ViewPart,      p_.SortDirection,
                                       headline_,          headlineTrans_,        p_.ListOfNodes};
      for (std::size_t i = 0; i < std::size(kPositionNames); ++i) {
        names.push_back(kPositionNames[i]);
        values.push_back(positions[i]);
      }
      // Positions and search conditions are stored together in one call, names and values matched
      // by index.
      QEL3ProfileUtils::SetSessionVarValuesList(this, names, values);
    } else {
      std::vector<std::string> names(std::begin(kPositionNames), std::end(kPositionNames));
      // Used by position for names the session does not hold; they match the request defaults of
      // the other branch for kind, node, size, sorting and page.
      std::vector<std::string> defaults = {"ListView", "", "", "0", "", "20", "", "0", "0", "Priority;SortType",
                                           "1",        "up", "", "", ""};
      std::vector<std::string> v;
      QEL3ProfileUtils::GetSessionVarValuesList(this, names, defaults, v);
      // Makes the indices up to v[14] valid even if fewer values came back.
      v.resize(names.size());
      p_.ViewKind = v[0].empty() ? "ListView" : v[0];
      p_.LastPropertySearch = v[1];
      // Kept by an earlier run, perhaps before its values were read in
      // their domains: read again as a request's.
      p_.ViewSelection = KeepIfDigits(v[2]);
      currentNode_ = v[3];
      selectedPartNo_ = v[4];
      p_.MaxView = v[5];
      listOfProducts_ = v[6];
      p_.selected_items1 = v[7];
      p_.selected_items2 = v[8];
      p_.SortBy = ListSortFields(v[9]);
      p_.ViewPart = v[10];
      p_.SortDirection = ListSortWay(v[11]);
      headline_ = v[12];
      headlineTrans_ = v[13];
      p_.ListOfNodes = v[14];
      // Printing is not among the stored values, so a return to the last position does not produce
      // the document again.
      writePDF_.clear();
      if (!QEL3DBVDMATreeV1_NodeExists(this, currentNode_)) currentNode_ = "0";
      if (p_.ViewKind == "QEL3WebPropertySearchV1" || p_.LastPropertySearch == "true")
        ReadPropertySearch([this](const char* n, const char* d) { return Session(n, d); });
    }

    TCamosNodeInfo info;
    QEL3DatCamosV1_GetNodeInfoEx(this, &c, currentNode_, info);
    // The node's own info replaces the type given by the request, and the decisions below go by
    // it.
    configuratorType_ = info.ConfiguratorType;
    // Such a node is shown by way of its parent. Only currentNode_ moves; info still describes the
    // original node and supplies the presets below. Without a parent the node stays.
    if (info.UIStyle == "c" || configuratorType_ == "tqa") {
      std::string parent = xqel::Trim(QEL3DBVDMATreeV1_GetParentNodeId(this, &c, currentNode_));
      if (!parent.empty()) currentNode_ = parent;
    }
    // Names, values and types belong together by position, so the node's presets replace the
    // request's only as a whole, and only when the request named none.
    if (bxhPN_.empty()) {
      bxhPN_ = info.PresetNames;
      bxhPV_ = info.PresetValues;
      bxhPT_ = info.PresetTypes;
      knb_ = info.KNB;
      sc_ = info.SC;
    }
    // Covers a request that brought its own presets but no KNB.
    if (knb_.empty()) {
      knb_ = info.KNB;
      sc_ = info.SC;
    }
    // A concrete part or id code sets redirect_, which WriteTiles puts on the tile of an external
    // link.
    if (!p_.CurrentPartNo.empty() || !p_.CurrentIDCode1.empty()) redirect_ = true;
    // Nodes of these types lead to an outside tool, so the requested view kind is overruled and
    // Compute writes a link tile instead of a product list.
    if (configuratorType_ == "link" || configuratorType_ == "jmw" || configuratorType_ == "wyv")
      p_.ViewKind = "ShowNodeWithExternalLink";
  }

  // read takes a name and a default and returns the text, so the caller decides where the values
  // come from. Calling this also marks the property search as active, whatever the flag said
  // before.
  template <class Read>
  void ReadPropertySearch(const Read& read) {
    p_.LastPropertySearchProductCounter = read("LastPropertySearchProductCounter", "");
    p_.PropertySearchNodeId = xqel::StrToIntDef(read("PropertySearchNodeId", "0"), 0);
    p_.SubType = read("SubType", "GetProps");
    p_.SubSubType = read("SubSubType", "Restricted");
    // The default covers an absent value, this line one that came back empty.
    if (p_.SubSubType.empty()) p_.SubSubType = "Restricted";
    p_.FeatureNameList = read("FeatureNameList", "");
    p_.FeatureValueList = read("FeatureValueList", "");
    p_.AdditionalTxt = read("AdditionalTxt", "");
    p_.FeaturePropertiesList = read("FeaturePropertiesList", "");
    p_.MaxPartNos = xqel::StrToIntDef(read("MaxPartNos", "50"), 50);
    p_.LongFormat = read("LongFormat", "true");
    p_.LastPropertySearch = "true";
  }

  // These names have to stay the same as those in ReadPropertySearch, because the pairs are stored
  // in the session and read back from there by name.
  std::vector<std::pair<std::string, std::string>> PropertySearchValues() const {
    return {{"LastPropertySearchProductCounter", p_.LastPropertySearchProductCounter},
            {"PropertySearchNodeId", std::to_string(p_.PropertySearchNodeId)},
            {"SubType", p_.SubType},
            {"SubSubType", p_.SubSubType},
            {"FeatureNameList", p_.FeatureNameList},
            {"FeatureValueList", p_.FeatureValueList},
            {"AdditionalTxt", p_.AdditionalTxt},
            {"FeaturePropertiesList", p_.FeaturePropertiesList},
            {"MaxPartNos", std::to_string(p_.MaxPartNos)},
            {"LongFormat", p_.LongFormat}};
  }

  // Words of the headline that are text keys become their translations.
  std::string TranslateHeadline(const std::string& headline) {
    // All keys are translated in a single call and put back in order: in "~Valve 12" only the
    // first word is replaced, and "12" stays.
    std::vector<std::string> words = xqel::Split(headline, " ");
    std::vector<std::string> keys;
    for (const auto& w : words)
      if (!w.empty() && w[0] == '~') keys.push_back(w);
    if (keys.empty()) return headline;
    std::vector<std::string> texts = xqel::catalog::TranslateKeys(*this, xqel::Join(keys, ";"), "PROGRAM");
    std::size_t k = 0;
    // k moves on only at a key word, which keeps texts and words aligned. If fewer texts come
    // back, the remaining keys stay as they are.
    for (auto& w : words)
      if (!w.empty() && w[0] == '~' && k < texts.size()) w = texts[k++];
    return xqel::Join(words, " ");
  }

  // ---- the list view ------------------------------------------------------

  void Compute(TxQELApplicationConnection& c) {
    // Everything below works on the members filled here, so this has to come first.
    ReadParameters(c);
    // Prices need both the offline mode and the profile's permission; the flag also decides
    // whether the tail announces them.
    withPrice_ = xQELRuntimeModus_Offline() && xqel::catalog::ProfileValue(*this, "shpAllowPriceRequest") == "1";
    c.XML_Write_ApplicationTagStart("ViewSelection", true);
    c.XML_Write_ApplicationAttribute("Value", p_.ViewSelection);
    c.XML_Write_ApplicationTagStop();
    const std::string& kind = p_.ViewKind;
    if (kind == "ChangeToPropertySearch")
      p_.PropertySearchNodeId = c.XML_Read_ApplicationUnitInt("PropertySearchNodeId", 0);
    if (kind == "QEL3WebPropertySearchV1") {
      // The search service delivers the part list into listOfProducts_, from which
      // WriteProductRows then makes ordinary rows. The configured limit, 500 by default, replaces
      // the limit sent with the request.
      auto& dm = DataModuleAs<TQEL3WebListViewV1DataModule>();
      p_.MaxPartNos = dm.xQELFile.ReadSimpleInteger("MaxPropertySearchPartNos", 500);
      SendXMLTo_Result("QEL3WebPropertySearchV1", nullptr, "ListOfProducts", listOfProducts_,
                       {{"SubType", "GetPartNos"},
                        {"MaxPartNos", std::to_string(p_.MaxPartNos)},
                        {"SubSubType", p_.SubSubType},
                        {"FeatureNameList", p_.FeatureNameList},
                        {"FeatureValueList", p_.FeatureValueList},
                        {"FeaturePropertiesList", p_.FeaturePropertiesList},
                        {"PropertySearchNodeId", std::to_string(p_.PropertySearchNodeId)}});
    }
    // The advanced search form needs no node and no rows: it gets the last search, its own fields
    // from the session or with these defaults, and the texts. It returns before the common tail.
    if (kind == "ChangeToQEL3WebSearchAdvanced") {
      c.XML_Write_ApplicationUnitWStr("ListViewService", kind);
      WriteLastSearch(c);
      static const std::pair<const char*, const char*> kAdvanced[] = {
          {"ASAllWords", "on"}, {"ASQueryString", ""}, {"ASFilter", "off"}, {"ASPartNoTypeIndex", "on"},
          {"ASAddProdInfoIndex", "on"}, {"ASCategoryIndex", "on"}, {"MaxView", "10"}};
      for (const auto& [n, d] : kAdvanced) c.XML_Write_ApplicationUnitWStr(n, Session(n, d));
      WritePageTexts(c);
      return;
    }
    if (kind == "QEL3WebSearchV1" || kind == "QEL3WebSearchAdvanced") {
      Element(c, "ListViewService", kind);
      if (kind == "QEL3WebSearchV1" && !p_.ListOfNodes.empty() && !headlineTrans_.empty())
        Element(c, "Headline", headlineTrans_);
      WriteLastSearch(c);
      // A node list from the request makes the search service show those nodes instead of running
      // a text search.
      TxQELNameValues extra;
      if (kind == "QEL3WebSearchV1" && !p_.ListOfNodes.empty())
        extra = {{"QEL3SearchOption", "showNodes"}, {"NodeList", p_.ListOfNodes}};
      // Both search kinds go to the same service and end here, without tree, rows or common tail.
      SendXMLTo("QEL3WebSearchV1", nullptr, extra, &c);
      return;
    }

    // The node and its children; the first row is the node itself.
    TxQELDataSet tree;
    bool hasChildren = false;
    nodeName_.clear();
    nodeSeg_.clear();
    nodeExtId_.clear();
    if (!IsProductListKind(kind)) {
      // Part lists have no node of their own, so for them the tree is left unopened and
      // hasChildren stays false.
      OpenTree(c, tree, "OneNodeAllChilds;Desc;OrderByNodeId", currentNode_);
      tree.First();
      if (!tree.Eof()) {
        nodeName_ = tree.FieldByName("Name").AsString();
        nodeSeg_ = tree.FieldByName("SEG").AsString();
        nodeExtId_ = tree.FieldByName("EXTID").AsString();
        hasChildren = xqel::catalog::HasChildFlag(tree.FieldByName("HasChild"));
      }
      // A node for an external tool gets a tile even without children; WriteTiles then uses the
      // node's own row.
      if (hasChildren || kind == "ShowNodeWithExternalLink") WriteTiles(c, tree, hasChildren);
    }
    // Stays 0 for tiles and is set by WriteProductRows for rows.
    pageCount_ = 0;
    if (!hasChildren && kind != "ShowNodeWithExternalLink") {
      // Without a product grid window beside the browser, a leaf of the
      // tree shows its products in the list itself.
      WriteProductRows(c, kind == "ListView" || kind == "ChangeToPropertySearch");
      if (hasBxh_.empty() || !p_.CurrentPartNo.empty()) {
        nodeIdList_ = currentNode_;
        // The rows asked for this node's style already: the answer would be the same.
        if (hasBxh_.empty() && styleAskedFor_ != currentNode_) {
          std::string style;
          QEL3DatCamosV1_GetNodeStyle(this, &c, currentNode_, style, hasBxh_);
        }
      }
      // Asked again because ReadParameters may have moved currentNode_ to the parent; the tail
      // should carry the values of the node actually shown. If the call gives no info, the earlier
      // values stay.
      if (!xqel::Trim(currentNode_).empty()) {
        TCamosNodeInfo info;
        if (QEL3DatCamosV1_GetNodeInfo(this, &c, currentNode_, info)) {
          knb_ = info.KNB;
          sc_ = info.SC;
          uiStyle_ = info.UIStyle;
          hasBxh_ = info.HasBxh;
          generic_ = info.Generic;
        }
      }
      // Has to follow WriteProductRows, which works out the page, the number of pages and the part
      // count written here.
      WriteListData(c);
      WritePageTexts(c);
    }
    // Shared by tiles and rows; only the search kinds above leave without it.
    WriteCommonTail(c);
  }

  void OpenTree(const TxQELApplicationConnection& c, TxQELDataSet& ds, const std::string& subtype,
                const std::string& node) {
    ds.xQELDBService = "QEL3DBVDMATreeV1";
    ds.MasterConnection = &c;
    // Subtype and node are captured by value, since the callback is kept in the data set and must
    // not refer to arguments that may be gone by the time it runs.
    ds.xQELAdditionalXMLOnGetData = [subtype, node](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("SUBTYPE", subtype);
      call.XML_Write_ApplicationUnitWStr("ADDITIONALINFO", node);
    };
    ds.Open();
  }

  // Unlike OpenTree, which lets a failure through to its caller, this logs it and leaves the data
  // set without rows. It is meant for side data and lists that the page can do without.
  static void OpenBound(const TxQELApplicationConnection& c, TxQELDataSet& ds, const char* service,
                        const TxQELNameValues& units) {
    ds.xQELDBService = service;
    ds.MasterConnection = &c;
    // The units are copied into the callback for the same reason as in OpenTree.
    ds.xQELAdditionalXMLOnGetData = [units](TxQELApplicationConnection& call) {
      for (const auto& [n, v] : units) call.XML_Write_ApplicationUnitWStr(n, v);
    };
    try {
      ds.Open();
    } catch (const std::exception& e) {
      // A data service that is not there answers no rows.
      xQELDS(std::string("QEL3WebListViewV1: ") + e.what(), 3);
    }
  }

  static void Element(TxQELApplicationConnection& c, const char* name, const std::string& value) {
    c.XML_Write_ApplicationTagStart(name, true);
    c.XML_Write_ApplicationAttribute("Value", value);
    c.XML_Write_ApplicationTagStop();
  }

  // ---- product rows -------------------------------------------------------

  void WriteProductRows(TxQELApplicationConnection& c, bool ofNode) {
    // The steps build on each other: settle the page, open its parts, gather themes, customer
    // numbers, prices and units for all of them at once, and only then write the rows. That way no
    // service is asked once per row.
    auto& dm = DataModuleAs<TQEL3WebListViewV1DataModule>();
    std::string priorityOnOff = xqel::catalog::ProfileValue(*this, "sysShowProductPriorityOnOff");
    nodeIdList_ = currentNode_;
    // A local copy, so the style found here goes into HasCAMCPLX without changing the member that
    // the tail writes.
    std::string uiStyle = uiStyle_;
    if (xqel::Trim(hasBxh_).empty()) {
      QEL3DatCamosV1_GetNodeStyle(this, &c, currentNode_, uiStyle, hasBxh_);
      // Remembered so that Compute does not ask for the same node a second time when the answer
      // left hasBxh_ empty.
      styleAskedFor_ = currentNode_;
    }
    TxQELDataSet nodeInfo;
    OpenBound(c, nodeInfo, "QEL3DBPartInfoV1",
              {{"RequestedData", "TotalDocCount"}, {"NodeIdList", nodeIdList_}, {"Theme", "XyNo"}});
    std::string trl;
    // The answer may hold other themes and nodes; the first TRL row of the current node is enough.
    for (nodeInfo.First(); !nodeInfo.Eof(); nodeInfo.Next())
      if (nodeInfo.FieldByName("NodeId").AsString() == currentNode_ &&
          xqel::IEquals(nodeInfo.FieldByName("Theme").AsString(), "TRL")) {
        trl = nodeInfo.FieldByName("XyNo").AsString();
        break;
      }
    c.XML_Write_ApplicationUnitWStr("HasCAMCPLX", uiStyle);
    c.XML_Write_ApplicationUnitWStr("HasTRL", trl);

    long long pageSize = ListPageSize(p_.MaxView, dm.xQELFile.ReadSimpleInteger("MaxParts", 0));
    long long page = ListPage(p_.ViewPart, pageSize);
    std::string direction = ListSortDirection(p_.SortBy, p_.SortDirection);
    bool pdf = writePDF_ == "true";
    std::string list;
    // Selected items come from selectedPartNo_, the other two kinds from listOfProducts_. Any
    // other kind leaves the list empty and depends on ofNode.
    if (p_.ViewKind == "ShowListOfSelectedItems") list = selectedPartNo_;
    else if (p_.ViewKind == "ShowListOfItems" || p_.ViewKind == "QEL3WebPropertySearchV1") list = listOfProducts_;

    TxQELDataSet parts;
    // With neither a node nor a list there is nothing to ask for, and openParts returns at once.
    bool anyList = ofNode || !xqel::Trim(list).empty();
    auto openParts = [&](long long forPage) {
      if (!anyList) return;
      // The range start counts rows from 0: page 3 at 20 per page starts at 40 and spans 20. For a
      // print document -1 and 0 ask for the list without a range.
      TxQELNameValues units = {{"PartStringSortFields", p_.SortBy},
                               {"PartStringRangeStart", pdf ? "-1" : std::to_string((forPage - 1) * pageSize)},
                               {"PartStringRangeSpan", pdf ? "0" : std::to_string(pageSize)},
                               {"PartStringSortDirection", direction}};
      if (ofNode) units.emplace_back("PartNodeId", currentNode_);
      else units.emplace_back("PartNoList", list);
      OpenBound(c, parts, "QEL3DBPartStringsV1", units);
    };
    openParts(page);
    // The rows themselves carry the total, so an empty answer counts as 0. A negative total is
    // replaced by the number of rows at hand.
    auto countOf = [&parts]() -> long long {
      parts.First();
      if (parts.Eof()) return 0;
      long long n = parts.FieldByName("PartStringPartCount").AsInteger();
      return n < 0 ? static_cast<long long>(parts.RecordCount()) : n;
    };
    long long counter = countOf();
    if (counter == 0 && page > 1 && anyList) {
      // A page past the end shows the last page: the total arrives with the
      // rows of the first page.
      openParts(1);
      counter = countOf();
      // Division rounded up: 41 parts at 20 per page give (41 + 19) / 20 = 3 pages.
      long long last = counter == 0 ? 1 : (counter + pageSize - 1) / pageSize;
      if (last > 1) {
        openParts(last);
        counter = countOf();
      }
      page = last;
    }
    p_.PartCounter = counter;
    pageCount_ = counter == 0 ? 0 : (counter + pageSize - 1) / pageSize;
    // Brings the page into 1 to pageCount_. With no parts both end as 0, so the answer shows page
    // "0" of "0".
    if (page > pageCount_) page = pageCount_;
    if (page < 1 && pageCount_ > 0) page = 1;
    p_.ViewPart = std::to_string(page);

    // A set, so that marking the selected rows needs one lookup per row instead of a walk through
    // the list.
    std::set<std::string> selected;
    for (const auto& s : xqel::Split(selectedPartNo_, ";")) selected.insert(s);
    std::vector<std::string> pageNos;
    // Without a print document this covers one page; with one it covers the whole list, and so do
    // the requests below that use it.
    for (parts.First(); !parts.Eof(); parts.Next()) pageNos.push_back(parts.FieldByName("PartNo").AsString());
    pagePartNos_ = xqel::Join(pageNos, ";");

    // Themes of the page's parts, by part number in upper case: part numbers
    // compare as the catalogue declares them (COLLATE NOCASE).
    std::set<std::string> cad, pic, face, xhub, paa;
    // A single CADFORBIDDEN row is enough to mark every row of the page, unlike the other themes,
    // which are kept per part.
    bool cadForbidden = false;
    if (!pageNos.empty()) {
      TxQELDataSet themes;
      OpenBound(c, themes, "QEL3DBPartInfoV1", {{"PartNoList", pagePartNos_}});
      for (themes.First(); !themes.Eof(); themes.Next()) {
        std::string theme = xqel::AsciiUpper(themes.FieldByName("Theme").AsString());
        std::string partNo = xqel::AsciiUpper(themes.FieldByName("PartNo").AsString());
        std::string key = xqel::AsciiUpper(themes.FieldByName("XyNo").AsString());
        if (theme == "CAD") cad.insert(partNo);
        else if (theme == "CADFORBIDDEN") cadForbidden = true;
        else if (theme == "PIC") pic.insert(partNo);
        else if (theme == "BTN" && key == "FACE") face.insert(partNo);
        else if (theme == "BTN" && key == "XHUB") xhub.insert(partNo);
        else if (theme == "BTN" && key == "PAA") paa.insert(partNo);
      }
    }
    // Customer numbers and prices: not with the portal.
    bool notPortal = xQELRuntimeModus_Offline() || xQELRuntimeModus_OnlineWithoutPortal();
    TCustNo custNo;
    if (showCustPartNo_ == "TRUE" && notPortal && !pageNos.empty()) {
      TxQELStringList partNo = pageNos, custNos, id1, id2;
      QEL3DatShopV1_GetPartNoCustNoRelation(this, partNo, custNos, id1, id2);
      // The four lists belong together by position; where one is shorter, the missing value counts
      // as empty.
      for (std::size_t i = 0; i < partNo.size(); ++i)
        custNo.Add(partNo[i], i < custNos.size() ? custNos[i] : "", i < id1.size() ? id1[i] : "",
                   i < id2.size() ? id2[i] : "");
    }
    // Kept under the part number as the price service writes it, and looked up later with the
    // row's own spelling; if a part occurs twice, emplace keeps the first price.
    std::map<std::string, std::pair<std::string, std::string>> prices;
    if (notPortal && withPrice_ && !pageNos.empty()) {
      TxQELApplicationConnection call(&c);
      call.Set_xQELReceiver("QEL3DatGetPriceV2");
      call.XML_Write_DocumentStart();
      call.XML_Write_ApplicationUnitWStr("PartNoList", pagePartNos_);
      if (call.XML_Execute())
        for (const auto& info : call.XML_Read_ApplicationDOMNodes("PriceInfos/PriceInfo"))
          prices.emplace(info.Attr("PartNo"), std::make_pair(info.Attr("YourPrice"), info.Attr("Currency")));
    }

    // For the rows' add-to-basket forms: the token, and the quantity unit
    // beside the packing unit, so that a form starts at a quantity the part
    // is sold in and names its unit.
    if (!pageNos.empty()) QEL3Utils::WriteRepostToken(this, c);
    const std::map<std::string, std::string> quantityUnits = QEL3DBPartStringsV1_GetQuantityUnits(this, pageNos);
    c.XML_Write_ApplicationTagStart("xQELDataset", true);
    c.XML_Write_ApplicationAttribute("Name", "ListViewData");
    c.XML_Write_ApplicationTagStart("DATAPACKET");
    c.XML_Write_ApplicationTagStart("ROWDATA");
    std::string blobs;
    static const char* kGroupFields[] = {"GroupNormal",  "GroupSpecial", "GroupNormalTxt", "GroupSpecialTxt",
                                         "GroupNormalFontColor", "GroupNormalBackgroundColor",
                                         "GroupSpecialFontColor", "GroupSpecialBackgroundColor",
                                         "GroupNormalFontColorHL", "GroupNormalBackgroundColorHL",
                                         "GroupSpecialFontColorHL", "GroupSpecialBackgroundColorHL"};
    long long rows = 0;
    // The limit of pageSize also holds for a print document: parts then has the entire list, but
    // the page still gets one page of rows.
    for (parts.First(); !parts.Eof() && counter > 0 && rows < pageSize; parts.Next(), ++rows) {
      std::string partNo = parts.FieldByName("PartNo").AsString();
      // The theme sets hold upper-case numbers, so lookups in them must use this key and not
      // partNo.
      const std::string partKey = xqel::AsciiUpper(partNo);
      c.XML_Write_ApplicationTagStart("ROW", true);
      c.XML_Write_ApplicationAttribute("Selected", selected.count(partNo) ? "true" : "false");
      c.XML_Write_ApplicationAttribute("PartNo", partNo);
      c.XML_Write_ApplicationAttribute("Type", parts.FieldByName("Type").AsString());
      c.XML_Write_ApplicationAttribute("PackingUnit", parts.FieldByName("PackingUnit").AsString());
      const auto unit = quantityUnits.find(xqel::AsciiUpper(partNo));
      c.XML_Write_ApplicationAttribute("QuantityUnit", unit != quantityUnits.end() ? unit->second : std::string());
      c.XML_Write_ApplicationAttribute("Designation", parts.FieldByName("Designation").AsString());
      if (priorityOnOff == "1") c.XML_Write_ApplicationAttribute("Priority", parts.FieldByName("Priority").AsString());
      for (const char* f : kGroupFields) c.XML_Write_ApplicationAttribute(f, parts.FieldByName(f).AsString());
      c.XML_Write_ApplicationAttribute("HasCAD", cad.count(partKey) ? "yes" : "no");
      if (cadForbidden) c.XML_Write_ApplicationAttribute("CADForbidden", "yes");
      c.XML_Write_ApplicationAttribute("HasPIC", pic.count(partKey) ? "yes" : "no");
      // A part can have several of these buttons but a row has one theme: XHUB wins over FACE, and
      // FACE over PAA.
      std::string theme = xhub.count(partKey) ? "XHUB" : face.count(partKey) ? "FACE" : paa.count(partKey) ? "PAA" : "";
      c.XML_Write_ApplicationAttribute("Theme", theme);
      // Empty codes pick the plain part's number. Numbers that belong to id codes go into
      // RelatedCustNos, and only for rows with the theme XHUB or FACE.
      c.XML_Write_ApplicationAttribute("CustNo", HTMLEncodeHex(custNo.CustNoOf(partNo, "", "")));
      if (theme == "XHUB" || theme == "FACE")
        c.XML_Write_ApplicationAttribute("RelatedCustNos", HTMLEncodeHex(custNo.RelatedCustNos(partNo)));
      // The outer test belongs to the setting, the inner one to the part: a part the service gave
      // no price for simply has no price attributes.
      if (withPrice_) {
        auto it = prices.find(partNo);
        if (it != prices.end()) {
          c.XML_Write_ApplicationAttribute("YourPrice", it->second.first);
          c.XML_Write_ApplicationAttribute("Currency", it->second.second);
        }
      }
      c.XML_Write_ApplicationTagStop();
      // Collects two files per part, SI0 and PIC, so that the file names for all rows can be
      // fetched with one request after the loop.
      blobs += "PartNo;" + partNo + ";SI0; PartNo;" + partNo + ";PIC; ";
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    if (!blobs.empty()) WriteBlobs(c, blobs);
    // Comes last because it walks the same data set again and moves its cursor.
    if (pdf && !parts.IsEmpty()) ProductsPdf(c, parts);
  }

  // ---- print documents ----------------------------------------------------

  std::string PdfHeadline(const TxQELApplicationConnection& c) {
    // Selected items and the property search get a translated title, any other kind the name of
    // the current node, or nothing if the node has no row. The at(0) throws if no translation
    // comes back.
    if (xqel::IEquals(p_.ViewKind, "ShowListOfSelectedItems"))
      return xqel::catalog::TranslateKeys(*this, "~SelectedItems", "PROGRAM").at(0) + " ";
    if (p_.ViewKind == "QEL3WebPropertySearchV1")
      return xqel::catalog::TranslateKeys(*this, "~FeatureSearch", "PROGRAM").at(0) + " ";
    TxQELDataSet node;
    OpenTree(c, node, "OneNode;NoDesc", currentNode_);
    node.First();
    return node.Eof() ? std::string() : node.FieldByName("Name").AsString();
  }

  // Every row of the list (the part strings were asked without a range).
  void ProductsPdf(TxQELApplicationConnection& c, TxQELDataSet& parts) {
    std::string info;
    // One request per part in row order, repeated parts included, so that pictures[n] belongs to
    // row n below.
    for (parts.First(); !parts.Eof(); parts.Next()) info += "PartNo;" + parts.FieldByName("PartNo").AsString() + ";SI0; ";
    std::vector<std::string> pictures = xqel::Split(QEL3BlobServerV1_GetBlobFileNames(this, info, false, ";", "/"), ";");
    std::vector<std::string> titles = xqel::catalog::TranslateKeys(*this, "~Typ;~Benennung;~Teilenummer", "PROGRAM");
    // Worked out before the document starts, since it may have to call the text or tree service.
    const std::string headline = PdfHeadline(c);
    SendPrintDocument(c, [&](TPdfOut& out) {
      out.Cell("headline", headline);
      out.Start("table");
      // Five columns, so the header and each body row must write five cells: picture, type,
      // designation, part number and GroupSpecial.
      out.Cols({"25", "120", "170", "120", "20"});
      out.Start("thead");
      out.Start("tr");
      for (const std::string& title : {std::string(), titles[0], titles[1], titles[2], std::string()})
        out.Cell("th", title, {{"border", "true"}});
      out.Stop();
      out.Stop();
      out.Start("tbody");
      std::size_t n = 0;
      for (parts.First(); !parts.Eof(); parts.Next(), ++n) {
        out.Start("tr");
        out.Start("td", {{"border", "true"}});
        // A missing file name gives an empty image cell, which keeps the other columns in place.
        out.Image(n < pictures.size() ? pictures[n] : std::string(), "20", "20");
        out.Stop();
        for (const char* field : {"Type", "Designation", "PartNo"})
          out.Cell("td", parts.FieldByName(field).AsString(), {{"border", "true"}});
        out.Cell("td", parts.FieldByName("GroupSpecial").AsString(), {{"border", "true"}, {"align", "center"}});
        out.Stop();
      }
      out.Stop();
      out.Stop();
    });
  }

  // The tiles: name, picture and hint beside the descriptions.
  void TilesPdf(TxQELApplicationConnection& c, TxQELDataSet& tree, bool external) {
    std::vector<std::string> sorted;
    // Walks the tiles once to collect pictures and once to print. The first row is the node itself
    // and is skipped, except for an external tool, where that row is the tile.
    auto tiles = [&](const std::function<void()>& each) {
      tree.First();
      if (!external && !tree.Eof()) tree.Next();
      for (; !tree.Eof(); tree.Next()) each();
    };
    tiles([&] { sorted.push_back(tree.FieldByName("PicId").AsString()); });
    // Sorted and freed of duplicates so that each picture is asked for once and can be found again
    // by its index: the ids C, A, C become A, C, and C is then files[1].
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string info;
    for (const auto& name : sorted) info += "Picture;" + name + ";TRB; ";
    std::vector<std::string> files = xqel::Split(QEL3BlobServerV1_GetBlobFileNames(this, info, false, ";", "/"), ";");
    std::vector<std::string> texts = xqel::catalog::TranslateKeys(*this, "~StandardProgram;~SpecialFeatures", "PROGRAM");
    auto lines = [](const std::string& text) {
      if (text.empty()) return std::vector<std::string>();
      // The pair of carriage return and line feed is replaced first; otherwise each such line end
      // would count as two breaks.
      std::string marked = JStringReplaceW(JStringReplaceW(text, "\r\n", ";@;@"), "\n", ";@;@");
      return xqel::Split(JStringReplaceW(marked, "\r", ";@;@"), ";@;@");
    };
    const std::string headline = PdfHeadline(c);
    SendPrintDocument(c, [&](TPdfOut& out) {
      out.Cell("headline", headline);
      out.Start("table");
      out.Cols({"470"});
      out.Start("tbody");
      tiles([&] {
        std::string name = tree.FieldByName("Name").AsString();
        std::string hint = tree.FieldByName("Hint").AsString();
        MarkStandardRange(tree.FieldByName("SEG").AsString(), xqel::catalog::HasChildFlag(tree.FieldByName("HasChild")),
                          texts[0], name, hint);
        std::string picId = tree.FieldByName("PicId").AsString();
        // picId was put into sorted by the first walk, so lower_bound finds its exact position.
        // The check against files covers an answer with fewer names.
        auto at = std::lower_bound(sorted.begin(), sorted.end(), picId) - sorted.begin();
        std::string picture = static_cast<std::size_t>(at) < files.size() ? files[static_cast<std::size_t>(at)] : "";
        out.Start("tr");
        out.Cell("td", name, {{"fontstyle", "bold"}});
        out.Stop();
        out.Start("tr");
        out.Start("td");
        out.Start("table");
        out.Cols({"235", "235"});
        out.Start("tbody");
        out.Start("tr");
        out.PictureAboveHint(picture, "235", "100", hint, false);
        out.Start("td");
        out.Start("ul", {{"width", "235"}});
        for (const auto& line : lines(tree.FieldByName("Descriptor").AsString())) out.Cell("li", line);
        std::vector<std::string> second = lines(tree.FieldByName("Descriptor2").AsString());
        // The second description gets a blank item and its own heading, and both are left out when
        // it is empty.
        if (!second.empty()) {
          out.Cell("li", "");
          out.Cell("li", texts[1] + ":");
          for (const auto& line : second) out.Cell("li", line);
        }
        // Stop names no element, so the seven calls have to match the starts above in reverse: ul,
        // td, tr, tbody, table, td, tr.
        out.Stop();
        out.Stop();
        out.Stop();
        out.Stop();
        out.Stop();
        out.Stop();
        out.Stop();
      });
      out.Stop();
      out.Stop();
    });
  }

  // The blob server's data set of file names, copied into this answer.
  void WriteBlobs(TxQELApplicationConnection& c, const std::string& request) {
    // The file names arrive in a connection of their own, and only the ListViewBlobs data set is
    // copied over. If the call fails or the node is missing, the page simply gets no file names.
    TxQELApplicationConnection blobs;
    if (!QEL3BlobServerV1_GetBlobFileNamesDataSet(this, request, true, ";", "/", blobs, "ListViewBlobs")) return;
    if (auto node = blobs.XML_Read_ApplicationDOMNode("xQELDataset[@Name='ListViewBlobs']"))
      c.XML_Write_ApplicationXMLNode(node);
  }

  // ---- child-group tiles --------------------------------------------------

  void WriteTiles(TxQELApplicationConnection& c, TxQELDataSet& tree, bool hasChildren) {
    auto& dm = DataModuleAs<TQEL3WebListViewV1DataModule>();
    bool offline = xQELRuntimeModus_Offline();
    bool external = p_.ViewKind == "ShowNodeWithExternalLink";
    // Outside the offline mode the data counts as present. Offline the search service is asked,
    // and a failed call counts as no data.
    bool propertyData = true;
    if (offline) {
      TxQELApplicationConnection call(&c);
      call.Set_xQELReceiver("QEL3DBPropertySearchV1");
      call.XML_Write_DocumentStart();
      call.XML_Write_ApplicationUnitWStr("DBServiceRequest", "_IsDataAvailable");
      propertyData = call.XML_Execute() && JStrToBool(call.XML_Read_ApplicationUnitWStr("PropertySearchDataAvailable"));
    }
    std::vector<std::string> ids;
    tree.First();
    // The same rule as in the writing loop below; the two must agree, or themes and documents
    // would be asked for other nodes than those shown.
    if (!external && !tree.Eof()) tree.Next();
    for (; !tree.Eof(); tree.Next()) ids.push_back(tree.FieldByName("NodeId").AsString());
    // Serves the document, theme and quick-link requests of this method, so it must be set before
    // them.
    nodeIdList_ = xqel::Join(ids, ";");

    std::set<std::string> withDocs;
    TxQELDataSet docs, themes;
    OpenBound(c, docs, "QEL3DBDocV1", {{"RequestedData", "TotalDocCount"}, {"NodeIdList", nodeIdList_}, {"Theme", "XyNo"}});
    for (docs.First(); !docs.Eof(); docs.Next())
      if (docs.FieldByName("DocCount").AsInteger() != 0) withDocs.insert(docs.FieldByName("NodeId").AsString());
    OpenBound(c, themes, "QEL3DBPartInfoV1",
              {{"RequestedData", "TotalDocCount"}, {"NodeIdList", nodeIdList_}, {"Theme", "XyNo"}});
    // The value per node is the row's XyNo; emplace keeps the first one if a node has several.
    std::map<std::string, std::string> eng, cot;
    for (themes.First(); !themes.Eof(); themes.Next()) {
      std::string node = themes.FieldByName("NodeId").AsString();
      std::string theme = xqel::AsciiUpper(themes.FieldByName("Theme").AsString());
      if (theme == "ENG") eng.emplace(node, themes.FieldByName("XyNo").AsString());
      if (theme == "COT") cot.emplace(node, themes.FieldByName("XyNo").AsString());
    }

    std::string link;
    // Built once, since it depends on the current node and the request and not on the single row.
    if (external) link = ExternalLink(c);
    std::set<std::string> pictures;
    std::string blobs;
    c.XML_Write_ApplicationTagStart("xQELDataset", true);
    c.XML_Write_ApplicationAttribute("Name", "ListViewData");
    c.XML_Write_ApplicationTagStart("DATAPACKET");
    c.XML_Write_ApplicationTagStart("ROWDATA");
    // The rows' fields by position, found once for all tiles.
    auto field = [&tree](const char* name) {
      // A column that the data set lacks gets the number of fields as its index, one past the
      // last.
      const int i = tree.FieldIndex(name);
      return i < 0 ? tree.FieldNames().size() : static_cast<std::size_t>(i);
    };
    const std::size_t fNodeId = field("NodeId"), fPicId = field("PicId"), fHasChild = field("HasChild"),
                      fTreeLevel = field("TreeLevel"), fExtId = field("EXTID"), fPicIdSmall = field("PicIdSmall"),
                      fPartCount = field("PartCount"), fName = field("Name"), fDescriptor = field("Descriptor"),
                      fDescriptor2 = field("Descriptor2"), fHint = field("Hint"), fHintLink = field("HINTLINK"),
                      fSeg = field("SEG"), fMedia = field("Media");
    // One string reused for both descriptions of each row; TextToHTMLList writes its result into
    // it.
    std::string list;
    tree.First();
    if (!external && !tree.Eof()) tree.Next();
    for (; !tree.Eof(); tree.Next()) {
      const std::string node = tree.Field(fNodeId).AsString();
      const std::string picId = tree.Field(fPicId).AsString();
      const std::string hasChild = tree.Field(fHasChild).AsString();
      // insert reports true only the first time an id is seen, so a picture shared by several
      // tiles is requested once.
      if (pictures.insert(picId).second) blobs += "Picture;" + picId + ";TRB; ";
      c.XML_Write_ApplicationTagStart("ROW", true);
      c.XML_Write_ApplicationAttribute("HasDocs", withDocs.count(node) ? "true" : "false");
      // Written only as "false", and otherwise left out: for nodes above level 2, nodes without
      // children, or when there is no search data at all.
      if (tree.Field(fTreeLevel).AsInteger() < 2 || xqel::Trim(hasChild) != "X" || !propertyData)
        c.XML_Write_ApplicationAttribute("PropertySearchDataAvailable", "false");
      if (auto it = eng.find(node); it != eng.end()) c.XML_Write_ApplicationAttribute("HasENG", it->second);
      if (auto it = cot.find(node); it != cot.end()) {
        c.XML_Write_ApplicationAttribute("HasCOT", it->second);
        // The value doubles as a text key. It is collected here and translated by WritePageTexts,
        // which therefore has to run after this loop.
        themeTextKeys_ += it->second + ";";
      }
      c.XML_Write_ApplicationAttribute("NodeId", node);
      c.XML_Write_ApplicationAttribute("EXTID", tree.Field(fExtId).AsString());
      c.XML_Write_ApplicationAttribute("PicId", picId);
      c.XML_Write_ApplicationAttribute("PicIdSmall", tree.Field(fPicIdSmall).AsString());
      c.XML_Write_ApplicationAttribute("HasChild", hasChild);
      c.XML_Write_ApplicationAttribute("PartCount", tree.Field(fPartCount).AsString());
      c.XML_Write_ApplicationAttribute("Name", tree.Field(fName).AsString());
      TextToHTMLList(tree.Field(fDescriptor).AsString(), list);
      c.XML_Write_ApplicationAttribute("Description", list);
      TextToHTMLList(tree.Field(fDescriptor2).AsString(), list);
      c.XML_Write_ApplicationAttribute("Description2", list);
      c.XML_Write_ApplicationAttribute("Hint", tree.Field(fHint).AsString());
      c.XML_Write_ApplicationAttribute("HintLink", tree.Field(fHintLink).AsString());
      c.XML_Write_ApplicationAttribute("Segmentation", tree.Field(fSeg).AsString());
      // An external node whose link came out empty still gets its tile, only without link, type
      // and redirect.
      if (external && !link.empty()) {
        c.XML_Write_ApplicationAttribute("Link", link);
        c.XML_Write_ApplicationAttribute("ConfiguratorType", configuratorType_);
        if (redirect_) c.XML_Write_ApplicationAttribute("redirect", "true");
      }
      if (!offline) WriteMedia(c, tree.Field(fMedia).AsString());
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    if (!blobs.empty()) WriteBlobs(c, blobs);
    // Placed after the rows because it moves the cursor of the same data set.
    if (writePDF_ == "true" && !tree.IsEmpty()) TilesPdf(c, tree, external);
    // Quick links are skipped for node "0" and when the setting suppresses them. The service's
    // answer is taken over child by child without a look at its content.
    if (currentNode_ != "0" && dm.xQELFile.ReadSimple("SuppressQuickLinks") != "1") {
      TxQELApplicationConnection call(&c);
      call.Set_xQELReceiver("QEL3DatNodeIdTypesV1");
      call.XML_Write_DocumentStart();
      call.XML_Write_ApplicationUnitWStr("NodeIdList", nodeIdList_);
      call.XML_Write_ApplicationUnitWStr("JSONOnly", "X");
      if (call.XML_Execute())
        if (auto app = call.InputApplicationNode())
          for (const auto& child : app.Children()) c.XML_Write_ApplicationXMLNode(child);
    }

    // The dispatch's part around the tiles.
    if (!offline) WriteBanner(c);
    Element(c, "ListViewService", p_.ViewKind);
    c.XML_Write_ApplicationTagStart("ListViewData", true);
    c.XML_Write_ApplicationAttribute("MaxView", p_.MaxView);
    c.XML_Write_ApplicationAttribute("SelectedPartNo", selectedPartNo_);
    c.XML_Write_ApplicationAttribute("CurrentNodeName", nodeName_);
    c.XML_Write_ApplicationAttribute("CurrentNode", currentNode_);
    c.XML_Write_ApplicationAttribute("CurrentPartNo", p_.CurrentPartNo);
    c.XML_Write_ApplicationAttribute("CurrentIDCode1", p_.CurrentIDCode1);
    c.XML_Write_ApplicationAttribute("CurrentIDCode2", p_.CurrentIDCode2);
    c.XML_Write_ApplicationAttribute("CurrentSegmentation", nodeSeg_);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("ShowNewProductsLink", ProductLink("NewProducts.txt", hasChildren) ? "true" : "false");
    c.XML_Write_ApplicationUnitWStr("ShowCoreProductRangeLink",
                                    ProductLink("CoreProducts.txt", hasChildren) ? "true" : "false");
    // Has to follow the row loop, which gathers the additional text keys.
    WritePageTexts(c);
  }

  // Video and animation clips of a tile; a later clip of a kind wins.
  static void WriteMedia(TxQELApplicationConnection& c, const std::string& media) {
    if (xqel::Trim(media).empty()) return;
    xqel::xml::DocPtr doc = xqel::xml::Parse(media);
    // Broken media data ends the computation with an error, whereas a broken banner is just left
    // out.
    if (!doc) throw ExQELError(xqel::kErrInternal, "QEL3WebListViewV1: the media of a node are no XML");
    // The nodes point into doc, so doc has to live until the clips are written.
    std::map<std::string, xqel::xml::Node> clips;
    for (auto child : xqel::xml::Root(doc.get()).Children()) {
      std::string type = xqel::AsciiLower(child.Attr("type"));
      if (type == "video" || type == "animation") clips[type] = child;
    }
    // Puts video before animation whatever their order in the data, and leaves out a clip without
    // an address.
    for (const char* type : {"video", "animation"}) {
      auto it = clips.find(type);
      if (it == clips.end() || it->second.Attr("url").empty()) continue;
      c.XML_Write_ApplicationTagStart("Media", true);
      for (const char* a : {"url", "title", "height", "width"}) c.XML_Write_ApplicationAttribute(a, it->second.Attr(a));
      c.XML_Write_ApplicationAttribute("type", type);
      c.XML_Write_ApplicationTagStop();
    }
  }

  void WriteBanner(TxQELApplicationConnection& c) {
    std::string locale = xqel::catalog::ProfileValue(*this, "cmsLocale");
    // Depends on nodeExtId_, which Compute takes from the tree's first row before the tiles are
    // written.
    std::string banner = QEL3DBGetBannerInfoV1_GetBanner(this, &c, nodeExtId_, locale);
    std::string src, title, href;
    if (!banner.empty()) {
      // A banner that is no XML shows nothing rather than failing the page.
      if (xqel::xml::DocPtr doc = xqel::xml::Parse(banner)) {
        xqel::xml::Node root = xqel::xml::Root(doc.get());
        src = root.Attr("image");
        title = root.Attr("title");
        href = root.Attr("href");
      }
    }
    // Written even without a banner, with empty attributes.
    c.XML_Write_ApplicationTagStart("BannerInfo", true);
    c.XML_Write_ApplicationAttribute("src", src);
    c.XML_Write_ApplicationAttribute("title", title);
    c.XML_Write_ApplicationAttribute("href", href);
    c.XML_Write_ApplicationTagStop();
  }

  // True when the misc file names a node (by TRL code) in the current branch.
  bool ProductLink(const char* file, bool hasChildren) {
    if (!hasChildren) return false;
    std::ifstream in(xqel::JoinPath(xqel::JoinPath(xQELGetApplicationsDataDir(), "misc"), file));
    // A file that cannot be opened means no link, not an error.
    if (!in) return false;
    std::vector<std::string> codes;
    std::string line;
    while (std::getline(in, line)) {
      line = xqel::Trim(line);
      // A # anywhere in the line drops the whole line, not just the part behind it.
      if (line.empty() || line.find('#') != std::string::npos) continue;
      codes.push_back(line);
    }
    if (codes.empty()) return false;
    // All codes are looked up with one call, and the filter service then keeps the nodes that fit
    // the current one; anything left over means the link is shown.
    std::string nodes = QEL3DatTrlLookupV1_TrlToNodeId(this, xqel::Join(codes, ";"));
    std::string filtered;
    SendXMLTo_Result("QEL3DatBrancheFilterV1", nullptr, "NodeListFiltered", filtered,
                     {{"CurrentNode", currentNode_}, {"NodeListToFilter", nodes}});
    return !xqel::Trim(filtered).empty();
  }

  // The link of a node that stands for an external tool.
  std::string ExternalLink(const TxQELApplicationConnection& c) {
    // The type decides the source: jmw builds an address from settings and product data, wyv takes
    // a fixed setting, and the rest use the preset named url. Placeholders are filled in for all
    // three at the end.
    auto& dm = DataModuleAs<TQEL3WebListViewV1DataModule>();
    std::string link;
    if (configuratorType_ == "jmw") {
      std::string info;
      TxQELApplicationConnection call(&c);
      call.Set_xQELReceiver("QEL3DatPortInfoV1");
      call.XML_Write_DocumentStart();
      if (call.XML_Execute()) QEL3DatPortInfoV1_GetRolesAdditionalInfo(&call, info);
      // If the portal call fails, info stays empty and the ordinary caller id is used.
      std::string caller = info == "OCI" ? dm.xQELFile.ReadSimple("ConfigOciCallerID", "KAT_OCI")
                                         : dm.xQELFile.ReadSimple("ConfigCallerID", "KAT");
      std::string base = dm.xQELFile.ReadSimple("JmwURL");
      std::string product;
      // Id codes come first, then the part number, then KNB. Codes X1 and X2 give "X1|X2"; each is
      // encoded on its own so that the bar remains a separator.
      if (!p_.CurrentIDCode1.empty()) {
        product = xQELURLEncode(p_.CurrentIDCode1);
        if (!p_.CurrentIDCode2.empty()) product += "|" + xQELURLEncode(p_.CurrentIDCode2);
      } else {
        product = xQELURLEncode(!p_.CurrentPartNo.empty() ? p_.CurrentPartNo : knb_);
      }
      // Every value joined to the tool's address is encoded, whoever gave it
      // (the request's presets, the catalogue's): none adds a parameter.
      link = base + (base.find('?') != std::string::npos ? "&" : "?") + "product=" + product +
             "&caller=" + xQELURLEncode(caller);
      if (!bxhPN_.empty()) {
        // Names and values are matched by position, and a missing value is sent empty: names "a;b"
        // with values "1" add "&presets=a;1&presets=b;".
        auto names = xqel::Split(bxhPN_, ";"), values = xqel::Split(bxhPV_, ";");
        for (std::size_t i = 0; i < names.size(); ++i)
          link += "&presets=" + xQELURLEncode(names[i]) + ";" + xQELURLEncode(i < values.size() ? values[i] : std::string());
      }
    } else if (configuratorType_ == "wyv") {
      link = dm.xQELFile.ReadSimple("WyvURL");
    } else {
      // Here a name without a value is ignored, and if url occurs more than once the last one
      // counts.
      auto names = xqel::Split(bxhPN_, ";"), values = xqel::Split(bxhPV_, ";");
      for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        if (names[i] == "url") link = values[i];
      // A whole address given as a preset leads to a web page, never runs a
      // script of its own.
      if (!xqel::IStartsWith(link, "http://") && !xqel::IStartsWith(link, "https://")) link.clear();
    }
    // Nothing to fill in, so the profile is not read, and WriteTiles leaves the link attributes
    // out.
    if (link.empty()) return link;
    std::string locale = xqel::catalog::ProfileValue(*this, "cmsLocale");
    // "zh-Hans_CN" gives language "zh" and country "CN". Without an underscore the language stays
    // empty and the whole value is taken as the country.
    std::size_t us = locale.find('_');
    std::string language = us == std::string::npos ? std::string() : locale.substr(0, us);
    language = language.substr(0, language.find('-'));
    std::string country = us == std::string::npos ? locale : locale.substr(us + 1);
    link = JStringReplaceW(link, "%LANGUAGE%", xQELURLEncode(language));
    link = JStringReplaceW(link, "%COUNTRY%", xQELURLEncode(country));
    link = JStringReplaceW(link, "%LOCALE%", xQELURLEncode(locale));
    // The country alone chooses between the two configured hosts; the comparison ignores case.
    std::string host = xqel::AsciiUpper(country) == "CN" ? dm.xQELFile.ReadSimple("WebHostCN", "www.example.cn")
                                                           : dm.xQELFile.ReadSimple("WebHost", "www.example.com");
    return JStringReplaceW(link, "%WEBHOST%", host);
  }

  // ---- common parts -------------------------------------------------------

  void WriteListData(TxQELApplicationConnection& c) {
    // Puts out the paging values as WriteProductRows corrected them, so ViewPart can differ from
    // the page that was requested.
    Element(c, "ListViewService", p_.ViewKind);
    c.XML_Write_ApplicationTagStart("ListViewData", true);
    c.XML_Write_ApplicationAttribute("SelectedPartNo", selectedPartNo_);
    c.XML_Write_ApplicationAttribute("ListOfProducts", listOfProducts_);
    c.XML_Write_ApplicationAttribute("CurrentNodeName", nodeName_);
    c.XML_Write_ApplicationAttribute("CurrentSegmentation", nodeSeg_);
    c.XML_Write_ApplicationAttribute("CurrentNode", currentNode_);
    c.XML_Write_ApplicationAttribute("CurrentPartNo", p_.CurrentPartNo);
    c.XML_Write_ApplicationAttribute("CurrentIDCode1", p_.CurrentIDCode1);
    c.XML_Write_ApplicationAttribute("CurrentIDCode2", p_.CurrentIDCode2);
    c.XML_Write_ApplicationAttribute("ViewParts", std::to_string(pageCount_));
    c.XML_Write_ApplicationAttribute("MaxView", p_.MaxView);
    c.XML_Write_ApplicationAttribute("ViewPart", p_.ViewPart);
    c.XML_Write_ApplicationAttribute("SortBy", p_.SortBy);
    c.XML_Write_ApplicationAttribute("PartCounter", std::to_string(p_.PartCounter));
    c.XML_Write_ApplicationAttribute("SortDirection", p_.SortDirection);
    c.XML_Write_ApplicationAttribute("selected_items1", p_.selected_items1);
    c.XML_Write_ApplicationAttribute("selected_items2", p_.selected_items2);
    c.XML_Write_ApplicationAttribute("FaceStartUpTab", p_.FaceStartUpTab);
    c.XML_Write_ApplicationTagStop();
  }

  void WritePageTexts(TxQELApplicationConnection& c) {
    // themeTextKeys_ is empty or ends with a semicolon, so the pieces join into one valid list.
    xqel::catalog::WritePageTexts(*this, c, kPageTextKeys + themeTextKeys_ + "~CAD_ErrorContact;~ErrorBasket;");
    xqel::catalog::WritePageTexts(*this, c, "~Legend", "VACUUM");
    xqel::catalog::WritePageTexts(*this, c, "~Gripper_parallel", "GRIPPER");
  }

  void WriteLastSearch(TxQELApplicationConnection& c) {
    // Without a search to return to, only the node id is written, which is 0 unless a search or
    // the change to the property search set it.
    if (p_.LastPropertySearch != "true") {
      c.XML_Write_ApplicationUnitWStr("NodeId", std::to_string(p_.PropertySearchNodeId));
      return;
    }
    c.XML_Write_ApplicationUnitWStr("LastPropertySearch", p_.LastPropertySearch);
    c.XML_Write_ApplicationUnitWStr("NodeId", std::to_string(p_.PropertySearchNodeId));
    c.XML_Write_ApplicationUnitWStr("FeatureNameList", p_.FeatureNameList);
    c.XML_Write_ApplicationUnitWStr("FeatureValueList", p_.FeatureValueList);
    c.XML_Write_ApplicationUnitWStr("FeaturePropertiesList", p_.FeaturePropertiesList);
    c.XML_Write_ApplicationUnitWStr("SubType", p_.SubType);
    c.XML_Write_ApplicationUnitWStr("SubSubType", p_.SubSubType);
    c.XML_Write_ApplicationUnitInt("MaxPartNos", p_.MaxPartNos);
    c.XML_Write_ApplicationUnitWStr("AdditionalTxt", p_.AdditionalTxt);
    // Right after a property search the count is the one WriteProductRows has just found; in any
    // other view it is the count carried along from that search.
    Element(c, "LastPropertySearchProductCounter",
            p_.ViewKind == "QEL3WebPropertySearchV1" ? std::to_string(p_.PartCounter)
                                                     : p_.LastPropertySearchProductCounter);
  }

  void WriteCommonTail(TxQELApplicationConnection& c) {
    WriteLastSearch(c);
    c.XML_Write_ApplicationTagStart("SearchResult", true);
    c.XML_Write_ApplicationAttribute("SearchString", p_.QueryStringInside);
    c.XML_Write_ApplicationTagStop();
    // The mark may stand anywhere in KNB, and without it the unit is left out entirely.
    if (knb_.find("C_TKB_CL") != std::string::npos) c.XML_Write_ApplicationUnitWStr("ListPartConf", "true");
    c.XML_Write_ApplicationUnitWStr("UIStyle", uiStyle_);
    c.XML_Write_ApplicationUnitWStr("SC", sc_);
    c.XML_Write_ApplicationUnitWStr("KNB", knb_);
    c.XML_Write_ApplicationUnitWStr("Generic", generic_);
    c.XML_Write_ApplicationUnitWStr("BxhUsePresel", bxhUsePresel_);
    c.XML_Write_ApplicationUnitWStr("BxhPN", bxhPN_);
    c.XML_Write_ApplicationUnitWStr("BxhPV", bxhPV_);
    c.XML_Write_ApplicationUnitWStr("BxhPT", bxhPT_);
    c.XML_Write_ApplicationUnitWStr("HasBxh", hasBxh_);
    c.XML_Write_ApplicationUnitWStr("configuratorType", configuratorType_);
    if (withPrice_) c.XML_Write_ApplicationUnitWStr("WithPrice", "X");
    c.XML_Write_ApplicationUnitWStr("ShowCustPartNo", showCustPartNo_);
    c.XML_Write_ApplicationUnitWStr("callCamos", p_.callCamos);
    // Three profile values are fetched with one call and split at the same separator. The resize
    // keeps v[0] to v[2] valid when trailing values are missing.
    std::string values = xqel::catalog::ProfileValues(*this, "sysEnableSegmentation@;@;addInfoLink@;@;addInfoLinkText",
                                                      "@;@;@;@;", "@;@;");
    auto v = xqel::Split(values, "@;@;");
    v.resize(3);
    c.XML_Write_ApplicationUnitWStr("sysEnableSegmentation", v[0] == "1" ? "true" : "false");
    // Address and caption are useful only as a pair, so both are left out if either is empty.
    if (!v[1].empty() && !v[2].empty()) {
      c.XML_Write_ApplicationUnitWStr("addInfoLink", v[1]);
      c.XML_Write_ApplicationUnitWStr("addInfoLinkText", v[2]);
    }
    QEL3Utils::WriteActualUser(this, c);
  }

  ListViewInputParams p_;
  TPartPartners partners_;
  // Set by ReadParameters; currentNode_ may afterwards differ from the request, since it can be
  // looked up, replaced by a part's node or moved to the parent.
  std::string currentNode_, selectedPartNo_, listOfProducts_, headline_, headlineTrans_, writePDF_;
  // These come from the request or from the node's configurator info and are written out by
  // WriteCommonTail.
  std::string uiStyle_, generic_, sc_, knb_, bxhUsePresel_, bxhPN_, bxhPV_, bxhPT_, configuratorType_, hasBxh_;
  // nodeIdList_ holds the child nodes while tiles are written and the current node while rows are.
  std::string nodeIdList_, pagePartNos_, themeTextKeys_, showCustPartNo_;
  // Taken from the first tree row in Compute; blank for part lists, which open no tree.
  std::string nodeName_, nodeSeg_, nodeExtId_;
  std::optional<std::string> styleAskedFor_;  // the node whose style this computation asked for
  // Number of pages for the current page size, 0 when there are no parts or when tiles are shown.
  long long pageCount_ = 0;
  bool withPrice_ = false, redirect_ = false;
};

}  // namespace

void QEL3WebListViewV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebListViewV1Service>("QEL3WebListViewV1", request, answer);
}
