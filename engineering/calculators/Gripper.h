// The gripper model: one row of the gripper table with its formulas for
// masses, centres of mass, needed and possible gripping forces, per-finger
// forces and moments, and the permissible values they are compared with.
// Every formula is a pure function of the row and the values handed in.
#pragma once

#include <string>
#include <vector>

namespace xqel::engineering {

// The 44 columns of a gripper row, in the order the model reads them.
extern const std::vector<std::string> kGripperColumns;

class TGripper {
 public:
  // values: the 44 column texts in kGripperColumns order. A numeric text that
  // is not a number (an empty one included) fails the request.
  explicit TGripper(const std::vector<std::string>& values);

  const std::string& GetPartNo() const { return partNo_; }
  const std::string& GetTypeCode() const { return type_; }
  const std::string& GrippingType() const { return grippingType_; }
  // 3 for a three-point gripper, else 2.
  int FingerCount() const { return n_; }
  // Parallel and three-point grippers move their fingers along a line.
  bool IsLinear() const { return grippingType_ == "parallel" || grippingType_ == "threepoint"; }

  double TotalWeight(double mp, double mf) const;
  double MovedMass(double mp, double mf) const;
  double CentreOfMass(double cp, double cf, double mp, double mf) const;
  double ZeroCentre() const { return 0; }
  static double WeightForce(double m);
  static double InertiaForce(double a, double m);
  static double Lever(bool eccentric, double gx, double gy);
  static double AngularLever(double gx) { return gx; }

  double StaticForceNeeded(const std::string& position, bool formed, double m, double safety, double mu,
                           double alphaDeg) const;
  double DynamicForceNeeded(const std::string& position, const std::string& axis, bool formed, double m,
                            double safety, double mu, double alphaDeg, double a) const;
  double LinearForcePossible(bool close, double p, double r, double lift) const;
  double SpringForceTerm(bool close, double r, double lift) const;
  double AngularForcePossible(bool close, double p, double r) const;
  double LinearLeverPermissible(bool close, double p) const;
  double AngularLeverPermissible(double p) const;
  double StrokePermissible() const;
  double GetFzPermissible() const { return fzul_; }
  double GetMxPermissible() const { return mxzul_; }
  double GetMyPermissible() const { return myzul_; }
  double GetMzPermissible() const { return mzzul_; }
  // The pressure range (bar) the gripper is made for; a bound of 0 or less
  // is not stored.
  double PressureMin() const { return pressureMin_; }
  double PressureMax() const { return pressureMax_; }

  double FingerForce(const std::string& axis, const std::string& position, double fa, double g) const;
  double MomentX(const std::string& axis, const std::string& position, double xs, double g, double fa) const;
  double MomentY(const std::string& axis, const std::string& position, double xs, double ys, double g,
                 double fa) const;
  double MomentZ(const std::string& axis, const std::string& position, double ys, double g, double fa) const;

 private:
  struct Coefficients {
    double C0, C1, C2, K0, K1, K2, S0, S1, S2;
  };
  const Coefficients& Set(bool close) const { return close ? close_ : open_; }
  // The spring correction (kb, kL) for this gripper's type, family, case and
  // size; false when no table applies or the size has no entry.
  bool SpringCorrection(double& kb, double& kl) const;

  std::string partNo_, type_, family_, grippingType_, grippingCase_;
  int diameter_ = 0;
  int n_ = 2;
  double weight_ = 0, fzul_ = 0, mxzul_ = 0, myzul_ = 0, mzzul_ = 0;
  Coefficients close_{}, open_{};
  double m_ = 0, c_ = 0, exFalse_ = 0, strokeMax_ = 0;
  double pressureMin_ = 0, pressureMax_ = 0;
};

}  // namespace xqel::engineering
