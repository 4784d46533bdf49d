#include "shop/data/ShopDataServices.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "catalog/DBService.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogConst.h"
#include "support/CatalogSession.h"
#include "support/CatalogText.h"
#include "support/FavouritesUser.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "support/ShopClients.h"
#include "support/BasketTotal.h"
#include "support/CatalogClients.h"
#include "support/StrokeReading.h"
#include "shop/store/QEL3DatShopV1.h"

namespace xqel::shop {

bool IdentityCodeComplete(std::string_view code) {
  std::string c(code);
  c.erase(std::remove(c.begin(), c.end(), ' '), c.end());
  return c.find("--") == std::string::npos;
}

bool ConfigurationIsComplete(std::string_view id1, std::string_view id2) {
  return !id1.empty() && IdentityCodeComplete(id1) && (id2.empty() || IdentityCodeComplete(id2));
}

}  // namespace xqel::shop

namespace {

using namespace xqel::catalog;
using xqel::Params;
using xqel::Trim;
using xqel::Variant;

// A data module with one connection and its direct data set.
class TShopDBDataModule : public TxQELCustomDataModule {
 public:
  TShopDBDataModule(const char* name, const char* alias, const char* table)
      : TxQELCustomDataModule(name), connection(alias), direct(&connection, table) {
    xQELAdministration.ApplicationName = name;
    xQELAdministration.ServiceType = stDBService;
  }
  TxQELDataConnection connection;
  TxQELDataSetDirect direct;
};

// The rows of a statement copied into the data set the framework handed over.
int FillRows(TxQELCustomDataSet* ds, const TxQELDataConnection& conn, const std::string& sql, const Params& params) {
  TxQELCustomDataSet rows;
  xqel::Query(conn, sql, params, rows);
  ds->Assign(rows);
  ds->SetActive(true);
  return 0;
}

// Runs the database-service protocol with a callback that fills the rows of
// one statement (built per request) in memory.
template <class Build>
void RunStatementService(TxQELService& s, TShopDBDataModule& dm, TxQELApplicationConnection& c, Build build) {
  TDBServiceCall call;
  call.connection = &c;
  call.direct = &dm.direct;
  call.serviceConnection = &dm.connection;
  call.dataSetType = 1;
  call.callback = [&dm, &build, &s](int, TxQELCustomDataSet* ds, void*, bool& flag) {
    flag = true;
    TStatement st;
    if (!build(st)) return 0;
    FillRows(ds, dm.connection, st.sql, st.params);
    return _DBServiceRequest_Ok(s.GetApplicationConnection());
  };
  RunDBServiceRequest(call);
}

std::vector<std::string> PartList(const std::string& text) {
  std::vector<std::string> out;
  for (auto& p : xqel::Split(text, ";"))
    if (!Trim(p).empty()) out.push_back(Trim(p));
  return out;
}

// ---- QEL3DBShopV1 ---------------------------------------------------------------------

// Sort columns a request may name, per query.
const std::vector<std::string> kShopSortColumns = {
    "INTERNALPOS_", "PARTNO_", "TYPE_", "DESIGNATION_", "QUANTITY_", "PACKINGUNIT_", "QUANTITYUNIT_", "CUSTNO_",
    "ID1_", "ID2_", "XITEM_", "REMARK_", "EXTERNALPOS_", "PRICE_PERUNIT_LIST_", "PRICE_PERUNIT_USER_",
    "PRICE_TOTAL_LIST_", "PRICE_TOTAL_USER_", "PRICE_UNIT_", "DELIVERY_DATE_WANTED_", "DELIVERY_SHIPPING_WANTED_",
    "DATEOFCREATION_", "TIMEOFCREATION_", "POSITION_VALID_", "POSITION_COMPLETE_"};
const std::vector<std::string> kListSortColumns = {"SHOPID_", "NAME_", "OWNERID_", "STATUS_", "DATEOFCREATION_",
                                                   "TIMEOFCREATION_", "OWNERNAME_"};

// The sort expression of a request: every column is checked against the
// row layout and the direction must be ASC or DESC; anything else gives the
// default order.
std::string SortExpression(const std::string& field, const std::string& direction,
                           const std::vector<std::string>& allowed, const std::string& def) {
  if (Trim(field).empty()) return def;
  std::vector<std::string> cols;
  for (auto& item : xqel::Split(field, ",")) {
    std::string col = xqel::AsciiUpper(Trim(item));
    if (std::find(allowed.begin(), allowed.end(), col) == allowed.end()) return def;
    cols.push_back(col);
  }
  std::string dir = xqel::AsciiUpper(Trim(direction));
  if (!dir.empty() && dir != "ASC" && dir != "DESC") return def;
  return xqel::Join(cols, ", ") + (dir.empty() ? "" : " " + dir);
}

struct TShopRequest {
  std::string subType, shopId, orderByField, orderByDirection, nameFilter, originatorFilter;
  bool withShopId = false, withPosition = false, normalApos = false;
};

class TQEL3DBShopV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TShopDBDataModule>("QEL3DBShopV1", "QEL3UserBaskets", "U_WEBSHOP");
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TShopDBDataModule>();
    TShopRequest r;
    r.subType = c.XML_Read_ApplicationUnitWStr("SubType");
    r.shopId = Trim(c.XML_Read_ApplicationUnitWStr("ShopID"));
    r.orderByField = c.XML_Read_ApplicationUnitWStr("OrderByField");
    r.orderByDirection = c.XML_Read_ApplicationUnitWStr("OrderByDirection");
    r.nameFilter = c.XML_Read_ApplicationUnitWStr("QueryStringBasketName");
    r.originatorFilter = c.XML_Read_ApplicationUnitWStr("QueryStringOriginator");
    r.withShopId = c.XML_Read_ApplicationUnitBoolean("ShopListWithShopID", false);
    r.withPosition = c.XML_Read_ApplicationUnitBoolean("ShopWithPosition", false);
    r.normalApos = c.XML_Read_ApplicationUnitBoolean("ShopNormalAposInCustNo", false);
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.direct;
    call.serviceConnection = &dm.connection;
    call.dataSetType = 1;
    call.requestObject = &r;
    call.callback = [this, &r](int, TxQELCustomDataSet* ds, void*, bool& flag) {
      flag = true;
      if (r.subType == "GetShopList") {
        FillList(r, *ds);
      } else if (r.subType == "GetShop") {
        FillShop(r, *ds);
      } else {
        throw ExQELError(400, "QEL3DBShopV1: no statement for the sub-type " + r.subType);
      }
      ds->SetActive(true);
      return _DBServiceRequest_Ok(GetApplicationConnection());
    };
    RunDBServiceRequest(call);
  }

 private:
  TShopDBDataModule& DM() { return DataModuleAs<TShopDBDataModule>(); }

  std::string UserId() {
    int err = 0;
    std::string user;
    QEL3ProfileUtils::GetUserID_SessionID(this, err, Get_xQELSessionID(), user);
    return err == 0 ? user : std::string();
  }

  void FillList(const TShopRequest& r, TxQELCustomDataSet& ds) {
    std::string sort = SortExpression(r.orderByField, r.orderByDirection, kListSortColumns,
                                      "DATEOFCREATION_, TIMEOFCREATION_ DESC");
    std::string sql = "SELECT ";
    if (r.withShopId) sql += "SHOPID_ AS ShopID, ";
    sql += "NAME_ AS NAME, OWNERID_ AS OWNERID, STATUS_ AS STATUS, DATEOFCREATION_ AS DATEOFCREATION, "
           "OWNERNAME_ AS OWNERNAME FROM U_WEBSHOP_PROPERTIES WHERE OWNERID_ IN (:p1, :p2) ";
    Params p{Get_xQELSessionID(), UserId()};
    // Both sides in the program's upper case: SQLite's LIKE ignores the case
    // of ASCII letters only, so "müller" would not find "Müller".
    if (!r.nameFilter.empty()) {
      sql += " AND UCASE(NAME_) LIKE :p3 ";
      p.emplace_back("%" + xqel::Utf8Upper(r.nameFilter) + "%");
    }
    if (!r.originatorFilter.empty()) {
      sql += " AND UCASE(OWNERNAME_) LIKE :p4 ";
      p.emplace_back("%" + xqel::Utf8Upper(r.originatorFilter) + "%");
    }
    sql += "ORDER BY " + sort;
    TxQELCustomDataSet rows;
    xqel::Query(DM().connection, sql, p, rows);
    std::vector<std::string> names = rows.FieldNames();
    if (r.withPosition) names.push_back("LOCALPOSITION");
    names.push_back("Actual");
    ds.DefineFields(names);
    std::string actual = r.withShopId ? QEL3DatShopV1_ActualShopGetShopID(this) : std::string();
    int n = 0;
    for (const auto& row : rows.Rows()) {
      std::vector<Variant> out = row;
      int di = rows.FieldIndex("DATEOFCREATION");
      std::string shown;
      FormatDateStringByMask(out[static_cast<std::size_t>(di)].AsString(), "", shown);
      out[static_cast<std::size_t>(di)] = Variant(shown);
      if (r.withPosition) out.emplace_back(++n);
      if (r.withShopId) {
        out.emplace_back(out[0].AsString() == actual ? 1 : 0);
      } else {
        out.emplace_back(std::string());
      }
      ds.AppendRow(std::move(out));
    }
  }

  // The readers beneath answer a database they cannot read with defaults
  // ("not allowed", no settings, parts not judged by the catalogue) or fail
  // in words of their own: such a read fails in the words naming the file,
  // and the basket is never read as an unknown, empty one or judged without
  // its data (a window reads outside any page run, whose mark would say it
  // otherwise).
  void FillShop(const TShopRequest& r, TxQELCustomDataSet& ds) {
    xqel::TxQELUnreadableWatch unreadable;
    const std::function<void()> failIfUnreadable = [&] {
      if (auto file = unreadable.File())
        throw ExQELError(xqel::kErrDatabaseUnreadable, xqel::DatabaseUnreadableMessage(Get_xQELLanguage(), *file));
    };
    try {
      ReadShop(r, ds, failIfUnreadable);
    } catch (const std::exception&) {
      failIfUnreadable();
      throw;
    }
    failIfUnreadable();
  }

  void ReadShop(const TShopRequest& r, TxQELCustomDataSet& ds, const std::function<void()>& failIfUnreadable) {
    std::string profile = ProfileValues(
        *this, "shpAllowCadButton|shpAllowPriceRequest|shpPriceFormat|shpDateFormat|sysProfileIdentification",
        "0|0|---.---,--|dd.mm.yyyy $|sysProfileIdentification", "|");
    bool cadAllowed = JGetNthItemW(profile, 1, "|") == "1";
    bool pricesAllowed = JGetNthItemW(profile, 2, "|") == "1";
    std::string priceMask = JGetNthItemW(profile, 3, "|");
    std::string dateMask = JGetNthItemW(profile, 4, "|");
    bool lpkShown = QEL3Utils::ShowLPKEnabled(this, pricesAllowed);

    std::string field = r.orderByField;
    std::string upperField = xqel::AsciiUpper(field);
    if (!pricesAllowed && (upperField.find("PRICE") != std::string::npos ||
                           upperField.find("DELIVERY") != std::string::npos))
      field.clear();
    std::string sort = SortExpression(field, r.orderByDirection, kShopSortColumns, "EXTERNALPOS_ ASC");
    std::string sql =
        "SELECT INTERNALPOS_ AS POSITION, PARTNO_ AS PARTNO, TYPE_ AS TYPE, DESIGNATION_ AS DESIGNATION, "
        "QUANTITY_ AS QUANTITY, PACKINGUNIT_ AS PACKINGUNIT, QUANTITYUNIT_ AS QUANTITYUNIT, CUSTNO_ AS CUSTNO, "
        "ID1_ AS ID1, ID2_ AS ID2, HASCONFOPTION_ AS HASCONFOPTION, CONFIGURATION_COMPLETE_ AS CONFIGURATIONCOMPLETE, "
        "XITEM_ AS XITEM, CADINFO_ AS CADINFO, HASXITEM_ AS HASXITEM, REMARK_ AS REMARK, EXTERNALPOS_ AS EXTERNALPOS, "
        "CONFIGURATORTYPE_ AS CONFIGURATORTYPE, ";
    if (cadAllowed) sql += "HASCAD_ AS HASCAD, ";
    sql += "POSITION_VALID_ AS POSITIONVALID, POSITION_COMPLETE_ AS POSITIONCOMPLETE, ";
    if (pricesAllowed)
      sql += "PRICE_PERUNIT_LIST_ AS PRICEPERUNITLIST, PRICE_PERUNIT_USER_ AS PRICEPERUNITUSER, "
             "PRICE_TOTAL_LIST_ AS PRICETOTALLIST_I, PRICE_TOTAL_USER_ AS PRICETOTALUSER_I, PRICE_UNIT_ AS PRICEUNIT, "
             "DELIVERY_DATE_WANTED_ AS DELIVERYDATEWANTED, DELIVERY_SHIPPING_WANTED_ AS DELIVERYSHIPPINGWANTED, ";
    sql += "'' AS CONFIGOPTION FROM U_WEBSHOP WHERE SHOPID_ = :p1 ORDER BY " + sort;
    // Another user's basket reads as an unknown, empty one.
    // Every page, print and export reads the basket here: with prices shown,
    // they are first brought to the reader's user and today (the store keeps
    // for whom), in the same call that checks the access.
    const bool allowed = pricesAllowed ? QEL3DatShopV1_ActualizePricesIfOutdated(this, r.shopId)
                                       : QEL3DatShopV1_AccessAllowed(this, r.shopId, Get_xQELSessionID());
    failIfUnreadable();
    std::string shopId = allowed ? r.shopId : std::string();
    TxQELCustomDataSet rows;
    xqel::Query(DM().connection, sql, {shopId}, rows);
    std::vector<std::string> names = sql.empty() ? std::vector<std::string>() : rows.FieldNames();
    if (names.empty()) {
      // No rows read: the columns still come from the statement's aliases.
      for (auto& item : xqel::Split(sql.substr(7, sql.find(" FROM ") - 7), ", ")) {
        auto as = item.find(" AS ");
        if (as != std::string::npos) names.push_back(Trim(item.substr(as + 4)));
      }
    }
    if (r.withPosition) names.push_back("LOCALPOSITION");
    for (const char* added :
         {"PARTNO_SORT", "PRICETOTALUSER", "PRICETOTALLIST", "LPK", "POSITIONPROBLEM", "POSITIONCONFIGURE"})
      names.push_back(added);
    ds.DefineFields(names);
    if (rows.IsEmpty()) return;

    std::string partList;
    for (rows.First(); !rows.Eof(); rows.Next()) partList += rows.FieldByName("PARTNO").AsString() + ";";
    std::map<std::string, std::string> configs, lpks;
    ReadSubService("QEL3DBShopConfiguration", partList, "PARTNO", "CONFIG", configs);
    if (pricesAllowed && lpkShown) ReadSubService("QEL3DBShopGetLPKV1", partList, "PARTNO_", "LPRCLASS_", lpks);

    const std::optional<std::set<std::string>> held = PartsTheCatalogueHolds(partList);

    std::string onRequest;
    bool onRequestRead = false;
    const auto problemText = PositionProblemTexts(*this);
    int local = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      auto get = [&rows](const char* n) { return rows.FieldByName(n).AsString(); };
      std::map<std::string, Variant> out;
      for (const auto& n : rows.FieldNames()) out[n] = rows.FieldByName(n);
      std::string partNo = get("PARTNO");
      // A part the catalogue no longer holds (removed by an update) is judged
      // as it is read: incomplete, without a price, on every page and document.
      bool valid = !get("POSITIONVALID").empty() && (!held || held->count(xqel::AsciiUpper(Trim(partNo))) > 0);
      bool complete = valid && !get("POSITIONCOMPLETE").empty();
      if (!valid) out["POSITIONVALID"] = Variant(std::string());
      if (!complete) out["POSITIONCOMPLETE"] = Variant(std::string());
      auto cfg = configs.find(partNo);
      if (cfg != configs.end()) out["CONFIGOPTION"] = Variant(cfg->second);
      if (r.withPosition) out["LOCALPOSITION"] = Variant(++local);
      if (r.orderByField == "PARTNO_") {
        long long key = xqel::StrToInt(Trim(partNo)).value_or(0);
        out["PARTNO_SORT"] = Variant(r.orderByDirection == "DESC" ? -key : key);
      }
      if (valid && complete && !get("XITEM").empty() && xqel::shop::DBBoolToBool(get("HASCONFOPTION")) &&
          xqel::shop::DBBoolToBool(get("CONFIGURATIONCOMPLETE"))) {
        std::string filled;
        FillPartTypeStroke(get("TYPE"), get("ID1"), filled);
        out["TYPE"] = Variant(filled);
      }
      // A position of variable stroke whose stroke is missing or does not fit
      // has no code of its own: every page and document names it by its type
      // without a stroke, never by a code naming another stroke.
      if (valid && !complete && xqel::shop::DBBoolToBool(get("HASXITEM")) &&
          !xqel::shop::DBBoolToBool(get("HASCONFOPTION")) && Trim(get("ID1")).empty()) {
        std::string bare;
        out["TYPE"] = Variant(InsertStrokeIntoPartType(get("TYPE"), "", bare));
      }
      // Every incomplete position says why, in the reader's language, by the
      // store's own rule: a row the store found complete is judged again
      // (a row written before the rule took the packing unit of a configured
      // part), one it found incomplete stays so.
      TPositionState state;
      state.Known = valid;
      state.Complete = complete;
      state.Configurable = xqel::shop::DBBoolToBool(get("HASCONFOPTION"));
      state.Configured = xqel::shop::DBBoolToBool(get("CONFIGURATIONCOMPLETE"));
      state.VariableStroke = xqel::shop::DBBoolToBool(get("HASXITEM"));
      // (A stroke that counts goes into the row's own code, and a complete
      // row has one; any other stroke is kept as given and judged as the
      // store judged it, by the reading that stored it: the user's marks,
      // else the point form.)
      state.Stroke = get("XITEM");
      state.StrokeFits = complete || !Trim(get("ID1")).empty() ||
                         (state.VariableStroke && !state.Configurable && StrokeCounts(partNo, state.Stroke));
      state.Quantity = xqel::StrToIntDef(Trim(get("QUANTITY")), 0);
      state.PackingUnit = xqel::StrToIntDef(Trim(get("PACKINGUNIT")), 1);
      if (complete && !PositionComplete(state)) {
        complete = false;
        out["POSITIONCOMPLETE"] = Variant(std::string());
      }
      out["POSITIONPROBLEM"] = Variant(PositionProblem(state, problemText));
      out["POSITIONCONFIGURE"] = Variant(std::string(PositionNeedsConfiguration(state) ? "X" : ""));
      if (pricesAllowed) {
        auto price = [&rows](const char* n) { return RoundFieldValue(&rows.FieldByName(n)); };
        std::int64_t perUnitList = price("PRICEPERUNITLIST"), perUnitUser = price("PRICEPERUNITUSER");
        std::int64_t totalList = price("PRICETOTALLIST_I"), totalUser = price("PRICETOTALUSER_I");
        // A position that could not be priced (incomplete, or no price found:
        // 0, or the price service's "no price") is on request, never a price
        // of 0 or a blank, and every total over the rows says so. A part the
        // catalogue does not hold has no price at all and counts in no total.
        const std::int64_t none = valid ? kReplacedPrice : kNoPrice;
        if (!valid || !complete || totalUser == 0 || totalUser == kNoPrice) {
          perUnitList = perUnitUser = totalList = totalUser = none;
          out["PRICETOTALLIST_I"] = Variant(static_cast<double>(none));
          out["PRICETOTALUSER_I"] = Variant(static_cast<double>(none));
        }
        if ((perUnitUser == kReplacedPrice || totalUser == kReplacedPrice) && !onRequestRead) {
          auto texts = TranslateKeys(*this, "~OnRequest", "TUBE");
          onRequest = texts.empty() ? "~OnRequest" : texts[0];
          onRequestRead = true;
        }
        std::string text;
        out["PRICEPERUNITLIST"] = Variant(FormatPriceValue(this, priceMask, "", perUnitList, " ", text));
        out["PRICETOTALLIST"] = Variant(FormatPriceValue(this, priceMask, "", totalList, " ", text));
        out["PRICEPERUNITUSER"] = Variant(FormatPriceValue(this, priceMask, "", perUnitUser, onRequest, text));
        out["PRICETOTALUSER"] = Variant(FormatPriceValue(this, priceMask, "", totalUser, onRequest, text));
        std::string date;
        if (valid && complete) FormatDateStringByMask(get("DELIVERYDATEWANTED"), dateMask, date);
        out["DELIVERYDATEWANTED"] = Variant(date);
        auto l = lpks.find(partNo);
        out["LPK"] = Variant(l == lpks.end() ? std::string() : l->second);
      }
      ds.AppendRecord(out);
    }
    if (r.orderByField == "PARTNO_") {
      auto& all = ds.MutableRows();
      int sortIndex = ds.FieldIndex("PARTNO_SORT"), posIndex = ds.FieldIndex("POSITION");
      std::stable_sort(all.begin(), all.end(), [&](const auto& a, const auto& b) {
        auto ka = a[static_cast<std::size_t>(sortIndex)].AsInteger(), kb = b[static_cast<std::size_t>(sortIndex)].AsInteger();
        if (ka != kb) return ka < kb;
        return a[static_cast<std::size_t>(posIndex)].AsInteger() < b[static_cast<std::size_t>(posIndex)].AsInteger();
      });
    }
    ds.First();
  }

  // Whether a stroke stored with a position counts for its part: within its
  // list, or its limits and step (support/StrokeReading.h, the store's rule),
  // read with the reader's marks as the store read it (a German "100.000" is
  // a hundred thousand here too, never the 100 a point would make of it).
  bool StrokeCounts(const std::string& partNo, const std::string& stroke) {
    if (Trim(stroke).empty()) return false;
    if (!marks_) {
      marks_.emplace();
      xqel::UserNumberMarks(*this, marks_->first, marks_->second);
    }
    auto it = strokeLimits_.find(partNo);
    if (it == strokeLimits_.end()) {
      TXItemInfo info;
      QEL3DatXItemV1_GetInfo(this, partNo, false, info);
      it = strokeLimits_.emplace(partNo, xqel::StrokeLimitsOf(info)).first;
    }
    return xqel::ReadStroke(stroke, it->second, marks_->first, marks_->second).Fit == xqel::TStrokeFit::Fits;
  }
  std::map<std::string, xqel::TStrokeLimits> strokeLimits_;
  std::optional<std::pair<std::string, std::string>> marks_;  // thousands, decimal

  // The part numbers of the list that the catalogue holds now; empty when the
  // catalogue cannot be read, so that its positions keep what the store found.
  std::optional<std::set<std::string>> PartsTheCatalogueHolds(const std::string& partList) {
    std::vector<std::string> parts = KeysInOrder(PartList(partList));
    std::set<std::string> held;
    if (parts.empty()) return held;
    try {
      Params p;
      AppendParams(p, parts);
      TxQELCustomDataSet rows;
      xqel::Query(TxQELDataConnection("QEL3Run"),
                  "SELECT X.PARTNO_ AS PARTNO FROM " + KeyRows(parts.size()) +
                      " L CROSS JOIN X_PARTS X WHERE X.PARTNO_=L.column1",
                  p, rows);
      for (rows.First(); !rows.Eof(); rows.Next()) held.insert(xqel::AsciiUpper(Trim(rows.FieldByName("PARTNO").AsString())));
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3DBShopV1: the catalogue's parts cannot be read: ") + e.what(), 3);
      return std::nullopt;
    }
    return held;
  }

  // One column of a database service's rows, keyed by another (first row wins).
  void ReadSubService(const std::string& service, const std::string& partList, const char* keyField,
                      const char* valueField, std::map<std::string, std::string>& out) {
    TxQELDataSet sub;
    sub.xQELDBService = service;
    sub.MasterConnection = &GetApplicationConnection();
    sub.xQELAdditionalXMLOnGetData = [&partList](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoList", partList);
    };
    sub.Open();
    for (sub.First(); !sub.Eof(); sub.Next())
      out.emplace(sub.FieldByName(keyField).AsString(), sub.FieldByName(valueField).AsString());
  }
};

