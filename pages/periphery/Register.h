// Registers the periphery's page services with the dispatcher's entry table.
#pragma once

void RegisterPagesPeripheryServices();
