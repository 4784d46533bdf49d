#include "framework/Threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/SecretNames.h"
#include "framework/ServerObject.h"
#include "framework/Text.h"
#include "framework/Trace.h"

// The program may link mimalloc in place of the C library's allocator; its
// freed pages go back to the system here as well.
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace {

struct Registered {
  std::string SessionID;
  std::int64_t StartMs = 0;
  int BitMask = 0;
};

std::mutex g_mutex;
std::map<std::uint64_t, Registered> g_threads;
int g_max = 0;
TxQELThreadsStatistics g_stats;

struct Counter {
  std::string Name;
  std::vector<int> States;
  std::string Info;
};
std::mutex g_countersMutex;
std::map<std::uint64_t, Counter> g_counters;

// Gives freed memory back to the system once the server has been idle for a
// second after requests: a load leaves the heap large but mostly free, and the
// idle database handles' page caches full.
class MemoryTrimmer {
 public:
  void RequestEnded() {
    bool wasPending = false;
    {
      std::lock_guard lock(mutex_);
      wasPending = pending_;
      pending_ = true;
      lastEnd_ = std::chrono::steady_clock::now();
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    // A trimmer already waiting out an idle second reads the new end time when
    // its wait runs out: waking it after every request would cost two thread
    // switches each time.
    if (!wasPending) wake_.notify_one();
  }

 private:
  void Run() {
    constexpr auto kIdle = std::chrono::seconds(1);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_; });
      while (std::chrono::steady_clock::now() - lastEnd_ < kIdle) wake_.wait_until(lock, lastEnd_ + kIdle);
      if (!Idle()) {
        // A request still runs; look again a second later.
        lastEnd_ = std::chrono::steady_clock::now();
        continue;
      }
      pending_ = false;
      lock.unlock();
      xqel::DatabasePoolReleaseMemory();
      ::malloc_trim(0);
      if (mi_collect) mi_collect(true);
      lock.lock();
    }
  }
  static bool Idle() {
    std::lock_guard lock(g_mutex);
    return g_threads.empty();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool started_ = false;
  std::chrono::steady_clock::time_point lastEnd_;
};

// Lives as long as the process: its thread may still wait at exit.
MemoryTrimmer& Trimmer() {
  static auto* trimmer = new MemoryTrimmer;
  return *trimmer;
}

}  // namespace

// A thread's id never changes: asked of the kernel once per thread.
std::uint64_t xQELCurrentThreadId() {
  thread_local const std::uint64_t id = static_cast<std::uint64_t>(::syscall(SYS_gettid));
  return id;
}

void xQELReleaseThreadMemory() {
  // mimalloc gives back only the calling thread's pages; the C library's
  // allocator (sanitizer builds) is trimmed as a whole by the memory trimmer.
  if (mi_collect) mi_collect(false);
}

bool xQELThreads_AddThread(std::unique_ptr<TxQELServerObject>& serverObject, const TxQELServerObjectFactory& factory,
                           const std::string& sessionId) {
  {
    std::lock_guard lock(g_mutex);
    if (g_max > 0 && static_cast<int>(g_threads.size()) >= g_max) {
      ++g_stats.Busy;
      return false;
    }
    g_threads[xQELCurrentThreadId()] = Registered{sessionId, xqel::GetClock().TickMs(), 0};
  }
  serverObject = factory ? factory() : std::make_unique<TxQELServerObject>();
  return true;
}

void xQELThreads_RemoveThread(bool delivered, bool countable, std::int64_t, std::int64_t, std::int64_t transformMs,
                              const std::string&, const std::string&) {
  Trimmer().RequestEnded();
  std::lock_guard lock(g_mutex);
  g_threads.erase(xQELCurrentThreadId());
  if (!countable) {
    ++g_stats.NotCountable;
    return;
  }
  ++g_stats.Requests;
  if (delivered) ++g_stats.Delivered;
  g_stats.TransformMs += transformMs;
}

void xQELThreads_SetBitMask(int mask) {
  std::lock_guard lock(g_mutex);
  auto it = g_threads.find(xQELCurrentThreadId());
  if (it != g_threads.end()) it->second.BitMask |= mask;
}

