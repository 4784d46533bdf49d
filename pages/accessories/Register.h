// Registers the pages of the accessories screen with the dispatcher's entry table.
#pragma once

void RegisterAccessoryPages();
