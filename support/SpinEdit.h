// The unit-aware numeric value of a page input: a value with its limits, its
// dimension, the unit the user chose and the preferred unit of each unit
// system. It reads what the page posts, writes it back into the answer, and
// writes the element the page template turns into the input field.
#pragma once

#include <string>

#include "support/PhysicalConst.h"

class TxQELApplicationConnection;

// What the framework calls on the page components of a data module.
class IxQELPageComponent {
 public:
  virtual ~IxQELPageComponent() = default;
  virtual void ReadSpinXML(TxQELApplicationConnection& connection) = 0;
  virtual void WriteSpinValues(TxQELApplicationConnection& connection) = 0;
  virtual void WriteSpinState(TxQELApplicationConnection& connection) = 0;
  virtual void WriteSpinXML(TxQELApplicationConnection& connection) = 0;
  virtual void ReadSpinValues(TxQELApplicationConnection& connection) = 0;
};

enum TSpinType { stSpinEdit, stSpinPanel };

class TxQELSpinEditI : public IxQELPageComponent {
 public:
  explicit TxQELSpinEditI(std::string name = {}) : Name(std::move(name)) {}

  std::string Name;

  TNormUnit NormUnit() const { return normUnit_; }
  // A new dimension brings its preferred units along; the same one changes nothing.
  void SetNormUnit(TNormUnit value);
  TNUMessurement SelectedUnit() const { return selectedUnit_; }
  // Ignored for a unit of another dimension.
  void SetSelectedUnit(TNUMessurement value);
  double TextValue() const { return textValue_; }

  TNUMessurement PreferredSIUnit = cUM_m;
  TNUMessurement PreferredUSUnit = cUM_ft;
  double ValueMax = 0;
  double ValueMin = 0;
  double value = 0;
  bool SIUnits = true;
  TSpinType SpinType = stSpinEdit;

  void ReadSpinXML(TxQELApplicationConnection& connection) override;
  void WriteSpinValues(TxQELApplicationConnection& connection) override;
  void WriteSpinState(TxQELApplicationConnection& connection) override;
  void WriteSpinXML(TxQELApplicationConnection& connection) override;
  // Raises xqel::EConvertError for posted texts that are no numbers.
  void ReadSpinValues(TxQELApplicationConnection& connection) override;

 private:
  TNormUnit normUnit_ = cNU_length;
  TNUMessurement selectedUnit_ = cUM_NoUnit;
  double textValue_ = 0;
};
