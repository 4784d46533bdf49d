#include "support/FeatureUnits.h"

#include <gtest/gtest.h>

#include "framework/Data.h"
#include "framework/Globals.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/support/FakeServices.h"
#include "tests/support/FeatureUnitsFixture.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace xqel::test;

class FeatureUnits : public FeatureUnitsFixture {
 protected:
  void SetUp() override {
    // A small X_FEATUREUNITS: SI units name themselves as their SI unit.
    UseRows({
        {"mm", "LENGTH", "mm", "m", 1, 1, -3, 0},
        {"m", "LENGTH", "m", "m", 1, 1, 0, 0},
        {"inch", "LENGTH", "inch", "m", 254, 10000, 0, 0},
        {"bar", "PRESSURE", "bar", "Pa", 1, 1, 5, 0},
        {"Pa", "PRESSURE", "Pa", "Pa", 1, 1, 0, 0},
        {"psi", "PRESSURE", "psi", "Pa", 6894757, 1000, 0, 0},
        {"degC", "TEMP", "°C", "K", 1, 1, 0, 273.15},
        {"mK", "TEMP", "mK", "K", 1, 1, -3, 0},
        {"K", "TEMP", "K", "K", 1, 1, 0, 0},
        {"degF", "TEMP", "°F", "K", 5, 9, 0, 255.3722222222222},
        {"hK", "TEMP", "hK", "K", 1, 1, 2, -50},
        {"Mt", "MASS", "Mt", "kg", 1, 1, 9, 0},
        {"mt", "MASS", "mt", "kg", 1, 1, -6, 0},
    });
  }
};

TEST_F(FeatureUnits, ConversionThroughTheSIUnit) {
  struct Case {
    const char *from, *to;
    double value, expected;
    bool converted;
  } cases[] = {
      {"mm", "m", 2500, 2.5, true},
      {"m", "mm", 2.5, 2500, true},
      {"m", "m", 7, 7, false},
      {"inch", "mm", 2, 50.8, true},
      {"bar", "psi", 1, 100000 / 6894.757, true},
      {"degC", "K", 20, 293.15, true},
      {"degC", "degF", 100, 212, true},
      {"degF", "degC", 32, 0, true},
      {"hK", "degC", 3, 250 - 273.15, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "->" + c.to);
    bool converted = false;
    std::string text;
    double out = -1;
    EXPECT_TRUE(ConvertFeatureUnit(&caller_, c.from, c.to, converted, text, out, c.value));
    EXPECT_NEAR(out, c.expected, 1e-9);
    EXPECT_EQ(converted, c.converted);
  }
  // A unit with exponent and constant converts back to the value it came from.
  bool converted = false;
  std::string text;
  double si = 0, back = 0;
  ConvertFeatureUnit(&caller_, "hK", "K", converted, text, si, 1.2345);
  ConvertFeatureUnit(&caller_, "K", "hK", converted, text, back, si);
  EXPECT_NEAR(back, 1.2345, 1e-12);
  EXPECT_EQ(text, "hK");

  // A blank source leaves the value; an unknown unit answers false.
  double value = 0;
  EXPECT_FALSE(ConvertFeatureUnit(&caller_, " ", "mm", converted, text, value, 9));
  EXPECT_EQ(value, 9);
  EXPECT_FALSE(converted);
  EXPECT_FALSE(ConvertFeatureUnit(&caller_, "mm", "furlong", converted, text, value, 9));

  std::string s;
  GetFeatureUnitSI(&caller_, "bar", s);
  EXPECT_EQ(s, "Pa");
  GetFeatureUnitSI(&caller_, "nope", s);
  EXPECT_EQ(s, "");
  GetFeatureUnitText(&caller_, "degC", s);
  EXPECT_EQ(s, "°C");
  EXPECT_EQ(FeatureUnitLoads(), 1);
}

TEST_F(FeatureUnits, LookupsByText) {
  bool converted = true;
  std::string si, text;
  double value = 0;
  EXPECT_TRUE(FeatureUnitTextToSI(&caller_, "mm", false, converted, si, text, value, 2500));
  EXPECT_TRUE(converted);
  EXPECT_EQ(si, "m");
  EXPECT_DOUBLE_EQ(value, 2.5);
  EXPECT_TRUE(FeatureUnitTextToSI(&caller_, "Pa", false, converted, si, text, value, 3));
  EXPECT_FALSE(converted);
  EXPECT_EQ(value, 3);

  // Mt and mt differ only in case: a third spelling is found only without regard to case.
  std::string id;
  EXPECT_TRUE(FindFeatureUnitID(&caller_, "mt", "", false, id));
  EXPECT_EQ(id, "mt");
  EXPECT_FALSE(FindFeatureUnitID(&caller_, "MT", "", false, id));
  id.clear();
  EXPECT_TRUE(FindFeatureUnitID(&caller_, "MT", "", true, id));
  EXPECT_TRUE(id == "Mt" || id == "mt");
  EXPECT_FALSE(FindFeatureUnitID(&caller_, "bar", "m", true, id));
  EXPECT_TRUE(FindFeatureUnitID(&caller_, "BAR", "Pa", true, id));
  EXPECT_EQ(id, "bar");
}

