/*
 * Runs services and carries calls between them. A call enters XML_Execute_System, which builds a
 * fresh service, loads the request into its connection and then either runs it once, keeps it open
 * under its name and receiver user id, or hands the request to an instance kept earlier. Handlers
 * run inside RunGuarded, so an exception becomes an error in the answer. Requests and answers
 * travel as text, or as documents when the caller on the same thread has made an offer. The open
 * instances, the registered entries and the document entries are process-wide tables, each under
 * its own mutex.
 */
#include "framework/Service.h"

#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "framework/DatabaseBusy.h"
#include "framework/DiskFull.h"
#include "framework/Document.h"
#include "framework/RequestScope.h"
#include "framework/RequestWrapper.h"
#include "framework/ServerObject.h"
#include "framework/Text.h"
#include "framework/Trace.h"

// Null until a dispatcher is set; RunService then answers "not available" instead of calling.
std::atomic<TxQELRunServiceProc> xQELRunStandAlone_ProcedureWrapper{nullptr};

// The name is moved only in the body, after the member xQELFile has been built from it.
TxQELCustomDataModule::TxQELCustomDataModule(std::string serviceName) : xQELFile(serviceName) {
  xQELAdministration.ApplicationName = std::move(serviceName);
}

TxQELCustomDataModule::~TxQELCustomDataModule() = default;

TxQELService::TxQELService() = default;
TxQELService::~TxQELService() = default;

// Called between the two Attach calls of XML_Execute_System: name_ is set by then but dataModule_
// is still null, so an override may use ServiceName() but none of the accessors that go through
// the data module.
std::unique_ptr<TxQELCustomDataModule> TxQELService::CreateDataModule() {
  return std::make_unique<TxQELCustomDataModule>(name_);
}

// This accessor and the session getters below dereference dataModule_ unchecked, so they need an
// attached data module.
TxQELApplicationConnection& TxQELService::GetApplicationConnection() { return dataModule_->xQELApplicationConnection; }
TxQELAdministration& TxQELService::GetAdministration() { return dataModule_->xQELAdministration; }
TxQELFile& TxQELService::GetSettingsFile() { return dataModule_->xQELFile; }
std::string TxQELService::GetModuleInstance() const { return name_; }
TxQELTranslationInfo TxQELService::GetTranslationInfo() const { return {}; }

void TxQELService::Attach(std::string serviceName, std::unique_ptr<TxQELCustomDataModule> dataModule) {
  name_ = std::move(serviceName);
  dataModule_ = std::move(dataModule);
}

const std::string& TxQELService::Get_xQELSessionID() const { return dataModule_->xQELApplicationConnection.Get_xQELSessionID(); }
const std::string& TxQELService::Get_xQELLanguage() const { return dataModule_->xQELApplicationConnection.Get_xQELLanguage(); }
const std::string& TxQELService::Get_xQELCountry() const { return dataModule_->xQELApplicationConnection.Get_xQELCountry(); }
const std::string& TxQELService::Get_xQELProfileIDs() const { return dataModule_->xQELApplicationConnection.Get_xQELProfileIDs(); }
const std::string& TxQELService::Get_xQELRuntimeModus() const { return dataModule_->xQELApplicationConnection.Get_xQELRuntimeModus(); }
const std::string& TxQELService::Get_xQELDateTime() const { return dataModule_->xQELApplicationConnection.Get_xQELDateTime(); }
TxQELServerObject* TxQELService::Get_xQELServerObject() const {
  return dataModule_->xQELApplicationConnection.Get_xQELServerObject();
}

