#include "server/RequestPathWiring.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/DatabaseCheck.h"
#include "framework/Folders.h"
#include "framework/GlobalEvents.h"
#include "framework/Process.h"
#include "framework/ServerStop.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "platform/Atoms.h"
#include "platform/Programs.h"
#include "server/startup/MainWindow.h"
#include "server/frontends/ASPRunner.h"
#include "server/http/CGIRunner.h"
#include "server/http/ISAPIRunner.h"
#include "server/http/RequestHost.h"
#include "server/http/UrlRewrite.h"
#include "server/http/VirtualDirectories.h"
#include "server/lifecycle/SplashScreen.h"
#include "support/Translation.h"

namespace xqel {

namespace {

// The origins ("https://cad.example.com") of the CAD servers the catalog's
// CAD tables name: the CAD part library's pages live there and send their
// order data and saved values back. Read at each such return, so a catalog
// replaced meanwhile counts at once. The guard asks before the page run and
// its wait for locks, so another program's lock is waited for only briefly:
// the return's page then still has its own wait.
std::vector<std::string> CADServerOrigins() {
  std::vector<std::string> origins;
  try {
    TxQELShortLockWait briefly(kBookkeepingLockWaitMs);
    TxQELDataConnection connection("CAD");
    TxQELDataSetDirect rows(&connection);
    TxQELCustomDataSet& urls = rows.Open(
        "SELECT DIRECTDOWNLOADURL_ FROM C_S_DIRECTDOWNLOADURLS UNION SELECT EMAILDOWNLOADURL_ FROM "
        "C_S_EMAILDOWNLOADURLS UNION SELECT PREVIEWURL_ FROM C_S_PREVIEWURLS UNION SELECT PREVIEWFASTURL_ FROM "
        "C_S_PREVIEWFASTURLS UNION SELECT DIRECTTOCADURL_ FROM C_S_DIRECTTOCADURLS");
    for (urls.First(); !urls.Eof(); urls.Next()) {
      const std::string url = Trim(urls.Field(0).AsString());
      const std::size_t scheme = url.find("://");
      if (scheme == std::string::npos || scheme == 0) continue;
      std::string origin = url.substr(0, url.find_first_of("/?#", scheme + 3));
      if (origin.size() > scheme + 3 && std::find(origins.begin(), origins.end(), origin) == origins.end())
        origins.push_back(std::move(origin));
    }
  } catch (const std::exception& e) {
    // No CAD tables: no CAD server may send anything back.
    xQELDS(std::string("The CAD servers' addresses cannot be read: ") + e.what(), 3);
  }
  return origins;
}

// The catalogue's languages, read when a link of another site names one:
// a catalogue replaced meanwhile counts at once. Another program's lock on
// the catalogue is waited for only briefly, as for the CAD servers above.
std::vector<std::string> CatalogueLanguages() {
  try {
    TxQELShortLockWait briefly(kBookkeepingLockWaitMs);
    return xQELInstalledLanguages();
  } catch (const std::exception& e) {
    xQELDS(std::string("The catalogue's languages cannot be read: ") + e.what(), 3);
  }
  return {};
}

// The path of a URL ("http://127.0.0.1/xQEL/xQEL.asp" gives "/xQEL/xQEL.asp").
std::string PathOfURL(const std::string& url) {
  std::size_t scheme = url.find("://");
  std::size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash == std::string::npos) return "/";
  return url.substr(slash, url.find_first_of("?#", slash) - slash);
}

// The host of a URL without port or brackets ("http://[::1]:80/x" gives "::1").
std::string HostOfURL(const std::string& url) {
  std::size_t scheme = url.find("://");
  std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
  if (!authority.empty() && authority.front() == '[') return authority.substr(1, authority.find(']') - 1);
  return authority.substr(0, authority.find(':'));
}

// The names the listener answers to beside the loopback ones: its bind
// address when it listens for the network, and the start document's host.
std::vector<std::string> OwnHostNames(const TxQELServerSettings& s) {
  std::vector<std::string> names;
  if (!s.BindIP.empty() && s.BindIP != "0.0.0.0" && s.BindIP != "::") names.push_back(s.BindIP);
  if (std::string host = HostOfURL(s.StartDoc); !host.empty()) names.push_back(host);
  return names;
}

}  // namespace

