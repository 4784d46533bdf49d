// DVLSCValues: the conductance the line of a single-acting cylinder needs to
// cover the stroke in the wanted time, found by the engine's time search from
// a closed-form start value.
#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/engines/SimuSingle.h"
#include "sizing/families/Families.h"
#include "sizing/families/FamilyParts.h"

namespace {

using namespace xqel::sizing;
using namespace xqel::sizing::families;
using namespace DimvaloFunc;

// Finds the C value with which a single-acting cylinder makes its stroke in the wanted time. The
// case and the cylinder's data are loaded first, and a cylinder without moving mass is answered
// with a message and an empty value. A flow estimate then gives the start conductance, and the
// engine's search refines it.
constexpr char kName[] = "DVLSCValues";
constexpr char kMassError[] = "!!!!!MassError, Floating point division by zero!";

class TDVLSCValuesService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TCaseReader r(c);
    TSysParData s;
    s.Thrust_In = r.Number("Thrust_In", 0);
    s.Pressure_In = r.Number("Pressure_In", 0);
    s.MassLoad_In = r.Number("MassLoad_In", 0);
    s.Friction_In = r.Number("Friction_In", 0);
    s.Time_In = r.Number("Time_In", 0);
    s.Stroke_In = r.Number("Stroke_In", 0);
    s.Angle = r.Number("Angle", 0);
    s.Direction = static_cast<std::int32_t>(r.Integer("Direction", 0));
    const bool actionPush = ReadBoolean(r, "ActionPush", false);
    MakeSysParPositive("DVLSCValuesMain", s);

    TxDimvaloCompDat loader(c);
    TCylDat cyl;
    loader.LoadCylinder(r.Text("CylPartNo"), cyl, s.Stroke_In);
    // A stroke under 1 mm counts as not given, and the wanted stroke takes its place.
    if (cyl.Stroke < 0.001) cyl.Stroke = s.Stroke_In;
    double mass = cyl.MovingMass;
    // The rod's mass grows with the stroke: 0.2 kg plus 0.1 m at 0.6 kg/m gives 0.26 kg. The sum
    // serves only the zero test below.
    if (cyl.VariableStroke) mass += s.Stroke_In * cyl.MassRod;
    if (mass == 0) {
      c.XML_Write_ApplicationData("Message", kMassError);
      WriteValue(c, "");
      return;
    }
    // The start value divides by the wanted time.
    if (s.Time_In == 0) throw ExQELError(xqel::kErrBadRequest, "DVLSCValues: no C value without a positioning time");
    // Air that pushes acts on the whole piston, otherwise on the ring around the rod: for 20 and 8
    // mm, 314 against 264 mm².
    const double area = actionPush ? CircleArea(cyl.Dz) : CircleArea(cyl.Dz) - CircleArea(cyl.Ds);
    // True when air drives the stroke, whichever way it goes: extending with a pushing cylinder or
    // retracting with a pulling one. Otherwise the spring moves it.
    const bool pushing = s.Direction == 1 ? actionPush : !actionPush;
    const double p = s.Pressure_In + AmbientPressure;
    const double flow = 1.0001580349711059e-5 * p * area * s.Stroke_In / s.Time_In;
    const double c0 = RequiredConductance(flow, 0.3, p, AmbientPressure);

    TSimuSingle engine;
    const TConductanceSearch found = engine.FindConductanceForTime(cyl, s, c0, s.Time_In, 0.006, pushing ? 1 : 0, 0);
    WriteValue(c, xQELExtendedToStrS(found.Conductance));
  }

 private:
  static void WriteValue(TxQELApplicationConnection& c, const std::string& value) {
    c.XML_Write_ApplicationTagStart("TheoryValues", true);
    c.XML_Write_ApplicationUnitWStr("CValues", value);
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void DVLSCValues_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLSCValuesService>(kName, request, answer);
}
