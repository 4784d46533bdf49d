#include "server/frontends/FrontEnd.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/Administration.h"
#include "framework/AdministrationOps.h"
#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/DiskFull.h"
#include "framework/Document.h"
#include "framework/Folders.h"
#include "framework/GlobalEvents.h"
#include "framework/PrintFolder.h"
#include "framework/Process.h"
#include "framework/ProcessFlags.h"
#include "framework/RequestWrapper.h"
#include "framework/ReservedNames.h"
#include "framework/SecretNames.h"
#include "framework/ServerObject.h"
#include "framework/Text.h"
#include "framework/Threads.h"
#include "framework/Trace.h"
#include "framework/WholeFile.h"
#include "support/FormPosts.h"

// ---- data module and parameter store -------------------------------------------------

TxQELFrontEndDataModule::TxQELFrontEndDataModule(const std::string& applicationName)
    : TxQELCustomDataModule("xQELASPServer") {
  xQELAdministration.ApplicationName = applicationName;
  xQELAdministration.RunExclusive = reNotExclusive;
  xQELAdministration.ServiceType = stService;
  xQELAdministration.TracexQELCalls = txcExceptions_UserTrace_DLLs_Calls;
  xQELAdministration.LoggingxQELCalls = lxcNoLogging;
  SimpleXMLTransformer.SimpleTemplateFileName = "xQELASPServer/xQELASPServer.sxt";
}

std::string TxQELParameterStore::Lookup(const std::string& name) {
  for (auto& e : entries_) {
    if (e.Name == name) {
      e.Used = true;
      return e.Value;
    }
  }
  return {};
}

void TxQELParameterStore::Put(const std::string& name, const std::string& value) {
  for (auto& e : entries_) {
    if (e.Name == name) {
      e.Value = value;
      return;
    }
  }
  Append(name, value);
}

int TxQELParameterStore::FindIgnoreCase(const std::string& name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (xqel::IEquals(entries_[i].Name, name)) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> TxQELParameterStore::Names() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.Name);
  return out;
}

std::vector<std::string> TxQELParameterStore::Values() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e.Value);
  return out;
}

std::vector<std::string_view> TxQELParameterStore::ValueViews() const {
  std::vector<std::string_view> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.Value);
  return out;
}

// ---- helpers -----------------------------------------------------------------------------

bool xQELIsBlank(const std::string& s) { return xqel::Trim(s).empty(); }

bool xQELIsControlRequest(const std::string& name) {
  return name == "WM_xQELApplicationParameterChanged" || name == "WM_xQELCleanupThreadStart" ||
         name == "WM_xQELApplicationParameterChanged_SomeGlobalSettingsOnly";
}

namespace {

// The kernel's refusal of a session that timed out (its session outcome 3).
constexpr int kSessionTimedOutCode = 3;
constexpr const char* kSessionTimedOutEnglish =
    "Your session has timed out after a while without use. Nothing of this request was carried out.";

std::tm LocalNow() {
  std::time_t t = std::chrono::system_clock::to_time_t(xqel::GetClock().Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

pcre2_code* ScriptPattern() {
  static pcre2_code* code = [] {
    int err = 0;
    PCRE2_SIZE offset = 0;
    // Possessive runs: a blank given back can never be read as a slash or as
    // "script", so they lose no match, and a long run of blanks cannot use up
    // the match limit before a "<script" behind it is seen.
    const char* pattern = R"((?i)(<|%lt;|%3c)(\s|\+|%20)*+(\/|%2f|\\|%5c)?(\s|\+|%20)*+script)";
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &err, &offset, nullptr);
  }();
  return code;
}

bool HoldsScript(const std::string& value) {
  pcre2_code* code = ScriptPattern();
  if (!code) return false;
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(value.data()), value.size(), 0, 0, md, nullptr);
  pcre2_match_data_free(md);
  // A value the pattern could not decide (a limit met) is not let through.
  return rc != PCRE2_ERROR_NOMATCH;
}

}  // namespace

