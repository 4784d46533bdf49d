// DVLRCylLimits: what a rotary drive must reach for a swivel task: the torque
// at 6 bar, the swivel angle, the pressure rating and the flow factor.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/families/Families.h"
#include "sizing/services/SizingCase.h"

namespace {

using namespace xqel::sizing;
using namespace DimvaloFunc;

// Turns one swivel task into the four limits a rotary drive is searched by. The angles first give
// the swivel, its sense and whether the load sits on the axis. These feed the static torque, the
// accelerating torque is set against it, and friction is added last; swivel, time and pressure
// separately give the flow factor. All results leave in one RCylLimit element, whose unit names
// DVLRCylinder asks for.
constexpr char kName[] = "DVLRCylLimits";

class TDVLRCylLimitsService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    auto number = [&](const char* name) { return c.XML_Read_ApplicationUnitExtendedS(name, 0); };
    TSysParData s;
    s.Thrust_In = number("Thrust_In");
    s.Pressure_In = number("Pressure_In");
    s.MassLoad_In = number("MassLoad_In");
    s.Friction_In = number("Friction_In");
    s.Time_In = number("Time_In");
    s.Angle = number("Angle");
    s.JMassLoad_In = number("JMassLoad_In");
    s.JMassLoad_Ex = number("JMassLoad_Ex");
    s.Distance = number("Distance");
    s.StartAngle = number("StartAngle");
    s.EndAngle = number("EndAngle");
    s.MassAngle = number("MassAngle");
    s.RadialAngle = number("RadialAngle");
    s.CenterOnAxis = s.Distance == 0;
    // Equal angles count as forward, with a swivel of 0.
    s.Direction = s.StartAngle <= s.EndAngle ? 1 : 0;
    s.Stroke_In = std::fabs(s.StartAngle - s.EndAngle);
    MakeSysParPositive("DVLRCylLimitsMain", s);
    // The acceleration needs a wanted time, the torque figure a pressure.
    if (s.Time_In == 0 || s.Pressure_In == 0)
      throw ExQELError(xqel::kErrBadRequest, "DVLRCylLimits: no limits without a positioning time and a pressure");

    const double g = Gravity, m = s.MassLoad_In, r = s.Distance;
    const double a0 = s.StartAngle, a1 = s.EndAngle;
    const double friction = s.Friction_In + 0.1;
    double startTorque, largest;
    if (s.CenterOnAxis) {
      startTorque = -s.Thrust_In;
      largest = -s.Thrust_In;
    } else {
      startTorque = std::cos(s.MassAngle + a0) * std::cos(s.Angle) * g * m * r + s.Thrust_In;
      const double k = std::cos(s.Angle + s.MassAngle) * g * m * r;
      // The step keeps its sign, so falling angles are sampled too. From 0 to pi the samples run
      // from 0.0157 to pi; the start angle itself is covered by startTorque.
      const double step = (a1 - a0) / 200;
      double high = -20000, low = 20000;
      for (int i = 1; i <= 200; ++i) {
        const double y = std::cos(a0 + i * step) * k + friction;
        high = std::max(high, y);
        low = std::min(low, y);
      }
      largest = std::fabs(high) > std::fabs(low) ? high : low;
    }
    // Constant acceleration from rest covers half of acc times time squared, so pi rad in 1 s
    // needs 6.28 rad/s².
    const double acc = 2 * s.Stroke_In / (s.Time_In * s.Time_In);
    // Centred load, load torque 10, inertia 0.01, acc 6.28: forward gives |-10 - 0.063| = 10.063,
    // backward |0.063 - 10| = 9.937, which the next step lifts to the static 10.
    double torque = s.Direction == 1 ? std::fabs(startTorque - acc * s.JMassLoad_In)
                                     : std::fabs(acc * s.JMassLoad_In + startTorque);
    if (std::fabs(largest) > torque) torque = std::fabs(largest);
    torque += friction;

    const double speed = s.Stroke_In / s.Time_In;
    const double pa = s.Pressure_In + AmbientPressure;
    const double flow = 1.0001580349711059e-5 * speed * pa * 3 / 4;
    const double factor = 1.73 * 1.8 * 100000000 * RequiredConductance(flow, 0.3, pa, 0.75 * pa);

    c.XML_Write_ApplicationTagStart("RCylLimit", true);
    // Radians become degrees, less 0.1 % slack: pi gives 179.82, so a drive of exactly 180 degrees
    // still passes.
    c.XML_Write_ApplicationUnitExtendedS("dStrokeMin_MM", 0.999 * s.Stroke_In * 180 / std::numbers::pi);
    c.XML_Write_ApplicationUnitExtendedS("dP_Max_bar", s.Pressure_In * 0.00001);
    c.XML_Write_ApplicationUnitExtendedS("dC_MinFactor", factor);
    // Scales the torque to 6 bar with 0.8 in the divisor: 10 N·m at 300000 Pa gives 600000 * 10 /
    // 240000 = 25.
    c.XML_Write_ApplicationUnitExtendedS("dDzMin_MM", 600000 * torque / (0.8 * s.Pressure_In));
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void DVLRCylLimits_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLRCylLimitsService>(kName, request, answer);
}
