#include "framework/DatabaseBusy.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "framework/Clock.h"
#include "framework/GlobalEvents.h"
#include "framework/RequestScope.h"

namespace xqel {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Run {
  bool open = false;
  std::optional<SteadyClock::time_point> deadline;
  long long waitedMs = 0;
  std::optional<std::string> refused;  // the first database the run could not have
  bool unreadable = false;              // ... because it could not be read at all
};
thread_local Run t_run;
thread_local int t_briefMs = -1;    // inside a TxQELShortLockWait: its bound
thread_local int t_outsideRunsMs = kDatabaseLockWaitMs;
thread_local std::string t_lastHeld;  // the database of the thread's last wait that ran out
thread_local int t_readFallbacks = 0;  // open TxQELReadFallback scopes

struct Held {
  std::mutex mutex;
  // File → the end of its rest, on the process's clock.
  std::unordered_map<std::string, std::int64_t> resting;
  // File → write transactions this process has open on it.
  std::unordered_map<std::string, int> ownWrites;
};
Held& TheHeld() {
  static Held* held = new Held;
  return *held;
}

}  // namespace

bool DatabaseResting(const std::string& file) {
  Held& h = TheHeld();
  std::lock_guard lock(h.mutex);
  auto it = h.resting.find(file);
  if (it == h.resting.end()) return false;
  if (GetClock().TickMs() < it->second) return true;
  h.resting.erase(it);
  return false;
}

namespace {

std::string BaseName(const std::string& file) { return file.substr(file.find_last_of('/') + 1); }

long long MsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

DatabaseBusyError::DatabaseBusyError(const std::string& file)
    : SqlError(DatabaseBusyMessage(RequestLanguage(), file)) {
  if (t_run.open && t_briefMs < 0 && !t_run.refused) t_run.refused = file.empty() ? t_lastHeld : file;
}

std::string DatabaseBusyMessage(const std::string& language, const std::string& file) {
  return xQELGlobalEvents_MessageTextIn(DatabaseBusyError::kMessageKey, language.empty() ? RequestLanguage() : language,
                                        DatabaseBusyError::kEnglish, BaseName(file.empty() ? t_lastHeld : file));
}

DatabaseUnreadableError::DatabaseUnreadableError(const std::string& file)
    : SqlError(DatabaseUnreadableMessage(RequestLanguage(), file)), file_(file) {
  if (t_readFallbacks == 0) MarkRunUnreadable(file);
}

std::string DatabaseUnreadableMessage(const std::string& language, const std::string& file) {
  return xQELGlobalEvents_MessageTextIn(DatabaseUnreadableError::kMessageKey,
                                        language.empty() ? RequestLanguage() : language,
                                        DatabaseUnreadableError::kEnglish, BaseName(file));
}

TxQELReadFallback::TxQELReadFallback() : outer_(t_readFallbacks++) {}

TxQELReadFallback::~TxQELReadFallback() { t_readFallbacks = outer_; }

void MarkRunUnreadable(const std::string& file) {
  // An unreadable catalogue outweighs a held one: trying again soon does not mend it.
  if (t_run.open && !t_run.unreadable) {
    t_run.refused = file;
    t_run.unreadable = true;
  }
}

std::optional<std::string> DatabaseUnreadableInRun() {
  if (!t_run.unreadable) return std::nullopt;
  return t_run.refused;
}

TxQELShortLockWait::TxQELShortLockWait(int waitMs) : outer_(t_briefMs) {
  t_briefMs = t_briefMs >= 0 ? std::min(t_briefMs, waitMs) : waitMs;
}

TxQELShortLockWait::~TxQELShortLockWait() { t_briefMs = outer_; }

TxQELLockWaitRun::TxQELLockWaitRun(std::optional<SteadyClock::time_point> deadline) : outermost_(!t_run.open) {
  if (!outermost_) return;
  t_run = Run{};
  t_run.open = true;
  t_run.deadline = deadline;
}

TxQELLockWaitRun::~TxQELLockWaitRun() {
  if (outermost_) t_run = Run{};
}

void SetThreadLockWaitOutsideRuns(int ms) { t_outsideRunsMs = ms; }

std::optional<std::string> DatabaseRefusedInRun() { return t_run.refused; }

TxQELLockWait::TxQELLockWait(bool resting) : start_(SteadyClock::now()) {
  ownBoundMs_ = t_briefMs >= 0 ? t_briefMs : t_run.open ? kPageLockWaitMs : t_outsideRunsMs;
  // Books kept on the side are not waited for at all meanwhile.
  if (resting) ownBoundMs_ = t_briefMs >= 0 ? 0 : std::min(ownBoundMs_, kHeldWaitMs);
  // A run already refused answers so whatever else it reads.
  if (t_run.refused) ownBoundMs_ = 0;
}

bool TxQELLockWait::Go() {
  // SQLite's own steps: short at first, then a tenth of a second.
  static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  const auto now = SteadyClock::now();
  long long left = ownBoundMs_ - MsBetween(start_, now);
  if (t_run.open) {
    left = std::min(left, kPageLockWaitMs - t_run.waitedMs);
    if (t_run.deadline) left = std::min(left, MsBetween(now, *t_run.deadline));
  }
  if (left <= 0) return false;
  const int step = kSteps[std::min<std::size_t>(static_cast<std::size_t>(tries_++), std::size(kSteps) - 1)];
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(step, left)));
  if (t_run.open) t_run.waitedMs += std::max<long long>(1, MsBetween(now, SteadyClock::now()));
  return true;
}

void LockWaitRanOut(const std::string& file) {
  t_lastHeld = file;
  Held& h = TheHeld();
  std::lock_guard lock(h.mutex);
  // A write of this process is no other program's hold: it ends soon.
  auto own = h.ownWrites.find(file);
  if (own != h.ownWrites.end() && own->second > 0) return;
  // Few files exist; stale ones leave on their next look.
  if (h.resting.size() > 256) h.resting.clear();
  h.resting[file] = GetClock().TickMs() + kHeldRestMs;
}

void OwnWriteBegins(const std::string& file) {
  Held& h = TheHeld();
  std::lock_guard lock(h.mutex);
  ++h.ownWrites[file];
}

void OwnWriteEnds(const std::string& file) {
  Held& h = TheHeld();
  std::lock_guard lock(h.mutex);
  auto it = h.ownWrites.find(file);
  if (it != h.ownWrites.end() && --it->second <= 0) h.ownWrites.erase(it);
}

struct TxQELOwnLockWait::Saved {
  Run run;
  int briefMs;
  int outsideRunsMs;
};

TxQELOwnLockWait::TxQELOwnLockWait(int waitMs) : saved_(std::make_unique<Saved>(Saved{t_run, t_briefMs, t_outsideRunsMs})) {
  t_run = Run{};
  t_briefMs = -1;
  t_outsideRunsMs = waitMs;
}

TxQELOwnLockWait::~TxQELOwnLockWait() {
  t_run = saved_->run;
  t_briefMs = saved_->briefMs;
  t_outsideRunsMs = saved_->outsideRunsMs;
}

void LockWaitsForget() {
  Held& h = TheHeld();
  {
    std::lock_guard lock(h.mutex);
    h.resting.clear();
  }
  t_lastHeld.clear();
}

}  // namespace xqel
