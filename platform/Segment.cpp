#include "platform/Segment.h"

#include <fcntl.h>
#include <time.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

namespace xqel::platform::detail {

namespace {

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

bool IncrementIfAlive(std::atomic<std::int32_t>& refs) {
  std::int32_t v = refs.load();
  while (v > 0)
    if (refs.compare_exchange_weak(v, v + 1)) return true;
  return false;
}

}  // namespace

std::unique_ptr<Segment> Segment::Make(const std::string& shmName, char kind, std::size_t capacity, Mode mode,
                                       bool refCounted, const std::function<void(char*)>& init, bool* created,
                                       std::size_t reserve) {
  if (capacity > (std::size_t{1} << 31)) return nullptr;
  const std::size_t total = sizeof(SegmentHeader) + capacity;
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (mode != Mode::Open) {
      int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        void* p = MAP_FAILED;
        // The memory is reserved now: a full /dev/shm then fails this call
        // (ENOSPC) instead of killing the process with SIGBUS at its first
        // touch of a page the file system cannot give.
        int err = 0;
        if (::ftruncate(fd, static_cast<off_t>(total)) != 0) err = errno;
        else if (const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(sizeof(SegmentHeader) + std::min(reserve, capacity)));
                 r != 0 && r != EINVAL && r != EOPNOTSUPP)
          err = r;
        else p = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED && err == 0) err = errno;
        ::close(fd);
        if (p == MAP_FAILED) {
          ::shm_unlink(shmName.c_str());
          errno = err;
          return nullptr;
        }
        auto* h = new (p) SegmentHeader{};
        h->magic = kSegmentMagic;
        h->kind = static_cast<std::uint32_t>(kind);
        h->creatorPid = static_cast<std::int32_t>(::getpid());
        h->refs.store(1);
        h->refCounted = refCounted ? 1 : 0;
        h->capacity = capacity;
        h->length.store(0);
        std::unique_ptr<Segment> s(new Segment(shmName, h, total));
        if (init) init(s->Payload());
        h->ready.store(1, std::memory_order_release);
        if (created) *created = true;
        return s;
      }
      if (errno != EEXIST || mode == Mode::Create) return nullptr;
    }
    int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT && mode == Mode::OpenOrCreate) continue;
      return nullptr;
    }
    struct stat st {};
    // The creator may still be between its exclusive open and the resize;
    // an object of another user is not waited for.
    for (int i = 0; i < 1000 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                    st.st_size < static_cast<off_t>(sizeof(SegmentHeader));
         ++i)
      Pause();
    // An object of another user under our name is never trusted.
    if (st.st_uid != ::geteuid() || st.st_size < static_cast<off_t>(sizeof(SegmentHeader))) {
      ::close(fd);
      return nullptr;
    }
    std::size_t size = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return nullptr;
    auto* h = static_cast<SegmentHeader*>(p);
    for (int i = 0; i < 1000 && h->ready.load(std::memory_order_acquire) == 0; ++i) Pause();
    if (h->ready.load(std::memory_order_acquire) == 0 || h->magic != kSegmentMagic ||
        h->kind != static_cast<std::uint32_t>(kind) || h->capacity + sizeof(SegmentHeader) > size) {
      ::munmap(p, size);
      return nullptr;
    }
    if (h->refCounted && !IncrementIfAlive(h->refs)) {
      // Its last handle is closing: wait until the name is gone, then retry.
      ::munmap(p, size);
      Pause();
      continue;
    }
    if (created) *created = false;
    return std::unique_ptr<Segment>(new Segment(shmName, h, size));
  }
  return nullptr;
}

Segment::~Segment() {
  if (header_->refCounted && header_->refs.fetch_sub(1) == 1) ::shm_unlink(name_.c_str());
  ::munmap(header_, mapped_);
}

void Segment::AddReference() { header_->refs.fetch_add(1); }

bool Segment::DropReference(const std::string& shmName, char kind) {
  auto s = Make(shmName, kind, 0, Mode::Open, true);
  if (!s) return false;
  // The handed-over reference goes now; our own one with s.
  s->header_->refs.fetch_sub(1);
  return true;
}

void Segment::Unlink() { ::shm_unlink(name_.c_str()); }

int Segment::CreatorOf(const std::string& shmName, std::uint32_t* kind) {
  int fd = ::shm_open(shmName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  SegmentHeader h;
  ssize_t n = ::pread(fd, &h, sizeof h, 0);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof h) || h.magic != kSegmentMagic) return 0;
  if (kind) *kind = h.kind;
  return h.creatorPid;
}

void InitRobustMutex(pthread_mutex_t* m) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(m, &a);
  pthread_mutexattr_destroy(&a);
}

int LockSharedMutex(pthread_mutex_t* m, std::int64_t deadlineMs) {
  auto taken = [m](int r) {
    // The holder died: what such a mutex guards is plain flags, counters
    // and records that their users put right, so it is taken over as it stands.
    return r == EOWNERDEAD ? pthread_mutex_consistent(m) : r;
  };
  // A lock held for a few instructions is mostly free again at once.
  for (int spin = 0; spin < 64; ++spin) {
    const int r = pthread_mutex_trylock(m);
    if (r != EBUSY) return taken(r);
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // An unlock wakes one sleeping waiter only, and the next one once that
  // one unlocks. A waiter of another process that is killed while it sleeps
  // may take the wake with it, and the kernel wakes one waiter when a holder
  // dies, which may be such a one as well: the others would sleep on a free
  // (or given up) mutex for good. So each sleep is short and looks again.
  constexpr std::int64_t kSliceMs = 50;
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::int64_t nowMs = static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (deadlineMs >= 0 && nowMs >= deadlineMs) {
      const int r = pthread_mutex_trylock(m);
      return r == EBUSY ? ETIMEDOUT : taken(r);
    }
    const std::int64_t until = deadlineMs < 0 ? nowMs + kSliceMs : std::min(deadlineMs, nowMs + kSliceMs);
    const timespec at{static_cast<time_t>(until / 1000), static_cast<long>(until % 1000) * 1000000L};
    const int r = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &at);
    if (r == ETIMEDOUT || r == EINTR) continue;
    return taken(r);
  }
}

void LockRobust(pthread_mutex_t* m) {
  if (LockSharedMutex(m) != 0) throw std::runtime_error("shared mutex unusable");
}

bool TryLockFile(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool FileLockedByOther(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

int LockNamedFile(const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return kNamedFileFailed;
    if (!TryLockFile(fd)) {
      ::close(fd);
      return kNamedFileHeld;
    }
    struct stat held {}, standing {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &standing) == 0 && held.st_ino == standing.st_ino &&
        held.st_dev == standing.st_dev)
      return fd;
    // Its holder removed it between our open and our lock: open it anew.
    ::close(fd);
  }
  return kNamedFileFailed;
}

void UnlockNamedFile(const std::string& path, int fd) {
  if (fd < 0) return;
  ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace xqel::platform::detail
