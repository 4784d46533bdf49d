#include "framework/ChangeStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "framework/RequestScope.h"

namespace xqel {

namespace {

// Files some alias opens read only: other programs write them (a catalogue
// update), and the caches of their rows look at the file itself.
std::mutex g_readOnlyMutex;
std::unordered_set<std::string> g_readOnlyFiles;

// What a read-only database file shows of a commit: its identity, size and
// time of change (a tick of the kernel's coarse clock, so not enough alone),
// its header (SQLite counts every rollback-mode commit at byte 24) and, when a
// non-empty WAL stands beside it, the WAL's size and time and the WAL index's header, which every WAL
// commit rewrites (also one that writes frames again after the WAL restarted,
// with neither a new size nor a new tick to show it).
// Its descriptors stay open while their file is the one at the path: closing
// a descriptor drops every POSIX lock this process holds on that file, the
// locks of SQLite's own handles included.
struct WatchedFile {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  int shmFd = -1;
  dev_t shmDev = 0;
  ino_t shmIno = 0;
  bool known = false;
  std::string look;
  std::uint64_t changes = 0;
};
std::mutex g_watchMutex;
std::unordered_map<std::string, WatchedFile> g_watched;
std::size_t g_watchSweepAt = 64;
// Looks that caught a file in the middle of a write: each one differs from
// every other, so the next look counts as a change too.
std::uint64_t g_unsettledLooks = 0;

void CloseWatched(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Keeps fd open on the file that stat st found at path; false when another
// file stands there meanwhile.
bool Follow(const std::string& path, const struct stat& st, int& fd, dev_t& dev, ino_t& ino) {
  if (fd >= 0 && dev == st.st_dev && ino == st.st_ino) return true;
  // The file it named is no longer at the path.
  CloseWatched(fd);
  fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat now {};
  if (fd < 0 || ::fstat(fd, &now) != 0) {
    CloseWatched(fd);
    return false;
  }
  dev = now.st_dev;
  ino = now.st_ino;
  return dev == st.st_dev && ino == st.st_ino;
}

std::string Look(const std::string& path, std::uint64_t statGeneration, WatchedFile& w) {
  std::string look;
  auto add = [&look](const void* p, std::size_t n) { look.append(static_cast<const char*>(p), n); };
  auto addStat = [&add](const struct stat& st) {
    add(&st.st_dev, sizeof st.st_dev);
    add(&st.st_ino, sizeof st.st_ino);
    add(&st.st_size, sizeof st.st_size);
    add(&st.st_mtim, sizeof st.st_mtim);
  };
  auto unsettled = [&add] {
    const std::uint64_t n = ++g_unsettledLooks;
    add(&n, sizeof n);
  };
  struct stat st {};
  if (!RequestStat(path, st, statGeneration)) {
    CloseWatched(w.fd);
    CloseWatched(w.shmFd);
    return "-";
  }
  addStat(st);
  if (!Follow(path, st, w.fd, w.dev, w.ino)) {
    unsettled();
    return look;
  }
  unsigned char header[100];
  const ssize_t n = ::pread(w.fd, header, sizeof header, 0);
  if (n > 0) add(header, static_cast<std::size_t>(n));
  // SQLite reads any non-empty WAL beside the file, whatever its header says
  // (a rollback-mode file renamed over one whose log still holds frames), so
  // the WAL is looked at whenever one stands there. An empty or missing WAL
  // adds nothing to the file (our own readers make one).
  struct stat wal {};
  if (::stat((path + "-wal").c_str(), &wal) != 0 || wal.st_size == 0) {
    CloseWatched(w.shmFd);
    return look;
  }
  addStat(wal);
  struct stat shm {};
  const std::string shmPath = path + "-shm";
  if (::stat(shmPath.c_str(), &shm) != 0) {
    CloseWatched(w.shmFd);
    return look;
  }
  if (!Follow(shmPath, shm, w.shmFd, w.shmDev, w.shmIno)) {
    unsettled();
    return look;
  }
  // The index header stands twice; copies that differ are being written. One
  // not yet made (byte 12) is left out, as its WAL is read into it anew.
  unsigned char index[96];
  if (::pread(w.shmFd, index, sizeof index, 0) != static_cast<ssize_t>(sizeof index) || index[12] == 0) return look;
  if (std::memcmp(index, index + 48, 48) != 0) unsettled();
  else add(index, 48);
  return look;
}

// Files no longer at their paths give their descriptors back.
void SweepWatched() {
  for (auto it = g_watched.begin(); it != g_watched.end();) {
    struct stat st {};
    if (::stat(it->first.c_str(), &st) == 0 && st.st_dev == it->second.dev && st.st_ino == it->second.ino) {
      ++it;
      continue;
    }
    CloseWatched(it->second.fd);
    CloseWatched(it->second.shmFd);
    it = g_watched.erase(it);
  }
  g_watchSweepAt = std::max<std::size_t>(64, 2 * g_watched.size());
}

}  // namespace

void NoteReadOnlyFile(const std::string& path) {
  std::lock_guard lock(g_readOnlyMutex);
  g_readOnlyFiles.insert(path);
}

bool IsReadOnlyFile(const std::string& path) {
  std::lock_guard lock(g_readOnlyMutex);
  return g_readOnlyFiles.count(path) != 0;
}

// How often the read-only file was seen changed, by any program: looked at
// once per request, before the request's read transaction on it begins, so
// what a request reads is never kept under a later look than its own.
std::uint64_t OutsideChanges(const std::string& path, std::uint64_t statGeneration) {
  thread_local std::uint64_t memoRequest = 0;
  thread_local std::unordered_map<std::string, std::uint64_t> memo;
  const std::uint64_t request = RequestSerial();
  if (request != 0) {
    if (memoRequest != request) {
      memo.clear();
      memoRequest = request;
    }
    if (auto it = memo.find(path); it != memo.end()) return it->second;
  }
  std::uint64_t changes = 0;
  {
    std::lock_guard lock(g_watchMutex);
    WatchedFile& w = g_watched[path];
    std::string look = Look(path, statGeneration, w);
    if (w.known && look != w.look) ++w.changes;
    w.known = true;
    w.look = std::move(look);
    changes = w.changes;
    if (g_watched.size() > g_watchSweepAt) SweepWatched();
  }
  if (request != 0) memo[path] = changes;
  return changes;
}

}  // namespace xqel
