// The sizing case as the logic services exchange it: the system parameters
// (element SysPar), the chosen part numbers (element SelectedComponents) and
// the common units beside them; reading with defaults, cleaning, checking and
// echoing them, the error elements and forwarding a whole request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/Service.h"
#include "sizing/engines/ComponentRecords.h"
#include "sizing/engines/SystemParameters.h"

class TxDimvaloCompDat;

namespace xqel::sizing {

inline constexpr char kSysParRangeError[] = "!!!!!!!!Values of System Parameter out of Range!";

struct TSelectedComponents {
  std::string CylPartNo, ValvePartNo, FlowValvePartNo, SilencerPartNo, AbsorberPartNo;
  std::string Tube1PartNo, Tube1FittingL, Tube1FittingR, Tube2PartNo, Tube2FittingL, Tube2FittingR;
};

// The units beside SysPar and SelectedComponents.
struct TCommonUnits {
  long long WithFCValve = 0;
  double FCValveSetting = 0;
  std::string QQRSetting, DVTreeNodeID, DVCylPartNo, CylinderType;
};

// Units below one element of the request (a page's SysPar, say); without
// that element, the units at the top level.
class TUnitScope {
 public:
  TUnitScope(const TxQELApplicationConnection& c, std::string_view element);
  // Whether the request has the element.
  bool Inside() const { return inside_; }
  bool Has(std::string_view name) const;
  std::string Text(std::string_view name, std::string_view def = {}) const;
  double Number(std::string_view name, double def = 0) const;
  long long Integer(std::string_view name, long long def = 0) const;
  bool Boolean(std::string_view name, bool def) const;

 private:
  xqel::xml::Node node_;
  bool inside_ = false;
};

// The defaults of a page's system parameters where the request has none.
struct TSysParDefaults {
  double stroke = 0, time = 1, massLoad = 10;
  long long direction = 1;
};
// Stroke, thrust, angle, friction, mass, pressure (600000 Pa), tube lengths
// (1 m), time, direction and bidirectional.
void ReadLinearSysPar(const TUnitScope& sp, TSysParData& s, const TSysParDefaults& d);
// The linear fields but the stroke, then the rotary ones; the stroke is the
// swivel angle and the load's centre lies on the axis without a distance.
void ReadRotarySysPar(const TUnitScope& sp, TSysParData& s, const TSysParDefaults& d);

// Reads a unit where a sizing request may carry it: directly under the
// application node, else inside SysPar or SelectedComponents.
class TCaseReader {
 public:
  explicit TCaseReader(const TxQELApplicationConnection& c);
  bool Has(std::string_view name) const;
  std::string Text(std::string_view name, std::string_view def = {}) const;
  double Number(std::string_view name, double def = 0) const;
  long long Integer(std::string_view name, long long def = 0) const;
  // The unit itself; an empty node when the request has none.
  xqel::xml::Node Find(std::string_view name) const;

