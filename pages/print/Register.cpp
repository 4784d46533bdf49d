/*
 * Binds the name QEL3WebPDFPrintV1 to the function that executes it.
 */
#include "pages/print/Register.h"

#include "framework/Service.h"
#include "pages/print/QEL3WebPDFPrintV1.h"

void RegisterPrintPageServices() { xqel::RegisterServiceEntry("QEL3WebPDFPrintV1", &QEL3WebPDFPrintV1_XML_Execute); }
