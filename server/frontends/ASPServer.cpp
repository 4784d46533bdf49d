#include "server/frontends/ASPServer.h"

#include <atomic>
#include <fstream>
#include <map>

#include "framework/AdministrationOps.h"
#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/DatabaseBusy.h"
#include "framework/Document.h"
#include "framework/Folders.h"
#include "framework/GlobalEvents.h"
#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/PageStrip.h"
#include "framework/PrintFolder.h"
#include "framework/Process.h"
#include "framework/ProcessFlags.h"
#include "framework/RequestScope.h"
#include "framework/RequestWrapper.h"
#include "framework/ReservedNames.h"
#include "framework/RuntimeMode.h"
#include "framework/ServerObject.h"
#include "framework/Session.h"
#include "framework/Text.h"
#include "framework/Threads.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "server/startup/FrameworkStart.h"
#include "server/frontends/FrontEnd.h"
#include "server/http/MimeTable.h"

namespace {

std::atomic<bool> g_aspTerminating{false};

const std::string kLong = xqel::kLongPrefix;
std::string Long(const char* name) { return kLong + name; }
std::string Short(const char* name) { return std::string("x") + name[0]; }

// A parameter name that never becomes an application unit: "x" followed by
// the first letter of the receiver, user name, password, session id,
// language or blob name.
bool IsReservedName(const std::string& name) {
  if (name.size() < 2 || name[0] != 'x') return false;
  for (const char* n : {_XMLNamexQELReceiver, _XMLNamexQELUsername, _XMLNamexQELPassword, _XMLNamexQELSessionID,
                        _XMLNamexQELLanguage, _XMLNamexQELBlobInfo})
    if (name[1] == n[0]) return true;
  return false;
}

class TASPRun : public TxQELFrontEndRun {
 public:
  TASPRun(TJASPMTSObject* wrapper, std::string extraQuery, TxQELASPParameters* read)
      : TxQELFrontEndRun("xQELASPServer", 2, wrapper), extra_(std::move(extraQuery)), read_(read) {}

  void Execute() {
    try {
      Run();
    } catch (const std::exception& e) {
      Unmanaged(e.what(), LastState() != 4);
    } catch (...) {
      Unmanaged("unknown exception", LastState() != 4);
    }
    // A busy answer is a regular end before the clean-up states.
    xQELThreadCounters_Stop_AndCheck(tid_, registered_ ? 38 : 0);
  }

 private:
  void Run() {
    xQELServices_ApplicationParameterChanged_Check();
    State(1);
    StartFrameworkGlobals();
    State(2);
    State(3);
    if (w_) w_->JRequestPrepareMultipart();
    State(4);
    if (!w_) throw std::runtime_error("Not Assigned JASPMTSObject");
    std::string registrySession = w_->FormItem("xQEL_SessionID");
    State(5);
    if (!Register(registrySession)) {
      State(6);
      w_->JResponseServerBusy(xQELServerBusyHtml());
      State(7);
      return;
    }
    WithSecondCleanup([this] {
      State(8);
      xQELApplicationType_Set(2);
      State(9);
      State(10);
      WithDataModule([this] { Pipeline(); }, [this](const std::exception& e) { ExceptionAnswer(e); });
    });
  }

