// Printing of the grid window's pictures (inside windows/gridui only).
#pragma once

#include <QImage>

namespace xqel::windows {

// Whether a printer is there to print on (see SetPrintTarget).
bool PrinterInstalled();
// Prints the picture on one page, as large as the page allows without
// changing its proportions, under the wait cursor; false when nothing was
// printed.
bool PrintPicture(const QImage& picture);

}  // namespace xqel::windows
