#include "catalog/features/DatabasePaths.h"

#include <filesystem>
#include <system_error>

#include "framework/Service.h"
#include "framework/Text.h"

namespace xqel::catalog {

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
  if (Trim(path).empty()) return;
  namespace fs = std::filesystem;
  std::error_code e1, e2;
  fs::path asked = fs::weakly_canonical(fs::path(DatabaseFileOfPath(Trim(path))), e1);
  fs::path own = fs::weakly_canonical(fs::path(ownFile), e2);
  if (!e1 && !e2 && !ownFile.empty() && asked == own) return;
  throw ExQELError(403, unitName + " names a database that is not configured for this service: \"" + path + "\"");
}

}  // namespace xqel::catalog
