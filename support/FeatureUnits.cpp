/*
 * Reads the unit rows through the database service into one process-wide table, stamped with the
 * generation of the catalogue's table, and answers lookups and conversions from it. The public
 * functions fetch that table anew through FeatureUnitsCache and hold the shared pointer while they
 * use units inside it. A conversion runs from the source unit to SI and from there to the target,
 * so a unit needs no more than its own factors. The sorted indexes hold positions in Units, so
 * BuildIndexes has to follow every change of that list.
 */
#include "support/FeatureUnits.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/ProfileUserHelpers.h"
#include "support/TextHelpers.h"

namespace {

// Compares the text alone and ignores the position, so the stable sorts keep equal texts in table
// order and the search for a text lands on the first of them.
bool LessKey(const std::pair<std::string, std::size_t>& a, const std::pair<std::string, std::size_t>& b) {
  return a.first < b.first;
}

// Binary search, so index must be sorted by LessKey. The answer points into units and is good as
// long as that vector lives unchanged.
const TFeatureUnit* Lookup(const std::vector<std::pair<std::string, std::size_t>>& index,
                           const std::vector<TFeatureUnit>& units, const std::string& key) {
  auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(key, std::size_t{0}), LessKey);
  if (it == index.end() || it->first != key) return nullptr;
  return &units[it->second];
}

std::shared_ptr<TX_FEATUREUNITS> Load(TxQELService& service) {
  auto cache = std::make_shared<TX_FEATUREUNITS>();
  TxQELDataSet ds;
  ds.xQELDBService = kFeatureUnitsService;
  ds.MasterConnection = &service.GetApplicationConnection();
  if (service.UserCache_Has("MDBExternal")) {
    cache->MDBExternal = service.UserCache_Get("MDBExternal");
    // Set before Open, so that the hook is in place when the service is asked; it carries its own
    // copy of the value.
    ds.xQELAdditionalXMLOnGetData = [value = cache->MDBExternal](TxQELApplicationConnection& c) {
      c.XML_Write_ApplicationUnitWStr("MDBExternal", value);
    };
  }
  ds.Open();
  for (ds.First(); !ds.Eof(); ds.Next()) {
    TFeatureUnit u;
    u.UnitId = ds.FieldByName("UNITID").AsString();
    u.Dimension = ds.FieldByName("DIMENSION").AsString();
    u.UnitText = ds.FieldByName("UNITTXT").AsString();
    u.UnitSI = ds.FieldByName("UNITSI").AsString();
    // The fallbacks 1, 1, 0 and 0 are the neutral values that ToSI and FromSI skip, so a unit
    // without factors converts to itself.
    u.Numerator = ds.FieldByName("NUMERATOR").AsInteger(1);
    u.Denominator = ds.FieldByName("DENOMINATOR").AsInteger(1);
    u.Exponent = ds.FieldByName("EXPONENT").AsInteger(0);
    u.AdditionConstant = ds.FieldByName("ADDITIONCONSTANT").AsFloat(0);
    // A zero denominator would turn every value of the unit into infinity.
    if (u.Denominator == 0) u.Denominator = 1;
    cache->Units.push_back(std::move(u));
  }
  ds.Close();
  cache->BuildIndexes();
  return cache;
}

// Unit ids and SI ids compare as the catalogue's table declares them (COLLATE
// NOCASE): a maker may write the SI unit of "cm" as "m" beside the table's "M".
bool IsSIUnit(const TFeatureUnit& u) { return xqel::IEquals(u.UnitId, u.UnitSI); }

// Scales first and adds the constant last, so the constant counts in SI units. With numerator 5,
// denominator 9 and constant 255.372, 212 becomes 1060, then 117.778, then about 373.15.
long double ToSI(const TFeatureUnit& u, long double r) {
  if (u.Numerator != 1) r *= u.Numerator;
  if (u.Denominator != 1) r /= u.Denominator;
  if (u.Exponent != 0) r *= std::pow(10.0L, static_cast<long double>(u.Exponent));
  if (u.AdditionConstant != 0) r += u.AdditionConstant;
  return r;
}

// Undoes ToSI in the opposite order: the constant has to go before the scaling is reversed. With
// the same factors 373.15 becomes 117.778, then about 1060, then about 212.
long double FromSI(const TFeatureUnit& u, long double r) {
  if (u.AdditionConstant != 0) r -= u.AdditionConstant;
  if (u.Exponent != 0) r *= std::pow(10.0L, static_cast<long double>(-u.Exponent));
  if (u.Denominator != 1) r *= u.Denominator;
  if (u.Numerator != 1) r /= u.Numerator;
  return r;
}

