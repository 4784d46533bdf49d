// The settings of the socket emulation layer, read once per process from the
// file "WS2_32.xQEL" next to the module that holds the layer (or in the
// folder above it).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace xqel::sockets {

inline constexpr int kProgramListSize = 32;
using ProgramList = std::array<std::string, kProgramListSize>;

struct Ws2Config {
  int TraceLevel = 0;
  std::string TraceOnDemandFile;
  bool TraceToDbgView = true;
  std::string TraceToFile;
  std::string TraceToDifferentFiles;
  bool Enabled = true;
  bool EnabledAlways = true;
  bool IsSocketless = false;
  ProgramList ManagedExes = DefaultProgramList();
  ProgramList TracedExes = DefaultProgramList();

  static ProgramList DefaultProgramList();
};

// The value of key in the file's text: the first "<" followed by the key,
// then the first Value="..." (or Value='...') after it. Empty when absent.
std::string KeyValue(std::string_view text, std::string_view key);

// Applies every key present in text (the file's content as UTF-8) to config.
void ApplyConfigText(std::string_view text, Ws2Config& config);

// The content of a settings file: UTF-16 little-endian after a two-byte
// mark that is skipped whatever it holds; returned as UTF-8. Empty when the
// file cannot be read.
std::string ReadSettingsText(const std::string& path);

// "<folder>/WS2_32.xQEL", else "<parent of folder>/WS2_32.xQEL"; empty when
// neither exists.
std::string FindSettingsFile(const std::string& moduleFolder);

// Whether the program (file name without folder) matches the list: an entry
// "*.*" or the same name without regard to case.
bool ProgramInList(const ProgramList& list, std::string_view program);

}  // namespace xqel::sockets
