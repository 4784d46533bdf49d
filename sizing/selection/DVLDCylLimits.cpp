// DVLDCylLimits: what a double-acting cylinder must reach for a linear drive
// task: the smallest piston diameter for the needed force, the smallest
// stroke, the pressure it must stand, the smallest flow factor for the wanted
// time, and the force itself.
#include <cmath>
#include <numbers>

#include <algorithm>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/selection/SelectionServices.h"
#include "sizing/services/SizingCase.h"

namespace {

using namespace xqel::sizing;
using namespace DimvaloFunc;

constexpr char kName[] = "DVLDCylLimits";

class TDVLDCylLimitsService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    TSysParData s = ReadLinearLimitsCase(c, "DVLDCylLimitsMain");
    // Both divide: a zero time or pressure has no limits, and the callers
    // then read none (so their lists are not narrowed by made-up figures).
    if (s.Time_In == 0 || s.Pressure_In == 0)
      throw ExQELError(xqel::kErrBadRequest, "DVLDCylLimits: no limits for a time or pressure of 0");

    const double m = s.MassLoad_In;
    double holding = ForceWithGravity(s.Thrust_In, s.Direction, m, s.Angle);
    double moving = NetMovingForce(holding, s.Stroke_In, s.Time_In, m, s.Friction_In, s.Angle);
    if (holding < 0) holding = 0;
    if (moving < 0) moving = 0;
    const double force = std::max(holding, moving);
    double area = force / (0.8 * s.Pressure_In);
    if (s.Direction != 1) area *= 1.2;

    c.XML_Write_ApplicationTagStart("CylLimit", true);
    c.XML_Write_ApplicationUnitWStr("DzMin_MM", xQELExtendedToStrS(1000 * std::sqrt(4 * area / std::numbers::pi)));
    c.XML_Write_ApplicationUnitWStr("StrokeMin_MM", xQELExtendedToStrS(1000 * s.Stroke_In * 0.999));
    c.XML_Write_ApplicationUnitWStr("P_Max_bar", xQELExtendedToStrS(s.Pressure_In * 0.00001));
    c.XML_Write_ApplicationUnitWStr("C_MinFactor",
                                    xQELExtendedToStrS(MinConductanceFactor(s.Stroke_In / s.Time_In, 0.3, s.Pressure_In)));
    c.XML_Write_ApplicationUnitWStr("Force3_X", xQELExtendedToStrS(force));
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void DVLDCylLimits_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLDCylLimitsService>(kName, request, answer);
}
