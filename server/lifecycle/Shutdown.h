// What makes the server's stop safe and complete: the crash guard armed at
// the start of every stop, and the close's last steps for the configurator's
// helper processes and their temporary folders.
#pragma once

namespace xqel {

// From now on a message box, a new window or a child process of any part of
// the server ends the process at once (exit code 0), so nothing can hang the
// stop. Once per process; later calls do nothing.
void ArmCrashGuard();

// Ends every process whose program is "camosActiveX/camosRunnerPE.EXE" of
// the installation.
void EndConfiguratorProcesses();
// Removes "camosActiveX/_Logs" and "camosActiveX/FeCacheDir" of the
// installation with everything in them.
void RemoveConfiguratorFolders();

}  // namespace xqel
