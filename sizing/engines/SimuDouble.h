// The stroke of a double-acting cylinder, with or without a guide: the
// driving chamber fills through the supply line while the other chamber
// exhausts; near the end an adjustable or self-adjusting cushioning, or an
// external stop, brakes the piston.
#pragma once

#include <array>
#include <cstdint>

#include "sizing/engines/SimuMethod.h"

class TSimuDouble : public TSimuMethod {
 public:
  TSimuDouble();
  explicit TSimuDouble(std::int32_t Capacity);
  ~TSimuDouble() override;
  std::string GetName() const override;

  // Fills Params from the drive and the system parameters, except the line
  // conductances SupplyC, ExhaustC and CushionC, which the caller sets. A
  // StopDistance above 0 stops the piston that far before the end position.
  // The drive record is only read.
  void SetupParameters(TSimuParameters& Params, const TCylDat& Drive, const TSysParData& SysPar,
                       double StopDistance);
  void SetRunOptions(std::int32_t SClassS2, std::uint8_t CushionKind, double FlowDiameter, double StartTime);
  // Runs the motion up to EndTime (longer when the end is reached later);
  // the result is TotalPosTime. Raises ESimuTimeout after 30 s wall time.
  double Simulate(const TSimuParameters& Params, std::int32_t SClassS2, double EndTime, double FlowDiameter,
                  double StartTime, std::uint8_t CushionKind);
  // The self-adjusting cushioning's conductance (m³/(s·Pa)) from the curve
  // at a position of the stroke: the value read from the curve less 8.
  static double CurveConductance(const std::array<double, 11>& CurveY, double Position, double StrokeLength);
  // The one the drive's curve gives where its cushioning starts in this case
  // (NaN for a drive without self-adjusting cushioning).
  double SelfAdjustingConductance(const TCylDat& Drive, const TSysParData& SysPar);
  // The exhaust conductance with which the drive reaches its end in Time_In.
  TConductanceSearch FindConductanceForTime(const TCylDat& Drive, const TSysParData& SysPar, double C0,
                                            double SupplyC, double FlowDiameter, double StartTime);

 private:
  friend class TSimuMethod;
  void PrepareRun();
  void Derivs(double* y, double* dy);
  double StepBound(const double*, const double* dy, double hPrevious) const {
    return StandardStepBound(dy, stateCount_, hPrevious);
  }
  bool CushionReached(double x) const { return x >= cushionStart_ - 0.00001; }
  bool EndReached(double x) const { return end_ - x < 0.001; }
  bool TrialEnded(double x) const { return end_ - x < 0.001; }
  double EndCoordinate() const { return end_; }
  bool KeepsStopSpeed() const { return mode_ == 2; }
  bool CannotStart(const double* y) const;
  static double Travel(double value) { return value; }
  void StartCushioning();
  void AfterStep();
  void TrackRun(const double* y);
  void FillSample(TSimuSample& sample, double acc) const;
  double FlowSpeedNow() const;
  void FinishRun();

  // Run options.
  std::int32_t sClassS2_ = 0;
  std::uint8_t cushionKind_ = 0;
  // Working values of the run.
  bool spigot_ = false;  // the spigot chamber is integrated
  double a1_ = 0, a2_ = 0, ac_ = 0, ar_ = 0;
  double d1_ = 0, d2_ = 0, length_ = 0;
  double fs_ = 0, fc_ = 0, flowArea_ = 0;
  double load_ = 0;
  double start_ = 0, cushionStart_ = 0, end_ = 0;
};
