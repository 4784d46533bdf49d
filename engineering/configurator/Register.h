// Registers the configurator services and the configurator page with the
// dispatcher's entry table.
#pragma once

void RegisterConfiguratorServices();
