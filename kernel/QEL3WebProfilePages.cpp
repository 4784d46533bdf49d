#include "kernel/QEL3WebProfilePages.h"

#include <algorithm>
#include <optional>

#include "framework/Administration.h"
#include "framework/ApplicationConnection.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "kernel/LoginSupport.h"
#include "support/FormPosts.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/SaveFailure.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"
#include "support/UserNames.h"

namespace {

namespace P = QEL3ProfileUtils;

const std::vector<std::string> kSettingsKeys = {
    "cadEMail",           "sysDecimalSeparator",      "sysThousandSeparator",    "sysUnitsUseUsInsteadOfSi",
    "shpDeliveryAddressLine1", "shpDeliveryAddressLine2", "shpDeliveryAddressLine3", "shpDeliveryAddressLine4",
    "shpDeliveryAddressLine5", "shpBillingAddressLine1",  "shpBillingAddressLine2",  "shpBillingAddressLine3",
    "shpBillingAddressLine4",  "shpBillingAddressLine5",  "usrAddressLine1",         "shpDeliveryCountry",
    "shpDeliveryContactPerson", "shpDeliveryCompanyName", "shpBillingCompanyName",   "shpBillingContactPerson",
    "shpBillingCountry",       "txtCountryLang",          "shpBillingCustomerNo"};

constexpr const char* kSettingsTexts =
    "~otherCountry;~customerAddress;~Settings:;~CADEmail;~country;~DecimalSymbol;~preferredLanguage;"
    "~thousandSeparator;~BillingAddress;~CustomerNo;~DeliveryAddress;~Save;~originator;~company;~ContactPerson;"
    "~Einheiten;~Address;~DownloadPrice;~LinkDownloadPrice";
// What a store says: what it saved, or that nothing changed.
constexpr const char* kSavedTexts = "~SettingsSaved;~SettingsUnchanged";
// Said when the number marks sent would make numbers unreadable.
constexpr const char* kMarksRefused = "~NumberMarksRefused";
constexpr const char* kAddressRefused = "~Login_EMailRefused";
// The choice "As the language has it" of the number marks and units: it takes
// the user's own value away, so the language's profile gives it again. Never
// a valid mark or unit (those are one character).
constexpr const char* kLanguageChoice = "language";
// The keys a user may give back to the language (the page's choices that offer it).
constexpr std::size_t kLanguageKeys[] = {1, 2, 3};
constexpr const char* kNavigationTexts =
    "~SearchInCatalogue;~HomeLocator;~Categories;~basket;~SavedBaskets;~UserSettings;~DirectSearch";

class TSimplePageDataModule : public TxQELCustomDataModule {
 public:
  explicit TSimplePageDataModule(const char* name) : TxQELCustomDataModule(name) {
    xQELAdministration.ApplicationName = name;
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.TracexQELCalls = txcExceptions_UserTrace_DLLs_Calls;
    xQELAdministration.LoggingxQELCalls = lxcLogging;
  }
};

void WriteItems(TxQELApplicationConnection& c, const char* list,
                const std::vector<std::pair<std::string, std::string>>& items) {
  c.XML_Write_ApplicationTagStart(list);
  for (const auto& [name, value] : items) {
    c.XML_Write_ApplicationTagStart("Item", true);
    c.XML_Write_ApplicationAttribute("Name", name);
    c.XML_Write_ApplicationAttribute("Value", value);
    c.XML_Write_ApplicationTagStop();
  }
  c.XML_Write_ApplicationTagStop();
}

// A list of items that carry a value alone.
void WriteValues(TxQELApplicationConnection& c, const char* list, const std::vector<std::string>& values) {
  c.XML_Write_ApplicationTagStart(list);
  for (const auto& value : values) {
    c.XML_Write_ApplicationTagStart("Item", true);
    c.XML_Write_ApplicationAttribute("Value", value);
    c.XML_Write_ApplicationTagStop();
  }
  c.XML_Write_ApplicationTagStop();
}

class TQEL3WebProfileSettingsV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSimplePageDataModule>("QEL3WebProfileSettingsV1");
  }

  void Execute(TxQELApplicationConnection& c) override {
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer("QEL3WebProfileSettingsV1\\xQEL.sxt");
    try {
      Run(c);
    } catch (...) {
      QEL3Utils::WriteLoginFlags(this, c);
      throw;
    }
    QEL3Utils::WriteLoginFlags(this, c);
    QEL3Utils::WriteActualUser(this, c);
  }

 private:
  void Run(TxQELApplicationConnection& c) {
    const TxQELFile& settings = GetSettingsFile();
    const bool browserPost = QEL3Utils::IsBrowserFormPost(c);
    // The page a browser's post leads to shows what the post said (kept),
    // and stores nothing.
    std::vector<std::string> keptKeys;
    const bool resultShown = !browserPost && QEL3Utils::WriteKeptPostResult(this, c, &keptKeys);
    // The form carries a token: sent a second time (a reload, Back, an older
    // page of another tab) it stores nothing, so no older state comes back.
    std::optional<QEL3Utils::TFormMark> form;
    if (!resultShown && c.XML_Read_ApplicationUnitWStr("Stored") == "true") form.emplace(this, c);
    const bool repostRefused = form && form->SentBefore();
    if (repostRefused && browserPost) return QEL3Utils::RedirectAfterRepost(this, c, {});
    int error = 0;
    std::vector<std::string> selectable, ids;
    // Which profiles exist is not the user's to read: the service's
    // administrative chain looks them up (see AdministrativeProfileIDs).
    xqel::login::TAdministrativeCaller admin(*this);
    P::GetSelectableProfiles(&admin, error, "txtCountryLang", selectable, ids, true,
                             settings.ReadSimple("ProfileIDSortOrder"));
    std::vector<std::string> keys = kSettingsKeys, values, own;
    std::string units;
    bool restart = false, stored = false, languageChanged = false;
    std::vector<std::string> saved;
    const char* failure = nullptr;
    const char* refused = nullptr;
    const char* addressRefused = nullptr;
    if (!form || repostRefused) {
      if (repostRefused) QEL3Utils::WriteRepostRefused(c);
      units = UnitChoices();
      error = 0;
      P::GetProfileValuesListEx(this, error, keys, values, own, {});
    } else {
      stored = true;
      restart = c.XML_Read_ApplicationUnitWStr("showRestartMsg") == "true";
      std::vector<std::string> posted;
      for (const auto& k : keys)
        posted.push_back(c.XML_Read_ApplicationUnitExists(k) ? c.XML_Read_ApplicationUnitWStr(k) : "none");
      std::string individual, shop;
      P::GetProfileValues(this, error, "sysUserIsIndividual", "0", "@;@;", individual);
      P::GetSessionVarValues(this, "shpActualShopID", "", "@;@;", shop);
      const std::string& newCountryLang = posted[keys.size() - 2];
      const std::string languageBefore = c.Get_xQELLanguage();
      // The switch, the values given back to the language, the values and the
      // session's language are one write of the kernel's database: the save
      // is stored whole or not at all, and the page says which.
      std::optional<xqel::login::TKernelChange> save(std::in_place, *this, c);
      int switching = 0;  // the switch's error when the kernel could not store it
      if (newCountryLang != "none") {
        // The switch replaces the profile that gives the choice (a chain without
        // one is not switched): what it gave before and after, to say whether it changed.
        std::string before, after;
        P::GetProfileValues(this, error, "txtCountryLang", "", "@;@;", before);
        error = 0;
        P::SwitchToProfileByValue(&admin, &c, error, "txtCountryLang", newCountryLang, true, true,
                                  JStrToBool(individual, false));
        // A text that names no offered profile switches nothing; a switch the
        // kernel could not store fails the save.
        if (error == kxQELErrCodeDiskFull || error == kxQELErrCodeDatabaseBusy) switching = error;
        int read = 0;
        P::GetProfileValues(this, read, "txtCountryLang", "", "@;@;", after);
        if (after != before) saved.push_back("txtCountryLang");
      }
      P::SetSessionVarValues(this, "shpActualShopID", shop, "@;@;");
      units = UnitChoices();
      // What the user gives back to the language leaves the user's own
      // profile (where the page's values are written) through the service's
      // administrative chain: a user may not delete profile values.
      const std::vector<std::string> chain = JStrToStringList(Get_xQELProfileIDs(), ";");
      std::vector<std::string> toLanguage, before;
      int taken = 0;  // the error of taking values away
      for (std::size_t i : kLanguageKeys)
        if (posted[i] == kLanguageChoice) toLanguage.push_back(keys[i]), posted[i] = "none";
      if (!toLanguage.empty() && !chain.empty()) {
        // Only values the user holds go (and come back should the pair be refused).
        std::vector<std::string> all, top, kept;
        error = 0;
        P::GetProfileValuesListEx(this, error, toLanguage, all, top, {});
        for (std::size_t k = 0; k < toLanguage.size(); ++k)
          if (k < top.size() && top[k] == "1") kept.push_back(toLanguage[k]), before.push_back(all[k]);
        toLanguage = std::move(kept);
        // A caller of its own: the profile switch above may have bound the first one to the user's chain.
        xqel::login::TAdministrativeCaller remover(*this);
        if (error == 0 && !toLanguage.empty())
          P::DeleteProfileValuesList_ProfileID(&remover, error, chain.front(), toLanguage);
        if (error != 0) toLanguage.clear(), taken = error;
      } else {
        toLanguage.clear();
      }
      error = 0;
      P::GetProfileValuesListEx(this, error, keys, values, own, {});
      values.resize(keys.size());
      own.resize(keys.size());
      // The CAD e-mail address is stored trimmed, composed and case-folded;
      // one that would look like another is not (support/UserNames.h).
      if (posted[0] != "none" && posted[0] != values[0]) {
        const std::string typed = xqel::CleanUserName(posted[0]);
        if (!xqel::EMailAddressAccepted(typed)) {
          posted[0] = "none";
          addressRefused = kAddressRefused;
          QEL3Utils::WriteMsgToUser(c, "icon_attention", "", addressRefused);
        } else {
          posted[0] = xqel::EMailAddressForm(typed) == xqel::EMailAddressForm(values[0]) ? values[0]
                                                                                        : xqel::EMailAddressForm(typed);
        }
      }
      // Number marks that would make numbers unreadable (one mark for both, a
      // digit, a sign or currency sign, a combining mark, a control or format
      // character, several characters, a blank as decimal mark) are not taken,
      // nor is a mark given back to the language that then matches the other;
      // a value sent back as shown is no choice.
      auto chosen = [&](std::size_t i) { return posted[i] != "none" && posted[i] != values[i]; };
      auto mark = [&](std::size_t i) { return chosen(i) ? posted[i] : values[i]; };
      auto givenBack = [&](std::size_t i) {
        return std::find(toLanguage.begin(), toLanguage.end(), keys[i]) != toLanguage.end();
      };
      if ((chosen(1) || chosen(2) || givenBack(1) || givenBack(2)) &&
          ((chosen(1) && !DecimalMarkReadable(posted[1])) || (chosen(2) && !NumberMarkReadable(posted[2])) ||
           !NumberMarksAccepted(mark(2), mark(1)))) {
        posted[1] = posted[2] = "none";
        refused = kMarksRefused;
        // Nothing of a refused pair changes: a mark given back to the language is the user's again.
        for (std::size_t k = 0; k < toLanguage.size(); ++k) {
          if (toLanguage[k] == keys[3]) continue;
          const std::size_t i = toLanguage[k] == keys[1] ? 1 : 2;
          posted[i] = before[k];
        }
        QEL3Utils::WriteMsgToUser(c, "icon_attention", "", refused);
      }
      // Only what the user changed is stored. A value sent back as it was
      // shown stays where it is: writing it would copy an inherited value
      // into the user's own profile, and make a value never set an empty one
      // that hides the default its readers give (the order form's country).
      std::vector<std::string> storeKeys, storeValues;
      // What the store changes, for the page to say (a value given back to the language too).
      saved.insert(saved.end(), toLanguage.begin(), toLanguage.end());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (posted[i] == "none" || posted[i] == values[i]) continue;
        values[i] = posted[i];
        if (keys[i] == "txtCountryLang") continue;
        saved.push_back(keys[i]);
        own[i] = "1";
        storeKeys.push_back(keys[i]);
        storeValues.push_back(values[i]);
      }
      error = 0;
      if (!storeKeys.empty()) P::SetProfileValuesList(this, error, storeKeys, storeValues);
      P::SetSessionVarValues(this, "Session_Language@Session_Country", c.Get_xQELLanguage() + "@" + c.Get_xQELCountry(),
                             "@");
      // Settings that could not be stored (a full disk) are not shown as
      // stored: nothing of the save is kept, the page says so and keeps what
      // was sent, to send again.
      failure = QEL3Utils::ProfileSaveFailureKey(switching ? switching : error ? error : taken);
      if (!failure) {
        try {
          save->Commit();
        } catch (const std::exception& e) {
          failure = QEL3Utils::SaveFailureKey(e);
        }
      }
      if (failure) {
        save.reset();
        stored = false;
        units = UnitChoices();
        QEL3Utils::WriteMsgToUser(c, "icon_attention", "", failure);
        form->Failed();
      } else {
        form->Done();
      }
      languageChanged = c.Get_xQELLanguage() != languageBefore;
    }
    values.resize(keys.size());
    own.resize(keys.size());
    // A pair of marks stored elsewhere that the rule refuses is shown as the
    // language's pair, as every page reads it; saving the form stores that.
    if (!NumberMarksAccepted(values[2], values[1])) {
      const TNumberMarks language = LanguageNumberMarks(c.Get_xQELLanguage());
      values[1] = language.Decimal;
      values[2] = language.Thousand;
    }
    auto written = [&c](std::string_view name) {
      for (const auto& unit : c.OutputApplicationNode().Children())
        if (unit.Name() == name) return true;
      return false;
    };
    // Values a failed store kept to send again stand for the stored ones.
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (!written(keys[i])) c.XML_Write_ApplicationUnitWStr(keys[i], values[i]);
    // Which of the choices that can go back to the language the user set.
    std::string ownKeys;
    for (std::size_t i : kLanguageKeys)
      if (own[i] == "1") ownKeys += keys[i] + ";";
    c.XML_Write_ApplicationUnitWStr("OwnValues", ownKeys);
    WriteItems(c, "DecimalSeparators", {{",", ","}, {".", "."}});
    WriteValues(c, "CountryLanguageSelectionList", selectable);
    WriteItems(c, "ThousandSeparators", {{" ", "\xC2\xA0"}, {",", ","}, {".", "."}, {"'", "'"}});
    std::vector<std::string> u = xqel::Split(units, "\x02");
    u.resize(2);
    WriteItems(c, "UnitsUseUsInsteadOfSi", {{u[0], "0"}, {u[1], "1"}});
    if (restart && !failure) c.XML_Write_ApplicationUnitWStr("showRestartMsg", "true");
    if (stored) {
      c.XML_Write_ApplicationUnitBoolean("SettingsAreDirty", true);
      // What this store changed, by its settings keys, so that the page says
      // what was saved; and whether pages now come in another language.
      WriteValues(c, "Saved", saved);
      if (languageChanged) c.XML_Write_ApplicationUnitBoolean("LanguageChanged", true);
    }
    // A browser's post is answered by the address of the page, which shows
    // what the post said; the values a failed store was sent are kept with it.
    if (browserPost && form) {
      std::string said = QEL3Utils::AnswerUnits(c, {"MsgToUser", "Saved", "SettingsAreDirty", "LanguageChanged",
                                                    "showRestartMsg"});
      if (failure)
        for (const auto& key : keys) said += QEL3Utils::AnswerUnits(c, {key});
      return QEL3Utils::RedirectAfterPost(this, c, {}, said);
    }

    std::string priceLink;
    P::GetProfileValues(this, error, "shpShowPriceDownloadLink", "", "@;@;", priceLink);
    if (c.Get_xQELRuntimeModus() == xqel::kRuntimeOffline && priceLink == "1" &&
        !JStrToBool(settings.ReadSimple("PricesReadOnly"), false)) {
      std::string path = settings.ReadSimple("ServiceToolPath");
      if (auto at = path.find("%MYDIR%"); at != std::string::npos) path.replace(at, 7, xQELGetApplicationsBinDir());
      std::string params = settings.ReadSimple("ServiceToolParams");
      if (auto at = params.find("%LNG%"); at != std::string::npos) params.replace(at, 5, c.Get_xQELLanguage());
      c.XML_Write_ApplicationUnitWStr("ServiceToolPath", path);
      c.XML_Write_ApplicationUnitWStr("ServiceToolParams", params);
    }
    c.XML_Write_ApplicationUnitWStr("ShowBasketLink", xqel::AsciiUpper(settings.ReadSimple("ShowBasketLink", "TRUE")));
    c.XML_Write_ApplicationUnitWStr("ShowDeliveryInfo", xqel::AsciiUpper(settings.ReadSimple("ShowDeliveryInfo", "TRUE")));
    std::string texts = kSettingsTexts;
    if (c.Get_xQELRuntimeModus() != xqel::kRuntimeOnlineWithPortal) texts += std::string(";") + kNavigationTexts;
    if (failure) texts += std::string(";") + failure;
    if (refused) texts += std::string(";") + refused;
    if (addressRefused) texts += std::string(";") + addressRefused;
    if (stored || written("SettingsAreDirty")) texts += std::string(";") + kSavedTexts;
    if (repostRefused) texts += std::string(";") + QEL3Utils::kRepostRefusedKey;
    for (const auto& key : keptKeys) texts += ";" + key;
    QEL3Utils::WriteTranslations(this, c, texts, ';', "PROGRAM", c.Get_xQELLanguage());
    QEL3Utils::WriteTranslations(this, c, "~LangHintRestart", ';', "MUSCLE", c.Get_xQELLanguage());
    QEL3Utils::WriteRepostToken(this, c);
  }

  std::string UnitChoices() {
    std::string out;
    QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "GRIPPER", "~UnitDlgSI;~UnitDlgUS", ';', '\x02',
                             Get_xQELLanguage(), out);
    return out;
  }
};