// ---- configuration -----------------------------------------------------------------------------

class TQEL3DatShopConfigurationV1Service : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    if (c.XML_Read_ApplicationUnitWStr("WantedOperation") != "ConfigurationComplete") return;
    c.XML_Write_ApplicationUnitBoolean("ConfigurationComplete",
                                       xqel::shop::ConfigurationIsComplete(c.XML_Read_ApplicationUnitWStr("ID1"),
                                                                           c.XML_Read_ApplicationUnitWStr("ID2")));
  }
};

class TQEL3DBShopConfigurationService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TShopDBDataModule>("QEL3DBShopConfiguration", "QEL3Run", "R_PARTS");
  }
  void Execute(TxQELApplicationConnection& c) override {
    auto parts = PartList(c.XML_Read_ApplicationUnitWStr("PartNoList"));
    RunStatementService(*this, DataModuleAs<TShopDBDataModule>(), c, [&parts](TStatement& st) {
      // Each part once, read by its number (CROSS JOIN keeps the list first).
      parts = KeysInOrder(parts);
      st.sql = "SELECT R.PARTNO_ AS PARTNO, R.CONFIG_ AS CONFIG FROM " + KeyRows(parts.size()) +
               " L CROSS JOIN R_PARTS R WHERE R.PARTNO_=L.column1";
      AppendParams(st.params, parts);
      return true;
    });
  }
};

