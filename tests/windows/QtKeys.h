// Keys and clicks as the keyboard and the mouse give them to the windows' controls, and the controls
// of the window in front, for the tests that drive the Qt windows.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>
#include <QWidget>
#include <string>

namespace xqel::test {

// The window in front: the modal one, else the active one.
inline QWidget* FrontWindow() {
  return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

// A control of the window in front, by name.
template <class T>
T* Control(const char* name) {
  QWidget* window = FrontWindow();
  return window ? window->findChild<T*>(name) : nullptr;
}

// The name of the control that has the keyboard in the window in front.
inline std::string FocusName() {
  QWidget* window = FrontWindow();
  QWidget* focus = window ? window->focusWidget() : nullptr;
  return focus ? focus->objectName().toStdString() : std::string();
}

// A key pressed, released or held down (Qt's repeat flag), given to a
// control; without one, to the control that has the keyboard in the window
// in front.
inline void SendKey(QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* to = nullptr,
                    bool repeat = false) {
  if (!to && FrontWindow()) to = FrontWindow()->focusWidget();
  if (!to) return;
  QKeyEvent e(type, key, mods, QString(), repeat);
  QApplication::sendEvent(to, &e);
}
// A click of the left button on a row of a table view (its first column).
inline void ClickRow(QTableView* view, int row) {
  const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &e);
  }
}
// A key pressed and released.
inline void SendStroke(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QWidget* to = nullptr) {
  SendKey(QEvent::KeyPress, key, mods, to);
  SendKey(QEvent::KeyRelease, key, mods, to);
}

}  // namespace xqel::test
