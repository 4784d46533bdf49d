// xQELLIBDBGridV1: the data set behind the product grid window, one row per
// orderable part of the user's catalogue subset, built by one join over the
// catalogue, kept in a cache file and rebuilt only when a source changed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "catalog/DBService.h"
#include "windows/grid/GridCache.h"

class TxQELCustomDataSet;
class TxQELService;

void xQELLIBDBGridV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::windows {

// The request's options.
struct TGridOptions {
  std::string XMLDesiredFormat, Prices, CustNo, Symbol, FilterName, ForceOutputToDirectory, UserMode;
  bool UseShortFieldNames = false;
};

// The grid statement. Subset id, priority id and language are bound values.
catalog::TStatement BuildGridSQL(const std::string& subsetId, const std::string& priorityId,
                                 const std::string& language, int dialect, bool shortNames);

// The declared fields, short or long names, price fields only with prices.
std::vector<TGridFieldDef> GridFieldDefs(bool shortNames, bool withPrices);
// The short name of a field (F1 ...) and its long name.
std::string GridLongName(const std::string& shortName);

// The symbol filter text of the options ("" for none); field is F8 or Sym_.
std::string SymbolFilterText(const std::string& filterName, const std::string& symbol, const std::string& field);

// Fills data (the whole grid data set) for the service's session: the
// cache decision, the build or the cache read, the user's additional parts
// and the symbol filter. Answers whether no filter was set.
bool FillGridDataSet(TxQELService& service, TxQELCustomDataSet& data, const TGridOptions& options);

// What the last fill of this thread did (tests look at it).
struct TGridFillReport {
  std::string CacheFile;
  bool Rebuilt = false;
  std::string Filter;
};
const TGridFillReport& LastGridFill();

// The wait message shown while the grid data is rebuilt: Show gets the
// translated text ("~PleaseWait2" when the watched files caused the rebuild,
// else "~PleaseWait1"), Hide follows the build. The Qt layer sets it.
struct TGridWaitMessage {
  std::function<void(const std::string& text)> Show;
  std::function<void()> Hide;
};
void SetGridWaitMessage(TGridWaitMessage message);

// Forgets the remembered cache file and the watched files (a new process).
void ResetGridCacheState();

}  // namespace xqel::windows
