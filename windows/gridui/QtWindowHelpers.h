// Qt sides of the window helper routines, shared by the grid, basket and
// order windows (inside the Qt window libraries only).
#pragma once

#include <string>

class QTableView;

namespace xqel::windows {

// The last visible column of a table view takes up what the other columns
// leave of the view's width (FitLastGridColumn); it keeps its width when its
// title would not fit.
void FitLastColumn(QTableView* grid);
// Opens the help page "xQELLIB_" + language of the installation in the
// desktop's browser (HelpPagePath); false when there is none.
bool OpenHelpPage(const std::string& language);

}  // namespace xqel::windows
