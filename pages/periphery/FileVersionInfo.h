// The version of a program file or a shared library. Linux files carry no
// version resource: the running program answers its build version, a shared
// library the numbers of its real file name ("libxml2.so.2.9.14" is 2.9.14.0).
#pragma once

#include <array>
#include <string>
#include <vector>

class TFileVersionInfo {
 public:
  // True when the file has a version.
  bool LoadFromFile(const std::string& path);
  // 0: major.minor; 1: major.minor.release.build; empty when none is loaded.
  std::string GetVersionText(int format) const;
  bool Loaded() const { return loaded_; }

 private:
  std::string path_;
  std::array<unsigned, 4> version_{};
  bool loaded_ = false;
};

namespace xqel::pages {

// The program file and every shared library the process has loaded.
std::vector<std::string> LoadedModuleFiles();

// "name;version" entries: sorted as text; the release (the version before
// its last ".") that occurs most often is the standard, the first one in
// list order on equal counts; an entry of another release gets "*" after
// its version and nonStandard true.
struct TModuleVersion {
  std::string Name, Version;
  bool NonStandard = false;
};
std::vector<TModuleVersion> MarkDeviatingVersions(std::vector<std::string> entries);

}  // namespace xqel::pages
