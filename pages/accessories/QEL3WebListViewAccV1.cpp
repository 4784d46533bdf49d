/*
 * Builds the accessories list in one of two shapes: the categories below a part, or one page of
 * parts from a category or a selection. ListStep keeps a whole rendering in a local TStep and goes
 * from request to tree rows, entry count, view and texts. The parts view joins tree rows, part
 * strings, themes and prices on the upper-cased part number, then moves the entries into page
 * order. The print document is made from these entries before those not placed on the page are
 * dropped and the answer rows are written.
 */
#include "pages/accessories/QEL3WebListViewAccV1.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <array>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "pages/FrameProtocol.h"
#include "pages/ListSort.h"
#include "pages/PrintDocument.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/CatalogText.h"
#include "support/FormPosts.h"
#include "support/ShopClients.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

const char* const kListViewAccPageTextKeys =
    "~SearchResultFor;~SearchNoResult;~SearchDifferentKeywords;~SearchSureWordsCorrect;~Suggestions_;"
    "~SearchMoreGeneralKeywords;~Picture;~GridTeileNr;~GridTyp;~GridBenennung;~GridVertriebsNam;~ClickFuerIndex;"
    "~AktionBeiKlick;~ProduktVergleich;~InDenWarenkorb;~AllesAuswaehlenSeite;~NichtsAuswaehlenSeite;~Engineering;"
    "~NichtsAuswaehlen;~DieseSeiteDrucken;~GefundeneEintraege;~ZuErsterSeiteWechseln;~ZuLetzterSeiteWechseln;"
    "~WechselnZuSeite;~ZuVorigerSeiteWechseln;~ZuNaechsterSeiteWechseln;~H_ZubUeberSicht;~ClickToEnlarge;~G3;~more;"
    "~Zeige;~OverallHits;~Engineering;~Documentation;~AddOn0Name2;~Manual;~View1;~View2;~hide;~Funktionsauswahl;"
    "~Details;~AccessoriesFor;~Zubehoer;~addVarLenToBasket;~addConfToBasket;~NoSelectedItemsMessage;~ClickToClose;"
    "~ConfirmAddToBasket;~MyIdentifier;~YourPrice;~PriceNotExist;~AufAnfrage;~OK;~Ja;~Nein;"
    "~ReallyCancelConfiguration;~Datenblatt;~RecAccConfIncomplete;"
    "~PleaseWait;~delClassAdvice;~Drucken";

namespace xqel::pages {

// Turns a page number into zero-based row numbers. Ascending, first is the lower row; descending,
// first is the higher one and the page counts down to last. An empty list gives rowCount 0 both
// ways, because size becomes 1 and the range ends up one row short.
TAccPaging AccListPaging(long long partCounter, long long pageSize, long long page, bool ascending) {
  TAccPaging p;
  // Pages past the end all show nothing: counting stops two pages after the
  // last, so that no product of a huge page and size can overflow.
  const long long size = std::clamp(pageSize, 1LL, std::max(0LL, partCounter) + 1);
  // Page 0 or a negative page becomes page 1.
  p.page = std::max(1LL, page);
  const long long counted = std::min(p.page, partCounter / size + 2);
  // With 45 rows and size 20, page 3 starts as rows 40 to 59 and is cut to 40 to 44, so rowCount
  // is 5. Page 9 is counted as page 4, passes the end too and comes back as page 3 with the same
  // five rows.
  if (ascending) {
    p.first = size * (counted - 1);
    p.last = size * counted - 1;
    if (p.last >= partCounter) {
      p.last = partCounter - 1;
      p.page = partCounter / size + 1;
      p.first = (partCounter / size) * size;
    }
    if (p.first < 0) p.first = 0;
    p.rowCount = p.last - p.first + 1;
  } else {
    // With 45 rows and size 20, page 1 runs from 44 down to 25 and page 3 from 4 down to 0. Page 9
    // gives first -16 and last 0, a count of -15 that ends as 0; unlike the ascending branch, this
    // one leaves the page number as it was.
    p.first = partCounter - size * (counted - 1) - 1;
    p.last = std::max(0LL, partCounter - size * counted);
    if (p.first >= partCounter) p.first = partCounter - 1;
    p.rowCount = p.first - p.last + 1;
  }
  // A page beyond the list shows no row rather than a negative count.
  p.rowCount = std::max(0LL, p.rowCount);
  return p;
}

}  // namespace xqel::pages

namespace {

using namespace xqel::pages;

constexpr const char* kTemplate = "QEL3WebListViewAccV1\\xQEL.sxt";
constexpr const char* kSelectedItems = "ShowListOfSelectedItems";
// The order matters: a field's place here is its index in TPartData::Groups, and PartsPdf prints
// index 1, GroupSpecial, by number. The length 12 is repeated in the type of Groups, so both must
// change together.
constexpr std::array<const char*, 12> kGroupFields{
    "GroupNormal",           "GroupSpecial",           "GroupNormalTxt",           "GroupSpecialTxt",
    "GroupNormalFontColor",  "GroupNormalBackgroundColor",  "GroupSpecialFontColor",  "GroupSpecialBackgroundColor",
    "GroupNormalFontColorHL", "GroupNormalBackgroundColorHL", "GroupSpecialFontColorHL",
    "GroupSpecialBackgroundColorHL"};

// One listed accessory part.
struct TPartData {
  // Set by PlaceRows when the part gets its place on the page; PartsView erases the entries where
  // it is still false before it writes the rows.
  bool seen = false;
  std::string PartNo;
  bool HasChildren = false;
  std::string GroupText, Type, PackingUnit, Priority, Designation;
  std::array<std::string, 12> Groups;
  bool HasPIC = false, HasCAD = false;
  std::string YourPrice, Currency;
  bool Selected = false, FACE = false, XHUB = false;
  // Zero-based place in the tree rows or in the selection. Rows that were skipped are counted as
  // well, so there can be gaps; the sort for recommended groups needs just the order.
  long long TreePosition = 0;
};

// The customer's own part numbers of one page, by part number and the two
// ID codes of a configured variant.
class TCustNo {
 public:
  void Clear() {
    entries_.clear();
    keys_.clear();
    related_.clear();
  }
  // An entry with at least one non-blank ID code is also filed as a variant of its part. When the
  // same part and codes come twice, CustNoOf returns the later number, while RelatedCustNos lists
  // both. The maps hold indexes rather than pointers, because entries_ may move its elements as it
  // grows.
  void Add(const std::string& partNo, const std::string& custNo, const std::string& id1, const std::string& id2) {
    std::size_t n = entries_.size();
    entries_.push_back({partNo, custNo});
    if (!xqel::Trim(id1).empty() || !xqel::Trim(id2).empty()) related_[partNo].push_back(n);
    keys_[Key(partNo, id1, id2)] = n;
  }
  // An unknown combination gives an empty string. Two empty codes ask for the number of the plain
  // part, which is how the rows and the print document call it.
  std::string CustNoOf(const std::string& partNo, const std::string& id1, const std::string& id2) const {
    auto it = keys_.find(Key(partNo, id1, id2));
    return it == keys_.end() ? std::string() : entries_[it->second].second;
  }
  // Lists the numbers of the variants in the order they were added; entries with two blank codes
  // are left out.
  std::string RelatedCustNos(const std::string& partNo) const {
    auto it = related_.find(partNo);
    if (it == related_.end()) return {};
    std::vector<std::string> list;
    for (std::size_t n : it->second) list.push_back(entries_[n].second);
    return xqel::Join(list, "~~**~~");
  }

