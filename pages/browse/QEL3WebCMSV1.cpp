/*
 * Produces the catalogue frame's menu fragments and, if enabled, the marketing scripts, and writes
 * them into the service's answer. Execute reads the settings first, because the caches, addresses
 * and the choice between server and files all depend on them. For the menus the code looks in a
 * cache, and otherwise asks which menu file belongs to the user, loads it and runs parts of it
 * through an XSLT style sheet. If the online path throws, the object switches to the files in the
 * cms folder. Cache times are counted in days while intervals are set in seconds, hence the
 * divisions by 86400.
 */
#include "pages/browse/QEL3WebCMSV1.h"

#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "framework/Document.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "pages/browse/CMSCaches.h"
#include "support/CatalogSession.h"
#include "support/PortalInfo.h"
#include "support/TextHelpers.h"
#include "support/WinHttpRequest.h"

namespace {

using namespace xqel::pages;
namespace fs = std::filesystem;

// Names the kernel service and the style sheet used for this page; ReadSettings also reads the
// page's own settings through this module's xQELFile.
class TQEL3WebCMSV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebCMSV1DataModule() : TxQELCustomDataModule("QEL3WebCMSV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebCMSV1\\xQEL.xsl";
  }
};

// The style sheet of every menu: one document, stored with its time.
struct TCMSStyleSheetCache {
  // Guards doc, stored and expiry. ExpiredOrEmpty takes no lock itself, so whoever calls it must
  // already hold this one.
  std::mutex mutex;
  // Shared ownership lets a request go on using the document after another request has replaced it
  // here.
  std::shared_ptr<xmlDoc> doc;
  // stored is a CMSNowUTC value, so in days; expiry is in seconds.
  double stored = 0, expiry = 3600;
  bool ExpiredOrEmpty() const {
    thread_local std::mt19937 rng{std::random_device{}()};
    // Up to 59 extra seconds are drawn on each call, so that requests do not all find the sheet
    // expired at the same moment. With expiry 3600 and a spread of 30 the limit is 3630 / 86400,
    // about 0.042 days. Near the limit two calls in a row may therefore answer differently.
    double spread = std::uniform_int_distribution<int>(0, 59)(rng);
    return !doc || CMSNowUTC() - stored > (expiry + spread) / 86400.0;
  }
};
// The function-local static is built on first use, and the language makes sure that happens once
// even when several threads arrive together.
TCMSStyleSheetCache& StyleSheetCache() {
  static TCMSStyleSheetCache cache;
  return cache;
}

// Uniform over 0 to max, both ends included. Callers add it to a refresh interval so that entries
// stored together do not all come due together; max must not be negative.
int RandomSeconds(int max) {
  thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, max)(rng);
}

// Moves ownership: release() empties the DocPtr, and the shared_ptr gets xmlFreeDoc as its deleter
// because a plain delete would not free a libxml2 tree.
std::shared_ptr<xmlDoc> Share(xqel::xml::DocPtr doc) { return std::shared_ptr<xmlDoc>(doc.release(), xmlFreeDoc); }

// Parses a menu document; documents with a DTD are refused by the parser. A
// fetched one is characters already (decoded), a file's its bytes.
xqel::xml::DocPtr ParseOrThrow(const std::string& text, const std::string& where, const char* what,
                               bool decoded = false) {
  std::string error;
  xqel::xml::DocPtr doc = decoded ? xqel::xml::ParseDecoded(text, &error) : xqel::xml::Parse(text, &error);
  // A failed parse becomes an exception reading prefix, source, reason, so callers of this
  // function need no null check.
  if (!doc) throw std::runtime_error(std::string(what) + where + ": " + error);
  return doc;
}