// The three mode tests compare without regard to case. A mode that is neither empty nor one of the
// known names makes all three false, so a caller must not take "not offline" to mean online.
bool TxQELService::xQELRuntimeModus_Offline() const {
  const std::string& m = Get_xQELRuntimeModus();
  // A request that names no mode runs offline: nothing goes online unasked.
  return m.empty() || xqel::IEquals(m, xqel::kRuntimeOffline);
}
bool TxQELService::xQELRuntimeModus_OnlineWithPortal() const {
  return xqel::IEquals(Get_xQELRuntimeModus(), xqel::kRuntimeOnlineWithPortal);
}
bool TxQELService::xQELRuntimeModus_OnlineWithoutPortal() const {
  return xqel::IEquals(Get_xQELRuntimeModus(), xqel::kRuntimeOnlineWithoutPortal);
}

// Overwrites all six values; an empty argument is stored too and does not mean "leave as it is".
void TxQELService::Set_SessionID_ProfileIDs_Language_EtcEx(const std::string& sessionId, const std::string& profileIds,
                                                           const std::string& language, const std::string& country,
                                                           const std::string& runtimeMode, const std::string& dateTime) {
  auto& c = dataModule_->xQELApplicationConnection;
  c.Set_xQELSessionID(sessionId);
  c.Set_xQELProfileIDs(profileIds);
  c.Set_xQELLanguage(language);
  c.Set_xQELCountry(country);
  c.Set_xQELRuntimeModus(runtimeMode);
  c.Set_xQELDateTime(dateTime);
}

// The four cache methods choose the store on each call: the server object's cache, shared with the
// request's other services, or this service's own map when the connection has no server object.
// The own map has no lock.
bool TxQELService::UserCache_Has(std::string_view key) const {
  if (auto* so = Get_xQELServerObject()) return so->UserCache_Has(key);
  return localCache_.find(key) != localCache_.end();
}

std::string TxQELService::UserCache_Get(std::string_view key) const {
  if (auto* so = Get_xQELServerObject()) return so->UserCache_Get(key);
  auto it = localCache_.find(key);
  return it == localCache_.end() ? std::string() : it->second;
}

void TxQELService::UserCache_InsertOrUpdate(std::string_view key, std::string_view value) {
  if (auto* so = Get_xQELServerObject()) return so->UserCache_InsertOrUpdate(key, value);
  localCache_[std::string(key)] = std::string(value);
}

void TxQELService::UserCache_Delete(std::string_view key) {
  if (auto* so = Get_xQELServerObject()) return so->UserCache_Delete(key);
  auto it = localCache_.find(key);
  if (it != localCache_.end()) localCache_.erase(it);
}

void TxQELService::xQELSetCookieField(std::string_view nameValue, std::string_view domain, std::string_view path,
                                      bool secure, std::chrono::system_clock::time_point expires) {
  TxQELServerObject* so = Get_xQELServerObject();
  if (!so) return;
  std::string header = std::string(nameValue) + "; expires=" + xQELHTTPDate(expires);
  if (!domain.empty()) header += "; domain=" + std::string(domain);
  if (!path.empty()) header += "; path=" + std::string(path);
  if (secure) header += "; secure";
  // The cookie's name is the text before the first "=": "Lang=en" is stored under "Lang", so a
  // later "Lang=de" replaces it. Without a "=" the whole text serves as the name.
  so->SetCookieField(nameValue.substr(0, nameValue.find('=')), std::move(header));
}

std::string TxQELService::xQELServerVariable(std::string_view name) const {
  TxQELServerObject* so = Get_xQELServerObject();
  return so ? so->ServerVariable(name) : std::string();
}

bool TxQELService::SendXMLTo(std::string_view receiver, TxQELError* err, const TxQELNameValues& units,
                             TxQELApplicationConnection* answerInto) {
  TxQELApplicationConnection call(&dataModule_->xQELApplicationConnection);
  call.Set_xQELSender(name_);
  call.Set_xQELReceiver(std::string(receiver));
  call.Set_xQELAction(0);
  for (const auto& [n, v] : units) call.XML_Write_ApplicationUnitWStr(n, v);
  bool ok = call.XML_Execute();
  if (err) *err = call.Get_Err();
  // The units are merged whether or not the call succeeded, so a caller that passes answerInto
  // also gets what a failed answer carries.
  if (answerInto) answerInto->MergeUnitsFrom(call);
  return ok;
}

