// Data access over SQLite: connections by alias, data sets held in memory,
// statements with bound parameters, database services that fill a caller's
// data set in place or write rows into the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "framework/Globals.h"

struct sqlite3;
class TxQELApplicationConnection;

namespace xqel {

// A field or parameter value.
class Variant {
 public:
  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(int v) : v_(static_cast<long long>(v)) {}
  Variant(long v) : v_(static_cast<long long>(v)) {}
  Variant(long long v) : v_(v) {}
  Variant(unsigned v) : v_(static_cast<long long>(v)) {}
  Variant(bool v) : v_(static_cast<long long>(v ? 1 : 0)) {}
  Variant(double v) : v_(v) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(std::string_view v) : v_(std::string(v)) {}
  static Variant Blob(std::string bytes) {
    Variant r;
    r.v_ = BlobData{std::move(bytes)};
    return r;
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool IsInteger() const { return std::holds_alternative<long long>(v_); }
  bool IsFloat() const { return std::holds_alternative<double>(v_); }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  bool IsBlob() const { return std::holds_alternative<BlobData>(v_); }

  // Text form; numbers in the fixed number-text format, null as "".
  std::string AsString() const;
  long long AsInteger(long long def = 0) const;
  double AsFloat(double def = 0) const;
  bool AsBoolean() const;
  const std::string& AsBytes() const;

  bool operator==(const Variant& o) const { return v_ == o.v_; }

 private:
  struct BlobData {
    std::string bytes;
    bool operator==(const BlobData& o) const { return bytes == o.bytes; }
  };
  std::variant<std::monostate, long long, double, std::string, BlobData> v_;
};

using Params = std::vector<Variant>;

class SqlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A row refused because another row of its table holds its key already (a
// primary key or a unique index): the one failure that tells a row is there.
class DuplicateKeyError : public SqlError {
 public:
  using SqlError::SqlError;
};

// Aliases name database files. An alias set here wins; else the settings file
// "xQELDataConnections" (<Alias File=".." ReadOnly="1" Source=".."/>, paths
// relative to the installation, "%USERDIR%" for the user folder); else
// <tables>/ado/<alias>.sqlite. A missing file with a Source is put in place
// through the copy-database event before it is opened. Resolved aliases are
// kept until the settings cache is cleared or a settings file is written.
void AliasSet(const std::string& alias, const std::string& path, bool readOnly = false);
void AliasClear();
struct AliasInfo {
  std::string path;
  bool readOnly = false;
  // The shipped database a missing writable file is copied from (may be empty).
  std::string source;
  // A writable copy that holds nothing of the user's own (Renewable="1", the
  // price copy): when it cannot be read it is set aside and copied anew.
  bool renewable = false;
};
AliasInfo AliasResolve(const std::string& alias);
// Opens every writable database the settings file names (a missing one with a
// Source is put in place; one without is left to its first use), so each is
// in WAL mode before the first page: readers need not wait for another
// program's writer. A database another program holds meanwhile is traced with
// the reason and switched at its first write; one that cannot be used is
// traced with the words its pages say.
void UserDatabasesToWal();

// The catalogue databases (the read-only aliases and the documents databases
// DOC_<language>_2K.sqlite), each with the aliases that name it (the
// documents databases: kDocumentsDatabases of framework/DatabaseCheck.h).
std::vector<std::pair<std::string, std::vector<std::string>>> CatalogueDatabaseFiles();
// Those of them that cannot be read at all, each with its path and the
// reason (the database's words): for the start's trace.
std::vector<std::pair<std::string, std::string>> UnreadableCatalogueDatabases();

// Gives this thread's database handles back to the pool of their files; the
// next use on any thread takes them again with their prepared statements.
void DisconnectThread();
// Gives back those of this thread's handles that hold no transaction and run
// no statement. A thread that works outside requests (the window thread)
// calls it when its events are done, so no handle outlives the work that took
// it: the next use sees a database file that was replaced meanwhile.
void DisconnectThreadIdle();
// Closes every idle handle (also done on a settings or alias change and after
// a database was copied into place).
void DatabasePoolClear();
// A number that moves whenever this process committed rows of the table in the
// database file, or a database was put into place. Caches of a table's rows keep
// what they read under the number taken before reading.
std::uint64_t TableGeneration(const std::string& file, std::string_view table);
// The same for several tables of one file at once: a number that moves
// whenever that of any of them does (one look at the file for all).
std::uint64_t TableGeneration(const std::string& file, std::initializer_list<std::string_view> tables);
// Idle handles give their page caches back (they fill again with use).
void DatabasePoolReleaseMemory();

// What the data layer did since the process started.
struct DataCounters {
  std::uint64_t databaseOpens = 0;
  std::uint64_t syncs = 0;  // file syncs of database and journal files
  std::uint64_t commits = 0;
};
DataCounters DataCountersGet();
// Called with the database file and the text of every statement the data layer
// prepares for the first time on a handle, and of every one too long to keep
// prepared, at each use (tests look at the query plans).
void SetStatementObserver(std::function<void(const std::string& file, const std::string& sql)> observer);
// Internal to the data layer: the counting file layer and its hooks.
const char* CountingVfsName();
void CountDatabaseOpen();
int CountCommit(void*);

}  // namespace xqel

void xQELADODisconnectThread();

// A database connection by alias. Each thread gets its own SQLite handle per
// database file; writes go in transactions; user databases run in WAL mode.
class TxQELDataConnection {
 public:
  TxQELDataConnection() = default;
  explicit TxQELDataConnection(std::string alias) : xQELAlias(std::move(alias)) {}

