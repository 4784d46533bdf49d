/*
 * Gives windows their shared handling of column widths, the Enter key, splitter sizes, screen
 * placement, activation and messages. Enter on a button passes through a filter that pairs presses
 * with releases, using one release stamp shared by the windows. The warning box runs through
 * ExecActivated, and RunWindowHandlerShown ends there when a handler leaves words to show. These
 * functions touch widgets, so they belong on the GUI thread.
 */
#include "windows/gridui/QtWindowHelpers.h"

#include <vector>

#include <QDesktopServices>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QWidget>
#include <QUrl>

#include "platform/Application.h"
#include "windows/grid/WindowHelpers.h"
#include "windows/gridui/GridWindowFactory.h"

namespace xqel::windows {

void FitLastColumn(QTableView* grid) {
  // Resizing the column reports a resize again; that report finds nothing to do.
  static thread_local bool fitting = false;
  if (fitting || !grid || !grid->model()) return;
  auto* header = grid->horizontalHeader();
  std::vector<int> widths;
  int last = -1;
  // Walks the columns in their order on screen, which differs from the model's once columns are
  // moved; the last entry of widths then belongs to the column kept in last.
  for (int v = 0; v < header->count(); ++v) {
    int logical = header->logicalIndex(v);
    if (header->isSectionHidden(logical)) continue;
    widths.push_back(header->sectionSize(logical));
    last = logical;
  }
  if (last < 0) return;
  int title = header->fontMetrics().horizontalAdvance(grid->model()->headerData(last, Qt::Horizontal).toString());
  // Qt draws the grid lines inside the columns, and the viewport is the client area.
  auto fitted = FitLastGridColumn(widths, 0, grid->viewport()->width() - 1, title);
  if (!fitted || *fitted == header->sectionSize(last)) return;
  fitting = true;
  header->resizeSection(last, *fitted);
  fitting = false;
}

bool IsEnterKey(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

namespace {
// The stamp of the last Enter release any window saw: a press stamped alike is
// the server's repeat of a key held down.
quint64 g_lastEnterRelease = 0;
}  // namespace

bool TEnterKey::Press(const QObject* target, const QKeyEvent* e) {
  // After a release stamped 5000, a press stamped 5000 is a repeat, while one stamped 5040 counts.
  // Stamp 0 is not compared, since it is also the value held before the first release.
  if (e->isAutoRepeat() || (e->timestamp() != 0 && e->timestamp() == g_lastEnterRelease)) return false;
  pressedIn_ = target;
  return true;
}

bool TEnterKey::Release(const QObject* target, const QKeyEvent* e) {
  // Stored before the repeat check, so a repeated release also marks the press that follows it.
  g_lastEnterRelease = e->timestamp();
  if (e->isAutoRepeat()) return false;
  const bool own = target && pressedIn_ == target;
  pressedIn_ = nullptr;
  return own;
}

namespace {
class TEnterClicks : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    auto* button = qobject_cast<QAbstractButton*>(o);
    if (!button || !IsEnterKey(k)) return false;
    if (e->type() == QEvent::KeyRelease)
      enter_.Release(o, k);
    else if (enter_.Press(o, k) && button->isEnabled())
      button->click();
    // Eats the key even for a repeat or a disabled button, so the dialog does not also act on it
    // through its default button.
    return true;
  }

 private:
  TEnterKey enter_;
};
}  // namespace

void ClickFocusedButtonsOnEnter(QWidget* window) {
  // The window owns the filter and its buttons share it. Buttons added later are not covered, so
  // call this once they exist.
  auto* clicks = new TEnterClicks(window);
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
    if (!b->isCheckable()) b->installEventFilter(clicks);
}

// The connection ends with the splitter, not with this object, which must therefore outlive it.
void TDraggedPanelSize::Follow(QSplitter* splitter, int index, std::function<double()> scale,
                               std::function<bool()> counts) {
  // splitterMoved comes only from a handle the user moved, never from setSizes
  // or the splitter's own resizing.
  QObject::connect(splitter, &QSplitter::splitterMoved, splitter, [this, splitter, index, scale, counts] {
    if (counts && !counts()) return;
    const auto sizes = splitter->sizes();
    if (index < 0 || index >= sizes.size()) return;
    // Kept free of the scale: 300 pixels at scale 1.5 are stored as 200.
    size_ = sizes[index] / (scale ? scale() : 1.0);
  });
}

QRect WorkAreaAt(const QRect& window) {
  QScreen* screen = QGuiApplication::screenAt(window.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

void KeepWindowOnScreen(QWidget* w) {
  QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = w->frameGeometry();
  const TWindowRect fit = FitWindowIntoArea({frame.x(), frame.y(), frame.width(), frame.height()},
                                            {area.x(), area.y(), area.width(), area.height()});
  // resize takes the size without the frame, so only the excess is taken off: a frame 640 high
  // that must fit 620 shrinks an inner height of 600 to 580.
  if (fit.Width != frame.width() || fit.Height != frame.height())
    w->resize(w->width() - (frame.width() - fit.Width), w->height() - (frame.height() - fit.Height));
  // A window's place is its frame's.
  if (fit.Left != frame.x() || fit.Top != frame.y()) w->move(fit.Left, fit.Top);
}

void ActivateWhenShown(QWidget* w) {
  // Waits for the event loop, so a caller can ask before the window is shown; if w is deleted
  // first, the call is dropped.
  QTimer::singleShot(0, w, [w] {
    if (!w->isVisible()) return;
    w->raise();
    w->activateWindow();
  });
}

int ExecActivated(QDialog& d) {
  // Becomes null if that window is deleted while the dialog runs.
  QPointer<QWidget> back = QApplication::activeWindow();
  ActivateWhenShown(&d);
  const int result = d.exec();
  if (back && back != &d) back->activateWindow();
  return result;
}

bool OpenHelpPage(const std::string& language) {
  return ShowHelpFile("xQELLIB_" + language, 0, [](const std::string& page) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page)));
  });
}

void ShowWindowWarning(QWidget* window, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, " ", QString::fromStdString(text), QMessageBox::Ok, window);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  QTimer::singleShot(0, &box, [&box] { NotifySmallWindowShown("warning", static_cast<QDialog*>(&box)); });
  ExecActivated(box);
}

bool RunWindowHandlerShown(QWidget* window, const std::string& language, const std::function<void()>& handler,
                           const std::function<void()>& undo) {
  auto words = RunWindowHandler(language, handler);
  if (!words) return true;
  // Runs before the warning opens, because the box's own event loop handles other events while it
  // waits.
  if (undo) undo();
  // Once a stop has begun no window opens; the window goes as its Cancel.
  if (!platform::UserInterfaceGuardArmed()) ShowWindowWarning(window, *words);
  return false;
}

}  // namespace xqel::windows
