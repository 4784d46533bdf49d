// Simulate of realistic drives against the floor of the numerics: a plain
// fixed-step fourth-order Runge-Kutta loop over the same equations of motion
// and the same number of steps, written out here without step control,
// phases, samples, trackers or time guard.
//
//   xqel_sizing_bench [Google Benchmark options]
//   xqel_sizing_bench --repeat <case> <count>   runs one case count times
//                                               (for perf stat)
// Cases: simulate_double, plain_double, simulate_single, plain_single,
// simulate_rotary, plain_rotary, simulate_cushioned, plain_cushioned.
#include <algorithm>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

#include "sizing/engines/SimuDouble.h"
#include "sizing/engines/SimuRotary.h"
#include "sizing/engines/SimuSingle.h"

namespace {

// The pressures in the state vectors are relative to this one: a state value of 0 is ambient. It
// is added wherever an absolute pressure is needed, in Flow, in the forces and in the pressure
// equations.
constexpr double P0 = 101325.0;
// The pressure ratio below which the flow no longer depends on the lower pressure.
constexpr double kB = 0.2;
// Factor from mass flow to pressure change in the chamber equations, 84091.
constexpr double kRT = 287.0 * 293.0;

// Mass flow from p1 to p2 through the conductance c, negative when it runs the other way. The
// pressures are absolute; a negative one, which an intermediate step can produce, is replaced by
// 100 so that the ratio stays usable. From 701325 to 101325 the ratio is 0.144, below kB, and c =
// 1e-8 gives about 0.00834.
inline double Flow(double p1, double p2, double c) {
  double sign = 1.0;
  if (p1 < 0) p1 = 100.0;
  if (p2 < 0) p2 = 100.0;
  if (p2 > p1) {
    std::swap(p1, p2);
    sign = -1.0;
  }
  const double r = p2 / p1;
  if (r < kB) return 1.189 * c * p1 * sign;
  // An ellipse that joins the constant branch at r = kB (q = 0) and falls to no flow at equal
  // pressures (q = 1). For r = 0.6, q is 0.5 and the root 0.866.
  const double q = (r - kB) / (1.0 - kB);
  return 1.189 * c * p1 * sign * std::sqrt(1.0 - q * q);
}

inline double Friction(double f, double v, double fs, double fc, double m, double h) {
  if (std::fabs(v) > 0.001) {
    // The two branches meet at 0.2: 100 * 0.2 is 20, and 44.7 times the root of 0.2 is 19.99.
    const float s = std::fabs(v) < 0.2 ? static_cast<float>(100.0 * static_cast<float>(std::fabs(v)))
                                       : static_cast<float>(44.7 * std::sqrt(std::fabs(v)));
    return (f - (v >= 0 ? 1.0 : -1.0) * (s + fc)) / m;
  }
  // Sticking: this slope, held over a step of h, would cancel the remaining speed. Once the force
  // reaches fs, only the excess over fs accelerates.
  if (std::fabs(f) < fs) return -v / h;
  return f > 0 ? (f - fs) / m : (f + fs) / m;
}

// Keeps a relative pressure from falling below 0 within a step. With p = 100, dp = -500000 and h =
// 0.001 the step would end at -400; the slope becomes -100000 and it ends at 0.
inline double Limit(double p, double dp, double h) { return p + h * dp < 0 ? -p / h : dp; }

// Fixed-step RK4 of n values over steps steps; the position stays within
// length, so the chamber lengths stay positive past the end.
template <int n, class Derivs>
double PlainRk4(Derivs f, double (&y)[n], long steps, double h, double length) {
  // The slopes at the start, twice at the middle and at the end of the step; s holds the trial
  // state for the next one. That makes four calls of f per step, and n is deduced from the array
  // passed in.
  double k1[n], k2[n], k3[n], k4[n], s[n];
  for (long step = 0; step < steps; ++step) {
    f(y, k1);
    for (int i = 0; i < n; ++i) s[i] = y[i] + 0.5 * h * k1[i];
    f(s, k2);
    for (int i = 0; i < n; ++i) s[i] = y[i] + 0.5 * h * k2[i];
    f(s, k3);
    for (int i = 0; i < n; ++i) s[i] = y[i] + h * k3[i];
    f(s, k4);
    for (int i = 0; i < n; ++i) y[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
    // Only the position is held. Speed and pressures go on, so the steps after the end of the
    // stroke cost the same kind of work.
    if (y[0] > length) y[0] = length;
  }
  return y[0];
}

// --- The drives ------------------------------------------------------------

// A 32 mm cylinder, 200 mm stroke, 5 kg, exhaust throttled for about 0.5 s.
TCylDat DoubleDrive(std::uint8_t cushionKind) {
  // Lengths are in metres. The cushioned cases pass kind 0, the others kind 1.
  TCylDat d;
  d.Dz = 0.032;
  d.Ds = 0.012;
  d.PistonNum = 1;
  d.Stroke = 0.2;
  d.MovingMass = 0.3;
  d.CushionKind = cushionKind;
  d.CushLen = 0.017;
  d.CushDia = 0.016;
  d.CushCValue = 0.05e-8;
  return d;
}

TSysParData DoubleTask() {
  TSysParData s;
  s.Stroke_In = 0.2;
  s.Pressure_In = 600000;
  s.MassLoad_In = 5;
  s.Direction = 1;
  return s;
}

TSimuParameters DoubleParams(std::uint8_t cushionKind) {
  TSimuDouble e;
  TSimuParameters p;
  TCylDat d = DoubleDrive(cushionKind);
  e.SetupParameters(p, d, DoubleTask(), 0);
  // Set after SetupParameters so that these conductances are the ones that count. The exhaust gets
  // less than a third of the supply, which is the throttling.
  p.SupplyC = 1e-8;
  p.ExhaustC = 0.3e-8;
  p.CushionC = d.CushCValue;
  return p;
}

TSimuParameters SingleParams(const TCylDat& d) {
  TSimuSingle e;
  TSimuParameters p;
  TSysParData s;
  s.Stroke_In = 0.05;
  s.Pressure_In = 600000;
  s.MassLoad_In = 1;
  s.Direction = 1;
  e.SetupParameters(p, d, s);
  p.SupplyC = p.ExhaustC = 0.8e-8;
  return p;
}

TCylDat SingleDrive() {
  TCylDat d;
  d.Dz = 0.025;
  d.Ds = 0.01;
  d.Stroke = 0.05;
  d.MovingMass = 0.1;
  d.CushionKind = 1;
  d.SpringFMax = 30;
  d.SpringK = 200;
  return d;
}

TCylDat RotaryDrive() {
  TCylDat d;
  // The stroke of this drive is an angle, a quarter turn; PlainRotary multiplies it by the radius.
  d.Stroke = std::numbers::pi / 2;
  d.Radius = 0.01;
  // PlainRotary scales this by 0.000001, so 500 becomes an area of 0.0005.
  d.AreaEff = 500;
  d.CushionKind = 1;
  return d;
}

TSimuParameters RotaryParams() {
  TSimuRotary e;
  TSimuParameters p;
  TSysParData s;
  s.Stroke_In = std::numbers::pi / 2;
  s.Pressure_In = 600000;
  s.JMassLoad_In = 0.01;
  s.Direction = 1;
  e.SetupParameters(p, RotaryDrive(), s, 0);
  p.SupplyC = 0.5e-8;
  p.ExhaustC = 0.1e-8;
  return p;
}

// --- One Simulate per case; its step count sizes the plain loop ------------

struct Run {
  double time;     // TotalPosTime
  double horizon;  // the end time the run integrated to
  // Taken from the engine's own count; the plain loop divides the horizon into as many equal
  // steps.
  long steps;
};

// The parameters are built on the first call and kept, so the function may be used with one
// cushionKind only. Both callers pass 1; kind 0 has SimulateCushioned with parameters of its own.
Run SimulateDouble(std::uint8_t cushionKind) {
  static const TSimuParameters p = DoubleParams(cushionKind);
  // A new engine for each call, so no state carries over between runs, and its construction is
  // part of the time.
  TSimuDouble e;
  double t = e.Simulate(p, 0, 0.6, 0.004, 0.01, cushionKind);
  return {t, e.EndTimeUsed, static_cast<long>(e.StepCount())};
}

Run SimulateCushioned() {
  static const TSimuParameters p = DoubleParams(0);
  TSimuDouble e;
  double t = e.Simulate(p, 0, 0.6, 0.004, 0.01, 0);
  return {t, e.EndTimeUsed, static_cast<long>(e.StepCount())};
}

Run SimulateSingle() {
  static const TCylDat d = SingleDrive();
  static const TSimuParameters p = SingleParams(d);
  TSimuSingle e;
  double t = e.Simulate(p, 1, 0.2, 0.01, d.SpringFMax, d.SpringK, 0);
  return {t, e.EndTimeUsed, static_cast<long>(e.StepCount())};
}

Run SimulateRotary() {
  static const TCylDat d = RotaryDrive();
  static const TSimuParameters p = RotaryParams();
  TSimuRotary e;
  double t = e.Simulate(p, 0, 0.4, 0.004, 0, 1, d.AreaEff, 1);
  return {t, e.EndTimeUsed, static_cast<long>(e.StepCount())};
}

// --- The plain loops ----------------------------------------------------------

// Double-acting phase-0 model: x, v, p1, p2.
double PlainDouble(const TSimuParameters& P, long steps, double endTime) {
  // The rod takes its section off the second side: diameters 0.032 and 0.012 give a1 = 0.000804
  // and a2 = 0.000691.
  const double q = std::numbers::pi / 4, D2 = P.PistonDiameter * P.PistonDiameter;
  const double a1 = q * D2, a2 = q * (D2 - P.RodDiameter * P.RodDiameter);
  // d1 is added to both chamber lengths below. Without it the divisor would be 0 for one chamber
  // at either end of the stroke.
  const double L = P.StrokeLength, d1 = 0.05 * L;
  // Friction grows with the supply pressure: at 600000 the piston force is about 483, so the
  // sticking share is 72 and the sliding share 24. P.Friction counts for sticking only.
  const double fs = 0.15 * P.SupplyPressure * a1 + P.Friction, fc = 0.05 * P.SupplyPressure * a1;
  const double ps = P.SupplyPressure + P0, m = P.MovedMass, load = P.LoadForce;
  const double h = endTime / static_cast<double>(steps);
  auto f = [&](const double* y, double* dy) {
    const double x = y[0], v = y[1], p1 = y[2], p2 = y[3];
    const double force = (p1 + P0) * a1 - (p2 + P0) * a2 - load;
    dy[0] = v;
    dy[1] = Friction(force, v, fs, fc, m, h);
    const double m1 = Flow(ps, p1 + P0, P.SupplyC);
    dy[2] = Limit(p1, 1.4 * (kRT * m1 - (p1 + P0) * v * a1) / ((x + d1) * a1), h);
    // The negated conductance turns the flow out of the chamber into a negative inflow, so this
    // line has the same form as the one for the first chamber. The sign of the volume term is
    // reversed, because this chamber shrinks as x grows.
    const double m2 = Flow(p2 + P0, P0, -P.ExhaustC);
    dy[3] = Limit(p2, 1.4 * (kRT * m2 + (p2 + P0) * v * a2) / ((L - x + d1) * a2), h);
  };
  // Starts at rest and retracted, with the first chamber at ambient and the second still at supply
  // pressure.
  double y[4] = {0, 0, 0, P.SupplyPressure};
  return PlainRk4(f, y, steps, h, L);
}

// Single-acting advance stroke: x, v, p.
double PlainSingle(const TSimuParameters& P, const TCylDat& d, long steps, double endTime) {
  // Only one chamber is modelled; the spring stands in for the second one.
  const double A = std::numbers::pi / 4 * P.PistonDiameter * P.PistonDiameter;
  const double L = P.StrokeLength, dead = 0.1 * L;
  const double fs = 0.15 * P.SupplyPressure * A + P.Friction, fc = 0.05 * P.SupplyPressure * A;
  const double ps = P.SupplyPressure + P0, m = P.MovedMass, load = P.LoadForce, k = d.SpringK, fMax = d.SpringFMax;
  const double h = endTime / static_cast<double>(steps);
  auto f = [&](const double* y, double* dy) {
    const double x = y[0], v = y[1], p = y[2];
    dy[0] = v;
    // The spring reaches fMax at full stroke. With fMax = 30, k = 200 and L = 0.05 it pushes back
    // with 20 at the start and 30 at the end; the max keeps it from ever pushing forward.
    dy[1] = Friction(A * p - load - std::max(0.0, fMax - k * (L - x)), v, fs, fc, m, h);
    const double mf = Flow(ps, p + P0, P.SupplyC);
    dy[2] = Limit(p, 1.4 * (kRT * mf - (p + P0) * v * A) / ((x + dead) * A), h);
  };
  double y[3] = {0, 0, 0};
  return PlainRk4(f, y, steps, h, L);
}

// Rotary forward swivel on the arc: x, v, p1, p2.
double PlainRotary(const TSimuParameters& P, const TCylDat& d, long steps, double endTime) {
  // Works along the arc: a quarter turn at radius 0.01 is a path of 0.0157. Load and friction are
  // divided by R to turn torques into forces on that path.
  const double R = P.Radius, Lr = P.StrokeLength * R, d1 = 0.1 * Lr;
  const double a = 0.000001 * d.AreaEff;
  const double fs = P.Friction / R + 0.15 * P.SupplyPressure * a, fc = 0.05 * P.SupplyPressure * a;
  const double ps = P.SupplyPressure + P0, m = P.MovedMass, load = P.LoadForce / R;
  const double h = endTime / static_cast<double>(steps);
  auto f = [&](const double* y, double* dy) {
    const double x = y[0], v = y[1], p1 = y[2], p2 = y[3];
    dy[0] = v;
    // Both sides have the same area, so ambient pressure cancels out here, unlike in PlainDouble.
    dy[1] = Friction(((p1 + P0) * a - (p2 + P0) * a) - load, v, fs, fc, m, h);
    const double m1 = Flow(ps, p1 + P0, P.SupplyC);
    dy[2] = Limit(p1, 1.4 * (kRT * m1 - (p1 + P0) * v * a) / ((x + d1) * a), h);
    const double m2 = Flow(p2 + P0, P0, -P.ExhaustC);
    dy[3] = Limit(p2, 1.4 * (kRT * m2 + (p2 + P0) * v * a) / ((Lr - x + d1) * a), h);
  };
  double y[4] = {0, 0, 0, P.SupplyPressure};
  return PlainRk4(f, y, steps, h, Lr);
}

// --- Cases ------------------------------------------------------------------

struct Case {
  const char* name;
  double (*once)();
};

// The first call runs all four simulations, whichever index is asked for. The order 0 to 3 must
// agree with the names printed in main and with the indexes in the plain cases.
const Run& Reference(int which) {
  static const Run runs[] = {SimulateDouble(1), SimulateSingle(), SimulateRotary(), SimulateCushioned()};
  return runs[which];
}

double PlainDoubleCase() {
  static const TSimuParameters p = DoubleParams(1);
  return PlainDouble(p, Reference(0).steps, Reference(0).horizon);
}
double PlainSingleCase() {
  static const TCylDat d = SingleDrive();
  static const TSimuParameters p = SingleParams(d);
  return PlainSingle(p, d, Reference(1).steps, Reference(1).horizon);
}
double PlainRotaryCase() {
  static const TCylDat d = RotaryDrive();
  static const TSimuParameters p = RotaryParams();
  return PlainRotary(p, d, Reference(2).steps, Reference(2).horizon);
}
// PlainDouble does not read CushionC, so this loop has no cushion; it takes over the step count
// and horizon of the cushioned run.
double PlainCushionedCase() {
  static const TSimuParameters p = DoubleParams(0);
  return PlainDouble(p, Reference(3).steps, Reference(3).horizon);
}

const Case kCases[] = {
    {"simulate_double", [] { return SimulateDouble(1).time; }},
    {"plain_double", PlainDoubleCase},
    {"simulate_single", [] { return SimulateSingle().time; }},
    {"plain_single", PlainSingleCase},
    {"simulate_rotary", [] { return SimulateRotary().time; }},
    {"plain_rotary", PlainRotaryCase},
    {"simulate_cushioned", [] { return SimulateCushioned().time; }},
    {"plain_cushioned", PlainCushionedCase},
};

// Receives a pointer into kCases, which lives for the whole program and so is still valid when the
// registered benchmarks run.
void RunCase(benchmark::State& state, const Case* c) {
  for (auto _ : state) benchmark::DoNotOptimize(c->once());
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before Google Benchmark sees the arguments. For a plain case the first pass also runs
  // the four reference simulations, which weigh less the larger the count.
  if (argc == 4 && std::strcmp(argv[1], "--repeat") == 0) {
    const long count = std::atol(argv[3]);
    for (const Case& c : kCases) {
      if (c.name != std::string(argv[2])) continue;
      // Summing and printing the results keeps the calls from being optimized away.
      double sink = 0;
      for (long i = 0; i < count; ++i) sink += c.once();
      std::printf("%s x %ld: %g\n", c.name, count, sink);
      return 0;
    }
    std::fprintf(stderr, "unknown case %s\n", argv[2]);
    return 2;
  }
  const char* names[] = {"double", "single", "rotary", "cushioned"};
  for (int i = 0; i < 4; ++i) {
    // Besides informing the reader, this runs the reference simulations now, so that they do not
    // fall into the timing of the first plain case.
    std::printf("%s: TotalPosTime %.4f s, run to %.4f s in %ld steps\n", names[i], Reference(i).time,
                Reference(i).horizon, Reference(i).steps);
  }
  for (const Case& c : kCases) benchmark::RegisterBenchmark(c.name, RunCase, &c)->Unit(benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
