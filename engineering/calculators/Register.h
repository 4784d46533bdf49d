// Registers the engineering calculator services.
#pragma once

void RegisterEngineeringCalculatorServices();
