/*
 * Checks the table of physical units and the conversions to SI that rest on it: lookup by short
 * name, conversion there and back through a record's factor and offset, the order of the records,
 * and a second, narrower copy with its own units. Slot, dimension and position depend on one
 * another, so a record added or moved out of order fails the layout test.
 */
#include "support/PhysicalUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace {

TEST(PhysicalUnits, LookupByShortNameIsExact) {
  EXPECT_EQ(UnitFromName("mm"), cUM_mm);
  // Case counts, and a name that is not found gives cUM_NoUnit rather than an error.
  EXPECT_EQ(UnitFromName("MM"), cUM_NoUnit);
  EXPECT_EQ(UnitFromName("m2"), cUM_NoUnit);
  // The stored short name ends in a blank and the lookup trims nothing, so the same name without
  // the blank is not found.
  EXPECT_EQ(UnitFromName("m² "), cUM_m2);
  EXPECT_EQ(UnitFromName("m²"), cUM_NoUnit);
  EXPECT_EQ(UnitFromName(""), cUM_Stk);  // the first unit with an empty name
  EXPECT_EQ(UnitFromName("in"), cUM_in);
  EXPECT_EQ(UnitFromName("° C"), cUM_Celsius);
  EXPECT_EQ(UnitFromName("pièce (F)"), cUM_pieceF);
  EXPECT_EQ(UnitFromName("no such unit"), cUM_NoUnit);
}

