#include "framework/Data.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <ctime>
#include <optional>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "framework/ApplicationConnection.h"
#include "framework/ChangeStamp.h"
#include "framework/DatabaseBusy.h"
#include "framework/DatabaseCheck.h"
#include "framework/Clock.h"
#include "framework/Folders.h"
#include "framework/DiskFull.h"
#include "framework/GlobalEvents.h"
#include "framework/RequestScope.h"
#include "framework/ServerObject.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/WholeFile.h"
#include "framework/Xml.h"

namespace fs = std::filesystem;

namespace xqel {

DiskFullError::DiskFullError() : SqlError(xQELGlobalEvents_MessageText(kMessageKey, kEnglish, "")) {}

std::string DiskFullMessage(const std::string& language) {
  // A service's connection without a language yet (a session being made)
  // speaks the language its request asked for.
  return xQELGlobalEvents_MessageTextIn(DiskFullError::kMessageKey, language.empty() ? RequestLanguage() : language,
                                        DiskFullError::kEnglish, "");
}

bool IsNoRoomError(int errorNumber) { return errorNumber == ENOSPC || errorNumber == EDQUOT || errorNumber == EFBIG; }

// ---- Variant ------------------------------------------------------------------

std::string Variant::AsString() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  if (auto* i = std::get_if<long long>(&v_)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v_)) return xQELExtendedToStrS(*d);
  if (auto* b = std::get_if<BlobData>(&v_)) return b->bytes;
  return {};
}

long long Variant::AsInteger(long long def) const {
  if (auto* i = std::get_if<long long>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) return static_cast<long long>(*d);
  if (auto* s = std::get_if<std::string>(&v_)) {
    if (auto v = StrToInt(*s)) return *v;
    double d = 0;
    if (xQELTryStrToExtendedS(*s, d)) return static_cast<long long>(d);
  }
  return def;
}

double Variant::AsFloat(double def) const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<long long>(&v_)) return static_cast<double>(*i);
  if (auto* s = std::get_if<std::string>(&v_)) return xQELStrToExtendedS(*s, def);
  return def;
}

bool Variant::AsBoolean() const {
  if (auto* i = std::get_if<long long>(&v_)) return *i != 0;
  if (auto* d = std::get_if<double>(&v_)) return *d != 0;
  if (auto* s = std::get_if<std::string>(&v_)) return JStrToBool(*s, false);
  return false;
}

const std::string& Variant::AsBytes() const {
  static const std::string empty;
  if (auto* b = std::get_if<BlobData>(&v_)) return b->bytes;
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  return empty;
}

// ---- aliases and per-thread handles ----------------------------------------

namespace {

std::mutex g_aliasMutex;
std::unordered_map<std::string, AliasInfo> g_aliases;  // upper-case alias

bool UserFileNotedUnreadable(const std::string& file);

// An open database handle with its prepared statements. Handles outlive the
// request: a page run gives them back to the pool of their file, the next run
// takes them again with their statements and page cache.
struct OpenDatabase {
  sqlite3* db = nullptr;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  bool readOnly = false;
  std::uint64_t epoch = 0;
  int depth = 0;  // transaction nesting
  bool writing = false;  // a write transaction of this handle is open
  bool walPending = false;  // a user database not switched to WAL mode yet
  bool shipped = false;  // a user database copied from a shipped one: it holds its tables from the start
  sqlite3_stmt* schemaVersion = nullptr;  // PRAGMA schema_version, kept prepared
  // A read-only handle reads a request's statements in one read transaction:
  // one lock and one look for changes per request, and one state of the file.
  bool snapshot = false;
  std::uint64_t snapshotRequest = 0;
  std::unordered_map<std::string, sqlite3_stmt*> statements;
  std::size_t statementTexts = 0;  // bytes of the kept statements' texts
  std::vector<std::string> changedTables;  // upper case, since the last commit
  // Databases attached read only, by schema: the file and its identity when
  // attached. A file replaced since (renamed into place, written over) makes
  // the handle stale like its own file does.
  struct Attached {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime {};
  };
  std::map<std::string, Attached> attached;

  OpenDatabase() = default;
  OpenDatabase(const OpenDatabase&) = delete;
  OpenDatabase& operator=(const OpenDatabase&) = delete;
  ~OpenDatabase() {
    DropStatements();
    sqlite3_finalize(schemaVersion);
    if (!db) return;
    // A user database found damaged, or no database now (another file
    // written over it), keeps what stands in its file: its handle closes
    // without copying logged pages into it.
    if (!readOnly && (UserFileNotedUnreadable(path) || UserDatabaseFault(path, false)))
      sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db);
  }
  void DropStatements() {
    for (auto& [sql, st] : statements) sqlite3_finalize(st);
    statements.clear();
    statementTexts = 0;
  }
};

// Idle handles per file. A settings change, an alias change or a copied
// database starts a new epoch: handles of an older epoch are closed.
constexpr std::size_t kMaxIdleHandles = 16;
constexpr std::size_t kMaxStatementsPerHandle = 128;
// A prepared statement with its bound values takes some twenty-five times its
// text in memory (a list of 20,000 values over two megabytes): a longer one is
// prepared for each use, and a handle keeps 128 KiB of statement text at most
// (a page's statements take some 15 KiB).
constexpr std::size_t kMaxKeptStatementText = 16 * 1024;
constexpr std::size_t kMaxKeptStatementTexts = 128 * 1024;
std::mutex g_poolMutex;
// Set under the pool's lock when the idle handles are closed at exit: a thread
// still running then (the detached memory trimmer) must find them gone, not
// walk a freed list.
bool g_idleGone = false;
struct IdleHandles {
  std::vector<std::unique_ptr<OpenDatabase>> list;  // most recently returned last
  ~IdleHandles() {
    std::lock_guard lock(g_poolMutex);
    g_idleGone = true;
    list.clear();
    list.shrink_to_fit();
  }
};
IdleHandles g_idleHandles;
std::vector<std::unique_ptr<OpenDatabase>>& g_idle = g_idleHandles.list;
std::atomic<std::uint64_t> g_epoch{1};
std::uint64_t g_poolSettingsGeneration = 0;

void NewEpoch() {
  std::vector<std::unique_ptr<OpenDatabase>> closing;
  {
    std::lock_guard lock(g_poolMutex);
    g_epoch.fetch_add(1);
    closing.swap(g_idle);
  }
}

// The epoch handles must have to be used, after looking at the settings.
std::uint64_t CurrentEpoch() {
  const std::uint64_t generation = SettingsGeneration();
  std::vector<std::unique_ptr<OpenDatabase>> closing;
  std::lock_guard lock(g_poolMutex);
  if (generation != g_poolSettingsGeneration) {
    g_poolSettingsGeneration = generation;
    g_epoch.fetch_add(1);
    closing.swap(g_idle);
  }
  return g_epoch.load();
}

// A database file's identity as the current request sees it: looked at once
// per request (a page asks for it some twenty times), and again once the
// handles' epoch has moved.
bool StatOnce(const std::string& path, struct stat& st) { return RequestStat(path, st, g_epoch.load()); }

// Changes per "file\x1fTABLE", counted when a commit wrote rows of the table.
std::mutex g_tableMutex;
std::unordered_map<std::string, std::uint64_t> g_tableChanges;
// Moves whenever any count above does: what a request took of them stands
// while it stays.
std::atomic<std::uint64_t> g_tableBumps{0};

void BumpTables(OpenDatabase& h) {
  if (h.changedTables.empty()) return;
  std::lock_guard lock(g_tableMutex);
  for (const auto& t : h.changedTables) ++g_tableChanges[h.path + '\x1f' + t];
  g_tableBumps.fetch_add(1);
}

void RowChanged(void* handle, int, const char*, const char* table, sqlite3_int64) {
  auto& h = *static_cast<OpenDatabase*>(handle);
  std::string name = AsciiUpper(table ? table : "");
  if (std::find(h.changedTables.begin(), h.changedTables.end(), name) == h.changedTables.end())
    h.changedTables.push_back(std::move(name));
}

// Before the commit (a reader may cache what it read meanwhile) ...
int BeforeCommit(void* handle) {
  BumpTables(*static_cast<OpenDatabase*>(handle));
  return CountCommit(nullptr);
}

// ... and once it is in the WAL, so nothing read before the commit stays valid.
// This hook takes the place of SQLite's automatic checkpoint, so it checkpoints
// as that one does.
int AfterCommit(void* handle, sqlite3* db, const char* name, int frames) {
  auto& h = *static_cast<OpenDatabase*>(handle);
  BumpTables(h);
  h.changedTables.clear();
  if (frames >= 1000) sqlite3_wal_checkpoint(db, name);
  return SQLITE_OK;
}

// ... and when a write transaction is undone: what a reader kept of its
// tables meanwhile (its own uncommitted rows) no longer stands.
void RolledBack(void* handle) {
  auto& h = *static_cast<OpenDatabase*>(handle);
  BumpTables(h);
  h.changedTables.clear();
}

