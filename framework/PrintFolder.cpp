/*
 * Names PDF files in the user folder's "print" folder, turns such a name back into a path, and
 * removes files past a maximum age. Answer files lie in the user folder itself, and a list in the
 * print folder records which of them the sweep may remove. Making a file name or noting an answer
 * file can start a sweep, which shares one mutex with the noting because both rewrite that list.
 */
#include "framework/PrintFolder.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "framework/Clock.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "framework/Trace.h"

namespace {

constexpr std::string_view kPrefix = "xQELPrint_";
constexpr std::string_view kHex = "0123456789abcdef";

std::string PrintFolder() {
  std::string folder = JMakeFileName(xQELGetUserDir(true), "print");
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

namespace fs = std::filesystem;

// The names of the saved answers, one a line, in the print folder.
constexpr std::string_view kAnswerList = "answerfiles.lst";
// Zero or less turns the removal off.
std::atomic<long long> g_maxAgeMinutes{60};
std::atomic<long long> g_lastSweep{0};
std::mutex g_sweepMutex;

bool IsPrintFileName(const std::string& name) {
  return name.starts_with(kPrefix) && name.ends_with(".pdf");
}

// A plain file name of the user folder: no folder, no hidden file.
bool IsAnswerName(const std::string& name) {
  // Checked on reading the list as well as on noting, so a line such as "../x" never reaches the
  // removal.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

bool OlderThan(const fs::path& p, fs::file_time_type cut) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  // A file whose time cannot be read counts as not old and stays.
  return !ec && t < cut;
}

std::set<std::string> ReadAnswerList(const fs::path& list) {
  std::set<std::string> names;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);)
    if (IsAnswerName(line)) names.insert(line);
  return names;
}

void WriteAnswerList(const fs::path& list, const std::set<std::string>& names) {
  std::error_code ec;
  if (names.empty()) {
    fs::remove(list, ec);
    return;
  }
  std::ofstream out(list, std::ios::trunc);
  for (const auto& n : names) out << n << '\n';
}

// Sweeps when a minute has passed since the last sweep.
void SweepNowAndThen() {
  long long now = std::chrono::duration_cast<std::chrono::seconds>(xqel::GetClock().Now().time_since_epoch()).count();
  long long last = g_lastSweep.load();
  // Of several threads that saw the same old time, only the one whose exchange succeeds sweeps.
  // The time is set before the sweep, so a failed one is not tried again for a minute.
  if (now - last < 60 || !g_lastSweep.compare_exchange_strong(last, now)) return;
  try {
    xQELUserFiles_RemoveOld();
  } catch (const std::exception& e) {
    xQELDS(std::string("Old print files not removed: ") + e.what(), 3);
  }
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
  // Any other extension becomes .pdf, the one ending that the path check and the sweep accept.
  if (ext != ".pdf") ext = ".pdf";
  SweepNowAndThen();
  // Must keep the shape xQELPrintFilePath checks: 10 characters of prefix, 14 of stamp, an
  // underscore, 16 random digits and 4 of extension, 45 in all.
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
    // Places 0 to 13 are the stamp, 14 the underscore, 15 to 30 the random digits. No slash can
    // pass, so the name cannot lead out of the print folder.
    bool ok = i == 14 ? c == '_' : i < 14 ? (c >= '0' && c <= '9') : kHex.find(c) != std::string_view::npos;
    if (!ok) return {};
  }
  std::string path = JMakeFileName(JMakeFileName(xQELGetUserDir(false), "print"), nameA);
  return JFileExists(path) ? path : std::string();
}


void xQELUserFiles_SetMaxAge(std::chrono::minutes age) { g_maxAgeMinutes = age.count(); }

int xQELUserFiles_RemoveOld() {
  long long minutes = g_maxAgeMinutes.load();
  if (minutes <= 0) return 0;
  // Held from reading the list to writing it back, so a name noted meanwhile is not lost.
  std::lock_guard lock(g_sweepMutex);
  // File times are on the file system's clock; the age is measured there.
  const fs::file_time_type cut = fs::file_time_type::clock::now() - std::chrono::minutes(minutes);
  const fs::path user = xQELGetUserDir(false);
  const fs::path print = user / "print";
  int removed = 0;
  std::error_code ec;
  auto remove = [&removed](const fs::path& p) {
    std::error_code rc;
    if (fs::remove(p, rc)) ++removed;
  };
  if (fs::is_directory(print, ec)) {
    for (fs::directory_iterator it(print, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (IsPrintFileName(name) && it->is_regular_file(ec) && OlderThan(it->path(), cut)) remove(it->path());
    }
    const fs::path list = print / kAnswerList;
    std::set<std::string> answers = ReadAnswerList(list), kept;
    for (const auto& name : answers) {
      fs::path p = user / name;
      // Names of files already gone drop out of the list, as only kept ones are written back.
      if (!fs::is_regular_file(p, ec)) continue;
      if (OlderThan(p, cut)) {
        remove(p);
      } else {
        kept.insert(name);
      }
    }
    if (kept != answers) WriteAnswerList(list, kept);
  }
  if (removed > 0) xQELDS("Removed " + std::to_string(removed) + " old print and answer files of the user folder", 1);
  return removed;
}

void xQELUserFiles_NoteAnswerFile(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (!IsAnswerName(name)) return;
  {
    std::lock_guard lock(g_sweepMutex);
    const fs::path list = fs::path(PrintFolder()) / kAnswerList;
    std::set<std::string> names = ReadAnswerList(list);
    // A name already listed causes no write; its age is read from the file, not from the list.
    if (names.insert(name).second) WriteAnswerList(list, names);
  }
  // Must stay outside the block above: the sweep takes the same mutex, which is not recursive.
  SweepNowAndThen();
}
