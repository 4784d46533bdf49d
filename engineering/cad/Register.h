// Registers the CAD services and pages with the dispatcher's entry table.
#pragma once

void RegisterCadServices();
