/*
 * Turns a path from a request into a database file and decides whether it may be used. Both the
 * requested and the configured files are reduced to canonical paths, so that different spellings
 * of one file compare equal. CheckDatabasePath is the same test with an empty list of further
 * files.
 */
#include "catalog/features/DatabasePaths.h"

#include <filesystem>
#include <system_error>

#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace xqel::catalog {

// The ending is tested on a lower-cased copy while the result keeps its case: "D:\x\cat.MDB" gives
// "D:/x/cat.MDB", and "D:\x" gives "D:/x/QEL3RUN_2K.MDB".
std::string DatabaseFileOfPath(const std::string& path) {
  std::string p = JStringReplaceW(path, "\\", "/");
  std::string lower = AsciiLower(p);
  auto endsWith = [&](std::string_view s) {
    return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
  };
  if (endsWith(".mdb") || endsWith(".sqlite")) return p;
  if (!p.empty() && p.back() != '/') p += '/';
  return p + "QEL3RUN_2K.MDB";
}

void CheckDatabasePath(const std::string& path, const std::string& ownFile, const std::string& unitName) {
  AllowedDatabaseFile(path, ownFile, {}, unitName);
}

std::string AllowedDatabaseFile(const std::string& path, const std::string& ownFile,
                                const std::vector<std::string>& allowed, const std::string& unitName) {
  if (Trim(path).empty()) return {};
  namespace fs = std::filesystem;
  // A path that can't be resolved becomes empty. The comparisons below demand a non-empty asked
  // path, since two failures would otherwise count as the same file.
  auto canonical = [](const std::string& file) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(file), ec);
    return ec ? fs::path() : p;
  };
  // The name as the file system finds it, so a differently cased name of a
  // listed file is that file.
  fs::path asked = canonical(ResolveCaseInsensitive(DatabaseFileOfPath(Trim(path))));
  if (!asked.empty() && !ownFile.empty() && asked == canonical(ownFile)) return {};
  for (const auto& entry : allowed) {
    std::string file = NormalizeSeparators(Trim(entry));
    if (file.empty()) continue;
    // Entries without a leading slash are taken relative to the application's bin folder.
    if (file[0] != '/') file = JoinPath(xQELGetApplicationsBinDir(), file);
    if (!asked.empty() && asked == canonical(ResolveCaseInsensitive(file))) return asked.string();
  }
  throw ExQELError(403, unitName + " names a database that is not configured for this service: \"" + path + "\"");
}

}  // namespace xqel::catalog
