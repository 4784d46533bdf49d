// The per-request workers of QEL3DatPortInfoV1: the shared base (request
// units, answer layout, session variables, data container), the offline
// worker (profile values), the SOAP worker and the single-sign-on worker.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Xml.h"
#include "kernel/portal/PortalUserFields.h"

class TxQELService;
class TxQELApplicationConnection;
class TxQELFile;

namespace xqel::portal {

// A container document and its DATABAG root (null root: none).
struct TContainer {
  xml::DocPtr doc;
  xml::Node root;
};

// Loads the text as XML; two top-level elements count as XML too.
bool TryValidXML(const std::string& text, bool debug = false);

// What a request found it could not read: a ticket the portal did not look
// up, a user whose information could not be read. Later readers of the same
// page take that result instead of asking (and counting a failure) again; the
// next request asks anew. Outside a request nothing is kept.
enum class TFailedRead { Ticket, User };
bool FailedThisRequest(TFailedRead kind, const std::string& key);
void NoteFailedThisRequest(TFailedRead kind, const std::string& key);

class TLocalObject {
 public:
  TLocalObject(TxQELService& service, TxQELApplicationConnection& connection, std::string portalSystemType);
  virtual ~TLocalObject() = default;

  virtual void ReadRequest();
  virtual void AnswerUserInfo(bool withContainer);
  virtual void StoreContainerData() = 0;
  void PutIntoContainer(xml::Node root, const std::string& data, const std::string& containerName);
  void WriteContainer(xml::Node root);

  // ReadRequest, then the container store (mode "SetData") or the answer.
  void RunRequest();

 protected:
  std::string SessionVar(const std::string& name);
  // Several session variables in one read, in the order of names.
  std::vector<std::string> SessionVars(const std::vector<std::string>& names);
  void SetSessionVars(const std::string& names, const std::string& values);
  std::string ProfileValue(const std::string& key);
  void UserLog(const std::string& text);
  void Debug(const std::string& text) const;
  bool CacheTraceOn() const { return debug_ || debugUserInfoCache_ || excessiveDebug_; }

  bool isCachedInSession(const std::string& userId);
  // Whether the session's kept user id (kept) is userId, as isCachedInSession:
  // compared exactly, letter case too.
  bool CachedFor(std::string kept, const std::string& userId) const;
  // The session is bound to userId now: the information it keeps for another
  // user (kept, its UserID) is dropped. True when it was.
  bool BindSessionTo(const std::string& userId, const std::string& kept);
  // The answer says that the user's sign-on could not be read from the portal
  // (unit PortalNotReached), so the pages say so instead of looking signed on.
  void WritePortalNotReached();
  // A user id the portal (or its front) names, trimmed and composed; one
  // with invisible characters or blanks but the space names no one (empty),
  // so it cannot pass for another user (support/UserNames.h). Its letter
  // case stays: the portal's ids are compared as the portal spells them.
  std::string PortalUserId(const std::string& named);
  void WriteUserInfoAnswer(const std::string& userId, const std::string& status, const std::string& origin,
                           bool soSFirst, const std::string& serviceType);
  void WriteUserInfoAttributes(const std::string& list);
  // The field mapping of a parsed portal document's info element; a ticket
  // mark is kept with the user id when given (single sign-on).
  void MapPortalDocument(xml::Node info, const std::string& userId, const std::string& ticketMark = {});
  std::string MapPortalRoles(xml::Node info, const std::string& userId);
  TContainer getContainerDataFromCache();
  void WriteContainerFromCache();
  // Reads the user-information text through the process-wide cache or asks
  // the portal (fetch); the text is parsed and mapped by the caller.
  bool CachedPortalRead(const std::string& userId, bool bypassCache, std::string& text, bool& fetched,
                        const std::function<bool(std::string&)>& fetch);

  TxQELService& service_;
  TxQELApplicationConnection& c_;
  const TxQELFile& settings_;
  bool debugUserInfoCache_ = false, debug_ = false, excessiveDebug_ = false, debugDatabag_ = false,
       noCache_ = false, noUserInfoCache_ = false;
  std::string userOverride_, portalSystemType_;
  std::string mode_, data_;
  std::string applicationId_ = "QELC", containerName_ = "unspecified";
  std::string locale_;
  std::string cmsLocale_;
  bool profileInfo_ = false;
  bool notReachedWritten_ = false;
  TRoleConfiguration roles_;
};

class TLocalObjectOffline : public TLocalObject {
 public:
  using TLocalObject::TLocalObject;
  void AnswerUserInfo(bool withContainer) override;
  void StoreContainerData() override;

 private:
  TContainer getContainerData();
};

// The portal entry of the settings file that QEL3PortalServerType names.
std::string PortalServerValue(const TxQELFile& file, const std::string& portalSystemType, const std::string& attribute);

class TLocalObjectOnline : public TLocalObject {
 public:
  TLocalObjectOnline(TxQELService& service, TxQELApplicationConnection& connection, std::string portalSystemType);
  void ReadRequest() override;
  void AnswerUserInfo(bool withContainer) override;
  void StoreContainerData() override;

 private:
  void GetServerURL();
  bool GetUserInfoString(const std::string& userId, std::string& status);
  // The portal's status text; failure names why the portal did not store
  // the container (empty when it did, or when the type stores in the session only).
  std::string SaveContainerData(xml::Node root, std::string& failure);
  void CacheDatabagFromPortal();
  bool IsFirstType() const;

  std::string userId_;
  std::string servicePath_, serviceName_, serviceType_, serverUrl_;
  xml::DocPtr document_;
  std::string userInfo_;
  std::string origin_, status_;
};

class TLocalObjectOnlineSAML2 : public TLocalObject {
 public:
  TLocalObjectOnlineSAML2(TxQELService& service, TxQELApplicationConnection& connection, std::string portalSystemType);
  void ReadRequest() override;
  void AnswerUserInfo(bool withContainer) override;
  void StoreContainerData() override {}

 private:
  void ReadServerEntry();
  void GetSAML2UserIdFast();
  bool GetSAML2UserInfoDetailed(const std::string& userId, std::string& status);
  // The session's user id and the mark of the ticket that named it.
  void KeptSessionUser(std::string& userId, std::string& ticketMark);

  std::string userId_, ticket_;
  // The portal (or the ticket cache) named userId_ for this ticket; false
  // for the session's user standing in and for a failed look-up.
  bool lookedUp_ = false;
  // The look-up failed: the user is anonymous for this request only.
  bool notReached_ = false;
  std::string fastUrl_, detailedUrl_, domain_;
  xml::DocPtr document_;
  std::string userInfo_, origin_, status_;
  bool debugSAML2_ = false;
  long long connectTimeout_ = 2000, fastReadTimeout_ = 1000, detailedReadTimeout_ = 2000;
};

// The literal ServiceType values of the two portal system types with their
// own SOAP interfaces.
inline constexpr const char* kServiceTypeA = "A";
inline constexpr const char* kServiceTypeB = "B";

}  // namespace xqel::portal
