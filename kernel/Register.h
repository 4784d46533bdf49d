// Registration of the kernel's services with the dispatcher.
#pragma once

// Registers QEL3KernelV1 and the login services QEL3DatLoginV1 and
// QEL3WebLoginV1, and installs the handler of the database copy event.
void RegisterKernelServices();
