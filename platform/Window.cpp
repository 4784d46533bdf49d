/*
 * Carries messages between named windows, in one process or several, as datagrams over Unix
 * sockets in the runtime directory. A window holds a lock file, which shows that it lives, and
 * binds a socket beside it; senders derive both paths from its name. A Qt notifier on the owning
 * thread drains the socket into the window's procedure. A sent message brings along a socket for
 * the answer, a posted one does not. A thread that waits for an answer goes on serving messages
 * sent to its own windows, so two windows that send to each other do not block until the timeout.
 */
#include "platform/Window.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/Text.h"
#include "framework/Trace.h"
#include "platform/Application.h"
#include "platform/Programs.h"
#include "platform/Runtime.h"
#include "platform/Segment.h"

namespace xqel::platform {

namespace {

constexpr std::uint32_t kWireMagic = 0x31575158;  // "XQW1"
constexpr std::uint8_t kKindSend = 1;
constexpr std::uint8_t kKindPost = 2;
// The 512 bytes beyond the text hold the 31 bytes of fixed fields and leave 481 for a registered
// name beside a text of full length.
constexpr std::size_t kMaxDatagram = kMaxMessageText + 512;

// ---- message names --------------------------------------------------------

struct MessageNames {
  std::mutex mutex;
  std::map<std::string, MessageId> ids;
  std::map<MessageId, std::string> names;
  // Ids run from 0xC000 to 0xFFFF; 0 marks that none is left.
  MessageId next = 0xC000;
};

MessageNames& Names() {
  static MessageNames n;
  return n;
}

// ---- paths -----------------------------------------------------------------

std::string Base(std::string_view window) {
  // Lower-casing gives "Main" and "main" the same files, in step with the keys of g_local.
  std::string base = "w-" + SanitiseName(AsciiLower(window));
  return base;
}

// SendDatagram and SweepWindowSockets turn one path into the other by cutting five characters, so
// both endings must keep that length.
std::string SocketPath(std::string_view window) { return RuntimeDir() + "/" + Base(window) + ".sock"; }
std::string LockPath(std::string_view window) { return RuntimeDir() + "/" + Base(window) + ".lock"; }

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The terminating zero must fit too: with the 108 bytes Linux gives sun_path, a path of 107
  // passes and one of 108 is refused.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- wire format -----------------------------------------------------------

void PutRaw(std::string& out, const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }

template <class T>
bool GetRaw(const char*& p, const char* end, T* v) {
  // The length is checked before the copy, and p moves only on success. The fields are packed
  // without padding, so they are copied out rather than read through a cast pointer.
  if (static_cast<std::size_t>(end - p) < sizeof(T)) return false;
  std::memcpy(v, p, sizeof(T));
  p += sizeof(T);
  return true;
}

struct Incoming {
  std::uint8_t kind = 0;
  MessageId id = 0;
  std::int64_t wParam = 0;
  std::int64_t lParam = 0;
  std::string text;
  int replyFd = -1;
};

std::string Encode(std::uint8_t kind, MessageId id, std::int64_t w, std::int64_t l, std::string_view text) {
  // Registered messages travel by name, since ids are per process.
  std::string name = id >= 0xC000 ? WindowMessageName(id) : std::string();
  // Decode reads the fields in this same order, so the two change together. An unregistered id
  // with the text "hi" takes 31 + 0 + 2 = 33 bytes.
  std::string out;
  PutRaw(out, &kWireMagic, 4);
  PutRaw(out, &kind, 1);
  PutRaw(out, &id, 4);
  PutRaw(out, &w, 8);
  PutRaw(out, &l, 8);
  std::uint16_t nameLen = static_cast<std::uint16_t>(name.size());
  std::uint32_t textLen = static_cast<std::uint32_t>(text.size());
  PutRaw(out, &nameLen, 2);
  PutRaw(out, &textLen, 4);
  out += name;
  out.append(text);
  return out;
}

bool Decode(const char* p, std::size_t n, Incoming* in) {
  const char* end = p + n;
  std::uint32_t magic = 0;
  std::uint16_t nameLen = 0;
  std::uint32_t textLen = 0;
  if (!GetRaw(p, end, &magic) || magic != kWireMagic || !GetRaw(p, end, &in->kind) || !GetRaw(p, end, &in->id) ||
      !GetRaw(p, end, &in->wParam) || !GetRaw(p, end, &in->lParam) || !GetRaw(p, end, &nameLen) ||
      !GetRaw(p, end, &textLen))
    return false;
  // The two lengths must account for exactly the bytes left: a name of 3 and a text of 10 need 13,
  // and 12 or 14 are refused.
  if (static_cast<std::size_t>(end - p) != std::size_t{nameLen} + textLen) return false;
  if (in->kind != kKindSend && in->kind != kKindPost) return false;
  if (nameLen > 0) {
    // The name gets this process's own id, which may differ from the sender's: 0xC001 there can be
    // 0xC004 here.
    in->id = RegisterWindowMessage(std::string_view(p, nameLen));
  } else if (in->id >= 0xC000) {
    // An id from the registered range without a name has no meaning outside its sender.
    return false;
  }
  in->text.assign(p + nameLen, textLen);
  return true;
}

// One message from a window socket; nothing when none is waiting. Messages
// of other users, malformed or cut ones are dropped.
std::optional<Incoming> ReceiveOne(int fd) {
  // One buffer serves the whole thread even when a procedure sends and so receives again inside
  // Handle: Decode has copied the text out before this function returns.
  static thread_local std::vector<char> buffer(kMaxDatagram + 1);
  for (;;) {
    iovec iov{buffer.data(), buffer.size()};
    // There is room for more descriptors than the one allowed, so that a message with two to four
    // is received whole, refused, and its descriptors closed.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4) + CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    Incoming in;
    bool fromUs = false;
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET) continue;
      if (c->cmsg_type == SCM_RIGHTS) {
        // The record's length includes its header. On 64-bit Linux one descriptor gives 20 - 16 =
        // 4 bytes, so a count of 1.
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
          int f;
          std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof f);
          fds.push_back(f);
        }
      } else if (c->cmsg_type == SCM_CREDENTIALS) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        fromUs = cred.uid == ::geteuid();
      }
    }
    // The order counts: Decode registers names, so it runs only on uncut messages of our own user,
    // and others use up no ids. A sent message must bring exactly one descriptor, a posted one
    // none.
    bool ok = fromUs && !(msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) &&
              Decode(buffer.data(), static_cast<std::size_t>(n), &in) && fds.size() <= 1 &&
              (in.kind == kKindSend) == (fds.size() == 1);
    if (!ok) {
      // Received descriptors are already open in this process, so a dropped message has to close
      // them or they leak.
      for (int f : fds) ::close(f);
      continue;
    }
    if (!fds.empty()) in.replyFd = fds[0];
    return in;
  }
}

