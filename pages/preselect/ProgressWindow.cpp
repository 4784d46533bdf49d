// The progress window of a script generation: a small tool window with a
// progress bar and a Cancel button, made on the main thread.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>

#include "pages/preselect/GenerateProgress.h"
#include "platform/Application.h"

namespace xqel::preselect {

bool ShowProgressWindow(const std::shared_ptr<TGenerateProgress>& progress, const std::string& caption) {
  const char* off = std::getenv("XQEL_NO_DIALOGS");
  if (off && std::string(off) == "1") return false;
  if (!platform::HasDisplay() || !platform::ApplicationExists() ||
      qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    return false;
  platform::PostToMainThread([progress, caption] {
    // Once a stop has begun no window opens (one shown then would end the
    // program before the generation's page is answered): the stop cancels
    // the run, and its page answers.
    if (platform::UserInterfaceGuardArmed() || progress->Finished()) return;
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                                            Qt::WindowTitleHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setFixedSize(297, 86);
    window->setStyleSheet("background: white; font-family: Arial;");
    auto* layout = new QVBoxLayout(window);
    auto* label = new QLabel(QString::fromStdString(caption), window);
    auto* bar = new QProgressBar(window);
    bar->setMinimum(0);
    bar->setValue(0);
    auto* cancel = new QPushButton("Cancel", window);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, window, [progress] { progress->Cancel(); });
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [progress, bar, window] {
      bar->setMaximum(std::max(1, progress->Maximum()));
      bar->setValue(std::min(progress->Position(), bar->maximum()));
      if (progress->Finished()) window->close();
    });
    timer->start(50);
    if (platform::UserInterfaceGuardArmed()) {
      delete window;
      return;
    }
    window->show();
  });
  return true;
}

}  // namespace xqel::preselect
