// The pure parts of the pre-selector page: the option characters built from
// its settings, the check of a stored choice history, the action of a start
// row's menu entry, and the per-language texts filled into the language
// neutral scripts.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

class TxQELFile;

namespace xqel::preselect {

// The 16 option characters the page's script reads by position.
std::string OptionCharacters(const TxQELFile& settings, std::chrono::system_clock::time_point now);

// A history the page may store: exactly the form the page library writes,
// "with ($PS) {" statements "}", each statement an assignment of a number,
// true/false or a plain single-quoted text (or a list of those) to HI_Split,
// HI_SplitTE, or HI_Order[n], HI_Open[n], HI_Values[n].
bool HistoryAcceptable(const std::string& history);

// One call mapping of the applications' settings.
struct TCallMapping {
  std::string app, xqelsvc, ui, exe, spid, params;
};
std::vector<TCallMapping> ReadCallMappings(const TxQELFile& applications, bool online);

struct TActionContext {
  bool online = false;
  std::string supportPortalPattern;  // with %SPID% and %LOCALE%
  std::string locale;
  std::string binDir;
  std::string language;
};
// The Action of a start row of the group, from its call description.
std::string StartRowAction(int group, const std::string& call, const std::vector<TCallMapping>& mappings,
                           const TActionContext& context);

// Replaces "|X#" theme "~" key "|Y#" by the text of the key in the theme
// (XML- and script-escaped), the key itself when it has none; then "&#39;" by "'" inside double-quoted
// strings of the script.
std::string FillLanguageTexts(const std::string& script, const std::map<std::string, std::string>& texts);

}  // namespace xqel::preselect
