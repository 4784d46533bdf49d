/*
 * Checks a spin edit without a page: the units it accepts and prefers for a dimension, what its
 * writers put into a document and what its readers take from one. Written documents are searched
 * as text or loaded into another connection as a request, so that a reader gets real input. The
 * tests that write or read run in a fixture with a fake kernel service behind the dispatcher and
 * with the profile values emptied before each test.
 */
#include "support/SpinEdit.h"

#include <gtest/gtest.h>

#include "framework/ApplicationConnection.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/support/FakeServices.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace xqel::test;

// A connection of its own for each call, so the text holds the output of this one write only. The
// document must be started before the spin writes into it.
std::string Written(TxQELSpinEditI& spin, bool state) {
  TxQELApplicationConnection c;
  c.XML_Write_DocumentStart();
  if (state) spin.WriteSpinState(c);
  else spin.WriteSpinXML(c);
  return c.XML_Write_AsWideString();
}

// Looks for the whole element, so "Value" does not match "ValueMax", nor "0" a "0.5".
bool Has(const std::string& doc, const std::string& unit, const std::string& value) {
  return doc.find("<" + unit + " Value=\"" + value + "\"/>") != std::string::npos;
}

TEST(SpinEdit, UnitsFollowTheDimension) {
  TxQELSpinEditI spin("Stroke");
  spin.SetNormUnit(cNU_pressure);
  EXPECT_EQ(spin.PreferredSIUnit, cUM_Pa);
  EXPECT_EQ(spin.PreferredUSUnit, cUM_psi);
  // A preferred unit that fits the dimension survives setting it again: bar stays and does not
  // fall back to Pa.
  spin.PreferredSIUnit = cUM_bar;
  spin.SetNormUnit(cNU_pressure);
  EXPECT_EQ(spin.PreferredSIUnit, cUM_bar);

  TxQELSpinEditI length("L");
  // A new spin measures a length, so kilograms are refused and the selection stays empty.
  length.SetSelectedUnit(cUM_kg);
  EXPECT_EQ(length.SelectedUnit(), cUM_NoUnit);
  length.SetSelectedUnit(cUM_mm);
  EXPECT_EQ(length.SelectedUnit(), cUM_mm);
}

class SpinEditPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xqel::RegisterServiceEntry("QEL3KernelV1", &FakeKernelEntry);
    xqel::InstallDispatcher();
  }
  static void TearDownTestSuite() { xqel::RemoveDispatcher(); }
  void SetUp() override { ProfileValues().clear(); }
};

TEST_F(SpinEditPage, WritesTheInputElement) {
  TxQELSpinEditI spin("Stroke");
  std::string xml = Written(spin, false);
  // Dimensions and units are written as their ordinals, and booleans as "-1" for true.
  EXPECT_TRUE(Has(xml, "NormUnit", "3"));
  EXPECT_TRUE(Has(xml, "PreferredSIUnit", "0"));
  EXPECT_TRUE(Has(xml, "PreferredUSUnit", "5"));
  EXPECT_TRUE(Has(xml, "Unit", "251"));
  EXPECT_TRUE(Has(xml, "SIUnits", "-1"));
  EXPECT_TRUE(Has(xml, "SpinType", "0"));
  EXPECT_TRUE(Has(xml, "Value", "0"));
  EXPECT_TRUE(Has(xml, "DecimalSeperator", "."));
  EXPECT_NE(xml.find("<xQELSpin Name=\"Stroke\">"), std::string::npos) << xml;

  // The separator is looked up at each write, so the same spin now shows a comma. It is for
  // display only: the value itself keeps its point.
  ProfileValues()["sysDecimalSeparator"] = ",";
  spin.value = 12.5;
  xml = Written(spin, false);
  EXPECT_TRUE(Has(xml, "DecimalSeperator", ",")) << xml;
  EXPECT_TRUE(Has(xml, "Value", "12.5"));

  std::string state = Written(spin, true);
  // The state form spells these names with a single "r", so neither search can hit the other
  // form's names.
  EXPECT_NE(state.find("PreferedSI"), std::string::npos);
  EXPECT_NE(state.find("PreferedUS"), std::string::npos);
  EXPECT_EQ(state.find("PreferredSIUnit"), std::string::npos);
}

