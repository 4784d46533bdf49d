/*
 * Puts the QEL3SearchV2 entry function under its name into the service table.
 */
#include "search/Register.h"

#include "framework/Service.h"
#include "search/QEL3SearchV2.h"

void RegisterSearchServices() { xqel::RegisterServiceEntry("QEL3SearchV2", &QEL3SearchV2_XML_Execute); }
