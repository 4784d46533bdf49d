// Feeds arbitrary bytes as one client's side of a connection to the HTTP
// listener: request lines and URL rewriting, header fields (cookies,
// authorization, content type), query strings, form and multipart bodies and
// XML-HTTP request documents, through the request handler, the ASP emulation
// and the request front ends of a small installation in a temporary folder.
// Every answer must begin with a status line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/TempFolder.h"
#include "framework/Folders.h"
#include "framework/Settings.h"
#include "server/frontends/ASPRunner.h"
#include "server/frontends/COMNoCOMObject.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HTTPServer.h"
#include "server/http/RequestHost.h"
#include "server/http/UrlRewrite.h"
#include "server/http/VirtualDirectories.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  xqel::fuzz::TempFolder folder{"xqel-fuzz-http"};
  std::string root = folder.Path();
  TxQELUrlRewriteEngine engine;
  TxQELCOMNoCOMObjects objects;
  std::shared_ptr<TxQELListenerHost> host = std::make_shared<TxQELListenerHost>();
  TxQELHTTPServer server;
  int port = 0;

  Fixture() {
    Write("settings/xQELServer.xml",
          "<xQELSettings><VirtualDir1><Application>xQEL</Application><LocalPath>www</LocalPath>"
          "<DefaultDoc>xQEL.asp,index.htm</DefaultDoc></VirtualDir1></xQELSettings>");
    Write("www/index.htm", "<html>index</html>");
    Write("www/a.txt", "text");
    Write("www/xQEL.asp",
          "<%\n  Set oxQEL = Server.CreateObject(\"xQELASPServer.xQELAdapter\")\n  oxQEL.XML_Execute\n%>\n");
    Write("www/xQELXMLHTTP.asp",
          "<%\n  Set oxQEL = Server.CreateObject(\"xQELXMLHTTPServer.xQELAdapter\")\n  oxQEL.XML_Execute\n%>\n");
    Write("www/echo.asp", "<html><%=Request.QueryString(\"a\")%><%=Request.Form(1)%></html>\n");
    Write("data/tables/xQELUrlRewriteRules.xml",
          "<xQELUrlRewrite><RewriteRuleSet PathEquals=\"start\">"
          "<RewriteRule Pattern=\"^start\\?(.*)$\" Template=\"xQEL.asp?xR=Start&amp;$1\" Last=\"1\"/>"
          "</RewriteRuleSet><RewriteRuleSet PathStartsWith=\"p/\">"
          "<RewriteRule Pattern=\"^p/([^?]*)\\?(.*)$\" Template=\"echo.asp?a=$1&amp;$2\"/></RewriteRuleSet>"
          "</xQELUrlRewrite>");
    xqel::SetInstallation(root, root + "/user");
    engine.SetFiles(root + "/data/tables/xQELUrlRewriteRules.xml");
    host->VersionText = "1.0";
    TxQELFile settings("xQELServer");
    ReadVirtualDirectories(settings, host->VirtualDirectories);
    host->Callbacks = xQELStandardRequestHost(0, {});
    host->RewriteEngine = &engine;
    xQELInstallASPRunner(*host, objects);
    server.Bindings = {{"127.0.0.1", 0}};
    server.Limits.MaxBodyBytes = 1 << 20;
    ConnectHTTPServer(server, host);
    server.SetActive(true);
    port = server.Bindings[0].Port;
  }
  ~Fixture() { server.SetActive(false); }

  void Write(const std::string& relative, const std::string& text) const {
    fs::path p = fs::path(root) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
};

// Sends the bytes, ends the sending side and reads the answer until the
// server closes the connection.
std::string Exchange(int port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // libFuzzer's time-out alarm interrupts whichever thread it meets, this
  // one too: an interrupted call is repeated, never taken for a hung server.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINTR) std::abort();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may answer and close before reading all
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[8192];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) std::abort();  // the server must not hang on a finished client
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) std::abort();
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  std::string answer = Exchange(f.port, std::string(reinterpret_cast<const char*>(data), size));
  if (!answer.empty() && answer.rfind("HTTP/1.", 0) != 0) std::abort();
  // The connection's thread outlives the exchange by its lingering close and
  // its thread-local memory (the date text). The input is done only when that
  // thread has ended: a leak check must not meet its memory still held.
  if (!f.server.WaitConnectionsEnded(std::chrono::seconds(20))) std::abort();  // a connection never let go
  return 0;
}
