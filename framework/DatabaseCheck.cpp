#include "framework/DatabaseCheck.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "framework/Data.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/WholeFile.h"

namespace xqel {
namespace {

std::mutex g_requiredMutex;
std::unordered_map<std::string, std::vector<TReadTable>> g_required;  // upper-case alias

// The tables of the user's databases per alias, as declared.
std::map<std::string, std::vector<TUserTable>> g_userTables;

// A file as it stands: a file put in its place, or written over, is another.
// A WAL catalogue's log counts too: another program's commit, or a log put
// beside it, changes what the file reads as.
struct TIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  ino_t walIno = 0;
  off_t walSize = 0;
  struct timespec walMtime {};
  bool operator==(const TIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && walIno == o.walIno && walSize == o.walSize &&
           walMtime.tv_sec == o.walMtime.tv_sec && walMtime.tv_nsec == o.walMtime.tv_nsec;
  }
};

TIdentity IdentityOf(const std::string& path, const struct stat& st) {
  TIdentity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim, 0, 0, {}};
  struct stat wal {};
  if (::stat((path + "-wal").c_str(), &wal) == 0) {
    id.walIno = wal.st_ino;
    id.walSize = wal.st_size;
    id.walMtime = wal.st_mtim;
  }
  return id;
}

enum class TState { Queued, Sound, Unreadable, Unsettled };

struct TVerdict {
  TIdentity id;
  TState state = TState::Queued;
  std::string reason;
  std::chrono::steady_clock::time_point retry{};
  std::string told;  // the reason the file could not be opened, as traced
  TCheckCost cost;
};

// Another program's lock or a write it left unfinished is no verdict on the
// file: its readers say so as it happens, and the file is checked again later.
// Nor is a file this program could not open (its rights, a folder in its
// place): it is checked again at its next use, so that a file mended is
// checked as soon as it can be opened (its pages open it themselves meanwhile).
constexpr auto kRetryAfter = std::chrono::seconds(5);

std::atomic<bool> g_stopChecks{false};

int StopCheck(void*) { return g_stopChecks.load() ? 1 : 0; }

struct TOutcome {
  TState state = TState::Sound;
  std::string reason;
  bool unopened = false;  // Unsettled: the file or its log could not be opened
};

std::string Upper(const char* text) { return AsciiUpper(text ? text : ""); }

// The first rows of a check pragma, or "" when it answers "ok".
std::string CheckRows(sqlite3* db, const char* pragma, int& rc) {
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, pragma, -1, &st, nullptr);
  std::string rows;
  int n = 0;
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    if ((rc = sqlite3_step(st)) != SQLITE_ROW) break;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const std::string row = text ? text : "";
    if (row == "ok") continue;
    if (n++ < 3) rows += (rows.empty() ? "" : "; ") + row;
  }
  sqlite3_finalize(st);
  if (rc == SQLITE_DONE) rc = SQLITE_OK;
  return rows;
}

// A catalogue in rollback mode is read without its lock: the check runs at the
// lowest priority and may take seconds, and a shared lock held that long keeps
// another program's commit (a maker's update tool) from the file. A write
// meanwhile shows in the file's stamp, and the check then says nothing of it.
// A WAL catalogue's readers keep no writer out; a journal beside the file may
// be a killed writer's, which only a locking read sees.
bool ReadableWithoutLock(const std::string& path) {
  struct stat journal {};
  if (::stat((path + "-journal").c_str(), &journal) == 0 && journal.st_size > 0) return false;
  unsigned char header[20] = {};
  std::size_t got = 0;
  ReadFileKeepingLocks(path, [&](std::string_view piece) {
    const std::size_t n = std::min(piece.size(), sizeof header - got);
    std::memcpy(header + got, piece.data(), n);
    got += n;
    return got < sizeof header;
  });
  return got == sizeof header && header[18] == 1 && header[19] == 1;
}

// The file as an SQLite URI that opens it without locks.
std::string ImmutableUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

// Whether the file was last written a second ago or earlier.
bool Rested(const struct stat& st) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return (now.tv_sec - st.st_mtim.tv_sec) * 1000 + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000 >= 1000;
}

