// DVLSCylLimits: what a single-acting cylinder must reach for the system
// parameters: stroke, pressure rating, flow factor, and the holding and the
// moving force its air and its spring share.
#include <algorithm>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/families/Families.h"
#include "sizing/services/SizingCase.h"

namespace {

using namespace xqel::sizing;
using namespace DimvaloFunc;

constexpr char kName[] = "DVLSCylLimits";

class TDVLSCylLimitsService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    TSysParData s = ReadLinearLimitsCase(c, "DVLSCCylLimitsMain");
    // Speed and acceleration need a wanted time.
    if (s.Time_In == 0) throw ExQELError(xqel::kErrBadRequest, "DVLSCylLimits: no limits without a positioning time");
    const double speed = s.Stroke_In / s.Time_In;
    // The factor does not depend on the pressure; without one it is taken at ambient.
    const double factor = MinConductanceFactor(speed, 0.3, s.Pressure_In > 0 ? s.Pressure_In : AmbientPressure);
    const double holding = ForceWithGravity(s.Thrust_In, s.Direction, s.MassLoad_In, s.Angle);
    const double moving = NetMovingForce(holding, s.Stroke_In, s.Time_In, s.MassLoad_In, s.Friction_In, s.Angle);

    c.XML_Write_ApplicationTagStart("SCylLimit", true);
    c.XML_Write_ApplicationUnitExtendedS("dStrokeMin_MM", 1000 * s.Stroke_In * 0.999);
    c.XML_Write_ApplicationUnitExtendedS("dP_Max_bar", s.Pressure_In * 0.00001);
    c.XML_Write_ApplicationUnitExtendedS("dC_MinFactor", factor);
    c.XML_Write_ApplicationUnitExtendedS("dForce4Holding", std::max(0.0, holding));
    c.XML_Write_ApplicationUnitExtendedS("dForce4Moving", std::max(0.0, moving));
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void DVLSCylLimits_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLSCylLimitsService>(kName, request, answer);
}
