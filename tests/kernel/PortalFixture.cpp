#include "tests/kernel/PortalFixture.h"

#include "catalog/Register.h"
#include "framework/RuntimeMode.h"
#include "framework/Settings.h"
#include "framework/SharedBlocks.h"
#include "framework/Text.h"
#include "kernel/portal/UserInfoCache.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/catalog/SampleCatalog.h"

namespace xqel::test {

TestRequest::TestRequest() {
  helper_ = std::make_unique<TxQELServerHelper>(request_, response_);
  helperHandle_ = ScopedHandle(static_cast<TxQELCustomServerHelper*>(helper_.get()));
  key_ = "portal-test-" + JUniqueString();
  TJSharedMemory_Writing block(JSharedMemoryName_Request(key_));
  // The wrapper below is given only the key, so the helper's handle is written to the block of
  // that name before JConnect runs.
  block.AttributeAppendValue("PRIVATE_SERVERHELPER", helperHandle_.Text());
  block.WriteToMemory();
  wrapper_ = std::make_unique<TJASPMTSObject>(key_);
  wrapper_->JConnect();
  xQELServerObject_SetWrapper(&so_, wrapper_.get());
}

TestRequest::~TestRequest() {
  // Detached here because members are destroyed after this body, and so_, declared first, outlives
  // wrapper_.
  xQELServerObject_SetWrapper(&so_, nullptr);
  JSharedMemoryFree(JSharedMemoryName_Request(key_));
}

void PortalTest::SetUp() {
  KernelTest::SetUp();
  AliasSet("QEL3Run", inst.Path("data/tables/ado/QEL3Run.sqlite"));
  TxQELDataConnection catalog("QEL3Run");
  ExecuteScript(catalog, SampleSql("QEL3Run"));
  RegisterCatalogServices();
  portal::UserInfoCache().Reset();
  portal::UserInfoErrorCounter().Reset();
  Session("Anna", "anna");
}

void PortalTest::TearDown() {
  // The mode is process-wide too; a test that switched it online would otherwise affect the next
  // one.
  xQELRuntimeModus_Set(kRuntimeOffline);
  portal::UserInfoCache().Reset();
  portal::UserInfoErrorCounter().Reset();
  KernelTest::TearDown();
}

void PortalTest::Session(const std::string& user, const std::string& password) {
  session = Login(user, password);
  // A failed assertion leaves only this helper, not the calling test.
  ASSERT_FALSE(session.empty()) << user;
}

PageAnswer PortalTest::Call(const std::string& service, const TxQELNameValues& units, const std::string& mode,
                            TestRequest* request) {
  Answer s = Kernel("GetProfileIDsAndLanguage", {{"SessionID", session}});
  // The session's language and country win over the kernel's, as in the front end.
  std::vector<std::string> chosen = Split(
      Kernel("GetSessionVarValues", {{"SessionID", session}, {"SessionVarKeys", "Session_Language@;@;Session_Country"}})
          .Unit("SessionVarValues"),
      "@;@;");
  // Guarantees both indexes exist: a missing country becomes an empty string and falls back to the
  // kernel's.
  chosen.resize(2);
  TxQELApplicationConnection c;
  c.Set_xQELSessionID(session);
  c.Set_xQELProfileIDs(s.Unit("ProfileIDs"));
  c.Set_xQELLanguage(chosen[0].empty() ? s.Unit("Language") : chosen[0]);
  c.Set_xQELCountry(chosen[1].empty() ? s.Unit("Country") : chosen[1]);
  c.Set_xQELRuntimeModus(mode);
  if (request) c.Set_xQELServerObject(request->ServerObject());
  for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
  std::string text;
  RunServiceByName(service, c.XML_Write_AsWideString(), text);
  PageAnswer p;
  p.c = std::make_unique<TxQELApplicationConnection>();
  p.c->TakeAnswer(text);
  return p;
}

void PortalTest::WriteSettings(const std::string& name, const std::string& body) {
  inst.WriteFile("settings/" + name + ".xml", "<xQELSettings>" + body + "</xQELSettings>");
  // Without this, a test that rewrites its settings midway could still be served the earlier ones.
  SettingsCacheClear();
}

std::string PortalTest::ProfileValueOf(const std::string& user, const std::string& key) {
  std::string chain = QueryValue(kernelDb, "SELECT PROFILEIDS_ FROM U_USER WHERE USERNAME_=:p1", {user}).AsString();
  // Only the chain's first profile is searched: "11;8;0" reads profile 11. A chain without a
  // number gives -1.
  return QueryValue(kernelDb, "SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=:p1 AND APROFILEKEY_=:p2",
                    {StrToIntDef(JGetNthItemW(chain, 1, ";"), -1), key})
      .AsString();
}

}  // namespace xqel::test