// Each unit to SI and back through its own record, for a sample of every
// dimension (temperatures with their offsets).
TEST(PhysicalUnits, ConversionsToSI) {
  struct Case {
    TNUMessurement unit;
    double value, si;
  } cases[] = {
      {cUM_mm, 12.5, 0.0125},
      {cUM_in, 1, 0.0254},
      {cUM_ft, 10, 3.048},
      {cUM_kilometer, 1.5, 1500},
      {cUM_Celsius, 20, 293.15},
      {cUM_Fahrenheit, 32, 273.15},
      {cUM_Fahrenheit, 212, 373.15},
      {cUM_Kelvin, 300, 300},
      {cUM_bar, 6, 600000},
      {cUM_psi, 1, 6894.692128938946},
      {cUM_mbar, 1, 100},
      {cUM_deg, 180, std::numbers::pi},
      {cUM_deg_min, 10800, std::numbers::pi},
      {cUM_1_min, 60, 1},
      {cUM_h, 2, 7200},
      {cUM_ms, 250, 0.25},
      {cUM_lb, 1, 0.4535927083333333},
      {cUM_lbf, 1, 4.44817957390625},
      {cUM_slug, 1, 4.44817957390625 / 0.3048},
      {cUM_dm3_min, 60, 0.001},
      {cUM_m3_h, 3600, 1},
      {cUM_dm3, 1, 0.001},
      {cUM_km_h, 36, 10},
      {cUM_percent, 50, 0.5},
      {cUM_Ncm, 100, 1},
      {cUM_kgcm2, 10000, 1},
      {cUM_g_cm3, 1, 1000},
      {cUM_N_mm, 1, 1000},
      {cUM_parsec, 1, 3.26 * 9460471451897088.0},
      {cUM_kWh, 1, 3600000},
      {cUM_NoUnit, 42.5, 42.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(GetUnitRecord(c.unit).ShortName);
    double si = ConvertToSI(c.unit, c.value);
    EXPECT_NEAR(si, c.si, std::fabs(c.si) * 1e-12 + 1e-12);
    const TUnitRecord& r = GetUnitRecord(c.unit);
    // This undoes si = value * Factor + Offset, so the offset is in SI units and must come off
    // before the division. For 212 °F, 373.15 less about 255.37 is 117.78, and divided by 5/9 that
    // is 212 again.
    EXPECT_NEAR((si - r.Offset) / r.Factor, c.value, std::fabs(c.value) * 1e-12 + 1e-9);
  }
  EXPECT_DOUBLE_EQ(ConvertToSI(UnitFromName("mm"), 12.5), 0.0125);
  // An unknown name becomes cUM_NoUnit, which passes the value through unchanged.
  EXPECT_DOUBLE_EQ(ConvertToSI(UnitFromName("unknown"), 7), 7);
}

TEST(PhysicalUnits, TableLayout) {
  ASSERT_EQ(xPhysics::SlotCount(), 252);
  std::set<int> units;
  // Starting at -1 lets the first slot open dimension index 0 under the same rule as later ones:
  // stay, or grow by one.
  int lastIndex = -1;
  for (int slot = 0; slot < xPhysics::SlotCount(); ++slot) {
    const TUnitRecord& r = xPhysics::RecordAt(slot);
    units.insert(r.Unit);
    // Comparing addresses proves that the lookup returns the table's own record. A unit entered
    // twice would fail here, as one lookup cannot give both slots.
    EXPECT_EQ(&GetUnitRecord(r.Unit), &r);
    int di = xPhysics::DimensionIndex(r.Dimension);
    // The units of one dimension stand together; dimension indexes grow in
    // order of first appearance.
    EXPECT_GE(di, lastIndex);
    EXPECT_LE(di, lastIndex + 1);
    lastIndex = di;
    // Position counts from 0 within the dimension, so psi with position 3 is the fourth pressure
    // unit.
    EXPECT_EQ(slot, xPhysics::FirstSlot(di) + r.Position);
    // The limit is 19 characters, but size() counts bytes, and a UTF-8 character takes up to four.
    EXPECT_LE(r.Definition.size(), 19u * 4);
    EXPECT_EQ(r.Mark, r.Unit == cUM_in ? 1 : 0);
  }
  EXPECT_EQ(units.size(), 252u);
  // Index 30 is one past the last dimension and gives the end of the table.
  EXPECT_EQ(xPhysics::FirstSlot(30), 252);
  EXPECT_EQ(xPhysics::DimensionIndex(cNU_pieces), 0);
  EXPECT_EQ(xPhysics::DimensionIndex(cNU_NoUnit), 29);

  const TUnitRecord& psi = GetUnitRecord(cUM_psi);
  EXPECT_EQ(psi.Dimension, cNU_pressure);
  EXPECT_EQ(psi.Position, 3);
  EXPECT_EQ(GetUnitRecord(cUM_Celsius).Definition, "0 °C = 273.15 K");
  EXPECT_EQ(GetUnitRecord(cUM_BayRuten2).Definition, "1/400 bayr.Tagwerk ");  // first 19 characters
  EXPECT_EQ(GetUnitRecord(cUM_m).Flags, 0x1C01);
  EXPECT_EQ(GetUnitRecord(cUM_in).Flags, 0x0002);
  EXPECT_EQ(GetUnitRecord(cUM_J).Flags, 0x0003);
  // The preferred units belong to their dimension.
  for (int d = 0; d < kNormUnitCount; ++d) {
    // Here d is both the place in the preferred list and the dimension's value, so the list must
    // keep the order of the dimensions.
    EXPECT_EQ(GetUnitRecord(kPreferredUnits[d].SI).Dimension, d);
    EXPECT_EQ(GetUnitRecord(kPreferredUnits[d].US).Dimension, d);
  }
}

TEST(PhysicalUnits, NarrowCopyHasFourMoreMassPerLengthUnits) {
  EXPECT_EQ(xPhysicsNarrow::UnitCount(cNU_MassPerLength), 9);
  EXPECT_DOUBLE_EQ(xPhysicsNarrow::ConvertToSI(xPhysicsNarrow::cUM_g_m, 500), 0.5);
  EXPECT_DOUBLE_EQ(xPhysicsNarrow::ConvertToSI(xPhysicsNarrow::cUM_lb_in, 1), 17.85798064304462);
  // A constant of the main table is passed to the narrow copy, so the two must agree on the number
  // of this unit.
  EXPECT_DOUBLE_EQ(xPhysicsNarrow::ConvertToSI(cUM_bar, 1), 100000);
  // A number that belongs to no unit leaves the value as it is.
  EXPECT_DOUBLE_EQ(xPhysicsNarrow::ConvertToSI(999, 3), 3);
}

}  // namespace
