/*
 * Turns a user's information into session variables and writes the answer from them, for workers
 * that read a portal and for an offline one that reads the profile. RunRequest reads the request,
 * then either stores a data container or answers the user information. MapPortalDocument fills the
 * session variables that WriteUserInfoAnswer reads back, so mapping has to come before answering.
 * The settings snapshot, the user-info cache and the error counter are shared by the whole
 * process, while failed reads are remembered per thread and request.
 */
#include "kernel/portal/PortInfoWorker.h"

#include <cstdint>
#include <mutex>
#include <set>

#include "framework/Administration.h"
#include "framework/ApplicationConnection.h"
#include "framework/DatabaseBusy.h"
#include "framework/DiskFull.h"
#include "framework/RequestScope.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "kernel/portal/PortalLog.h"
#include "kernel/portal/UserInfoCache.h"
#include "support/HtmlText.h"
#include "support/PortalInfo.h"
#include "support/ProfileUserHelpers.h"
#include "support/TextHelpers.h"
#include "support/UserNames.h"

namespace xqel::portal {

namespace P = QEL3ProfileUtils;

namespace {

// Separates names as well as values when several variables go through one call. Both lists must
// have the same order, and no value may contain this text, or the values after it would shift.
constexpr const char* kSep = "@;@;";

bool Blank(const std::string& s) { return JIsWhiteW(s); }

}  // namespace

// Accepts one XML document or a sequence of elements. Two sibling elements a and b fail the first
// parse with the message about extra content and pass once they are wrapped in a root. Plain text
// fails with another message and stays invalid. The second attempt therefore hangs on the wording
// of the parser's message.
bool TryValidXML(const std::string& text, bool debug) {
  std::string error;
  bool ok = static_cast<bool>(xml::Parse(text, &error));
  // More than one top-level element: the data is a sequence of elements.
  if (!ok && error.find("Extra content at the end of the document") != std::string::npos)
    ok = static_cast<bool>(xml::Parse("<root>" + text + "</root>", &error));
  else if (!ok && debug)
    xQELDS("TryValidXML excepted (which is part of the algo and for that pretty nice): " + error);
  if (debug) xQELDS(std::string("TryValidXML returns ") + (ok ? "True" : "False") + " for " + text);
  return ok;
}

namespace {

// The serial tells which request the two sets belong to.
struct TRequestFailures {
  std::uint64_t serial = 0;
  std::set<std::string> tickets, users;
};

// The failures of the thread's current request; null outside a request.
TRequestFailures* RequestFailures() {
  const std::uint64_t serial = RequestSerial();
  if (serial == 0) return nullptr;
  // One object per thread needs no lock. The sets are emptied lazily: a thread that served request
  // 7 and now serves 9 clears them at the first lookup or note in 9, so no failure carries over.
  thread_local TRequestFailures failures;
  if (failures.serial != serial) {
    failures.tickets.clear();
    failures.users.clear();
    failures.serial = serial;
  }
  return &failures;
}

}  // namespace

// Tickets and portal user ids are kept exactly as the portal spells them.
bool FailedThisRequest(TFailedRead kind, const std::string& key) {
  TRequestFailures* f = RequestFailures();
  if (!f) return false;
  // Tickets and user ids have separate sets, so a ticket spelled like a user id does not block
  // that user.
  const auto& set = kind == TFailedRead::User ? f->users : f->tickets;
  return set.count(key) != 0;
}

// Outside a request there is nowhere to keep the failure and the call does nothing;
// FailedThisRequest then answers false.
void NoteFailedThisRequest(TFailedRead kind, const std::string& key) {
  if (TRequestFailures* f = RequestFailures()) (kind == TFailedRead::User ? f->users : f->tickets).insert(key);
}

namespace {

// The worker's settings, read once per settings generation.
struct TWorkerSettings {
  bool debugUserInfoCache, debug, excessiveDebug, debugDatabag, noCache, noUserInfoCache;
  std::string userOverride;
  long long named, anon, cleanup, threshold, wait;
};

// Returns the kept snapshot while the settings generation and the file name are unchanged,
// otherwise reads everything anew under the lock. Holders of an older snapshot can go on using it,
// because the shared pointer keeps it alive after it is replaced here.
std::shared_ptr<const TWorkerSettings> WorkerSettings(const TxQELFile& file) {
  static std::mutex mutex;
  static std::shared_ptr<const TWorkerSettings> kept;
  static std::uint64_t generation = 0;
  static std::string name;
  std::lock_guard lock(mutex);
  if (kept && generation == SettingsGeneration() && name == file.FileName) return kept;
  // A flag is on as soon as its setting holds any non-blank text, so "0" or "false" switches it on
  // as well.
  auto flag = [&](const char* key) { return !Blank(file.ReadSimple(key)); };
  auto s = std::make_shared<TWorkerSettings>();
  s->debugUserInfoCache = flag("QEL3DatPortInfoV1DebugUserInfoCache");
  s->debug = flag("QEL3DatPortInfoV1Debug");
  s->excessiveDebug = flag("QEL3DatPortInfoV1ExcessiveDebug");
  s->debugDatabag = flag("QEL3DatPortInfoV1DebugDatabag");
  s->noCache = flag("QEL3DatPortInfoV1NoCache");
  s->noUserInfoCache = flag("QEL3DatPortInfoV1NoUserInfoCache");
  s->userOverride = file.ReadSimple("QEL3DatPortInfoV1User");
  // Without settings, named users' entries expire after 1800 seconds, half an hour, and anonymous
  // ones after 9000 seconds, two and a half hours. Cleanup is set to one hour.
  s->named = file.ReadSimpleInteger("NamedUserInfoCacheExpirationSecs", 1800);
  s->anon = file.ReadSimpleInteger("AnonUserInfoCacheExpirationSecs", 9000);
  s->cleanup = file.ReadSimpleInteger("UserInfoCacheCleanupSecs", 3600);
  s->threshold = file.ReadSimpleInteger("ErrorsPerMinuteThreshold", 5);
  s->wait = file.ReadSimpleInteger("ErrorWaitTime", 5);
  kept = std::move(s);
  generation = SettingsGeneration();
  name = file.FileName;
  return kept;
}

}  // namespace

// Copies the snapshot into members, so these flags stay the same for the worker's lifetime even
// when the settings are reloaded meanwhile.
TLocalObject::TLocalObject(TxQELService& service, TxQELApplicationConnection& connection, std::string portalSystemType)
    : service_(service), c_(connection), settings_(service.GetSettingsFile()),
      portalSystemType_(std::move(portalSystemType)) {
  const auto s = WorkerSettings(settings_);
  debugUserInfoCache_ = s->debugUserInfoCache;
  debug_ = s->debug;
  excessiveDebug_ = s->excessiveDebug;
  debugDatabag_ = s->debugDatabag;
  noCache_ = s->noCache;
  noUserInfoCache_ = s->noUserInfoCache;
  userOverride_ = s->userOverride;
  cmsLocale_ = ProfileValue("cmsLocale");
  if (cmsLocale_.empty()) cmsLocale_ = "de";
  // Every worker pushes the cache and breaker settings into the process-wide objects.
  TUserInfoCache& cache = UserInfoCache();
  cache.SetNamedExpiration(s->named);
  cache.SetAnonExpiration(s->anon);
  cache.SetCleanupInterval(s->cleanup);
  TUserInfoErrorCounter& errors = UserInfoErrorCounter();
  errors.SetThreshold(s->threshold);
  errors.SetWaitTime(s->wait);
}

std::string TLocalObject::SessionVar(const std::string& name) {
  std::string value;
  P::GetSessionVarValues(&service_, name, "", kSep, value);
  return value;
}

// Returns exactly one entry per name, in the order of the names. Missing entries at the end are
// filled with empty strings, so callers can index the result without checking its size.
std::vector<std::string> TLocalObject::SessionVars(const std::vector<std::string>& names) {
  std::string values;
  P::GetSessionVarValues(&service_, Join(names, kSep), "", kSep, values);
  std::vector<std::string> v = Split(values, kSep);
  v.resize(names.size());
  return v;
}

void TLocalObject::SetSessionVars(const std::string& names, const std::string& values) {
  P::SetSessionVarValues(&service_, names, values, kSep);
}

// The error code is not passed on; callers see only the value and treat an empty one as not set.
std::string TLocalObject::ProfileValue(const std::string& key) {
  int error = 0;
  std::string value;
  P::GetProfileValues(&service_, error, key, "", kSep, value);
  return value;
}

void TLocalObject::UserLog(const std::string& text) { UserCallLog(service_, text); }

void TLocalObject::Debug(const std::string& text) const {
  if (debug_) xQELDS(text);
}

// Reads the fields that do not depend on where the user comes from. The online worker calls this
// first and then adds the user. For profilinfo only its presence counts: any non-empty text
// switches it on.
void TLocalObject::ReadRequest() {
  mode_ = c_.XML_Read_ApplicationUnitWStr("mode");
  data_ = c_.XML_Read_ApplicationUnitWStr("Data");
  applicationId_ = c_.XML_Read_ApplicationUnitWStr("DataContainer", applicationId_);
  containerName_ = c_.XML_Read_ApplicationUnitWStr("Container", "unspecified");
  profileInfo_ = !c_.XML_Read_ApplicationUnitWStr("profilinfo").empty();
}

// Writes the part common to all workers; the derived versions call it before they add their own.
void TLocalObject::AnswerUserInfo(bool) { c_.XML_Write_ApplicationUnitWStr("cmsLocale", cmsLocale_); }

// Only the exact text "SetData" stores. Any other mode, including an empty one, answers the user
// information together with the container.
void TLocalObject::RunRequest() {
  ReadRequest();
  if (mode_ == "SetData")
    StoreContainerData();
  else
    AnswerUserInfo(true);
}

// Returns the cleaned name when it is accepted and an empty string otherwise. Callers must take
// the empty string as "no user" and not fall back to the raw name.
std::string TLocalObject::PortalUserId(const std::string& named) {
  const std::string id = CleanUserName(named);
  if (UserNameAccepted(id)) return id;
  xQELDS("QEL3DatPortInfoV1: the user id >" + named + "< holds invisible characters or blanks; it names no user", 3);
  return {};
}

bool TLocalObject::isCachedInSession(const std::string& userId) { return CachedFor(SessionVar("UserID"), userId); }

// The kept id is passed by value because noCache_ empties the local copy; the session itself is
// untouched. Two empty ids compare equal, so a caller for whom that matters has to turn away an
// empty user id first, as the online AnswerUserInfo does.
bool TLocalObject::CachedFor(std::string kept, const std::string& userId) const {
  Debug("Cache: userID=" + kept);
  if (noCache_) {
    Debug("Cache: DontUseCachedValues is defined, so setting UserID from Cache to ''");
    kept.clear();
  }
  // The portal owns its ids: "max" and "Max" may be two of its users.
  return kept == userId;
}

// Clears the kept variables when the session passes from one user to another. An empty kept id has
// no former user to clear, and the same id keeps its values. True means that something was
// cleared.
bool TLocalObject::BindSessionTo(const std::string& userId, const std::string& kept) {
  if (kept.empty() || kept == userId) return false;
  Debug("The session's user changes from " + kept + " to " + userId + ": its kept user information goes");
  const std::vector<std::string> names(kKeptUserInfoVars.begin(), kKeptUserInfoVars.end());
  // Joining as many empty strings as there are names gives one empty value per name: three names
  // yield two separators, which split into three empty values.
  SetSessionVars(Join(names, kSep), Join(std::vector<std::string>(names.size()), kSep));
  return true;
}

void TLocalObject::WritePortalNotReached() {
  // Several paths may report the failure, but the element appears at most once per worker.
  if (notReachedWritten_) return;
  c_.XML_Write_ApplicationUnitWStr("PortalNotReached", "1");
  notReachedWritten_ = true;
}

// Writes a flat list of alternating names and values as attributes of the element that is
// currently open. The marker kUnspecifiedList means the list kept in the session.
void TLocalObject::WriteUserInfoAttributes(const std::string& list) {
  const std::string text = list == kUnspecifiedList ? SessionVar("UserInfo") : list;
  if (text.empty()) return;
  std::vector<std::string> items = Split(text, kUserInfoSeparator);
  // Steps by pairs and needs both halves. Two pairs with a closing separator split into four items
  // plus possibly an empty fifth; the loop handles 0 and 2 and stops at 4, because 4 + 1 is not
  // below 5.
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const std::string& name = items[i];
    // The name becomes an attribute name, so one that XML does not allow is skipped together with
    // its value; the pairs after it stay aligned.
    if (!xml::IsValidName(name)) continue;
    c_.XML_Write_ApplicationAttribute(name, DecodeListItem(items[i + 1]));
    // A language of more than two characters, such as "de-DE", also becomes the locale; "de" alone
    // leaves locale_ unchanged.
    if (name == "Language" && items[i + 1].size() > 2) locale_ = items[i + 1];
  }
}

