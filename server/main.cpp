// xQELServer: the catalog's local application server.
#include "server/RegisterAll.h"
#include "server/startup/ServerProgram.h"
#include "server/lifecycle/SplashScreen.h"

int main(int argc, char** argv) {
  RegisterAllServices();
  xqel::TxQELProgramParts parts;
  parts.ConnectMainWindow = &ConnectMainWindow;
  parts.ShowSplashScreen = &xqel::ShowSplashScreenFor;
  return xqel::RunServerProgram(argc, argv, parts);
}
