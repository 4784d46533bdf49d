// The program block of xQELServer: the units' initialisation, the
// single-instance rules, the service window, the splash switch, the main
// window and its message loop.
#pragma once

#include <functional>

namespace xqel {

class TxQELServerMain_Form;
struct TxQELSplashChoice;

struct TxQELProgramParts {
  // Joins the other parts of the server to the main window before it starts.
  std::function<void(TxQELServerMain_Form&)> ConnectMainWindow;
  // Shows the splash screen the command line asks for.
  std::function<void(const TxQELSplashChoice&)> ShowSplashScreen;
};

// The exit code: 0 after an orderly run or a second start, 1 when the start
// failed or another installation's server runs.
int RunServerProgram(int argc, char** argv, const TxQELProgramParts& parts);

}  // namespace xqel