bool LockHeld(const std::string& lockPath);

// True means that the datagram is in the window's queue, not that it was handled. replyFd is only
// lent: the window gets a duplicate and the caller still closes its own.
bool SendDatagram(const std::string& path, const std::string& data, int replyFd, std::int64_t deadline) {
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return false;
  int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  while (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // A window that holds its name but has not bound its socket yet is
    // still being made: wait for it until the deadline.
    const std::string lock = path.substr(0, path.size() - 5) + ".lock";
    // A name that nobody has locked fails at once, so sending to an absent window does not use up
    // the deadline.
    if ((errno != ENOENT && errno != ECONNREFUSED) || SteadyNowMs() >= deadline || !LockHeld(lock)) {
      ::close(s);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  iovec iov{const_cast<char*>(data.data()), data.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  if (replyFd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &replyFd, sizeof(int));
  }
  bool sent = false;
  for (;;) {
    // Non-blocking, because a blocking send on a full queue would not heed the deadline.
    if (::sendmsg(s, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
      sent = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) break;
    // The window's queue is full: wait for room until the deadline.
    std::int64_t left = deadline - SteadyNowMs();
    if (left <= 0) break;
    pollfd p{s, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
  }
  ::close(s);
  return sent;
}

bool LockHeld(const std::string& lockPath) {
  int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The lock belongs to an open file description, so this fresh descriptor also sees a lock held
  // by our own process, and closing it does not release that lock.
  bool held = detail::FileLockedByOther(fd);
  ::close(fd);
  return held;
}

}  // namespace

// ---- windows ---------------------------------------------------------------

struct Window::Impl {
  std::string name;
  WindowProc proc;
  std::string sockPath;
  int fd = -1;
  // Kept open for the window's whole life, since closing it gives up the name.
  int lockFd = -1;
  QThread* owner = nullptr;
  // Receiver of the notifier's signal and of queued posts; deleting it cancels both.
  QObject* context = nullptr;

  // Exceptions end here because they must not pass through Qt's event loop or a sender's wait. The
  // result is then 0, the same as from a procedure that returns no value.
  std::int64_t Dispatch(const WindowMessage& m) {
    try {
      return proc ? proc(m).value_or(0) : 0;
    } catch (const std::exception& e) {
      xQELDS("Window " + name + ": message " + std::to_string(m.Id) + " failed: " + e.what(), 3);
    } catch (...) {
      xQELDS("Window " + name + ": message " + std::to_string(m.Id) + " failed", 3);
    }
    return 0;
  }

  // Takes over in.replyFd and closes it once the answer is written.
  void Handle(Incoming& in) {
    std::string replyText;
    WindowMessage m;
    m.Id = in.id;
    m.WParam = in.wParam;
    m.LParam = in.lParam;
    m.Text = std::move(in.text);
    m.Sent = in.kind == kKindSend;
    m.ReplyText = m.Sent ? &replyText : nullptr;
    std::int64_t result = Dispatch(m);
    if (in.replyFd >= 0) {
      // Cut so that the answer, 8 bytes of result and 4 of length before the text, fits the buffer
      // of the waiting sender.
      if (replyText.size() > kMaxMessageText) replyText.resize(kMaxMessageText);
      std::string reply;
      PutRaw(reply, &result, 8);
      std::uint32_t len = static_cast<std::uint32_t>(replyText.size());
      PutRaw(reply, &len, 4);
      reply += replyText;
      // The sender may have given up by now: the flags keep a closed or full socket from raising
      // SIGPIPE or blocking the window, and the answer is then lost.
      [[maybe_unused]] ssize_t n = ::send(in.replyFd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(in.replyFd);
      in.replyFd = -1;
    }
  }

  void Drain() {
    while (auto in = ReceiveOne(fd)) Handle(*in);
  }
};

namespace {

// Guards g_local; t_windows needs no lock, as each thread has its own.
std::mutex g_localMutex;
std::map<std::string, Window::Impl*> g_local;  // by lower-case name
thread_local std::vector<Window::Impl*> t_windows;

// While this thread waits for an answer, sent messages to its windows are
// served at once; posted ones are queued for its loop, as they would be.
void ServeOwnWindows(const std::vector<pollfd>& polled) {
  // Entry 0 is the caller's reply socket; the windows follow it.
  for (std::size_t i = 1; i < polled.size(); ++i) {
    if (!(polled[i].revents & POLLIN)) continue;
    Window::Impl* w = nullptr;
    // Looked up again for each entry, as a procedure run for an earlier one may have closed this
    // window.
    for (Window::Impl* c : t_windows)
      if (c->fd == polled[i].fd) w = c;
    if (!w) continue;
    while (auto in = ReceiveOne(w->fd)) {
      if (in->kind == kKindSend) {
        w->Handle(*in);
      } else {
        auto shared = std::make_shared<Incoming>(std::move(*in));
        // The context object is the receiver, so Qt drops the call if the window is destroyed
        // first and the raw w is not used after its end.
        QMetaObject::invokeMethod(
            w->context, [w, shared] { w->Handle(*shared); }, Qt::QueuedConnection);
      }
    }
  }
}

}  // namespace

// Returns 0 for an empty name or when the ids are used up, and the send functions refuse id 0.
// Names that differ only in ASCII case share an id; the first spelling is kept.
MessageId RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  MessageNames& n = Names();
  std::lock_guard lock(n.mutex);
  std::string key = AsciiUpper(name);
  auto it = n.ids.find(key);
  if (it != n.ids.end()) return it->second;
  if (n.next == 0) return 0;  // all 16384 ids used
  MessageId id = n.next++;
  // Handing out 0xFFFF leaves next at 0x10000, which becomes 0; names already known are still
  // found above.
  if (n.next > 0xFFFF) n.next = 0;
  n.ids[key] = id;
  n.names[id] = std::string(name);
  return id;
}

std::string WindowMessageName(MessageId id) {
  MessageNames& n = Names();
  std::lock_guard lock(n.mutex);
  auto it = n.names.find(id);
  return it == n.names.end() ? std::string() : it->second;
}

Window::Window(std::string name, WindowProc proc) : impl_(std::make_unique<Impl>()) {
  if (UserInterfaceGuardArmed()) EndProcessNow(0);
  EnsureApplication();
  impl_->name = std::move(name);
  impl_->proc = std::move(proc);
  const std::string key = AsciiLower(impl_->name);
  {
    std::lock_guard lock(g_localMutex);
    if (g_local.count(key)) throw std::runtime_error("a window named " + impl_->name + " exists already");
  }
  std::string lockPath = LockPath(impl_->name);
  impl_->sockPath = SocketPath(impl_->name);
  sockaddr_un addr;
  // Checked before the lock is taken, so this throw has nothing to release.
  if (!MakeAddress(impl_->sockPath, &addr)) throw std::runtime_error("window path too long: " + impl_->sockPath);
  // The lock decides between two makers of one name: both may pass the check of g_local, in one
  // process or two, but one of them finds the file held.
  impl_->lockFd = detail::LockNamedFile(lockPath);
  if (impl_->lockFd == detail::kNamedFileFailed) throw std::runtime_error("cannot open " + lockPath);
  if (impl_->lockFd < 0) throw std::runtime_error("a window named " + impl_->name + " exists already");
  // Holding the lock, a socket left at the path is a dead window's.
  ::unlink(impl_->sockPath.c_str());
  impl_->fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int on = 1;
  int size = 1 << 20;
  // Credentials from the first message on: a message without them is dropped.
  if (impl_->fd < 0 || ::setsockopt(impl_->fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(impl_->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // The destructor does not run when the constructor throws, so the socket and the lock are
    // given back by hand.
    if (impl_->fd >= 0) ::close(impl_->fd);
    detail::UnlockNamedFile(lockPath, impl_->lockFd);
    throw std::runtime_error("cannot open the window " + impl_->name);
  }
  ::setsockopt(impl_->fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  ::chmod(impl_->sockPath.c_str(), 0600);
  impl_->owner = QThread::currentThread();
  // The object belongs to the creating thread, which makes the notifier and queued posts run
  // there. The notifier is its child and is deleted with it.
  impl_->context = new QObject;
  auto* notifier = new QSocketNotifier(impl_->fd, QSocketNotifier::Read, impl_->context);
  Impl* self = impl_.get();
  QObject::connect(notifier, &QSocketNotifier::activated, impl_->context, [self] { self->Drain(); });
  {
    std::lock_guard lock(g_localMutex);
    // Entered last, so that a direct send finds only a window that is ready.
    g_local[key] = self;
  }
  t_windows.push_back(self);
}

Window::~Window() {
  Impl* self = impl_.get();
  // Closing belongs on the owning thread: t_windows is that thread's own list, and the context
  // lives there.
  if (QThread::currentThread() != self->owner)
    xQELDS("Window " + self->name + " is closed on a thread that does not own it", 3);
  {
    std::lock_guard lock(g_localMutex);
    g_local.erase(AsciiLower(self->name));
  }
  std::erase(t_windows, self);
  // The notifier goes before the descriptor it watches is closed, and posts still queued go with
  // it.
  delete self->context;
  ::close(self->fd);
  ::unlink(self->sockPath.c_str());
  // The lock goes last: were it freed earlier, a new window of this name could bind its socket and
  // then lose it to the unlink above.
  detail::UnlockNamedFile(LockPath(self->name), self->lockFd);
}

const std::string& Window::Name() const { return impl_->name; }

// Takes the socket even for a window of this thread, so the procedure does not run inside this
// call.
bool Window::Post(MessageId id, std::int64_t wParam, std::int64_t lParam, std::string_view text) const {
  return PostMessage(impl_->name, id, wParam, lParam, text);
}

std::optional<SendResult> SendMessageTimeout(std::string_view window, MessageId id, std::int64_t wParam,
                                             std::int64_t lParam, std::string_view text, int timeoutMs) {
  if (text.size() > kMaxMessageText || id == 0) return std::nullopt;
  {
    // A window of this thread is called directly, as the original does.
    Window::Impl* local = nullptr;
    {
      std::lock_guard lock(g_localMutex);
      auto it = g_local.find(AsciiLower(window));
      // A window of another thread is reached through its socket instead, so that its procedure
      // runs on its own thread.
      if (it != g_local.end() && it->second->owner == QThread::currentThread()) local = it->second;
    }
    if (local) {
      SendResult r;
      WindowMessage m;
      m.Id = id;
      m.WParam = wParam;
      m.LParam = lParam;
      m.Text = std::string(text);
      m.Sent = true;
      m.ReplyText = &r.Text;
      // Called with g_localMutex released, since the procedure may itself send or make windows and
      // the mutex is not recursive. The timeout does not bound this direct call.
      r.Result = local->Dispatch(m);
      return r;
    }
  }
  // A negative timeout counts as 0. The message can then still be delivered, but no answer is
  // waited for and the result is empty.
  const std::int64_t deadline = SteadyNowMs() + std::max(timeoutMs, 0);
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return std::nullopt;
  // Our copy of sv[1] is closed right after this, which leaves the window's duplicate as the last
  // one: if the window dies, the poll below sees a hang-up at once.
  bool sent = SendDatagram(SocketPath(window), Encode(kKindSend, id, wParam, lParam, text), sv[1], deadline);
  ::close(sv[1]);
  if (!sent) {
    ::close(sv[0]);
    return std::nullopt;
  }
  std::optional<SendResult> result;
  std::vector<char> buffer(kMaxMessageText + 64);
  for (;;) {
    std::int64_t left = deadline - SteadyNowMs();
    if (left <= 0) break;
    // Built anew on each pass, because serving a message may open or close windows of this thread.
    std::vector<pollfd> polled{{sv[0], POLLIN, 0}};
    for (Window::Impl* w : t_windows) polled.push_back({w->fd, POLLIN, 0});
    int r = ::poll(polled.data(), polled.size(), static_cast<int>(std::min<std::int64_t>(left, 1000)));
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (polled[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(sv[0], buffer.data(), buffer.size(), 0);
      const char* p = buffer.data();
      const char* end = p + std::max<ssize_t>(n, 0);
      SendResult res;
      std::uint32_t len = 0;
      // A hang-up reads 0 bytes and leaves the result empty. An answer of "hello" is 8 + 4 + 5 =
      // 17 bytes, and its length field must say 5.
      if (n > 0 && GetRaw(p, end, &res.Result) && GetRaw(p, end, &len) &&
          static_cast<std::size_t>(end - p) == len) {
        res.Text.assign(p, len);
        result = std::move(res);
      }
      break;  // answered, or the window went away without an answer
    }
    ServeOwnWindows(polled);
  }
  ::close(sv[0]);
  return result;
}

bool PostMessage(std::string_view window, MessageId id, std::int64_t wParam, std::int64_t lParam,
                 std::string_view text) {
  if (text.size() > kMaxMessageText || id == 0) return false;
  // Waits up to one second for a full queue or a window still being made.
  return SendDatagram(SocketPath(window), Encode(kKindPost, id, wParam, lParam, text), -1, SteadyNowMs() + 1000);
}

int BroadcastMessage(MessageId id, std::int64_t wParam, std::int64_t lParam) {
  const std::string dir = RuntimeDir();
  std::vector<std::string> paths;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // The size test comes before the compare: for the bare name "w-", 2 - 5 would wrap and
      // compare would throw.
      if (n.rfind("w-", 0) == 0 && n.size() > 5 && n.compare(n.size() - 5, 5, ".sock") == 0)
        paths.push_back(dir + "/" + n);
    }
    ::closedir(d);
  }
  const std::string data = Encode(kKindPost, id, wParam, lParam, {});
  int reached = 0;
  // Each window has its own 200 ms, so five with full queues take about a second in all.
  for (const auto& p : paths)
    if (SendDatagram(p, data, -1, SteadyNowMs() + 200)) ++reached;
  return reached;
}

bool WindowExists(std::string_view window) {
  {
    std::lock_guard lock(g_localMutex);
    if (g_local.count(AsciiLower(window))) return true;
  }
  // The lock is asked rather than the socket, whose file can outlive its process; a lock ends with
  // its last descriptor.
  return LockHeld(LockPath(window));
}

namespace detail {

// Removes the names only: the windows stay open, but senders no longer find them and another
// process can take the names. It suits a process that is done with its windows.
void RemoveOwnWindowFiles() {
  std::lock_guard lock(g_localMutex);
  for (const auto& [key, w] : g_local) {
    ::unlink(w->sockPath.c_str());
    ::unlink(LockPath(w->name).c_str());
  }
}

int SweepWindowSockets() {
  const std::string dir = RuntimeDir();
  int removed = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  std::vector<std::string> locks;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.rfind("w-", 0) == 0 && n.size() > 5 && n.compare(n.size() - 5, 5, ".lock") == 0) locks.push_back(n);
  }
  ::closedir(d);
  for (const auto& n : locks) {
    // Opened without O_CREAT, so a lock file that has gone since the listing is skipped, not made
    // again.
    int fd = ::open((dir + "/" + n).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    // Nobody holds the window: its socket and lock file are a dead one's.
    if (TryLockFile(fd)) {
      std::string sock = dir + "/" + n.substr(0, n.size() - 5) + ".sock";
      // The count is of sockets: a lock file left without one is removed but not counted.
      if (::unlink(sock.c_str()) == 0) ++removed;
      ::unlink((dir + "/" + n).c_str());
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace detail

}  // namespace xqel::platform
