// Translation of text keys ("~Key") through the translator service, one call
// per key list. While no translator answers, a key translates to itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TxQELService;
class TxQELApplicationConnection;

// The translations of keys joined by separator, in key order and joined by
// the same separator; the keys themselves when the translator is not there.
std::string xQELTranslateString(TxQELService* service, const std::string& translator, const std::string& theme,
                                const std::string& keys, const std::string& separator, const std::string& language);

// The catalogue's languages ("DE", "ENGB"): the installed languages of its
// product texts, as the translator names them, in its order; none while no
// translator answers.
std::vector<std::string> xQELInstalledLanguages(TxQELService* service);
// The same asked outside a request, by a caller of its own (the front door
// judges the language a link of another site names).
std::vector<std::string> xQELInstalledLanguages();

namespace QEL3Utils {

// What the translator's answers for a theme are read under now; an answer is
// reused only while the stamp stays the same. An empty stamp keeps nothing.
using TranslationStampFn = std::string (*)(const std::string& theme);
// Answers of the translator registered under name with this very entry are
// kept per language and reused while its stamp stays the same; another entry
// under that name (a test's translator) is asked every time.
void KeepTranslationsOf(std::string_view name, void (*entry)(const std::string&, std::string&),
                        TranslationStampFn stamp);

// A separator that no key or text contains.
inline constexpr const char* kNeverMatchingSeparator = "!#@-#@-|";

void TranslateList(TxQELService* service, const std::string& translator, const std::string& theme,
                   const std::string& keys, char inSeparator, char outSeparator, const std::string& language,
                   std::string& result);
// Adds the translations to list; an empty translation ends the list.
void TranslateListToStrings(TxQELService* service, const std::string& translator, const std::string& theme,
                            const std::string& keys, std::vector<std::string>* list, const std::string& inSeparator,
                            const std::string& language);
// One element XMLString (Name = key, Value = translation) per key, up to the
// first empty key.
void WriteTranslations(TxQELService* service, TxQELApplicationConnection& connection, const std::string& keys,
                       char separator, const std::string& theme, const std::string& language);
void WriteTranslationsWithSeparator(TxQELService* service, TxQELApplicationConnection& connection,
                                    const std::string& keys, char separator, const std::string& theme,
                                    const std::string& language);
// The answer unit htmlLangAttribute: the profile value "cmsCulture" up to its first "-".
void WriteHtmlLangAttribute(TxQELService* service, TxQELApplicationConnection& connection);

// A MsgToUser element, the message a page shows: Image and Color when not
// empty, then Name (a text key) or Value (a ready text).
void WriteMsgToUser(TxQELApplicationConnection& c, std::string_view image, std::string_view color,
                    std::string_view nameKey, std::string_view value = {});
// A message of a text key's translation and a subject (a basket's name),
// the subject after the text or, with subjectFirst, before it: a ready text
// (Value) where the translation was had; else the key and the subject apart
// (Name, Subject, SubjectFirst), so that the page that shows it (a post's
// result page, perhaps later) translates the key instead of showing it bare.
void WriteMsgToUserWithSubject(TxQELApplicationConnection& c, std::string_view image, std::string_view key,
                               std::string_view translated, std::string_view subject, bool subjectFirst);

}  // namespace QEL3Utils