// Writes the answer from session variables only, so these must be filled for this user beforehand.
// If reading or writing fails midway, the open elements are closed and the status becomes
// "#error#", which keeps the answer well formed.
void TLocalObject::WriteUserInfoAnswer(const std::string& userId, const std::string& status, const std::string& origin,
                                       bool soSFirst, const std::string& serviceType) {
  bool failed = false;
  // Counts the elements that still need closing. It is raised only after a start tag was written,
  // so a start that throws is not closed.
  int opened = 0;
  try {
    c_.XML_Write_ApplicationUnitWStr("PortalUserId", userId);
    c_.XML_Write_ApplicationTagStart("UserInfo", true);
    ++opened;
    WriteUserInfoAttributes(kUnspecifiedList);
    c_.XML_Write_ApplicationTagStart("Roles");
    ++opened;
    try {
      for (const auto& role : Split(SessionVar("ListOfRoles"), kUserInfoSeparator))
        c_.XML_Write_ApplicationUnitWStr("Role", DecodeListItem(role));
      std::string vars;
      P::GetSessionVarValues(&service_, "InterpretationOfRoles@;@;IORAdditionalInfo@;@;SoS", "", kSep, vars);
      std::vector<std::string> v = Split(vars, kSep);
      // Guarantees three entries for the indexes below, even when the trailing variables are
      // empty.
      v.resize(3);
      c_.XML_Write_ApplicationUnitWStr("InterpretationOfRoles", v[0]);
      // The two callers' formats differ only in whether SoS comes before or after AdditionalInfo.
      if (soSFirst) c_.XML_Write_ApplicationUnitWStr("SoS", v[2]);
      c_.XML_Write_ApplicationUnitWStr("AdditionalInfo", v[1]);
      if (!soSFirst) c_.XML_Write_ApplicationUnitWStr("SoS", v[2]);
    } catch (...) {
      // Closes Roles and passes the error on. A failure in the role loop starts with opened at 2,
      // leaves here with 1, and the loop after the outer handler closes UserInfo.
      c_.XML_Write_ApplicationTagStop();
      --opened;
      throw;
    }
    c_.XML_Write_ApplicationTagStop();
    --opened;
    c_.XML_Write_ApplicationTagStop();
    --opened;
  } catch (const std::exception&) {
    failed = true;
  }
  for (; opened > 0; --opened) c_.XML_Write_ApplicationTagStop();
  if (failed) {
    c_.XML_Write_ApplicationUnitWStr("UserInfoStatus", "#error#");
    UserLog(std::string(soSFirst ? "Error in getting SAML2 user info from cache" : "Error in getting user info from cache") +
            "     ServiceType: " + serviceType);
  } else {
    c_.XML_Write_ApplicationUnitWStr("UserInfoStatus", status);
  }
  c_.XML_Write_ApplicationUnitWStr("UserInfoOrigin", origin);
}

