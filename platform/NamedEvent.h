// Named events shared between the programs of one installation: manual or
// automatic reset, set, reset and a wait with a time-out. An event lives while
// a handle to it is open.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace xqel::platform {

class NamedEvent {
 public:
  // Opens the event when it exists (keeping its reset kind), else makes it.
  static std::unique_ptr<NamedEvent> Create(std::string_view name, bool manualReset, bool initialState,
                                            bool* existed = nullptr);
  // Null when there is no such event.
  static std::unique_ptr<NamedEvent> Open(std::string_view name);
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within timeoutMs (negative: no limit);
  // an automatic-reset event is reset by the wait that sees it.
  bool Wait(int timeoutMs);
  const std::string& Name() const { return name_; }

 private:
  struct Impl;
  NamedEvent(std::string name, std::unique_ptr<Impl> impl);
  std::string name_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xqel::platform