// A DELETE without WHERE would empty the table without the row hook; refusing
// that shortcut keeps every change counted.
int CountEveryDelete(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_DELETE ? SQLITE_IGNORE : SQLITE_OK;
}

// Files some alias opens read only are watched for other programs' commits.
void NoteReadOnly(const AliasInfo& info) {
  if (info.readOnly) NoteReadOnlyFile(info.path);
}

// A read-only handle reads all of a request's statements in one read
// transaction, begun at its first use in the request and ended with it.
void HoldSnapshot(OpenDatabase& h) {
  const std::uint64_t request = RequestSerial();
  if (request == 0 || h.snapshotRequest == request || h.depth > 0) return;
  OutsideChanges(h.path, g_epoch.load());
  // A read transaction has nothing to keep: ending it by a rollback always
  // gives its lock back.
  if (!sqlite3_get_autocommit(h.db)) sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
  h.snapshot = sqlite3_exec(h.db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  h.snapshotRequest = request;
}

void EndSnapshot(OpenDatabase& h) {
  if (h.snapshot && !sqlite3_get_autocommit(h.db)) sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
  h.snapshot = false;
}

bool SameAttachedFile(const OpenDatabase::Attached& a, const struct stat& st) {
  return st.st_dev == a.dev && st.st_ino == a.ino && st.st_size == a.size && st.st_mtim.tv_sec == a.mtime.tv_sec &&
         st.st_mtim.tv_nsec == a.mtime.tv_nsec;
}

bool SameFile(const OpenDatabase& h) {
  struct stat st {};
  if (!StatOnce(h.path, st) || st.st_dev != h.dev || st.st_ino != h.ino) return false;
  // A read-only database is opened as unchanging: a file written over in place
  // needs a new handle too.
  if (h.readOnly && (st.st_size != h.size || st.st_mtim.tv_sec != h.mtime.tv_sec ||
                     st.st_mtim.tv_nsec != h.mtime.tv_nsec))
    return false;
  for (const auto& [schema, a] : h.attached)
    if (!StatOnce(a.path, st) || !SameAttachedFile(a, st)) return false;
  return true;
}

// Another program's lock: a page run waits for it within its bound, and not
// for a database found held a moment ago (see framework/DatabaseBusy.h).
thread_local std::optional<TxQELLockWait> t_lockWait;

int WaitForLock(void* handle, int count) {
  if (count == 0) {
    const auto& h = *static_cast<const OpenDatabase*>(handle);
    bool resting = DatabaseResting(h.path);
    for (const auto& [schema, a] : h.attached) resting = resting || DatabaseResting(a.path);
    t_lockWait.emplace(resting);
  }
  return t_lockWait && t_lockWait->Go() ? 1 : 0;
}

// The URI of a file name, for opening with parameters.
std::string FileUri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21) {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri;
}

