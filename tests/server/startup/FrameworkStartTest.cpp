/*
 * Checks steps of the server's start that need no main window: the program kind taken from a
 * module name, the framework's global values, the service window that passes on parameter changes,
 * and the entry for the SOAP interface. The globals, the service window and its listeners belong
 * to the process and not to a test, so the tests that change them put them back at their end.
 */
#include <string>

#include "framework/Process.h"
#include "platform/Window.h"
#include "server/startup/FrameworkStart.h"
#include "server/startup/ServiceWindow.h"
#include "server/startup/SoapInterface.h"
#include "tests/server/ServerFixture.h"

namespace platform = xqel::platform;

namespace {

class FrameworkStartTest : public xqel::test::ServerFixture {};

// Case is ignored and the whole name counts, so a 2 at the end gives 0. A wrong letter may pass
// where a digit does not: xQELZSPServer is 2, xQEL1SPServer 0.
TEST_F(FrameworkStartTest, ProgramKindFromModuleName) {
  const std::pair<const char*, int> cases[] = {
      {"xQELServer", 0},        {"xQELISAPIServer", 1}, {"xqelisapiserver", 1}, {"xQELASPServer", 2},
      {"xQELZSPServer", 2},     {"xQEL1SPServer", 0},   {"xQELSOAPServer", 3},  {"xQELXMLHTTPServer", 4},
      {"xqelamlhttpserver", 4}, {"xQELXMLHTTPServer2", 0}, {"", 0},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(xqel::DetectProgramKind(name), kind) << name;
}

TEST_F(FrameworkStartTest, SecondStartChangesNothing) {
  StartFrameworkGlobals();
  EXPECT_EQ(xQELProgramKind(), 0);
  EXPECT_FALSE(xQELIsRunningAsWebApplication());
  xQELGlobalVariables_Init(3, true);  // as if something else had changed it
  StartFrameworkGlobals();
  EXPECT_EQ(xQELProgramKind(), 3);
  StopFrameworkGlobals();
  xQELGlobalVariables_Init(0, true);
}

TEST_F(FrameworkStartTest, ServiceWindowRelaysParameterChangeWithNameAndType) {
  std::vector<std::pair<std::string, int>> heard;
  int id = xqel::AddParameterChangeListener([&](const std::string& n, int t) { heard.emplace_back(n, t); });
  CreateServiceWindow("xQELServer", 6);
  CreateServiceWindow("other", 7);  // one service window per process
  // The second call still sets the process's type to 7, while the window goes on reporting the
  // name and type it was made with.
  EXPECT_EQ(xQELApplicationType_Get(), 7);
  const auto changed = platform::RegisterWindowMessage("WM_xQELApplicationParameterChanged");
  // Other programs broadcast the change.
  EXPECT_GE(platform::BroadcastMessage(changed), 1);
  // The broadcast is handled in the message loop, so wait up to about 2 seconds.
  for (int i = 0; i < 100 && heard.empty(); ++i) platform::ProcessMessages(20);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (std::pair<std::string, int>{"xQELServer", 6}));
  auto other = platform::SendMessageTimeout(xqel::kServiceWindowName, platform::RegisterWindowMessage("WM_Other"), 0,
                                            0, {}, 1000);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Result, 0);
  auto result = platform::SendMessageTimeout(xqel::kServiceWindowName, changed, 0, 0, {}, 1000);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Result, 1);
  CloseServiceWindow();
  EXPECT_FALSE(ServiceWindowExists());
  xqel::RemoveParameterChangeListener(id);
}

TEST_F(FrameworkStartTest, SoapInterfaceIsRegisteredWithItsWireNames) {
  xqel::RegisterSoapServerInterface();
  auto i = xqel::FindInvokableInterface("IxQELSOAPServer");
  ASSERT_TRUE(i);
  EXPECT_EQ(i->NameSpace, "urn:xQELSOAPServerIntf-IxQELSOAPServer");
  EXPECT_EQ(i->SoapAction, "urn:xQELSOAPServerIntf-IxQELSOAPServer#XML_Execute");
  EXPECT_EQ(i->Guid, "{C0FCE99D-122C-862F-EEAC-64DED7001B14}");
}

}  // namespace
