// Qt sides of the window helper routines, shared by the grid, basket and
// order windows (inside the Qt window libraries only).
#pragma once

#include <functional>
#include <string>

class QDialog;
class QKeyEvent;
class QObject;
class QRect;
class QSplitter;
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

// A panel's stored size as a window keeps it: the size read until the user
// drags a handle of the panel's splitter, then the size the drag left (over
// the window's scale). What the layout does to the panel meanwhile (fitting
// it into the window before and after it is laid out, a zoom, a resize) does
// not count, so a window opened and closed stores what it read.
class TDraggedPanelSize {
 public:
  explicit TDraggedPanelSize(double read = 0) : size_(read) {}
  // Follows the user's drags of splitter's handles: the size of its widget
  // index over scale() (1 without), while counts() says so (always without).
  void Follow(QSplitter* splitter, int index, std::function<double()> scale = {},
              std::function<bool()> counts = {});
  double Size() const { return size_; }

 private:
  double size_;
};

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

// The screen's work area a window opens on: of the screen at the rectangle's
// middle, else of the primary screen (empty without a screen).
QRect WorkAreaAt(const QRect& window);
// The whole window (with its frame) within the work area of its screen: a
// size beyond it shrinks and a place outside moves in (FitWindowIntoArea);
// a window that fits stays where it is.
void KeepWindowOnScreen(QWidget* w);

// A warning box over a window (tests meet it as the small window "warning").
void ShowWindowWarning(QWidget* window, const std::string& text);
// Runs one handler of a window that reads a database or calls a service
// (RunWindowHandler): what it throws never leaves it. On a failure undo puts
// back what the handler changed, then a warning box over the window says it
// in the page's words, and the window goes on. False when it failed.
bool RunWindowHandlerShown(QWidget* window, const std::string& language, const std::function<void()>& handler,
                           const std::function<void()>& undo = {});

// Shows w in front and gives it the keyboard once it is on the screen (a
// window manager does not always activate a new window, and a window under
// Xvfb has none).
void ActivateWhenShown(QWidget* w);
// Runs a modal window activated and, once it closes, gives the keyboard back
// to the window that had it before (nothing else would under Xvfb); its result.
int ExecActivated(QDialog& d);

}  // namespace xqel::windows