 private:
  const TxQELApplicationConnection& c_;
  xqel::xml::Node sysPar_, components_;
};

// The engine choice of a logic service's settings: xDimvaloEngine
// "RemoteQuaro" or "LocalQuaro" (exact text) selects the remote engine;
// KvorMode "Expert" with it shows the calculation database's indexes.
struct TEngineFlags {
  bool remote = false;
  bool expert = false;
};
TEngineFlags ReadEngineFlags(const TxQELFile& settings, std::string_view engineDefault = {});

// A session sizes on this computer, whatever engine the settings name, after
// the sizing entry page found the remote engine away (or the program
// offline) and offered that; the entry page takes it back once it reaches
// the remote engine again.
bool SessionSizesLocally(TxQELService& service);
void SetSessionSizesLocally(TxQELService& service, bool local);

// The element SysPar with the defaults of a sizing case (stroke 0.2 m, mass
// 10 kg, 600000 Pa, tube lengths 1 m, time 1 s, direction 1); the guided
// fields for kind "Guide", the pushing flag (default true) for "Single", the
// angles, inertias and distance for "Rotary" (its stroke the swivel between
// the angles). Without the element the units are read anywhere in the
// request (as a page form sends them); none at all gives the defaults.
TSysParData ReadSysPar(const TxQELApplicationConnection& c, std::string_view kind);
// The units of a linear drive's limits request (top level, default 0), made
// positive in the name of the caller.
TSysParData ReadLinearLimitsCase(const TxQELApplicationConnection& c, std::string_view callerName);
// The same names read anywhere in the request with default 0 (the simulation
// services take them from either form of request).
TSysParData ReadSysParFlat(const TCaseReader& r);
// The eleven part numbers, anywhere in the request.
TSelectedComponents ReadSelectedComponents(const TCaseReader& r);
TCommonUnits ReadCommonUnits(const TxQELApplicationConnection& c);

// MakeSysParPositive and CheckSysParRanges together: false when the case is
// out of range for the kind.
bool CleanAndCheck(std::string_view callerName, TSysParData& sysPar, std::string_view kind);

// The echo of the case, in the order the pages read it, with the fields of
// the kind read by ReadSysPar.
// With rangeError the element opens with the range error of the case.
void WriteSysPar(TxQELApplicationConnection& c, const TSysParData& s, std::string_view kind,
                 bool rangeError = false);
void WriteCommonUnits(TxQELApplicationConnection& c, const TCommonUnits& u);
void WriteSelectedComponents(TxQELApplicationConnection& c, const TSelectedComponents& s);
// <Element><Kind><Message Value="text"/></Kind></Element>; with an empty
// element name the error kind stands under the application node.
void WriteErrorElement(TxQELApplicationConnection& c, std::string_view element, std::string_view kind,
                       std::string_view message);
// The range error of a case: SysPar/ParameterError/Message.
inline void WriteRangeError(TxQELApplicationConnection& c) {
  WriteErrorElement(c, "SysPar", "ParameterError", kSysParRangeError);
}

// A tube line: the tube with its left (0) and right (1) fitting and the
// conductance of the three in series.
struct TTubeLine {
  TTube tube;
  double conductance = 0;
};
// Loads the line's tube and fittings (a fitting that is not found stays open,
// conductance 100) and its conductance for the given length.
void LoadTubeLine(TxDimvaloCompDat& loader, std::string_view tubeNo, std::string_view leftNo,
                  std::string_view rightNo, double length, TTubeLine& line);

// The component the fitting at one end of a tube line screws into. Every line
// ends at the directional valve on its right, as the tube finder places it;
// line 2 starts at the flow-control valve's fitting side, or at the drive's
// port when there is no flow-control valve; line 1 starts at the supply.
enum class TTubeEndPartner { Supply, Valve, FlowControlValve, Drive };
TTubeEndPartner TubeEndPartner(bool line2, bool right, bool withFlowControlValve);
// That component's thread; null for the supply, which names none.
const TScrewThread* TubeEndThread(TTubeEndPartner partner, const TValve& valve, const TDrossel& throttle,
                                  const TCylDat& drive);
// The thread name that the fitting at one end of a tube line must carry:
// that of the component it sits at, the drive being a rotary drive for the
// kind "Rotary", else a cylinder of the stroke given; empty at the supply end
// and where the case names no such component.
std::string TubeEndThreadName(TxDimvaloCompDat& loader, std::string_view kind, const TSelectedComponents& parts,
                              double strokeM, bool line2, bool right);
// The fitting for one end of a tube line: the first fitting of the outer
// diameter (diameterFilter, or tubeDiameter when that is "-ALL-"), food grade
// when the food state says so ("EON", "DON"), with the thread given, else
// with any thread; empty when the catalogue has none.
std::string ChooseTubeEndFitting(const TxQELApplicationConnection& c, std::string_view diameterFilter,
                                 std::string_view thread, std::string_view foodState, std::string_view tubeDiameter);

// Sends the whole request of c to the named service; its answer is the input
// of answer. False (answer's error set) when the service failed.
bool ForwardRequest(TxQELService& service, const TxQELApplicationConnection& c, std::string_view receiver,
                    TxQELApplicationConnection& answer);

// The data module of a sizing logic service: settings file named after it,
// no data sets.
class TSizingDataModule : public TxQELCustomDataModule {
 public:
  explicit TSizingDataModule(std::string name) : TxQELCustomDataModule(std::move(name)) {}
};

template <const char* Name>
class TSizingService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSizingDataModule>(Name);
  }
};

}  // namespace xqel::sizing
