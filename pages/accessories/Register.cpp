/*
 * Enters the three accessories services in the entry table by name, each with the address of the
 * function that takes its request and fills its answer.
 */
#include "pages/accessories/Register.h"

#include "framework/Service.h"
#include "pages/accessories/QEL3WebAccTreeV1.h"
#include "pages/accessories/QEL3WebListViewAccV1.h"
#include "pages/accessories/QEL3WebMainAccV1.h"

void RegisterAccessoryPages() {
  xqel::RegisterServiceEntry("QEL3WebAccTreeV1", &QEL3WebAccTreeV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebListViewAccV1", &QEL3WebListViewAccV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebMainAccV1", &QEL3WebMainAccV1_XML_Execute);
}
