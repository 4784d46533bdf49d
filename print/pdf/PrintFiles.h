// The framework's PDF files, handed to the caller as the answer unit PDF.
#pragma once

#include <string>
#include <string_view>

#include "framework/PrintFolder.h"

class TxQELServerObject;
class TxQELApplicationConnection;

// Completes the answer: the unit PDF when file B was written, else an error.
void xQELPostProcessPDF(TxQELServerObject* serverObject, TxQELApplicationConnection& connection,
                        const std::string& nameA, const std::string& pathB);
