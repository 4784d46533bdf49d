#include "engineering/calculators/QEL3DatEngineeringWvlV2.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "engineering/calculators/CalcNumbers.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/ProfileAccess.h"

namespace xqel::engineering {

const char* const kGripperRowAttributes[31] = {
    "PartNo",  "Type",      "TotalWeight",   "Lift",     "Lift_zul",        "Lift_per",       "Lever",
    "Lever_zul", "Lever_per", "F_stat_needed", "F_stat_possible", "F_stat_per", "F_dyn_needed", "F_dyn_possible",
    "F_dyn_per", "Fz_N",    "Fz_zul_N",      "Fz_per",   "Mx_Nm",           "Mx_zul_Nm",      "Mx_per",
    "My_Nm",   "My_zul_Nm", "My_per",        "Mz_Nm",    "Mz_zul_Nm",       "Mz_per",         "T_cal",
    "T_mogl",  "T_per",     "Ok"};

namespace {

// A figure of the row: rounded to the model's decimals where they keep two
// significant digits, so that no figure that is not 0 reads as 0.
double Figure(double x, int decimals) { return ShownFigure(x, decimals); }
std::string FigureText(double x, int decimals) { return GeneralNumberText(ShownFigure(x, decimals)); }

// The percentage of needed to permissible; outside 0..100 the row fails. A
// finger force or moment whose sign only says its direction (a braking
// acceleration, a centre of mass on the other side) loads by its amount.
std::string LoadPercentText(double needed, double permissible, bool& ok, bool byAmount = false) {
  const double ratio = Divide(byAmount ? std::fabs(needed) : needed, permissible) * 100;
  const double pct = RoundTo(ratio, 2);
  if (pct < 0 || pct > 100) ok = false;
  return pct > 150 ? ">150" : FigureText(ratio, 2);
}

}  // namespace

const char* GripperPressureReason(const TGripper& g, double pressure) {
  if (g.PressureMin() > 0 && pressure < g.PressureMin()) return "~CalcGripperPressureBelowRange";
  if (g.PressureMax() > 0 && pressure > g.PressureMax()) return "~CalcGripperPressureAboveRange";
  return "";
}

std::string EvaluateGripper(const GripperRequest& q, const TGripper& g) {
  bool ok = true;
  // The gripper's own kind chooses the formulas: a request for every family
  // of three-point grippers brings angle and radial grippers, which only the
  // angular formulas describe.
  const bool linear = g.IsLinear();
  const double lift = linear ? q.LiftNeeded : q.AngleNeeded;
  const bool close = q.ExternalGripping;
  std::vector<std::string> items;
  items.reserve(32);

  const double xs = g.CentreOfMass(q.PartX, q.FingerX, q.PartMass, q.FingerMass);
  const double m = g.MovedMass(q.PartMass, q.FingerMass);
  const double weight = TGripper::WeightForce(m);
  const double inertia = TGripper::InertiaForce(q.Acceleration, m);
  double ys = 0, r = 0;
  if (linear) {
    ys = g.CentreOfMass(q.PartY, q.FingerY, q.PartMass, q.FingerMass);
    r = TGripper::Lever(q.Eccentric, q.GrippingX, q.GrippingY);
  } else {
    ys = g.ZeroCentre();
    r = TGripper::AngularLever(q.GrippingX);
  }

  items.push_back(g.GetPartNo());
  items.push_back(g.GetTypeCode());
  items.push_back(FigureText(g.TotalWeight(q.PartMass, q.FingerMass), 2));

  {
    const double needed = Figure(linear ? lift * 1000 : lift, 2);
    const double permissible = Figure(g.StrokePermissible(), 2);
    items.push_back(GeneralNumberText(needed));
    items.push_back(GeneralNumberText(permissible));
    items.push_back(LoadPercentText(needed, permissible, ok));
  }

  const double leverNeeded = Figure(r, 3);
  const double leverPermissible =
      Figure(linear ? g.LinearLeverPermissible(close, q.Pressure) / 10 : g.AngularLeverPermissible(q.Pressure), 2);
  items.push_back(GeneralNumberText(leverNeeded));
  items.push_back(GeneralNumberText(leverPermissible));
  items.push_back(LoadPercentText(leverNeeded, leverPermissible, ok));

  const double staticNeeded =
      Figure(g.StaticForceNeeded(q.Position, q.FingerFormed, q.PartMass, q.Safety, q.Friction, q.FingerAngle), 2);
  const double dynamicNeeded = Figure(g.DynamicForceNeeded(q.Position, q.Direction, q.FingerFormed, q.PartMass,
                                                           q.Safety, q.Friction, q.FingerAngle, q.Acceleration),
                                      2);
  if (RoundTo(Divide(leverNeeded, leverPermissible) * 100, 2) <= 100) {
    const double possible = Figure(linear ? g.LinearForcePossible(close, q.Pressure, r, lift)
                                          : g.AngularForcePossible(close, q.Pressure, r),
                                   2);
    items.push_back(GeneralNumberText(staticNeeded));
    items.push_back(GeneralNumberText(possible));
    items.push_back(LoadPercentText(staticNeeded, possible, ok));
    items.push_back(GeneralNumberText(dynamicNeeded));
    items.push_back(GeneralNumberText(possible));
    items.push_back(LoadPercentText(dynamicNeeded, possible, ok));
  } else {
    items.insert(items.end(), {GeneralNumberText(staticNeeded), "-", "-", GeneralNumberText(dynamicNeeded), "-", "-"});
  }

  // The finger force and the moments against the permissible ones, by their amount.
  auto against = [&](double needed, double permissible) {
    items.push_back(FigureText(needed, 2));
    items.push_back(FigureText(permissible, 2));
    items.push_back(LoadPercentText(needed, permissible, ok, true));
  };
  against(Figure(g.FingerForce(q.Direction, q.Position, inertia, weight), 2), g.GetFzPermissible());
  against(Figure(g.MomentX(q.Direction, q.Position, xs, weight, inertia), 3), g.GetMxPermissible());
  against(Figure(g.MomentY(q.Direction, q.Position, xs, ys, weight, inertia), 3), g.GetMyPermissible());
  against(Figure(g.MomentZ(q.Direction, q.Position, ys, weight, inertia), 3), g.GetMzPermissible());

  items.insert(items.end(), {"-", "-", "-"});
  // Outside the pressure range the gripper is made for, its forces and
  // levers are the formulas' and not the gripper's: it does not fit.
  const std::string reason = GripperPressureReason(g, q.Pressure);
  if (!reason.empty()) ok = false;
  items.push_back(ok ? "-1" : "0");
  items.push_back(reason);

  std::string row;
  for (const auto& item : items) row += item + ";";
  return row;
}

}  // namespace xqel::engineering

