/*
 * Answers one XML-HTTP request: a posted XML document names a receiver service, and the service's
 * document goes back. xQELXMLHTTPReadRequest can run before the front end is entered and does the
 * work that needs no front end, which is fetching, counting and parsing the body.
 * ExecuteXMLHTTPRequest then makes one TXMLHTTPRun, whose Run registers the thread, sorts out
 * control requests and hands the rest to Pipeline. Pipeline loads the document, checks the
 * session, runs the service and writes the answer. Requests share the terminating flag, which
 * makes later calls end with a blank answer.
 */
#include "server/frontends/XMLHTTPServer.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "framework/AdministrationOps.h"
#include "framework/Document.h"
#include "framework/Process.h"
#include "framework/ProcessFlags.h"
#include "framework/RequestScope.h"
#include "framework/RequestWrapper.h"
#include "framework/ReservedNames.h"
#include "framework/RuntimeMode.h"
#include "framework/Settings.h"
#include "framework/ServerObject.h"
#include "framework/Text.h"
#include "framework/Threads.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "server/startup/FrameworkStart.h"
#include "server/frontends/FrontEnd.h"

namespace {

// Handed to Terminate inside a run and tested by ExecuteXMLHTTPRequest before a run is made;
// atomic because requests may come on different threads.
std::atomic<bool> g_xmlhttpTerminating{false};

// The framework's standard request: an empty request document.
std::string xQELStandardXMLRequest(bool) { return _XMLEMPTYDOCUMENT(); }

// The start tags of an XML text ("<" and a name character), in one pass.
std::size_t xQELCountStartTags(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = text.find('<'); i != std::string_view::npos && i + 1 < text.size(); i = text.find('<', i + 1)) {
    unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if (next != '/' && next != '?' && next != '!') ++count;
  }
  return count;
}

// Elements a request document has besides its units (root, header,
// application node and a few of the framework's).
constexpr std::size_t kHeaderElements = 16;

// A setting that is no number gives 10000. A negative one is raised to 0 before the cast, which
// would otherwise turn it into a huge limit.
std::size_t UnitLimit(const TxQELFile& settings) {
  const long long limit = xqel::StrToIntDef(settings.ReadSimple("RequestUnitLimit", "10000"), 10000);
  return static_cast<std::size_t>(std::max(0LL, limit));
}

// Parsed is set even when parsing fails, so Pipeline does not try again; the failure shows as a
// null Document with its text in Error. An empty body stands for the standard empty document.
void ParseRequest(TxQELXMLHTTPRequest& request) {
  request.Document =
      xqel::xml::Parse(request.Body->empty() ? xQELStandardXMLRequest(false) : *request.Body, &request.Error);
  request.Parsed = true;
}

class TXMLHTTPRun : public TxQELFrontEndRun {
 public:
  TXMLHTTPRun(TJASPMTSObject* wrapper, TxQELXMLHTTPRequest* read)
      : TxQELFrontEndRun("xQELXMLHTTPServer", 4, wrapper), read_(read) {}

  // No exception leaves a run: each is reported through Unmanaged, and the thread counter check
  // follows in either case.
  void Execute() {
    try {
      Run();
    } catch (const std::exception& e) {
      Unmanaged(e.what(), false);
    } catch (...) {
      Unmanaged("unknown exception", false);
    }
    xQELThreadCounters_Stop_AndCheck(tid_, registered_ ? 21 : 0);
  }

