/*
 * Moves a number with its unit between the object's fields, the application XML and the fields a
 * page posts. The xQELSpin element carries the definition (dimension, preferred units, limits) and
 * the value, while posted fields prefixed with Name carry what the user typed. ReadSpinXML loads
 * the definition and ReadSpinValues then lays the posted input over it. The write methods only
 * read the object, so their order does not change its state.
 */
#include "support/SpinEdit.h"

#include <bit>
#include <charconv>
#include <cstdint>

#include "framework/Administration.h"
#include "framework/ApplicationConnection.h"
#include "framework/Text.h"
#include "support/PhysicalUnits.h"
#include "support/PriceMasks.h"
#include "support/TextHelpers.h"

namespace {

// The default stands in for a missing node or a missing child, not for a child that has no Value
// attribute.
std::string UnitValue(const xqel::xml::Node& node, std::string_view name, const std::string& def) {
  xqel::xml::Node n = node ? node.Child(name) : xqel::xml::Node();
  return n ? n.Attr("Value") : def;
}

long long IntUnit(const xqel::xml::Node& node, std::string_view name) {
  return xqel::StrToIntDef(UnitValue(node, name, "0"), 0);
}

// An extended number below a node as the connection writes it (its bits as
// 16 hexadecimal digits) or as number text.
double ExtendedUnit(const xqel::xml::Node& node, std::string_view name) {
  // "4029000000000000" is read as bits and gives 12.5. "3.14159265358979" also has 16 characters,
  // but the hexadecimal parse stops at the point, so it is read as number text.
  std::string text = UnitValue(node, name, "0");
  std::uint64_t bits = 0;
  if (text.size() == 16) {
    auto r = std::from_chars(text.data(), text.data() + 16, bits, 16);
    if (r.ec == std::errc() && r.ptr == text.data() + 16) return std::bit_cast<double>(bits);
  }
  return xQELStrToExtendedS(text, 0);
}

// The strict counterpart of ExtendedUnit: a text that is no number raises here and does not turn
// into 0.
double Number(const std::string& text) {
  double v = 0;
  if (!xQELTryStrToExtendedS(text, v)) throw xqel::EConvertError("'" + text + "' is not a valid floating point value");
  return v;
}

// Keeps a number from outside from becoming an enum value beyond the tables indexed with it, such
// as kPreferredUnits. With a count of 5, 0 to 4 pass, while -1 and 5 give def.
template <class E>
E Ordinal(long long v, int count, E def) {
  return v >= 0 && v < count ? static_cast<E>(v) : def;
}

}  // namespace

void TxQELSpinEditI::SetNormUnit(TNormUnit v) {
  if (v == normUnit_) return;
  normUnit_ = v;
  PreferredSIUnit = kPreferredUnits[v].SI;
  PreferredUSUnit = kPreferredUnits[v].US;
}

// The unit is judged against the current dimension, so a new dimension has to be set before its
// unit.
void TxQELSpinEditI::SetSelectedUnit(TNUMessurement v) {
  if (v != selectedUnit_ && GetUnitRecord(v).Dimension == normUnit_) selectedUnit_ = v;
}

void TxQELSpinEditI::ReadSpinXML(TxQELApplicationConnection& c) {
  xqel::xml::Node node = c.XML_Read_ApplicationDOMNode("xQELSpin[@Name=\"" + Name + "\"]");
  // Must come before the two preferred units: a changed dimension overwrites both with its own
  // defaults. A missing entry reads as 0 and picks the first enum value; the fallbacks named here
  // serve numbers out of range.
  SetNormUnit(Ordinal<TNormUnit>(IntUnit(node, "NormUnit"), kNormUnitCount, cNU_angle));
  PreferredSIUnit = Ordinal<TNUMessurement>(IntUnit(node, "PreferredSIUnit"), kMeasurementCount, cUM_m);
  PreferredUSUnit = Ordinal<TNUMessurement>(IntUnit(node, "PreferredUSUnit"), kMeasurementCount, cUM_m);
  SIUnits = JStrToBool(UnitValue(node, "SIUnits", "0"), false);
  ValueMax = ExtendedUnit(node, "ValueMax");
  ValueMin = ExtendedUnit(node, "ValueMin");
  value = ExtendedUnit(node, "Value");
}

