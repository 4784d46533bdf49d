#include "kernel/Register.h"

#include "framework/GlobalEvents.h"
#include "framework/Service.h"
#include "kernel/QEL3DatLoginV1.h"
#include "kernel/QEL3KernelV1.h"
#include "kernel/QEL3WebLoginV1.h"

void RegisterKernelServices() {
  xqel::RegisterServiceEntry("QEL3KernelV1", &QEL3KernelV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3DatLoginV1", &QEL3DatLoginV1_XML_Execute);
  xqel::RegisterServiceEntry("QEL3WebLoginV1", &QEL3WebLoginV1_XML_Execute);
  xQELGlobalEvents_Set_OnCopyDBEvent(&CopyDatabaseFile);
}
