#include "framework/PrintFolder.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include "framework/Clock.h"
#include "framework/Folders.h"
#include "framework/Text.h"

namespace {

constexpr std::string_view kPrefix = "xQELPrint_";
constexpr std::string_view kHex = "0123456789abcdef";

std::string PrintFolder() {
  std::string folder = JMakeFileName(xQELGetUserDir(true), "print");
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

}  // namespace

void xQELTempFiles_NewFileName(std::string_view extension, std::string& nameA, std::string& pathB,
                               std::string_view /*baseName*/) {
  std::time_t t = std::chrono::system_clock::to_time_t(xqel::GetClock().Now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[20];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  std::string ext = xqel::AsciiLower(extension);
  if (ext != ".pdf") ext = ".pdf";
  nameA = std::string(kPrefix) + stamp + "_" + xqel::RandomText(16, kHex) + ext;
  pathB = JMakeFileName(PrintFolder(), nameA);
}

std::string xQELPrintFilePath(std::string_view nameA) {
  // Only names of the form the framework makes: prefix, stamp, "_", 16 hex digits, ".pdf".
  if (nameA.size() != kPrefix.size() + 14 + 1 + 16 + 4 || !nameA.starts_with(kPrefix) || !nameA.ends_with(".pdf"))
    return {};
  std::string_view rest = nameA.substr(kPrefix.size(), 14 + 1 + 16);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    bool ok = i == 14 ? c == '_' : i < 14 ? (c >= '0' && c <= '9') : kHex.find(c) != std::string_view::npos;
    if (!ok) return {};
  }
  std::string path = JMakeFileName(JMakeFileName(xQELGetUserDir(false), "print"), nameA);
  return JFileExists(path) ? path : std::string();
}

