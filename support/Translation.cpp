#include "support/Translation.h"

#include "framework/ApplicationConnection.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/ProfileAccess.h"

std::string xQELTranslateString(TxQELService* service, const std::string& translator, const std::string& theme,
                                const std::string& keys, const std::string& separator, const std::string& language) {
  if (!service) return keys;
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
  return control ? JStringReplaceW(result, sent, separator) : result;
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

}  // namespace QEL3Utils
