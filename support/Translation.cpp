#include "support/Translation.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "framework/ApplicationConnection.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/ProfileAccess.h"

namespace {

// A page asks for the same key lists at every request; each call to the
// translator costs a request document, its parsing and SQL. The answers are
// kept per language, for one translator stamp at a time.
class KeptTranslations {
 public:
  // Lists per language before that language starts again empty; the keys come
  // from templates, so this is never reached in normal use.
  static constexpr std::size_t kMaxPerLanguage = 4096;
  // Languages come from the request: a flood of made-up ones starts all anew.
  static constexpr std::size_t kMaxLanguages = 64;
  // Text held in all; a page's lists take some kilobytes per language, so
  // this only stops key lists made of request text from growing without end.
  static constexpr std::size_t kMaxBytes = 16 << 20;

  void Register(std::string_view name, TxQELServiceEntry entry, QEL3Utils::TranslationStampFn stamp) {
    std::lock_guard lock(mutex_);
    translators_[xqel::AsciiUpper(name)] = {entry, stamp};
    languages_.clear();
    bytes_ = 0;
  }

  // The stamp the answers of translator are kept under now; empty when they
  // are not kept (another entry answers under that name, or none at all).
  std::string StampOf(const std::string& translator, const std::string& theme) {
    QEL3Utils::TranslationStampFn stamp = nullptr;
    TxQELServiceEntry entry = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (translators_.empty()) return {};
      auto it = translators_.find(xqel::AsciiUpper(translator));
      if (it == translators_.end()) return {};
      entry = it->second.first;
      stamp = it->second.second;
    }
    if (!xQELRunStandAlone_ProcedureWrapper.load() || xqel::FindServiceEntry(translator) != entry) return {};
    return stamp(theme);
  }

  bool Find(const std::string& language, const std::string& stamp, const std::string& key, std::string& text) {
    std::lock_guard lock(mutex_);
    auto lang = languages_.find(language);
    if (lang == languages_.end() || lang->second.stamp != stamp) return false;
    auto it = lang->second.texts.find(key);
    if (it == lang->second.texts.end()) return false;
    text = it->second;
    return true;
  }

  void Keep(const std::string& language, const std::string& stamp, const std::string& key, const std::string& text) {
    std::lock_guard lock(mutex_);
    const std::size_t size = language.size() + key.size() + text.size();
    if ((languages_.size() >= kMaxLanguages && languages_.find(language) == languages_.end()) ||
        bytes_ + size > kMaxBytes) {
      languages_.clear();
      bytes_ = 0;
    }
    Language& lang = languages_[language];
    if (lang.stamp != stamp || lang.texts.size() >= kMaxPerLanguage) {
      bytes_ -= lang.bytes;
      lang.bytes = 0;
      lang.texts.clear();
      lang.stamp = stamp;
    }
    auto [it, added] = lang.texts.try_emplace(key, text);
    if (!added) return;
    lang.bytes += size;
    bytes_ += size;
  }

 private:
  struct Language {
    std::string stamp;
    std::unordered_map<std::string, std::string> texts;  // translator, theme, separator, keys -> answer
    std::size_t bytes = 0;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<TxQELServiceEntry, QEL3Utils::TranslationStampFn>> translators_;
  std::unordered_map<std::string, Language> languages_;
  std::size_t bytes_ = 0;
};

KeptTranslations& Kept() {
  static KeptTranslations kept;
  return kept;
}

}  // namespace

namespace QEL3Utils {

void KeepTranslationsOf(std::string_view name, void (*entry)(const std::string&, std::string&),
                        TranslationStampFn stamp) {
  Kept().Register(name, entry, stamp);
}

void WriteMsgToUser(TxQELApplicationConnection& c, std::string_view image, std::string_view color,
                    std::string_view nameKey, std::string_view value) {
  c.XML_Write_ApplicationTagStart("MsgToUser", true);
  if (!image.empty()) c.XML_Write_ApplicationAttribute("Image", image);
  if (!color.empty()) c.XML_Write_ApplicationAttribute("Color", color);
  if (!nameKey.empty())
    c.XML_Write_ApplicationAttribute("Name", nameKey);
  else
    c.XML_Write_ApplicationAttribute("Value", value);
  c.XML_Write_ApplicationTagStop();
}

}  // namespace QEL3Utils

std::string xQELTranslateString(TxQELService* service, const std::string& translator, const std::string& theme,
                                const std::string& keys, const std::string& separator, const std::string& language) {
  if (!service) return keys;
  // The stamp is taken before the translator reads: a change meanwhile moves
  // it, so what was read before the change is never found under the new one.
  const std::string stamp = Kept().StampOf(translator, theme);
  // The translator answers an empty language in the language of the request.
  const std::string& lang = language.empty() ? service->Get_xQELLanguage() : language;
  std::string cacheKey;
  if (!stamp.empty()) {
    cacheKey.reserve(translator.size() + theme.size() + separator.size() + keys.size() + 3);
    cacheKey.append(translator).append(1, '\x1f').append(theme).append(1, '\x1f').append(separator).append(1, '\x1f');
    cacheKey.append(keys);
    std::string text;
    if (Kept().Find(lang, stamp, cacheKey, text)) return text;
  }
  // A control character cannot travel in a document: such a separator goes
  // as the never-matching one and comes back as itself.
  bool control = separator.size() == 1 && static_cast<unsigned char>(separator[0]) < 0x20;
  const std::string sent = control ? std::string(QEL3Utils::kNeverMatchingSeparator) : separator;
  std::string result;
  TxQELError error;
  if (!service->SendXMLTo_Result(translator, &error, "TranslateResponse", result,
                                 {{"TranslateTheme", theme},
                                  {"TranslateKey", control ? JStringReplaceW(keys, separator, sent) : keys},
                                  {"TranslateSeparator", sent},
                                  {"TranslateLanguage", language}}))
    return keys;
  if (control) result = JStringReplaceW(result, sent, separator);
  // A translator that could not read its texts meanwhile moves the stamp (to
  // none): its fallback's answer is not kept.
  if (!stamp.empty() && Kept().StampOf(translator, theme) == stamp) Kept().Keep(lang, stamp, cacheKey, result);
  return result;
}

