// The progress of a script generation, shared by the worker that generates,
// the request that waits for it and, when the server has a display, the
// progress window with its Cancel button. Plain C++: no window needed to use
// or test it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace xqel::preselect {

class TGenerateProgress {
 public:
  void SetMaximum(int max) {
    std::lock_guard lock(m_);
    max_ = max;
  }
  void Step() {
    std::lock_guard lock(m_);
    ++position_;
  }
  int Maximum() const {
    std::lock_guard lock(m_);
    return max_;
  }
  int Position() const {
    std::lock_guard lock(m_);
    return position_;
  }
  void Cancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }
  void Finish() {
    {
      std::lock_guard lock(m_);
      finished_ = true;
    }
    cv_.notify_all();
  }
  bool Finished() const {
    std::lock_guard lock(m_);
    return finished_;
  }
  void WaitFinished() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return finished_; });
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  int max_ = 0;
  int position_ = 0;
  bool finished_ = false;
  std::atomic<bool> cancelled_{false};
};

// Shows the progress window on the main thread when the server has a display
// (and dialogs are not switched off); it follows the progress, cancels it by
// its button and closes itself when the generation finishes. False when no
// window is shown.
bool ShowProgressWindow(const std::shared_ptr<TGenerateProgress>& progress, const std::string& caption);

// Called after each script of a generation (tests cancel a run with it).
void SetGenerationObserver(std::function<void(TGenerateProgress&)> observer);

}  // namespace xqel::preselect
