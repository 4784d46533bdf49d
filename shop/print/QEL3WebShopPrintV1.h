// QEL3WebShopPrintV1: prints one basket as a PDF through the PDF printing
// service and answers the basket's name, the print date and the unit PDF.
#pragma once

#include <string>

void QEL3WebShopPrintV1_XML_Execute(const std::string& request, std::string& answer);