// Stores the portal's roles and the configured entry that matches them in the session, and returns
// that entry's suppression text for MapPortalDocument. An exception is only logged; whatever was
// gathered until then is still stored, and the user fields are still mapped.
std::string TLocalObject::MapPortalRoles(xml::Node info, const std::string& userId) {
  std::string listOfRoles, interpretation, additional, sos, suppression;
  std::vector<std::string> portalRoles;
  try {
    if (xml::Node list = info.Child(roles_.groups ? "GROUPS" : "ROLES")) {
      for (xml::Node r = list.FirstChildElement(); r; r = r.NextSiblingElement()) {
        std::string role = r.Text();
        portalRoles.push_back(role);
        if (!listOfRoles.empty()) listOfRoles += ";";
        // A semicolon inside a role would look like a separator, so it is escaped after an encoded
        // ampersand was turned back. "R&amp;D;X" becomes "R&D&#59X" and stays one item.
        listOfRoles += StringReplaceW(";", "&#59", StringReplaceW("&amp;", "&", role, false), false);
      }
    }
    if (!portalRoles.empty()) {
      // The index found applies to users, infos, suppress and sos alike, so these four lists must
      // stay parallel. A negative index means no match and leaves the texts empty.
      int i = roles_.FindRoleIndex(portalRoles);
      if (i < 0 || (roles_.groups && excessiveDebug_)) {
        if (i < 0) xQELDS("Warning: None of the portal roles found in xQELc file");
        std::string text = roles_.Diagnostic(userId, portalRoles);
        xQELDS(text);
        UserLog(text);
      }
      if (i < 0) {
        std::string text = "No user found to roles";
        for (const auto& r : portalRoles) text += r + ";";
        UserLog(text);
      } else {
        interpretation = roles_.users[i];
        additional = roles_.infos[i];
        suppression = roles_.suppress[i];
        sos = roles_.sos[i];
      }
    }
  } catch (const std::exception& e) {
    xQELDS(std::string("Error while mapping portal roles: ") + e.what(), 3);
  }
  // Only the groups variant carries SoS. Otherwise it is left out of the names, and this method
  // does not touch the session's value.
  if (roles_.groups)
    SetSessionVars("InterpretationOfRoles@;@;IORAdditionalInfo@;@;ListOfRoles@;@;SoS",
                   interpretation + kSep + additional + kSep + listOfRoles + kSep + sos);
  else
    SetSessionVars("InterpretationOfRoles@;@;IORAdditionalInfo@;@;ListOfRoles",
                   interpretation + kSep + additional + kSep + listOfRoles);
  return suppression;
}

