// Feeds arbitrary settings files to the settings reader and to the server's
// reading of its own settings and virtual directories. Input: the command
// line (arguments separated by blanks) up to the first line feed, then the
// file. The user's override file and the installation's file take turns.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/TempFolder.h"
#include "framework/Folders.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "server/http/VirtualDirectories.h"
#include "server/startup/ServerSettings.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  xqel::fuzz::TempFolder folder{"xqel-fuzz-settings"};
  std::string root = folder.Path();
  Fixture() {
    fs::create_directories(root + "/settings");
    fs::create_directories(root + "/user/settings");
    fs::create_directories(root + "/www");
    xqel::SetInstallation(root, root + "/user");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t nl = input.find('\n');
  std::string line = nl == std::string::npos ? std::string() : input.substr(0, nl);
  std::string text = nl == std::string::npos ? input : input.substr(nl + 1);
  std::vector<std::string> args;
  for (const auto& a : xqel::Split(line, " "))
    if (!a.empty()) args.push_back(a);

  TxQELFile file("xQELServer");
  const bool user = size % 2 == 1;
  std::error_code ec;
  fs::remove(file.UserPath(), ec);
  fs::remove(file.InstallationPath(), ec);
  {
    std::ofstream out(user ? file.UserPath() : file.InstallationPath(), std::ios::binary | std::ios::trunc);
    out << text;
  }
  xqel::SettingsCacheClear();

  (void)file.UnreadableFile();
  (void)file.ReadIn("LoggingDocuments/LoggingDocument");
  (void)file.ReadRecords("VirtualDir1");
  (void)file.ReadInAttributes("Tables-Directories/Tables-Directory", {"name", "x"});
  (void)file.ReadSimple("VirtualDir1/@name");
  (void)file.ReadSimpleInteger("Port", 0);
  try {
    xqel::TxQELServerSettings settings = xqel::ReadServerSettings(file, args);
    (void)xqel::DefaultStartQuery(settings);
  } catch (const std::exception&) {
  }
  TxQELVirtualDirectories dirs;
  try {
    ReadVirtualDirectories(file, dirs, "excluded;x", {},
                           [&](const std::string& p) { return p.empty() || p == "www" ? f.root + "/www" : std::string(); });
  } catch (const std::exception&) {
  }
  return 0;
}
