#include "engineering/Register.h"

#include "engineering/calculators/Register.h"

void RegisterEngineeringServices() { RegisterEngineeringCalculatorServices(); }