TOutcome Failed(sqlite3* db, int code) {
  const std::string words = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  const int primary = code & 0xFF;
  // Held by another program, or its write left unfinished: no verdict.
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_INTERRUPT ||
      code == SQLITE_READONLY_ROLLBACK || code == SQLITE_READONLY_CANTINIT || code == SQLITE_READONLY_RECOVERY)
    return {TState::Unsettled, words};
  // Nor is a file (or its log) this program could not open: its rights, a
  // folder in its place, no handle left. Only what was read in it is.
  const int systemErrno = db ? sqlite3_system_errno(db) : 0;
  if (primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
      (primary == SQLITE_IOERR && (systemErrno == EACCES || systemErrno == EPERM)))
    return {TState::Unsettled, words, true};
  return {TState::Unreadable, words};
}

TOutcome RunChecks(sqlite3* db, const std::vector<std::string>& aliases, TCheckCost* cost) {
  int rc = SQLITE_OK;
  auto failed = [db](int code) { return Failed(db, code); };
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 2000);
  sqlite3_progress_handler(db, 1000, StopCheck, nullptr);
  // Every statement in one read transaction: one state of the file.
  if ((rc = sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr)) != SQLITE_OK)
    return failed(rc);

  // The tables and columns the readers of each alias declared.
  std::vector<std::string> missing;
  std::set<std::string> seen;
  for (const auto& alias : aliases) {
    std::vector<TReadTable> tables;
    {
      std::lock_guard lock(g_requiredMutex);
      auto it = g_required.find(AsciiUpper(alias));
      if (it != g_required.end()) tables = it->second;
    }
    for (const auto& t : tables) {
      if (!seen.insert(AsciiUpper(t.table)).second) continue;
      sqlite3_stmt* info = nullptr;
      rc = sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?)", -1, &info, nullptr);
      if (rc != SQLITE_OK) return failed(rc);
      sqlite3_bind_text(info, 1, t.table.c_str(), -1, SQLITE_TRANSIENT);
      std::set<std::string> columns;
      while ((rc = sqlite3_step(info)) == SQLITE_ROW)
        columns.insert(Upper(reinterpret_cast<const char*>(sqlite3_column_text(info, 0))));
      sqlite3_finalize(info);
      if (rc != SQLITE_DONE) return failed(rc);
      if (columns.empty()) {
        missing.push_back("no such table: " + t.table);
        continue;
      }
      for (const auto& c : t.columns)
        if (!columns.count(AsciiUpper(c))) missing.push_back("no such column: " + t.table + "." + c);
    }
  }
  if (!missing.empty()) return {TState::Unreadable, Join(missing, "; ")};

  // The quick check finds a damaged file in a fraction of the time; the whole
  // one also whether each index holds the rows of its table.
  for (const auto& [pragma, ms] : {std::pair<const char*, long long*>{"PRAGMA quick_check", cost ? &cost->quickMs : nullptr},
                                   {"PRAGMA integrity_check", cost ? &cost->integrityMs : nullptr}}) {
    const auto start = std::chrono::steady_clock::now();
    std::string rows = CheckRows(db, pragma, rc);
    if (rc != SQLITE_OK) {
      TOutcome outcome = failed(rc);
      if (outcome.state == TState::Unreadable) outcome.reason = std::string(pragma + 7) + ": " + outcome.reason;
      return outcome;
    }
    if (ms)
      *ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (!rows.empty()) return {TState::Unreadable, std::string(pragma + 7) + ": " + rows};
  }
  return {};
}

TOutcome RunCheck(const std::string& path, const std::vector<std::string>& aliases, TCheckCost* cost) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    return {TState::Unreadable, "the file is empty"};
  // A write shows in the stamp only from a later tick of the file clock: the
  // file must have rested a second (as the checks wait for) to be read so.
  const bool unlocked = Rested(st) && ReadableWithoutLock(path);
  const TIdentity before = IdentityOf(path, st);
  sqlite3* db = nullptr;
  const int rc = unlocked ? sqlite3_open_v2(ImmutableUri(path).c_str(), &db,
                                            SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr)
                          : sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{db};
  if (rc != SQLITE_OK) return Failed(db, rc);
  TOutcome outcome = RunChecks(db, aliases, cost);
  struct stat after {};
  if (unlocked && (::stat(path.c_str(), &after) != 0 || !(IdentityOf(path, after) == before)))
    return {TState::Unsettled, "the file was written during the check"};
  return outcome;
}

// The checks run on one thread of their own at the lowest priority, one file
// after another; a stop of the program interrupts the one running.
class TChecker {
 public:
  ~TChecker() { Stop(); }

