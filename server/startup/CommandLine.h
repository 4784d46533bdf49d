// The command line: switches made of a slash, a key or its short form, a
// colon and the value, matched by prefix in a fixed order; and the splash
// switch, read before the main window exists.
#pragma once

#include <string>
#include <vector>

#include "server/startup/ServerSettings.h"

namespace xqel {

// Applies every parameter to the settings; the first matching switch wins,
// a parameter that matches none is ignored.
void ParseCommandLine(TxQELServerSettings& settings, const std::vector<std::string>& args);

struct TxQELSplashChoice {
  bool Show = true;
  bool Marquee = true;
  std::string Picture;  // empty: the splash's own picture
  bool Forced = false;  // "/T:" or "/TCPIP:" with the value "1"
};

// The first "/S:" or "/StartSplashScreen:" decides; pictures are looked for
// in programFolder.
TxQELSplashChoice ReadSplashSwitch(const std::vector<std::string>& args, const std::string& programFolder);

}  // namespace xqel
