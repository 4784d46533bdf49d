// Registers the search services with the dispatcher's entry table.
#pragma once

void RegisterSearchServices();
