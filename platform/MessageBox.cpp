/*
 * Brings a text to the user in several ways in turn: standard error, the trace, an observer if one
 * is set, and last a message box on the main thread. The box comes last because it holds the
 * caller until it is closed, while the other ways need no display.
 */
#include "platform/MessageBox.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "framework/Trace.h"
#include "platform/Application.h"
#include "platform/Programs.h"

namespace xqel::platform {

namespace {

std::mutex g_mutex;
std::function<void(const std::string&, const std::string&)> g_observer;

bool DialogsWanted() {
  const char* off = std::getenv("XQEL_NO_DIALOGS");
  if (off && std::string(off) == "1") return false;
  // Widgets need a QApplication; a plain QCoreApplication is not enough, even with a display.
  return HasDisplay() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

void ShowUserMessage(std::string_view text, std::string_view caption) {
  if (UserInterfaceGuardArmed()) EndProcessNow(0);
  const std::string t(text);
  const std::string c(caption);
  std::string line = "Message";
  if (!c.empty() && c != " ") line += " (" + c + ")";
  line += ": " + t;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  xQELDS(line);
  xqel::TraceFlush();
  std::function<void(const std::string&, const std::string&)> observer;
  {
    std::lock_guard lock(g_mutex);
    // The copy lets the observer run without the mutex, so it may call SetMessageObserver itself.
    observer = g_observer;
  }
  if (observer) observer(c, t);
  if (!DialogsWanted()) return;
  CallOnMainThread([&] {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(c), QString::fromStdString(t), QMessageBox::Ok);
    box.exec();
  });
}

void SetMessageObserver(std::function<void(const std::string&, const std::string&)> observer) {
  std::lock_guard lock(g_mutex);
  g_observer = std::move(observer);
}

}  // namespace xqel::platform

void JUserExtMessage(std::string_view text, std::string_view caption, int) {
  xqel::platform::ShowUserMessage(text, caption);
}

void JUserMessage(std::string_view text, int) {
  xqel::platform::ShowUserMessage(text, xqel::platform::ApplicationTitle());
}
