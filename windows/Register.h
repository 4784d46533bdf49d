// The native window services and the window factory of the grid window.
#pragma once

void RegisterWindowServices();
