// The grid window in Qt Widgets, made by the factory the window service calls
// on the GUI thread. No Qt type appears here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "windows/grid/GridWindow.h"

namespace xqel::windows {

std::unique_ptr<IGridWindow> MakeQtGridWindow(std::shared_ptr<TGridModel> model, TxQELService* caller);

// The notice that flashes a word beside two screen points and closes itself
// after 200 ms (the grid shows "STOP" this way).
void ShowFlashMessage(int x1, int y1, int x2, int y2, const std::string& text);

}  // namespace xqel::windows

namespace xqel::windows {

// The legend of the colour groups (modal). Test drivers may close it through
// the returned-before-show hook.
struct TLegendTexts {
  std::string Caption, Ok, Mode, Explanation, Remarks, Heading2, Heading1;
};
void ShowLegendWindow(const TLegendTexts& texts, const std::vector<TColourGroup>& entries);
// An enlarged picture with its OK, print, save and copy buttons (modal).
struct TImageTexts {
  std::string Caption, Ok, Print, Save, Copy;
  // The screen point the window is centred on (none: the screen's centre).
  int X = -1, Y = -1;
  // The owning window's name: the save dialog's folder is kept under it.
  std::string Owner;
};
void ShowImageWindow(const std::string& path, const std::string& suggestedName, const TImageTexts& texts);
// Called with each small window right after it is shown (tests close it).
void SetSmallWindowShownHook(std::function<void(const std::string& kind, void* window)> hook);
// The wait message of a grid data rebuild: a small notice in the screen's
// centre while a display exists.
struct TGridWaitMessage;
TGridWaitMessage MakeQtWaitMessage();

// Where pictures are printed: the system's default printer (nullopt, the
// default), no printer at all (""), or a PDF file standing in for a printer.
// The print items and buttons are enabled only while there is a printer.
void SetPrintTarget(std::optional<std::string> target);

// Closes a small window handed to that hook (as its OK would; cancel with false).
void CloseSmallWindow(void* window, bool ok = true);
// Clicks a button of a small window by its name ("BtnPrint"); false when the
// window has no such button or it is disabled.
bool ClickSmallWindowButton(void* window, const std::string& name);
// Runs that hook for a small window of another library (window is its QDialog).
void NotifySmallWindowShown(const std::string& kind, void* window);

}  // namespace xqel::windows
