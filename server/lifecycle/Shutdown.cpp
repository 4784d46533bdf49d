/*
 * Carries out the last steps of a server stop. The guard is left to the platform layer, while the
 * configurator's processes and folders are found by paths below camosActiveX in the applications
 * folder.
 */
#include "server/lifecycle/Shutdown.h"

#include <filesystem>
#include <system_error>

#include "framework/Folders.h"
#include "platform/Application.h"
#include "platform/Process.h"

namespace xqel {

namespace {

std::string ConfiguratorPath(const char* name) {
  return ResolveCaseInsensitive(JoinPath(JoinPath(xQELGetApplicationsBinDir(), "camosActiveX"), name));
}

}  // namespace

void ArmCrashGuard() { platform::ArmUserInterfaceGuard(); }

void EndConfiguratorProcesses() {
  for (int pid : platform::ProcessesWithProgram(ConfiguratorPath("camosRunnerPE.EXE")))
    platform::TerminateProcessById(pid);
}

void RemoveConfiguratorFolders() {
  for (const char* folder : {"_Logs", "FeCacheDir"}) {
    // A folder that cannot be removed sets ec instead of throwing, so the next one is still tried.
    std::error_code ec;
    std::filesystem::remove_all(ConfiguratorPath(folder), ec);
  }
}

}  // namespace xqel
