// Joins the HTTP request path to the main window: the listener part opens and
// closes with the window's start and stop and on demand, the request handler
// gets the window's callbacks and virtual directories, and the window
// messages about the listener reach it.
#pragma once

#include <chrono>
#include <memory>

#include "server/http/HTTPListenerPath.h"
#include "server/http/ListenerActivation.h"

namespace xqel {

class TxQELServerMain_Form;

class TxQELRequestPath {
 public:
  explicit TxQELRequestPath(TxQELServerMain_Form& form);
  ~TxQELRequestPath();
  TxQELRequestPath(const TxQELRequestPath&) = delete;
  TxQELRequestPath& operator=(const TxQELRequestPath&) = delete;

  TxQELListenerActivation Listener;
  // The handler's view of the window; replaced at every start (new settings).
  std::shared_ptr<TxQELListenerHost> Host;
  // Runners of .asp, .dll and .exe documents, kept over restarts.
  TxQELRequestRunners Runners;
  // How long a page running at an orderly stop may still take: past it the
  // page is told to give up (docs/server.md).
  static constexpr std::chrono::milliseconds kStopPagesBound{10000};

 private:
  void ReadVirtualDirectories();
  bool Activate(bool active);
  void TakeSettings();

  TxQELServerMain_Form& form_;
  std::chrono::steady_clock::time_point stopBegan_{};
};

// Makes the request path of the window and sets the window's hooks; the
// window keeps it alive.
TxQELRequestPath& ConnectRequestPath(TxQELServerMain_Form& form);

}  // namespace xqel