bool TxQELService::SendXMLTo_Result(std::string_view receiver, TxQELError* err, std::string_view resultName,
                                    std::string& result, const TxQELNameValues& units) {
  TxQELApplicationConnection call(&dataModule_->xQELApplicationConnection);
  call.Set_xQELSender(name_);
  call.Set_xQELReceiver(std::string(receiver));
  for (const auto& [n, v] : units) call.XML_Write_ApplicationUnitWStr(n, v);
  bool ok = call.XML_Execute();
  if (err) *err = call.Get_Err();
  // An empty result can mean a failed call or a unit without text; the return value tells them
  // apart.
  result = ok ? call.XML_Read_ApplicationUnitWStr(resultName) : std::string();
  return ok;
}

bool TxQELService::SendXMLTo_MultiResult(std::string_view receiver, TxQELError* err, std::string_view elementName,
                                         const std::vector<std::string>& inputLines,
                                         const std::vector<std::string>& resultNames,
                                         std::vector<std::string>& outputLines) {
  TxQELApplicationConnection call(&dataModule_->xQELApplicationConnection);
  call.Set_xQELSender(name_);
  call.Set_xQELReceiver(std::string(receiver));
  for (const auto& line : inputLines) {
    // Only the first "=" splits a line: "A=b=c" gives the unit A with the value "b=c". Lines
    // without "=" or with nothing before it are skipped.
    auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    call.XML_Write_ApplicationUnitWStr(line.substr(0, eq), line.substr(eq + 1));
  }
  bool ok = call.XML_Execute();
  if (err) *err = call.Get_Err();
  outputLines.clear();
  if (!ok) return false;
  xqel::xml::Node base = call.InputApplicationNode();
  if (!elementName.empty()) {
    // Searches at any depth below the application node. When the element is not found, base is
    // null, every wanted name is skipped, and the call still returns true with no lines.
    base = xqel::xml::SelectNode(call.InputDocument(), ".//" + std::string(elementName), base);
  }
  for (const auto& name : resultNames) {
    xqel::xml::Node n = base ? base.Child(name) : xqel::xml::Node();
    // A missing name adds no line, so outputLines can be shorter than resultNames; match the lines
    // by name, not by position.
    if (!n) continue;
    outputLines.push_back(name + "=" + xqel::UnitValueOf(n));
  }
  return true;
}

// Builds a request in the session of the master connection, passes it as text to
// RunServiceInstance and reads the answer back into the same call object. Unlike the overload that
// takes a receiver name, it merges the units into the master's output connection only on success.
// The answer text reaches result in either case.
bool TxQELService::SendXMLTo(TxQELService* target, TxQELError* err, TxQELApplicationConnection* first,
                             const std::vector<std::string>& lines, std::string* result) {
  if (result) result->clear();
  if (!target) {
    if (err) {
      err->Clear();
      err->Code = xqel::kErrNotAvailable;
      err->Text = "no service instance";
    }
    return false;
  }
  TxQELApplicationConnection* master = first ? first : &dataModule_->xQELApplicationConnection;
  TxQELApplicationConnection call(master);
  call.Set_xQELSender(name_);
  call.Set_xQELReceiver(target->ServiceName());
  call.Set_xQELAction(0);
  for (const auto& line : lines) {
    auto eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    call.XML_Write_ApplicationUnitWStr(line.substr(0, eq), line.substr(eq + 1));
  }
  std::string answer;
  xqel::RunServiceInstance(*target, call.XML_Write_AsWideString(), answer);
  bool ok = call.TakeAnswer(answer);
  if (err) *err = call.Get_Err();
  if (result) *result = answer;
  if (ok) {
    if (TxQELApplicationConnection* out = master->Get_xQELOutputApplicationConnection()) out->MergeUnitsFrom(call);
  }
  return ok;
}

