/*
 * Turns a finished engine run into the SimulationResult element of an answer: first the summary
 * figures, then, on request, one Dynamic element per sample. The engine is only read, so it must
 * have run before; air consumption and valve setting come from the caller.
 */
#include "sizing/services/SimulationAnswer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuMethod.h"

namespace xqel::sizing {

// The span only borrows the list's array, which lives until the caller's full expression ends,
// long enough for this call.
double Combine(std::initializer_list<double> cs) {
  return DimvaloFunc::CombineConductances(std::span<const double>(cs.begin(), cs.size()));
}

// Writes the shortest text that reads back as the same float, so 0.1f gives "0.1"; negative zero,
// infinities and NaN all become "0".
std::string FloatText(float v) {
  if (v == 0 || !std::isfinite(v)) return "0";
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

void WriteSimulationResult(TxQELApplicationConnection& c, const TSimuMethod& engine, double air, double setting,
                           bool withRows, int minRows) {
  // Three decimals, or two significant digits where they would read 0.
  auto fixed = [](double v) { return DimvaloFunc::ResultFigureText(v); };
  // A negative count becomes 0, so DynamicCount is never below zero.
  const int count = std::max(0, engine.SampleCount);
  c.XML_Write_ApplicationTagStart("SimulationResult", true);
  c.XML_Write_ApplicationUnitWStr("EmpactSpeed", fixed(engine.EmpactSpeed));
  c.XML_Write_ApplicationUnitWStr("EmpactEnergy", fixed(engine.EmpactEnergy));
  c.XML_Write_ApplicationUnitWStr("AverageSpeed", fixed(engine.AverageSpeed));
  c.XML_Write_ApplicationUnitWStr("TotalPosTime", fixed(engine.TotalPosTime));
  c.XML_Write_ApplicationUnitWStr("MaxSpeed", fixed(engine.MaxSpeed));
  c.XML_Write_ApplicationUnitWStr("FlowSpeed", fixed(engine.FlowSpeed));
  c.XML_Write_ApplicationUnitWStr("AirConsumption", fixed(air));
  c.XML_Write_ApplicationUnitWStr("QQRSetting", fixed(engine.QQRSetting));
  c.XML_Write_ApplicationUnitWStr("ForceAbsorberT0", xQELExtendedToStrS(engine.ForceAbsorberT0));
  c.XML_Write_ApplicationUnitWStr("EnergyBeforeQQR", xQELExtendedToStrS(engine.EnergyBeforeQQR));
  c.XML_Write_ApplicationUnitWStr("FCValveSetting", xQELExtendedToStrS(setting));
  c.XML_Write_ApplicationUnitInt("DynamicCount", count);
  c.XML_Write_ApplicationUnitWStr("TimeIntvSimuShow", xQELExtendedToStrS(engine.SampleInterval));
  if (withRows) {
    // Row 0 is the state before the motion; the engine's last sample is not shown.
    for (int i = 0; i < std::max(minRows, count); ++i) {
      TSimuSample s;
      // Row 0 and rows past the end of Samples keep the default sample; the size check prevents
      // reading beyond the vector.
      if (i > 0 && static_cast<std::size_t>(i) < engine.Samples.size()) s = engine.Samples[static_cast<std::size_t>(i)];
      c.XML_Write_ApplicationTagStart("Dynamic", true);
      c.XML_Write_ApplicationAttribute("Position", FloatText(s.Position));
      c.XML_Write_ApplicationAttribute("Speed", FloatText(s.Speed));
      c.XML_Write_ApplicationAttribute("Acc", FloatText(s.Acc));
      c.XML_Write_ApplicationAttribute("PressureIn", FloatText(s.PressureIn));
      c.XML_Write_ApplicationAttribute("PressureOut", FloatText(s.PressureOut));
      c.XML_Write_ApplicationTagStop();
    }
  }
  c.XML_Write_ApplicationTagStop();
}

}  // namespace xqel::sizing
