// The checks of a sizing case before anything is computed from it: its
// numbers against the ranges of the system parameters and the data of the
// chosen drive and flow-control valve, its part numbers against the sizing
// tables. Every main control, simulation, selection and page of the sizing
// checks through these, so a case is refused the same way everywhere.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Service.h"
#include "sizing/engines/ComponentRecords.h"
#include "sizing/engines/SystemParameters.h"

class TxDimvaloCompDat;

namespace xqel::sizing {

struct TSelectedComponents;

// Text keys of the refusals (topic DIMVALO). Each names its field; the page
// fills "{field}", "{min}", "{max}", "{unit}" and "{partno}" in its text.
inline constexpr char kInputErrNumber[] = "~InputErrNumber";            // no finite number
inline constexpr char kInputErrRange[] = "~InputErrRange";              // outside {min} .. {max}
inline constexpr char kInputErrAtLeast[] = "~InputErrAtLeast";          // below {min}
inline constexpr char kInputErrPart[] = "~InputErrPart";                // not in the sizing tables
inline constexpr char kInputErrPartMissing[] = "~InputErrPartMissing";  // none chosen, but the run needs one
inline constexpr char kInputErrDriveData[] = "~InputErrDriveData";      // the drive's data give no area or conductance
inline constexpr char kInputErrFlowData[] = "~InputErrFlowData";        // a flow-control valve without flow
inline constexpr char kSimuNoResult[] = "~SimuNoResult";                // no flow estimate to search from
inline constexpr char kSimuGaveUp[] = "~SimuGaveUp";                    // the engine gave up at its step bound
inline constexpr char kSimuNoMotion[] = "~SimuNoMotion";                // not even the full supply moves the drive
inline constexpr char kInputErrNoMass[] = "~InputErrNoMass";            // nothing to move
inline constexpr char kInputErrAbsorberSwivel[] = "~InputErrAbsorberSwivel";  // absorber stroke beyond the swivel

// One refused value of a case.
struct TInputRefusal {
  std::string key;     // one of the keys above
  std::string field;   // the unit refused
  std::string label;   // text key of the field's name
  std::string partNo;  // the refused part number
  bool hasRange = false;
  double min = 0, max = 0;  // the range in the shown unit
  std::string unit;         // the shown unit; a text key when it begins with "~"
};
using TInputRefusals = std::vector<TInputRefusal>;

// Raised by a step of a main control that finds its case refused; the
// control answers the page model with the refusals instead of a result.
class ECaseRefused : public std::runtime_error {
 public:
  explicit ECaseRefused(TInputRefusals r) : std::runtime_error("refused case"), refusals(std::move(r)) {}
  TInputRefusals refusals;
};

// Where a request carries the numbers of its case.
enum class TCaseForm {
  Units,          // the case's units: inside SysPar when the request has it, else anywhere in it
  SysParameters,  // the system-parameter page's form: xQELSpinEdit_<field>Value, RadioGroupDirection
};
// Which numbers of a case a page or service checks, and where it reads them.
struct TCaseScope {
  TCaseForm form = TCaseForm::Units;
  // Only the units the request gives (a page proposes the rest itself).
  bool onlyGiven = false;
  // Only these units (a page that reads no others); empty: every unit of the kind.
  std::vector<std::string_view> units = {};
};

// The field of the system-parameter page that holds a unit of the case for
// the kind ("Mass" for MassLoad_In, "FrictionRot" for a rotary drive's
// Friction_In); empty when the page has none.
std::string_view SysParPageField(std::string_view unit, std::string_view kind);

// The case unit that a field of the system-parameter page holds for the
// kind ("Mass": MassLoad_In) and the text key of its name; empty when the
// field holds none.
struct TPageFieldName {
  std::string_view unit, label;
};
TPageFieldName SysParPageFieldName(std::string_view pageField, std::string_view kind);
// What a page translates so that its own script names a field as the
// services do: the texts of a value that is no number and of one out of its
// range, and the names of these units of the case (topic DIMVALO).
std::string FieldCheckKeys(const std::vector<std::string_view>& units, std::string_view kind);

// The drive's data give its kind's engine every area and conductance it
// divides by: its chambers (the ring beside the rod too) and, with a
// cushioning spigot, the spigot's area and the ring around it, so the spigot
// narrower than the bore; with adjustable cushioning its throttle, with
// self-adjusting cushioning a conductance above 0 from its curve where the
// cushioning starts; a double-acting cylinder its pistons, a rotary drive
// its vane's area and lever.
bool DriveDataRunnable(const TCylDat& drive, const TSysParData& s);
// The mass the engine of the drive's kind moves (kg; a rotary drive's at its
// lever): the load, and a linear drive's own piston and rod.
double MovedMass(const TCylDat& drive, const TSysParData& s);
// The reason a run or search of a called service ended without a result, by
// the text it failed with: the engine gave up at its step bound, or not even
// the full supply moves the drive. Empty for any other failure.
TInputRefusals EngineEndedWithout(std::string_view errorText);
// The drive: chosen, in the sizing tables, its data runnable, something to
// move (a load where the drive moves no mass of its own) and the stroke
// (rotary: the swivel) within its longest one.
void CheckDrive(TxDimvaloCompDat& loader, std::string_view partNo, const TSysParData& s, std::string_view kind,
                TInputRefusals& out);
// Every other part number the case gives is in its sizing table.
void CheckParts(TxDimvaloCompDat& loader, const TSelectedComponents& parts, TInputRefusals& out);
// What a simulation needs beyond the drive: a valve and both tubes.
void CheckPartsForRun(const TSelectedComponents& parts, TInputRefusals& out);
// The adjusting range of a flow-control valve whose characteristic ends at
// turnMax (-1 without one): turns from 0.1, the step the turns are given
// in, to its last turn, or a percentage from 1 to 100 without one.
struct TThrottleRange {
  double low = 1, high = 100;
  bool turns = false;
};
TThrottleRange ThrottleSettingRange(double turnMax);
// The adjusted conductance of a flow-control valve: the characteristic's
// value for the setting, else the setting as a percentage of its maximum.
double ThrottleConductance(TxQELService& service, std::string_view partNo, double setting, double cMax);
// The flow-control setting within the valve's adjusting range.
void CheckThrottleSetting(TxQELService& service, std::string_view flowValvePartNo, double setting,
                          TInputRefusals& out);
// The numbers of a case and their ranges, as the scope reads them: the
// numbers the request carries that read as no finite number or no integer,
// then the case as the service holds it (defaults filled in, made positive)
// against the ranges of its kind, a field already refused passed over.
TInputRefusals CaseRefusals(const TxQELApplicationConnection& c, const TSysParData& s, std::string_view kind,
                            const TCaseScope& scope);
// The answer's last SysPar element (and, for a unit beside it, its last echo)
// with every refused number as the request gave it, instead of the value read
// in its place (or made positive), so that no page carries that value on.
void EchoRefusedTexts(TxQELApplicationConnection& c, const TInputRefusals& refusals, std::string_view kind,
                      TCaseForm form = TCaseForm::Units);
// MakeSysParPositive and the check of every number of the kind a simulation
// reads: false, with the range error and the refusals answered, when the
// case cannot run.
bool CheckSimulationCase(TxQELApplicationConnection& c, std::string_view callerName, TSysParData& s,
                         std::string_view kind);
// All that a simulation checks before its run beyond the ranges: the drive,
// every part number, the parts a run needs and the flow-control setting.
TInputRefusals RunRefusals(TxQELService& service, TxDimvaloCompDat& loader, const TSelectedComponents& parts,
                           const TSysParData& s, double setting, std::string_view kind);
// A rotary drive's shock absorber stops the swivel by the angle of the arc
// its stroke (m) takes at the impact radius: the page's radius when it gives
// one, else the drive's stop radius (m). 0 without a radius.
double RotaryImpactRadius(double pageRadius, double stopRadius);
double AbsorberStopAngle(double absorberStroke, double impactRadius);
// The longest absorber stroke (mm) a drive is offered: half its stroke, for a
// rotary drive half the arc of its swivel (rad) at the impact radius.
double AbsorberStrokeLimitMm(double stroke, bool rotary, double impactRadius);
// An absorber whose stop angle is not less than the swivel leaves no swivel
// to run: refused, naming the absorber.
void CheckAbsorberWithinSwivel(const std::string& absorberPartNo, double stopAngle, double swivel,
                               TInputRefusals& out);
// The number of shock absorbers a drive takes, the text the request gives in
// the unit named: one or two (a whole number), else refused with that range.
void CheckAbsorberCount(std::string_view text, std::string_view unit, TInputRefusals& out);
// A pressure (Pa) above the drive's stored maximum (bar; 0: none known),
// refused with the range from the case's lowest pressure to it.
void CheckPressureWithin(double pressure, double pressureMaxBar, std::string_view kind, TInputRefusals& out);
// A stroke beyond the longest one of the node's drives (mm; 0: none known).
void CheckStrokeWithin(double strokeM, double longestMm, TInputRefusals& out);

// <InputError><Message Value="key" Field=".." Label=".." Min=".." Max=".." Unit=".." PartNo=".."/>...</InputError>
void WriteInputErrors(TxQELApplicationConnection& c, const TInputRefusals& refusals);
// For a user of US units: the ranges of the answer's refusals in the unit
// the page shows each field in (psi, lb, ft, lbf, ft·lbf, lb·in²), six
// significant digits, with the units table's factors; a length in mm in ft
// where the request is the system-parameter page's form, whose fields show
// it so.
void ShowRefusalsInUsUnits(TxQELApplicationConnection& c);
// The keys the page must translate for the refusals, as a translation list
// of topic DIMVALO; empty without refusals.
std::string InputErrorKeys(const TInputRefusals& refusals);
// The keys of an InputError element another service answered.
std::string InputErrorKeys(const xqel::xml::Node& inputError);
// A translation list followed by the refusals' keys.
std::string WithInputErrorKeys(std::string_view list, const TInputRefusals& refusals);
// A single refusal of the whole case (no field).
TInputRefusal CaseRefusal(std::string_view key);

}  // namespace xqel::sizing
