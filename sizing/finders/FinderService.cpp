/*
 * Runs finder queries, leaving the data set on its first row, and builds the subset condition with
 * the subset id added through Number, not as text.
 */
#include "sizing/finders/FinderService.h"

#include "sizing/data/DimvaloDBFunc.h"

namespace xqel::sizing {

void FinderQuery(const TxQELApplicationConnection& c, TxQELDataSet& ds, const TSqlText& query, const TSqlText& filter) {
  OpenSizingQuery(c, ds, query, filter);
  ds.First();
}

TSqlText SubsetJoin(std::string_view table, const std::string& subset) {
  TSqlText t;
  t << "(" << table << ".PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =";
  t.Number(subset);
  t << ") ";
  return t;
}

}  // namespace xqel::sizing