  // Steps 9 to 44; a return ends the request.
  void Pipeline() {
    TxQELASPParameters params =
        read_ && read_->Read ? std::exchange(*read_, TxQELASPParameters()) : xQELASPReadParameters(*w_);
    store_ = std::move(params.Store);
    Trace("xQELASPServer Reading POST-ed data");
    Trace("xQELASPServer Request.Form.Count: " + std::to_string(params.FormFields));
    if (!params.Control.empty() && !params.ControlInQuery) {
      Control(params.Control);
      return;
    }
    Trace("xQELASPServer Reading GET-ed data");
    Trace("xQELASPServer Request.QueryString.Count: " + std::to_string(params.QueryFields));
    if (!params.Control.empty()) {
      Control(params.Control);
      return;
    }
    // Read before the start parameters can add their own, and before the
    // extra query text, which is no part of the address.
    const bool addressCredentials = AddressMayCarryCredentials();
    if (!extra_.empty()) CollectExtraQuery();

    TraceRequestAndBusy(RequestSummary());
    xQELThreads_SetBitMask(1);
    if (!w_->JResponseIsClientConnected()) return;

    TxQELApplicationConnection& c = Conn();
    c.Set_xQELApplicationType(2);
    if (xQELServerSoftware().empty()) xQELServerSoftware_Set(w_->ServerVariable("SERVER_SOFTWARE"));
    c.Set_xQELServerObject(so_.get());

    StartParametersAndTimeOut();
    Identity();
    TxQELFile& settings = dm_->xQELFile;
    if (traceOn_) DumpStore(" Gotten data from user:", 0, false);
    if (xQELIsBlank(receiver_)) receiver_ = settings.ReadSimple("xQEL_Receiver");
    if (xQELIsBlank(sessionId_) && xQELIsBlank(user_) && xQELIsBlank(password_)) {
      user_ = settings.ReadSimple(Long(_XMLNamexQELUsername));
      password_ = settings.ReadSimple(Long(_XMLNamexQELPassword));
    }
    if (xQELTraceRequests() >= 3) keptReceiver_ = receiver_;
    c.Set_xQELReceiverService(xQELServices_ServiceByName(receiver_, true));

    if (Terminate(receiver_, g_aspTerminating, "<html></html>")) return;

    side_ = std::make_unique<TxQELApplicationConnection>();
    if (!xQELPingUser().empty() && user_ == xQELPingUser()) {
      Ping();
      return;
    }
    std::string profileIds, kernelLanguage, kernelCountry;
    // What the session step must tell the user (a database it cannot write)
    // is said in the language the request asks for.
    const std::string requestedLanguage = store_.Lookup(Short(_XMLNamexQELLanguage));
    xqel::TxQELRequestLanguageScope languageScope(&requestedLanguage);
    if (!CheckSession(receiver_, user_, password_, sessionId_, profileIds, kernelLanguage, kernelCountry)) {
      WriteRendered(ownTemplate_);
      return;
    }
    side_.reset();
    if (xQELClickFrequencyChecker_Add(sessionId_)) {
      w_->Redirect(xQELClickFrequencyCheck_RedirectURL());
      return;
    }
    c.Set_xQELProfileIDs(profileIds);
    const bool login = !xQELIsBlank(user_) && !xQELIsBlank(password_);
    if (!xQELIsSessionlessCall(receiver_)) {
      c.Set_xQELLanguage(SessionValue("Session_Language", store_.Lookup(Short(_XMLNamexQELLanguage)), kernelLanguage,
                                      login, sessionId_));
      c.Set_xQELCountry(SessionValue("Session_Country", store_.Lookup(Short(_XMLNamexQELCountry)), kernelCountry,
                                     login, sessionId_));
      if (switchNotKept_) {
        AnswerSwitchNotKept(c);
        WriteRendered(ownTemplate_);
        return;
      }
    }
    if (addressCredentials && RedirectWithoutCredentials()) return;
    c.Set_xQELRuntimeModus(xQELRuntimeModus());
    c.Set_xQELType(0);
    c.Set_xQELDateTime(xQELDateTimeToStr());
    c.Set_xQELCallLevel("0");

    const bool noTransformation = !xQELIsBlank(store_.Lookup(Long(_XMLNamexQELNoHTMLTransformation)));
    // The answer is UTF-8 text in either output format; the name is only used up.
    store_.Lookup(Long(_XMLNamexQELXMLOutputFormat));
    const std::string answerFile = store_.Lookup(Long(_XMLNamexQELResponseAsFile));
    noTransformation_ = noTransformation;

    c.XML_Write_DocumentStart();
    std::string blob = store_.Lookup(Long(_XMLNamexQELBlobInfo));
    if (xQELIsBlank(blob)) blob = store_.Lookup(Short(_XMLNamexQELBlobInfo));
    if (!xQELIsBlank(blob)) {
      stream_ = std::make_unique<TFastMemoryStream>();
      streamHandle_ = xqel::ScopedHandle(stream_.get());
      c.XML_Write_ApplicationUnitWStr("BlobInfo", blob);
      c.XML_Write_ApplicationUnitWStr("Stream", streamHandle_.Text());
    }
    for (const auto& e : store_.Entries()) {
      // The post result the page shows: a page refused a database says that
      // the post's change stands.
      if (e.Name == "PostResult") postResult_ = e.Value;
      if (e.Used || IsReservedName(e.Name) || !xqel::xml::IsValidName(e.Name)) continue;
      c.XML_Write_ApplicationTagStart(e.Name, true);
      c.XML_Write_ApplicationAttribute("Value", e.Value);
      c.XML_Write_ApplicationTagStop();
    }

    Trace("xQELASPServer Service starts: " + receiver_, 1);
    struct EndLine {
      const TASPRun* run;
      ~EndLine() {
        if (run->traceOn_) xQELDS("xQELASPServer Service ended: " + run->receiver_, 2);
      }
    } endLine{this};
    State(21);
    if (!w_->JResponseIsClientConnected()) return;
    State(22);
    if (xQELXML_No_Execute()) {
      c.LoadRequest(_XMLSIMPLE(xQELTimeOfDay()));
    } else if (xQELIsInternalReceiver(receiver_)) {
      c.TakeAnswer(_XMLSIMPLEERRORHEADER_NOTAVAILABLE(xqel::kErrNotAvailable));
    } else {
      c.XML_Execute();
    }
    // The answer goes to its template as the document it is; only the answers
    // written as they are (errors, raw XML) are turned into text.
    dm_->XMLDocument.clear();
    State(23);
    if (DatabaseRefused(c)) {
      WriteError();
      return;
    }

    if (!w_->JResponseContentTypeIsPDF()) w_->AddHeader("X-UA-Compatible", "IE=edge");
    if (!w_->SuppressPragma) w_->AddHeader("Pragma", "no-cache");
    if (!w_->SuppressCacheControl) w_->SetCacheControl("no-cache, no-store, must-revalidate");
    if (!w_->JResponseIsClientConnected()) return;

    if (c.Get_ErrHas()) {
      dm_->XMLDocument = c.InputText();
      State(24);
      Trace("xQELASPServer xQELAdministration: xQEL:ErrInfo gesetzt");
      xQELHandleException(c, nullptr);
      if (c.Get_Err().Code == xqel::kErrDoneNotShown) wayBack_ = WayBack(true);
      StatusFromError(c, true);
      State(25);
      WriteRendered(ownTemplate_);
      return;
    }

    State(27);
    const std::string pageTemplate = c.Get_xQELHTMLTransformer();
    if (w_->JResponseIsWritten()) {
      State(28);
      delivered_ = true;
      return;
    }
    if (stream_) {
      State(29);
      if (BlobAnswer()) return;
      State(30);
    }
    const std::string ext = xqel::AsciiLower(xQELExtractFileExt(pageTemplate));
    if (!noTransformation && ext.find(".sxt") != std::string::npos) {
      State(31);
      timeLabel_ = "SXT-Time:";
      WriteTemplateAnswer(pageTemplate, answerFile);
      State(32);
      State(33);
      return;
    }
    if (!noTransformation && ext.find(".xsl") != std::string::npos) {
      timeLabel_ = "XSL-Time:";
      WriteTemplateAnswer(pageTemplate, answerFile);
      return;
    }
    State(34);
    dm_->XMLDocument = c.InputText();
    w_->SetContentType("text/xml");
    w_->Write(dm_->XMLDocument);
    delivered_ = true;
  }

