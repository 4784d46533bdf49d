// QEL3WebPDFPrintV1: turns the request's PDFDocument into a PDF file in the
// user folder and answers its name as the unit PDF.
#pragma once

#include <string>

void QEL3WebPDFPrintV1_XML_Execute(const std::string& request, std::string& answer);
