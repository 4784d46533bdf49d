// QEL3DBFeatureUnitsV1: the table of feature units (X_FEATUREUNITS), all
// units or one (UnitID), through the database-service protocol.
// QEL3DBFeatureValues: the feature rows of parts in the request's language,
// with their numbers turned into display texts in the user's units and
// separators.
#pragma once

#include <string>

#include "catalog/DBService.h"

void QEL3DBFeatureUnitsV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBFeatureValues_XML_Execute(const std::string& request, std::string& answer);

class TxQELService;

namespace xqel::catalog {

TStatement BuildFeatureUnitsStatement(const std::string& unitId);

// What one feature row shows: the relation of its number code between the
// converted minimum and maximum, each formatted by the template or the
// decimal places.
struct TFeatureDisplay {
  std::string thousandSeparator = ".";  // one whole character each
  std::string decimalSeparator = ",";
};
struct TFeatureNumbers {
  std::string numCode;
  double valMin = 0, valMax = 0;
  std::string textMin, textMax;  // unit texts of the display units
  int decimalPlaces = 0;
  std::string templ;
};
std::string FeatureDisplayText(const TFeatureNumbers& n, const TFeatureDisplay& d);

// The user's separators (first characters of sysThousandSeparator and
// sysDecimalSeparator; "." and "," when empty).
TFeatureDisplay UserSeparators(TxQELService& service);

}  // namespace xqel::catalog
