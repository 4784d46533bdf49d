// The start-up units of the program, initialised once before the main block
// in a fixed order and finalised in reverse order after it. Parts of the
// server that need a step at program start add it to their slot.
#pragma once

#include <functional>
#include <string>

namespace xqel {

enum class UnitSlot : int {
  FrameworkStarter = 2,
  SoapRegistration = 4,
  IISAdministration = 5,
  FrontEndData = 6,
  ContentGetter = 7,
  MainWindow = 9,
  SocketEmulation = 10,
};

void AddUnitInitialisation(UnitSlot slot, std::string name, std::function<void()> init,
                           std::function<void()> finalise = {});
// Runs every initialisation in slot order (within a slot in order of adding).
void InitialiseUnits();
// Runs the finalisations of the units initialised, in reverse order.
void FinaliseUnits();

}  // namespace xqel
