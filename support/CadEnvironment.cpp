/*
 * Finds the CAD installation (its folder, its database and its assistant program) and tells
 * whether an update check is due. GetCADVariables tries the environment, the registry and a folder
 * beside the program in turn; for each, start.env leads to the database and the folder layout to
 * the assistant. The result stays in the process's object "CADVariables", so the search runs again
 * only after ResetCADVariables. The update functions share one registry key, derived from the
 * program version.
 */
#include "support/CadEnvironment.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "framework/Clock.h"
#include "framework/Folders.h"
#include "framework/GlobalEvents.h"
#include "framework/Settings.h"
#include "framework/StringLists.h"
#include "framework/Text.h"

namespace fs = std::filesystem;
using QEL3Registry::Root;

namespace {

const char* const kDatabaseName = "CADV2_2K.MDB";
const char* const kAssistantName = "assistantredirector.exe";

// An empty folder stays empty; with a slash it would become the root of the file system.
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// An existing file or folder, found as a Windows file system would find it.
bool Exists(const std::string& path, bool folder) {
  if (path.empty()) return false;
  // With an error code the tests do not throw: a path that cannot be reached counts as not
  // existing.
  std::error_code ec;
  std::string p = xqel::ResolveCaseInsensitive(path);
  return folder ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
}

// The value of key in [section] of an INI file (both compared without case).
std::string IniValue(const std::string& file, const std::string& section, const std::string& key) {
  std::ifstream in(file);
  std::string line, current;
  // The first match wins. A missing file, a missing key and an empty value all give an empty
  // string.
  while (std::getline(in, line)) {
    std::string t = xqel::Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      current = t.substr(1, t.size() - 2);
      continue;
    }
    // Split at the first "=", so a value may contain further ones.
    auto eq = t.find('=');
    if (eq != std::string::npos && xqel::IEquals(current, section) && xqel::IEquals(xqel::Trim(t.substr(0, eq)), key))
      return xqel::Trim(t.substr(eq + 1));
  }
  return {};
}

std::string Expanded(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  // Works on the text alone, relative to the current folder: "/opt/app/bin/../cad/" becomes
  // "/opt/app/cad/" whether or not it exists.
  std::string full = fs::absolute(path, ec).lexically_normal().string();
  if (ec) return path;
  if (path.back() == '/' && (full.empty() || full.back() != '/')) full += '/';
  return full;
}

}  // namespace

