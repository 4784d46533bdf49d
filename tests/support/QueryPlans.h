// Query plans of statements under the planner statistics a catalogue may
// carry: none, its own (an ANALYZE of it), or those of another database (the
// small sample's, carried onto a large catalogue grown from it).
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/Data.h"

namespace xqel::test {

using TStatistics = std::vector<std::array<std::string, 3>>;  // rows of sqlite_stat1: tbl, idx, stat

// The rows an ANALYZE of the database gives; its statistics are left as they were.
TStatistics Analyzed(const TxQELDataConnection& c);

// Gives the database exactly these statistics (none without a value) and
// closes the idle handles, so that the next statement is planned with them.
void SetStatistics(const TxQELDataConnection& c, const std::optional<TStatistics>& rows);

// The plan of a statement (parameters unbound): one line per step, indented
// two blanks per level.
std::vector<std::string> QueryPlan(const TxQELDataConnection& c, const std::string& sql);

// The steps of a plan that read a whole table of the database (not a list
// of values, a subquery or a view).
std::vector<std::string> TableScans(const TxQELDataConnection& c, const std::vector<std::string>& plan);

// Collects the text of every statement the data layer prepares on a
// database file while it lives.
class TStatementLog {
 public:
  explicit TStatementLog(std::string file);
  ~TStatementLog();
  TStatementLog(const TStatementLog&) = delete;
  TStatementLog& operator=(const TStatementLog&) = delete;
  // The SELECT statements seen so far.
  std::set<std::string> Selects() const;

 private:
  std::string file_;
  mutable std::mutex mutex_;
  std::set<std::string> statements_;
};

}  // namespace xqel::test
