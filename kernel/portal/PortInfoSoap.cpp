// The SOAP worker of QEL3DatPortInfoV1: the portal names the user through the
// server variable HTTP_REMOTE_USER; one of three rpc/encoded SOAP user-info
// interfaces of the portal answers the user's information.
#include <map>
#include <mutex>

#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "kernel/portal/PortInfoWorker.h"
#include "kernel/portal/PortalText.h"
#include "kernel/portal/UserInfoCache.h"
#include "support/HtmlText.h"
#include "support/OnlineCallTiming.h"
#include "support/OutsideWaits.h"
#include "support/PortalInfo.h"
#include "support/WinHttpRequest.h"

namespace xqel::portal {

namespace {

constexpr const char* kDefaultServicePath = "prt:service:UserInfoService";
constexpr const char* kDefaultServiceName = "UserInfoServiceX/getUserInfoData";
constexpr const char* kDefaultServerUrl = "https://portal.invalid/irj/servlet/prt/soap/UserInfoService?style=rpc_enc";
constexpr const char* kServerUrlB = "https://portal.invalid/ws/UserinfoserviceB";
constexpr const char* kNamespaceB = "urn:portal-b:webservices:userinfo";

enum TInterface { kInterfaceX, kInterfaceA, kInterfaceB };

// These are the two values a call copies from its registration. The URL and the timeouts are not
// part of it; they are set afresh for each call.
struct TSoapInterface {
  std::string ns, action;
};

// Each interface is registered once per process, by the first request that
// uses it, with that request's service path and name.
const TSoapInterface& RegisterInterface(TInterface kind, const std::string& servicePath, const std::string& serviceName) {
  // The lock covers both the lookup and the insertion, so two first requests cannot register one
  // kind twice. The returned reference stays valid after the lock is released, because map entries
  // do not move and none is erased or changed here.
  static std::mutex mutex;
  static std::map<TInterface, TSoapInterface> registered;
  std::lock_guard lock(mutex);
  auto it = registered.find(kind);
  if (it == registered.end()) {
    // Interface B ignores the service path and name and sends an empty action. The others join the
    // two: with the defaults the action becomes
    // "prt:service:UserInfoService.UserInfoServiceX/getUserInfoData". Later requests with another
    // path or name still get the values registered first.
    TSoapInterface i = kind == kInterfaceB ? TSoapInterface{kNamespaceB, ""}
                                           : TSoapInterface{servicePath, servicePath + "." + serviceName};
    it = registered.emplace(kind, std::move(i)).first;
  }
  return it->second;
}

}  // namespace

TLocalObjectOnline::TLocalObjectOnline(TxQELService& service, TxQELApplicationConnection& connection,
                                       std::string portalSystemType)
    : TLocalObject(service, connection, std::move(portalSystemType)) {}

// The answer depends on serviceType_, which GetServerURL fills, so that method has to run before
// anything here branches on the type.
bool TLocalObjectOnline::IsFirstType() const { return serviceType_ == kServiceTypeA; }

// Settles which user the request is about: the server variable is decoded, then checked by
// PortalUserId, then possibly replaced by the configured override. An id that ends up empty is no
// error here; AnswerUserInfo then stops after the part that needs no user.
void TLocalObjectOnline::ReadRequest() {
  TLocalObject::ReadRequest();
  const std::string raw = service_.xQELServerVariable("HTTP_REMOTE_USER");
  DecodeCharReferences(raw, userId_);
  userId_ = PortalUserId(userId_);
  // The override comes last, so it also applies when the portal named nobody or the name was
  // refused. It is taken as configured and does not pass through PortalUserId.
  if (!JIsWhiteW(userOverride_)) {
    xQELDS("UserOverride set in xQELc, not using user \"" + userId_ + "\" I am using \"" + userOverride_ +
           "\" instead.");
    userId_ = userOverride_;
  }
  if (userId_.empty())
    Debug("UserID is not set. No PortalInfo available. Original HTTP_REMOTE_USER is >" + raw + "<");
  else
    Debug("Transferred UserID is " + userId_ + " length is " + std::to_string(userId_.size()));
}

void TLocalObjectOnline::GetServerURL() {
  Debug("PortalServerType is " + settings_.ReadSimple("QEL3PortalServerType"));
  // An attribute that is present but empty counts as missing and yields the default.
  auto value = [&](const char* attribute, const char* def) {
    std::string v = PortalServerValue(settings_, portalSystemType_, attribute);
    Debug(std::string(attribute) + " is " + v);
    return v.empty() ? std::string(def) : v;
  };
  servicePath_ = value("ServicePath", kDefaultServicePath);
  serviceName_ = value("ServiceName", kDefaultServiceName);
  serviceType_ = value("ServiceType", "");
  // The type must be read before the URL, since a missing URL falls back to a different address
  // for type B than for the other types.
  serverUrl_ = value("ServerURL", serviceType_ == kServiceTypeB ? kServerUrlB : kDefaultServerUrl);
}

// Gets the user's document from the process-wide cache or the portal, parses it into document_ and
// maps it into session variables. On an early failure the status keeps its "did not finish" text;
// a failed mapping sets "#error#" and success sets "Ok". The caller must look at the return value,
// because the early failures do not set a status of their own.
bool TLocalObjectOnline::GetUserInfoString(const std::string& userId, std::string& status) {
  status = "Function GetUserInfoString did not finish";
  Debug("Getting User Info");
  GetServerURL();
  // Any type other than A and B, including an empty one, falls to interface X.
  const TInterface kind = IsFirstType() ? kInterfaceA : serviceType_ == kServiceTypeB ? kInterfaceB : kInterfaceX;
  std::string text;
  bool fetched = false;
  // CachedPortalRead calls this only when the cache gave nothing and the error threshold is not
  // exceeded. Each failed run adds one error to the shared counter, which is what later makes that
  // threshold trip.
  auto fetch = [&](std::string& out) {
    TSoapCall call;
    // Nothing is sent in this block. A failure while registering the interface or reading the
    // timeouts is still reported as an unreachable service and counted as an error.
    try {
      const TSoapInterface& iface = RegisterInterface(kind, servicePath_, serviceName_);
      call.url = serverUrl_;
      call.ns = iface.ns;
      call.action = iface.action;
      // Both read without a default: an absent key keeps the client's own.
      call.connectTimeout = settings_.ReadSimpleInteger("HTTPConnectTimeout", call.connectTimeout);
      call.receiveTimeout = settings_.ReadSimpleInteger("HTTPReadTimeout", call.receiveTimeout);
    } catch (const std::exception& e) {
      xQELDS("QEL3DatPortInfoV1: Error connecting to User Info Service: " + servicePath_ + ";" + serviceName_ + "; " +
                 e.what(),
             3);
      UserLog("Could not reach protal server (" + serverUrl_ + ") / create that service");
      UserInfoErrorCounter().AddError();
      return false;
    }
    // The operation and its parameter names have to match the interface. A takes a second
    // argument, "all"; B and X share one operation but name the user parameter differently.
    if (kind == kInterfaceA) {
      call.operation = "getUserInfo";
      call.params = {{"getUserInfo_2_param2", userId}, {"getUserInfo_2_param3", "all"}};
    } else {
      call.operation = "getUserInfoData";
      call.params = {{kind == kInterfaceB ? "uid" : "getUserInfoData_1_param3", userId}};
    }
    // Taken outside the try block so that the success log and the error log can both give the
    // duration.
    const long long start = GetClock().TickMs();
    try {
      out = SoapCall(call);
      LogWebServiceOK("QEL3DatPortInfoV1", "UserInfo", GetClock().TickMs() - start);
    } catch (const std::exception& e) {
      LogWebServiceError("QEL3DatPortInfoV1", "UserInfo", GetClock().TickMs() - start, &e);
      xQELDS("QEL3DatPortInfoV1: Failed calling getUserInfo('" + userId + "','" + service_.Get_xQELSessionID() + "')");
      xQELDS("QEL3DatPortInfoV1: Exception in getUserInfo: " + servicePath_ + ";" + serviceName_ + "; " + e.what(), 3);
      UserLog("Exception in getUserInfoData for user " + userId + "!" + "    ServiceType: " + serviceType_);
      UserInfoErrorCounter().AddError();
      return false;
    }
    const long long ms = GetClock().TickMs() - start;
    xQELDS("QEL3DatPortInfoV1: Success calling getUserInfo('" + userId + "','" + service_.Get_xQELSessionID() + "')");
    if (debug_) {
      xQELDS("PortalTime: " + std::to_string(ms) + "ms");
      UserLog("PortalTime: " + std::to_string(ms) + "ms    ServiceType: " + serviceType_);
    }
    return true;
  };
  // False means either a failed call or an exceeded threshold; in both cases nothing has been
  // parsed or written to the session.
  if (!CachedPortalRead(userId, false, text, fetched, fetch)) return false;
  // Only a fresh answer is added, not one that came from the cache. The text goes in as received,
  // before cleaning, so a cached answer and a fresh one take the same path through the steps
  // below.
  if (fetched && !noUserInfoCache_) {
    UserInfoCache().Add(userId, text);
    if (CacheTraceOn()) {
      xQELDS("FUserInfoCache: Add data for >" + userId + "<: " + text.substr(0, 100) + "...");
      if (excessiveDebug_) xQELDS("Full data: " + text);
    }
  }
  // An answer that is empty after cleaning fails without raising the error counter, unlike one
  // that does not parse.
  userInfo_ = RemoveLineFeeds(CleanPortalText(text));
  if (userInfo_.empty()) return false;
  // The result is characters: an encoding its declaration names is read no more.
  document_ = xml::ParseDecoded(userInfo_);
  if (!document_) {
    xQELDS("UserInfo XML seems not XML compliant! " + userInfo_);
    UserLog("UserInfo XML seems not XML compliant! " + userInfo_ + "   ServiceType: " + serviceType_);
    UserInfoErrorCounter().AddError();
    return false;
  }
  try {
    // Starting from an empty configuration keeps role entries of an earlier read out of this
    // mapping. It has to be loaded before MapPortalDocument, which reads roles_ for the role
    // lookup and for the element names.
    roles_ = TRoleConfiguration();
    roles_.Load(settings_, portalSystemType_, debug_);
    xml::Node root = xml::Root(document_.get());
    if (root && root.Name() == (IsFirstType() ? "UserInfo" : "USER_INFO")) MapPortalDocument(root, userId);
  } catch (const std::exception&) {
    status = "#error#";
    UserLog("Error in getting user info    ServiceType: " + serviceType_);
    return false;
  }
  status = "Ok";
  return true;
}

// Answers from the session when it already belongs to this user, otherwise loads from the portal
// first. Either way WriteUserInfoAnswer reads the session variables, so both branches only have to
// make sure these are filled for userId_.
void TLocalObjectOnline::AnswerUserInfo(bool withContainer) {
  TLocalObject::AnswerUserInfo(withContainer);
  if (profileInfo_) QEL3Utils::WriteProfilInfoKeys(c_, &service_);
  if (userId_.empty()) return;
  // A user whose read failed is not asked for again within the same request, which spares a second
  // wait for the portal.
  if (FailedThisRequest(TFailedRead::User, userId_)) {
    Debug("Failed to get user info for " + userId_ + " earlier in this request => exiting");
    WritePortalNotReached();
    return;
  }
  const std::string kept = SessionVar("UserID");
  if (CachedFor(kept, userId_)) {
    origin_ = "Cache";
  } else {
    // The former user's values are cleared before the portal is asked. If they were cleared only
    // after a successful read, a failed one would leave another user's information in the session.
    BindSessionTo(userId_, kept);
    Debug("This userID appears the first time: " + userId_ + " loading values from protal");
    bool ok = GetUserInfoString(userId_, status_);
    if (!ok) {
      Debug("Failed to get user info for " + userId_ + " => exiting");
      NoteFailedThisRequest(TFailedRead::User, userId_);
      WritePortalNotReached();
      return;
    }
    origin_ = "Portal";
    CacheDatabagFromPortal();
  }
  WriteUserInfoAnswer(userId_, status_, origin_, false, serviceType_);
  if (withContainer) WriteContainerFromCache();
}

// Copies the data container of this application from the portal's document into the session. It
// does so only for type A. When a node on the way is missing, the session variable stays as it
// was.
void TLocalObjectOnline::CacheDatabagFromPortal() {
  if (!IsFirstType()) return;
  auto trace = [&](const std::string& t) {
    if (debugDatabag_) xQELDS(t);
  };
  if (!document_) return trace("FXMLDocument is nil.");
  xml::Node applications = xml::Root(document_.get()).Child("APPLICATIONS");
  if (!applications) return trace("Cannot find APPLICATIONS node. 'Databag' not available.");
  xml::Node application;
  // Entries without an id are skipped, and the first one whose id equals applicationId_ exactly
  // ends the search.
  for (xml::Node a = applications.FirstChildElement(); a; a = a.NextSiblingElement()) {
    xml::Node id = a.Child("APPLIKATION_ID");
    if (!id) {
      trace("Cannot find APPLIKATION_ID node.");
      continue;
    }
    trace("Found APPLICATION_ID " + id.Text() + " and looking if equals " + applicationId_);
    if (id.Text() == applicationId_) {
      application = a;
      break;
    }
  }
  if (!application) return;
  xml::Node bag = application.Child("DATABAG");
  if (!bag) return trace("DATABAG tag not found!");
  // The text of the node is wrapped again so that it has a single root, which
  // getContainerDataFromCache needs to parse it. SaveContainerData does the reverse and sends the
  // content without this wrapper.
  std::string text = "<DATABAG>" + bag.Text() + "</DATABAG>";
  trace("From portal caching Data Container " + text);
  SetSessionVars("piDataContainer", text);
}

// Changes one named container in the session's copy, then sends the whole set to the portal and
// writes it to the answer.
void TLocalObjectOnline::StoreContainerData() {
  // The session must hold this user's containers before the change, because the complete set is
  // written back and anything not loaded would be lost. The false argument leaves the container
  // out of this answer, as it is written at the end.
  if (!isCachedInSession(userId_)) {
    if (debugDatabag_) xQELDS("Setting data but not in cache. Loading firstly.");
    AnswerUserInfo(false);
  }
  TContainer container = getContainerDataFromCache();
  if (!container.root) {
    container.doc = xml::Parse("<DATABAG/>");
    container.root = xml::Root(container.doc.get());
    if (debugDatabag_) xQELDS("No data from cache");
  } else if (debugDatabag_) {
    xQELDS("Got from cache: " + container.root.OuterXml());
  }
  PutIntoContainer(container.root, data_, containerName_);
  if (debugDatabag_) xQELDS("Container content: " + container.root.OuterXml());
  // The session copy is updated before WriteContainerFromCache, which reads its content from
  // there.
  SetSessionVars("piDataContainer", container.root.OuterXml());
  std::string failure;
  SaveContainerData(container.root, failure);
  WriteContainerFromCache();
  // A container the portal did not store is no success: the answer says so.
  if (!failure.empty()) throw ExQELError(500, "The portal did not store the data: " + failure);
}

// Sends all containers of the application to the portal. The failure text is cleared first and
// filled when setting up the service or the call itself throws; StoreContainerData turns a filled
// text into an error for the client.
std::string TLocalObjectOnline::SaveContainerData(xml::Node root, std::string& failure) {
  std::string status = "Function SaveContainer did not finish";
  failure.clear();
  if (debugDatabag_) xQELDS("Setting User data");
  GetServerURL();
  if (!IsFirstType()) {
    xQELDS("QEL3DatPortInfoV1: user data can only be set on portal systems of service type " +
               std::string(kServiceTypeA),
           3);
    return status;
  }
  TSoapCall call;
  try {
    const TSoapInterface& iface = RegisterInterface(kInterfaceA, servicePath_, serviceName_);
    call.url = serverUrl_;
    call.ns = iface.ns;
    call.action = iface.action;
    call.connectTimeout = settings_.ReadSimpleInteger("HTTPConnectTimeout", call.connectTimeout);
    call.receiveTimeout = settings_.ReadSimpleInteger("HTTPReadTimeout", call.receiveTimeout);
  } catch (const std::exception&) {
    UserLog("Could not reach protal server (" + serverUrl_ + ") / create that service");
    xQELDS("QEL3DatPortInfoV1: Could not reach protal server. Port firewalled or address not reachable? (Servicetype: " +
               serviceType_,
           3);
    failure = "the portal's service cannot be reached";
    return status;
  }
  if (debugDatabag_) xQELDS("Saving to protal: " + applicationId_ + "   " + userId_ + "   " + containerName_);
  std::string data;
  for (xml::Node child = root.FirstChildElement(); child; child = child.NextSiblingElement()) data += child.OuterXml();
  if (debugDatabag_) xQELDS("DataToSave to portal is: " + data);
  call.operation = "putApplicationData";
  call.params = {{"putApplicationData_3_param9", userId_},
                 {"putApplicationData_3_param10", applicationId_},
                 {"putApplicationData_3_param11", data}};
  const long long start = GetClock().TickMs();
  // The count is taken before the call and compared after an exception. If it has changed, the
  // client is told of a timeout instead of the exception's own text.
  const std::uint64_t timeOuts = outside::TimeOuts();
  try {
    status = AsciiUpper(SoapCall(call));
    LogWebServiceOK("QEL3DatPortInfoV1", "UserInfo.putApplicationData", GetClock().TickMs() - start);
  } catch (const std::exception& e) {
    LogWebServiceError("QEL3DatPortInfoV1", "UserInfo.putApplicationData", GetClock().TickMs() - start, &e);
    xQELDS("QEL3DatPortInfoV1: Failed calling putApplicationData('" + userId_ + "')");
    UserLog("Exception in SaveContainerData for user " + userId_ + "!" + " into " + applicationId_ +
            "   ServiceType: " + serviceType_);
    failure = outside::TimeOuts() != timeOuts ? std::string("the portal did not answer in time") : std::string(e.what());
    return status;
  }
  const long long ms = GetClock().TickMs() - start;
  xQELDS("QEL3DatPortInfoV1: Success calling putApplicationData('" + userId_ + "')");
  // The cached document still carries the old container, so it is dropped and the next load for
  // this user asks the portal again.
  UserInfoCache().Remove(userId_);
  if (debugDatabag_) {
    xQELDS("PortalTime: " + std::to_string(ms) + "ms");
    xQELDS("Got response: " + status);
    UserLog("PortalTime: " + std::to_string(ms) + "ms    ServiceType: " + serviceType_);
  }
  return status;
}

}  // namespace xqel::portal
