/*
 * Keeps an event as a mutex, a condition variable and two flags in a shared segment, so that
 * processes mapping the same segment can signal one another. Create fills in that state through
 * the callback it hands to the segment, while Open attaches to one that is there. Set, Reset and
 * Wait then work on the mapped state under its mutex; the flag carries the signal, and the
 * condition variable merely wakes waiters to look at it again.
 */
#include "platform/NamedEvent.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/Runtime.h"
#include "platform/Segment.h"

namespace xqel::platform {

namespace {

// Lies in shared memory, so the programs that open one event must agree on this layout.
struct EventState {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  std::int32_t signalled;
  std::int32_t manualReset;
};

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

struct NamedEvent::Impl {
  std::unique_ptr<detail::Segment> segment;
  EventState* State() const { return reinterpret_cast<EventState*>(segment->Payload()); }
};

NamedEvent::NamedEvent(std::string name, std::unique_ptr<Impl> impl) : name_(std::move(name)), impl_(std::move(impl)) {}
NamedEvent::~NamedEvent() = default;

std::unique_ptr<NamedEvent> NamedEvent::Create(std::string_view name, bool manualReset, bool initialState,
                                               bool* existed) {
  bool created = false;
  auto seg = detail::Segment::Make(
      InstallationObjectName('e', name), 'e', sizeof(EventState), detail::Segment::Mode::OpenOrCreate, true,
      [&](char* p) {
        auto* s = reinterpret_cast<EventState*>(p);
        detail::InitRobustMutex(&s->mutex);
        pthread_condattr_t a;
        pthread_condattr_init(&a);
        // Without this the condition variable would serve threads of one process alone. The clock
        // set next must be the one Wait builds its time limit from.
        pthread_condattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
        pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
        pthread_cond_init(&s->cond, &a);
        pthread_condattr_destroy(&a);
        s->signalled = initialState ? 1 : 0;
        s->manualReset = manualReset ? 1 : 0;
      },
      &created);
  if (!seg) return nullptr;
  if (existed) *existed = !created;
  auto impl = std::make_unique<Impl>();
  impl->segment = std::move(seg);
  return std::unique_ptr<NamedEvent>(new NamedEvent(std::string(name), std::move(impl)));
}

std::unique_ptr<NamedEvent> NamedEvent::Open(std::string_view name) {
  auto seg = detail::Segment::Make(InstallationObjectName('e', name), 'e', 0, detail::Segment::Mode::Open, true);
  if (!seg) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->segment = std::move(seg);
  return std::unique_ptr<NamedEvent>(new NamedEvent(std::string(name), std::move(impl)));
}

void NamedEvent::Set() {
  EventState* s = impl_->State();
  detail::RobustLock lock(&s->mutex);
  s->signalled = 1;
  // Everyone wakes; the first waiter of an automatic-reset event takes it.
  pthread_cond_broadcast(&s->cond);
}

void NamedEvent::Reset() {
  EventState* s = impl_->State();
  detail::RobustLock lock(&s->mutex);
  s->signalled = 0;
}

bool NamedEvent::Wait(int timeoutMs) {
  EventState* s = impl_->State();
  const std::int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
  detail::RobustLock lock(&s->mutex);
  // The flag is tested again after a wake-up, because another waiter may have taken an
  // automatic-reset signal first. With a timeout of 0 a clear flag returns false without sleeping.
  while (!s->signalled) {
    std::int64_t now = NowMs();
    if (deadline >= 0 && now >= deadline) return false;
    // Short slices, so a wake-up lost to a waiter that died is made good.
    std::int64_t slice = deadline < 0 ? 200 : std::min<std::int64_t>(200, deadline - now);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += static_cast<time_t>(slice / 1000);
    ts.tv_nsec += static_cast<long>((slice % 1000) * 1000000);
    // The nanoseconds must stay below one second or the wait is refused: 900000000 plus a 200 ms
    // slice makes 1100000000, which becomes one second more and 100000000.
    if (ts.tv_nsec >= 1000000000) {
      ts.tv_sec += 1;
      ts.tv_nsec -= 1000000000;
    }
    int r = pthread_cond_timedwait(&s->cond, &s->mutex, &ts);
    // The last owner died holding the mutex. We own it now and must mark it consistent, or it
    // becomes unusable once unlocked.
    if (r == EOWNERDEAD) pthread_mutex_consistent(&s->mutex);
  }
  // Still under the mutex, so one signal lets a single waiter through.
  if (!s->manualReset) s->signalled = 0;
  return true;
}

}  // namespace xqel::platform
