// QEL3DatEngineeringWvlV2: the gripper calculator. For a workpiece with its
// fingers, a motion and a pressure it evaluates every gripper of the chosen
// family and gripping type and answers one GripperRow per gripper.
#pragma once

#include <string>

#include "engineering/calculators/Gripper.h"

namespace xqel::engineering {

// The request values handed to the evaluation of one gripper.
struct GripperRequest {
  std::string Family, GrippingType, Direction, Position;
  bool Eccentric = false, ExternalGripping = false, FingerFormed = false;
  double PartX = 0, PartY = 0, PartMass = 0;
  double LiftNeeded = 0;   // m
  double AngleNeeded = 0;  // degrees
  double FingerX = 0, FingerY = 0, FingerMass = 0;
  double GrippingX = 0, GrippingY = 0, FingerJ = 0;
  double Acceleration = 0;
  double Pressure = 0;  // bar
  double Friction = 0, Safety = 0;
  double FingerAngle = 0;  // degrees
};

// The 31 items of a gripper's result row, then the text key of the reason it
// does not fit where no percentage says it (empty when none), each followed by ";".
std::string EvaluateGripper(const GripperRequest& request, const TGripper& gripper);
// "~CalcGripperPressureBelowRange" or "~CalcGripperPressureAboveRange" for a
// pressure (bar) outside the gripper's stored range, else "".
const char* GripperPressureReason(const TGripper& gripper, double pressure);

// The 31 attribute names of GripperRow, in item order.
extern const char* const kGripperRowAttributes[31];

}  // namespace xqel::engineering

void QEL3DatEngineeringWvlV2_XML_Execute(const std::string& request, std::string& answer);
