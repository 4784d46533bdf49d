#include "framework/DatabaseBusy.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "framework/Clock.h"
#include "framework/Folders.h"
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
  bool changeStored = false;            // what the request asked for was carried out
};
thread_local Run t_run;
thread_local int t_briefMs = -1;    // inside a TxQELShortLockWait: its bound
thread_local int t_outsideRunsMs = kDatabaseLockWaitMs;
thread_local std::string t_lastHeld;  // the database of the thread's last wait that ran out
thread_local int t_readFallbacks = 0;  // open TxQELReadFallback scopes
thread_local bool t_lastWaitFull = false;  // the thread's last wait had its whole bound
thread_local int t_unreadableWatches = 0;  // open TxQELUnreadableWatch scopes
thread_local std::optional<std::string> t_watchedUnreadable;  // the first file they saw

struct Held {
  std::mutex mutex;
  // File → the end of its rest, on the process's clock.
  std::unordered_map<std::string, std::int64_t> resting;
  // File → write transactions this process has open on it.
  std::unordered_map<std::string, int> ownWrites;
  // A thread looks whether resting databases are held still.
  bool watching = false;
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

namespace {

// The kind of each file or folder an unreadable error was made for: the
// page's message is chosen by it where only the file is at hand (the run's).
std::mutex g_kindsMutex;
std::unordered_map<std::string, TUnreadable> g_kinds;

TUnreadable KindOf(const std::string& file) {
  std::lock_guard lock(g_kindsMutex);
  auto it = g_kinds.find(file);
  return it == g_kinds.end() ? TUnreadable::Catalogue : it->second;
}

// A folder by its place in the user folder ("db"), never by its whole path.
std::string FolderName(const std::string& folder) {
  std::string name = xQELWithoutMachineFolders(folder + "/");
  while (!name.empty() && name.back() == '/') name.pop_back();
  if (name.empty() || name.front() == '/') {
    std::string bare = folder;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    name = BaseName(bare);
  }
  return name;
}

// Notes the kind of the file and answers its message in the request's language.
std::string NotedMessage(const std::string& file, TUnreadable kind) {
  {
    std::lock_guard lock(g_kindsMutex);
    // A catalogue file once closed to this program may be damaged later.
    if (kind == TUnreadable::Catalogue) {
      g_kinds.erase(file);
    } else {
      // Few files and folders are ever named here.
      if (g_kinds.size() > 256) g_kinds.clear();
      g_kinds[file] = kind;
    }
  }
  return DatabaseUnreadableMessage(RequestLanguage(), file);
}

}  // namespace

DatabaseUnreadableError::DatabaseUnreadableError(const std::string& file, TUnreadable kind)
    : SqlError(NotedMessage(file, kind)), file_(file), kind_(kind) {
  if (t_readFallbacks == 0) MarkRunUnreadable(file);
}

std::string DatabaseUnreadableMessage(const std::string& language, const std::string& file) {
  const std::string lang = language.empty() ? RequestLanguage() : language;
  switch (KindOf(file)) {
    case TUnreadable::UserDatabase:
      return xQELGlobalEvents_MessageTextIn(DatabaseUnreadableError::kUserDatabaseKey, lang,
                                            DatabaseUnreadableError::kUserDatabaseEnglish, BaseName(file));
    case TUnreadable::UserFolder:
      return xQELGlobalEvents_MessageTextIn(DatabaseUnreadableError::kUserFolderKey, lang,
                                            DatabaseUnreadableError::kUserFolderEnglish, FolderName(file));
    case TUnreadable::CatalogueAccess:
      return xQELGlobalEvents_MessageTextIn(DatabaseUnreadableError::kCatalogueAccessKey, lang,
                                            DatabaseUnreadableError::kCatalogueAccessEnglish, BaseName(file));
    case TUnreadable::UserDatabaseAccess:
      return xQELGlobalEvents_MessageTextIn(DatabaseUnreadableError::kUserDatabaseAccessKey, lang,
                                            DatabaseUnreadableError::kUserDatabaseAccessEnglish, BaseName(file));
    case TUnreadable::Catalogue: break;
  }
  return xQELGlobalEvents_MessageTextIn(DatabaseUnreadableError::kMessageKey, lang, DatabaseUnreadableError::kEnglish,
                                        BaseName(file));
}

std::string DoneNotShownMessage(const std::string& language, const std::string& file) {
  return xQELGlobalEvents_MessageTextIn(kDoneNotShownKey, language.empty() ? RequestLanguage() : language,
                                        kDoneNotShownEnglish, BaseName(file.empty() ? t_lastHeld : file));
}

std::string DoneDiskFullMessage(const std::string& language) {
  return xQELGlobalEvents_MessageTextIn(kDoneDiskFullKey, language.empty() ? RequestLanguage() : language,
                                        kDoneDiskFullEnglish, "");
}

void NoteRunChangeStored() { t_run.changeStored = true; }

bool RunChangeStored() { return t_run.changeStored; }

TxQELReadFallback::TxQELReadFallback() : outer_(t_readFallbacks++) {}

TxQELReadFallback::~TxQELReadFallback() { t_readFallbacks = outer_; }

void MarkRunUnreadable(const std::string& file) {
  if (t_unreadableWatches > 0 && !t_watchedUnreadable) t_watchedUnreadable = file;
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

TxQELUnreadableWatch::TxQELUnreadableWatch() : outer_(std::move(t_watchedUnreadable)) {
  t_watchedUnreadable.reset();
  ++t_unreadableWatches;
}

TxQELUnreadableWatch::~TxQELUnreadableWatch() {
  // What this watch saw was seen by the one around it too.
  if (--t_unreadableWatches == 0) t_watchedUnreadable.reset();
  else if (outer_) t_watchedUnreadable = std::move(outer_);
}

std::optional<std::string> TxQELUnreadableWatch::File() const { return t_watchedUnreadable; }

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
  // Only a wait with its whole bound that runs out tells the database is
  // held for long; one cut short tells nothing new.
  full_ = ownBoundMs_ > 0 && !resting && !t_run.refused;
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
  if (left <= 0) {
    t_lastWaitFull = full_;
    return false;
  }
  const int step = kSteps[std::min<std::size_t>(static_cast<std::size_t>(tries_++), std::size(kSteps) - 1)];
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(step, left)));
  if (t_run.open) t_run.waitedMs += std::max<long long>(1, MsBetween(now, SteadyClock::now()));
  return true;
}

