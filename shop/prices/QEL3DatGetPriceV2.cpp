/*
 * Prices a list of parts for one user and writes the result as XML, one row per part. Execute
 * fills rows_ from the request, prices the rows in place, and WriteAnswer prints them, so these
 * steps must run in that order. Offline and without the portal, each row goes to the configurator,
 * the X-length route or the plain price route; otherwise a single call to the delivery date
 * service prices all rows together. Only offline answers are cached, as finished text in a
 * process-wide store that all requests share behind a mutex.
 */
#include "shop/prices/ShopPriceServices.h"

#include <mutex>
#include <unordered_map>

#include "framework/ChangeStamp.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/OutsideWaits.h"
#include "support/PriceMasks.h"
#include "support/RequestScope.h"
#include "support/Translation.h"
#include "shop/store/QEL3DatShopV1.h"

namespace {

using xqel::Trim;

// One requested part together with its answer. YourPrice is display text, and "-1" there stands
// for no price. The two flags are set only on the local route, so online rows always report an
// incomplete configuration.
struct rPriceInfo {
  std::string PartNo, YourPrice, Currency, PricePer, Stroke, IDCODE1, IDCODE2, CADInfo;
  bool IsConfiguratorPart = false;
  bool ConfigurationComplete = false;
};

// The offline answers by request. The key holds everything that changes a
// price (user and profiles, language, price settings, strokes and codes);
// the whole cache is dropped when it grows past its bound.
class TPriceCache {
 public:
  // An empty string means a miss, so an empty answer text could not be told apart from one that
  // was never stored.
  std::string Get(const std::string& key) {
    std::lock_guard lock(m_);
    auto it = map_.find(key);
    return it == map_.end() ? std::string() : it->second;
  }
  void Set(const std::string& key, std::string value) {
    std::lock_guard lock(m_);
    // The bound is tested before the insert, so the map never holds more than 4096 entries: at
    // 4096 it is emptied and the new answer becomes the only one. This also happens when the key
    // is already present.
    if (map_.size() >= kMaxEntries) map_.clear();
    map_[key] = std::move(value);
  }
  void Clear() {
    std::lock_guard lock(m_);
    map_.clear();
  }