// ---- lookups ---------------------------------------------------------------------------------------

class TQEL3DBShopGetLPKV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TShopDBDataModule>("QEL3DBShopGetLPKV1", "QEL3Run", "U_PROPR");
  }
  void Execute(TxQELApplicationConnection& c) override {
    auto parts = PartList(c.XML_Read_ApplicationUnitWStr("PartNoList"));
    RunStatementService(*this, DataModuleAs<TShopDBDataModule>(), c, [&parts](TStatement& st) {
      // Each part once, read by its number (CROSS JOIN keeps the list first).
      parts = KeysInOrder(parts);
      st.sql = "SELECT T.PARTNO_, T.XYNO_ AS LPRCLASS_ FROM " + KeyRows(parts.size()) +
               " L CROSS JOIN X_PARTNOXYNO T\r\nWHERE T.PARTNO_=L.column1 AND T.THEME_='LPK'";
      AppendParams(st.params, parts);
      return true;
    });
  }
};

class TQEL3DBShopOrderAddressV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TShopDBDataModule>("QEL3DBShopOrderAddressV1", "QEL3Addr", "");
  }
  void Execute(TxQELApplicationConnection& c) override {
    std::string language = c.Get_xQELLanguage();
    RunStatementService(*this, DataModuleAs<TShopDBDataModule>(), c, [&language](TStatement& st) {
      st.sql = "SELECT XY1.COUNTRYCODEISO_ AS COUNTRY, XY1.XYNO_ AS FAXNO, XY2.XYNO_ AS EMAIL, PS.TXT_ AS COUNTRYNAME "
               "FROM W_COUNTRYXYNO XY1 CROSS JOIN W_COUNTRYXYNO XY2 CROSS JOIN W_PROGRAMSTRINGS PS WHERE "
               "XY1.COUNTRYCODEISO_=XY2.COUNTRYCODEISO_ AND XY1.THEME_='FMF' AND XY2.THEME_='FMO' AND "
               "PS.TEXTID_='~WebFmapTreeCountry_' || XY1.COUNTRYCODEISO_ AND PS.LNGID_=:p1 ORDER BY PS.TXT_";
      st.params = {language};
      return true;
    });
  }
};