  // Whether the address of a browser's own navigation may hold a user name,
  // password or session id: a look at the names of the store, before
  // anything else is asked of a request without them. Programs that hand a
  // session over in the address (the portal's return, a configurator's hook)
  // send no fetch headers and may keep no cookie: they get the page itself.
  bool AddressMayCarryCredentials() const {
    bool named = false;
    for (const auto& e : store_.Entries()) {
      if (xQELIsCredentialName(e.Name)) {
        named = true;
        break;
      }
    }
    if (!named) return false;
    const std::string method = w_->ServerVariable("REQUEST_METHOD");
    if (!xqel::IEquals(method, "GET") && !xqel::IEquals(method, "HEAD")) return false;
    return xqel::IEquals(xqel::Trim(w_->ServerVariable("HTTP_SEC_FETCH_MODE")), "navigate");
  }

  // Once the credentials of the address have logged in (or its session id
  // has been taken), the browser is sent to the same address without them,
  // so they stay in no address bar, history, link or Referer; the session
  // cookie carries the session on. True when the redirect was answered.
  bool RedirectWithoutCredentials() {
    // Without the cookie the next page would not be in this session: that
    // page keeps its address.
    if (!xQELIsSessionlessCall(receiver_) && !xQELSession_No_Execute() && !SessionCookieSet()) return false;
    std::string address = w_->ServerVariable("HTTP_URL");
    if (address.empty()) {
      const std::string query = w_->ServerVariable("QUERY_STRING");
      address = w_->ServerVariable("URL") + (query.empty() ? std::string() : "?" + query);
    }
    const std::string target = xQELAddressWithoutCredentials(address);
    if (target.empty()) return false;
    Trace("xQELASPServer Redirect to the address without its credentials");
    w_->Redirect(target);
    delivered_ = true;
    return true;
  }

