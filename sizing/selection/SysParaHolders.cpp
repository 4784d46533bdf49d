#include "sizing/selection/SysParaHolders.h"

#include <cmath>
#include <numbers>

#include "framework/ApplicationConnection.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/selection/Selection.h"

namespace xqel::sizing {

namespace {

// The linear fields every shape but the rotary one reads.
void ReadLinear(const TUnitScope& sp, TSysParData& s, bool guided) {
  s.Stroke_In = sp.Number("Stroke_In", 0);
  s.Thrust_In = sp.Number("Thrust_In", 0);
  s.Angle = sp.Number("Angle", 0);
  if (guided) s.RadialAngle = sp.Number("RadialAngle", 0);
  s.Friction_In = sp.Number("Friction_In", 0);
  s.MassLoad_In = sp.Number("MassLoad_In", 10);
  s.Pressure_In = sp.Number("Pressure_In", 600000);
  s.TubeLength1 = sp.Number("TubeLength1", 1);
  s.TubeLength2 = sp.Number("TubeLength2", 1);
  s.Time_In = sp.Number("Time_In", 1);
  s.Direction = static_cast<std::int32_t>(sp.Integer("Direction", 0));
  s.Bidirectional = static_cast<std::int32_t>(sp.Integer("Bidirectional", 0));
}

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
  c.XML_Write_ApplicationUnitInt("Direction", s.Direction == 1 ? 1 : 0);
  c.XML_Write_ApplicationUnitInt("Bidirectional", s.Bidirectional == 1 ? 1 : 0);
}

}  // namespace

bool TDSysPara::Read(const TxQELApplicationConnection& c, bool guided) {
  ReadLinear(TUnitScope(c, "SysPar"), SysPar, guided);
  DimvaloFunc::MakeSysParPositive("DynaSysParameter", SysPar);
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
  ReadLinear(sp, SysPar, false);
  SysPar.Drueckend = sp.Has("Drueckend") ? JStrToBool(sp.Text("Drueckend"), true) : true;
  return SysPar.Stroke_In >= 0.001;
}

bool TSSysPara::WriteSingle(TxQELApplicationConnection& c) const {
  WriteLinear(c, SysPar, false);
  c.XML_Write_ApplicationUnitBoolean("Drueckend", SysPar.Drueckend);
  c.XML_Write_ApplicationTagStop();
  return true;
}

bool TRSysPara::ReadRotary(const TxQELApplicationConnection& c) {
  const TUnitScope sp(c, "SysPar");
  TSysParData& s = SysPar;
  s.Thrust_In = sp.Number("Thrust_In", 0);
  s.Angle = sp.Number("Angle", 0);
  s.Friction_In = sp.Number("Friction_In", 0);
  s.MassLoad_In = sp.Number("MassLoad_In", 0);
  s.Pressure_In = sp.Number("Pressure_In", 600000);
  s.TubeLength1 = sp.Number("TubeLength1", 1);
  s.TubeLength2 = sp.Number("TubeLength2", 1);
  s.Time_In = sp.Number("Time_In", 1);
  s.Direction = static_cast<std::int32_t>(sp.Integer("Direction", 0));
  s.Bidirectional = static_cast<std::int32_t>(sp.Integer("Bidirectional", 0));
  s.JMassLoad_In = sp.Number("JMassLoad_In", 0.01);
  s.JMassLoad_Ex = sp.Number("JMassLoad_Ex", 0);
  s.Distance = sp.Number("Distance", 0);
  s.MassAngle = sp.Number("MassAngle", 0);
  s.StartAngle = sp.Number("StartAngle", 0);
  s.EndAngle = sp.Number("EndAngle", std::numbers::pi);
  s.RadialAngle = sp.Number("RadialAngle", 0);
  s.Stroke_In = std::fabs(s.StartAngle - s.EndAngle);
  s.CenterOnAxis = s.Distance == 0;
  return true;
}

bool TRSysPara::WriteRotary(TxQELApplicationConnection& c) const {
  const TSysParData& s = SysPar;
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
