/*
 * Answers one search request of the catalog's web page, from the raw input to the XML answer and,
 * on request, a printable hit list. The input comes from the request or, when the user returns to
 * the last result, from the session; a cascade of lookups then runs until one of them finds
 * something. The cascade yields bare hits, a letter for part or node plus a key, and keeps those
 * of the requested page. Two detail steps fill these hits from several database services, and the
 * answer is written from the filled hits. Order matters: a hit that no detail step has marked as
 * found is written without its data, and the cascade may move the page number that the answer
 * reports.
 */
#include "pages/search/QEL3WebSearchV1.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "catalog/DBService.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/OrderCode.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "pages/PrintDocument.h"
#include "search/QEL3SearchV2.h"
#include "support/CatalogBxh.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/HtmlText.h"
#include "support/ProfileAccess.h"
#include "support/ShopClients.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace xqel::pages {

// Undoes the hex form of a search text: after the prefix "hx$", in either case, each two digits
// give one byte, so "hx$4142" becomes "AB". A text without the prefix, or with a pair that is not
// hex, comes back unchanged. A single digit left over at the end is ignored, because the count of
// pairs is rounded down.
std::string DecodeHexSearchText(const std::string& text) {
  if (text.size() < 3 || !IStartsWith(text, "hx$")) return text;
  auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  std::string bytes;
  std::size_t count = (text.size() - 3) / 2;
  for (std::size_t i = 0; i < count; ++i) {
    int hi = hex(text[3 + 2 * i]);
    int lo = hex(text[4 + 2 * i]);
    if (hi < 0 || lo < 0) return text;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  // The bytes are free input and need not form valid UTF-8, so they pass through the sanitizer
  // before the text is used as a query.
  return SanitizeUtf8(bytes);
}

// Accepts exactly ten ASCII digits. Cascade sends such a text to the order lookup and keeps it
// away from the identification code lookup.
bool OrderIdSyntax(const std::string& text) {
  return text.size() == 10 && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Returns the remembered searches with this one moved to the front. A search that found nothing is
// not added, and an earlier entry with the same text is removed as well. With the list "a;b;c", a
// successful "B" gives "B;a;c" and an unsuccessful one gives "a;c".
std::vector<std::string> UpdateLastSearches(std::vector<std::string> list, const std::string& text, bool found,
                                            std::size_t length) {
  // Erasing comes before inserting, otherwise the new entry would remove itself. The comparison
  // ignores case, so only the latest spelling stays in the list.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::string& s) { return s.empty() || Utf8IEquals(s, text); }),
             list.end());
  if (found && !text.empty()) list.insert(list.begin(), text);
  // Cuts at the old end, since new entries go in at the front. A length of 0 empties the list.
  if (list.size() > length) list.resize(length);
  return list;
}

}  // namespace xqel::pages

// One ";"-list built from adjacent literals, so each piece but the last has to end in ";" or two
// keys would run together. WriteAnswer hands it over with the text group "PROGRAM".
const char* const kSearchPageTextKeys =
    "~SearchResultFor;~SearchNoResult;~SearchDifferentKeywords;~SearchSureWordsCorrect;~Suggestions_;"
    "~SearchMoreGeneralKeywords;~Picture;~GridTeileNr;~GridTyp;~GridBenennung;~GridVertriebsNam;~ClickFuerIndex;"
    "~AktionBeiKlick;~ProduktVergleich;~InDenWarenkorb;~AllesAuswaehlenSeite;~NichtsAuswaehlenSeite;~Engineering;"
    "~NichtsAuswaehlen;~DieseSeiteDrucken;~ZuErsterSeiteWechseln;~ZuLetzterSeiteWechseln;~WechselnZuSeite;"
    "~ZuVorigerSeiteWechseln;~ZuNaechsterSeiteWechseln;~H_ZubUeberSicht;~ClickToEnlarge;~G3;~more;~Zeige;"
    "~OverallHits;~Engineering;~Documentation;~AddOn0Name2;~Manual;~View1;~View2;~hide;~Funktionsauswahl;~Details;"
    "~GotoNode;~ShowProducts;~ChooseProducts;~ItemsInThisNode;~addVarLenToBasket;~addConfToBasket;"
    "~NoSelectedItemsMessage;~ClickToClose;~ConfirmAddToBasket;~Examples;~SearchExactMatch;~SearchWithWildcard;"
    "~SearchWithWildcardWarrning;~SearchWordParts;~SearchExampleValv;~SearchExampleKonfi;~SearchRootTerm;~QEL_WVL;"
    "~Valve;~Configuration;~gripping;~PriceNotExist;~AufAnfrage;~OK;~Ja;~Nein;~Close;~QEL_News;~Drucken;"
    "~SpecialFeatures;~Animation;~Video;~searchOnline;~Examples;~Valveterminals;~Sources;~PartNoAndType;"
    "~AdditionalProductInformation;~ProductCategories;~SearchTheEntireCatalog;~OnlyIn;~FeatureSearchFor;~Filter;"
    "~FeatureSearch;~StandardProgram;~SegTxt1;~SegTxt3;~SegTxt4;~SegTxt5;~SegTxt6;~PleaseWait;~faxRequest;"
    "~delClassAdvice";

namespace {

using namespace xqel::pages;

// Separates names and values when several session variables are read or written in one call.
// Restore also spells it out inside its literals, so a change has to be made there too.
constexpr const char* kSep = "@!@!";
// Separates the entries inside the single session value that holds the last searches. It has to
// differ from kSep, which would split that value into several.
constexpr const char* kLastSearchSep = ";@;@";
// Serves as column names when ReadPartDetails reads the part texts and as attribute names when
// WritePart writes them, so both sides stay in step through this one list.
constexpr const char* kGroupFields[] = {
    "GroupNormal",           "GroupSpecial",           "GroupNormalTxt",
    "GroupSpecialTxt",       "GroupNormalFontColor",   "GroupNormalBackgroundColor",
    "GroupSpecialFontColor", "GroupSpecialBackgroundColor", "GroupNormalFontColorHL",
    "GroupNormalBackgroundColorHL", "GroupSpecialFontColorHL", "GroupSpecialBackgroundColorHL"};

class TQEL3WebSearchV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebSearchV1DataModule() : TxQELCustomDataModule("QEL3WebSearchV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebSearchV1\\xQEL.sxt";
  }
};

// The search as the rest of the service sees it, filled either by ReadRequest or by Restore.
// Switches stay text ("on"/"off", "true"/"false", "yes"/"no") because they are stored and echoed
// in that form.
struct TInputParams {
  std::string gotoLastPosition, callCamos, writePDF, Headline, ListViewService, QEL3SearchOption, NodeList;
  std::string CurrentNode, SelectedPartNo, ShowSearchDetails, selected_items1, selected_items2, IsPostBack;
  std::string RangeStart, RangeCount, ViewPart, NewProductsLink, CoreProductsLink, MaxView;
  std::string QueryString, AllWords = "off", Filter = "off";
  std::string PartNoTypeIndex = "off", AddProdInfoIndex = "off", CategoryIndex = "off";
  // Derived from ListViewService, not sent by itself. It decides which set of session names is
  // used and which index groups the full text search asks.
  bool Advanced = false;
  // Greater than zero once the request has been read. Cascade divides by it without a further
  // test.
  long long PageSize = 10;
  bool IsOrderCode = false, IsOrderId = false;
};

// An empty url means the node has no such clip, and WriteNode then leaves the element out.
struct TMediaClip {
  std::string url, title, height, width;
};

// One hit: "P" + part number or "N" + node id, with what the result page shows.
struct TResultListObject {
  // Rating is filled for full text hits alone; the other lookups leave it empty.
  std::string Name, Rating;
  // Set when the tree or the part texts returned a row for this hit. Without it WriteAnswer writes
  // just the rating, and the print document leaves the hit out.
  bool Found = false;
  // node
  std::string NodeName, Descriptor, Descriptor2, PicId, PicIdSmall, Hint, HintLink, ExtId, Seg, ConfiguratorType;
  std::string EngValue;
  // PropertySearch comes from the node's place in the tree, PropertyRows from a count of its rows.
  // PropertyRows starts as true so that a count that could not be read does not withdraw the
  // offer.
  bool HasChildren = false, HasDocs = false, PropertySearch = false, PropertyRows = true;
  // Three parallel lists, where one index stands for one step of the path. ReadNodeDetails brings
  // them to the same length, and WriteNode relies on that when it indexes all three.
  std::vector<std::string> PathIds, PathExtIds, PathNames;
  TMediaClip Video, Animation;
  // part
  std::string Theme, Type, Designation, Priority, CustNo, RelatedCustNos, YourPrice, Currency;
  // MISReplacePartNo stays empty unless the code could not be parsed completely and a part was
  // still found for it.
  std::string IDCode1, IDCode2, MISReplacePartNo;
  // Keyed by the names in kGroupFields. It stays empty for a part without a text row, so readers
  // look a field up instead of assuming it is there.
  std::map<std::string, std::string> Groups;
  bool HasCAD = false, CADForbidden = false, HasPIC = false, FromValidIdCode = false;

