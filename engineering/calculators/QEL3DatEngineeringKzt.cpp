/*
 * Finds the shock absorbers that suit a given load case and writes them with their load figures
 * and limits. RunShock first reads the inputs and stops at refused or missing ones. Evaluate then
 * computes the load once, judges each absorber of the caller's part number subset against it and
 * sorts the candidates by rating. Only after that does WriteShockAnswer write rows or, if none
 * suits, messages. The steps share loadCase_, q_, load_ and candidates_, so their order matters.
 */
#include "engineering/calculators/QEL3DatEngineeringKzt.h"

#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "engineering/calculators/CalcNumbers.h"
#include "engineering/calculators/ShockAbsorber.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "support/CatalogClients.h"
#include "support/PhysicalUnits.h"
#include "support/ProfileAccess.h"

namespace {

using namespace xqel::engineering;

class TQEL3DatEngineeringKztDataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatEngineeringKztDataModule() : TxQELCustomDataModule("QEL3DatEngineeringKzt") {
    xQELAdministration.ApplicationName = "QEL3DatEngineeringKzt";
    xQELAdministration.ServiceType = stService;
  }
  // Declared before the data set, which takes its address; members are destroyed in reverse order,
  // so the connection outlives the data set.
  TxQELDataConnection xDC{"QEL3Run"};
  TxQELDataSetDirect xDS{&xDC};
};

class TLocalObject {
 public:
  TLocalObject(TxQELApplicationConnection& c, TQEL3DatEngineeringKztDataModule& dm, TxQELService& service)
      : c_(c), dm_(dm), service_(service) {}

  void RunShock() {
    TCalcInputs in(c_);
    ReadShockParameters(in);
    // Comes before the check for missing inputs, so a value outside its range is reported as
    // refused and not as missing.
    if (in.Refused()) return in.WriteRefusal(c_);
    // Returns the message key of a missing input, or an empty text when the case has what it
    // needs. The key is written as the second message and also looks up the unit and range.
    std::string missing = MissingShockInput(loadCase_, q_);
    if (!missing.empty()) {
      c_.XML_Write_ApplicationUnitWStr("Message", "~InputOfDataIsRequiredFor");
      c_.XML_Write_ApplicationUnitWStr("Message", missing);
      // With the range the case takes it in, so that the page names it.
      const ShockRequiredInput required = RequiredShockInput(missing);
      WriteInvalidInput(c_, required.Unit, &required.Range);
      return;
    }
    // Case 5 divides by the radius to the absorber too.
    if (loadCase_ == 5 && q_.RadiusToShockAbsorber == 0) {
      // The reading accepts 0 for this radius under kNotNegative, so the refusal is added here by
      // hand, with the stricter range.
      in.Refuse("RadiusToShockAbsorber", &kPositive);
      return in.WriteRefusal(c_);
    }
    // Inputs whose figures are not finite answer a message instead of rows.
    try {
      Evaluate();
    } catch (const ECalcNoResult&) {
      // Evaluate writes nothing to the answer, so dropping the candidates is enough to leave only
      // the message.
      candidates_.clear();
      return WriteNoResult(c_);
    }
    WriteShockAnswer();
  }

