// The registry values the support library reads and writes (the CAD part
// library's installation, the updater's values), behind a small interface.
// Until the platform's registry stand-in is connected (SetRegistryAccess),
// nothing is found and nothing is written.
#pragma once

#include <memory>
#include <string>

namespace QEL3Registry {

enum class Root { CurrentUser, LocalMachine };

class RegistryAccess {
 public:
  virtual ~RegistryAccess() = default;
  virtual bool KeyExists(Root root, const std::string& key);
  virtual bool ReadString(Root root, const std::string& key, const std::string& name, std::string& value);
  virtual bool ReadInteger(Root root, const std::string& key, const std::string& name, long long& value);
  // Creates the key when it is missing.
  virtual bool WriteInteger(Root root, const std::string& key, const std::string& name, long long value);
};

// nullptr restores the access that finds nothing.
void SetRegistryAccess(std::shared_ptr<RegistryAccess> access);
std::shared_ptr<RegistryAccess> GetRegistryAccess();

}  // namespace QEL3Registry
