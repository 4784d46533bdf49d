// A virtual X display of its own for a test (Xvfb), on a number no other
// display uses; empty Name() when Xvfb is missing or did not start.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace xqel::test {

class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& log) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
    int number = 500 + ::getpid() % 400;
    while (::access(Socket(number).c_str(), F_OK) == 0) ++number;
    x_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", ":" + std::to_string(number), "-nolisten", "tcp", "-screen", "0",
                                 "1280x1024x24"},
        std::map<std::string, std::string>{}, log);
    for (int i = 0; i < 500 && ::access(Socket(number).c_str(), F_OK) != 0; ++i) usleep(20000);
    if (::access(Socket(number).c_str(), F_OK) == 0) name_ = ":" + std::to_string(number);
  }
  ~VirtualDisplay() {
    if (x_ && x_->Running()) {
      x_->Signal(SIGTERM);
      x_->Wait(10000);
    }
  }
  const std::string& Name() const { return name_; }

 private:
  static std::string Socket(int n) { return "/tmp/.X11-unix/X" + std::to_string(n); }
  std::unique_ptr<ChildProcess> x_;
  std::string name_;
};

}  // namespace xqel::test