TEST_F(SpinEditPage, ReadsPostedValuesAndItsOwnElement) {
  TxQELSpinEditI spin("Stroke");
  // Not the default, so that a reader wrongly resetting the value would show.
  spin.value = 7;
  TxQELApplicationConnection none;
  ASSERT_TRUE(none.LoadRequest(RequestDocument({{"Other", "1"}})));
  spin.ReadSpinValues(none);
  EXPECT_EQ(spin.value, 7);
  EXPECT_EQ(spin.SelectedUnit(), cUM_NoUnit);

  TxQELApplicationConnection posted;
  ASSERT_TRUE(posted.LoadRequest(
      RequestDocument({{"StrokeTextValue", "25.5"}, {"StrokeUnit", "3"}, {"StrokeValue", "0.0255"}})));
  spin.ReadSpinValues(posted);
  EXPECT_EQ(spin.TextValue(), 25.5);
  EXPECT_EQ(spin.SelectedUnit(), cUM_mm);
  EXPECT_EQ(spin.value, 0.0255);

  TxQELApplicationConnection bad;
  ASSERT_TRUE(bad.LoadRequest(RequestDocument({{"StrokeTextValue", "abc"}})));
  EXPECT_THROW(spin.ReadSpinValues(bad), std::exception);

  // What WriteSpinValues writes comes back through a request.
  TxQELApplicationConnection out;
  out.XML_Write_DocumentStart();
  spin.WriteSpinValues(out);
  TxQELApplicationConnection back;
  ASSERT_TRUE(back.LoadRequest(out.XML_Write_AsWideString()));
  EXPECT_EQ(back.XML_Read_ApplicationUnitWStr("xQELSpin"), "Stroke");
  EXPECT_EQ(back.XML_Read_ApplicationUnitExtendedB("StrokeValue"), 0.0255);

  // The element of a page's state document.
  TxQELSpinEditI other("Stroke");
  TxQELApplicationConnection element;
  ASSERT_TRUE(element.LoadRequest(RequestDocument({{"x", "1"}})));
  TxQELApplicationConnection state;
  state.XML_Write_DocumentStart();
  // The name has to follow the tag start directly, before the first unit, to become an attribute
  // of xQELSpin. PreferredUSUnit is left out on purpose: it then reads as ordinal 0, not as the
  // psi that setting the dimension would choose.
  state.XML_Write_ApplicationTagStart("xQELSpin", true);
  state.XML_Write_ApplicationAttribute("Name", "Stroke");
  state.XML_Write_ApplicationUnitInt("NormUnit", cNU_pressure);
  state.XML_Write_ApplicationUnitInt("PreferredSIUnit", cUM_bar);
  state.XML_Write_ApplicationUnitBoolean("SIUnits", true);
  state.XML_Write_ApplicationUnitExtendedB("ValueMax", 10);
  state.XML_Write_ApplicationUnitExtendedB("Value", 6.5);
  state.XML_Write_ApplicationTagStop();
  ASSERT_TRUE(element.LoadRequest(state.XML_Write_AsWideString()));
  other.ReadSpinXML(element);
  EXPECT_EQ(other.NormUnit(), cNU_pressure);
  EXPECT_EQ(other.PreferredSIUnit, cUM_bar);
  EXPECT_EQ(other.PreferredUSUnit, cUM_m);  // ordinal 0: not in the element
  EXPECT_TRUE(other.SIUnits);
  EXPECT_EQ(other.ValueMax, 10);
  EXPECT_EQ(other.value, 6.5);
}

}  // namespace
