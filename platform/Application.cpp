#include "platform/Application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>

#include "framework/Trace.h"
#include "platform/Programs.h"

namespace xqel::platform {

namespace {

std::string g_title;
std::mutex g_idleMutex;
std::map<int, std::function<bool()>> g_idle;
int g_nextIdle = 1;
bool g_idleConnected = false;
bool g_inIdle = false;

int g_signalPipe[2] = {-1, -1};
std::once_flag g_signalsInstalled;
bool g_signalNotifier = false;
volatile sig_atomic_t g_signalled = 0;
std::function<void()> g_signalHandler;
std::atomic<bool> g_guard{false};

void OnSignal(int) {
  const int saved = errno;
  g_signalled = 1;
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
  errno = saved;
}

void RunIdleHandlers() {
  if (g_inIdle) return;
  g_inIdle = true;
  std::map<int, std::function<bool()>> handlers;
  {
    std::lock_guard lock(g_idleMutex);
    handlers = g_idle;
  }
  bool again = false;
  for (auto& [id, h] : handlers) {
    {
      std::lock_guard lock(g_idleMutex);
      if (!g_idle.count(id)) continue;
    }
    if (!h()) again = true;
  }
  g_inIdle = false;
  // A handler that is not done is called again as soon as the loop is idle.
  if (again) QTimer::singleShot(0, QCoreApplication::instance(), [] {});
}

// Qt's own notices go to the trace like every other line of the program.
void QtMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  xQELDS("Qt: " + text.toStdString(), type == QtWarningMsg ? 0 : 3);
  if (type == QtFatalMsg) std::abort();
}

// Once the guard is armed, any window of the application that is about to
// be shown (a dialog, a message box, a splash) ends the process instead.
class WindowGuard : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && g_guard && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow())
      EndProcessNow(0);
    // An Escape whose release never came repeats into every window shown
    // after it; only a press of the user's own closes a window. The X server
    // stamps a repeat's release and press alike; Qt's own repeat flag misses
    // the pair when the press has not arrived yet as the release is handled.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride ||
        event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape) {
        if (event->type() == QEvent::KeyRelease) {
          lastEscapeRelease_ = key->timestamp();
          return false;
        }
        if (key->isAutoRepeat() || (key->timestamp() != 0 && key->timestamp() == lastEscapeRelease_)) return true;
      }
    }
    return false;
  }

 private:
  quint64 lastEscapeRelease_ = 0;
};

void ConnectIdle() {
  if (g_idleConnected || !QCoreApplication::instance()) return;
  auto* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
  if (!dispatcher) return;
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, QCoreApplication::instance(),
                   &RunIdleHandlers);
  g_idleConnected = true;
}

}  // namespace

void InitApplication(int& argc, char** argv) {
  if (QCoreApplication::instance()) return;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(&QtMessage);
  new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QCoreApplication::instance()->installEventFilter(new WindowGuard(QCoreApplication::instance()));
  ConnectIdle();
}

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "xqel";
  static char* argv[] = {name, nullptr};
  InitApplication(argc, argv);
}

bool ApplicationExists() { return QCoreApplication::instance() != nullptr; }

bool HasDisplay() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display && *display) || (wayland && *wayland);
}

void SetApplicationTitle(std::string_view title) {
  g_title = std::string(title);
  if (QCoreApplication::instance()) QCoreApplication::setApplicationName(QString::fromStdString(g_title));
}

std::string ApplicationTitle() { return g_title; }

int RunMessageLoop() {
  EnsureApplication();
  ConnectIdle();
  return QCoreApplication::exec();
}

void QuitMessageLoop(int code) {
  if (QCoreApplication::instance()) QCoreApplication::exit(code);
}

void ProcessMessages(int maxWaitMs) {
  EnsureApplication();
  if (maxWaitMs <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(maxWaitMs);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool IsMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void PostToMainThread(std::function<void()> work) {
  EnsureApplication();
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void CallOnMainThread(const std::function<void()>& work) {
  EnsureApplication();
  if (IsMainThread()) {
    work();
    return;
  }
  // What the work throws goes back to the thread that waits for it: it never
  // crosses the main loop, which would end the program.
  std::exception_ptr error;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&work, &error] {
        try {
          work();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (error) std::rethrow_exception(error);
}

int AddIdleHandler(std::function<bool()> handler) {
  int id;
  {
    std::lock_guard lock(g_idleMutex);
    id = g_nextIdle++;
    g_idle[id] = std::move(handler);
  }
  if (IsMainThread()) {
    ConnectIdle();
    QTimer::singleShot(0, QCoreApplication::instance(), [] {});
  }
  return id;
}

void RemoveIdleHandler(int id) {
  std::lock_guard lock(g_idleMutex);
  g_idle.erase(id);
}

void InstallStopSignals() {
  std::call_once(g_signalsInstalled, [] {
    if (::pipe2(g_signalPipe, O_NONBLOCK | O_CLOEXEC) == 0) {
      struct sigaction sa {};
      sa.sa_handler = &OnSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      ::sigaction(SIGINT, &sa, nullptr);
      ::sigaction(SIGTERM, &sa, nullptr);
      // A closed terminal or an ended login session stops the server in order too.
      ::sigaction(SIGHUP, &sa, nullptr);
    }
    // A program that held the stop signals from its first moment (the
    // server's own start) takes those that came meanwhile now, by the handler.
    sigset_t stop;
    sigemptyset(&stop);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, s);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  });
}

bool StopSignalled() { return g_signalled != 0; }

void OnTerminationSignal(std::function<void()> handler) {
  InstallStopSignals();
  EnsureApplication();
  g_signalHandler = std::move(handler);
  if (g_signalPipe[0] < 0 || g_signalNotifier) return;
  g_signalNotifier = true;
  // A signal noted before is still in the pipe: the notifier sees it at once.
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
    char buf[16];
    while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
    }
    if (g_signalHandler) g_signalHandler();
  });
}

void CloseWindowsForStop() {
  if (!QCoreApplication::instance()) return;
  PostToMainThread([] {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
      else w->close();
    }
  });
}

struct MessageThread::Impl {
  QThread thread;
  QObject* context = nullptr;
};

MessageThread::MessageThread(std::string name) : impl_(std::make_unique<Impl>()) {
  EnsureApplication();
  impl_->thread.setObjectName(QString::fromStdString(name));
  impl_->context = new QObject;
  impl_->context->moveToThread(&impl_->thread);
  impl_->thread.start();
}

MessageThread::~MessageThread() {
  QObject* ctx = impl_->context;
  QMetaObject::invokeMethod(ctx, [ctx] { delete ctx; }, Qt::BlockingQueuedConnection);
  impl_->thread.quit();
  impl_->thread.wait();
}

void MessageThread::Invoke(const std::function<void()>& work) {
  if (QThread::currentThread() == &impl_->thread) {
    work();
    return;
  }
  QMetaObject::invokeMethod(impl_->context, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

void MessageThread::Post(std::function<void()> work) {
  QMetaObject::invokeMethod(impl_->context, std::move(work), Qt::QueuedConnection);
}

bool ArmUserInterfaceGuard() { return g_guard.exchange(true); }
bool UserInterfaceGuardArmed() { return g_guard; }
void DisarmUserInterfaceGuard() { g_guard = false; }

}  // namespace xqel::platform