namespace {

using namespace xqel::engineering;

class TQEL3DatEngineeringWvlV2DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatEngineeringWvlV2DataModule() : TxQELCustomDataModule("QEL3DatEngineeringWvlV2") {
    xQELAdministration.ApplicationName = "QEL3DatEngineeringWvlV2";
    xQELAdministration.ServiceType = stService;
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
  }
  TxQELDataConnection xDC{"QEL3Run"};
  TxQELDataSetDirect xDS{&xDC, "ENG_"};
};

// Part numbers that the gripper table holds but the calculator never offers.
bool IsExcluded(const std::string& partNo) {
  return partNo == "3847106" || partNo == "3847104" || partNo == "3847102";
}

class TLocalObject {
 public:
  TLocalObject(TxQELApplicationConnection& c, TQEL3DatEngineeringWvlV2DataModule& dm, TxQELService& service)
      : c_(c), dm_(dm), service_(service) {}

  void Run() {
    TCalcInputs in(c_);
    ReadParameters(in);
    // Refused inputs and inputs without a finite result answer a message
    // and no row.
    if (in.Refused()) return in.WriteRefusal(c_);
    std::string sql = BuildSelectSQL();
    TxQELCustomDataSet& rows = dm_.xDS.Open(sql, params_);
    LoadGrippers(rows);
    std::vector<std::string> evaluated;
    try {
      for (const auto& g : grippers_) evaluated.push_back(EvaluateGripper(request_, *g));
    } catch (const ECalcNoResult&) {
      return WriteNoResult(c_);
    }
    for (const auto& row : evaluated) WriteGripperRow(row);
  }

