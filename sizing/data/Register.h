// Registers the sizing table services with the dispatcher's entry table.
#pragma once

void RegisterSizingDataServices();