  std::string xQELAlias;

  sqlite3* Handle() const;
  // Data set type handed to fill callbacks: 2, a statement data set.
  int GetDataSetType() const { return 2; }
  // SQL dialect: 1, the desktop database (SQLite here).
  int GetDataSetSubType() const { return 1; }
  bool IsDesktopDatabase() const { return true; }
  std::string GetxQELConnectionString() const;
  std::string GetDataSource() const;  // folder of the database file
  std::string DatabaseFile() const;
  bool ReadOnly() const;

  void BeginTrans() const;
  void CommitTrans() const;
  void RollbackTrans() const;
  bool InTransaction() const;
  long long LastInsertRowId() const;
  long long Changes() const;
};

// Commits on Commit(), rolls back when left without it. Nests: an inner
// guard inside a running transaction of a writable database is a savepoint,
// so that an inner step that fails undoes its own writes alone and the
// outer transaction stores the rest or nothing.
class TxQELTransaction {
 public:
  explicit TxQELTransaction(const TxQELDataConnection& c);
  ~TxQELTransaction();
  void Commit();

 private:
  const TxQELDataConnection& c_;
  bool owner_ = false;
  bool savepoint_ = false;
  bool done_ = false;
};

// Rows held in memory with a cursor. The client data set of the framework
// (type 1) is this class filled by hand.
class TxQELCustomDataSet {
 public:
  TxQELCustomDataSet();
  virtual ~TxQELCustomDataSet();
  TxQELCustomDataSet(const TxQELCustomDataSet&) = delete;
  TxQELCustomDataSet& operator=(const TxQELCustomDataSet&) = delete;

  // Defines the fields (and drops the rows).
  void DefineFields(std::vector<std::string> names);
  void AppendRow(std::vector<xqel::Variant> values);
  void AppendRecord(const std::map<std::string, xqel::Variant>& byName);
  void Clear();
  // Copies fields and rows of another data set; from a data set that is done
  // with them, takes them.
  void Assign(const TxQELCustomDataSet& other);
  void Assign(TxQELCustomDataSet&& other);

  virtual void Open();
  void Close();
  bool Active() const { return active_; }
  void SetActive(bool a) { active_ = a; }

  void First() { cursor_ = 0; }
  void Next() {
    if (cursor_ < rows_.size()) ++cursor_;
  }
  bool Eof() const { return cursor_ >= rows_.size(); }
  bool IsEmpty() const { return rows_.empty(); }
  std::size_t RecordCount() const { return rows_.size(); }
  std::size_t RecNo() const { return cursor_; }
  void SetRecNo(std::size_t n) { cursor_ = n; }

  const std::vector<std::string>& FieldNames() const { return fields_; }
  int FieldIndex(std::string_view name) const;  // case-insensitive; -1 when absent
  bool FieldExists(std::string_view name) const { return FieldIndex(name) >= 0; }
  // The current row's value; a null value when the field or row is absent.
  const xqel::Variant& FieldByName(std::string_view name) const;
  const xqel::Variant& Field(std::size_t index) const;
  void SetFieldByName(std::string_view name, xqel::Variant value);
  const std::vector<std::vector<xqel::Variant>>& Rows() const { return rows_; }
  std::vector<std::vector<xqel::Variant>>& MutableRows() { return rows_; }

 protected:
  std::vector<std::string> fields_;
  std::vector<std::vector<xqel::Variant>> rows_;
  std::size_t cursor_ = 0;
  bool active_ = false;
};

using TxQELCDSDataSet = TxQELCustomDataSet;

// A statement over a connection; Open runs it and holds its rows.
class TxQELADODataSet : public TxQELCustomDataSet {
 public:
  explicit TxQELADODataSet(const TxQELDataConnection* connection = nullptr) : connection_(connection) {}

  void SetConnection(const TxQELDataConnection* c) { connection_ = c; }
  const TxQELDataConnection* Connection() const { return connection_; }
  // Takes the connection named by a connection string ("xQELAlias=NAME").
  void SetMyConnectionString(const std::string& connectionString);
  void SetCommandText(std::string sql) { commandText_ = std::move(sql); }
  const std::string& CommandText() const { return commandText_; }
  // Values for the statement's parameters in order of their first appearance
  // (":p1", ":p2" ... or "?").
  xqel::Params Parameters;

