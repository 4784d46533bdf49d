// What the ASP and the XML-HTTP request front end share: the request's
// registration and numbered states, its server object and data module, the
// session check through the kernel, the language and country rules, the
// status of error answers, the cookies and the two clean-ups.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Administration.h"
#include "framework/ApplicationConnection.h"
#include "framework/Service.h"
#include "framework/Transformer.h"
#include "server/frontends/ParameterStore.h"

class TJASPMTSObject;
class TxQELServerObject;

// The front ends' data module: settings file "xQELASPServer", the
// administration component named after the front end, the request
// connection and the answer document.
class TxQELFrontEndDataModule : public TxQELCustomDataModule {
 public:
  explicit TxQELFrontEndDataModule(const std::string& applicationName);
  TxQELSimpleXMLTransformer SimpleXMLTransformer;
  std::string XMLDocument;
};

bool xQELIsBlank(const std::string& s);
// The control requests of both front ends ("WM_xQELCleanupThreadStart" ...):
// a parameter name (ASP) or a whole body (XML-HTTP) that ends the request.
bool xQELIsControlRequest(const std::string& name);
// The time of day ("HH:MM:SS") and date with time of the request clock.
std::string xQELTimeOfDay();
std::string xQELDateTimeToStr();
// Splits a form or query field: the packed parameters field (long or short
// name) holds "name=value" pairs joined by "&", URL-encoded; any other field
// is one pair.
std::vector<std::pair<std::string, std::string>> xQELDecode(const std::string& longName, const std::string& shortName,
                                                            const std::string& key, const std::string& value);
// The cross-site script filter: empties the value of the six filtered names
// when it holds a script tag.
void xQELFilterCrossSiteScript(const std::string& name, std::string& value);
// Names of the address that log in or take a session: the user name,
// password and session id in their short and long forms, and the packed
// parameters ("xt", "xQEL_Portal") that may hold them; case ignored.
bool xQELIsCredentialName(std::string_view name);
// The address (path and query as the browser sent it) without the
// parameters that log in or take a session, as a reference relative to it
// ("./page.asp?rest"): the others stay in their order, untouched, and a
// packed parameter keeps the pairs it packs that are neither, packed again.
// The instruction to keep the start parameters ("xF") is left out too: the
// request that logged in has done it. Empty when the address holds no such
// name with a value that is not blank.
std::string xQELAddressWithoutCredentials(std::string_view address);
// Request parameters whose values no trace shows (xqel::IsSecretName).
bool xQELIsSecretParameter(const std::string& name);
// Services that pages never call: the kernel takes its callers' privileges
// from the units it is sent, so a request from outside must not reach it.
bool xQELIsInternalReceiver(const std::string& receiver);
// The request's application node as text for a trace, with the values of
// secret units replaced by stars.
std::string xQELTraceableUnits(const xqel::xml::Node& parameters);
// A posted request document for a trace, secret units hidden likewise; a
// text that is no document is shown only when it names no password.
std::string xQELTraceableDocument(const std::string& body);
// Turns an exception (or none) into the error of the connection.
void xQELHandleException(TxQELApplicationConnection& connection, const std::exception* e);
// A request value by reserved name: the application unit, else the header
// attribute, cut to limit characters (0: no limit).
std::string xQELReadXMLDefaultValue1(const TxQELApplicationConnection& connection, const std::string& name,
                                     std::size_t limit);
// Saves an answer with the UTF-8 mark in the user folder under the file name
// alone (a path in the name never leads elsewhere), whole or not at all. A
// full disk raises DiskFullError; any other failure an error whose text is
// the user's message in language.
void xQELSaveAnswerFile(const std::string& name, const std::string& text, const std::string& language);
// Cuts a UTF-8 text to at most n characters.
std::string xQELCutChars(const std::string& s, std::size_t n);

// The timing text of a call's end: services, SQL and transform times.
std::string xQELTimeEndString(std::int64_t end, std::int64_t start, std::int64_t sqlTime, std::int64_t transformTime,
                              const std::string& transformLabel);

class TxQELFrontEndRun {
 public:
  TxQELFrontEndRun(std::string name, int applicationType, TJASPMTSObject* wrapper);
  virtual ~TxQELFrontEndRun();

