/*
 * Helpers for tests that judge how SQLite runs a query. They gather planner statistics or put
 * given ones in place, read a statement's plan as indented text, pick the full table scans out of
 * such a plan, and record the queries run on one database file. Statistics have to be set before
 * the plan is read, because SQLite plans with what the connection loaded.
 */
#include "tests/support/QueryPlans.h"

#include <map>

#include "framework/Text.h"

namespace xqel::test {

TStatistics Analyzed(const TxQELDataConnection& c) {
  TxQELCustomDataSet rows;
  xqel::Query(c, "SELECT name FROM sqlite_master WHERE name = 'sqlite_stat1'", {}, rows);
  // No value means that there was no statistics table, which is not the same as a table without
  // rows: SetStatistics drops the table for the first and leaves an empty one for the second.
  std::optional<TStatistics> before;
  if (!rows.IsEmpty()) {
    xqel::Query(c, "SELECT tbl, idx, stat FROM sqlite_stat1", {}, rows);
    before.emplace();
    for (rows.First(); !rows.Eof(); rows.Next())
      before->push_back({rows.Field(0).AsString(), rows.Field(1).AsString(), rows.Field(2).AsString()});
  }
  xqel::ExecuteScript(c, "ANALYZE");
  TStatistics out;
  xqel::Query(c, "SELECT tbl, idx, stat FROM sqlite_stat1", {}, rows);
  for (rows.First(); !rows.Eof(); rows.Next())
    out.push_back({rows.Field(0).AsString(), rows.Field(1).AsString(), rows.Field(2).AsString()});
  // The new figures go only to the caller; the database gets its earlier state back.
  SetStatistics(c, before);
  return out;
}

void SetStatistics(const TxQELDataConnection& c, const std::optional<TStatistics>& rows) {
  xqel::ExecuteScript(c, "DROP TABLE IF EXISTS sqlite_stat1");
  if (rows) {
    // The table is SQLite's own: an ANALYZE of one table makes it.
    std::string table =
        xqel::QueryValue(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").AsString();
    xqel::ExecuteScript(c, "ANALYZE \"" + table + "\"; DELETE FROM sqlite_stat1");
    for (const auto& r : *rows) {
      xqel::Params values;
      // SQLite writes NULL as the index name in the row of a table without an index, so an empty
      // text is stored as NULL again.
      for (const auto& v : r) values.emplace_back(v.empty() ? xqel::Variant() : xqel::Variant(v));
      xqel::Execute(c, "INSERT INTO sqlite_stat1 VALUES (?, ?, ?)", values);
    }
  }
  // A handle reads the statistics when it loads the schema.
  xQELADODisconnectThread();
  // Pooled handles must go as well as the thread's own, or a reused one would plan with the old
  // statistics.
  xqel::DatabasePoolClear();
}

std::vector<std::string> QueryPlan(const TxQELDataConnection& c, const std::string& sql) {
  TxQELCustomDataSet rows;
  xqel::Query(c, "EXPLAIN QUERY PLAN " + sql, {}, rows);
  // Depth by step id. A step with parent 0 is at the top and a child is one deeper than its
  // parent, which works because SQLite lists parents first. Depth 2 is indented by four blanks.
  std::map<long long, std::size_t> depth{{0, 0}};
  std::vector<std::string> plan;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    long long id = rows.FieldByName("id").AsInteger(), parent = rows.FieldByName("parent").AsInteger();
    std::size_t d = parent == 0 ? 0 : depth[parent] + 1;
    depth[id] = d;
    plan.push_back(std::string(2 * d, ' ') + rows.FieldByName("detail").AsString());
  }
  return plan;
}

std::vector<std::string> TableScans(const TxQELDataConnection& c, const std::vector<std::string>& plan) {
  std::set<std::string> tables;
  TxQELCustomDataSet rows;
  xqel::Query(c, "SELECT name FROM sqlite_master WHERE type = 'table'", {}, rows);
  for (rows.First(); !rows.Eof(); rows.Next()) tables.insert(xqel::AsciiUpper(rows.Field(0).AsString()));
  std::vector<std::string> scans;
  for (const auto& step : plan) {
    std::string s = xqel::Trim(step);
    // "SCAN orders" is kept, while "SCAN orders USING INDEX i" walks an index and is skipped.
    if (s.rfind("SCAN ", 0) != 0 || s.find(" USING ") != std::string::npos) continue;
    std::string name = s.substr(5, s.find(' ', 5) == std::string::npos ? std::string::npos : s.find(' ', 5) - 5);
    // Names that are no table of the schema, such as that of a subquery, are dropped.
    if (tables.count(xqel::AsciiUpper(name))) scans.push_back(s);
  }
  return scans;
}

TStatementLog::TStatementLog(std::string file) : file_(std::move(file)) {
  // The callback holds this object's address, so the destructor has to unhook it.
  xqel::SetStatementObserver([this](const std::string& f, const std::string& sql) {
    if (f != file_) return;
    std::string head = xqel::AsciiUpper(xqel::Trim(sql).substr(0, 6));
    if (head != "SELECT" && head.rfind("WITH", 0) != 0) return;
    std::lock_guard lock(mutex_);
    statements_.insert(sql);
  });
}

TStatementLog::~TStatementLog() { xqel::SetStatementObserver(nullptr); }

std::set<std::string> TStatementLog::Selects() const {
  // The copy is made under the lock, so the caller can walk it while other threads still add
  // statements.
  std::lock_guard lock(mutex_);
  return statements_;
}

}  // namespace xqel::test
