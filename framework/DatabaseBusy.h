// A database another program holds: its write lock was not given free in
// time. A write that must wait says so in the user's words; a write that only
// keeps books (a session's last visit) waits briefly and is left out.
#pragma once

#include <string>

#include "framework/Data.h"

namespace xqel {

// The error code of an answer whose database was held by another program.
inline constexpr int kErrDatabaseBusy = 423;

// How long a write waits for another program's lock (milliseconds).
inline constexpr int kDatabaseLockWaitMs = 15000;

// Nothing of the write was stored. Its text is the user's message in the
// request's language, never the database's words.
class DatabaseBusyError : public SqlError {
 public:
  DatabaseBusyError();
  static constexpr const char* kMessageKey = "MSG_DATABASEBUSY";
  static constexpr const char* kEnglish =
      "A database of the catalogue is in use by another program, which did not give it free in time. Nothing was "
      "changed; please try again in a moment.";
};

// The message in a language (empty: the request's).
std::string DatabaseBusyMessage(const std::string& language);

// Whether an error is a database held by another program: here, or in a
// service called (its answer's error kErrDatabaseBusy).
bool IsDatabaseBusy(const std::exception& e);

// While it lives, a write of the connection waits at most waitMs for another
// program's lock (the books a page keeps on the side), then fails at once.
class TxQELShortLockWait {
 public:
  TxQELShortLockWait(const TxQELDataConnection& c, int waitMs);
  ~TxQELShortLockWait();
  TxQELShortLockWait(const TxQELShortLockWait&) = delete;
  TxQELShortLockWait& operator=(const TxQELShortLockWait&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace xqel
