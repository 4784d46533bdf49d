// One stroke of a single-acting cylinder with a return spring: the advance
// stroke fills the one chamber from the supply line against spring and load,
// the return stroke lets the spring drive the piston back while the chamber
// exhausts.
#pragma once

#include <cstdint>

#include "sizing/engines/SimuMethod.h"

class TSimuSingle : public TSimuMethod {
 public:
  TSimuSingle();
  explicit TSimuSingle(std::int32_t Capacity);
  ~TSimuSingle() override;
  std::string GetName() const override;

  // Fills Params except SupplyC and ExhaustC; the drive record is only read.
  void SetupParameters(TSimuParameters& Params, const TCylDat& Drive, const TSysParData& SysPar);
  // As SetupParameters, stopping the piston StopDistance before the end.
  void SetupParametersWithStop(TSimuParameters& Params, const TCylDat& Drive, const TSysParData& SysPar,
                               double StopDistance);
  // Reserved is kept for the callers and not read by the run. SpringForce
  // (N) is the spring's force at the end of the pressurised stroke, SpringRate
  // (N/m) how much it loses per metre back towards its rest position.
  void SetRunOptions(std::uint8_t Advance, double Reserved, double SpringForce, double SpringRate,
                     double StartTime);
  double Simulate(const TSimuParameters& Params, std::uint8_t Advance, double EndTime, double Reserved,
                  double SpringForce, double SpringRate, double StartTime);
  // The line conductance (supply and exhaust alike) for which the stroke takes
  // TargetTime.
  TConductanceSearch FindConductanceForTime(const TCylDat& Drive, const TSysParData& SysPar, double C0,
                                            double TargetTime, double StartTime, std::uint8_t Advance,
                                            double StopDistance);
  // The chamber a single-acting cylinder fills, whichever stroke is run: a
  // pulling cylinder takes its air on the rod side, a pushing one on the full
  // bore; a cylinder whose table names neither follows the case's flag. The
  // drive's class plays no part in it.
  static bool RodSideChamber(const TCylDat& Drive, const TSysParData& SysPar);

 private:
  friend class TSimuMethod;
  void Setup(TSimuParameters& Params, const TCylDat& Drive, const TSysParData& SysPar, bool withStop,
             double StopDistance);
  void PrepareRun();
  void Derivs(double* y, double* dy);
  double StepBound(const double* y, const double* dy, double hPrevious) const;
  bool CushionReached(double x) const { return x >= cushionStart_ - 0.00001; }
  bool EndReached(double x) const { return end_ - x < 0.001; }
  bool TrialEnded(double x) const { return end_ - x < 0.001; }
  double EndCoordinate() const { return end_; }
  static bool KeepsStopSpeed() { return false; }
  bool CannotStart(const double* y) const;
  static double Travel(double value) { return value; }
  void StartCushioning();
  void AfterStep() {}
  void TrackRun(const double* y);
  void FillSample(TSimuSample& sample, double acc) const;
  double FlowSpeedNow() const;
  void FinishRun();
  double NetForce(double x, double p) const;
  // The spring's force when the air has moved the piston that far from its
  // rest position.
  double SpringForce(double pressurisedTravel) const;

  // Run options.
  bool advance_ = true;
  double reserved_ = 0;
  double springForce_ = 0;
  double springRate_ = 0;
  // Working values of the run.
  double area_ = 0, dead_ = 0, length_ = 0;
  double fs_ = 0, fc_ = 0, flowArea_ = 0;
  double load_ = 0;
  double start_ = 0, cushionStart_ = 0, end_ = 0;
};
