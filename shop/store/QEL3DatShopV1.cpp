#include "shop/store/QEL3DatShopV1.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <map>
#include <mutex>
#include <set>

#include "catalog/DBService.h"
#include "framework/Administration.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/DiskFull.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/BasketTotal.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/ColourHostStroke.h"
#include "support/FeatureUnits.h"
#include "support/NumberParsing.h"
#include "support/PriceMasks.h"
#include "support/ProfileUserHelpers.h"
#include "support/SaveFailure.h"
#include "support/ShopClients.h"
#include "support/StrokeReading.h"
#include "support/TextHelpers.h"

namespace xqel::shop {
TBasketNoticeSink BasketNoticeSink();
}

namespace {

using namespace xqel::shop;
using xqel::Params;
using xqel::Trim;
using xqel::Variant;

constexpr const char* kServiceName = "QEL3DatShopV1";
constexpr const char* kKernelService = "QEL3KernelV1";
constexpr std::size_t kCustNoWidth = 35;

// The first n characters of a UTF-8 text.
std::string Left(std::string_view s, std::size_t n) {
  std::size_t i = 0, chars = 0;
  while (i < s.size() && chars < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return std::string(s.substr(0, i));
}
std::string Cut(std::string_view s, std::size_t n) { return Left(s, n); }
std::string CustNoText(std::string_view s) { return Trim(Cut(s, kCustNoWidth)); }
bool Blank(std::string_view s) { return Trim(s).empty(); }

// Quantities and packing units: the text as integer, 1 when it is no
// integer or not positive.
long long PositiveOrOne(std::string_view text) {
  auto v = xqel::StrToInt(Trim(text));
  return v && *v > 0 ? *v : 1;
}
bool IsPositiveWholeNumber(std::string_view text) {
  auto v = xqel::StrToInt(Trim(text));
  return v && *v > 0;
}

// Which user and price settings a basket's prices were asked for, and on
// which day its delivery dates were asked, per basket: so a basket is priced
// again only when its reader's prices or the day differ.
constexpr const char* kPricingTable = "U_WEBSHOP_PRICING";
std::mutex& PricingTableLock() {
  static std::mutex m;
  return m;
}
// The basket databases whose pricing table is known to be there, each by its
// path and file identity: an older file put in its place gets the table too.
std::set<std::string>& PricingTableReady() {
  static std::set<std::string> ready;
  return ready;
}

bool IsWholeNumber(std::string_view text) { return xqel::StrToInt(Trim(text)).has_value(); }

// Tests of what a crash leaves: with the environment variable naming a file
// that exists, the process ends at once where a command that switches the
// session's basket is about to commit the baskets (the session's new values
// decided, not yet written).
void EndHereWhenATestAsks() {
  static const char* const file = std::getenv("XQEL_TEST_END_BEFORE_BASKETS_COMMIT");
  if (file && *file && ::access(file, F_OK) == 0) ::_exit(86);
}

class TQEL3DatShopV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatShopV1DataModule() : TxQELCustomDataModule(kServiceName) {
    xQELAdministration.ApplicationName = kServiceName;
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3DatShopV1\\xQEL.sxt";
  }
  TxQELDataConnection xQELDataConnection_Kernel{"QEL3UserBaskets"};
  TxQELDataConnection xQELDataConnection_Run{"QEL3Run"};
  TxQELDataConnection xQELDataConnection_UserParts{"QEL3UserParts"};
  TxQELDataConnection xQELDataConnection_Pricing{"QEL3UserPrices"};
  TxQELDataSetDirect DS_U_WEBSHOP{&xQELDataConnection_Kernel, "U_WEBSHOP"};
  TxQELDataSetDirect DS_U_WEBSHOP_PROPERTIES{&xQELDataConnection_Kernel, "U_WEBSHOP_PROPERTIES"};
  TxQELDataSetDirect DS_X_PARTS{&xQELDataConnection_Run, "X_PARTS"};
  TxQELDataSetDirect DS_U_PROKT{&xQELDataConnection_UserParts, "U_PROKT"};
  TxQELDataSetDirect DS_U_PROPR{&xQELDataConnection_Pricing, "U_PROPR"};
};

// Everything one position row holds, as AddPosition builds it.
struct TPosition {
  std::string shopId, partNo, type, designation, quantityUnit, custNo, id1, id2, xItem, cadInfo;
  long long quantity = 1, packingUnit = 1;
  bool hasConfOption = false, configurationComplete = false, hasXItem = false, hasCad = false;
  bool positionComplete = false, positionValid = false;
  std::int64_t prices[4] = {0, 0, 0, 0};
  std::string priceUnit, deliveryDate;
  long long shipping = 0;
  std::string configuratorType, remark, externalPos;
};

// The values AddPosition takes, in its order.
struct TAddRequest {
  std::string shopId;
  bool partKnown = false;
  std::string partNo, quantity, custNo, type, id1, id2, xItem, cadInfo, configuratorType, remark, externalPos;
  bool priceRequestAllowed = false, addWithPriceDelivery = false;
  std::string lpk;
  bool strokeFollowsLater = false;  // the caller rewrites the position as an x-item itself
};

struct TThemes {
  bool face = false, xhub = false, cad = false;
  bool con = false;  // a configurator entry of the catalogue
  // The catalogue offers the part's configuration (its button FACE, or a
  // configurator entry): the codes a configuration gives it count. Any other
  // part is ordered by the catalogue's own type code, with the stroke read for
  // a part of variable stroke, whatever code a caller brings.
  bool Configurable() const { return face || con; }
};

class TQEL3DatShopV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatShopV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    c_ = &c;
    if (xQELGlobalVariablesServices_Get("TQEL3DatShopV1_Registered").empty()) {
      QEL3ProfileUtils::Register_SessionVar_ActionOnDelete("shpActualShopID", kServiceName,
                                                           "WantedOperation=DeleteShopIDIfTemp&ShopID=%s");
      xQELGlobalVariablesServices_Set("TQEL3DatShopV1_Registered", "ok");
    }
    std::string op = c.XML_Read_ApplicationUnitWStr("WantedOperation");
    c.XML_Write_ApplicationUnitWStr("WantedOperation", op);
    // Before any command opens a transaction on the basket file.
    EnsurePricingTable();
    try {
      Run(op);
      WriteQuantitiesTaken();
    } catch (const TRefused& r) {
      // Refused before anything was written: the caller shows the reason.
      C().XML_Write_ApplicationUnitWStr("Refused", r.key);
    } catch (const std::exception& e) {
      // A change the database did not take (a full disk) kept nothing of
      // itself: the caller's page says so instead of showing the basket as if
      // it had worked, and the error stays the answer's.
      if (!kReads.count(op) && (xQELIsDiskFull(e) || dynamic_cast<const xqel::SqlError*>(&e)))
        C().XML_Write_ApplicationUnitWStr("Refused", QEL3Utils::SaveFailureKey(e));
      SendBrowserNotices();
      throw;
    } catch (...) {
      SendBrowserNotices();
      throw;
    }
    SendBrowserNotices();
  }

 private:
  using Command = void (TQEL3DatShopV1Service::*)();
  struct TRefused {
    std::string key;
  };

  TQEL3DatShopV1DataModule& DM() { return DataModuleAs<TQEL3DatShopV1DataModule>(); }
  TxQELApplicationConnection& C() { return *c_; }
  std::string U(const char* name) { return C().XML_Read_ApplicationUnitWStr(name); }

  void Run(const std::string& op) {
    static const std::map<std::string, Command, std::less<>> commands = {
        {"ShopNameExist", &TQEL3DatShopV1Service::CmdShopNameExist},
        {"ShopNamesExist", &TQEL3DatShopV1Service::CmdShopNamesExist},
        {"AccessAllowed", &TQEL3DatShopV1Service::CmdAccessAllowed},
        {"ShopIDFromShopName", &TQEL3DatShopV1Service::CmdShopIDFromShopName},
        {"ShopNameFromShopID", &TQEL3DatShopV1Service::CmdShopNameFromShopID},
        {"GetTitle", &TQEL3DatShopV1Service::CmdGetTitle},
        {"GetOwnerName", &TQEL3DatShopV1Service::CmdGetOwnerName},
        {"SetOwnerName", &TQEL3DatShopV1Service::CmdSetOwnerName},
        {"ShopGetNumberOfPartNos", &TQEL3DatShopV1Service::CmdShopGetNumberOfPartNos},
        {"DeleteShop", &TQEL3DatShopV1Service::CmdDeleteShop},
        {"DeleteShopID", &TQEL3DatShopV1Service::CmdDeleteShopID},
        {"DeleteShopIDIfTemp", &TQEL3DatShopV1Service::CmdDeleteShopIDIfTemp},
        {"DeleteShopsFromUser", &TQEL3DatShopV1Service::CmdDeleteShopsFromUser},
        {"GetDataSource", &TQEL3DatShopV1Service::CmdGetDataSource},
        {"LocateTables", &TQEL3DatShopV1Service::CmdLocateTables},
        {"GetQuantityUnit", &TQEL3DatShopV1Service::CmdGetQuantityUnit},
        {"ActualShopSetShopID", &TQEL3DatShopV1Service::CmdActualShopSetShopID},
        {"ActualShopGetShopID", &TQEL3DatShopV1Service::CmdActualShopGetShopID},
        {"ActualShopGetShopIDMultipleSessions", &TQEL3DatShopV1Service::CmdActualShopGetShopIDMultipleSessions},
        {"ActualShopGetNumberOfPartNos", &TQEL3DatShopV1Service::CmdActualShopGetNumberOfPartNos},
        {"ActualShopGetNumberOfListedPartNos", &TQEL3DatShopV1Service::CmdActualShopGetNumberOfListedPartNos},
        {"StoreShopID", &TQEL3DatShopV1Service::CmdStoreShopID},
        {"AddPartNos", &TQEL3DatShopV1Service::CmdAddPartNos},
        {"AddPartNosSimple", &TQEL3DatShopV1Service::CmdAddPartNosSimple},
        {"ActualShopAddPartNos", &TQEL3DatShopV1Service::CmdActualShopAddPartNos},
        {"PastePartNos", &TQEL3DatShopV1Service::CmdPastePartNos},
        {"ActualizePositions", &TQEL3DatShopV1Service::CmdActualizePositions},
        {"ActualizeRemark", &TQEL3DatShopV1Service::CmdActualizeRemark},
        {"ActualizeSortOrder", &TQEL3DatShopV1Service::CmdActualizeSortOrder},
        {"ShopCopyPosition", &TQEL3DatShopV1Service::CmdShopCopyPosition},
        {"DeletePosition", &TQEL3DatShopV1Service::CmdDeletePosition},
        {"DeletePositions", &TQEL3DatShopV1Service::CmdDeletePositions},
        {"DeleteAllPositions", &TQEL3DatShopV1Service::CmdDeleteAllPositions},
        {"InternalPositionGetInfo", &TQEL3DatShopV1Service::CmdInternalPositionGetInfo},
        {"Actualize", &TQEL3DatShopV1Service::CmdActualize},
        {"ActualizeAfterConfigure", &TQEL3DatShopV1Service::CmdActualizeAfterConfigure},
        {"ConsolidateSameItems", &TQEL3DatShopV1Service::CmdConsolidateSameItems},
        {"GetCustomerNo", &TQEL3DatShopV1Service::CmdGetCustomerNo},
        {"GetPartNoCustNoRelation", &TQEL3DatShopV1Service::CmdGetPartNoCustNoRelation},
        {"GetCustNoPartNoRelation", &TQEL3DatShopV1Service::CmdGetCustNoPartNoRelation},
        {"RetrieveCustNos", &TQEL3DatShopV1Service::CmdRetrieveCustNos},
        {"ActualizeCustNo", &TQEL3DatShopV1Service::CmdActualizeCustNo},
        {"ActualizePrices", &TQEL3DatShopV1Service::CmdActualizePrices},
        {"ActualizePriceAndCustPartNos", &TQEL3DatShopV1Service::CmdActualizePriceAndCustPartNos},
        {"ActualizePricesIfOutdated", &TQEL3DatShopV1Service::CmdActualizePricesIfOutdated},
        {"GetPriceUnit", &TQEL3DatShopV1Service::CmdGetPriceUnit},
    };
    auto it = commands.find(op);
    if (it == commands.end()) return;
    try {
      if (!kSeveralWrites.count(op)) {
        (this->*(it->second))();
      } else {
        // A change of several rows is made whole or not at all.
        TxQELTransaction t(DM().xQELDataConnection_Kernel);
        (this->*(it->second))();
        if (!keptBack_.empty()) EndHereWhenATestAsks();
        t.Commit();
      }
      SwitchSession();
    } catch (...) {
      // The kernel keeps the session's variables apart from the baskets: a
      // basket switched to that was not stored after all is not kept either.
      keptBack_.clear();
      madeForSession_.clear();
      deleteAfterSwitch_.clear();
      PutSessionVarsBack();
      throw;
    }
    sessionVarsBefore_.clear();
  }

  // The commands that change nothing.
  static inline const std::set<std::string, std::less<>> kReads = {
      "ShopNameExist",      "ShopNamesExist",          "AccessAllowed",           "ShopIDFromShopName",
      "ShopNameFromShopID", "GetTitle",                "GetOwnerName",            "ShopGetNumberOfPartNos",
      "GetDataSource",      "LocateTables",            "GetQuantityUnit",         "InternalPositionGetInfo",
      "GetCustomerNo",      "GetPartNoCustNoRelation", "GetCustNoPartNoRelation", "RetrieveCustNos",
      "GetPriceUnit"};
  // The commands that may write several rows of the baskets (not the sort
  // order: its complete pairs stand before an odd item left over ends it).
  static inline const std::set<std::string, std::less<>> kSeveralWrites = {
      "StoreShopID",        "DeleteShop",         "DeleteShopID",         "DeleteShopIDIfTemp",
      "DeleteShopsFromUser", "AddPartNos",        "AddPartNosSimple",     "ActualShopAddPartNos",
      "PastePartNos",       "ActualizePositions", "ShopCopyPosition",     "DeletePosition",
      "DeletePositions",    "DeleteAllPositions", "ActualizeAfterConfigure", "ConsolidateSameItems",
      "ActualizePrices",    "ActualizePriceAndCustPartNos"};

  // ---- statements -------------------------------------------------------------
  // No text that is not valid UTF-8 reaches the baskets or the customer part
  // numbers, whoever sent it (a client posting ANSI bytes): it is read as
  // Windows-1252, as the imports read a file, and looked up the same way.
  static Params ValidText(Params p) {
    for (auto& v : p)
      if (v.IsText() && !xqel::IsValidUtf8(v.AsString())) v = Variant(xqel::Utf8OrCp1252(v.AsString()));
    return p;
  }
  TxQELCustomDataSet& Q(TxQELDataSetDirect& ds, const std::string& sql, const Params& p = {}) {
    return ds.Open(sql, ValidText(p));
  }
  long long X(TxQELDataSetDirect& ds, const std::string& sql, const Params& p = {}) {
    return xQELExecuteSQL(ds, sql, ValidText(p));
  }
  std::string First(TxQELDataSetDirect& ds, const std::string& sql, const Params& p, const char* field) {
    auto& rows = Q(ds, sql, p);
    rows.First();
    return rows.Eof() ? std::string() : rows.FieldByName(field).AsString();
  }
  std::vector<std::string> Column(TxQELDataSetDirect& ds, const std::string& sql, const Params& p,
                                  const char* field) {
    std::vector<std::string> out;
    auto& rows = Q(ds, sql, p);
    for (rows.First(); !rows.Eof(); rows.Next()) out.push_back(rows.FieldByName(field).AsString());
    return out;
  }

  // ---- settings, profile and session ------------------------------------------
  bool CustNoReadOnly() {
    if (!custNoReadOnly_) custNoReadOnly_ = JStrToBool(DM().xQELFile.ReadSimple("CustNoReadOnly"), false);
    return *custNoReadOnly_;
  }
  std::string Profile(const std::string& name, const std::string& def) {
    return xqel::catalog::ProfileValue(*this, name, def);
  }
  bool PriceRequestAllowed() { return Profile("shpAllowPriceRequest", "0") == "1"; }

  // ---- quantities ------------------------------------------------------------------
  // A position's quantity; a text that is no whole number above 0 counts as
  // 1, and the caller is told so (answer elements QuantityTaken).
  long long TakeQuantity(const std::string& partNo, const std::string& given) {
    if (IsPositiveWholeNumber(given)) return PositiveOrOne(given);
    quantitiesTaken_.emplace_back(partNo, given);
    return 1;
  }
  void WriteQuantitiesTaken() {
    for (const auto& [partNo, given] : quantitiesTaken_) {
      C().XML_Write_ApplicationTagStart("QuantityTaken", true);
      C().XML_Write_ApplicationAttribute("PartNo", partNo);
      C().XML_Write_ApplicationAttribute("Given", given);
      C().XML_Write_ApplicationAttribute("Quantity", "1");
      C().XML_Write_ApplicationTagStop();
    }
  }

  // ---- for whom a basket is priced --------------------------------------------------
  // The caller's profile chain (its user) and the settings its prices depend
  // on: the price right, the mask and the price database.
  const std::string& PricedFor() {
    if (!pricedFor_)
      pricedFor_ = Get_xQELProfileIDs() + "|" +
                   xqel::catalog::ProfileValues(
                       *this, "shpAllowPriceRequest|shpPriceFormat|shpPriceAlias|shpPriceAliasModifier",
                       "0|---.---,--|QEL3UserPrices|QEL3UserPrices_2K.mdb-->QEL3UserPrices_2K.mdb", "|");
    return *pricedFor_;
  }
  // Basket files made before the table existed get it on first use.
  void EnsurePricingTable() {
    std::string file = DM().xQELDataConnection_Kernel.DatabaseFile();
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) file += '\x1f' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino);
    std::lock_guard lock(PricingTableLock());
    if (PricingTableReady().count(file)) return;
    try {
      // A basket file that cannot be read is said by the commands that read
      // it: one that looks up customer numbers or prices only goes on.
      xqel::TxQELReadFallback saidByTheCommand;
      X(DM().DS_U_WEBSHOP, std::string("CREATE TABLE IF NOT EXISTS ") + kPricingTable +
                               " (SHOPID_ TEXT PRIMARY KEY, PRICEDFOR_ TEXT, PRICEDON_ TEXT)");
    } catch (const xqel::DatabaseUnreadableError&) {
      return;
    }
    PricingTableReady().insert(file);
  }
  struct TPricing {
    bool known = false;
    std::string pricedFor, pricedOn;
  };
  TPricing Pricing(const std::string& id) {
    auto& rows = Q(DM().DS_U_WEBSHOP,
                   std::string("SELECT PRICEDFOR_, PRICEDON_ FROM ") + kPricingTable + " WHERE SHOPID_=:p1", {id});
    rows.First();
    if (rows.Eof()) return {};
    return {true, rows.FieldByName("PRICEDFOR_").AsString(), rows.FieldByName("PRICEDON_").AsString()};
  }
  void SetPricing(const std::string& id) {
    X(DM().DS_U_WEBSHOP,
      std::string("INSERT OR REPLACE INTO ") + kPricingTable + " (SHOPID_, PRICEDFOR_, PRICEDON_) VALUES (:p1, :p2, :p3)",
      {id, PricedFor(), TodayText()});
  }
  void ForgetPricing(const std::string& id) {
    X(DM().DS_U_WEBSHOP, std::string("DELETE FROM ") + kPricingTable + " WHERE SHOPID_=:p1", {id});
  }
  // A position written for another user than the basket's prices were asked
  // for leaves the basket mixed, and one left without a price (no price right,
  // or no answer) may get one: either way the next reader prices it whole.
  void NotePositionWritten(const std::string& id, bool completeWithoutPrice) {
    if (id.empty()) return;
    TPricing p = Pricing(id);
    if (p.known && (completeWithoutPrice || p.pricedFor != PricedFor())) ForgetPricing(id);
  }

  // ---- bounds ---------------------------------------------------------------------
  // A basket's page and print grow with its positions, and the price and
  // delivery services count quantities in 32 bits: commands that would go
  // beyond are refused as a whole before they write anything.
  long long Bound(const char* name, long long def) {
    long long v = DM().xQELFile.ReadSimpleInteger(name, def);
    return v > 0 ? v : def;
  }
  long long MaxPositions() { return Bound("MaxPositionsPerBasket", kDefaultMaxPositions); }
  long long MaxLines() { return Bound("MaxLinesPerCommand", kDefaultMaxLines); }
  [[noreturn]] static void Refuse(const char* key) { throw TRefused{key}; }
  void CheckLines(std::size_t lines) {
    if (static_cast<long long>(lines) > MaxLines()) Refuse(kRefusedTooManyLines);
  }
  void CheckQuantity(std::string_view quantity) {
    if (QuantityTooLarge(quantity)) Refuse(kRefusedQuantityTooLarge);
  }
  // The baskets with the number of positions each is to take.
  void CheckRoom(const std::map<std::string, long long>& adds) {
    for (const auto& [id, n] : adds)
      if (!id.empty() && PositionCount(id) + n > MaxPositions()) Refuse(kRefusedTooManyPositions);
  }

  std::string UserOf(const std::string& session) {
    if (session.empty()) return {};
    auto it = users_.find(session);
    if (it != users_.end()) return it->second;
    int err = 0;
    std::string user;
    QEL3ProfileUtils::GetUserID_SessionID(this, err, session, user);
    if (err != 0) user.clear();
    return users_[session] = user;
  }
  std::vector<std::string> SessionsOf(const std::string& user) {
    if (user.empty()) return {};
    std::string list;
    QEL3ProfileUtils::GetSessionIDsOfUser(this, user, list);
    std::vector<std::string> out;
    for (auto& s : xqel::Split(list, ";"))
      if (!Trim(s).empty()) out.push_back(Trim(s));
    return out;
  }
  const std::string& OwnSession() { return Get_xQELSessionID(); }

  // A session named by the request acts only for its own user: another
  // user's session is replaced by the caller's own.
  std::string CallerSession() {
    std::string s = Trim(U("ShopSessionID"));
    if (s.empty() || s == OwnSession()) return OwnSession();
    std::string user = UserOf(s);
    if (!user.empty() && user == UserOf(OwnSession())) return s;
    return OwnSession();
  }

  // The session, its user and the user's other sessions, in that order.
  std::vector<std::string> Owners(const std::string& session) {
    std::vector<std::string> out{session};
    std::string user = UserOf(session);
    if (!user.empty()) {
      out.push_back(user);
      for (auto& s : SessionsOf(user))
        if (s != session) out.push_back(s);
    }
    return out;
  }

  // ---- headers ------------------------------------------------------------------
  bool HeaderExists(const std::string& id) {
    return !id.empty() &&
           !First(DM().DS_U_WEBSHOP_PROPERTIES, "SELECT SHOPID_ FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_=:p1", {id},
                  "SHOPID_")
                .empty();
  }
  bool ExistsForOwner(const std::string& id, const std::string& owner) {
    return !id.empty() && !owner.empty() &&
           !First(DM().DS_U_WEBSHOP_PROPERTIES,
                  "SELECT SHOPID_ FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_=:p1 AND OWNERID_=:p2", {id, owner},
                  "SHOPID_")
                .empty();
  }
  // Names compare in the program's upper case on both sides (the registered
  // UCASE is Utf8Upper; SQLite's own UPPER changes ASCII letters only, so
  // "Müller" stored twice would be two names).
  std::vector<std::string> IdsOfOwnerName(const std::string& owner, const std::string& name) {
    return Column(DM().DS_U_WEBSHOP_PROPERTIES,
                  "SELECT SHOPID_ FROM U_WEBSHOP_PROPERTIES WHERE OWNERID_=:p1 AND UCASE(NAME_) = :p2",
                  {owner, xqel::Utf8Upper(name)}, "SHOPID_");
  }
  std::vector<std::string> IdsOfOwner(const std::string& owner) {
    return Column(DM().DS_U_WEBSHOP_PROPERTIES, "SELECT SHOPID_ FROM U_WEBSHOP_PROPERTIES WHERE OWNERID_=:p1",
                  {owner}, "SHOPID_");
  }
  std::string NameOf(const std::string& id) {
    return First(DM().DS_U_WEBSHOP_PROPERTIES, "SELECT NAME_ FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_=:p1", {id},
                 "NAME_");
  }

  bool AccessAllowedFor(const std::string& id, const std::string& session) {
    // The session's own basket ends most checks, before the kernel is asked
    // for the session's user and the user's other sessions.
    if (ExistsForOwner(id, session)) return true;
    const std::vector<std::string> owners = Owners(session);
    for (std::size_t i = 1; i < owners.size(); ++i)
      if (ExistsForOwner(id, owners[i])) return true;
    return false;
  }
  // Every command on a basket id goes through here: another user's basket
  // answers as an unknown one (an empty id).
  std::string Accessible(const std::string& id) {
    std::string t = Trim(id);
    if (t.empty()) return {};
    auto it = access_.find(t);
    if (it == access_.end()) it = access_.emplace(t, AccessAllowedFor(t, OwnSession())).first;
    return it->second ? t : std::string();
  }
  std::string AccessibleUnit(const char* name) { return Accessible(U(name)); }

  bool NameExistsFor(const std::string& name, const std::string& session) {
    for (const auto& owner : Owners(session))
      if (!IdsOfOwnerName(owner, name).empty()) return true;
    return false;
  }

  // ---- browser notices -----------------------------------------------------------
  void QueueBrowserNotice(int kind, const std::string& t1, const std::string& t2 = {}, const std::string& t3 = {}) {
    for (auto& n : notices_)
      if (n.kind == kind) {
        n.t = {t1, t2, t3};
        return;
      }
    notices_.push_back({kind, {t1, t2, t3}});
  }
  void QueueCaption(const std::string& id) { QueueBrowserNotice(1, id); }

  static std::string SwitchScript(const std::string& id) {
    return "elemById(\"WantedOperation\").value = \"\";elemById(\"ShopID\").value = \"" + id + "\";";
  }

  void SendBrowserNotices() {
    auto queued = std::move(notices_);
    notices_.clear();
    TBasketNoticeSink sink = BasketNoticeSink();
    if (queued.empty() || !sink.Post || !sink.BrowserIsRunning || !sink.BrowserIsRunning()) return;
    std::string form = UserCache_Has("xQEL_BrowserForm") ? UserCache_Get("xQEL_BrowserForm") : std::string();
    for (const auto& n : queued) {
      try {
        switch (n.kind) {
          case 1:
            sink.Post("WM_xQELBrowserSetCaptionFromOutside",
                      n.t[0] + "|" + form + "|0|" + Title(n.t[0], NameOf(n.t[0])));
            break;
          case 2:
            sink.Post("WM_xQELBrowserActualizeFromOutside", n.t[0] + "|" + form + "|0|" + SwitchScript(n.t[1]));
            break;
          case 3:
            sink.Post("WM_xQELBrowserActualizeFromOutside",
                      n.t[0] + "|" + form + "|0|" + SwitchScript(GetActualShop(false)));
            break;
          case 4:
            sink.Post("WM_xQELBrowserActualizeFromOutside", "-|" + form + "|0|");
            break;
        }
      } catch (const std::exception& e) {
        xQELDS(std::string("QEL3DatShopV1: browser notice not sent: ") + e.what(), 3);
      }
    }
  }

  // ---- whole baskets --------------------------------------------------------------
  std::string Title(const std::string& id, const std::string& name) {
    long long count = 0;
    try {
      count = Q(DM().DS_U_WEBSHOP, "SELECT COUNT(PARTNO_) AS PARTNOCOUNT_ FROM U_WEBSHOP WHERE SHOPID_=:p1", {id})
                  .FieldByName("PARTNOCOUNT_")
                  .AsInteger();
    } catch (const std::exception&) {
    }
    std::string shown = name;
    if (shown.empty()) {
      auto texts = xqel::catalog::TranslateKeys(*this, "~basket", "PROGRAM");
      shown = texts.empty() ? "~basket" : texts[0];
    }
    return "(" + std::to_string(count) + ") " + shown;
  }

  long long PositionCount(const std::string& id) {
    if (id.empty()) return 0;
    try {
      return Q(DM().DS_U_WEBSHOP, "SELECT COUNT(*) AS N_ FROM U_WEBSHOP WHERE SHOPID_=:p1", {id})
          .FieldByName("N_")
          .AsInteger();
    } catch (const std::exception&) {
      return 0;
    }
  }

  void DeleteBasket(const std::string& id) {
    if (id.empty()) return;
    TxQELTransaction t(DM().xQELDataConnection_Kernel);
    X(DM().DS_U_WEBSHOP, "DELETE FROM U_WEBSHOP WHERE SHOPID_ = :p1", {id});
    X(DM().DS_U_WEBSHOP_PROPERTIES, "DELETE FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_ = :p1", {id});
    ForgetPricing(id);
    t.Commit();
    access_.erase(id);
    QueueBrowserNotice(3, id, "0");
  }

  void DeleteByNameAndOwner(const std::string& name, const std::string& owner) {
    if (owner.empty()) return;
    for (const auto& id : IdsOfOwnerName(owner, name)) DeleteBasket(id);
  }

  void CmdShopNameExist() {
    std::string name = U("ShopName");
    C().XML_Write_ApplicationUnitWStr("ShopName", name);
    C().XML_Write_ApplicationUnitInt("TimeOutIDToClear", C().XML_Read_ApplicationUnitInt("TimeOutIDToClear", 0));
    C().XML_Write_ApplicationUnitBoolean("ShopNameExist", NameExistsFor(name, CallerSession()));
  }

  void CmdShopNamesExist() {
    auto given = xqel::Split(U("ShopNames"), ";");
    std::string user = UserOf(CallerSession());
    std::set<std::string> names;
    if (!user.empty())
      for (auto& n : Column(DM().DS_U_WEBSHOP_PROPERTIES, "SELECT NAME_ FROM U_WEBSHOP_PROPERTIES WHERE OWNERID_=:p1",
                            {user}, "NAME_"))
        names.insert(xqel::Utf8Upper(n));
    bool all = true;
    for (auto name : given) {
      name = Trim(name);
      if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, name.size() - 2);
      if (name.empty()) continue;
      if (!names.count(xqel::Utf8Upper(name))) all = false;
    }
    C().XML_Write_ApplicationUnitBoolean("ShopNamesExist", all);
  }

  void CmdAccessAllowed() {
    std::string id = Trim(U("ShopID"));
    C().XML_Write_ApplicationUnitBoolean("AccessAllowed", AccessAllowedFor(id, CallerSession()));
  }

  void CmdShopIDFromShopName() {
    std::string name = U("ShopName");
    std::string session = CallerSession();
    std::string user = UserOf(session);
    std::string id;
    if (!name.empty()) {
      if (!user.empty()) {
        auto ids = IdsOfOwnerName(user, name);
        if (!ids.empty()) id = ids.front();
      }
    } else {
      auto ids = IdsOfOwnerName(session, "");
      if (!ids.empty()) id = ids.front();
      for (const auto& other : SessionsOf(user)) {
        if (!id.empty()) break;
        if (other == session) continue;
        auto more = IdsOfOwnerName(other, "");
        if (!more.empty()) id = more.front();
      }
    }
    C().XML_Write_ApplicationUnitWStr("ShopID", id);
  }

  void CmdShopNameFromShopID() {
    std::string id = AccessibleUnit("ShopID");
    C().XML_Write_ApplicationUnitWStr("ShopName", id.empty() ? std::string() : NameOf(id));
  }

  void CmdGetTitle() {
    std::string id = AccessibleUnit("ShopID");
    C().XML_Write_ApplicationUnitWStr("Title", Title(id, U("ShopName")));
  }

  void CmdGetOwnerName() {
    std::string id = AccessibleUnit("ShopID");
    std::string name;
    if (!id.empty())
      name = First(DM().DS_U_WEBSHOP_PROPERTIES, "SELECT OWNERNAME_ FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_=:p1", {id},
                   "OWNERNAME_");
    C().XML_Write_ApplicationUnitWStr("OwnerName", name);
  }

  void CmdSetOwnerName() {
    std::string id = AccessibleUnit("ShopID");
    if (id.empty()) return;
    X(DM().DS_U_WEBSHOP_PROPERTIES, "UPDATE U_WEBSHOP_PROPERTIES SET OWNERNAME_ = :p1 WHERE SHOPID_=:p2",
      {Left(U("OwnerName"), 50), id});
  }

  void CmdShopGetNumberOfPartNos() {
    C().XML_Write_ApplicationUnitInt("ShopNumberOfPartNos", PositionCount(AccessibleUnit("ShopID")));
  }

  void CmdDeleteShop() {
    std::string name = U("ShopName");
    std::string session = CallerSession();
    DeleteByNameAndOwner(name, session);
    DeleteByNameAndOwner(name, UserOf(session));
  }

  void CmdDeleteShopID() { DeleteBasket(AccessibleUnit("ShopID")); }

  // The kernel sends this when it deletes a session; the session is gone by
  // then, so the kernel as sender stands in for the access check.
  void CmdDeleteShopIDIfTemp() {
    std::string id = Trim(U("ShopID"));
    if (id.empty() || !IsTemporaryShopID(id)) return;
    bool fromKernel = xqel::IEquals(C().Get_xQELSender(), kKernelService);
    if (fromKernel || !Accessible(id).empty()) DeleteBasket(id);
  }

  // Sent after a user was deleted: only a user that no longer exists, or the
  // caller's own user, loses its baskets.
  void CmdDeleteShopsFromUser() {
    std::string user = Trim(U("ShopUserID"));
    if (user.empty()) return;
    bool own = user == UserOf(OwnSession());
    if (!own) {
      // The kernel must say the user is not there (-5); a refusal is no answer.
      int err = 0;
      std::string profiles;
      QEL3ProfileUtils::GetUserProfileIDs_UserID(this, err, user, profiles);
      if (err != -5) return;
    }
    for (const auto& id : IdsOfOwner(user)) DeleteBasket(id);
  }

  void CmdGetDataSource() { C().XML_Write_ApplicationUnitWStr("DataSource", DM().xQELDataConnection_Kernel.GetDataSource()); }

  void CmdLocateTables() {
    IdsOfOwnerName("dummy", "dummy");
    Q(DM().DS_U_PROKT, "SELECT PARTNO_ FROM U_PROKT WHERE CUSTNO_ = :p1", {"123"});
    Q(DM().DS_U_PROPR, "SELECT PARTNO_ FROM U_PROPR WHERE PARTNO_ = :p1", {"123"});
  }

  void CmdGetQuantityUnit() { C().XML_Write_ApplicationUnitWStr("QuantityUnit", PartText("ME", U("PartNo"))); }

  // ---- current and stored baskets ---------------------------------------------------
  // A value as the session will hold it: one kept back for the baskets'
  // commit counts already.
  std::string SessionVar(const std::string& name) {
    for (const auto& [n, v] : keptBack_)
      if (n == name) return v;
    return KernelSessionVar(name);
  }
  std::string KernelSessionVar(const std::string& name) {
    return xqel::catalog::SessionVarValues(*this, name, "", QEL3ProfileUtils::kValueSeparator);
  }
  // The kernel keeps the session's values in a database of its own, which
  // commits at once. While the baskets' write is running, a value (the
  // session's current basket, ShopIDReplace_) waits for its commit: a crash
  // at any moment leaves the session on a basket that stands, the old one or
  // the new one.
  void SetSessionVar(const std::string& name, const std::string& value) {
    if (DM().xQELDataConnection_Kernel.InTransaction()) {
      auto it = std::find_if(keptBack_.begin(), keptBack_.end(), [&](const auto& v) { return v.first == name; });
      if (it != keptBack_.end()) it->second = value;
      else keptBack_.emplace_back(name, value);
      return;
    }
    WriteSessionVars({{name, value}});
  }
  // A value the kernel could not keep (no room, its database held by another
  // program, any other refusal) fails the command; what the kernel kept of a
  // command's values is put back when the command fails (PutSessionVarsBack),
  // so the session never names a basket that is not there.
  void WriteSessionVars(const std::vector<std::pair<std::string, std::string>>& vars) {
    std::vector<std::string> names, values;
    for (const auto& var : vars) {
      const bool noted = std::any_of(sessionVarsBefore_.begin(), sessionVarsBefore_.end(),
                                     [&](const auto& v) { return v.first == var.first; });
      // Noted before the write: the kernel keeps what it wrote before a failure.
      if (!noted) sessionVarsBefore_.emplace_back(var.first, KernelSessionVar(var.first));
      names.push_back(var.first);
      values.push_back(var.second);
    }
    int error = 0;
    if (!QEL3ProfileUtils::SetSessionVarValuesList(this, names, values, &error)) {
      if (error == kxQELErrCodeDiskFull) throw xqel::DiskFullError();
      if (error == kxQELErrCodeDatabaseBusy) throw xqel::DatabaseBusyError();
      // Any other failure kept nothing either: never taken as stored.
      throw xqel::SqlError("the session variable " + names.front() + " was not stored");
    }
  }
  // After the baskets' commit: the session's values kept back are written,
  // then the baskets the new one replaces are deleted. When the kernel
  // refuses the values, what it kept of them is put back and the session
  // stays on its basket, which stands: the baskets made for the switch go
  // again, the replaced ones stay, and the command fails as a basket write
  // would. A command that made none (an existing basket opened by name and
  // added to) stands with the session where it was.
  void SwitchSession() {
    const auto vars = std::move(keptBack_);
    keptBack_.clear();
    const auto made = std::move(madeForSession_);
    madeForSession_.clear();
    const auto replaced = std::move(deleteAfterSwitch_);
    deleteAfterSwitch_.clear();
    if (!vars.empty()) {
      try {
        WriteSessionVars(vars);
      } catch (const std::exception& e) {
        PutSessionVarsBack();
        for (const auto& id : made) {
          try {
            DeleteBasket(id);
          } catch (const std::exception& again) {
            xQELDS(std::string("QEL3DatShopV1: the basket ") + id + " made for the session stays unused: " +
                       again.what(),
                   3);
          }
        }
        if (!made.empty()) throw;
        xQELDS(std::string("QEL3DatShopV1: the session ") + OwnSession() +
                   " stays on its basket; the kernel did not keep the new one: " + e.what(),
               3);
        return;
      }
    }
    for (const auto& id : replaced) {
      try {
        DeleteBasket(id);
      } catch (const std::exception& e) {
        // The new basket stands and the session names it; the replaced one stays.
        xQELDS(std::string("QEL3DatShopV1: the replaced basket ") + id + " was not deleted: " + e.what(), 3);
      }
    }
  }
  void PutSessionVarsBack() {
    if (sessionVarsBefore_.empty()) return;
    std::vector<std::string> names, values;
    for (const auto& [name, value] : sessionVarsBefore_) {
      names.push_back(name);
      values.push_back(value);
    }
    sessionVarsBefore_.clear();
    // The browser's pages stay on the basket that stands.
    notices_.erase(std::remove_if(notices_.begin(), notices_.end(), [](const TNotice& n) { return n.kind == 2; }),
                   notices_.end());
    std::string failure;
    try {
      int error = 0;
      if (QEL3ProfileUtils::SetSessionVarValuesList(this, names, values, &error)) return;
      failure = "error " + std::to_string(error);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    std::string listed;
    for (const auto& name : names) listed += (listed.empty() ? "" : ", ") + name;
    xQELDS(std::string("QEL3DatShopV1: the session ") + OwnSession() + " still names baskets that were not stored (" +
               listed + "): " + failure,
           3);
  }

  void SetActualShop(const std::string& id) {
    TBasketNoticeSink sink = BasketNoticeSink();
    bool running = sink.BrowserIsRunning && sink.BrowserIsRunning();
    std::string old = running ? GetActualShop(false) : std::string();
    SetSessionVar("shpActualShopID", id);
    if (running && !old.empty()) QueueBrowserNotice(2, old, id, "0");
  }

  std::string GetActualShop(bool create) {
    std::string id = Trim(SessionVar("shpActualShopID"));
    if (!id.empty() && !HeaderExists(id)) id.clear();
    if (id.empty() && create) id = NewActualShop();
    return id;
  }

  // A new temporary basket of the session, made its current one: the header
  // first, then the session's pointer to it; a basket the kernel does not
  // keep as the current one goes again (SwitchSession). Inside a command's
  // write the pointer waits for its commit.
  std::string NewActualShop() {
    const bool alone = !DM().xQELDataConnection_Kernel.InTransaction();
    std::string id = NewShopID(true);
    {
      TxQELTransaction t(DM().xQELDataConnection_Kernel);
      InsertBasketHeader(id, OwnSession(), "", 0);
      SetActualShop(id);
      madeForSession_.push_back(id);
      if (alone) EndHereWhenATestAsks();
      t.Commit();
    }
    if (alone) SwitchSession();
    return id;
  }

  std::string GetActualShopOfUser(bool create) {
    std::string values;
    QEL3ProfileUtils::GetSessionVarValuesOfUser(this, "shpActualShopID", "", QEL3ProfileUtils::kValueSeparator,
                                                values);
    auto list = xqel::Split(values, ";");
    list.erase(std::remove_if(list.begin(), list.end(), [](const std::string& s) { return s.empty(); }), list.end());
    std::string result;
    if (list.size() == 1) {
      result = list.front();
    } else if (list.size() > 1) {
      std::string best = "00000000000000";
      for (const auto& v : list) {
        if (!HeaderExists(v) || PositionCount(v) < 1) continue;
        auto& rows = Q(DM().DS_U_WEBSHOP_PROPERTIES,
                       "SELECT DATEOFCREATION_, TIMEOFCREATION_ FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_=:p1", {v});
        std::string stamp = rows.FieldByName("DATEOFCREATION_").AsString() + rows.FieldByName("TIMEOFCREATION_").AsString();
        if (stamp >= best) {
          best = stamp;
          result = v;
        }
      }
    }
    if (result.empty() && create) result = NewActualShop();
    return result;
  }

  void InsertBasketHeader(const std::string& id, const std::string& owner, const std::string& name, int status) {
    X(DM().DS_U_WEBSHOP_PROPERTIES,
      "INSERT INTO U_WEBSHOP_PROPERTIES (SHOPID_, OWNERID_, NAME_, STATUS_, DATEOFCREATION_, TIMEOFCREATION_, "
      "OWNERNAME_) VALUES (:p1, :p2, :p3, :p4, :p5, :p6, :p7)",
      {id, owner, Left(name, 100), status, TodayText(), NowTimeText(),
       Left(Profile("usrAddressLine1", ""), 50)});
  }

  void StoreBasketHeader(const std::string& id, const std::string& name, const std::string& owner) {
    if (HeaderExists(id)) {
      X(DM().DS_U_WEBSHOP_PROPERTIES,
        "UPDATE U_WEBSHOP_PROPERTIES SET OWNERID_ = :p1, NAME_ = :p2, DATEOFCREATION_ = :p3, TIMEOFCREATION_ = :p4 "
        "WHERE SHOPID_=:p5",
        {owner, Left(name, 100), TodayText(), NowTimeText(), id});
    } else {
      InsertBasketHeader(id, owner, name, 0);
    }
  }

  void CmdActualShopSetShopID() {
    std::string given = Trim(U("ShopID"));
    if (given.empty()) return SetActualShop("");
    std::string id = Accessible(given);
    if (!id.empty()) SetActualShop(id);
  }
  void CmdActualShopGetShopID() { C().XML_Write_ApplicationUnitWStr("ActualShopID", GetActualShop(true)); }
  void CmdActualShopGetShopIDMultipleSessions() {
    C().XML_Write_ApplicationUnitWStr("ActualShopID", GetActualShopOfUser(true));
  }
  void CmdActualShopGetNumberOfPartNos() {
    C().XML_Write_ApplicationUnitInt("ActualShopNumberOfPartNos", PositionCount(GetActualShop(true)));
  }
  // As many as the basket page lists for the actual basket: it makes the
  // basket when there is none, and another user's basket lists nothing.
  void CmdActualShopGetNumberOfListedPartNos() {
    C().XML_Write_ApplicationUnitInt("ActualShopNumberOfPartNos", PositionCount(Accessible(GetActualShop(true))));
  }

  void CmdStoreShopID() {
    if (Profile("shpAllowStoreOfBasketWithName", "0") != "1") {
      C().XML_Write_ApplicationUnitInt("ErrCode", 1);
      return;
    }
    std::string given = Trim(U("ShopID"));
    std::string old = given.empty() ? GetActualShop(true) : Accessible(given);
    if (old.empty()) {
      // Another user's basket: as if it did not exist.
      C().XML_Write_ApplicationUnitInt("ErrCode", 2);
      return;
    }
    bool del = xqel::IEquals(U("delTempShop"), "true");
    std::string id = StoreShop(old, U("ShopName"), del);
    C().XML_Write_ApplicationUnitInt("ErrCode", 0);
    C().XML_Write_ApplicationUnitWStr("ShopID", id);
  }

  std::string StoreShop(const std::string& old, const std::string& name, bool del) {
    std::string oldOwner;
    {
      auto& rows = Q(DM().DS_U_WEBSHOP_PROPERTIES, "SELECT OWNERID_,NAME_ FROM U_WEBSHOP_PROPERTIES WHERE SHOPID_=:p1",
                     {old});
      rows.First();
      if (!rows.Eof()) oldOwner = rows.FieldByName("OWNERID_").AsString();
    }
    std::string user = UserOf(OwnSession());
    std::string oldUser = UserOf(oldOwner);
    bool oldTemporary = IsTemporaryShopID(old);
    std::string id = NewShopID(name.empty());
    CopyPositions(old, id);
    // The baskets of that name (and the old one when asked) go once the
    // session names the copy: until then the session may name one of them,
    // and a kernel refusing the copy leaves them as they were.
    auto replace = [&](const std::string& gone) {
      if (std::find(deleteAfterSwitch_.begin(), deleteAfterSwitch_.end(), gone) == deleteAfterSwitch_.end())
        deleteAfterSwitch_.push_back(gone);
    };
    if (!user.empty())
      for (const auto& same : IdsOfOwnerName(user, name)) replace(same);
    if (user != oldOwner && !oldOwner.empty())
      for (const auto& same : IdsOfOwnerName(oldOwner, name)) replace(same);
    if (del && oldTemporary) replace(old);
    StoreBasketHeader(id, name, name.empty() ? OwnSession() : user);
    madeForSession_.push_back(id);
    access_.erase(id);
    SetActualShop(id);
    if (!xqel::IEquals(oldOwner, user) && !xqel::IEquals(oldOwner, OwnSession()) && user != oldUser) ActualizePrices(id);
    if (oldTemporary) SetSessionVar("ShopIDReplace_" + old, id);
    QueueBrowserNotice(4, "-");
    return id;
  }

  static constexpr const char* kPositionColumns =
      "SHOPID_, PARTNO_, TYPE_, DESIGNATION_, QUANTITY_, PACKINGUNIT_, QUANTITYUNIT_, CUSTNO_, ID1_, ID2_, "
      "HASCONFOPTION_, CONFIGURATION_COMPLETE_, XITEM_, CADINFO_, HASXITEM_, HASCAD_, POSITION_COMPLETE_, "
      "POSITION_VALID_, PRICE_PERUNIT_LIST_, PRICE_PERUNIT_USER_, PRICE_TOTAL_LIST_, PRICE_TOTAL_USER_, PRICE_UNIT_, "
      "DELIVERY_DATE_WANTED_, DELIVERY_SHIPPING_WANTED_, DATEOFCREATION_, TIMEOFCREATION_, CONFIGURATORTYPE_, "
      "REMARK_, EXTERNALPOS_";

  void CopyPositions(const std::string& from, const std::string& to) {
    std::string cols = std::string(kPositionColumns).substr(std::string("SHOPID_, ").size());
    TxQELTransaction t(DM().xQELDataConnection_Kernel);
    long long n = X(DM().DS_U_WEBSHOP,
                    std::string("INSERT INTO U_WEBSHOP (") + kPositionColumns + ") SELECT :p1, " + cols +
                        " FROM U_WEBSHOP WHERE SHOPID_=:p2 ORDER BY INTERNALPOS_",
                    {to, from});
    // The copy's prices were asked for whom the original's were.
    X(DM().DS_U_WEBSHOP,
      std::string("INSERT OR REPLACE INTO ") + kPricingTable + " (SHOPID_, PRICEDFOR_, PRICEDON_) SELECT :p1, " +
          "PRICEDFOR_, PRICEDON_ FROM " + kPricingTable + " WHERE SHOPID_=:p2",
      {to, from});
    t.Commit();
    if (n > 0) QueueCaption(to);
  }

  // ---- parts ---------------------------------------------------------------------------
  std::string PartText(const std::string& kind, const std::string& partNo) {
    std::string key = kind + "\x01" + partNo;
    auto it = texts_.find(key);
    if (it != texts_.end()) return it->second;
    return texts_[key] = QEL3DBPartStringsV1_GetPartText(this, kind, partNo);
  }
  // The stroke given for a part of variable stroke, judged against the part's
  // data with the caller's marks (each read once per request).
  xqel::TStrokeReading PartStroke(const std::string& partNo, const std::string& text) {
    if (Trim(text).empty()) return {};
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
    return xqel::ReadStroke(text, it->second, marks_->first, marks_->second);
  }
  TThemes Themes(const std::string& partNo) {
    auto it = themes_.find(partNo);
    if (it == themes_.end())
      it = themes_.emplace(partNo, xqel::AsciiUpper(QEL3DBPartInfoV1_GetPartThemes(this, partNo + ";"))).first;
    const std::string& t = it->second;
    return {t.find("FACE-") != std::string::npos, t.find("XHUB-") != std::string::npos,
            t.find("CAD-") != std::string::npos, ("-" + t).find("-CON-") != std::string::npos};
  }
  bool PartExists(const std::string& partNo) {
    return !First(DM().DS_X_PARTS, "SELECT PARTNO_ FROM X_PARTS WHERE PARTNO_=:p1", {partNo}, "PARTNO_").empty();
  }

  // Part number, ID1, ID2 (from a customer number) and whether it is known.
  struct TResolved {
    std::string partNo, id1, id2;
    bool known = false;
  };
  TResolved ResolvePartNo(const std::string& partNo, const std::string& custNo, const std::string& type) {
    TResolved r;
    r.partNo = Trim(partNo);
    bool given = !r.partNo.empty();
    if (r.partNo.empty() && !Blank(custNo)) {
      auto& rows = Q(DM().DS_U_PROKT, "SELECT PARTNO_, ID1_, ID2_ FROM U_PROKT WHERE CUSTNO_ = :p1",
                     {Cut(custNo, kCustNoWidth)});
      rows.First();
      if (!rows.Eof()) {
        r.partNo = rows.FieldByName("PARTNO_").AsString();
        r.id1 = rows.FieldByName("ID1_").AsString();
        r.id2 = rows.FieldByName("ID2_").AsString();
      }
    }
    if (r.partNo.empty() && !Blank(type))
      r.partNo = First(DM().DS_X_PARTS, "SELECT PARTNO_ FROM X_PARTS WHERE TYPE_=:p1", {type}, "PARTNO_");
    r.known = given ? PartExists(r.partNo) : !r.partNo.empty();
    return r;
  }

  bool ConfigurationComplete(const std::string& partNo, const std::string& id1, const std::string& id2) {
    return QEL3DatShopConfigurationV1_ConfigurationComplete(this, partNo, id1, id2);
  }

  // A configuration is complete by the configuration service's rule on every
  // road (add, import, paste, the configuration page, a changed position): the
  // configurator's answer through the price service says whether it can price
  // the code, and leaves the position's state as it is (unpriced: on request).
  void AskPrice(TPosition& p, const std::string& lpk) {
    bool pricedAsConfigured = p.configurationComplete;
    QEL3DatShopPricingV1_PriceGetInfo(this, p.partNo, static_cast<int>(p.quantity), p.id1, p.id2, p.hasConfOption,
                                      pricedAsConfigured, p.xItem, p.hasXItem, p.cadInfo, lpk, p.prices[0],
                                      p.prices[1], p.prices[2], p.prices[3], p.priceUnit);
  }
  void AskDelivery(TPosition& p) {
    int shipping = 0;
    QEL3DatShopDeliveryV1_DeliveryGetInfo(this, p.partNo, static_cast<int>(p.quantity), p.id1, p.id2,
                                          p.hasConfOption, p.configurationComplete, p.xItem, p.hasXItem,
                                          p.deliveryDate, shipping);
    p.shipping = shipping;
  }

  std::string GetCADInfoFromConfigurator(const std::string& partNo, const std::string& id1, const std::string& id2) {
    std::string info;
    SendXMLTo_Result("QEL3DatFaceV1", nullptr, "FaceCadenasOverride", info,
                     {{"PartNo", partNo}, {"PartType", id1}, {"IDCODE2", id2}});
    return info;
  }

  // The one rule of every position the store writes (support/BasketTotal.h):
  // its part known, its quantity a multiple of the packing unit, a
  // configurable part configured, a part of variable stroke with a stroke that counts.
  static bool Orderable(const TPosition& p, bool known, bool strokeFits) {
    TPositionState state;
    state.Known = known;
    state.Configurable = p.hasConfOption;
    state.Configured = p.configurationComplete;
    state.VariableStroke = p.hasXItem;
    state.StrokeFits = strokeFits;
    state.Quantity = p.quantity;
    state.PackingUnit = p.packingUnit;
    return PositionComplete(state);
  }

  // Builds the position from the part and the request and inserts it. With
  // pasted prices the user prices (and the list prices not 0) are kept.
  void AddPosition(const TAddRequest& r, const std::int64_t* pasted = nullptr) {
    TPosition p;
    p.shopId = r.shopId;
    p.partNo = r.partNo;
    std::string typePack = PartText("Type;PackingUnit", r.partNo);
    const std::string catalogueType = JGetNthItemW(typePack, 1, ";");
    TThemes th = Themes(r.partNo);
    // A configurable part of variable stroke given a stroke (or a whole number
    // as its code, which the configuration page reads as the stroke) and no
    // configured code of its own is a position of that stroke, as the
    // configuration page makes it: on every road alike, also when its own
    // export (its type and stroke) is imported again.
    const std::string givenCode = Trim(r.id1);
    const bool strokeOfConfigurable =
        r.partKnown && th.face && th.xhub &&
        (IsWholeNumber(givenCode) ||
         (!Blank(r.xItem) && (givenCode.empty() || xqel::IEquals(givenCode, catalogueType) ||
                              !xqel::StrokeNamedBy(givenCode, catalogueType).empty())));
    if (strokeOfConfigurable) th.face = false;
    // A known part that is not configurable takes its code from the catalogue
    // alone: a type or code typed, imported or kept with a customer number
    // counts only for the stroke it names as the part's own type.
    const bool ownCode = r.partKnown && (!th.Configurable() || strokeOfConfigurable) && !Blank(catalogueType);
    p.type = ownCode || Blank(r.type) ? catalogueType : r.type;
    p.designation = PartText("BNN", r.partNo);
    p.quantity = TakeQuantity(r.partNo, r.quantity);
    p.packingUnit = PositiveOrOne(JGetNthItemW(typePack, 2, ";"));
    p.quantityUnit = PartText("ME", r.partNo);
    p.hasConfOption = th.face;
    p.hasXItem = th.xhub;
    p.hasCad = th.cad;
    if (!ownCode) {
      p.id1 = r.id1;
      p.id2 = r.id2;
    }
    if (!th.face) {
      p.xItem = r.xItem;
      if (strokeOfConfigurable && Blank(p.xItem)) p.xItem = givenCode;
      if (Blank(p.xItem) && ownCode && th.xhub) {
        p.xItem = xqel::StrokeNamedBy(r.id1, p.type);
        if (Blank(p.xItem)) p.xItem = xqel::StrokeNamedBy(r.type, p.type);
      } else if (Blank(p.xItem) && (HasOpenStrokeSlot(p.type) || th.xhub) && !Blank(r.id1)) {
        // (A configured code of a part of variable stroke names its stroke.)
        GetStrokeFromPartType(r.id1, p.xItem);
      }
    }
    // A stroke counts only within the part's limits and on its step; it is
    // kept as the step value it fits, else as given, so the position says what
    // is wrong. Without a stroke that counts the position has no code naming one.
    bool strokeFits = false;
    if (th.xhub && !th.face) {
      xqel::TStrokeReading stroke = PartStroke(r.partNo, p.xItem);
      strokeFits = stroke.Fit == xqel::TStrokeFit::Fits;
      // (A stroke that follows later is found again by its text as given.)
      if (!r.strokeFollowsLater) p.xItem = strokeFits ? stroke.Text : Trim(p.xItem);
      if (!strokeFits) p.id1.clear();
    }
    if (r.partKnown) p.configurationComplete = th.face ? ConfigurationComplete(r.partNo, r.id1, r.id2) : true;
    p.positionComplete = Orderable(p, r.partKnown, strokeFits);
    p.positionValid = r.partKnown;
    p.cadInfo = r.cadInfo;
    if (pasted) {
      bool listMissing = pasted[0] == 0 || pasted[2] == 0;
      for (int i = 0; i < 4; ++i) p.prices[i] = pasted[i];
      if (listMissing) {
        std::int64_t list = 0, total = 0;
        std::string cad;
        bool pricedAsConfigured = p.configurationComplete;  // (as AskPrice: the state stays the store's)
        QEL3DatShopPricingV1_PriceGetInfoListOnly(this, p.partNo, static_cast<int>(p.quantity), p.id1, p.id2,
                                                  p.hasConfOption, pricedAsConfigured, p.xItem, p.hasXItem,
                                                  r.lpk, list, total, p.priceUnit, cad);
        if (p.prices[0] == 0) p.prices[0] = list;
        if (p.prices[2] == 0) p.prices[2] = total;
        if (Blank(p.cadInfo)) p.cadInfo = cad;
      }
      AskDelivery(p);
    } else {
      if (r.partKnown && p.positionComplete && r.addWithPriceDelivery && r.priceRequestAllowed) {
        AskPrice(p, r.lpk);
        AskDelivery(p);
        if (!Blank(r.cadInfo)) p.cadInfo = r.cadInfo;
      }
    }
    // The order code carries the number read, also where a given code held the text as typed ("50.0").
    if (strokeFits && !r.strokeFollowsLater) {
      std::string coded = StrokeOrderCode(Blank(p.id1) ? p.type : p.id1, p.xItem);
      if (!coded.empty()) p.id1 = coded;
    }
    p.configuratorType = r.configuratorType;
    p.remark = r.remark;
    p.externalPos = r.externalPos;
    p.custNo = r.custNo;
    InsertPosition(p);
  }

  // The order code of a position of variable stroke names its stroke, so that every document
  // shows what is priced and shipped; empty when the type code has no field to put it in.
  // (A type whose stroke field holds the very stroke has a field: its code is the type.)
  static std::string StrokeOrderCode(const std::string& type, const std::string& stroke) {
    std::string id1, own, plain = JStringReplaceW(type, " ", "");
    InsertStrokeIntoPartType(type, stroke, id1);
    RemoveTrailingDash(plain);
    return HasOpenStrokeSlot(type) || id1 != plain || !GetStrokeFromPartType(type, own).empty() ? id1 : std::string();
  }

  std::string CustNoForWrite(const std::string& given, const std::string& partNo, const std::string& id1,
                             const std::string& id2) {
    std::string custNo = CustNoReadOnly() ? std::string() : CustNoText(given);
    if (Blank(custNo)) custNo = LookupCustNo(Cut(partNo, 8), id1, id2);
    return custNo;
  }

  void InsertPosition(TPosition p) {
    p.partNo = Cut(p.partNo, 8);
    p.type = Left(p.type, 255);
    p.designation = Left(p.designation, 100);
    p.quantityUnit = Left(p.quantityUnit, 10);
    p.xItem = Cut(p.xItem, 15);
    p.id1 = Left(p.id1, 600);
    p.id2 = Left(p.id2, 600);
    p.deliveryDate = Cut(p.deliveryDate, 8);
    p.custNo = CustNoForWrite(p.custNo, p.partNo, p.id1, p.id2);
    std::string btn = PartText("BTN", p.partNo);
    if (Blank(btn)) {
      p.id1.clear();
      p.id2.clear();
    } else if (Trim(btn) == "FACE" && Blank(p.cadInfo) && !Blank(p.id1)) {
      p.cadInfo = GetCADInfoFromConfigurator(p.partNo, p.id1, p.id2);
    }
    auto ext = xqel::StrToInt(Trim(p.externalPos));
    Params v{p.shopId, p.partNo, p.type, p.designation, p.quantity, p.packingUnit, p.quantityUnit, p.custNo,
             p.id1, p.id2, BoolToDBBool(p.hasConfOption), BoolToDBBool(p.configurationComplete), p.xItem,
             p.cadInfo, BoolToDBBool(p.hasXItem), BoolToDBBool(p.hasCad), BoolToDBBool(p.positionComplete),
             BoolToDBBool(p.positionValid), static_cast<double>(p.prices[0]), static_cast<double>(p.prices[1]),
             static_cast<double>(p.prices[2]), static_cast<double>(p.prices[3]), p.priceUnit, p.deliveryDate,
             p.shipping, TodayText(), NowTimeText(), p.configuratorType, p.remark,
             ext ? Variant(*ext) : Variant(nullptr)};
    std::string marks;
    for (std::size_t i = 1; i <= v.size(); ++i) marks += (i > 1 ? ", :p" : ":p") + std::to_string(i);
    // The insert and its own numbering in one transaction: a position
    // without an external number takes its internal one.
    TxQELTransaction t(DM().xQELDataConnection_Kernel);
    // Commands check the room first; this holds the bound against a
    // concurrent add to the same basket.
    if (PositionCount(p.shopId) >= MaxPositions()) Refuse(kRefusedTooManyPositions);
    X(DM().DS_U_WEBSHOP, std::string("INSERT INTO U_WEBSHOP (") + kPositionColumns + ") \r\nVALUES (" + marks + ")",
      v);
    if (!ext) {
      long long pos = DM().xQELDataConnection_Kernel.LastInsertRowId();
      X(DM().DS_U_WEBSHOP, "UPDATE U_WEBSHOP SET EXTERNALPOS_=INTERNALPOS_ WHERE INTERNALPOS_=:p1", {pos});
    }
    NotePositionWritten(p.shopId, p.positionValid && p.positionComplete && p.prices[3] == 0);
    t.Commit();
    QueueCaption(p.shopId);
  }

  // ---- adding ----------------------------------------------------------------------------
  bool AddFlag() { return xqel::StrToBoolStrict(U("AddWithPriceDeliveryInfo")); }

  // The basket a part goes to: the user's basket of that name, else the
  // given id when the caller may use it.
  std::string TargetBasket(const std::string& user, const std::string& shopName, const std::string& shopId) {
    std::string id;
    if (!shopName.empty() && !user.empty()) {
      auto ids = IdsOfOwnerName(user, shopName);
      if (!ids.empty()) id = ids.front();
    }
    return id.empty() ? Accessible(shopId) : id;
  }

  void AddRequestedPart(const std::string& user, TAddRequest r, const std::string& shopName, bool priceAllowed) {
    std::string id = TargetBasket(user, shopName, r.shopId);
    if (id.empty()) return;
    r.shopId = id;
    r.priceRequestAllowed = priceAllowed;
    if (r.configuratorType.empty()) r.configuratorType = "<configurator/>";
    if (!Blank(r.partNo) || Blank(r.custNo)) {
      TResolved res = ResolvePartNo(r.partNo, r.custNo, r.type);
      if (Blank(r.partNo)) {
        r.id1 = res.id1;
        r.id2 = res.id2;
      }
      r.partNo = res.partNo;
      r.partKnown = res.known;
      AddPosition(r);
    } else {
      auto& rows = Q(DM().DS_U_PROKT, "SELECT PARTNO_, ID1_, ID2_ FROM U_PROKT WHERE CUSTNO_ = :p1",
                     {Cut(r.custNo, kCustNoWidth)});
      std::vector<std::array<std::string, 3>> found;
      for (rows.First(); !rows.Eof(); rows.Next())
        found.push_back({rows.FieldByName("PARTNO_").AsString(), rows.FieldByName("ID1_").AsString(),
                         rows.FieldByName("ID2_").AsString()});
      for (const auto& f : found) {
        TAddRequest one = r;
        TResolved res = ResolvePartNo(f[0], "", "");
        one.partNo = res.partNo;
        one.partKnown = res.known;
        one.id1 = f[1];
        one.id2 = f[2];
        AddPosition(one);
      }
    }
  }

  void CmdAddPartNos() {
    bool add = AddFlag();
    std::string session = CallerSession();
    std::string user = UserOf(session);
    bool priceAllowed = PriceRequestAllowed();
    auto elements = C().XML_Read_ApplicationDOMNodes("PartNoToAdd");
    CheckLines(elements.size());
    std::map<std::string, long long> adds;
    for (const auto& e : elements) {
      CheckQuantity(e.Attr("Quantity"));
      ++adds[TargetBasket(user, e.Attr("ShopName"), e.Attr("ShopID"))];
    }
    CheckRoom(adds);
    for (const auto& [target, n] : adds) ActualizePricesIfOutdated(target);
    for (const auto& e : elements) {
      TAddRequest r;
      r.partNo = e.Attr("PartNo");
      r.quantity = e.Attr("Quantity");
      r.custNo = e.Attr("CustNo");
      r.type = e.Attr("Type");
      r.id1 = e.Attr("ID1");
      r.id2 = e.Attr("ID2");
      r.xItem = e.Attr("XItem");
      r.shopId = e.Attr("ShopID");
      r.cadInfo = e.Attr("CADInfo");
      r.remark = e.Attr("Remark");
      r.externalPos = e.Attr("ExternalPos");
      r.configuratorType = e.Attr("ConfiguratorType");
      r.addWithPriceDelivery = add;
      if (!Blank(r.custNo)) RememberCustNos(session, {{r.partNo, r.custNo, r.id1, r.id2, r.type}});
      AddRequestedPart(user, r, e.Attr("ShopName"), priceAllowed);
    }
  }

  void CmdAddPartNosSimple() {
    bool add = AddFlag();
    std::string session = CallerSession();
    CheckQuantity(U("Quantity"));
    std::string id;
    if (!U("ShopNew").empty()) {
      id = OpenBasketByName(U("ShopName"), session);
    } else {
      id = GetActualShop(true);
    }
    CheckRoom({{id, 1}});
    ActualizePricesIfOutdated(id);
    TAddRequest r;
    r.shopId = id;
    r.partNo = U("PartNo");
    r.quantity = U("Quantity");
    r.custNo = U("CustNo");
    r.id1 = U("ID1");
    r.id2 = U("ID2");
    r.xItem = U("XItem");
    r.configuratorType = "<configurator/>";
    r.addWithPriceDelivery = add;
    r.strokeFollowsLater = !r.xItem.empty();
    AddRequestedPart(UserOf(session), r, "", PriceRequestAllowed());
    if (!r.xItem.empty()) {
      auto positions = Column(DM().DS_U_WEBSHOP,
                              "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND PARTNO_=:p2 AND QUANTITY_=:p3 "
                              "AND CUSTNO_= :p4 AND COALESCE(ID1_,'')='' AND XITEM_=:p5",
                              {id, Trim(r.partNo), PositiveOrOne(r.quantity), Cut(r.custNo, kCustNoWidth), r.xItem},
                              "INTERNALPOS_");
      for (const auto& pos : positions)
        ActualizeConfiguredPosition(id, pos, "", "X", r.xItem, "", "", "", true);
    }
  }

  std::string OpenBasketByName(const std::string& name, const std::string& session) {
    std::string id;
    if (NameExistsFor(name, session)) {
      std::string user = UserOf(session);
      for (const auto& owner : Owners(session)) {
        auto ids = IdsOfOwnerName(owner, name);
        if (!ids.empty() && (owner == user || !name.empty())) {
          id = ids.front();
          break;
        }
      }
    }
    if (id.empty()) {
      std::string user = UserOf(session);
      if (!name.empty() && !user.empty()) {
        id = NewShopID(false);
        InsertBasketHeader(id, user, name, 0);
      } else {
        id = NewShopID(true);
        InsertBasketHeader(id, session, "", 0);
      }
      madeForSession_.push_back(id);
    }
    access_.erase(id);
    SetActualShop(id);
    QueueBrowserNotice(4, "-");
    return id;
  }

  void CmdActualShopAddPartNos() {
    bool add = AddFlag();
    std::string id = GetActualShop(true);
    bool priceAllowed = PriceRequestAllowed();
    std::vector<std::string> partNos;
    for (const auto& partNo : xqel::Split(U("PartNos"), ";"))
      if (!Trim(partNo).empty()) partNos.push_back(partNo);
    CheckLines(partNos.size());
    CheckRoom({{id, static_cast<long long>(partNos.size())}});
    ActualizePricesIfOutdated(id);
    for (const auto& partNo : partNos) {
      TAddRequest r;
      r.shopId = id;
      r.partKnown = true;
      r.partNo = Trim(partNo);
      r.quantity = "1";
      r.externalPos = "0";
      r.addWithPriceDelivery = add;
      r.priceRequestAllowed = priceAllowed;
      AddPosition(r);
    }
    if (C().XML_Read_ApplicationUnitExists("PageIDToUpdate"))
      C().XML_Write_ApplicationUnitWStr("PageIDToUpdate", U("PageIDToUpdate"));
    C().XML_Write_ApplicationUnitInt("ActualShopNumberOfPartNos", PositionCount(id));
  }

  // ---- pasting ----------------------------------------------------------------------------
  void CmdPastePartNos() {
    bool add = AddFlag();
    std::string id = AccessibleUnit("ShopID");
    if (id.empty()) return;
    std::string profile =
        xqel::catalog::ProfileValues(*this, "sysThousandSeparator|sysDecimalSeparator|shpAllowPriceRequest", ".|,|0", "|");
    const TNumberMarks marks =
        ReadableNumberMarks(JGetNthItemW(profile, 1, "|"), JGetNthItemW(profile, 2, "|"), Get_xQELLanguage());
    const std::string thousand = marks.Thousand;
    const std::string decimal = marks.Decimal;
    bool priceAllowed = JGetNthItemW(profile, 3, "|") == "1";
    auto trim = [](std::string s) {
      auto isWs = [](char ch) { return ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t'; };
      while (!s.empty() && isWs(s.front())) s.erase(s.begin());
      while (!s.empty() && isWs(s.back())) s.pop_back();
      return s;
    };
    int line = 0;
    // A line that cannot be added is reported with its number (from 1) and
    // why: 1 the quantity is no whole number, 2 the unit is unknown or not
    // convertible, 3 it converts into another unit than the part's.
    auto reject = [this, &line](int code) {
      C().XML_Write_ApplicationTagStart("PasteError", true);
      C().XML_Write_ApplicationAttribute("Line", std::to_string(line));
      C().XML_Write_ApplicationAttribute("ErrCode", std::to_string(code));
      C().XML_Write_ApplicationTagStop();
    };
    auto elements = C().XML_Read_ApplicationDOMNodes("PastePartNos");
    CheckLines(elements.size());
    for (const auto& e : elements) CheckQuantity(e.Attr("Quantity"));
    CheckRoom({{id, static_cast<long long>(elements.size())}});
    ActualizePricesIfOutdated(id);
    for (const auto& e : elements) {
      ++line;
      std::string partNo = trim(e.Attr("PartNo")), quantity = trim(e.Attr("Quantity")),
                  unit = trim(e.Attr("QuantityUnit")), custNo = trim(e.Attr("CustNo")), id1 = trim(e.Attr("ID1")),
                  id2 = trim(e.Attr("ID2")), lpk = trim(e.Attr("LPK"));
      std::int64_t prices[4] = {PriceTextToInt64(trim(e.Attr("PricePerUnitList"))),
                                PriceTextToInt64(trim(e.Attr("PricePerUnitUser"))),
                                PriceTextToInt64(trim(e.Attr("PriceTotalList"))),
                                PriceTextToInt64(trim(e.Attr("PriceTotalUser")))};
      TResolved res = ResolvePartNo(partNo, custNo, id1);
      std::string partUnit = PartText("ME", res.partNo);
      if (quantity.empty()) quantity = "1";
      if (unit.empty()) unit = partUnit;
      if (!xqel::Utf8IEquals(unit, partUnit)) {
        auto q = xqel::StrToInt(quantity);
        if (!q) {
          reject(1);
          continue;
        }
        bool converted = false;
        std::string siUnit, siText;
        double si = 0;
        if (!FeatureUnitTextToSI(this, unit, true, converted, siUnit, siText, si, static_cast<double>(*q)) ||
            !converted) {
          reject(2);
          continue;
        }
        if (!xqel::Utf8IEquals(siText, partUnit)) {
          reject(3);
          continue;
        }
        std::string formatted;
        FormatNumberWithUnit(thousand, decimal, "", formatted, true, 6, si);
        quantity = formatted;
      }
      if (!IsWholeNumber(quantity) || QuantityTooLarge(quantity)) {
        reject(1);
        continue;
      }
      TThemes th = Themes(res.partNo);
      std::string resolvedId1 = Blank(partNo) ? res.id1 : std::string();
      std::string resolvedId2 = Blank(partNo) ? res.id2 : std::string();
      if (!Blank(custNo) && LookupCustNo(res.partNo, resolvedId1, resolvedId2) != custNo)
        RememberCustNos(OwnSession(), {{res.partNo, CustNoText(custNo), id1, id2, PartText("TYPE", res.partNo)}});
      TAddRequest r;
      r.shopId = id;
      r.partKnown = res.known;
      r.partNo = res.partNo;
      r.quantity = quantity;
      r.custNo = custNo;
      if (th.face) {
        r.id1 = id1;
        r.id2 = id2;
      } else if (th.Configurable() || !res.known) {
        r.type = id1;
        if (th.xhub) GetStrokeFromPartType(id1, r.xItem);
      } else {
        r.id1 = id1;  // read only for the stroke it names as the part's own code
      }
      r.remark = lpk;
      r.addWithPriceDelivery = add;
      r.priceRequestAllowed = priceAllowed;
      bool keepPasted = add && priceAllowed && (prices[1] != 0 || prices[3] != 0);
      AddPosition(r, keepPasted ? prices : nullptr);
    }
  }

  // ---- editing -----------------------------------------------------------------------------
  // An internal position given by a caller: a whole number, else the
  // command ends without a change.
  long long PositionNumber(const std::string& text) {
    auto v = xqel::StrToInt(Trim(text));
    if (!v) throw ExQELError(400, "QEL3DatShopV1: the internal position " + text + " is no number");
    return *v;
  }

  struct TStored {
    bool found = false;
    std::string partNo, type, id1, id2, remark, custNo, xItem, cadInfo, configuratorType, externalPos;
    bool configurationComplete = false;
    long long quantity = 1;
  };
  TStored ReadPosition(const std::string& id, long long pos) {
    TStored s;
    auto& rows = Q(DM().DS_U_WEBSHOP,
                   "SELECT PARTNO_, TYPE_, ID1_, ID2_, REMARK_, CUSTNO_, QUANTITY_, CONFIGURATION_COMPLETE_, XITEM_, "
                   "CADINFO_, CONFIGURATORTYPE_, EXTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND INTERNALPOS_ = :p2",
                   {id, pos});
    rows.First();
    if (rows.Eof()) return s;
    s.found = true;
    s.partNo = rows.FieldByName("PARTNO_").AsString();
    s.type = rows.FieldByName("TYPE_").AsString();
    s.id1 = rows.FieldByName("ID1_").AsString();
    s.id2 = rows.FieldByName("ID2_").AsString();
    s.remark = rows.FieldByName("REMARK_").AsString();
    s.custNo = rows.FieldByName("CUSTNO_").AsString();
    s.xItem = rows.FieldByName("XITEM_").AsString();
    s.cadInfo = rows.FieldByName("CADINFO_").AsString();
    s.configuratorType = rows.FieldByName("CONFIGURATORTYPE_").AsString();
    s.externalPos = rows.FieldByName("EXTERNALPOS_").AsString();
    s.configurationComplete = DBBoolToBool(rows.FieldByName("CONFIGURATION_COMPLETE_").AsString());
    s.quantity = PositiveOrOne(rows.FieldByName("QUANTITY_").AsString());
    return s;
  }

  void CmdActualizePositions() {
    bool add = AddFlag();
    std::string id = AccessibleUnit("ShopID");
    if (id.empty()) return;
    struct TKept {
      long long pos;
      std::string partNo, quantity, custNo, type, id1, id2;
      bool keepCustNo = false;  // the position's own number, as it stands when written
    };
    std::vector<TKept> kept;
    auto elements = C().XML_Read_ApplicationDOMNodes("PositionToActualize");
    for (const auto& e : elements) CheckQuantity(e.Attr("Quantity"));
    // Rows left unchanged keep their prices: they must be the caller's.
    ActualizePricesIfOutdated(id);
    std::vector<TCustNoPosition> remember;
    for (const auto& e : elements) {
      TKept k;
      k.pos = PositionNumber(e.Attr("InternalPosition"));
      TStored s = ReadPosition(id, k.pos);
      // A value the caller does not name is the position's own as it stands
      // now: a page loaded before another one changed the position changes
      // only what its user changed on it.
      k.partNo = e.HasAttr("PartNo") ? e.Attr("PartNo") : s.partNo;
      k.quantity = e.HasAttr("Quantity") ? e.Attr("Quantity") : std::to_string(s.quantity);
      const bool custNoGiven = e.HasAttr("CustNo");
      std::string custNo = custNoGiven ? e.Attr("CustNo") : s.custNo;
      k.type = s.type;
      k.id1 = s.id1;
      k.id2 = s.id2;
      const bool partChanged = s.partNo != k.partNo;
      if (partChanged) {
        TThemes th = Themes(k.partNo);
        if (!th.face && !th.xhub) k.id1.clear(), k.id2.clear();
        std::string key = Blank(k.id1) ? s.type : k.id1;
        custNo = LookupCustNo(k.partNo, key, k.id2);
      }
      k.custNo = CustNoText(custNo);
      k.keepCustNo = !custNoGiven && !partChanged;
      // Only a number given (or found for a new part) is kept as a favourite.
      if (custNoGiven || partChanged) remember.push_back({k.partNo, k.custNo, k.id1, k.id2, k.type});
      kept.push_back(k);
    }
    RememberCustNos(CallerSession(), remember);
    for (const auto& k : kept)
      ActualizePosition(id, k.pos, k.partNo, k.quantity, k.keepCustNo ? nullptr : &k.custNo, k.id1, k.id2, add);
  }

  // givenCustNo null keeps the position's own number, as it stands now
  // (another row of the same command may have given it just now).
  void ActualizePosition(const std::string& id, long long pos, const std::string& partNo, const std::string& quantity,
                         const std::string* givenCustNo, std::string id1, std::string id2, bool add) {
    bool priceAllowed = PriceRequestAllowed();
    TStored s = ReadPosition(id, pos);
    if (!s.found) return;
    const std::string custNo = givenCustNo ? *givenCustNo : s.custNo;
    TResolved res = ResolvePartNo(partNo, custNo, "");
    if (Blank(partNo)) id1 = res.id1, id2 = res.id2;
    TPosition p;
    p.shopId = id;
    p.partNo = res.partNo;
    std::string typePack = PartText("Type;PackingUnit", p.partNo);
    p.type = JGetNthItemW(typePack, 1, ";");
    p.designation = PartText("BNN", p.partNo);
    p.quantity = TakeQuantity(p.partNo, quantity);
    p.packingUnit = PositiveOrOne(JGetNthItemW(typePack, 2, ";"));
    p.quantityUnit = PartText("ME", p.partNo);
    TThemes th = Themes(p.partNo);
    p.hasConfOption = th.face;
    p.hasXItem = th.xhub;
    p.hasCad = th.cad;
    // As on adding: a part that is not configurable is coded by the catalogue
    // alone; a configured code kept in the type of the same part stays.
    const bool ownCode = res.known && !th.Configurable() && !Blank(p.type);
    if (ownCode) id1.clear(), id2.clear();
    if (th.con && !th.face && xqel::IEquals(p.partNo, s.partNo) && !Blank(s.type)) p.type = s.type;
    bool strokeFits = false;
    std::string xItem = s.xItem;
    if (th.xhub && !th.face) {
      xqel::TStrokeReading stroke = PartStroke(p.partNo, s.xItem);
      strokeFits = stroke.Fit == xqel::TStrokeFit::Fits;
      if (strokeFits) xItem = stroke.Text;
      // Without a stroke that counts no code names one.
      if (!strokeFits) id1.clear();
    }
    if (th.xhub && !xItem.empty() && (strokeFits || th.face)) {
      if (ownCode)
        id1 = StrokeOrderCode(p.type, xItem);
      else
        InsertStrokeIntoPartType(s.type, xItem, id1);
    }
    bool changed = p.quantity != s.quantity || p.partNo != s.partNo;
    if (res.known) {
      if (th.face) {
        p.configurationComplete = ConfigurationComplete(p.partNo, id1, id2);
      } else {
        p.configurationComplete = true;
        if (Blank(p.type)) p.type = id1, id1.clear();
      }
    }
    p.positionComplete = Orderable(p, res.known, strokeFits);
    p.positionValid = res.known;
    if (res.known && p.positionComplete && th.xhub && !Blank(xItem)) RemoveTrailingDash(id1);
    p.id1 = id1;
    p.id2 = id2;
    p.xItem = xItem;
    p.cadInfo = s.cadInfo;
    // An unchanged part and quantity keep their prices; the delivery is asked
    // again in either case, so a changed quantity keeps a delivery date.
    bool keepPrices = !changed;
    if (res.known && p.positionComplete && add && priceAllowed) {
      if (changed) AskPrice(p, "");
      AskDelivery(p);
    }
    p.custNo = CustNoForWrite(custNo, p.partNo, p.id1, p.id2);
    Params v{Cut(p.partNo, 8), Left(p.type, 255), Left(p.id1, 600), Left(p.id2, 600),
             Left(p.designation, 100), p.quantity, p.packingUnit, Left(p.quantityUnit, 10),
             p.custNo, BoolToDBBool(p.hasConfOption), BoolToDBBool(p.configurationComplete),
             BoolToDBBool(p.hasXItem), BoolToDBBool(p.hasCad), p.cadInfo, BoolToDBBool(p.positionComplete),
             BoolToDBBool(p.positionValid)};
    std::string sql =
        "UPDATE U_WEBSHOP SET PARTNO_ = :p1, TYPE_ = :p2, ID1_ = :p3, ID2_ = :p4, DESIGNATION_ = :p5, QUANTITY_ = :p6, "
        "PACKINGUNIT_ = :p7, QUANTITYUNIT_ = :p8, CUSTNO_ = :p9, HASCONFOPTION_ = :p10, "
        "CONFIGURATION_COMPLETE_ = :p11, HASXITEM_ = :p12, HASCAD_ = :p13, CADINFO_ = :p14, "
        "POSITION_COMPLETE_ = :p15, POSITION_VALID_ = :p16, ";
    int n = 17;
    auto mark = [&n] { return ":p" + std::to_string(n++); };
    if (!keepPrices) {
      sql += "PRICE_PERUNIT_LIST_ = " + mark() + ", PRICE_PERUNIT_USER_ = " + mark() + ", PRICE_TOTAL_LIST_ = " +
             mark() + ", PRICE_TOTAL_USER_ = " + mark() + ", PRICE_UNIT_ = " + mark() + ", ";
      for (auto price : p.prices) v.emplace_back(static_cast<double>(price));
      v.emplace_back(p.priceUnit);
    }
    sql += "DELIVERY_DATE_WANTED_ = " + mark() + ", DELIVERY_SHIPPING_WANTED_ = " + mark() +
           " WHERE SHOPID_ = " + mark() + " AND INTERNALPOS_ = " + mark();
    v.emplace_back(Cut(p.deliveryDate, 8));
    v.emplace_back(p.shipping);
    v.emplace_back(id);
    v.emplace_back(pos);
    X(DM().DS_U_WEBSHOP, sql, v);
    NotePositionWritten(id, !keepPrices && p.positionValid && p.positionComplete && p.prices[3] == 0);
  }

  void CmdActualizeRemark() {
    std::string id = AccessibleUnit("ShopID");
    if (id.empty()) return;
    X(DM().DS_U_WEBSHOP, "UPDATE U_WEBSHOP SET REMARK_ = :p1 WHERE SHOPID_ = :p2 AND INTERNALPOS_ = :p3",
      {U("Remark"), id, PositionNumber(U("InternalPosition"))});
  }

  void CmdActualizeSortOrder() {
    std::string id = AccessibleUnit("ShopID");
    if (id.empty()) return;
    std::vector<std::string> items;
    for (auto& part : xqel::Split(JStringReplaceW(U("ShopSortTuples"), " ", ","), ","))
      if (!Trim(part).empty()) items.push_back(JStringReplaceW(Trim(part), "\"", ""));
    // The complete pairs stand together or not at all; an odd item left
    // over then ends the command.
    TxQELTransaction t(DM().xQELDataConnection_Kernel);
    for (std::size_t i = 0; i + 1 < items.size(); i += 2)
      X(DM().DS_U_WEBSHOP, "UPDATE U_WEBSHOP SET EXTERNALPOS_ = :p1 WHERE SHOPID_ = :p2 AND INTERNALPOS_ = :p3",
        {PositionNumber(items[i + 1]), id, PositionNumber(items[i])});
    t.Commit();
    if (items.size() % 2) throw ExQELError(400, "QEL3DatShopV1: ShopSortTuples holds an odd number of items");
  }

  void CmdShopCopyPosition() {
    std::string id = AccessibleUnit("ShopID");
    std::string pos = U("InternalPosition");
    if (id.empty() || pos.empty()) return;
    CheckRoom({{id, 1}});
    X(DM().DS_U_WEBSHOP,
      std::string("INSERT INTO U_WEBSHOP (") + kPositionColumns + ") \r\nSELECT " + kPositionColumns +
          " FROM U_WEBSHOP \r\nWHERE SHOPID_ = :p1 AND INTERNALPOS_ = :p2",
      {id, PositionNumber(pos)});
    QueueCaption(id);
  }

  void CmdDeletePosition() {
    std::string id = AccessibleUnit("ShopID");
    std::string pos = U("InternalPosition");
    if (id.empty() || pos.empty()) return;
    X(DM().DS_U_WEBSHOP, "DELETE FROM U_WEBSHOP WHERE SHOPID_ = :p1 AND INTERNALPOS_ = :p2", {id, PositionNumber(pos)});
    QueueCaption(id);
  }

  void DeletePositions(const std::string& id, const std::string& list) {
    Params p{id};
    for (auto& item : xqel::Split(JStringReplaceW(list, ";", ","), ","))
      if (!Trim(item).empty()) p.emplace_back(PositionNumber(item));
    if (p.size() == 1) return;
    X(DM().DS_U_WEBSHOP,
      "DELETE FROM U_WEBSHOP WHERE SHOPID_ = ? AND INTERNALPOS_ IN (" + xqel::catalog::Placeholders(p.size() - 1) + ")",
      p);
    QueueCaption(id);
  }

  void CmdDeletePositions() {
    std::string id = AccessibleUnit("ShopID");
    if (!id.empty()) DeletePositions(id, U("InternalPositions"));
  }

  void CmdDeleteAllPositions() {
    std::string id = AccessibleUnit("ShopID");
    if (id.empty()) return;
    X(DM().DS_U_WEBSHOP, "DELETE FROM U_WEBSHOP WHERE SHOPID_ = :p1", {id});
    QueueCaption(id);
  }

  void CmdInternalPositionGetInfo() {
    std::string id = AccessibleUnit("ShopID");
    std::string partNo, type, id1, id2, xItem, confType;
    bool conf = false, complete = false, hasXItem = false;
    if (!id.empty()) {
      auto& rows = Q(DM().DS_U_WEBSHOP,
                     "SELECT PARTNO_, TYPE_, ID1_, ID2_, HASCONFOPTION_, CONFIGURATION_COMPLETE_, XITEM_, CADINFO_, "
                     "HASXITEM_, CONFIGURATORTYPE_, REMARK_, EXTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND "
                     "INTERNALPOS_ = :p2",
                     {id, PositionNumber(U("InternalPosition"))});
      rows.First();
      if (!rows.Eof()) {
        partNo = rows.FieldByName("PARTNO_").AsString();
        type = rows.FieldByName("TYPE_").AsString();
        id1 = rows.FieldByName("ID1_").AsString();
        id2 = rows.FieldByName("ID2_").AsString();
        conf = DBBoolToBool(rows.FieldByName("HASCONFOPTION_").AsString());
        complete = DBBoolToBool(rows.FieldByName("CONFIGURATION_COMPLETE_").AsString());
        xItem = rows.FieldByName("XITEM_").AsString();
        hasXItem = DBBoolToBool(rows.FieldByName("HASXITEM_").AsString());
        confType = rows.FieldByName("CONFIGURATORTYPE_").AsString();
      }
    }
    auto& c = C();
    c.XML_Write_ApplicationUnitWStr("PartNo", partNo);
    c.XML_Write_ApplicationUnitWStr("Type", type);
    c.XML_Write_ApplicationUnitWStr("ID1", id1);
    c.XML_Write_ApplicationUnitWStr("ID2", id2);
    c.XML_Write_ApplicationUnitBoolean("HasConfOption", conf);
    c.XML_Write_ApplicationUnitBoolean("ConfigurationComplete", complete);
    c.XML_Write_ApplicationUnitWStr("XItem", xItem);
    c.XML_Write_ApplicationUnitBoolean("HasXItem", hasXItem);
    c.XML_Write_ApplicationUnitWStr("ConfiguratorType", confType);
  }

  void CmdActualize() {}

  // ---- configured positions and consolidation ----------------------------------------------
  void CmdActualizeAfterConfigure() {
    bool add = AddFlag();
    std::string id = AccessibleUnit("ShopID");
    if (id.empty()) return;
    ActualizePricesIfOutdated(id);
    ActualizeConfiguredPosition(id, U("InternalPosition"), U("ActualizePartNo"), U("ActualizeType"),
                                U("ActualizeInfo1"), U("ActualizeInfo2"), U("CADInfo"), U("ConfiguratorType"), add);
  }

  void ActualizeConfiguredPosition(const std::string& id, const std::string& position, const std::string& partNoIn,
                                   std::string kind, std::string info1, std::string info2,
                                   const std::string& cadInfoIn, const std::string& configuratorType, bool add) {
    long long pos = PositionNumber(position);
    TStored s = ReadPosition(id, pos);
    std::string partNo = Blank(partNoIn) ? s.partNo : partNoIn;
    std::string info = info1;
    std::string baseType;
    if (kind == "C" || kind == "X") {
      TXStrokeInfo xs;
      QEL3DBPartXLengthV1_GetInfo(this, partNo, info1, xs);
      baseType = xs.PartBaseType;
      if (!Blank(xs.PartXStroke)) info = xs.PartXStroke, kind = "X";
      if (IsWholeNumber(info1)) info = info1, kind = "X";
    }
    // A part that is not configurable keeps the catalogue's code: a
    // configuration or a direct code given for it counts only for the stroke
    // it names as the part's own type code.
    const TThemes th = Themes(partNo);
    const std::string catalogueType = JGetNthItemW(PartText("Type;PackingUnit", partNo), 1, ";");
    if (!th.Configurable() && !Blank(catalogueType) && (kind == "C" || kind == "D" || kind == "X")) {
      if (th.xhub && kind != "X") {
        const std::string named = xqel::StrokeNamedBy(info1, catalogueType);
        info = !Blank(named) ? named : s.xItem;
        kind = "X";
      } else if (!th.xhub) {
        kind = "D";
        info1 = catalogueType;
        info2.clear();
      }
      baseType = catalogueType;
    }
    bool priceAllowed = PriceRequestAllowed();
    TPosition p;
    p.partNo = Cut(partNo, 8);
    p.quantity = s.quantity;
    p.packingUnit = PositiveOrOne(JGetNthItemW(PartText("Type;PackingUnit", partNo), 2, ";"));
    const bool known = PartExists(p.partNo);
    // Configuring changes the code, never the number the buyer gave the position.
    auto custNoFor = [&](const std::string& id1, const std::string& id2) {
      return CustNoForWrite(s.custNo, partNo, id1, id2);
    };
    if (kind == "C" || kind == "D") {
      p.configurationComplete = kind == "C" ? ConfigurationComplete(partNo, info1, info2) : true;
      p.id1 = info1;
      p.id2 = info2;
      p.hasConfOption = true;
      const bool complete = Orderable(p, known, true);
      p.positionComplete = complete;
      bool asked = false;
      if (add && complete && priceAllowed) {
        AskPrice(p, "");
        TPosition d = p;
        d.configurationComplete = true;
        AskDelivery(d);
        p.deliveryDate = d.deliveryDate;
        p.shipping = d.shipping;
        asked = true;
      }
      if (!asked && Blank(cadInfoIn)) p.cadInfo = GetCADInfoFromConfigurator(partNo, info1, info2);
      std::string custNo = custNoFor(info1, info2);
      if (!Blank(cadInfoIn)) p.cadInfo = cadInfoIn;
      // A confirmation without a type code keeps the position's own: it never empties the order code.
      const std::string type = kind == "C" ? baseType : Blank(info1) ? s.type : info1;
      Params v{p.partNo, type, kind == "C" ? Left(info1, 600) : std::string(),
               kind == "C" ? Left(info2, 600) : std::string(), CustNoText(custNo), p.cadInfo,
               configuratorType, BoolToDBBool(p.configurationComplete), BoolToDBBool(p.positionComplete),
               BoolToDBBool(kind == "C")};
      for (auto price : p.prices) v.emplace_back(static_cast<double>(price));
      v.insert(v.end(), {p.priceUnit, Cut(p.deliveryDate, 8), p.shipping, p.packingUnit, id, pos});
      // (The packing unit is the part's: the row is judged by it.)
      X(DM().DS_U_WEBSHOP,
        "UPDATE U_WEBSHOP SET PARTNO_ = :p1, XITEM_ = '', HASXITEM_ = '', TYPE_ = :p2, ID1_ = :p3, ID2_ = :p4, "
        "CUSTNO_ = :p5, CADINFO_ = :p6, CONFIGURATORTYPE_ = :p7, CONFIGURATION_COMPLETE_ = :p8, "
        "POSITION_COMPLETE_ = :p9, HASCONFOPTION_ = :p10, PRICE_PERUNIT_LIST_ = :p11, PRICE_PERUNIT_USER_ = :p12, "
        "PRICE_TOTAL_LIST_ = :p13, PRICE_TOTAL_USER_ = :p14, PRICE_UNIT_ = :p15, DELIVERY_DATE_WANTED_ = :p16, "
        "DELIVERY_SHIPPING_WANTED_ = :p17, PACKINGUNIT_ = :p18 WHERE SHOPID_=:p19 AND INTERNALPOS_ = :p20",
        v);
    } else if (kind == "X") {
      // The stroke counts only within the part's limits and on its step; the
      // code carries the number read.
      xqel::TStrokeReading stroke = PartStroke(partNo, info);
      bool valid = stroke.Fit == xqel::TStrokeFit::Fits;
      info = valid ? stroke.Text : Trim(info);
      std::string id1 = valid ? StrokeOrderCode(baseType, info) : std::string();
      if (valid) RemoveTrailingDash(id1);
      std::string custNo = custNoFor(id1, "");
      p.xItem = info;
      p.hasXItem = true;
      p.positionComplete = Orderable(p, known, valid);
      if (add && p.positionComplete && priceAllowed) {
        AskPrice(p, "");
        AskDelivery(p);
      }
      Params v{CustNoText(custNo), p.partNo, baseType, Cut(info, 15), Left(id1, 600), BoolToDBBool(p.positionComplete)};
      for (auto price : p.prices) v.emplace_back(static_cast<double>(price));
      v.insert(v.end(), {p.priceUnit, Cut(p.deliveryDate, 8), p.shipping, p.packingUnit, id, pos});
      X(DM().DS_U_WEBSHOP,
        "UPDATE U_WEBSHOP SET CUSTNO_ = :p1, PARTNO_ = :p2, TYPE_ = :p3, XITEM_ = :p4, HASXITEM_ = 'X', "
        "HASCONFOPTION_ = '', ID1_= :p5, ID2_= '', POSITION_COMPLETE_ = :p6, PRICE_PERUNIT_LIST_ = :p7, "
        "PRICE_PERUNIT_USER_ = :p8, PRICE_TOTAL_LIST_ = :p9, PRICE_TOTAL_USER_ = :p10, PRICE_UNIT_ = :p11, "
        "DELIVERY_DATE_WANTED_ = :p12, DELIVERY_SHIPPING_WANTED_ = :p13, PACKINGUNIT_ = :p14 WHERE SHOPID_=:p15 "
        "AND INTERNALPOS_ = :p16",
        v);
    }
    NotePositionWritten(id, p.positionComplete && p.prices[3] == 0);
  }

  void CmdConsolidateSameItems() {
    std::string id = GetActualShop(false);
    if (id.empty()) return;
    bool priceAllowed = PriceRequestAllowed();
    TxQELDataSet rows;
    rows.xQELDBService = "QEL3DBShopV1";
    rows.MasterConnection = &C();
    rows.xQELAdditionalXMLOnGetData = [&id](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("ShopID", id);
      call.XML_Write_ApplicationUnitWStr("SubType", "GetShop");
      call.XML_Write_ApplicationUnitWStr("OrderByField", "PARTNO_,PARTNO_,ID1_,ID2_");
      call.XML_Write_ApplicationUnitWStr("OrderByDirection", "");
    };
    rows.Open();
    struct TRow {
      std::string partNo, type, id1, id2, custNo, xItem, cadInfo, configuratorType, remark, position, externalPos;
      bool known;
      long long quantity;
    };
    std::vector<TRow> all;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      auto f = [&rows](const char* n) { return rows.FieldByName(n).AsString(); };
      all.push_back({f("PARTNO"), f("TYPE"), f("ID1"), f("ID2"), f("CUSTNO"), f("XITEM"), f("CADINFO"),
                     f("CONFIGURATORTYPE"), f("REMARK"), f("POSITION"), f("EXTERNALPOS"),
                     DBBoolToBool(f("POSITIONVALID")), xqel::StrToIntDef(Trim(f("QUANTITY")), 0)});
    }
    auto same = [](const TRow& a, const TRow& b) {
      return a.partNo == b.partNo && a.type == b.type && a.id1 == b.id1 && a.id2 == b.id2;
    };
    for (std::size_t i = 0; i < all.size();) {
      std::size_t j = i + 1;
      while (j < all.size() && same(all[i], all[j])) ++j;
      std::string list;
      long long sum = 0;
      for (std::size_t k = i; k < j; ++k) {
        list += all[k].position + ";";
        sum += all[k].quantity;
      }
      // Positions whose sum a position cannot carry stay apart.
      if (j - i >= 2 && sum <= kMaxQuantity) {
        const TRow& last = all[j - 1];
        TxQELTransaction t(DM().xQELDataConnection_Kernel);
        DeletePositions(id, list);
        TAddRequest r;
        r.shopId = id;
        r.partKnown = last.known;
        r.partNo = last.partNo;
        r.quantity = std::to_string(sum);
        r.custNo = last.custNo;
        r.type = last.type;
        r.id1 = last.id1;
        r.id2 = last.id2;
        r.xItem = last.xItem;
        r.cadInfo = last.cadInfo;
        r.configuratorType = last.configuratorType;
        r.remark = last.remark;
        r.externalPos = last.externalPos;
        r.addWithPriceDelivery = true;
        r.priceRequestAllowed = priceAllowed;
        AddPosition(r);
        t.Commit();
      }
      i = j;
    }
  }

  // ---- customer part numbers -------------------------------------------------------------------
  struct TCustNoPosition {
    std::string partNo, custNo, id1, id2, type;
  };

  std::string LookupCustNo(const std::string& partNo, const std::string& id1, const std::string& id2) {
    std::string key = Blank(id1) ? PartText("TYPE", partNo) : id1;
    auto& ds = DM().DS_U_PROKT;
    std::string found = First(ds, "SELECT CUSTNO_ FROM U_PROKT WHERE ( (PARTNO_=:p1) AND (ID1_ = :p2) AND (ID2_ = :p3))",
                              {partNo, key, id2}, "CUSTNO_");
    if (!found.empty()) return found;
    if (Blank(key) && Blank(id2))
      return First(ds, "SELECT CUSTNO_ FROM U_PROKT WHERE ( (PARTNO_=:p1) AND (ID1_ IS NULL) AND (ID2_ IS NULL) )",
                   {partNo}, "CUSTNO_");
    if (Blank(id2))
      return First(ds, "SELECT CUSTNO_ FROM U_PROKT WHERE ( (PARTNO_=:p1) AND (ID1_ = :p2) AND (ID2_ IS NULL) )",
                   {partNo, key}, "CUSTNO_");
    return {};
  }

  void RememberCustNos(const std::string& session, const std::vector<TCustNoPosition>& positions) {
    std::vector<std::string> parts;
    for (const auto& p : positions)
      if (!Blank(p.partNo) && !Blank(p.custNo) && std::find(parts.begin(), parts.end(), p.partNo) == parts.end())
        parts.push_back(p.partNo);
    std::map<std::string, std::array<std::string, 3>> firstRelation;
    if (!parts.empty()) {
      Params params;
      xqel::catalog::AppendParams(params, parts);
      auto& rows = Q(DM().DS_U_PROKT,
                     "SELECT PARTNO_,CUSTNO_,ID1_,ID2_ FROM U_PROKT WHERE PARTNO_ IN (" +
                         xqel::catalog::Placeholders(parts.size()) + ")",
                     params);
      for (rows.First(); !rows.Eof(); rows.Next())
        firstRelation.emplace(rows.FieldByName("PARTNO_").AsString(),
                              std::array<std::string, 3>{rows.FieldByName("CUSTNO_").AsString(),
                                                         rows.FieldByName("ID1_").AsString(),
                                                         rows.FieldByName("ID2_").AsString()});
    }
    std::vector<TCustNoPosition> changed;
    for (const auto& p : positions) {
      if (Blank(p.partNo)) continue;
      auto it = firstRelation.find(p.partNo);
      if (it != firstRelation.end() && it->second[0] == p.custNo && it->second[1] == p.id1 && it->second[2] == p.id2)
        continue;
      changed.push_back(p);
    }
    if (changed.empty()) return;
    StoreCustNoRelations(changed);
    std::string user = UserOf(session);
    std::vector<std::string> baskets = user.empty() ? std::vector<std::string>() : IdsOfOwner(user);
    if (baskets.empty()) baskets = IdsOfOwner(session);
    PropagateCustNos(baskets, changed);
  }

  void StoreCustNoRelations(const std::vector<TCustNoPosition>& changed) {
    if (CustNoReadOnly()) return;
    auto& ds = DM().DS_U_PROKT;
    TxQELTransaction t(DM().xQELDataConnection_UserParts);
    for (const auto& p : changed) {
      std::string custNo = CustNoText(p.custNo);
      std::string key = Blank(p.id1) ? p.type : p.id1;
      X(ds, "DELETE FROM U_PROKT WHERE ( (PARTNO_ = :p1) AND (ID1_ = :p2) AND (ID2_ = :p3))", {p.partNo, key, p.id2});
      if (!First(ds, "SELECT CUSTNO_ FROM U_PROKT WHERE (CUSTNO_= :p1)", {Cut(p.custNo, kCustNoWidth)}, "CUSTNO_")
               .empty()) {
        X(ds, "UPDATE U_PROKT SET CUSTNO_ = :p1, PARTNO_= :p2, ID1_ = :p3, ID2_ = :p4 WHERE ((CUSTNO_ = :p5)) ",
          {custNo, p.partNo, key, p.id2, Cut(p.custNo, kCustNoWidth)});
      } else if (!p.custNo.empty()) {
        X(ds, "INSERT INTO U_PROKT (CUSTNO_, PARTNO_, ID1_, ID2_, REMARK_) VALUES (:p1, :p2, :p3, :p4, :p5)",
          {custNo, p.partNo, key, p.id2, ""});
      }
    }
    t.Commit();
  }

  void PropagateCustNos(const std::vector<std::string>& baskets, const std::vector<TCustNoPosition>& changed) {
    if (CustNoReadOnly() || baskets.empty() || changed.empty()) return;
    std::string in = xqel::catalog::Placeholders(baskets.size());
    TxQELTransaction t(DM().xQELDataConnection_Kernel);
    Params clear;
    xqel::catalog::AppendParams(clear, baskets);
    std::vector<std::string> numbers;
    for (const auto& p : changed) numbers.push_back(CustNoText(p.custNo));
    xqel::catalog::AppendParams(clear, numbers);
    X(DM().DS_U_WEBSHOP,
      "UPDATE U_WEBSHOP SET CUSTNO_ = '' WHERE SHOPID_ IN (" + in + ") AND CUSTNO_ IN (" +
          xqel::catalog::Placeholders(numbers.size()) + ")",
      clear);
    for (const auto& p : changed) {
      Params set{CustNoText(p.custNo)};
      xqel::catalog::AppendParams(set, baskets);
      set.insert(set.end(), {Variant(p.partNo), Variant(p.id1), Variant(p.id2)});
      X(DM().DS_U_WEBSHOP,
        "UPDATE U_WEBSHOP SET CUSTNO_ = ? WHERE SHOPID_ IN (" + in +
            ") AND ( (PARTNO_ = ?) AND (COALESCE(ID1_,'') = ?) AND (COALESCE(ID2_,'') = ?)) ",
        set);
    }
    t.Commit();
  }

  void CmdGetCustomerNo() {
    C().XML_Write_ApplicationUnitWStr("CustNo", LookupCustNo(U("PartNo"), U("ID1"), U("ID2")));
  }

  void WriteRelations(TxQELCustomDataSet& rows, const std::vector<std::string>* custNoList) {
    std::vector<std::string> part, cust, id1, id2;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      part.push_back(rows.FieldByName("PARTNO_").AsString());
      if (!custNoList) cust.push_back(rows.FieldByName("CUSTNO_").AsString());
      id1.push_back(rows.FieldByName("ID1_").AsString());
      id2.push_back(rows.FieldByName("ID2_").AsString());
    }
    C().XML_Write_ApplicationUnitWStrL("PartNo", part);
    C().XML_Write_ApplicationUnitWStrL("CustNo", custNoList ? *custNoList : cust);
    C().XML_Write_ApplicationUnitWStrL("ID1", id1);
    C().XML_Write_ApplicationUnitWStrL("ID2", id2);
    std::string callback = U("Callback");
    if (!Blank(callback)) {
      C().XML_Write_ApplicationUnitWStr("Callback", callback);
      C().XML_Write_ApplicationUnitWStr("MaxDisplay", "1000");
    }
  }

  void CmdGetPartNoCustNoRelation() {
    auto parts = C().XML_Read_ApplicationUnitWStrL("PartNo");
    if (parts.empty() && !U("PartNo").empty()) parts = {U("PartNo")};
    Params p;
    xqel::catalog::AppendParams(p, parts);
    TxQELCustomDataSet empty;
    if (parts.empty()) return WriteRelations(empty, nullptr);
    WriteRelations(Q(DM().DS_U_PROKT,
                     "SELECT PARTNO_,CUSTNO_,ID1_,ID2_ FROM U_PROKT WHERE PARTNO_ IN (" +
                         xqel::catalog::Placeholders(parts.size()) + ")",
                     p),
                   nullptr);
  }

  void CmdGetCustNoPartNoRelation() {
    auto list = C().XML_Read_ApplicationUnitWStrL("CustNoList");
    if (list.empty() && C().XML_Read_ApplicationUnitExists("CustNo")) list = {U("CustNo")};
    // Several numbers are looked up one by one, each by its own value.
    std::vector<std::string> part, id1, id2, cust;
    for (const auto& number : list) {
      auto& rows = Q(DM().DS_U_PROKT, "SELECT PARTNO_, ID1_, ID2_ FROM U_PROKT WHERE CUSTNO_ = :p1",
                     {Cut(number, kCustNoWidth)});
      for (rows.First(); !rows.Eof(); rows.Next()) {
        part.push_back(rows.FieldByName("PARTNO_").AsString());
        id1.push_back(rows.FieldByName("ID1_").AsString());
        id2.push_back(rows.FieldByName("ID2_").AsString());
      }
    }
    C().XML_Write_ApplicationUnitWStrL("PartNo", part);
    C().XML_Write_ApplicationUnitWStrL("CustNo", list);
    C().XML_Write_ApplicationUnitWStrL("ID1", id1);
    C().XML_Write_ApplicationUnitWStrL("ID2", id2);
    std::string callback = U("Callback");
    if (!Blank(callback)) {
      C().XML_Write_ApplicationUnitWStr("Callback", callback);
      C().XML_Write_ApplicationUnitWStr("MaxDisplay", "1000");
    }
  }

  void CmdRetrieveCustNos() {
    std::string callback = xQELURLDecode(U("Callback"));
    auto& rows = Q(DM().DS_U_PROKT,
                   "SELECT CUSTNO_, PARTNO_,ID1_,ID2_ FROM U_PROKT WHERE CUSTNO_ LIKE :p1 ESCAPE '\\' ORDER BY CUSTNO_ "
                   "LIMIT 4000",
                   {JStringReplaceW(JStringReplaceW(JStringReplaceW(U("CustNo"), "\\", "\\\\"), "%", "\\%"), "_",
                                    "\\_") +
                    "%"});
    auto& c = C();
    // Elements with their text, as the page script reads them.
    auto text = [&c](const char* name, const std::string& value) {
      c.XML_Write_ApplicationTagStart(name);
      c.XML_Write_Data(value);
      c.XML_Write_ApplicationTagStop();
    };
    c.XML_Write_ApplicationTagStart("CustNoList");
    text("Count", std::to_string(rows.RecordCount()));
    text("MaxDisplay", "1000");
    text("QueryCount", U("QueryCount"));
    for (rows.First(); !rows.Eof(); rows.Next()) {
      c.XML_Write_ApplicationTagStart("CN");
      text("C", rows.FieldByName("CUSTNO_").AsString());
      text("P", rows.FieldByName("PARTNO_").AsString());
      // XML names cannot begin with a digit: the codes go as ID1 and ID2.
      text("ID1", rows.FieldByName("ID1_").AsString());
      text("ID2", rows.FieldByName("ID2_").AsString());
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    text("Callback", callback);
  }

  void CmdActualizeCustNo() {
    RememberCustNos(CallerSession(), {{U("PartNo"), CustNoText(U("CustNo")), "", "", ""}});
  }

  // ---- prices ----------------------------------------------------------------------------------
  void ActualizePrices(const std::string& id) { AskPricesAndDates(id, true); }

  // Prices (when asked) and delivery dates of every position; the basket is
  // then known to be priced for the caller on this day. Every position or
  // none: a basket never mixes old and new prices.
  void AskPricesAndDates(const std::string& id, bool prices) {
    if (!PriceRequestAllowed()) return;
    TxQELTransaction whole(DM().xQELDataConnection_Kernel);
    auto& rows = Q(DM().DS_U_WEBSHOP,
                   "SELECT INTERNALPOS_, PARTNO_, QUANTITY_, TYPE_, ID1_, ID2_, HASCONFOPTION_, "
                   "CONFIGURATION_COMPLETE_, XITEM_, CADINFO_, HASXITEM_, CONFIGURATORTYPE_, REMARK_, EXTERNALPOS_ "
                   "FROM U_WEBSHOP WHERE SHOPID_=:p1 ORDER BY INTERNALPOS_",
                   {id});
    TxQELStringList pos, part, qty, id1, id2, conf, complete, xItem, hasX;
    auto b = [](const Variant& v) { return JBoolToString(DBBoolToBool(v.AsString())); };
    for (rows.First(); !rows.Eof(); rows.Next()) {
      pos.push_back(rows.FieldByName("INTERNALPOS_").AsString());
      part.push_back(rows.FieldByName("PARTNO_").AsString());
      qty.push_back(rows.FieldByName("QUANTITY_").AsString());
      id1.push_back(rows.FieldByName("ID1_").AsString());
      id2.push_back(rows.FieldByName("ID2_").AsString());
      conf.push_back(b(rows.FieldByName("HASCONFOPTION_")));
      complete.push_back(b(rows.FieldByName("CONFIGURATION_COMPLETE_")));
      xItem.push_back(rows.FieldByName("XITEM_").AsString());
      hasX.push_back(b(rows.FieldByName("HASXITEM_")));
    }
    TxQELStringList pl, pu, tl, tu, unit, cad, date, ship;
    if (prices)
      QEL3DatShopPricingV1_PriceGetInfoMultiple(this, part, qty, id1, id2, conf, complete, xItem, hasX, pl, pu, tl,
                                                tu, unit, cad);
    QEL3DatShopDeliveryV1_DeliveryGetInfoMultiple(this, part, qty, id1, id2, conf, complete, xItem, hasX, date, ship);
    for (std::size_t i = 0; i < pos.size(); ++i) {
      if ((prices && i >= pl.size()) || i >= date.size())
        throw ExQELError(500, "QEL3DatShopV1: fewer price or delivery answers than positions");
      auto n = [](const std::string& t) { return static_cast<double>(xqel::StrToIntDef(Trim(t), 0)); };
      long long shipping = xqel::StrToIntStrict(Trim(ship[i]));
      long long position = xqel::StrToIntDef(pos[i], 0);
      if (prices) {
        X(DM().DS_U_WEBSHOP,
          "UPDATE U_WEBSHOP SET PRICE_PERUNIT_LIST_ = :p1, PRICE_PERUNIT_USER_ = :p2, PRICE_TOTAL_LIST_ = :p3, "
          "PRICE_TOTAL_USER_ = :p4, PRICE_UNIT_ = :p5, DELIVERY_DATE_WANTED_ = :p6, DELIVERY_SHIPPING_WANTED_ = :p7 "
          "WHERE SHOPID_=:p8 AND INTERNALPOS_ = :p9",
          {n(pl[i]), n(pu[i]), n(tl[i]), n(tu[i]), unit[i], Cut(date[i], 8), shipping, id, position});
      } else {
        X(DM().DS_U_WEBSHOP,
          "UPDATE U_WEBSHOP SET DELIVERY_DATE_WANTED_ = :p1, DELIVERY_SHIPPING_WANTED_ = :p2 "
          "WHERE SHOPID_=:p3 AND INTERNALPOS_ = :p4",
          {Cut(date[i], 8), shipping, id, position});
      }
    }
    SetPricing(id);
    whole.Commit();
  }

  // A basket read for a user it was not priced for is priced again whole; on
  // a later day only its delivery dates are asked again, so prices a user
  // pasted stay.
  // A failure leaves the basket as stored (its unpriced positions read as on
  // request) and is tried again by the next reader; what the caller came for
  // goes on. So it does while another program holds the baskets: a reader
  // does not wait to write them.
  void ActualizePricesIfOutdated(const std::string& id) {
    if (id.empty() || !PriceRequestAllowed()) return;
    try {
      xqel::TxQELShortLockWait noWait(0);
      TPricing p = Pricing(id);
      if (!p.known || p.pricedFor != PricedFor())
        AskPricesAndDates(id, true);
      else if (p.pricedOn != TodayText())
        AskPricesAndDates(id, false);
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3DatShopV1: the basket ") + id + " was not priced: " + e.what(), 3);
    }
  }

  void RefreshCustNos(const std::string& id) {
    auto& rows = Q(DM().DS_U_WEBSHOP, "SELECT INTERNALPOS_, PARTNO_, TYPE_, ID1_, ID2_ FROM U_WEBSHOP WHERE SHOPID_=:p1",
                   {id});
    struct TPos {
      long long pos;
      std::string partNo, type, id1, id2;
    };
    std::vector<TPos> positions;
    for (rows.First(); !rows.Eof(); rows.Next())
      positions.push_back({rows.FieldByName("INTERNALPOS_").AsInteger(), rows.FieldByName("PARTNO_").AsString(),
                           rows.FieldByName("TYPE_").AsString(), rows.FieldByName("ID1_").AsString(),
                           rows.FieldByName("ID2_").AsString()});
    if (positions.empty()) return;
    std::vector<std::string> parts;
    for (const auto& p : positions) parts.push_back(p.partNo);
    Params params;
    xqel::catalog::AppendParams(params, parts);
    auto& rel = Q(DM().DS_U_PROKT,
                  "SELECT PARTNO_,CUSTNO_,ID1_,ID2_ FROM U_PROKT WHERE PARTNO_ IN (" +
                      xqel::catalog::Placeholders(parts.size()) + ")",
                  params);
    std::vector<std::array<std::string, 4>> relations;
    for (rel.First(); !rel.Eof(); rel.Next())
      relations.push_back({rel.FieldByName("PARTNO_").AsString(), rel.FieldByName("CUSTNO_").AsString(),
                           rel.FieldByName("ID1_").AsString(), rel.FieldByName("ID2_").AsString()});
    TxQELTransaction t(DM().xQELDataConnection_Kernel);
    for (const auto& p : positions) {
      std::string custNo;
      for (const auto& r : relations) {
        if (r[0] != p.partNo) continue;
        if ((r[2] == p.id1 && r[3] == p.id2) || (Blank(p.id1) && r[2] == p.type)) {
          custNo = Trim(r[1]);
          break;
        }
      }
      X(DM().DS_U_WEBSHOP, "UPDATE U_WEBSHOP SET CUSTNO_ = :p1 WHERE SHOPID_=:p2 AND INTERNALPOS_ = :p3",
        {custNo, id, p.pos});
    }
    t.Commit();
  }

  void CmdActualizePrices() {
    std::string id = AccessibleUnit("ShopID");
    if (!id.empty()) ActualizePrices(id);
  }
  // Answers whether the caller may read the basket too: its readers ask both.
  void CmdActualizePricesIfOutdated() {
    std::string id = AccessibleUnit("ShopID");
    ActualizePricesIfOutdated(id);
    C().XML_Write_ApplicationUnitBoolean("AccessAllowed", !id.empty());
  }
  void CmdActualizePriceAndCustPartNos() {
    std::string id = AccessibleUnit("ShopID");
    if (id.empty()) return;
    ActualizePrices(id);
    RefreshCustNos(id);
  }
  void CmdGetPriceUnit() {
    auto& dm = DM();
    std::string profile = xqel::catalog::ProfileValues(
        *this, "shpPriceAlias;shpPriceAliasModifier", "QEL3UserPrices;QEL3UserPrices_2K.mdb-->QEL3UserPrices_2K.mdb",
        ";");
    dm.xQELDataConnection_Pricing.xQELAlias =
        ConfiguredPriceAlias(JGetNthItemW(profile, 1, ";"), JGetNthItemW(profile, 2, ";"), "QEL3UserPrices");
    C().XML_Write_ApplicationUnitWStr("PriceUnit",
                                      First(dm.DS_U_PROPR, "SELECT WAERS FROM UT_SAP_PRC_MASTER LIMIT 1", {}, "WAERS"));
  }

  // ---- state -----------------------------------------------------------------------------------
  struct TNotice {
    int kind;
    std::array<std::string, 3> t;
  };
  TxQELApplicationConnection* c_ = nullptr;
  std::optional<bool> custNoReadOnly_;
  std::optional<std::string> pricedFor_;
  // Quantities taken as 1 because the given text was none (part, text).
  std::vector<std::pair<std::string, std::string>> quantitiesTaken_;
  std::vector<TNotice> notices_;
  std::map<std::string, std::string> texts_, themes_, users_;
  std::map<std::string, xqel::TStrokeLimits> strokeLimits_;
  std::optional<std::pair<std::string, std::string>> marks_;  // thousands and decimal mark
  std::map<std::string, bool> access_;
  // The session variables this command set, with their values before it.
  std::vector<std::pair<std::string, std::string>> sessionVarsBefore_;
  // The session variables waiting for the baskets' commit (SwitchSession),
  // the baskets made to be the session's current one, and the baskets they
  // replace, deleted once the session names the new one.
  std::vector<std::pair<std::string, std::string>> keptBack_;
  std::vector<std::string> madeForSession_, deleteAfterSwitch_;
};

}  // namespace

void QEL3DatShopV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatShopV1Service>(kServiceName, request, answer);
}