namespace {

// Whether another program holds the file's lock now: the write lock (a
// writer's, also in WAL mode), or for a file that cannot be written, the
// lock that keeps readers out. Tried without waiting and let go at once, on
// a connection of its own (SQLite keeps the process's locks of the file).
bool HeldNow(const std::string& file) {
  sqlite3* db = nullptr;
  bool writable = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (!writable) {
    sqlite3_close(db);
    db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return false;  // gone: nothing to wait for
    }
  }
  const int rc = sqlite3_exec(db, writable ? "BEGIN IMMEDIATE" : "SELECT count(*) FROM sqlite_master", nullptr,
                              nullptr, nullptr);
  if (writable && rc == SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
}

constexpr auto kWatchStep = std::chrono::milliseconds(50);

// A rest lasts while the other program holds the database, kHeldRestMs at
// most: once it lets go, the next hold (a tool's write of a moment) is
// waited for as any other.
void WatchResting() {
  Held& h = TheHeld();
  for (;;) {
    std::this_thread::sleep_for(kWatchStep);
    std::vector<std::string> files;
    {
      std::lock_guard lock(h.mutex);
      if (h.resting.empty()) {
        h.watching = false;
        return;
      }
      for (const auto& [file, end] : h.resting) files.push_back(file);
    }
    for (const auto& file : files) {
      if (HeldNow(file)) continue;
      std::lock_guard lock(h.mutex);
      h.resting.erase(file);
    }
  }
}

}  // namespace

void LockWaitRanOut(const std::string& file) {
  t_lastHeld = file;
  const bool full = t_lastWaitFull;
  t_lastWaitFull = false;
  if (!full) return;
  Held& h = TheHeld();
  std::lock_guard lock(h.mutex);
  // A write of this process is no other program's hold: it ends soon.
  auto own = h.ownWrites.find(file);
  if (own != h.ownWrites.end() && own->second > 0) return;
  // A running rest keeps its end: waits cut short within it do not move it.
  auto it = h.resting.find(file);
  if (it != h.resting.end() && GetClock().TickMs() < it->second) return;
  // Few files exist; stale ones leave on their next look.
  if (h.resting.size() > 256) h.resting.clear();
  h.resting[file] = GetClock().TickMs() + kHeldRestMs;
  if (!h.watching) {
    h.watching = true;
    std::thread(WatchResting).detach();
  }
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
  // What the scope carried out (a password stored after its mail) stays noted.
  const bool stored = t_run.changeStored;
  t_run = saved_->run;
  if (stored) t_run.changeStored = true;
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
  t_lastWaitFull = false;
}

}  // namespace xqel