  bool SessionCookieSet() const {
    for (const auto& header : so_->CookieFields())
      if (xqel::IStartsWith(header, "xQELSessionID=")) return true;
    return false;
  }

  // A control request ends at once, with nothing written.
  void Control(const std::string& name) {
    if (name == "WM_xQELApplicationParameterChanged") {
      xQELServices_ApplicationParameterChanged("xQELASPServer", 2);
    } else if (name == "WM_xQELCleanupThreadStart") {
      xQELAdministration_CleanupThreadStart(AdminContext());
    } else {
      xQELServices_ApplicationParameterChanged_SomeGlobalSettingsOnly();
    }
    countable_ = false;
  }

  void CollectExtraQuery() {
    auto items = xqel::Split(extra_, "&");
    Trace("xQELASPServer Reading xQELQueryString");
    Trace("xQELASPServer xQELQueryString.Count: " + std::to_string(items.size()));
    for (const auto& item : items) {
      std::size_t eq = item.find('=');
      std::string name = item.substr(0, eq);
      std::string value = eq == std::string::npos ? std::string() : xQELURLDecode(item.substr(eq + 1));
      xQELFilterCrossSiteScript(name, value);
      int i = store_.FindIgnoreCase(name);
      if (i >= 0) store_.Entries()[static_cast<std::size_t>(i)].Value = value;
      else store_.Append(name, value);
    }
  }

  // The request's parameters for the request trace, which keeps their first
  // kKeptSummaryChars only: built only when kept, and no longer than that, so
  // that a pasted list of megabytes is not encoded for a trace line.
  std::string RequestSummary() const {
    std::string summary;
    if (xQELTraceRequests() < 4) return summary;
    for (const auto& e : store_.Entries()) {
      if (xQELIsSecretParameter(e.Name)) continue;
      if (!summary.empty()) summary += "&";
      summary += e.Name + "=" + xQELURLEncode(std::string_view(e.Value).substr(0, kKeptSummaryChars));
      if (summary.size() > kKeptSummaryChars) break;
    }
    return summary;
  }

  void StartParametersAndTimeOut() {
    if (!xQELIsBlank(store_.Lookup(Short(_XMLNamexQELSetStartParameter))))
      xQELSetStartParameter(store_.Names(), store_.Values());
    std::string timeOut = store_.Lookup(Short(_XMLNamexQELNoSessionTimeOut));
    if (!xQELIsBlank(timeOut)) {
      xQELSessionID_TimedOut_inMSec_Set(xqel::StrToIntDef(xqel::Trim(timeOut), 1800000));
      if (xQELSessionID_TimedOut_inMSec() < 0 && xQELExecuteSpecial_SessionVar_SQL_NeverSet() && xQELSingleUser_Get())
        xQELExecuteSpecial_SessionVar_SQL_Set("DELETE FROM S_SESSIONVAR WHERE ASESSIONVARKEY_ LIKE 'ServiceState%'");
    }
  }

