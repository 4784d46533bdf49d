// Registers the engineering services with the dispatcher's entry table.
#pragma once

void RegisterEngineeringServices();
