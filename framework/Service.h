// Service hosting: the service and data-module bases, the framework's entry
// XML_Execute_System, the dispatcher hook and calls between services.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/ApplicationConnection.h"
#include "framework/Settings.h"

enum TxQELServiceType { stService, stWebService, stDBService };
enum TxQELRunExclusive { reNotExclusive, reExclusive };
enum TxQELTracexQELCalls { txcNoTrace, txcExceptions, txcExceptions_UserTrace, txcExceptions_UserTrace_DLLs_Calls };
enum TxQELTracexQELSQL { txsNoTrace, txsSQL, txsSQL_Time, txsSQL_Time_Records };
enum TxQELLoggingxQELCalls { lxcNoLogging, lxcLogging };

// The administration component of a data module: who the kernel is, what
// kind of service this is, its template, required right and trace levels.
struct TxQELAdministration {
  std::string ApplicationName;
  std::string xQELKernelService = "QEL3KERNELV1";
  TxQELServiceType ServiceType = stService;
  TxQELRunExclusive RunExclusive = reNotExclusive;
  TxQELTracexQELCalls TracexQELCalls = txcExceptions;
  TxQELTracexQELSQL TracexQELSQL = txsNoTrace;
  TxQELLoggingxQELCalls LoggingxQELCalls = lxcNoLogging;
  std::string RequiredRight;
  std::string HTMLTemplate;
};

// Base of every data module: the settings file named after the service, the
// administration component and the request's application connection.
class TxQELCustomDataModule {
 public:
  explicit TxQELCustomDataModule(std::string serviceName);
  virtual ~TxQELCustomDataModule();
  TxQELCustomDataModule(const TxQELCustomDataModule&) = delete;
  TxQELCustomDataModule& operator=(const TxQELCustomDataModule&) = delete;

  TxQELFile xQELFile;
  TxQELAdministration xQELAdministration;
  TxQELApplicationConnection xQELApplicationConnection;
};

struct TxQELTranslationInfo {
  std::string TranslatorService = "QEL3TranslatorV1";
  std::string Theme = "PROGRAM";
};

using TxQELNameValues = std::vector<std::pair<std::string, std::string>>;

// Base of every service class. The virtual operations keep the framework's
// slot order: data-module class, handle a request, the data module's
// connection, its administration, its settings file, the module instance,
// the translation information.
class TxQELService {
 public:
  TxQELService();
  virtual ~TxQELService();
  TxQELService(const TxQELService&) = delete;
  TxQELService& operator=(const TxQELService&) = delete;

  virtual std::unique_ptr<TxQELCustomDataModule> CreateDataModule();
  virtual void Execute(TxQELApplicationConnection& connection) = 0;
  virtual TxQELApplicationConnection& GetApplicationConnection();
  virtual TxQELAdministration& GetAdministration();
  virtual TxQELFile& GetSettingsFile();
  virtual std::string GetModuleInstance() const;
  virtual TxQELTranslationInfo GetTranslationInfo() const;

  // Set by the framework before Execute.
  void Attach(std::string serviceName, std::unique_ptr<TxQELCustomDataModule> dataModule);
  const std::string& ServiceName() const { return name_; }
  TxQELCustomDataModule& DataModule() { return *dataModule_; }
  template <class DM>
  DM& DataModuleAs() {
    return static_cast<DM&>(*dataModule_);
  }

  // The request's session data.
  const std::string& Get_xQELSessionID() const;
  const std::string& Get_xQELLanguage() const;
  const std::string& Get_xQELCountry() const;
  const std::string& Get_xQELProfileIDs() const;
  const std::string& Get_xQELRuntimeModus() const;
  const std::string& Get_xQELDateTime() const;
  TxQELServerObject* Get_xQELServerObject() const;
  bool xQELRuntimeModus_Offline() const;
  bool xQELRuntimeModus_OnlineWithPortal() const;
  bool xQELRuntimeModus_OnlineWithoutPortal() const;
  // Changes the session data that the request carries on (and into its answer).
  void Set_SessionID_ProfileIDs_Language_EtcEx(const std::string& sessionId, const std::string& profileIds,
                                               const std::string& language, const std::string& country,
                                               const std::string& runtimeMode, const std::string& dateTime);

  // The request-scoped user cache (on the server object, else on this service).
  bool UserCache_Has(std::string_view key) const;
  std::string UserCache_Get(std::string_view key) const;
  void UserCache_InsertOrUpdate(std::string_view key, std::string_view value);
  void UserCache_Delete(std::string_view key);

  // Sets a cookie of the request's answer; nameValue is "Name=Value". Without
  // a server object there is no answer to carry it and nothing happens.
  void xQELSetCookieField(std::string_view nameValue, std::string_view domain, std::string_view path, bool secure,
                          std::chrono::system_clock::time_point expires);
  // A server variable of the request ("HTTP_HOST"); empty without one.
  std::string xQELServerVariable(std::string_view name) const;

