// The process-wide, read-only table of physical units: each unit's dimension,
// short name, definition text and linear conversion to the SI unit of its
// dimension (value * factor + offset). Built once when the program loads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/PhysicalConst.h"

struct TUnitRecord {
  std::uint16_t Flags = 0;  // bit 0 metric, bit 1 Anglo-American, further bits the family
  TNormUnit Dimension = cNU_NoUnit;
  TNUMessurement Unit = cUM_NoUnit;
  std::int32_t Position = 0;  // place within its dimension, from 0
  double Factor = 1;
  double Offset = 0;
  std::string ShortName;   // at most 19 characters, compared exactly
  std::string Definition;  // at most 19 characters
  std::uint8_t Mark = 0;   // 1 on cUM_in only
};

// value * factor + offset of the unit's record, computed in extended precision.
double ConvertToSI(TNUMessurement unit, double value);
// The first unit (in build order) whose short name equals name exactly (case
// and blanks count); cUM_NoUnit when none does.
TNUMessurement UnitFromName(std::string_view name);
const TUnitRecord& GetUnitRecord(TNUMessurement unit);

// The table's layout, for those who walk it: slots in build order, the units
// of one dimension in consecutive slots.
namespace xPhysics {
int SlotCount();                          // 252
const TUnitRecord& RecordAt(int slot);    // slot 0 .. SlotCount()-1
int DimensionIndex(TNormUnit dimension);  // in order of first appearance
int FirstSlot(int dimensionIndex);        // index 30 gives the total
int UnitCount(int dimensionIndex);
}  // namespace xPhysics

// The copy of the table that the shock-absorber calculator converts with: the
// same units plus four mass-per-length units (ordinals 252 to 255).
namespace xPhysicsNarrow {
inline constexpr int cUM_kg_m = 252;
inline constexpr int cUM_g_m = 253;
inline constexpr int cUM_lb_ft = 254;
inline constexpr int cUM_lb_in = 255;
inline constexpr int kMeasurementCount = 256;
// Unknown ordinals convert as values without unit.
double ConvertToSI(int unit, double value);
const TUnitRecord& GetUnitRecord(int unit);
int UnitCount(TNormUnit dimension);
}  // namespace xPhysicsNarrow