 private:
  // The separator keeps the three values apart: without it, part "12" with code "3" and part "1"
  // with code "23" would share a key.
  static std::string Key(const std::string& partNo, const std::string& id1, const std::string& id2) {
    return partNo + "~~**~~" + id1 + "~~**~~" + id2;
  }
  std::vector<std::pair<std::string, std::string>> entries_;
  std::unordered_map<std::string, std::size_t> keys_;
  std::unordered_map<std::string, std::vector<std::size_t>> related_;
};

// The request's values, read once.
struct TInputParams {
  std::string CurrentNode, PartNo, Designation, IDCODE1, IDCODE2;
  bool Reverse = false, RecNode = false, Configurable = false, CADForbidden = false;
  std::string SortBy, writePDF, MaxView, SelectedPartNo, ListViewService, ViewPart, SortDirection;
  std::string selected_items1, selected_items2;
  long long CurrentPage = 1, PageSize = 20;
  // Zero-based rows of the page as AccListPaging returns them, so First is greater than Last on a
  // full descending page. A print run sets both to -1 and takes its length from RowCount alone.
  long long First = -1, Last = -1, RowCount = 0, PartCounter = 0;
  long long ViewParts = 0;  // the page count, a whole number
  std::string ShowPriority;

  // The last element of the path: "4711/I5" gives "I5", and a path without a slash is returned
  // whole.
  std::string NodeId() const {
    auto slash = CurrentNode.rfind('/');
    return slash == std::string::npos ? CurrentNode : CurrentNode.substr(slash + 1);
  }
  // Only the last element counts, so "4711/I5" is a category and "4711/I5/0815" is not. A
  // recommended group reaches the parts view by this test as well, as its id "I-4711" carries the
  // letter.
  bool CategoryNode() const { return NodeId().find('I') != std::string::npos; }
  bool SelectedItemsView() const { return xqel::IEquals(ListViewService, kSelectedItems); }
  bool Ascending() const { return SortDirection == "up"; }
  // The part whose accessories are shown: the last element without "I";
  // for a recommended group the part it belongs to.
  std::string ProductPartNo() const {
    // Cuts the letter and the hyphen: "I-4711" gives "4711". RecNode is set only for ids of at
    // least two characters, so substr cannot throw here.
    if (RecNode) return NodeId().substr(2);
    std::string found;
    // Later elements replace earlier ones: "4711/I5/0815/I7" gives "0815". A path in which each
    // element has an "I" gives an empty number.
    for (const auto& element : xqel::Split(CurrentNode, "/"))
      if (element.find('I') == std::string::npos) found = element;
    return found;
  }
};

// Carries the service settings and gives the views access to xQELFile. The data sets are kept in
// TStep instead.
class TQEL3WebListViewAccV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebListViewAccV1DataModule() : TxQELCustomDataModule("QEL3WebListViewAccV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = kTemplate;
  }
};