 private:
  void Evaluate() {
    // Needed before the loop, because each row is evaluated against this one load.
    load_ = ComputeLoadCase(loadCase_, q_);
    // The subset is bound as a parameter; rows come in table order.
    std::string subset;
    QEL3Utils::GetPartNoSubsetID(&service_, subset);
    TxQELCustomDataSet& rows = dm_.xDS.Open(
        "SELECT E_SHOCKABSORBER.* FROM (E_SHOCKABSORBER INNER JOIN X_PARTNOSUBSET ON E_SHOCKABSORBER.PARTNO_ = "
        "X_PARTNOSUBSET.PARTNO_) WHERE X_PARTNOSUBSET.SUBSETID_ = :p1 ORDER BY E_SHOCKABSORBER.rowid",
        {subset});
    for (rows.First(); !rows.Eof(); rows.Next()) {
      auto a = std::make_unique<TShockAbsorberObject>();
      a->PartNo = rows.FieldByName("PARTNO_").AsString();
      a->OrderCode = rows.FieldByName("ORDERCODE_").AsString();
      a->Group = rows.FieldByName("GROUP_").AsString();
      a->Cushioning = rows.FieldByName("CUSHIONING_").AsString();
      a->Thread = rows.FieldByName("THREAD_").AsString();
      a->Medium = rows.FieldByName("MEDIUM_").AsString();
      a->Diameter = static_cast<int>(Whole(rows, "DIAMETERMM_"));
      a->Stroke = static_cast<int>(Whole(rows, "STROKEMM_"));
      a->Wmax = Number(rows, "WTOT_");
      a->Whmax = Number(rows, "WTOTH_");
      a->Vmin = Number(rows, "VMIN_");
      a->Vmax = Number(rows, "VMAX_");
      a->Mmax = Number(rows, "MMAX_");
      a->Fmax = Number(rows, "FMAX_");
      a->AngleDeg = Number(rows, "ANGLEDEG_");
      // Derived from the medium text and set before Evaluate is called on the object, like the
      // other fields.
      a->Elastomer = a->Medium == "~Elastomer";
      // The shared messages_ collects texts across all rows; they reach the answer only if no
      // absorber suits.
      a->Evaluate(load_, loadCase_, q_, messages_);
      // Builds one flat list for the blob server, split at ";" later: parts A and B give
      // "PartNo;A;PIC;PartNo;B;PIC;". Unsuitable absorbers are included, because the rating has
      // not run yet.
      pictures_ += "PartNo;" + a->PartNo + ";PIC;";
      candidates_.push_back(std::move(a));
    }
    // Both run once over the complete list, rating before sorting, since the sort goes by the
    // rating.
    RateCandidates(candidates_);
    SortByRating(candidates_);
    // The answer's figures and percentages, so that none is written that
    // cannot be shown.
    for (const auto& a : candidates_) {
      if (!a->Suitable) continue;
      // The returned texts are dropped; the calls are made for the exception they may raise while
      // the answer is still empty. The figures mirror those in WriteKztData, so a figure added
      // there needs its counterpart here.
      FormatOneDecimal(load_.W1);
      FormatOneDecimal(a->W2);
      const std::pair<double, double> limits[] = {{a->W3, a->Wmax},    {a->Wh, a->Whmax}, {load_.V, a->Vmax},
                                                  {load_.Me, a->Mmax}, {load_.F, a->Fmax},
                                                  {a->ImpactAngle, xPhysicsNarrow::ConvertToSI(cUM_deg, a->AngleDeg)}};
      for (const auto& [value, limit] : limits) {
        FormatOneDecimal(value);
        FormatOneDecimal(limit);
        PercentOfLimit(value, limit);
      }
    }
  }

