/*
 * Wraps the kernel and translator calls so that catalog code gets plain return values instead of
 * filled output parameters, and turns blank ids into "0". The part check joins the pieces: it asks
 * the part service, and on a refusal translates one message and writes it into the caller's
 * answer.
 */
#include "support/CatalogSession.h"

#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogClients.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "support/Translation.h"

// The catalog's short forms of the support library's profile, session and
// translation helpers.
namespace xqel::catalog {

// The error code stops here: a caller sees the values alone, not whether the read was refused.
std::string ProfileValues(TxQELService& service, const std::string& names, const std::string& defaults,
                          const std::string& separator) {
  std::string values;
  int err = 0;
  QEL3ProfileUtils::GetProfileValues(&service, err, names, defaults, separator, values);
  return values;
}

std::string ProfileValue(TxQELService& service, const std::string& name, const std::string& def) {
  return ProfileValues(service, name, def, "@;@;");
}

std::string PartNoSubsetID(TxQELService& service) {
  std::string v;
  QEL3Utils::GetPartNoSubsetID(&service, v);
  v = Trim(v);
  return v.empty() ? "0" : v;
}

void PartNoPriorityAndSubsetID(TxQELService& service, std::string& priorityId, std::string& subsetId) {
  QEL3Utils::GetPartNoPriorityAndSubsetID(&service, priorityId, subsetId);
  priorityId = Trim(priorityId);
  subsetId = Trim(subsetId);
  if (priorityId.empty()) priorityId = "0";
  if (subsetId.empty()) subsetId = "0";
}

std::string SessionVarValues(TxQELService& service, const std::string& names, const std::string& defaults,
                             const std::string& separator) {
  std::string values;
  QEL3ProfileUtils::GetSessionVarValues(&service, names, defaults, separator, values);
  return values;
}

std::vector<std::string> TranslateKeys(TxQELService& service, const std::string& keys, const std::string& theme,
                                       const std::string& language) {
  std::string list = keys;
  // One closing separator is taken off so that "a;b;" asks for two texts, not for an empty third.
  if (!list.empty() && list.back() == ';') list.pop_back();
  if (list.empty()) return {};
  std::vector<std::string> items = Split(list, ";");
  // Keys and texts travel under a separator other than ";", so a text with a semicolon in it stays
  // one piece when the answer is split.
  std::string joined = xQELTranslateString(&service, "QEL3TranslatorV1", theme, Join(items, QEL3Utils::kNeverMatchingSeparator),
                                           QEL3Utils::kNeverMatchingSeparator, language);
  std::vector<std::string> texts = Split(joined, QEL3Utils::kNeverMatchingSeparator);
  // A missing answer leaves the keys as their own texts.
  for (std::size_t i = texts.size(); i < items.size(); ++i) texts.push_back(items[i]);
  // Surplus pieces are cut, so callers may index the result by key position.
  texts.resize(items.size());
  return texts;
}

void WritePageTexts(TxQELService& service, TxQELApplicationConnection& answer, const std::string& keys,
                    const std::string& theme, const std::string& language) {
  QEL3Utils::WriteTranslations(&service, answer, keys, ';', theme, language);
}

bool PartInCatalogueOrSaySo(TxQELService& service, TxQELApplicationConnection& answer, const std::string& partNo,
                            const std::string& asTyped) {
  if (QEL3DBPartStringsV1_PartInCatalogue(&service, partNo)) return true;
  // The typed form is for display alone; the lookup above used partNo.
  answer.XML_Write_ApplicationUnitWStr("PartNotInCatalogue",
                                       PartNotInCatalogueText(service, asTyped.empty() ? partNo : asTyped));
  return false;
}

std::string PartNotInCatalogueText(TxQELService& service, const std::string& partNo) {
  // The one key is not empty, so there is one text and at(0) holds. The number goes in by plain
  // replacement, not by a format call.
  return JStringReplaceW(TranslateKeys(service, "~PartNotInCatalogue", "PROGRAM").at(0), "%s", partNo);
}

}  // namespace xqel::catalog
