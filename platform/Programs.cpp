/*
 * Lets the programs of an installation find and talk to each other. A server holds a lock on a
 * file in the runtime folder and writes its installation folder into it, so a server of another
 * installation can see that the lock is held and read whose it is. Whether a program runs is
 * otherwise judged by its window, and messages go to that window by name, with text answers coming
 * back as atoms.
 */
#include "platform/Programs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "framework/Folders.h"
#include "platform/Atoms.h"
#include "platform/Runtime.h"
#include "platform/Segment.h"
#include "platform/Window.h"

namespace xqel::platform {

namespace {

// Guards the three values below.
std::mutex g_mutex;
int g_lockFd = -1;
// Set by the first attempt and not cleared by a release, so taking the lock again in the same
// process answers false.
bool g_tried = false;
bool g_held = false;

std::string OwnLockPath() { return RuntimeDir() + "/server-" + InstallationTag() + ".lock"; }

// Reads from offset 0 by position, leaving the descriptor's own file position alone.
std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  off_t at = 0;
  while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

}  // namespace

bool AcquireInstallationLock() {
  std::lock_guard lock(g_mutex);
  if (g_tried) return g_held;
  g_tried = true;
  const std::string path = OwnLockPath();
  int fd = detail::LockNamedFile(path);
  if (fd < 0) return false;
  const std::string root = xQELGetApplicationsBinDir();
  // The folder is information for other servers; the lock counts as held even if writing it fails.
  if (::ftruncate(fd, 0) == 0) [[maybe_unused]] ssize_t n = ::pwrite(fd, root.data(), root.size(), 0);
  g_lockFd = fd;
  g_held = true;
  return true;
}

namespace detail {
void RemoveOwnWindowFiles();
}

void EndProcessNow(int exitCode) {
  // Cleaned up by hand, because _exit runs no destructors and no exit handlers.
  detail::RemoveOwnWindowFiles();
  ReleaseInstallationLock();
  ::_exit(exitCode);
}

void ReleaseInstallationLock() {
  std::lock_guard lock(g_mutex);
  if (!g_held) return;
  detail::UnlockNamedFile(OwnLockPath(), g_lockFd);
  g_lockFd = -1;
  g_held = false;
}

std::string OtherInstallationServerRunning() {
  const std::string dir = RuntimeDir();
  const std::string own = OwnLockPath();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind("server-", 0) != 0 || n.size() < 6 || n.compare(n.size() - 5, 5, ".lock") != 0) continue;
    std::string path = dir + "/" + n;
    // Our own lock file is no other installation.
    if (path == own) continue;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // A file that nobody has locked is a leftover of a server that ended, not a running one.
    if (detail::FileLockedByOther(fd)) {
      found = ReadAll(fd);
      // A holder that has not written its folder yet is reported by the path of its lock file, so
      // the answer is not mistaken for none.
      if (found.empty()) found = path;
    }
    ::close(fd);
    if (!found.empty()) break;
  }
  ::closedir(d);
  return found;
}

}  // namespace xqel::platform

using namespace xqel::platform;

bool xQELServer_IsRunning() { return WindowExists(kServerWindowName); }
bool xQELBrowser_IsRunning() { return WindowExists(kBrowserWindowName); }
bool JIsWindowRunning(std::string_view window, bool) { return WindowExists(window); }
bool JIsSameExeRunning() { return !AcquireInstallationLock(); }
std::string JIsOtherExeRunning() { return OtherInstallationServerRunning(); }

std::int64_t xQELInterCommunicateWith_xQELBrowser(std::string_view message, int, bool wait, std::int64_t param,
                                                  std::string_view text, int timeoutMs) {
  MessageId id = RegisterWindowMessage(message);
  if (wait) {
    auto r = SendMessageTimeout(kBrowserWindowName, id, param, 0, text, timeoutMs);
    // 0 stands for a failed send and equally for a browser that answered 0.
    return r ? r->Result : 0;
  }
  return PostMessage(kBrowserWindowName, id, param, 0, text) ? 1 : 0;
}

std::string xQELInterCommunicateWith_xQELServerS(std::string_view message, int, bool, std::int64_t param,
                                                 std::string_view text, int timeoutMs) {
  // An answer needs a send, whatever the wait flag says.
  MessageId id = RegisterWindowMessage(message);
  auto r = SendMessageTimeout(kServerWindowName, id, param, 0, text, timeoutMs);
  // Numbers from 0xC000 to 0xFFFF are taken as atoms: 0xC001 is looked up, while 5 or 0x1C001
  // gives an empty text.
  if (!r || r->Result < 0xC000 || r->Result > 0xFFFF) return {};
  return JGlobalGetAtomAndDelete(static_cast<Atom>(r->Result));
}
