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
#include "sizing/services/CaseCheck.h"
#include "sizing/services/Services.h"
#include "sizing/services/SimulationAnswer.h"
#include "sizing/services/SizingCase.h"

namespace {

using namespace xqel::sizing;

constexpr char kName[] = "DVLDSimulation";
// The parts are read and checked before anything is loaded, and a refused case ends before the
// engine exists. After that, valves, tubes and silencer reach the engine mainly as two
// conductances, one for the supply path and one for the exhaust path.
class TDVLDSimulationService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TCaseReader r(c);
    TSysParData sysPar = ReadSysParFlat(r);
    const TSelectedComponents parts = ReadSelectedComponents(r);
    const double setting = r.Number("FCValveSetting", 0);
    // A missing flag counts as TRUE and letter case does not matter; any other value turns the
    // rows off.
    const bool needRows = xqel::AsciiUpper(r.Text("NeedDynaResult", "TRUE")) == "TRUE";
    // Guided drives run the same model and the same ranges.
    if (!CheckSimulationCase(c, "DVLDSimulationMain", sysPar, "Double")) return;

    TxDimvaloCompDat loader(c);
    // Parts the sizing tables do not know, or a line without air, give no end of the run.
    if (const TInputRefusals refused = RunRefusals(*this, loader, parts, sysPar, setting, "Double");
        !refused.empty()) {
      WriteInputErrors(c, refused);
      return;
    }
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
    // A silencer conductance of 0 means there is nothing to combine, not a closed path, so the
    // valve then counts alone.
    if (silencer.CValue != 0) valveC = Combine({valve.CValue, silencer.CValue});

    // Without a flow control valve both values stay at kOpen. With one, only the exhaust gets the
    // conductance of the setting, while the supply gets the valve's full CMax.
    double adjustedC = kOpen, freeC = kOpen;
    if (!parts.FlowValvePartNo.empty()) {
      adjustedC = ThrottleConductance(*this, parts.FlowValvePartNo, setting, throttle.CMax);
      freeC = throttle.CMax;
    }

    const double supplyC = Combine({valveC, cyl.CValue, freeC, Combine({line1.conductance, line2.conductance})});
    const double exhaustC = Combine({cyl.CValue, line2.conductance, adjustedC, valveC});

    TSimuParameters params;
    // Without a selected absorber its stroke counts as 0.
    engine.SetupParameters(params, cyl, sysPar, parts.AbsorberPartNo.empty() ? 0 : absorber.Stroke);
    params.SupplyC = supplyC;
    params.ExhaustC = exhaustC;
    params.CushionC = cyl.CushCValue;

    const double pistonArea = std::numbers::pi * cyl.Dz * cyl.Dz * cyl.PistonNum / 4;
    const double reducedArea = pistonArea - cyl.Ds * cyl.Ds;
    const double area = sysPar.Direction == 1 ? pistonArea : reducedArea;
    // The exhaust conductance and the area give an estimated speed, and the run may last twice the
    // time the stroke takes at it: a stroke of 0.1 at a speed of 0.5 gives 2 * 0.1 / 0.5 = 0.4.
    const double speed = exhaustC / (1.0001580349711059e-5 * area);
    // A closed path or a drive without area has no end time: the engine
    // refuses it instead of dividing by zero.
    const double endTime = speed > 0 && std::isfinite(speed) ? 2 * sysPar.Stroke_In / speed : 0.0;
    // The narrower tube decides, and the value never exceeds 1.0.
    const double flowDiameter = std::min({1.0, line1.tube.DiaIn, line2.tube.DiaIn});
    engine.Simulate(params, cyl.SClassS2, endTime, flowDiameter, valve.TimeOn, cyl.CushionKind);

    // The full bore counts only for direction 1 with SClassS2 equal to 0; every other case takes
    // the bore less the rod.
    const double airArea = sysPar.Direction == 1 && cyl.SClassS2 == 0
                               ? pistonArea
                               : std::numbers::pi / 4 * (cyl.Dz * cyl.Dz - cyl.Ds * cyl.Ds) * cyl.PistonNum;
    const double d2 = line2.tube.DiaIn;
    // The swept volume and the volume of tube 2 are converted to air at ambient pressure. With a
    // gauge pressure of six times ambient the factor is (6 + 1) / 1 = 7.
    const double air = (airArea * sysPar.Stroke_In + std::numbers::pi / 4 * d2 * d2 * sysPar.TubeLength2) * 1000 *
                       (sysPar.Pressure_In + DimvaloFunc::AmbientPressure) / DimvaloFunc::AmbientPressure;

    WriteSimulationResult(c, engine, air, setting, needRows, 1);
  }
};

}  // namespace

void DVLDSimulation_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLDSimulationService>(kName, request, answer);
}