// Unit ids and SI ids compare as the catalogue's table declares them (COLLATE
// NOCASE): a maker's unit may name its SI unit "m" beside the table's "M", or
// an SI unit name itself in another case.
TEST_F(FeatureUnits, SIUnitsInAnyCase) {
  UseRows({
      {"M", "LENGTH", "m", "M", 1, 1, 0, 0},
      {"MM", "LENGTH", "mm", "M", 1, 1, -3, 0},
      {"cm", "LENGTH", "cm", "m", 1, 1, -2, 0},
      {"PA", "PRESSURE", "Pa", "pa", 1, 1, 0, 0},
      {"kPa", "PRESSURE", "kPa", "pa", 1, 1, 3, 0},
      {"BAR", "PRESSURE", "bar", "PA", 1, 1, 5, 0},
  });
  struct Case {
    const char *from, *to;
    double value, expected;
    bool converted;
  } cases[] = {
      {"cm", "MM", 1.6, 16, true},
      {"MM", "CM", 16, 1.6, true},
      {"kPa", "bar", 250, 2.5, true},
      {"PA", "pa", 7, 7, false},  // an SI unit that names itself in another case
      {"pa", "kpa", 3000, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "->" + c.to);
    bool converted = !c.converted;
    std::string text;
    double out = -1;
    EXPECT_TRUE(ConvertFeatureUnit(&caller_, c.from, c.to, converted, text, out, c.value));
    EXPECT_NEAR(out, c.expected, 1e-9);
    EXPECT_EQ(converted, c.converted);
  }
  std::string id;
  EXPECT_TRUE(FindFeatureUnitID(&caller_, "cm", "M", true, id));
  EXPECT_EQ(id, "cm");
  EXPECT_TRUE(FindFeatureUnitID(&caller_, "kPa", "PA", false, id));
  EXPECT_EQ(id, "kPa");
  EXPECT_FALSE(FindFeatureUnitID(&caller_, "kPa", "M", true, id));
  bool converted = true;
  std::string si, text;
  double value = 0;
  EXPECT_TRUE(FeatureUnitTextToSI(&caller_, "Pa", false, converted, si, text, value, 5));
  EXPECT_FALSE(converted);
  EXPECT_EQ(value, 5);
}

TEST_F(FeatureUnits, UserReplacementUnits) {
  ProfileValues()["sysUnitsReplaced"] = "mm->inch;bar->psi";
  TUnitReplacements list;
  std::string unit;
  EXPECT_TRUE(GetReplacedUnit(&caller_, list, "MM", unit));
  EXPECT_EQ(unit, "inch");
  EXPECT_TRUE(GetReplacedUnit(&caller_, list, "bar", unit));
  EXPECT_EQ(unit, "psi");
  EXPECT_FALSE(GetReplacedUnit(&caller_, list, "K", unit));
  EXPECT_EQ(unit, "K");
  EXPECT_EQ(ProfileReads(), 1);

  // The user typed in the replacement of the database's unit (inch for mm).
  std::string userText;
  double target = 0;
  ConvertFromUserUnit(&caller_, list, "", userText, target, "mm", "mm", 2);
  EXPECT_EQ(userText, "inch");
  EXPECT_NEAR(target, 50.8, 1e-9);
  // A unit the user named explicitly wins.
  ConvertFromUserUnit(&caller_, list, "m", userText, target, "mm", "mm", 2);
  EXPECT_EQ(userText, "m");
  EXPECT_NEAR(target, 2000, 1e-9);

  // An empty profile value is read once per list and replaces nothing.
  ProfileValues().clear();
  TUnitReplacements empty;
  EXPECT_FALSE(GetReplacedUnit(&caller_, empty, "mm", unit));
  EXPECT_FALSE(GetReplacedUnit(&caller_, empty, "bar", unit));
  EXPECT_EQ(unit, "bar");
  EXPECT_EQ(ProfileReads(), 2);
}

TEST_F(FeatureUnits, CacheCarriesTheRequestsDatabaseAndRetriesAfterAFailedLoad) {
  caller_.UserCache_InsertOrUpdate("MDBExternal", "ext.mdb");
  auto cache = FeatureUnitsCache(&caller_);
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->MDBExternal, "ext.mdb");
  EXPECT_EQ(LastMDBExternal(), "ext.mdb");
  EXPECT_EQ(FeatureUnitsCache(nullptr), cache);

  // Without the database service the load fails; nothing is kept, so a later
  // caller loads the table once the service answers.
  xqel::ObjectsFree(kFeatureUnitsObjectName);
  xqel::RemoveDispatcher();
  EXPECT_FALSE(FeatureUnitsCache(&caller_));
  xqel::InstallDispatcher();
  EXPECT_TRUE(FeatureUnitsCache(&caller_));
}

// The cache follows the catalogue: read once while the catalogue stays the
// same, read again once another program changed it.
TEST_F(FeatureUnits, CacheIsLoadedAgainOnceTheCatalogueChanged) {
  TempInstallation inst;
  const std::string catalogue = inst.Path("data/tables/ado/QEL3Run.sqlite");
  SqliteShell::Once(catalogue, "CREATE TABLE X_FEATUREUNITS (UNITID_ TEXT)");
  xqel::AliasSet("QEL3Run", catalogue, true);
  struct Restore {
    ~Restore() { xqel::AliasClear(); }
  } restore;
  const auto first = FeatureUnitsCache(&caller_);
  ASSERT_TRUE(first);
  EXPECT_EQ(FeatureUnitsCache(&caller_), first);
  EXPECT_EQ(FeatureUnitsCache(nullptr), first);
  EXPECT_EQ(FeatureUnitLoads(), 1);

  SqliteShell::Once(catalogue, "INSERT INTO X_FEATUREUNITS VALUES ('cm')");
  // Without a service there is none of the catalogue as it is now.
  EXPECT_FALSE(FeatureUnitsCache(nullptr));
  const auto again = FeatureUnitsCache(&caller_);
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
  EXPECT_EQ(FeatureUnitsCache(&caller_), again);
  EXPECT_EQ(FeatureUnitLoads(), 2);
  // Who held the one before still holds it.
  EXPECT_EQ(first->Units.size(), again->Units.size());
}

}  // namespace