class TQEL3DBGetCustInfoFromPriceDBService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TShopDBDataModule>("QEL3DBPartNoToNodeV1", "QEL3UserPrices", "U_PRICEPROPERTIES");
  }
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TShopDBDataModule>();
    std::string profile = ProfileValues(*this, "shpPriceAlias;shpPriceAliasModifier",
                                        "QEL3UserPrices;QEL3UserPrices_2K.mdb-->QEL3UserPrices_2K.mdb", ";");
    dm.connection.xQELAlias = xqel::shop::ConfiguredPriceAlias(JGetNthItemW(profile, 1, ";"),
                                                               JGetNthItemW(profile, 2, ";"), "QEL3UserPrices");
    RunStatementService(*this, dm, c, [](TStatement& st) {
      st.sql = "SELECT * FROM U_PRICEPROPERTIES";
      return true;
    });
  }
};

// ---- favourites ------------------------------------------------------------------------------------

class TQEL3DBFavoritesV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBFavoritesV1DataModule() : TxQELCustomDataModule("QEL3DBFavoritesV1") {
    xQELAdministration.ApplicationName = "QEL3DBFavoritesV1";
  }
  TxQELDataConnection xQELDataConnectionQEL3Run{"QEL3Run"};
  TxQELDataConnection xQELDataConnectionFav{"QEL3UserParts"};
  TxQELDataSetDirect direct{&xQELDataConnectionQEL3Run, "X_PARTNOTREENODE"};
};