  void ReadIdentity() {
    TxQELApplicationConnection& c = Conn();
    receiver_ = store_.Lookup(Long(_XMLNamexQELReceiver));
    if (xQELIsBlank(receiver_)) receiver_ = store_.Lookup(Short(_XMLNamexQELReceiver));
    c.Set_xQELReceiver(receiver_);
    xQELThreadCounters_AddInfo(tid_, store_.Names(), store_.ValueViews());
    State(20);
    user_ = store_.Lookup(Long(_XMLNamexQELUsername));
    if (xQELIsBlank(user_)) user_ = store_.Lookup(Short(_XMLNamexQELUsername));
    password_ = store_.Lookup(Long(_XMLNamexQELPassword));
    if (xQELIsBlank(password_)) password_ = store_.Lookup(Short(_XMLNamexQELPassword));
    sessionId_ = store_.Lookup(Long(_XMLNamexQELSessionID));
    if (xQELIsBlank(sessionId_)) sessionId_ = store_.Lookup(Short(_XMLNamexQELSessionID));
    // A return from another site comes without the session cookie: its
    // token names the session it belongs to.
    if (std::string back = w_->ServerVariable("PRIVATE_RETURNSESSION"); !back.empty()) sessionId_ = back;
    c.Set_xQELSessionID(sessionId_);
  }

  void Identity() {
    ReadIdentity();
    const bool credentials = !xQELIsBlank(sessionId_) || !xQELIsBlank(user_) || !xQELIsBlank(password_);
    if (!(!xQELIsBlank(receiver_) && credentials)) {
      auto fill = [this](const std::string& name) {
        std::string v;
        if (xQELGetStartParameter(name, v)) store_.Put(name, v);
      };
      if (xQELIsBlank(receiver_)) {
        fill(Long(_XMLNamexQELReceiver));
        fill(Short(_XMLNamexQELReceiver));
      }
      if (!credentials) {
        for (const char* n : {_XMLNamexQELUsername, _XMLNamexQELPassword}) {
          fill(Long(n));
          fill(Short(n));
        }
      }
      ReadIdentity();
    }
    SessionFromCookie(sessionId_);
  }

  void Ping() {
    xQELAdministration_ExecutePingSQL(AdminContext());
    auto doc = xqel::xml::NewDocument(xqel::kDocumentRoot, "xQEL", xqel::kDocumentNamespace);
    xqel::xml::Node app = xqel::xml::Root(doc.get()).AppendChild(xqel::kApplicationNode);
    app.AppendChild("Time").SetAttr("Value", xQELTimeOfDay());
    app.AppendChild("Status").SetAttr("Value", std::to_string(xQELPingUserStatus()));
    dm_->XMLDocument = xqel::xml::Serialize(doc.get());
    WriteRendered("xQELASPServer/ping.sxt");
    w_->SetStatus(xQELPingUserStatus());
  }

  // The answer document rendered with a template of the front end (its own,
  // or the ping page).
  void WriteRendered(const std::string& templateName) {
    TxQELSimpleXMLTransformer t = dm_->SimpleXMLTransformer;
    t.SimpleTemplateFileName = templateName;
    std::map<std::string, std::string> params;
    if (templateName == ownTemplate_) {
      // The page speaks the language its message does: the answer's, else
      // the one the request asked for or its browser's.
      std::string language = side_ ? side_->Get_xQELLanguage() : std::string();
      if (language.empty()) language = Conn().Get_xQELLanguage();
      if (language.empty()) language = xqel::RequestLanguage();
      params["errorText"] = xQELGlobalEvents_MessageTextIn("MSG_ERRORPAGE_TITLE", language, "Error", "");
      params["lang"] = xqel::AsciiLower(language.substr(0, 2));
      // A session that timed out goes on from the start page, in a new one;
      // so does a part of the program that is not available just now (the
      // search, the sizing), as the catalogue can be used meanwhile.
      if (sessionTimedOut_ || OtherPartsUsable())
        params["goOnText"] = xQELGlobalEvents_MessageTextIn("MSG_ERRORPAGE_START", language, "Start page", "");
      // A page not shown although what was asked for was done leads back to it.
      if (!wayBack_.empty()) {
        params["backHref"] = wayBack_;
        params["backText"] = xQELGlobalEvents_MessageTextIn("MSG_SHOWPAGEAGAIN", language, "Show the page again", "");
      }
    }
    std::string html = t.XMLTransformed(dm_->XMLDocument, params);
    w_->SetContentType(WithCharset(t.MediaType()));
    w_->Write(html);
    delivered_ = true;
  }

