/*
 * Plays the portal over HTTP from the users, tickets and failure mode that a test sets. Handle
 * gets each request and asks Answer, which lets a set failure win, then chooses SOAP or single
 * sign-on by path; the user data in those replies comes from UserDocument. A matching twist
 * changes the finished reply last. The mutex guards the state shared by test and handler;
 * UserDocument locks it itself, so its callers must not hold it.
 */
#include "tests/support/FakePortal.h"

#include "framework/Text.h"
#include "framework/Xml.h"

namespace xqel::test {

namespace {

std::string Escape(const std::string& s) { return xqel::HtmlEscape(s); }

std::string Envelope(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body>" + inner + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Takes the text after the cookie's name up to the next ";" or the end: "a=1; CPSSESSIONID=T-max;
// b=2" gives "T-max". Without the cookie the ticket is empty.
std::string CookieTicket(const HttpRequest& r) {
  std::string cookie = r.Header("Cookie");
  const std::string key = "CPSSESSIONID=";
  std::size_t at = cookie.find(key);
  if (at == std::string::npos) return {};
  std::string v = cookie.substr(at + key.size());
  return v.substr(0, v.find(';'));
}

}  // namespace

// server_ is declared last in the class, so the mutex and the maps exist before the handler can be
// called. Moving it up would break that.
FakePortal::FakePortal()
    : server_(std::make_unique<LocalHttpServer>([this](const HttpRequest& r) { return Handle(r); })) {}

// Stopped before the members go, since the handler holds this and reads them.
FakePortal::~FakePortal() { server_->Stop(); }

void FakePortal::AddUser(const std::string& id, FakePortalUser user) {
  std::lock_guard lock(mutex_);
  users_[id] = std::move(user);
}

// The user need not exist: the fast sign-on then still returns the id, while the detailed one has
// an empty body.
void FakePortal::AddTicket(const std::string& ticket, const std::string& userId) {
  std::lock_guard lock(mutex_);
  tickets_[ticket] = userId;
}

void FakePortal::SetFailure(Failure f) {
  std::lock_guard lock(mutex_);
  failure_ = f;
}

// Data never stored and data stored as empty text look the same here.
std::string FakePortal::ApplicationData(const std::string& user, const std::string& application) {
  std::lock_guard lock(mutex_);
  auto it = appData_.find({user, application});
  return it == appData_.end() ? std::string() : it->second;
}

// Counts by the start of the target, so "/soap/" covers all three interfaces and an empty prefix
// counts every recorded request.
std::size_t FakePortal::RequestCount(const std::string& pathPrefix) const {
  std::size_t n = 0;
  for (const auto& r : server_->Requests())
    if (r.target.rfind(pathPrefix, 0) == 0) ++n;
  return n;
}

// Gives an empty text for an unknown id. The lock is held to the end because u refers into users_
// and appData_ is read as well.
std::string FakePortal::UserDocument(const std::string& kind, const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = users_.find(id);
  if (it == users_.end()) return {};
  const FakePortalUser& u = it->second;
  const bool sso = kind == "SSO";
  // "A" and "SSO" share one root name; any other kind gets USER_INFO.
  const std::string root = kind == "A" || sso ? "UserInfo" : "USER_INFO";
  std::string doc = "<" + root + ">\n";
  if (sso) doc += "  <userid>" + Escape(id) + "</userid>\n  <locale>" + Escape(u.locale) + "</locale>\n";
  for (const auto& [name, value] : u.fields) {
    // The single sign-on's names are the lower-case ones, "mapuser" without its "_".
    const std::string element = !sso ? name : name == "MAP_USER" ? std::string("mapuser") : xqel::AsciiLower(name);
    doc += "  <" + element + ">" + Escape(value) + "</" + element + ">\n";
  }
  const std::string list = sso ? "GROUPS" : "ROLES";
  doc += "  <" + list + ">";
  for (const auto& role : u.roles) doc += "<ITEM>" + Escape(role) + "</ITEM>";
  doc += "</" + list + ">\n";
  if (kind == "A") {
    doc += "  <APPLICATIONS>";
    // The map holds the data of all users under (user, application), so entries of others are left
    // out here.
    for (const auto& [key, data] : appData_)
      if (key.first == id)
        doc += "<APPLICATION><APPLIKATION_ID>" + Escape(key.second) + "</APPLIKATION_ID><DATABAG>" + Escape(data) +
               "</DATABAG></APPLICATION>";
    doc += "</APPLICATIONS>\n";
  }
  return doc + "</" + root + ">";
}

void FakePortal::SetTwist(const std::string& pathPrefix, Twist twist) {
  std::lock_guard lock(mutex_);
  if (twist)
    twists_[pathPrefix] = std::move(twist);
  else
    twists_.erase(pathPrefix);
}

HttpResponse FakePortal::Handle(const HttpRequest& r) {
  HttpResponse out = Answer(r);
  Twist twist;
  {
    std::lock_guard lock(mutex_);
    // Prefixes come in sorted order and a later match replaces an earlier one, so the longest
    // wins: with twists for "/soap/" and "/soap/A", a request to /soap/A gets the second.
    for (const auto& [prefix, t] : twists_)
      if (r.target.rfind(prefix, 0) == 0) twist = t;
  }
  // The twist is a copy and runs with the mutex released, so it may call methods that lock, such
  // as UserDocument.
  return twist ? twist(r, std::move(out)) : out;
}

HttpResponse FakePortal::Answer(const HttpRequest& r) {
  Failure failure;
  {
    // Only the copy needs the lock; holding it longer would block the handlers below, which lock
    // again.
    std::lock_guard lock(mutex_);
    failure = failure_;
  }
  HttpResponse out;
  // A failure applies before the path is looked at, so even an unknown path gets it instead of the
  // 404.
  switch (failure) {
    case Failure::Status500:
      out.status = 500;
      out.reason = "Internal Server Error";
      out.body = "failure";
      return out;
    case Failure::Stall: out.stallBeforeHeaders = true; return out;
    case Failure::Malformed:
      // The SOAP envelope is well-formed; the escaped document inside breaks off after its first
      // field, so only a second parse fails. The fast sign-on still names a user and returns the
      // ticket cookie, and the detailed one sends a document cut short.
      if (r.target.rfind("/soap/", 0) == 0) {
        out.body = Envelope("<NS1:getUserInfoResponse xmlns:NS1=\"urn:x\"><return>&lt;USER_INFO&gt;&lt;FIRSTNAME&gt;"
                            "</return></NS1:getUserInfoResponse>");
      } else {
        out.headers.push_back({"Set-Cookie", "CPSSESSIONID=" + CookieTicket(r) + "; Path=/"});
        out.body = r.target.rfind("/sso/fast", 0) == 0 ? "max" : "<UserInfo><userid>max";
      }
      return out;
    case Failure::Fault:
      out.status = 500;
      out.body = Envelope("<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>No such user"
                          "</faultstring></SOAP-ENV:Fault>");
      return out;
    case Failure::None: break;
  }
  // "/soap/" has six characters, so the next one is the interface: "/soap/A" gives "A".
  if (r.target.rfind("/soap/", 0) == 0) return Soap(r.target.substr(6, 1), r);
  if (r.target.rfind("/sso/fast", 0) == 0) return Sso(true, r);
  if (r.target.rfind("/sso/detailed", 0) == 0) return Sso(false, r);
  out.status = 404;
  out.reason = "Not Found";
  return out;
}

HttpResponse FakePortal::Soap(const std::string& kind, const HttpRequest& r) {
  HttpResponse out;
  out.headers.push_back({"Content-Type", "text/xml; charset=utf-8"});
  auto doc = xqel::xml::Parse(r.body);
  xqel::xml::Node call;
  // Body is matched without its prefix, so a client may use another one for the envelope. A
  // request that does not parse leaves call empty and ends in the 400 below.
  if (doc)
    for (xqel::xml::Node b = xqel::xml::Root(doc.get()).FirstChildElement(); b; b = b.NextSiblingElement())
      if (b.LocalName() == "Body") call = b.FirstChildElement();
  if (!call) {
    out.status = 400;
    out.body = Envelope("<SOAP-ENV:Fault><faultstring>Bad request</faultstring></SOAP-ENV:Fault>");
    return out;
  }
  std::vector<std::string> params;
  // Parameters count by position, not by name; the first is the user id.
  for (xqel::xml::Node p = call.FirstChildElement(); p; p = p.NextSiblingElement()) params.push_back(p.Text());
  const std::string op = call.LocalName();
  std::string result;
  // Takes user, application and data. With another number of parameters the operation is answered
  // like any other, with the document of the first one. An unknown user gives an empty result, not
  // a fault.
  if (op == "putApplicationData" && params.size() == 3) {
    std::lock_guard lock(mutex_);
    appData_[{params[0], params[1]}] = params[2];
    result = "ok";
  } else if (!params.empty()) {
    result = UserDocument(kind, params[0]);
  }
  // The document travels as text inside <return>, so "<USER_INFO>" is sent as "&lt;USER_INFO&gt;"
  // and the client has to parse twice.
  out.body = Envelope("<NS1:" + op + "Response xmlns:NS1=\"urn:fake-portal\"><return xsi:type=\"xsd:string\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + Escape(result) + "</return></NS1:" +
                      op + "Response>");
  return out;
}

HttpResponse FakePortal::Sso(bool fast, const HttpRequest& r) {
  HttpResponse out;
  const std::string ticket = CookieTicket(r);
  std::string user;
  {
    // The block ends the lock before UserDocument below takes it again.
    std::lock_guard lock(mutex_);
    auto it = tickets_.find(ticket);
    if (it != tickets_.end()) user = it->second;
  }
  if (fast) {
    // An unknown ticket is the anonymous user, without the ticket cookie.
    if (user.empty()) {
      out.body = "anonymous";
      return out;
    }
    out.headers.push_back({"Set-Cookie", "CPSSESSIONID=" + ticket + "; Path=/; HttpOnly"});
    out.body = user;
    return out;
  }
  // Unlike the fast sign-on, the detailed one refuses an unknown ticket.
  if (user.empty()) {
    out.status = 403;
    out.reason = "Forbidden";
    return out;
  }
  out.headers.push_back({"Content-Type", "text/xml; charset=utf-8"});
  out.body = UserDocument("SSO", user);
  return out;
}

void AddSampleUsers(FakePortal& portal) {
  FakePortalUser max;
  // The company holds "&" and ";", so its value reaches the client intact only if it is escaped on
  // the way out and unescaped there.
  max.fields = {{"FIRSTNAME", "Max"},          {"LASTNAME", "Miller"},     {"COMPANY", "Miller & Sons; Ltd"},
                {"EMAIL", "max@example.com"},  {"COUNTRY", "de"},          {"CITY", "Esslingen"},
                {"LANGUAGE", "de_DE"},         {"CAD_USAGE", "true"},      {"ZIP", "73734"},
                {"CUSTOMERNUMBER", "4711"},    {"MAP_USER", "max.map"},    {"TELEPHONE", "+49 711 1"}};
  max.roles = {"portal_catalogue", "portal_shop"};
  portal.AddUser("max", max);
  FakePortalUser eve;
  // No MAP_USER, CUSTOMERNUMBER or COMPANY here: the document leaves those elements out instead of
  // sending them empty.
  eve.fields = {{"FIRSTNAME", "Eve"}, {"LASTNAME", "Stone"}, {"COUNTRY", "gb"}, {"LANGUAGE", "en"},
                {"CAD_USAGE", "false"}, {"EMAIL", "eve@example.com"}};
  eve.roles = {"portal_guest_group"};
  eve.locale = "en";
  portal.AddUser("eve", eve);
  portal.AddTicket("T-max", "max");
  portal.AddTicket("T-eve", "eve");
}

// The portal's maps compare ids by exact letters, so these users stand beside the sample ones
// without replacing them, and the tickets "T-Max" and "T-max" stay apart too.
void AddCaseTwinUsers(FakePortal& portal) {
  auto add = [&](const std::string& id, const std::string& first, const std::string& last, const std::string& email,
                 const std::string& map, const std::string& customer) {
    FakePortalUser u;
    u.fields = {{"FIRSTNAME", first}, {"LASTNAME", last}, {"EMAIL", email},     {"COUNTRY", "de"},
                {"LANGUAGE", "de_DE"}, {"CAD_USAGE", "true"}, {"MAP_USER", map}, {"CUSTOMERNUMBER", customer}};
    u.roles = {"portal_catalogue", "portal_shop"};
    portal.AddUser(id, u);
    portal.AddTicket("T-" + id, id);
  };
  add("Max", "Maxine", "Moor", "maxine@example.com", "maxine.map", "4712");
  add("anna", "Anna", "Lind", "anna.lind@example.com", "anna.map", "5101");
  add("ANNA", "Annabel", "Nash", "annabel@example.com", "ANNA.map", "5102");
}

}  // namespace xqel::test