// Roles come first because their suppression text decides which fields may be kept. UserInfo and
// UserID are then written in one call after the roles. UserID is what CachedFor compares, so it
// must not be set before the other values are in place.
void TLocalObject::MapPortalDocument(xml::Node info, const std::string& userId, const std::string& ticketMark) {
  const std::string suppression = MapPortalRoles(info, userId);
  std::string list;
  for (std::size_t i = 0; i < kUserFields.size(); ++i) {
    const TUserField& f = kUserFields[i];
    // With a non-blank suppression only the fields marked as kept survive; the others are not even
    // looked up.
    if (!Blank(suppression) && !f.keptWhenSuppressed) continue;
    const char* element = roles_.groups ? f.sso : f.soap;
    if (excessiveDebug_) xQELDS(std::string("Finding Node ") + element);
    xml::Node node = info.Child(element);
    // A missing element leaves the field out of the list, while one whose text cannot be encoded
    // stays in it with an empty value.
    if (!node) continue;
    std::string value;
    try {
      value = EncodeListValue(node.Text());
    } catch (const std::exception&) {
      value.clear();
    }
    Debug("UserInfo " + std::to_string(i) + ": " + value);
    list += std::string(f.answer) + kUserInfoSeparator + value + kUserInfoSeparator;
  }
  list = StringReplaceW(" ", "&#20", list, false);
  Debug("Caching UserInfo: " + list);
  Debug("Caching UserID: " + userId);
  // Without a ticket mark, UserIDTicket is not named in the call and keeps what the session holds.
  if (ticketMark.empty())
    SetSessionVars("UserInfo@;@;UserID", list + kSep + userId);
  else
    SetSessionVars("UserInfo@;@;UserID@;@;UserIDTicket", list + kSep + userId + kSep + ticketMark);
}