  bool IsNode() const { return !Name.empty() && Name[0] == 'N'; }
  // The part number or node id without its type letter: "P123" gives "123". A name of one letter
  // or none gives an empty key.
  std::string Key() const { return Name.size() > 1 ? Name.substr(1) : std::string(); }
};

using THitList = std::vector<std::unique_ptr<TResultListObject>>;

// The items of a list in which every item is followed by ";" (a last item
// without one is left out).
std::vector<std::string> TerminatedItems(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The text "a;b;c" gives "a" and "b", and ";;" gives two empty items. The empty ones matter,
  // because they keep path lists aligned by position.
  for (std::size_t p = text.find(';'); p != std::string::npos; p = text.find(';', start)) {
    out.push_back(text.substr(start, p - start));
    start = p + 1;
  }
  return out;
}

// Runs the steps of one request in Execute. The methods pass the input and the hits along as
// arguments; two members carry the rest, the price permission and the node list for the quick
// links.
class TQEL3WebSearchV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebSearchV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    c.Set_xQELHTMLTransformer(DataModule().xQELAdministration.HTMLTemplate);
    // Has to be known before the part details are read, because they ask for prices only with this
    // permission.
    priceAllowed_ = xqel::catalog::ProfileValue(*this, "shpAllowPriceRequest") == "1";
    TInputParams in;
    ReadRequest(c, in);
    THitList hits;
    // Cascade returns the count of all hits, while the list holds just those of the page. It may
    // also change in.ViewPart, so the page number is read after it and not before.
    long long n = Cascade(c, in, hits);
    long long size = in.PageSize > 0 ? in.PageSize : 10;
    // Rounds up: 21 hits at 10 per page give (21 + 9) / 10 = 3 pages, and 20 hits give 2.
    long long pages = n == 0 ? 0 : (n + size - 1) / size;
    long long page = xqel::StrToIntDef(in.ViewPart, 1);
    if (page < 1) page = 1;
    if ((page - 1) * size > n) page = n / size;
    in.ViewPart = std::to_string(page);
    // Both detail steps work on the same list and each takes its own kind of hit. They have to run
    // before WriteAnswer, which looks at the Found mark they set.
    ReadNodeDetails(c, hits, in);
    ReadPartDetails(c, hits);
    WriteAnswer(c, in, hits, n, pages);
  }

 private:
  // Controls both the price lookup in ReadPartDetails and the "WithPrice" unit of the answer, so
  // the page shows price columns under the same condition as prices are asked for.
  bool priceAllowed_ = false;

  // ---- the request and the session state ---------------------------------

  void ReadRequest(const TxQELApplicationConnection& c, TInputParams& in) {
    // Fills the input in one of two ways. A return to the last position takes the search from the
    // session; otherwise the units of the request are read, normalized and then stored, so that a
    // later return finds them.
    auto& settings = DataModule().xQELFile;
    auto unit = [&](const char* name, const char* def) { return c.XML_Read_ApplicationUnitWStr(name, def); };
    auto digits = [&](const char* name, const char* def) { return KeepIfDigits(unit(name, def)); };
    // These three units are read before the branch and are not kept in the session, so a request
    // that returns to the last result still decides for itself about the print document.
    in.gotoLastPosition = unit("gotoLastPosition", "false");
    in.callCamos = unit("callCamos", "true");
    in.writePDF = unit("writePDF", "false");
    if (in.gotoLastPosition == "true") {
      Restore(in);
    } else {
      in.Headline = unit("Headline", "");
      in.ListViewService = unit("ListViewService", "ListView");
      in.Advanced = in.ListViewService == "QEL3WebSearchAdvanced";
      in.QEL3SearchOption = unit("QEL3SearchOption", "");
      // Upper case here lets NodeListSearch recognize repeated codes by plain comparison. For
      // other search options the list stays empty, and that is what gets stored.
      if (in.QEL3SearchOption == "showNodes") in.NodeList = xqel::AsciiUpper(unit("NodeList", ""));
      in.CurrentNode = unit("CurrentNode", "N0");
      in.SelectedPartNo = KeepIfDigitsOrChar(unit("SelectedPartNo", ""), ';');
      in.ShowSearchDetails = unit("ShowSearchDetails", "no");
      in.selected_items1 = unit("selected_items1", "0");
      in.selected_items2 = unit("selected_items2", "0");
      in.IsPostBack = unit("IsPostBack", "");
      in.RangeStart = digits("RangeStart", "0");
      in.RangeCount = digits("RangeCount", "5");
      in.ViewPart = digits("ViewPart", "1");
      if (in.ViewPart.empty()) in.ViewPart = "1";
      in.NewProductsLink = unit("NewProductsLink", "0");
      in.CoreProductsLink = unit("CoreProductsLink", "0");
      // The session's value stands in only when the request has no MaxView unit at all. A unit
      // that is present but empty is taken as it is and ends at the default page size below.
      std::string sessionMaxView = xqel::catalog::SessionVarValues(*this, "MaxView", "10", kSep);
      in.MaxView = KeepIfDigits(c.XML_Read_ApplicationUnitExists("MaxView") ? unit("MaxView", "") : sessionMaxView);
      if (in.Advanced) {
        in.QueryString = unit("ASQueryString", "");
        // A term sent by the plain search form is accepted when the advanced form has none of its
        // own.
        if (in.QueryString.empty()) in.QueryString = unit("QueryString", "");
        in.AllWords = unit("ASAllWords", "off");
        in.Filter = unit("ASFilter", "off");
        in.PartNoTypeIndex = unit("ASPartNoTypeIndex", "off");
        in.AddProdInfoIndex = unit("ASAddProdInfoIndex", "off");
        in.CategoryIndex = unit("ASCategoryIndex", "off");
      } else {
        in.QueryString = unit("QueryString", "");
        in.AllWords = unit("AllWords", "off");
        in.Filter = unit("Filter", "off");
      }
      // The page size is the requested one, capped by the MaxParts setting, and 10 where that
      // leaves nothing usable. A request for 50 with MaxParts 20 gives 20; with no MaxParts
      // setting the cap is 0 and the result is 10.
      in.PageSize = xqel::StrToIntDef(in.MaxView, 0);
      long long maxParts = settings.ReadSimpleInteger("MaxParts", 0);
      if (maxParts < in.PageSize) in.PageSize = maxParts;
      if (in.PageSize <= 0) in.PageSize = 10;
      // Written back so that the session holds the size really used and Restore reproduces the
      // same pages.
      in.MaxView = std::to_string(in.PageSize);
      // Trimming comes first, since a leading blank would hide the "hx$" prefix. The two syntax
      // checks below need the decoded text, so they follow this line.
      in.QueryString = DecodeHexSearchText(xqel::Trim(StripControls(in.QueryString)));
      in.IsOrderCode = CheckOrderCodes(in.QueryString);
      in.IsOrderId = OrderIdSyntax(in.QueryString);
      // Comes last, after all corrections, so the session never receives the raw form of the query
      // or of the page size.
      Store(in);
    }
  }

  // Blanks, CR, LF and tabs at both ends.
  static std::string StripControls(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \r\n\t");
    // A text of nothing but blanks has no first character to keep; leaving here keeps npos out of
    // the calculation below.
    if (a == std::string::npos) return {};
    std::size_t b = s.find_last_not_of(" \r\n\t");
    return s.substr(a, b - a + 1);
  }

  // The order of these fifteen names is a contract: the values in Store, the defaults in Restore
  // and the indexes Restore reads all follow it. A new name has to be added at the same position
  // in all of them.
  static std::vector<std::string> CommonNames() {
    return {"ListViewService", "QEL3SearchOption", "NodeList",        "CurrentNode",      "SelectedPartNo",
            "ShowSearchDetails", "selected_items1", "selected_items2", "IsPostBack",       "RangeStart",
            "RangeCount",      "ViewPart",         "MaxView",         "NewProductsLink",  "CoreProductsLink"};
  }

  // Writes the search to the session as two joined lists, names and values, matched by position.
  void Store(const TInputParams& in) {
    std::vector<std::string> names = CommonNames();
    std::vector<std::string> values = {in.ListViewService, in.QEL3SearchOption, in.NodeList,        in.CurrentNode,
                                       in.SelectedPartNo,  in.ShowSearchDetails, in.selected_items1, in.selected_items2,
                                       in.IsPostBack,      in.RangeStart,       in.RangeCount,      in.ViewPart,
                                       in.MaxView,         in.NewProductsLink,  in.CoreProductsLink};
    // The advanced form has session names of its own, so the last plain query and the last
    // advanced query do not overwrite each other.
    if (in.Advanced) {
      for (const char* n : {"ASAllWords", "ASQueryString", "ASFilter", "ASPartNoTypeIndex", "ASAddProdInfoIndex",
                            "ASCategoryIndex"})
        names.emplace_back(n);
      // Same order as the names above, which begin with ASAllWords and not with the query.
      for (const auto* v : {&in.AllWords, &in.QueryString, &in.Filter, &in.PartNoTypeIndex, &in.AddProdInfoIndex,
                            &in.CategoryIndex})
        values.push_back(*v);
    } else {
      for (const char* n : {"QueryString", "AllWords", "Filter"}) names.emplace_back(n);
      for (const auto* v : {&in.QueryString, &in.AllWords, &in.Filter}) values.push_back(*v);
    }
    QEL3Utils::SetSessionVarValues(this, xqel::Join(names, kSep), xqel::Join(values, kSep), kSep);
  }

  // The counterpart of Store: reads the values back in the order of CommonNames, with a default
  // for each variable the session does not have. It first restores ListViewService, because that
  // decides which set of query variables to read.
  void Restore(TInputParams& in) {
    std::vector<std::string> names = CommonNames();
    std::vector<std::string> defaults = {"ListView", "", "", "NO", "", "no", "0", "0", "", "0", "5", "1", "10", "0",
                                         "0"};
    auto values = xqel::Split(
        xqel::catalog::SessionVarValues(*this, xqel::Join(names, kSep), xqel::Join(defaults, kSep), kSep), kSep);
    // A shorter answer is padded with empty texts, so the fixed indexes below stay within the
    // list.
    values.resize(names.size());
    in.ListViewService = values[0];
    in.QEL3SearchOption = values[1];
    in.NodeList = values[2];
    in.CurrentNode = values[3];
    in.SelectedPartNo = values[4];
    in.ShowSearchDetails = values[5];
    in.selected_items1 = values[6];
    in.selected_items2 = values[7];
    in.IsPostBack = values[8];
    in.RangeStart = values[9];
    in.RangeCount = values[10];
    in.ViewPart = values[11];
    in.MaxView = values[12];
    in.NewProductsLink = values[13];
    in.CoreProductsLink = values[14];
    // The headline is not part of the stored search, so a restored result falls back to the
    // headline built from the query.
    in.Headline.clear();
    in.PageSize = xqel::StrToIntDef(in.MaxView, 0);
    if (in.PageSize <= 0) in.PageSize = 10;
    in.Advanced = in.ListViewService == "QEL3WebSearchAdvanced";
    if (in.Advanced) {
      // Names and defaults are matched by position, with kSep written out. The second default is
      // empty and belongs to ASQueryString; the others are "off".
      auto v = xqel::Split(xqel::catalog::SessionVarValues(
                               *this, "ASAllWords@!@!ASQueryString@!@!ASFilter@!@!ASPartNoTypeIndex@!@!ASAddProdInfoIndex@!@!ASCategoryIndex",
                               "off@!@!@!@!off@!@!off@!@!off@!@!off", kSep),
                           kSep);
      v.resize(6);
      in.AllWords = v[0];
      in.QueryString = v[1];
      in.Filter = v[2];
      in.CategoryIndex = "on";
      in.PartNoTypeIndex = "off";
      in.AddProdInfoIndex = "off";
    } else {
      auto v = xqel::Split(
          xqel::catalog::SessionVarValues(*this, "QueryString@!@!AllWords@!@!Filter", "@!@!off@!@!off", kSep), kSep);
      v.resize(3);
      in.QueryString = v[0];
      in.AllWords = v[1];
      in.Filter = v[2];
    }
  }

  // ---- the cascade -------------------------------------------------------------

  long long Cascade(const TxQELApplicationConnection& c, TInputParams& in, THitList& hits) {
    // Tries the lookups from the most specific to the broadest and returns the count of the first
    // that finds something. The two search options at the top bypass the cascade completely. Each
    // later step starts with an empty list, because the step before may have left hits that were
    // not accepted.
    if (in.QEL3SearchOption == "showNodes") return NodeListSearch(c, in, hits);
    if (in.QEL3SearchOption == "SearchFavOnly") return Listed(c, FavouritesSearch(c, in, hits), hits);
    long long n = 0;
    // A single direct hit on a part number fits on the first page, so the attempt is pointless
    // when another page is asked for.
    if (in.ViewPart == "1") {
      n = FullTextSearch(c, in, {"PartNo"}, hits);
      // Only an unambiguous part number ends the search here. With several matches the wider
      // groups below decide.
      if (n == 1) return n;
      // Without this reset a count of, say, 7 part number matches would be returned by the next
      // test, although their hits have been thrown away.
      n = 0;
    }
    hits.clear();
    if (in.IsOrderId) n = Listed(c, OrderIdSearch(c, in, hits), hits);
    if (n > 0) return n;
    hits.clear();
    // Ten digits alone have already been tried as an order id and are not tried as an
    // identification code too.
    if (!in.IsOrderId && in.IsOrderCode) n = Listed(c, MISSearch(c, in, hits), hits);
    if (n > 0) return n;
    hits.clear();
    std::vector<std::string> groups;
    // The advanced form chooses the index groups itself, and may choose none; the plain form
    // searches the nodes alone.
    if (in.Advanced) {
      if (in.PartNoTypeIndex == "on") groups.emplace_back("PartNoType");
      if (in.CategoryIndex == "on") groups.emplace_back("Nodes");
      if (in.AddProdInfoIndex == "on") groups.emplace_back("Additional");
    } else {
      groups.emplace_back("Nodes");
    }
    n = FullTextSearch(c, in, groups, hits);
    if (n > 0 && hits.empty()) {
      // The page lies beyond the hits: show the last page that has some
      // (a count that fills its pages exactly has no page after them).
      in.ViewPart = std::to_string((n - 1) / in.PageSize + 1);
      // For 25 hits in pages of 10 the page becomes 24 / 10 + 1 = 3, for 20 hits it becomes 2. The
      // same search then runs once more, and the corrected number reaches Execute because the
      // input is passed by reference.
      hits.clear();
      n = FullTextSearch(c, in, groups, hits);
    }
    if (n > 0) return n;
    hits.clear();
    // Last resort: the text may be a number the customer keeps for a part in the favourites.
    return Listed(c, FavouritesSearch(c, in, hits), hits);
  }

  // The count of a step that found its hits whole: of those the page can show.
  long long Listed(const TxQELApplicationConnection& c, long long n, THitList& hits) {
    // Lowers the count by as many hits as were dropped. A single hit that the catalogue does not
    // list turns 1 into 0, and Cascade goes on to the next lookup.
    if (n == 0 || hits.empty()) return n;
    const long long before = static_cast<long long>(hits.size());
    KeepListable(c, hits);
    return n - (before - static_cast<long long>(hits.size()));
  }

  // A call to another service on behalf of this request.
  bool Call(const TxQELApplicationConnection& c, const std::string& receiver, const TxQELNameValues& units,
            TxQELApplicationConnection& call) {
    // Copies the context of the running request, sends the units and returns whether the call
    // succeeded. The answer stays in the connection the caller supplied, so the caller reads it
    // from there.
    call.CopyContextFrom(c);
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver(receiver);
    call.XML_Write_DocumentStart();
    for (const auto& [name, value] : units) call.XML_Write_ApplicationUnitWStr(name, value);
    return call.XML_Execute();
  }

  // One window of the engine's hits, best first, with the engine's count of
  // them all.
  long long EngineHits(const TxQELApplicationConnection& c, const TInputParams& in,
                       const std::vector<std::string>& groups, long long start, long long count, THitList& hits) {
    // The engine answers in two places: the hit lines go into this list, handed over as an object,
    // and the total is read from the "MatchedDocs" element. The list therefore has to outlive the
    // call.
    std::vector<std::string> lines;
    TxQELApplicationConnection call(&c);
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver("QEL3SearchV2");
    auto names = [&](const char* outer, const char* inner, const std::vector<std::string>& values) {
      call.XML_Write_ApplicationTagStart(outer);
      for (const auto& v : values) {
        call.XML_Write_ApplicationTagStart(inner, true);
        call.XML_Write_ApplicationAttribute("Name", v);
        call.XML_Write_ApplicationTagStop();
      }
      call.XML_Write_ApplicationTagStop();
    };
    // The part subset of the user restricts every search. The current node is added only when the
    // user limited the search to it.
    std::vector<std::string> filters = {"S" + xqel::catalog::PartNoSubsetID(*this)};
    if (in.Filter == "on") filters.push_back("N" + in.CurrentNode);
    names("Groups", "Group", groups);
    names("Filters", "Filter", filters);
    call.XML_Write_ApplicationUnitWStr("String", in.QueryString);
    call.XML_Write_ApplicationUnitWStr("AllWords", in.AllWords == "on" ? "1" : "0");
    call.XML_Write_ApplicationUnitInt("RangeStart", start);
    call.XML_Write_ApplicationUnitInt("RangeCount", count);
    call.XML_Write_ApplicationUnitObject("ResultList", &lines);
    SearchFailedCall(call, call.XML_Execute());
    auto matched = call.XML_Read_ApplicationDOMNode("MatchedDocs");
    // An answer without this element counts as no hits, and the caller's list stays untouched.
    if (!matched) return 0;
    for (const auto& line : lines) {
      auto hit = std::make_unique<TResultListObject>();
      // A line is a ";"-list whose first item is the hit's name with its type letter and whose
      // third is the rating.
      hit->Name = JGetNthItemW(line, 1, ";");
      hit->Rating = JGetNthItemW(line, 3, ";");
      hits.push_back(std::move(hit));
    }
    return xqel::StrToIntDef(matched.Attr("Count"), 0);
  }

  // The hits of the page's window, in the engine's answer order, and their
  // count. Only what the page can show counts: the engine's hits as far as it
  // hands them out at once (its MaxRange) are checked against the catalogue,
  // and the page and the count are of those the catalogue lists; hits beyond
  // that range count as the engine counts them.
  long long FullTextSearch(const TxQELApplicationConnection& c, const TInputParams& in,
                           const std::vector<std::string>& groups, THitList& hits) {
    // Asks for everything the engine gives at once, drops what the page cannot show and only then
    // cuts out the page. Cutting first would leave gaps on pages that contain unlisted hits.
    long long page = std::max(1LL, xqel::StrToIntDef(in.ViewPart, 1));
    bool pdf = in.writePDF == "true";
    // The print document ignores the page and starts at the first hit, limited by its own setting
    // instead of the page size.
    long long start = pdf ? 0 : (page - 1) * in.PageSize;
    long long count = pdf ? DataModule().xQELFile.ReadSimpleInteger("MaxPartsPDFPrint", 100) : in.PageSize;
    THitList all;
    const long long total = EngineHits(c, in, groups, 0, 0, all);
    const long long seen = static_cast<long long>(all.size());
    KeepListable(c, all);
    const long long listed = static_cast<long long>(all.size());
    // If the engine counts 1200 hits and hands out 1000, of which 40 are not listed, n is 960 +
    // 200 = 1160. The max keeps the second part from going negative.
    const long long n = listed + std::max(0LL, total - seen);
    if (start < listed) {
      auto from = all.begin() + start;
      // The end is limited to the list: page 3 with 10 per page and 25 listed hits covers
      // positions 20 to 24.
      auto to = all.begin() + std::min(listed, start + std::max(0LL, count));
      std::move(from, to, std::back_inserter(hits));
    } else if (start < n) {
      // Past the hits the engine hands out at once: the window that follows.
      EngineHits(c, in, groups, seen + (start - listed), count, hits);
      // This window starts where the checked hits ended: with 1000 seen and 960 listed, page
      // position 970 is engine position 1010. Its hits have not been checked yet, so the page may
      // hold fewer than a full window.
      KeepListable(c, hits);
    }
    return n;
  }

  // Drops the hits the page cannot show: a part the catalogue does not list
  // (the product list's own joins: the user's subset, a row in the priority
  // list, its designation in the language; or one the catalogue no longer
  // holds while the index still names it) and a node the tree does not show
  // in the subset and language. Where the catalogue cannot be asked, the
  // hits stay as they are.
  void KeepListable(const TxQELApplicationConnection& c, THitList& hits) {
    // Collects the keys by type and asks the catalogue once for the parts and once for the nodes,
    // rather than once per hit.
    std::vector<std::string> parts, nodes;
    for (const auto& h : hits) {
      if (h->Name.size() < 2) continue;
      if (h->Name[0] == 'P') parts.push_back(h->Key());
      else if (h->Name[0] == 'N') nodes.push_back(h->Key());
    }
    // One set serves both types; the leading letter keeps part "P100" and node "N100" apart.
    std::set<std::string> listed;
    bool partsAsked = false, nodesAsked = false;
    if (!parts.empty()) {
      TxQELDataSet rows;
      partsAsked =
          Rows(c, "QEL3DBPartStringsV1", {{"PartNoList", xqel::Join(parts, ";")}, {"PartNoPartNoOnly", "1"}}, rows);
      for (rows.First(); !rows.Eof(); rows.Next())
        listed.insert("P" + xqel::AsciiUpper(rows.FieldByName("PartNo").AsString()));
    }
    if (!nodes.empty()) {
      TxQELDataSet rows;
      nodesAsked = Rows(c, "QEL3DBVDMATreeV1",
                        {{"SUBTYPE", "AllNodesInList;NoDesc;OrderByNodeId"}, {"ADDITIONALINFO", xqel::Join(nodes, ";")}},
                        rows);
      for (rows.First(); !rows.Eof(); rows.Next()) listed.insert("N" + rows.FieldByName("NodeId").AsString());
    }
    // The two flags separate "asked and not listed" from "could not be asked"; only the first
    // removes a hit. Names without a key or with another type letter are dropped in any case. The
    // remaining hits keep their order, and with it the engine's ranking.
    std::erase_if(hits, [&](const std::unique_ptr<TResultListObject>& h) {
      if (h->Name.size() < 2) return true;
      if (h->Name[0] == 'P') return partsAsked && !listed.count("P" + xqel::AsciiUpper(h->Key()));
      if (h->Name[0] == 'N') return nodesAsked && !listed.count(h->Name);
      return true;
    });
  }

  // Turns the requested list of nodes into hits. Entries may be node ids or codes that need a
  // lookup; repeated entries are taken once, at their first position. Returns the count of all
  // nodes shown by the tree, while the list receives those of the page.
  long long NodeListSearch(const TxQELApplicationConnection& c, TInputParams& in, THitList& hits) {
    std::vector<std::string> entries;
    for (const auto& e : xqel::Split(in.NodeList, ";"))
      if (std::find(entries.begin(), entries.end(), e) == entries.end()) entries.push_back(e);
    std::vector<std::string> ids, codes;
    for (const auto& e : entries) {
      if (e.empty()) continue;
      // Entries that read as a number are taken as node ids. All others are collected and
      // translated together in one lookup, and their nodes come first in the result.
      if (xqel::StrToInt(e))
        ids.push_back(e);
      else
        codes.push_back(e);
    }
    std::vector<std::string> list;
    if (!codes.empty())
      for (const auto& id : xqel::Split(QEL3DatTrlLookupV1_TrlToNodeId(this, xqel::Join(codes, ";")), ";"))
        if (!xqel::Trim(id).empty()) list.push_back(xqel::Trim(id));
    list.insert(list.end(), ids.begin(), ids.end());
    // Only the nodes of the current branch.
    TxQELApplicationConnection call;
    // If the branch filter cannot be called or does not answer with the list, the unfiltered nodes
    // are used.
    if (Call(c, "QEL3DatBrancheFilterV1", {{"CurrentNode", in.CurrentNode}, {"NodeListToFilter", xqel::Join(list, ";")}},
             call) &&
        call.XML_Read_ApplicationUnitExists("NodeListFiltered")) {
      // An empty filter result is a real answer, meaning no node belongs to the branch, so it has
      // to empty the list and must not be taken for a missing one.
      std::string filtered = call.XML_Read_ApplicationUnitWStr("NodeListFiltered");
      list = filtered.empty() ? std::vector<std::string>() : xqel::Split(filtered, ";");
    }
    // Counted and paged are the nodes the tree shows.
    THitList all;
    for (const auto& id : list) {
      if (id.empty()) continue;
      auto hit = std::make_unique<TResultListObject>();
      hit->Name = "N" + id;
      all.push_back(std::move(hit));
    }
    KeepListable(c, all);
    long long size = in.PageSize;
    long long page = xqel::StrToIntDef(in.ViewPart, 1);
    if (page < 1) page = 1;
    long long length = static_cast<long long>(all.size());
    if (length < (page - 1) * size) page = length / size + 1;
    // Written back because Execute and the answer take the page number from the input.
    in.ViewPart = std::to_string(page);
    // The print document gets all the nodes, not just those of the page.
    long long from = in.writePDF == "true" ? 0 : (page - 1) * size;
    long long to = in.writePDF == "true" ? length : std::min(from + size, length);
    for (long long i = from; i < to; ++i) hits.push_back(std::move(all[static_cast<std::size_t>(i)]));
    return length;
  }

  // Looks a ten-digit text up as an order id and yields at most one part. It needs the online
  // service, so the offline catalog skips it.
  long long OrderIdSearch(const TxQELApplicationConnection& c, const TInputParams& in, THitList& hits) {
    if (xQELRuntimeModus_Offline()) return 0;
    TxQELApplicationConnection call;
    if (!Call(c, "QEL3DatOrderId", {{"orderId", in.QueryString}}, call)) return 0;
    bool valid = call.XML_Read_ApplicationUnitBoolean("OrderIdValid", false);
    bool internal = call.XML_Read_ApplicationUnitBoolean("OrderIdInternal", false);
    bool inCatalogue = call.XML_Read_ApplicationUnitBoolean("PartInCatalogue", false);
    // All three conditions are needed for a hit. Units missing from the answer read as false, so
    // an incomplete answer gives no hit.
    if (!valid || internal || !inCatalogue) return 0;
    auto hit = std::make_unique<TResultListObject>();
    hit->Name = "P" + call.XML_Read_ApplicationUnitWStr("PartNo");
    hit->IDCode1 = in.QueryString;
    hits.push_back(std::move(hit));
    return 1;
  }

  // Resolves an identification code to one part of the user's subset. The query may hold two codes
  // joined by "|": "A|B" is sent as "A" and "B", and without a bar the second code is empty.
  long long MISSearch(const TxQELApplicationConnection& c, const TInputParams& in, THitList& hits) {
    std::string code1 = in.QueryString, code2;
    std::size_t bar = in.QueryString.find('|');
    if (bar != std::string::npos) {
      code1 = in.QueryString.substr(0, bar);
      code2 = in.QueryString.substr(bar + 1);
    }
    TxQELApplicationConnection call;
    if (!Call(c, "QEL3DatMISV1", {{"IDCode1", code1}, {"IDCode2", code2}}, call)) return 0;
    std::string chosen, previous;
    bool first = true;
    // The units are tried in this order, and the first part number that exists in the user's
    // subset wins. A unit that repeats the one before is skipped, which saves a second subset
    // check with the same outcome.
    for (const char* unit : {"PartNo", "PartNoDiscreet", "PartNoXLen", "PartNoVariant"}) {
      std::string candidate = call.XML_Read_ApplicationUnitWStr(unit);
      bool differs = first || candidate != previous;
      first = false;
      previous = candidate;
      if (differs && !candidate.empty() && QEL3DBPartStringsV1_PartNoExistsInSubset(this, candidate)) {
        chosen = candidate;
        break;
      }
    }
    if (chosen.empty()) return 0;
    auto hit = std::make_unique<TResultListObject>();
    hit->Name = "P" + chosen;
    hit->FromValidIdCode = true;
    // Takes the codes from the service's answer and not from the query, so the page shows them as
    // the service returned them.
    hit->IDCode1 = call.XML_Read_ApplicationUnitWStr("IDCode1");
    hit->IDCode2 = call.XML_Read_ApplicationUnitWStr("IDCode2");
    // The code was not understood completely, yet a part was found. The page is told which part
    // number may replace the code, and which configurator belongs to it.
    if (call.XML_Read_ApplicationUnitWStr("ParsingError") == "true") {
      hit->MISReplacePartNo = chosen;
      std::string nodes, bxh;
      QEL3DBPartNoToNodeV1_GetNodeIds(this, &c, chosen, false, false, nodes, bxh);
      // The configurator data is read only when the part belongs to a node at all.
      if (!xqel::Trim(JGetNthItemW(nodes, 1, ";")).empty()) {
        TBxhInfo info;
        readBxh(DataModule().xQELFile, bxh, info);
        hit->ConfiguratorType = info.RootName;
      }
    }
    hits.push_back(std::move(hit));
    return 1;
  }

  // Looks the text up in the favourites and yields at most one part. An answer without a part
  // number counts as nothing found.
  long long FavouritesSearch(const TxQELApplicationConnection& c, const TInputParams& in, THitList& hits) {
    TxQELApplicationConnection call;
    if (!Call(c, "QEL3DBFavSearchV1", {{"SearchString", in.QueryString}}, call)) return 0;
    const std::string base = "xQELDataset[@Name=\"SearchResult\"]/root/dataroot/SearchResult/";
    std::string partNo = call.XML_Read_Text(base + "OrvexPartNo");
    if (partNo.empty()) return 0;
    auto hit = std::make_unique<TResultListObject>();
    hit->Name = "P" + partNo;
    hit->IDCode1 = call.XML_Read_Text(base + "ID1");
    hit->IDCode2 = call.XML_Read_Text(base + "ID2");
    hit->CustNo = call.XML_Read_Text(base + "CustPartNo");
    hits.push_back(std::move(hit));
    return 1;
  }

  // ---- details of the hits --------------------------------------------------

  // Rows of a database service asked in-process; a service that is not
  // there (or fails) gives no rows, so the page shows what it has.
  bool Rows(const TxQELApplicationConnection& c, const std::string& service, const TxQELNameValues& units,
            TxQELDataSet& ds) {
    // The callback refers to the caller's units, and callers pass temporaries. The data set may
    // therefore be read after this method returns, but not opened again.
    ds.xQELDBService = service;
    ds.MasterConnection = &c;
    ds.xQELAdditionalXMLOnGetData = [&units](TxQELApplicationConnection& call) {
      for (const auto& [n, v] : units) call.XML_Write_ApplicationUnitWStr(n, v);
    };
    try {
      ds.Open();
      return true;
    } catch (const std::exception& e) {
      // The failure is logged and the data set emptied, so callers that ignore the return value
      // simply loop over no rows.
      xQELDS("QEL3WebSearchV1: " + std::string(e.what()), 0);
      ds.Clear();
      return false;
    }
  }

  // Keyed in upper case: part numbers compare as the catalogue declares them
  // (COLLATE NOCASE), whichever table the rows that name them come from.
  static std::map<std::string, TResultListObject*> Index(THitList& hits, bool nodes) {
    // Maps the keys of one hit type to the hits themselves. The pointers belong to the list, so it
    // must not lose or replace hits while the map is in use. Of several hits with the same key the
    // first is entered.
    std::map<std::string, TResultListObject*> m;
    for (auto& h : hits)
      if (h->Name.size() > 1 && h->IsNode() == nodes && (nodes || h->Name[0] == 'P'))
        m.emplace(xqel::AsciiUpper(h->Key()), h.get());
    return m;
  }

  // Fills the node hits from several services, each asked once for all nodes, apart from the
  // property count. Rows are matched by node id; rows for other nodes are ignored.
  void ReadNodeDetails(const TxQELApplicationConnection& c, THitList& hits, const TInputParams& in) {
    auto nodes = Index(hits, true);
    if (nodes.empty()) return;
    std::vector<std::string> ids;
    for (const auto& [id, h] : nodes) ids.push_back(id);
    std::string list = xqel::Join(ids, ";");
    auto& settings = DataModule().xQELFile;

    TxQELDataSet docs;
    if (Rows(c, "QEL3DBDocV1", {{"RequestedData", "TotalDocCount"}, {"NodeIdList", list}}, docs))
      for (docs.First(); !docs.Eof(); docs.Next()) {
        auto it = nodes.find(docs.FieldByName("NodeId").AsString());
        if (it != nodes.end() && docs.FieldByName("DocCount").AsInteger(0) != 0) it->second->HasDocs = true;
      }

    TxQELDataSet tree;
    Rows(c, "QEL3DBVDMATreeV1", {{"SUBTYPE", "AllNodesInList;Desc;OrderByNodeId"}, {"ADDITIONALINFO", list}}, tree);
    for (tree.First(); !tree.Eof(); tree.Next()) {
      auto it = nodes.find(tree.FieldByName("NodeId").AsString());
      if (it == nodes.end()) continue;
      TResultListObject& h = *it->second;
      // From here on the hit counts as shown by the tree; the steps below only add to it.
      h.Found = true;
      h.NodeName = tree.FieldByName("Name").AsString();
      h.Descriptor = tree.FieldByName("Descriptor").AsString();
      h.Descriptor2 = tree.FieldByName("Descriptor2").AsString();
      h.PicId = tree.FieldByName("PicId").AsString();
      h.PicIdSmall = tree.FieldByName("PicIdSmall").AsString();
      h.HasChildren = xqel::catalog::HasChildFlag(tree.FieldByName("HasChild"));
      // Offered from the second tree level down, and only for nodes with children.
      h.PropertySearch = tree.FieldByName("TreeLevel").AsInteger(0) > 1 && h.HasChildren;
      h.Hint = tree.FieldByName("Hint").AsString();
      h.HintLink = tree.FieldByName("HINTLINK").AsString();
      h.ExtId = tree.FieldByName("EXTID").AsString();
      h.Seg = tree.FieldByName("SEG").AsString();
      std::string bxh = tree.FieldByName("BXH").AsString();
      if (!bxh.empty()) {
        TBxhInfo info;
        readBxh(settings, bxh, info);
        h.ConfiguratorType = info.RootName;
      }
      h.PathIds = TerminatedItems(tree.FieldByName("PATHTOROOT").AsString());
      h.PathExtIds = TerminatedItems(tree.FieldByName("EXTIDPATH").AsString());
      // The two path columns may differ in length. Padding or cutting the external ids to the ids
      // keeps the lists parallel, and the names get the same length for the read further down.
      h.PathExtIds.resize(h.PathIds.size());
      h.PathNames.assign(h.PathIds.size(), std::string());
      std::string media = tree.FieldByName("Media").AsString();
      // Clips are left out of the offline catalog.
      if (!xQELRuntimeModus_Offline() && !media.empty()) ReadMedia(media, h);
    }

    // The property search of a node without property-search rows would find
    // none of its parts: it is offered only where the node has some (and not
    // by a catalogue without the property search's tables).
    for (auto& [id, h] : nodes) {
      if (!h->PropertySearch) continue;
      xqel::TxQELReadFallback withoutPropertySearch;
      TxQELDataSet count;
      // A failed read leaves the offer as it is; just an answer of zero, or one without a row,
      // withdraws it.
      if (!Rows(c, "QEL3DBPropertySearchV1", {{"NodeId", id}, {"SubType", "GetPartNosCount"}}, count)) continue;
      count.First();
      h->PropertyRows = !count.Eof() && count.Field(0).AsInteger(0) > 0;
    }

    TxQELDataSet eng;
    if (Rows(c, "QEL3DBPartInfoV1", {{"RequestedData", "TotalDocCount"}, {"NodeIdList", list}}, eng))
      for (eng.First(); !eng.Eof(); eng.Next()) {
        auto it = nodes.find(eng.FieldByName("NodeId").AsString());
        if (it != nodes.end() && xqel::IEquals(eng.FieldByName("Theme").AsString(), "ENG"))
          it->second->EngValue = eng.FieldByName("XyNo").AsString();
      }

    // Only noted here; WriteAnswer asks for the quick links when this list is not empty. The
    // setting "1" leaves it empty.
    if (settings.ReadSimple("SuppressQuickLinks") != "1") quickLinksNodeIds_ = list;

    // The names of every path's nodes in one read.
    std::set<std::string> pathIds;
    // Paths share their upper nodes, so a set asks for each of them once.
    for (const auto& [id, h] : nodes) pathIds.insert(h->PathIds.begin(), h->PathIds.end());
    // Two separators in a row in a path give an empty id, which must not go into the request.
    pathIds.erase("");
    // Nothing but the path names follows. A step added below this line would not run for nodes
    // without a path.
    if (pathIds.empty()) return;
    TxQELDataSet names;
    Rows(c, "QEL3DBVDMATreeV1",
         {{"SUBTYPE", "AllNodesInList;NoDesc;OrderByNodeId"},
          {"ADDITIONALINFO", xqel::Join(std::vector<std::string>(pathIds.begin(), pathIds.end()), ";")}},
         names);
    std::map<std::string, std::string> nameOf;
    for (names.First(); !names.Eof(); names.Next())
      nameOf[names.FieldByName("NodeId").AsString()] = names.FieldByName("Name").AsString();
    // An id without a row gets an empty name from the map, so the path keeps all its steps.
    for (auto& [id, h] : nodes)
      for (std::size_t i = 0; i < h->PathIds.size(); ++i) h->PathNames[i] = nameOf[h->PathIds[i]];
    (void)in;
  }

  // Reads the media XML of a node. Only children of type "video" or "animation" count, in any case
  // of letters, and of several with the same type the later one overwrites the earlier. Text that
  // does not parse leaves the node without clips.
  static void ReadMedia(const std::string& media, TResultListObject& h) {
    auto doc = xqel::xml::Parse(media);
    if (!doc) return;
    xqel::xml::Node root = xqel::xml::Root(doc.get());
    for (const auto& child : root.Children()) {
      std::string type = xqel::AsciiLower(child.Attr("type"));
      TMediaClip* clip = type == "video" ? &h.Video : type == "animation" ? &h.Animation : nullptr;
      if (!clip) continue;
      clip->url = child.Attr("url");
      clip->title = child.Attr("title");
      if (child.HasAttr("height")) clip->height = child.Attr("height");
      if (child.HasAttr("width")) clip->width = child.Attr("width");
    }
  }

  // Fills the part hits with external ids, themes, texts and, where allowed, customer numbers and
  // prices. All services are asked with one list of part numbers, and rows find their hit through
  // the upper-case key.
  void ReadPartDetails(const TxQELApplicationConnection& c, THitList& hits) {
    auto parts = Index(hits, false);
    if (parts.empty()) return;
    std::vector<std::string> partNos;
    // The services get the part number in the hit's own spelling; the map's key is for comparing
    // only.
    for (const auto& [p, h] : parts) partNos.push_back(h->Key());
    std::string list = xqel::Join(partNos, ";");

    std::string extIds, bxh;
    QEL3DBPartNoToNodeV1_GetNodeIds(this, &c, list, true, false, extIds, bxh);
    auto ext = xqel::Split(extIds, ";");
    // The external ids come back by position, not by part number, so partNos must keep the order
    // in which the request was built. The loop stops at the shorter list.
    for (std::size_t i = 0; i < partNos.size() && i < ext.size(); ++i) parts[xqel::AsciiUpper(partNos[i])]->ExtId = ext[i];

    TxQELDataSet info;
    if (Rows(c, "QEL3DBPartInfoV1", {{"PartNoList", list}}, info))
      for (info.First(); !info.Eof(); info.Next()) {
        auto it = parts.find(xqel::AsciiUpper(info.FieldByName("PartNo").AsString()));
        if (it == parts.end()) continue;
        // Themes and their keys compare as the catalogue declares them
        // (COLLATE NOCASE); the page reads the key in its own spelling.
        std::string theme = xqel::AsciiUpper(info.FieldByName("Theme").AsString());
        std::string xyNo = xqel::AsciiUpper(info.FieldByName("XyNo").AsString());
        // Just these three keys become the theme of a part; other rows of the same theme are
        // passed over.
        if (theme == "BTN" && (xyNo == "XHUB" || xyNo == "FACE" || xyNo == "PAA")) it->second->Theme = xyNo;
        if (theme == "CAD") it->second->HasCAD = true;
        if (theme == "CADFORBIDDEN") it->second->CADForbidden = true;
        if (theme == "PIC") it->second->HasPIC = true;
      }

    TxQELDataSet texts;
    Rows(c, "QEL3DBPartStringsV1", {{"PartNoList", list}}, texts);
    for (texts.First(); !texts.Eof(); texts.Next()) {
      auto it = parts.find(xqel::AsciiUpper(texts.FieldByName("PartNo").AsString()));
      if (it == parts.end()) continue;
      TResultListObject& h = *it->second;
      h.Found = true;
      h.Type = texts.FieldByName("Type").AsString();
      h.Designation = texts.FieldByName("Designation").AsString();
      h.Priority = texts.FieldByName("Priority").AsString();
      for (const char* g : kGroupFields) h.Groups[g] = texts.FieldByName(g).AsString();
    }

    // Customer numbers and prices are not read here when the catalog runs online with the portal.
    if (!xQELRuntimeModus_OnlineWithPortal()) {
      // The call takes this list together with three result lists, so the loop reads the part
      // numbers from the list after the call instead of from partNos. All four are matched by
      // position, and the results may be shorter.
      TxQELStringList partList = partNos, custNos, id1, id2;
      QEL3DatShopV1_GetPartNoCustNoRelation(this, partList, custNos, id1, id2);
      for (std::size_t i = 0; i < partList.size(); ++i) {
        auto it = parts.find(xqel::AsciiUpper(partList[i]));
        if (it == parts.end()) continue;
        std::string cust = i < custNos.size() ? custNos[i] : std::string();
        // A relation without identification codes gives the part's own customer number. One that
        // carries a code goes to the related numbers, which are joined: "A" and "B" become
        // "A~~**~~B".
        bool plain = (i >= id1.size() || id1[i].empty()) && (i >= id2.size() || id2[i].empty());
        if (plain) {
          it->second->CustNo = cust;
        } else {
          if (!it->second->RelatedCustNos.empty()) it->second->RelatedCustNos += "~~**~~";
          it->second->RelatedCustNos += cust;
        }
      }
      if (priceAllowed_) {
        TxQELApplicationConnection call;
        if (Call(c, "QEL3DatGetPriceV2", {{"PartNoList", list}}, call))
          for (const auto& info2 : call.XML_Read_ApplicationDOMNodes("PriceInfos/PriceInfo")) {
            auto it = parts.find(xqel::AsciiUpper(info2.Attr("PartNo")));
            if (it == parts.end()) continue;
            it->second->YourPrice = info2.Attr("YourPrice");
            it->second->Currency = info2.Attr("Currency");
          }
      }
    }
  }

  // ---- the answer ------------------------------------------------------------

  void WriteAnswer(TxQELApplicationConnection& c, const TInputParams& in, THitList& hits, long long n,
                   long long pages) {
    // Writes the whole answer in the order texts, search settings, hits, quick links, last
    // searches and pictures, followed by the print document if one was asked for. It also updates
    // the last searches in the session.
    auto& settings = DataModule().xQELFile;
    bool offline = xQELRuntimeModus_Offline();
    bool nodeMode = in.QEL3SearchOption == "showNodes";
    xqel::catalog::WritePageTexts(*this, c, kSearchPageTextKeys, "PROGRAM");
    xqel::catalog::WritePageTexts(*this, c, "~Legend", "VACUUM");
    xqel::catalog::WritePageTexts(*this, c, "~Gripper_parallel;~Results", "GRIPPER");
    std::string profile = xqel::catalog::ProfileValues(
        *this, "sysEnableSegmentation@;@;sysShowProductPriorityOnOff@;@;cmsLocale", "@;@;@;@;", "@;@;");
    auto pv = xqel::Split(profile, "@;@;");
    // The three values are read by position below: segmentation, priority display and locale. The
    // resize covers a shorter answer.
    pv.resize(3);
    c.XML_Write_ApplicationUnitWStr("sysEnableSegmentation", pv[0] == "1" ? "true" : "false");

    c.XML_Write_ApplicationTagStart("IndexesAdvancedSearch");
    // Written for the plain search too, so the advanced form can open with the values of the
    // current search.
    for (const auto& [name, value] :
         std::vector<std::pair<const char*, std::string>>{{"ASQueryString", in.QueryString},
                                                          {"ASAllWords", in.AllWords},
                                                          {"ASPartNoTypeIndex", in.PartNoTypeIndex},
                                                          {"ASAddProdInfoIndex", in.AddProdInfoIndex},
                                                          {"ASCategoryIndex", in.CategoryIndex},
                                                          {"ASFilter", in.Filter}}) {
      c.XML_Write_ApplicationTagStart("Index", true);
      c.XML_Write_ApplicationAttribute("Name", name);
      c.XML_Write_ApplicationAttribute("Value", value);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("ServiceToShow", true);
    c.XML_Write_ApplicationAttribute("ServiceName", "QEL3WebSearch");
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("DelClassAdviceData", "xQEL_Receiver,QEL3WebGroupHintV1,xQEL_SessionID," +
                                                              c.Get_xQELSessionID() + ",xQEL_Language," +
                                                              c.Get_xQELLanguage());
    c.XML_Write_ApplicationTagStart("ListViewData", true);
    c.XML_Write_ApplicationAttribute("SelectedPartNo", in.SelectedPartNo);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("callCamos", in.callCamos);
    c.XML_Write_ApplicationUnitWStr("NewProductsLink", in.NewProductsLink);
    c.XML_Write_ApplicationUnitWStr("CoreProductsLink", in.CoreProductsLink);

    // Online the property search counts as available. Offline the service is asked, and a call
    // that fails means it is not.
    bool psAvailable = true;
    if (offline) {
      TxQELApplicationConnection call;
      psAvailable = Call(c, "QEL3DBPropertySearchV1", {{"DBServiceRequest", "_IsDataAvailable"}}, call) &&
                    JStrToBool(call.XML_Read_ApplicationUnitWStr("PropertySearchDataAvailable", "0"), false);
    }
    auto selected = xqel::Split(in.SelectedPartNo, ";");

    c.XML_Write_ApplicationTagStart("SearchResult", true);
    c.XML_Write_ApplicationAttribute("SearchString", in.QueryString);
    c.XML_Write_ApplicationAttribute("SearchStringURLEncoded", xQELURLEncode(in.QueryString));
    // The count covers all hits, while the elements below are those of the current page.
    c.XML_Write_ApplicationAttribute("HitCount", std::to_string(n));
    c.XML_Write_ApplicationAttribute("ViewParts", std::to_string(pages));
    c.XML_Write_ApplicationAttribute("ViewPart", in.ViewPart);
    c.XML_Write_ApplicationAttribute("MaxView", std::to_string(in.PageSize));
    c.XML_Write_ApplicationAttribute("ShowDetails", in.ShowSearchDetails);
    c.XML_Write_ApplicationAttribute("AllWords", in.AllWords);
    c.XML_Write_ApplicationAttribute("Filter", in.Filter);
    c.XML_Write_ApplicationAttribute("selected_items1", in.selected_items1);
    c.XML_Write_ApplicationAttribute("selected_items2", in.selected_items2);
    c.XML_Write_ApplicationAttribute("SearchQueryIsOrderCodeSoRegEx", in.IsOrderCode ? "true" : "false");
    c.XML_Write_ApplicationAttribute("QEL3SearchOption", in.QEL3SearchOption);
    if (!in.NodeList.empty()) c.XML_Write_ApplicationAttribute("NodesList", in.NodeList);
    c.XML_Write_ApplicationAttribute("PagingQuery", PagingQuery(in));
    for (const auto& hp : hits) {
      const TResultListObject& h = *hp;
      c.XML_Write_ApplicationTagStart("Part", true);
      c.XML_Write_ApplicationAttribute("Rating", h.Rating);
      // The element is still written, with its rating alone. In a node list this is not logged, as
      // the request named the nodes itself.
      if (!h.Found) {
        if (!nodeMode) xQELDS("Result ID " + h.Name + " not found", 3);
      } else if (h.IsNode()) {
        WriteNode(c, h, psAvailable);
      } else {
        WritePart(c, h, selected, pv[1] == "1");
      }
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();

    if (!quickLinksNodeIds_.empty()) {
      TxQELApplicationConnection call;
      if (Call(c, "QEL3DatNodeIdTypesV1", {{"NodeIdList", quickLinksNodeIds_}, {"JSONOnly", "X"}}, call))
        if (auto node = call.InputApplicationNode())
          for (const auto& child : node.Children()) c.XML_Write_ApplicationXMLNode(child);
    }

    // The user's last searches, newest first.
    std::string stored = xqel::catalog::SessionVarValues(*this, "LastSearchStringList", "", kSep);
    // An empty value has to become an empty list and not a list with one empty entry.
    std::vector<std::string> last = stored.empty() ? std::vector<std::string>() : xqel::Split(stored, kLastSearchSep);
    long long length = settings.ReadSimpleInteger("LastSearchListLength", 10);
    // A node list is no typed search, so it is passed as not found and does not enter the list.
    // The max matters because a negative setting would turn into a huge unsigned length.
    last = UpdateLastSearches(last, in.QueryString, n > 0 && !nodeMode,
                              static_cast<std::size_t>(std::max(0LL, length)));
    QEL3Utils::SetSessionVarValues(this, "LastSearchStringList", xqel::Join(last, kLastSearchSep), kSep);
    c.XML_Write_ApplicationTagStart("LastSearchStringList");
    for (const auto& s : last) {
      c.XML_Write_ApplicationTagStart("LastSearchString", true);
      c.XML_Write_ApplicationAttribute("Value", s);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();

    if (priceAllowed_) c.XML_Write_ApplicationUnitWStr("WithPrice", "X");

    // Builds one request for the pictures of all hits, where an entry has the form "type;key;kind"
    // and ends in "; ". A part asks for two kinds, a node for one.
    std::string blobs;
    for (const auto& h : hits) {
      if (h->IsNode())
        blobs += "Picture;" + h->PicId + ";TRB; ";
      else if (h->Name.size() > 1)
        blobs += "PartNo;" + h->Key() + ";SI0; PartNo;" + h->Key() + ";PIC; ";
    }
    if (!blobs.empty()) {
      TxQELApplicationConnection answer;
      answer.CopyContextFrom(c);
      if (QEL3BlobServerV1_GetBlobFileNamesDataSet(this, blobs, true, ";", "/", answer, "ListViewBlobs"))
        if (auto node = answer.InputApplicationNode())
          for (const auto& child : node.Children())
            if (child.LocalName() == "xQELDataset") c.XML_Write_ApplicationXMLNode(child);
    }

    // Without a result the offline user gets a link that repeats the search online. The setting
    // holds the address with a placeholder for the locale, and the encoded query is appended at
    // its end.
    if (n == 0 && offline) {
      std::string url = JStringReplaceW(settings.ReadSimple("xQELSearchURL"), "%LOCALE%", xQELURLEncode(pv[2]));
      c.XML_Write_ApplicationUnitWStr("onlineSearchLink", url + xQELURLEncode(in.QueryString));
    }
    if (in.writePDF == "true" && n > 0) HitListPdf(c, in, hits);
    c.XML_Write_ApplicationUnitWStr("newProductLink", settings.ReadSimple("newProductsLink"));
    QEL3Utils::WriteActualUser(this, c);
    QEL3Utils::WriteHtmlLangAttribute(this, c);
    c.XML_Write_ApplicationUnitWStr("Language", c.Get_xQELLanguage());
  }

  // Every unit of the search but the page, URL-encoded, for the links to its
  // other pages: a page of "only in this group" stays in the group.
  static std::string PagingQuery(const TInputParams& in) {
    // Gives a text such as "QueryString=x&AllWords=off&Filter=off&CurrentNode=N0&MaxView=10". The
    // names have to be those ReadRequest looks for, which differ between the two forms.
    std::vector<std::pair<const char*, std::string>> units;
    if (in.Advanced) {
      units = {{"ListViewService", in.ListViewService},     {"ASQueryString", in.QueryString},
               {"ASAllWords", in.AllWords},                 {"ASFilter", in.Filter},
               {"ASPartNoTypeIndex", in.PartNoTypeIndex},   {"ASAddProdInfoIndex", in.AddProdInfoIndex},
               {"ASCategoryIndex", in.CategoryIndex}};
    } else {
      units = {{"QueryString", in.QueryString}, {"AllWords", in.AllWords}, {"Filter", in.Filter}};
    }
    units.emplace_back("CurrentNode", in.CurrentNode);
    // The size goes along because a page number means something only with the same page size.
    units.emplace_back("MaxView", std::to_string(in.PageSize));
    if (!in.QEL3SearchOption.empty()) units.emplace_back("QEL3SearchOption", in.QEL3SearchOption);
    if (!in.NodeList.empty()) units.emplace_back("NodeList", in.NodeList);
    std::string query;
    for (const auto& [name, value] : units) {
      if (!query.empty()) query += "&";
      query += std::string(name) + "=" + xQELURLEncode(value);
    }
    return query;
  }

  // The hit list as a print document: the parts in one table of their own,
  // then each node with its picture, hint and descriptions.
  void HitListPdf(TxQELApplicationConnection& c, const TInputParams& in, const THitList& hits) {
    using xqel::pages::TPdfOut;
    // The texts are used by position further down: 0 to 2 are column titles, 3 starts the
    // headline, 4 marks the standard range and 5 heads the second description.
    std::vector<std::string> t = xqel::catalog::TranslateKeys(
        *this, "~Typ;~Benennung;~Teilenummer;~SearchResultFor;~StandardProgram;~SpecialFeatures", "PROGRAM");
    std::vector<const TResultListObject*> parts, nodes;
    for (const auto& h : hits)
      if (h->Found) (h->IsNode() ? nodes : parts).push_back(h.get());
    std::string partInfo, nodeInfo;
    std::vector<std::string> picIds;
    // One entry per part and no merging, so the file at index i belongs to the part at index i.
    for (const auto* h : parts) partInfo += "PartNo;" + h->Key() + ";SI0; ";
    // Nodes often share a picture, so each picture is requested once and its index is looked up
    // again when the node is written.
    for (const auto* h : nodes)
      if (std::find(picIds.begin(), picIds.end(), h->PicId) == picIds.end()) {
        picIds.push_back(h->PicId);
        nodeInfo += "Picture;" + h->PicId + ";TRB; ";
      }
    auto files = [this](const std::string& info) {
      return info.empty() ? std::vector<std::string>()
                          : xqel::Split(QEL3BlobServerV1_GetBlobFileNames(this, info, false, ";", "/"), ";");
    };
    std::vector<std::string> partFiles = files(partInfo), nodeFiles = files(nodeInfo);
    // The file list may be shorter than the request; a missing file then gives an empty name
    // instead of a read past the end.
    auto at = [](const std::vector<std::string>& list, std::size_t i) { return i < list.size() ? list[i] : std::string(); };
    const std::string headline = !in.Headline.empty() ? in.Headline : t[3] + " \"" + in.QueryString + "\"";
    xqel::pages::SendPrintDocument(c, [&](TPdfOut& out) {
      out.Cell("headline", headline);
      out.Start("table");
      // The inner tables have to fill this width: 25 + 120 + 170 + 120 + 20 and 220 + 235 both
      // make 455.
      out.Cols({"455"});
      out.Start("tbody");
      if (!parts.empty()) {
        out.Start("tr");
        out.Start("td");
        out.Start("table");
        out.Cols({"25", "120", "170", "120", "20"});
        out.Start("thead");
        out.Start("tr");
        for (const std::string& title : {std::string(), t[0], t[1], t[2], std::string()}) out.Cell("th", title);
        out.Stop();
        out.Stop();
        out.Start("tbody");
        for (std::size_t i = 0; i < parts.size(); ++i) {
          const TResultListObject& h = *parts[i];
          auto special = h.Groups.find("GroupSpecial");
          out.Start("tr");
          out.Start("td");
          out.Image(at(partFiles, i), "20", "20");
          out.Stop();
          out.Cell("td", h.Type);
          out.Cell("td", h.Designation);
          out.Cell("td", h.Key());
          out.Cell("td", special == h.Groups.end() ? std::string() : special->second, {{"align", "center"}});
          out.Stop();
        }
        // These four close the table body, the table, the cell and the row around it. Each Start
        // needs its Stop, or the nodes below would land inside the parts table.
        out.Stop();
        out.Stop();
        out.Stop();
        out.Stop();
      }
      for (const auto* hp : nodes) {
        const TResultListObject& h = *hp;
        // Copies, because the hit is constant and the call below is given both texts to mark.
        std::string name = h.NodeName, hint = h.Hint;
        xqel::pages::MarkStandardRange(h.Seg, h.HasChildren, t[4], name, hint);
        std::string text = h.Descriptor;
        if (!h.Descriptor2.empty()) text += "\r\n\r\n" + t[5] + ":\r\n" + h.Descriptor2;
        // The search succeeds for each node here, since the picture list was built from the same
        // nodes.
        std::size_t pic = static_cast<std::size_t>(std::find(picIds.begin(), picIds.end(), h.PicId) - picIds.begin());
        out.Start("tr");
        out.Cell("td", name, {{"fontstyle", "bold"}});
        out.Stop();
        out.Start("tr");
        out.Start("td");
        out.Start("table");
        out.Cols({"220", "235"});
        out.Start("tbody");
        out.Start("tr");
        out.PictureAboveHint(at(nodeFiles, pic), "220", "70", hint, true);
        out.Cell("td", text);
        out.Stop();
        out.Stop();
        out.Stop();
        out.Stop();
        out.Stop();
      }
      out.Stop();
      out.Stop();
    });
  }

  static void Attr(TxQELApplicationConnection& c, const char* name, const std::string& value) {
    c.XML_Write_ApplicationAttribute(name, value);
  }

  // Writes one node into the "Part" element the caller has opened and will close. The attributes
  // come first, because child elements follow them.
  void WriteNode(TxQELApplicationConnection& c, const TResultListObject& h, bool psAvailable) {
    std::string desc, desc2;
    TextToHTMLList(h.Descriptor, desc);
    TextToHTMLList(h.Descriptor2, desc2);
    Attr(c, "DataType", h.HasChildren ? "Node" : "ProductFamily");
    Attr(c, "NodeId", h.Key());
    Attr(c, "EXTID", h.ExtId);
    Attr(c, "Name", h.NodeName);
    Attr(c, "Description", desc);
    Attr(c, "Description2", desc2);
    Attr(c, "PicIdSmall", h.PicIdSmall);
    Attr(c, "PicId", h.PicId);
    Attr(c, "Segmentation", h.Seg);
    Attr(c, "HasDocs", h.HasDocs ? "true" : "false");
    if (!h.EngValue.empty()) Attr(c, "HasENG", h.EngValue);
    if (h.HasChildren) Attr(c, "HasChild", "X");
    if (!h.Hint.empty()) Attr(c, "Hint", h.Hint);
    if (!h.HintLink.empty()) Attr(c, "HintLink", h.HintLink);
    // Needs the data to be available, the node to be at the right place in the tree and its rows
    // not to be counted as zero. "HasPS" below depends on the place in the tree alone.
    Attr(c, "PropertySearchDataAvailable", psAvailable && h.PropertySearch && h.PropertyRows ? "true" : "false");
    Attr(c, "idCodeIsValidSoMIS", h.FromValidIdCode ? "true" : "false");
    Attr(c, "configuratorType", h.ConfiguratorType);
    if (h.PropertySearch) Attr(c, "HasPS", "1");
    c.XML_Write_ApplicationTagStart("NodePath");
    for (std::size_t i = 0; i < h.PathIds.size(); ++i) {
      c.XML_Write_ApplicationTagStart("Node", true);
      Attr(c, "Id", h.PathIds[i]);
      Attr(c, "EXTID", h.PathExtIds[i]);
      Attr(c, "Name", h.PathNames[i]);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    // Both clips go through the same code; a clip without an address is left out.
    for (const auto& [clip, type] : {std::pair{&h.Video, "video"}, std::pair{&h.Animation, "animation"}}) {
      if (clip->url.empty()) continue;
      c.XML_Write_ApplicationTagStart("Media", true);
      Attr(c, "url", clip->url);
      Attr(c, "title", clip->title);
      Attr(c, "height", clip->height);
      Attr(c, "width", clip->width);
      Attr(c, "type", type);
      c.XML_Write_ApplicationTagStop();
    }
  }

  // Writes one part as attributes of the open "Part" element. Most attributes are written even
  // when empty; the priority depends on the user's profile, and the two CAD marks appear only when
  // they apply.
  void WritePart(TxQELApplicationConnection& c, const TResultListObject& h, const std::vector<std::string>& selected,
                 bool showPriority) {
    Attr(c, "DataType", "Product");
    // Compared exactly, with case, against the part numbers the request marked as selected.
    Attr(c, "Selected", std::find(selected.begin(), selected.end(), h.Key()) != selected.end() ? "true" : "false");
    Attr(c, "PartNo", h.Key());
    Attr(c, "MISReplaceIDCodeWithThisPartNo", h.MISReplacePartNo);
    Attr(c, "Type", h.Type);
    Attr(c, "Designation", h.Designation);
    Attr(c, "IDCode1", h.IDCode1);
    Attr(c, "IDCode2", h.IDCode2);
    Attr(c, "ExtId", h.ExtId);
    if (showPriority) Attr(c, "Priority", h.Priority);
    Attr(c, "Theme", h.Theme);
    for (const char* g : kGroupFields) {
      auto it = h.Groups.find(g);
      // A field without a value is still written as an empty attribute, so each part carries the
      // same set.
      Attr(c, g, it == h.Groups.end() ? std::string() : it->second);
    }
    if (h.HasCAD) Attr(c, "HasCAD", "yes");
    if (h.CADForbidden) Attr(c, "CADForbidden", "yes");
    Attr(c, "HasPIC", h.HasPIC ? "yes" : "no");
    Attr(c, "CustNo", h.CustNo);
    Attr(c, "RelatedCustNos", h.RelatedCustNos);
    Attr(c, "idCodeIsValidSoMIS", h.FromValidIdCode ? "true" : "false");
    Attr(c, "configuratorType", h.ConfiguratorType);
    Attr(c, "YourPrice", h.YourPrice);
    Attr(c, "Currency", h.Currency);
  }

  // A ";"-list of the node hits' ids, set by ReadNodeDetails and read by WriteAnswer. Empty means
  // that no quick links are asked for.
  std::string quickLinksNodeIds_;
};

}  // namespace

// The entry point for callers: takes the request as text and fills the answer. The name passed on
// is the same one the data module registers.
void QEL3WebSearchV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebSearchV1Service>("QEL3WebSearchV1", request, answer);
}
