// The in-memory part lists of the part-strings service: the row layout, the
// boosted list built from simple statements, sorting and paging, and the
// group colours of the rows.
#pragma once

#include <string>
#include <vector>

#include "framework/Data.h"

class TxQELService;

namespace xqel::catalog {

// Whether a part of the catalogue may be listed: its number keeps the rule of
// IsCatalogPartNo. A number that breaks it is named in the trace; the part is
// left out of every list and count rather than linked or counted in part.
bool ListedPartNo(const std::string& partNo);

// Defines the fields of a part-list row (and drops the rows).
void DefinePartListFields(TxQELCustomDataSet& ds);

struct TBoostRequest {
  const TxQELDataConnection* connection = nullptr;
  std::string priorityId, subsetId, language;
  std::vector<std::string> partNos;
  std::string sortFields;     // ";"-separated field names of the row layout
  std::string sortDirection;  // "DESC" (whole text, any case) sorts every field descending
};

// The rows of a list of part numbers from four simple statements: parts
// outside the subset are dropped; a part without a priority keeps 0 and one
// without a designation text keeps an empty designation.
void BoostedPartList(const TBoostRequest& request, TxQELCustomDataSet& target);

// Sorts rows by fields of the row layout; directions[i] "DESC" (any case)
// sorts field i descending. Numbers compare as numbers, texts without regard
// to the case of A to Z. Unknown fields are ignored. Stable.
void SortRows(TxQELCustomDataSet& ds, const std::vector<std::string>& fields,
              const std::vector<std::string>& directions);

// Row numbers [start, start + span) of a list of count rows: empty when start
// lies beyond the last row.
struct TPage {
  std::size_t first = 0, count = 0;
};
TPage PageOf(std::size_t rows, long long start, long long span);

// Gives every row the texts and colours of its part's normal and special
// group code, as the group-codes service reports them.
void ColourPartList(TxQELService& service, TxQELCustomDataSet& rows);

// "#RRGGBB" of a stored colour ("#ff0000" gives "#FF0000"); a text that
// does not read as a number counts as 0.
std::string HighlightFontColor(const std::string& color);
// The colour mixed half and half with D2E0F6 ("#FFFFFF" gives "#E8EFFA").
std::string HighlightBackgroundColor(const std::string& color);

}  // namespace xqel::catalog
