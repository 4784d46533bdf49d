// The service dispatcher: runs a service by its name through the entry that
// its folder registered. The framework hook points here while the server runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

void RunServiceByName(const std::string& serviceName, const std::string& request, std::string& answer);

namespace xqel {
// The service names as the dispatcher compares them.
const std::vector<std::string_view>& ServiceNameTable();
// The table entry a name matches (ASCII case-insensitive), or empty.
std::string_view MatchServiceName(std::string_view name);
// Installs RunServiceByName as the framework's hook (and removes it).
void InstallDispatcher();
void RemoveDispatcher();
}  // namespace xqel
