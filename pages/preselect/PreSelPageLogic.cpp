/*
 * Turns settings, a stored history, call descriptions and neutral scripts into the plain strings
 * the pre-selector page works with. The jobs are independent of each other and share no changing
 * state; the one fixed order is that the list from ReadCallMappings is handed to StartRowAction.
 * Bad input is answered with an empty string, an empty list or false instead of an exception
 * raised here. The history check is a small hand-written parser in which each helper moves a
 * common position forward as it accepts text.
 */
#include "pages/preselect/PreSelPageLogic.h"

#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>

#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "pages/preselect/PreSelCompiler.h"

namespace xqel::preselect {

namespace {

// Maps a setting to exactly one character, so the positions after it never shift. Just the text
// "1" counts as on; "true" or "01" gives "0".
std::string OnOff(const TxQELFile& s, const char* key, const char* def) {
  return s.ReadSimple(std::string("PreSel/") + key, def) == "1" ? "1" : "0";
}

// "y/m/d" and today on or after it.
bool HintPeriodOver(const std::string& text, std::chrono::system_clock::time_point now) {
  auto items = Split(Trim(text), "/");
  // A blank text or one without three parts sets no end date, so the period does not count as
  // over.
  if (Trim(text).empty() || items.size() != 3) return false;
  // A part that is no number falls back to 1, while a number out of range, such as month 13, is
  // rejected below.
  long long y = StrToIntDef(Trim(items[0]), 1), m = StrToIntDef(Trim(items[1]), 1), d = StrToIntDef(Trim(items[2]), 1);
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  // February has 29 days here so that the table passes a leap day; the separate leap test then
  // refuses it in other years.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return false;
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Packed as year, month, day, dates compare like plain numbers: 2030/2/9 becomes 2030 * 10000 +
  // 2 * 100 + 9 = 20300209. tm_year counts from 1900 and tm_mon from 0, hence the corrections.
  long long today = (tm.tm_year + 1900LL) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
  return today >= y * 10000 + m * 100 + d;
}

// A quoted value at or after pos: the text between the quote found first
// (" or ') and the next same quote; pos moves after it.
std::string QuotedAfter(const std::string& text, const std::string& word, std::size_t& pos) {
  // On each failing path pos stays where it was. An empty quoted value also returns an empty text
  // but does move pos, so the result alone does not tell the two apart.
  std::size_t at = text.find(word, pos);
  if (at == std::string::npos) return {};
  std::size_t q = text.find_first_of("\"'", at + word.size());
  if (q == std::string::npos) return {};
  std::size_t e = text.find(text[q], q + 1);
  if (e == std::string::npos) return {};
  pos = e + 1;
  return text.substr(q + 1, e - q - 1);
}

bool IsValue(const std::string& s, std::size_t& p);

// Accepts one text, truth word or number at p and leaves p just behind it. After false, p may have
// moved, so the caller has to give up and not try another form.
bool IsScalar(const std::string& s, std::size_t& p) {
  if (p >= s.size()) return false;
  if (s[p] == '\'') {
    std::size_t e = p + 1;
    while (e < s.size() && s[e] != '\'') {
      char c = s[e];
      // With no backslash allowed, the next apostrophe surely ends the text, so this scan stops
      // where a script engine would.
      if (c == '\\' || c == '\n' || c == '\r' || c == '<' || c == '"') return false;
      ++e;
    }
    if (e >= s.size()) return false;
    p = e + 1;
    return true;
  }
  // What follows the word is left to the caller: in "trueX" it meets X where it needs a comma, a
  // bracket or a semicolon, and refuses.
  for (const char* w : {"true", "false"})
    if (s.compare(p, std::char_traits<char>::length(w), w) == 0) {
      p += std::char_traits<char>::length(w);
      return true;
    }
  std::size_t start = p;
  if (s[p] == '-') ++p;
  std::size_t digits = p;
  while (p < s.size() && (std::isdigit(static_cast<unsigned char>(s[p])) || s[p] == '.')) ++p;
  // A lone minus fails, because nothing was read after the sign; for "-12" digits is 1 and p ends
  // at 3.
  return p > digits && p > start;
}

// Calls itself for list items, so lists may nest, as in "[1,[2,3]]". The empty list is handled
// apart because the loop below expects an item first.
bool IsValue(const std::string& s, std::size_t& p) {
  if (p < s.size() && s[p] == '[') {
    ++p;
    if (p < s.size() && s[p] == ']') {
      ++p;
      return true;
    }
    // After a comma the loop demands another value, so "[1,]" is refused at the closing bracket.
    for (;;) {
      if (!IsValue(s, p)) return false;
      if (p < s.size() && s[p] == ',') {
        ++p;
        continue;
      }
      if (p < s.size() && s[p] == ']') {
        ++p;
        return true;
      }
      return false;
    }
  }
  return IsScalar(s, p);
}

}  // namespace

// The order of the appends is the contract: character 1 is the load mode, 2 to 6 are switches, 7
// is the hint expiry, 8 a switch, 9 and 10 the start index, and 11 to 16 come from the loop. A
// change of length anywhere shifts all that follows.
std::string OptionCharacters(const TxQELFile& s, std::chrono::system_clock::time_point now) {
  std::string o;
  std::string first = s.ReadSimple("PreSel/PreSelLoadFromPreparedJS", "1");
  // This option keeps its own first character and is not folded to 0 or 1; an empty setting still
  // has to yield one character.
  o += first.empty() ? "1" : first.substr(0, 1);
  o += OnOff(s, "PreSelFeatureTitleMultipleLines", "1");
  o += OnOff(s, "PreSelUIEffects", "1");
  o += OnOff(s, "PreSelUIFeatureOpensOnMouseOver", "0");
  o += OnOff(s, "PreSelUIEditorOpensOnMouseOver", "0");
  o += OnOff(s, "PreSelUIHideStartInfoOnMouseLeave", "0");
  o += HintPeriodOver(s.ReadSimple("PreSel/PreSelHintActivatedUntil"), now) ? "1" : "0";
  o += OnOff(s, "PreSelHintShowAlwaysIfNotTimedOut", "0");
  // Brought to exactly two characters: "3" becomes "03", and "123" is cut to its last two, "23".
  std::string index = s.ReadSimple("PreSel/PreSelHintStartIndex", "0");
  while (index.size() < 2) index.insert(0, "0");
  o += index.substr(index.size() - 2);
  for (const char* key : {"PreSelNothingFoundOnUnsatisfiableInputHub", "PreSelNothingFoundOnUnsatisfiableInputSlider",
                          "PreSelDisabledFeatureWillDisableSlider", "PreSelWithSliderDelayFilter",
                          "PreSelDynamicUpdateOfHubRange", "PreSelDynamicEnabledStateOfRadios"})
    o += OnOff(s, key, "0");
  return o;
}

// Cuts off the fixed head and the closing brace, then reads the body statement by statement and
// refuses at the first thing it does not know. An empty body is accepted.
bool HistoryAcceptable(const std::string& h) {
  const std::string head = "with ($PS) {";
  if (h.size() < head.size() + 1 || h.compare(0, head.size(), head) != 0 || h.back() != '}') return false;
  std::string body = h.substr(head.size(), h.size() - head.size() - 1);
  // Applies inside quoted texts too: a bracket of these kinds anywhere in the body refuses the
  // whole history.
  if (body.find_first_of("(){}") != std::string::npos) return false;
  std::size_t p = 0;
  while (p < body.size()) {
    std::size_t start = p;
    std::string name;
    for (const char* n : {"HI_SplitTE=", "HI_Split="})
      if (body.compare(p, std::char_traits<char>::length(n), n) == 0) {
        name = n;
        p += name.size();
        break;
      }
    if (name.empty()) {
      for (const char* n : {"HI_Order[", "HI_Open[", "HI_Values["})
        if (body.compare(p, std::char_traits<char>::length(n), n) == 0) {
          p += std::char_traits<char>::length(n);
          std::size_t d = p;
          while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p]))) ++p;
          // An index needs at least one digit and must be followed directly by "]=", so
          // "HI_Order[]=" and "HI_Order[1] =" are refused.
          if (p == d || body.compare(p, 2, "]=") != 0) return false;
          p += 2;
          name = n;
          break;
        }
    }
    if (name.empty() || p == start) return false;
    if (!IsValue(body, p)) return false;
    // The semicolon separates statements and may be left out after the last one. A doubled one
    // fails, as no known name starts at the second.
    if (p < body.size()) {
      if (body[p] != ';') return false;
      ++p;
    }
  }
  return true;
}