  // Ends the thread, interrupting the check running, and checks nothing until
  // enabled again: a program's stop ends it before its exit takes down what
  // a check uses (the settings, the trace).
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    g_stopChecks = true;
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    queue_.clear();
    for (auto& [path, verdict] : verdicts_)
      if (verdict.state == TState::Queued) verdict.state = TState::Unsettled;
    enabled_ = false;
    stopping_ = false;
    checking_ = false;
    g_stopChecks = false;
    idle_.notify_all();
  }

  void Enable() {
    std::lock_guard lock(mutex_);
    enabled_ = true;
  }

  // Queues the file unless it is queued or checked as it stands.
  void Queue(const std::string& path, const TIdentity& id) {
    std::lock_guard lock(mutex_);
    QueueLocked(path, id);
  }

  std::optional<std::string> Verdict(const std::string& path, const TIdentity& id) {
    std::lock_guard lock(mutex_);
    auto it = verdicts_.find(path);
    if (it != verdicts_.end() && it->second.id == id) {
      if (it->second.state == TState::Unreadable) return it->second.reason;
      if (it->second.state != TState::Unsettled || std::chrono::steady_clock::now() < it->second.retry)
        return std::nullopt;
    }
    QueueLocked(path, id);
    return std::nullopt;
  }

  bool Done(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return queue_.empty() && !checking_; });
  }

  TCheckCost Cost(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = verdicts_.find(path);
    return it == verdicts_.end() ? TCheckCost{} : it->second.cost;
  }

 private:
  void QueueLocked(const std::string& path, const TIdentity& id) {
    if (!enabled_ || stopping_) return;
    TVerdict& v = verdicts_[path];
    if (!(v.id == id)) v.told.clear();
    v.id = id;
    v.state = TState::Queued;
    if (std::find(queue_.begin(), queue_.end(), path) == queue_.end()) queue_.push_back(path);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_one();
  }

  void Run() {
    // Pages come first: the check takes only what the processors leave.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      const std::string path = queue_.front();
      queue_.pop_front();
      checking_ = true;
      lock.unlock();
      Check(path);
      lock.lock();
      checking_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  // A file written a moment ago may be written on (a tool's commits one after
  // another): it is checked once it has rested a second, so the check's read
  // keeps no writer of a catalogue in rollback mode waiting in between.
  bool Settled(const std::string& path, struct stat& st) {
    for (int tries = 0; tries < 50 && !g_stopChecks; ++tries) {
      if (::stat(path.c_str(), &st) != 0) return false;
      if (Rested(st)) return true;
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; });
    }
    return !g_stopChecks;
  }

  void Check(const std::string& path) {
    std::vector<std::string> aliases;
    for (const auto& [file, names] : CatalogueDatabaseFiles())
      if (file == path) aliases = names;
    if (aliases.empty()) {
      // No catalogue database of the settings (a file a request names, an
      // alias set by the program itself): its readers judge it themselves.
      std::lock_guard lock(mutex_);
      if (auto it = verdicts_.find(path); it != verdicts_.end()) it->second.state = TState::Sound;
      return;
    }
    struct stat st {};
    if (!Settled(path, st)) return;
    const TIdentity before = IdentityOf(path, st);
    {
      // The file is checked as it stands now.
      std::lock_guard lock(mutex_);
      verdicts_[path].id = before;
    }
    TCheckCost cost;
    const TOutcome outcome = RunCheck(path, aliases, &cost);
    if (g_stopChecks) return;
    struct stat after {};
    const bool same = ::stat(path.c_str(), &after) == 0 && IdentityOf(path, after) == before;
    bool told = false;
    {
      std::lock_guard lock(mutex_);
      auto it = verdicts_.find(path);
      // Put in place again meanwhile: the next use checks the new one.
      if (!same) {
        if (it != verdicts_.end() && it->second.id == before) verdicts_.erase(it);
        return;
      }
      if (it == verdicts_.end()) return;
      // A file that stays closed to the program is traced once, not at each use.
      told = outcome.unopened && it->second.told == outcome.reason;
      it->second.state = outcome.state;
      it->second.reason = outcome.reason;
      it->second.told = outcome.unopened ? outcome.reason : std::string();
      it->second.cost = cost;
      if (outcome.state == TState::Unsettled)
        it->second.retry = std::chrono::steady_clock::now() + (outcome.unopened ? std::chrono::seconds(0) : kRetryAfter);
    }
    if (told) return;
    switch (outcome.state) {
      case TState::Unreadable:
        xQELDS("The catalogue database " + path + " cannot be read: " + outcome.reason, 3);
        // Handles opened before the verdict read it no more.
        DatabasePoolClear();
        break;
      case TState::Sound:
        xQELDS("The catalogue database " + path + " can be read (quick_check " + std::to_string(cost.quickMs) +
               " ms, integrity_check " + std::to_string(cost.integrityMs) + " ms)");
        break;
      default:
        xQELDS("The catalogue database " + path + " could not be checked now (" + outcome.reason +
               "); it is checked at a later use");
        break;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::string> queue_;
  std::map<std::string, TVerdict> verdicts_;
  bool enabled_ = false;
  bool stopping_ = false;
  bool checking_ = false;
  std::thread thread_;
};

// Made at its first use, after the data layer's own state, so it ends (and
// its thread with it) before that state does.
TChecker& Checker() {
  static TChecker checker;
  return checker;
}

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

void RequireTables(const std::string& alias, std::vector<TReadTable> tables) {
  std::lock_guard lock(g_requiredMutex);
  auto& list = g_required[AsciiUpper(alias)];
  for (auto& t : tables) {
    auto same = std::find_if(list.begin(), list.end(), [&t](const TReadTable& k) { return IEquals(k.table, t.table); });
    if (same == list.end()) {
      list.push_back(std::move(t));
      continue;
    }
    for (auto& c : t.columns)
      if (std::none_of(same->columns.begin(), same->columns.end(), [&c](const std::string& k) { return IEquals(k, c); }))
        same->columns.push_back(std::move(c));
  }
}

void RequireUserTables(const std::string& alias, std::vector<TUserTable> tables) {
  std::lock_guard lock(g_requiredMutex);
  auto& list = g_userTables[alias];
  for (auto& t : tables) {
    auto same = std::find_if(list.begin(), list.end(), [&t](const TUserTable& k) { return IEquals(k.table, t.table); });
    if (same == list.end()) list.push_back(std::move(t));
    else *same = std::move(t);
  }
}

std::optional<std::string> UserTablesFault(sqlite3* db, const std::string& path, bool mustHoldData, bool* checked) {
  if (checked) *checked = false;
  std::map<std::string, std::vector<TUserTable>> declared;
  {
    std::lock_guard lock(g_requiredMutex);
    declared = g_userTables;
  }
  std::vector<TUserTable> tables;
  for (const auto& [alias, list] : declared) {
    if (AliasResolve(alias).path != path) continue;
    for (const auto& t : list) {
      auto same = [&t](const TUserTable& k) { return IEquals(k.table, t.table); };
      if (std::none_of(tables.begin(), tables.end(), same)) tables.push_back(t);
    }
  }
  if (tables.empty()) {
    if (checked) *checked = true;
    return std::nullopt;
  }
  // Every table with its columns, in one read of the schema: whether each
  // column fills itself where an insert leaves it out (nullable, a default,
  // or the table's own row number, which a lone INTEGER PRIMARY KEY of a
  // table with row numbers is).
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "SELECT m.type, m.name, p.name, p.\"notnull\" = 0 OR p.dflt_value IS NOT NULL, p.pk, "
                              "upper(p.type) = 'INTEGER' AND NOT EXISTS (SELECT 1 FROM pragma_index_list(m.name) AS i "
                              "WHERE i.origin = 'pk') "
                              "FROM sqlite_master AS m, pragma_table_info(m.name) AS p WHERE m.type IN ('table', 'view')",
                              -1, &st, nullptr);
  struct TColumn {
    std::string name;
    bool fills = true;
    bool rowNumber = false;  // an INTEGER primary key column of a table with row numbers
    bool key = false;
  };
  struct TFound {
    std::string type;
    std::vector<TColumn> columns;
  };
  std::map<std::string, TFound> found;  // by upper-case name
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    if ((rc = sqlite3_step(st)) != SQLITE_ROW) break;
    auto& entry = found[Upper(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))];
    entry.type = Upper(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    entry.columns.push_back({Upper(reinterpret_cast<const char*>(sqlite3_column_text(st, 2))),
                             sqlite3_column_int(st, 3) != 0, sqlite3_column_int(st, 5) != 0,
                             sqlite3_column_int(st, 4) > 0});
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return std::nullopt;
  if (checked) *checked = true;
  // A new database: its user makes its tables.
  if (found.empty() && !mustHoldData) return std::nullopt;
  auto known = [](const std::vector<std::string>& names, const std::string& c) {
    return std::any_of(names.begin(), names.end(), [&c](const std::string& k) { return IEquals(k, c); });
  };
  std::vector<std::string> faults;
  for (const auto& t : tables) {
    auto it = found.find(AsciiUpper(t.table));
    if (it == found.end()) {
      if (!t.madeWhenMissing) faults.push_back("no such table: " + t.table);
      continue;
    }
    if (t.written && it->second.type != "TABLE") faults.push_back(t.table + " is a view, not a table");
    const auto& columns = it->second.columns;
    for (const auto& c : t.columns)
      if (std::none_of(columns.begin(), columns.end(), [&c](const TColumn& k) { return k.name == AsciiUpper(c); }))
        faults.push_back("no such column: " + t.table + "." + c);
    if (!t.written) continue;
    const auto keys = std::count_if(columns.begin(), columns.end(), [](const TColumn& k) { return k.key; });
    for (const auto& c : columns) {
      if (c.fills || (c.rowNumber && keys == 1) || known(t.columns, c.name)) continue;
      faults.push_back("a column this program cannot fill: " + t.table + "." + c.name +
                       " (NOT NULL without a default)");
    }
  }
  if (faults.empty()) return std::nullopt;
  return Join(faults, "; ");
}