  // The answer says that a part of the program cannot serve just now (503)
  // while the catalogue itself could be read.
  bool OtherPartsUsable() const {
    if (xqel::DatabaseUnreadableInRun()) return false;
    TxQELApplicationConnection answer;
    answer.TakeAnswer(dm_->XMLDocument);
    return answer.Get_Err().Code == kUnavailableCode;
  }
  static constexpr int kUnavailableCode = 503;

  static std::string WithCharset(const std::string& mediaType) {
    if (xqel::IStartsWith(mediaType, "text/") && !xqel::IContains(mediaType, "charset"))
      return mediaType + "; charset=utf-8";
    return mediaType;
  }

  void WriteTemplateAnswer(const std::string& pageTemplate, const std::string& answerFile) {
    std::int64_t t0 = xqel::GetClock().TickMs();
    TxQELSimpleXMLTransformer t = dm_->SimpleXMLTransformer;
    t.TemplateFolder = xQELGetApplicationsSXTDir();
    t.SimpleTemplateFileName = pageTemplate;
    // A template named by an answer stays inside the template folder.
    std::string path = xqel::ExpandFileName(xqel::JoinPath(t.TemplateFolder, pageTemplate));
    if (path.rfind(xqel::ExpandFileName(t.TemplateFolder) + "/", 0) != 0)
      throw std::runtime_error("The page template " + pageTemplate + " lies outside the template folder.");
    _xmlDoc* answer = Conn().InputDocument();
    const std::string mediaType = t.MediaType();
    // A page (not a PDF, mail or data answer) gets the header's strip.
    if (answer && xqel::IStartsWith(mediaType, "text/html")) xQELWritePageStrip(AdminContext(), Conn(), answer);
    // The texts the template lists that the page's service did not write.
    if (answer) xQELWriteTemplateTexts(Conn(), answer, t.TextKeys());
    std::string html = answer ? t.Transform(answer) : t.XMLTransformed(Conn().InputText());
    transformTime_ = xqel::GetClock().TickMs() - t0;
    // The header's strip and the template's texts read databases too.
    if (DatabaseRefused(Conn())) {
      WriteError();
      return;
    }
    if (xqel::IStartsWith(mediaType, "application/pdf")) {
      WritePrintFile(xqel::Trim(html));
      return;
    }
    if (answerFile.empty()) {
      w_->SetContentType(WithCharset(mediaType));
      w_->Write(html);
    } else {
      xQELSaveAnswerFile(answerFile, html, Conn().Get_xQELLanguage());
    }
    delivered_ = true;
  }

  // A page printed through the print service's template: the template names
  // the file the print service wrote, and that file is the page's result.
  void WritePrintFile(const std::string& name) {
    const std::string path = name.empty() ? std::string() : xQELPrintFilePath(name);
    if (path.empty()) {
      TxQELApplicationConnection& c = Conn();
      c.Set_Err(404, name.empty() ? "This page wrote no PDF document." : "The PDF document is no longer available.");
      dm_->XMLDocument = c.XML_Write_AsWideString();
      w_->SetStatus(404);
      WriteRendered(ownTemplate_);
      return;
    }
    w_->AddContentDisposition("inline", name);
    if (!w_->BinaryWriteFile("application/pdf", path)) throw std::runtime_error("The PDF document cannot be read.");
    delivered_ = true;
  }

  bool BlobAnswer() {
    TxQELApplicationConnection& c = Conn();
    std::string mime = c.XML_Read_ApplicationUnitWStr("Mime");
    std::string file = c.XML_Read_ApplicationUnitWStr("BlobFileName");
    if (mime.empty() && stream_->Size() == 0 && file.empty()) return false;
    std::int64_t t0 = xqel::GetClock().TickMs();
    std::string attachment = c.XML_Read_ApplicationUnitWStr("AsFileAttachment");
    if (!attachment.empty()) w_->AddContentDisposition("attachment", attachment);
    if (!file.empty()) {
      if (!w_->BinaryWriteFile(mime, file)) throw std::runtime_error("The file of the answer cannot be read.");
    } else {
      w_->BinaryWrite(mime, std::string(stream_->View()));
    }
    timeLabel_ = "BLOB-Time:";
    transformTime_ = xqel::GetClock().TickMs() - t0;
    delivered_ = true;
    return true;
  }

