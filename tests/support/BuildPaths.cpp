/*
 * Looks up the build folder and the source tree and hands them out as C strings that stay valid.
 * Finding the source tree reads the build folder's cache file, so it calls BuildDir unless the
 * environment names the tree. Both results sit in function-local statics: a lookup that throws
 * leaves its static unset, and the next call tries again.
 */
#include "tests/support/BuildPaths.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

namespace xqel::test {
namespace {

namespace fs = std::filesystem;

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string FindBuildDir() {
  if (auto dir = FromEnvironment("XQEL_BUILD_DIR"); !dir.empty()) return dir;
  std::error_code ec;
  // The walk ends at the root, which has no relative path; a failed symlink read sets ec and skips
  // it.
  for (fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path(); !ec && dir.has_relative_path();
       dir = dir.parent_path()) {
    if (fs::exists(dir / "CMakeCache.txt")) return dir.string();
  }
  throw std::runtime_error("no build folder above the test program; set XQEL_BUILD_DIR");
}

std::string FindSourceDir() {
  if (auto dir = FromEnvironment("XQEL_SOURCE_DIR"); !dir.empty()) return dir;
  std::ifstream cache(std::string(BuildDir()) + "/CMakeCache.txt");
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(cache, line);) {
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
  }
  throw std::runtime_error("the build folder's CMakeCache.txt names no source tree; set XQEL_SOURCE_DIR");
}

// Entries are never removed, so asking twice for one path keeps two strings.
const char* Keep(std::string path) {
  static std::mutex mutex;
  static std::deque<std::string> kept;  // a deque never moves what it holds
  std::lock_guard lock(mutex);
  return kept.emplace_back(std::move(path)).c_str();
}

}  // namespace

const char* BuildDir() {
  static const std::string dir = FindBuildDir();
  return dir.c_str();
}

const char* SourceDir() {
  static const std::string dir = FindSourceDir();
  return dir.c_str();
}

const char* BuildPath(const char* relative) { return Keep(std::string(BuildDir()) + "/" + relative); }
const char* SourcePath(const char* relative) { return Keep(std::string(SourceDir()) + "/" + relative); }

}  // namespace xqel::test