void xQELException_NoAuthorization(int code, const std::string& text) { throw ExQELNoAuthorization(code, text); }

namespace xqel {
// A busy database shows up in two ways: as the exception thrown here, or as an ExQELError whose
// code says that a called service met it. xQELIsDiskFull below works by the same pattern.
bool IsDatabaseBusy(const std::exception& e) {
  if (dynamic_cast<const DatabaseBusyError*>(&e)) return true;
  const auto* x = dynamic_cast<const ExQELError*>(&e);
  return x && x->Code() == kErrDatabaseBusy;
}
}  // namespace xqel

bool xQELIsDiskFull(const std::exception& e) {
  if (dynamic_cast<const xqel::DiskFullError*>(&e)) return true;
  const auto* x = dynamic_cast<const ExQELError*>(&e);
  return x && x->Code() == xqel::kErrDiskFull;
}

namespace {

// Instances kept open between the calls of one receiver user id (the parts
// of a frame page), each run by one call at a time.
struct OpenInstance {
  // Owned here once the opening call has succeeded; a shared_ptr to the OpenInstance keeps the
  // service alive for a call that is still using it after the table has dropped the entry.
  std::unique_ptr<TxQELService> service;
  std::string handle;
  // Held for a whole call, because the service has one connection that each call reloads. Where
  // both locks are needed, this one is taken before g_instancesMutex; the reverse order could
  // deadlock with a closing call.
  std::mutex running;
};
std::mutex g_instancesMutex;
std::map<std::string, std::shared_ptr<OpenInstance>> g_instances;  // upper-case name + '\n' + user id

// "Frame" with user id "u1" gives "FRAME", a line feed, then "u1". The service name ignores case,
// while the user id is matched exactly.
std::string InstanceKey(std::string_view serviceName, const std::string& userId) {
  return xqel::AsciiUpper(serviceName) + "\n" + userId;
}

// The table's lock is released before the caller waits for the instance, so a long-running
// instance does not block lookups of others.
std::shared_ptr<OpenInstance> FindInstance(const std::string& key) {
  std::lock_guard lock(g_instancesMutex);
  auto it = g_instances.find(key);
  return it == g_instances.end() ? nullptr : it->second;
}

// Scans the table, as it is keyed by name and user id and not by address. Null means the service
// is not one that is kept open.
std::shared_ptr<OpenInstance> FindInstance(const TxQELService* service) {
  std::lock_guard lock(g_instancesMutex);
  for (const auto& [k, inst] : g_instances)
    if (inst->service.get() == service) return inst;
  return nullptr;
}

// Runs the service's request handler; exceptions become the answer's error.
void RunGuarded(TxQELService& service, TxQELApplicationConnection& conn) {
  const std::string& serviceName = service.ServiceName();
  // What the framework says to the user while the service runs (a database
  // it cannot write) is said in the request's language.
  xqel::TxQELRequestLanguageScope language(&conn.Get_xQELLanguage());
  try {
    service.Execute(conn);
  } catch (const ExQELError& e) {
    // A no-authorization error with a code below 500 is not traced, being an ordinary outcome of
    // the session checks: ExQELNoAuthorization with code 3 leaves no trace, while a plain
    // ExQELError with code 3 does.
    if (e.Code() >= 500 || dynamic_cast<const ExQELNoAuthorization*>(&e) == nullptr)
      xQELDS(serviceName + ": " + e.what(), 3);
    conn.Set_Err(e.Code(), e.what(), e.InternalCode());
  } catch (const xqel::DiskFullError&) {
    // Nothing was stored; the user can mend it, so it is said in the request's language.
    xQELDS(serviceName + ": the disk is full", 3);
    conn.Set_Err(xqel::kErrDiskFull, xqel::DiskFullMessage(conn.Get_xQELLanguage()));
  } catch (const xqel::DatabaseBusyError&) {
    // Another program held the database: said in the request's language.
    xQELDS(serviceName + ": a database is held by another program", 3);
    conn.Set_Err(xqel::kErrDatabaseBusy, xqel::DatabaseBusyMessage(conn.Get_xQELLanguage()));
  } catch (const xqel::DatabaseUnreadableError& e) {
    // A catalogue file that cannot be read: said in the request's language,
    // naming the file (the trace has the database's words and the path).
    xQELDS(serviceName + ": the database " + e.File() + " cannot be read", 3);
    conn.Set_Err(xqel::kErrDatabaseUnreadable, xqel::DatabaseUnreadableMessage(conn.Get_xQELLanguage(), e.File()));
  } catch (const std::exception& e) {
    xQELDS(serviceName + ": exception: " + e.what(), 3);
    conn.Set_Err(xqel::kErrInternal, e.what());
  } catch (...) {
    xQELDS(serviceName + ": unknown exception", 3);
    conn.Set_Err(xqel::kErrInternal, "unknown exception");
  }
}

// Writing the answer can itself throw, after RunGuarded has ended; the caller then gets a simple
// error document in place of an exception.
std::string WriteAnswer(TxQELApplicationConnection& conn) {
  try {
    return conn.XML_Write_AsWideString();
  } catch (const std::exception& e) {
    return _XMLSIMPLEERRORHEADER_INTERNALSERVERERROR(0, e.what());
  }
}

// The request of a call: the offered document, or the text.
bool LoadCall(TxQELApplicationConnection& conn, const std::string& request, xqel::DocumentOffer* offer,
              std::string* error) {
  // The document is moved out, so the offer's request is empty afterwards and can be loaded only
  // once.
  if (offer && offer->request) return conn.LoadRequestDocument(std::move(offer->request), error);
  return conn.LoadRequest(request, error);
}

// The answer of a call: left as a document for an offering caller, else as text.
void Answer(TxQELApplicationConnection& conn, xqel::DocumentOffer* offer, std::string& answer) {
  if (offer) {
    try {
      offer->answer = conn.TakeOutputDocument();
      return;
    } catch (const std::exception&) {
    }
  }
  answer = WriteAnswer(conn);
}

// A later call of an instance kept open; a closing call ends it.
void RunKeptInstance(const std::shared_ptr<OpenInstance>& inst, const std::string& key,
                     TxQELApplicationConnection& loaded, xqel::DocumentOffer* offer, bool closing,
                     std::string& answer) {
  // Waits until an earlier call, or the opening one, has finished and written its answer.
  std::unique_lock run(inst->running);
  TxQELApplicationConnection& conn = inst->service->GetApplicationConnection();
  // The request was read once already, by the fresh instance's connection.
  conn.LoadRequestDocument(loaded.TakeInputDocument());
  conn.Set_xQELReceiver(inst->service->ServiceName());
  inst->service->SetCallFlags(false, closing);
  RunGuarded(*inst->service, conn);
  Answer(conn, offer, answer);
  if (closing) {
    std::lock_guard lock(g_instancesMutex);
    auto it = g_instances.find(key);
    // The entry is erased only if it is still this instance: the table may have been emptied
    // meanwhile and the key taken by a newer one.
    if (it != g_instances.end() && it->second == inst) g_instances.erase(it);
    xqel::HandleUnregister(inst->handle);
  }
}

}  // namespace