// The exact spelling goes first because case can tell units apart, as in "mW" and "MW"; the folded
// search is a fallback for when the exact one gives nothing, also when siFilter turned its unit
// down.
const TFeatureUnit* FindByText(const TX_FEATUREUNITS& cache, std::string_view text, std::string_view siFilter,
                               bool allowCaseInsensitive) {
  const TFeatureUnit* u = cache.ByText(text, true, siFilter);
  if (!u && allowCaseInsensitive) u = cache.ByText(text, false, siFilter);
  return u;
}

}  // namespace

void TX_FEATUREUNITS::BuildIndexes() {
  exact_.clear();
  folded_.clear();
  for (std::size_t i = 0; i < Units.size(); ++i) {
    exact_.emplace_back(Units[i].UnitText, i);
    folded_.emplace_back(xqel::Utf8Lower(Units[i].UnitText), i);
  }
  // Stable: of equal texts the first in table order is found.
  std::stable_sort(folded_.begin(), folded_.end(), LessKey);
  std::stable_sort(exact_.begin(), exact_.end(), LessKey);
}

const TFeatureUnit* TX_FEATUREUNITS::ById(std::string_view unitId) const {
  // As the catalogue's table declares UNITID_ (COLLATE NOCASE): a maker's
  // tables may name a unit "bar" where the units table holds "BAR".
  for (const auto& u : Units)
    if (xqel::IEquals(u.UnitId, unitId)) return &u;
  return nullptr;
}

const TFeatureUnit* TX_FEATUREUNITS::ByText(std::string_view text, bool caseSensitive,
                                            std::string_view siFilter) const {
  const TFeatureUnit* u = caseSensitive ? Lookup(exact_, Units, std::string(text))
                                        : Lookup(folded_, Units, xqel::Utf8Lower(text));
  if (u && !siFilter.empty() && !xqel::IEquals(u->UnitSI, siFilter)) return nullptr;
  return u;
}

std::shared_ptr<TX_FEATUREUNITS> FeatureUnitsCache(TxQELService* service) {
  // The units' table as the catalogue holds it now (the database service reads
  // its own catalogue only).
  const std::uint64_t generation =
      xqel::TableGeneration(TxQELDataConnection("QEL3Run").DatabaseFile(), "X_FEATUREUNITS");
  // Null when no table is kept or when the kept one was read at another generation of the
  // catalogue's table.
  auto current = [generation] {
    auto kept = std::static_pointer_cast<TX_FEATUREUNITS>(xqel::ObjectsGet(kFeatureUnitsObjectName));
    return kept && kept->Generation == generation ? kept : nullptr;
  };
  if (auto kept = current()) return kept;
  if (!service) return nullptr;
  // Loaded outside the framework's object lock: the load runs a service,
  // which may itself ask for process-wide objects.
  static std::mutex loadLock;
  std::lock_guard lock(loadLock);
  // Looks again under the lock: a thread that waited here finds the table its predecessor loaded
  // and does not load a second one.
  if (auto kept = current()) return kept;
  std::shared_ptr<TX_FEATUREUNITS> loaded;
  try {
    loaded = Load(*service);
  } catch (const std::exception& e) {
    xQELDS(std::string("QEL3Utils: feature units not loaded: ") + e.what(), 3);
    return nullptr;
  }
  // The generation was taken before the load, so a change made to the table meanwhile leaves this
  // stamp behind, and the next caller reloads.
  loaded->Generation = generation;
  // Callers that hold the one before keep it as long as they use it.
  xqel::ObjectsFree(kFeatureUnitsObjectName);
  return std::static_pointer_cast<TX_FEATUREUNITS>(
      xqel::ObjectsGetOrCreate(kFeatureUnitsObjectName, [&] { return loaded; }));
}

// An unknown text sets converted to false and leaves the other outputs as they were. An SI unit
// passes its value through unchanged. For a unit with exponent -2, 250 gives 2.5 and converted is
// true.
bool FeatureUnitTextToSI(TxQELService* service, std::string_view unitText, bool allowCaseInsensitive,
                         bool& converted, std::string& siUnitId, std::string& unitTextOut, double& siValue,
                         double value) {
  converted = false;
  auto cache = FeatureUnitsCache(service);
  const TFeatureUnit* u = cache ? FindByText(*cache, unitText, {}, allowCaseInsensitive) : nullptr;
  if (!u) return false;
  unitTextOut = u->UnitText;
  siUnitId = u->UnitSI;
  converted = !IsSIUnit(*u);
  siValue = converted ? static_cast<double>(ToSI(*u, value)) : value;
  return true;
}