// Tries the cache, then the error threshold, then the fetch. True with fetched still false means
// the text came from the cache. A fresh text is not added here; the caller does that when fetched
// is true.
bool TLocalObject::CachedPortalRead(const std::string& userId, bool bypassCache, std::string& text, bool& fetched,
                                    const std::function<bool(std::string&)>& fetch) {
  fetched = false;
  bool hit = false;
  if (!noUserInfoCache_) {
    if (CacheTraceOn()) xQELDS("FUserInfoCache: Checking for >" + userId + "<");
    // A bypass counts as expired from the start, so the trace below reports it that way. Get is
    // not called then and hit stays false.
    bool expired = bypassCache;
    if (bypassCache) {
      if (CacheTraceOn()) xQELDS("FUserInfoCache: Don't use cached value for >" + userId + "<");
    } else {
      hit = UserInfoCache().Get(userId, text, expired);
    }
    if (CacheTraceOn()) {
      if (hit) {
        xQELDS("FUserInfoCache: Got user info for >" + userId + "<:" + text.substr(0, 100) + "...");
        if (excessiveDebug_) xQELDS("Full FUserInfoString: " + text);
      } else if (expired) {
        xQELDS("FUserInfoCache: User info expired for >" + userId + "<");
      } else {
        xQELDS("FUserInfoCache: No user info found for >" + userId + "<");
      }
    }
  }
  if (hit) return true;
  // Checked after the cache, so known users are still answered while the portal is failing. Only a
  // request that would really call the portal is turned away.
  if (UserInfoErrorCounter().IsThresholdExceeded()) {
    xQELDS("QEL3DatPortInfoV1: UserInfoService has exceeded error threshold => Aborting request");
    return false;
  }
  if (!fetch(text)) return false;
  fetched = true;
  return true;
}

