// The order windows in Qt Widgets: the order dialog, the memo editor, the
// favourites question, the configurator and the basket window. No Qt type
// appears here; every function runs on the GUI thread.
#pragma once

#include <functional>
#include <string>

#include "windows/order/OrderWindows.h"

namespace xqel::windows {

// The window functions the services call (set with SetOrderWindows).
TOrderWindows MakeQtOrderWindows();

bool RunOrderDialogWindow(TOrderDialogModel& model, const std::function<bool(TConfiguratorResult&)>& configure);
// The memo editor over a rectangle (screen coordinates): true when the user
// confirmed with OK and a cancel caption was given; text then holds the edit.
bool EditMemoText(const TScreenRect& rect, const std::string& okCaption, const std::string& cancelCaption,
                  std::string& text, int cursorPosition, int maxLength, int scrollBarChoice);
bool ConfirmOverwrite(const TFavouriteQuestion& question);
bool RunConfiguratorWindow(const TConfiguratorRequest& request, TConfiguratorResult& result);
bool RunBasketWindow(TBasketModel& model);
// Whether the configurator window shows the page itself: Qt WebEngine is
// built in and a web view starts here (a check in a child process, once per
// environment).
bool ConfiguratorHasWebView();

}  // namespace xqel::windows