void XML_Execute_System(bool, std::string_view serviceName, TxQELServiceFactory serviceClass, const void*,
                        const std::string& request, std::string& answer) {
  // Must come before the next scope, which sets the thread's offer to null. Taking it this early
  // also marks the offer as reached when creation or parsing fails below; those errors are
  // returned as text.
  xqel::DocumentOffer* offer = xqel::TakeDocumentOffer(request, answer);
  // Calls the service makes carry offers of their own.
  xqel::DocumentOfferScope none(nullptr);
  std::unique_ptr<TxQELService> service;
  try {
    service = serviceClass();
    std::string name(serviceName);
    // The name first, so CreateDataModule can see it.
    service->Attach(name, nullptr);
    service->Attach(name, service->CreateDataModule());
  } catch (const std::exception& e) {
    xQELDS(std::string(serviceName) + ": cannot create the service: " + e.what(), 3);
    answer = _XMLSIMPLEERRORHEADER_INTERNALSERVERERROR(0, e.what());
    return;
  }
  TxQELApplicationConnection& conn = service->GetApplicationConnection();
  std::string error;
  if (!LoadCall(conn, request, offer, &error)) {
    xQELDS(std::string(serviceName) + ": bad request document: " + error, 3);
    answer = _XMLSIMPLEERRORHEADER_BADREQUEST("Bad request document: " + error);
    return;
  }
  conn.Set_xQELReceiver(std::string(serviceName));
  const std::string userId = conn.Get_xQELReceiverUserID();
  const int action = conn.Get_xQELAction();
  // Without a user id there is no key to keep an instance under, so even a request to leave it
  // open is run as an ordinary call.
  if (!userId.empty()) {
    std::string key = InstanceKey(serviceName, userId);
    // The fresh service was needed only to read the request and find its user id; it is destroyed
    // on return, after its document has passed to the kept instance.
    if (auto inst = FindInstance(key)) {
      RunKeptInstance(inst, key, conn, offer, action == xqel::kActionClose, answer);
      return;
    }
    if (action == xqel::kActionLeaveOpen) {
      service->SetCallFlags(true, false);
      RunGuarded(*service, conn);
      if (conn.Get_ErrHas()) {
        // A failed opening keeps nothing: its caller never closes it.
        Answer(conn, offer, answer);
        return;
      }
      auto inst = std::make_shared<OpenInstance>();
      // Locked before the instance enters the table, so a second call that finds it at once waits
      // until this opening call has written its answer.
      std::unique_lock run(inst->running);
      // Needs service.get(), so it comes before the move. conn stays valid after the move, since
      // only the owning pointer changes hands and not the service or its data module.
      inst->handle = xqel::HandleFor<TxQELService>(service.get());
      inst->service = std::move(service);
      bool kept = false;
      {
        std::lock_guard lock(g_instancesMutex);
        // emplace leaves an existing entry alone: if another thread opened the same key since
        // FindInstance, kept is false and that thread's instance stays.
        kept = g_instances.emplace(key, inst).second;
      }
      // When the id was taken meanwhile, this instance ends with the call.
      if (kept) conn.Set_xQELCreatedServiceHandle(inst->handle);
      else xqel::HandleUnregister(inst->handle);
      Answer(conn, offer, answer);
      return;
    }
  }
  // Both flags are set, as the instance is created and ended by this call. A closing call for
  // which no instance is kept also arrives here and runs in the fresh one.
  service->SetCallFlags(true, true);
  RunGuarded(*service, conn);
  Answer(conn, offer, answer);
}