// ---- data container ---------------------------------------------------------------

void TLocalObject::PutIntoContainer(xml::Node root, const std::string& data, const std::string& containerName) {
  if (!root) {
    xQELDS("DatPortInfo container is nil, no data is saved. Please contact the developer ;-)", 3);
    return;
  }
  xml::Node element;
  try {
    // An existing subcontainer of this name is reused, and its siblings are not touched.
    element = root.Child(containerName);
    if (!element) {
      if (debugDatabag_)
        xQELDS("Container (" + containerName + ") not found creating one in: " + root.OuterXml());
      // A container name is an element name; any other name is refused.
      if (xml::IsValidName(containerName) && containerName.find(':') == std::string::npos)
        element = root.AppendChild(containerName);
      else
        xQELDS("PortInfo went wrong while creating subcontainer node", 3);
    }
  } catch (const std::exception&) {
    xQELDS("PortInfo exception while checking / creating subcontainer '" + containerName + "'!", 3);
  }
  if (!element) {
    xQELDS("PortInfo could not create subcontainer '" + containerName + "'!", 3);
    return;
  }
  try {
    // The old content goes first, so the new data replaces it instead of being added to it.
    for (xml::Node child : element.Children()) child.Unlink();
    // Both branches store the data as text, not as child elements. Data that is neither a document
    // nor a sequence of elements is encoded first. WriteContainer tests the text again on the way
    // out to decide how to write it.
    if (TryValidXML(data, debugDatabag_)) {
      element.SetText(data);
      if (debugDatabag_) xQELDS("Setting XML Data " + data);
    } else {
      element.SetText(HTMLEncodeHex(data));
      if (debugDatabag_) xQELDS("Error saving XML data. Saving in XMLEncoded format.");
    }
  } catch (const std::exception& e) {
    xQELDS(std::string("Error setting Data in container: ") + e.what() + "  ( " + data + " )", 3);
  }
}

