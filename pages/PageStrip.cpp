#include "pages/PageStrip.h"

#include <libxml/tree.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Administration.h"
#include "framework/AdministrationOps.h"
#include "framework/ApplicationConnection.h"
#include "framework/DatabaseBusy.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "support/PortalInfo.h"
#include "support/Translation.h"

namespace xqel::pages {

namespace {

constexpr const char* kTranslator = "QEL3TranslatorV1";

// Asks the translator in the page's request: its session, profiles and language.
class TStripCaller : public TxQELService {
 public:
  explicit TStripCaller(const TxQELApplicationConnection& request) {
    Attach("xQELPageStrip", std::make_unique<TxQELCustomDataModule>("xQELPageStrip"));
    GetApplicationConnection().CopyContextFrom(request);
  }
  void Execute(TxQELApplicationConnection&) override {}
};

// The name of a language: in the language itself, else in the page's
// language, else its id.
std::string LanguageName(TStripCaller& caller, const std::string& id) {
  const std::string key = "~P_LANGUAGE_ISO_" + id;
  for (const std::string& in : {id, caller.Get_xQELLanguage()}) {
    std::string name = xQELTranslateString(&caller, kTranslator, "PROGRAM", key, ";", in);
    if (!name.empty() && name != key) return name;
  }
  return id;
}

// The installed languages (those of the product texts), each with its name,
// for the header's language switch.
void WriteLanguages(const TxQELApplicationConnection& request, xqel::xml::Node app) {
  TStripCaller caller(request);
  xqel::xml::Node list = app.AppendChild("InstalledLanguages");
  for (const std::string& id : xQELInstalledLanguages(&caller)) {
    xqel::xml::Node language = list.AppendChild("Language");
    language.SetAttr("Id", id);
    language.SetAttr("Name", LanguageName(caller, id));
  }
}

// The table as the settings files hold it now.
std::string ReadBasketURL(const TxQELFile& settings, bool portal, const std::string& role) {
  std::string system = settings.ReadSimple("PortalSystemType");
  const char* section = portal ? "QEL3BasketURLsOnline" : "QEL3BasketURLsOffline";
  for (const std::string& path : {settings.UserPath(), settings.InstallationPath()}) {
    std::ifstream in(path);
    if (!in) continue;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    xqel::xml::DocPtr doc = xqel::xml::Parse(text);
    if (!doc) continue;
    for (auto urls : xqel::xml::Root(doc.get()).Children("QEL3BasketURLs"))
      for (auto s : urls.Children(section))
        if (s.Attr("PortalSystemType") == system)
          for (auto u : s.Children("QEL3BasketURL"))
            if (u.Attr("User") == role) return u.Text();
  }
  return {};
}

}  // namespace

std::string BasketLinkURL(const TxQELFile& settings, bool portal, const std::string& role) {
  // The table is read once per settings generation.
  static std::mutex mutex;
  static std::uint64_t generation = 0;
  static std::map<std::string, std::string> cache;
  std::string key = settings.FileName + "\n" + (portal ? "1" : "0") + role;
  std::lock_guard lock(mutex);
  if (generation != xqel::SettingsGeneration()) {
    cache.clear();
    generation = xqel::SettingsGeneration();
  }
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  return cache[key] = ReadBasketURL(settings, portal, role);
}

void WriteTemplateTexts(const TxQELApplicationConnection& request, _xmlDoc* answer,
                        const std::vector<std::string>& keys) {
  xqel::xml::Node app = xqel::xml::SelectNode(answer, "/*/xQEL:ApplicationParameter");
  if (!app) return;
  // What the page's service wrote stands: it may hold another theme's text.
  // Every page does this: its texts are compared where they stand.
  std::vector<bool> written(keys.size(), false);
  for (xmlNodePtr n = app.raw()->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || !xmlStrEqual(n->name, BAD_CAST "XMLString")) continue;
    xmlChar* name = xmlGetNoNsProp(n, BAD_CAST "Name");
    if (!name) continue;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (!written[i] && xmlStrEqual(name, BAD_CAST keys[i].c_str())) written[i] = true;
    xmlFree(name);
  }
  std::vector<const std::string*> missing;
  std::string asked;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (written[i]) continue;
    if (!missing.empty()) asked += QEL3Utils::kNeverMatchingSeparator;
    missing.push_back(&keys[i]);
    asked += keys[i];
  }
  if (missing.empty()) return;
  // One question for all of them; the translator keeps its answers.
  TStripCaller caller(request);
  const std::vector<std::string> texts = xqel::Split(
      xQELTranslateString(&caller, kTranslator, "PROGRAM", asked, QEL3Utils::kNeverMatchingSeparator, ""),
      QEL3Utils::kNeverMatchingSeparator);
  for (std::size_t i = 0; i < missing.size(); ++i) {
    // No namespace: the parent's is not the texts' (xmlNewChild would give it).
    xmlNodePtr s = xmlAddChild(app.raw(), xmlNewDocNode(answer, nullptr, BAD_CAST "XMLString", nullptr));
    const std::string& text = i < texts.size() && !texts[i].empty() ? texts[i] : *missing[i];
    xmlNewProp(s, BAD_CAST "Name", BAD_CAST missing[i]->c_str());
    xmlNewProp(s, BAD_CAST "Value", BAD_CAST text.c_str());
  }
}

