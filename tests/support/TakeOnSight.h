// Another program that looks as often as it can whether a change can be seen
// in a database and, the moment it can, takes the database's write lock and
// holds it a while. The server may still be writing the rest of its change
// then: the program waits for that (as any writer with a busy timeout would)
// rather than failing. What went wrong in it is kept for the test to report;
// nothing is thrown in its thread.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "tests/support/SqliteShell.h"

namespace xqel::test {

class TakeOnSight {
 public:
  // `seen` answers 1 once the change can be seen.
  TakeOnSight(const std::string& database, const std::string& seen, std::chrono::milliseconds hold)
      : thread_([this, database, seen, hold] {
          try {
            SqliteShell shell(database);
            shell.Run(".timeout 20000");
            while (!stop_) {
              if (shell.Run(seen) != "1\n") continue;
              shell.Run("BEGIN IMMEDIATE");
              taken_ = true;
              std::this_thread::sleep_for(hold);
              shell.Run("ROLLBACK");
              return;
            }
          } catch (const std::exception& e) {
            fault_ = e.what();
          }
        }) {}
  ~TakeOnSight() { Stop(); }
  TakeOnSight(const TakeOnSight&) = delete;
  TakeOnSight& operator=(const TakeOnSight&) = delete;

  // Stops looking; a hold already taken runs out first.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // After Stop: whether the lock was taken, and what went wrong if anything.
  bool Taken() const { return taken_; }
  const std::string& Fault() const { return fault_; }

 private:
  std::atomic<bool> stop_{false}, taken_{false};
  std::string fault_;
  std::thread thread_;
};

}  // namespace xqel::test