class TQEL3WebListViewAccV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebListViewAccV1DataModule>();
  }

  // Standalone and embedded calls share ListStep; the template is chosen here for the standalone
  // call alone.
  void Execute(TxQELApplicationConnection& c) override {
    switch (PartCallKind(c)) {
      case TPartCall::Opening: ReadPartners(c, partners_); break;
      case TPartCall::Rendering: RenderEmbedded(c, [&] { ListStep(c); }); break;
      case TPartCall::Closing: break;
      case TPartCall::Standalone:
        c.Set_xQELHTMLTransformer(kTemplate);
        ListStep(c);
        break;
    }
  }

 private:
  // Everything of one rendering lives here, so that no state outlives it.
  struct TStep {
    TInputParams p;
    bool WithPrice = false;
    TxQELDataSet Tree, PartStrings;
    std::vector<std::unique_ptr<TPartData>> Parts;  // the parts list, in list order
    TCustNo CustNos;
  };

  // The order is binding: the tree request reads the node from the parameters, the count needs the
  // opened tree, and both views need the count. All values pass through the one TStep, which the
  // views also change.
  void ListStep(TxQELApplicationConnection& c) {
    TStep s;
    TInputParams& p = s.p;
    // 1. prices and priorities from the profile
    std::vector<std::string> profile = xqel::Split(
        xqel::catalog::ProfileValues(*this, "shpAllowPriceRequest@;@;sysShowProductPriorityOnOff", "@;@;", "@;@;"),
        "@;@;");
    // Makes sure that both indexes below exist, also when the profile answers with fewer values; a
    // missing value then counts as empty, which means no prices and no priorities.
    profile.resize(2);
    s.WithPrice = xQELRuntimeModus_Offline() && profile[0] == "1";
    p.ShowPriority = profile[1];
    // 2. the request
    ReadRequest(c, p);
    // 3. the tree rows below the node
    s.Tree.xQELDBService = "QEL3DBAccTreeV1";
    s.Tree.MasterConnection = &c;
    // Captures the parameters by reference. They sit in the same TStep and are declared before
    // Tree, so they outlive it, and values set up to the moment of opening are the ones sent.
    s.Tree.xQELAdditionalXMLOnGetData = [&p](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("RequestedData", "TreeChildren");
      call.XML_Write_ApplicationUnitWStr("NodeId", p.CurrentNode);
      call.XML_Write_ApplicationUnitBoolean("Reverse", p.Reverse);
    };
    s.Tree.Open();
    // 4. how many entries the view has
    p.PartCounter = p.SelectedItemsView() ? static_cast<long long>(SelectedList(p).size())
                                          : static_cast<long long>(s.Tree.RecordCount());
    // A selection goes to the parts view whatever the node is. Otherwise the node decides: a part
    // shows its categories, a category or recommended group shows its parts.
    if (!p.CategoryNode() && !p.SelectedItemsView()) {
      CategoriesView(c, s);
    } else if (!PartsView(c, s)) {
      return;  // a page that is no number ends the step without further output
    }
    // 7. the ID codes and the page texts
    c.XML_Write_ApplicationUnitWStr("IDCODE1", p.IDCODE1);
    c.XML_Write_ApplicationUnitWStr("IDCODE2", p.IDCODE2);
    QEL3Utils::WriteTranslations(this, c, kListViewAccPageTextKeys, ';', "PROGRAM", "");
    QEL3Utils::WriteTranslations(this, c, "~Legend", ';', "VACUUM", "");
    QEL3Utils::WriteTranslations(this, c, "~Results", ';', "GRIPPER", "");
  }

  void ReadRequest(const TxQELApplicationConnection& c, TInputParams& p) {
    p.PartNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    // PartNo takes the place of the whole path when it is given. ReadProduct later overwrites
    // PartNo, so CurrentNode has to be settled here.
    p.CurrentNode = p.PartNo.empty() ? c.XML_Read_ApplicationUnitWStr("CurrentNode") : p.PartNo;
    p.IDCODE1 = c.XML_Read_ApplicationUnitWStr("IDCODE1");
    p.IDCODE2 = c.XML_Read_ApplicationUnitWStr("IDCODE2");
    p.Reverse = c.XML_Read_ApplicationUnitBoolean("Reverse", false);
    p.SortBy = xqel::pages::ListSortFields(c.XML_Read_ApplicationUnitWStr("SortBy", "Priority;SortType"));
    p.writePDF = c.XML_Read_ApplicationUnitWStr("writePDF", "false");
    p.MaxView = KeepIfDigits(c.XML_Read_ApplicationUnitWStr("MaxView", "20"));
    // The session's value is asked for only when the filter above leaves nothing, as with an empty
    // or non-numeric page size.
    if (p.MaxView.empty()) p.MaxView = xqel::catalog::SessionVarValues(*this, "MaxView", "20", "@;@;");
    p.SelectedPartNo = KeepIfDigitsOrChar(c.XML_Read_ApplicationUnitWStr("SelectedPartNo"), ';');
    p.ListViewService = c.XML_Read_ApplicationUnitWStr("ListViewService", "ListViewAcc");
    if (p.ListViewService.empty()) p.ListViewService = "ListViewAcc";
    p.ViewPart = KeepIfDigits(c.XML_Read_ApplicationUnitWStr("ViewPart", "1"));
    p.SortDirection = xqel::pages::ListSortWay(c.XML_Read_ApplicationUnitWStr("SortDirection", "up"));
    p.selected_items1 = c.XML_Read_ApplicationUnitWStr("selected_items1", "0");
    p.selected_items2 = c.XML_Read_ApplicationUnitWStr("selected_items2", "0");
    // -1 stands for "no number" and makes PartsView stop before it writes anything. A page 0
    // passes and is raised to 1 by AccListPaging.
    p.CurrentPage = xqel::StrToInt(p.ViewPart).value_or(-1);
    p.PageSize = xqel::StrToInt(p.MaxView).value_or(20);
    std::string node = p.NodeId();
    // A recommended group is known by a hyphen as the second character of the last element, as in
    // "I-4711". The length test comes first so that an empty or one-character id is not read past
    // its end.
    p.RecNode = node.size() > 1 && node[1] == '-';
  }

  // Empty items are dropped, so "12;;34;" gives two numbers. The order of the request is kept, and
  // it becomes the order in which PartsView adds the parts.
  static std::vector<std::string> SelectedList(const TInputParams& p) {
    std::vector<std::string> list;
    if (p.SelectedPartNo.empty()) return list;
    for (auto& item : xqel::Split(p.SelectedPartNo, ";"))
      if (!item.empty()) list.push_back(item);
    return list;
  }

  // Replaces PartNo with the part whose accessories are shown, so it may run only after
  // CurrentNode has been taken from the request. PdfHeadlines relies on the result: an empty
  // PartNo there means a heading without part data. Only the exact text "FACE" makes the part
  // configurable.
  void ReadProduct(TInputParams& p) {
    p.PartNo = p.ProductPartNo();
    p.Designation = QEL3DBPartStringsV1_GetPartText(this, "BNN", p.PartNo);
    p.Configurable = QEL3DBPartStringsV1_GetPartText(this, "BTN", p.PartNo) == "FACE";
  }

  // ---- the categories of a part ----------------------------------------------

  void CategoriesView(TxQELApplicationConnection& c, TStep& s) {
    TInputParams& p = s.p;
    auto& dm = DataModuleAs<TQEL3WebListViewAccV1DataModule>();
    ReadProduct(p);
    if (s.Tree.IsEmpty())
      c.XML_Write_ApplicationUnitWStr("ErrorMessage",
                                      xqel::catalog::TranslateKeys(*this, "~NoAccForThisPart", "PROGRAM").at(0));
    auto mapping = dm.xQELFile.ReadRecords("AccCategoryMapping/AccCategory");
    // Tells whether the category has a picture of its own in the mapping. Entries without a Name
    // match nothing, and the comparison is exact, including case.
    auto mapped = [&mapping](const std::string& groupKey) {
      return std::any_of(mapping.begin(), mapping.end(), [&](const auto& entry) {
        auto it = entry.find("Name");
        return it != entry.end() && it->second == groupKey;
      });
    };
    std::string blobInfo;
    c.XML_Write_ApplicationTagStart("xQELDataset", true);
    c.XML_Write_ApplicationAttribute("Name", "ListViewAccData");
    c.XML_Write_ApplicationTagStart("DATAPACKET", true);
    c.XML_Write_ApplicationAttribute("Version", "2.0");
    c.XML_Write_ApplicationTagStart("ROWDATA");
    for (s.Tree.First(); !s.Tree.Eof(); s.Tree.Next()) {
      std::string nodeId = s.Tree.FieldByName("NodeId").AsString();
      std::string sig = s.Tree.FieldByName("SIG").AsString();
      std::string groupKey = s.Tree.FieldByName("GROUPKEY").AsString();
      bool rec = nodeId.find('-') != std::string::npos;
      // A signature with a dot is treated as a file name, as CategoriesPdf shows when it builds a
      // path from it. One without a dot is a key, so the blob server is asked for it: "abc" adds
      // "Picture;abc;SIG; ".
      if (sig.find('.') == std::string::npos) blobInfo += "Picture;" + sig + ";SIG; ";
      c.XML_Write_ApplicationTagStart("ROW", true);
      c.XML_Write_ApplicationAttribute("Interface", nodeId);
      // Only categories outside the recommended groups get this mark, and only when the product is
      // configurable; for any other product it is false on each row.
      c.XML_Write_ApplicationAttribute("ConfIndependentAcc", !rec && p.Configurable ? "true" : "false");
      c.XML_Write_ApplicationAttribute("RecAcc", rec ? "true" : "false");
      c.XML_Write_ApplicationAttribute("Txt", s.Tree.FieldByName("Txt").AsString());
      c.XML_Write_ApplicationAttribute("GroupKey", groupKey);
      c.XML_Write_ApplicationAttribute("OverwriteImage", mapped(groupKey) ? "true" : "false");
      c.XML_Write_ApplicationAttribute("SIG", sig);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    if (!mapping.empty()) {
      c.XML_Write_ApplicationTagStart("AccCategoryMapping");
      for (const auto& entry : mapping) {
        // A missing entry gives an empty string instead of an error, so a mapping without an Image
        // is written as the bare folder "data/Acc/".
        auto value = [&entry](const char* name) {
          auto it = entry.find(name);
          return it == entry.end() ? std::string() : it->second;
        };
        c.XML_Write_ApplicationTagStart("AccCategory", true);
        c.XML_Write_ApplicationAttribute("Name", value("Name"));
        c.XML_Write_ApplicationAttribute("Image", "data/Acc/" + value("Image"));
        c.XML_Write_ApplicationTagStop();
      }
      c.XML_Write_ApplicationTagStop();
    }
    WriteBlobDataSet(c, blobInfo, "ListViewAccBlobs");
    // The print run walks the same tree again from its first row, so it must come after the loop
    // above. The answer goes on normally afterwards.
    if (xqel::IEquals(p.writePDF, "true") && !s.Tree.IsEmpty()) CategoriesPdf(c, s, blobInfo, mapping);

    c.XML_Write_ApplicationTagStart("ListViewContent", true);
    // Value tells the two shapes of the answer apart: Nodes here, PartNo in the parts view.
    c.XML_Write_ApplicationAttribute("Value", "Nodes");
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("CurrentNode", true);
    c.XML_Write_ApplicationAttribute("Value", p.CurrentNode);
    c.XML_Write_ApplicationAttribute("PartCounter", std::to_string(p.PartCounter));
    c.XML_Write_ApplicationAttribute("Designation", p.Designation);
    c.XML_Write_ApplicationAttribute("Configurable", p.Configurable ? "true" : "false");
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("ListViewData", true);
    c.XML_Write_ApplicationAttribute("MaxView", p.MaxView);
    c.XML_Write_ApplicationAttribute("SelectedPartNo", p.SelectedPartNo);
    c.XML_Write_ApplicationTagStop();
  }

  // The blob server's data set of picture file names, copied into the answer.
  void WriteBlobDataSet(TxQELApplicationConnection& c, const std::string& blobInfo, const std::string& name) {
    // The server's reply is collected in a connection of its own, and just its data sets are
    // copied over. When the call fails, the answer simply has no such data set.
    TxQELApplicationConnection blobs;
    if (!QEL3BlobServerV1_GetBlobFileNamesDataSet(this, blobInfo, true, ";", "/", blobs, name)) return;
    for (const auto& node : blobs.XML_Read_ApplicationDOMNodes("xQELDataset")) c.XML_Write_ApplicationXMLNode(node);
  }

  // ---- the parts of a category -------------------------------------------------

  bool PartsView(TxQELApplicationConnection& c, TStep& s) {
    TInputParams& p = s.p;
    auto& dm = DataModuleAs<TQEL3WebListViewAccV1DataModule>();
    // 1. a page that is no number
    if (p.CurrentPage == -1) return false;
    // 2.-4. page size, page count, paging
    long long size = p.RecNode ? 999 : p.PageSize;
    // The setting can only lower the size: with MaxParts 200 a recommended group drops from 999 to
    // 200, while a page size of 20 stays 20.
    if (dm.xQELFile.HasKey("MaxParts")) size = std::min(size, dm.xQELFile.ReadSimpleInteger("MaxParts", size));
    // A page larger than the list shows the list: the same rows and counts.
    size = std::clamp(size, 1LL, p.PartCounter + 1);
    // Rounds up: 45 entries at 20 a page give 64 / 20 = 3 pages. An empty list has size 1 after
    // the clamp and gives 0 pages.
    p.ViewParts = (p.PartCounter + size - 1) / size;
    // A print run takes the whole list as one page instead of the page asked for, so AccListPaging
    // is left out.
    if (xqel::IEquals(p.writePDF, "true")) {
      p.First = p.Last = -1;
      p.CurrentPage = 1;
      p.RowCount = p.PartCounter;
    } else {
      TAccPaging paging = AccListPaging(p.PartCounter, size, p.CurrentPage, p.Ascending());
      p.First = paging.first;
      p.Last = paging.last;
      p.RowCount = paging.rowCount;
      p.CurrentPage = paging.page;
      // AccListPaging may have changed the page, for example from 9 to 3; the answer must name the
      // page that is really shown.
      p.ViewPart = std::to_string(p.CurrentPage);
    }
    // 5. the parts list from the tree rows (the selected items: from them)
    // Keyed in upper case: part numbers compare as the catalogue declares them (COLLATE NOCASE).
    std::map<std::string, TPartData*> byPartNo;
    // A number outside the catalogue's rule is no part any page could show.
    auto add = [&](const std::string& partNo) -> TPartData* {
      // Returns null for a number already listed, also in another case: after "AB1", "ab1" adds
      // nothing. Callers must test the result before they fill the entry.
      if (!IsCatalogPartNo(partNo) || byPartNo.count(xqel::AsciiUpper(partNo))) return nullptr;
      s.Parts.push_back(std::make_unique<TPartData>());
      TPartData* entry = s.Parts.back().get();
      entry->PartNo = partNo;
      // The map points to the entries themselves, which the unique_ptrs keep in place. Sorting or
      // rotating Parts leaves these pointers valid; erasing an entry does not, so it must leave
      // the map too while the map is still in use.
      byPartNo[xqel::AsciiUpper(partNo)] = entry;
      return entry;
    };
    if (p.SelectedItemsView()) {
      // The entries of a selection come from the request alone, so HasChildren and the group text
      // keep their defaults.
      for (const auto& partNo : SelectedList(p))
        if (TPartData* e = add(partNo)) e->TreePosition = static_cast<long long>(s.Parts.size()) - 1;
    } else if (p.CategoryNode()) {
      long long position = 0;
      // The position advances for skipped rows as well, since the step sits in the loop head and
      // continue does not pass it by.
      for (s.Tree.First(); !s.Tree.Eof(); s.Tree.Next(), ++position) {
        TPartData* e = add(s.Tree.FieldByName("PartNo").AsString());
        if (!e) continue;
        e->HasChildren = s.Tree.FieldByName("HasChildren").AsString() == "1";
        e->TreePosition = position;
        std::string group = s.Tree.FieldByName("Group").AsString();
        if (p.RecNode && !xqel::Trim(group).empty()) e->GroupText = group;
      }
    }
    // 6. the part strings of the page
    std::vector<std::string> listed;
    for (const auto& e : s.Parts) listed.push_back(e->PartNo);
    std::string listText = xqel::Join(listed, ";");
    s.PartStrings.xQELDBService = "QEL3DBPartStringsV1";
    s.PartStrings.MasterConnection = &c;
    // listText is a local of this method, while the data set belongs to TStep. The set must
    // therefore not be opened again once PartsView has returned.
    s.PartStrings.xQELAdditionalXMLOnGetData = [&p, &listText](TxQELApplicationConnection& call) {
      // Works for both directions: descending rows 44 to 25 give a span of 20 starting at 25. A
      // print run, with both ends at -1, sends span 1 and start -1.
      long long span = std::llabs(p.First - p.Last) + 1;
      call.XML_Write_ApplicationUnitWStr("PartNoList", listText);
      call.XML_Write_ApplicationUnitWStr("PartStringSortFields", p.SortBy);
      call.XML_Write_ApplicationUnitInt("PartNoLimitedNoOfRows", span);
      call.XML_Write_ApplicationUnitInt("PartStringRangeSpan", span);
      call.XML_Write_ApplicationUnitInt("PartStringRangeStart", std::min(p.First, p.Last));
      call.XML_Write_ApplicationUnitWStr("PartStringBoost", "1");
    };
    if (!listText.empty()) s.PartStrings.Open();
    // 7. the page's parts; a recommended group of a configured part loses
    //    what the rules exclude and keeps the tree's order
    ReadProduct(p);
    std::vector<std::string> pageParts;
    if (p.RecNode) {
      if (p.Configurable) {
        std::string error, excluded;
        // Exclusions apply only when the call succeeds; otherwise the group stays complete.
        if (QEL3DatAccRecV1_FromIDCode(this, p.PartNo, p.IDCODE1, p.IDCODE2, error, excluded)) {
          std::vector<std::string> out = xqel::Split(excluded, ";");
          std::erase_if(s.Parts, [&](const std::unique_ptr<TPartData>& e) {
            bool drop = std::any_of(out.begin(), out.end(),
                                    [&](const std::string& x) { return xqel::IEquals(xqel::Trim(x), e->PartNo); });
            // The map entry has to go together with the part, or ReadThemes, ReadPrices and
            // PlaceRows would follow a pointer to freed memory. The number stays in listText, so
            // rows may still arrive for it; those three find no entry and pass over it.
            if (drop) byPartNo.erase(xqel::AsciiUpper(e->PartNo));
            return drop;
          });
        }
      }
      std::stable_sort(s.Parts.begin(), s.Parts.end(),
                       [](const auto& a, const auto& b) { return a->TreePosition < b->TreePosition; });
      for (const auto& e : s.Parts) pageParts.push_back(e->PartNo);
      // The counts follow the exclusions: of 7 parts with 2 excluded, 5 remain, and PlaceRows
      // looks for five rows.
      p.PartCounter = p.RowCount = static_cast<long long>(pageParts.size());
    } else {
      long long n = 0;
      // Stops at whichever comes first, the end of the rows or the length of the page.
      for (s.PartStrings.First(); !s.PartStrings.Eof() && n < p.RowCount; s.PartStrings.Next(), ++n)
        pageParts.push_back(s.PartStrings.FieldByName("PartNo").AsString());
    }
    // 8. themes
    ReadThemes(s, byPartNo, listText, p);
    // 9. customer numbers
    if (!xQELRuntimeModus_OnlineWithPortal()) {
      TxQELStringList partNos(pageParts.begin(), pageParts.end()), custNos, id1, id2;
      if (!partNos.empty()) QEL3DatShopV1_GetPartNoCustNoRelation(this, partNos, custNos, id1, id2);
      // The lists run in parallel by index. Surplus part numbers without a customer number are
      // left out, and a missing ID code counts as empty, which files the number under the plain
      // part.
      for (std::size_t i = 0; i < partNos.size() && i < custNos.size(); ++i)
        s.CustNos.Add(partNos[i], custNos[i], i < id1.size() ? id1[i] : "", i < id2.size() ? id2[i] : "");
    }
    // 10. prices
    if (!xQELRuntimeModus_OnlineWithPortal() && s.WithPrice && !listText.empty()) ReadPrices(c, byPartNo, listText);
    // 11. place the rows in page order
    std::string blobInfo;
    // Fills the entries, marks them as seen and collects the picture requests in blobInfo, which
    // is sent further down. Everything below relies on the order it leaves in Parts.
    PlaceRows(s, byPartNo, pageParts, blobInfo);
    // 12. the print document
    if (xqel::IEquals(p.writePDF, "true") && !s.Parts.empty()) PartsPdf(c, s);
    // 13. drop what was not placed
    std::erase_if(s.Parts, [](const std::unique_ptr<TPartData>& e) { return !e->seen; });
    // 14. the answer; the rows' add-to-basket forms send the token back
    WritePartRows(c, s);
    if (!s.Parts.empty() && !xqel::IEquals(p.writePDF, "true")) QEL3Utils::WriteRepostToken(this, c);
    c.XML_Write_ApplicationUnitWStr("ListViewService", p.ListViewService);
    // One comma-separated string of alternating names and values: the receiver, the session and
    // the language.
    c.XML_Write_ApplicationUnitWStr("DelClassAdviceData", "xQEL_Receiver,QEL3WebGroupHintV1,xQEL_SessionID," +
                                                              c.Get_xQELSessionID() + ",xQEL_Language," +
                                                              c.Get_xQELLanguage());
    c.XML_Write_ApplicationTagStart("ListViewData", true);
    c.XML_Write_ApplicationAttribute("SelectedPartNo", p.SelectedPartNo);
    c.XML_Write_ApplicationAttribute("ViewParts", std::to_string(p.ViewParts));
    c.XML_Write_ApplicationAttribute("MaxView", p.MaxView);
    c.XML_Write_ApplicationAttribute("ViewPart", p.ViewPart);
    c.XML_Write_ApplicationAttribute("SortBy", p.SortBy);
    c.XML_Write_ApplicationAttribute("PartCounter", std::to_string(p.PartCounter));
    c.XML_Write_ApplicationAttribute("SortDirection", p.SortDirection);
    c.XML_Write_ApplicationAttribute("selected_items1", p.selected_items1);
    c.XML_Write_ApplicationAttribute("selected_items2", p.selected_items2);
    c.XML_Write_ApplicationAttribute("Configurable", p.Configurable ? "true" : "false");
    c.XML_Write_ApplicationTagStop();
    WriteBlobDataSet(c, blobInfo, "ListViewBlobs");
    c.XML_Write_ApplicationTagStart("ListViewContent", true);
    c.XML_Write_ApplicationAttribute("Value", "PartNo");
    // Only a selection can get here without a category node, so this attribute marks a list whose
    // node is not the source of its rows.
    if (!p.CategoryNode()) c.XML_Write_ApplicationAttribute("Exception", "NodeForTree");
    c.XML_Write_ApplicationTagStop();
    if (p.RecNode) c.XML_Write_ApplicationUnitWStr("isRecAccNode", "X");
    if (s.WithPrice) c.XML_Write_ApplicationUnitWStr("WithPrice", "X");
    return true;
  }

  void ReadThemes(TStep& s, std::map<std::string, TPartData*>& byPartNo, const std::string& listText,
                  TInputParams& p) {
    if (listText.empty()) return;
    TxQELDataSet themes;
    themes.xQELDBService = "QEL3DBPartInfoV1";
    themes.MasterConnection = s.Tree.MasterConnection;
    themes.xQELAdditionalXMLOnGetData = [&listText](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartTheme", "CAD;XYNO;XLE");
      call.XML_Write_ApplicationUnitWStr("PartNoList", listText);
    };
    // Just the opening is guarded. An error while the rows are read still reaches the caller.
    try {
      themes.Open();
    } catch (const std::exception& e) {
      // Without the part information the rows show no theme marks.
      xQELDS(std::string("QEL3WebListViewAccV1: no part themes: ") + e.what(), 3);
      return;
    }
    for (themes.First(); !themes.Eof(); themes.Next()) {
      auto it = byPartNo.find(xqel::AsciiUpper(themes.FieldByName("PartNo").AsString()));
      // Rows for parts that were excluded meanwhile have no entry and are passed over.
      if (it == byPartNo.end()) continue;
      // Themes and their keys compare as the catalogue declares them (COLLATE NOCASE).
      std::string theme = xqel::AsciiUpper(themes.FieldByName("Theme").AsString());
      if (theme == "PIC") it->second->HasPIC = true;
      else if (theme == "CAD") it->second->HasCAD = true;
      else if (theme == "CADFORBIDDEN") p.CADForbidden = true;
      else if (theme == "BTN") {
        std::string xyNo = xqel::AsciiUpper(themes.FieldByName("XyNo").AsString());
        if (xyNo == "FACE") it->second->FACE = true;
        else if (xyNo == "XHUB") it->second->XHUB = true;
      }
    }
  }

  void ReadPrices(TxQELApplicationConnection& c, std::map<std::string, TPartData*>& byPartNo,
                  const std::string& listText) {
    TxQELApplicationConnection call(&c);
    call.Set_xQELReceiver("QEL3DatGetPriceV2");
    call.XML_Write_DocumentStart();
    call.XML_Write_ApplicationUnitWStr("PartNoList", listText);
    // When the call fails, YourPrice and Currency stay empty. WritePartRows still writes both
    // attributes, because it looks at WithPrice and not at the values.
    if (!call.XML_Execute()) return;
    for (auto& item : byPartNo) {
      TPartData* entry = item.second;
      const std::string& partNo = entry->PartNo;
      // Part numbers hold name characters only, so they cannot leave the quotes.
      if (KeepNameChars(partNo) != partNo) continue;
      std::string path = "PriceInfos/PriceInfo[@PartNo=\"" + partNo + "\"]/@";
      entry->YourPrice = call.XML_Read_Text(path + "YourPrice");
      entry->Currency = call.XML_Read_Text(path + "Currency");
    }
  }

  // Walks the part-string rows of the page (backwards for a descending
  // order), copies their values into the listed entries and puts each entry
  // at its place on the page.
  void PlaceRows(TStep& s, std::map<std::string, TPartData*>& byPartNo, const std::vector<std::string>& pageParts,
                 std::string& blobInfo) {
    TInputParams& p = s.p;
    TxQELDataSet& rows = s.PartStrings;
    const bool ascending = p.Ascending();
    const long long rowCount = static_cast<long long>(rows.RecordCount());
    // Descending order is made by reading backwards: of 20 rows, row 19 comes first and takes
    // place 0 on the page.
    long long cursor = ascending ? 0 : rowCount - 1;
    for (long long k = 0; k < p.RowCount; ++k) {
      // A recommended group keeps the tree's order while the rows come sorted by SortBy, so each
      // part has to be searched for among them. The other views simply follow the cursor.
      if (p.RecNode) {
        if (k >= static_cast<long long>(pageParts.size())) break;
        // Descending takes the group from its end: with 5 parts, step 0 wants index 4 and step 4
        // wants index 0.
        const std::string& wanted = pageParts[ascending ? k : pageParts.size() - 1 - k];
        cursor = -1;
        for (long long r = 0; r < rowCount && cursor < 0; ++r) {
          rows.SetRecNo(static_cast<std::size_t>(r));
          if (xqel::IEquals(rows.FieldByName("PartNo").AsString(), wanted)) cursor = r;
        }
        // A part without a part-string row stays unseen and is dropped later; the search goes on
        // with the next part.
        if (cursor < 0) continue;
      }
      // Ends the walk when there are fewer rows than RowCount promises, in either direction.
      if (cursor < 0 || cursor >= rowCount) break;
      rows.SetRecNo(static_cast<std::size_t>(cursor));
      std::string partNo = rows.FieldByName("PartNo").AsString();
      // Two pictures are requested for each row, SI0 and PIC, even when the row has no entry in
      // the list.
      blobInfo += "PartNo;" + partNo + ";SI0; PartNo;" + partNo + ";PIC; ";
      auto it = byPartNo.find(xqel::AsciiUpper(partNo));
      if (it != byPartNo.end()) {
        TPartData* e = it->second;
        e->seen = true;
        e->Type = rows.FieldByName("Type").AsString();
        e->PackingUnit = rows.FieldByName("PackingUnit").AsString();
        if (p.ShowPriority == "1") e->Priority = rows.FieldByName("Priority").AsString();
        e->Designation = rows.FieldByName("Designation").AsString();
        for (std::size_t g = 0; g < kGroupFields.size(); ++g) e->Groups[g] = rows.FieldByName(kGroupFields[g]).AsString();
        // The entry is sure to be found, because parts leave the map and the list together.
        auto from = std::find_if(s.Parts.begin(), s.Parts.end(), [e](const auto& x) { return x.get() == e; });
        auto to = s.Parts.begin() + std::min<long long>(k, static_cast<long long>(s.Parts.size()) - 1);
        // Moves one entry to place k and shifts those between by one, so that their order is kept.
        // With A B C D and D wanted at place 1, the result is A D B C; A, placed before, is not
        // touched. The second branch does the same towards the end of the list, and the place is
        // capped at the last index.
        if (from > to) std::rotate(to, from, from + 1);
        else if (from < to) std::rotate(from, from + 1, to + 1);
      }
      // Matters for the plain walk only; for a recommended group the search sets the cursor anew
      // in each round.
      cursor += ascending ? 1 : -1;
    }
  }

  void WritePartRows(TxQELApplicationConnection& c, TStep& s) {
    const TInputParams& p = s.p;
    std::vector<std::string> selected = SelectedList(p);
    // The quantity unit beside the packing unit, so that a row's add form
    // starts at a quantity the part is sold in and names its unit.
    std::vector<std::string> partNos;
    for (const auto& e : s.Parts) partNos.push_back(e->PartNo);
    // The result is looked up by upper-cased part number, as in the part list itself. A part
    // without an entry gets an empty unit rather than no attribute.
    const std::map<std::string, std::string> quantityUnits = QEL3DBPartStringsV1_GetQuantityUnits(this, partNos);
    c.XML_Write_ApplicationTagStart("xQELDataset", true);
    c.XML_Write_ApplicationAttribute("Name", "ListViewAccPartNoDesc");
    c.XML_Write_ApplicationTagStart("DATAPACKET", true);
    c.XML_Write_ApplicationAttribute("Version", "2.0");
    c.XML_Write_ApplicationTagStart("ROWDATA");
    for (const auto& e : s.Parts) {
      // XHUB wins when a part carries both marks. The text also decides whether the variants'
      // customer numbers are written further down.
      std::string theme = e->XHUB ? "XHUB" : e->FACE ? "FACE" : "";
      c.XML_Write_ApplicationTagStart("ROW", true);
      c.XML_Write_ApplicationAttribute("PartNo", e->PartNo);
      c.XML_Write_ApplicationAttribute("Type", e->Type);
      c.XML_Write_ApplicationAttribute("PackingUnit", e->PackingUnit);
      const auto unit = quantityUnits.find(xqel::AsciiUpper(e->PartNo));
      c.XML_Write_ApplicationAttribute("QuantityUnit", unit != quantityUnits.end() ? unit->second : std::string());
      if (p.ShowPriority == "1") c.XML_Write_ApplicationAttribute("Priority", e->Priority);
      c.XML_Write_ApplicationAttribute("Designation", e->Designation);
      for (std::size_t g = 0; g < kGroupFields.size(); ++g) c.XML_Write_ApplicationAttribute(kGroupFields[g], e->Groups[g]);
      if (e->HasChildren) c.XML_Write_ApplicationAttribute("HasChildren", "1");
      c.XML_Write_ApplicationAttribute("HasPIC", e->HasPIC ? "yes" : "no");
      c.XML_Write_ApplicationAttribute("HasCAD", e->HasCAD ? "yes" : "no");
      if (p.CADForbidden) c.XML_Write_ApplicationAttribute("CADForbidden", "yes");
      c.XML_Write_ApplicationAttribute("Theme", theme);
      bool isSelected = std::find(selected.begin(), selected.end(), e->PartNo) != selected.end();
      c.XML_Write_ApplicationAttribute("Selected", isSelected ? "true" : "false");
      // Two empty codes select the number of the plain part. Numbers of configured variants appear
      // only in RelatedCustNos.
      c.XML_Write_ApplicationAttribute("CustNo", s.CustNos.CustNoOf(e->PartNo, "", ""));
      if (!theme.empty()) c.XML_Write_ApplicationAttribute("RelatedCustNos", s.CustNos.RelatedCustNos(e->PartNo));
      if (s.WithPrice) {
        c.XML_Write_ApplicationAttribute("YourPrice", e->YourPrice);
        c.XML_Write_ApplicationAttribute("Currency", e->Currency);
      }
      if (p.RecNode && !e->GroupText.empty()) c.XML_Write_ApplicationAttribute("GT", e->GroupText);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }

  // ---- the print documents -------------------------------------------------------

  struct THeadlines {
    std::string Headline, Subheadline, Category;
  };

  std::vector<std::string> Translate(const std::string& keys) {
    return xqel::catalog::TranslateKeys(*this, keys, "PROGRAM");
  }

  THeadlines PdfHeadlines(TxQELApplicationConnection& c, const TInputParams& p, bool categories) {
    THeadlines h;
    // A selection has no node or product to name, so the tree query is skipped and the other two
    // lines stay empty.
    if (p.SelectedItemsView()) {
      h.Headline = Translate("~SelectedItems").at(0);
      return h;
    }
    TxQELDataSet tree;
    tree.xQELDBService = "QEL3DBAccTreeV1";
    tree.MasterConnection = &c;
    tree.xQELAdditionalXMLOnGetData = [&p](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("RequestedData", "TreeParentsSiblingsChildren");
      call.XML_Write_ApplicationUnitWStr("NodeId", p.CurrentNode);
      call.XML_Write_ApplicationUnitWStr("Reverse", "0");
    };
    tree.Open();
    std::string nodeText;
    // The first row's text is a fallback: a later row whose id equals the current node replaces
    // it, and without such a row it stays.
    for (tree.First(); !tree.Eof(); tree.Next())
      if (tree.RecNo() == 0 || xqel::IEquals(tree.FieldByName("NodeId").AsString(), p.CurrentNode))
        nodeText = tree.FieldByName("Txt").AsString();
    if (p.PartNo.empty()) {
      h.Headline = " " + nodeText;
      return h;
    }
    std::vector<std::string> texts = Translate("~Teilenummer;~Zubehoer");
    h.Headline = QEL3DBPartStringsV1_GetPartText(this, "BNN", p.PartNo) + "\n" +
                 QEL3DBPartStringsV1_GetPartText(this, "TYPE", p.PartNo);
    h.Subheadline = texts[0] + ": " + p.PartNo;
    // A category list shows the accessories word alone and a recommended group its own text. Any
    // other category gets both, joined by a colon.
    h.Category = categories ? texts[1] : p.RecNode ? nodeText : texts[1] + ": " + nodeText;
    return h;
  }

  // Shared by both print documents. The category list writes the subheadline even when it is
  // empty, the parts list only when it has text. Each Start needs its Stop, whereas Cell needs
  // none.
  void WritePdfHead(TPdfOut& out, const THeadlines& h, bool subheadlineAlways, bool configurable,
                    const std::string& configurableLine) {
    out.Cell("headline", h.Headline);
    if (subheadlineAlways || !h.Subheadline.empty()) out.Cell("subheadline", h.Subheadline);
    out.Start("table");
    out.Cols({"455"});
    out.Start("tbody");
    out.Start("tr");
    out.Cell("td", h.Category, {{"fontsize", "14"}, {"fontstyle", "bold"}, {"fontcolor", "#0091DC"}});
    out.Stop();
    if (configurable) {
      out.Start("tr");
      out.Cell("td", configurableLine, {{"fontsize", "8"}, {"fontcolor", "#0091DC"}});
      out.Stop();
    }
    out.Stop();
    out.Stop();
  }

  void PartsPdf(TxQELApplicationConnection& c, TStep& s) {
    const TInputParams& p = s.p;
    std::string info;
    // One request is added for each part, in list order, because the file names are matched to the
    // parts by index below.
    for (const auto& e : s.Parts) info += "PartNo;" + e->PartNo + ";SI0; ";
    std::vector<std::string> pictures = xqel::Split(QEL3BlobServerV1_GetBlobFileNames(this, info, false, ";", "/"), ";");
    // The texts are used by their position: 0 to 2, 4 and 5 become column heads and 3 the line
    // about configurable products. A new key belongs at the end.
    std::vector<std::string> t = Translate("~Typ;~Benennung;~Teilenummer;~ConfIndependentAcc;~MyIdentifier;~YourPrice");
    THeadlines h = PdfHeadlines(c, p, false);
    const bool border = true;
    xqel::pages::SendPrintDocument(c, [&](TPdfOut& out) {
      WritePdfHead(out, h, false, p.Configurable, t[3]);
      out.Start("table");
      // Both layouts add up to 455, the width of the head table. The price column's 40 is taken
      // from the designation, which shrinks from 160 to 120.
      if (s.WithPrice) out.Cols({"25", "110", "120", "70", "80", "40", "10"});
      else out.Cols({"25", "110", "160", "70", "80", "10"});
      out.Start("thead");
      out.Start("tr");
      // The heads must match the widths in number: seven with prices, six without. The empty first
      // and last ones stand over the picture and the group mark.
      std::vector<std::string> heads{"", t[0], t[1], t[2], t[4]};
      if (s.WithPrice) heads.push_back(t[5]);
      heads.emplace_back();
      for (const auto& head : heads) out.Cell("th", head, {{"border", border ? "true" : "false"}});
      out.Stop();
      out.Stop();
      out.Start("tbody");
      for (std::size_t n = 0; n < s.Parts.size(); ++n) {
        const TPartData& e = *s.Parts[n];
        out.Start("tr");
        out.Start("td", {{"border", "true"}});
        // A list of file names that is too short gives an empty name, so the row keeps its cell.
        out.Image(n < pictures.size() ? pictures[n] : std::string(), "20", "20");
        out.Stop();
        out.Cell("td", e.Type, {{"border", "true"}});
        out.Cell("td", e.Designation, {{"border", "true"}});
        out.Cell("td", e.PartNo, {{"border", "true"}});
        out.Cell("td", s.CustNos.CustNoOf(e.PartNo, "", ""), {{"border", "true"}});
        if (s.WithPrice) out.Cell("td", e.YourPrice + " " + e.Currency, {{"border", "true"}});
        // Index 1 is GroupSpecial in kGroupFields.
        out.Cell("td", e.Groups[1], {{"border", "true"}, {"align", "center"}});
        out.Stop();
      }
      out.Stop();
      out.Stop();
    });
  }

  void CategoriesPdf(TxQELApplicationConnection& c, TStep& s, const std::string& blobInfo,
                     const std::vector<std::map<std::string, std::string>>& mapping) {
    const TInputParams& p = s.p;
    // Asks for the same keys that CategoriesView collected, so only signatures without a dot have
    // files here.
    std::vector<std::string> files = xqel::Split(QEL3BlobServerV1_GetBlobFileNames(this, blobInfo, false, ";", "/"), ";");
    THeadlines h = PdfHeadlines(c, p, true);
    std::string independent = Translate("~ConfIndependentAcc").at(0);
    xqel::pages::SendPrintDocument(c, [&](TPdfOut& out) {
      WritePdfHead(out, h, true, p.Configurable, "1) " + independent);
      out.Start("table");
      out.Cols({"150", "150", "150"});
      out.Start("tbody");
      std::size_t column = 0;
      for (s.Tree.First(); !s.Tree.Eof(); s.Tree.Next()) {
        std::string nodeId = s.Tree.FieldByName("NodeId").AsString();
        std::string sig = s.Tree.FieldByName("SIG").AsString();
        std::string groupKey = s.Tree.FieldByName("GROUPKEY").AsString();
        std::string picture;
        // The picture comes from the first source that fits: a signature with a dot is a file in
        // the zup folder, then comes the mapping for the category, then the files of the blob
        // server. With none of them the picture name stays empty.
        if (sig.find('.') != std::string::npos) {
          picture = xqel::JoinPath(xQELGetApplicationsWWW_Data_DataDir(), "zup/" + sig);
        } else {
          auto mapped = std::find_if(mapping.begin(), mapping.end(), [&](const auto& entry) {
            auto it = entry.find("Name");
            return it != entry.end() && it->second == groupKey;
          });
          if (mapped != mapping.end()) {
            auto image = mapped->find("Image");
            picture = JMakeFileName("data/Acc/", image == mapped->end() ? std::string() : image->second);
          } else if (!sig.empty()) {
            // Matches by the signature inside the file name, and the last match wins. An empty
            // signature is kept out above, because it would be found in each name.
            for (const auto& f : files)
              if (f.find(sig) != std::string::npos) picture = f;
          }
        }
        std::string text = s.Tree.FieldByName("Txt").AsString();
        // The mark refers to the "1)" line that the head prints for a configurable product.
        if (nodeId.find('-') == std::string::npos && p.Configurable) text += " 1)";
        // Three categories share a table row. Seven of them give rows of 3, 3 and 1.
        if (column == 0) out.Start("tr");
        out.Start("td");
        out.Start("table");
        out.Cols({"150"});
        out.Start("tbody");
        out.Start("tr");
        out.Cell("td", text);
        out.Stop();
        out.Start("tr");
        out.Start("td");
        out.Image(picture, "100", "100");
        // Five closings from the inside out: the picture's cell, its row, the inner body, the
        // inner table and the outer cell.
        out.Stop();
        out.Stop();
        out.Stop();
        out.Stop();
        out.Stop();
        if (++column == 3) {
          out.Stop();
          column = 0;
        }
      }
      // Closes a last row with fewer than three cells. After a full row column is 0 again and the
      // row is already closed.
      if (column != 0) out.Stop();
      out.Stop();
      out.Stop();
    });
  }

  TPartPartners partners_;
};

}  // namespace

void QEL3WebListViewAccV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebListViewAccV1Service>("QEL3WebListViewAccV1", request, answer);
}