// The favourites of the request's user: offline the desktop table U_PROKT,
// online the user's rows of the shared table UT_G_UserFavorites.
class TQEL3DBFavoritesV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBFavoritesV1DataModule>();
  }
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBFavoritesV1DataModule>();
    std::string op = c.XML_Read_ApplicationUnitWStr("WantedOperation");
    std::string partNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    std::string subset = PartNoSubsetID(*this);
    std::string language = c.Get_xQELLanguage();
    const bool online = FavouritesOnServer(*this);
    // A blank user matches no row of the shared table.
    Variant user;
    if (online) {
      std::string id = FavouritesUserId(*this, c);
      if (!Trim(id).empty()) user = Variant(id);
    }
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.direct;
    call.serviceConnection = &dm.xQELDataConnectionQEL3Run;
    call.dataSetType = 1;
    call.callback = [&](int, TxQELCustomDataSet* ds, void*, bool& flag) {
      flag = true;
      try {
        if (online && !ServerFavouritesTableThere(dm.xQELDataConnectionFav)) {
          // A favourites file of the offline program: no one's favourites online.
        } else if (op == "giveFavTable") {
          if (online)
            FillRows(ds, dm.xQELDataConnectionFav, "SELECT * FROM UT_G_UserFavorites FAV WHERE FAV.USERID_=:p1 ",
                     {user});
          else
            FillRows(ds, dm.xQELDataConnectionFav, "SELECT * FROM U_PROKT ", {});
        } else if (!Trim(partNo).empty()) {
          if (online) {
            FillRows(ds, dm.xQELDataConnectionFav,
                     "SELECT FAV.CUSTNO_ FROM UT_G_UserFavorites FAV WHERE ( (FAV.USERID_=:p1) AND (FAV.PARTNO_=:p2) "
                     "AND (FAV.ID1_=:p3) AND (FAV.ID2_=:p4)) ",
                     {user, partNo, c.XML_Read_ApplicationUnitWStr("ID1"), c.XML_Read_ApplicationUnitWStr("ID2")});
          } else {
            // Offline the basket store answers the customer number of a part.
            xQELDS("TQEL3DBFavoritesV1Service: Warning: Please use SHOPGetCustomerNo which covers both, online and "
                   "offline",
                   3);
          }
        } else {
          NodeRows(dm, op == "giveGroupsWithFavs", subset, language, online, user, *ds);
        }
      } catch (const std::exception& e) {
        xQELDS(std::string("QEL3DBFavoritesV1: ") + e.what(), 3);
      }
      ds->SetActive(true);
      return _DBServiceRequest_Ok(GetApplicationConnection());
    };
    RunDBServiceRequest(call);
  }

 private:
  // The user's favourites: customer number, part number and the two ID codes.
  static void ReadFavourites(TQEL3DBFavoritesV1DataModule& dm, bool online, const Variant& user,
                             TxQELCustomDataSet& favs) {
    if (online)
      xqel::Query(dm.xQELDataConnectionFav,
                  "SELECT CUSTNO_, PARTNO_, ID1_, ID2_ FROM UT_G_UserFavorites WHERE USERID_=:p1", {user}, favs);
    else
      xqel::Query(dm.xQELDataConnectionFav, "SELECT CUSTNO_, PARTNO_, ID1_, ID2_ FROM U_PROKT", {}, favs);
  }

  void NodeRows(TQEL3DBFavoritesV1DataModule& dm, bool perFavourite, const std::string& subset,
                const std::string& language, bool online, const Variant& user, TxQELCustomDataSet& ds) {
    // The favourites are read on their own connection and joined here, so
    // that no database file path ever enters a statement.
    TxQELCustomDataSet favs;
    ReadFavourites(dm, online, user, favs);
    std::vector<std::string> parts;
    for (const auto& row : favs.Rows()) parts.push_back(row[1].AsString());
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    TxQELCustomDataSet nodes;
    Params p;
    AppendParams(p, parts);
    p.push_back(NodeIdValue(subset));
    p.emplace_back(language);
    xqel::Query(dm.xQELDataConnectionQEL3Run,
                "SELECT U.PARTNO_ AS PARTNO, U.Node AS NODEID, SUBSTR(PS.TXT_,1,255) AS NODENAME, "
                "TN.PATHTOROOT_ AS PATHTOROOT FROM (SELECT MIN(NODEID_) AS Node, PARTNO_ FROM X_PARTNOTREENODE "
                "WHERE PARTNO_ IN (" + Placeholders(parts.size()) + ") GROUP BY PARTNO_) U "
                "JOIN X_PARTNOSUBSET S ON S.PARTNO_ = U.PARTNO_ AND S.SUBSETID_ = ? "
                "JOIN X_TREENODES TN ON TN.NODEID_ = U.Node "
                "JOIN X_PRODUCTSTRINGS PS ON PS.XYNO_ = TN.NAMEID_ AND PS.LNGID_ = ? ORDER BY U.Node",
                p, nodes);
    std::map<std::string, std::vector<Variant>> nodeOf;
    for (const auto& row : nodes.Rows()) nodeOf[row[0].AsString()] = row;
    if (perFavourite) {
      ds.DefineFields({"NODEID", "NODENAME", "PARTNO", "CUSTNO", "ID1", "ID2", "PATHTOROOT"});
      std::vector<std::vector<Variant>> out;
      for (const auto& f : favs.Rows()) {
        auto it = nodeOf.find(f[1].AsString());
        if (it == nodeOf.end()) continue;
        out.push_back({it->second[1], it->second[2], f[1], f[0], f[2], f[3], it->second[3]});
      }
      std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a[0].AsInteger() < b[0].AsInteger(); });
      for (auto& row : out) ds.AppendRow(std::move(row));
    } else {
      ds.DefineFields({"NODEID", "NODENAME", "PARTNOCOUNT", "PATHTOROOT"});
      std::map<long long, std::vector<Variant>> counts;
      for (const auto& f : favs.Rows()) {
        auto it = nodeOf.find(f[1].AsString());
        if (it == nodeOf.end()) continue;
        auto& row = counts[it->second[1].AsInteger()];
        if (row.empty()) row = {it->second[1], it->second[2], Variant(0), it->second[3]};
        row[2] = Variant(row[2].AsInteger() + 1);
      }
      for (auto& [node, row] : counts) ds.AppendRow(row);
    }
  }
};

}  // namespace

void QEL3DBShopV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBShopV1Service>("QEL3DBShopV1", request, answer);
}
void QEL3DatShopConfigurationV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatShopConfigurationV1Service>("QEL3DatShopConfigurationV1", request, answer);
}
void QEL3DBShopConfiguration_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBShopConfigurationService>("QEL3DBShopConfiguration", request, answer);
}
void QEL3DBShopGetLPKV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBShopGetLPKV1Service>("QEL3DBShopGetLPKV1", request, answer);
}
void QEL3DBShopOrderAddressV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBShopOrderAddressV1Service>("QEL3DBShopOrderAddressV1", request, answer);
}
void QEL3DBGetCustInfoFromPriceDB_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBGetCustInfoFromPriceDBService>("QEL3DBGetCustInfoFromPriceDB", request, answer);
}
void QEL3DBFavoritesV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBFavoritesV1Service>("QEL3DBFavoritesV1", request, answer);
}