std::vector<TCallMapping> ReadCallMappings(const TxQELFile& applications, bool online) {
  std::vector<TCallMapping> out;
  // The user's file wins over the installation's, as for every settings key.
  std::string text;
  // The first file that opens is taken whole; the two are not merged, so a user's file hides each
  // mapping that stands just in the installation's.
  for (const std::string& path : {applications.UserPath(), applications.InstallationPath()}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    text.assign(std::istreambuf_iterator<char>(in), {});
    break;
  }
  if (text.empty()) return out;
  xqel::xml::DocPtr doc = xqel::xml::Parse(text);
  if (!doc) return out;
  auto calls = xqel::xml::SelectNodes(doc.get(), "/*/CallMappings/Call");
  for (const auto& call : calls) {
    std::string on = call.Attr("online"), off = call.Attr("offline");
    // A missing switch is judged by the other one: without both, the call applies in both modes;
    // with just offline="1" it applies offline, and with just online="0" it also applies offline.
    bool applies = online ? (on == "1" || (on.empty() && off != "1")) : (off == "1" || (off.empty() && on != "1"));
    if (!applies) continue;
    TCallMapping m{call.Attr("app"), call.Attr("xqelsvc"), call.Attr("ui"), call.Attr("exe"), call.Attr("spid"), {}};
    // The parameters of every element of this app with the same switches.
    std::vector<std::string> pairs;
    for (const auto& other : calls) {
      // A switch this element leaves out is not compared. The element meets itself in this loop
      // too, which is how its own parameters get in.
      if (other.Attr("app") != m.app || (!on.empty() && other.Attr("online") != on) ||
          (!off.empty() && other.Attr("offline") != off))
        continue;
      for (const auto& param : other.Children())
        if (param.Name() == "param") pairs.push_back(param.Attr("name") + "$@$" + param.Attr("value"));
    }
    m.params = Join(pairs, "$@$");
    out.push_back(std::move(m));
  }
  return out;
}

