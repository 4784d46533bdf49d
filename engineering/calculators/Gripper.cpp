/*
 * Turns one text row of the gripper table into numbers and evaluates the sizing formulas on them.
 * The constructor does the parsing and checking, so the const methods afterwards work from fields
 * that no longer change. Needed forces and per-finger loads depend on the arguments and the finger
 * count. Possible forces and permissible levers come from coefficient sets for closing and
 * opening, chosen by family and direction. Linear forces also take a spring term, which the
 * correction tables adjust by type, gripping case and size.
 */
#include "engineering/calculators/Gripper.h"

#include <cmath>
#include <numbers>

#include "engineering/calculators/CalcNumbers.h"
#include "framework/Service.h"

namespace xqel::engineering {

// The constructor addresses columns by position, so inserting or moving a name here means changing
// its indices too.
const std::vector<std::string> kGripperColumns = {
    "PARTNO_",   "TYPE_",     "FAMILY_",   "GRIPPINGTYPE_", "DIAMETER_",   "GRIPPINGCASE_",   "WEIGHT_",
    "FZUL_",     "MXZUL_",    "MYZUL_",    "MZZUL_",        "TCLOSEMIN_",  "TCLOSEMAX_",      "B0_",
    "B1_",       "B2_",       "C0CLOSE_",  "C1CLOSE_",      "C2CLOSE_",    "K0CLOSE_",        "K1CLOSE_",
    "K2CLOSE_",  "S0CLOSE_",  "S1CLOSE_",  "S2CLOSE_",      "C0OPEN_",     "C1OPEN_",         "C2OPEN_",
    "K0OPEN_",   "K1OPEN_",   "K2OPEN_",   "S0OPEN_",       "S1OPEN_",     "S2OPEN_",         "M_",
    "C_",        "EXFALSE_",  "STROKEMAX_", "REPEATACCURACY_", "PRESSUREMIN_", "PRESSUREMAX_", "XSPRING_",
    "TOPEN_",    "TCLOSE_"};

namespace {

constexpr double kGravity = 9.81;

// The same index picks the text and the column name for the error message, so the row's length
// must be checked before the first call.
double Number(const std::vector<std::string>& v, std::size_t column) {
  double d = 0;
  if (!ParseDecimal(v[column], d))
    throw ExQELError(500, "Gripper " + v[0] + ": " + kGripperColumns[column] + " is not a number: " + v[column]);
  return d;
}

double Radians(double deg) { return deg * std::numbers::pi / 180.0; }

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// One correction table: kb / kL per size; sizes without an entry are absent.
struct Correction {
  int size;
  double kb, kl;
};
using Table = std::vector<Correction>;

// In these tables the size must equal the row's diameter exactly; there is no interpolation, so a
// diameter of 18 finds nothing.
const Table kRule1 = {{10, 0.5, -0.02}, {16, 0.5, -0.08}, {20, 0.5, -0.1}, {25, 0.5, -0.12}, {35, 0.5, -0.19}};
const Table kRule2G1 = {{16, 0.6, -0.25}, {20, 0.6, -0.25}, {25, 0.6, -0.65}, {35, 0.8, -0.75},
                        {40, 0.65, -0.7}, {50, 0.5, -0.8},  {63, 0.65, -0.8}, {80, 0.6, -1.3}};
const Table kRule2G2 = {{16, 0.6, -0.05}, {20, 0.6, -0.5},  {25, 0.6, -0.65}, {35, 0.8, -0.15},
                        {40, 0.65, -0.6}, {50, 0.5, -0.15}, {63, 0.65, -1.0}, {80, 0.6, -0.25}};
const Table kRule3G1 = {{35, 0.45, -0.85}, {40, 0.35, -0.55}, {50, 0.75, -2.5}, {63, 0.4, -0.2}, {80, 0.35, -1.5}};
const Table kRule3G2 = {{35, 0.45, -0.6}, {40, 0.35, -0.55}, {50, 0.6, -2.5}, {63, 0.4, -1.0}, {80, 0.85, -4.0}};
// Has no entry for 80, unlike the tables for types with a B; such a gripper keeps its uncorrected
// spring term.
const Table kRule4NoB = {{16, 0.8, -0.2}, {20, 0.8, -0.375}, {25, 0.8, -0.25}, {35, 0.8, -1.0},
                         {40, 0.8, -0.9}, {50, 0.8, -1.36},  {63, 0.8, -2.2}};
const Table kRule4BG1 = {{16, 0.7, -0.1}, {20, 0.9, -0.05}, {25, 0.7, -0.7}, {35, 0.7, -0.65},
                         {40, 0.8, -1.05}, {50, 0.8, -0.75}, {63, 0.8, -2.0}, {80, 0.6, -1.4}};
const Table kRule4BG2 = {{16, 0.7, -0.2}, {20, 0.9, -0.65}, {25, 0.7, -0.55}, {35, 0.7, -0.05},
                         {40, 0.8, -1.05}, {50, 0.8, -1.4}, {63, 0.8, -1.2}, {80, 0.6, -0.6}};
const Table kRule4BFG1 = {{16, 0.6, -0.6},  {20, 0.75, -0.7}, {25, 0.9, -0.85}, {35, 0.55, -0.4},
                          {40, 0.75, -1.9}, {50, 0.7, -2.5},  {63, 0.7, -5.5},  {80, 0.8, -5.65}};
const Table kRule4BFG2 = {{16, 0.6, -0.4},  {20, 0.75, -0.95}, {25, 0.9, -0.5}, {35, 0.55, -0.4},
                          {40, 0.75, -2.3}, {50, 0.7, -1.0},   {63, 0.7, -1.0}, {80, 0.8, -0.5}};
const Table kRule5F = {{25, 0.64, -2.24}, {35, 0.7, -0.97}, {40, 0.66, -1.45}, {50, 0.51, -0.97}, {63, 0.72, -2.35}};
const Table kRule5NoF = {{25, 0.85, -0.3}, {35, 0.75, -0.5}, {40, 0.8, -0.5}, {50, 0.7, -0.6}, {63, 0.75, -0.6}};

// Leaves kb and kl untouched when it returns false, so the caller may use them only after true. A
// null table counts as no match.
bool Lookup(const Table* table, int size, double& kb, double& kl) {
  if (!table) return false;
  for (const auto& c : *table)
    if (c.size == size) {
      kb = c.kb;
      kl = c.kl;
      return true;
    }
  return false;
}

}  // namespace

TGripper::TGripper(const std::vector<std::string>& v) {
  // Guards the unchecked v[...] accesses below. Surplus columns are accepted and ignored.
  if (v.size() < kGripperColumns.size()) throw ExQELError(500, "A gripper row needs 44 columns");
  partNo_ = v[0];
  type_ = v[1];
  family_ = v[2];
  grippingType_ = v[3];
  double size = Number(v, 4);
  // Both tests must pass before the cast, because converting a double outside the range of int is
  // undefined. 16.0 passes, 16.5 is refused, and a NaN is refused because it differs from itself.
  if (size != std::trunc(size) || std::fabs(size) > 2147483647.0)
    throw ExQELError(500, "Gripper " + v[0] + ": DIAMETER_ is not a whole number: " + v[4]);
  diameter_ = static_cast<int>(size);
  grippingCase_ = v[5];
  weight_ = Number(v, 6);
  fzul_ = Number(v, 7);
  mxzul_ = Number(v, 8);
  myzul_ = Number(v, 9);
  mzzul_ = Number(v, 10);
  // The results are dropped, but parsing still makes a row with a non-numeric text here fail.
  for (std::size_t i = 11; i <= 15; ++i) Number(v, i);  // stored, not used
  // The pointers follow the column order C0 to S2, so one loop index serves both sets. For i = 4,
  // column 20 (K1CLOSE_) goes to close_.K1 and column 29 (K1OPEN_) to open_.K1.
  double* closeFields[] = {&close_.C0, &close_.C1, &close_.C2, &close_.K0, &close_.K1,
                           &close_.K2, &close_.S0, &close_.S1, &close_.S2};
  double* openFields[] = {&open_.C0, &open_.C1, &open_.C2, &open_.K0, &open_.K1,
                          &open_.K2, &open_.S0, &open_.S1, &open_.S2};
  for (std::size_t i = 0; i < 9; ++i) *closeFields[i] = Number(v, 16 + i);
  for (std::size_t i = 0; i < 9; ++i) *openFields[i] = Number(v, 25 + i);
  m_ = Number(v, 34);
  c_ = Number(v, 35);
  exFalse_ = Number(v, 36);
  strokeMax_ = Number(v, 37);
  Number(v, 38);  // stored, not used
  pressureMin_ = Number(v, 39);
  pressureMax_ = Number(v, 40);
  Number(v, 41);  // stored, not used
  // Any other gripping type counts as two fingers, so n_ is never 0 and can be divided by
  // directly.
  n_ = grippingType_ == "threepoint" ? 3 : 2;
}

// mf is the mass of one finger and is multiplied by n_, while mp counts once. Only this sum
// includes the gripper's own weight.
double TGripper::TotalWeight(double mp, double mf) const { return mp + weight_ + n_ * mf; }
double TGripper::MovedMass(double mp, double mf) const { return mp + n_ * mf; }
double TGripper::CentreOfMass(double cp, double cf, double mp, double mf) const {
  return Divide(cp * mp + n_ * cf * mf, mp + n_ * mf);
}
double TGripper::WeightForce(double m) { return kGravity * m; }
// Only the mass loses its sign; a negative acceleration gives a negative force.
double TGripper::InertiaForce(double a, double m) { return std::fabs(m) * a; }
// Without eccentricity gy is ignored. With it, gx = 3 and gy = 4 give a lever of 5.
double TGripper::Lever(bool eccentric, double gx, double gy) { return eccentric ? std::sqrt(gx * gx + gy * gy) : gx; }

// Friction grips share the load over n_ * mu: m = 1, safety = 2, mu = 0.1 and two fingers need
// 19.62 / 0.2 = 98.1. Position "u" returns the whole load, not a share per finger, and an unknown
// position returns 0.
double TGripper::StaticForceNeeded(const std::string& position, bool formed, double m, double safety, double mu,
                                   double alphaDeg) const {
  const double a = Radians(alphaDeg);
  const double base = kGravity * m * safety;
  if (position == "v") return formed ? base * std::tan(a) / n_ : Divide(base, n_ * mu);
  if (position == "h") return formed ? Divide(base * std::sin(a), n_ * mu) : Divide(base, n_ * mu);
  if (position == "u") return base;
  return 0;
}

double TGripper::DynamicForceNeeded(const std::string& position, const std::string& axis, bool formed, double m,
                                    double safety, double mu, double alphaDeg, double a) const {
  const double alpha = Radians(alphaDeg);
  const bool xy = axis == "x" || axis == "y";
  const bool z = axis == "z";
  if (!xy && !z) return 0;
  // Along x and y the sign of a does not matter, along z it does: a = -5 gives 14.81 for x or y
  // but 4.81 for z.
  const double acc = xy ? std::fabs(a) + kGravity : std::fabs(kGravity + a);
  const double load = acc * m * safety;
  if (position == "v") return formed ? std::tan(alpha) * load / n_ : Divide(load, n_ * mu);
  // A formed grip uses the angle only for x and y here; along z it is treated like a friction
  // grip.
  if (position == "h") return xy && formed ? Divide(load * std::sin(alpha), n_ * mu) : Divide(load, n_ * mu);
  if (position == "u") {
    if (z) return load;
    return formed ? Divide(std::tan(alpha) * load, n_ * mu) : Divide(load, n_ * mu);
  }
  return 0;
}

// Sums a lever part, quadratic in p and proportional to r, a pressure part, also quadratic in p,
// and the spring term. The S coefficients apply to r times 1000, the same scaling as in
// SpringForceTerm.
double TGripper::LinearForcePossible(bool close, double p, double r, double lift) const {
  const Coefficients& k = Set(close);
  const double lever = r * (k.S0 + k.S1 * p + k.S2 * p * p) * 1000;
  const double pressure = k.K0 + k.K1 * p + k.K2 * p * p;
  return lever + pressure + SpringForceTerm(close, r, lift);
}

// The type code is tested before the family, so the order of the branches decides which table
// wins. Where tables are split by case, a case other than G1 or G2 leaves the pointer null and the
// result false.
bool TGripper::SpringCorrection(double& kb, double& kl) const {
  const bool g1 = grippingCase_ == "G1", g2 = grippingCase_ == "G2";
  const Table* table = nullptr;
  if (Contains(type_, "PNWJ-")) {
    table = &kRule1;
  } else if (Contains(type_, "TFPX-")) {
    table = g1 ? &kRule2G1 : g2 ? &kRule2G2 : nullptr;
  } else if (Contains(type_, "TFDX-")) {
    table = g1 ? &kRule3G1 : g2 ? &kRule3G2 : nullptr;
  } else if (family_ == "~T_Gripper" && grippingType_ == "parallel") {
    const bool b = Contains(type_, "B"), f = Contains(type_, "F");
    if (!b)
      table = &kRule4NoB;
    else if (!f)
      table = g1 ? &kRule4BG1 : g2 ? &kRule4BG2 : nullptr;
    else
      table = g1 ? &kRule4BFG1 : g2 ? &kRule4BFG2 : nullptr;
  } else if (family_ == "~T_Gripper" && grippingType_ == "threepoint") {
    table = Contains(type_, "F") ? &kRule5F : &kRule5NoF;
  }
  return Lookup(table, diameter_, kb, kl);
}

double TGripper::SpringForceTerm(bool close, double r, double lift) const {
  double b = m_ * r * 1000 / 2 + c_;
  if (grippingCase_ == "G1")
    b = close ? -b : b;
  else if (grippingCase_ == "G2")
    b = close ? b : -b;
  else
    b = 0;
  double kb = 0, kl = 0;
  if (SpringCorrection(kb, kl)) b = kb * b + kl * lift;
  return b;
}

// Outside the two named families, the opening force is the closing one scaled by exFalse_. The
// quotient is rounded to a whole number before the division by 1000, so the result has at most
// three decimals.
double TGripper::AngularForcePossible(bool close, double p, double r) const {
  double x = 0;
  if (family_ == "~Micro_Gripper")
    x = close ? Divide(close_.C0 * p + close_.C1, r) : Divide(open_.C0 * p + open_.C1, r);
  else if (family_ == "~Cheap_Gripper")
    x = close ? Divide(close_.C1 * p, r) : Divide(open_.C1 * p, r);
  else
    x = close ? Divide(close_.C1 * p, r) : Divide(close_.C1 * p * exFalse_, r);
  return RoundEven(x) / 1000;
}

// The micro family returns a fixed value, whatever the direction and pressure. Otherwise the
// polynomial is rounded to one decimal first: 12.34 becomes 12.3, then 0.123.
double TGripper::LinearLeverPermissible(bool close, double p) const {
  if (family_ == "~Micro_Gripper") return open_.C0 / 100;
  const Coefficients& k = Set(close);
  const double t = k.C0 + k.C1 * p + k.C2 * p * p;
  return (RoundEven(t * 10) / 10) / 100;
}

// Only the micro family depends on p, through the same expression that AngularForcePossible
// divides by r when closing. Otherwise K1 = 2.5 gives 50 / 1000 = 0.05.
double TGripper::AngularLeverPermissible(double p) const {
  if (family_ == "~Micro_Gripper") return RoundEven(close_.C0 * p + close_.C1) / 1000;
  return RoundEven(close_.K1 * 20) / 1000;
}

// Cuts the fraction off instead of rounding, so 7.9 permits 7.
double TGripper::StrokePermissible() const { return std::trunc(strokeMax_); }

// Share of one finger. In "v" the weight force g counts for each known axis and fa is added for z:
// g = 10, fa = 4 and two fingers give 7. An unknown axis or position gives 0.
double TGripper::FingerForce(const std::string& axis, const std::string& position, double fa, double g) const {
  double q = 0;
  if (position == "h" || position == "u")
    q = axis == "x" ? fa : 0;
  else if (position == "v")
    q = axis == "x" || axis == "y" ? g : axis == "z" ? g + fa : 0;
  return q / n_;
}

double TGripper::MomentX(const std::string& axis, const std::string& position, double xs, double g,
                         double fa) const {
  double q = 0;
  if (position == "h" || position == "v")
    q = axis == "y" ? xs * fa : 0;
  else if (position == "u")
    q = axis == "x" || axis == "y" ? xs * g : axis == "z" ? xs * g + xs * fa : 0;
  return q / n_;
}

// The weight force acts on xs in "h" and on ys in "v"; in "u" it drops out and only fa
// contributes, with nothing for z.
double TGripper::MomentY(const std::string& axis, const std::string& position, double xs, double ys, double g,
                         double fa) const {
  double q = 0;
  if (position == "h")
    q = axis == "x" ? xs * g + ys * fa : axis == "y" ? xs * g : axis == "z" ? (g + fa) * xs : 0;
  else if (position == "v")
    q = axis == "x" ? ys * g + xs * fa : axis == "y" ? ys * g : axis == "z" ? ys * g + ys * fa : 0;
  else if (position == "u")
    q = axis == "x" ? ys * fa : axis == "y" ? xs * fa : 0;
  return q / n_;
}

// Same case table as MomentX with ys as the lever, so a change to MomentX changes this moment too.
double TGripper::MomentZ(const std::string& axis, const std::string& position, double ys, double g,
                         double fa) const {
  return MomentX(axis, position, ys, g, fa);
}

}  // namespace xqel::engineering
