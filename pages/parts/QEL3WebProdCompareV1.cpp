/*
 * Builds the side-by-side comparison of several parts: texts, pictures, group colours and a
 * feature table with one column per part. Execute turns the request's list into the sorted parts_,
 * hands a single part over to the data sheet service, and otherwise runs PartInformation,
 * ComparisonTable and GroupElement in that order. The table needs the captions read in Execute and
 * configurable_ from PartInformation, and the groups need the rows PartInformation leaves in
 * strings. Column positions follow parts_, so it must stay fixed once PartInformation has started.
 */
#include "pages/parts/QEL3WebProdCompareV1.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <set>

#include "framework/Data.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "pages/parts/PartPages.h"
#include "support/DataPacket.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/HtmlText.h"
#include "support/PortalInfo.h"
#include "support/Translation.h"

namespace xqel::parts {

// Brings the list to one form, with single separators and none at the ends: ";;1;;2;" collapses to
// ";1;2;" and ends as "1;2". An empty list, or one made of separators alone, becomes "-1;", the
// mark for no parts.
std::string NormalisedPartNoList(std::string text) {
  if (text.empty() || text == "-1" || text == ";") return "-1;";
  // Runs are collapsed before the leading separator goes, so that ";;1" gives
  // "1" and the first part number is not an empty item.
  std::string out;
  for (char ch : text)
    if (ch != ';' || out.empty() || out.back() != ';') out.push_back(ch);
  if (!out.empty() && out.front() == ';') out.erase(0, 1);
  // "-1;" keeps its separator because Execute compares the result with exactly that text.
  if (out != "-1;" && !out.empty() && out.back() == ';') out.pop_back();
  return out.empty() ? "-1;" : out;
}

}  // namespace xqel::parts

namespace {

using xqel::parts::WriteElement;
using xqel::parts::WriteXMLString;

// Execute pairs these keys with their translations by position.
constexpr const char* kPageKeys =
    "~ClickToEnlarge;~DatenBlatt;~GridMerkmal;~GridEigenschaften;~ProduktVergleich;~SelectProducts;"
    "~DieseSeiteDrucken;~FileClose;~RemoveThisProduct;~ClickToClose;~InDenWarenkorb;~addConfToBasket;"
    "~addVarLenToBasket;~PleaseWait;~faxRequest;~RequestPrice;~YourPrice;~PriceNotExist;~Drucken;~AufAnfrage;"
    "~NotAvailable;~Close;~different;~identical;~IndividualValuesDependOnConf;~ExemplaryRepresentation;"
    "~Shop_DeliveryDate;~YourDeliveryTimeBack;~YourDeliveryTimeFront;~PleaseContactOrvex;~DisplayDeliveryInfo;"
    "~YourPrice;";

class TQEL3WebProdCompareV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebProdCompareV1DataModule() : TxQELCustomDataModule("QEL3WebProdCompareV1") {
    xQELAdministration.ApplicationName = "QEL3WebProdCompareV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebProdCompareV1\\xQEL.sxt";
  }
};

// A part number becomes part of element and field names: only letters,
// digits and "_" are taken.
bool UsablePartNo(const std::string& p) {
  // all_of is true for an empty text, so that case needs its own test. The ranges are spelled out
  // to take ASCII characters alone, whatever the locale.
  return !p.empty() && std::all_of(p.begin(), p.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
  });
}

// One line of the table before it is written. cells must have as many entries as parts_, since it
// is indexed by part position; different is "yes" or empty.
struct TWorkRow {
  std::string name;
  long long sequence = LLONG_MIN;  // the price row has none and comes first
  std::string different;
  std::vector<std::string> cells;  // per part, set order
};

