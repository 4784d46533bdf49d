/*
 * Answers the start page, which either asks for a country or shows the normal page with tree,
 * favourites, start texts and customer data. Page decides between them from the CountrySelection
 * unit and the usrFirstStart flag. A request with a choice goes through a form mark, so that a
 * repeat changes nothing, and saves flag and profile in one kernel change before it is answered by
 * a redirect or a page. Execute wraps all this and adds the trace mark and login flags, also when
 * Page throws. PricesOutOfDate is a plain date rule that Normal uses to decide on its message.
 */
#include "pages/browse/QEL3WebStartPageV1.h"

#include <optional>
#include <tuple>

#include "framework/Administration.h"
#include "framework/Document.h"
#include "framework/Folders.h"
#include "framework/ProcessFlags.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "kernel/LoginSupport.h"
#include "pages/FrameProtocol.h"
#include "support/CatalogSession.h"
#include "support/FormPosts.h"
#include "support/PortalInfo.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "support/SaveFailure.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace xqel::pages {

namespace {
// "dd.mm.yyyy" as (year, month, day).
bool ReadDate(const std::string& text, int& y, int& m, int& d) {
  // Day and month are checked for their range, but not the day against the length of the month, as
  // the result is used for comparing alone. The outputs are left unset on failure, so the caller
  // must test the result first.
  auto parts = xqel::Split(xqel::Trim(text), ".");
  if (parts.size() != 3) return false;
  auto dd = xqel::StrToInt(parts[0]), mm = xqel::StrToInt(parts[1]), yy = xqel::StrToInt(parts[2]);
  if (!dd || !mm || !yy || *mm < 1 || *mm > 12 || *dd < 1 || *dd > 31) return false;
  y = static_cast<int>(*yy);
  m = static_cast<int>(*mm);
  d = static_cast<int>(*dd);
  return true;
}
}  // namespace

// True when the price date plus the validity in months lies before the product range date. A
// missing or negative number of months or an unreadable date gives false, so doubtful data raises
// no message. An equal date still counts as valid.
bool PricesOutOfDate(const std::string& priceDate, const std::string& validityMonths,
                     const std::string& productRangeDate) {
  auto months = xqel::StrToInt(xqel::Trim(validityMonths));
  if (!months || *months < 0) return false;
  int py, pm, pd, ry, rm, rd;
  if (!ReadDate(priceDate, py, pm, pd) || !ReadDate(productRangeDate, ry, rm, rd)) return false;
  // Months are counted from year 0 with January as 0, so that the division carries into the year.
  // For 15.11.2023 and 3 months the total is 24276 + 10 + 3 = 24289, which gives year 2024,
  // remainder 1 and so month 2.
  long long total = py * 12LL + (pm - 1) + *months;
  int ey = static_cast<int>(total / 12), em = static_cast<int>(total % 12) + 1;
  // The tuples compare by year, then month, then day, so the end date need not exist in the
  // calendar: 31.01. plus one month becomes day 31 of February, which sorts after the whole of
  // February and before 1 March.
  return std::tie(ey, em, pd) < std::tie(ry, rm, rd);
}

}  // namespace xqel::pages

namespace {

using namespace xqel::pages;

// These keys are translated without naming a group. "~PriceUpdate" is missing here because Normal
// fetches it from the group SERVICE.
const char* const kNormalTexts =
    "~SearchInCatalogue;~HomeLocator;~Categories;~basket;~SavedBaskets;~UserSettings;~DirectSearch;~more;"
    "~MyFavorites;~LinkDownloadPrice;~QELSetup1070;~QEL_News;~PreSelHint;~EngineeringTools;~PriceInfo;"
    "~AdditionalInfo;~StandardProgram;~OK";

class TQEL3WebStartPageV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebStartPageV1DataModule() : TxQELCustomDataModule("QEL3WebStartPageV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebStartPageV1\\xQEL.sxt";
  }
};