 private:
  static constexpr std::size_t kMaxEntries = 4096;
  std::mutex m_;
  std::unordered_map<std::string, std::string> map_;
};

// The change state of the user price database the prices are read from: a
// price written there by any program is seen on the next request.
std::uint64_t PriceDataGeneration(const std::string& alias, const std::string& modifier) {
  const std::string file =
      TxQELDataConnection(xqel::shop::ConfiguredPriceAlias(alias, modifier, "QEL3UserPrices")).DatabaseFile();
  // Without a database file the generation is a constant 0, and the cache key then no longer
  // follows changes in the price data.
  return file.empty() ? 0 : xqel::WrittenFileGeneration(file, {"U_PROPR"});
}

// The static is built on the first call, and the language makes that construction thread-safe.
// Later access is guarded by the cache's own mutex.
TPriceCache& Cache() {
  static TPriceCache cache;
  return cache;
}

// A ";" list as the price lists are given: a leading ";" dropped, runs of
// ";" taken as one, a trailing ";" dropped; blanks and control characters
// also end an item; an item in double quotes runs to its closing quote.
std::vector<std::string> PriceListItems(std::string text) {
  // Only one leading ";" goes here. "A;;B;" ends up as the items A and B, so an empty entry in the
  // middle closes up and later items move forward. To keep an empty place the entry must be
  // quoted: A;"";B gives three items, the second one empty.
  if (!text.empty() && text[0] == ';') text.erase(0, 1);
  std::string collapsed;
  for (char ch : text)
    if (!(ch == ';' && !collapsed.empty() && collapsed.back() == ';')) collapsed += ch;
  if (!collapsed.empty() && collapsed.back() == ';') collapsed.pop_back();
  std::vector<std::string> items;
  std::size_t i = 0;
  const std::size_t n = collapsed.size();
  // The character is taken as unsigned because bytes above 127 could otherwise be negative and
  // would count as blanks, cutting non-ASCII text apart.
  auto isBreak = [](unsigned char ch) { return ch == ';' || ch <= ' '; };
  while (i < n) {
    while (i < n && static_cast<unsigned char>(collapsed[i]) <= ' ') ++i;
    if (i >= n) break;
    std::string item;
    if (collapsed[i] == '"') {
      ++i;
      while (i < n) {
        if (collapsed[i] == '"') {
          // A doubled quote inside a quoted item stands for one quote and does not close the item:
          // "a""b" yields a"b.
          if (i + 1 < n && collapsed[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          // Text that directly follows the closing quote still belongs to the item, up to the next
          // break: "a"b yields ab.
          ++i;
          break;
        }
        item += collapsed[i++];
      }
      while (i < n && !isBreak(static_cast<unsigned char>(collapsed[i]))) item += collapsed[i++];
    } else {
      while (i < n && !isBreak(static_cast<unsigned char>(collapsed[i]))) item += collapsed[i++];
    }
    items.push_back(item);
    while (i < n && static_cast<unsigned char>(collapsed[i]) <= ' ') ++i;
    // At most one ";" is consumed per item. Blanks alone have already ended the item, so "A B"
    // gives two items just as "A;B" does.
    if (i < n && collapsed[i] == ';') ++i;
  }
  return items;
}

bool IsIntegerText(const std::string& t) { return !Trim(t).empty() && xqel::StrToInt(Trim(t)).has_value(); }

// xPartInfo is bound to its service by name here, but it is opened only in PriceLocally, which
// first sets the connection and the part list.
class TQEL3DatGetPriceV2DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatGetPriceV2DataModule() : TxQELCustomDataModule("QEL3DatGetPriceV2") {
    xQELAdministration.ApplicationName = "QEL3DatGetPriceV2";
    xQELAdministration.TracexQELCalls = txcExceptions_UserTrace;
    xPartInfo.xQELDBService = "QEL3DBPartInfoV1";
  }
  TxQELDataSet xPartInfo;
};

class TQEL3DatGetPriceV2Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatGetPriceV2DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // The lists come first because both the cache key and the pricing work on rows_.
    ReadLists(c);
    std::vector<std::string> profile = xqel::Split(
        xqel::catalog::ProfileValues(*this, "shpAllowPriceRequest|shpPriceFormat|shpPriceAlias|sysThousandSeparator|"
                                            "sysDecimalSeparator|shpPriceAliasModifier",
                                     "0|---.---,--|||||", "|"),
        "|");
    // Forces exactly six entries, so the indexes 0 to 5 used below are valid whatever number of
    // parts the split returned.
    profile.resize(6);
    // Any value other than "1" forbids prices, and Format then answers with the on-request text.
    pricesAllowed_ = profile[0] == "1";
    mask_ = profile[1];

    const bool local = xQELRuntimeModus_Offline() || xQELRuntimeModus_OnlineWithoutPortal();
    const bool offline = xQELRuntimeModus_Offline();
    std::string key;
    if (offline) {
      // The key must be built before pricing, since PriceLocally may overwrite Stroke.
      // singlePartNo_ is part of it because WriteAnswer adds extra units for that part. The data
      // generation does not remove old answers; it makes them unreachable, and they stay until the
      // cache is emptied.
      key = "PriceInfo_" + c.Get_xQELProfileIDs() + "|" + c.Get_xQELLanguage() + "|" + profile[0] + "|" +
            profile[1] + "|" + profile[2] + "|" + profile[3] + "|" + profile[4] + "|" + singlePartNo_ + "|" +
            std::to_string(PriceDataGeneration(profile[2], profile[5])) + "|";
      for (const auto& r : rows_) key += r.PartNo + ";" + r.IDCODE1 + ";" + r.IDCODE2 + ";" + r.Stroke + ";";
      std::string hit = Cache().Get(key);
      if (!hit.empty()) {
        // This unit marks a cached answer. It is written outside the stored text, so a freshly
        // priced answer does not carry it.
        c.XML_Write_ApplicationUnitWStr("Cached", "X");
        c.XML_Write_Raw(hit);
        return;
      }
    }
    if (local)
      PriceLocally(c, offline);
    else
      PriceOnline(c);

    // The position is taken after pricing and right before WriteAnswer, so the stored text is
    // exactly what WriteAnswer printed. If pricing throws, nothing is stored.
    const std::int64_t start = offline ? QEL3Utils::GetOutputPosition(&c) : 0;
    WriteAnswer(c);
    if (offline) {
      std::string text;
      QEL3Utils::GetOutputTextSince(&c, text, start);
      Cache().Set(key, text);
    }
  }

 private:
  TQEL3DatGetPriceV2DataModule& DM() { return DataModuleAs<TQEL3DatGetPriceV2DataModule>(); }