namespace xqel {

namespace {
// One per thread, so an offer is seen only by a call that runs on the thread of its caller.
thread_local DocumentOffer* t_offer = nullptr;
std::mutex g_documentEntriesMutex;
std::set<TxQELServiceEntry> g_documentEntries;
}  // namespace

// Scopes nest: each remembers the offer it covers and puts it back, so after an inner call the
// outer offer is in force again.
DocumentOfferScope::DocumentOfferScope(DocumentOffer* offer) : previous_(t_offer) { t_offer = offer; }
DocumentOfferScope::~DocumentOfferScope() { t_offer = previous_; }

DocumentOffer* TakeDocumentOffer(const std::string& request, std::string& answer) {
  DocumentOffer* offer = t_offer;
  // Compares addresses, not contents: an entry that copies the request or answer into another
  // string does not match, and its call goes on as text.
  if (!offer || offer->requestText != &request || offer->answerText != &answer) return nullptr;
  offer->reached = true;
  return offer;
}

bool IsDocumentEntry(TxQELServiceEntry entry) {
  std::lock_guard lock(g_documentEntriesMutex);
  return g_documentEntries.count(entry) > 0;
}

void MarkDocumentEntry(TxQELServiceEntry entry) {
  std::lock_guard lock(g_documentEntriesMutex);
  g_documentEntries.insert(entry);
}

namespace {
std::shared_mutex g_entriesMutex;
// The value holds the name as registered beside its entry: "MyService" is stored under "MYSERVICE"
// with its own spelling. Registering it again in another case replaces both spelling and entry.
std::map<std::string, std::pair<std::string, TxQELServiceEntry>> g_entries;  // upper-case key
}  // namespace

void RegisterServiceEntry(std::string_view name, TxQELServiceEntry entry) {
  std::unique_lock lock(g_entriesMutex);
  g_entries[AsciiUpper(name)] = {std::string(name), entry};
}

// Null for an unknown name. The shared lock covers only the lookup, so the entry runs without it
// and may use the registry itself.
TxQELServiceEntry FindServiceEntry(std::string_view name) {
  std::shared_lock lock(g_entriesMutex);
  auto it = g_entries.find(AsciiUpper(name));
  return it == g_entries.end() ? nullptr : it->second.second;
}

// Sorted by the upper-case key, but returned in the registered spelling.
std::vector<std::string> RegisteredServiceNames() {
  std::shared_lock lock(g_entriesMutex);
  std::vector<std::string> out;
  for (const auto& [k, v] : g_entries) out.push_back(v.first);
  return out;
}

// An instance missing from the table is run without a lock, and the caller must then see that
// nothing else uses it. The running mutex is not recursive, so an instance must not be run again
// from within its own call.
void RunServiceInstance(TxQELService& instance, const std::string& request, std::string& answer) {
  auto inst = FindInstance(&instance);
  // Declared after inst so that it is destroyed first: the mutex is released before the last
  // reference to its owner can go.
  std::unique_lock<std::mutex> run;
  if (inst) run = std::unique_lock(inst->running);
  TxQELApplicationConnection& conn = instance.GetApplicationConnection();
  std::string error;
  if (!conn.LoadRequest(request, &error)) {
    answer = _XMLSIMPLEERRORHEADER_BADREQUEST("Bad request document: " + error);
    return;
  }
  conn.Set_xQELReceiver(instance.ServiceName());
  instance.SetCallFlags(false, false);
  RunGuarded(instance, conn);
  answer = WriteAnswer(conn);
}

std::size_t OpenServiceInstanceCount() {
  std::lock_guard lock(g_instancesMutex);
  return g_instances.size();
}

void CloseAllServiceInstances() {
  std::map<std::string, std::shared_ptr<OpenInstance>> all;
  {
    std::lock_guard lock(g_instancesMutex);
    // Emptying the table in one step lets the loop wait for running calls without holding
    // g_instancesMutex, which a closing call needs while it holds its instance's lock. The
    // services are destroyed when the map goes out of scope, after their locks are released.
    all.swap(g_instances);
  }
  for (auto& [k, inst] : all) {
    std::lock_guard run(inst->running);
    HandleUnregister(inst->handle);
  }
}

void RunService(std::string_view name, const std::string& request, std::string& answer) {
  // Read once into a local, so a hook cleared by another thread after the test cannot lead to a
  // call through null.
  TxQELRunServiceProc hook = xQELRunStandAlone_ProcedureWrapper.load();
  if (!hook) {
    answer = _XMLSIMPLEERRORHEADER_NOTAVAILABLE(kErrNotAvailable);
    return;
  }
  hook(std::string(name), request, answer);
}

}  // namespace xqel

// The bool is ignored: the lookup disregards case whatever is passed.
std::string xQELServices_ServiceByName(std::string_view name, bool) {
  std::shared_lock lock(xqel::g_entriesMutex);
  auto it = xqel::g_entries.find(xqel::AsciiUpper(name));
  return it == xqel::g_entries.end() ? std::string(name) : it->second.first;
}