 private:
  void ReadParameters(TCalcInputs& in) {
    request_.GrippingType = c_.XML_Read_ApplicationUnitWStr("grippertype");
    request_.Family = c_.XML_Read_ApplicationUnitWStr("gripperfamily");
    request_.Direction = c_.XML_Read_ApplicationUnitWStr("direction");
    request_.Position = c_.XML_Read_ApplicationUnitWStr("position");
    request_.ExternalGripping = c_.XML_Read_ApplicationUnitBoolean("external_gripping", false);
    request_.Eccentric = c_.XML_Read_ApplicationUnitBoolean("eccentric", false);
    request_.FingerFormed = c_.XML_Read_ApplicationUnitBoolean("finger_formed", false);
    // A workpiece, a pressure, friction, a safety factor and a lever arm of
    // nothing are no gripping task: the formulas divide by them. A finger
    // angle lies below 90°, where its tangent would turn.
    static constexpr TInputRange kFingerAngle{0, std::numbers::pi / 2, false, true};
    request_.PartX = in.Number("part_x");
    request_.PartY = in.Number("part_y");
    request_.PartMass = in.Number("part_m", kPositive);
    request_.FingerX = in.Number("finger_x");
    request_.FingerY = in.Number("finger_y");
    request_.FingerMass = in.Number("finger_m", kNotNegative);
    request_.FingerJ = in.Number("finger_J");
    request_.GrippingX = in.Number("gripping_x", kPositive);
    request_.GrippingY = in.Number("gripping_y");
    request_.LiftNeeded = in.Number("lift_needed", kNotNegative);
    request_.AngleNeeded = in.Number("angle_needed", kNotNegative) * 180 / std::numbers::pi;
    request_.Acceleration = in.Number("acceleration");
    request_.Pressure = in.Number("pressure", kPositive) / 100000;
    request_.Friction = in.Number("friction", kPositive);
    request_.Safety = in.Number("safety", kPositive);
    in.Number("temperature");
    request_.FingerAngle = in.Number("finger_angle", kFingerAngle) * 57.29577951308232;
  }

  // The family, the gripping type and the subset are bound as parameters.
  std::string BuildSelectSQL() {
    int error = 0;
    std::string subset;
    QEL3Utils::GetProfileValues(&service_, error, "sysPartNoSubsetID", "", "@;@;", subset);
    params_.push_back(subset);
    std::string sql =
        "SELECT E_GRIPPERSELECTION.* FROM (E_GRIPPERSELECTION INNER JOIN X_PARTNOSUBSET ON "
        "E_GRIPPERSELECTION.PARTNO_ = X_PARTNOSUBSET.PARTNO_) WHERE X_PARTNOSUBSET.SUBSETID_ = :p1 ";
    if (request_.Family != "all") {
      sql += "AND (FAMILY_=:p2 AND GRIPPINGTYPE_=:p3)";
      params_.push_back(request_.Family);
      params_.push_back(request_.GrippingType);
    } else if (request_.GrippingType == "parallel") {
      sql += "AND (GRIPPINGTYPE_='parallel' OR GRIPPINGTYPE_='threepoint')";
    } else {
      sql += "AND (GRIPPINGTYPE_='angle' OR GRIPPINGTYPE_='radial')";
    }
    // Rows are visited in ascending type code.
    return sql + " ORDER BY E_GRIPPERSELECTION.TYPE_";
  }

  void LoadGrippers(TxQELCustomDataSet& rows) {
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string partNo = rows.FieldByName("PARTNO_").AsString();
      if (IsExcluded(partNo)) continue;
      std::vector<std::string> values;
      values.reserve(kGripperColumns.size());
      for (const auto& column : kGripperColumns) values.push_back(rows.FieldByName(column).AsString());
      grippers_.push_back(std::make_unique<TGripper>(values));
    }
  }

  void WriteGripperRow(const std::string& row) {
    c_.XML_Write_ApplicationTagStart("GripperRow", true);
    for (int n = 0; n < 31; ++n) c_.XML_Write_ApplicationAttribute(kGripperRowAttributes[n], JGetNthItemW(row, n + 1));
    // Why a gripper does not fit where its percentages cannot say it.
    if (const std::string reason = JGetNthItemW(row, 32); !reason.empty())
      c_.XML_Write_ApplicationAttribute("Reason", reason);
    c_.XML_Write_ApplicationTagStop();
  }

  TxQELApplicationConnection& c_;
  TQEL3DatEngineeringWvlV2DataModule& dm_;
  TxQELService& service_;
  GripperRequest request_;
  xqel::Params params_;
  std::vector<std::unique_ptr<TGripper>> grippers_;
};

class TQEL3DatEngineeringWvlV2Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatEngineeringWvlV2DataModule>();
  }
  void Execute(TxQELApplicationConnection& c) override {
    TLocalObject local(c, DataModuleAs<TQEL3DatEngineeringWvlV2DataModule>(), *this);
    local.Run();
  }
};

}  // namespace

void QEL3DatEngineeringWvlV2_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatEngineeringWvlV2Service>("QEL3DatEngineeringWvlV2", request, answer);
}