namespace QEL3CADUtils {

void ReadCadDatabasePathFromStartEnv(const std::string& dir, std::string& dbPath) {
  std::string startFile = xqel::ResolveCaseInsensitive(WithSlash(dir) + "software/start.env");
  // On this return and the next dbPath keeps its old value, so callers clear it beforehand.
  if (dir.empty() || !Exists(startFile, false)) return;
  std::string startDir = fs::path(startFile).parent_path().string();
  auto clean = [&](std::string v) {
    // Separators are turned first, so that "$CADENAS\" in the data path also matches the
    // "$CADENAS/" replaced below.
    v = JStringReplaceW(v, "\\", "/", true, true);
    return JStringReplaceW(v, "%DirOfThisFile%", startDir, true, true);
  };
  std::string cadenas = clean(IniValue(startFile, "ENVIRONS", "CADENAS"));
  std::string data = IniValue(startFile, "ENVIRONS", "CADENAS_DATA");
  if (data.empty()) return;
  data = JStringReplaceW(clean(data), "$CADENAS/", WithSlash(cadenas), true, true);
  // With start.env in /cad/software, CADENAS "/cad" and CADENAS_DATA "$CADENAS\data", the path
  // begins with "/cad/data/23d-libs/". Whether the file exists is left to the callers.
  dbPath = WithSlash(data) + "23d-libs/orvex/script/qel/" + kDatabaseName;
}

bool ReadCadInstallDirFromRegistry(Root root, const std::string& key, std::string& dir, std::string& dbPath) {
  auto registry = QEL3Registry::GetRegistryAccess();
  std::string installDir;
  bool found = registry->KeyExists(root, key) && registry->ReadString(root, key, "InstallDir", installDir);
  if (found) {
    dir = WithSlash(xqel::NormalizeSeparators(installDir));
    dbPath.clear();
    ReadCadDatabasePathFromStartEnv(dir, dbPath);
    // An installation folder counts only when its database exists; otherwise both outputs are
    // emptied for the next source.
    found = Exists(dbPath, false);
  }
  if (!found) {
    dir.clear();
    dbPath.clear();
  }
  return found;
}

void DefaultCadDatabasePath(std::string& dbPath) {
  dbPath = WithSlash(xQELGetApplicationsBinDefaultTablesDir()) + "ado/" + kDatabaseName;
}

// The folder must end with a slash, since the paths are simply appended to it. A version given by
// the settings is taken as it is, and only a blank one is worked out from the folders.
bool DetectCadVersionAndAssistant(std::string& version, std::string& dir, std::string& dbPath,
                                  std::string& assistant) {
  if (JIsWhiteW(version)) {
    if (Exists(dir + "software/cgi-bin", true))
      version = "8";
    else if (Exists(dir + "software/bin/x86", true)) {
      if (Exists(dir + "software/bin/x86/32", true))
        version = "9_32";
      else if (Exists(dir + "software/bin/x86/64", true))
        version = "9_64";
    }
  }
  if (version == "8")
    assistant = dir + "software/cgi-bin/x86/" + kAssistantName;
  else if (version == "9_32")
    assistant = dir + "software/bin/x86/32/" + kAssistantName;
  else if (version == "9_64")
    assistant = dir + "software/bin/x86/64/" + kAssistantName;
  if (Exists(assistant, false)) {
    assistant = xqel::ResolveCaseInsensitive(assistant);
    return true;
  }
  // Without an assistant there is no usable CAD folder, but the caller still gets a database path,
  // the default one.
  dir.clear();
  DefaultCadDatabasePath(dbPath);
  return false;
}

bool TryCadRegistryKey(Root root, const std::string& key, std::string& version, std::string& dbPath, std::string& dir,
                       std::string& assistant) {
  if (key.empty()) return false;
  return ReadCadInstallDirFromRegistry(root, key, dir, dbPath) &&
         DetectCadVersionAndAssistant(version, dir, dbPath, assistant);
}

bool GetCADVariables(const TxQELFile& settings, TxQELService*, std::string& dir, std::string& dbPath,
                     std::string& assistant) {
  auto cad = xQELObjects_GetOrCreate<TCADVariables>("CADVariables");
  // CadFound says that the search was made, not that it succeeded: a search without result is kept
  // too, and the empty folder then gives false.
  if (cad->CadFound) {
    dir = cad->CadDir;
    dbPath = cad->CadDatabasePath;
    assistant = cad->CadAssistantPath;
    return !JIsWhiteW(dir);
  }
  std::string useEnvironment = settings.ReadSimple("CADUseEnvironmentVariables");
  std::string version = settings.ReadSimple("CadenasVersion");
  dir.clear();
  dbPath.clear();
  assistant.clear();
  // Any text that is not blank switches this on, even "0".
  if (!JIsWhiteW(useEnvironment)) {
    const char* env = std::getenv("CADENAS");
    dir = env ? WithSlash(xqel::NormalizeSeparators(env)) : std::string();
    ReadCadDatabasePathFromStartEnv(dir, dbPath);
    bool ok = Exists(dbPath, false) && DetectCadVersionAndAssistant(version, dir, dbPath, assistant);
    // A failed detection has put the default into dbPath. It must be blank again, or the test
    // below would skip the registry.
    if (!ok) {
      dir.clear();
      dbPath.clear();
    }
  }
  if (JIsWhiteW(dbPath)) {
    std::string key = settings.ReadSimple("CadRegKey");
    // The user's own entry comes before the machine's; the second is read only when the first
    // fails.
    if (!TryCadRegistryKey(Root::CurrentUser, key, version, dbPath, dir, assistant) &&
        !TryCadRegistryKey(Root::LocalMachine, key, version, dbPath, dir, assistant)) {
      dir = WithSlash(xQELGetApplicationsBinDir()) + "../cad/";
      dbPath.clear();
      ReadCadDatabasePathFromStartEnv(dir, dbPath);
      DetectCadVersionAndAssistant(version, dir, dbPath, assistant);
      // The assistant may have been found without a database; the folder then stays valid and the
      // default database is used.
      if (!Exists(dbPath, false)) DefaultCadDatabasePath(dbPath);
    }
  }
  if (JIsWhiteW(dir)) version.clear();
  dir = Expanded(dir);
  dbPath = Expanded(dbPath);
  assistant = Expanded(assistant);
  cad->CadDir = dir;
  cad->CadDatabasePath = dbPath;
  cad->CadAssistantPath = assistant;
  cad->CadVersion = version;
  cad->CadFound = true;
  return !JIsWhiteW(dir);
}

std::string GetCadenasDatabasePath(const TxQELFile& settings, TxQELService* service, std::string& dbPath) {
  std::string dir, assistant;
  // The result is not needed: even without a CAD folder the search ends with a database path.
  GetCADVariables(settings, service, dir, dbPath, assistant);
  return dbPath;
}

void ResetCADVariables() { xqel::ObjectsFree("CADVariables"); }

std::string UpdaterRegKeyFor(const std::string& programVersion) {
  std::string key = "\\Software\\Orvex\\xQELUpdater\\";
  auto first = programVersion.find('.');
  auto second = first == std::string::npos ? std::string::npos : programVersion.find('.', first + 1);
  // "4.2.17" adds "4.2", so all builds of one minor version share the key. With fewer than two
  // dots nothing is added.
  if (second != std::string::npos) key += programVersion.substr(0, second);
  return key;
}

void UpdaterRegKey(std::string& key) { key = UpdaterRegKeyFor(xQELProgVersion()); }

void SetAutoUpdate(bool on) {
  std::string key;
  UpdaterRegKey(key);
  QEL3Registry::GetRegistryAccess()->WriteInteger(Root::CurrentUser, key, "AutoUpdate", on ? 1 : 0);
}

bool GetAutoUpdate() {
  std::string key;
  UpdaterRegKey(key);
  long long value = 0;
  // A value that cannot be read means off.
  return QEL3Registry::GetRegistryAccess()->ReadInteger(Root::CurrentUser, key, "AutoUpdate", value) && value != 0;
}

bool IsUpdateCheckDue() {
  std::string key, text;
  UpdaterRegKey(key);
  auto registry = QEL3Registry::GetRegistryAccess();
  if (!registry->KeyExists(Root::CurrentUser, key) || !registry->ReadString(Root::CurrentUser, key, "LastUpdate", text))
    return true;
  // The updater writes "YYYY/MM/DD hh:nn" in local time, whatever the locale.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  char tail = 0;
  // The last conversion must fail: exactly five fields means that nothing follows the minutes.
  // Added seconds would give 6, and the check counts as due.
  if (std::sscanf(text.c_str(), "%4d/%2d/%2d %2d:%2d%c", &y, &mo, &d, &h, &mi, &tail) != 5) return true;
  // mktime would silently carry such values over, month 13 into the next January, so they are
  // refused first.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59) return true;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  // Lets mktime find out whether daylight saving time applied at that moment.
  tm.tm_isdst = -1;
  std::time_t last = std::mktime(&tm);
  if (last == static_cast<std::time_t>(-1)) return true;
  std::time_t now = std::chrono::system_clock::to_time_t(xqel::GetClock().Now());
  double days = std::nearbyint(std::difftime(now, last) / 86400.0);  // halves to even
  // Rounding makes the check due from 13.5 days on, while 13.4 days count as 13. A time in the
  // future gives a negative number and is not due.
  return days >= 14;
}

}  // namespace QEL3CADUtils
