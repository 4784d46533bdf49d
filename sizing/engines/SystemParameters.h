// The system parameters of one sizing run, as the sizing pages define them
// and every sizing service passes them on. Pressures are above ambient.
#pragma once

#include <cstdint>

struct TSysParData {
  double Stroke_In = 0;     // m; rotary drives: swivel angle in rad
  double Thrust_In = 0;     // N, signed; rotary drives: load torque in N·m
  double Angle = 0;         // mounting angle, rad
  double Friction_In = 0;   // additional friction force, N
  double MassLoad_In = 0;   // moved load mass, kg
  double Pressure_In = 0;   // supply pressure, Pa
  double TubeLength1 = 0;   // m
  double TubeLength2 = 0;   // m
  double Time_In = 0;       // wanted positioning time, s
  std::int32_t Direction = 0;  // 1: forward (extending) stroke
  bool Drueckend = false;
  double JMassLoad_In = 0;  // moment of inertia of the load, kg·m²
  bool CenterOnAxis = false;
  double Distance = 0;      // m
  double MassAngle = 0;     // rad
  double StartAngle = 0;    // rad
  double EndAngle = 0;      // rad
  double RadialAngle = 0;   // rad
  double JMassLoad_Ex = 0;  // external moment of inertia, kg·m²
  double Force3_X = 0;
  double Force3_Y = 0;
  double Force3_Z = 0;
  double Mass_LX = 0;
  double Mass_LY = 0;
  double Mass_LZ = 0;
  double Force3_LX = 0;
  double Force3_LY = 0;
  double Force3_LZ = 0;
  std::int32_t Bidirectional = 0;
};
