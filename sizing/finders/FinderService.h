// What the sizing finders share: the data module of a finder (settings file,
// administration, connection, no data sets) and small readers of query rows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/Data.h"
#include "framework/Service.h"
#include "sizing/data/DVStatement.h"

namespace xqel::sizing {

class TFinderDataModule : public TxQELCustomDataModule {
 public:
  explicit TFinderDataModule(std::string name) : TxQELCustomDataModule(std::move(name)) {}
};

template <const char* Name>
class TFinderService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TFinderDataModule>(Name);
  }
};

// Runs a query on DVDataBase for the service's request connection.
void FinderQuery(const TxQELApplicationConnection& c, TxQELDataSet& ds, const TSqlText& query,
                 const TSqlText& filter = {});

// The current row's field as text / number.
inline std::string Text(const TxQELCustomDataSet& ds, std::string_view field) {
  return ds.FieldByName(field).AsString();
}
inline double Num(const TxQELCustomDataSet& ds, std::string_view field) { return ds.FieldByName(field).AsFloat(); }

// The subset condition of a table: "(T.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =?) ".
TSqlText SubsetJoin(std::string_view table, const std::string& subset);

}  // namespace xqel::sizing