// Looks up the app named in the call and uses the first mapping for it. Within that mapping spid
// goes before exe, and exe before the ui form. An empty result means the row has no action.
std::string StartRowAction(int group, const std::string& call, const std::vector<TCallMapping>& mappings,
                           const TActionContext& cx) {
  bool shown = group == 1 || (group == 2 && cx.online) || (group == 3 && !cx.online);
  if (!shown) return {};
  std::size_t pos = 0;
  std::string app = QuotedAfter(call, "app", pos);
  if (Trim(app).empty()) return {};
  std::vector<std::string> pairs;
  std::size_t p = 0;
  // Name and value are read in turn from one moving position, so each value is the one found after
  // its name. A missing or blank name ends the list.
  for (;;) {
    std::string name = QuotedAfter(call, "name", p);
    if (Trim(name).empty()) break;
    std::string value = QuotedAfter(call, "value", p);
    pairs.push_back(name + "$@$" + value);
  }
  for (const auto& m : mappings) {
    if (m.app != app) continue;
    if (!m.spid.empty())
      return "SPId:" + JStringReplaceW(JStringReplaceW(cx.supportPortalPattern, "%SPID%", m.spid), "%LOCALE%", cx.locale);
    if (!m.exe.empty()) {
      if (cx.online) return "Exe:" + m.exe;
      std::string a = "Exe:" + cx.binDir + "/" + m.exe;
      // Turns the list into a command line: two nameless parameters v1 and v2 arrive as
      // "$@$v1$@$$@$v2", the doubled mark becomes the space and the single one vanishes, giving
      // "v1 v2". The doubled mark must go first, or no space would be left.
      if (!m.params.empty())
        a += "|" + JStringReplaceW(JStringReplaceW(JStringReplaceW(m.params, "$@$$@$", " "), "$@$", ""), "%QELLNG%",
                                   cx.language);
      return a;
    }
    // With ui U and xqelsvc S this gives "U$@$Offline$@$xR$@$S" offline; the mapping's parameters
    // follow, then the pairs of the row itself.
    std::string a = m.ui + "$@$" + (cx.online ? "Online" : "Offline") + "$@$xR$@$" + m.xqelsvc;
    if (!m.params.empty()) a += "$@$" + m.params;
    if (!pairs.empty()) a += "$@$" + Join(pairs, "$@$");
    return a;
  }
  return {};
}

// Works in two passes: the first replaces the markers, the second walks the finished script and
// tracks its quotes. The second needs the filled text, since the inserted texts bring entities of
// their own.
std::string FillLanguageTexts(const std::string& script, const std::map<std::string, std::string>& texts) {
  std::string out;
  out.reserve(script.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t x = script.find("|X#", pos);
    if (x == std::string::npos) break;
    // A marker without its end stops the search, and the rest of the script is copied unchanged.
    std::size_t y = script.find("|Y#", x + 3);
    if (y == std::string::npos) break;
    out.append(script, pos, x - pos);
    std::string key = script.substr(x + 3, y - x - 3);
    auto it = texts.find(key);
    // The key (without its theme) stands as it was written when it has no text.
    std::size_t theme = key.find('~');
    // The lookup uses the full key with its theme; without a text, "T~K" leaves "K" in the script.
    out += it != texts.end() ? JsEscape(XmlEscape(it->second)) : theme == std::string::npos ? key : key.substr(theme + 1);
    pos = y + 3;
  }
  out.append(script, pos, std::string::npos);

  // Inside double-quoted strings an apostrophe may stand as itself.
  std::string result;
  result.reserve(out.size());
  char quote = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    if (quote) {
      // An escape is copied as a pair, so a backslash before a quote does not end the string.
      if (c == '\\' && i + 1 < out.size()) {
        result += c;
        result += out[++i];
        continue;
      }
      if (c == quote) {
        quote = 0;
      } else if (quote == '"' && out.compare(i, 5, "&#39;") == 0) {
        result += '\'';
        // Together with the loop's own step this skips the five characters of the entity. In a
        // single-quoted string it stays, as a bare apostrophe would end that string.
        i += 4;
        continue;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
    result += c;
  }
  return result;
}

}  // namespace xqel::preselect