// Writes the requested container as raw XML where its content parses, otherwise as character data.
// The name "." stands for all containers. A blank name gives an element without Data, and a null
// root gives an empty Data element.
void TLocalObject::WriteContainer(xml::Node root) {
  c_.XML_Write_ApplicationTagStart("Container", true);
  // Set again by each piece written, so IsXML describes the last one.
  bool isXml = false;
  if (!Blank(containerName_)) {
    c_.XML_Write_ApplicationAttribute("name", HTMLEncodeHex(containerName_));
    if (root) {
      c_.XML_Write_ApplicationTagStart("Data");
      try {
        for (xml::Node child = root.FirstChildElement(); child; child = child.NextSiblingElement()) {
          // Here each child is written with its own element around it, whereas a named container
          // gives only its content.
          if (containerName_ == ".") {
            std::string xml = child.OuterXml();
            if (TryValidXML(xml, debugDatabag_)) {
              c_.XML_Write_Raw(xml);
              isXml = true;
            } else {
              c_.XML_Write_Data(child.Text());
              isXml = false;
            }
            continue;
          }
          if (child.Name() != containerName_) continue;
          // Content stored by PutIntoContainer arrives here, since it was set as text. Children
          // that are real elements take the other branch and are written one by one.
          if (!child.FirstChildElement()) {
            std::string value = child.Text();
            if (TryValidXML(value, debugDatabag_)) {
              c_.XML_Write_Raw(value);
              isXml = true;
              if (debugDatabag_) xQELDS("Written (as NodeValue, valid XML) " + value);
            } else {
              c_.XML_Write_Data(HTMLEncodeHex(value));
              isXml = false;
              if (debugDatabag_) xQELDS("Written (as NodeValue, non-valid XML) " + value);
            }
          } else {
            for (xml::Node part = child.FirstChildElement(); part; part = part.NextSiblingElement()) {
              std::string xml = part.OuterXml();
              if (TryValidXML(xml, debugDatabag_)) {
                c_.XML_Write_Raw(xml);
                isXml = true;
              } else {
                c_.XML_Write_Data(HTMLEncodeHex(xml));
                isXml = false;
              }
            }
          }
        }
      } catch (const std::exception& e) {
        xQELDS(std::string("Error writing container: ") + e.what(), 3);
      }
      // Placed after the handler, so Data is closed whether or not writing its content failed.
      c_.XML_Write_ApplicationTagStop();
    }
  }
  c_.XML_Write_ApplicationData("IsXML", isXml ? "X" : "");
  c_.XML_Write_ApplicationTagStop();
}

// Returns an empty container, with a null root, when the session holds none; callers must test the
// root. The root points into the document, so the two have to be kept together.
TContainer TLocalObject::getContainerDataFromCache() {
  TContainer out;
  try {
    std::string text = SessionVar("piDataContainer");
    if (Blank(text)) return out;
    if (debugDatabag_) xQELDS("In cache: " + text + "   Size: " + std::to_string(2 * text.size()));
    out.doc = xml::Parse(text);
    // Text that does not parse is encoded and wrapped as plain text, so it is still shown instead
    // of being dropped.
    if (!out.doc) out.doc = xml::Parse("<DATABAG>\n" + HTMLEncodeHex(text) + "\n</DATABAG>");
    if (out.doc) out.root = xml::Root(out.doc.get());
  } catch (const std::exception& e) {
    xQELDS(std::string("getContainerDataFromCache: Excepted: ") + e.what(), 3);
    out = TContainer();
  }
  return out;
}

void TLocalObject::WriteContainerFromCache() {
  TContainer container = getContainerDataFromCache();
  WriteContainer(container.root);
}

// ---- offline ---------------------------------------------------------------------------

TContainer TLocalObjectOffline::getContainerData() {
  // The offline container lives in the profile. An absent one starts as an empty DATABAG. One that
  // does not parse is logged and also replaced by an empty one, so the next store overwrites the
  // old text.
  TContainer out;
  try {
    std::string text = ProfileValue("usrDataContainer");
    if (debugDatabag_) xQELDS("In profile: " + text + "   Size: " + std::to_string(2 * text.size()));
    if (text.empty()) text = "<DATABAG/>";
    out.doc = xml::Parse(text);
    if (!out.doc) {
      xQELDS("Error loading XML: " + text + "  User data is lost, continuing with empty container", 3);
      out.doc = xml::Parse("<DATABAG/>");
    }
    out.root = xml::Root(out.doc.get());
  } catch (const std::exception& e) {
    xQELDS(std::string("getContainerData: Excepted: ") + e.what(), 3);
    out = TContainer();
  }
  return out;
}