 private:
  void Run() {
    if (!w_) throw std::runtime_error("Not Assigned JASPMTSObject");
    xQELServices_ApplicationParameterChanged_Check();
    State(1);
    StartFrameworkGlobals();
    // A busy server answers through the wrapper alone, as there is no data module yet. The return
    // comes before WithSecondCleanup, which expects a registered thread.
    if (!Register("")) {
      w_->JResponseServerBusy(std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<xQEL:Document xmlns:xQEL=\"") +
                              xqel::kDocumentNamespace + "\">\r\n<ServerIsBusy/>");
      return;
    }
    WithSecondCleanup([this] {
      xQELApplicationType_Set(4);
      // Takes the request already read out of the caller's object, leaving a fresh one there;
      // without one, the body is read and parsed here.
      TxQELXMLHTTPRequest request =
          read_ && read_->Read ? std::exchange(*read_, TxQELXMLHTTPRequest()) : xQELXMLHTTPReadRequest(*w_);
      // Tested before WithDataModule, so a control request is answered without data module or
      // session.
      if (xQELIsControlRequest(*request.Body)) {
        Special(*request.Body);
        return;
      }
      xQELThreads_SetBitMask(1);
      WithDataModule(
          [this, &request] {
            Conn().Set_xQELApplicationType(4);
            Pipeline(request);
          },
          // No answer of its own: a failure is traced and nothing is written.
          [this](const std::exception& e) { Unmanaged(e.what(), false); });
    });
  }

  void Special(const std::string& body) {
    if (body == "WM_xQELApplicationParameterChanged") {
      xQELServices_ApplicationParameterChanged("xQELXMLHTTPServer", 4);
    } else if (body == "WM_xQELCleanupThreadStart") {
      xQELAdministration_CleanupThreadStart(AdminContext());
    } else {
      xQELServices_ApplicationParameterChanged_SomeGlobalSettingsOnly();
    }
    countable_ = false;
    w_->SetContentType("text/xml");
    w_->Write(_XMLSIMPLE(xQELTimeOfDay()));
  }

  void RefuseTooLarge(std::size_t limit) {
    const std::string text = "The request document holds more than " + std::to_string(limit) + " units.";
    Trace("xQELXMLHTTPServer " + text);
    w_->SetStatus(413);
    WriteXML(_XMLSIMPLEERRORHEADER_BADREQUEST(text));
  }

  void WriteXML(const std::string& text) {
    w_->SetContentType("text/xml");
    w_->Write(text);
    delivered_ = true;
  }

  void Pipeline(TxQELXMLHTTPRequest& request) {
    const std::string& body = *request.Body;
    Trace("xQELXMLHTTPServer Gotten data from user:");
    // Hiding the secrets of a large document costs time, so the text is built only when a trace
    // will show it.
    const std::string shown = traceOn_ || xQELTraceRequests() >= 4 ? xQELTraceableDocument(body) : std::string();
    Trace(shown);
    TraceRequestAndBusy(shown);

    TxQELApplicationConnection& c = Conn();
    // Many distinct unit names make the parser slower than linear, so the
    // elements are counted on the text before it is parsed, and the units
    // once it is.
    const std::size_t limit = UnitLimit(dm_->xQELFile);
    // A cheap first bound that allows for the elements around the units: with a limit of 10000,
    // 10016 start tags pass and 10017 are refused.
    if (request.StartTags > limit + kHeaderElements) {
      RefuseTooLarge(limit);
      return;
    }
    // Parsed before the front end was entered, unless the limit grew since.
    if (!request.Parsed) ParseRequest(request);
    // Starts with the parser's message, because a null Document skips LoadRequestDocument and
    // nothing else would fill it.
    std::string error = request.Error;
    if (!request.Document || !c.LoadRequestDocument(std::move(request.Document), &error)) {
      // A document that cannot be read is answered as such, not with silence.
      c.Set_Err(xqel::kErrBadRequest, "Bad request document: " + error);
      StatusFromError(c, false);
      WriteXML(_XMLSIMPLEERRORHEADER_BADREQUEST("Bad request document: " + error));
      return;
    }
    // Only this request's own server object; the document names none.
    c.Set_xQELServerObject(so_.get());
    c.Set_xQELApplicationType(4);

    std::string receiver = c.Get_xQELReceiver();
    if (xQELIsBlank(receiver)) receiver = dm_->xQELFile.ReadSimple("xQEL_Receiver");
    c.Set_xQELReceiverService(xQELServices_ServiceByName(receiver, true));
    if (xQELTraceRequests() >= 3) keptReceiver_ = receiver;

    std::string user = xQELReadXMLDefaultValue1(c, _XMLNamexQELUsername, 100);
    std::string password = xQELReadXMLDefaultValue1(c, _XMLNamexQELPassword, 100);
    std::string sessionId = xQELReadXMLDefaultValue1(c, _XMLNamexQELSessionID, 100);
    // Declared before languageScope, which is given its address, and therefore destroyed after it.
    const std::string language = xQELReadXMLDefaultValue1(c, _XMLNamexQELLanguage, 100);
    const std::string country = xQELReadXMLDefaultValue1(c, _XMLNamexQELCountry, 100);
    // What the session step must tell the user is said in the request's language.
    xqel::TxQELRequestLanguageScope languageScope(&language);
    c.Set_xQELSessionID(sessionId);
    // All three must be blank: a request that names a user or a session itself is not given the
    // user and password of the settings file.
    if (xQELIsBlank(user) && xQELIsBlank(password) && xQELIsBlank(sessionId)) {
      user = dm_->xQELFile.ReadSimple(std::string(xqel::kLongPrefix) + _XMLNamexQELUsername);
      password = dm_->xQELFile.ReadSimple(std::string(xqel::kLongPrefix) + _XMLNamexQELPassword);
    }
    SessionFromCookie(sessionId);
    if (Terminate(receiver, g_xmlhttpTerminating, " ")) return;

    // Lives until the session is accepted, as a refused session is answered from it.
    side_ = std::make_unique<TxQELApplicationConnection>();
    // The test for an empty ping user matters: without it, a request with a blank user would match
    // when none is set up. The ping is answered here, so no session is checked and no service
    // runs.
    if (!xQELPingUser().empty() && user == xQELPingUser()) {
      xQELAdministration_ExecutePingSQL(AdminContext());
      auto doc = xqel::xml::NewDocument(xqel::kDocumentRoot, "xQEL", xqel::kDocumentNamespace);
      xqel::xml::Node app = xqel::xml::Root(doc.get()).AppendChild(xqel::kApplicationNode);
      xqel::xml::Node ping = app.AppendChild("Ping");
      ping.AppendChild("Time").SetAttr("Value", xQELTimeOfDay());
      ping.AppendChild("Status").SetAttr("Value", std::to_string(xQELPingUserStatus()));
      WriteXML(xqel::xml::Serialize(doc.get()));
      w_->SetStatus(xQELPingUserStatus());
      return;
    }

    std::string profileIds, kernelLanguage, kernelCountry;
    // On refusal the status is already set and the answer document waits in the data module; only
    // the writing is left.
    if (!CheckSession(receiver, user, password, sessionId, profileIds, kernelLanguage, kernelCountry)) {
      WriteXML(dm_->XMLDocument);
      return;
    }
    side_.reset();
    c.Set_xQELProfileIDs(profileIds);
    const bool login = !xQELIsBlank(user) && !xQELIsBlank(password);
    if (!xQELIsSessionlessCall(receiver)) {
      c.Set_xQELLanguage(SessionValue("Session_Language", language, kernelLanguage, login, sessionId));
      c.Set_xQELCountry(SessionValue("Session_Country", country, kernelCountry, login, sessionId));
      // Tested after both calls, so a failed switch of either language or country ends the request
      // before the service runs.
      if (switchNotKept_) {
        AnswerSwitchNotKept(c);
        WriteXML(dm_->XMLDocument);
        return;
      }
    }

    const std::string answerFile = xQELReadXMLDefaultValue1(c, _XMLNamexQELResponseAsFile, 100);
    c.Set_xQELRuntimeModus(xQELRuntimeModus());
    c.Set_xQELSender(xQELGetVeryPureExeFileName());
    c.Set_xQELDateTime(xQELDateTimeToStr());
    c.Set_xQELCallLevel("0");
    c.Set_xQELType(0);
    c.XML_Write_DocumentStart();
    xqel::xml::Node parameters = c.InputApplicationNode();
    // The exact check on the parsed units, without the allowance for other elements: with a limit
    // of 10000, 10001 units can pass the start tag count and are refused here.
    if (parameters && parameters.Children().size() > limit) {
      RefuseTooLarge(limit);
      return;
    }
    if (parameters) {
      std::string xml = xQELTraceableUnits(parameters);
      Trace("xQELXMLHTTPServer.XML_Execute application-arguments: " + xml);
      if (xQELTraceRequests() >= 4) keptSummary_ = KeptSummary(xml);
      c.CopyInputUnitsToOutput();
    } else {
      Trace("xQELXMLHTTPServer.XML_Execute: no application-node in XML, empty input");
    }

    Trace("xQELXMLHTTPServer Service starts: " + receiver, 1);
    // The final answer is taken from c.InputText(), so the two replies that replace the service
    // are loaded into the connection as if they had been its result.
    if (xQELXML_No_Execute()) {
      c.LoadRequest(_XMLSIMPLE(xQELTimeOfDay()));
    } else if (xQELClickFrequencyChecker_Add(sessionId)) {
      c.LoadRequest(_XMLSIMPLE(xQELClickFrequencyCheck_RedirectURL()));
    } else if (xQELIsInternalReceiver(receiver)) {
      // A refused receiver is told so in the document, not by silence.
      Trace("xQELXMLHTTPServer Service ended: " + receiver, 2);
      WriteXML(_XMLSIMPLEERRORHEADER_NOTAVAILABLE(xqel::kErrNotAvailable));
      return;
    } else {
      c.XML_Execute();
    }
    Trace("xQELXMLHTTPServer Service ended: " + receiver, 2);
    // Asked before the general error branch, because it sets its own error and status, which
    // StatusFromError should not decide again. The headers against caching are added in between,
    // so both outcomes carry them.
    const bool refused = DatabaseRefused(c);
    w_->AddHeader("Pragma", "no-cache");
    w_->SetCacheControl("no-cache, no-store, must-revalidate");
    if (refused) {
      WriteXML(xqel::ErrorDocument(c.Get_Err().Code, c.Get_Err().Text));
      return;
    }

    if (c.Get_ErrHas()) {
      Trace("xQELXMLHTTPServer xQELAdministration: xQEL:ErrInfo gesetzt");
      xQELHandleException(c, nullptr);
      StatusFromError(c, true);
      // A refusal is told in words, with the code and text the page door
      // shows: an empty body would read as an empty success.
      WriteXML(xqel::ErrorDocument(c.Get_Err().Code, c.Get_Err().Text));
      return;
    }
    // With a file name given, the document goes to the file and no body is written; delivered_ is
    // therefore set here instead of by WriteXML.
    if (!answerFile.empty()) {
      try {
        xQELSaveAnswerFile(answerFile, c.InputText(), c.Get_xQELLanguage());
      } catch (const std::exception& e) {
        // An answer that could not be saved is told to the caller, who would
        // otherwise wait for a file that never comes.
        xQELHandleException(c, &e);
        StatusFromError(c, true);
        WriteXML(xqel::ErrorDocument(c.Get_Err().Code, c.Get_Err().Text));
        return;
      }
      delivered_ = true;
      return;
    }
    WriteXML(c.InputText());
  }

  // Belongs to the caller and may be null; Run empties it when it takes the request over.
  TxQELXMLHTTPRequest* read_;
};

}  // namespace

