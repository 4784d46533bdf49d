#pragma once

// Puts the pages of the catalogue's main screen into the dispatcher's table.
void RegisterPagesBrowseServices();