std::unique_ptr<OpenDatabase> TakeIdle(const std::string& path, bool readOnly, std::uint64_t epoch) {
  for (;;) {
    std::unique_ptr<OpenDatabase> found;
    {
      std::lock_guard lock(g_poolMutex);
      for (std::size_t i = g_idle.size(); i-- > 0;) {
        if (g_idle[i]->path != path || g_idle[i]->readOnly != readOnly) continue;
        found = std::move(g_idle[i]);
        g_idle.erase(g_idle.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    if (!found) return nullptr;
    // A file replaced behind our back (a test's fresh installation, a restored
    // copy, a catalogue renamed into place) gets a new handle, and every idle
    // handle of the file before it is closed: none keeps a deleted file open.
    if (found->epoch == epoch && SameFile(*found)) return found;
  }
}

// A write transaction of this handle begins or ends.
void Writing(OpenDatabase& h, bool writing) {
  if (h.writing == writing) return;
  h.writing = writing;
  if (writing) OwnWriteBegins(h.path);
  else OwnWriteEnds(h.path);
}

void GiveBack(std::unique_ptr<OpenDatabase> h) {
  if (h->depth > 0 || !sqlite3_get_autocommit(h->db)) sqlite3_exec(h->db, "ROLLBACK", nullptr, nullptr, nullptr);
  Writing(*h, false);
  h->depth = 0;
  h->snapshot = false;
  h->snapshotRequest = 0;
  for (auto& [sql, st] : h->statements) sqlite3_reset(st);
  // A handle of a file replaced meanwhile is closed, not kept for the next use.
  if (!SameFile(*h)) return;
  std::unique_ptr<OpenDatabase> dropped;
  std::lock_guard lock(g_poolMutex);
  if (g_idleGone || h->epoch != g_epoch.load()) return;
  g_idle.push_back(std::move(h));
  if (g_idle.size() > kMaxIdleHandles) {
    dropped = std::move(g_idle.front());
    g_idle.erase(g_idle.begin());
  }
}

struct ThreadHandles {
  std::unordered_map<std::string, std::unique_ptr<OpenDatabase>> byPath;
  std::unordered_map<sqlite3*, OpenDatabase*> byHandle;
  ~ThreadHandles() {
    byHandle.clear();
    byPath.clear();
  }
  void ReturnAll() {
    byHandle.clear();
    for (auto& [p, h] : byPath) GiveBack(std::move(h));
    byPath.clear();
  }
  OpenDatabase& Of(sqlite3* db) {
    auto it = byHandle.find(db);
    if (it == byHandle.end()) throw SqlError("database handle of another thread");
    return *it->second;
  }
};
thread_local ThreadHandles t_handles;

// The end of a request ends the read transactions of its read-only handles,
// also where the thread keeps its handles (a thread that gave them back has none).
void EndRequestSnapshots() {
  for (auto& [path, h] : t_handles.byPath) {
    EndSnapshot(*h);
    h->snapshotRequest = 0;
  }
}
const bool g_requestEndHookSet = (SetRequestEndHook(&EndRequestSnapshots), true);

std::mutex g_observerMutex;
std::function<void(const std::string&, const std::string&)> g_observer;

void NotifyStatement(const std::string& file, const std::string& sql) {
  std::lock_guard lock(g_observerMutex);
  if (g_observer) g_observer(file, sql);
}

// A write the disk had no room for: SQLite says so itself, or as an I/O error
// of the system's "no space" (its shared-memory file cannot grow, a write of a
// file beyond the size this process may write). SQLite keeps the system's
// error only for a statement's own I/O, not for the commit that ends it, so
// callErrno (errno of the failed call, cleared before it) tells the rest.
bool NoRoom(sqlite3* db, int rc, int callErrno) {
  if ((rc & 0xFF) == SQLITE_FULL || rc == SQLITE_IOERR_SHMSIZE) return true;
  return (rc & 0xFF) == SQLITE_IOERR && (IsNoRoomError(callErrno) || (db && IsNoRoomError(sqlite3_system_errno(db))));
}

// A database being attached to a handle: its lock may be what a statement met.
thread_local std::string t_attaching;

// The file of a handle another program holds: the handle's own when its write
// lock is taken (a reader waits for it) or it has no other, else an attached
// one (or one being attached) whose write lock is taken.
std::string HeldFile(sqlite3* db) {
  auto writeLocked = [db](const char* schema) {
    sqlite3_file* f = nullptr;
    int reserved = 0;
    return sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &f) == SQLITE_OK && f && f->pMethods &&
           f->pMethods->xCheckReservedLock(f, &reserved) == SQLITE_OK && reserved;
  };
  const char* main = sqlite3_db_filename(db, "main");
  auto it = t_handles.byHandle.find(db);
  if (!writeLocked("main") && it != t_handles.byHandle.end()) {
    for (const auto& [schema, a] : it->second->attached)
      if (writeLocked(schema.c_str())) return a.path;
    if (!t_attaching.empty()) return t_attaching;
  }
  return main ? main : "";
}

// Whether a result code means a read-only database cannot be read: no
// database (text, zeros), damaged or cut short, a folder or nothing readable
// in its place, or another program's write left unfinished (a hot journal a
// read-only handle may not roll back).
bool UnreadableCode(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
      return true;
    default:
      return rc == SQLITE_READONLY_ROLLBACK || rc == SQLITE_READONLY_CANTINIT;
  }
}

// The read-only database a failed statement of the handle met: the one being
// attached, else the handle's own when it is read-only; empty for a writable one.
std::string UnreadableFile(sqlite3* db) {
  if (!t_attaching.empty()) return t_attaching;
  // The path as the alias names it (SQLite's own may have resolved links).
  if (auto it = t_handles.byHandle.find(db); it != t_handles.byHandle.end())
    return it->second->readOnly ? it->second->path : "";
  const char* main = db ? sqlite3_db_filename(db, "main") : nullptr;
  return main && IsReadOnlyFile(main) ? main : "";
}

// A statement that names a table or column the read-only database does not
// hold: the database's file (an attached one when the table names its
// schema), else empty. A catalogue without what the program reads of it is
// one the program cannot read.
std::string FileWithoutSchema(sqlite3* db, const std::string& words) {
  std::string name;
  for (const char* prefix : {"no such table: ", "no such column: "})
    if (words.rfind(prefix, 0) == 0) name = words.substr(std::strlen(prefix));
  if (name.empty()) return {};
  if (auto dot = name.find('.'); dot != std::string::npos && words.rfind("no such table: ", 0) == 0) {
    auto it = t_handles.byHandle.find(db);
    if (it != t_handles.byHandle.end())
      for (const auto& [schema, a] : it->second->attached)
        if (IEquals(schema, name.substr(0, dot))) return a.path;
  }
  return UnreadableFile(db);
}

// A system error that says this process may not open the file.
bool Denied(int systemErrno) { return systemErrno == EACCES || systemErrno == EPERM; }

// The user's databases lie in a folder the program must write: their logs
// and journals are made beside them.
bool FolderWritable(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

std::string FolderOf(const std::string& file) { return fs::path(file).parent_path().string(); }

// Writable files found unreadable by a statement, each as it stood: none is
// opened again until another file stands in its place.
std::mutex g_unreadableMutex;
// Never destroyed: handles closed at the program's exit still ask it.
auto& g_unreadableUserFiles = *new std::map<std::string, std::pair<struct stat, std::string>>;
std::atomic<bool> g_anyUnreadableUserFile{false};

// judged: the file as it stood when found so, else as it stands now. A file
// written since (what was read of it was on its way) is looked at again.
void NoteUserFileUnreadable(const std::string& file, const std::string& reason, const struct stat* judged = nullptr) {
  struct stat st {};
  if (judged) st = *judged;
  else if (::stat(file.c_str(), &st) != 0) return;
  {
    std::lock_guard lock(g_unreadableMutex);
    g_unreadableUserFiles[file] = {st, reason};
    g_anyUnreadableUserFile = true;
  }
  // Handles kept for it are closed, not handed out again.
  NewEpoch();
}

// Whether a statement found the file unreadable (whatever stands there now):
// a handle a page run still holds writes nothing more into it.
bool UserFileNotedUnreadable(const std::string& file) {
  if (!g_anyUnreadableUserFile.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(g_unreadableMutex);
  return g_unreadableUserFiles.count(file) > 0;
}

std::optional<std::string> UserFileFoundUnreadable(const std::string& file, const struct stat& st) {
  std::lock_guard lock(g_unreadableMutex);
  auto it = g_unreadableUserFiles.find(file);
  if (it == g_unreadableUserFiles.end()) return std::nullopt;
  if (SameStat(it->second.first, st)) return it->second.second;
  g_unreadableUserFiles.erase(it);
  return std::nullopt;
}

// Writable files whose tables were found as the program reads and writes
// them, each with the file as it stood (identity, size, time: another file
// copied over it) and SQLite's count of changes of its tables then (another
// program's change): looked at again only when one of them moved, not at
// every statement.
struct TTablesSeen {
  struct stat file {};
  long long version = 0;
};
std::mutex g_tablesSeenMutex;
std::unordered_map<std::string, TTablesSeen> g_tablesSeen;

// Whether the tables of a writable handle's database are not those the
// program reads and writes (framework/DatabaseCheck.h), and why. Unless
// again, only when the file or its tables changed since they were last
// found sound; a database whose count of changes cannot be read now says why
// at its next statement.
std::optional<std::string> TablesFault(OpenDatabase& h, bool again = false) {
  if (!h.schemaVersion && sqlite3_prepare_v3(h.db, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT,
                                             &h.schemaVersion, nullptr) != SQLITE_OK)
    return std::nullopt;
  std::optional<long long> version;
  if (sqlite3_step(h.schemaVersion) == SQLITE_ROW) version = sqlite3_column_int64(h.schemaVersion, 0);
  sqlite3_reset(h.schemaVersion);
  if (!version) return std::nullopt;
  struct stat st {};
  if (!StatOnce(h.path, st)) again = true;
  if (!again) {
    std::lock_guard lock(g_tablesSeenMutex);
    auto it = g_tablesSeen.find(h.path);
    if (it != g_tablesSeen.end() && SameStat(it->second.file, st) && it->second.version == *version)
      return std::nullopt;
  }
  bool checked = false;
  std::optional<std::string> fault = UserTablesFault(h.db, h.path, h.shipped, &checked);
  std::lock_guard lock(g_tablesSeenMutex);
  if (fault || !checked) g_tablesSeen.erase(h.path);
  else g_tablesSeen[h.path] = {st, *version};
  return fault;
}

// A user database whose tables are of another shape is one the program cannot
// read: nothing is written into it until another file stands in its place.
void NoteTablesFault(const std::string& file, const std::string& reason) {
  xQELDS("The database " + file + " does not hold its tables as this program reads and writes them (" + reason +
             "); nothing is written into it",
         3);
  NoteUserFileUnreadable(file, reason);
}

// Words of SQLite that name a table or column the statement's database lacks
// (or a row that does not fit its table).
bool SchemaWords(const std::string& words) {
  for (const char* part : {"no such table: ", "no such column: ", " has no column named ", " values were supplied",
                           " values for "})
    if (words.find(part) != std::string::npos) return true;
  return false;
}

// A failed statement of one of the user's (writable) databases that makes it
// unusable: its folder cannot be written (its log or journal cannot be made),
// or the file is no database or damaged. Said in the user's words, naming the
// folder or the file; the database's words go to the trace.
void CheckUserDatabase(sqlite3* db, int rc, int callErrno, const char* what) {
  auto it = t_handles.byHandle.find(db);
  if (it == t_handles.byHandle.end() || it->second->readOnly) return;
  const std::string& file = it->second->path;
  const int primary = rc & 0xFF;
  const int systemErrno = sqlite3_system_errno(db);
  auto denied = [](int e) { return e == EACCES || e == EPERM || e == EROFS; };
  const bool access = primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_READONLY ||
                      (primary == SQLITE_IOERR && (denied(callErrno) || denied(systemErrno)));
  const std::string words = std::string(what) + ": " + sqlite3_errmsg(db) + " (" + file + ")";
  if (access && !FolderWritable(FolderOf(file))) {
    xQELDS(words, 3);
    throw DatabaseUnreadableError(FolderOf(file), TUnreadable::UserFolder);
  }
  // A file that cannot be opened is unreadable only when something else
  // stands in its place (running out of file handles is no damage).
  struct stat st {};
  const bool notAFile = primary == SQLITE_CANTOPEN && ::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || notAFile) {
    xQELDS(words + "; the file is left as it is", 3);
    NoteUserFileUnreadable(file, sqlite3_errmsg(db));
    throw DatabaseUnreadableError(file, TUnreadable::UserDatabase);
  }
  // The file, or its log or journal, that this program may not open (their
  // rights) is no fault of the file: said so, nothing kept.
  if ((primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_IOERR) &&
      (Denied(callErrno) || Denied(systemErrno))) {
    xQELDS(words, 3);
    throw DatabaseUnreadableError(file, TUnreadable::UserDatabaseAccess);
  }
  // Its tables changed since they were looked at (another program's change
  // meanwhile): looked at again, as a statement that names a table or column
  // the program got wrong is no fault of the file.
  if (primary == SQLITE_ERROR && SchemaWords(sqlite3_errmsg(db))) {
    if (auto fault = TablesFault(*it->second, true)) {
      xQELDS(words, 3);
      NoteTablesFault(file, *fault);
      throw DatabaseUnreadableError(file, TUnreadable::UserDatabase);
    }
  }
}

void Check(sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  const int callErrno = errno;
  if (UnreadableCode(rc) || (rc & 0xFF) == SQLITE_ERROR) {
    std::string file = UnreadableFile(db);
    // SQLite reads an empty file as a database without tables: for a
    // catalogue it is none.
    struct stat st {};
    if ((rc & 0xFF) == SQLITE_ERROR && !file.empty() && !(::stat(file.c_str(), &st) == 0 && st.st_size == 0))
      file = db ? FileWithoutSchema(db, sqlite3_errmsg(db)) : std::string();
    if (!file.empty()) {
      // The page says so in the user's words, naming the file; the trace
      // keeps the database's own and the path.
      xQELDS(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + " (" + file + ")", 3);
      const int primary = rc & 0xFF;
      const bool denied = (primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_IOERR) &&
                          (Denied(callErrno) || (db && Denied(sqlite3_system_errno(db))));
      throw DatabaseUnreadableError(file, denied ? TUnreadable::CatalogueAccess : TUnreadable::Catalogue);
    }
  }
  if (NoRoom(db, rc, callErrno)) {
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    xQELDS(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + " (" + (file ? file : "") + ")",
           3);
    throw DiskFullError();
  }
  if ((rc & 0xFF) == SQLITE_BUSY) {
    // Another program holds the database past the wait: said in the user's
    // words, naming the database; the database's own go to the trace.
    const std::string file = db ? HeldFile(db) : std::string();
    xQELDS(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + " (" + file + ")", 3);
    LockWaitRanOut(file);
    throw DatabaseBusyError(file);
  }
  // The database's words before a look at the file's tables runs statements of its own.
  const std::string words = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (db) CheckUserDatabase(db, rc, callErrno, what);
  if ((rc & 0xFF) == SQLITE_READONLY && db) {
    // The user can mend this (file or folder rights), so the answer says so
    // in the user's words rather than in the database's.
    const char* file = sqlite3_db_filename(db, "main");
    std::string name = file ? file : "";
    xQELDS(std::string(what) + ": " + words + " (" + name + ")", 3);
    throw SqlError(xQELGlobalEvents_MessageText(
        "MSG_DATABASEREADONLY",
        "The database %s cannot be written. Please check that the file and its folder may be written.", name));
  }
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY || rc == SQLITE_CONSTRAINT_UNIQUE)
    throw DuplicateKeyError(std::string(what) + ": " + words);
  throw SqlError(std::string(what) + ": " + words);
}

}  // namespace

