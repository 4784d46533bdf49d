// Registers the part pages with the dispatcher's entry table.
#pragma once

void RegisterPartPages();
