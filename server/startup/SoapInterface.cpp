/*
 * Keeps a table of interface descriptions by name, guarded by one mutex for both writing and
 * lookup.
 */
#include "server/startup/SoapInterface.h"

#include <map>
#include <mutex>

namespace xqel {

namespace {

std::mutex g_mutex;
std::map<std::string, TxQELInvokableInterface, std::less<>> g_interfaces;

}  // namespace

void RegisterInvokableInterface(const TxQELInvokableInterface& entry) {
  std::lock_guard lock(g_mutex);
  // Registering a name again replaces its entry, so repeated calls leave one.
  g_interfaces[entry.Name] = entry;
}

std::optional<TxQELInvokableInterface> FindInvokableInterface(std::string_view name) {
  std::lock_guard lock(g_mutex);
  auto it = g_interfaces.find(name);
  if (it == g_interfaces.end()) return std::nullopt;
  // Returns a copy, which stays valid after the lock is released and the entry replaced.
  return it->second;
}

void RegisterSoapServerInterface() {
  RegisterInvokableInterface({"IxQELSOAPServer", "{C0FCE99D-122C-862F-EEAC-64DED7001B14}",
                              "urn:xQELSOAPServerIntf-IxQELSOAPServer", "XML_Execute",
                              "urn:xQELSOAPServerIntf-IxQELSOAPServer#XML_Execute"});
}

}  // namespace xqel
