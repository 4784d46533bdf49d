/*
 * Moves the system parameters between the SysPar element and a TSysParData record for
 * double-acting, guided, single-acting and rotary drives. The writers share WriteLinear, which
 * leaves SysPar open so that each can add its own units before closing it. Readers fill the record
 * even when they answer false.
 */
#include "sizing/selection/SysParaHolders.h"

#include <cmath>
#include <numbers>

#include "framework/ApplicationConnection.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/selection/Selection.h"

namespace xqel::sizing {

namespace {

void Write(TxQELApplicationConnection& c, const char* name, double v) {
  c.XML_Write_ApplicationUnitWStr(name, xQELExtendedToStrS(v));
}

// The units of the double-acting write, the element left open.
void WriteLinear(TxQELApplicationConnection& c, const TSysParData& s, bool guided) {
  c.XML_Write_ApplicationTagStart("SysPar", true);
  Write(c, "Pressure_In", s.Pressure_In);
  Write(c, "MassLoad_In", s.MassLoad_In);
  Write(c, "Friction_In", s.Friction_In);
  Write(c, "Thrust_In", s.Thrust_In);
  Write(c, "Angle", s.Angle);
  if (guided) Write(c, "RadialAngle", s.RadialAngle);
  Write(c, "Time_In", s.Time_In);
  Write(c, "Stroke_In", s.Stroke_In);
  Write(c, "TubeLength1", s.TubeLength1);
  Write(c, "TubeLength2", s.TubeLength2);
  // Values other than 1 become 0, so the page receives just 0 or 1 for both flags.
  c.XML_Write_ApplicationUnitInt("Direction", s.Direction == 1 ? 1 : 0);
  c.XML_Write_ApplicationUnitInt("Bidirectional", s.Bidirectional == 1 ? 1 : 0);
}

}  // namespace

bool TDSysPara::Read(const TxQELApplicationConnection& c, bool guided) {
  const TUnitScope sp(c, "SysPar");
  // The braces hold the defaults for units the request lacks. A missing stroke becomes 0 and so
  // fails the test at the end, while time and mass fall back to 1 and 10.
  ReadLinearSysPar(sp, SysPar, {.stroke = 0, .time = 1, .massLoad = 10, .direction = 0});
  if (guided) SysPar.RadialAngle = sp.Number("RadialAngle", 0);
  DimvaloFunc::MakeSysParPositive("DynaSysParameter", SysPar);
  // The stroke is in metres: 0.001 is 1 mm and passes, 0.0005 does not.
  return SysPar.Stroke_In >= 0.001;
}

bool TDSysPara::ReadDouble(const TxQELApplicationConnection& c) { return Read(c, false); }
bool TDSysPara::ReadGuided(const TxQELApplicationConnection& c) { return Read(c, true); }

bool TDSysPara::WriteDouble(TxQELApplicationConnection& c) const {
  WriteLinear(c, SysPar, false);
  c.XML_Write_ApplicationTagStop();
  return true;
}

bool TDSysPara::WriteGuided(TxQELApplicationConnection& c) const {
  WriteLinear(c, SysPar, true);
  c.XML_Write_ApplicationTagStop();
  return true;
}

bool TSSysPara::ReadSingle(const TxQELApplicationConnection& c) {
  const TUnitScope sp(c, "SysPar");
  ReadLinearSysPar(sp, SysPar, {.stroke = 0, .time = 1, .massLoad = 10, .direction = 0});
  // A missing Drueckend counts as true, and true is also the fallback handed to the text
  // conversion.
  SysPar.Drueckend = sp.Has("Drueckend") ? JStrToBool(sp.Text("Drueckend"), true) : true;
  return SysPar.Stroke_In >= 0.001;
}

bool TSSysPara::WriteSingle(TxQELApplicationConnection& c) const {
  WriteLinear(c, SysPar, false);
  // Has to come before the closing call, or the unit would land outside SysPar.
  c.XML_Write_ApplicationUnitBoolean("Drueckend", SysPar.Drueckend);
  c.XML_Write_ApplicationTagStop();
  return true;
}

bool TRSysPara::ReadRotary(const TxQELApplicationConnection& c) {
  const TUnitScope sp(c, "SysPar");
  // Here the default mass is 0, not the 10 of the linear drives.
  ReadRotarySysPar(sp, SysPar, {.stroke = 0, .time = 1, .massLoad = 0, .direction = 0});
  // No stroke test applies to a rotary drive, so the answer is true whatever was read.
  return true;
}

bool TRSysPara::WriteRotary(TxQELApplicationConnection& c) const {
  const TSysParData& s = SysPar;
  // Passes false because RadialAngle is written below with the other rotary units; true would
  // write it twice.
  WriteLinear(c, s, false);
  Write(c, "JMassLoad_In", s.JMassLoad_In);
  Write(c, "JMassLoad_Ex", s.JMassLoad_Ex);
  Write(c, "Distance", s.Distance);
  Write(c, "MassAngle", s.MassAngle);
  Write(c, "StartAngle", s.StartAngle);
  Write(c, "EndAngle", s.EndAngle);
  Write(c, "RadialAngle", s.RadialAngle);
  c.XML_Write_ApplicationUnitInt("CenterOnAxis", s.CenterOnAxis ? 1 : 0);
  c.XML_Write_ApplicationTagStop();
  return true;
}

}  // namespace xqel::sizing
