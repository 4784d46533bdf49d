/*
 * Gives the shop tests a fresh installation: it fills the databases from the sample SQL, registers
 * the services and stops the clock, and afterwards undoes the process-wide state. Requests are
 * built as application connections and run through the dispatcher. A login remembers the profile
 * chain of its session, and later calls look it up there, so a test logs in before it calls a
 * service with that user's rights. Other helpers turn the XML of an answer into plain maps and
 * pairs that a test can compare.
 */
#include "tests/shop/ShopFixture.h"

#include <algorithm>
#include <filesystem>

#include "catalog/Register.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/Session.h"
#include "framework/Text.h"
#include "kernel/QEL3KernelV1.h"
#include "kernel/Register.h"
#include "server/dispatch/Dispatcher.h"
#include "shop/Register.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {

namespace {

// The sample data of an alias is either one file, alias.sql, or a folder with the alias as its
// name and several .sql files.
std::string SampleSql(const std::string& alias) {
  namespace fs = std::filesystem;
  fs::path base = fs::path(XQEL_SOURCE_DIR) / "sample" / "sql";
  if (!fs::is_directory(base / alias)) return ReadFile((base / (alias + ".sql")).string());
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(base / alias))
    if (e.path().extension() == ".sql") files.push_back(e.path());
  // A directory is listed in no defined order, so sorting by name makes the scripts run in the
  // same order everywhere. A script that needs another's tables must have a later name.
  std::sort(files.begin(), files.end());
  std::string sql;
  // The line break keeps the last line of one file, perhaps a comment, from running into the first
  // line of the next.
  for (const auto& f : files) sql += ReadFile(f.string()) + "\n";
  return sql;
}

}  // namespace

// The order matters: the switches and the clock are set before the databases are filled, and the
// dispatcher is installed after the services it has to reach are registered.
void ShopTest::SetUp() {
  xQELSessionSwitches_Reset();
  xQELMultipleSessionsWithDesktopDB_Set(true);
  // 2026-01-15 12:00:00 UTC: the same date in every time zone from -11 to +11.
  clock = std::make_shared<ManualClock>(std::chrono::system_clock::time_point(std::chrono::seconds(1768478400)));
  SetClock(clock);
  for (const char* alias : {"xQELKernel", "xQELDocAndTest", "QEL3Run", "QEL3UserGroups", "QEL3UserBaskets",
                            "QEL3UserParts", "QEL3UserPrices"}) {
    TxQELDataConnection conn(alias);
    ExecuteScript(conn, SampleSql(alias));
  }
  RegisterKernelServices();
  RegisterCatalogServices();
  RegisterShopServices();
  InstallDispatcher();
}

// Undoes the set-up in reverse: calls are cut off first, then the clock and the session state are
// reset, and the connections are closed before their aliases are cleared.
void ShopTest::TearDown() {
  RemoveDispatcher();
  SetClock(nullptr);
  xQELSessionSwitches_Reset();
  xQELS_SESSION_S_SESSIONVAR_ActionsOnDelete_Clear();
  // The store registers its clean-up once per process; with the actions
  // cleared, the next test's store must register again.
  xQELGlobalVariablesServices_Set("TQEL3DatShopV1_Registered", "");
  xqel::kernel::ResetLookupTable();
  xQELADODisconnectThread();
  AliasClear();
}

// Returns null if the call fails, so a caller has to check before it reads the answer.
std::unique_ptr<TxQELApplicationConnection> ShopTest::Kernel(const Units& units) {
  auto c = std::make_unique<TxQELApplicationConnection>();
  c->Set_xQELReceiver("QEL3KernelV1");
  c->Set_xQELSender("ShopTest");
  for (const auto& [n, v] : units) c->XML_Write_ApplicationUnitWStr(n, v);
  if (!c->XML_Execute()) return nullptr;
  return c;
}

// An empty string means that the login failed. On success the user's profile chain is stored under
// the session, where CallInMode finds it.
std::string ShopTest::Login(const std::string& user, const std::string& password) {
  auto c = Kernel({{"GlobalServiceRequest", "SetSessionID"}, {"Username", user}, {"Password", password}});
  if (!c) return {};
  std::string session = c->XML_Read_ApplicationUnitWStr("SessionID");
  chains_[session] =
      QueryValue(kernelDb, "SELECT PROFILEIDS_ FROM U_USER WHERE USERNAME_=:p1", {user}).AsString();
  return session;
}

std::string ShopTest::UserIdOf(const std::string& user) {
  return QueryValue(kernelDb, "SELECT USERID_ FROM U_USER WHERE USERNAME_=:p1", {user}).AsString();
}

ShopAnswer ShopTest::Call(const std::string& service, const std::string& session, const Units& units,
                          const std::vector<Element>& elements) {
  return CallInMode("Offline", service, session, units, elements);
}

