/*
 * Checks that each repeated element of a settings file becomes one record of texts by name, filled
 * from its attributes and child elements.
 */
#include <gtest/gtest.h>

#include "framework/Settings.h"
#include "tests/support/TestSupport.h"

TEST(SettingsRecords, RepeatedElementsBecomeRecords) {
  xqel::test::TempInstallation inst;
  inst.WriteFile("settings/Demo.xml", R"(<xQELSettings><List>
    <Item><Name>a</Name><Value>1</Value></Item>
    <Item Name="b" Value="2"><Value>3</Value></Item>
    <Item/>
  </List></xQELSettings>)");
  TxQELFile f("Demo");
  auto r = f.ReadRecords("List/Item");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]["Name"] + r[0]["Value"], "a1");
  EXPECT_EQ(r[1]["Name"] + r[1]["Value"], "b3");  // a child wins over an attribute
  // An element with neither attributes nor children still counts as an empty record, so positions
  // match the file.
  EXPECT_TRUE(r[2].empty());
  EXPECT_TRUE(f.ReadRecords("List/None").empty());
  EXPECT_TRUE(f.ReadRecords("List/Item/@Name").empty());
}
