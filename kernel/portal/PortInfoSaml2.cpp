// The single-sign-on worker of QEL3DatPortInfoV1: the browser carries the
// portal's ticket in the cookie CPSSESSIONID; a fast call turns it into the
// user id and a detailed call gives the user's information.
#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/Digest.h"
#include "framework/RequestWrapper.h"
#include "framework/SecretNames.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "kernel/portal/PortInfoWorker.h"
#include "kernel/portal/PortalText.h"
#include "kernel/portal/UserInfoCache.h"
#include "support/OnlineCallTiming.h"
#include "support/PortalInfo.h"
#include "support/TextHelpers.h"
#include "support/UserNames.h"
#include "support/WinHttpRequest.h"

namespace xqel::portal {

namespace {

struct THttpAnswer {
  long status = 0;
  std::string text, headers;
};

// One GET with the ticket cookie; raises for a transport failure. The text is
// read in the encoding the answer declares; an XML answer (xml) as characters
// for xml::ParseDecoded.
THttpAnswer TicketGet(const std::string& url, const std::string& ticket, long connectMs, long readMs, bool xml) {
  using namespace xqel::com;
  auto xhr = CreateWinHttpXHR();
  xhr->setTimeouts(connectMs, connectMs, readMs, readMs);
  auto check = [&](HRESULT r) {
    if (r == S_OK) return;
    ErrorInfo info;
    GetErrorInfo(info);
    throw std::runtime_error(info.Description.empty() ? "HTTP request failed" : info.Description);
  };
  check(xhr->open("GET", url, OleVariant(false), {}, {}));
  check(xhr->setRequestHeader("Cookie", "CPSSESSIONID=" + ticket));
  check(xhr->send(OleVariant()));
  THttpAnswer a;
  xhr->status(a.status);
  if (xml)
    a.text = ResponseXmlText(*xhr);
  else
    xhr->responseText(a.text);
  xhr->getAllResponseHeaders(a.headers);
  return a;
}

// The ticket is a bearer secret: whoever reads it acts as the user, so no
// trace shows it.
std::string Masked(const std::string& ticket) { return ticket.empty() ? std::string() : kHiddenValue; }

// What the session keeps of the ticket that named its user: a digest, as the
// ticket is a secret.
std::string TicketMark(const std::string& ticket) { return Sha256Hex(ticket); }

}  // namespace

TLocalObjectOnlineSAML2::TLocalObjectOnlineSAML2(TxQELService& service, TxQELApplicationConnection& connection,
                                                 std::string portalSystemType)
    : TLocalObject(service, connection, std::move(portalSystemType)) {
  roles_.groups = true;
  debugSAML2_ = !JIsWhiteW(settings_.ReadSimple("QEL3DatPortInfoV1DebugSAML2"));
  connectTimeout_ = settings_.ReadSimpleInteger("SAML2ConnectTimeout", 2000);
  fastReadTimeout_ = settings_.ReadSimpleInteger("SAML2ReadTimeoutFast", 1000);
  detailedReadTimeout_ = settings_.ReadSimpleInteger("SAML2ReadTimeoutDetailed", 2000);
  UserInfoCache().SetTicketExpiration(settings_.ReadSimpleInteger("SAML2Expiration", 20));
}

void TLocalObjectOnlineSAML2::ReadServerEntry() {
  Debug("PortalServerType is " + settings_.ReadSimple("QEL3PortalServerType"));
  auto value = [&](const char* attribute) {
    std::string v = PortalServerValue(settings_, portalSystemType_, attribute);
    Debug(std::string("GetServerValue: ") + attribute + " is " + v);
    return v;
  };
  fastUrl_ = value("ServerURLFast");
  detailedUrl_ = value("ServerURLDetailed");
  domain_ = value("Domain");
  Debug("SAML2Server URLFast is " + fastUrl_);
  Debug("SAML2Server URLDetailed is " + detailedUrl_);
  Debug("SAML2Server Domain is " + domain_);
}

void TLocalObjectOnlineSAML2::ReadRequest() {
  TLocalObject::ReadRequest();
  Debug("Getting SAML2 cookie");
  std::string cookie;
  bool found = false;
  TJASPMTSObject* wrapper = xQELServerObject_Wrapper(c_.Get_xQELServerObject());
  if (TxQELCustomServerHelper* helper = wrapper ? wrapper->ServerHelper() : nullptr) {
    std::vector<std::string> values;
    helper->GetCookie("CPSSESSIONID", &values, found);
    cookie = Join(values, ",");
  }
  Debug(std::string("Getting SAML2 cookie done. Got cookie: ") + (found ? "True" : "False") + "  Cookie: >" + Masked(cookie) +
        "<");
  if (!found) return;
  ticket_ = cookie;
  if (FailedThisRequest(TFailedRead::Ticket, ticket_)) {
    // The portal did not name this ticket's user earlier in this request.
    Debug("SAML2 ticket could not be looked up in this request => anonymous");
    userId_ = "anonymous";
    notReached_ = true;
    return;
  }
  bool expired = false;
  if (mode_ != "GetNoCache") {
    std::string cached;
    if (UserInfoCache().GetTicket(ticket_, debug_, cached, expired)) {
      userId_ = cached;
      lookedUp_ = true;
      Debug("SAML2 ticket found in cache, UserId is: " + userId_);
      return;
    }
    Debug(std::string("Getting UserId from SAML weblet (because isExpired: ") + (expired ? "True" : "False") + ")");
  } else {
    Debug("Getting UserId from SAML weblet (because mode=" + mode_ + ")");
  }
  ReadServerEntry();
  GetSAML2UserIdFast();
}

void TLocalObjectOnlineSAML2::KeptSessionUser(std::string& userId, std::string& ticketMark) {
  std::vector<std::string> kept = SessionVars({"UserID", "UserIDTicket"});
  userId = kept[0];
  ticketMark = kept[1];
}

void TLocalObjectOnlineSAML2::GetSAML2UserIdFast() {
  userId_.clear();
  const long long start = GetClock().TickMs();
  try {
    THttpAnswer a;
    try {
      a = TicketGet(fastUrl_, ticket_, connectTimeout_, fastReadTimeout_, false);
      if (a.status != 200) throw std::runtime_error("HTTP response code " + std::to_string(a.status));
      LogWebServiceOK("QEL3DatPortInfoV1", "GetSAML2UserIdFast", GetClock().TickMs() - start);
    } catch (const std::exception& e) {
      LogWebServiceError("QEL3DatPortInfoV1", "GetSAML2UserIdFast", GetClock().TickMs() - start, &e);
      throw;
    }
    std::string text = Trim(a.text);
    if (debugSAML2_)
      xQELDS("GetSAML2UserIdFast(\"" + Masked(ticket_) + "\",\"" + service_.Get_xQELSessionID() + "\"): \"" + text + "\"");
    std::string returned = GetReturnedTicket(a.headers);
    if (returned != ticket_ && text != "anonymous")
      throw std::runtime_error("Session-ID mismatch: requested: \"" + Masked(ticket_) + "\"; returned: \"" + Masked(returned) +
                               "\"; returned user (UTF8): \"" + text + "\"");
    userId_ = PortalUserId(text);
  } catch (const std::exception& e) {
    xQELDS("Error in QEL3DatPortInfoV1: SAML2 GetUserIdFast(" + Masked(ticket_) + ") excepted with " +
               LineBreaksToBlanks(e.what()) + " on " + fastUrl_,
           3);
  }
  lookedUp_ = !userId_.empty();
  if (!lookedUp_) {
    // The session's user stands in only for the very ticket that named it:
    // another ticket may be another person's in the same browser. Without
    // it the user is anonymous for this request, and the ticket is not kept,
    // so the next request asks the portal again.
    std::string fromSession, mark;
    KeptSessionUser(fromSession, mark);
    if (!fromSession.empty() && mark == TicketMark(ticket_)) {
      xQELDS("QEL3DatPortInfoV1: Use UserId from session instead: " + fromSession);
      userId_ = fromSession;
    } else {
      xQELDS(fromSession.empty() ? "QEL3DatPortInfoV1: No UserId in session either => anonymous"
                                 : "QEL3DatPortInfoV1: The UserId in session came with another ticket => anonymous");
      userId_ = "anonymous";
      notReached_ = true;
    }
  }
  Debug("QEL3DatPortInfoV1: SAML2 UserId is " + userId_);
  if (!notReached_) UserInfoCache().AddTicket(ticket_, userId_, debug_);
  if (!JIsWhiteW(userOverride_)) {
    xQELDS("UserOverride set in xQELc, not using SAML2 user \"" + userId_ + "\" I am using \"" + userOverride_ +
           "\" instead.");
    userId_ = userOverride_;
    // The settings name the user: the portal's answer changes nothing.
    notReached_ = false;
  }
  if (notReached_) NoteFailedThisRequest(TFailedRead::Ticket, ticket_);
  if (userId_.empty())
    Debug("UserID is not set. No SAML available? CPSSESSIONID is " + Masked(ticket_));
  else
    Debug("Transferred UserID is " + userId_ + " length is " + std::to_string(userId_.size()));
}

bool TLocalObjectOnlineSAML2::GetSAML2UserInfoDetailed(const std::string& userId, std::string& status) {
  status = "Function GetUserInfoString did not finish";
  Debug("Getting SAML2 User Info");
  ReadServerEntry();
  std::string text;
  bool fetched = false;
  auto fetch = [&](std::string& out) {
    const long long start = GetClock().TickMs();
    try {
      THttpAnswer a = TicketGet(detailedUrl_, ticket_, connectTimeout_, detailedReadTimeout_, true);
      if (a.status != 200) throw std::runtime_error("HTTP response code " + std::to_string(a.status));
      LogWebServiceOK("QEL3DatPortInfoV1", "GetSAML2UserInfoDetailed", GetClock().TickMs() - start);
      if (debugSAML2_)
        xQELDS("GetSAML2UserInfoDetailed(\"" + Masked(ticket_) + "\",\"" + service_.Get_xQELSessionID() + "\"): \"" + a.text +
               "\"");
      out = a.text;
    } catch (const std::exception& e) {
      LogWebServiceError("QEL3DatPortInfoV1", "GetSAML2UserInfoDetailed", GetClock().TickMs() - start, &e);
      xQELDS("QEL3DatPortInfoV1: SAML2 GetUserInfo excepted with " + LineBreaksToBlanks(e.what()) + " on " +
             detailedUrl_);
      return false;
    }
    if (debug_) {
      const std::string ms = std::to_string(GetClock().TickMs() - start);
      xQELDS("PortalTime: " + ms + "ms");
      UserLog("PortalTime: " + ms + "ms");
    }
    return true;
  };
  if (!CachedPortalRead(userId, mode_ == "GetNoCache", text, fetched, fetch)) return false;
  userInfo_ = RemoveLineFeeds(CleanPortalText(text));
  if (userInfo_.empty()) return false;
  // Characters (read in the encoding the answer declared, or kept so): an
  // encoding the declaration names is not read again.
  document_ = xml::ParseDecoded(userInfo_);
  if (!document_) {
    xQELDS("UserInfo XML seems not XML compliant! " + userInfo_);
    UserLog("UserInfo XML seems not XML compliant! " + userInfo_);
    UserInfoErrorCounter().AddError();
    return false;
  }
  try {
    roles_ = TRoleConfiguration();
    roles_.groups = true;
    roles_.Load(settings_, portalSystemType_, debug_);
    xml::Node root = xml::Root(document_.get());
    if (root && root.Name() == "UserInfo") {
      xml::Node idNode = root.Child("userid");
      std::string returned = Trim(idNode ? idNode.Text() : std::string());
      // Only a check that the answer is the ticket's user: a portal that
      // writes the id in another letter case here is still answered. The id
      // the fast look-up named stays the key, as the portal spells it there.
      if (UserNameKey(returned) != UserNameKey(userId) && returned != "anonymous")
        throw std::runtime_error("UserId mismatch: requested (UTF8): \"" + userId + "\"; returned (UTF8): \"" +
                                 returned + "\"");
      MapPortalDocument(root, userId, TicketMark(ticket_));
    }
  } catch (const std::exception& e) {
    status = "#error#";
    xQELDS(std::string("Error in getting SAML2 user info: ") + e.what(), 3);
    return false;
  }
  status = "Ok";
  if (fetched && !noUserInfoCache_) {
    UserInfoCache().Add(userId, text);
    if (CacheTraceOn()) {
      xQELDS("FUserInfoCache: Add data for >" + userId + "<: " + text.substr(0, 100) + "...");
      if (excessiveDebug_) xQELDS("Full data: " + text);
    }
  }
  return true;
}

void TLocalObjectOnlineSAML2::AnswerUserInfo(bool withContainer) {
  if (mode_ == "SetData") return;
  TLocalObject::AnswerUserInfo(withContainer);
  if (profileInfo_) QEL3Utils::WriteProfilInfoKeys(c_, &service_);
  const bool named = !userId_.empty() && userId_ != "anonymous";
  std::string kept, mark;
  if (named || lookedUp_) KeptSessionUser(kept, mark);
  // The user the portal named for the ticket (anonymous too) is the session's
  // from now on: what the session kept of another goes, and can never stand
  // in for this one.
  if (lookedUp_ && BindSessionTo(userId_, kept)) kept.clear(), mark.clear();
  if (named) {
    if (FailedThisRequest(TFailedRead::User, userId_)) {
      Debug("Failed to get user info for " + userId_ + " earlier in this request => exiting");
      WritePortalNotReached();
      return;
    }
    if (CachedFor(kept, userId_)) {
      origin_ = "Cache";
      // The portal named the same user for a new ticket: the session's user
      // stands in for that ticket from now on.
      if (lookedUp_ && mark != TicketMark(ticket_)) SetSessionVars("UserIDTicket", TicketMark(ticket_));
    } else {
      Debug("This userID appears the first time: " + userId_ + " loading values from protal");
      if (!GetSAML2UserInfoDetailed(userId_, status_)) {
        Debug("Failed to get user info for " + userId_ + " => exiting");
        NoteFailedThisRequest(TFailedRead::User, userId_);
        WritePortalNotReached();
        return;
      }
      origin_ = "Portal";
    }
    WriteUserInfoAnswer(userId_, status_, origin_, true, "SAML2");
    if (withContainer) WriteContainerFromCache();
  }
  if (notReached_) WritePortalNotReached();
  std::string locale = locale_;
  if (locale.size() < 4) {
    locale = cmsLocale_;
    if (excessiveDebug_) xQELDS("locale from Profile: " + locale);
  }
  // A tag holding "-" keeps what follows its first "_", with "_" for "-",
  // so readers get the language_country form of cmsLocale.
  if (locale.find('-') != std::string::npos) {
    std::size_t cut = locale.find('_');
    locale = cut == std::string::npos ? std::string() : locale.substr(cut + 1);
    locale = StringReplaceW("-", "_", locale, false);
  }
  c_.XML_Write_ApplicationUnitWStr("Locale", locale);
  Debug("locale: " + locale);
}

}  // namespace xqel::portal
