// Runs the HTTP listener with the whole request path (rewriting, virtual
// directories, the request handler) on an installation, until SIGINT or
// SIGTERM. Used by bench/http/run.sh until the server program itself exists.
//
//   xqel_http_bench <installation folder> [port]      (port 0: a free one)
//
// Prints "listening on <port>" once the listener is open.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "framework/Folders.h"
#include "framework/Settings.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HTTPServer.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <installation folder> [port]\n", argv[0]);
    return 2;
  }
  xqel::SetInstallation(argv[1]);
  int port = argc > 2 ? std::atoi(argv[2]) : 0;

  auto host = std::make_shared<TxQELListenerHost>();
  host->VersionText = "bench";
  TxQELFile settings("xQELServer");
  ReadVirtualDirectories(settings, host->VirtualDirectories);
  if (host->VirtualDirectories.Names.empty()) {
    // An installation without virtual directories in its settings: the
    // catalog's own.
    auto& vd = host->VirtualDirectories;
    vd.Names = {"xQEL"};
    vd.LocalPaths = {"www"};
    vd.ResolvedLocalPaths = {ResolveLocalPath("www")};
    vd.DefaultDocs = {"xQEL.asp"};
  }
  host->Callbacks = xQELStandardRequestHost(0, {});
  host->StopServer = [] { g_stop = 1; };

  TxQELHTTPServer server;
  server.Bindings = {{"127.0.0.1", port}};
  ConnectHTTPServer(server, host);
  try {
    server.SetActive(true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot listen: %s\n", e.what());
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("listening on %d\n", server.Bindings[0].Port);
  std::fflush(stdout);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.SetActive(false);
  return 0;
}