void AliasSet(const std::string& alias, const std::string& path, bool readOnly) {
  {
    std::lock_guard lock(g_aliasMutex);
    g_aliases[AsciiUpper(alias)] = AliasInfo{path, readOnly, {}};
  }
  NoteReadOnly(AliasInfo{path, readOnly, {}});
  NewEpoch();
}

void AliasClear() {
  {
    std::lock_guard lock(g_aliasMutex);
    g_aliases.clear();
  }
  NewEpoch();
}

namespace {

// Aliases resolved from the settings, kept until the settings change: every
// statement asks for its connection's file, and resolving reads the disk.
struct ResolvedAliases {
  std::uint64_t generation = ~std::uint64_t{0};
  std::unordered_map<std::string, AliasInfo> byAlias;
};
ResolvedAliases g_resolved;

AliasInfo ResolveFromSettings(const std::string& alias) {
  TxQELFile settings("xQELDataConnections");
  std::string file = settings.ReadSimple(alias + "/@File");
  AliasInfo info;
  auto place = [](const std::string& text) {
    std::string f = JStringReplaceW(NormalizeSeparators(text), "%USERDIR%", xQELGetUserDir(true), true, true);
    return f[0] == '/' ? f : JoinPath(xQELGetApplicationsBinDir(), f);
  };
  if (!file.empty()) {
    info.path = place(file);
    info.readOnly = settings.ReadSimple(alias + "/@ReadOnly") == "1";
    std::string source = settings.ReadSimple(alias + "/@Source");
    if (!source.empty()) info.source = ResolveCaseInsensitive(place(source));
    info.renewable = !info.readOnly && settings.ReadSimple(alias + "/@Renewable") == "1";
  } else {
    info.path = JoinPath(xQELGetApplicationsBinDefaultTablesDir(), "ado/" + alias + ".sqlite");
  }
  info.path = ResolveCaseInsensitive(info.path);
  return info;
}

}  // namespace

namespace {

// The aliases the connection settings name (the user's file first, then the
// installation's), each with whether it says ReadOnly="1".
std::vector<std::pair<std::string, bool>> SettingsAliases() {
  std::vector<std::pair<std::string, bool>> aliases;
  const TxQELFile settings("xQELDataConnections");
  for (const std::string& file : {settings.UserPath(), settings.InstallationPath()}) {
    std::string text;
    if (file.empty() || !ReadFileKeepingLocks(file, [&text](std::string_view part) {
          text.append(part);
          return true;
        }))
      continue;
    auto doc = xml::Parse(text);
    if (!doc) continue;
    for (const auto& n : xml::Root(doc.get()).Children())
      if (n.IsElement()) aliases.emplace_back(n.LocalName(), n.Attr("ReadOnly") == "1");
  }
  return aliases;
}

}  // namespace

void UserDatabasesToWal() {
  std::set<std::string> aliases;
  for (const auto& [alias, readOnly] : SettingsAliases()) aliases.insert(alias);
  TxQELShortLockWait brief(kBookkeepingLockWaitMs);
  for (const auto& alias : aliases) {
    const AliasInfo info = AliasResolve(alias);
    std::error_code ec;
    if (info.readOnly || (info.source.empty() && !fs::exists(info.path, ec))) continue;
    try {
      // Opening switches it, and traces one that stays in another mode.
      TxQELDataConnection c(alias);
      QueryValue(c, "PRAGMA journal_mode");
    } catch (const std::exception& e) {
      xQELDS("The database " + info.path + " cannot be used: " + e.what(), 3);
    }
  }
  DisconnectThread();
}

AliasInfo AliasResolve(const std::string& alias) {
  const std::string key = AsciiUpper(alias);
  const std::uint64_t generation = SettingsGeneration();
  {
    std::lock_guard lock(g_aliasMutex);
    auto it = g_aliases.find(key);
    if (it != g_aliases.end()) return it->second;
    if (g_resolved.generation == generation) {
      auto r = g_resolved.byAlias.find(key);
      if (r != g_resolved.byAlias.end()) return r->second;
    }
  }
  AliasInfo info = ResolveFromSettings(alias);
  NoteReadOnly(info);
  std::lock_guard lock(g_aliasMutex);
  if (g_resolved.generation != generation) {
    g_resolved.byAlias.clear();
    g_resolved.generation = generation;
  }
  g_resolved.byAlias[key] = info;
  return info;
}

std::vector<std::pair<std::string, std::vector<std::string>>> CatalogueDatabaseFiles() {
  std::vector<std::pair<std::string, std::vector<std::string>>> files;
  auto add = [&files](const std::string& file, const std::string& alias) {
    if (file.empty()) return;
    auto it = std::find_if(files.begin(), files.end(), [&file](const auto& f) { return f.first == file; });
    if (it == files.end()) it = files.insert(files.end(), {file, {}});
    if (std::find(it->second.begin(), it->second.end(), alias) == it->second.end()) it->second.push_back(alias);
  };
  for (const auto& [alias, readOnly] : SettingsAliases())
    if (readOnly) add(AliasResolve(alias).path, alias);
  std::error_code ec;
  const fs::path tables = JoinPath(xQELGetApplicationsBinDefaultTablesDir(), "ado");
  for (const auto& entry : fs::directory_iterator(tables, ec)) {
    const std::string name = entry.path().filename().string();
    if (IStartsWith(name, "DOC_") && name.size() > 14 && AsciiUpper(name.substr(name.size() - 10)) == "_2K.SQLITE")
      add(entry.path().string(), kDocumentsDatabases);
  }
  return files;
}

std::vector<std::pair<std::string, std::string>> UnreadableCatalogueDatabases() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [file, aliases] : CatalogueDatabaseFiles()) {
    // Read as a page would read it first: its schema (a damaged or cut-short
    // file, text, zeros, a folder, a write left unfinished all fail here).
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    struct stat st {};
    if (rc != SQLITE_OK) out.emplace_back(file, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    else if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
      out.emplace_back(file, "the file is empty");
    sqlite3_close_v2(db);
  }
  return out;
}

void DisconnectThread() { t_handles.ReturnAll(); }

void DisconnectThreadIdle() {
  auto& byPath = t_handles.byPath;
  for (auto it = byPath.begin(); it != byPath.end();) {
    sqlite3* db = it->second->db;
    bool busy = it->second->depth > 0 || !sqlite3_get_autocommit(db);
    for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st && !busy; st = sqlite3_next_stmt(db, st))
      busy = sqlite3_stmt_busy(st) != 0;
    if (busy) {
      ++it;
      continue;
    }
    t_handles.byHandle.erase(db);
    GiveBack(std::move(it->second));
    it = byPath.erase(it);
  }
}

void DatabasePoolClear() { NewEpoch(); }

std::uint64_t TableGeneration(const std::string& file, std::string_view table) {
  return TableGeneration(file, {table});
}

