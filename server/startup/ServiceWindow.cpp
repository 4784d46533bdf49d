/*
 * Keeps one process-wide window that turns a registered message into a call of the framework with
 * the program's name and type.
 */
#include "server/startup/ServiceWindow.h"

#include <memory>

#include "framework/Process.h"
#include "platform/Window.h"

namespace {

class TxQELServiceWindow_Form {
 public:
  TxQELServiceWindow_Form(std::string name, int type)
      : name_(std::move(name)),
        type_(type),
        parameterChanged_(xqel::platform::RegisterWindowMessage("WM_xQELApplicationParameterChanged")),
        window_(xqel::kServiceWindowName, [this](const xqel::platform::WindowMessage& m) { return Handle(m); }) {}

 private:
  std::optional<std::int64_t> Handle(const xqel::platform::WindowMessage& m) {
    // An id of 0 means there is no message to compare with, so nothing is handled.
    if (parameterChanged_ == 0 || m.Id != parameterChanged_) return std::nullopt;
    xQELServices_ApplicationParameterChanged(name_, type_);
    return 1;
  }

  std::string name_;
  int type_;
  xqel::platform::MessageId parameterChanged_;
  // Declared last: the name, type and message id exist before the window can call Handle, and
  // outlive it.
  xqel::platform::Window window_;
};

std::unique_ptr<TxQELServiceWindow_Form> g_serviceWindow;

}  // namespace

void CreateServiceWindow(const std::string& name, int applicationType) {
  xQELApplicationType_Set(applicationType);
  // A second call still sets the type above but keeps the first window with its own name and type.
  if (!g_serviceWindow) g_serviceWindow = std::make_unique<TxQELServiceWindow_Form>(name, applicationType);
}

void CloseServiceWindow() { g_serviceWindow.reset(); }

bool ServiceWindowExists() { return g_serviceWindow != nullptr; }
