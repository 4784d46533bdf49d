/*
 * Chooses and checks the user's runtime folder, and builds the names of shared-memory objects from
 * it. A name carries the user id, a hash of the runtime folder and, for installation objects, a
 * hash of the installation folder, so different users, folders and installations do not meet. The
 * sweeps rely on the same prefixes to find leftovers in /dev/shm, which means that a change to the
 * naming must be made in both places.
 */
#include "platform/Runtime.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "framework/Folders.h"
#include "framework/Trace.h"
#include "platform/Segment.h"

namespace xqel::platform {

namespace detail {
int SweepDeadLongAtoms();
int SweepWindowSockets();
int SweepOrphanedRuntimes();

int RemoveObjectsWithPrefix(const std::string& prefix) {
  int removed = 0;
  DIR* d = ::opendir("/dev/shm");
  if (!d) return 0;
  // Names are gathered first and unlinked after the folder is closed, so it does not change while
  // it is being read.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind(prefix, 0) == 0) names.push_back(n);
  }
  ::closedir(d);
  for (const auto& n : names)
    if (::shm_unlink(("/" + n).c_str()) == 0) ++removed;
  return removed;
}

std::string UserPrefix() { return "xqel-" + std::to_string(::geteuid()) + "-"; }
}  // namespace detail

namespace {

std::mutex g_mutex;
std::string g_override;
std::string g_checked;  // the last folder found safe

// Keeps the last digits of the 16-digit form: 0xabc with 6 digits gives 000abc. digits must lie
// between 0 and 16.
std::string Hex(std::uint64_t v, int digits) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return std::string(buf + 16 - digits);
}

// An existing folder is accepted if it passes the tests below. lstat does not follow a symbolic
// link, so a link in the folder's place is refused. Mode 0755 leaves 055 after the mask and is
// refused; 0700 leaves 0.
void EnsureSafe(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot create the runtime folder " + dir);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw std::runtime_error("the runtime folder " + dir + " is not a private folder of this user");
}

std::string Prefix() { return detail::UserPrefix(); }

// RuntimeDir takes g_mutex, which is not recursive, so neither this nor the name functions built
// on it may be called with that mutex held.
std::string SessionTag() { return Hex(detail::NameHash(RuntimeDir()), 12); }

}  // namespace

std::string InstallationTag() { return Hex(detail::NameHash(xQELGetApplicationsBinDir()), 12); }

std::string SessionPrefix() { return Prefix() + SessionTag() + "-"; }

std::string RuntimeDir() {
  std::lock_guard lock(g_mutex);
  std::string dir = g_override;
  if (dir.empty()) {
    if (const char* e = std::getenv("XQEL_RUNTIME_DIR"); e && *e) dir = e;
    else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) dir = std::string(x) + "/xqel";
    else dir = "/tmp/xqel-" + std::to_string(::geteuid());
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Trailing slashes are gone by now, so both spellings of a folder give the same tag. The check
  // runs when the folder differs from the last one accepted; after a refusal g_checked stays as it
  // was, and the next call checks again.
  if (dir != g_checked) {
    EnsureSafe(dir);
    g_checked = dir;
  }
  return dir;
}

void SetRuntimeDir(const std::string& dir) {
  std::lock_guard lock(g_mutex);
  g_override = dir;
}

// A space becomes %20, so "a b" gives a%20b.
std::string SanitiseName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
        c == '-') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02x", c);
      out += buf;
    }
  }
  // No other name gives a lone percent sign, since a real one becomes %25.
  if (out.empty()) out = "%";
  // A long name shrinks to 100 + 1 + 16 = 117 characters. The hash covers the whole original name,
  // so names that share their first 100 characters still differ.
  if (out.size() > 120) out = out.substr(0, 100) + "~" + Hex(detail::NameHash(name), 16);
  return out;
}

std::string SessionObjectName(char kind, std::string_view name) {
  return "/" + SessionPrefix() + kind + "-" + SanitiseName(name);
}

std::string InstallationObjectName(char kind, std::string_view name) {
  return "/" + SessionPrefix() + InstallationTag() + "-" + kind + "-" + SanitiseName(name);
}

// Signal 0 delivers nothing and just tests for the process. EPERM means that it exists but belongs
// to someone else.
bool ProcessAlive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

int SweepStaleObjects() {
  int removed = detail::SweepWindowSockets() + detail::SweepDeadLongAtoms() + detail::SweepOrphanedRuntimes();
  const std::string mine = SessionPrefix() + InstallationTag() + "-";
  DIR* d = ::opendir("/dev/shm");
  if (!d) return removed;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    // Makes sure that a kind letter and one more character follow the prefix before the letter is
    // read.
    if (n.rfind(mine, 0) != 0 || n.size() < mine.size() + 2) continue;
    char kind = n[mine.size()];
    // Other kinds are not judged by their creator here and stay.
    if (kind != 'e' && kind != 'b') continue;
    int pid = detail::Segment::CreatorOf("/" + n);
    // An object whose creator cannot be told, with an id of 0 or below, is left alone.
    if (pid > 0 && !ProcessAlive(pid)) {
      ::shm_unlink(("/" + n).c_str());
      ++removed;
    }
  }
  ::closedir(d);
  if (removed > 0) xQELDS("Removed " + std::to_string(removed) + " objects left by an earlier run");
  return removed;
}

int RemoveAllObjects() {
  // This prefix holds no installation tag, so objects of other installations that share the
  // runtime folder go as well.
  return detail::RemoveObjectsWithPrefix(SessionPrefix());
}

}  // namespace xqel::platform
