#include "engineering/calculators/QEL3DatEngineeringRqmV2.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "engineering/calculators/CalcNumbers.h"
#include "engineering/calculators/Separator.h"
#include "framework/Service.h"

namespace {

using namespace xqel::engineering;

class TQEL3DatEngineeringRqmV2DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatEngineeringRqmV2DataModule() : TxQELCustomDataModule("QEL3DatEngineeringRqmV2") {
    xQELAdministration.ApplicationName = "QEL3DatEngineeringRqmV2";
    xQELAdministration.ServiceType = stService;
  }
};

// The words of a part-number list: separated by ";", "," or blanks.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : text + ";") {
    if (ch == ';' || ch == ',' || ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  return words;
}

class TLocalObject {
 public:
  explicit TLocalObject(TxQELApplicationConnection& c) : c_(c) {}

  void RunSeparator() {
    TCalcInputs in(c_);
    ReadSeparatorParameters(in);
    // Refused inputs and inputs without a finite result answer a message
    // and no row.
    if (in.Refused()) return in.WriteRefusal(c_);
    BuildModels();
    try {
      for (auto& m : models_) m->Compute(app_);
    } catch (const ECalcNoResult&) {
      return WriteNoResult(c_);
    }
    WriteSeparatorRows();
  }

 private:
  // A distance the page sends in metres, in mm to a millionth of a mm: the
  // digits a typed length carries, without the binary rest of its scaling
  // (28.8 mm arrives as 0.028800000000000003 m), so that a distance L equal
  // to a type's own gives a load of 0.
  static double Millimetres(double metres) { return std::round(metres * 1e9) / 1e6; }

  // Workpieces are counted; masses, distances, the pressure, the speed and
  // the friction of nothing are no task (the formulas divide by most of
  // them); an incline lies between 1 and 90 whole degrees.
  void ReadSeparatorParameters(TCalcInputs& in) {
    partNos_ = Words(c_.XML_Read_ApplicationUnitWStr("PartNoList"));
    app_.Horizontal = c_.XML_Read_ApplicationUnitBoolean("Anwendung_Horizontal", true);
    app_.N = in.Number("Anzahl_N", kCount);
    app_.W = in.Number("Gewicht_W", kPositive) * 9.81;
    app_.L = Millimetres(in.Number("Abstand_L", kPositive));
    app_.R = Millimetres(in.Number("Offset_R", kNotNegative));
    app_.P = in.Number("Druck_P", kPositive) / 100000;
    if (app_.Horizontal) {
      app_.V = in.Number("Geschwindigkeit_V", kPositive) * 1000;
      app_.F = in.Number("Reibung_f", kPositive);
    } else {
      // Whole degrees from 1 to 90, in the radians the page sends.
      static constexpr TInputRange kIncline{std::numbers::pi / 180, std::numbers::pi / 2};
      app_.Alpha = WholeDegrees(in.Number("Winkel"));
      if (app_.Alpha < 1 || app_.Alpha > 90) in.Refuse("Winkel", &kIncline);
      app_.H = Millimetres(in.Number("Abstand_H", kNotNegative));
    }
  }

  void BuildModels() {
    for (const auto& k : SeparatorTable())
      for (const auto& p : partNos_)
        if (p == k.PartNo) {
          models_.push_back(std::make_unique<TVereinzler>(k));
          break;
        }
  }

  void WriteSeparatorRows() {
    for (bool passing : {true, false})
      for (const auto& m : models_)
        if (m->Pass == passing) WriteRow(*m);
  }

  void WriteRow(const TVereinzler& m) {
    // Two decimals, or two significant digits where they would read 0.
    auto text = [](double x) { return GeneralNumberText(ShownFigure(x, 2)); };
    c_.XML_Write_ApplicationTagStart("SeperatorRow", true);
    c_.XML_Write_ApplicationAttribute("Name", m.Constants().Type);
    c_.XML_Write_ApplicationAttribute("TNR", m.Constants().PartNo);
    // A pressure that holds nothing back has no static load.
    c_.XML_Write_ApplicationAttribute("Lastfaktor_stat", m.PressureTooLow ? std::string() : text(m.StaticLoad * 100));
    c_.XML_Write_ApplicationAttribute("Lastfaktor_dynI", text(m.DynamicLoadI * 100));
    c_.XML_Write_ApplicationAttribute("Lastfaktor_dynII", text(m.DynamicLoadII * 100));
    c_.XML_Write_ApplicationAttribute("Hubweg", text(m.Stroke));
    c_.XML_Write_ApplicationAttribute("Hubkraft", text(m.StrokeForce));
    // Nor a cycle time where the pressure leaves none: the reason says why.
    c_.XML_Write_ApplicationAttribute("Zykluszeit", m.PressureTooHigh ? std::string() : text(m.CycleTime));
    // A passing type answers "0", a failing one "-1".
    c_.XML_Write_ApplicationAttribute("Ok", m.Pass ? "0" : "-1");
    // Why a type whose figures left their formula's range does not fit.
    if (const std::string reasons = m.Reasons(); !reasons.empty()) c_.XML_Write_ApplicationAttribute("Reason", reasons);
    c_.XML_Write_ApplicationTagStop();
  }

  TxQELApplicationConnection& c_;
  std::vector<std::string> partNos_;
  SeparatorApplication app_;
  std::vector<std::unique_ptr<TVereinzler>> models_;
};

class TQEL3DatEngineeringRqmV2Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatEngineeringRqmV2DataModule>();
  }
  void Execute(TxQELApplicationConnection& c) override { TLocalObject(c).RunSeparator(); }
};

}  // namespace

void QEL3DatEngineeringRqmV2_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatEngineeringRqmV2Service>("QEL3DatEngineeringRqmV2", request, answer);
}
