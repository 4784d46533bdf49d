#include "support/CatalogSession.h"

#include "framework/Administration.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace xqel::catalog {

namespace {
// A separator that no key and no text holds.
constexpr const char* kNeverMatching = "!#@-#@-|";
}  // namespace

std::string ProfileValues(TxQELService& service, const std::string& names, const std::string& defaults,
                          const std::string& separator) {
  std::string values;
  int err = 0;
  xQELAdministration_GetProfileValues(xQELAdminContextOf(service), service.Get_xQELProfileIDs(), names, values,
                                      defaults, separator, err);
  return values;
}

std::string ProfileValue(TxQELService& service, const std::string& name, const std::string& def) {
  return ProfileValues(service, name, def, "@;@;");
}

std::string PartNoSubsetID(TxQELService& service) {
  std::string v = Trim(ProfileValue(service, "sysPartNoSubsetID", "0"));
  return v.empty() ? "0" : v;
}

void PartNoPriorityAndSubsetID(TxQELService& service, std::string& priorityId, std::string& subsetId) {
  std::string values = ProfileValues(service, "sysPartNoPriorityID;sysPartNoSubsetID", "0;0", ";");
  priorityId = Trim(JGetNthItemW(values, 1, ";"));
  subsetId = Trim(JGetNthItemW(values, 2, ";"));
  if (priorityId.empty()) priorityId = "0";
  if (subsetId.empty()) subsetId = "0";
}

std::string SessionVarValues(TxQELService& service, const std::string& names, const std::string& defaults,
                             const std::string& separator) {
  std::string values;
  xQELAdministration_GetSessionVarValues(xQELAdminContextOf(service), service.Get_xQELSessionID(), names, values,
                                         defaults, separator);
  return values;
}

std::vector<std::string> TranslateKeys(TxQELService& service, const std::string& keys, const std::string& theme,
                                       const std::string& language) {
  std::string list = keys;
  if (!list.empty() && list.back() == ';') list.pop_back();
  std::vector<std::string> items = Split(list, ";");
  if (list.empty()) return {};
  std::string response;
  TxQELNameValues units = {{"TranslateTheme", theme},
                           {"TranslateKey", Join(items, kNeverMatching)},
                           {"TranslateSeparator", kNeverMatching}};
  if (!language.empty()) units.emplace_back("TranslateLanguage", language);
  std::vector<std::string> texts;
  if (service.SendXMLTo_Result("QEL3TranslatorV1", nullptr, "TranslateResponse", response, units)) {
    texts = Split(response, kNeverMatching);
  }
  // A missing answer leaves the keys as their own texts.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i >= texts.size()) texts.push_back(items[i]);
  }
  texts.resize(items.size());
  return texts;
}

void WritePageTexts(TxQELService& service, TxQELApplicationConnection& answer, const std::string& keys,
                    const std::string& theme, const std::string& language) {
  std::vector<std::string> items = Split(keys, ";");
  std::vector<std::string> texts = TranslateKeys(service, keys, theme, language);
  for (std::size_t i = 0; i < items.size() && i < texts.size(); ++i) {
    if (items[i].empty()) break;
    answer.XML_Write_ApplicationTagStart("XMLString", true);
    answer.XML_Write_ApplicationAttribute("Name", items[i]);
    answer.XML_Write_ApplicationAttribute("Value", texts[i]);
    answer.XML_Write_ApplicationTagStop();
  }
}

}  // namespace xqel::catalog
