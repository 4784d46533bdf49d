/*
 * Turns program parameters into settings, and separately picks the splash screen's look.
 * ParseCommandLine tests each parameter against an ordered table of prefixes and hands the rest of
 * the text to the action of the first match, so the order of the table is part of its meaning.
 * ReadSplashSwitch does not use that table or the settings: it searches the raw parameters itself,
 * and there the first fitting parameter decides, whereas in the table's settings a later parameter
 * overrides an earlier one.
 */
#include "server/startup/CommandLine.h"

#include <cctype>
#include <functional>

#include "framework/Folders.h"
#include "framework/Text.h"

namespace xqel {

namespace {

using Action = std::function<void(TxQELServerSettings&, const std::string& value)>;

struct Switch {
  std::string shortForm;
  std::string longForm;  // empty when there is none
  Action action;
};

// Clears all four flags before setting one, so at most one is on and the last such switch counts.
// A null member pointer, as "/QQ" passes, leaves all of them off.
void OnlyService(TxQELServerSettings& s, bool TxQELServerSettings::*which) {
  s.QD = s.QS = s.QDS = s.QSD = false;
  if (which) s.*which = true;
}

// The letters and digits after "xL=", up to the first other character.
std::string LanguageOf(const std::string& query) {
  auto at = query.find("xL=");
  // Without "xL=" the result is empty; "a=1&xL=en&b=2" gives "en", as the "&" ends the run.
  if (at == std::string::npos) return {};
  std::string out;
  for (std::size_t i = at + 3; i < query.size() && std::isalnum(static_cast<unsigned char>(query[i])); ++i)
    out += query[i];
  return out;
}

// In the order they are matched; the custom variables come second.
const std::vector<Switch>& Switches() {
  static const std::vector<Switch> table = [] {
    std::vector<Switch> t;
    // "/P:0" stores "27019"; other values are stored as written, without a check that they are
    // numbers.
    t.push_back({"/P:", "/Port:", [](auto& s, const auto& v) { s.Port = v == "0" ? std::string("27019") : v; }});
    for (int d = 1; d <= 9; ++d) {
      // The switch digit counts from 1 and the array from 0: "/C3:x" sets CustomVar[2].
      t.push_back({"/C" + std::to_string(d) + ":", "/CustomVar" + std::to_string(d) + ":",
                   [d](auto& s, const auto& v) { s.CustomVar[static_cast<std::size_t>(d - 1)] = v; }});
    }
    t.push_back({"/L:", "/ShowLoginButton:", [](auto& s, const auto& v) { s.ShowLoginButton = v; }});
    t.push_back({"/N:", "/ShowNewWindowButton:", [](auto& s, const auto& v) { s.ShowNewWindowButton = v; }});
    t.push_back({"/E:", "/ShowPrintButton:", [](auto& s, const auto& v) { s.ShowPrintButton = v; }});
    t.push_back({"/K:", "/ShowCloseButtonDirect:", [](auto& s, const auto& v) { s.ShowCloseButtonDirect = v; }});
    t.push_back({"/U:", "/SingleUser:", [](auto& s, const auto& v) { s.SingleUser = v; }});
    t.push_back({"/B:", "/StartBrowser:", [](auto& s, const auto& v) { s.StartBrowser = v; }});
    t.push_back({"/D:", "/StartDoc:", [](auto& s, const auto& v) { s.StartDoc = v; }});
    // Must stand before "/Q:", which would match as well. "/Q:xL=en" ends here and changes
    // nothing, while "/Q:a=1&xL=en" goes on to the next entry and sets the language to "en".
    t.push_back({"/Q:xL=", "", [](auto&, const auto&) {}});
    t.push_back({"/Q:", "/StartQueryString:", [](auto& s, const auto& v) {
                   s.StartQueryString = v;
                   if (v.find("xL=") != std::string::npos) s.Language = LanguageOf(v);
                 }});
    t.push_back({"/QP", "", [](auto& s, const auto&) { s.QP = true; }});
    t.push_back({"/QQ", "", [](auto& s, const auto&) { OnlyService(s, nullptr); }});
    // The three-letter forms come before "/QD" and "/QS"; matching is by prefix, so the shorter
    // ones would otherwise catch "/QDS" and "/QSD".
    t.push_back({"/QDS", "", [](auto& s, const auto&) { OnlyService(s, &TxQELServerSettings::QDS); }});
    t.push_back({"/QSD", "", [](auto& s, const auto&) { OnlyService(s, &TxQELServerSettings::QSD); }});
    t.push_back({"/QD", "", [](auto& s, const auto&) { OnlyService(s, &TxQELServerSettings::QD); }});
    t.push_back({"/QS", "", [](auto& s, const auto&) { OnlyService(s, &TxQELServerSettings::QS); }});
    t.push_back({"/F:", "/UserWaitForBrowser:", [](auto& s, const auto& v) { s.UserWaitForBrowser = v; }});
    t.push_back({"/A:", "/TabbedBrowsing:", [](auto& s, const auto& v) { s.TabbedBrowsing = v; }});
    t.push_back({"/T:", "/TCPIP:", [](auto& s, const auto& v) { s.TCPIP = v; }});
    t.push_back({"/BI:", "/BindIP:", [](auto& s, const auto& v) { s.BindIP = v; }});
    t.push_back({"/W:", "/TerminateServerWhenClosingBrowser:",
                 [](auto& s, const auto& v) { s.TerminateServerWhenClosingBrowser = v; }});
    t.push_back({"/SE:", "/SilentExternal:", [](auto& s, const auto& v) { s.SilentExternal = v == "1"; }});
    t.push_back({"/ID:", "/InstallDisabled:", [](auto& s, const auto& v) { s.InstallDisabled = v == "1"; }});
    return t;
  }();
  return table;
}

// The value of the first parameter that begins with one of the forms.
bool FirstValue(const std::vector<std::string>& args, std::initializer_list<const char*> forms, std::string* value) {
  // Parameters are the outer loop, so the earliest parameter wins whichever form it uses. When
  // none fits, value is left untouched.
  for (const auto& a : args) {
    for (const char* f : forms) {
      if (IStartsWith(a, f)) {
        *value = a.substr(std::string_view(f).size());
        return true;
      }
    }
  }
  return false;
}

bool IsUnsignedNumber(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

void ParseCommandLine(TxQELServerSettings& s, const std::vector<std::string>& args) {
  s.CustomVar.fill(std::string());
  // A starting value that "/C1:" can replace. The custom variables are reset on each call; the
  // other settings keep what they held unless a switch changes them.
  s.CustomVar[0] = "27020";
  for (const auto& a : args) {
    for (const Switch& sw : Switches()) {
      const std::string* form = nullptr;
      if (IStartsWith(a, sw.shortForm)) form = &sw.shortForm;
      else if (!sw.longForm.empty() && IStartsWith(a, sw.longForm)) form = &sw.longForm;
      if (!form) continue;
      sw.action(s, a.substr(form->size()));
      break;
    }
  }
}

TxQELSplashChoice ReadSplashSwitch(const std::vector<std::string>& args, const std::string& programFolder) {
  TxQELSplashChoice c;
  std::string tcpip;
  c.Forced = FirstValue(args, {"/T:", "/TCPIP:"}, &tcpip) && tcpip == "1";
  std::string value;
  if (FirstValue(args, {"/S:", "/StartSplashScreen:"}, &value)) {
    if (value == "-1") {
      // "-1" turns the splash off and skips the search for a picture; Forced has been set already
      // and is returned with it.
      c.Show = false;
      return c;
    }
    c.Marquee = value != "2" && AsciiUpper(value).find("NOMARQUEE") == std::string::npos;
    // A plain number is a mode and not a file name: "2" only stops the marquee. Other text is also
    // tried as a picture in the program folder.
    if (!IsUnsignedNumber(value)) {
      std::string picture = JoinPath(programFolder, value);
      if (JFileExists(picture)) c.Picture = picture;
    }
  }
  // Reached without a switch, with a number, or when the named file does not exist. If the
  // standard picture is absent too, Picture stays empty.
  if (c.Picture.empty()) {
    std::string standard = JoinPath(programFolder, "xQEL.jpg");
    if (JFileExists(standard)) c.Picture = standard;
  }
  return c;
}

}  // namespace xqel
