// DVTheoryValues: the conductance sums that the supply and exhaust lines of
// a double-acting or rotary drive need for the wanted motion, estimated
// without a simulation; the finders take them as the flow requirement.
#include <cmath>

#include "framework/Document.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/services/Services.h"
#include "sizing/services/SizingCase.h"

namespace {

using namespace xqel::sizing;
using namespace DimvaloFunc;

constexpr char kName[] = "DVTheoryValues";
constexpr double kFlowFactor = 1.0001580349711059e-5;
constexpr double kCriticalRatio = 0.3;
constexpr double kCap = 1.5973446820172076e-7;

// A zero time, radius or mass has no estimate: the request fails instead of
// answering infinite or undefined sums.
double Divide(double a, double b) {
  // The test covers the divisor only; a numerator that is not finite passes through and is caught
  // by the check before the answer is written.
  if (b == 0 || !std::isfinite(b)) throw ExQELError(xqel::kErrBadRequest, "DVTheoryValues: no estimate for this case");
  return a / b;
}

class TDVTheoryValuesService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TCaseReader r(c);
    TSysParData s = ReadSysParFlat(r);
    MakeSysParPositive("DVTheoryValuesMain", s);
    const bool rotary = r.Text("WebCylinderType") == "Rotary";
    double jLoad = 0;
    if (rotary) {
      jLoad = r.Number("JMassLoad_In", 0);
      const double start = r.Number("StartAngle", 0), end = r.Number("EndAngle", 0);
      // For a rotary drive the swept angle takes the place of the stroke and the order of the
      // angles gives the direction: from 1.5 to 0 gives a stroke of 1.5 and direction 0.
      s.Stroke_In = std::fabs(start - end);
      s.Direction = start <= end ? 1 : 0;
    }

    TxDimvaloCompDat loader(c);
    TCylDat cyl;
    const std::string partNo = r.Text("CylPartNo");
    if (rotary) loader.LoadRotaryDrive(partNo, cyl);
    else loader.LoadCylinder(partNo, cyl, s.Stroke_In);
    if (cyl.Stroke < 0.001) cyl.Stroke = s.Stroke_In;

    double v = Divide(s.Stroke_In, s.Time_In);
    double travel = s.Stroke_In;
    double a1, a2;
    if (rotary) {
      // Multiplying by the radius turns angle and angular speed into path and path speed, so the
      // formulas below serve both kinds of drive.
      v *= cyl.Radius;
      travel *= cyl.Radius;
      a1 = 1e-6 * cyl.AreaEff;
      a2 = 1e-6 * (cyl.AreaEff - cyl.Dz);
    } else {
      a1 = CircleArea(cyl.Dz);
      a2 = CircleArea(cyl.Dz) - CircleArea(cyl.Ds);
    }
    // From here on a1 is the driven side and a2 the exhausting side, whichever way the drive
    // moves.
    if (s.Direction != 1) std::swap(a1, a2);
    const double p = s.Pressure_In + AmbientPressure;

    double force, mass;
    if (rotary) {
      const double radius = cyl.Radius;
      // Torques become forces at the radius. The last term scales M6Bar1M with the pressure: at
      // 300000 it takes half of it, and a tenth of that counts.
      force = (s.Thrust_In == 0 ? 0 : Divide(std::fabs(s.Thrust_In), radius)) + Divide(0.1 + s.Friction_In, radius) +
              Divide(0.1 * (cyl.M6Bar1M * s.Pressure_In / 600000), radius);
      // An inertia acts like the mass J / r² at the radius: 0.02 at a radius of 0.1 counts as 2.
      mass = s.MassLoad_In + Divide(jLoad, radius * radius);
    } else {
      mass = s.MassLoad_In + cyl.MovingMass;
      double f0 = std::fabs(ForceWithGravity(s.Thrust_In, s.Direction, mass, s.Angle));
      if (s.Direction == 0) f0 = -f0;
      force = f0 + std::cos(s.Angle) * 0.02 * s.MassLoad_In * Gravity + 0.1 * a1 * s.Pressure_In + s.Friction_In;
    }
    const double pB = SteadyStateBackPressure(p, a1, a2, 2.0 / 3.0, force, kCriticalRatio);

    double cOut = kFlowFactor * v * a2;
    // The supply is first set to 1.5 times the exhaust, then both are capped separately, so the
    // ratio is lost once a cap applies: 1.2e-7 would give 1.8e-7, which kCap cuts to about 1.6e-7.
    double cIn = 1.5 * cOut;
    for (double* cv : {&cOut, &cIn}) *cv = std::min({*cv, kCap, cyl.CValue / 1.8});

    const double acc = Divide(0.6 * (a1 * s.Pressure_In - force), mass);
    // This is the path needed to reach v, v² / (2 * acc): 0.5 at an acceleration of 5 takes 0.025.
    const double xa = 0.5 * acc * std::pow(Divide(v, acc), 2);
    double cushion = cyl.CushLen;
    // A cushion longer than the travel is cut to half the travel, so some path is left before it.
    if (travel < cushion) cushion = travel / 2;
    const double k = cushion > 0.001 ? 0.33 : 0.5;
    double u;
    // If the drive cannot reach v before the cushion begins, u comes from accelerating over the
    // path that is left; otherwise it comes from the exhaust flow, reduced by the share of the
    // travel spent on acceleration and cushion.
    if (xa + cushion >= travel) {
      u = k * acc * std::sqrt(Divide(2 * (travel - cushion), acc));
    } else {
      const double qv = MassFlow(pB, AmbientPressure, cOut, kCriticalRatio) / AirDensity;
      const double area = s.Direction == 1 ? a2 : a1;
      const double u0 = Divide(qv, kFlowFactor * area * pB);
      u = 0.85 * u0 * std::pow(k, Divide(xa + cushion, travel));
    }
    // A speed near zero is replaced so that the division below stays finite.
    if (std::fabs(u) < 0.0001) u = 0.001;
    // The supply sum grows as the estimated speed falls short of the wanted one: half the speed
    // doubles it. The exhaust sum is not scaled.
    const double cSumIn = cIn * v / u;
    // This also catches a root of a negative value above, which reaches here as an undefined
    // number.
    if (!std::isfinite(cSumIn) || !std::isfinite(cOut))
      throw ExQELError(xqel::kErrBadRequest, "DVTheoryValues: no estimate for this case");

    c.XML_Write_ApplicationTagStart("TheoryValues", true);
    c.XML_Write_ApplicationUnitWStr("C_SUM_IN", xQELExtendedToStrS(cSumIn));
    c.XML_Write_ApplicationUnitWStr("C_SUM_OUT", xQELExtendedToStrS(cOut));
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void DVTheoryValues_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVTheoryValuesService>(kName, request, answer);
}
