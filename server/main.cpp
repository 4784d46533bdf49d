// xQELServer: the catalog's local application server.
#include <sys/stat.h>

#include "server/RegisterAll.h"
#include "server/startup/ServerProgram.h"
#include "server/lifecycle/SplashScreen.h"

int main(int argc, char** argv) {
  // Files and folders the server makes (user folder, databases, logs,
  // answers) belong to its user alone.
  ::umask(077);
  RegisterAllServices();
  xqel::TxQELProgramParts parts;
  parts.ConnectMainWindow = &ConnectMainWindow;
  parts.ShowSplashScreen = &xqel::ShowSplashScreenFor;
  return xqel::RunServerProgram(argc, argv, parts);
}