void CheckCatalogueDatabases() {
  TChecker& checker = Checker();
  checker.Enable();
  for (const auto& [file, aliases] : CatalogueDatabaseFiles()) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) checker.Queue(file, IdentityOf(file, st));
  }
}

std::optional<std::string> CatalogueVerdict(const std::string& path, const struct stat& st) {
  return Checker().Verdict(path, IdentityOf(path, st));
}

void StopCatalogueChecks() { Checker().Stop(); }

bool CatalogueChecksDone(int timeoutMs) { return Checker().Done(timeoutMs); }

TCheckCost CatalogueCheckCost(const std::string& path) { return Checker().Cost(path); }

std::optional<std::string> CheckCatalogueFile(const std::string& path, const std::vector<std::string>& aliases,
                                              TCheckCost* cost) {
  TOutcome outcome = RunCheck(path, aliases, cost);
  if (outcome.state == TState::Sound) return std::nullopt;
  return outcome.reason;
}

bool SameStat(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::optional<std::string> UserDatabaseFault(const std::string& path, bool mustHoldData) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;  // not there: made anew
  if (S_ISDIR(st.st_mode)) return "a folder stands in its place";
  if (st.st_size == 0) return mustHoldData ? std::optional<std::string>("the file is empty") : std::nullopt;
  // Read through SQLite's own file layer: closing a descriptor of our own
  // would drop the locks this process's handles hold on the file.
  unsigned char header[100] = {};
  std::size_t got = 0;
  if (!ReadFileKeepingLocks(path, [&](std::string_view piece) {
        const std::size_t n = std::min(piece.size(), sizeof header - got);
        std::memcpy(header + got, piece.data(), n);
        got += n;
        return got < sizeof header;
      }) &&
      got < sizeof header)
    return std::nullopt;  // not to be opened: SQLite says why
  static constexpr char kMagic[] = "SQLite format 3";
  if (got < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0) return "file is not a database";
  std::uint32_t pageSize = (std::uint32_t{header[16]} << 8) | header[17];
  if (pageSize == 1) pageSize = 65536;
  // Fixed values of every database's header (payload fractions 64, 32, 32).
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || header[21] != 64 || header[22] != 32 || header[23] != 32)
    return "its header is damaged";
  // The page count stands valid where the header says so (its change counter
  // repeated): a file shorter than that lost its end.
  const std::uint32_t pages = BigEndian32(header + 28);
  if (pages > 0 && BigEndian32(header + 24) == BigEndian32(header + 92) &&
      static_cast<std::uint64_t>(st.st_size) < std::uint64_t{pages} * pageSize) {
    // A checkpoint (another handle's, or the last one closed) writes the
    // first page, with the new count, before the pages it adds at the end:
    // while a log with pages stands beside the file (SQLite reads them from
    // there), or the file was written while looked at, its size says nothing
    // of a lost end, and a verdict would stick to a sound file. The log is
    // looked at before the file again, so a checkpoint that ended meanwhile
    // shows as a moved file.
    struct stat wal {};
    if (::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) return std::nullopt;
    struct stat again {};
    if (::stat(path.c_str(), &again) != 0 || !SameStat(again, st)) return std::nullopt;
    return "the file is cut short: its header counts " + std::to_string(pages) + " pages of " +
           std::to_string(pageSize) + " bytes, the file holds " + std::to_string(st.st_size) + " bytes";
  }
  return std::nullopt;
}

}  // namespace xqel
