// The grid window in Qt Widgets, made by the factory the window service calls
// on the GUI thread. No Qt type appears here.
#pragma once

#include <memory>

#include "windows/grid/GridWindow.h"

namespace xqel::windows {

std::unique_ptr<IGridWindow> MakeQtGridWindow(std::shared_ptr<TGridModel> model, TxQELService* caller);

// The notice that flashes a word beside two screen points and closes itself
// after 200 ms (the grid shows "STOP" this way).
void ShowFlashMessage(int x1, int y1, int x2, int y2, const std::string& text);

}  // namespace xqel::windows