  // Calls another service with the units; true when it answered without
  // error. err (may be null) receives the answer's error. With answerInto the
  // answer's units are added to that connection's output.
  bool SendXMLTo(std::string_view receiver, TxQELError* err, const TxQELNameValues& units,
                 TxQELApplicationConnection* answerInto = nullptr);
  // As SendXMLTo; result receives one named answer unit (empty on failure).
  bool SendXMLTo_Result(std::string_view receiver, TxQELError* err, std::string_view resultName,
                        std::string& result, const TxQELNameValues& units);
  // "Name=Value" lines in; the wanted names read from below the answer
  // element elementName (the application node when empty) come back as
  // "Name=Value" lines.
  bool SendXMLTo_MultiResult(std::string_view receiver, TxQELError* err, std::string_view elementName,
                             const std::vector<std::string>& inputLines, const std::vector<std::string>& resultNames,
                             std::vector<std::string>& outputLines);
  // Runs an instance that the framework keeps open (GetCreatedService) with
  // "Name=Value" lines as its units, in the session of first (this service's
  // own connection when null). What the instance writes lands in first's
  // output connection when it has one. result receives the answer text.
  bool SendXMLTo(TxQELService* target, TxQELError* err, TxQELApplicationConnection* first,
                 const std::vector<std::string>& lines, std::string* result = nullptr);

  // Per call: whether this call created the instance, and whether the
  // instance ends after it (an ordinary request has both set).
  bool IsOpeningCall() const { return openingCall_; }
  bool IsClosingCall() const { return closingCall_; }
  void SetCallFlags(bool opening, bool closing) {
    openingCall_ = opening;
    closingCall_ = closing;
  }

 private:
  std::string name_;
  bool openingCall_ = true;
  bool closingCall_ = true;
  std::unique_ptr<TxQELCustomDataModule> dataModule_;
  mutable std::map<std::string, std::string, std::less<>> localCache_;
};

// Errors a service raises; the framework turns them into the answer's error.
class ExQELError : public std::runtime_error {
 public:
  ExQELError(int code, const std::string& text, int internalCode = 0)
      : std::runtime_error(text), code_(code), internalCode_(internalCode) {}
  int Code() const { return code_; }
  int InternalCode() const { return internalCode_; }

 private:
  int code_;
  int internalCode_;
};

// The no-authorization error of the session checks (codes 2 to 6).
class ExQELNoAuthorization : public ExQELError {
 public:
  explicit ExQELNoAuthorization(int code, const std::string& text = "No authorization")
      : ExQELError(code, text) {}
};
[[noreturn]] void xQELException_NoAuthorization(int code, const std::string& text = "No authorization");

// A write the disk had no room for: here (DiskFullError), or in a service
// called (its answer's error kErrDiskFull, raised as ExQELError).
bool xQELIsDiskFull(const std::exception& e);

using TxQELServiceFactory = std::unique_ptr<TxQELService> (*)();
using TxQELServiceEntry = void (*)(const std::string& request, std::string& answer);

// Runs one request in a fresh instance of the service: parses the request,
// makes the data module, runs Execute, turns exceptions into the answer's
// error and writes the answer. A bad request answers an error document.
void XML_Execute_System(bool soap, std::string_view serviceName, TxQELServiceFactory serviceClass,
                        const void* formClass, const std::string& request, std::string& answer);

template <class S>
void XML_Execute_System(std::string_view serviceName, const std::string& request, std::string& answer) {
  XML_Execute_System(false, serviceName, [] { return std::unique_ptr<TxQELService>(new S()); }, nullptr, request,
                     answer);
}

// The dispatcher hook: runs a service by name. Set by the main window at its
// start, cleared when it closes.
using TxQELRunServiceProc = void (*)(const std::string& name, const std::string& request, std::string& answer);
extern std::atomic<TxQELRunServiceProc> xQELRunStandAlone_ProcedureWrapper;

namespace xqel {
// A call between services of this process: the caller offers its request
// document; XML_Execute_System, reached with the very texts the caller passed
// (request and answer), takes the document and leaves its answer document.
struct DocumentOffer {
  const std::string* requestText = nullptr;
  std::string* answerText = nullptr;
  xml::DocPtr request;
  xml::DocPtr answer;
  bool reached = false;  // XML_Execute_System took this call
};
// The offer of the call running on this thread, for the time of the call.
class DocumentOfferScope {
 public:
  explicit DocumentOfferScope(DocumentOffer* offer);
  ~DocumentOfferScope();
  DocumentOfferScope(const DocumentOfferScope&) = delete;
  DocumentOfferScope& operator=(const DocumentOfferScope&) = delete;

 private:
  DocumentOffer* previous_;
};
// The offer made for exactly these texts, marked as reached (null when none).
DocumentOffer* TakeDocumentOffer(const std::string& request, std::string& answer);
// Entries that pass their calls straight to XML_Execute_System.
bool IsDocumentEntry(TxQELServiceEntry entry);
void MarkDocumentEntry(TxQELServiceEntry entry);

// Service entries registered by the subsystem folders; the dispatcher finds
// them here, so it never includes a service's internals.
void RegisterServiceEntry(std::string_view name, TxQELServiceEntry entry);
TxQELServiceEntry FindServiceEntry(std::string_view name);  // ASCII case-insensitive
std::vector<std::string> RegisteredServiceNames();
// Runs one call on an instance kept open, as neither opening nor closing.
void RunServiceInstance(TxQELService& instance, const std::string& request, std::string& answer);
// Instances kept open between calls (frame parts), and ending them all.
std::size_t OpenServiceInstanceCount();
void CloseAllServiceInstances();
}  // namespace xqel

// The canonical name of a service (as registered), or the name unchanged.
std::string xQELServices_ServiceByName(std::string_view name, bool exact = true);
