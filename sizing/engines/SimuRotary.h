// The swivel of a pneumatic rotary drive, in either direction: the
// double-acting model on the arc of the drive's lever radius (angles become
// arc lengths, the load's inertia an equivalent mass, torques forces), with
// the results converted back to degrees.
#pragma once

#include <cstdint>

#include "sizing/engines/SimuMethod.h"

class TSimuRotary : public TSimuMethod {
 public:
  TSimuRotary();
  explicit TSimuRotary(std::int32_t Capacity);
  ~TSimuRotary() override;
  std::string GetName() const override;

  // Fills Params except the line conductances; a StopAngle above 0 stops the
  // swivel that far before the end angle.
  void SetupParameters(TSimuParameters& Params, const TCylDat& Drive, const TSysParData& SysPar,
                       double StopAngle);
  // SClassS2 is kept for the callers and not read by the run; EffectiveArea
  // in mm².
  void SetRunOptions(std::int32_t SClassS2, std::uint8_t CushionKind, double FlowDiameter, double StartTime,
                     double EffectiveArea);
  // Direction 1 swivels towards larger angles, anything else towards smaller.
  double Simulate(const TSimuParameters& Params, std::int32_t SClassS2, double EndTime, double FlowDiameter,
                  double StartTime, std::uint8_t CushionKind, double EffectiveArea, std::int32_t Direction);
  TConductanceSearch FindConductanceForTime(const TCylDat& Drive, const TSysParData& SysPar, double C0,
                                            double SupplyC, double FlowDiameter, double StartTime);

 private:
  friend class TSimuMethod;
  void PrepareRun();
  void Derivs(double* y, double* dy);
  double StepBound(const double*, const double* dy, double hPrevious) const {
    return StandardStepBound(dy, stateCount_, hPrevious);
  }
  bool CushionReached(double x) const {
    return forward_ ? x >= cushionStart_ - 0.00001 : x <= cushionStart_ + 0.00001;
  }
  bool EndReached(double x) const { return forward_ ? end_ - x < 0.001 : x - end_ < 0.001; }
  bool TrialEnded(double x) const { return sign_ * (end_ - x) < 0.001; }
  double EndCoordinate() const { return end_; }
  bool KeepsStopSpeed() const { return mode_ == 2; }
  bool CannotStart(const double* y) const;
  double Travel(double value) const { return sign_ * value; }
  void StartCushioning();
  void AfterStep();
  void TrackRun(const double* y);
  void FillSample(TSimuSample& sample, double acc) const;
  double FlowSpeedNow() const;
  void FinishRun();

  // Run options.
  std::int32_t sClassS2_ = 0;
  std::uint8_t cushionKind_ = 0;
  double effectiveArea_ = 0;
  bool forward_ = true;
  // Working values of the run, on the arc.
  bool spigot_ = false;
  double sign_ = 1;  // DirectionSign
  double travel_ = 1;  // +1 forward, -1 backward
  double k_ = 0;     // arc length to degrees
  double a1_ = 0, a2_ = 0, ac_ = 0, ar_ = 0;
  double d1_ = 0, d2_ = 0, length_ = 0;
  double fs_ = 0, fc_ = 0, flowArea_ = 0;
  double load_ = 0;
  double start_ = 0, cushionStart_ = 0, end_ = 0;
};
