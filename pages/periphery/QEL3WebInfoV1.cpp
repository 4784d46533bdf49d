/*
 * Builds the diagnostic answer from the service's settings file, the modules loaded into the
 * process, the portal service and the session's profile. Execute parses the settings once and uses
 * the host name to find the machine's type, which in turn is the key to its colour and class. It
 * then hands the same connection to the private Write methods, so the order of the calls is the
 * order of the units in the answer. The settings document is shared by the lookups of Execute
 * only; the Write methods get what they need from it as a parameter.
 */
#include "pages/periphery/QEL3WebInfoV1.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "pages/periphery/FileVersionInfo.h"
#include "support/CatalogSession.h"
#include "support/ColourHostStroke.h"
#include "support/PortalInfo.h"
#include "support/ProfileAccess.h"

namespace xqel::pages {

// "User ID=u;Data Source=ORCL;Password=p" gives "ORCL". Blanks around the value are kept, and a
// string without the name, or without an "=" after it, gives an empty result.
std::string OracleDataSource(const std::string& connectionString) {
  std::size_t at = IFind(connectionString, "Data Source");
  if (at == std::string::npos) return {};
  std::size_t eq = connectionString.find('=', at);
  if (eq == std::string::npos) return {};
  // Without a closing ";" the value runs to the end of the string.
  std::size_t end = connectionString.find(';', eq + 1);
  return connectionString.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
}

}  // namespace xqel::pages

namespace {

// The order matters: WriteSession pairs the keys with the values by position and picks the profile
// comment by its index. A new key belongs at the end, or that index has to move too.
const char* const kProfileKeys[] = {
    "sysShowWebInfoServiceOnOff", "paaOrvexAddress", "sysShowProductPriorityOnOff", "sysUnitsUseUsInsteadOfSi",
    "sysAccessoriesInversOnOff", "sysAlternateLanguage", "sysPreferredLanguage", "sysPartNoGroupID",
    "sysPartNoPriorityID", "sysPartNoSubsetID", "sysDecimalSeparator", "sysThousandSeparator", "sysUnitsReplaced",
    "sysPropSearchRestrictedChangerVisible", "sysProfileIsInitialized", "sysProfileComment",
    "sysProfileIdentification"};

class TQEL3WebInfoV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebInfoV1DataModule() : TxQELCustomDataModule("QEL3WebInfoV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
  }
};

// The service's settings file as a document: the entries are matched by
// their attributes, the last one found counts. The user's file wins when it
// exists.
class TInfoSettings {
 public:
  // A file that cannot be opened or that yields no document is passed over for the next one, so a
  // broken user file falls back to the installation's. If neither can be used, doc_ stays null and
  // the lookups return empty results.
  explicit TInfoSettings(const TxQELFile& file) {
    for (const std::string& path : {file.UserPath(), file.InstallationPath()}) {
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      std::stringstream ss;
      ss << in.rdbuf();
      doc_ = xqel::xml::Parse(ss.str());
      if (doc_) break;
    }
  }

  // The attribute of the last element at path whose key attribute equals
  // value (every element when key is empty).
  std::string Find(const std::string& path, const std::string& key, const std::string& value,
                   const std::string& attribute, xqel::xml::Node* found = nullptr) const {
    std::string result;
    for (const auto& n : Nodes(path)) {
      if (!key.empty() && n.Attr(key) != value) continue;
      result = n.Attr(attribute);
      // When nothing matches, the caller's node is left as it was.
      if (found) *found = n;
    }
    return result;
  }
  // The text of the last element of that name directly below the root, or empty when there is
  // none.
  std::string Key(const std::string& name) const {
    auto nodes = Nodes(name);
    return nodes.empty() ? std::string() : nodes.back().Text();
  }
  // Walks the path one step at a time from the context, or from the root when no context is given.
  // The root itself is not part of the path: "Systems/System" first collects the root's Systems
  // children, then the System children of all of those.
  std::vector<xqel::xml::Node> Nodes(const std::string& path, xqel::xml::Node context = {}) const {
    std::vector<xqel::xml::Node> out;
    if (!doc_) return out;
    std::vector<xqel::xml::Node> level{context ? context : xqel::xml::Root(doc_.get())};
    for (const auto& step : xqel::Split(path, "/")) {
      std::vector<xqel::xml::Node> next;
      for (const auto& n : level)
        for (const auto& c : n.Children(step)) next.push_back(c);
      // A step that finds nothing leaves the level empty, and the remaining steps then keep it
      // empty.
      level = std::move(next);
    }
    return level;
  }

 private:
  // Null when neither settings file gave a document; Nodes checks this before it asks for the
  // root.
  xqel::xml::DocPtr doc_;
};

