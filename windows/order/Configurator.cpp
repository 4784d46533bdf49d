/*
 * Turns a part request into the configurator page's address and the page's answer back into part
 * number and codes, reduces an address to its origin, and works out where the window stands. The
 * functions share no state; results depend on the arguments and on constants.
 * ParseConfiguratorResult leans on XmlEntitiesToText for the codes, and PlaceConfiguratorWindow on
 * FitWindowIntoArea for a stored rectangle.
 */
#include "windows/order/Configurator.h"

#include "framework/ContentGetter.h"
#include "framework/Globals.h"
#include "windows/grid/GridCache.h"
#include "framework/Text.h"

namespace xqel::windows {

// The hook is a query inside a query, so the session and the handle are encoded twice: once as its
// values and once with the whole hook. Otherwise its "&" would end the FaceHook parameter early.
std::string ConfiguratorPageUrl(const TConfiguratorRequest& r, const std::string& handle) {
  return r.BaseUrl + "?xS=" + xQELURLEncode(r.SessionId) + "&xL=" + xQELURLEncode(r.Language) + "&xR=QEL3WebFaceV1" +
         "&PartNo=" + xQELURLEncode(r.PartNo) + "&PartType=" + xQELURLEncode(r.ID1) + "&IDCODE2=" + xQELURLEncode(r.ID2) +
         "&QELURL=" + xQELURLEncode(r.BaseUrl) + "&FaceCallerID=BSK" + "&FaceHookTarget=self" +
         "&FaceHook=" + xQELURLEncode("?xS=" + xQELURLEncode(r.SessionId) + "&ConfFormHandle=" + xQELURLEncode(handle));
}

std::string XmlEntitiesToText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      std::size_t end = text.find(';', i);
      // Nine characters between the marks are enough for "#1114111" or "#x10FFFF"; the limit keeps
      // a bare "&" from pairing with a distant semicolon.
      if (end != std::string::npos && end - i <= 10) {
        std::string name = text.substr(i + 1, end - i - 1);
        std::string repl;
        if (name == "amp") repl = "&";
        else if (name == "lt") repl = "<";
        else if (name == "gt") repl = ">";
        else if (name == "quot") repl = "\"";
        else if (name == "apos") repl = "'";
        else if (name.size() > 1 && name[0] == '#') {
          bool hex = name[1] == 'x' || name[1] == 'X';
          unsigned long cp = 0;
          try {
            // stoul throws on missing digits or overflow; cp then becomes 0, which writes the
            // entity out unchanged.
            cp = std::stoul(name.substr(hex ? 2 : 1), nullptr, hex ? 16 : 10);
          } catch (const std::exception&) {
            cp = 0;
          }
          if (cp > 0 && cp < 0x110000) {
            if (cp < 0x80) {
              repl = std::string(1, static_cast<char>(cp));
            } else if (cp < 0x800) {
              // Two bytes of UTF-8: "&#228;" is 0xE4 and gives 0xC3 0xA4.
              repl = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
            } else if (cp < 0x10000) {
              repl = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (cp & 0x3F))};
            } else {
              repl = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                      static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
            }
          }
        }
        if (!repl.empty()) {
          out += repl;
          // Jumping past the semicolon means decoded text is not read again: "&amp;lt;" gives
          // "&lt;", not "<".
          i = end + 1;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

std::optional<TConfiguratorResult> ParseConfiguratorResult(const std::string& text) {
  auto items = Split(text, _ImpossibleString);
  if (items.size() < 3) return std::nullopt;
  return TConfiguratorResult{items[0], XmlEntitiesToText(items[1]), XmlEntitiesToText(items[2])};
}

std::string UrlOrigin(const std::string& url) {
  std::string lower = AsciiLower(url);
  std::size_t schemeEnd = lower.find("://");
  if (schemeEnd == std::string::npos) return {};
  std::string scheme = lower.substr(0, schemeEnd);
  if (scheme != "http" && scheme != "https") return {};
  std::size_t hostEnd = lower.find_first_of("/?#", schemeEnd + 3);
  std::string authority = lower.substr(schemeEnd + 3, hostEnd == std::string::npos ? std::string::npos
                                                                                    : hostEnd - schemeEnd - 3);
  // User information before an "@" is not part of an origin, so such an address yields none.
  if (authority.empty() || authority.find('@') != std::string::npos) return {};
  return scheme + "://" + authority;
}

TWindowRect PlaceConfiguratorWindow(int width, int height, const TWindowRect& area, const TWindowRect& stored) {
  // Four zeros mean that nothing is stored.
  if (stored.Left || stored.Top || stored.Width || stored.Height) return FitWindowIntoArea(stored, area);
  TWindowRect r{0, 0, width, height};
  // A width equal to the area's also counts as too large: 1024 in an area of 1024 becomes 824,
  // with 100 left on both sides.
  if (r.Width >= area.Width) r.Width = area.Width - 200;
  if (r.Height >= area.Height) r.Height = area.Height - 200;
  r.Left = area.Left + (area.Width - r.Width) / 2;
  r.Top = area.Top + (area.Height - r.Height) / 2;
  return r;
}

std::string ConfiguratorRegistryKey(const std::string& callerKey) {
  return std::string(kApplicationRegistryKey) + "\\QEL3ConfForm\\" + callerKey;
}

std::string ConfiguratorHeightScript(int panelHeight) {
  return "if (document.getElementById('camosDiv1')) document.getElementById('camosDiv1').style.height='" +
         std::to_string(panelHeight) + "px';";
}

}  // namespace xqel::windows