std::string ReadFileText(const std::string& path) {
  // Binary mode hands the bytes on unaltered, which the parser needs to apply the encoding the
  // file declares.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Country and Language come from the cmsLocale profile value and choose the menu; PortalCountry
// and PortalLanguage come from the portal's user details. IsAnonymous compares the two countries,
// so the pairs must not be mixed up.
struct TUserData {
  std::string PortalUserId, FirstName, LastName, Country, Language, PortalCountry, PortalLanguage;
};

class TQEL3WebCMSV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebCMSV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    ReadSettings();
    TCMSMenuHTML html = Menus(c);
    c.XML_Write_ApplicationUnitWStr("CMS_Menue_Top", html.Top);
    c.XML_Write_ApplicationUnitWStr("CMS_Menue_Left", html.Left);
    c.XML_Write_ApplicationUnitWStr("CMS_Menue_Bottom", html.Bottom);
    c.XML_Write_ApplicationUnitWStr("CMS_Menue_Search", html.Search);
    c.XML_Write_ApplicationUnitWStr("CMS_Menue_Shop", html.Shop);
    // MarketingScripts catches its own exceptions, so trouble there cannot undo the menus written
    // above.
    if (marketing_) {
      TCMSMarketingScriptsCacheEntry scripts = MarketingScripts();
      c.XML_Write_ApplicationUnitWStr("Marketing_Script_Head", scripts.Head);
      c.XML_Write_ApplicationUnitWStr("Marketing_Script_Body", scripts.Body);
    }
  }

 private:
  // ---- settings -----------------------------------------------------------

  void ReadSettings() {
    // Two sources are read: f holds this page's own settings, apps the QEL3Applications settings
    // with the server type and the server addresses.
    auto& f = DataModuleAs<TQEL3WebCMSV1DataModule>().xQELFile;
    TxQELFile apps("QEL3Applications");
    serverType_ = apps.ReadSimple("CMSServerType");
    configuredStatic_ = xqel::IEquals(serverType_, "Static");
    // static_ may be switched on later by Menus as a fallback, while configuredStatic_ keeps what
    // the settings said; StyleSheet depends on that difference.
    static_ = configuredStatic_;
    // Returns the Value of the first CMSServer record below the key whose Name matches the type,
    // or an empty string if none does.
    auto server = [&apps](const char* key, const std::string& type) {
      for (const auto& rec : apps.ReadInAttributes(std::string(key) + "/CMSServer", {"Name", "Value"}))
        if (xqel::IEquals(rec[0], type)) return rec[1];
      return std::string();
    };
    for (const char* key : {"CMSServersXMLInfo", "CMSServersXML", "CMSServersXSL", "CMSServersMarketingScriptsHead",
                            "CMSServersMarketingScriptsBody"}) {
      // The addresses for the configured type and the static file names are both read up front, so
      // that a later fallback to files needs no further settings.
      online_[key] = server(key, serverType_);
      static_files_[key] = server(key, "Static");
    }
    connectTimeout_ = f.ReadSimpleInteger("HTTPConnectTimeout", 1000);
    readTimeout_ = f.ReadSimpleInteger("HTTPReadTimeout", 1000);
    // These refresh values, in seconds, say when a cached entry is compared with the server again.
    // The expiration values further down are handed to the caches themselves.
    namedRefresh_ = f.ReadSimpleInteger("NamedUserRefreshMenuInfo", 120);
    anonRefresh_ = f.ReadSimpleInteger("AnonUserRefreshMenuInfo", 600);
    marketingRefresh_ = f.ReadSimpleInteger("MarketingScriptsRefresh", 600);
    marketing_ = JStrToBool(f.ReadSimple("MarketingScriptsEnabled", "false"), false);
    systemInfoText_ = xqel::Trim(ExpandVariables(f.ReadSimple("SystemInfoText")));
    std::string dir = f.ReadSimple("PersistentCacheDir");
    CMSMenuCache().SetExpiry(static_cast<double>(f.ReadSimpleInteger("MenuInfoCacheExpirationSecs", 3600)));
    CMSMenuCache().SetCleanupInterval(static_cast<double>(f.ReadSimpleInteger("MenuInfoCacheCleanupIntervalSecs", 3600)));
    CMSMenuCache().SetDirectory(dir);
    CMSMarketingCache().SetExpiry(static_cast<double>(f.ReadSimpleInteger("MarketingScriptsCacheExpirationSecs", 3600)));
    CMSMarketingCache().SetCleanupInterval(
        static_cast<double>(f.ReadSimpleInteger("MarketingScriptsCacheCleanupIntervalSecs", 3600)));
    CMSMarketingCache().SetDirectory(dir);
    // Other requests read the expiry inside ExpiredOrEmpty, so it is changed under the same lock.
    std::lock_guard lock(StyleSheetCache().mutex);
    StyleSheetCache().expiry = static_cast<double>(f.ReadSimpleInteger("XSLCacheExpiration", 3600));
  }

  // An unknown key and an empty setting both end as an empty name and throw. "menu.xml" becomes
  // cms/menu.xml below the applications' data directory, while "../menu.xml" is refused.
  std::string StaticPath(const char* key) const {
    auto it = static_files_.find(key);
    std::string name = it == static_files_.end() ? std::string() : it->second;
    // Only a plain file name of the cms folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos)
      throw std::runtime_error(std::string("no static file for ") + key);
    return xqel::JoinPath(xqel::JoinPath(xQELGetApplicationsDataDir(), "cms"), name);
  }

  // ---- HTTP ---------------------------------------------------------------

  // The answer's text; an XML answer (xml) read in the encoding it declares.
  std::string Get(const std::string& url, const char* call, long& status, const std::string& cookie = {},
                  bool xml = false) {
    auto xhr = CreateWinHttpXHR();
    // The four values are the limits for resolving, connecting, sending and receiving, in
    // milliseconds; the connect setting covers the first two, the read setting the last two.
    xhr->setTimeouts(static_cast<long>(connectTimeout_), static_cast<long>(connectTimeout_),
                     static_cast<long>(readTimeout_), static_cast<long>(readTimeout_));
    // The false asks for a synchronous request, so status and text are ready as soon as send
    // returns.
    xhr->open("GET", url, xqel::com::OleVariant(false), {}, {});
    if (!cookie.empty()) xhr->setRequestHeader("Cookie", cookie);
    // Only a request that could not be carried out throws here. An HTTP error such as 404 comes
    // back through status, which the callers must check.
    if (xhr->send(xqel::com::OleVariant()) != xqel::com::S_OK) {
      xqel::com::ErrorInfo info;
      xqel::com::GetErrorInfo(info);
      throw std::runtime_error(std::string(call) + ": " + info.Description);
    }
    status = 0;
    xhr->status(status);
    if (xml) return ResponseXmlText(*xhr);
    std::string text;
    xhr->responseText(text);
    return text;
  }

  // ---- menus --------------------------------------------------------------

  TCMSMenuHTML Menus(TxQELApplicationConnection& c) {
    TUserData user;
    TCMSMenuCacheEntry entry;
    // With configured static menus the user stays blank: neither the file paths nor the cache key
    // depend on it, and IsAnonymous takes an empty id as anonymous.
    if (!static_) {
      try {
        user = UserData(c);
        // Keeps both the cache key and the [userid] part of the address from being empty.
        if (user.PortalUserId.empty()) user.PortalUserId = "anonymous";
        std::string locale = xqel::AsciiLower(xqel::catalog::ProfileValue(*this, "cmsLocale"));
        // Split at the first underscore: "en_GB" is lowered to "en_gb" and gives language "en" and
        // country "gb". A value without an underscore throws and so leads to the static menus.
        std::size_t us = locale.find('_');
        if (us == std::string::npos) throw std::runtime_error("Invalid profile value for cmsLocale: " + locale);
        user.Language = locale.substr(0, us);
        user.Country = locale.substr(us + 1);
        return MenusWithCache(user);
      } catch (const std::exception& e) {
        xQELDS("Error retrieving CMS menu HTML for UserId=" + user.PortalUserId + " / Country = " + user.Country +
                   " / Locale = " + user.Language + ": " + e.what(),
               3);
        // Stays set until ReadSettings runs again. The call below then takes the file branch and
        // passes the menu cache by; an exception from it is no longer caught here.
        static_ = true;
      }
    }
    return MenusWithCache(user);
  }

  // When XML_Execute answers false the fields stay blank instead of an exception being thrown, and
  // Menus goes on with the id "anonymous".
  TUserData UserData(TxQELApplicationConnection& c) {
    TUserData u;
    TxQELApplicationConnection call(&c);
    call.Set_xQELReceiver("QEL3DatPortInfoV1");
    call.XML_Write_DocumentStart();
    if (call.XML_Execute()) {
      TPortalUserData d;
      QEL3DatPortInfoV1_GetUserDetails(&call, d);
      u.PortalUserId = d.PortalUserId;
      u.FirstName = d.FirstName;
      u.LastName = d.LastName;
      u.PortalCountry = d.Country;
      u.PortalLanguage = d.Language;
    }
    return u;
  }

  TCMSMenuHTML MenusWithCache(const TUserData& user) {
    // One entry per user, country and language, for example "u123#gb#en" for the id "U123";
    // lowering the id lets different spellings share an entry.
    std::string key = static_ ? "static" : xqel::AsciiLower(user.PortalUserId) + "#" + user.Country + "#" + user.Language;
    TCMSMenuCacheEntry entry;
    bool expired = false;
    // Without a stored entry there is nothing to show, so an exception from this fetch goes up to
    // Menus, which turns to the static files. Static menus are read and transformed anew each
    // time.
    if (static_ || !CMSMenuCache().Get(key, entry, expired)) {
      FetchMenus(user, entry, true);
      entry.RefreshTime = CMSNowUTC();
      if (!static_) CMSMenuCache().Put(key, entry);
      return entry.Html;
    }
    // The random part spreads the refreshes: with the defaults an anonymous entry comes due after
    // 600 to 629 seconds, a named user's after 120 to 129.
    double interval = entry.Anonymous ? anonRefresh_ + RandomSeconds(29) : namedRefresh_ + RandomSeconds(9);
    if (CMSNowUTC() - entry.RefreshTime > interval / 86400.0) {
      try {
        // False means that the server named the same file with the same timestamp, so the stored
        // fragments serve again without loading or transforming the menu file.
        if (FetchMenus(user, entry, false)) {
          entry.RefreshTime = CMSNowUTC();
          CMSMenuCache().Put(key, entry);
        } else {
          CMSMenuCache().Touch(key);
        }
      } catch (const std::exception& e) {
        // A failed refresh is only logged. FetchMenus assigns Html as its last step, so entry
        // still holds the earlier fragments and they are returned.
        xQELDS("Error refreshing CMS menu HTML for UserId=" + user.PortalUserId + " / Country = " + user.Country +
                   " / Locale = " + user.Language + ": " + e.what(),
               3);
      }
    }
    return entry.Html;
  }

  // Anonymous means an empty id, an id beginning with "ano_" or "generic_", or a portal country
  // other than the locale's: portal "GB" with locale "en_gb" is a named user, with "de_de" an
  // anonymous one. The answer sets both the refresh interval and the loggedIn parameter.
  static bool IsAnonymous(const TUserData& u) {
    std::string id = xqel::AsciiLower(u.PortalUserId);
    return id.empty() || id.rfind("ano_", 0) == 0 || id.rfind("generic_", 0) == 0 ||
           !xqel::IEquals(u.PortalCountry, u.Country);
  }

  // True when the menus changed (always with force).
  bool FetchMenus(const TUserData& user, TCMSMenuCacheEntry& entry, bool force) {
    // Works in two steps: find out which menu file applies and how old it is, then load and
    // transform it unless both facts match the entry.
    std::string fileName, timestamp;
    if (static_) {
      std::string path = StaticPath("CMSServersXMLInfo");
      xqel::xml::DocPtr info = ParseOrThrow(ReadFileText(path), path, "TQEL3WebCMSV1: Error loading ");
      fileName = xqel::Trim(xqel::xml::SelectText(info.get(), "/orvex-nis/response/filename"));
      struct stat st {};
      // Static menus take their timestamp from the info file's modification time in UTC; online it
      // is the last-update attribute of the answer.
      if (stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot read the time of " + path);
      std::time_t tt = st.st_mtime;
      std::tm tm{};
      gmtime_r(&tt, &tm);
      char buf[96];
      std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                    tm.tm_hour, tm.tm_min, tm.tm_sec);
      timestamp = buf;
    } else {
      std::string url = online_["CMSServersXMLInfo"];
      // Each value is URL-encoded before it replaces its placeholder, so that a character such as
      // & in an id stays part of the value.
      url = JStringReplaceW(url, "[userid]", xQELURLEncode(user.PortalUserId));
      url = JStringReplaceW(url, "[country]", xQELURLEncode(user.Country));
      url = JStringReplaceW(url, "[locale]", xQELURLEncode(user.Language));
      long status = 0;
      std::string text = Get(url, "CMSMenuInfo", status, {}, true);
      if (status != 200) throw std::runtime_error("HTTP Response code " + std::to_string(status));
      try {
        xqel::xml::DocPtr info = ParseOrThrow(text, url, "TQEL3WebCMSV1: Error loading ", true);
        xqel::xml::Node node = xqel::xml::SelectNode(info.get(), "/orvex-nis/response/filename");
        // File name and timestamp are both required, because together they are what the comparison
        // below goes by.
        if (!node) throw std::runtime_error("Error finding node \"/orvex-nis/response/filename\"");
        fileName = xqel::Trim(node.Text());
        if (fileName.empty()) throw std::runtime_error("Error: CMS menu filename is empty");
        if (!node.HasAttr("last-update")) throw std::runtime_error("Error finding atrribute \"last-update\"");
        timestamp = xqel::Trim(node.Attr("last-update"));
        if (timestamp.empty()) throw std::runtime_error("Error: CMS menu file timestamp is empty");
      } catch (const std::exception&) {
        // Records the raw answer and rethrows the same exception, leaving it to the callers
        // whether stored or static menus are used.
        xQELDS("Error parsing MenuInfo XML: " + text, 0);
        throw;
      }
    }
    // Both must match: a new name with the old time, or the old name with a new time, counts as a
    // change.
    if (!force && fileName == entry.MenuFileName && timestamp == entry.MenuFileTimestamp) return false;
    // These fields must be filled before Fragments runs, since it takes country, language, login
    // state and user name from the entry.
    entry.UserId = user.PortalUserId;
    entry.Initial = user.FirstName.empty() ? std::string() : user.FirstName.substr(0, 1) + ".";
    entry.LastName = user.LastName;
    entry.Country = user.Country;
    entry.Language = user.Language;
    entry.Anonymous = IsAnonymous(user);
    entry.RefreshTime = CMSNowUTC();
    entry.MenuFileName = fileName;
    entry.MenuFileTimestamp = timestamp;
    xqel::xml::DocPtr menu;
    if (static_) {
      // The name was read out of the info file, so it has to pass the same plain-name test as the
      // names in StaticPath.
      if (fileName.find('/') != std::string::npos || fileName.find('\\') != std::string::npos ||
          fileName.find("..") != std::string::npos)
        throw std::runtime_error("TQEL3WebCMSV1: the menu file name is no plain file name: " + fileName);
      std::string path = xqel::JoinPath(xqel::JoinPath(xQELGetApplicationsDataDir(), "cms"), fileName);
      menu = ParseOrThrow(ReadFileText(path), path, "TQEL3WebCMSV1: Error loading ");
    } else {
      std::string url = JStringReplaceW(online_["CMSServersXML"], "[filename]", xQELURLEncode(fileName));
      long status = 0;
      std::string text = Get(url, "CMSMenuXML", status, {}, true);
      if (status != 200) throw std::runtime_error("HTTP Response code " + std::to_string(status));
      // A 200 answer can still be blank; caught here, it gets its own message instead of a parser
      // error.
      if (xqel::Trim(text).empty()) throw std::runtime_error("Empty response XML");
      menu = ParseOrThrow(text, url, "TQEL3WebCMSV1: Error loading ", true);
    }
    entry.Html = Fragments(*menu, entry);
    return true;
  }

  // Reads and parses the file on each call and stores nothing in StyleSheetCache.
  std::shared_ptr<xmlDoc> StaticStyleSheet() {
    std::string path = StaticPath("CMSServersXSL");
    std::string text = ReadFileText(path);
    std::string error;
    xqel::xml::DocPtr doc = xqel::xml::Parse(text, &error);
    if (!doc) throw std::runtime_error("TQEL3WebCMSV1: Error loading xsl " + path + ": " + error);
    return Share(std::move(doc));
  }

  // Tests configuredStatic_, not static_: when the menus fell back to files, the server's style
  // sheet is still tried first.
  std::shared_ptr<xmlDoc> StyleSheet() {
    if (configuredStatic_) return StaticStyleSheet();
    auto& cache = StyleSheetCache();
    bool refresh;
    {
      std::lock_guard lock(cache.mutex);
      refresh = cache.ExpiredOrEmpty();
    }
    if (refresh) {
      // Fetched outside the lock; the first store after expiry wins.
      std::shared_ptr<xmlDoc> fetched;
      // Any failure leaves fetched null. The old document then stays in the cache and is used
      // although it has expired, and the next call tries again.
      try {
        long status = 0;
        std::string text = Get(online_["CMSServersXSL"], "CMSMenuXSL", status, {}, true);
        if (status == 200) {
          if (xqel::xml::DocPtr doc = xqel::xml::ParseDecoded(text)) fetched = Share(std::move(doc));
          else xQELDS("Error parsing XSL: " + text, 0);
        }
      } catch (const std::exception& e) {
        xQELDS(std::string("QEL3WebCMSV1: CMSMenuXSL: ") + e.what(), 3);
      }
      std::lock_guard lock(cache.mutex);
      // Checked again under the lock, because another request may have stored a sheet during the
      // download.
      if (cache.ExpiredOrEmpty() && fetched) {
        cache.doc = fetched;
        cache.stored = CMSNowUTC();
      }
    }
    std::shared_ptr<xmlDoc> doc;
    {
      std::lock_guard lock(cache.mutex);
      doc = cache.doc;
    }
    // The installed file is needed only as long as no download has ever succeeded, since a stored
    // document is never cleared.
    return doc ? doc : StaticStyleSheet();
  }

  // The five fragments of a menu file.
  TCMSMenuHTML Fragments(xmlDoc& menu, const TCMSMenuCacheEntry& entry) {
    try {
      std::shared_ptr<xmlDoc> xsl = StyleSheet();
      // On success the compiled style sheet owns its document and frees it, and compiling alters
      // the tree. It therefore gets a deep copy, and the cached document stays as it was for other
      // requests.
      std::unique_ptr<xsltStylesheet, void (*)(xsltStylesheetPtr)> style(
          xsltParseStylesheetDoc(xmlCopyDoc(xsl.get(), 1)), xsltFreeStylesheet);
      if (!style) throw std::runtime_error("the style sheet is no XSLT");
      std::vector<std::pair<std::string, std::string>> params = {{"rdeXmlID", "cat_shop"}};
      if (!systemInfoText_.empty()) params.emplace_back("searchPosfix", systemInfoText_);
      params.emplace_back("country", entry.Country);
      params.emplace_back("language", entry.Language);
      params.emplace_back("showDTN", "off");
      params.emplace_back("showFirstLevel", "on");
      if (entry.Anonymous) {
        params.emplace_back("loggedIn", "false");
      } else {
        params.emplace_back("username", entry.Initial + " " + entry.LastName);
        params.emplace_back("loggedIn", "true");
      }
      TCMSMenuHTML html;
      html.Top = Transform(style.get(), menu, "/navMenu/genericMenu", params);
      html.Left = Transform(style.get(), menu, "/navMenu/navigation", params);
      html.Bottom = Transform(style.get(), menu, "/navMenu/footer", params);
      html.Search = Transform(style.get(), menu, "/navMenu/quickSearch", params);
      // Changes the menu tree itself, so it must follow the Left fragment, which uses the same
      // navigation node. Transform copies the node when called, so only the Shop fragment below
      // sees the attribute.
      if (xqel::xml::Node shop = xqel::xml::SelectNode(&menu, "/navMenu/navigation/navNode/navNode[@id='cat_shop']"))
        shop.SetAttr("visible", "false");
      // The shop fragment gets its own parameters, with first level and DTN switched the other way
      // round and no user or locale values.
      std::vector<std::pair<std::string, std::string>> shopParams = {
          {"showFirstLevel", "off"}, {"showDTN", "on"}, {"visible", "false"}, {"rdeXmlID", "cat_shop"}};
      html.Shop = Transform(style.get(), menu, "/navMenu/navigation", shopParams);
      return html;
    } catch (const std::exception& e) {
      xQELDS(e.what(), 0);
      throw std::runtime_error(std::string("QEL3WebCMSV1: Error processing CMS XML") + e.what());
    }
  }

  // One node of the menu file through the style sheet; a missing node gives
  // nothing. The style sheet may read and write no file and reach no network.
  static std::string Transform(xsltStylesheet* style, xmlDoc& menu, const char* path,
                               const std::vector<std::pair<std::string, std::string>>& params) {
    xqel::xml::Node node = xqel::xml::SelectNode(&menu, path);
    if (!node) return {};
    // The node is copied into a document of its own, so the style sheet finds it as the root
    // element and cannot alter menu.
    xmlDocPtr input = xmlNewDoc(BAD_CAST "1.0");
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> in(input, xmlFreeDoc);
    xmlNodePtr copy = xmlDocCopyNode(node.raw(), input, 1);
    xmlDocSetRootElement(input, copy);
    std::unique_ptr<xsltTransformContext, void (*)(xsltTransformContextPtr)> ctxt(
        xsltNewTransformContext(style, input), xsltFreeTransformContext);
    std::unique_ptr<xsltSecurityPrefs, void (*)(xsltSecurityPrefsPtr)> prefs(xsltNewSecurityPrefs(),
                                                                             xsltFreeSecurityPrefs);
    for (auto option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                        XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
      xsltSetSecurityPrefs(prefs.get(), option, xsltSecurityForbid);
    // Must happen before the transformation starts. The context keeps only a pointer, so prefs has
    // to live until the run is over.
    xsltSetCtxtSecurityPrefs(prefs.get(), ctxt.get());
    // libxslt expects name, value, name, value and a closing null. The pointers refer to the
    // strings in params, which outlive the call.
    std::vector<const char*> list;
    for (const auto& [n, v] : params) {
      list.push_back(n.c_str());
      list.push_back(v.c_str());
    }
    list.push_back(nullptr);
    // Values go in as plain strings, never as expressions.
    xsltQuoteUserParams(ctxt.get(), list.data());
    xmlDocPtr result = xsltApplyStylesheetUser(style, input, nullptr, nullptr, nullptr, ctxt.get());
    // A result tree can exist even though the run ended in an error state, so both are tested and
    // a partial tree is freed before the throw.
    if (!result || ctxt->state != XSLT_STATE_OK) {
      if (result) xmlFreeDoc(result);
      throw std::runtime_error(std::string(": the transformation of ") + path + " failed");
    }
    xmlChar* out = nullptr;
    int len = 0;
    // Serialises as the style sheet's output settings ask. An empty result leaves out null, which
    // becomes an empty string; the buffer belongs to the caller and is released with xmlFree.
    xsltSaveResultToString(&out, &len, result, style);
    std::string html = out ? std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(len)) : std::string();
    xmlFree(out);
    xmlFreeDoc(result);
    return html;
  }

  // ---- marketing scripts --------------------------------------------------

  TCMSMarketingScriptsCacheEntry MarketingScripts() {
    TCMSMarketingScriptsCacheEntry entry;
    // The policy "---" stands for a visitor without a readable choice in the cookie; no cookie is
    // then sent on.
    std::string country, language, policy = "---";
    try {
      std::string locale = xqel::AsciiLower(xqel::catalog::ProfileValue(*this, "cmsLocale"));
      std::size_t us = locale.find('_');
      if (us == std::string::npos) throw std::runtime_error("Invalid profile value for cmsLocale: " + locale);
      language = locale.substr(0, us);
      // Anything after a hyphen is dropped here: "zh-hans_cn" gives language "zh" and country
      // "cn". Without a hyphen find returns npos and the whole text stays.
      language = language.substr(0, language.find('-'));
      country = locale.substr(us + 1);
      std::string cookie = CookieField(xQELServerVariable("HTTP_COOKIE"), "ckns_policy");
      // Only the fifth character counts. Mapping it to one of two fixed texts limits the cache to
      // three entries per country and language, and only those fixed texts go out as a cookie.
      if (cookie.size() > 4 && cookie[4] == '1') policy = "10001";
      else if (cookie.size() > 4 && cookie[4] == '0') policy = "10000";
      std::string key = country + "#" + language + "#" + policy;
      bool expired = false;
      if (!CMSMarketingCache().Get(key, entry, expired)) {
        FetchScripts(country, language, policy, entry, true);
        entry.FetchTime = CMSNowUTC();
        CMSMarketingCache().Put(key, entry);
      } else if (CMSNowUTC() - entry.FetchTime > (marketingRefresh_ + RandomSeconds(29)) / 86400.0) {
        if (FetchScripts(country, language, policy, entry, false)) {
          entry.FetchTime = CMSNowUTC();
          CMSMarketingCache().Put(key, entry);
        } else {
          CMSMarketingCache().Touch(key);
        }
      }
    } catch (const std::exception& e) {
      // Scripts are optional for the page, so the error is logged and the entry is returned as far
      // as it was filled.
      xQELDS("Error refreshing marketing scripts for country=" + country + " / language=" + language +
                 " / ckns_policy=" + policy + ": " + e.what(),
             3);
    }
    return entry;
  }

  // Takes the first part between semicolons that begins with the name and an equals sign, and cuts
  // its value at a comma: "a=1; ckns_policy=10001,x" gives "10001".
  static std::string CookieField(const std::string& header, const std::string& name) {
    for (const auto& part : xqel::Split(header, ";")) {
      std::string p = xqel::Trim(part);
      if (p.rfind(name + "=", 0) == 0) {
        std::string value = p.substr(name.size() + 1);
        return xqel::Trim(value.substr(0, value.find(',')));
      }
    }
    return {};
  }

  bool FetchScripts(const std::string& country, const std::string& language, const std::string& policy,
                    TCMSMarketingScriptsCacheEntry& entry, bool force) {
    static const std::string kWatermark = "<!-- cookie:ckns_policy: ###";
    std::string texts[2];
    const char* keys[2] = {"CMSServersMarketingScriptsHead", "CMSServersMarketingScriptsBody"};
    for (int i = 0; i < 2; ++i) {
      // Each script has its own try, so trouble with the head does not keep the body from being
      // requested.
      try {
        std::string url = JStringReplaceW(online_[keys[i]], "[country]", xQELURLEncode(country));
        url = JStringReplaceW(url, "[language]", xQELURLEncode(language));
        long status = 0;
        texts[i] = Get(url, i == 0 ? "CMSMarketingScriptsHead" : "CMSMarketingScriptsBody", status,
                       policy == "---" ? std::string() : "ckns_policy=" + policy);
        if (status != 200) throw std::runtime_error("HTTP Response code " + std::to_string(status));
        if (texts[i].find(kWatermark) == std::string::npos)
          throw std::runtime_error("Watermark not found in content: " + kWatermark);
      } catch (const std::exception& e) {
        xQELDS(std::string(i == 0 ? "Error retrieving marketing scripts head for country="
                                  : "Error retrieving marketing scripts body for country=") +
                   country + " / language=" + language + " / ckns_policy=" + policy + ": " + e.what(),
               3);
      }
    }
    if (force) {
      entry.Head = texts[0];
      entry.Body = texts[1];
      return true;
    }
    bool changed = false;
    // Pairs each new text with the address of its field, so the loop writes into the entry itself
    // and reports a change if either one differed.
    for (auto [text, field] : {std::pair{&texts[0], &entry.Head}, std::pair{&texts[1], &entry.Body}})
      if (*text != *field) {
        *field = *text;
        changed = true;
      }
    return changed;
  }

  std::string serverType_, systemInfoText_;
  bool configuredStatic_ = false, static_ = false, marketing_ = false;
  // Both maps are keyed by the setting's name: online_ holds addresses with placeholders,
  // static_files_ file names for the cms folder.
  std::map<std::string, std::string> online_, static_files_;
  // The two timeouts are in milliseconds, the three refresh intervals in seconds.
  long long connectTimeout_ = 1000, readTimeout_ = 1000, namedRefresh_ = 120, anonRefresh_ = 600,
            marketingRefresh_ = 600;
};

}  // namespace

void QEL3WebCMSV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebCMSV1Service>("QEL3WebCMSV1", request, answer);
}