  // The values the load case uses may not be negative (0 stays for the
  // check of the missing inputs); the absorbers that share the load are
  // counted; an incline lies within a quarter turn either way; the cycle rate
  // within the sizing's (up to 6 strokes a second).
  void ReadShockParameters(TCalcInputs& in) {
    // The limits are in radians, about 1.571 either way: 80 degrees (1.396) is accepted, 95
    // degrees (1.658) is not.
    static constexpr TInputRange kIncline{-std::numbers::pi / 2, std::numbers::pi / 2};
    static constexpr TInputRange kStrokesPerSecond{0, 6};
    // Configuration 0 means linear and any other value rotary. Only the matching case number is
    // read; the other stays 0 for LoadCaseOf.
    const long long configuration = in.Whole("Configuration", 0);
    long long linearCase = 0, rotaryCase = 0;
    if (configuration == 0)
      linearCase = in.Whole("LinearCase", 0);
    else
      rotaryCase = in.Whole("RotaryCase", 0);
    const ShockLoadCase k = loadCase_ = LoadCaseOf(configuration, linearCase, rotaryCase);
    // Case 5 is rotary but not turning: it takes a moment of inertia and a radius like cases 3 and
    // 4, but an impact velocity and an additional force like the linear ones.
    const bool linear = k <= 2, turning = k == 3 || k == 4, rotary = k >= 3;
    // An input the case does not use gets kAnyAmount, so a leftover value in a field that plays no
    // part cannot block the request. In case 1, for example, a negative Torque passes.
    auto range = [](bool used, const TInputRange& r) { return used ? r : kAnyAmount; };
    q_.Mass = in.Number("Mass", range(linear, kNotNegative));
    q_.Count = in.Number("ShockAbsorberCount", kCount, "1");
    q_.StrokesPerSecond = in.Number("StrokesPerSecond", kStrokesPerSecond);
    q_.ImpactVelocity = in.Number("ImpactVelocity", range(!turning, kNotNegative));
    q_.Angle = in.Number("Angle", range(k == 1, kIncline));
    q_.AngularVelocity = in.Number("AngularVelocity", range(turning, kNotNegative));
    q_.MomentOfInertia = in.Number("MomentOfInertia", range(rotary, kNotNegative));
    q_.RadiusToShockAbsorber = in.Number("RadiusToShockAbsorber", range(rotary, kNotNegative));
    q_.AdditionalForce = in.Number("AdditionalForce", range(!turning, kNotNegative));
    q_.Torque = in.Number("Torque", range(turning, kNotNegative));
    q_.RadiusToDrive = in.Number("RadiusToDrive", range(k == 5, kNotNegative));
    // A value the case needs and that was refused names the range the case
    // really takes it in (0, and an impact velocity above 3 m/s, are refused
    // after the reading as missing inputs, with that range too).
    const std::pair<bool, const char*> needed[] = {
        {linear, "~MovingMass"},   {!turning, "~ImpactVelocity"}, {turning, "~AngularVelocity"},
        {rotary, "~MassMomentOfInertia"}, {turning, "~Torque"},  {rotary, "~RadiusToShockAbsorber"}};
    // Unit also serves as the input's name in TCalcInputs. Only inputs that are already refused
    // are refused again, now with the narrower range; a valid input is not touched.
    for (const auto& [used, key] : needed) {
      const ShockRequiredInput required = RequiredShockInput(key);
      if (used && in.Refused(required.Unit)) in.Refuse(required.Unit, &required.Range);
    }
  }

  // A text that does not parse ends the whole request with the part number and field named,
  // instead of skipping the row.
  static double Number(const TxQELCustomDataSet& rows, const char* field) {
    double v = 0;
    if (!ParseDecimal(rows.FieldByName(field).AsString(), v))
      throw ExQELError(500, std::string("Shock absorber ") + rows.FieldByName("PARTNO_").AsString() + ": " + field +
                                " is not a number");
    return v;
  }
  static long long Whole(const TxQELCustomDataSet& rows, const char* field) {
    // The range test is written as a negation so that a NaN, which fails both comparisons, is
    // refused as well. 25.0 passes and 25.5 does not, because the cast drops the fraction and the
    // values then differ.
    double v = Number(rows, field);
    // The range first: converting a value beyond long long is undefined.
    if (!(v <= 2147483647.0 && v >= -2147483648.0) || v != static_cast<double>(static_cast<long long>(v)))
      throw ExQELError(500, std::string("Shock absorber ") + rows.FieldByName("PARTNO_").AsString() + ": " + field +
                                " is not a whole number");
    return static_cast<long long>(v);
  }

  // The percentage is taken from the unrounded figures, not from the one-decimal texts beside it.
  void WriteLimit(const char* name, double result, double max) {
    c_.XML_Write_ApplicationTagStart(name, true);
    c_.XML_Write_ApplicationAttribute("Result", FormatOneDecimal(result));
    c_.XML_Write_ApplicationAttribute("Max", FormatOneDecimal(max));
    c_.XML_Write_ApplicationAttribute("Percent", PercentOfLimit(result, max));
    c_.XML_Write_ApplicationTagStop();
  }

