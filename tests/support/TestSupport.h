// Helpers shared by the tests: a throw-away installation folder and small
// document builders.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace xqel::test {

// A fresh installation root with a user folder inside, removed at the end.
class TempInstallation {
 public:
  TempInstallation();
  ~TempInstallation();
  TempInstallation(const TempInstallation&) = delete;
  TempInstallation& operator=(const TempInstallation&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const;
  // Writes a file below the root (folders made as needed).
  void WriteFile(const std::string& relative, const std::string& content) const;

 private:
  std::string root_;
};

// A request document with the given application units.
std::string RequestDocument(const std::vector<std::pair<std::string, std::string>>& units,
                            const std::string& sessionId = {}, const std::string& language = {});

std::string ReadFile(const std::string& path);

// Copies the assembled sample installation (XQEL_SAMPLE_DIR) into inst: its
// settings, templates, pages and data. False when there is none.
bool CopySampleInstallation(const TempInstallation& inst);

// A UTF-8 text in another encoding ("ISO-8859-1", "WINDOWS-1252", "UTF-16LE" ...,
// as iconv names them), as an outside server would send it.
std::string Encoded(const std::string& utf8, const std::string& encoding);

// The copies of the user database named that the program set aside in the
// folder (name.unreadable-<date>-<time>), without their logs.
std::vector<std::string> SetAsideCopies(const std::string& folder, const std::string& name);

// Writes a ZIP archive holding the given entries (name, content).
void WriteZipArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace xqel::test