TxQELRequestPath::TxQELRequestPath(TxQELServerMain_Form& form) : form_(form) {
  auto& h = Listener.Hooks;
  h.MessageText = [this](const std::string& key) { return form_.MessageText(key); };
  h.Trace = [this](const std::string& text) { form_.Trace(text); };
  h.ShowServerMessage = [this](const std::string& text) { form_.ShowServerMessage(text); };
  h.UserMessage = [this](const std::string& text) { form_.ShowServerMessage(text); };
  h.UseTCPIPSet = [](bool on) { xQELUseTCPIP_Set(on); };
  h.GlobalAddAtom = [](const std::string& name) { JGlobalAddAtom(name); };
  h.GlobalDeleteAtom = [](const std::string& name) { JGlobalDeleteAtom(name); };
  h.GlobalAddAtomForAnswer = [](const std::string& text) {
    return static_cast<std::intptr_t>(JGlobalAddAtom(text));
  };
  h.NotifyTCPIPActivateFinished = [] {
    xQELInterCommunicateWith_xQELBrowser("WM_xQELBrowserTCPIPActivateFinished", 0, true, 0, "");
  };
  // A port in use ends the process at once, without an orderly stop, and
  // as the failed start it is.
  h.EndOwnProcess = [] {
    TraceFlush();
    platform::EndProcessNow(1);
  };
  h.RestartServer = [this] { form_.StartServer(false, false); };

  // What the framework must tell the user (a database it cannot write, one
  // it put back) is said in the request's language (the window's outside a
  // request) and shown by the window.
  xQELGlobalEvents_Set_OnMessageText(
      [this](const std::string& key, const std::string& language) { return form_.MessageText(key, language); });
  xQELGlobalEvents_Set_OnUserMessage([this](const std::string& text) { form_.ShowServerMessage(text); });

  xQELInstallISAPIRunner(Runners);
  xQELInstallCGIRunner(Runners);
  form.Hooks.UnloadISAPILibrary = [](const std::string& library) { xQELISAPIRunner().UnloadModule(library); };
  form.Hooks.ReadVirtualDirectories = [this] { ReadVirtualDirectories(); };
  form.Hooks.Activate = [this](bool active) { return Activate(active); };
  form.Hooks.BeginStop = [this] {
    stopBegan_ = std::chrono::steady_clock::now();
    xQELServerStop_Begin(stopBegan_ + kStopPagesBound);
    Listener.HTTPServer.BeginClose();
    // Programs running end with their page; what ended ones left running ends now.
    xQELEndCGILeftovers();
    // The catalogue checks end before the exit takes down what they use.
    xqel::StopCatalogueChecks();
  };
  form.Hooks.PagesRunning = [this] {
    // A page past its bound has been told to give up; a moment more lets
    // its answer go out, then the close cuts what is left.
    return Listener.HTTPServer.ConnectionCount() > 0 &&
           std::chrono::steady_clock::now() < stopBegan_ + kStopPagesBound + std::chrono::milliseconds(1000);
  };
  form.Hooks.HandleMessage = [this](const platform::WindowMessage& m) -> std::optional<std::int64_t> {
    const auto& ids = form_.Messages();
    if (m.Id == TxQELServerMain_Form::WM_ServerActivateTCPIP) return Listener.OnServerActivateTCPIP(m.WParam);
    if (m.Id == ids.GetUsedPort && ids.GetUsedPort != 0) return Listener.OnGetUsedPort();
    if (m.Id == ids.TCPIPActivated && ids.TCPIPActivated != 0) return Listener.OnTCPIPActivated();
    if (m.Id == ids.ApplicationParameterChanged && ids.ApplicationParameterChanged != 0)
      return Listener.OnApplicationParameterChanged();
    return std::nullopt;
  };
}