// The argument is ignored: the container is written in any case. The fields come from the session
// when they were kept for the same profile chain, otherwise from the profile.
void TLocalObjectOffline::AnswerUserInfo(bool) {
  Debug("I think I am running offline");
  TLocalObject::AnswerUserInfo(true);
  std::string status = "ok";
  if (profileInfo_) QEL3Utils::WriteProfilInfoKeys(c_, &service_);
  c_.XML_Write_ApplicationUnitWStr("PortalUserId", ProfileValue("regTemplateForNewShopUser_Username"));
  c_.XML_Write_ApplicationTagStart("UserInfo", true);
  // Tells whether UserInfo still needs closing. It is cleared right after the regular close, so a
  // later exception does not close the element twice.
  bool open = true;
  try {
    // The list kept for the session is the information of the profile chain
    // it was read from: another user's chain (a log-in, a log-out) reads its own.
    const std::string chain = c_.Get_xQELProfileIDs();
    std::string cached;
    if (!noCache_) {
      std::vector<std::string> kept = SessionVars({"UserInfo", "UserInfoOwner"});
      // A list kept under another chain is ignored, which leaves cached empty and leads to a fresh
      // read.
      if (kept[1] == chain) cached = kept[0];
    }
    if (Blank(cached)) {
      Debug("No cached values found. Loading from profile.");
      std::string keys;
      // Every field takes a place, even one with an empty key, so that v[i] belongs to
      // kUserFields[i]. Keys a, none and c give "a@;@;@;@;c", which splits into three parts.
      for (std::size_t i = 0; i < kUserFields.size(); ++i) keys += (i ? kSep : "") + std::string(kUserFields[i].offline);
      int error = 0;
      std::string values;
      P::GetProfileValues(&service_, error, keys, "", kSep, values);
      std::vector<std::string> v = Split(values, kSep);
      v.resize(kUserFields.size());
      std::string list;
      for (std::size_t i = 0; i < kUserFields.size(); ++i) {
        const TUserField& f = kUserFields[i];
        // A field without a profile key has no value offline.
        std::string value = f.offline[0] ? v[i] : std::string();
        Debug(std::string("Getting from profile: ") + f.offline + " = " + value + "  and writing to " + f.answer);
        // This field is always answered as "true", whatever the profile says, and the list kept
        // for the session gets the same value.
        if (std::string(f.answer) == "CAD_usage") {
          value = "true";
          c_.XML_Write_ApplicationAttribute(f.answer, value);
        } else {
          c_.XML_Write_ApplicationAttribute(f.answer, DecodeListItem(value));
        }
        // The list gets the escaped value while the attribute above got the decoded one. An
        // unescaped semicolon would break the pairs when WriteUserInfoAttributes splits the list
        // in a later request.
        list += std::string(f.answer) + kUserInfoSeparator +
                StringReplaceW(";", "&#59", StringReplaceW("&amp;", "&", value, false), false) + kUserInfoSeparator;
      }
      // The list and its owner are written together, because the owner is what makes the list
      // usable next time.
      SetSessionVars("UserInfo@;@;UserInfoOwner", list + kSep + chain);
    } else {
      Debug("Using cached values: " + cached);
      WriteUserInfoAttributes(cached);
    }
    c_.XML_Write_ApplicationTagStop();
    open = false;
    TContainer container = getContainerData();
    WriteContainer(container.root);
  } catch (const std::exception& e) {
    xQELDS(std::string("Offline user info failed: ") + e.what(), 3);
    status = "#error#";
  }
  if (open) c_.XML_Write_ApplicationTagStop();
  c_.XML_Write_ApplicationUnitWStr("UserInfoStatus", status);
  c_.XML_Write_ApplicationUnitWStr("UserInfoOrigin", "Kernel");
}

// Reads the whole container, changes the one named part and writes everything back, so the user's
// other containers are kept.
void TLocalObjectOffline::StoreContainerData() {
  TContainer container = getContainerData();
  if (!container.root)
    xQELDS("Reading / creation of data container failed. A new container will be created, user's data will be lost.", 3);
  PutIntoContainer(container.root, data_, containerName_);
  // With a null root nothing is written to the profile, and the answer below has an empty Data
  // element.
  if (container.root) {
    int error = 0;
    P::SetProfileValues(&service_, error, "usrDataContainer", container.root.OuterXml(), kSep);
    if (error != 0) {
      xQELDS("The data container could not be stored in the profile: " + std::to_string(error), 3);
      // A container not stored is no success: the answer says why, never the container as if kept.
      if (error == kxQELErrCodeDiskFull) throw DiskFullError();
      if (error == kxQELErrCodeDatabaseBusy) throw DatabaseBusyError();
      throw ExQELError(500, "The data container could not be stored in the profile.");
    }
    // Reached only after a successful store, because each error above ends in an exception.
    xqel::NoteRunChangeStored();
  }
  WriteContainer(container.root);
}

}  // namespace xqel::portal
