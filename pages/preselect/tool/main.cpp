// xqel_preselgen: generates every pre-selector script of an installation
// (all subsets, pre-selectors and languages) into its configured output
// folder, as a generation request to the pre-selector page would.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "catalog/features/Register.h"
#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Folders.h"
#include "pages/preselect/QEL3WebPreSelV1.h"
#include "platform/Registry.h"
#include "server/dispatch/Dispatcher.h"

// Runs one generation in this process by building a request, sending it through the dispatcher and
// reading the outcome from the answer. The exit code is 0 for success or --help, 1 for a failed
// generation and 2 for a wrong argument count.
int main(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it exists.
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fputs("Usage: xqel_preselgen INSTALLATION\n\nWrites the scripts of every pre-selector of the catalog\n"
               "database INSTALLATION/data/tables/ado/QEL3Run.sqlite into the installation's\n"
               "pre-selector folder (www/data/PreSel).\n",
               argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  namespace fs = std::filesystem;
  // The root ends up absolute and without a trailing slash: "/srv/qel/" becomes "/srv/qel", while
  // "/" stays whole.
  std::string root = fs::absolute(argv[1]).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // A user folder of its own, so a build writes nothing into the builder's home.
  fs::path user = fs::temp_directory_path() / ("xqel_preselgen_" + std::to_string(::getpid()));
  // The process id in the name keeps simultaneous runs apart; otherwise the cleanup of one would
  // delete the folder of another.
  fs::create_directories(user);
  xqel::SetInstallation(root, user.string());
  xqel::platform::SetRegistryFolder(user.string());
  std::string db = root + "/data/tables/ado/QEL3Run.sqlite";
  xqel::AliasSet("QEL3Run", db, true);
  xqel::InstallDispatcher();
  RegisterCatalogFeatureServices();
  RegisterPreSelectPages();

  TxQELApplicationConnection c;
  c.Set_xQELLanguage("ENGB");
  c.Set_xQELRuntimeModus("Offline");
  c.XML_Write_ApplicationUnitWStr("WantedOperation", "GenerateAllJS");
  c.XML_Write_ApplicationUnitWStr("PathToQEL3RUN_2K_PS", db);
  c.XML_Write_ApplicationUnitWStr("PathToQEL3RUN_2K_Normal", db);
  c.XML_Write_ApplicationUnitWStr("TraceExecution", "0");
  std::string answer;
  RunServiceByName("QEL3WebPreSelV1", c.XML_Write_AsWideString(), answer);
  TxQELApplicationConnection a;
  a.TakeAnswer(answer);
  // Only the exact text "1" counts as success.
  bool ok = a.XML_Read_ApplicationUnitWStr("GenerateFlag") == "1";
  if (!ok) {
    for (const auto& line : a.XML_Read_ApplicationUnitWStrL("GenerateLog")) std::fprintf(stderr, "%s\n", line.c_str());
    // The raw answer follows the log lines, so a failure without a log still leaves a trace.
    std::fprintf(stderr, "xqel_preselgen: the generation failed\n%s\n", ok ? "" : answer.c_str());
  }
  xqel::RemoveDispatcher();
  xQELADODisconnectThread();
  std::error_code ec;
  // With the error code overload, a folder that cannot be deleted neither throws nor changes the
  // exit code.
  fs::remove_all(user, ec);
  return ok ? 0 : 1;
}
