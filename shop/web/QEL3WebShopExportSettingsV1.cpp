/*
 * Builds the page on which a user chooses how a basket is exported. Execute takes the basket id
 * and state from the request or from a query inside WantedOperation, then reads the user's rights
 * and stored export options from the profile. From these it writes the column list with its
 * visibility flags and, if storing is allowed, the current choices. Text keys are gathered along
 * the way and translated together near the end, so a key has to be added before that call.
 */
#include <algorithm>

#include "framework/Service.h"
#include "framework/Text.h"
#include "shop/web/ShopWeb.h"
#include "shop/web/ShopWebParts.h"
#include "support/FormPosts.h"
#include "support/OrderForm.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "support/Translation.h"

namespace {

// The translated titles are matched to these keys by position, and the count 15 is repeated as a
// literal in Execute, so a change here must be made there too.
constexpr const char* kColumnKeys[15] = {"~ShopExport_1",  "~ShopExport_2",  "~ShopExport_3", "~ShopExport_4",
                                         "~ShopExport_5",  "~ShopExport_6",  "~ShopExport_7", "~ShopExport_8",
                                         "~ShopExport_9",  "~ShopExport_10", "~ShopExport_11", "~ShopExport_12",
                                         "~GridTyp",       "~M_LPK1",        "~remarks"};
constexpr const char* kPageKeys =
    "~ShopExportSettings_Choose;~ShopExportSettings_Close;~ShopExportSettings_CommentColumn;"
    "~ShopExportSettings_CommentExport;~ShopExportSettings_Delimiter;~ShopExportSettings_DelimiterTS;"
    "~ShopExportSettings_ErrMultiple;~ShopExportSettings_ErrNothingSelected;~ShopExportSettings_FormatOrvex;"
    "~ShopExportSettings_FormatUser;~ShopExportSettings_Main;~ShopExportSettings_Quotechar;"
    "~ShopExportSettings_Save;~ShopExportSettings_SaveHint;~ShopExportSettings_Title;~ShopExportSettings_Unicode;"
    "~ShopExportSettings_WithHeader;~AdvancedSearch;~Shop_DeliveryDate";
constexpr const char* kNavigationKeys =
    "~SearchInCatalogue;~HomeLocator;~Categories;~basket;~SavedBaskets;~UserSettings;~DirectSearch";
// Those of them the page shows itself: their texts are written online too,
// where the portal brings the rest of the navigation.
constexpr const char* kShownNavigationKeys = "~basket";

// A query text inside WantedOperation: its leading run of letters, digits,
// "%" and "_" holds a "?" (the query starts after it) and an "=" or "&".
std::string QueryOf(const std::string& text) {
  // The scan only decides whether a query is present; the result is cut from the whole text.
  // "Basket?ShopID=12-3" stops at the "-", but the run "Basket?ShopID=12" qualifies and
  // "ShopID=12-3" is returned. "a.b?x=1" stops at the dot before any "?" and gives an empty
  // string.
  std::size_t end = 0;
  while (end < text.size()) {
    char ch = text[end];
    if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '%' || ch == '_' || ch == '?' || ch == '=' ||
          ch == '&'))
      break;
    ++end;
  }
  std::string run = text.substr(0, end);
  auto q = run.find('?');
  if (q == std::string::npos || run.find_first_of("=&") == std::string::npos) return {};
  return text.substr(q + 1);
}

class TQEL3WebShopExportSettingsV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopExportSettingsV1DataModule() : TxQELCustomDataModule("QEL3WebShopExportSettingsV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopExportSettingsV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebShopExportSettingsV1\\xQEL.sxt";
  }
};

