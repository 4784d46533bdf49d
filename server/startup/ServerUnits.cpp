/*
 * Collects start-up steps in g_units and moves them to g_initialised as they run, which is the
 * list FinaliseUnits walks backwards.
 */
#include "server/startup/ServerUnits.h"

#include <algorithm>
#include <vector>

#include "framework/Trace.h"

namespace xqel {

namespace {

struct Unit {
  UnitSlot slot;
  std::string name;
  std::function<void()> init;
  std::function<void()> finalise;
};

std::vector<Unit> g_units;
std::vector<Unit> g_initialised;

}  // namespace

void AddUnitInitialisation(UnitSlot slot, std::string name, std::function<void()> init,
                           std::function<void()> finalise) {
  g_units.push_back({slot, std::move(name), std::move(init), std::move(finalise)});
}

void InitialiseUnits() {
  // Taken out first, so a second call does not run the same units again.
  std::vector<Unit> units = std::move(g_units);
  g_units.clear();
  std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.slot < b.slot; });
  for (auto& u : units) {
    if (u.init) u.init();
    // Recorded after its initialisation returned: a unit whose initialisation throws is not
    // finalised.
    g_initialised.push_back(std::move(u));
  }
}

void FinaliseUnits() {
  for (auto it = g_initialised.rbegin(); it != g_initialised.rend(); ++it) {
    // Caught per unit, so one failure does not keep the others from being finalised.
    try {
      if (it->finalise) it->finalise();
    } catch (const std::exception& e) {
      xQELDS("Finalising " + it->name + " failed: " + e.what(), 3);
    }
  }
  g_initialised.clear();
}

}  // namespace xqel