// With the name Width the fields are WidthValue, WidthTextValue and WidthUnit, the same names
// ReadSpinValues looks for. A change to one method needs the same change in the other.
void TxQELSpinEditI::WriteSpinValues(TxQELApplicationConnection& c) {
  c.XML_Write_ApplicationUnitWStr("xQELSpin", Name);
  c.XML_Write_ApplicationUnitExtendedB(Name + "Value", value);
  c.XML_Write_ApplicationUnitExtendedB(Name + "TextValue", textValue_);
  c.XML_Write_ApplicationUnitInt(Name + "Unit", selectedUnit_);
}

// Leaves out the chosen unit and the typed number, which WriteSpinValues writes.
void TxQELSpinEditI::WriteSpinState(TxQELApplicationConnection& c) {
  c.XML_Write_ApplicationTagStart("xQELSpin", true);
  c.XML_Write_ApplicationAttribute("Name", Name);
  c.XML_Write_ApplicationUnitInt("NormUnit", normUnit_);
  c.XML_Write_ApplicationUnitInt("PreferedSI", PreferredSIUnit);
  c.XML_Write_ApplicationUnitInt("PreferedUS", PreferredUSUnit);
  c.XML_Write_ApplicationUnitBoolean("SIUnits", SIUnits);
  c.XML_Write_ApplicationUnitExtendedB("ValueMax", ValueMax);
  c.XML_Write_ApplicationUnitExtendedB("ValueMin", ValueMin);
  c.XML_Write_ApplicationUnitExtendedB("Value", value);
  c.XML_Write_ApplicationTagStop();
}

void TxQELSpinEditI::WriteSpinXML(TxQELApplicationConnection& c) {
  std::string separator;
  int error = 0;
  TxQELAdminContext ctx;
  ctx.Master = &c;
  ctx.ServerObject = c.Get_xQELServerObject();
  xQELAdministration_GetProfileValues(ctx, c.Get_xQELProfileIDs(), "sysDecimalSeparator", separator, ".", "@;@;",
                                      error);
  c.XML_Write_ApplicationTagStart("xQELSpin", true);
  c.XML_Write_ApplicationAttribute("Name", Name);
  c.XML_Write_ApplicationUnitInt("NormUnit", normUnit_);
  c.XML_Write_ApplicationUnitInt("PreferredSIUnit", PreferredSIUnit);
  c.XML_Write_ApplicationUnitInt("PreferredUSUnit", PreferredUSUnit);
  c.XML_Write_ApplicationUnitInt("Unit", selectedUnit_);
  c.XML_Write_ApplicationUnitBoolean("SIUnits", SIUnits);
  // The template gets number text here, where the other two write methods use the ExtendedB form.
  c.XML_Write_ApplicationUnitWStr("ValueMax", xQELExtendedToStrS(ValueMax));
  c.XML_Write_ApplicationUnitWStr("ValueMin", xQELExtendedToStrS(ValueMin));
  c.XML_Write_ApplicationUnitWStr("Value", xQELExtendedToStrS(value));
  c.XML_Write_ApplicationUnitWStr("TextValue", xQELExtendedToStrS(textValue_));
  c.XML_Write_ApplicationUnitInt("SpinType", SpinType);
  // A mark that reads as something else (a sign, a blank, an accent) is the language's.
  if (!DecimalMarkReadable(separator)) separator = ShownDecimalMark(separator, c.Get_xQELLanguage());
  c.XML_Write_ApplicationUnitWStr("DecimalSeperator", separator);
  c.XML_Write_ApplicationTagStop();
}

void TxQELSpinEditI::ReadSpinValues(TxQELApplicationConnection& c) {
  std::string text = c.XML_Read_ApplicationUnitWStr(Name + "TextValue");
  // Without a posted text the number, unit and value all stay as they were, for instance as
  // ReadSpinXML loaded them.
  if (text.empty()) return;
  textValue_ = Number(text);
  // Set directly, without the dimension check of SetSelectedUnit; a number outside the known units
  // becomes cUM_NoUnit.
  selectedUnit_ = Ordinal<TNUMessurement>(c.XML_Read_ApplicationUnitInt(Name + "Unit", cUM_NoUnit),
                                          kMeasurementCount, cUM_NoUnit);
  value = Number(c.XML_Read_ApplicationUnitWStr(Name + "Value"));
}
