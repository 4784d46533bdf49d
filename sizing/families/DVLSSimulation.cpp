// DVLSSimulation: one stroke of a single-acting cylinder with its return
// spring on the local engine, answered as the element SimulationResult. The
// whole line is one conductance: the supply line when the stroke is the
// pressurised one, the exhaust line when the spring drives it.
#include <algorithm>

#include "framework/Text.h"
#include "sizing/engines/SimuSingle.h"
#include "sizing/families/Families.h"
#include "sizing/families/FamilyParts.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::families;

constexpr char kName[] = "DVLSSimulation";

class TDVLSSimulationService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    TSimuSingle engine;
    const TCaseReader r(c);
    TSysParData s = ReadSysParFlat(r);
    s.Drueckend = ReadBoolean(r, "Drueckend", false);
    const TSelectedComponents parts = ReadSelectedComponents(r);
    const double setting = r.Number("FCValveSetting", 0);
    if (!CheckSimulationCase(c, "DVLSSimulationMain", s, "Single")) return;
    const bool pushing = s.Direction == 1 ? s.Drueckend : !s.Drueckend;

    TxDimvaloCompDat loader(c);
    // Parts the sizing tables do not know, or a line without air, give no end of the run.
    if (const TInputRefusals refused = RunRefusals(*this, loader, parts, s, setting, "Single");
        !refused.empty()) {
      WriteInputErrors(c, refused);
      return;
    }
    TCylDat cyl;
    TValve valve;
    TDrossel throttle;
    TSilencer silencer;
    TShockAbsorber absorber;
    xqel::sizing::TTubeLine line1, line2;
    loader.LoadCylinder(parts.CylPartNo, cyl, s.Stroke_In);
    loader.LoadValve(parts.ValvePartNo, valve);
    loader.LoadFlowControlValve(parts.FlowValvePartNo, throttle);
    LoadTubeLine(loader, parts.Tube1PartNo, parts.Tube1FittingL, parts.Tube1FittingR, s.TubeLength1, line1);
    LoadTubeLine(loader, parts.Tube2PartNo, parts.Tube2FittingL, parts.Tube2FittingR, s.TubeLength2, line2);
    loader.LoadSilencer(parts.SilencerPartNo, silencer);
    loader.LoadShockAbsorber(parts.AbsorberPartNo, absorber);

    // A silencer that is not found would close the exhaust: only a found one
    // joins the valve.
    double valveC = valve.CValue;
    if (!xqel::Trim(parts.SilencerPartNo).empty() && silencer.CValue != 0)
      valveC = Combine({valve.CValue, silencer.CValue});

    double lineC;
    if (parts.FlowValvePartNo.empty()) {
      lineC = pushing ? Combine({cyl.CValue, line2.conductance, valveC, line1.conductance})
                      : Combine({valveC, cyl.CValue, line2.conductance});
    } else {
      const double throttleC = ThrottleConductance(*this, parts.FlowValvePartNo, setting, throttle.CMax);
      lineC = pushing ? Combine({cyl.CValue, line2.conductance, throttleC, valveC, line1.conductance})
                      : Combine({cyl.CValue, valveC, throttleC, line2.conductance});
    }

    RequireOpenLine(kName, lineC);
    TSimuParameters params;
    if (parts.AbsorberPartNo.empty()) engine.SetupParameters(params, cyl, s);
    else engine.SetupParametersWithStop(params, cyl, s, absorber.Stroke);
    params.SupplyC = lineC;
    params.ExhaustC = lineC;
    const double flowDiameter = std::min({1.0, line1.tube.DiaIn, line2.tube.DiaIn});
    engine.Simulate(params, pushing ? 1 : 0, s.Time_In, flowDiameter, cyl.SpringFMax, cyl.SpringK, valve.TimeOn);

    WriteSimulationResult(c, engine, AirConsumption(cyl, s, s.Stroke_In, line2.tube.DiaIn), setting, true, 0);
  }
};

}  // namespace

void DVLSSimulation_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLSSimulationService>(kName, request, answer);
}