  void ReadLists(const TxQELApplicationConnection& c) {
    TxQELFile& settings = DM().xQELFile;
    const long long maxParts = settings.ReadSimpleInteger("MaxParts", 200);
    // The single value goes behind the list items, and the excess is then cut from the end, so
    // with a full list the single value is dropped first. The test for an empty vector ends the
    // loop when MaxParts is negative.
    auto read = [&](const char* listName, const char* singleName) {
      std::vector<std::string> items = PriceListItems(c.XML_Read_ApplicationUnitWStr(listName));
      std::string single = c.XML_Read_ApplicationUnitWStr(singleName);
      if (!single.empty()) items.push_back(single);
      while (static_cast<long long>(items.size()) > maxParts && !items.empty()) items.pop_back();
      return items;
    };
    singlePartNo_ = c.XML_Read_ApplicationUnitWStr("PartNo");
    // The part numbers alone decide how many rows exist; the other lists only fill fields of these
    // rows.
    for (const auto& p : read("PartNoList", "PartNo")) {
      rPriceInfo r;
      r.PartNo = p;
      rows_.push_back(std::move(r));
    }
    // Items are matched to rows by position. With parts "A;B" plus the single part C, strokes
    // "10;20" plus the single stroke 30 give C the 30; a shorter stroke list would move the 30 to
    // an earlier row. Surplus items are ignored, and rows without an item keep an empty field.
    auto assign = [this](const std::vector<std::string>& items, std::string rPriceInfo::*field) {
      for (std::size_t i = 0; i < items.size() && i < rows_.size(); ++i) rows_[i].*field = items[i];
    };
    assign(read("StrokeList", "Stroke"), &rPriceInfo::Stroke);
    assign(read("IDCODE1List", "IDCODE1"), &rPriceInfo::IDCODE1);
    assign(read("IDCODE2List", "IDCODE2"), &rPriceInfo::IDCODE2);
  }