  // The error the connection holds (its document in the data module), on the
  // front end's page, or as the document itself when no page was asked for.
  void WriteError() {
    if (noTransformation_) {
      w_->SetContentType("text/xml");
      w_->Write(dm_->XMLDocument);
      delivered_ = true;
    } else {
      WriteRendered(ownTemplate_);
    }
  }

  void ExceptionAnswer(const std::exception& e) {
    State(35);
    Trace("xQELASPServer Receiver not found, error while creating server, or other exception: " + std::string(e.what()));
    TxQELApplicationConnection& c = Conn();
    try {
      // A failure that followed from a database another program held is told as that.
      if (!DatabaseRefused(c, true)) xQELHandleException(c, &e);
      // A page that failed after what was asked for was done leads back to it.
      if (c.Get_Err().Code == xqel::kErrDoneNotShown && wayBack_.empty()) wayBack_ = WayBack(true);
    } catch (...) {
    }
    StatusFromError(c, true);
    try {
      dm_->XMLDocument = c.XML_Write_AsWideString();
    } catch (...) {
      w_->SetStatus(500);
      dm_->XMLDocument = _XMLEMPTYDOCUMENT();
    }
    State(36);
    State(37);
    try {
      WriteError();
    } catch (const std::exception& x) {
      w_->SetStatus(500);
      xQELDS("xQELASPServer: " + std::string(x.what()), 3);
    }
  }

  std::string extra_;
  TxQELASPParameters* read_;
  std::string receiver_, user_, password_, sessionId_;
  bool noTransformation_ = false;
  std::unique_ptr<TFastMemoryStream> stream_;
  xqel::ScopedHandle streamHandle_;
};

}  // namespace

TxQELASPParameters xQELASPReadParameters(TJASPMTSObject& wrapper) {
  wrapper.JRequestPrepareMultipart();
  TxQELASPParameters p;
  p.FormFields = wrapper.FormFields().size();
  p.QueryFields = wrapper.QueryFields().size();
  p.Read = true;
  std::size_t n = 0;
  // False at a control name: the request ends there.
  auto read = [&p, &n](const TxQELAttributes& fields, bool query) {
    for (const auto& [key, value] : fields) {
      if (++n % 4096 == 0) xqel::RequestCheckpoint();
      // The packed parameters' short name counts only in the query.
      for (auto& [name, v] : xQELDecode(Long(_XMLNamexQELPortal), query ? std::string("x") + _XMLNamexQELPortal[3] : "",
                                        key, value)) {
        xQELFilterCrossSiteScript(name, v);
        if (name.rfind("xQEL", 0) == 0 && (xQELCutChars(name, 100) != name || xQELCutChars(v, 100) != v)) {
          name = xQELCutChars(name, 100);
          v = xQELCutChars(v, 100);
        }
        if (xQELIsControlRequest(name)) {
          p.Control = name;
          p.ControlInQuery = query;
          return false;
        }
        // A value a client sent in ANSI (Windows-1252) reaches the request's
        // document as its characters: no byte that is not UTF-8 goes on (a
        // long pasted list that is UTF-8 is not copied for it).
        if (!xqel::IsValidUtf8(v)) v = xqel::Utf8OrCp1252(v);
        if (!name.empty()) p.Store.Append(xqel::Utf8OrCp1252(name), std::move(v));
      }
    }
    return true;
  };
  if (read(wrapper.FormFields(), false)) read(wrapper.QueryFields(), true);
  return p;
}

void ExecuteASPRequest(TJASPMTSObject* wrapper, const std::string& extraQuery, TxQELASPParameters* read) {
  if (g_aspTerminating) {
    if (!wrapper) return;
    wrapper->Write("<html></html>");
    wrapper->SetStatus(200);
    wrapper->JResponseWritten();
    return;
  }
  TASPRun run(wrapper, extraQuery, read);
  run.Execute();
}

bool xQELASPServer_Terminating() { return g_aspTerminating; }
void xQELASPServer_ResetTerminating() { g_aspTerminating = false; }