TxQELRequestPath::~TxQELRequestPath() {
  xQELGlobalEvents_Set_OnMessageText({});
  xQELGlobalEvents_Set_OnUserMessage({});
}

void TxQELRequestPath::TakeSettings() {
  TxQELServerSettings s = form_.Settings();
  Listener.HTTPServer.Limits.MaxParameters = static_cast<std::size_t>(std::max(0LL, s.RequestParameterLimit));
  Listener.HTTPServer.Limits.HeadTimeout = std::chrono::milliseconds(std::max(100LL, s.RequestHeadTimeOut));
  // Other users of this machine are refused unless named here.
  Listener.HTTPServer.AllowedPeerUids.clear();
  for (const auto& uid : form_.SettingsFile().ReadIn("AllowedUids/Uid"))
    if (auto n = StrToInt(Trim(uid)); n && *n >= 0) Listener.HTTPServer.AllowedPeerUids.push_back(static_cast<uid_t>(*n));
  Listener.Port = s.Port;
  Listener.BindIP = s.BindIP;
  Listener.TCPIP = s.TCPIP;
  for (int i = 1; i <= 9; ++i) Listener.CustomVar[static_cast<std::size_t>(i)] = s.CustomVariable(i);
  Listener.Closing = form_.Closing();
}

void TxQELRequestPath::ReadVirtualDirectories() {
  TxQELServerSettings s = form_.Settings();
  auto host = std::make_shared<TxQELListenerHost>();
  host->VersionText = form_.VersionText();
  ::ReadVirtualDirectories(form_.SettingsFile(), host->VirtualDirectories);
  host->Callbacks = xQELStandardRequestHost(form_.TraceLevel(), s.LoggingDocuments);
  host->Callbacks.AddLoadedISAPILibrary = [this](const std::string& path) { form_.AddLoadedISAPILibrary(path); };
  host->Callbacks.MessageText = [this](const std::string& key, const std::string& language) {
    return form_.MessageText(key, language);
  };
  host->Callbacks.HasLanguage = [this](const std::string& language) { return form_.HasMessageLanguage(language); };
  host->Callbacks.ServerLanguage = s.Language;
  host->Callbacks.DefaultLanguage = InstallationLanguage(xQELGetApplicationsBinDir());
  host->Callbacks.StartDocumentPath = PathOfURL(s.StartDoc);
  host->Callbacks.OwnHostNames = OwnHostNames(s);
  host->Callbacks.TrustedFronts = form_.SettingsFile().ReadIn("TrustedFronts/TrustedFront");
  host->Callbacks.CADReturnOrigins = CADServerOrigins;
  host->Callbacks.CatalogueLanguages = CatalogueLanguages;
  host->Callbacks.MaxParameters = static_cast<std::size_t>(std::max(0LL, s.RequestParameterLimit));
  host->Runners = Runners;
  xQELInstallASPRunner(*host);
  host->StopServer = [this] { form_.StopServer(); };
  Host = host;
  ConnectHTTPServer(Listener.HTTPServer, Host);
}

bool TxQELRequestPath::Activate(bool active) {
  TakeSettings();
  if (!Host) ReadVirtualDirectories();
  bool ok = Listener.Activate(active);
  form_.SetUsedPort(Listener.UsedPort());
  return ok;
}

TxQELRequestPath& ConnectRequestPath(TxQELServerMain_Form& form) {
  auto path = std::make_shared<TxQELRequestPath>(form);
  form.OwnedParts.push_back(path);
  // The rules file is learnt at start and loaded by the first rewritten request.
  xQELUrlRewriteEngine().SetFiles(JoinPath(xQELGetApplicationsBinDefaultTablesDir(), "xQELUrlRewriteRules.xml"));
  return *path;
}

}  // namespace xqel