 protected:
  void State(int state);
  int LastState() const { return state_; }
  // A trace line when TraceServerExecution is 1.
  void Trace(const std::string& text, int flag = 0) const;
  // Registers the thread and makes the server object; false when busy.
  bool Register(const std::string& sessionId);
  // Makes the data module, links the server object and reads the settings.
  void Prepare();
  // Request tracing and busy diagnostics (summary kept when asked for, its
  // first kKeptSummaryChars characters).
  static constexpr std::size_t kKeptSummaryChars = 512;
  static std::string KeptSummary(const std::string& summary);
  void TraceRequestAndBusy(const std::string& summary);
  // The session through the kernel. False when the request has been
  // answered (refused session, database failure): the answer document and
  // status are then set, to be written by the caller.
  bool CheckSession(const std::string& receiver, const std::string& user, const std::string& password,
                    std::string& sessionId, std::string& profileIds, std::string& language, std::string& country);
  // A session variable's value under the language rules. A value the request
  // asks to switch to that the kernel could not store (no room, its database
  // held by another program) sets switchNotKept_ to that error.
  std::string SessionValue(const std::string& variable, const std::string& given, const std::string& kernelValue,
                           bool login, const std::string& sessionId);
  // The answer when switchNotKept_: its error (full disk, held database), in
  // the language the request asked for; the document is left in the data module.
  void AnswerSwitchNotKept(TxQELApplicationConnection& c);
  // True when the run could not read or write a database another program
  // held: whatever the page made is dropped, the connection holds the error
  // (MSG_DATABASEBUSY naming the database, in its language), the status is
  // 423 and the document is left in the data module. A run that carried out
  // what its request asked for says instead that it was done and its page
  // cannot be shown just now (status 200), or, when the page answered the
  // address of its result page, goes there (false); so does the result page
  // of a post whose change stands (with the refusal's status). Either names
  // the way back to the page (wayBack_).
  bool DatabaseRefused(TxQELApplicationConnection& c, bool afterException = false);
  // The request's own address, relative (without credentials), or with
  // receiverOnly the address of its page without the request's fields.
  std::string WayBack(bool receiverOnly) const;
  // A blank session id from the cookie "xQELSessionID"; the connection takes it.
  void SessionFromCookie(std::string& sessionId);
  // A terminate request of a single-user server: sets the flag and answers
  // text; true when the request ends here.
  bool Terminate(const std::string& receiver, std::atomic<bool>& terminating, const char* text);
  // The status of an error answer: its code when codes are statuses or it is
  // one of the server's own (500, a database held by another program 423, an
  // unreadable one 503, a full disk 507, done but not shown 200);
  // noErrorMeans500: 500 without an error, else the status stays.
  void StatusFromError(const TxQELApplicationConnection& c, bool noErrorMeans500);
  // The side connection's error answer after a refused session.
  void AnswerFromSessionFailure(const std::exception& e);
  // Runs steps that end with the second clean-up (the thread is registered).
  void WithSecondCleanup(const std::function<void()>& steps);
  // Makes the data module and runs steps that end with the first clean-up; a
  // std::exception of the steps goes to onException.
  void WithDataModule(const std::function<void()>& steps,
                      const std::function<void(const std::exception&)>& onException);
  void FirstCleanup();
  void SecondCleanup();
  void Unmanaged(const std::string& message, bool dumpStore);
  // The store, one line per entry, passwords hidden; only with the trace
  // switch on unless always.
  void DumpStore(const std::string& heading, int flag, bool always) const;
  TxQELApplicationConnection& Conn();
  TxQELAdminContext AdminContext();

  std::string name_;
  int applicationType_;
  TJASPMTSObject* w_;
  std::uint64_t tid_;
  std::int64_t requestStart_;
  std::int64_t startTime_ = 0, endTime_ = 0, transformTime_ = 0;
  std::string timeLabel_;
  std::unique_ptr<TxQELServerObject> so_;
  std::unique_ptr<TxQELFrontEndDataModule> dm_;
  std::unique_ptr<TxQELApplicationConnection> side_;
  int switchNotKept_ = 0;
  // The kernel refused the session as timed out: the page says so in its
  // language and leads on to the start page (nothing of the request was run).
  bool sessionTimedOut_ = false;
  TxQELParameterStore store_;
  bool storeFreed_ = false;
  std::vector<std::string> traceList_;
  bool traceOn_ = false;
  bool busyDiag_ = false;
  bool registered_ = false;
  bool removed_ = false;
  bool delivered_ = false;
  bool countable_ = true;
  bool firstCleanupDone_ = false;
  std::string keptReceiver_, keptSummary_;
  std::string ownTemplate_;
  // The key of the post result the request shows (its PostResult), if any.
  std::string postResult_;
  // Where the user goes on from a page that could not be shown although the
  // change stands (empty: no such page).
  std::string wayBack_;

 private:
  void FlushCookies();
  void Finish();
  int state_ = 0;
};
