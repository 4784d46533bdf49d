// Whether a database can be read as this program reads it.
//
// A catalogue database (read only) is checked off the pages' road: at the
// start, and again at the first use of a file put in its place (another file,
// or the same written over). The check finds each table and column the
// program's readers declared (RequireTables) and runs SQLite's quick_check
// and integrity_check (the quick one leaves out whether each index holds the
// rows of its table: an index that does not makes lists quietly empty). A
// file the check finds unreadable raises DatabaseUnreadableError at each use
// until another file stands in its place; its reason goes to the trace.
//
// One of the user's own databases is looked at by its header before it is
// opened for writing: a file that is no database, whose header is damaged or
// that is shorter than its header says is never opened, so nothing is ever
// written into it. Its tables are looked at once a handle is open, before
// anything is written: a file whose tables the program cannot read or write as
// they stand (RequireUserTables) is said as one that cannot be read.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace xqel {

// A table with the columns the program reads of it.
struct TReadTable {
  std::string table;
  std::vector<std::string> columns;
};

// The documents databases (DOC_<language>_2K.sqlite), as an alias name.
inline constexpr const char* kDocumentsDatabases = "DOC_*";

// Declares what readers read from the databases of an alias (or of the
// documents databases); a file the settings name under several aliases must
// hold what each of them declares.
void RequireTables(const std::string& alias, std::vector<TReadTable> tables);

// Starts the checks: every catalogue database now, and from then on each file
// first used after another one was put in its place. Without it (a program
// that does not serve pages) nothing is checked.
void CheckCatalogueDatabases();

// Ends the checks (the one running is interrupted) until CheckCatalogueDatabases
// is called again; the program's stop calls it.
void StopCatalogueChecks();

// The reason the catalogue file cannot be read, when its check found so for
// the file as st shows it; a file not yet checked as it stands now is queued
// (once the checks run) and answers none meanwhile.
std::optional<std::string> CatalogueVerdict(const std::string& path, const struct stat& st);

// Waits until no check is queued or running, at most timeoutMs (tests, the
// benchmark); true when none is.
bool CatalogueChecksDone(int timeoutMs);

// What the last completed check of a file took, in milliseconds: quick_check
// and integrity_check (-1 when none ran).
struct TCheckCost {
  long long quickMs = -1;
  long long integrityMs = -1;
};
TCheckCost CatalogueCheckCost(const std::string& path);

// Checks one catalogue database now, on this thread, against the tables the
// aliases naming it require: the reason it cannot be read, or none (the
// benchmark, tests).
std::optional<std::string> CheckCatalogueFile(const std::string& path, const std::vector<std::string>& aliases,
                                              TCheckCost* cost = nullptr);

// Whether two looks at a file saw it unchanged: the same file, size and time.
bool SameStat(const struct stat& a, const struct stat& b);

// The reason a file of the user's cannot be a database, by its first page's
// header and its size: no database, a damaged header, cut short. An empty file
// is a new database unless mustHoldData (a copy of a shipped database).
std::optional<std::string> UserDatabaseFault(const std::string& path, bool mustHoldData);

// How the program uses one table of one of the user's databases.
struct TUserTable {
  std::string table;
  // The columns the program reads or writes: a file without one of them (an
  // older backup, a column renamed) is of another shape.
  std::vector<std::string> columns;
  // The program writes its rows (inserted by column name, changed, deleted):
  // it must be a table, not a view, and each column more than the program
  // knows must fill itself (be nullable or have a default).
  bool written = true;
  // May be missing (older files; a table only the online mode uses): the
  // program makes it where it writes it. Where present it holds its columns.
  bool madeWhenMissing = false;
  // Columns read where the file holds them: without one the reader does
  // without (a column a maker's files may add). Nothing is asked of them.
  std::vector<std::string> readWherePresent = {};
};

// Declares the tables of one of the user's databases (an alias) as the
// program reads and writes them. A file of the alias is refused only where
// the program cannot use it as it stands: a table missing, a column the
// program reads or writes missing, a view where a table is written, or a
// column more that an insert naming its columns cannot fill (NOT NULL without
// a default). Other columns, tables, indexes, triggers and views are served.
void RequireUserTables(const std::string& alias, std::vector<TUserTable> tables);

// The reason the open database (the file at path) does not hold the tables
// declared for the aliases naming that file, or none: also none for a file
// without any table yet that holds no shipped copy (a new database, its
// tables still to be made) and for a file no declared alias names.
// mustHoldData: the file is a copy of a shipped database, so it holds its
// tables from the start. checked (when given) says whether the tables could
// be read at all (another program's lock may keep them out for a moment).
std::optional<std::string> UserTablesFault(sqlite3* db, const std::string& path, bool mustHoldData,
                                           bool* checked = nullptr);

}  // namespace xqel
