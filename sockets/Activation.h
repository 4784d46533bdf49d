// Whether the programs the server starts run under the socket emulation: the
// preload library in the installation's program folder, switched on by its
// own settings file there.
#pragma once

#include <map>
#include <string>

namespace xqel::sockets {

inline constexpr const char* kPreloadLibraryName = "libxqelws2_32.so";

// The library's path in programFolder when the file is there and the
// settings it reads (WS2_32.xQEL beside it or one folder up) leave the
// emulation enabled; empty otherwise.
std::string ActiveLayerLibrary(const std::string& programFolder);

// The environment entries that load library into a started program, in
// front of whatever the server's own LD_PRELOAD holds.
std::map<std::string, std::string> PreloadEnvironment(const std::string& library);

}  // namespace xqel::sockets
