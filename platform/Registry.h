// The registry stand-in: one INI file per hive in the user's config folder
// ($XDG_CONFIG_HOME or ~/.config, below "xQEL/registry"). Keys are paths with
// "\" between their parts, as the callers name them; values are texts or
// integers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace xqel::platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// Tests keep their registry in a folder of their own; empty returns to the default.
void SetRegistryFolder(const std::string& folder);
std::string RegistryFile(RegistryHive hive);

class Registry {
 public:
  explicit Registry(RegistryHive hive = RegistryHive::CurrentUser);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  std::optional<std::string> ReadString(std::string_view key, std::string_view value) const;
  std::string ReadString(std::string_view key, std::string_view value, std::string_view def) const;
  // def when the value is missing or no integer.
  long long ReadInteger(std::string_view key, std::string_view value, long long def) const;
  bool WriteString(std::string_view key, std::string_view value, std::string_view text);
  bool WriteInteger(std::string_view key, std::string_view value, long long number);
  bool DeleteValue(std::string_view key, std::string_view value);
  bool ValueExists(std::string_view key, std::string_view value) const;
  bool KeyExists(std::string_view key) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xqel::platform
