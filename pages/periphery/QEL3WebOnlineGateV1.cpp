/*
 * Works out the address of an online application and answers it as ApplURL. Execute looks the
 * requested name up in a fixed table: some applications bring their address in the request, which
 * has to pass the check against the allowed links, and the others take a template from the
 * settings that is filled with the user's locale. When the runtime is offline, the notice texts
 * named in the same table row are translated and added. A name missing from the table is still
 * looked up in the settings, but has no notice texts.
 */
#include "pages/periphery/QEL3WebOnlineGateV1.h"

#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogSession.h"
#include "support/Translation.h"

namespace xqel::pages {

// An allowed entry ending in "/tools" admits that address itself and one that goes on with
// "/tools/a", but not one that goes on with "/toolbox" or "/tools2". An empty list admits nothing.
bool IsAllowedGateLink(const std::string& url, const std::vector<std::string>& allowed) {
  // The scheme is checked before the list, so other schemes are refused whatever the settings
  // contain.
  if (!IStartsWith(url, "http://") && !IStartsWith(url, "https://")) return false;
  for (const auto& raw : allowed) {
    std::string a = Trim(raw);
    if (a.empty() || (!IStartsWith(a, "http://") && !IStartsWith(a, "https://"))) continue;
    // The whole address is compared before the "/" is added, since an address equal to an entry
    // without a final "/" would be too short for the prefix test.
    if (IEquals(url, a)) return true;
    // A prefix ends at a path separator, so that "https://a.example" never
    // admits "https://a.example.evil".
    if (a.back() != '/') a += '/';
    if (url.size() >= a.size() && IEquals(url.substr(0, a.size()), a)) return true;
  }
  return false;
}

}  // namespace xqel::pages

namespace {

class TQEL3WebOnlineGateV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebOnlineGateV1DataModule() : TxQELCustomDataModule("QEL3WebOnlineGateV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
  }
};

struct TGateApp {
  const char* app;
  // If true, the request's url is the address and the settings supply only the list of allowed
  // links.
  bool addressFromRequest;
  const char* noticeKeys;  // ";"-joined; empty for none
};

// The names are compared exactly, including case. The notice keys stand in the order headline,
// text, link, which Execute relies on when it writes the translated texts by index.
const TGateApp kApps[] = {
    {"link", true, "~RedirLinkHeadline;~RedirLinkTxt;~RedirLinkLink"},
    {"TQA", false, "~RedirTQAHeadline;~RedirTQATxt;~RedirTQALink"},
    {"wyv", true, "~RedirWYVHeadline;~RedirWYVTxt;~RedirWYVLink"},
    {"jmw", true, ""},
    {"Plenkaro", false, "~RedirDRUVHeadline;~RedirDRUVTxt;~RedirDRUVLink"},
    {"KWF", false, "~RedirKWFHeadline;~RedirKWFTxt;~RedirKWFLink"},
};

class TQEL3WebOnlineGateV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebOnlineGateV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& settings = DataModule().xQELFile;
    const std::string app = c.XML_Read_ApplicationUnitWStr("app");
    const std::string headline = c.XML_Read_ApplicationUnitWStr("headline");
    const std::string url = c.XML_Read_ApplicationUnitWStr("url");
    const std::string preset = c.XML_Read_ApplicationUnitWStr("Preset");
    const std::string orderId = c.XML_Read_ApplicationUnitWStr("orderId");
    const std::string locale = xqel::AsciiLower(xqel::catalog::ProfileValue(*this, "cmsLocale"));
    const std::string language = locale.substr(0, 2);
    // "de-at" gives the language "de" and the country "at", while "de" alone gives "de" for both.
    // The length is tested because size() - 2 would wrap around for a shorter locale.
    const std::string country = locale.size() >= 2 ? locale.substr(locale.size() - 2) : locale;

    const TGateApp* known = nullptr;
    for (const auto& a : kApps)
      if (app == a.app) known = &a;

    const bool offline = xQELRuntimeModus_Offline();
    std::string address;
    if (known && known->addressFromRequest) {
      // Only addresses the installation allows leave through the gate.
      if (xqel::pages::IsAllowedGateLink(url, settings.ReadIn("AllowedLinks/AllowedLink"))) address = url;
    } else if (app == "TQA") {
      if (offline) {
        address = JStringReplaceW(Entry("TQA_Offline"), "[locale]", xQELURLEncode(locale));
        // The address keeps the scheme of the page that opens it.
        if (xqel::IStartsWith(address, "https:")) address.erase(0, 6);
        if (xqel::IStartsWith(address, "http:")) address.erase(0, 5);
      } else {
        // The "?" is added unconditionally, so the template in the settings must not have a query
        // of its own. The preset is sent even when it is empty, the order id only when there is
        // one.
        address = JStringReplaceW(Entry("TQA_Online"), "[locale]", xQELURLEncode(locale)) + "?" + "preset=" + xQELURLEncode(preset);
        if (!orderId.empty()) address += "&orderId=" + xQELURLEncode(orderId);
      }
    } else {
      // The request's name serves only as a key here, so a name without an entry gives an empty
      // address.
      address = Entry(app);
      // The user's profile fills the installation's address: each value
      // encoded for the place it takes.
      address = JStringReplaceW(address, "[locale]", xQELURLEncode(locale));
      address = JStringReplaceW(address, "[language]", xQELURLEncode(language));
      address = JStringReplaceW(address, "[country]", xQELURLEncode(country));
    }

    if (offline) {
      // Starts with three empty texts, so the indexes below hold even for an application without
      // notice keys.
      std::vector<std::string> texts(3);
      if (known && *known->noticeKeys) {
        std::string result;
        // The keys are separated by ";", but the translations by a control character, because a
        // translated sentence may itself contain a ";".
        QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", known->noticeKeys, ';', '\x02',
                                 c.Get_xQELLanguage(), result);
        texts = xqel::Split(result, std::string(1, '\x02'));
        // Fills up with empty texts if fewer than three come back.
        texts.resize(3);
      }
      // A headline sent with the request replaces the translated one.
      c.XML_Write_ApplicationUnitWStr("StringHeadline", headline.empty() ? texts[0] : headline);
      c.XML_Write_ApplicationUnitWStr("StringTxt", texts[1]);
      c.XML_Write_ApplicationUnitWStr("StringLink", texts[2]);
    }
    c.XML_Write_ApplicationUnitWStr("xQELRunTimeModus", c.Get_xQELRuntimeModus());
    c.XML_Write_ApplicationUnitWStr("ApplURL", address);
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer("QEL3WebOnlineGateV1\\xQEL.sxt");
  }

 private:
  // The address template of the AppURL entry with that name; the last wins.
  std::string Entry(const std::string& name) {
    auto& settings = DataModule().xQELFile;
    const auto values = settings.ReadIn("AppURLs/AppURL");
    const auto names = settings.ReadInAttributes("AppURLs/AppURL", {"Name"});
    std::string found;
    // Values and names are read separately and matched by position, so the loop stops at the
    // shorter list. Only one attribute is requested, hence index 0.
    for (std::size_t i = 0; i < values.size() && i < names.size(); ++i)
      if (names[i][0] == name) found = values[i];
    return xqel::Trim(found);
  }
};

}  // namespace

void QEL3WebOnlineGateV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebOnlineGateV1Service>("QEL3WebOnlineGateV1", request, answer);
}
