// Helpers of the message-path tests: the browser's side run on a thread of
// this process while the main thread serves the main window, and a count of
// the cross-process objects (blocks, events, long atoms) of the sandbox.
#pragma once

#include <dirent.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "platform/Application.h"
#include "platform/Atoms.h"
#include "platform/Runtime.h"

namespace xqel::test {

// Runs work on a thread of its own and serves this thread's windows until it
// is done.
template <class F>
auto OnThread(F work) {
  std::optional<decltype(work())> result;
  std::atomic<bool> done = false;
  std::thread t([&] {
    result.emplace(work());
    done = true;
  });
  while (!done) platform::ProcessMessages(5);
  t.join();
  return std::move(*result);
}

// Shared-memory objects of the sandbox's runtime folder (the atom table
// itself left out) and atoms in its table.
struct ObjectCount {
  std::size_t SharedObjects = 0;
  std::size_t Atoms = 0;
  bool operator==(const ObjectCount&) const = default;
};

inline ObjectCount CountObjects() {
  const std::string table = platform::SessionObjectName('a', "atoms").substr(1);
  const std::string prefix = table.substr(0, table.size() - std::string("a-atoms").size());
  ObjectCount c;
  if (DIR* d = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind(prefix, 0) == 0 && n != table) ++c.SharedObjects;
    }
    ::closedir(d);
  }
  c.Atoms = platform::AtomsInUse();
  return c;
}

}  // namespace xqel::test
