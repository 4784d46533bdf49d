/*
 * Builds the installation a kernel test runs in and sends kernel commands to it as requests. SetUp
 * resets the session switches, installs the manual clock, fills both databases from the sample
 * scripts and then registers the kernel and the dispatcher. Kernel puts a command into a
 * connection and executes it, and Login is built on it. UserIdOf and Count query the kernel
 * database directly, past the dispatcher.
 */
#include "tests/kernel/KernelFixture.h"

#include "framework/Globals.h"
#include "framework/ServerObject.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "kernel/QEL3KernelV1.h"
#include "kernel/Register.h"
#include "server/dispatch/Dispatcher.h"
#include "support/CadEnvironment.h"
#include "support/RegistryAccess.h"
#include "support/RequestScope.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {

std::string SourceFile(const std::string& relative) { return ReadFile(std::string(XQEL_SOURCE_DIR) + "/" + relative); }

// The lists are moved into the returned function, which therefore owns them and can run after the
// arguments of this call are gone.
Writer Lists(std::vector<std::pair<std::string, std::vector<std::string>>> lists) {
  return [lists = std::move(lists)](TxQELApplicationConnection& c) {
    for (const auto& [name, items] : lists) c.XML_Write_ApplicationUnitWStrL(name, items);
  };
}

CallerService::CallerService(const std::string& name) {
  Attach(name, std::make_unique<TxQELCustomDataModule>(name));
}

void CallerService::SetSession(const std::string& sessionId, const std::string& profileIds, TxQELServerObject* so) {
  auto& c = GetApplicationConnection();
  c.Set_xQELSessionID(sessionId);
  c.Set_xQELProfileIDs(profileIds);
  c.Set_xQELRuntimeModus("OnlineWithoutPortal");
  c.Set_xQELServerObject(so);
}

void KernelTest::SetUp() {
  xQELSessionSwitches_Reset();
  xQELMultipleSessionsWithDesktopDB_Set(true);
  // 2026-01-15 10:00:00 UTC
  clock = std::make_shared<ManualClock>(std::chrono::system_clock::time_point(std::chrono::seconds(1768471200)));
  SetClock(clock);
  ExecuteScript(kernelDb, SourceFile("sample/sql/xQELKernel.sql"));
  ExecuteScript(docDb, SourceFile("sample/sql/xQELDocAndTest.sql"));
  RegisterKernelServices();
  InstallDispatcher();
}

// What is reset here lives outside the fixture object, so anything left out would carry over into
// the next test of the same process. State added to SetUp needs its counterpart here.
void KernelTest::TearDown() {
  RemoveDispatcher();
  SetClock(nullptr);
  xQELSessionSwitches_Reset();
  xQELS_SESSION_S_SESSIONVAR_ActionsOnDelete_Clear();
  xqel::kernel::ResetLookupTable();
  xqel::kernel::SetMakePhysicalHook(nullptr);
  QEL3CADUtils::ResetCADVariables();
  QEL3Utils::SetBrowserNotifications({});
  QEL3Registry::SetRegistryAccess(nullptr);
  xQELADODisconnectThread();
  AliasClear();
}

// The extra writer runs after the plain units and just before execution, so it works on an
// otherwise complete request. The answer is read from the same connection. The ok flag only tells
// whether the call went through; a refusal by the kernel shows in ProfileErrCode.
Answer KernelTest::Kernel(const std::string& command, const TxQELNameValues& units, const Writer& more,
                          TxQELServerObject* so) {
  Answer a;
  a.c = std::make_unique<TxQELApplicationConnection>();
  a.c->Set_xQELReceiver("QEL3KernelV1");
  a.c->Set_xQELSender("KernelTest");
  a.c->Set_xQELRuntimeModus("OnlineWithoutPortal");
  a.c->Set_xQELServerObject(so);
  a.c->XML_Write_ApplicationUnitWStr("GlobalServiceRequest", command);
  for (const auto& [n, v] : units) a.c->XML_Write_ApplicationUnitWStr(n, v);
  if (more) more(*a.c);
  a.ok = a.c->XML_Execute();
  return a;
}

std::string KernelTest::Login(const std::string& username, const std::string& password, TxQELServerObject* so) {
  Answer a = Kernel("SetSessionID", {{"Username", username}, {"Password", password}}, {}, so);
  return a.ok ? a.Unit("SessionID") : std::string();
}

std::string KernelTest::UserIdOf(const std::string& username) {
  return QueryValue(kernelDb, "SELECT USERID_ FROM U_USER WHERE USERNAME_=:p1", {username}).AsString();
}

long long KernelTest::Count(const std::string& sql, const Params& params) {
  return QueryValue(kernelDb, sql, params).AsInteger();
}

}  // namespace xqel::test
