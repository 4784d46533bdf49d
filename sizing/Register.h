// Registers the sizing services with the dispatcher's entry table.
#pragma once

void RegisterSizingServices();