std::vector<std::string> xQELInstalledLanguages(TxQELService* service) {
  std::vector<std::string> languages;
  const std::string installed = xQELTranslateString(service, "QEL3TranslatorV1", "GetInstalledLanguages", "", ";", "");
  // Without a translator the key list (empty) comes back: no language.
  for (const std::string& id : xqel::Split(installed, ";"))
    if (!xqel::Trim(id).empty()) languages.push_back(id);
  return languages;
}

namespace {

class TLanguagesCaller : public TxQELService {
 public:
  TLanguagesCaller() { Attach("xQELInstalledLanguages", std::make_unique<TxQELCustomDataModule>("xQELInstalledLanguages")); }
  void Execute(TxQELApplicationConnection&) override {}
};

}  // namespace

std::vector<std::string> xQELInstalledLanguages() {
  TLanguagesCaller caller;
  return xQELInstalledLanguages(&caller);
}

namespace QEL3Utils {

void TranslateList(TxQELService* service, const std::string& translator, const std::string& theme,
                   const std::string& keys, char inSeparator, char outSeparator, const std::string& language,
                   std::string& result) {
  std::string k = keys;
  if (!k.empty() && k.back() == inSeparator) k.pop_back();
  if (k.find(inSeparator) != std::string::npos)
    k = JStringReplaceW(k, std::string(1, inSeparator), std::string(1, outSeparator));
  result = xQELTranslateString(service, translator, theme, k, std::string(1, outSeparator), language);
}

void TranslateListToStrings(TxQELService* service, const std::string& translator, const std::string& theme,
                            const std::string& keys, std::vector<std::string>* list, const std::string& inSeparator,
                            const std::string& language) {
  if (!list) return;
  std::string k = inSeparator.empty() ? keys : JStringReplaceW(keys, inSeparator, kNeverMatchingSeparator);
  std::string translations = xQELTranslateString(service, translator, theme, k, kNeverMatchingSeparator, language);
  for (const auto& item : xqel::Split(translations, kNeverMatchingSeparator)) {
    if (item.empty()) break;
    list->push_back(item);
  }
}

void WriteTranslations(TxQELService* service, TxQELApplicationConnection& connection, const std::string& keys,
                       char separator, const std::string& theme, const std::string& language) {
  std::string translations;
  TranslateList(service, "QEL3TranslatorV1", theme, keys, separator, '\x02', language, translations);
  auto keyItems = xqel::Split(keys, std::string(1, separator));
  auto texts = xqel::Split(translations, "\x02");
  for (std::size_t i = 0; i < keyItems.size() && !keyItems[i].empty(); ++i) {
    connection.XML_Write_ApplicationTagStart("XMLString", true);
    connection.XML_Write_ApplicationAttribute("Name", keyItems[i]);
    connection.XML_Write_ApplicationAttribute("Value", i < texts.size() ? texts[i] : std::string());
    connection.XML_Write_ApplicationTagStop();
  }
}

void WriteTranslationsWithSeparator(TxQELService* service, TxQELApplicationConnection& connection,
                                    const std::string& keys, char separator, const std::string& theme,
                                    const std::string& language) {
  WriteTranslations(service, connection, JStringReplaceW(keys, std::string(1, separator), ";"), ';', theme, language);
}

void WriteHtmlLangAttribute(TxQELService* service, TxQELApplicationConnection& connection) {
  int ignored = 0;
  std::string culture;
  GetProfileValues(service, ignored, "cmsCulture", "", "@;@;", culture);
  connection.XML_Write_ApplicationUnitWStr("htmlLangAttribute", culture.substr(0, culture.find('-')));
}

void WriteMsgToUserWithSubject(TxQELApplicationConnection& c, std::string_view image, std::string_view key,
                               std::string_view translated, std::string_view subject, bool subjectFirst) {
  if (!translated.empty() && translated != key) {
    const std::string text = subjectFirst ? std::string(subject) + " " + std::string(translated)
                                          : std::string(translated) + " " + std::string(subject);
    return WriteMsgToUser(c, image, "", "", text);
  }
  c.XML_Write_ApplicationTagStart("MsgToUser", true);
  if (!image.empty()) c.XML_Write_ApplicationAttribute("Image", image);
  c.XML_Write_ApplicationAttribute("Name", key);
  c.XML_Write_ApplicationAttribute("Subject", subject);
  if (subjectFirst) c.XML_Write_ApplicationAttribute("SubjectFirst", "1");
  c.XML_Write_ApplicationTagStop();
}

}  // namespace QEL3Utils