  void Open() override;
  long long ExecSQL();

 private:
  const TxQELDataConnection* connection_;
  std::unique_ptr<TxQELDataConnection> ownConnection_;
  std::string commandText_;
};

namespace xqel {
// Runs a statement and returns its rows.
void Query(const TxQELDataConnection& c, const std::string& sql, const Params& params, TxQELCustomDataSet& into);
// Runs a statement that returns no rows; answers the number of changed rows.
long long Execute(const TxQELDataConnection& c, const std::string& sql, const Params& params = {});
// First column of the first row (null when none).
Variant QueryValue(const TxQELDataConnection& c, const std::string& sql, const Params& params = {});
// Runs several statements separated by ";" (schema scripts; no parameters).
void ExecuteScript(const TxQELDataConnection& c, const std::string& sql);
// Attaches the database file read-only to the thread's handle of c under
// schema (letters, digits, "_"), or keeps it when schema already holds that
// file; a schema holding another file is attached anew. A missing file throws.
void AttachReadOnly(const TxQELDataConnection& c, const std::string& schema, const std::string& file);
}  // namespace xqel

// The fill callback of a database service: (data set type, the data set, the
// request object, var flag) -> code; _DBServiceRequest_Ok on success, 1 when
// the type is not handled.
using TxQELFillCallback = std::function<int(int dataSetType, TxQELCustomDataSet* dataSet, void* requestObject, bool& flag)>;
// Column name -> element name pairs used when rows are written into answers.
using TxQELFieldNameTable = std::vector<std::pair<std::string, std::string>>;

int _DBServiceRequest_Ok(const TxQELApplicationConnection& connection);
// The DBServiceRequest text that asks for rows in the answer.
inline constexpr const char* _GetDataAsXML = "_GetDataAsXML";

// A data module component: a table name over a connection, through which a
// service runs its statements and writes rows into its answer.
class TxQELDataSetDirect {
 public:
  TxQELDataSetDirect() = default;
  TxQELDataSetDirect(const TxQELDataConnection* connection, std::string tableName = {})
      : xQELDataConnection(connection), xQELTableName(std::move(tableName)) {}

  const TxQELDataConnection* xQELDataConnection = nullptr;
  std::string xQELTableName;

  std::string xQELFullTableName(bool) const { return xQELTableName; }

  // Runs a statement and keeps its rows in ActualDataSet().
  TxQELCustomDataSet& Open(const std::string& sql, const xqel::Params& params = {});
  long long ExecSQL(const std::string& sql, const xqel::Params& params = {});
  TxQELCustomDataSet& ActualDataSet() { return actual_; }

  // Makes a data set of the type, hands it to the callback, opens it when the
  // callback prepared a statement, and writes its rows into the answer under
  // xQELDocument/xQELDataset/root/dataroot/aDataSet. Type 0 means the
  // connection's own type. Answers the callback's code.
  int SaveToXML(TxQELApplicationConnection& connection, const TxQELFieldNameTable& fieldNames,
                const TxQELFillCallback& callback, void* requestObject, const std::string& xmlDesiredFormat,
                int dataSetType);

 private:
  TxQELCustomDataSet actual_;
};

long long xQELExecuteSQL(TxQELDataSetDirect& dataSet, const std::string& sql, const xqel::Params& params = {});

// A data set bound to a database service: Open calls the service in-process
// with DBServiceRequest naming this data set, and the rows arrive here.
class TxQELDataSet : public TxQELCustomDataSet {
 public:
  TxQELDataSet();
  ~TxQELDataSet() override;

  std::string xQELDBService;
  // Writes the request units into the call before it is sent.
  std::function<void(TxQELApplicationConnection&)> xQELAdditionalXMLOnGetData;
  // The connection whose session the call carries (may be null).
  const TxQELApplicationConnection* MasterConnection = nullptr;

  void Open() override;
  // The answer's error of the last Open: its text and its code.
  std::string LastError;
  int LastErrorCode = 0;

  // Service side: makes the data set of the type, hands it to the callback,
  // opens it and takes its rows.
  int CalledByDBService(TxQELApplicationConnection& connection, const TxQELDataConnection* serviceConnection,
                        int dataSetType, const TxQELFillCallback& callback, void* requestObject);
  const std::string& HandleText() const { return handle_.Text(); }

 private:
  xqel::ScopedHandle handle_;
};

// The text form of a data set reference, and back (null when it names none).
std::string JPointerToStr(TxQELDataSet* dataSet);
TxQELDataSet* JStrToPointer(std::string_view text);

namespace xqel {
// Registers the desktop-dialect functions (UCASE, LCASE, IIF, NZ, ...) on a handle.
void RegisterDesktopFunctions(sqlite3* db);
}  // namespace xqel
