#include "framework/Clock.h"

#include <algorithm>

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace xqel {

namespace {

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::int64_t TickMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

// The kernel's random bytes, fetched a block at a time per thread: a page asks
// for a few ids, and each system call is dear. A forked child drops what its
// parent fetched, so the two never share bytes.
struct RandomBlock {
  unsigned char bytes[1024];
  std::size_t left = 0;
};
thread_local RandomBlock t_randomBlock;

void FetchRandom(unsigned char* p, std::size_t size) {
  while (size > 0) {
    ssize_t got = getrandom(p, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("random source failed");
    }
    p += got;
    size -= static_cast<std::size_t>(got);
  }
}

class OsRandom final : public RandomSource {
 public:
  OsRandom() {
    pthread_atfork(nullptr, nullptr, [] { t_randomBlock.left = 0; });
  }
  void Fill(void* buffer, std::size_t size) override {
    auto* p = static_cast<unsigned char*>(buffer);
    RandomBlock& block = t_randomBlock;
    if (size > sizeof block.bytes / 2) {
      FetchRandom(p, size);
      return;
    }
    while (size > 0) {
      if (block.left == 0) {
        FetchRandom(block.bytes, sizeof block.bytes);
        block.left = sizeof block.bytes;
      }
      const std::size_t n = std::min(size, block.left);
      unsigned char* from = block.bytes + (sizeof block.bytes - block.left);
      std::copy(from, from + n, p);
      // Handed-out bytes are wiped: a later dump of the thread shows no id.
      std::fill(from, from + n, 0);
      block.left -= n;
      p += n;
      size -= n;
    }
  }
};

std::mutex g_mutex;
std::shared_ptr<Clock> g_clockHolder;
std::atomic<Clock*> g_clock{nullptr};
std::shared_ptr<RandomSource> g_randomHolder;
std::atomic<RandomSource*> g_random{nullptr};

}  // namespace

ManualClock::ManualClock(std::chrono::system_clock::time_point start) : now_(start) {}

std::chrono::system_clock::time_point ManualClock::Now() {
  std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t ManualClock::TickMs() {
  std::lock_guard lock(mutex_);
  return tick_;
}

void ManualClock::Advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  now_ += by;
  tick_ += by.count();
}

Clock& GetClock() {
  static SystemClock system;
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : system;
}

void SetClock(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(g_mutex);
  g_clockHolder = std::move(clock);
  g_clock.store(g_clockHolder.get(), std::memory_order_release);
}

void SeededRandom::Fill(void* buffer, std::size_t size) {
  std::lock_guard lock(mutex_);
  auto* p = static_cast<unsigned char*>(buffer);
  for (std::size_t i = 0; i < size; ++i) {
    // splitmix64: good enough spread for repeatable test ids.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    p[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
}

RandomSource& GetRandom() {
  static OsRandom os;
  RandomSource* r = g_random.load(std::memory_order_acquire);
  return r ? *r : os;
}

void SetRandom(std::shared_ptr<RandomSource> random) {
  std::lock_guard lock(g_mutex);
  g_randomHolder = std::move(random);
  g_random.store(g_randomHolder.get(), std::memory_order_release);
}

std::uint64_t RandomUint64() {
  std::uint64_t v = 0;
  GetRandom().Fill(&v, sizeof v);
  return v;
}

std::uint64_t RandomBelow(std::uint64_t bound) {
  if (bound <= 1) return 0;
  // Rejection sampling keeps the draw uniform.
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % bound);
  for (;;) {
    std::uint64_t v = RandomUint64();
    if (v < limit) return v % bound;
  }
}

std::string RandomText(std::size_t n, std::string_view alphabet) {
  std::string out;
  out.reserve(n);
  if (alphabet.empty() || alphabet.size() > 256) {
    for (std::size_t i = 0; i < n; ++i) out.push_back(alphabet[RandomBelow(alphabet.size())]);
    return out;
  }
  // One draw of bytes for the whole text; a byte above the last whole multiple of
  // the alphabet's size is skipped so every character stays equally likely.
  const unsigned limit = 256 - 256 % static_cast<unsigned>(alphabet.size());
  unsigned char pool[128];
  while (out.size() < n) {
    const std::size_t want = std::min(sizeof pool, (n - out.size()) * 2);
    GetRandom().Fill(pool, want);
    for (std::size_t i = 0; i < want && out.size() < n; ++i)
      if (pool[i] < limit) out.push_back(alphabet[pool[i] % alphabet.size()]);
  }
  return out;
}

}  // namespace xqel
