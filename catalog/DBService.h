// The protocol every catalog database service speaks: the request chooses
// between rows filled into the caller's data set in place (DBServiceRequest
// names that data set) and rows written into the answer; the service's fill
// callback prepares or fills the rows. Shared SQL helpers live here too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/Data.h"

class TxQELApplicationConnection;
class TxQELService;

namespace xqel::catalog {

// One statement with its values bound by position.
struct TStatement {
  std::string sql;
  xqel::Params params;
};

struct TDBServiceCall {
  TxQELApplicationConnection* connection = nullptr;  // the request
  TxQELDataSetDirect* direct = nullptr;              // writes rows into the answer
  const TxQELDataConnection* serviceConnection = nullptr;
  TxQELFillCallback callback;
  void* requestObject = nullptr;
  // The data set type asked for: 0 is the connection's own type; services
  // that fill an in-memory data set themselves ask for 1.
  int dataSetType = 0;
};

// True when DBServiceRequest asks for rows in the answer (absent, empty or
// the answer marker).
bool WantsRowsInAnswer(std::string_view dbServiceRequest);

// Steps 2 to 4 of every database service's handler: rows into the answer
// (with XMLDesiredFormat) or into the data set that DBServiceRequest names.
// A reference that names no data set of this process does nothing.
void RunDBServiceRequest(const TDBServiceCall& call);

// A fill callback answer for types it does not handle.
inline constexpr int kTypeNotHandled = 1;

// Consecutive batches of at most size items, in list order.
std::vector<std::vector<std::string>> Batches(const std::vector<std::string>& items, std::size_t size = 900);
inline constexpr std::size_t kPartNoBatch = 900;

// "?, ?, ?" for n values ("NULL" for none, which matches nothing).
std::string Placeholders(std::size_t n);
void AppendParams(xqel::Params& params, const std::vector<std::string>& values);
// n keys as the rows of a table, "(SELECT column1 FROM (VALUES (?), (?), ...)
// LIMIT n)" with the one column column1 (one row of NULL, which matches
// nothing, for none); the LIMIT tells the planner how many rows there are.
// Put first in a FROM clause and followed by CROSS JOINs, it makes a statement
// read its tables by the keys it is given: with an IN list the planner may
// scan a table that the database's statistics, missing or stale, call small.
std::string KeyRows(std::size_t n);
// Each text key once, in the order of the catalogue's keys (compared without
// regard to case, letters as lower case): the rows an IN list over such a key
// finds, in the order it finds them.
std::vector<std::string> KeysInOrder(const std::vector<std::string>& keys);

// The SQL dialects a connection can speak; only the desktop database (SQLite
// here) is served, the server dialects answer "not supported".
inline constexpr int kDialectDesktop = 1;
inline constexpr int kDialectSqlServer = 2;
inline constexpr int kDialectOracle = 3;
[[noreturn]] void DialectNotSupported(int dialect);

// Adapts a select-list fragment to the dialect (the desktop form stands as written).
std::string xQELAdaptSQL(const std::string& fragment, int dialect);

// An integer node id text as a bound value: a number when it reads as one,
// else the text (which then matches no node).
xqel::Variant NodeIdValue(const std::string& text);

// True when a row's child flag says it has children ("X", or a true flag).
bool HasChildFlag(const xqel::Variant& value);

}  // namespace xqel::catalog
