// A statement the sizing services hand to the sizing table services: SQL
// text whose values are all bound, built from fixed text and values, and an
// optional filter over its rows. Callers pass it in-process as a handle in
// the unit DVSendSQLQuery; a text from outside names no statement.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Data.h"

namespace xqel::sizing {

// SQL text and its bound values, built piece by piece.
class TSqlText {
 public:
  TSqlText() = default;
  explicit TSqlText(std::string_view literal) : sql(literal) {}
  // Fixed text, written by the program, never by a request.
  TSqlText& operator<<(std::string_view literal) {
    sql += literal;
    return *this;
  }
  TSqlText& operator<<(const TSqlText& other) {
    sql += other.sql;
    params.insert(params.end(), other.params.begin(), other.params.end());
    return *this;
  }
  // One bound value ("?").
  TSqlText& Value(Variant v) {
    sql += "?";
    params.push_back(std::move(v));
    return *this;
  }
  // A number given as text, bound as a number; a text that is no number
  // binds null, which no comparison matches.
  TSqlText& Number(std::string_view text);
  bool Empty() const { return sql.empty(); }

  std::string sql;
  Params params;
};

// The value bound for a number text: an integer or a double; null when the
// text is no number.
Variant NumberValue(std::string_view text);

struct TDVStatement {
  TSqlText query;
  // A condition over the query's rows (empty: all rows).
  TSqlText filter;
};

// A "complete condition text" as callers pass them between services
// (COLUMN='value', COLUMN IN ('a', 'b'), COLUMN>=3, joined by AND, OR, NOT
// and parentheses), rebuilt with its values bound. Only the given columns
// may appear; anything else throws ExQELError naming the offending text.
TSqlText ConditionFromText(std::string_view text, const std::set<std::string, std::less<>>& columns);

// The drive-table columns that conditions between the sizing services name.
const std::set<std::string, std::less<>>& DriveConditionColumns();

}  // namespace xqel::sizing
