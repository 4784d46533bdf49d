/*
 * Answers whether there is a printer and draws a picture on one page. Both steps go first by the
 * target that SetPrintTarget stores, and by the system's printers only while none is set. The
 * mutex guards that target, and readers take a copy, so it is not held while Qt prints.
 */
#include "windows/gridui/Printing.h"

#include <mutex>
#include <optional>
#include <string>

#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "windows/gridui/GridWindowFactory.h"

namespace xqel::windows {

namespace {

std::mutex g_targetMutex;
std::optional<std::string> g_target;

std::optional<std::string> Target() {
  std::lock_guard lock(g_targetMutex);
  return g_target;
}

}  // namespace

void SetPrintTarget(std::optional<std::string> target) {
  std::lock_guard lock(g_targetMutex);
  g_target = std::move(target);
}

bool PrinterInstalled() {
  if (auto target = Target()) return !target->empty();
  return !QPrinterInfo::availablePrinterNames().isEmpty();
}

bool PrintPicture(const QImage& picture) {
  if (picture.isNull() || !PrinterInstalled()) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QPrinter printer(QPrinter::HighResolution);
  if (auto target = Target()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(*target));
  }
  QPainter painter;
  bool printed = painter.begin(&printer);
  if (printed) {
    QRect page = painter.viewport();
    QSize size = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
    // Centres the picture across the page but keeps it at the top: a 300x600 picture on a
    // 1000x1400 page becomes 700x1400, starting 150 from the left.
    painter.setViewport(page.x() + (page.width() - size.width()) / 2, page.y(), size.width(), size.height());
    painter.setWindow(picture.rect());
    painter.drawImage(0, 0, picture);
    printed = painter.end();
  }
  QApplication::restoreOverrideCursor();
  return printed;
}

}  // namespace xqel::windows