  // Values from load_ are the same in every KztData block; those from a belong to the one
  // absorber.
  void WriteKztData(const TShockAbsorberObject& a) {
    c_.XML_Write_ApplicationTagStart("KztData");
    c_.XML_Write_ApplicationUnitWStr("PartNo", a.PartNo);
    c_.XML_Write_ApplicationUnitWStr("Type", a.OrderCode);
    c_.XML_Write_ApplicationUnitWStr("MountingThread", a.Thread);
    c_.XML_Write_ApplicationUnitWStr("CushioningCharacteristic", a.Cushioning);
    c_.XML_Write_ApplicationUnitWStr("Diameter", std::to_string(a.Diameter));
    c_.XML_Write_ApplicationUnitWStr("Stroke", std::to_string(a.Stroke));
    c_.XML_Write_ApplicationUnitWStr("Proposed", a.Proposed ? "True" : "False");
    c_.XML_Write_ApplicationUnitWStr("KineticEpS", FormatOneDecimal(load_.W1));
    c_.XML_Write_ApplicationUnitWStr("WorkingEpS", FormatOneDecimal(a.W2));
    WriteLimit("EnergyReqpS", a.W3, a.Wmax);
    WriteLimit("EnergyReqph", a.Wh, a.Whmax);
    WriteLimit("ImpactVelocity", load_.V, a.Vmax);
    WriteLimit("Load", load_.Me, a.Mmax);
    WriteLimit("AdditionalForce", load_.F, a.Fmax);
    // The table holds degrees while ImpactAngle is in radians, so the limit is converted before
    // the two are compared: 30 degrees becomes about 0.524.
    const double limit = xPhysicsNarrow::ConvertToSI(cUM_deg, a.AngleDeg);
    // An impact angle of 0 is written as -1 in all three attributes, so the element is present in
    // either case.
    if (a.ImpactAngle == 0) {
      c_.XML_Write_ApplicationTagStart("ImpactAngle", true);
      for (const char* attr : {"Result", "Max", "Percent"}) c_.XML_Write_ApplicationAttribute(attr, "-1");
      c_.XML_Write_ApplicationTagStop();
    } else {
      WriteLimit("ImpactAngle", a.ImpactAngle, limit);
    }
    c_.XML_Write_ApplicationUnitWStr("PosCushioningForce", "-1");
    c_.XML_Write_ApplicationTagStop();
  }

  void WriteShockAnswer() {
    c_.XML_Write_ApplicationUnitWStr("dummy", "dummy");
    bool written = false;
    // The candidates are already sorted, so the rows appear in rating order. Unsuitable ones are
    // skipped here, not removed from the list.
    for (const auto& a : candidates_)
      if (a->Suitable) {
        WriteKztData(*a);
        written = true;
      }
    if (written) {
      // The blob server answers into a call of its own; its data set joins this answer.
      TxQELApplicationConnection blobs;
      // The separate connection needs this request's context before the blob call uses it.
      blobs.CopyContextFrom(c_);
      // If the call returns false, the answer simply goes out without pictures; the absorber rows
      // are already written.
      if (QEL3BlobServerV1_GetBlobFileNamesDataSet(&service_, pictures_, true, ";", "/", blobs, "BlobPictures"))
        for (const auto& node : blobs.XML_Read_ApplicationDOMNodes("xQELDataset")) c_.XML_Write_ApplicationXMLNode(node);
      return;
    }
    c_.XML_Write_ApplicationUnitWStr("Message", "~NoShockAbsorberForThisProblem");
    c_.XML_Write_ApplicationUnitWStr("Message", "~OrChangeUserInputs...");
    // The reasons gathered during the evaluation follow the two general messages.
    for (const auto& m : messages_) c_.XML_Write_ApplicationUnitWStr("Message", m);
  }

  TxQELApplicationConnection& c_;
  TQEL3DatEngineeringKztDataModule& dm_;
  TxQELService& service_;
  // Set by ReadShockParameters together with q_; the checks and Evaluate rely on both.
  ShockLoadCase loadCase_ = 0;
  ShockRequest q_;
  ShockLoad load_;
  std::string pictures_;
  ShockCandidates candidates_;
  std::vector<std::string> messages_;
};

class TQEL3DatEngineeringKztService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    // Execute fetches the module as exactly this type, so the two must be changed together.
    return std::make_unique<TQEL3DatEngineeringKztDataModule>();
  }
  void Execute(TxQELApplicationConnection& c) override {
    TLocalObject(c, DataModuleAs<TQEL3DatEngineeringKztDataModule>(), *this).RunShock();
  }
};

}  // namespace

void QEL3DatEngineeringKzt_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatEngineeringKztService>("QEL3DatEngineeringKzt", request, answer);
}
