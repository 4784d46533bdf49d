/*
 * Hands RegisterServiceEntry the two search pages' execute functions, each under the exact text
 * that serves as its service name.
 */
#include "pages/search/Register.h"

#include "framework/Service.h"
#include "pages/search/QEL3WebPropertySearchV1.h"
#include "pages/search/QEL3WebSearchV1.h"

void RegisterSearchPagesServices() {
  xqel::RegisterServiceEntry("QEL3WebSearchV1", &QEL3WebSearchV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebPropertySearchV1", &QEL3WebPropertySearchV1_XML_Execute);
}
