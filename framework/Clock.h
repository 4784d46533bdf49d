// Injectable clock and random source, so time-outs, caches and generated ids
// can be tested without sleeping and with known values.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace xqel {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() = 0;
  // Milliseconds of a monotonic clock (the tick count).
  virtual std::int64_t TickMs() = 0;
};

// A clock that moves only when told to.
class ManualClock : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::now());
  std::chrono::system_clock::time_point Now() override;
  std::int64_t TickMs() override;
  void Advance(std::chrono::milliseconds by);

 private:
  std::mutex mutex_;
  std::chrono::system_clock::time_point now_;
  std::int64_t tick_ = 0;
};

Clock& GetClock();
// nullptr restores the system clock.
void SetClock(std::shared_ptr<Clock> clock);

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Fill(void* buffer, std::size_t size) = 0;
};

// Bytes from a seeded generator: repeatable ids in tests.
class SeededRandom : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  void Fill(void* buffer, std::size_t size) override;

 private:
  std::mutex mutex_;
  std::uint64_t state_;
};

// The operating system's cryptographic source unless a test set another.
RandomSource& GetRandom();
void SetRandom(std::shared_ptr<RandomSource> random);

std::uint64_t RandomUint64();
// Uniform in [0, bound).
std::uint64_t RandomBelow(std::uint64_t bound);
// A text of n characters drawn uniformly from alphabet.
std::string RandomText(std::size_t n, std::string_view alphabet);

}  // namespace xqel
