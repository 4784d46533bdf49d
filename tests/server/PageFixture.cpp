/*
 * Builds a small installation in a temporary folder and serves it over HTTP from inside the test
 * process. SetUp resets the process-wide switches, writes settings, pages and templates, runs the
 * kernel database script and registers the services. Start then builds the listener's host and
 * opens the port that Get and Post send to, so whatever a test adds to the installation has to be
 * in place before it. TearDown stops the listener before it removes the dispatcher and the probes
 * that requests rely on.
 */
#include "tests/server/PageFixture.h"

#include <atomic>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/ProcessFlags.h"
#include "framework/RequestWrapper.h"
#include "framework/ServerObject.h"
#include "framework/Service.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "kernel/Register.h"
#include "server/frontends/ASPRunner.h"
#include "server/frontends/ASPServer.h"
#include "server/dispatch/Dispatcher.h"
#include "server/frontends/XMLHTTPServer.h"
#include "tests/server/PageProbes.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {

namespace {

std::string Source(const std::string& relative) { return ReadFile(std::string(XQEL_SOURCE_DIR) + "/" + relative); }

// Prints each application parameter of the answer as a p element whose id is the parameter's name.
// Shown searches for exactly that opening text, so a change to the markup here has to be made
// there too.
const char* kProbeTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <html><body>
      <xsl:for-each select="/xQEL:Document/xQEL:ApplicationParameter/*">
        <p id="{local-name()}"><xsl:value-of select="@Value"/></p>
      </xsl:for-each>
    </body></html>
  </xsl:template>
</xsl:stylesheet>
)";

}  // namespace

void PageFixture::SetUp() {
  xQELProcessFlags_Reset();
  xQELSessionSwitches_Reset();
  xQELMultipleSessionsWithDesktopDB_Set(true);
  xQELASPServer_ResetTerminating();
  xQELXMLHTTPServer_ResetTerminating();
  inst.WriteFile("settings/xQELServer.xml", R"(<xQELSettings>
      <VirtualDir1><Application>xQEL</Application><LocalPath>www</LocalPath>
        <DefaultDoc>xQEL.asp index.htm</DefaultDoc></VirtualDir1></xQELSettings>)");
  inst.WriteFile("settings/xQELASPServer.xml", R"(<xQELSettings>
      <xQEL_Receiver>QEL3WebStartPageV1</xQEL_Receiver></xQELSettings>)");
  for (const char* f : {"data/tables/xQELUrlRewriteRules.xml", "www/xQEL.asp", "www/xQELXMLHTTP.asp", "sxt/xQELASPServer/xQELASPServer.sxt",
                        "sxt/xQELASPServer/ping.sxt"})
    inst.WriteFile(f, Source(std::string("sample/install/") + f));
  inst.WriteFile("sxt/Probe/probe.sxt", kProbeTemplate);
  TxQELDataConnection kernelDb("xQELKernel");
  ExecuteScript(kernelDb, Source("sample/sql/xQELKernel.sql"));
  xQELADODisconnectThread();
  RegisterKernelServices();
  RegisterPageProbes();
  InstallDispatcher();
}

void PageFixture::TearDown() {
  server.SetActive(false);
  RemoveDispatcher();
  UnregisterPageProbes();
  xQELProcessFlags_Reset();
  xQELSessionSwitches_Reset();
  xQELASPServer_ResetTerminating();
  xQELXMLHTTPServer_ResetTerminating();
  xQELADODisconnectThread();
  AliasClear();
}

void PageFixture::Start() {
  auto h = std::make_shared<TxQELListenerHost>();
  h->VersionText = "9.9";
  TxQELFile settings("xQELServer");
  ReadVirtualDirectories(settings, h->VirtualDirectories);
  h->Callbacks = xQELStandardRequestHost(getenv("PAGE_TRACE") ? 3 : 0, {".asp"});
  if (getenv("PAGE_TRACE")) xqel::TraceSetStderr(true);
  xQELInstallASPRunner(*h, objects);
  // Objects of the tests' own ProgIDs first, then the real ones.
  auto real = h->Callbacks.GetCOMNoCOMObject;
  // The lambda keeps its own copy of the previous callback, because this assignment replaces the
  // one stored in the host. Test objects match by exact, case-sensitive ProgID and stay owned by
  // testObjects; the caller gets a plain pointer.
  h->Callbacks.GetCOMNoCOMObject = [this, real](const std::string& progId) -> TCOMNoCOMObject* {
    auto it = testObjects.find(progId);
    if (it != testObjects.end()) return it->second.get();
    return real(progId);
  };
  h->RewriteEngine = &engine;
  host = h;
  // Port 0 lets the system pick a free port, so the real number can be read back only after
  // SetActive.
  server.Bindings = {{"127.0.0.1", 0}};
  ConnectHTTPServer(server, host);
  server.SetActive(true);
  port = server.Bindings[0].Port;
}

HttpReply PageFixture::Get(const std::string& target, const std::vector<std::string>& headers) {
  return HttpRequest(port, "GET", target, headers);
}

HttpReply PageFixture::Post(const std::string& target, const std::string& contentType, const std::string& body,
                            const std::vector<std::string>& headers) {
  std::vector<std::string> h = headers;
  h.push_back("Content-Type: " + contentType);
  return HttpRequest(port, "POST", target, h, body);
}

// With a p element of id Language holding DE, asking for Language returns "DE". An absent name and
// an empty value both give "", so a test cannot tell them apart by this result. The text comes
// back as it stands in the HTML, with entities not decoded.
std::string PageFixture::Shown(const std::string& html, const std::string& name) {
  std::string open = "<p id=\"" + name + "\">";
  std::size_t p = html.find(open);
  if (p == std::string::npos) return {};
  p += open.size();
  return html.substr(p, html.find("</p>", p) - p);
}

// Returns the first matching cookie as name=value with its attributes cut off: "xQELSessionID=7;
// path=/" gives "xQELSessionID=7". The "=" belongs to the compared prefix, so asking for "a" does
// not find a cookie "ab".
std::string PageFixture::Cookie(const HttpReply& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (!xqel::IEquals(n, "Set-Cookie") || !xqel::IStartsWith(v, name + "=")) continue;
    return v.substr(0, v.find(';'));
  }
  return {};
}

std::string PageFixture::SessionCookie(const HttpReply& r) { return Cookie(r, "xQELSessionID"); }

}  // namespace xqel::test
