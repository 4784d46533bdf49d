/*
 * Mixes colours, names the host and looks for open stroke fields in type codes, as functions that
 * share no state.
 */
#include "support/ColourHostStroke.h"

#include <unistd.h>

#include "framework/Text.h"
#include "support/TextHelpers.h"

std::int32_t BlendColors(std::int32_t color1, std::int32_t color2, int percentage) {
  auto channel = [&](int shift) {
    int a = (color1 >> shift) & 0xFF, b = (color2 >> shift) & 0xFF;
    // At 25 percent, channels 128 and 0 give (25 * 128 + 75 * 0) / 100 = 32.
    return ((percentage * a + (100 - percentage) * b) / 100) & 0xFF;
  };
  return (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

std::string GetHostNameUpper() {
  char buffer[255] = {};
  std::string name;
  if (::gethostname(buffer, 254) == 0) name = buffer;
  if (name.empty()) name = GetEnvVarW("COMPUTERNAME");
  if (name.empty()) name = "localhost";
  return xqel::AsciiUpper(name);
}

bool HasOpenStrokeSlot(std::string_view code) {
  for (const char* open : {"-    -", "-   -", "-  -", "- -", "--"})
    if (code.find(open) != std::string_view::npos) return true;
  std::size_t p = code.rfind("-    ");
  // A dash and four blanks with exactly one character behind them.
  if (p != std::string_view::npos && p + 6 == code.size()) return true;
  // Without the empty test, npos would equal size() - 1 for an empty code and give true.
  return !code.empty() && code.rfind('-') == code.size() - 1;
}
