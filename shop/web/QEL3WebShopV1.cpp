#include <filesystem>
#include <optional>
#include <set>

#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "shop/web/ShopWeb.h"
#include "shop/web/ShopWebParts.h"
#include "support/BasketTotal.h"
#include "support/CadEnvironment.h"
#include "support/FormPosts.h"
#include "support/HtmlText.h"
#include "support/OrderForm.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "support/RequestScope.h"
#include "support/SaveFailure.h"
#include "support/ShopClients.h"
#include "support/StrokeReading.h"
#include "support/Translation.h"

namespace {

using xqel::shop::WriteMsgToUser;

constexpr const char* kKeyList =
    "~Abbruch;~AddViewLPK;~AdvancedSearch;~EditCopy;~EditFind;~FileNew;~GridTeileNr;~Identcode1;~Identcode2;"
    "~ListPrice;~Shop_Action1;~Shop_Action2;~AktionBeiKlick;~ProduktVergleich;~Shop_Action4;~Shop_Action5;"
    "~Shop_Action6;~Shop_Action7;~Shop_Actualize;~Shop_ActualizeHint;~Shop_AddFast;~Shop_AddProducts;"
    "~Shop_AddProductsTitle;~Shop_Back;~Shop_CADModel;~Shop_CADText;~Shop_Complete;~Shop_Conf;~Shop_Conf3;"
    "~Shop_CopySelected;~MyIdentifier;~Shop_CutSelected;~Shop_DeleteParts;~Shop_DeliveryDate;~Shop_Designation;"
    "~Shop_Details1;~Shop_Details2;~Shop_ErrorPackingUnit;~Export;~import;~partList;~Shop_Export_online;"
    "~Shop_Export_online_Olq;~Shop_Forward;~Shop_Header1;~Shop_Header2;~Shop_Header3;~Shop_Header4;~Shop_Import;"
    "~Shop_ImportExport;~Shop_Incomplete;~Shop_IncorrectCustNo;~Shop_IncorrectPartNo;~Shop_IncorrectQuantity;"
    "~Shop_IncorrectType;~Shop_InvalidItem;~Shop_NameShop;~Shop_PasteSelected;~Shop_Print;~Shop_Quantitiy;"
    "~Shop_RequestTimedOut;~Shop_Save;~Shop_SaveShop;~Shop_Settings;~Shop_ShopExistsQuestion1;"
    "~Shop_ShopExistsQuestion2;~Shop_Total;~Shop_Type;~Shop_Unit;~Shop_Unsaved;~Shop_YourPriceUnit;~YourPrice;"
    "~NoSelectedItemsMessage;~OK;~RemarkDescription;~remarks;~MoveToTop;~MoveOneUp;~MoveOneDown;~MoveToBottom;"
    "~Drucken;~Ja;~Nein;~ConsolidateSameItems;~ConsolidateQuestion;~Information;~UpdateBasketCaption;"
    "~UpdateBasketText;~Close;~CancelConfiguration;~ReallyCancelConfiguration;~CancelConfView;"
    "~ReallyCancelConfView;~CancelProcess;~ReallyCancelProcess;~Shop_ErrorSpecifyName;~CADExport;"
    "~CADPleaseConfigureThisPartFirst;~OrderOnline;~OrderOnlineOlq;~OrderOffline;~Bestellen";
constexpr const char* kNavigationKeys =
    "~SearchInCatalogue;~HomeLocator;~Categories;~basket;~SavedBaskets;~UserSettings;~DirectSearch";
// Those of them the page shows itself: their texts are written online too,
// where the portal brings the rest of the navigation.
constexpr const char* kShownNavigationKeys = "~basket;~SavedBaskets";

// The export columns in the order of their Exp_Item numbers.
const char* const kExportColumns[16] = {"Position",         "PartNo",           "Quantity",       "QuantityUnit",
                                        "CustNo",           "Designation",      "ID1",            "ID2",
                                        "Stroke",           "PricePerUnitUser", "PricePerUnitList", "PriceTotalUser",
                                        "Type",             "DeliveryDate",     "DiscountClass",  "Remark"};

class TQEL3WebShopV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopV1DataModule() : TxQELCustomDataModule("QEL3WebShopV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebShopV1\\xQEL.sxt";
    xQELAdministration.LoggingxQELCalls = lxcLogging;
    xQELDataSet1.xQELDBService = "QEL3DBShopV1";
  }
  TxQELDataSet xQELDataSet1;
};

