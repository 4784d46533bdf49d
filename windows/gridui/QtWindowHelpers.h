// Qt sides of the window helper routines, shared by the grid, basket and
// order windows (inside the Qt window libraries only).
#pragma once

#include <string>

class QDialog;
class QKeyEvent;
class QObject;
class QTableView;
class QWidget;

namespace xqel::windows {

// The last visible column of a table view takes up what the other columns
// leave of the view's width (FitLastGridColumn); it keeps its width when its
// title would not fit.
void FitLastColumn(QTableView* grid);
// Opens the help page "xQELLIB_" + language of the installation in the
// desktop's browser (HelpPagePath); false when there is none.
bool OpenHelpPage(const std::string& language);

// Return or the keypad's Enter (whatever the keypad modifier says).
bool IsEnterKey(const QKeyEvent* e);
// Enter as the user's own key in one window: a press is the user's when it
// is no repeat of a key held down (Qt's repeat flag, or the X server's stamp
// of a repeat's release and press alike, which that flag misses); a release
// counts only where that window saw the user's press, so the release of a
// press another window took (the OK that closed the window before) does
// nothing here.
class TEnterKey {
 public:
  // A press in target: true when it is the user's own.
  bool Press(const QObject* target, const QKeyEvent* e);
  // A release in target: true when it ends the user's own press there.
  bool Release(const QObject* target, const QKeyEvent* e);

 private:
  const QObject* pressedIn_ = nullptr;
};

// Enter (the keypad's too) on a focused push or tool button of window clicks
// it, once for the user's own press: a key held down, or the release of a
// press another window took, clicks nothing. Buttons that toggle keep their
// keys as they are.
void ClickFocusedButtonsOnEnter(QWidget* window);

// Shows w in front and gives it the keyboard once it is on the screen (a
// window manager does not always activate a new window, and a window under
// Xvfb has none).
void ActivateWhenShown(QWidget* w);
// Runs a modal window activated and, once it closes, gives the keyboard back
// to the window that had it before (nothing else would under Xvfb); its result.
int ExecActivated(QDialog& d);

}  // namespace xqel::windows
