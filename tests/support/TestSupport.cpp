#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/ApplicationConnection.h"
#include "framework/Folders.h"
#include "framework/Settings.h"
#include "framework/Transformer.h"

namespace fs = std::filesystem;

namespace xqel::test {

TempInstallation::TempInstallation() {
  std::string tmpl = (fs::temp_directory_path() / "xqel-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  root_ = made;
  fs::create_directories(root_ + "/settings");
  fs::create_directories(root_ + "/data/tables/ado");
  fs::create_directories(root_ + "/user");
  SetInstallation(root_, root_ + "/user");
  SettingsCacheClear();
  TemplateCacheClear();
}

TempInstallation::~TempInstallation() {
  std::error_code ec;
  fs::remove_all(root_, ec);
  SettingsCacheClear();
  TemplateCacheClear();
}

std::string TempInstallation::Path(const std::string& relative) const { return root_ + "/" + relative; }

void TempInstallation::WriteFile(const std::string& relative, const std::string& content) const {
  fs::path p = Path(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string RequestDocument(const std::vector<std::pair<std::string, std::string>>& units, const std::string& sessionId,
                            const std::string& language) {
  TxQELApplicationConnection c;
  c.Set_xQELSessionID(sessionId);
  c.Set_xQELLanguage(language);
  for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
  return c.XML_Write_AsWideString();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace xqel::test