class TQEL3WebShopV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebShopV1DataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    keys_ = kKeyList;
    redirected_ = false;
    struct Always {
      TQEL3WebShopV1Service* s;
      TxQELApplicationConnection& c;
      ~Always() {
        try {
          if (!s->redirected_) s->WriteTexts(c);
        } catch (...) {
        }
      }
    } always{this, c};
    Run(c, dm);
  }

 private:
  void Run(TxQELApplicationConnection& c, TQEL3WebShopV1DataModule& dm) {
    refusals_.clear();
    // The form's token, given back when its change failed (a held basket
    // database above all), so that the same form sent again is carried out.
    QEL3Utils::TFormMark mark(this, c);
    const bool reposted = mark.SentBefore();
    int err = 0;
    std::string profile;
    QEL3ProfileUtils::GetProfileValues(
        this, err, "shpAllowStoreOfBasketWithName|shpAllowCadButton|shpAllowPriceRequest|shpPriceFormat",
        "0|0|0|---.---,--", "|", profile);
    const bool allowStore = JGetNthItemW(profile, 1, "|") == "1";
    const bool allowCad = JGetNthItemW(profile, 2, "|") == "1";
    const bool withPrices = JGetNthItemW(profile, 3, "|") == "1";
    const std::string priceMask = JGetNthItemW(profile, 4, "|");
    const std::string showExportToOlq = dm.xQELFile.ReadSimple("ShowExportToOlq") == "1" ? "1" : "0";
    const std::string searchUrl = dm.xQELFile.ReadSimple("xQELSearchURL");
    const std::string custNoSetting = xqel::Trim(TxQELFile("QEL3DatShopV1").ReadSimple("CustNoReadOnly"));
    const bool custNoReadOnly = custNoSetting == "1" || custNoSetting == "-1" || xqel::IEquals(custNoSetting, "true");
    const std::string priceUnit = QEL3DatShopV1_GetPriceUnit(this);

    std::string shopId = c.XML_Read_ApplicationUnitWStr("ShopID");
    std::string shopName = c.XML_Read_ApplicationUnitWStr("ShopName");
    const std::string sortFieldNo = c.XML_Read_ApplicationUnitWStr("SortFieldNo");
    if (!shopId.empty()) {
      std::vector<std::string> replaced;
      QEL3ProfileUtils::GetSessionVarValuesList(this, {"ShopIDReplace_" + shopId}, {""}, replaced);
      if (!replaced.empty() && !replaced[0].empty()) shopId = replaced[0];
    }
    UserCache_InsertOrUpdate("xQEL_BrowserForm", c.XML_Read_ApplicationUnitWStr("xQEL_BrowserForm"));
    struct ClearForm {
      TxQELService* s;
      ~ClearForm() { s->UserCache_InsertOrUpdate("xQEL_BrowserForm", ""); }
    } clearForm{this};
    const std::string serviceCaller = c.XML_Read_ApplicationUnitWStr("ServiceCaller");
    std::string serviceState = c.XML_Read_ApplicationUnitWStr("ServiceState");
    const std::string addItem = c.XML_Read_ApplicationUnitWStr("AddItem");
    const std::string addQuantity = c.XML_Read_ApplicationUnitWStr("AddQuantity");
    const std::string addItemSB = c.XML_Read_ApplicationUnitWStr("AddItem_SB");
    const bool quickOrder = !c.XML_Read_ApplicationUnitWStr("AddItem_QuickOrder").empty();
    const std::string scrollPosition = c.XML_Read_ApplicationUnitWStr("ScrollPosition", "0");
    const bool settingsDirty = c.XML_Read_ApplicationUnitBoolean("SettingsAreDirty", false);

    TOrderList names, values;
    if (!(settingsDirty && ReadOrderFormUnits(this, c, names, values))) {
      names.clear();
      values.clear();
      GetOrderAddressValues(this, names, values);
      AddOrderDefaults(this, names, values);
    }
    WriteApplicationUnits(c, names, values);
    if (settingsDirty) c.XML_Write_ApplicationUnitBoolean("SettingsAreDirty", true);
    // The messages of the post that led here.
    std::vector<std::string> keptKeys;
    QEL3Utils::WriteKeptPostResult(this, c, &keptKeys);
    for (const auto& key : keptKeys) keys_ += ";" + key;

    std::string command = c.XML_Read_ApplicationUnitWStr("WantedOperation");
    if (!command.empty()) {
      shopId = c.XML_Read_ApplicationUnitWStr("ShopID");
      shopName = c.XML_Read_ApplicationUnitWStr("ShopName");
      serviceState = c.XML_Read_ApplicationUnitWStr("ServiceState");
    }

    auto choice = xqel::shop::ResolveBasket(this, shopId, shopName);
    shopId = choice.ShopID;
    Refused(choice.Refused);
    const bool access = choice.Allowed;
    if (command != "StoreShopID" && command != "DeferredShopSave") shopName = QEL3DatShopV1_ShopNameFromShopID(this, shopId);
    if (!serviceCaller.empty() && serviceState.empty()) QEL3Utils::SaveServiceState(this, c, serviceState);

    std::string answerCommand;
    // A change refused as a repost (the form sent before, or kept open so long
    // that its token is gone) is told, so that the page never looks like its success.
    if (access && reposted && command != "DeferredConfigure" && AsksForChange(c, command))
      Message(c, "problem_symbol", "1", QEL3Utils::kRepostRefusedKey);
    if (access && (!reposted || command == "DeferredConfigure")) {
      answerCommand = command;
      changed_ = false;
      const bool skipLists = RunCommand(c, command, allowStore, shopId, shopName, answerCommand);
      if (!skipLists) RunChangeLists(c, shopId);
      // A command or a list the store carried out is not carried out again
      // by the same form, whatever the others meet (also a database held
      // afterwards: the page says then that it was done). One refused alone
      // changed nothing, and so did one whose database was held: the same
      // form sent again is carried out.
      if (changed_) mark.Done();
      else if (!refusals_.empty()) mark.Failed();
      c.XML_Write_ApplicationUnitWStr("WantedOperation", answerCommand);
    }
    // A change the store did not make is said once, never shown as made.
    for (const auto& key : refusals_)
      if (!key.empty()) Message(c, "icon_attention", "", key.c_str());

    // A browser's post is answered by the basket's own address, so that a
    // reload shows the basket again instead of sending the form again; a
    // command the page goes on with, and units only a post carries, keep the
    // answer.
    if (QEL3Utils::IsBrowserFormPost(c) && answerCommand.empty() && !settingsDirty && addItem.empty() &&
        addQuantity.empty() && addItemSB.empty() && !quickOrder) {
      const QEL3Utils::TPageAddressParameters address = {{"ShopID", shopId},
                                                         {"SortFieldNo", sortFieldNo},
                                                         {"ServiceState", serviceState},
                                                         {"ScrollPosition", scrollPosition == "0" ? "" : scrollPosition}};
      if (reposted)
        QEL3Utils::RedirectAfterRepost(this, c, address);
      else
        QEL3Utils::RedirectAfterPost(this, c, address, QEL3Utils::AnswerUnits(c, {"MsgToUser"}));
      redirected_ = true;
      return;
    }

    if (access) {
      std::string column, direction;
      ShopSortCodeToColumn(sortFieldNo, column, direction);
      TxQELDataSet& rows = dm.xQELDataSet1;
      rows.MasterConnection = &c;
      rows.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
        call.XML_Write_ApplicationUnitWStr("SubType", "GetShop");
        call.XML_Write_ApplicationUnitWStr("ShopID", shopId);
        call.XML_Write_ApplicationUnitWStr("OrderByField", column);
        call.XML_Write_ApplicationUnitWStr("OrderByDirection", direction);
      };
      rows.Open();
      xqel::shop::WriteDataSet(c, "PartNos", rows, false);
      if (withPrices) {
        c.XML_Write_ApplicationUnitWStr("WithPrices", "X");
        c.XML_Write_ApplicationUnitWStr("PriceUnit", priceUnit);
        std::int64_t total = kNoPrice;
        c.XML_Write_ApplicationUnitWStr("PriceUserTotalTotal",
                                        BasketUserTotalText(this, rows, priceMask, Get_xQELLanguage(), &total));
        c.XML_Write_ApplicationUnitWStr("PriceUnitTotal", total == kReplacedPrice ? " " : priceUnit);
      }
      c.XML_Write_ApplicationUnitWStr("ShopName", shopName);
    } else {
      Message(c, "problem_symbol", "1", "~Shop_ErrorAccessNotAllowed");
    }

    if (allowStore) c.XML_Write_ApplicationUnitBoolean("AllowStoreOfBasketWithName", true);
    if (allowCad) {
      c.XML_Write_ApplicationUnitBoolean("AllowCAD", true);
      std::string dir, dbPath, assistant;
      QEL3CADUtils::GetCADVariables(dm.xQELFile, this, dir, dbPath, assistant);
      std::error_code ec;
      if (!dbPath.empty() &&
          std::filesystem::exists(std::filesystem::path(dbPath).parent_path() / "CADBasketDLL.dll", ec))
        c.XML_Write_ApplicationUnitWStr("CADOffline", "X");
    }
    if (shopId.empty()) shopId = QEL3DatShopV1_ActualShopGetShopID(this);
    c.XML_Write_ApplicationUnitWStr("ScrollPosition", scrollPosition);
    c.XML_Write_ApplicationUnitWStr("ShopID", shopId);
    c.XML_Write_ApplicationUnitWStr("ServiceState", serviceState);
    c.XML_Write_ApplicationUnitWStr("SortFieldNo", sortFieldNo);
    c.XML_Write_ApplicationUnitWStr("FieldSizes", "8;35;255");
    c.XML_Write_ApplicationUnitWStr("AddItem", HTMLEncodeHex(addItem));
    c.XML_Write_ApplicationUnitWStr("AddQuantity", addQuantity);
    c.XML_Write_ApplicationUnitWStr("AddQuantity", addQuantity);
    c.XML_Write_ApplicationUnitWStr("ShowLPK", QEL3Utils::ShowLPKEnabled(this, withPrices) ? "-1" : "0");
    c.XML_Write_ApplicationUnitWStr("Title", QEL3DatShopV1_GetTitle(this, shopId, shopName));
    if (custNoReadOnly) c.XML_Write_ApplicationUnitWStr("CustNoReadOnly", "1");
    c.XML_Write_ApplicationUnitWStr("ShowExportToOlq", showExportToOlq);
    if (!addItemSB.empty() && xqel::xml::IsValidName(addItemSB)) c.XML_Write_ApplicationUnitWStr(addItemSB, addItemSB);
    if (quickOrder) c.XML_Write_ApplicationUnitBoolean("AddItem_QuickOrder", true);
    QEL3Utils::WriteRepostToken(this, c);
    std::string locale;
    QEL3ProfileUtils::GetProfileValues(this, err, "cmsLocale", "", "|", locale);
    c.XML_Write_ApplicationUnitWStr("xQELSearchUrl", JStringReplaceW(searchUrl, "%LOCALE%", locale));
  }

  // Carries out one command; true when the change lists are to be skipped.
  bool RunCommand(TxQELApplicationConnection& c, const std::string& command, bool allowStore, std::string& shopId,
                  std::string& shopName, std::string& answer) {
    const std::string& session = Get_xQELSessionID();
    const bool kept = command == "DeferredShopSave" || command == "DeferredShopActualizePrices" ||
                      command == "DeferredConfigure" || command == "ConsolidateSameItems";
    answer = kept ? command : std::string();
    if (command.empty()) return false;
    if (command == "StoreShopID") {
      if (shopName.empty()) {
        Message(c, "problem_symbol", "1", "~Shop_ErrorSpecifyName");
        return false;
      }
      std::string id = shopId;
      std::string refused;
      const int code = allowStore ? QEL3DatShopV1_StoreShopID(this, session, id, shopName, &refused) : 1;
      Refused(refused);
      if (code == 1) {
        Message(c, "problem_symbol", "", "~Shop_ErrorNotEnoughPrivileges");
      } else if (code == 0) {
        changed_ = true;
        shopId = id;
        std::string saved;
        QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", "~Shop_MsgSaved", ';', ';',
                                 Get_xQELLanguage(), saved);
        QEL3Utils::WriteMsgToUserWithSubject(c, "success_mark", "~Shop_MsgSaved", saved, shopName, false);
        keys_ += ";~Shop_MsgSaved";
      }
      // The unnamed baskets are cleared once the basket stood stored: a store
      // that did not happen leaves the user's basket as it was. Clearing is
      // no part of the storing: a failure of it is traced, never said as the
      // store's.
      if (code == 0) {
        const std::string cleared = QEL3DatShopV1_DeleteShop(this, "", session);
        if (!cleared.empty())
          xQELDS("QEL3WebShopV1: the unnamed baskets of session " + session + " were not cleared: " + cleared, 3);
      }
    } else if (command == "ShopNew") {
      std::string id, refused;
      // A store the user may not make (no basket returned) changes nothing.
      if (QEL3DatShopV1_StoreShopID(this, session, id, "", &refused) == 0 && !id.empty()) changed_ = true;
      Refused(refused);
      shopId = id;
      const std::string emptied = QEL3DatShopV1_DeleteAllPositions(this, shopId);
      if (!shopId.empty()) Changed(emptied);
      else Refused(emptied);
      shopName.clear();
      return true;
    } else if (command == "DeferredShopSave") {
      if (!allowStore) Message(c, "problem_symbol", "", "~Shop_ErrorNotEnoughPrivileges");
    } else if (command == "DeferredConfigure") {
      c.XML_Write_ApplicationUnitWStr("ConfigurePosition", c.XML_Read_ApplicationUnitWStr("ConfigurePosition"));
      return true;
    } else if (command == "ActualizePriceAndCustPartNos") {
      Changed(QEL3DatShopV1_ActualizePriceAndCustPartNos(this, shopId));
    } else if (command == "ActualizePrices") {
      Changed(QEL3DatShopV1_ActualizePrices(this, shopId));
    } else if (command == "ConsolidateSameItems") {
      Changed(QEL3DatShopV1_ConsolidateSameItems(this));
    } else if (command == "ActualizeAfterConfigure") {
      auto u = [&c](const char* n) { return c.XML_Read_ApplicationUnitWStr(n); };
      // The configuration page hands the configurator type over hex-encoded; it is stored as it was.
      std::string configuratorType;
      DecodeCharReferences(u("ConfiguratorType"), configuratorType);
      Changed(QEL3DatShopV1_ActualizeAfterConfigure(this, shopId, u("InternalPosition"), u("ActualizeType"),
                                                    u("ActualizePartNo"), u("ActualizeInfo1"), u("ActualizeInfo2"),
                                                    u("CADInfo"), configuratorType, true));
    } else if (command == "ActualizeRemark") {
      Changed(QEL3DatShopV1_ActualizeRemark(this, shopId, c.XML_Read_ApplicationUnitWStr("InternalPosition"),
                                            c.XML_Read_ApplicationUnitWStr("Remark")));
    } else if (command == "DeletePosition") {
      Changed(QEL3DatShopV1_DeletePosition(this, shopId, c.XML_Read_ApplicationUnitWStr("InternalPosition")));
    } else if (command == "ShopCopyPosition") {
      Changed(QEL3DatShopV1_ShopCopyPosition(this, shopId, c.XML_Read_ApplicationUnitWStr("InternalPosition")));
    } else if (command == "DeleteAllPositions") {
      Changed(QEL3DatShopV1_DeleteAllPositions(this, shopId));
    } else if (command == "AddPartNo") {
      std::string refused;
      QEL3DatShopV1_ActualShopAddPartNos(this, c.XML_Read_ApplicationUnitWStr("PartNo"), true, &refused);
      Changed(refused);
    } else if (command == "ExportSettings_Store") {
      StoreExportSettings(c);
    } else if (command == "Actualize") {
    } else {
      answer = command;
    }
    return false;
  }

  void StoreExportSettings(const TxQELApplicationConnection& c) {
    std::string options;
    BuildShopExportSettings(static_cast<int>(xqel::StrToIntDef(c.XML_Read_ApplicationUnitWStr("Exp_QuoteChar"), 0)),
                            static_cast<int>(xqel::StrToIntDef(c.XML_Read_ApplicationUnitWStr("Exp_DelimChar"), 0)),
                            !c.XML_Read_ApplicationUnitWStr("Exp_WithHeader").empty(),
                            c.XML_Read_ApplicationUnitWStr("Exp_Unicode").empty(), options);
    std::string slots[20];
    for (int n = 1; n <= 16; ++n) {
      long long h = xqel::StrToIntDef(c.XML_Read_ApplicationUnitWStr("Exp_Item" + std::to_string(n)), 0);
      if (h >= 1 && h <= 20) slots[h - 1] = kExportColumns[n - 1];
    }
    std::string fields;
    for (const auto& s : slots) fields += s + ";";
    while (!fields.empty() && fields.back() == ';') fields.pop_back();
    int err = 0;
    QEL3ProfileUtils::SetProfileValuesList(this, err, {"shpExportOptions", "shpExportOptionsFields"},
                                           {options, fields});
    const char* failure = QEL3Utils::ProfileSaveFailureKey(err);
    Changed(failure ? failure : "");
  }

  void RunChangeLists(TxQELApplicationConnection& c, const std::string& shopId) {
    // A list the store refuses changes nothing; its reason is shown once.
    // Each list is a change of its own: one stored is done, whatever a later
    // list of the same form meets.
    auto refuse = [this](const std::string& key) { Changed(key); };
    TQuantitiesTaken taken;
    const std::string& session = Get_xQELSessionID();
    auto keysOf = [&c](const char* unit) {
      std::vector<std::string> keys;
      for (auto& k : xqel::Split(c.XML_Read_ApplicationUnitWStr(unit), ";"))
        if (!k.empty()) keys.push_back(k);
      return keys;
    };
    auto u = [&c](const std::string& n) { return c.XML_Read_ApplicationUnitWStr(n); };
    if (auto keys = keysOf("ChangedParts"); !keys.empty()) {
      std::vector<TPositionChange> changes = ChangedPositions(c, keys);
      if (!changes.empty()) refuse(QEL3DatShopV1_ActualizePositions(this, changes, shopId, session, true, &taken));
    }
    if (auto keys = keysOf("NewParts"); !keys.empty()) {
      TxQELStringList rows;
      for (const auto& k : keys) {
        for (const char* p : {"DataPartNo_", "DataQuantity_", "DataCustNo_", "DataType_", "DataID1_", "DataID2_",
                              "DataXITEM_"})
          rows.push_back(u(p + k));
        for (const std::string& v : {std::string(), shopId, std::string(), std::string("<configurator/>"),
                                     std::string(), std::string()})
          rows.push_back(v);
      }
      refuse(QEL3DatShopV1_AddPartNos(this, rows, session, true, &taken));
    }
    if (auto keys = keysOf("PastedParts"); !keys.empty()) {
      TxQELStringList rows;
      for (const auto& k : keys)
        for (int j = 0; j < 12; ++j) rows.push_back(u("PastedParts_" + k + "_" + std::to_string(j)));
      refuse(QEL3DatShopV1_PastePartNos(this, rows, shopId, true, &taken));
    }
    if (auto keys = keysOf("PartsToDelete"); !keys.empty()) {
      std::string positions;
      for (const auto& k : keys) positions += u("DataPosition_" + k) + ";";
      refuse(QEL3DatShopV1_DeletePositions(this, shopId, positions));
    }
    if (!taken.empty()) WriteMsgToUser(c, "icon_attention", "", "", QuantitiesTakenMessage(this, taken));
  }

  // The rows of ChangedParts with what the user changed on them. The basket
  // form lists every row, and beside each typed value the value the page
  // showed (ShownPartNo_, ShownQuantity_, ShownCustNo_): only a value typed
  // otherwise than shown goes to the store, so a page loaded before another
  // one changed the basket puts none of that change back. A quantity is
  // compared by the number read with the user's marks, as the basket reads
  // numbers ("20" and "20,0" are the same), a customer number by its text,
  // blanks around it aside. A value sent without the one shown is a change,
  // as every value was before pages sent them.
  std::vector<TPositionChange> ChangedPositions(const TxQELApplicationConnection& c,
                                                const std::vector<std::string>& keys) {
    std::string thousand, decimal;
    bool marksRead = false;
    auto sameNumber = [&](const std::string& typed, const std::string& shown) {
      if (xqel::Trim(typed) == xqel::Trim(shown)) return true;
      if (!marksRead) {
        xqel::UserNumberMarks(*this, thousand, decimal);
        marksRead = true;
      }
      double a = 0, b = 0;
      return xqel::ReadStrokeNumber(typed, thousand, decimal, a) && xqel::ReadStrokeNumber(shown, thousand, decimal, b) &&
             a == b;
    };
    auto sameText = [](const std::string& typed, const std::string& shown) {
      return xqel::Trim(typed) == xqel::Trim(shown);
    };
    std::vector<TPositionChange> changes;
    for (const auto& k : keys) {
      TPositionChange change;
      change.InternalPosition = c.XML_Read_ApplicationUnitWStr("DataPosition_" + k);
      auto typed = [&](const char* name, const char* shownName, auto same) -> std::optional<std::string> {
        std::string value = c.XML_Read_ApplicationUnitWStr(name + k);
        if (c.XML_Read_ApplicationUnitExists(shownName + k) &&
            same(value, c.XML_Read_ApplicationUnitWStr(shownName + k)))
          return std::nullopt;
        return value;
      };
      change.PartNo = typed("DataPartNo_", "ShownPartNo_", sameText);
      change.Quantity = typed("DataQuantity_", "ShownQuantity_", sameNumber);
      change.CustNo = typed("DataCustNo_", "ShownCustNo_", sameText);
      if (change.PartNo || change.Quantity || change.CustNo) changes.push_back(std::move(change));
    }
    return changes;
  }

  // The request carries a command that changes the basket or a change list.
  static bool AsksForChange(const TxQELApplicationConnection& c, const std::string& command) {
    if (!command.empty() && command != "Actualize") return true;
    for (const char* list : {"ChangedParts", "NewParts", "PastedParts", "PartsToDelete"})
      if (!xqel::Trim(c.XML_Read_ApplicationUnitWStr(list)).empty()) return true;
    return false;
  }

  void Refused(const std::string& key) {
    if (!key.empty()) refusals_.insert(key);
  }
  // The answer of a store command that changes the basket: carried out
  // without a refusal, else refused for its reason.
  void Changed(const std::string& refusal) {
    if (refusal.empty()) changed_ = true;
    Refused(refusal);
  }

  void Message(TxQELApplicationConnection& c, const char* image, const char* color, const char* key) {
    WriteMsgToUser(c, image, color, key);
    keys_ += std::string(";") + key;
  }

  void WriteTexts(TxQELApplicationConnection& c) {
    std::string keys = keys_ + ";" + (xQELRuntimeModus_OnlineWithPortal() ? kShownNavigationKeys : kNavigationKeys);
    QEL3Utils::WriteTranslations(this, c, keys, ';', "PROGRAM", Get_xQELLanguage());
    std::string orderCode;
    QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "TUBE", "~OrderCode", ';', ';', Get_xQELLanguage(), orderCode);
    c.XML_Write_ApplicationTagStart("String", true);
    c.XML_Write_ApplicationAttribute("Name", "~OrderCode");
    c.XML_Write_ApplicationAttribute("Value", orderCode);
    c.XML_Write_ApplicationTagStop();
    QEL3Utils::WriteLoginFlags(this, c);
    QEL3Utils::WriteActualUser(this, c);
  }

  std::string keys_;
  std::set<std::string> refusals_;
  // A command or change list of this request was carried out.
  bool changed_ = false;
  // The answer is a redirect: its texts are not needed.
  bool redirected_ = false;
};

}  // namespace

void QEL3WebShopV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopV1Service>("QEL3WebShopV1", request, answer);
}
