// Registers the search pages with the dispatcher's entry table.
#pragma once

void RegisterSearchPagesServices();