// The result says whether both units were found, converted whether a scaling step ran; converting
// a non-SI unit to itself therefore also reports true. From exponent -3 to exponent -2, 250
// becomes 0.25 in SI and then 25. If just the source is known, targetValue holds the SI value and
// the result is false. Both units must share an SI unit, which is the caller's part to ensure.
bool ConvertFeatureUnit(TxQELService* service, std::string_view sourceUnitId, std::string_view targetUnitId,
                        bool& converted, std::string& targetUnitText, double& targetValue, double value) {
  converted = false;
  targetValue = value;
  if (xqel::Trim(sourceUnitId).empty()) return false;
  auto cache = FeatureUnitsCache(service);
  if (!cache) return false;
  long double r = value;
  const TFeatureUnit* source = cache->ById(sourceUnitId);
  if (source && !IsSIUnit(*source)) {
    r = ToSI(*source, r);
    converted = true;
  }
  const TFeatureUnit* target = cache->ById(targetUnitId);
  if (target) {
    targetUnitText = target->UnitText;
    if (!IsSIUnit(*target)) {
      r = FromSI(*target, r);
      converted = true;
    }
  }
  targetValue = static_cast<double>(r);
  return source && target;
}

// Leaves unitId as it was when nothing matches, unlike the two getters below, which empty their
// output for an unknown unit or when no table could be had.
bool FindFeatureUnitID(TxQELService* service, std::string_view unitText, std::string_view siUnitFilter,
                       bool allowCaseInsensitive, std::string& unitId) {
  auto cache = FeatureUnitsCache(service);
  const TFeatureUnit* u = cache ? FindByText(*cache, unitText, siUnitFilter, allowCaseInsensitive) : nullptr;
  if (!u) return false;
  unitId = u->UnitId;
  return true;
}

void GetFeatureUnitSI(TxQELService* service, std::string_view unitId, std::string& siUnitId) {
  auto cache = FeatureUnitsCache(service);
  const TFeatureUnit* u = cache ? cache->ById(unitId) : nullptr;
  siUnitId = u ? u->UnitSI : std::string();
}

void GetFeatureUnitText(TxQELService* service, std::string_view unitId, std::string& unitText) {
  auto cache = FeatureUnitsCache(service);
  const TFeatureUnit* u = cache ? cache->ById(unitId) : nullptr;
  unitText = u ? u->UnitText : std::string();
}

// Fills the caller's list on first use, so one list must stay with one user. A profile value
// "A->B;C->D" becomes the lines "A=B" and "C=D"; asked for "a", it answers "B" and true. A unit
// without a replacement comes back as itself with false.
bool GetReplacedUnit(TxQELService* service, TUnitReplacements& replacements, std::string_view unitId,
                     std::string& result) {
  if (replacements.empty()) {
    int error = 0;
    std::string value;
    QEL3ProfileUtils::GetProfileValues(service, error, "sysUnitsReplaced", "", "@;@;", value);
    value = StringReplaceW("->", "=", value, false);
    for (const auto& line : xqel::Split(value, ";"))
      if (!line.empty()) replacements.push_back(line);
    // Read once per list even when the profile holds nothing.
    if (replacements.empty()) replacements.push_back("0=0");
  }
  for (const auto& line : replacements) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (xqel::IEquals(std::string_view(line).substr(0, eq), unitId)) {
      std::string replacement = line.substr(eq + 1);
      if (!replacement.empty()) {
        result = replacement;
        return true;
      }
      // The first line naming the unit decides, even when its replacement is empty; later lines
      // for the same unit are not looked at.
      break;
    }
  }
  result = std::string(unitId);
  return false;
}

// Takes value as given in the user's unit, or, when that is blank, in the replacement of the
// database unit or that unit itself. userUnitText gets the text of this source unit, not of the
// target. When neither unit is known, targetValue is value unchanged.
void ConvertFromUserUnit(TxQELService* service, TUnitReplacements& replacements, std::string_view userUnitId,
                         std::string& userUnitText, double& targetValue, std::string_view targetUnitId,
                         std::string_view databaseUnitId, double value) {
  std::string user(userUnitId);
  if (user.empty()) GetReplacedUnit(service, replacements, databaseUnitId, user);
  bool converted = false;
  std::string targetText;
  ConvertFeatureUnit(service, user, targetUnitId, converted, targetText, targetValue, value);
  GetFeatureUnitText(service, user, userUnitText);
}
