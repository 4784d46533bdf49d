// Grid edits of the user administration: the rows a page posts to delete and
// to insert or update, read from request units, and their application to a
// table whose columns are fixed by the caller (never by the request).
//
// Units: NoOfCols, NoOfRows_ToD, NoOfRows_ToIOU; for row i (from 1) the
// original key values "Key_ToD_<i>_<column>" or "Key_ToIOU_<i>_<column>"
// and the new cells "Cell_ToIOU_<i>_<column>". A row to insert or update
// without key values is inserted; one with them (an empty value too) names
// the stored rows it changes.
#pragma once

#include <map>
#include <string>
#include <vector>

class TxQELApplicationConnection;
class TxQELDataConnection;

struct TGridRow {
  std::map<std::string, std::string> keys;
  std::map<std::string, std::string> cells;  // only the cells that were posted
};

struct TGridEdit {
  long long cols = 0;
  std::vector<TGridRow> toDelete, toInsertOrUpdate;
  bool Posted() const { return cols != 0 || !toDelete.empty() || !toInsertOrUpdate.empty(); }
};

// Reads the rows of the columns given (other posted columns are ignored).
TGridEdit xQELDBGrid_ReadXMLForUpdate(const TxQELApplicationConnection& connection,
                                     const std::vector<std::string>& keyColumns,
                                     const std::vector<std::string>& valueColumns);

struct TGridTable {
  std::string table;
  std::vector<std::string> keyColumns, valueColumns;
  // Turns a posted cell into its stored value; false: leave the column as it is.
  bool (*storeCell)(const std::string& column, std::string& value) = nullptr;
};

// Applies the edit in one transaction; the values of returnColumn of the
// deleted rows come back joined by separator.
std::string xQELDBGrid_UpdateEx(const TxQELDataConnection& db, const TGridEdit& edit, const TGridTable& table,
                                const std::string& returnColumn, const std::string& separator);
void xQELDBGrid_Update(const TxQELDataConnection& db, const TGridEdit& edit, const TGridTable& table);
