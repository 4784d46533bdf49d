// What every local simulation service answers alike: the element
// SimulationResult with its scalar results and Dynamic rows, and the
// conductance arithmetic of the air path that feeds it.
#pragma once

#include <initializer_list>
#include <string>

#include "framework/Service.h"

class TSimuMethod;

namespace xqel::sizing {

// No restriction: the conductance of a path element that is not there.
inline constexpr double kOpen = 100.0;

// Conductances in series.
double Combine(std::initializer_list<double> conductances);

// Number text of a single-precision sample value: its shortest exact digits.
std::string FloatText(float v);

// SimulationResult of a local run: the scalar results, then one Dynamic row
// per sample (row 0 the state before the motion). minRows rows at least.
void WriteSimulationResult(TxQELApplicationConnection& c, const TSimuMethod& engine, double airConsumption,
                           double setting, bool withRows, int minRows);

}  // namespace xqel::sizing