int xQELThreads_GetActualNo() {
  std::lock_guard lock(g_mutex);
  return static_cast<int>(g_threads.size());
}

void xQELThreads_TraceRequests() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(g_mutex);
    std::int64_t now = xqel::GetClock().TickMs();
    for (const auto& [id, r] : g_threads)
      lines.push_back("Request on thread " + std::to_string(id) + " running " + std::to_string(now - r.StartMs) +
                      " ms, state mask " + std::to_string(r.BitMask));
  }
  for (const auto& l : lines) xQELDS(l);
}

void xQELThreads_MaxRequests_Set(int max) {
  std::lock_guard lock(g_mutex);
  g_max = max < 0 ? 0 : max;
}

TxQELThreadsStatistics xQELThreads_Statistics() {
  std::lock_guard lock(g_mutex);
  return g_stats;
}

void xQELThreads_ResetStatistics() {
  std::lock_guard lock(g_mutex);
  g_stats = TxQELThreadsStatistics();
}

void xQELThreadCounters_Start(std::uint64_t threadId, const std::string& name) {
  std::lock_guard lock(g_countersMutex);
  g_counters[threadId] = Counter{name, {}, {}};
}

void xQELThreadCounters_AddState(std::uint64_t threadId, int state) {
  std::lock_guard lock(g_countersMutex);
  auto it = g_counters.find(threadId);
  if (it != g_counters.end()) it->second.States.push_back(state);
}

void xQELThreadCounters_AddInfo(std::uint64_t threadId, const std::vector<std::string>& names,
                                const std::vector<std::string_view>& values) {
  // The text reaches the failure trace: no password in it, and of a long value
  // (a pasted list) its start only.
  constexpr std::size_t kValueChars = 256;
  // Of many parameters the first ones: the report is one trace line, and the
  // request waits for it.
  constexpr std::size_t kInfoChars = 16384;
  std::string info;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (info.size() >= kInfoChars) {
      info += "&...";
      break;
    }
    if (!info.empty()) info += "&";
    info += names[i] + "=";
    if (xqel::IsSecretName(names[i])) {
      info += xqel::kHiddenValue;
    } else if (i < values.size()) {
      const std::string start = xqel::Utf8Left(values[i], kValueChars);
      info += start.size() < values[i].size() ? start + "..." : start;
    }
  }
  std::lock_guard lock(g_countersMutex);
  auto it = g_counters.find(threadId);
  if (it != g_counters.end()) it->second.Info = std::move(info);
}

std::string xQELThreadCounters_GetExecutedStates(std::uint64_t threadId) {
  std::lock_guard lock(g_countersMutex);
  auto it = g_counters.find(threadId);
  if (it == g_counters.end()) return {};
  std::string out;
  for (int s : it->second.States) {
    if (!out.empty()) out += ",";
    out += std::to_string(s);
  }
  return out;
}

std::string xQELThreadCounters_GetInfo(std::uint64_t threadId) {
  std::lock_guard lock(g_countersMutex);
  auto it = g_counters.find(threadId);
  return it == g_counters.end() ? std::string() : it->second.Info;
}

int xQELThreadCounters_LastState(std::uint64_t threadId) {
  std::lock_guard lock(g_countersMutex);
  auto it = g_counters.find(threadId);
  return it == g_counters.end() || it->second.States.empty() ? 0 : it->second.States.back();
}

void xQELThreadCounters_Stop_AndCheck(std::uint64_t threadId, int checkState) {
  Counter c;
  {
    std::lock_guard lock(g_countersMutex);
    auto it = g_counters.find(threadId);
    if (it == g_counters.end()) return;
    c = std::move(it->second);
    g_counters.erase(it);
  }
  for (int s : c.States)
    if (s >= checkState) return;
  xQELDS(c.Name + ": the request ended before state " + std::to_string(checkState) + "; last executed state: " +
             (c.States.empty() ? std::string("none") : std::to_string(c.States.back())),
         3);
}