std::string xQELTimeOfDay() {
  std::tm tm = LocalNow();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string xQELDateTimeToStr() {
  std::tm tm = LocalNow();
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::vector<std::pair<std::string, std::string>> xQELDecode(const std::string& longName, const std::string& shortName,
                                                            const std::string& key, const std::string& value) {
  std::vector<std::pair<std::string, std::string>> out;
  if (key != longName && (shortName.empty() || key != shortName)) {
    out.emplace_back(key, value);
    return out;
  }
  for (const auto& item : xqel::Split(value, "&")) {
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    out.emplace_back(xQELURLDecode(item.substr(0, eq)), eq == std::string::npos ? std::string() : xQELURLDecode(item.substr(eq + 1)));
  }
  return out;
}

void xQELFilterCrossSiteScript(const std::string& name, std::string& value) {
  static const char* const kNames[] = {"Mode", "QueryString", "ShowSearchDetails", "ViewSelection", "rmq", "PartNo"};
  for (const char* n : kNames) {
    if (xqel::IEquals(name, n)) {
      if (HoldsScript(value)) value.clear();
      return;
    }
  }
}

bool xQELIsInternalReceiver(const std::string& receiver) {
  return xqel::IEquals(xqel::Trim(receiver), "QEL3KernelV1");
}

namespace {

// The user name, password and session id, each short and long.
bool IsLoginName(std::string_view name) {
  static const std::array<std::string, 6> names = [] {
    std::array<std::string, 6> n;
    std::size_t i = 0;
    for (const char* reserved : {_XMLNamexQELUsername, _XMLNamexQELPassword, _XMLNamexQELSessionID}) {
      n[i++] = std::string("x") + reserved[0];
      n[i++] = xqel::kLongPrefix + std::string(reserved);
    }
    return n;
  }();
  for (const auto& n : names)
    if (xqel::IEquals(name, n)) return true;
  return false;
}

bool IsPackedName(std::string_view name) {
  static const std::string shortName = std::string("x") + _XMLNamexQELPortal[3];
  static const std::string longName = xqel::kLongPrefix + std::string(_XMLNamexQELPortal);
  return xqel::IEquals(name, shortName) || xqel::IEquals(name, longName);
}

// Left out of the redirect as well: the request that logged in has kept
// its start parameters already, and the same instruction again without the
// credentials would keep them without.
bool IsDoneOnceName(std::string_view name) {
  static const std::string keepStart = std::string("x") + _XMLNamexQELSetStartParameter[0];
  return name == keepStart;
}

void AppendItem(std::string& to, std::string_view item) {
  if (!to.empty()) to += '&';
  to += item;
}

}  // namespace

bool xQELIsCredentialName(std::string_view name) {
  // Every such name begins with "x": most names are decided by their first letter.
  if (name.empty() || (name[0] != 'x' && name[0] != 'X')) return false;
  return IsLoginName(name) || IsPackedName(name);
}

std::string xQELAddressWithoutCredentials(std::string_view address) {
  const std::size_t q = address.find('?');
  if (q == std::string_view::npos) return {};
  // Read as the front end reads a query field: the piece decoded, the name
  // before its first "="; a packed value split at "&", each name decoded.
  std::string query;
  bool secret = false;
  for (const std::string& piece : xqel::Split(address.substr(q + 1), "&")) {
    const std::string decoded = xQELURLDecode(piece);
    const std::size_t eq = decoded.find('=');
    const std::string name = decoded.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : decoded.substr(eq + 1);
    if (IsDoneOnceName(name)) continue;
    if (!xQELIsCredentialName(name)) {
      AppendItem(query, piece);
    } else if (IsLoginName(name)) {
      secret = secret || !xQELIsBlank(value);
    } else {
      std::string kept;
      bool dropped = false;
      for (const std::string& item : xqel::Split(value, "&")) {
        const std::size_t itemEq = item.find('=');
        const std::string itemName = xQELURLDecode(item.substr(0, itemEq));
        if (!IsLoginName(itemName) && !IsDoneOnceName(itemName)) {
          if (!item.empty()) AppendItem(kept, item);
          continue;
        }
        dropped = true;
        secret = secret || (IsLoginName(itemName) && itemEq != std::string::npos &&
                            !xQELIsBlank(xQELURLDecode(item.substr(itemEq + 1))));
      }
      if (!dropped) AppendItem(query, piece);
      else if (!kept.empty()) AppendItem(query, xQELURLEncode(name) + "=" + xQELURLEncode(kept));
    }
  }
  // Blank ones give nothing away: they alone are no reason to send the browser elsewhere.
  if (!secret) return {};
  // The page's own name, relative: the browser keeps the path (and origin) it shows.
  const std::string_view path = address.substr(0, q);
  const std::string_view page = path.substr(path.rfind('/') + 1);
  return "./" + std::string(page) + (query.empty() ? std::string() : "?" + query);
}

bool xQELIsSecretParameter(const std::string& name) { return xqel::IsSecretName(name); }

std::string xQELTraceableUnits(const xqel::xml::Node& parameters) {
  std::string out = "<" + parameters.Name() + ">";
  for (const auto& unit : parameters.Children())
    out += xQELIsSecretParameter(unit.LocalName()) ? "<" + unit.Name() + " Value=\"*******\"/>" : unit.OuterXml();
  return out + "</" + parameters.Name() + ">";
}

std::string xQELTraceableDocument(const std::string& body) { return xqel::MaskDocument(body); }

void xQELHandleException(TxQELApplicationConnection& c, const std::exception* e) {
  // After what the request asked for was done, neither a full disk nor a
  // held database says that nothing was saved or changed: the page says
  // that it was done (also when a service answered the error itself).
  const bool done = xqel::RunChangeStored();
  if (!e) {
    const int code = c.Get_ErrHas() ? c.Get_Err().Code : 0;
    if (!done || (code != xqel::kErrDiskFull && code != xqel::kErrDatabaseBusy)) return;
    c.ClearErr();
    c.Set_Err(xqel::kErrDoneNotShown, code == xqel::kErrDiskFull
                                          ? xqel::DoneDiskFullMessage(c.Get_xQELLanguage())
                                          : xqel::DoneNotShownMessage(c.Get_xQELLanguage(), ""));
    return;
  }
  if (c.Get_ErrHas()) return;
  if (xQELIsDiskFull(*e)) {
    // The user can mend a full disk: told in the request's language, also
    // when a service called told it in another.
    if (done) c.Set_Err(xqel::kErrDoneNotShown, xqel::DoneDiskFullMessage(c.Get_xQELLanguage()));
    else c.Set_Err(xqel::kErrDiskFull, xqel::DiskFullMessage(c.Get_xQELLanguage()));
  } else if (xqel::IsDatabaseBusy(*e)) {
    // So is a database another program held too long.
    if (done) c.Set_Err(xqel::kErrDoneNotShown, xqel::DoneNotShownMessage(c.Get_xQELLanguage(), ""));
    else c.Set_Err(xqel::kErrDatabaseBusy, xqel::DatabaseBusyMessage(c.Get_xQELLanguage()));
  } else if (const auto* u = dynamic_cast<const xqel::DatabaseUnreadableError*>(e)) {
    // And a catalogue file that cannot be read, by its name.
    c.Set_Err(xqel::kErrDatabaseUnreadable, xqel::DatabaseUnreadableMessage(c.Get_xQELLanguage(), u->File()));
  } else {
    // The answer (a page, a script's document) names no folder of this
    // machine; the trace keeps the whole text.
    const std::string text = xQELWithoutMachineFolders(e->what());
    if (text != e->what()) xQELDS(e->what(), 3);
    if (const auto* x = dynamic_cast<const ExQELError*>(e)) c.Set_Err(x->Code(), text, x->InternalCode());
    else c.Set_Err(xqel::kErrInternal, text);
  }
}

void xQELSaveAnswerFile(const std::string& name, const std::string& text, const std::string& language) {
  std::string base = xqel::NormalizeSeparators(name);
  base = base.substr(base.find_last_of('/') + 1);
  auto refuse = [&] {
    return std::runtime_error(xQELGlobalEvents_MessageTextIn(
        "MSG_ANSWERNOTSAVED", language, "The answer could not be saved as \"%s\" in the user folder.", base));
  };
  if (base.empty() || base == "." || base == "..") throw refuse();
  std::string path = xqel::JoinPath(xQELGetUserDir(true), base);
  // Written beside the target and renamed over it: a link in the user folder
  // is replaced, never followed, and a write that fails (a full disk) leaves
  // neither an empty nor a cut file.
  try {
    xqel::WriteFileWhole(path, "\xEF\xBB\xBF" + text);
  } catch (const xqel::DiskFullError&) {
    throw;
  } catch (const std::exception&) {
    throw refuse();
  }
  xQELUserFiles_NoteAnswerFile(path);
  xQELDS("Answer saved as " + path);
}

std::string xQELCutChars(const std::string& s, std::size_t n) { return xqel::Utf8Left(s, n); }

std::string xQELReadXMLDefaultValue1(const TxQELApplicationConnection& c, const std::string& name, std::size_t limit) {
  std::string v;
  if (c.XML_Read_ApplicationUnitExists(name)) {
    v = c.XML_Read_ApplicationUnitWStr(name);
  } else if (c.InputDocument()) {
    v = xqel::xml::SelectText(c.InputDocument(), "/xQEL:Document/xQEL:Header/@" + name);
  }
  return limit > 0 ? xQELCutChars(v, limit) : v;
}

// ---- the run ------------------------------------------------------------------------------

TxQELFrontEndRun::TxQELFrontEndRun(std::string name, int applicationType, TJASPMTSObject* wrapper)
    : name_(std::move(name)),
      applicationType_(applicationType),
      w_(wrapper),
      tid_(xQELCurrentThreadId()),
      requestStart_(xqel::GetClock().TickMs()) {
  xQELThreadCounters_Start(tid_, name_);
}

TxQELFrontEndRun::~TxQELFrontEndRun() = default;

void TxQELFrontEndRun::State(int state) {
  state_ = state;
  xQELThreadCounters_AddState(tid_, state);
}

void TxQELFrontEndRun::Trace(const std::string& text, int flag) const {
  if (traceOn_) xQELDS(text, flag);
}

TxQELApplicationConnection& TxQELFrontEndRun::Conn() { return dm_->xQELApplicationConnection; }

TxQELAdminContext TxQELFrontEndRun::AdminContext() {
  TxQELAdminContext ctx;
  ctx.Caller = name_;
  ctx.ServerObject = so_.get();
  if (dm_) {
    ctx.KernelService = dm_->xQELAdministration.xQELKernelService;
    ctx.Master = &dm_->xQELApplicationConnection;
  }
  return ctx;
}

bool TxQELFrontEndRun::Register(const std::string& sessionId) {
  const std::string startServer = name_;
  registered_ = xQELThreads_AddThread(
      so_,
      [startServer] {
        auto so = std::make_unique<TxQELServerObject>();
        so->Set_StartServer(startServer);
        return so;
      },
      sessionId);
  return registered_;
}

void TxQELFrontEndRun::Prepare() {
  // The XML-HTTP front end numbers only the end of this step (19).
  auto state = [this](int s) {
    if (applicationType_ == 2) State(s);
  };
  dm_ = std::make_unique<TxQELFrontEndDataModule>(name_);
  state(11);
  startTime_ = xqel::GetClock().TickMs();
  state(12);
  state(13);
  dm_->SimpleXMLTransformer.TemplateFolder = xQELGetApplicationsSXTDir();
  ownTemplate_ = dm_->SimpleXMLTransformer.SimpleTemplateFileName;
  state(14);
  state(15);
  // Services reach the request through the server object: its server
  // variables, and the wrapper for cookies and answers they write themselves.
  xQELServerObject_SetWrapper(so_.get(), w_);
  for (const char* v : {"LOCAL_ADDR", "PATH_INFO", "QUERY_STRING", "REMOTE_ADDR", "REMOTE_HOST", "REQUEST_METHOD",
                        "SCRIPT_NAME", "SERVER_NAME", "SERVER_PORT", "SERVER_PROTOCOL", "SERVER_SOFTWARE", "URL",
                        "HTTP_ACCEPT", "HTTP_ACCEPT_LANGUAGE", "HTTP_CONNECTION", "HTTP_HOST", "HTTP_USER_AGENT",
                        "HTTP_ACCEPT_ENCODING", "HTTP_CONTENT_TYPE", "HTTP_REMOTE_USER", "PRIVATE_RETURNSESSION",
                        "PRIVATE_RETURNBOUNDTO", "PRIVATE_CROSSSITE"})
    so_->SetServerVariable(v, w_->SharedServerVariable(v));
  state(16);
  state(17);
  dm_->xQELApplicationConnection.FormatCRLFs = dm_->xQELFile.ReadSimpleFlag("XML-Write-FormatCRLFs");
  traceOn_ = dm_->xQELFile.ReadSimpleInteger("TraceServerExecution", 0) == 1;
  state(18);
  State(19);
}

std::string TxQELFrontEndRun::KeptSummary(const std::string& summary) {
  return summary.size() > kKeptSummaryChars ? summary.substr(0, kKeptSummaryChars - 3) + "..." : summary;
}

void TxQELFrontEndRun::TraceRequestAndBusy(const std::string& summary) {
  if (xQELTraceRequests() > 0) xQELThreads_TraceRequests();
  if (xQELTraceRequests() >= 4) keptSummary_ = KeptSummary(summary);
  int r = xQELTraceAdditionalInfoIfServerIsBusy();
  int n = xQELThreads_GetActualNo();
  if (r < 0 || (r > 0 && r == n)) {
    std::int64_t now = xqel::GetClock().TickMs();
    if (r < 0 || now - xQELTraceAdditionalInfoIfServerIsBusy_LastTime() > 60000) {
      busyDiag_ = true;
      traceList_.push_back("AdditionalInfo: ++++++++++++++++++++");
      traceList_.push_back("AdditionalInfo: # of actual requests (at requeststart): " + std::to_string(n) +
                           " reporting process/thread: " + std::to_string(::getpid()) + "/" + std::to_string(tid_));
      xQELServices_TraceAdditionalInfo("AdditionalInfo: ", traceList_);
    } else {
      busyDiag_ = false;
    }
    xQELTraceAdditionalInfoIfServerIsBusy_LastTime_Set(now);
  }
}

bool TxQELFrontEndRun::CheckSession(const std::string& receiver, const std::string& user, const std::string& password,
                                    std::string& sessionId, std::string& profileIds, std::string& language,
                                    std::string& country) {
  if (xQELIsSessionlessCall(receiver) || xQELSession_No_Execute()) return true;
  bool dbFailure = false;
  std::string failureText;
  try {
    TxQELAdminContext ctx = AdminContext();
    if (xQELIsBlank(sessionId)) {
      sessionId = xQELAdministration_GenerateAndSetSessionIDProfileIDsAndLanguage_Ex3(
          ctx, Conn().Get_xQELApplicationType(), user, password, profileIds, language, country, dbFailure,
          failureText, side_.get());
    } else {
      xQELAdministration_SetProfileIDsAndLanguage_Ex4(ctx, sessionId, user, password, profileIds, language, country,
                                                      dbFailure, failureText, side_.get());
    }
    Conn().Set_xQELSessionID(sessionId);
  } catch (const std::exception& e) {
    AnswerFromSessionFailure(e);
    return false;
  }
  if (dbFailure) {
    xQELDS("Exception while connecting to DB: " + failureText, 3);
    w_->SetStatus(500);
    dm_->XMLDocument = _XMLSIMPLEERRORHEADER_INTERNALSERVERERROR(0, failureText);
    return false;
  }
  return true;
}

void TxQELFrontEndRun::AnswerFromSessionFailure(const std::exception& e) {
  // Without a session the request has no language of its own yet: the one it
  // asked for, else its user's as the server's own pages choose it.
  if (side_->Get_xQELLanguage().empty()) {
    std::string language = xqel::RequestLanguage();
    TxQELCustomServerHelper* helper = w_ ? w_->ServerHelper() : nullptr;
    if (xQELIsBlank(language) && helper) language = helper->PageLanguage();
    side_->Set_xQELLanguage(language);
  }
  // The kernel told a full disk, a held database or one it cannot read in
  // the language it had: told again in this one.
  const auto* code = dynamic_cast<const ExQELError*>(&e);
  const std::optional<std::string> unreadable =
      dynamic_cast<const xqel::DatabaseUnreadableError*>(&e) || (code && code->Code() == xqel::kErrDatabaseUnreadable)
          ? xqel::DatabaseUnreadableInRun()
          : std::nullopt;
  if (xQELIsDiskFull(e) || xqel::IsDatabaseBusy(e) || unreadable) side_->ClearErr();
  if (unreadable)
    side_->Set_Err(xqel::kErrDatabaseUnreadable,
                   xqel::DatabaseUnreadableMessage(side_->Get_xQELLanguage(), *unreadable));
  // So is a session that timed out, in the words of the message table.
  const auto* refused = dynamic_cast<const ExQELNoAuthorization*>(&e);
  sessionTimedOut_ = refused && refused->Code() == kSessionTimedOutCode;
  if (sessionTimedOut_) {
    side_->ClearErr();
    side_->Set_Err(kSessionTimedOutCode, xQELGlobalEvents_MessageTextIn("MSG_SESSIONTIMEDOUT", side_->Get_xQELLanguage(),
                                                                        kSessionTimedOutEnglish, ""));
  }
  xQELHandleException(*side_, &e);
  if (side_->Get_ErrHas()) {
    StatusFromError(*side_, false);
    dm_->XMLDocument = side_->XML_Write_AsWideString();
  } else {
    w_->SetStatus(500);
    dm_->XMLDocument = _XMLSIMPLEERRORHEADER_INTERNALSERVERERROR(0, e.what());
  }
}

void TxQELFrontEndRun::SessionFromCookie(std::string& sessionId) {
  if (!xQELIsBlank(sessionId)) return;
  std::string cookie;
  if (xQELGetCookieField(Conn(), "xQELSessionID", cookie)) {
    sessionId = cookie;
    Conn().Set_xQELSessionID(sessionId);
  }
}

bool TxQELFrontEndRun::Terminate(const std::string& receiver, std::atomic<bool>& terminating, const char* text) {
  if (!xQELSingleUserTerminateString(receiver, xQELSingleUser_Get())) return false;
  terminating = true;
  w_->Write(text);
  w_->SetStatus(200);
  return true;
}

void TxQELFrontEndRun::StatusFromError(const TxQELApplicationConnection& c, bool noErrorMeans500) {
  if (!c.Get_ErrHas()) {
    if (noErrorMeans500) w_->SetStatus(500);
    return;
  }
  int code = c.Get_Err().Code;
  if (xQELHTTP_ServerReturnsErrCodeAsStatus() || code == xqel::kErrInternal || code == xqel::kErrDatabaseBusy ||
      code == xqel::kErrDatabaseUnreadable || code == xqel::kErrDiskFull || code == xqel::kErrDoneNotShown)
    w_->SetStatus(code);
}

bool TxQELFrontEndRun::DatabaseRefused(TxQELApplicationConnection& c, bool afterException) {
  const std::optional<std::string> file = xqel::DatabaseRefusedInRun();
  if (!file) return false;
  const bool changed = xqel::RunChangeStored();
  // A post whose change stands and that sends the browser to its result page
  // goes there: that page tells what the post did, or that it cannot be
  // shown just now.
  if (changed && !afterException && w_->JResponseIsWritten() && w_->Status() == 302) {
    c.ClearErr();
    return false;
  }
  // A page without the data it could not read would read as complete: it
  // does not go out.
  w_->JResponseClear();
  std::string language = c.Get_xQELLanguage();
  if (language.empty()) language = xqel::RequestLanguage();
  c.ClearErr();
  const bool unreadable = xqel::DatabaseUnreadableInRun().has_value();
  // What the request asked for, or the post whose result this page shows,
  // was done: the page says so (never that nothing was changed) and leads
  // back to the page.
  bool showsStoredChange = false;
  try {
    showsStoredChange = !changed && !postResult_.empty() &&
                        QEL3Utils::PostResultOfStoredChange(AdminContext(), c.Get_xQELSessionID(), postResult_,
                                                            c.Get_xQELReceiver());
  } catch (const std::exception& e) {
    // Not known: the page says what this request did.
    xQELDS(name_ + ": the post result shown could not be read: " + e.what(), 3);
  }
  if (changed || showsStoredChange) {
    c.Set_Err(changed          ? xqel::kErrDoneNotShown
              : unreadable     ? xqel::kErrDatabaseUnreadable
                               : xqel::kErrDatabaseBusy,
              xqel::DoneNotShownMessage(language, *file));
    wayBack_ = WayBack(changed);
  } else if (unreadable) {
    c.Set_Err(xqel::kErrDatabaseUnreadable, xqel::DatabaseUnreadableMessage(language, *file));
  } else {
    c.Set_Err(xqel::kErrDatabaseBusy, xqel::DatabaseBusyMessage(language, *file));
  }
  StatusFromError(c, false);
  dm_->XMLDocument = c.XML_Write_AsWideString();
  return true;
}

std::string TxQELFrontEndRun::WayBack(bool receiverOnly) const {
  if (!w_) return {};
  std::string path = w_->ServerVariable("URL");
  const std::string page = path.substr(path.find_last_of('/') + 1);
  const std::string receiver = dm_ ? dm_->xQELApplicationConnection.Get_xQELReceiver() : std::string();
  // A post's fields are not sent again by a link: its page alone.
  if (receiverOnly) return "./" + page + (receiver.empty() ? std::string() : "?xR=" + xQELURLEncode(receiver));
  const std::string query = w_->ServerVariable("QUERY_STRING");
  const std::string address = path + (query.empty() ? std::string() : "?" + query);
  const std::string withoutCredentials = xQELAddressWithoutCredentials(address);
  if (!withoutCredentials.empty()) return withoutCredentials;
  return "./" + page + (query.empty() ? std::string() : "?" + query);
}

std::string TxQELFrontEndRun::SessionValue(const std::string& variable, const std::string& given,
                                           const std::string& kernelValue, bool login, const std::string& sessionId) {
  TxQELAdminContext ctx = AdminContext();
  auto get = [&] {
    std::string v;
    xQELAdministration_GetSessionVarValues(ctx, sessionId, variable, v, "", "@;@;");
    return v;
  };
  auto set = [&](const std::string& v) {
    xQELAdministration_SetSessionVarValues(ctx, sessionId, variable, v, "@;@;", false);
  };
  if (xQELSingleUser_Get()) {
    std::string v = get();
    if (xQELIsBlank(v)) {
      v = xQELIsBlank(given) ? kernelValue : given;
      set(v);
    }
    return v;
  }
  if (login) {
    std::string v = xQELIsBlank(given) ? kernelValue : given;
    set(v);
    return v;
  }
  if (!xQELIsBlank(given)) {
    // A switch (of language, of country) the kernel has no room to keep, or
    // cannot write while another program holds its database, would be undone
    // by the next page: the caller answers that instead.
    int error = 0;
    if (!xQELAdministration_SetSessionVarValuesList(ctx, sessionId, {variable}, {given}, &error) &&
        (error == kxQELErrCodeDiskFull || error == kxQELErrCodeDatabaseBusy) && get() != given)
      switchNotKept_ = error;
    return given;
  }
  std::string v = get();
  if (xQELIsBlank(v)) {
    v = kernelValue;
    set(v);
  }
  return v;
}

void TxQELFrontEndRun::AnswerSwitchNotKept(TxQELApplicationConnection& c) {
  if (switchNotKept_ == kxQELErrCodeDatabaseBusy)
    c.Set_Err(xqel::kErrDatabaseBusy, xqel::DatabaseBusyMessage(c.Get_xQELLanguage()));
  else
    c.Set_Err(xqel::kErrDiskFull, xqel::DiskFullMessage(c.Get_xQELLanguage()));
  StatusFromError(c, false);
  dm_->XMLDocument = c.XML_Write_AsWideString();
}

void TxQELFrontEndRun::FlushCookies() {
  TxQELCustomServerHelper* helper = w_ ? w_->ServerHelper() : nullptr;
  if (!helper || !so_) return;
  for (const auto& header : so_->CookieFields()) {
    auto pieces = xqel::Split(header, ";");
    std::string nameValue = xqel::Trim(pieces[0]);
    std::string domain, path;
    std::optional<TxQELCustomServerHelper::TimePoint> expires;
    bool secure = false;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      std::string a = xqel::Trim(pieces[i]);
      std::size_t eq = a.find('=');
      std::string key = a.substr(0, eq), value = eq == std::string::npos ? std::string() : a.substr(eq + 1);
      if (xqel::IEquals(key, "expires")) expires = xQELParseHTTPDate(value);
      else if (xqel::IEquals(key, "domain")) domain = value;
      else if (xqel::IEquals(key, "path")) path = value;
      else if (xqel::IEquals(key, "secure")) secure = true;
    }
    helper->SetCookieList({nameValue}, domain, path, expires, secure);
  }
}

void TxQELFrontEndRun::Finish() {
  if (!w_ || w_->IsFinished()) return;
  FlushCookies();
  w_->JResponseWritten(false);
}

void TxQELFrontEndRun::WithSecondCleanup(const std::function<void()>& steps) {
  try {
    steps();
  } catch (...) {
    SecondCleanup();
    throw;
  }
  SecondCleanup();
}

void TxQELFrontEndRun::WithDataModule(const std::function<void()>& steps,
                                      const std::function<void(const std::exception&)>& onException) {
  try {
    Prepare();
    try {
      steps();
    } catch (const std::exception& e) {
      onException(e);
    }
  } catch (...) {
    FirstCleanup();
    throw;
  }
  FirstCleanup();
}

std::string xQELTimeEndString(std::int64_t end, std::int64_t start, std::int64_t sqlTime, std::int64_t transformTime,
                              const std::string& transformLabel) {
  return "Services-Time: " + std::to_string(end - start) + " SQL-Time: " + std::to_string(sqlTime) + " " +
         transformLabel + " " + std::to_string(transformTime);
}

void TxQELFrontEndRun::FirstCleanup() {
  if (firstCleanupDone_) return;
  firstCleanupDone_ = true;
  // The XML-HTTP front end numbers only the start of its first clean-up.
  const bool asp = applicationType_ == 2;
  auto state = [this, asp](int s) {
    if (asp) State(s);
  };
  State(asp ? 38 : 21);
  endTime_ = xqel::GetClock().TickMs();
  std::int64_t sqlTime = so_ ? so_->SQLTime.load() : 0;
  // The XML-HTTP front end renders nothing: no transform time to compare.
  if (endTime_ < startTime_ || sqlTime > endTime_ - startTime_ || (asp && endTime_ - startTime_ < transformTime_)) {
    if (delivered_)
      xQELDS("Suspicious times: StartTime: " + std::to_string(startTime_) + " EndTime: " + std::to_string(endTime_) +
                 " SQLTime: " + std::to_string(sqlTime) +
                 (asp ? " TransformTime: " + std::to_string(transformTime_) : std::string()),
             3);
    startTime_ = endTime_ = sqlTime = transformTime_ = 0;
  }
  if (xQELCleanupThreadShouldRun()) {
    try {
      // Expired sessions may as well go at the next run as at this one: no
      // page waits for another program's lock for them.
      xqel::TxQELShortLockWait briefly(xqel::kBookkeepingLockWaitMs);
      xQELAdministration_CleanupThreadStart(AdminContext());
    } catch (const std::exception& e) {
      xQELDS(name_ + ": session clean-up failed: " + e.what(), 3);
    }
  }
  state(39);
  // Closing the server object closes the request's database connections; a
  // single-user server keeps its server object but not the connections.
  // Either way they are this thread's.
  xqel::DisconnectThread();
  state(40);
  const std::string timing = xQELTimeEndString(endTime_, startTime_, sqlTime, asp ? transformTime_ : 0,
                                               asp && !timeLabel_.empty() ? timeLabel_ : std::string("SXT-Time:"));
  if (busyDiag_) {
    traceList_.push_back("AdditionalInfo: " + timing);
    state(41);
    traceList_.push_back("AdditionalInfo: --------------------");
    xQELServices_TraceAdditionalInfo("AdditionalInfo: ", traceList_);
  }
  state(42);
  // The end of the call in the call trace, with its times.
  xQELAdministration_TracexQELCalls_End(timing, name_, "", 0, 0);
  state(43);
  if (registered_ && !removed_) {
    xQELThreads_RemoveThread(delivered_, countable_, startTime_, endTime_, transformTime_, keptReceiver_, keptSummary_);
    removed_ = true;
  }
  state(44);
  state(45);
  side_.reset();
  state(46);
  Finish();
  state(47);
}

void TxQELFrontEndRun::SecondCleanup() {
  // The XML-HTTP front end numbers only the end of its second clean-up.
  const bool asp = applicationType_ == 2;
  auto state = [this, asp](int s) {
    if (asp) State(s);
  };
  state(48);
  state(49);
  if (endTime_ == 0) endTime_ = xqel::GetClock().TickMs();
  state(50);
  if (registered_ && !removed_) {
    xQELThreads_RemoveThread(delivered_, countable_, startTime_, endTime_, transformTime_, keptReceiver_, keptSummary_);
    removed_ = true;
  }
  state(51);
  state(52);
  state(53);
  Finish();
  xQELServerObject_SetWrapper(so_.get(), nullptr);
  so_.reset();
  dm_.reset();
  side_.reset();
  storeFreed_ = true;
  state(54);
  xQELADODisconnectThread();
  State(asp ? 55 : 38);
}

void TxQELFrontEndRun::Unmanaged(const std::string& message, bool dumpStore) {
  std::string text = "Message from xQEL: Unmanaged exception in " + name_ +
                     ". Last executed statement-number: " + std::to_string(state_) + ". ";
  if (applicationType_ == 2) {
    std::string info = xQELThreadCounters_GetInfo(tid_);
    text += "Executed and logged states: " + xQELThreadCounters_GetExecutedStates(tid_) + ". ";
    text += info.empty() ? std::string("No Userinput available. ") : "Userinput: " + info + ". ";
    if (state_ == 4) text += "ASP-0113 Script Timed Out (supposed). ";
    text += "Used time " + std::to_string(xqel::GetClock().TickMs() - requestStart_) + " ms. ";
  }
  xQELDS(text + message, 3);
  if (dumpStore && applicationType_ == 2) DumpStore("Message from xQEL: Gotten data from user:", 3, true);
}

void TxQELFrontEndRun::DumpStore(const std::string& heading, int flag, bool always) const {
  if (!always && !traceOn_) return;
  if (storeFreed_) {
    xQELDS(name_ + heading + " already freed", flag);
    return;
  }
  const auto& entries = store_.Entries();
  if (entries.empty()) {
    xQELDS(name_ + heading + " none", flag);
    return;
  }
  xQELDS(name_ + heading, flag);
  std::size_t width = 0;
  for (const auto& e : entries) width = std::max(width, e.Name.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    bool secret = xQELIsSecretParameter(e.Name);
    std::string index = (entries.size() > 9 && i < 10 ? " " : "") + std::to_string(i);
    xQELDS(name_ + " Data(" + index + ") from user: Key: " + e.Name + std::string(width - e.Name.size(), ' ') +
               " Value: >" + (secret ? std::string("*******") : e.Value) + "<",
           flag);
  }
}
