/*
 * Gathers the registrations of three engineering areas behind a single call for the program's
 * start.
 */
#include "engineering/Register.h"

#include "engineering/cad/Register.h"
#include "engineering/calculators/Register.h"
#include "engineering/configurator/Register.h"

void RegisterEngineeringServices() {
  RegisterCadServices();
  RegisterConfiguratorServices();
  RegisterEngineeringCalculatorServices();
}
