// Registers the search front services with the dispatcher's entry table.
#pragma once

void RegisterSearchFrontServices();
