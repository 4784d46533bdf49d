#include "server/http/StaticFileCache.h"

#include "server/http/RequestExceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <mutex>
#include <unordered_map>

namespace {

struct Entry {
  std::shared_ptr<const TxQELStaticFile> file;
  dev_t dev;
  ino_t ino;
  off_t size;
  timespec mtime, ctime;
};

bool Same(const Entry& e, const struct stat& st) {
  return e.dev == st.st_dev && e.ino == st.st_ino && e.size == st.st_size && e.mtime.tv_sec == st.st_mtim.tv_sec &&
         e.mtime.tv_nsec == st.st_mtim.tv_nsec && e.ctime.tv_sec == st.st_ctim.tv_sec &&
         e.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

// More files than a catalog's pages use at once: past it the table starts over
// (the files still being sent stay open with their senders).
constexpr std::size_t kMaxOpenFiles = 256;

std::mutex mutex;
std::unordered_map<std::string, Entry> entries;

}  // namespace

TxQELStaticFile::~TxQELStaticFile() {
  if (fd >= 0) ::close(fd);
}

std::shared_ptr<const TxQELStaticFile> xQELOpenStaticFile(const std::string& path, const struct stat* known) {
  struct stat st {};
  if (known && S_ISREG(known->st_mode)) st = *known;
  else if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  {
    std::lock_guard lock(mutex);
    auto it = entries.find(path);
    if (it != entries.end() && Same(it->second, st)) return it->second.file;
  }
  auto file = std::make_shared<TxQELStaticFile>();
  file->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file->fd < 0) throw EFileUnreadableException(path + " (" + std::strerror(errno) + ")");
  // What is kept is what was opened: the file may have changed since the stat.
  if (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  file->size = static_cast<std::uint64_t>(st.st_size);
  std::lock_guard lock(mutex);
  if (entries.size() >= kMaxOpenFiles) entries.clear();
  entries[path] = Entry{file, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return file;
}