class TQEL3WebShopExportSettingsV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopExportSettingsV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    c.Set_xQELHTMLTransformer(DataModule().xQELAdministration.HTMLTemplate);
    std::string shopId = c.XML_Read_ApplicationUnitWStr("ShopID");
    std::string serviceState = c.XML_Read_ApplicationUnitWStr("ServiceState");
    const std::string query = QueryOf(c.XML_Read_ApplicationUnitWStr("WantedOperation"));
    if (!query.empty()) {
      for (const auto& pair : xqel::Split(query, "&")) {
        auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        // The value is decoded only after splitting, so an encoded "&" or "=" stays part of it.
        // The cut is at the first "=", so later ones belong to the value too.
        std::string name = pair.substr(0, eq), value = xQELURLDecode(pair.substr(eq + 1));
        // A unit sent with the request wins over the query, even when it is empty. If the query
        // repeats a name, the last value stands.
        if (name == "ShopID" && !c.XML_Read_ApplicationUnitExists("ShopID")) shopId = value;
        if (name == "ServiceState" && !c.XML_Read_ApplicationUnitExists("ServiceState")) serviceState = value;
      }
    }

    int err = 0;
    std::string profile;
    // Names and fallback values are paired by position and separated by "|", because the field
    // list itself contains semicolons. The item numbers 1 to 4 read below follow this order, so a
    // name inserted here shifts them.
    QEL3ProfileUtils::GetProfileValues(
        this, err, "shpAllowStoreOfBasketWithName|shpExportOptions|shpExportOptionsFields|shpAllowPriceRequest",
        "0|QUOTE SEMICOLON WITHHEADER ANSI|Position;PartNo;Quantity;CustNo;ID1;ID2;Stroke;PackingUnit;Designation;"
        "PricePerUnitUser;PricePerUnitList;PriceTotalUser;PriceTotalList;DeliveryDate;|0",
        "|", profile);
    const bool mayStore = JGetNthItemW(profile, 1, "|") == "1";
    const bool prices = JGetNthItemW(profile, 4, "|") == "1";
    const bool lpk = QEL3Utils::ShowLPKEnabled(this, prices);
    TShopExportSettings settings;
    ParseShopExportSettings(JGetNthItemW(profile, 2, "|"), JGetNthItemW(profile, 3, "|"), settings);

    std::string translated;
    std::string keyList;
    for (const char* k : kColumnKeys) keyList += std::string(k) + ";";
    // The texts come back separated by the control character 2, so a semicolon inside a title does
    // not split it.
    QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", keyList, ';', '\x02', Get_xQELLanguage(),
                             translated);
    std::vector<std::string> titles = xqel::Split(translated, "\x02");
    // Guarantees that the loop can index 15 titles: missing ones become empty and surplus ones are
    // dropped.
    titles.resize(15);
    for (int i = 0; i < 15; ++i) {
      const std::string key = kColumnKeys[i];
      // A hidden column is still written, with Show set to "false", so the list keeps its length
      // and order. Without the price right, for example, columns 10 and 12 are hidden along with
      // column 11, which is never shown.
      bool show = true;
      if (key == "~ShopExport_11") show = false;
      if ((key == "~ShopExport_10" || key == "~ShopExport_12") && !prices) show = false;
      if (key == "~M_LPK1" && !lpk) show = false;
      c.XML_Write_ApplicationTagStart("ColString", true);
      c.XML_Write_ApplicationAttribute("Name", key);
      c.XML_Write_ApplicationAttribute("Value", titles[static_cast<std::size_t>(i)]);
      c.XML_Write_ApplicationAttribute("Show", show ? "true" : "false");
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationUnitInt("FieldsCount", 15);
    std::string keys = kPageKeys;
    keys += std::string(";") + (xQELRuntimeModus_OnlineWithPortal() ? kShownNavigationKeys : kNavigationKeys);
    // Without the right to store, the page gets a message instead of the Exp_ units. The message's
    // key joins the list so that its text is translated with the others.
    if (!mayStore) {
      xqel::shop::WriteMsgToUser(c, "", "", "~Shop_ErrorNotEnoughPrivileges");
      keys += ";~Shop_ErrorNotEnoughPrivileges";
    } else {
      c.XML_Write_ApplicationUnitBoolean("Exp_ShowAll", true);
      // Flags are written only when they are on; a missing unit means off. Exp_Unicode is the
      // reverse of the ANSI setting.
      if (settings.WithHeader) c.XML_Write_ApplicationUnitBoolean("Exp_WithHeader", true);
      c.XML_Write_ApplicationUnitInt("Exp_QuoteChar", settings.QuoteIndex);
      c.XML_Write_ApplicationUnitInt("Exp_DelimChar", settings.SeparatorIndex);
      if (!settings.ANSI) c.XML_Write_ApplicationUnitBoolean("Exp_Unicode", true);
      if (settings.DefaultLayout) c.XML_Write_ApplicationUnitBoolean("Exp_FormatOrvex", true);
      // Index names the column and Selected its place in the export order, both counted from 1.
      // ColumnIndexes {2, 0} gives Index 3 with Selected 1, then Index 1 with Selected 2. A
      // skipped entry still uses up its place number.
      for (std::size_t place = 0; place < settings.ColumnIndexes.size(); ++place) {
        const int index = settings.ColumnIndexes[place];
        if (index < 0 || index >= 16) continue;
        c.XML_Write_ApplicationTagStart("Exp_Item", true);
        c.XML_Write_ApplicationAttribute("Index", std::to_string(index + 1));
        c.XML_Write_ApplicationAttribute("Selected", std::to_string(place + 1));
        c.XML_Write_ApplicationTagStop();
      }
    }
    c.XML_Write_ApplicationUnitWStr("ShopID", shopId);
    c.XML_Write_ApplicationUnitWStr("ServiceState", serviceState);
    c.XML_Write_ApplicationUnitWStr("ShopName", c.XML_Read_ApplicationUnitWStr("ShopName"));
    c.XML_Write_ApplicationUnitWStr("SortFieldNo", c.XML_Read_ApplicationUnitWStr("SortFieldNo"));
    c.XML_Write_ApplicationUnitBoolean("ShowLPK", lpk);
    // For the form that stores the settings through the basket page.
    QEL3Utils::WriteRepostToken(this, c);
    QEL3Utils::WriteTranslations(this, c, keys, ';', "PROGRAM", Get_xQELLanguage());
    QEL3Utils::WriteActualUser(this, c);
  }
};

}  // namespace

void QEL3WebShopExportSettingsV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopExportSettingsV1Service>("QEL3WebShopExportSettingsV1", request, answer);
}
