// Registers the CAD, configurator and engineering calculator services with
// the dispatcher's entry table.
#pragma once

void RegisterEngineeringServices();
