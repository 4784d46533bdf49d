/*
 * Finds the installation root and the user's folder, derives the other application folders from
 * them, and offers the path helpers these need. The root is either set through SetInstallation or
 * worked out on first use and then kept; the user folder is worked out anew at each call unless it
 * was set. Both settings sit behind one mutex. Paths may come with backslashes or, for
 * ResolveCaseInsensitive, in the wrong letter case.
 */
#include "framework/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "framework/PathInside.h"
#include "framework/RequestScope.h"
#include "framework/Text.h"

namespace fs = std::filesystem;

namespace xqel {

namespace {

// Guards g_root and g_user. It is not recursive, so code holding it must not call Root() or
// anything that builds on it.
std::mutex g_mutex;
std::string g_root;
std::string g_user;

std::string ProgramFolder() {
  std::error_code ec;
  // On Linux this link names the running program file, so the result doesn't depend on the folder
  // it was started from. That current folder is only the fallback.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path().string();
  return exe.parent_path().string();
}

std::string Root() {
  std::lock_guard lock(g_mutex);
  // The environment is read only while no root is known; later changes to XQEL_INSTALLATION have
  // no effect unless the root is emptied again.
  if (g_root.empty()) {
    if (const char* env = std::getenv("XQEL_INSTALLATION"); env && *env) g_root = env;
    else g_root = ProgramFolder();
  }
  return g_root;
}

std::string DefaultUserDir(const std::string& root) {
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else base = "/tmp";
  // One user folder per installation, so two installations never share state.
  std::size_t hash = std::hash<std::string>{}(root);
  // Room for 16 hexadecimal digits and the closing zero.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016zx", hash);
  return base + "/xQEL/" + buf;
}

}  // namespace

void SetInstallation(const std::string& root, const std::string& userDir) {
  std::lock_guard lock(g_mutex);
  // Trailing separators go, except for a lone "/", because the default user folder is hashed from
  // this text: "/opt/x/" and "/opt/x" must give the same one. An empty root makes the next Root()
  // call search again.
  g_root = root;
  while (g_root.size() > 1 && g_root.back() == '/') g_root.pop_back();
  g_user = userDir;
}

bool InstallationIsSet() {
  // Also true once Root() has worked out a root by itself, not just after SetInstallation.
  std::lock_guard lock(g_mutex);
  return !g_root.empty();
}

std::string NormalizeSeparators(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string f = NormalizeSeparators(folder);
  std::string n = NormalizeSeparators(name);
  // With an empty folder the name keeps its leading separator, so an absolute name stays absolute.
  if (f.empty()) return n;
  if (n.empty()) return f;
  while (!f.empty() && f.back() == '/') f.pop_back();
  // Leading separators of the name are dropped: "/a/" and "/b" give "/a/b", not "/b" as
  // std::filesystem would. ".." steps are kept as they are.
  std::size_t i = 0;
  while (i < n.size() && n[i] == '/') ++i;
  return f + "/" + n.substr(i);
}

std::string ResolveCaseInsensitive(const std::string& path) {
  std::error_code ec;
  struct stat st {};
  // The quick way out: a path found as written needs no folder listing.
  if (path.empty() || RequestStat(path, st)) return path;
  fs::path p(path);
  fs::path current = p.is_absolute() ? fs::path("/") : fs::path(".");
  for (const auto& part : p.relative_path()) {
    // The exact spelling is tried first, so it wins where a folder holds names differing only in
    // case. Otherwise the first match in directory order is taken.
    fs::path exact = current / part;
    if (fs::exists(exact, ec)) {
      current = exact;
      continue;
    }
    bool found = false;
    if (fs::is_directory(current, ec)) {
      for (const auto& entry : fs::directory_iterator(current, ec)) {
        if (IEquals(entry.path().filename().string(), part.string())) {
          current = entry.path();
          found = true;
          break;
        }
      }
    }
    // One unmatched step gives back the original path, never a half-corrected one.
    if (!found) return path;
  }
  std::string out = current.string();
  // Removes the "./" that comes from starting at ".": "Data/a.txt" found as "./data/A.TXT" is
  // returned as "data/A.TXT".
  if (!p.is_absolute() && out.rfind("./", 0) == 0) out = out.substr(2);
  return out;
}

std::string ExpandFileName(std::string_view path) {
  std::string p = NormalizeSeparators(path);
  if (p.empty() || p[0] != '/') {
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    p = cwd + "/" + p;
  }
  // The parts are views into p, so p must stay unchanged until out is built. "/a/./b/../c" leaves
  // a and c, giving "/a/c".
  std::vector<std::string_view> parts;
  std::string_view rest(p);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace xqel

using xqel::JoinPath;

std::string xQELGetApplicationsBinDir() { return xqel::Root(); }
std::string xQELGetApplicationsDataDir() { return JoinPath(xqel::Root(), "data"); }
std::string xQELGetApplicationsBinDefaultTablesDir() { return JoinPath(xqel::Root(), "data/tables"); }
std::string xQELGetApplicationsDocAndTestDir() { return JoinPath(xqel::Root(), "data/docandtest"); }
std::string xQELGetApplicationsSXTDir(std::string_view name) {
  std::string dir = JoinPath(xqel::Root(), "sxt");
  return name.empty() ? dir : JoinPath(dir, name);
}
std::string xQELGetApplicationsWWW_DataDir() { return JoinPath(xqel::Root(), "www"); }
std::string xQELGetApplicationsWWW_Data_DataDir(bool relative, std::string_view sub) {
  // The relative form starts at the www folder: sub "x" gives "data/x".
  std::string rel = sub.empty() ? std::string("data") : JoinPath("data", sub);
  return relative ? rel : JoinPath(xQELGetApplicationsWWW_DataDir(), rel);
}
std::string xQELGetApplicationsWWW_Data_ImagesDir() { return JoinPath(xQELGetApplicationsWWW_DataDir(), "data/images"); }
std::string xQELGetApplicationsJavaDir() { return JoinPath(xqel::Root(), "java"); }
std::string xQELGetApplicationsxPACsDir() { return JoinPath(xqel::Root(), "xpacs"); }
std::string xQELGetApplicationsSettingsDir() { return JoinPath(xqel::Root(), "settings"); }

std::string xQELWithoutMachineFolders(std::string text) {
  if (text.find('/') == std::string::npos) return text;
  std::vector<std::string> folders;
  // Passing false keeps the cleaning of a text from creating the user folder.
  for (std::string folder : {xQELGetApplicationsBinDir(), xQELGetUserDir(false)}) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The added separator stops "/opt/app" from matching inside "/opt/app2/", and its removal
    // leaves a relative name such as "sxt/a". A root of "/" is left out, as it would strip every
    // separator.
    if (folder.size() > 1) folders.push_back(folder + "/");
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/' && home[1] != '\0')
    folders.push_back(std::string(home) + "/");
  // The longest first: the user's folder may lie inside the home folder.
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& folder : folders)
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
      text.erase(at, folder.size());
  return text;
}

// A folder given to SetInstallation comes first, then XQEL_USER_DIR, then the default for this
// root.
std::string xQELGetUserDir(bool create) {
  // Root() takes the mutex itself, so it must run before the lock below; inside it the thread
  // would block itself.
  std::string root = xqel::Root();
  std::string dir;
  {
    std::lock_guard lock(xqel::g_mutex);
    dir = xqel::g_user;
  }
  if (dir.empty()) {
    if (const char* env = std::getenv("XQEL_USER_DIR"); env && *env) dir = env;
    else dir = xqel::DefaultUserDir(root);
  }
  if (create) {
    std::error_code ec;
    // The error code overload doesn't throw for file system errors; the path is returned even if
    // the folder could not be created.
    fs::create_directories(dir, ec);
  }
  return dir;
}

std::string xQELGetTraceDir() {
  std::string dir = JoinPath(xQELGetUserDir(true), "log");
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

std::string JGetApplicationPath() { return JoinPath(xqel::Root(), "xQELServer"); }

bool JFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(xqel::NormalizeSeparators(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool JDirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(xqel::NormalizeSeparators(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JMakeFileName(std::string_view folder, std::string_view name) { return JoinPath(folder, name); }

// Compares whole path steps after resolving links and dots, so "/a/bc" is not inside "/a/b". The
// folder counts as inside itself. Parts that don't exist yet are allowed, and a failed resolution
// gives false.
bool JPathIsInside(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty()) return false;
  std::error_code ec;
  fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  fs::path full = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin(), f = full.begin();
  for (; b != base.end(); ++b, ++f) {
    if (b->empty()) continue;  // a trailing separator
    if (f == full.end() || *b != *f) return false;
  }
  return true;
}