std::uint64_t TableGeneration(const std::string& file, std::initializer_list<std::string_view> tables) {
  // A page asks for the same generations many times. The file is looked at
  // once per request anyway (StatOnce, OutsideChanges): within one request the
  // answer stands while no table changed and the epoch and the settings stay.
  struct Memo {
    std::uint64_t serial = 0, bumps = 0, epoch = 0, settings = 0;
    std::unordered_map<std::string, std::uint64_t> values;
  };
  thread_local Memo memo;
  const std::uint64_t serial = RequestSerial();
  std::string memoKey;
  if (serial != 0) {
    const std::uint64_t bumps = g_tableBumps.load(), epoch = g_epoch.load(), settings = SettingsGeneration();
    if (memo.serial != serial || memo.bumps != bumps || memo.epoch != epoch || memo.settings != settings) {
      memo.values.clear();
      memo.serial = serial, memo.bumps = bumps, memo.epoch = epoch, memo.settings = settings;
    }
    memoKey = file;
    for (std::string_view table : tables) memoKey.append(1, '\x1f').append(table);
    if (auto it = memo.values.find(memoKey); it != memo.values.end()) return it->second;
  }
  std::uint64_t changes = 0;
  struct stat st {};
  const bool exists = StatOnce(file, st);
  {
    std::string key = file + '\x1f';
    const std::size_t head = key.size();
    std::lock_guard lock(g_tableMutex);
    // A file put in place behind our back is another database: what was read
    // from the one before is read again.
    static std::unordered_map<std::string, std::pair<dev_t, ino_t>> identities;
    const std::pair<dev_t, ino_t> id = exists ? std::make_pair(st.st_dev, st.st_ino) : std::make_pair(dev_t{}, ino_t{});
    auto known = identities.find(file);
    if (known == identities.end()) {
      if (identities.size() > 256) identities.clear();
      identities.emplace(file, id);
    } else if (known->second != id) {
      known->second = id;
      g_epoch.fetch_add(1);
    }
    for (std::string_view table : tables) {
      key.resize(head);
      for (char ch : table) key += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
      auto it = g_tableChanges.find(key);
      if (it != g_tableChanges.end()) changes += it->second;
    }
  }
  // Read-only files change by other programs' commits.
  const std::uint64_t outside = IsReadOnlyFile(file) ? OutsideChanges(file, g_epoch.load()) : 0;
  // All only grow, so the sum moves whenever any does.
  const std::uint64_t generation = changes + CurrentEpoch() + outside;
  if (serial != 0 && memo.serial == serial) memo.values.emplace(std::move(memoKey), generation);
  return generation;
}

std::uint64_t WrittenFileGeneration(const std::string& file, std::initializer_list<std::string_view> tables) {
  const std::uint64_t own = TableGeneration(file, tables);
  // Read-only files count other programs' commits already.
  return IsReadOnlyFile(file) ? own : own + OutsideChanges(file, g_epoch.load());
}

void DatabasePoolReleaseMemory() {
  std::lock_guard lock(g_poolMutex);
  if (g_idleGone) return;
  for (auto& h : g_idle) sqlite3_db_release_memory(h->db);
}

void SetStatementObserver(std::function<void(const std::string& file, const std::string& sql)> observer) {
  std::lock_guard lock(g_observerMutex);
  g_observer = std::move(observer);
}

