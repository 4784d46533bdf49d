// DVLRSimulation: one swivel of a rotary drive or swivel module on the local
// engine, answered as the element SimulationResult; the swivel angle takes
// the place of the stroke and gives the sense of the motion.
#include <algorithm>
#include <cmath>

#include "framework/Text.h"
#include "sizing/engines/SimuRotary.h"
#include "sizing/families/Families.h"
#include "sizing/families/FamilyParts.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::families;

constexpr char kName[] = "DVLRSimulation";

class TDVLRSimulationService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TCaseReader r(c);
    TSysParData s = ReadSysParFlat(r);
    s.JMassLoad_In = r.Number("JMassLoad_In", 0);
    s.JMassLoad_Ex = r.Number("JMassLoad_Ex", 0);
    s.Distance = r.Number("Distance", 0);
    s.MassAngle = r.Number("MassAngle", 0);
    s.StartAngle = r.Number("StartAngle", 0);
    s.EndAngle = r.Number("EndAngle", 0);
    s.RadialAngle = r.Number("RadialAngle", 0);
    s.Stroke_In = std::fabs(s.StartAngle - s.EndAngle);
    s.Direction = s.StartAngle <= s.EndAngle ? 1 : 0;
    s.CenterOnAxis = s.Distance == 0;
    const TSelectedComponents parts = ReadSelectedComponents(r);
    const double setting = r.Number("FCValveSetting", 0);
    const bool needRows = xqel::AsciiUpper(r.Text("NeedDynaResult", "TRUE")) == "TRUE";
    if (!CheckSimulationCase(c, "DVLRSimulationMain", s, "Rotary")) return;

    TxDimvaloCompDat loader(c);
    // Parts the sizing tables do not know, or a line without air, give no end of the run.
    if (const TInputRefusals refused = RunRefusals(*this, loader, parts, s, setting, "Rotary");
        !refused.empty()) {
      WriteInputErrors(c, refused);
      return;
    }
    TCylDat drive;
    TValve valve;
    TDrossel throttle;
    TSilencer silencer;
    TShockAbsorber absorber;
    xqel::sizing::TTubeLine line1, line2;
    loader.LoadRotaryDrive(parts.CylPartNo, drive);
    loader.LoadValve(parts.ValvePartNo, valve);
    loader.LoadFlowControlValve(parts.FlowValvePartNo, throttle);
    LoadTubeLine(loader, parts.Tube1PartNo, parts.Tube1FittingL, parts.Tube1FittingR, s.TubeLength1, line1);
    LoadTubeLine(loader, parts.Tube2PartNo, parts.Tube2FittingL, parts.Tube2FittingR, s.TubeLength2, line2);
    loader.LoadSilencer(parts.SilencerPartNo, silencer);
    loader.LoadShockAbsorber(parts.AbsorberPartNo, absorber);

    TSimuRotary engine;
    double valveC = valve.CValue;
    if (silencer.CValue != 0) valveC = Combine({valve.CValue, silencer.CValue});
    double throttledC = kOpen, returnC = kOpen;
    if (!parts.FlowValvePartNo.empty()) {
      returnC = ThrottleConductance(*this, parts.FlowValvePartNo, setting, throttle.CMax);
      throttledC = throttle.CMax;
    }
    const double lines = Combine({line1.conductance, line2.conductance});
    const double supplyC = Combine({valveC, drive.CValue, throttledC, lines});
    const double exhaustC = Combine({drive.CValue, line2.conductance, returnC, valveC});

    RequireOpenLine(kName, std::min(supplyC, exhaustC));
    TSimuParameters params;
    // The engine stops the swivel by an angle: the absorber's stroke (m) is
    // the arc it takes where it meets the load, at the impact radius (the
    // page's, else the drive's stop radius).
    double stopAngle = 0;
    if (!parts.AbsorberPartNo.empty()) {
      stopAngle = AbsorberStopAngle(absorber.Stroke, RotaryImpactRadius(r.Number("ImpactRadius", 0), drive.StopRadius));
      // An absorber that takes the whole swivel leaves nothing to run.
      TInputRefusals refused;
      CheckAbsorberWithinSwivel(parts.AbsorberPartNo, stopAngle, s.Stroke_In, refused);
      if (!refused.empty()) return WriteInputErrors(c, refused);
    }
    engine.SetupParameters(params, drive, s, stopAngle);
    params.SupplyC = supplyC;
    params.ExhaustC = exhaustC;
    params.CushionC = drive.CushCValue;
    const double flowDiameter = std::min({1.0, line1.tube.DiaIn, line2.tube.DiaIn});
    engine.Simulate(params, drive.SClassS2, std::max(s.Time_In, 0.05), flowDiameter, valve.TimeOn, drive.CushionKind,
                    drive.AreaEff, s.Direction);

    WriteSimulationResult(c, engine, AirConsumption(drive, s, s.Stroke_In, line2.tube.DiaIn), setting, needRows, 1);
  }
};

}  // namespace

void DVLRSimulation_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLRSimulationService>(kName, request, answer);
}
