// The HTTP server component of the main window: listens on its bindings and
// serves each connection on a thread of its own, parsing and writing HTTP with
// Boost.Beast (kept out of this header). Every request line passes the
// pre-process event before it is parsed; GET, POST and HEAD go to the command
// event, any other method to the other-command event. Limits and time-outs
// make an oversize or slow client cost its own connection only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

#include "server/http/HttpRecords.h"

// A binding that could not be opened, by its reason.
class EHTTPBindError : public std::runtime_error {
 public:
  enum class Reason { PortInUse, InvalidPort, InvalidAddress, Other };
  EHTTPBindError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}
  Reason WhyNot() const { return reason_; }

 private:
  Reason reason_;
};

struct TxQELHTTPBinding {
  std::string IP;  // empty or "0.0.0.0": every IPv4 address
  int Port = 0;    // 0: a free port, filled in once bound
};

struct TxQELHTTPLimits {
  std::size_t MaxRequestLine = 16 * 1024;   // before rewriting; longer: 414
  std::size_t MaxHeaderBytes = 64 * 1024;   // header fields; more: 431
  std::uint64_t MaxBodyBytes = 32ull << 20; // more: 413
  std::chrono::milliseconds IdleTimeout{15000};     // waiting for the next request of a connection
  std::chrono::milliseconds RequestTimeout{30000};  // one whole request, from its first byte
  std::chrono::milliseconds WriteTimeout{30000};    // a write to a client that reads nothing
  // At the cap a new connection takes the place of the one that has waited
  // longest for a request head; with none waiting it is closed at once.
  std::size_t MaxConnections = 256;
  // A request head must be complete this long after the connection opened
  // or, on a kept connection, after its first byte.
  std::chrono::milliseconds HeadTimeout{10000};
  std::size_t MaxParameters = 100000;               // query and form parameters; more: 413
};

class TxQELHTTPServer {
 public:
  TxQELHTTPServer();
  ~TxQELHTTPServer();
  TxQELHTTPServer(const TxQELHTTPServer&) = delete;
  TxQELHTTPServer& operator=(const TxQELHTTPServer&) = delete;

  // Settings, read when the server is opened.
  std::string ServerSoftware;
  int DefaultPort = 80;
  std::vector<TxQELHTTPBinding> Bindings;
  std::chrono::milliseconds TerminateWaitTime{500};
  TxQELHTTPLimits Limits;
  // A connection from this machine is served only when its socket belongs to
  // the server's own user or to one of AllowedPeerUids; another user's
  // requests are answered 403. The owner is looked up once per connection.
  std::vector<uid_t> AllowedPeerUids;

  // Events, all but the after-bind event on the connection's thread.
  std::function<void()> OnAfterBind;
  // May change the request line; an exception ends that request (500).
  std::function<void(std::string& requestLine)> OnPreProcessHeaders;
  std::function<void(TxQELConnection& connection, THTTPRequestInfo& request, THTTPResponseInfo& response)>
      OnCommandGet;
  std::function<void(TxQELConnection& connection, const std::string& command, const std::string& data,
                     const std::string& version)>
      OnCommandOther;

  bool Active() const;
  // Opening binds every binding (without any, one on the default port) and
  // throws when one cannot be bound, leaving nothing open; the
  // after-bind event runs once all are bound. Closing stops accepting, lets
  // running requests end for up to the terminate wait time, then cuts the
  // connections that are left.
  void SetActive(bool active);
  // The first step of an orderly stop: stops accepting and ends the
  // connections idle between requests; requests being served run on and
  // answer (their connections close after the answer). Closing follows.
  void BeginClose();
  // Connections being served now.
  std::size_t ConnectionCount() const;
  // Waits up to limit until no connection is served and every connection's
  // thread has ended (joined, its thread-local memory given back); false when
  // one is still served then.
  bool WaitConnectionsEnded(std::chrono::milliseconds limit);

  struct State;  // of one opened server, shared with its connection threads

 private:
  void Open();
  void Close();
  mutable std::mutex mutex_;
  std::shared_ptr<State> state_;
};

// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
bool xQELIsLoopbackAddress(const std::string& ip);
