/*
 * Decides whether the preload library applies to started programs and builds the LD_PRELOAD entry
 * for it; an empty path from the first step gives an empty map in the second.
 */
#include "sockets/Activation.h"

#include <unistd.h>

#include <cstdlib>

#include "sockets/Config.h"

namespace xqel::sockets {

std::string ActiveLayerLibrary(const std::string& programFolder) {
  const std::string library = programFolder + "/" + kPreloadLibraryName;
  if (programFolder.empty() || ::access(library.c_str(), R_OK) != 0) return {};
  Ws2Config config;
  const std::string settings = FindSettingsFile(programFolder);
  // With no settings file the defaults stand, and they enable the layer.
  if (!settings.empty()) ApplyConfigText(ReadSettingsText(settings), config);
  return config.Enabled ? library : std::string();
}

std::map<std::string, std::string> PreloadEnvironment(const std::string& library) {
  if (library.empty()) return {};
  const char* current = std::getenv("LD_PRELOAD");
  std::string value = library;
  if (current && *current) value += std::string(":") + current;
  return {{"LD_PRELOAD", value}};
}

}  // namespace xqel::sockets