void WritePageStrip(const TxQELAdminContext& ctx, const TxQELApplicationConnection& request, _xmlDoc* answer) {
  xqel::xml::Node app = xqel::xml::SelectNode(answer, "/*/xQEL:ApplicationParameter");
  if (!app) return;
  if (!app.Child("InstalledLanguages")) WriteLanguages(request, app);
  if (app.Child("PageStrip")) return;
  const std::string sessionId = request.Get_xQELSessionID();
  if (sessionId.empty()) return;
  // The session as it is now: the page may just have logged in or out.
  std::string profileIds = request.Get_xQELProfileIDs(), language, country, failure;
  bool dbFailure = false;
  std::string session = sessionId;
  xQELAdministration_SetProfileIDsAndLanguage_Ex4(ctx, session, "", "", profileIds, language, country, dbFailure,
                                                  failure, nullptr);
  if (dbFailure) return;
  int error = 0;
  std::string values, user;
  // The administration privilege in the same read: the user's own page then
  // links the user administration (which checks the privilege itself).
  xQELAdministration_GetProfileValues(ctx, profileIds, "sysWithLogin@;@;sysPrivilege_AdminPrivilege", values, "",
                                      "@;@;", error);
  std::vector<std::string> flags = xqel::Split(values, "@;@;");
  flags.resize(2);
  const bool admin = error == 0 && flags[1] == "1";
  if (error == 0 && flags[0] == "1") {
    xQELAdministration_GetUsername(ctx, profileIds, sessionId, user, error);
    if (error != 0) user.clear();
  }

  TxQELApplicationConnection call(&request);
  call.Set_xQELProfileIDs(profileIds);
  call.XML_Write_DocumentStart();
  std::string basket, basketURL;
  bool portalNotReached = false;
  if (xqel::IEquals(call.Get_xQELRuntimeModus(), xqel::kRuntimeOnlineWithPortal)) {
    // The platform holds the basket and counts it.
    call.Set_xQELReceiver("QEL3WebGetNrPartsInBasket");
    if (call.XML_Execute()) basket = call.XML_Read_ApplicationUnitWStr("Number");
    // The header leads to that basket: the portal's basket link of the
    // catalogue frame for the user's role.
    std::string portalUserId, role;
    QEL3DatPortInfoV1_GetPortalUserIdAndRoles(portalUserId, role, &call, &portalNotReached);
    if (!role.empty()) basketURL = BasketLinkURL(TxQELFile("QEL3WebMainV1"), true, role);
  } else {
    // The local basket: the store counts the positions the basket page would
    // list, with one statement instead of the whole page running for every
    // page. "?" as that count answers when the basket cannot be read (also
    // when its database cannot), or not be made while another program holds
    // the baskets (a page's own books: no page is held up for them).
    call.Set_xQELReceiver("QEL3DatShopV1");
    call.XML_Write_ApplicationUnitWStr("WantedOperation", "ActualShopGetNumberOfListedPartNos");
    xqel::TxQELShortLockWait briefly(xqel::kBookkeepingLockWaitMs);
    xqel::TxQELReadFallback leftOut;
    basket = call.XML_Execute() ? call.XML_Read_ApplicationUnitWStr("ActualShopNumberOfPartNos") : "?";
  }

  xqel::xml::Node strip = app.AppendChild("PageStrip");
  strip.SetAttr("User", user);
  strip.SetAttr("Basket", basket);
  if (admin && !user.empty()) strip.SetAttr("Admin", "1");
  if (!basketURL.empty()) strip.SetAttr("BasketURL", basketURL);
  // The user's sign-on could not be read from the portal: the page says so,
  // rather than look signed on with nothing of the user's.
  if (portalNotReached) strip.SetAttr("PortalNotReached", "1");
}

}  // namespace xqel::pages
