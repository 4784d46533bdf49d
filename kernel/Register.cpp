#include "kernel/Register.h"

#include "framework/GlobalEvents.h"
#include "framework/Service.h"
#include "kernel/QEL3KernelV1.h"

void RegisterKernelServices() {
  xqel::RegisterServiceEntry("QEL3KernelV1", &QEL3KernelV1_XML_Execute);
  xQELGlobalEvents_Set_OnCopyDBEvent(&CopyDatabaseFile);
}
