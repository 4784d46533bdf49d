// Realistic drives of the engine tests, and engines that open their step
// caps and working values to the tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numbers>

#include "framework/Clock.h"
#include "sizing/engines/SimuDouble.h"
#include "sizing/engines/SimuRotary.h"
#include "sizing/engines/SimuSingle.h"

namespace sizing_test {

// A 32 mm double-acting cylinder, 100 mm stroke, moving 2 kg at 6 bar.
inline TCylDat DoubleDrive(std::uint8_t cushionKind = 1) {
  TCylDat d;
  d.Dz = 0.032;
  d.Ds = 0.012;
  d.PistonNum = 1;
  d.Stroke = 0.1;
  d.MovingMass = 0.2;
  d.MassRod = 0.9;
  d.CushionKind = cushionKind;
  d.CushLen = 0.017;
  d.CushDia = 0.016;
  d.CushCValue = 0.05e-8;
  d.CValue = 2e-8;
  return d;
}

inline TSysParData DoubleTask() {
  TSysParData s;
  s.Stroke_In = 0.1;
  s.Pressure_In = 600000;
  s.MassLoad_In = 2;
  s.Direction = 1;
  s.Time_In = 0.3;
  s.TubeLength1 = s.TubeLength2 = 1;
  return s;
}

// A 25 mm single-acting cylinder with a return spring, 50 mm stroke.
inline TCylDat SingleDrive() {
  TCylDat d;
  d.ActionKind = 2;
  d.Dz = 0.025;
  d.Ds = 0.01;
  d.Stroke = 0.05;
  d.MovingMass = 0.1;
  d.CushionKind = 1;
  d.SpringFMax = 30;
  d.SpringK = 200;
  return d;
}

inline TSysParData SingleTask() {
  TSysParData s;
  s.Stroke_In = 0.05;
  s.Pressure_In = 600000;
  s.MassLoad_In = 1;
  s.Direction = 1;
  s.Time_In = 0.2;
  return s;
}

// A rotary drive of 500 mm² effective area on a 10 mm lever, a 90° drive
// unless told otherwise.
inline TCylDat RotaryDrive(std::uint8_t cushionKind = 1, double swivel = std::numbers::pi / 2) {
  TCylDat d;
  d.ActionKind = 1;
  d.Dz = 0.03;
  d.Stroke = swivel;
  d.Radius = 0.01;
  d.AreaEff = 500;
  d.CushionKind = cushionKind;
  d.CushLen = 0.3;
  d.CushDia = 0.012;
  d.CushCValue = 0.05e-8;
  return d;
}

inline TSysParData RotaryTask(std::int32_t direction = 1) {
  TSysParData s;
  s.Stroke_In = std::numbers::pi / 2;
  s.Pressure_In = 600000;
  s.JMassLoad_In = 0.005;
  s.Direction = direction;
  s.StartAngle = direction == 1 ? 0 : std::numbers::pi / 2;
  s.Time_In = 0.2;
  return s;
}

// Engines whose step caps a test can tighten and whose step bound it reads.
template <class Engine>
class Probe : public Engine {
 public:
  using Engine::Engine;
  void TightenSteps(double factor) {
    this->stepCaps_.Move /= factor;
    this->stepCaps_.SpeedChange /= factor;
    this->stepCaps_.PressureChange /= factor;
    this->stepCaps_.MaxStepScale /= factor;
  }
  double MaxStep() const { return this->hMax_; }
};

// A clock whose tick count moves on by Step ms every time it is read.
class RunningClock : public xqel::Clock {
 public:
  explicit RunningClock(std::int64_t step) : step_(step) {}
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::int64_t TickMs() override {
    ++reads;
    return tick_ += step_;
  }
  std::atomic<int> reads{0};

 private:
  std::int64_t step_;
  std::int64_t tick_ = 0;
};

// Installs a clock for the life of the scope.
class ClockScope {
 public:
  explicit ClockScope(std::shared_ptr<xqel::Clock> clock) { xqel::SetClock(std::move(clock)); }
  ~ClockScope() { xqel::SetClock(nullptr); }
  ClockScope(const ClockScope&) = delete;
  ClockScope& operator=(const ClockScope&) = delete;
};

// Runs of the fixture drives with the given line conductance (supply and
// exhaust alike).
inline double RunDouble(TSimuDouble& e, TSysParData task, double c, std::uint8_t cushionKind = 1) {
  TCylDat drive = DoubleDrive(cushionKind);
  TSimuParameters p;
  e.SetupParameters(p, drive, task, 0);
  p.SupplyC = c;
  p.ExhaustC = c;
  p.CushionC = drive.CushCValue;
  return e.Simulate(p, drive.SClassS2, 0.5, 0.004, 0.01, drive.CushionKind);
}

inline double RunSingle(TSimuSingle& e, TSysParData task, double c, bool advance = true) {
  TCylDat drive = SingleDrive();
  TSimuParameters p;
  e.SetupParameters(p, drive, task);
  p.SupplyC = c;
  p.ExhaustC = c;
  return e.Simulate(p, advance ? 1 : 0, 0.5, 0.01, drive.SpringFMax, drive.SpringK, 0.0);
}

inline double RunRotary(TSimuRotary& e, TSysParData task, double c, std::uint8_t cushionKind = 1) {
  TCylDat drive = RotaryDrive(cushionKind);
  TSimuParameters p;
  e.SetupParameters(p, drive, task, 0);
  p.SupplyC = c;
  p.ExhaustC = c;
  p.CushionC = drive.CushCValue;
  return e.Simulate(p, 0, 0.5, 0.004, 0.0, drive.CushionKind, drive.AreaEff, task.Direction);
}

}  // namespace sizing_test
