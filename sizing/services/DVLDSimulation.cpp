// DVLDSimulation: one stroke of a double-acting (or guided) cylinder on the
// local engine, answered as the element SimulationResult.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuDouble.h"
#include "sizing/services/Services.h"
#include "sizing/services/SizingCase.h"

namespace {

using namespace xqel::sizing;
using DimvaloFunc::CombineConductances;

constexpr char kName[] = "DVLDSimulation";
// No restriction: the conductance of a path element that is not there.
constexpr double kOpen = 100.0;

double Combine(std::initializer_list<double> cs) {
  return CombineConductances(std::span<const double>(cs.begin(), cs.size()));
}

// Number text of a single-precision sample value: its shortest exact digits.
std::string FloatText(float v) {
  if (v == 0 || !std::isfinite(v)) return "0";
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

class TDVLDSimulationService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TCaseReader r(c);
    TSysParData sysPar = ReadSysParFlat(r);
    const TSelectedComponents parts = ReadSelectedComponents(r);
    const double setting = r.Number("FCValveSetting", 0);
    const bool needRows = xqel::AsciiUpper(r.Text("NeedDynaResult", "TRUE")) == "TRUE";
    // Guided drives run the same model and the same ranges.
    if (!CleanAndCheck("DVLDSimulationMain", sysPar, "Double")) {
      WriteRangeError(c);
      return;
    }

    TxDimvaloCompDat loader(c);
    TCylDat cyl;
    TValve valve;
    TDrossel throttle;
    TSilencer silencer;
    TShockAbsorber absorber;
    TTubeLine line1, line2;
    loader.LoadCylinder(parts.CylPartNo, cyl, sysPar.Stroke_In);
    loader.LoadValve(parts.ValvePartNo, valve);
    loader.LoadFlowControlValve(parts.FlowValvePartNo, throttle);
    LoadTubeLine(loader, parts.Tube1PartNo, parts.Tube1FittingL, parts.Tube1FittingR, sysPar.TubeLength1, line1);
    LoadTubeLine(loader, parts.Tube2PartNo, parts.Tube2FittingL, parts.Tube2FittingR, sysPar.TubeLength2, line2);
    loader.LoadSilencer(parts.SilencerPartNo, silencer);
    loader.LoadShockAbsorber(parts.AbsorberPartNo, absorber);

    TSimuDouble engine;
    double valveC = valve.CValue;
    if (silencer.CValue != 0) valveC = Combine({valve.CValue, silencer.CValue});

    double adjustedC = kOpen, freeC = kOpen;
    if (!parts.FlowValvePartNo.empty()) {
      std::string cText;
      SendXMLTo_Result("DVLGetTurns", nullptr, "FCValveCValue", cText,
                       {{"FlowValvePartNo", parts.FlowValvePartNo},
                        {"FCADJCValue", "0"},
                        {"FCValveSetting", xQELExtendedToStrS(setting)}});
      // Without a characteristic the setting is a percentage of the maximum.
      if (cText != "0") adjustedC = xQELStrToExtendedS(cText, 0) * 1e-8;
      else adjustedC = setting * throttle.CMax / 100;
      freeC = throttle.CMax;
    }

    const double supplyC = Combine({valveC, cyl.CValue, freeC, Combine({line1.conductance, line2.conductance})});
    const double exhaustC = Combine({cyl.CValue, line2.conductance, adjustedC, valveC});

    TSimuParameters params;
    engine.SetupParameters(params, cyl, sysPar, parts.AbsorberPartNo.empty() ? 0 : absorber.Stroke);
    params.SupplyC = supplyC;
    params.ExhaustC = exhaustC;
    params.CushionC = cyl.CushCValue;

    const double pistonArea = std::numbers::pi * cyl.Dz * cyl.Dz * cyl.PistonNum / 4;
    const double reducedArea = pistonArea - cyl.Ds * cyl.Ds;
    const double area = sysPar.Direction == 1 ? pistonArea : reducedArea;
    const double speed = exhaustC / (1.0001580349711059e-5 * area);
    // A closed path or a drive without area has no end time: the engine
    // refuses it instead of dividing by zero.
    const double endTime = speed > 0 && std::isfinite(speed) ? 2 * sysPar.Stroke_In / speed : 0.0;
    const double flowDiameter = std::min({1.0, line1.tube.DiaIn, line2.tube.DiaIn});
    engine.Simulate(params, cyl.SClassS2, endTime, flowDiameter, valve.TimeOn, cyl.CushionKind);

    const double airArea = sysPar.Direction == 1 && cyl.SClassS2 == 0
                               ? pistonArea
                               : std::numbers::pi / 4 * (cyl.Dz * cyl.Dz - cyl.Ds * cyl.Ds) * cyl.PistonNum;
    const double d2 = line2.tube.DiaIn;
    const double air = (airArea * sysPar.Stroke_In + std::numbers::pi / 4 * d2 * d2 * sysPar.TubeLength2) * 1000 *
                       (sysPar.Pressure_In + DimvaloFunc::AmbientPressure) / DimvaloFunc::AmbientPressure;

    const int count = std::max(0, engine.SampleCount);
    std::vector<TSimuSample> rows(static_cast<std::size_t>(count) + 1);
    for (std::size_t i = 1; i < rows.size() && i < engine.Samples.size(); ++i) rows[i] = engine.Samples[i];

    auto fixed = [](double v) { return DimvaloFunc::FloatToFixed(3, v); };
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
    if (needRows) {
      for (int i = 0; i < std::max(1, count); ++i) {
        const TSimuSample& s = rows[static_cast<std::size_t>(i)];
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
};

}  // namespace

void DVLDSimulation_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLDSimulationService>(kName, request, answer);
}