// Body is never null afterwards, so users may dereference it unchecked. Control requests return
// uncounted and unparsed. A body with too many start tags stays unparsed as well, and Pipeline
// refuses it by StartTags or, if the limit has grown meanwhile, parses it then.
TxQELXMLHTTPRequest xQELXMLHTTPReadRequest(const TJASPMTSObject& wrapper) {
  TxQELXMLHTTPRequest request;
  request.Read = true;
  request.Body = wrapper.SharedServerVariable("PRIVATE_POSTDATA");
  if (!request.Body) request.Body = std::make_shared<const std::string>();
  if (xQELIsControlRequest(*request.Body)) return request;
  request.StartTags = xQELCountStartTags(*request.Body);
  if (request.StartTags <= UnitLimit(TxQELFile("xQELASPServer")) + kHeaderElements) ParseRequest(request);
  return request;
}

// Once terminating, a request gets a blank with status 200 and no run is made, so nothing is
// registered. A null wrapper is tolerated here, while in a run it raises an error that Execute
// catches.
void ExecuteXMLHTTPRequest(TJASPMTSObject* wrapper, TxQELXMLHTTPRequest* read) {
  if (g_xmlhttpTerminating) {
    if (!wrapper) return;
    wrapper->Write(" ");
    wrapper->SetStatus(200);
    wrapper->JResponseWritten();
    return;
  }
  TXMLHTTPRun run(wrapper, read);
  run.Execute();
}

bool xQELXMLHTTPServer_Terminating() { return g_xmlhttpTerminating; }
// Lets requests be served again; until then each call ends in the blank answer.
void xQELXMLHTTPServer_ResetTerminating() { g_xmlhttpTerminating = false; }
