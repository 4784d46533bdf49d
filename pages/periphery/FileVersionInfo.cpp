/*
 * Finds version numbers for the running program and its shared libraries, and marks those that
 * deviate from the majority. A path is first resolved to its real file, because the version is
 * read from the file name and a link such as "libxml2.so.2" carries fewer numbers than its target.
 * The module list and the marking are independent functions; the caller builds the "name;version"
 * entries between them.
 */
#include "pages/periphery/FileVersionInfo.h"

#include <link.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "framework/Process.h"
#include "framework/Text.h"

namespace {

constexpr std::size_t kMaxPath = 260;

// Resolves links and relative parts; a missing or unreachable file gives an empty string instead
// of an exception.
std::string RealPath(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::canonical(path, ec);
  return ec ? std::string() : p.string();
}

// The numbers after ".so." of a library's file name; at least one is needed.
bool VersionFromFileName(const std::string& name, std::array<unsigned, 4>& version) {
  std::size_t at = name.rfind(".so.");
  if (at == std::string::npos) return false;
  auto parts = xqel::Split(name.substr(at + 4), ".");
  if (parts.empty() || parts.size() > 4) return false;
  version = {};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto n = xqel::StrToInt(parts[i]);
    // The digit check refuses signs and blanks in front of a number. Numbers already stored stay
    // in version on failure, but loaded_ is then false and GetVersionText ignores them.
    if (!n || *n < 0 || parts[i].empty() || !std::isdigit(static_cast<unsigned char>(parts[i][0]))) return false;
    version[i] = static_cast<unsigned>(*n);
  }
  return true;
}

}  // namespace

bool TFileVersionInfo::LoadFromFile(const std::string& path) {
  // Reset first, so that a failed load on a reused object does not answer with the previous
  // version.
  loaded_ = false;
  path_ = path.substr(0, kMaxPath);
  const std::string real = RealPath(path_);
  if (real.empty()) return false;
  if (real == RealPath("/proc/self/exe")) {
    auto parts = xqel::Split(JGetVersion(), ".");
    version_ = {};
    for (std::size_t i = 0; i < parts.size() && i < 4; ++i)
      version_[i] = static_cast<unsigned>(xqel::StrToIntDef(parts[i], 0));
    loaded_ = true;
    return true;
  }
  loaded_ = VersionFromFileName(std::filesystem::path(real).filename().string(), version_);
  return loaded_;
}

std::string TFileVersionInfo::GetVersionText(int format) const {
  if (!loaded_) return {};
  std::string s = std::to_string(version_[0]) + "." + std::to_string(version_[1]);
  if (format == 1) s += "." + std::to_string(version_[2]) + "." + std::to_string(version_[3]);
  return s;
}

namespace xqel::pages {

std::vector<std::string> LoadedModuleFiles() {
  std::vector<std::string> files;
  const std::string exe = RealPath("/proc/self/exe");
  if (!exe.empty()) files.push_back(exe);
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        // The main program is reported with an empty name, which is why its path was added above.
        if (info->dlpi_name && *info->dlpi_name)
          static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
        return 0;
      },
      &files);
  return files;
}

std::vector<TModuleVersion> MarkDeviatingVersions(std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  auto release = [](const std::string& version) {
    std::size_t dot = version.rfind('.');
    return dot == std::string::npos ? version : version.substr(0, dot);
  };
  std::vector<TModuleVersion> out;
  std::map<std::string, int> counts;
  std::vector<std::string> order;
  for (const auto& e : entries) {
    std::size_t semi = e.find(';');
    TModuleVersion m{e.substr(0, semi), semi == std::string::npos ? std::string() : e.substr(semi + 1), false};
    std::string r = release(m.Version);
    // Records each release once, at its first appearance, so that ties are settled by list order.
    if (counts[r]++ == 0) order.push_back(r);
    out.push_back(std::move(m));
  }
  std::string standard;
  int best = 0;
  for (const auto& r : order)
    if (counts[r] > best) {
      best = counts[r];
      standard = r;
    }
  for (auto& m : out)
    if (release(m.Version) != standard) {
      m.Version += "*";
      m.NonStandard = true;
    }
  return out;
}

}  // namespace xqel::pages