// Sends one request and returns its answer whether or not it succeeded.
ShopAnswer ShopTest::CallInMode(const std::string& mode, const std::string& service, const std::string& session,
                                const Units& units, const std::vector<Element>& elements) {
  ShopAnswer a;
  a.c = std::make_unique<TxQELApplicationConnection>();
  a.c->Set_xQELReceiver(service);
  a.c->Set_xQELSender("ShopTest");
  a.c->Set_xQELSessionID(session);
  auto chain = chains_.find(session);
  // A session that was not logged in through this fixture is sent with the chain 0, so requests
  // without a login can be tested too.
  a.c->Set_xQELProfileIDs(chain != chains_.end() ? chain->second : "0");
  a.c->Set_xQELLanguage(language_);
  a.c->Set_xQELRuntimeModus(mode);
  for (const auto& [n, v] : units) a.c->XML_Write_ApplicationUnitWStr(n, v);
  for (const auto& e : elements) {
    // Attributes belong to the tag that is open, so they are written between its start and its
    // stop.
    a.c->XML_Write_ApplicationTagStart(e.name, true);
    for (const auto& [n, v] : e.attributes) a.c->XML_Write_ApplicationAttribute(n, v);
    a.c->XML_Write_ApplicationTagStop();
  }
  // The result is not looked at here; tests read it from the answer's Error(), and some of them
  // expect one.
  a.c->XML_Execute();
  return a;
}

ShopAnswer ShopTest::Shop(const std::string& session, const std::string& command, const Units& units,
                          const std::vector<Element>& elements) {
  Units all = units;
  all.insert(all.begin(), {"WantedOperation", command});
  return Call("QEL3DatShopV1", session, all, elements);
}

// Reads a dataset whose columns are child elements. An answer without rows gives an empty list,
// and if a name occurs twice in a row the last value stays.
std::vector<std::map<std::string, std::string>> ShopTest::Rows(const ShopAnswer& a) {
  std::vector<std::map<std::string, std::string>> rows;
  for (const auto& r : a.c->XML_Read_ApplicationDOMNodes("xQELDocument/xQELDataset/root/dataroot/aDataSet")) {
    std::map<std::string, std::string> row;
    for (const auto& f : r.Children()) row[f.Name()] = f.Text();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Reads the PartNos dataset, where the columns are attributes of a ROW element and not child
// elements as in Rows.
std::vector<std::map<std::string, std::string>> ShopTest::Positions(const ShopAnswer& a) {
  std::vector<std::map<std::string, std::string>> rows;
  for (const auto& r : a.c->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='PartNos']/DATAPACKET/ROWDATA/ROW")) {
    std::map<std::string, std::string> row;
    for (const auto& [n, v] : r.Attrs()) row[n] = v;
    rows.push_back(std::move(row));
  }
  return rows;
}

// Pairs the image of a message with its name, or with its value if it has no name.
std::vector<std::pair<std::string, std::string>> ShopTest::Messages(const ShopAnswer& a) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : a.c->XML_Read_ApplicationDOMNodes("MsgToUser"))
    out.emplace_back(m.Attr("Image"), m.HasAttr("Name") ? m.Attr("Name") : m.Attr("Value"));
  return out;
}

// Logs a user in to a session that already exists, as when a visitor signs in later. The session
// ID must stay the same and the stored chain is replaced, or later calls would go on with the old
// profiles. A failed assertion leaves this function but not the calling test.
void ShopTest::LogInSession(const std::string& session, const std::string& user, const std::string& password) {
  auto c = Kernel({{"GlobalServiceRequest", "GetProfileIDsAndLanguage"},
                   {"SessionID", session},
                   {"Username", user},
                   {"Password", password}});
  ASSERT_TRUE(c);
  ASSERT_EQ(c->XML_Read_ApplicationUnitWStr("SessionID", session), session);
  chains_[session] = c->XML_Read_ApplicationUnitWStr("ProfileIDs");
}

// Overwrites the key in profile 11. The stored chain holds profile IDs and not values, so a
// session that is already logged in sees the change without a new login.
void ShopTest::SetAnnaProfile(const std::string& key, const std::string& value) {
  Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE (PROFILEID_, APROFILEKEY_, APROFILEVALUE_) VALUES (11, :p1, :p2)",
          {key, value});
}

// Gives the element its full set of attributes, with those that are no parameter left empty.
Element ShopTest::Part(const std::string& partNo, const std::string& quantity, const std::string& shopId,
                       const std::string& custNo) {
  return {"PartNoToAdd",
          {{"PartNo", partNo}, {"Quantity", quantity}, {"CustNo", custNo}, {"Type", ""}, {"ID1", ""}, {"ID2", ""},
           {"XItem", ""}, {"ShopName", ""}, {"ShopID", shopId}, {"CADInfo", ""}, {"Remark", ""},
           {"ExternalPos", ""}, {"ConfiguratorType", ""}}};
}

// The query has to return its number as the first value, as SELECT COUNT(*) does.
long long ShopTest::Count(const TxQELDataConnection& db, const std::string& sql, const Params& params) {
  return QueryValue(db, sql, params).AsInteger();
}

}  // namespace xqel::test
