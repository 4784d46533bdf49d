// Internal to the statement catalogue: the parameter reader and the builders
// of the drive and component statements.
#pragma once

#include <string>
#include <string_view>

#include "sizing/data/DimvaloSQL.h"

namespace xqel::sizing::sql {

class TParams {
 public:
  explicit TParams(const TSqlParameters& lines) : lines_(lines) {}
  // The value of line k (from 0); a position beyond the list is an error.
  std::string Pos(std::size_t k) const;
  // The value of the first line with the name; empty when there is none.
  std::string Name(std::string_view name) const;

 private:
  const TSqlParameters& lines_;
};

bool BuildCylinderSql(std::string_view id, const TParams& P, TSqlText& s, int dialect);
bool BuildComponentSql(std::string_view id, const TParams& P, TSqlText& s);

}  // namespace xqel::sizing::sql
