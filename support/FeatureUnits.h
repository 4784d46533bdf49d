// The catalog's feature units (table X_FEATUREUNITS), cached once per process
// by whichever service asks first: lookups by unit id and by display text,
// conversion through the SI unit of the dimension, and the user's replacement
// units (profile value sysUnitsReplaced).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Globals.h"

class TxQELService;

struct TFeatureUnit {
  std::string UnitId;     // UNITID
  std::string Dimension;  // DIMENSION
  std::string UnitText;   // UNITTXT
  std::string UnitSI;     // UNITSI: the id of the SI unit of the same dimension
  long long Numerator = 1;
  long long Denominator = 1;
  long long Exponent = 0;  // power of ten
  long double AdditionConstant = 0;
};

// The process-wide cache "QEL3UTILS.X_FEATUREUNITS".
class TX_FEATUREUNITS : public TxQELGlobalClass {
 public:
  std::vector<TFeatureUnit> Units;  // table order
  std::string MDBExternal;          // the user-cache value of the creating request
  std::uint64_t Generation = 0;     // of the catalogue's table when it was read

  void BuildIndexes();
  const TFeatureUnit* ById(std::string_view unitId) const;
  // First unit of that text (case-sensitive or not); nullptr when none, or
  // when siFilter is given and the unit's SI unit differs from it.
  const TFeatureUnit* ByText(std::string_view text, bool caseSensitive, std::string_view siFilter) const;

 private:
  std::vector<std::pair<std::string, std::size_t>> exact_, folded_;
};

inline constexpr const char* kFeatureUnitsObjectName = "QEL3UTILS.X_FEATUREUNITS";
inline constexpr const char* kFeatureUnitsService = "QEL3DBFeatureUnitsV1";

// The cache, loaded through the database service QEL3DBFeatureUnitsV1 on the
// service's request by the first caller, and again by the first caller after
// the catalogue's table or file changed (by any program). Null without a
// service when there is none of the catalogue as it is, or when the load
// failed (the next caller tries again).
std::shared_ptr<TX_FEATUREUNITS> FeatureUnitsCache(TxQELService* service);

// The replacement list of a caller: "unitid=replacement" lines, filled from
// the profile on first use.
using TUnitReplacements = std::vector<std::string>;

bool FeatureUnitTextToSI(TxQELService* service, std::string_view unitText, bool allowCaseInsensitive,
                         bool& converted, std::string& siUnitId, std::string& unitTextOut, double& siValue,
                         double value);
bool ConvertFeatureUnit(TxQELService* service, std::string_view sourceUnitId, std::string_view targetUnitId,
                        bool& converted, std::string& targetUnitText, double& targetValue, double value);
bool FindFeatureUnitID(TxQELService* service, std::string_view unitText, std::string_view siUnitFilter,
                       bool allowCaseInsensitive, std::string& unitId);
void GetFeatureUnitSI(TxQELService* service, std::string_view unitId, std::string& siUnitId);
void GetFeatureUnitText(TxQELService* service, std::string_view unitId, std::string& unitText);
bool GetReplacedUnit(TxQELService* service, TUnitReplacements& replacements, std::string_view unitId,
                     std::string& result);
void ConvertFromUserUnit(TxQELService* service, TUnitReplacements& replacements, std::string_view userUnitId,
                         std::string& userUnitText, double& targetValue, std::string_view targetUnitId,
                         std::string_view databaseUnitId, double value);
