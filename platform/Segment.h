// Shared-memory segments with a common header; the building block of the
// atom table, named events, shared-memory blocks and long atoms. Internal to
// the platform layer.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace xqel::platform::detail {

// The 64-bit FNV-1a hash that turns long object names into short segment names.
inline std::uint64_t NameHash(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

inline constexpr std::uint32_t kSegmentMagic = 0x47535158;  // "XQSG"

struct SegmentHeader {
  std::uint32_t magic;
  std::uint32_t kind;
  std::int32_t creatorPid;
  std::atomic<std::int32_t> refs;  // open handles; 0 once it is being removed
  std::atomic<std::uint32_t> ready;
  std::uint32_t refCounted;
  std::uint64_t capacity;  // payload bytes
  std::atomic<std::uint64_t> length;
  std::uint64_t reserved[3];
};
static_assert(std::atomic<std::int32_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(sizeof(SegmentHeader) == 64);

class Segment {
 public:
  enum class Mode { Create, Open, OpenOrCreate };

  // Creates or opens the object shmName. A ref-counted segment is removed
  // when its last handle closes; others live until Unlink. init runs on the
  // payload of a new segment before others may see it. Null on failure
  // (Open of a missing object, Create of an existing one, no memory).
  // The memory of a new segment is reserved when it is made (reserve: the
  // first bytes of the payload only; the owner reserves the rest as it
  // comes to use it), so a full file system fails the call with ENOSPC
  // rather than killing the process with SIGBUS at a page it cannot have.
  static std::unique_ptr<Segment> Make(const std::string& shmName, char kind, std::size_t capacity, Mode mode,
                                       bool refCounted, const std::function<void(char*)>& init = {},
                                       bool* created = nullptr, std::size_t reserve = SIZE_MAX);
  ~Segment();
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  SegmentHeader* Header() const { return header_; }
  char* Payload() const { return reinterpret_cast<char*>(header_) + sizeof(SegmentHeader); }
  std::size_t Capacity() const { return static_cast<std::size_t>(header_->capacity); }
  const std::string& ShmName() const { return name_; }

  // One more reference that no handle of ours holds: it keeps the object
  // alive for another process, which drops it with DropReference.
  void AddReference();
  static bool DropReference(const std::string& shmName, char kind);
  // Removes the name at once (for segments that are not ref-counted).
  void Unlink();
  // The creator's pid of an existing object, or 0 when unreadable.
  static int CreatorOf(const std::string& shmName, std::uint32_t* kind = nullptr);

 private:
  Segment(std::string name, SegmentHeader* header, std::size_t mapped)
      : name_(std::move(name)), header_(header), mapped_(mapped) {}
  std::string name_;
  SegmentHeader* header_;
  std::size_t mapped_;
};

// A process-shared mutex that survives the death of its holder.
void InitRobustMutex(pthread_mutex_t* m);
void LockRobust(pthread_mutex_t* m);

// Takes a robust process-shared mutex (a dead holder's is taken over as it
// stands); 0, or the error of a mutex that cannot be used, or ETIMEDOUT once
// deadlineMs (CLOCK_MONOTONIC, in ms; -1 for none) has passed. Never sleeps
// on a wake that may not come: see the definition.
int LockSharedMutex(pthread_mutex_t* m, std::int64_t deadlineMs = -1);

class RobustLock {
 public:
  explicit RobustLock(pthread_mutex_t* m) : m_(m) { LockRobust(m_); }
  ~RobustLock() { pthread_mutex_unlock(m_); }
  RobustLock(const RobustLock&) = delete;
  RobustLock& operator=(const RobustLock&) = delete;

 private:
  pthread_mutex_t* m_;
};

// Non-blocking whole-file locks on an open file description.
bool TryLockFile(int fd);
bool FileLockedByOther(int fd);

// A lock file that names a holder (a window, a running server): made when
// missing and locked. kNamedFileHeld when another process holds it,
// kNamedFileFailed when it cannot be opened; else the descriptor.
inline constexpr int kNamedFileHeld = -1;
inline constexpr int kNamedFileFailed = -2;
int LockNamedFile(const std::string& path);
// The holder's end: the file is removed while still locked, so a later
// LockNamedFile, which checks that it locked the file standing at the path,
// never shares a name with one that locked the removed file.
void UnlockNamedFile(const std::string& path, int fd);

}  // namespace xqel::platform::detail