  // The translation is fetched on first use and then kept in onRequest_, so a long list does not
  // ask the translator for every row.
  const std::string& OnRequest() {
    if (onRequest_.empty())
      QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "TUBE", "~OnRequest", ';', ';', Get_xQELLanguage(),
                               onRequest_);
    return onRequest_;
  }

  // One price for the user: P a decimal text of the business system, or
  // (minorUnits) an integer of minor units of the user's price mask.
  void Format(rPriceInfo& r, const std::string& p, std::string currency, const std::string& quantity,
              std::string unit, bool minorUnits) {
    const std::int64_t v = PriceTextToInt64(p);
    std::string text;
    // A price of 0 from the business system is none: on request, as a stored 0 reads in the basket.
    if (v == kReplacedPrice || !pricesAllowed_ || (!minorUnits && v == 0)) {
      text = OnRequest();
      currency.clear();
      unit.clear();
    } else if (v == kNoPrice) {
      // The text stays empty here. PriceXLength and PriceOnline turn that into "-1", while
      // PricePlain leaves it empty.
      currency.clear();
      unit.clear();
    } else if (minorUnits) {
      FormatPriceValue(this, mask_, "", v, OnRequest(), text);
    } else {
      FormatPriceText(this, p, mask_, text);
    }
    // A quantity of 1 is not printed. Currency EUR, quantity 100 and unit PCE give "EUR / 100
    // PCE"; without a unit the currency stands alone.
    std::string q = quantity == "1" ? std::string() : quantity;
    r.YourPrice = text;
    r.Currency = unit.empty() ? currency : currency + " / " + q + " " + unit;
  }

  void PriceLocally(TxQELApplicationConnection& c, bool) {
    if (rows_.empty()) return;
    TxQELDataSet& info = DM().xPartInfo;
    std::string list;
    for (const auto& r : rows_) list += r.PartNo + ";";
    info.MasterConnection = &c;
    // The callback holds list by reference, so the data set has to be opened while list is still
    // in scope.
    info.xQELAdditionalXMLOnGetData = [&list](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoList", list);
    };
    info.Open();
    for (auto& r : rows_) {
      // The set is searched from the start for every row, because its order need not match the
      // request. The first record that fits in part number and theme decides, and the break skips
      // the rest.
      for (info.First(); !info.Eof(); info.Next()) {
        // Part numbers, themes and keys compare as the catalogue declares them (COLLATE NOCASE).
        if (!xqel::IEquals(info.FieldByName("PartNo").AsString(), r.PartNo) ||
            !xqel::IEquals(info.FieldByName("Theme").AsString(), "BTN"))
          continue;
        const std::string kind = xqel::AsciiUpper(info.FieldByName("XyNo").AsString());
        if (kind == "FACE") r.IsConfiguratorPart = true;
        // An XHUB part with stroke "250" keeps it and is priced as a plain part; a blank or
        // non-numeric stroke becomes "X", which selects the X-length route below.
        if (kind == "XHUB" && !IsIntegerText(r.Stroke)) r.Stroke = "X";
        break;
      }
    }
    // The configurator bridge is asked once per configured row: once it did
    // not answer in time, the later rows go without a price at once.
    bool bridgeSilent = false;
    for (auto& r : rows_) {
      if (r.IsConfiguratorPart) {
        if (bridgeSilent) {
          r.YourPrice = "-1";
          continue;
        }
        // The time-out count is compared before and after the call, since PriceConfigured does not
        // report a time-out itself.
        const std::uint64_t timeOuts = xqel::outside::TimeOuts();
        PriceConfigured(c, r);
        bridgeSilent = xqel::outside::TimeOuts() != timeOuts;
      } else if (r.Stroke == "X") {
        // A failure here costs only this row its price. PricePlain is not wrapped, so its error
        // ends the whole request.
        try {
          PriceXLength(c, r);
        } catch (const std::exception&) {
          r.YourPrice = "-1";
        }
      } else {
        PricePlain(c, r);
      }
    }
  }

  void PriceConfigured(TxQELApplicationConnection& c, rPriceInfo& r) {
    if (Trim(r.IDCODE1).empty()) {
      r.YourPrice = "-1";
      return;
    }
    TxQELApplicationConnection call(&c);
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver("QEL3DatFaceV1");
    call.XML_Write_ApplicationUnitWStr("PartNo", r.PartNo);
    call.XML_Write_ApplicationUnitWStr("PartType", r.IDCODE1);
    call.XML_Write_ApplicationUnitWStr("IDCODE2", r.IDCODE2);
    if (call.XML_Execute()) {
      // Both flags must be "1" before a price is taken. FacePrice is then copied as text and does
      // not pass through Format.
      r.ConfigurationComplete = call.XML_Read_ApplicationUnitWStr("FaceConfigured") == "1" &&
                                call.XML_Read_ApplicationUnitWStr("FaceConfiguredState") == "1";
      if (r.ConfigurationComplete) {
        r.YourPrice = call.XML_Read_ApplicationUnitWStr("FacePrice");
        r.Currency = call.XML_Read_ApplicationUnitWStr("FaceCurrency");
        r.CADInfo = call.XML_Read_ApplicationUnitWStr("FaceCadenasOverride");
      }
    }
    if (Trim(r.YourPrice).empty()) r.YourPrice = "-1";
  }

  void PriceXLength(TxQELApplicationConnection& c, rPriceInfo& r) {
    TXStrokeInfo stroke;
    QEL3DBPartXLengthV1_GetXStroke(this, r.PartNo, r.IDCODE1, stroke);
    // A stroke that is not an integer is sent as an empty XItem, for which the pricing service
    // returns before it looks up a price.
    std::string x = IsIntegerText(stroke.PartXStroke) ? stroke.PartXStroke : std::string();
    TxQELApplicationConnection call(&c);
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver("QEL3DatShopPricingV1");
    call.XML_Write_ApplicationUnitWStr("WantedOperation", "PriceGetInfo");
    call.XML_Write_ApplicationUnitWStr("PartNo", r.PartNo);
    call.XML_Write_ApplicationUnitWStr("Quantity", "1");
    call.XML_Write_ApplicationUnitWStr("HasXItem", "-1");
    call.XML_Write_ApplicationUnitWStr("XItem", x);
    if (call.XML_Execute() && call.XML_Read_ApplicationUnitBoolean("ConfigurationComplete", false))
      Format(r, call.XML_Read_ApplicationUnitWStr("PricePerUnitUser"), call.XML_Read_ApplicationUnitWStr("PriceUnit"),
             "1", "", true);
    if (Trim(r.YourPrice).empty()) r.YourPrice = "-1";
  }

  void PricePlain(TxQELApplicationConnection& c, rPriceInfo& r) {
    TxQELApplicationConnection call(&c);
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver("QEL3DatShopPricingV1");
    call.XML_Write_ApplicationUnitWStr("WantedOperation", "PriceGetInfo");
    call.XML_Write_ApplicationUnitWStr("PartNo", r.PartNo);
    call.XML_Write_ApplicationUnitWStr("Quantity", "1");
    // An error code of 0 is replaced by 500, so the exception carries a non-zero code.
    if (!call.XML_Execute()) throw ExQELError(call.Get_Err().Code ? call.Get_Err().Code : 500, call.Get_Err().Text);
    Format(r, call.XML_Read_ApplicationUnitWStr("PricePerUnitUser"), call.XML_Read_ApplicationUnitWStr("PriceUnit"),
           "1", call.XML_Read_ApplicationUnitWStr("QuantityUnit"), true);
  }

  void PriceOnline(TxQELApplicationConnection& c) {
    if (rows_.empty()) return;
    std::string parts, id1, id2, qty;
    // The separators keep the lists aligned by position even when codes are empty: three rows with
    // a code only on the last give ";;c".
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const char* sep = i == 0 ? "" : ";";
      parts += sep + rows_[i].PartNo;
      id1 += sep + rows_[i].IDCODE1;
      id2 += sep + rows_[i].IDCODE2;
      // The separator is made a string first, because two character pointers cannot be added.
      qty += std::string(sep) + "1";
    }
    TxQELApplicationConnection call(&c);
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver("QEL3DatDeliveryDateV1");
    call.XML_Write_ApplicationUnitWStr("PartNoList", parts);
    call.XML_Write_ApplicationUnitWStr("IDCODE1List", id1);
    call.XML_Write_ApplicationUnitWStr("IDCODE2List", id2);
    call.XML_Write_ApplicationUnitWStr("QuantityList", qty);
    call.XML_Write_ApplicationUnitWStr("XMLOnly", "true");
    std::vector<xqel::xml::Node> items;
    // A failed call is not raised as an error; items stays empty and every row ends with "-1".
    if (call.XML_Execute()) items = call.XML_Read_ApplicationDOMNodes("items/item");
    // Rows the business system left unanswered get no price; no item is read
    // that the answer does not hold.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      rPriceInfo& r = rows_[i];
      if (i < items.size()) {
        auto child = [&items, i](const char* name) {
          for (auto n = items[i].FirstChildElement(); n; n = n.NextSiblingElement())
            if (n.Name() == name) return n.Text();
          return std::string();
        };
        std::string price = child("price");
        // The business system gives decimal texts; an empty price is no price.
        Format(r, price.empty() ? "-1" : price, child("currency"), child("Quantity"), child("QuantityUnit"), false);
      }
      // Covers rows without an item as well as those for which Format returned an empty text.
      if (Trim(r.YourPrice).empty()) r.YourPrice = "-1";
    }
  }

  void WriteAnswer(TxQELApplicationConnection& c) {
    c.XML_Write_ApplicationTagStart("PriceInfos");
    for (const auto& r : rows_) {
      c.XML_Write_ApplicationTagStart("PriceInfo", true);
      c.XML_Write_ApplicationAttribute("PartNo", r.PartNo);
      c.XML_Write_ApplicationAttribute("IDCODE1", r.IDCODE1);
      c.XML_Write_ApplicationAttribute("IDCODE2", r.IDCODE2);
      // The same price with a decimal point, so "12,50" is also given as "12.50".
      c.XML_Write_ApplicationAttribute("YourPriceFP", JStringReplaceW(r.YourPrice, ",", "."));
      c.XML_Write_ApplicationAttribute("YourPrice", r.YourPrice);
      c.XML_Write_ApplicationAttribute("Currency", r.Currency);
      c.XML_Write_ApplicationAttribute("PricePer", "");
      c.XML_Write_ApplicationAttribute("CADInfo", r.CADInfo);
      // "-1" is the text for true here; the pricing service reads this attribute back as a boolean
      // for configured parts.
      c.XML_Write_ApplicationAttribute("ConfigurationComplete", r.ConfigurationComplete ? "-1" : "0");
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    if (!singlePartNo_.empty()) {
      for (const auto& r : rows_) {
        // The comparison is exact, including case. If the part also stands in the list, the first
        // of the equal rows supplies the units.
        if (r.PartNo != singlePartNo_) continue;
        if (!r.YourPrice.empty()) c.XML_Write_ApplicationUnitWStr("YourPrice", r.YourPrice);
        c.XML_Write_ApplicationUnitWStr("Currency", r.Currency);
        c.XML_Write_ApplicationUnitWStr("PricePer", r.PricePer);
        c.XML_Write_ApplicationUnitWStr("CADInfo", r.CADInfo);
        break;
      }
    }
    // The sign-on ticket stays with the browser: the unit is kept, empty.
    c.XML_Write_ApplicationUnitWStr("Session", "");
  }

  // Rows are only ever appended, so a second Execute on the same instance would add to the rows of
  // the first.
  std::vector<rPriceInfo> rows_;
  std::string singlePartNo_, mask_, onRequest_;
  bool pricesAllowed_ = false;
};

}  // namespace

void QEL3DatGetPriceV2_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatGetPriceV2Service>("QEL3DatGetPriceV2", request, answer);
}

namespace xqel::shop {
// Empties the store for all users at once; the next offline request of each kind is priced anew.
void ClearPriceCache() { Cache().Clear(); }
}  // namespace xqel::shop
