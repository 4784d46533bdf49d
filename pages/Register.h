// Registers the catalogue page services with the dispatcher's entry table.
#pragma once

void RegisterPagesServices();
