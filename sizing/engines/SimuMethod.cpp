#include "sizing/engines/SimuMethod.h"

#include <algorithm>
#include <array>

#include "framework/Clock.h"
#include "sizing/engines/PneumaticPhysics.h"

TSimuTimeout::TSimuTimeout() { Start(); }

void TSimuTimeout::Start() {
  StartTick = xqel::GetClock().TickMs();
  Countdown = 100;
}

void TSimuTimeout::Check() {
  if (--Countdown > 0) return;
  if (xqel::GetClock().TickMs() - StartTick > Limit) throw ESimuTimeout("Simulation timeout");
  Countdown = 100;
}

void CopyParameters(const TSimuParameters& Source, TSimuParameters& Target) { Target = Source; }

TSimuMethod::TSimuMethod() : MethodName("TRK_Method") {}

TSimuMethod::TSimuMethod(std::int32_t Capacity)
    : MethodName("TSimuMethod"), MaxSamples(std::max<std::int32_t>(2000, Capacity)) {}

TSimuMethod::~TSimuMethod() = default;

std::string TSimuMethod::GetName() const { return MethodName; }

double TSimuMethod::RequiredThrottleConductance(const TValve& Valve, const TCylDat& Drive,
                                                const TDrossel& Throttle, double TubeC, double WantedC) const {
  const std::array<double, 3> line{Drive.CValue, TubeC, Valve.CValue};
  const double total = DimvaloFunc::CombineConductances(line);
  // A line already slower than wanted needs the throttle fully open.
  double x = total >= WantedC ? DimvaloFunc::RemoveSeriesConductance(WantedC, total) : Throttle.CMax;
  return std::min(x, Throttle.CMax);
}