class TQEL3WebStartPageV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebStartPageV1DataModule>();
  }

  // The user is written only after Page has succeeded, while the trace mark and the login flags go
  // into the answer on both ways out.
  void Execute(TxQELApplicationConnection& c) override {
    try {
      Page(c);
    } catch (...) {
      // The units are added before the exception travels on, since nothing after the throw runs.
      WriteTraceMark(c);
      QEL3Utils::WriteLoginFlags(this, c);
      throw;
    }
    WriteTraceMark(c);
    QEL3Utils::WriteLoginFlags(this, c);
    QEL3Utils::WriteActualUser(this, c);
  }

 private:
  // Which trace of the request documents is on, for the page's script.
  static void WriteTraceMark(TxQELApplicationConnection& c) {
    // The time trace wins when both traces are on, and with neither on the unit is not written at
    // all.
    if (xQELXMLDocuments_xQELTimeTrace())
      c.XML_Write_ApplicationUnitWStr("xQELTimeMaxTrace", "Time");
    else if (xQELXMLDocuments_xQELMaxTrace())
      c.XML_Write_ApplicationUnitWStr("xQELTimeMaxTrace", "Max");
  }

  std::string Profile(const std::string& name, const std::string& def = {}) {
    return xqel::catalog::ProfileValue(*this, name, def);
  }

  // A request without a choice saves nothing and shows a page. One with a choice passes three
  // gates in order: the form mark, the save and the commit. Browser posts leave by a redirect,
  // other callers get the page in the same answer.
  void Page(TxQELApplicationConnection& c) {
    auto& dm = DataModuleAs<TQEL3WebStartPageV1DataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    // The flag is read before a choice can clear it, and a profile without it counts as already
    // started.
    const bool firstStart = Profile("usrFirstStart", "0") == "1";
    std::string selection = c.XML_Read_ApplicationUnitWStr("CountrySelection");
    std::string sortOrder = dm.xQELFile.ReadSimple("EngineeringToolsSortOrder");
    const bool browserPost = QEL3Utils::IsBrowserFormPost(c);
    if (selection.empty()) {
      // The page a choice's post leads to shows what the post said.
      if (!browserPost) QEL3Utils::WriteKeptPostResult(this, c);
      if (firstStart) return FirstStart(c);
      return Normal(c, sortOrder);
    }
    // A choice of country ends the first start, and a later one switches the
    // country again. Each form is taken once: sent again (Back, a reload) it
    // changes nothing, so the profile every visitor shares never goes back
    // to an older choice.
    QEL3Utils::TFormMark mark(this, c);
    // A browser is redirected, so that its next reload repeats no post. Other callers get the page
    // that fits the present state, with the text for the refusal added after it.
    if (mark.SentBefore()) {
      if (browserPost) return QEL3Utils::RedirectAfterRepost(this, c, {});
      QEL3Utils::WriteRepostRefused(c);
      if (firstStart) FirstStart(c);
      else Normal(c, sortOrder);
      return xqel::catalog::WritePageTexts(*this, c, QEL3Utils::kRepostRefusedKey);
    }
    {
      // The first start's end and the chosen country are one write: the
      // choice is kept whole (the flag is shared by every visitor of the
      // profile) or asked for again.
      std::optional<xqel::login::TKernelChange> change(std::in_place, *this, c);
      // error is written by one call after another, while failed keeps the first code that is not
      // 0. The later steps test failed, so nothing more is switched or committed after an error.
      int error = 0;
      QEL3ProfileUtils::SetProfileValues(this, error, "usrFirstStart", "0", "@;@;");
      int failed = error;
      bool individual = JStrToBool(Profile("sysUserIsIndividual", "0"), false);
      // Which profiles exist is not the user's to read: the choice is looked
      // up among the offered country profiles with the administrative chain
      // of the settings (a text that names none switches nothing), the
      // user's chain is switched to it, and the session follows.
      xqel::login::TAdministrativeCaller admin(*this);
      // Texts and ids belong together by position, so the loop below stops at the end of the
      // shorter list.
      std::vector<std::string> texts, ids;
      if (failed == 0) {
        QEL3ProfileUtils::GetSelectableProfiles(&admin, error, "txtCountryLang", texts, ids, !individual, "");
        failed = error;
      }
      // The comparison is exact and the first match ends the search. When no text matches, failed
      // stays 0 and the commit below still ends the first start, with the country unchanged.
      for (std::size_t i = 0; failed == 0 && i < ids.size() && i < texts.size(); ++i) {
        if (texts[i] != selection) continue;
        QEL3ProfileUtils::SwitchProfileID(&admin, &c, error, "txtCountryLang", ids[i], true, true);
        failed = error;
        // The session is given the chain, language and country that c holds after the switch, so
        // this must follow the switch and must not run when it failed.
        if (error == 0)
          xqel::login::ApplySessionProfile(*this, c, c.Get_xQELProfileIDs(), c.Get_xQELLanguage(), c.Get_xQELCountry());
        break;
      }
      // An exception from the commit is turned into a code, so that it takes the same way out as
      // an error from the steps before. A full disk keeps a code of its own, because the code
      // selects the message.
      if (failed == 0) {
        try {
          change->Commit();
        } catch (const std::exception& e) {
          failed = xQELIsDiskFull(e) ? kxQELErrCodeDiskFull : -5;
        }
      }
      // A choice that could not be kept is asked for again, with the reason;
      // the session keeps its chain and language meanwhile, and a first
      // start stays pending.
      if (failed != 0) {
        // The change is dropped without a commit before the answer is built, since FirstStart
        // reads the profiles again.
        change.reset();
        mark.Failed();
        const char* key = QEL3Utils::ProfileSaveFailureKey(failed);
        QEL3Utils::WriteMsgToUser(c, "icon_attention", "", key);
        // The message has to be written before this call, because AnswerUnits picks MsgToUser out
        // of the answer to hand it to the redirect.
        if (browserPost) return QEL3Utils::RedirectAfterPost(this, c, {}, QEL3Utils::AnswerUnits(c, {"MsgToUser"}));
        // The country page is shown here even when the failed choice was a later switch and not
        // part of a first start.
        FirstStart(c);
        xqel::catalog::WritePageTexts(*this, c, key);
        return;
      }
    }
    // Reached only after a successful commit, as the failure branch above marks the form as failed
    // and returns.
    mark.Done();
    // A browser's post is answered by the start page's address.
    if (browserPost) return QEL3Utils::RedirectAfterPost(this, c, {}, "");
    Normal(c, sortOrder);
  }

  // Writes everything the country page needs in one answer: its texts in each offered language,
  // the countries, and the licence text of each country profile. Failed reads of the profile lists
  // are traced and the page is still written with what came back.
  void FirstStart(TxQELApplicationConnection& c) {
    auto& dm = DataModuleAs<TQEL3WebStartPageV1DataModule>();
    // Offline, the program may have been started in the user's language.
    if (xQELRuntimeModus_Offline()) {
      for (const auto& parameter : xQELProgramParameters()) {
        // The length is tested first, so that substr has six characters to compare, and upper and
        // lower case are equal. "/q:xl=de" sets "de", while a bare "/Q:xL=" ends the search and
        // leaves the language as it was.
        if (parameter.size() < 6 || !xqel::IEquals(std::string_view(parameter).substr(0, 6), "/Q:xL=")) continue;
        if (parameter.size() > 6) c.Set_xQELLanguage(parameter.substr(6));
        break;
      }
    }
    int error = 0;
    std::vector<std::string> countryTexts, countryIds, languages, languageIds;
    // The lists and licence texts are read through the administrative caller, as in Page, since
    // the user may not read which profiles exist.
    xqel::login::TAdministrativeCaller admin(*this);
    QEL3ProfileUtils::GetSelectableProfiles(&admin, error, "txtCountryLang", countryTexts, countryIds, true,
                                            dm.xQELFile.ReadSimple("ProfileIDSortOrder"));
    if (error != 0) xQELDS("QEL3WebStartPageV1: the country profiles could not be read: " + std::to_string(error), 3);
    QEL3ProfileUtils::GetSelectableProfiles(&admin, error, "sysPreferredLanguage", languages, languageIds, true, "");
    if (error != 0) xQELDS("QEL3WebStartPageV1: the language profiles could not be read: " + std::to_string(error), 3);
    // A language profile is offered when it is also a country profile; the
    // others (the basic profiles that merely hold a language) are left out.
    std::vector<std::string> offeredIds, offeredLanguages, offeredCountries;
    // The lists are joined by profile id. With country ids 10 and 20 and language ids 20 and 30
    // only 20 is offered, taking its language from one list and its country text from the other.
    // The three results grow together, so one index serves them all.
    for (std::size_t i = 0; i < languageIds.size() && i < languages.size(); ++i)
      for (std::size_t k = 0; k < countryIds.size() && k < countryTexts.size(); ++k)
        if (countryIds[k] == languageIds[i]) {
          offeredIds.push_back(languageIds[i]);
          offeredLanguages.push_back(languages[i]);
          offeredCountries.push_back(countryTexts[k]);
        }
    c.XML_Write_ApplicationTagStart("TranslatedStrings");
    // Writes one text for offered profile i in that profile's language, not the session's. Where
    // no translation comes back the key itself is written, so the value is not left out.
    auto write = [&](const std::string& key, const std::string& group, std::size_t i) {
      std::string language = offeredLanguages[i];
      auto texts = xqel::catalog::TranslateKeys(*this, key, group, language);
      c.XML_Write_ApplicationTagStart("String", true);
      c.XML_Write_ApplicationAttribute("profileId", offeredIds[i]);
      c.XML_Write_ApplicationAttribute("key", key);
      c.XML_Write_ApplicationAttribute("languageId", language);
      c.XML_Write_ApplicationAttribute("language", offeredCountries[i]);
      c.XML_Write_ApplicationAttribute("value", texts.empty() ? key : texts[0]);
      c.XML_Write_ApplicationTagStop();
    };
    // The keys lie in three translation groups, so each group has its own loop. With 3 offered
    // profiles this makes (4 + 1 + 1) * 3 = 18 String elements.
    for (const char* key : {"~OK", "~EulaAccepted", "~SelectYourCountry", "~EnableAutoUpdate"})
      for (std::size_t i = 0; i < offeredIds.size(); ++i) write(key, "PROGRAM", i);
    for (std::size_t i = 0; i < offeredIds.size(); ++i) write("~QelSetupWise162", "SETUP", i);
    for (std::size_t i = 0; i < offeredIds.size(); ++i) write("~SelectYourLanguage", "TUBE", i);
    c.XML_Write_ApplicationTagStop();

    std::string current = Profile("txtCountryLang");
    c.XML_Write_ApplicationTagStart("CountryLanguageSelectionList");
    // The value is the text and not the profile id, because Page looks a choice up by its text.
    // The present country is marked without regard to case.
    for (const auto& text : countryTexts) {
      c.XML_Write_ApplicationTagStart("Item", true);
      c.XML_Write_ApplicationAttribute("Value", text);
      c.XML_Write_ApplicationAttribute("selected", xqel::Utf8IEquals(text, current) ? "true" : "false");
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("TermsAndCondsList");
    for (std::size_t i = 0; i < countryIds.size() && i < countryTexts.size(); ++i) {
      std::string eula;
      QEL3ProfileUtils::GetProfileValues_ProfileID(&admin, error, countryIds[i], "txtEULAMemo", "", "@;@;", eula);
      c.XML_Write_ApplicationTagStart("TermsAndConds", true);
      c.XML_Write_ApplicationAttribute("ProfileID", countryIds[i]);
      c.XML_Write_ApplicationAttribute("Txt", eula);
      c.XML_Write_ApplicationAttribute("Language", countryTexts[i]);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("ShowCountrySelection", "true");
    c.XML_Write_ApplicationUnitWStr("SXTInclude", "SelectYourCountryPage.sxt");
    // The token goes out with the country form, which Page accepts once.
    QEL3Utils::WriteRepostToken(this, c);
    // The same keys are written again as page texts, this time without naming a language, and
    // again by group.
    xqel::catalog::WritePageTexts(*this, c, "~SelectYourLanguage", "TUBE");
    xqel::catalog::WritePageTexts(*this, c, "~QelSetupWise162", "SETUP");
    xqel::catalog::WritePageTexts(*this, c, "~SelectYourCountry;~OK;~EulaAccepted;~EnableAutoUpdate");
  }

  // Builds the page for a user whose country is settled. The tree and favourites run first, then
  // the start texts, customer data, price message and download tool are added, some of them only
  // when profile and settings allow it.
  void Normal(TxQELApplicationConnection& c, const std::string& sortOrder) {
    auto& dm = DataModuleAs<TQEL3WebStartPageV1DataModule>();
    std::vector<TFramePart> parts;
    parts.emplace_back(c, "QEL3WebTreeV1", "TreeService");
    if (xqel::FindServiceEntry("QEL3WebFavoritesV1")) parts.emplace_back(c, "QEL3WebFavoritesV1", "FavoritesService");
    RunFrameParts(*this, c, parts, {"TreeService"});
    c.XML_Write_ApplicationUnitWStr("ShowCountrySelection", "false");
    c.XML_Write_ApplicationUnitWStr("SXTInclude", "xQELInclBody.sxt");
    c.XML_Write_ApplicationUnitWStr("ShowTestRelease", dm.xQELFile.ReadSimple("ShowTestRelease"));

    static const char* kStart[] = {"txtStartLinks", "txtStartHotlineBoxHeadline", "txtStartHotlineBoxContent",
                                   "txtStartPriceDownload", "txtStartHeadline", "txtStartHotline",
                                   "sysInfoXXPDFFileName", "shpAllowPriceRequest"};
    // Each name here belongs to the variable at the same position in kVariables, so the two lists
    // must keep the same length and order.
    static const char* kLinks[] = {"sysCADPDFFileName", "sysFluidDrawLinkName", "sysTrainingLink",
                                   "priceDownloadURL", "priceRegisterURL", "sysQelVersion"};
    static const char* kVariables[] = {"CAD_PDF_FILE_LINK", "FLUIDDRAW_LINK", "TRAINING_LINK", "PRICE_DOWNLOAD_URL",
                                       "PRICE_REGISTER_URL", "QELVERSION"};
    // One call reads both lists, the start texts first and the links behind them. The 8 used below
    // is the length of kStart and must change with it: values[8] is sysCADPDFFileName and becomes
    // CAD_PDF_FILE_LINK.
    std::vector<std::string> names(std::begin(kStart), std::end(kStart));
    names.insert(names.end(), std::begin(kLinks), std::end(kLinks));
    std::vector<std::string> values, defaults(names.size());
    int error = 0;
    QEL3ProfileUtils::GetProfileValuesList(this, error, names, values, defaults);
    // The values are addressed by position, so a shorter answer is filled up with empty texts.
    values.resize(names.size());
    std::vector<std::string> vars;
    for (std::size_t i = 0; i < std::size(kLinks); ++i) vars.push_back(std::string(kVariables[i]) + "=" + values[8 + i]);
    // The links are not written as units of their own but replace variables inside the start
    // texts, so vars must be complete before this loop.
    for (std::size_t i = 0; i < std::size(kStart); ++i)
      c.XML_Write_ApplicationUnitWStr(kStart[i], ExpandVariables(values[i], &vars));

    std::string dateLabel, priceDate, companyLabel, company, customerLabel, customerNo, headline;
    QEL3DBGetCustInfoFromPriceDB_GetCustomerInfo(this, dateLabel, priceDate, companyLabel, company, customerLabel,
                                                 customerNo, headline);
    c.XML_Write_ApplicationUnitWStr("txtDefaultHeadline", headline);
    c.XML_Write_ApplicationUnitWStr("txtPriceDate", dateLabel);
    c.XML_Write_ApplicationUnitWStr("PriceDate", priceDate);
    c.XML_Write_ApplicationUnitWStr("txtCompany", companyLabel);
    c.XML_Write_ApplicationUnitWStr("CompanyName", company);
    c.XML_Write_ApplicationUnitWStr("txtCustomerNo", customerLabel);
    c.XML_Write_ApplicationUnitWStr("UserAccount", customerNo);
    std::string message = Profile("txtStartPageMessage");
    // The message needs a text in the profile as well as outdated prices, and without a text the
    // dates are not looked at. The price date is the one the customer information returned above.
    if (!message.empty() && PricesOutOfDate(priceDate, Profile("priceValidityMonths"), Profile("productRangeDate")))
      c.XML_Write_ApplicationUnitWStr("StartPageMessage", message);
    // The profile must offer the download and the settings must not declare the prices read-only,
    // otherwise neither unit is written. The placeholders for the program folder and the language
    // are filled in here, so the page gets a finished path and parameters.
    if (Profile("shpShowPriceDownloadLink") == "1" && !JStrToBool(dm.xQELFile.ReadSimple("PricesReadOnly", "0"), false)) {
      c.XML_Write_ApplicationUnitWStr(
          "ServiceToolPath", JStringReplaceW(dm.xQELFile.ReadSimple("ServiceToolPath"), "%MYDIR%", xQELGetApplicationsBinDir()));
      c.XML_Write_ApplicationUnitWStr("ServiceToolParams",
                                      JStringReplaceW(dm.xQELFile.ReadSimple("ServiceToolParams"), "%LNG%", c.Get_xQELLanguage()));
    }
    xqel::catalog::WritePageTexts(*this, c, kNormalTexts);
    // Written by hand because it comes from another group. A missing translation gives an empty
    // value here, not the key as on the country page.
    auto price = xqel::catalog::TranslateKeys(*this, "~PriceUpdate", "SERVICE");
    c.XML_Write_ApplicationTagStart("String", true);
    c.XML_Write_ApplicationAttribute("Name", "~PriceUpdate");
    c.XML_Write_ApplicationAttribute("Value", price.empty() ? std::string() : price[0]);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("engToolSortOrder", sortOrder);
  }
};

}  // namespace

void QEL3WebStartPageV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebStartPageV1Service>("QEL3WebStartPageV1", request, answer);
}