namespace {

// A writable database that is still missing is copied from the shipped one:
// through the program's copy handler, or as a plain copy when none is installed.
// A copy set aside by the program (setAside) lost nothing of the user's.
void PutInPlace(const AliasInfo& info, bool setAside = false) {
  if (info.source.empty()) return;
  static std::mutex copyLock;
  // Databases this process has found in place: one of them missing later
  // has lost what it held, and the user must learn of it.
  static std::set<std::string> present;
  std::error_code ec;
  if (fs::exists(info.path, ec)) {
    std::lock_guard lock(copyLock);
    present.insert(info.path);
    return;
  }
  fs::create_directories(fs::path(info.path).parent_path(), ec);
  std::lock_guard lock(copyLock);
  if (fs::exists(info.path, ec)) return;
  bool ok = true;
  if (xQELGlobalEvents_OnCopyDBEvent()) {
    ok = xQELGlobalEvents_RaiseCopyDB(info.source, info.path);
  } else if (int error = CopyFileWhole(info.source, info.path); error != 0) {
    if (IsNoRoomError(error)) throw DiskFullError();
    ok = false;
  }
  if (!ok) throw SqlError("cannot put the database " + info.path + " in place from " + info.source);
  NewEpoch();
  if (!present.insert(info.path).second && !setAside) {
    xQELDS("The database " + info.path + " went missing while the server ran; it has been copied again from " +
               info.source + ", and what it held is lost.",
           3);
    xQELGlobalEvents_UserMessage(xQELGlobalEvents_MessageText(
        "MSG_DATABASERESTORED",
        "The database %s was missing and has been copied again from the installation. Data stored in it before is "
        "lost.",
        info.path));
  }
}

// A copy that holds nothing of the user's own and cannot be read is set aside
// under a name of its own (with its log), never written over, and copied anew.
void Renew(const AliasInfo& info, const std::string& reason) {
  char stamp[32] = {};
  const std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string aside = info.path + ".unreadable-" + stamp;
  std::error_code ec;
  for (int n = 2; fs::exists(aside, ec) || fs::exists(aside + "-wal", ec); ++n)
    aside = info.path + ".unreadable-" + stamp + "-" + std::to_string(n);
  fs::rename(info.path, aside, ec);
  if (ec) {
    xQELDS("The database " + info.path + " cannot be read (" + reason + ") nor set aside: " + ec.message(), 3);
    if (!FolderWritable(FolderOf(info.path))) throw DatabaseUnreadableError(FolderOf(info.path), TUnreadable::UserFolder);
    throw DatabaseUnreadableError(info.path, TUnreadable::UserDatabase);
  }
  // Its log and journal belong to it, never to the new copy.
  for (const char* part : {"-wal", "-shm", "-journal"})
    if (fs::exists(info.path + part, ec)) fs::rename(info.path + part, aside + part, ec);
  {
    std::lock_guard lock(g_unreadableMutex);
    g_unreadableUserFiles.erase(info.path);
  }
  xQELDS("The database " + info.path + " cannot be read (" + reason + "); it holds nothing of the user's own, so it "
         "is set aside as " + aside + " and copied anew from " + info.source,
         3);
  NewEpoch();
  PutInPlace(info, true);
}

// Whether the shipped file a renewable copy is made from can be read as this
// program reads it: else each use would set aside the last copy.
bool SourceSound(const AliasInfo& info) {
  if (info.source.empty() || UserDatabaseFault(info.source, true)) return false;
  sqlite3* db = nullptr;
  bool sound = sqlite3_open_v2(info.source.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
               SQLITE_OK;
  bool checked = false;
  sound = sound && !UserTablesFault(db, info.path, true, &checked) && checked;
  sqlite3_close_v2(db);
  return sound;
}

// One of the user's databases before a handle is opened on it: put in place
// when missing, and never opened when it cannot be a database (its header,
// its size) or a statement found it unreadable as it stands: SQLite would
// write into it (its journal mode at least). A renewable copy is made anew.
void PrepareUserDatabase(const AliasInfo& info) {
  const std::string folder = FolderOf(info.path);
  try {
    std::error_code ec;
    fs::create_directories(folder, ec);
    PutInPlace(info);
  } catch (const DiskFullError&) {
    throw;
  } catch (const SqlError& e) {
    if (FolderWritable(folder)) throw;
    xQELDS(e.what(), 3);
    throw DatabaseUnreadableError(folder, TUnreadable::UserFolder);
  }
  static std::mutex renewing;
  std::unique_lock lock(renewing, std::defer_lock);
  if (info.renewable) lock.lock();
  struct stat st {};
  if (::stat(info.path.c_str(), &st) != 0) return;  // SQLite makes it
  std::optional<std::string> reason = UserFileFoundUnreadable(info.path, st);
  const bool known = reason.has_value();
  if (!reason) reason = UserDatabaseFault(info.path, !info.source.empty());
  if (!reason) return;
  if (info.renewable && SourceSound(info)) return Renew(info, *reason);
  if (!known) {
    xQELDS("The database " + info.path + " cannot be read (" + *reason + "); it is left as it is", 3);
    NoteUserFileUnreadable(info.path, *reason, &st);
  }
  throw DatabaseUnreadableError(info.path, TUnreadable::UserDatabase);
}

// Files traced as not in WAL mode: each is switched at its first write.
std::mutex g_walMutex;
std::set<std::string> g_notInWal;

bool WalPending(const std::string& file) {
  std::lock_guard lock(g_walMutex);
  return g_notInWal.count(file) > 0;
}

// Switches one of the user's databases to WAL mode, reading the mode it
// answers; false when it stays in another (traced once, with the reason:
// another program reading it in rollback mode keeps the switch out). One that
// cannot be read at all says so at its next statement.
bool SwitchToWal(OpenDatabase& h) {
  sqlite3_stmt* st = nullptr;
  std::string mode;
  int rc = sqlite3_prepare_v2(h.db, "PRAGMA journal_mode=WAL", -1, &st, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    mode = AsciiLower(text ? text : "");
  }
  const std::string reason = rc == SQLITE_ROW ? "it stays in " + mode + " mode" : sqlite3_errmsg(h.db);
  sqlite3_finalize(st);
  std::lock_guard lock(g_walMutex);
  if (mode == "wal") {
    if (g_notInWal.erase(h.path)) xQELDS("The database " + h.path + " is in WAL mode now");
    return true;
  }
  if ((rc == SQLITE_ROW || (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) &&
      g_notInWal.insert(h.path).second)
    xQELDS("The database " + h.path + " is not in WAL mode (" + reason + "): it is switched at its first write", 3);
  return false;
}

// Before a write of a handle whose database is not in WAL mode yet: the
// switch is tried again, briefly (the write waits for its lock as always).
void WalAtFirstWrite(OpenDatabase& h) {
  if (!h.walPending || h.readOnly || !sqlite3_get_autocommit(h.db)) return;
  TxQELShortLockWait briefly(kBookkeepingLockWaitMs);
  h.walPending = !SwitchToWal(h);
}

OpenDatabase& OpenHandle(const AliasInfo& info) {
  auto it = t_handles.byPath.find(info.path);
  if (it != t_handles.byPath.end()) {
    if (it->second->readOnly) HoldSnapshot(*it->second);
    else if (UserFileNotedUnreadable(info.path)) throw DatabaseUnreadableError(info.path, TUnreadable::UserDatabase);
    return *it->second;
  }
  const std::uint64_t epoch = CurrentEpoch();
  std::unique_ptr<OpenDatabase> h = TakeIdle(info.path, info.readOnly, epoch);
  // Another program may have changed the tables of a user database while
  // its handle waited in the pool.
  if (h && !h->readOnly) {
    if (auto fault = TablesFault(*h)) {
      NoteTablesFault(info.path, *fault);
      h.reset();
    }
  }
  if (h && h->walPending) {
    // A database its readers may never write: each use tries the switch
    // once more, without waiting for another program's lock.
    TxQELShortLockWait noWait(0);
    h->walPending = !SwitchToWal(*h);
  }
  // A user database found of another shape is refused, or, renewable, set
  // aside and made anew once: the new copy is looked at in turn.
  for (int attempt = 0; !h; ++attempt) {
    if (!info.readOnly) PrepareUserDatabase(info);
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_NOMUTEX | (info.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    struct stat st {};
    const bool known = ::stat(info.path.c_str(), &st) == 0;
    // A catalogue its check found unreadable as it stands is not read (the
    // check traced why); one not checked as it stands is checked meanwhile.
    if (info.readOnly && known && CatalogueVerdict(info.path, st)) throw DatabaseUnreadableError(info.path);
    CountDatabaseOpen();
    // A read-only database is read with SQLite's locks: another program may
    // commit to it while we run (in rollback or WAL mode), and each read
    // transaction sees the last commit. URIs on for every handle, so a database
    // attached to it can be opened read-only by its URI; our own paths are
    // absolute and never "file:" URIs.
    int rc = sqlite3_open_v2(info.path.c_str(), &db, flags | SQLITE_OPEN_URI, CountingVfsName());
    if (rc != SQLITE_OK) {
      std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      // This program may not open the file (its rights): no fault of the
      // file, and the words say what mends it. Nothing is kept of it: the
      // next use opens it again.
      const bool denied = db && Denied(sqlite3_system_errno(db));
      if (db) sqlite3_close_v2(db);
      if (info.readOnly) {
        xQELDS("cannot open database " + info.path + ": " + msg, 3);
        throw DatabaseUnreadableError(info.path, denied ? TUnreadable::CatalogueAccess : TUnreadable::Catalogue);
      }
      if (!FolderWritable(FolderOf(info.path))) {
        xQELDS("cannot open database " + info.path + ": " + msg, 3);
        throw DatabaseUnreadableError(FolderOf(info.path), TUnreadable::UserFolder);
      }
      if (denied) {
        xQELDS("cannot open database " + info.path + ": " + msg, 3);
        throw DatabaseUnreadableError(info.path, TUnreadable::UserDatabaseAccess);
      }
      throw SqlError("cannot open database " + info.path + ": " + msg);
    }
    h = std::make_unique<OpenDatabase>();
    h->db = db;
    h->path = info.path;
    h->readOnly = info.readOnly;
    h->epoch = g_epoch.load();
    if (known) {
      h->dev = st.st_dev;
      h->ino = st.st_ino;
      h->size = st.st_size;
      h->mtime = st.st_mtim;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, WaitForLock, h.get());
    sqlite3_commit_hook(db, CountCommit, nullptr);
    if (!info.readOnly) {
      // Its tables are looked at before anything is written (the switch to
      // WAL mode writes into a file in rollback mode).
      h->shipped = !info.source.empty();
      if (auto fault = TablesFault(*h)) {
        NoteTablesFault(info.path, *fault);
        h.reset();
        if (attempt > 0) throw DatabaseUnreadableError(info.path, TUnreadable::UserDatabase);
        continue;
      }
      sqlite3_update_hook(db, RowChanged, h.get());
      sqlite3_set_authorizer(db, CountEveryDelete, nullptr);
      sqlite3_commit_hook(db, BeforeCommit, h.get());
      sqlite3_rollback_hook(db, RolledBack, h.get());
      sqlite3_wal_hook(db, AfterCommit, h.get());
      // WAL with synchronous NORMAL: the database stays consistent after a crash of
      // the process or of the machine; a commit waits for no disk sync, so a crash
      // of the machine (not of the process) may undo the last commits before the
      // next checkpoint. Handles stay open, so the WAL is not rebuilt per request.
      // One traced as not switched is tried without waiting here, and with a
      // brief wait at its first write.
      std::optional<TxQELShortLockWait> noWait;
      if (WalPending(info.path)) noWait.emplace(0);
      h->walPending = !SwitchToWal(*h);
      sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    }
    RegisterDesktopFunctions(db);
  }
  OpenDatabase& ref = *h;
  t_handles.byHandle[h->db] = h.get();
  t_handles.byPath.emplace(info.path, std::move(h));
  if (ref.readOnly) {
    NoteReadOnly(info);
    HoldSnapshot(ref);
  }
  return ref;
}

Variant ColumnValue(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return Variant(static_cast<long long>(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return Variant(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      return Variant(std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
    }
    case SQLITE_BLOB: {
      const auto* b = static_cast<const char*>(sqlite3_column_blob(st, i));
      return Variant::Blob(std::string(b ? b : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i))));
    }
    default: return Variant();
  }
}

void BindValue(sqlite3_stmt* st, int index, const Variant& v) {
  if (v.IsNull()) sqlite3_bind_null(st, index);
  else if (v.IsInteger()) sqlite3_bind_int64(st, index, v.AsInteger());
  else if (v.IsFloat()) sqlite3_bind_double(st, index, v.AsFloat());
  else if (v.IsBlob()) {
    const std::string& b = v.AsBytes();
    sqlite3_bind_blob64(st, index, b.data(), b.size(), SQLITE_TRANSIENT);
  } else {
    std::string s = v.AsString();
    sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
}

// A statement of the handle's cache (reset when done) or, while the cached one
// is still running, one of its own (finalized when done).
class Stmt {
 public:
  Stmt(OpenDatabase& h, const std::string& sql, const Params& params) : db_(h.db) {
    auto it = h.statements.find(sql);
    if (it != h.statements.end() && !sqlite3_stmt_busy(it->second)) {
      st_ = it->second;
      sqlite3_clear_bindings(st_);
    } else {
      const char* tail = nullptr;
      const bool keep = it == h.statements.end() && sql.size() <= kMaxKeptStatementText;
      int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                                  &st_, &tail);
      Check(db_, rc, "SQL error");
      if (!st_) throw SqlError("SQL error: empty statement");
      if (keep) {
        if (h.statements.size() >= kMaxStatementsPerHandle || h.statementTexts + sql.size() > kMaxKeptStatementTexts)
          h.DropStatements();
        h.statements.emplace(sql, st_);
        h.statementTexts += sql.size();
        NotifyStatement(h.path, sql);
      } else {
        own_ = true;
        if (it == h.statements.end()) NotifyStatement(h.path, sql);
      }
    }
    // Parameters bind by position of first appearance.
    int n = sqlite3_bind_parameter_count(st_);
    for (int i = 1; i <= n; ++i) {
      if (static_cast<std::size_t>(i) <= params.size()) BindValue(st_, i, params[static_cast<std::size_t>(i) - 1]);
    }
  }
  ~Stmt() {
    if (own_) sqlite3_finalize(st_);
    else sqlite3_reset(st_);
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  sqlite3_stmt* get() const { return st_; }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  bool own_ = false;
};

OpenDatabase& HandleOf(const TxQELDataConnection& c) { return OpenHandle(AliasResolve(c.xQELAlias)); }

}  // namespace

void Query(const TxQELDataConnection& c, const std::string& sql, const Params& params, TxQELCustomDataSet& into) {
  Stmt s(HandleOf(c), sql, params);
  sqlite3* db = s.db();
  int cols = sqlite3_column_count(s.get());
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(cols));
  for (int i = 0; i < cols; ++i) {
    const char* n = sqlite3_column_name(s.get(), i);
    names.emplace_back(n ? n : "");
  }
  into.DefineFields(std::move(names));
  auto& rows = into.MutableRows();
  for (;;) {
    errno = 0;
    int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Check(db, rc, "SQL error");
    std::vector<Variant> row;
    row.reserve(static_cast<std::size_t>(cols));
    for (int i = 0; i < cols; ++i) row.push_back(ColumnValue(s.get(), i));
    rows.push_back(std::move(row));
  }
  into.SetActive(true);
  into.First();
}

long long Execute(const TxQELDataConnection& c, const std::string& sql, const Params& params) {
  OpenDatabase& h = HandleOf(c);
  if (h.snapshot && (IStartsWith(TrimLeft(sql), "ATTACH") || IStartsWith(TrimLeft(sql), "DETACH"))) {
    // Not within a transaction: the next statement begins the request's again.
    EndSnapshot(h);
    h.snapshotRequest = 0;
  }
  Stmt s(h, sql, params);
  if (h.walPending && !sqlite3_stmt_readonly(s.get())) WalAtFirstWrite(h);
  for (;;) {
    errno = 0;
    int rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Check(s.db(), rc, "SQL error");
  }
  // Within a transaction of several writes, what a reader kept of the tables
  // written no longer stands for the next statements of that transaction
  // (the commit or rollback moves them again for everyone).
  if (!h.readOnly && !sqlite3_get_autocommit(s.db())) BumpTables(h);
  return sqlite3_changes64(s.db());
}

Variant QueryValue(const TxQELDataConnection& c, const std::string& sql, const Params& params) {
  Stmt s(HandleOf(c), sql, params);
  errno = 0;
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_ROW) return ColumnValue(s.get(), 0);
  if (rc != SQLITE_DONE) Check(s.db(), rc, "SQL error");
  return Variant();
}

void AttachReadOnly(const TxQELDataConnection& c, const std::string& schema, const std::string& file) {
  if (schema.empty() || !std::all_of(schema.begin(), schema.end(), [](unsigned char ch) {
        return std::isalnum(ch) || ch == '_';
      }))
    throw SqlError("not a schema name: \"" + schema + "\"");
  // ATTACH would make a missing file; a missing database is an error.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) throw SqlError("cannot open database " + file);
  if (!S_ISREG(st.st_mode)) {
    xQELDS("cannot open database " + file + ": not a file", 3);
    throw DatabaseUnreadableError(file);
  }
  OpenDatabase& h = HandleOf(c);
  Variant held = QueryValue(c, "SELECT file FROM pragma_database_list WHERE name = ?", {schema});
  if (!held.IsNull()) {
    // The same file as attached, unchanged since: the handle reads it on.
    // A file renamed into place or written over is attached anew, so the
    // next page sees it, as it sees a replaced main database.
    auto it = h.attached.find(schema);
    if (it != h.attached.end() && it->second.path == file && SameAttachedFile(it->second, st)) return;
    h.attached.erase(schema);
    Execute(c, "DETACH DATABASE " + schema);
  }
  // One its check found unreadable as it stands is not read.
  if (CatalogueVerdict(file, st)) throw DatabaseUnreadableError(file);
  struct Attaching {
    explicit Attaching(const std::string& f) { t_attaching = f; }
    ~Attaching() { t_attaching.clear(); }
  } attaching(file);
  Execute(c, "ATTACH DATABASE ? AS " + schema, {FileUri(file) + "?mode=ro"});
  h.attached[schema] = OpenDatabase::Attached{file, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

void ExecuteScript(const TxQELDataConnection& c, const std::string& sql) {
  sqlite3* db = c.Handle();
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    // Another program's lock is told as from any statement.
    if ((rc & 0xFF) == SQLITE_BUSY) Check(db, rc, "SQL script error");
    throw SqlError("SQL script error: " + msg);
  }
}

}  // namespace xqel

void xQELADODisconnectThread() { xqel::DisconnectThread(); }

// ---- connection ------------------------------------------------------------------

sqlite3* TxQELDataConnection::Handle() const { return xqel::OpenHandle(xqel::AliasResolve(xQELAlias)).db; }

std::string TxQELDataConnection::GetxQELConnectionString() const { return "xQELAlias=" + xQELAlias; }

std::string TxQELDataConnection::DatabaseFile() const { return xqel::AliasResolve(xQELAlias).path; }

std::string TxQELDataConnection::GetDataSource() const {
  return fs::path(DatabaseFile()).parent_path().string();
}

bool TxQELDataConnection::ReadOnly() const { return xqel::AliasResolve(xQELAlias).readOnly; }

void TxQELDataConnection::BeginTrans() const {
  sqlite3* db = Handle();
  auto& h = xqel::t_handles.Of(db);
  int& depth = h.depth;
  // The request's read transaction of a read-only handle serves.
  if (depth == 0 && !h.snapshot) {
    xqel::WalAtFirstWrite(h);
    errno = 0;
    int rc = sqlite3_exec(db, ReadOnly() ? "BEGIN" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    xqel::Check(db, rc, "cannot begin a transaction");
    if (!h.readOnly) xqel::Writing(h, true);
  }
  ++depth;
}

void TxQELDataConnection::CommitTrans() const {
  sqlite3* db = Handle();
  auto& h = xqel::t_handles.Of(db);
  int& depth = h.depth;
  if (depth <= 0) return;
  if (--depth == 0 && !h.snapshot) {
    errno = 0;
    int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    xqel::Writing(h, false);
    if (rc != SQLITE_OK) {
      const bool noRoom = xqel::NoRoom(db, rc, errno);
      std::string msg = sqlite3_errmsg(db);
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      if (noRoom) {
        xQELDS("commit failed: " + msg, 3);
        throw xqel::DiskFullError();
      }
      // A database in rollback mode that readers of another program hold.
      if ((rc & 0xFF) == SQLITE_BUSY) xqel::Check(db, rc, "commit failed");
      throw xqel::SqlError("commit failed: " + msg);
    }
  }
}

void TxQELDataConnection::RollbackTrans() const {
  sqlite3* db = Handle();
  auto& h = xqel::t_handles.Of(db);
  if (h.depth <= 0) return;
  h.depth = 0;
  if (!h.snapshot) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  xqel::Writing(h, false);
}

bool TxQELDataConnection::InTransaction() const {
  sqlite3* db = Handle();
  const auto& h = xqel::t_handles.Of(db);
  return h.depth > 0 || (!sqlite3_get_autocommit(db) && !h.snapshot);
}

long long TxQELDataConnection::LastInsertRowId() const { return sqlite3_last_insert_rowid(Handle()); }

long long TxQELDataConnection::Changes() const { return sqlite3_changes64(Handle()); }

namespace {
constexpr const char* kSavepoint = "xqel_nested";
}  // namespace

TxQELTransaction::TxQELTransaction(const TxQELDataConnection& c) : c_(c) {
  owner_ = !c_.InTransaction();
  if (owner_) {
    c_.BeginTrans();
  } else if (!c_.ReadOnly()) {
    // Inside a running write transaction no lock is waited for.
    xqel::ExecuteScript(c_, std::string("SAVEPOINT ") + kSavepoint);
    savepoint_ = true;
  }
}

TxQELTransaction::~TxQELTransaction() {
  if (done_) return;
  try {
    if (owner_) {
      c_.RollbackTrans();
    } else if (savepoint_) {
      // Gone already when SQLite undid the whole transaction (a full disk).
      sqlite3* db = c_.Handle();
      if (!sqlite3_get_autocommit(db))
        sqlite3_exec(db, (std::string("ROLLBACK TO ") + kSavepoint + "; RELEASE " + kSavepoint).c_str(), nullptr,
                     nullptr, nullptr);
    }
  } catch (...) {
  }
}

void TxQELTransaction::Commit() {
  if (done_) return;
  if (owner_) {
    c_.CommitTrans();
  } else if (savepoint_ && !sqlite3_get_autocommit(c_.Handle())) {
    // (A transaction SQLite undid already fails at the outer commit.)
    xqel::ExecuteScript(c_, std::string("RELEASE ") + kSavepoint);
  }
  done_ = true;
}

// ---- data sets ---------------------------------------------------------------------

TxQELCustomDataSet::TxQELCustomDataSet() = default;
TxQELCustomDataSet::~TxQELCustomDataSet() = default;

void TxQELCustomDataSet::DefineFields(std::vector<std::string> names) {
  fields_ = std::move(names);
  rows_.clear();
  cursor_ = 0;
}

void TxQELCustomDataSet::AppendRow(std::vector<xqel::Variant> values) {
  values.resize(fields_.size());
  rows_.push_back(std::move(values));
}

void TxQELCustomDataSet::AppendRecord(const std::map<std::string, xqel::Variant>& byName) {
  std::vector<xqel::Variant> row(fields_.size());
  for (const auto& [n, v] : byName) {
    int i = FieldIndex(n);
    if (i >= 0) row[static_cast<std::size_t>(i)] = v;
  }
  rows_.push_back(std::move(row));
}

void TxQELCustomDataSet::Clear() {
  rows_.clear();
  cursor_ = 0;
}

void TxQELCustomDataSet::Assign(const TxQELCustomDataSet& other) {
  fields_ = other.fields_;
  rows_ = other.rows_;
  cursor_ = 0;
  active_ = true;
}

void TxQELCustomDataSet::Assign(TxQELCustomDataSet&& other) {
  fields_ = std::move(other.fields_);
  rows_ = std::move(other.rows_);
  other.rows_.clear();
  other.cursor_ = 0;
  cursor_ = 0;
  active_ = true;
}

void TxQELCustomDataSet::Open() {
  active_ = true;
  cursor_ = 0;
}

void TxQELCustomDataSet::Close() {
  active_ = false;
  rows_.clear();
  cursor_ = 0;
}

int TxQELCustomDataSet::FieldIndex(std::string_view name) const {
  // Rows ask for their fields by name over and over: the length rules most out.
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].size() == name.size() && xqel::IEquals(fields_[i], name)) return static_cast<int>(i);
  return -1;
}

const xqel::Variant& TxQELCustomDataSet::FieldByName(std::string_view name) const {
  static const xqel::Variant null;
  int i = FieldIndex(name);
  if (i < 0 || cursor_ >= rows_.size()) return null;
  return rows_[cursor_][static_cast<std::size_t>(i)];
}

const xqel::Variant& TxQELCustomDataSet::Field(std::size_t index) const {
  static const xqel::Variant null;
  if (cursor_ >= rows_.size() || index >= fields_.size()) return null;
  return rows_[cursor_][index];
}

void TxQELCustomDataSet::SetFieldByName(std::string_view name, xqel::Variant value) {
  int i = FieldIndex(name);
  if (i < 0 || cursor_ >= rows_.size()) return;
  rows_[cursor_][static_cast<std::size_t>(i)] = std::move(value);
}

void TxQELADODataSet::SetMyConnectionString(const std::string& connectionString) {
  const std::string key = "xQELAlias=";
  if (connectionString.rfind(key, 0) != 0) return;
  ownConnection_ = std::make_unique<TxQELDataConnection>(connectionString.substr(key.size()));
  connection_ = ownConnection_.get();
}

void TxQELADODataSet::Open() {
  if (!connection_) throw xqel::SqlError("data set has no connection");
  xqel::Query(*connection_, commandText_, Parameters, *this);
}

long long TxQELADODataSet::ExecSQL() {
  if (!connection_) throw xqel::SqlError("data set has no connection");
  return xqel::Execute(*connection_, commandText_, Parameters);
}

// ---- direct data sets and the database-service protocol ---------------------------

int _DBServiceRequest_Ok(const TxQELApplicationConnection&) { return 0; }

TxQELCustomDataSet& TxQELDataSetDirect::Open(const std::string& sql, const xqel::Params& params) {
  if (!xQELDataConnection) throw xqel::SqlError("data set has no connection");
  xqel::Query(*xQELDataConnection, sql, params, actual_);
  return actual_;
}

long long TxQELDataSetDirect::ExecSQL(const std::string& sql, const xqel::Params& params) {
  if (!xQELDataConnection) throw xqel::SqlError("data set has no connection");
  return xqel::Execute(*xQELDataConnection, sql, params);
}

long long xQELExecuteSQL(TxQELDataSetDirect& dataSet, const std::string& sql, const xqel::Params& params) {
  return dataSet.ExecSQL(sql, params);
}

namespace {

std::unique_ptr<TxQELCustomDataSet> MakeDataSet(int type, const TxQELDataConnection* connection) {
  switch (type) {
    case 1:
    case 5:
    case 6: return std::make_unique<TxQELCDSDataSet>();
    case 2:
    case 3: return std::make_unique<TxQELADODataSet>(connection);
    default: return nullptr;
  }
}

std::string ElementName(const std::string& column, const TxQELFieldNameTable& table) {
  for (const auto& [col, elem] : table)
    if (xqel::IEquals(col, column)) return elem;
  if (xqel::xml::IsValidName(column) && column.find(':') == std::string::npos) return column;
  std::string out;
  for (char c : column) out.push_back((std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_');
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(out.begin(), '_');
  return out;
}

void WriteRows(TxQELApplicationConnection& connection, const TxQELCustomDataSet& ds,
               const TxQELFieldNameTable& fieldNames, const std::string& format) {
  xqel::xml::Node base = connection.CurrentOutputNode().AppendChild("xQELDocument").AppendChild("xQELDataset");
  std::vector<std::string> names;
  for (const auto& f : ds.FieldNames()) names.push_back(ElementName(f, fieldNames));
  if (xqel::IEquals(format, "DATAPACKET")) {
    xqel::xml::Node packet = base.AppendChild("DATAPACKET");
    packet.SetAttr("Version", "2.0");
    xqel::xml::Node fields = packet.AppendChild("METADATA").AppendChild("FIELDS");
    for (const auto& n : names) {
      xqel::xml::Node f = fields.AppendChild("FIELD");
      f.SetAttr("attrname", n);
      f.SetAttr("fieldtype", "string");
    }
    xqel::xml::Node rowdata = packet.AppendChild("ROWDATA");
    for (const auto& row : ds.Rows()) {
      xqel::xml::Node r = rowdata.AppendChild("ROW");
      for (std::size_t i = 0; i < names.size(); ++i)
        if (!row[i].IsNull()) r.SetAttr(names[i], row[i].AsString());
    }
    return;
  }
  xqel::xml::Node dataroot = base.AppendChild("root").AppendChild("dataroot");
  for (const auto& row : ds.Rows()) {
    xqel::xml::Node r = dataroot.AppendChild("aDataSet");
    for (std::size_t i = 0; i < names.size(); ++i) r.AppendChild(names[i]).SetText(row[i].AsString());
  }
}

}  // namespace

int TxQELDataSetDirect::SaveToXML(TxQELApplicationConnection& connection, const TxQELFieldNameTable& fieldNames,
                                  const TxQELFillCallback& callback, void* requestObject,
                                  const std::string& xmlDesiredFormat, int dataSetType) {
  int type = dataSetType == 0 && xQELDataConnection ? xQELDataConnection->GetDataSetType() : dataSetType;
  auto ds = MakeDataSet(type, xQELDataConnection);
  bool flag = true;
  int code = callback(type, ds.get(), requestObject, flag);
  if (code != 0 || !ds) return code;
  if (!ds->Active()) ds->Open();
  WriteRows(connection, *ds, fieldNames, xmlDesiredFormat);
  return code;
}

TxQELDataSet::TxQELDataSet() : handle_(this) {}

TxQELDataSet::~TxQELDataSet() = default;

void TxQELDataSet::Open() {
  LastError.clear();
  LastErrorCode = 0;
  fields_.clear();
  rows_.clear();
  cursor_ = 0;
  active_ = false;
  TxQELApplicationConnection call(MasterConnection);
  call.Set_xQELReceiver(xQELDBService);
  call.XML_Write_ApplicationUnitWStr("DBServiceRequest", handle_.Text());
  if (xQELAdditionalXMLOnGetData) xQELAdditionalXMLOnGetData(call);
  if (!call.XML_Execute()) {
    LastError = call.Get_Err().Text;
    LastErrorCode = call.Get_Err().Code;
    throw xqel::SqlError("database service " + xQELDBService + " failed: " + LastError);
  }
  if (!active_) {
    // The service answered with rows in the document instead of in place.
    auto rows = xqel::xml::SelectNodes(call.InputDocument(), ".//xQELDataset/root/dataroot/aDataSet",
                                       call.InputApplicationNode());
    std::vector<std::string> names;
    for (const auto& r : rows)
      for (const auto& c : r.Children())
        if (std::find(names.begin(), names.end(), c.Name()) == names.end()) names.push_back(c.Name());
    DefineFields(names);
    for (const auto& r : rows) {
      std::vector<xqel::Variant> row(names.size());
      for (std::size_t i = 0; i < names.size(); ++i)
        if (auto c = r.Child(names[i])) row[i] = xqel::Variant(c.Text());
      rows_.push_back(std::move(row));
    }
  }
  active_ = true;
  cursor_ = 0;
}

int TxQELDataSet::CalledByDBService(TxQELApplicationConnection&, const TxQELDataConnection* serviceConnection,
                                    int dataSetType, const TxQELFillCallback& callback, void* requestObject) {
  auto ds = MakeDataSet(dataSetType, serviceConnection);
  bool flag = true;
  int code = callback(dataSetType, ds.get(), requestObject, flag);
  if (code != 0 || !ds) return code;
  if (!ds->Active()) ds->Open();
  Assign(std::move(*ds));
  return code;
}

std::string JPointerToStr(TxQELDataSet* dataSet) { return dataSet ? dataSet->HandleText() : std::string(); }

TxQELDataSet* JStrToPointer(std::string_view text) { return xqel::HandleGet<TxQELDataSet>(text); }
