// The plain value records of the pneumatic components a sizing run works
// with. Lengths, diameters, conductances, rotary angles and switching times
// are SI (m, m³/(s·Pa), rad, s) once loaded; "as stored" values are copied
// from the sizing tables without scaling. A fresh record is all zero/empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A text that keeps at most N characters (UTF-8 code points) and cuts longer
// values when they are assigned, as the tube and fitting records need.
template <std::size_t N>
class TShortText {
 public:
  TShortText() = default;
  TShortText(std::string_view s) { Assign(s); }  // NOLINT: assigned like a text
  TShortText& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT
  bool empty() const { return text_.empty(); }
  static constexpr std::size_t Capacity = N;
  friend bool operator==(const TShortText& a, const TShortText& b) { return a.text_ == b.text_; }
  friend bool operator==(const TShortText& a, std::string_view b) { return a.text_ == b; }

 private:
  void Assign(std::string_view s) {
    std::size_t chars = 0, i = 0;
    while (i < s.size() && chars < N) {
      ++i;
      // Continuation bytes belong to the character before them.
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
      ++chars;
    }
    text_.assign(s.substr(0, i));
  }
  std::string text_;
};

// One connection thread or port.
struct TScrewThread {
  std::string Connector;
  std::string Calibration;  // "GEW" marks a screw thread
  double DiaOut = 0;        // as stored
  std::int32_t SerialNum = 0;
};

// One drive: double-acting or single-acting cylinder or rotary drive.
struct TCylDat {
  std::uint8_t ActionKind = 0;  // 0 double-acting, 1 rotary, 2 single pushing, 3 single pulling
  std::string PartNo;
  std::string TypeName;
  std::string Family;
  double Dz = 0;          // piston diameter, m
  double Ds = 0;          // rod diameter, m
  double MovingMass = 0;  // kg
  double MassRod = 0;     // rod mass per metre of stroke
  double PistonNum = 0;
  std::int32_t SClassS2 = 0;
  double Stroke = 0;  // m; rotary: swivel angle, rad
  double CValue = 0;
  TScrewThread PneuConnection;
  std::uint8_t CushionKind = 0;
  bool VariableStroke = false;
  double StrokeMax = 0;
  double StrokeMin = 0;
  double CushDia = 0;
  double CushLen = 0;
  double CushCValue = 0;
  double MaxEnPos = 0;    // as stored
  double SpringFMax = 0;  // N, fully compressed
  double SpringK = 0;     // N/m (the tables give N/mm)
  std::string QuaroIndex;
  bool HasKzt = false;
  std::string Kzt1Db;
  std::array<double, 11> Koef2DX{};
  std::array<double, 11> Koef2DY{};
  double M6Bar1M = 0;  // as stored
  double Radius = 0;   // m
  double AreaEff = 0;  // as stored (mm²)
  double StopRadius = 0;
  double ImpactRadiusMin = 0;  // as stored
  double ImpactAngleMin = 0;   // rad
  double ImpactAngleMax = 0;   // rad
  std::string RotaryAction;
};

// One directional valve.
struct TValve {
  std::string TypeName;
  std::string PartNo;
  std::string Family;
  std::string Ways;
  double CValue = 0;
  TScrewThread PneuConnection;
  double TimeOn = 0;  // s
  bool Loaded = false;
  std::int32_t WithSilencer = 0;
  std::string QuaroIndex;
  std::int32_t DoubleControl = 0;
  std::string Symbol;
};

// One flow-control valve (throttle).
struct TDrossel {
  std::string TypeName;
  std::string PartNo;
  std::string Family;
  TScrewThread Connector2Fitting;
  TScrewThread Connector2Cyl;
  std::int32_t FlowContrWay = 0;
  double CValue = 0;
  double CMax = 0;
  double CSetting = 0;
  std::string QuaroIndex;
};

struct TSilencer {
  std::string TypeName;
  std::string PartNo;
  std::string Family;
  TScrewThread Connector;
  double CValue = 0;
  bool Loaded = false;
};

struct TFitting {
  TShortText<30> FlType;
  TShortText<8> FlFitPartNo;
  std::int32_t FitVpe = 0;
  TShortText<30> FlFitFamily;
  double TubeDiaOut = 0;  // as stored
  TScrewThread FlConnector;
  double FlCValue = 0;
  bool Present = false;
};

// One tube with the fittings at both ends (element 0 left, 1 right).
struct TTube {
  TShortText<30> TypeName;
  TShortText<8> PartNo;
  double Vpe = 0;  // as stored
  TShortText<30> Family;
  double DiaIn = 0;
  double DiaOut = 0;
  TShortText<10> DiaOutText;
  TShortText<10> Color;
  TShortText<10> Calibration;
  double TubeC = 0;
  std::array<TFitting, 2> Fittings{};
  double TotalC = 0;
  bool Present = false;
  std::int32_t Food = 0;
};

struct TShockAbsorber {
  std::string TypeName;
  std::string PartNo;
  std::string Family;
  double Diameter = 0;   // m
  double Stroke = 0;     // m
  double RodLength = 0;  // m
  double EnergyStroke = 0;
  double EnergyHour = 0;  // as stored
  double VMax = 0;        // as stored
  double FMax = 0;        // as stored
  bool Loaded = false;
  std::int32_t SelfAdjust = 0;
  std::string QuaroIndex;
};
