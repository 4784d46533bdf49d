// The application object and the message loop of the main thread, work
// handed to the main thread, idle handlers, stop signals, and threads with a
// message loop of their own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace xqel::platform {

// Makes the application object on the main thread. Without DISPLAY and
// WAYLAND_DISPLAY the off-screen platform is chosen, so no display is needed.
void InitApplication(int& argc, char** argv);
// Makes it when there is none yet (tests and tools).
void EnsureApplication();
bool ApplicationExists();
// A display the user can see (dialogs are shown only then).
bool HasDisplay();
void SetApplicationTitle(std::string_view title);
std::string ApplicationTitle();

// Runs the main thread's message loop until QuitMessageLoop; its code.
int RunMessageLoop();
void QuitMessageLoop(int code = 0);
// Handles what is pending, waiting at most maxWaitMs for something to come.
void ProcessMessages(int maxWaitMs = 0);
bool IsMainThread();

// Runs work on the main thread later (from any thread).
void PostToMainThread(std::function<void()> work);
// Runs work on the main thread and waits for it (directly when already there);
// what it throws is thrown here, on the calling thread.
void CallOnMainThread(const std::function<void()>& work);

// Called whenever the main loop runs out of work. It answers "done": false
// calls it again at once, true waits for the next idle moment. Returns an id.
int AddIdleHandler(std::function<bool()> handler);
void RemoveIdleHandler(int id);

// From this call on (the program's first moment) SIGINT, SIGTERM and SIGHUP
// no longer end the process: each is noted, and handed to the handler of
// OnTerminationSignal on the main thread once there is one. Idempotent.
void InstallStopSignals();
// Whether a stop signal came since InstallStopSignals.
bool StopSignalled();
// The stop signals call handler on the main thread (the handler stops the
// program in order); a signal that came before is handed over as soon as the
// main loop runs. Without a handler a signal is only noted: a stop is under
// way already.
void OnTerminationSignal(std::function<void()> handler);

// Closes every window of the application as its Cancel would: a dialog or a
// message box is rejected (its exec answers Rejected), any other window is
// closed. From any thread; the work runs on the main thread.
void CloseWindowsForStop();

// A thread with its own message loop; windows made inside Invoke belong to it.
class MessageThread {
 public:
  explicit MessageThread(std::string name);
  ~MessageThread();  // ends the loop and joins
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;
  // Runs work on the thread and waits for it.
  void Invoke(const std::function<void()>& work);
  void Post(std::function<void()> work);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// From the start of a close on, a message box, a new window (ours or a
// dialog) or a child process ends the process at once (exit code 0), so
// nothing can hang the close. Arming answers whether it was armed before.
bool ArmUserInterfaceGuard();
bool UserInterfaceGuardArmed();
// Tests that start and stop servers inside one process disarm it again.
void DisarmUserInterfaceGuard();

}  // namespace xqel::platform