class TQEL3WebShowProfileTxtV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSimplePageDataModule>("QEL3WebShowProfileTxtV1");
  }

  void Execute(TxQELApplicationConnection& c) override {
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer("QEL3WebShowProfileTxtV1\\xQEL.sxt");
    QEL3Utils::WriteActualUser(this, c);
    const std::string option = c.XML_Read_ApplicationUnitWStr("option");
    static const struct {
      const char* option;
      const char* key;
      const char* title;  // empty: the text's first line
    } options[] = {{"termsandconds", "txtAGBMemo", "~Allgemeine"},
                   {"eula", "txtEULAMemo", "~Eula"},
                   {"grouptxt", "txtGroupMemo", ""},
                   {"handling", "paaOrvexAddress", "~ContactHandling"}};
    std::string key, titleKey;
    for (const auto& o : options)
      if (option == o.option) key = o.key, titleKey = o.title;
    std::string text;
    if (!key.empty()) {
      int error = 0;
      P::GetProfileValues(this, error, key, "", "@;@;", text);
    }
    c.XML_Write_ApplicationUnitWStr("Text", text);
    std::string title;
    if (!titleKey.empty()) {
      QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", titleKey, ';', '\x02', c.Get_xQELLanguage(), title);
    } else {
      title = FirstNonBlankLine(text, "", ':');
    }
    c.XML_Write_ApplicationTagStart("XMLString", true);
    c.XML_Write_ApplicationAttribute("Name", "~Text");
    c.XML_Write_ApplicationAttribute("Value", title);
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void QEL3WebProfileSettingsV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebProfileSettingsV1Service>("QEL3WebProfileSettingsV1", request, answer);
}

void QEL3WebShowProfileTxtV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShowProfileTxtV1Service>("QEL3WebShowProfileTxtV1", request, answer);
}
