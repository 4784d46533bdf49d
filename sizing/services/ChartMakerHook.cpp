/*
 * Keeps one process-wide factory pointer in an atomic; installing replaces it, and creating calls
 * the one installed at that moment or yields null.
 */
#include "sizing/services/ChartMakerHook.h"

#include <atomic>

namespace xqel::sizing {

namespace {
std::atomic<TChartMakerFactory> g_factory{nullptr};
}  // namespace

void SetChartMakerFactory(TChartMakerFactory factory) { g_factory.store(factory); }

std::unique_ptr<TChartMaker> CreateChartMaker() {
  // Loaded once, so that the test and the call use the same pointer.
  const TChartMakerFactory factory = g_factory.load();
  return factory ? factory() : nullptr;
}

}  // namespace xqel::sizing
