/*
 * Records the ports and modes of a process's sockets by descriptor and formats them as a table for
 * the trace. ProcessViewStart creates the one View when the trace level is above 4; without it the
 * recording calls return at once. Recording goes through Change, which edits the map under the
 * view's mutex, the same one TraceProcessView holds while it reads.
 */
#include "sockets/ProcessView.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "sockets/GlobalObject.h"
#include "sockets/Trace.h"

namespace xqel::sockets {

namespace {

struct Entry {
  std::string LocalPort = "0";
  std::string RemotePort = "0";
  bool Udp = false;
  bool NonBlocking = false;
};

struct View {
  std::mutex mutex;
  std::map<int, Entry> sockets;
};

std::atomic<View*> g_view{nullptr};

std::string Right(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

template <typename F>
void Change(int fd, F&& change) {
  View* v = g_view.load();
  if (!v || fd < 0) return;
  std::lock_guard guard(v->mutex);
  change(v->sockets, fd);
}

}  // namespace

bool ProcessViewActive() { return g_view.load() != nullptr && !Config().Enabled; }

// The emulation switch is not looked at here; ProcessViewActive adds that condition.
void ProcessViewStart() {
  if (TraceLevel() > 4 && !g_view.load()) g_view.store(new View());
}

void ProcessViewCreated(int fd, bool udp) {
  // Assigns a whole entry, so nothing remains of an earlier socket that had the same number.
  Change(fd, [udp](auto& m, int s) { m[s] = Entry{"0", "0", udp, false}; });
}

void ProcessViewLocalPort(int fd, int port) {
  Change(fd, [port](auto& m, int s) {
    // Uses find rather than an index, so a descriptor never recorded as a socket does not enter
    // the view.
    if (auto it = m.find(s); it != m.end()) it->second.LocalPort = std::to_string(port);
  });
}

void ProcessViewRemotePort(int fd, int port) {
  Change(fd, [port](auto& m, int s) {
    if (auto it = m.find(s); it != m.end()) it->second.RemotePort = std::to_string(port);
  });
}

void ProcessViewAccepted(int fd, int remotePort) {
  Change(fd, [remotePort](auto& m, int s) { m[s] = Entry{"0", std::to_string(remotePort), false, false}; });
}

void ProcessViewNonBlocking(int fd, bool on) {
  Change(fd, [on](auto& m, int s) {
    if (auto it = m.find(s); it != m.end()) it->second.NonBlocking = on;
  });
}

void ProcessViewClosed(int fd) {
  Change(fd, [](auto& m, int s) { m.erase(s); });
}

void ProcessViewAfterFork() {
  // The child runs only the thread that forked: another thread may have held
  // the view's lock at that moment, halfway through a change. The child takes
  // over the view only when it was whole.
  View* old = g_view.load();
  if (!old) return;
  auto* fresh = new View();
  // A plain lock could wait forever, since the thread holding it does not exist in the child. If
  // the attempt fails, the child starts with an empty view. The old view is not deleted, as
  // destroying a locked mutex is undefined.
  if (old->mutex.try_lock()) {
    fresh->sockets = old->sockets;
    old->mutex.unlock();
  }
  g_view.store(fresh);
}

void TraceProcessView() {
  View* v = g_view.load();
  if (!v) return;
  std::string program = ProgramName();
  // Drops the last extension only: "a.b.exe" becomes "a.b".
  if (auto dot = program.rfind('.'); dot != std::string::npos) program.resize(dot);
  std::string text = "Process-View for " + program + "\n  Socket    PortLocal  PortRemote \n";
  {
    std::lock_guard guard(v->mutex);
    for (const auto& [fd, e] : v->sockets) {
      text += Right(std::to_string(fd), 7) + Right(e.LocalPort, 12) + Right(e.RemotePort, 12);
      if (e.Udp) text += " UDP";
      if (e.NonBlocking) text += " NONBLOCKING";
      text += "\n";
    }
  }
  // Written after the mutex is released, so slow trace output does not hold up threads that record
  // changes.
  TraceWrite(text);
}

}  // namespace xqel::sockets
