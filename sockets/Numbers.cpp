#include "sockets/Numbers.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sockets/Passthrough.h"
#include "sockets/Trace.h"

namespace xqel::sockets {

namespace {

std::atomic<std::uint8_t> g_emulated[kMaxDescriptors];
// How many descriptors are emulated: waits on epoll skip the refresh without any.
std::atomic<int> g_emulatedCount{0};
std::atomic<std::uint8_t> g_inherited[kMaxDescriptors];
// A copy names the socket's own number here (plus one; 0 for a socket's own
// number), so every call on the copy reaches the socket's record.
std::atomic<int> g_canonical[kMaxDescriptors];

bool InRange(int fd) { return fd >= 0 && fd < kMaxDescriptors; }

std::atomic<int> g_owner{0};

// The signal number F_SETSIG gives an emulated socket's event descriptor:
// no signal is ever sent for an event descriptor, so the number only marks it.
constexpr int kSocketMark = 61;

}  // namespace

void SetOwnerProcess() { g_owner.store(static_cast<int>(::syscall(SYS_getpid)), std::memory_order_relaxed); }

bool InSharedChild() {
  const int owner = g_owner.load(std::memory_order_relaxed);
  return owner != 0 && static_cast<int>(::syscall(SYS_getpid)) != owner;
}

bool IsEmulatedDescriptor(int fd) { return InRange(fd) && g_emulated[fd].load(std::memory_order_relaxed) != 0; }

bool AnyEmulatedDescriptor() { return g_emulatedCount.load(std::memory_order_relaxed) > 0; }

bool IsInheritedDescriptor(int fd) { return InRange(fd) && g_inherited[fd].load(std::memory_order_relaxed) != 0; }

void SetInheritedDescriptor(int fd, bool inherited) {
  if (InRange(fd)) g_inherited[fd].store(inherited ? 1 : 0, std::memory_order_relaxed);
}

bool RefuseInherited(int fd, const char* call, const char* outcome) {
  return IsInheritedDescriptor(fd) && RefuseForeign(fd, call, outcome);
}

bool RefuseForeign(int fd, const char* call, const char* outcome) {
  // Said once per number: the trace must not fill with a loop's retries. A
  // child sharing the parent's memory says it each time rather than take
  // the parent's line away.
  static std::atomic<std::uint8_t> told[kMaxDescriptors];
  if (!InRange(fd) || InSharedChild() || told[fd].exchange(1) == 0)
    TraceWrite(std::string(call) + " Socket: " + std::to_string(fd) +
               ": the socket was made by another process (inherited through fork or exec, or handed over) and "
               "cannot be used in this one; " + outcome);
  errno = ENOTSOCK;
  return true;
}

void MarkEmulated(int fd, bool on) {
  if (!InRange(fd)) return;
  if (on) g_inherited[fd].store(0, std::memory_order_relaxed);
  if (g_emulated[fd].exchange(on ? 1 : 0) != (on ? 1 : 0)) g_emulatedCount += on ? 1 : -1;
}

int CanonicalNumber(int fd) {
  if (!InRange(fd)) return fd;
  const int c = g_canonical[fd].load(std::memory_order_relaxed);
  return c == 0 ? fd : c - 1;
}

void SetCanonicalNumber(int copy, int fd) {
  if (InRange(copy)) g_canonical[copy].store(fd < 0 ? 0 : fd + 1);
}

bool IsEventDescriptor(int fd) {
  char entry[64], link[64] = {};
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  const ssize_t got = ::readlink(entry, link, sizeof link - 1);
  return got > 0 && std::string_view(link, static_cast<std::size_t>(got)) == "anon_inode:[eventfd]";
}

void MarkSocketDescriptor(int fd) { System().fcntl(fd, F_SETSIG, kSocketMark); }

bool IsSocketDescriptorOfEmulation(int fd) {
  return System().fcntl(fd, F_GETSIG) == kSocketMark && IsEventDescriptor(fd);
}

void MarkInheritedNumbers() {
  // Standard input, output and error hold nothing else of that kind: an
  // event descriptor there is an emulated socket a server handed over before
  // it started this program. Elsewhere only the emulation's mark tells.
  for (int fd = 0; fd <= 2; ++fd)
    if (IsEventDescriptor(fd)) g_inherited[fd].store(1, std::memory_order_relaxed);
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd <= 2 || fd == own || !InRange(static_cast<int>(fd))) continue;
    if (IsSocketDescriptorOfEmulation(static_cast<int>(fd))) g_inherited[fd].store(1, std::memory_order_relaxed);
  }
  ::closedir(dir);
}

void MarkIfHandedOver(int fd) {
  if (InRange(fd) && !g_emulated[fd].load(std::memory_order_relaxed) && IsSocketDescriptorOfEmulation(fd) &&
      !InSharedChild())
    g_inherited[fd].store(1, std::memory_order_relaxed);
}

void ForgetNumbersAfterFork() {
  // The child's descriptors are those of the fork's moment, and no other
  // thread runs here to change them: a number names the parent's socket
  // only while it holds an emulated socket's open file description. One that
  // another thread was closing (or copying onto) at the fork may have left
  // its mark behind; the child's next file of its own may take the number.
  auto holdsSocket = [](int fd) { return fd <= 2 ? IsEventDescriptor(fd) : IsSocketDescriptorOfEmulation(fd); };
  for (int fd = 0; fd < kMaxDescriptors; ++fd)
    if (g_emulated[fd].load(std::memory_order_relaxed) || g_inherited[fd].load(std::memory_order_relaxed))
      g_inherited[fd].store(holdsSocket(fd) ? 1 : 0, std::memory_order_relaxed);
  for (auto& e : g_emulated) e.store(0, std::memory_order_relaxed);
  for (auto& c : g_canonical) c.store(0, std::memory_order_relaxed);
  g_emulatedCount.store(0);
}

}  // namespace xqel::sockets
