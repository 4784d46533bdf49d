// The other process of the platform tests: it talks to the test through
// windows, atoms, events and shared memory, as the browser would.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Application.h"
#include "platform/Atoms.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"
#include "platform/Window.h"

using namespace xqel::platform;

namespace {

// Sends an addition to the test's window and posts a notice to it.
int Messages(const std::string& parent) {
  auto r = SendMessageTimeout(parent, RegisterWindowMessage("WM_Test_Add"), 2, 3, "abc", 10000);
  if (!r) return 2;
  if (r->Result != 8 || r->Text != "sum") return 3;
  if (!PostMessage(parent, RegisterWindowMessage("WM_Test_Posted"), 42, 0, "posted text")) return 4;
  return 0;
}

// Serves a window until told to quit; a call back asks the caller's window
// while the caller still waits for this answer.
int Serve(const std::string& name) {
  const MessageId callBack = RegisterWindowMessage("WM_Test_CallBack");
  const MessageId inner = RegisterWindowMessage("WM_Test_Inner");
  const MessageId quit = RegisterWindowMessage("WM_Test_Quit");
  Window window(name, [&](const WindowMessage& m) -> std::optional<std::int64_t> {
    if (m.Id == callBack) {
      auto r = SendMessageTimeout(m.Text, inner, 0, 0, {}, 10000);
      return r ? r->Result + 1 : -1;
    }
    if (m.Id == quit) {
      QuitMessageLoop(0);
      return 0;
    }
    return std::nullopt;
  });
  return RunMessageLoop();
}

// Writes a block and a long atom, signals, and waits until the test has read them.
int Produce(const std::string& ready, const std::string& done, const std::string& block, const std::string& text) {
  auto readyEvent = NamedEvent::Open(ready);
  auto doneEvent = NamedEvent::Open(done);
  if (!readyEvent || !doneEvent) return 2;
  Atom atom = AddLongAtom(std::string(5000, 'L') + text);
  if (atom == 0) return 3;
  std::string content = text + "|" + std::to_string(atom);
  auto shm = SharedMemoryBlock::Create(block, content.size() + 100);
  if (!shm || !shm->Write(content)) return 4;
  readyEvent->Set();
  return doneEvent->Wait(20000) ? 0 : 5;
}

// Makes an event and dies without closing it, as a crashed program would.
int LeakEvent(const std::string& name) {
  auto e = NamedEvent::Create(name, true, false);
  if (!e) return 2;
  std::fflush(stdout);
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  EnsureApplication();
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "messages" && argc == 3) return Messages(argv[2]);
  if (cmd == "serve" && argc == 3) return Serve(argv[2]);
  if (cmd == "produce" && argc == 6) return Produce(argv[2], argv[3], argv[4], argv[5]);
  if (cmd == "leak-event" && argc == 3) return LeakEvent(argv[2]);
  std::fprintf(stderr, "usage: PlatformPeer messages|serve|produce|leak-event ...\n");
  return 64;
}
