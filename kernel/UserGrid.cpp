/*
 * Turns the grid rows posted by a page into SQL statements on one table.
 * xQELDBGrid_ReadXMLForUpdate looks up only units built from the caller's column names, and
 * xQELDBGrid_UpdateEx then applies deletes first and inserts or updates second, in one
 * transaction. Table and column names go into the SQL as text and must therefore come from the
 * caller, while posted values are bound as parameters.
 */
#include "kernel/UserGrid.h"

#include <algorithm>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Text.h"

namespace {

std::vector<TGridRow> ReadRows(const TxQELApplicationConnection& c, const std::string& suffix, long long count,
                               const std::vector<std::string>& keyColumns,
                               const std::vector<std::string>& valueColumns, bool withCells) {
  std::vector<TGridRow> rows;
  // A count from the request is bounded by the rows actually posted.
  for (long long i = 1; i <= count && i <= 10000; ++i) {
    TGridRow row;
    // Row 2 with key column USERNAME_ and suffix ToIOU is read from "Key_ToIOU_2_USERNAME_".
    const std::string n = std::to_string(i);
    for (const auto& k : keyColumns) {
      const std::string unit = "Key_" + suffix + "_" + n + "_" + k;
      // Keeps a key posted empty apart from one not posted at all, which AllKeys relies on.
      if (c.XML_Read_ApplicationUnitExists(unit)) row.keys[k] = c.XML_Read_ApplicationUnitWStr(unit);
    }
    if (withCells)
      for (const auto& v : valueColumns) {
        const std::string unit = "Cell_" + suffix + "_" + n + "_" + v;
        if (c.XML_Read_ApplicationUnitExists(unit)) row.cells[v] = c.XML_Read_ApplicationUnitWStr(unit);
      }
    if (row.keys.empty() && row.cells.empty()) continue;
    rows.push_back(std::move(row));
  }
  return rows;
}

// A row posted with every key value names the stored rows with those values,
// an empty one too (the anonymous user is the row with the empty name).
bool AllKeys(const TGridRow& row, const std::vector<std::string>& keyColumns) {
  for (const auto& k : keyColumns)
    if (!row.keys.count(k)) return false;
  return true;
}

// Appends the key values to params in the order of their marks. Every key has to be present, as
// at() throws otherwise, so callers check AllKeys first.
std::string Where(const std::vector<std::string>& keyColumns, const TGridRow& row, xqel::Params& params) {
  std::string where;
  for (const auto& k : keyColumns) {
    where += (where.empty() ? " WHERE " : " AND ") + k + " = ?";
    params.emplace_back(row.keys.at(k));
  }
  return where;
}

}  // namespace

TGridEdit xQELDBGrid_ReadXMLForUpdate(const TxQELApplicationConnection& c, const std::vector<std::string>& keyColumns,
                                     const std::vector<std::string>& valueColumns) {
  TGridEdit edit;
  edit.cols = c.XML_Read_ApplicationUnitInt("NoOfCols", 0);
  // Key columns can be given new cells too, as in a rename: the key holds the old name and the
  // cell the new one. The search keeps a column listed in both from being read twice.
  std::vector<std::string> all = keyColumns;
  for (const auto& v : valueColumns)
    if (std::find(all.begin(), all.end(), v) == all.end()) all.push_back(v);
  edit.toDelete = ReadRows(c, "ToD", c.XML_Read_ApplicationUnitInt("NoOfRows_ToD", 0), keyColumns, all, false);
  edit.toInsertOrUpdate =
      ReadRows(c, "ToIOU", c.XML_Read_ApplicationUnitInt("NoOfRows_ToIOU", 0), keyColumns, all, true);
  return edit;
}

std::string xQELDBGrid_UpdateEx(const TxQELDataConnection& db, const TGridEdit& edit, const TGridTable& t,
                                const std::string& returnColumn, const std::string& separator) {
  std::vector<std::string> removed;
  // Commit is reached only after every statement has succeeded, so an exception on the way leaves
  // the edit uncommitted.
  TxQELTransaction tx(db);
  for (const TGridRow& row : edit.toDelete) {
    if (!AllKeys(row, t.keyColumns)) continue;
    xqel::Params params;
    const std::string where = Where(t.keyColumns, row, params);
    // The values have to be read before the DELETE, which removes the rows they come from.
    if (!returnColumn.empty()) {
      TxQELCustomDataSet rows;
      xqel::Query(db, "SELECT " + returnColumn + " FROM " + t.table + where, params, rows);
      for (const auto& r : rows.Rows()) removed.push_back(r.empty() ? std::string() : r[0].AsString());
    }
    xqel::Execute(db, "DELETE FROM " + t.table + where, params);
  }
  for (const TGridRow& row : edit.toInsertOrUpdate) {
    std::vector<std::string> columns;
    xqel::Params values;
    for (const auto& [column, posted] : row.cells) {
      // A copy, because storeCell may rewrite the value while the edit stays as posted.
      std::string value = posted;
      if (t.storeCell && !t.storeCell(column, value)) continue;
      columns.push_back(column);
      values.emplace_back(value);
    }
    if (AllKeys(row, t.keyColumns)) {
      if (columns.empty()) continue;
      std::string set;
      for (const auto& column : columns) set += (set.empty() ? "" : ", ") + column + " = ?";
      // The marks of SET come before those of WHERE, so the new values go in first and Where
      // appends the keys.
      xqel::Params params = values;
      const std::string where = Where(t.keyColumns, row, params);
      xqel::Execute(db, "UPDATE " + t.table + " SET " + set + where, params);
    } else {
      if (columns.empty()) continue;
      std::string marks;
      for (std::size_t i = 0; i < columns.size(); ++i) marks += i ? ", ?" : "?";
      xqel::Execute(db, "INSERT INTO " + t.table + " (" + xqel::Join(columns, ", ") + ") VALUES (" + marks + ")",
                    values);
    }
  }
  tx.Commit();
  return xqel::Join(removed, separator);
}

void xQELDBGrid_Update(const TxQELDataConnection& db, const TGridEdit& edit, const TGridTable& table) {
  xQELDBGrid_UpdateEx(db, edit, table, "", "|");
}