class TQEL3WebInfoV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebInfoV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    TInfoSettings settings(DataModule().xQELFile);
    const std::string host = GetHostNameUpper();
    c.XML_Write_ApplicationUnitWStr("SysHostname", host);

    // The host name has to equal the Name attribute exactly. A machine that is not listed gets an
    // empty type and owner.
    const std::string type = settings.Find("Systems/System", "Name", host, "Type");
    const std::string owner = settings.Find("Systems/System", "Name", host, "Owner");
    // An empty type is not looked up, because Find would then match a Color entry whose Name is
    // empty and report its colour for an unlisted machine.
    const std::string colour = type.empty() ? std::string() : settings.Find("SystemColors/Color", "Name", type, "HTMLColor");
    const std::string cls = type.empty() ? std::string() : settings.Find("SystemColors/Color", "Name", type, "Class");
    c.XML_Write_ApplicationUnitWStr("SystemColor", colour);
    // Type and class have a fallback text for the reader of the page, while colour and owner stay
    // empty when unknown.
    c.XML_Write_ApplicationUnitWStr("SystemColorName", type.empty() ? "Unspecified" : type);
    c.XML_Write_ApplicationUnitWStr("SystemClass", cls.empty() ? "Unknown Release" : cls);
    c.XML_Write_ApplicationUnitWStr("SystemOwner", owner);
    c.XML_Write_ApplicationUnitWStr("IsFolder", settings.Key("IsFolder"));

    std::string oracle;
    // Later entries overwrite earlier ones, so the last Database of the last group named "Oracle"
    // supplies the connection string.
    for (const auto& group : settings.Nodes("Databases/Groups/Group"))
      if (group.Attr("Name") == "Oracle")
        for (const auto& db : settings.Nodes("Database", group)) oracle = db.Attr("ConnectionString");
    // Only the data source name goes into the answer; the rest of the connection string, which may
    // hold a login, stays out of it.
    c.XML_Write_ApplicationUnitWStr("OraDataSource", xqel::pages::OracleDataSource(oracle));
    // With an empty key Find filters nothing, so this is the Name of the last active group.
    c.XML_Write_ApplicationUnitWStr("DataBaseType", settings.Find("Databases/ActiveGroups/Group", "", "", "Name"));

    const std::string basketType = settings.Key("QEL3BasketServerType");
    const std::string portalSystemType = settings.Key("PortalSystemType");
    std::string basketUrl;
    // The server is chosen in two steps: the portal system type selects the list, and the basket
    // type selects the server within it. If either finds no match, the URL stays empty but the
    // unit is still written.
    for (const auto& servers : settings.Nodes("QEL3BasketServers"))
      if (servers.Attr("PortalSystemType") == portalSystemType)
        for (const auto& s : settings.Nodes("QEL3BasketServer", servers))
          if (s.Attr("Name") == basketType) basketUrl = s.Attr("ServerURL");
    c.XML_Write_ApplicationUnitWStr("BasketServerURL", basketUrl);
    c.XML_Write_ApplicationUnitWStr("BasketType", basketType);

    WriteVersions(c);
    WritePortal(c, portalSystemType);
    WriteSession(c);
    c.XML_Write_ApplicationUnitWStr("xQELTime", c.Get_xQELDateTime());
    c.XML_Write_ApplicationUnitWStr("Client_IP", xQELServerVariable("REMOTE_ADDR"));
    WriteUserInfo(c);
    // A transformer already set on the connection takes precedence over the page's own template.
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer("QEL3WebInfoV1\\xQEL.sxt");
  }

 private:
  void WriteVersions(TxQELApplicationConnection& c) {
    c.XML_Write_ApplicationUnitWStr("BinaryPath", xQELGetApplicationsBinDir());
    std::vector<std::string> entries;
    for (const auto& file : xqel::pages::LoadedModuleFiles()) {
      TFileVersionInfo info;
      if (info.LoadFromFile(file))
        entries.push_back(std::filesystem::path(file).filename().string() + ";" + info.GetVersionText(1));
    }
    // With no entries the DLLVersions element is missing altogether rather than empty; BinaryPath
    // has been written by then.
    if (entries.empty()) return;
    c.XML_Write_TagStart("DLLVersions");
    for (const auto& m : xqel::pages::MarkDeviatingVersions(entries)) {
      c.XML_Write_TagStart("DLL");
      c.XML_Write_ApplicationAttribute("Name", m.Name);
      c.XML_Write_ApplicationAttribute("Version", m.Version);
      c.XML_Write_ApplicationAttribute("NonStandard", m.NonStandard ? "X" : "");
      c.XML_Write_TagStop();
    }
    c.XML_Write_TagStop();
  }

  // Asks the portal service through a connection of its own that is derived from the page's, so
  // that the portal's answer can be read without mixing with the units written to c. The system
  // type is passed in because it comes from the settings, not from the portal.
  void WritePortal(TxQELApplicationConnection& c, const std::string& portalSystemType) {
    TxQELApplicationConnection call(&c);
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver("QEL3DatPortInfoV1");
    call.XML_Execute();
    auto text = [&call](const char* path) { return call.XML_Read_Text(path); };
    c.XML_Write_ApplicationUnitWStr("PortalEmail", text("UserInfo/@Email"));
    c.XML_Write_ApplicationUnitWStr("PortalCompany", text("UserInfo/@Company"));
    c.XML_Write_ApplicationUnitWStr("PortalUser", text("UserInfo/@FirstName") + " " + text("UserInfo/@LastName"));
    std::vector<std::string> roles;
    // The role nodes are only queried when the call has brought back a document.
    if (call.InputDocument())
      for (const auto& role : call.XML_Read_ApplicationDOMNodes("UserInfo/Roles/*")) {
        // A role's text is that of its first node; one without any is skipped.
        auto first = role.FirstChildElement();
        std::string roleText = first ? first.Text() : role.Text();
        if (roleText.empty()) continue;
        roles.push_back(roleText);
      }
    // The Roles element is written only if at least one role has a text.
    if (!roles.empty()) {
      c.XML_Write_TagStart("Roles");
      for (const auto& r : roles) c.XML_Write_ApplicationUnitWStr("Role", r);
      c.XML_Write_TagStop();
    }
    c.XML_Write_ApplicationUnitWStr("PortalSystemType", portalSystemType);
  }

  void WriteSession(TxQELApplicationConnection& c) {
    int error = 0;
    std::string user;
    QEL3Utils::GetUsername(this, error, user);
    c.XML_Write_ApplicationUnitWStr("xQELUser", user);
    c.XML_Write_ApplicationUnitWStr("ProfileIDs", c.Get_xQELProfileIDs());
    std::vector<std::string> keys(std::begin(kProfileKeys), std::end(kProfileKeys));
    // A separator of several characters lets a value contain a single ";" or "@" without being
    // split: "a;b@;@;c" gives "a;b" and "c".
    const char* sep = "@;@;";
    std::vector<std::string> values = xqel::Split(
        xqel::catalog::ProfileValues(*this, xqel::Join(keys, sep), std::string(), sep), sep);
    // Pads missing values with empty strings and drops surplus ones, so that each index used below
    // exists.
    values.resize(keys.size());
    // Counted from zero, 15 is the position of sysProfileComment in kProfileKeys. The same value
    // appears again in the ProfileKeys list below.
    c.XML_Write_ApplicationUnitWStr("ProfileComment", values[15]);
    c.XML_Write_TagStart("ProfileKeys");
    for (std::size_t i = 0; i < keys.size(); ++i) {
      c.XML_Write_TagStart("ProfileKey");
      c.XML_Write_ApplicationAttribute("Key", keys[i]);
      c.XML_Write_ApplicationAttribute("Value", values[i]);
      c.XML_Write_TagStop();
    }
    c.XML_Write_TagStop();
    // The service the framework keeps under the request's receiver user id.
    c.XML_Write_ApplicationUnitWStr("OpenService", c.Get_xQELReceiverUserID().empty() ? "" : ServiceName());
  }

  void WriteUserInfo(TxQELApplicationConnection& c) {
    TPortalUserData d;
    QEL3DatPortInfoV1_GetUserDetails(&c, d);
    // The pairs point into d instead of copying its fields, so d has to stay alive until the loop
    // below is done. The labels are part of the answer, as is their order.
    const std::pair<const char*, const std::string*> items[] = {
        {"UserID", &d.PortalUserId}, {"Role", &d.UserKind},     {"allowed for CAD", &d.CADUsage},
        {"LastName", &d.LastName},   {"FirstName", &d.FirstName}, {"Email", &d.Email},
        {"Company", &d.Company},     {"UserCountry", &d.Country}, {"CustomerNo", &d.CustomerNo},
        {"MapUser", &d.MapUser},     {"City", &d.City},           {"ZIP", &d.ZIP},
        {"Phone", &d.Telephone},     {"Mobile", &d.Cellphone},    {"Street", &d.Street},
        {"State", &d.State},         {"Title", &d.Title},         {"Salut", &d.Salutation},
        {"Department", &d.Department}, {"JobTitle", &d.JobTitle}};
    c.XML_Write_TagStart("UserInfo");
    // Each pair becomes an element "i" with the label in "n" and the value in "v". Empty values
    // are written too, so the list has the same rows for each user.
    for (const auto& [label, value] : items) {
      c.XML_Write_TagStart("i");
      c.XML_Write_TagStart("n");
      c.XML_Write_Data(label);
      c.XML_Write_TagStop();
      c.XML_Write_TagStart("v");
      c.XML_Write_Data(*value);
      c.XML_Write_TagStop();
      c.XML_Write_TagStop();
    }
    c.XML_Write_TagStop();
  }
};

}  // namespace

void QEL3WebInfoV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebInfoV1Service>("QEL3WebInfoV1", request, answer);
}