class TQEL3WebProdCompareV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebProdCompareV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebProdCompareV1DataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    const std::string mode = c.XML_Read_ApplicationUnitWStr("mode");
    const std::string text = xqel::parts::NormalisedPartNoList(c.XML_Read_ApplicationUnitWStr("PartNoList"));
    const std::string fullScreenId = c.XML_Read_ApplicationUnitWStr("FullScreenId");
    // Without the setting the limit is so high that nothing is cut.
    const long long maxParts = dm.xQELFile.ReadSimpleInteger("MaxParts", LLONG_MAX);
    const bool noParts = text == "-1;";
    if (!noParts) {
      std::vector<std::string> list = xqel::Split(text, ";");
      // The cut comes before duplicates and unusable numbers are dropped, so these count towards
      // the limit: with MaxParts 3, "5;5;7;9" is cut to "5;5;7" and leaves the parts 5 and 7. A
      // negative setting is taken as 0.
      if (static_cast<long long>(list.size()) > maxParts) list.resize(static_cast<std::size_t>(std::max(0LL, maxParts)));
      // The set removes repeated numbers and sorts them as text, so the columns do not follow the
      // order of the request: "10" comes before "9". Spellings that differ in case remain two
      // entries.
      for (const auto& p : list)
        if (UsablePartNo(p)) set_.insert(p);
      parts_.assign(set_.begin(), set_.end());
      // Tested before the catalogue check below, so a comparison that shrinks to one part there is
      // still shown as a comparison.
      if (parts_.size() == 1) {
        AnswerDataSheet(c, fullScreenId, mode);
        return;
      }
      // A part the catalogue does not hold gets no column, price or basket
      // control: the page names it instead.
      std::erase_if(parts_, [&](const std::string& p) { return !xqel::catalog::PartInCatalogueOrSaySo(*this, c, p); });
    }

    const bool offline = xQELRuntimeModus_Offline();
    // Offline the prices count as asked for without the request saying so; online the request must
    // carry a non-blank WithPrice.
    const bool asked = offline || !JIsWhiteW(c.XML_Read_ApplicationUnitWStr("WithPrice"));
    std::string cad, userId, kind, locale, customer, map, priceRequest, deliveryRequest;
    QEL3DatPortInfoV1_GetUserInfo(this, &c, cad, userId, kind, locale, customer, map, priceRequest, deliveryRequest);
    bool showPrices = false, requestsAllowed = false;
    GetPriceRights(this, &c, showPrices, requestsAllowed);
    // This is the one place that fills prices_. Online it stays empty, so ComparisonTable finds no
    // price and adds no price row.
    if (offline && showPrices && !noParts) prices_ = xqel::parts::AskPriceInfos(*this, c, {{"PartNoList", text}});

    std::vector<std::string> keys = xqel::Split(kPageKeys, ";");
    std::vector<std::string> translations = xqel::catalog::TranslateKeys(*this, kPageKeys, "PROGRAM");
    // Stops at the first empty key, which a trailing separator can leave behind. A missing
    // translation is written as an empty text. The three captions are kept for the price row, so
    // this loop has to run before ComparisonTable.
    for (std::size_t i = 0; i < keys.size() && !keys[i].empty(); ++i) {
      const std::string value = i < translations.size() ? translations[i] : std::string();
      WriteXMLString(c, keys[i], value);
      if (keys[i] == "~YourPrice") yourPriceCaption_ = value;
      if (keys[i] == "~PriceNotExist") notExistCaption_ = value;
      if (keys[i] == "~AufAnfrage") onRequestCaption_ = value;
    }

    // Filled by PartInformation and read by GroupElement. Without parts it stays empty, and
    // GroupElement then does not touch its rows.
    TxQELCustomDataSet strings;
    if (!parts_.empty()) {
      PartInformation(c, strings);
      ComparisonTable(c, asked && showPrices);
    }
    // These elements repeat the normalised request text, not parts_, so a part without a column is
    // still listed, and "-1;" gives one PartNo of "-1".
    for (const auto& p : xqel::Split(text, ";")) {
      if (JIsWhiteW(p)) break;
      c.XML_Write_ApplicationUnitWStr("PartNo", p);
    }
    c.XML_Write_ApplicationUnitWStr("PartNoList", text);
    // Both flags work by presence: the element is left out when the answer is no.
    if (showPrices) c.XML_Write_ApplicationUnitWStr("PricePossible", "X");
    if (asked) c.XML_Write_ApplicationUnitWStr("WithPrice", "X");
    for (const char* group : {"GroupNormal", "GroupSpecial"}) GroupElement(c, strings, group);

    const std::string seamless = xqel::catalog::SessionVarValues(*this, "Seamless", "", ";");
    // Any non-blank Seamless value in the session switches the basket link off, whatever the
    // configuration says.
    c.XML_Write_ApplicationUnitWStr(
        "ShowBasketLink", JIsWhiteW(seamless) ? xqel::AsciiUpper(dm.xQELFile.ReadSimple("ShowBasketLink")) : "FALSE");
    c.XML_Write_ApplicationUnitWStr("ShowDeliveryInfo", xqel::AsciiUpper(dm.xQELFile.ReadSimple("ShowDeliveryInfo", "TRUE")));
    c.XML_Write_ApplicationUnitWStr("mode", mode);
    c.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId);
    c.XML_Write_ApplicationUnitWStr("Country", c.Get_xQELCountry());
    c.XML_Write_ApplicationUnitWStr("Locale", locale);
    c.XML_Write_ApplicationUnitWStr("AllowedDeliveryDateRequest",
                                    xqel::catalog::ProfileValue(*this, "shpAllowDeliveryDateRequest"));
    QEL3Utils::WriteHtmlLangAttribute(this, c);
  }

 private:
  // One part: the data sheet answers in place of the comparison.
  void AnswerDataSheet(TxQELApplicationConnection& c, const std::string& fullScreenId, const std::string& mode) {
    // The elements copied below come from the data sheet service, so its template has to replace
    // the comparison's.
    c.Set_xQELHTMLTransformer("QEL3WebDataSheetV1/xQEL.sxt");
    TxQELApplicationConnection call(&c);
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver("QEL3WebDataSheetV1");
    call.XML_Write_ApplicationUnitWStr("PartNo", parts_.front());
    call.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId);
    call.XML_Write_ApplicationUnitWStr("mode", mode);
    // A failed call is raised with the service's own code and text, so the user does not get an
    // empty data sheet.
    if (!call.XML_Execute()) throw ExQELError(call.Get_Err().Code, call.Get_Err().Text);
    for (xqel::xml::Node n = call.InputApplicationNode().FirstChildElement(); n; n = n.NextSiblingElement())
      c.XML_Write_ApplicationXMLNode(n);
  }

  void PartInformation(TxQELApplicationConnection& c, TxQELCustomDataSet& strings) {
    // The services receive a handle text for parts_ instead of the list itself. The handle is
    // declared before ds and lasts to the end of this method, because both Open calls below need
    // it.
    xqel::ScopedHandle list(&parts_);
    TxQELDataSet ds;
    ds.MasterConnection = &c;
    ds.xQELDBService = "QEL3DBPartInfoV1";
    ds.xQELAdditionalXMLOnGetData = [&list](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoListPointer", list.Text());
      call.XML_Write_ApplicationUnitBoolean("ignoreSubSetId", true);
    };
    ds.Open();
    // Part numbers are stored between separators, in upper case. A search for ";A1;" finds A1 in
    // ";A1;B2;" but not in ";A12;".
    configurable_ = ";";
    for (ds.First(); !ds.Eof(); ds.Next()) {
      // Themes and their keys compare as the catalogue declares them (COLLATE
      // NOCASE); the page reads the texts as STX_ and BTX_ whatever the spelling.
      const std::string theme = xqel::AsciiUpper(ds.FieldByName("THEME").AsString());
      // The upper-case form is for comparing only; the text lookup below gets XYNO as the
      // catalogue spells it.
      const std::string xyNo = xqel::AsciiUpper(ds.FieldByName("XYNO").AsString());
      // Part numbers too: the texts are named by the compared part's own spelling.
      std::string partNo = ds.FieldByName("PARTNO").AsString();
      auto same = std::find_if(parts_.begin(), parts_.end(),
                               [&](const std::string& p) { return xqel::IEquals(p, partNo); });
      if (same != parts_.end()) partNo = *same;
      if (theme == "BTN" && (xyNo == "FACE" || xyNo == "XHUB" || xyNo == "XHUB_INCH" || xyNo == "MASS"))
        configurable_ += xqel::AsciiUpper(partNo) + ";";
      if (theme == "BTX" || theme == "STX")
        WriteXMLString(c, theme + "_" + partNo,
                       QEL3DBPartStringsV1_GetXyNoText(this, theme, ds.FieldByName("XYNO").AsString()));
    }
    // Has to be written now, since the next Open fills the same data set with other rows.
    WriteDataPacket(c, ds, "PartInfo");
    // The callback stays in place, so this service gets the same part handle and the same
    // ignoreSubSetId.
    ds.xQELDBService = "QEL3DBPartStringsV1";
    ds.Open();
    WriteDataPacket(c, ds, "PartStrings");
    std::string pictures;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      const std::string partNo = ds.FieldByName("PartNo").AsString();
      WriteXMLString(c, "Type_" + partNo, ds.FieldByName("Type").AsString());
      WriteXMLString(c, "Designation_" + partNo, ds.FieldByName("Designation").AsString());
      // The quantity unit its add form names beside the packing unit ("50 m").
      WriteXMLString(c, "UnitTxt_" + partNo, QEL3DBPartStringsV1_GetPartText(this, "UnitTxt", partNo));
      // Adds four picture requests per part to one text, such as "PartNo;A1;PIC; PartNo;A1;SIG; ",
      // so the pictures are fetched together after the loop.
      for (const char* kind : {"PIC", "SIG", "SYM", "SY1"}) pictures += "PartNo;" + partNo + ";" + kind + "; ";
    }
    // ds ends with this method, so its rows are handed to the caller's data set for GroupElement.
    strings.Assign(ds);
    xqel::parts::WriteBlobDataSet(*this, c, pictures, "ProductInfoBlobs");
  }

  void ComparisonTable(TxQELApplicationConnection& c, bool withPrices) {
    TxQELDataSet ds;
    ds.MasterConnection = &c;
    ds.xQELDBService = "QEL3DBFeatureValues";
    ds.xQELAdditionalXMLOnGetData = [this](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNo", xqel::Join(parts_, ","));
    };
    ds.Open();
    std::vector<TWorkRow> rows;
    // The whole data set is read again for each part, so rows come up in the order in which a
    // feature is first met, going through the parts from left to right.
    for (std::size_t p = 0; p < parts_.size(); ++p) {
      for (ds.First(); !ds.Eof(); ds.Next()) {
        // Part numbers compare as the catalogue declares them (COLLATE NOCASE);
        // the rows are named by the features' texts.
        if (!xqel::IEquals(ds.FieldByName("PartNo").AsString(), parts_[p])) continue;
        const std::string name = ds.FieldByName("FeatureName").AsString();
        const std::string value = ds.FieldByName("FeatureValue").AsString();
        auto it = std::find_if(rows.begin(), rows.end(), [&](const TWorkRow& r) { return r.name == name; });
        if (it != rows.end()) {
          std::string& cell = it->cells[p];
          // Several values of one feature share a cell on separate lines: "10" and then "20" give
          // "10\r\n20". An empty value clears what the cell held.
          cell = value.empty() ? std::string() : cell + (cell.empty() ? "" : "\r\n") + value;
        } else {
          TWorkRow r;
          r.name = name;
          // The first part that has the feature sets its position; a missing Sequence counts as 0.
          r.sequence = ds.FieldByName("Sequence").AsInteger(0);
          // Sized for all parts at once, so a part without this feature keeps an empty cell.
          r.cells.resize(parts_.size());
          r.cells[p] = value;
          rows.push_back(std::move(r));
        }
      }
    }
    if (withPrices && !parts_.empty()) {
      TWorkRow price;
      price.name = yourPriceCaption_;
      price.cells.resize(parts_.size());
      // Counts the parts without a price. If none of the parts has one, the row is left out
      // altogether.
      std::size_t without = 0;
      for (std::size_t p = 0; p < parts_.size(); ++p) {
        auto it = std::find_if(prices_.begin(), prices_.end(),
                               [&](const xqel::parts::TPriceInfo& i) { return xqel::IEquals(i.PartNo, parts_[p]); });
        if (it == prices_.end() || JIsWhiteW(it->YourPrice)) {
          ++without;
          continue;
        }
        std::string yourPrice = it->YourPrice;
        // A configurable part passes "-2" to PriceCellText in place of its amount. This comes
        // after the test for a missing price, so such a part without a price keeps an empty cell.
        if (configurable_.find(";" + xqel::AsciiUpper(parts_[p]) + ";") != std::string::npos) yourPrice = "-2";
        price.cells[p] = xqel::parts::PriceCellText(yourPrice, it->Currency, it->PricePer, notExistCaption_,
                                                    onRequestCaption_);
      }
      if (without < parts_.size()) rows.push_back(std::move(price));
    }
    // Comparing neighbours is enough, because all cells are equal exactly when each equals the one
    // before: "5", "5", "7" differs at the third. The price row is marked in the same way.
    for (auto& r : rows)
      for (std::size_t p = 1; p < r.cells.size(); ++p)
        if (r.cells[p] != r.cells[p - 1]) {
          r.different = "yes";
          break;
        }
    // Features with the same sequence keep the order in which they were met. The price row was
    // appended last and moves to the top through its lowest possible sequence.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TWorkRow& a, const TWorkRow& b) { return a.sequence < b.sequence; });

    // The table is laid out as one flat list, name first and then the cells of the row. With two
    // parts a row takes three places, and the cell of part p in row r sits at r * columns + 1 + p.
    std::vector<std::string> cells;
    for (const auto& r : rows) {
      cells.push_back(r.name);
      cells.insert(cells.end(), r.cells.begin(), r.cells.end());
    }
    // The anchored texts are taken over only when their number matches, since the positions in the
    // list tell row and column. If the call fails, the plain texts stay. The differences were
    // found earlier, on the plain texts.
    if (xqel::AsciiUpper(DataModule().xQELFile.ReadSimple("UseAnchor")) == "ON") {
      TxQELApplicationConnection call(&c);
      call.Set_xQELReceiver("QEL3DBStringAnchorV1");
      call.XML_Write_ApplicationUnitWStrL("AnchorStringList", cells);
      if (call.XML_Execute()) {
        auto anchored = call.XML_Read_ApplicationUnitWStrL("AnchorStringList");
        if (anchored.size() == cells.size()) cells = std::move(anchored);
      }
    }
    const std::size_t columns = parts_.size() + 1;
    // A column is set to twice the length of a text that does not fit yet: lengths 5, 8 and 11
    // give 10, then still 10, then 22. The width is therefore never below the longest text,
    // counted in bytes.
    std::vector<std::size_t> widths(columns, 0);
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (cells[i].size() > widths[i % columns]) widths[i % columns] = 2 * cells[i].size();

    if (rows.empty()) return;
    TxQELCustomDataSet table;
    std::vector<std::string> fields = {"FeatureName", "Sequence", "Different"};
    for (const auto& p : parts_) fields.push_back("FeatureValue_" + p);
    table.DefineFields(fields);
    // Must follow the order of fields: the name, Sequence with 0, Different with 3 for "yes", then
    // the parts.
    std::vector<std::size_t> fieldWidths = {widths[0], 0, 3};
    fieldWidths.insert(fieldWidths.end(), widths.begin() + 1, widths.end());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Sequence is left empty in the packet; the rows are already in that order.
      std::vector<xqel::Variant> row = {cells[r * columns], xqel::Variant(), rows[r].different};
      for (std::size_t p = 0; p < parts_.size(); ++p) row.emplace_back(cells[r * columns + 1 + p]);
      table.AppendRow(std::move(row));
    }
    WriteDataPacket(c, table, "ProductsFeatureList", fieldWidths);
  }

  // Writes one colour group for all compared parts. kind is also the stem of the field names, so
  // "GroupNormal" reads GroupNormalTxt, GroupNormal, GroupNormalFontColor and
  // GroupNormalBackgroundColor. The first row of a part is used.
  void GroupElement(TxQELApplicationConnection& c, TxQELCustomDataSet& strings, const std::string& kind) {
    struct TGroup {
      std::string part, txt, id, fcl, bcl;
    };
    std::vector<TGroup> groups;
    bool any = false;
    for (const auto& p : parts_) {
      TGroup g{p, "", "", "", ""};
      for (strings.First(); !strings.Eof(); strings.Next()) {
        if (!xqel::IEquals(strings.FieldByName("PartNo").AsString(), p)) continue;
        g.txt = strings.FieldByName(kind + "Txt").AsString();
        g.id = strings.FieldByName(kind).AsString();
        g.fcl = strings.FieldByName(kind + "FontColor").AsString();
        g.bcl = strings.FieldByName(kind + "BackgroundColor").AsString();
        break;
      }
      if (!JIsWhiteW(g.txt)) any = true;
      groups.push_back(std::move(g));
    }
    c.XML_Write_ApplicationTagStart("DTCField" + kind);
    // If no part has a text for this group, the outer element is written empty. As soon as one
    // has, every part gets its element, also those with blank values, so the columns stay
    // complete.
    if (any)
      for (const auto& g : groups) {
        c.XML_Write_ApplicationTagStart("Part_" + g.part);
        WriteElement(c, "TXT", {}, HTMLEncodeHex(g.txt));
        WriteElement(c, "ID", {}, HTMLEncodeHex(g.id));
        WriteElement(c, "FCL", {}, HTMLEncodeHex(g.fcl));
        WriteElement(c, "BCL", {}, HTMLEncodeHex(g.bcl));
        c.XML_Write_ApplicationTagStop();
      }
    c.XML_Write_ApplicationTagStop();
  }

  // Used while the list is read, to drop duplicates and sort; parts_ is the list that counts
  // afterwards.
  std::set<std::string> set_;
  std::vector<std::string> parts_;
  // Matched to the columns by part number, not by position, so it may be shorter than parts_ or in
  // another order.
  std::vector<xqel::parts::TPriceInfo> prices_;
  std::string configurable_ = ";";
  std::string yourPriceCaption_, notExistCaption_, onRequestCaption_;
};

}  // namespace

void QEL3WebProdCompareV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebProdCompareV1Service>("QEL3WebProdCompareV1", request, answer);
}
